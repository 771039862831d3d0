// aac_srv: the movie decoder's AAC helper. It reads requests from standard input and answers each
// on standard output, all lengths unsigned 32-bit little-endian:
//   request: N, then N bytes of one ADTS frame; N = 0 asks for a reset (the next frame begins a
//            stream of its own) and carries nothing;
//   reply:   P (at most 1 MiB), then P bytes of 16-bit PCM, interleaved at the stream's rate and
//            channel count; a reset is answered with P = 0.
// A frame that cannot be decoded is answered with no PCM; the helper ends when its input does.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/aac_srv/adts.h"

namespace {

constexpr uint32_t kReplyMax = 1048576;
constexpr uint32_t kFrameMax = 8191;   // the largest length an ADTS header can give

bool read_all(void* dst, size_t n) {
    uint8_t* p = (uint8_t*)dst;
    while (n) {
        const ssize_t k = read(0, p, n);
        if (k <= 0) return false;
        p += k;
        n -= (size_t)k;
    }
    return true;
}

bool write_all(const void* src, size_t n) {
    const uint8_t* p = (const uint8_t*)src;
    while (n) {
        const ssize_t k = write(1, p, n);
        if (k <= 0) return false;
        p += k;
        n -= (size_t)k;
    }
    return true;
}

bool reply(const std::vector<uint8_t>& pcm) {
    const uint32_t n = (uint32_t)pcm.size();
    const uint8_t len[4] = {(uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16), (uint8_t)(n >> 24)};
    return write_all(len, 4) && write_all(pcm.data(), pcm.size());
}

struct Decoder {
    AVCodecContext* ctx = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwrContext* swr = nullptr;
    int swr_rate = 0, swr_format = -1;
    AVChannelLayout swr_layout = {};

    ~Decoder() {
        avcodec_free_context(&ctx);
        av_packet_free(&pkt);
        av_frame_free(&frame);
        swr_free(&swr);
        av_channel_layout_uninit(&swr_layout);
    }

    bool open() {
        avcodec_free_context(&ctx);
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
        ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        return ctx && avcodec_open2(ctx, codec, nullptr) == 0;
    }

    // 16-bit interleaved samples of the decoded frame, at its own rate and channel count.
    bool convert(std::vector<uint8_t>* out) {
        AVFrame* f = frame;
        const int channels = f->ch_layout.nb_channels;
        if (channels < 1 || f->nb_samples < 1 || f->sample_rate < 1) return true;
        if (!swr || swr_rate != f->sample_rate || swr_format != f->format ||
            av_channel_layout_compare(&swr_layout, &f->ch_layout) != 0) {
            swr_free(&swr);
            if (swr_alloc_set_opts2(&swr, &f->ch_layout, AV_SAMPLE_FMT_S16, f->sample_rate, &f->ch_layout,
                                    (AVSampleFormat)f->format, f->sample_rate, 0, nullptr) < 0 ||
                swr_init(swr) < 0) {
                swr_free(&swr);
                return false;
            }
            swr_rate = f->sample_rate;
            swr_format = f->format;
            av_channel_layout_uninit(&swr_layout);
            av_channel_layout_copy(&swr_layout, &f->ch_layout);
        }
        const size_t bytes = (size_t)f->nb_samples * (size_t)channels * 2;
        if (out->size() + bytes > kReplyMax) return true;   // the reply is full: the rest is dropped
        const size_t at = out->size();
        out->resize(at + bytes);
        uint8_t* dst = out->data() + at;
        const int got = swr_convert(swr, &dst, f->nb_samples, (const uint8_t**)f->extended_data, f->nb_samples);
        out->resize(at + (got > 0 ? (size_t)got * (size_t)channels * 2 : 0));
        return true;
    }

    void decode(const uint8_t* data, size_t n, std::vector<uint8_t>* out) {
        if (!ctx && !open()) return;
        if (av_new_packet(pkt, (int)n) < 0) return;
        memcpy(pkt->data, data, n);
        const int r = avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        if (r < 0) return;
        while (avcodec_receive_frame(ctx, frame) == 0) {
            convert(out);
            av_frame_unref(frame);
        }
    }

    // A flushed decoder keeps state of the stream before it, so that the next stream does not decode
    // as it would alone: the next frame opens a fresh one.
    void reset() { avcodec_free_context(&ctx); }
};

}   // namespace

int main() {
    av_log_set_level(AV_LOG_QUIET);
    Decoder d;
    if (!d.pkt || !d.frame) return 1;
    std::vector<uint8_t> frame, pcm;
    for (;;) {
        uint8_t len[4];
        if (!read_all(len, 4)) return 0;
        const uint32_t n = (uint32_t)len[0] | (uint32_t)len[1] << 8 | (uint32_t)len[2] << 16 | (uint32_t)len[3] << 24;
        pcm.clear();
        if (n == 0) {
            d.reset();
            if (!reply(pcm)) return 0;
            continue;
        }
        // A request longer than any ADTS frame is read and answered with nothing.
        frame.resize(n <= kFrameMax ? n : 65536);
        for (uint32_t left = n; left;) {
            const uint32_t k = left < frame.size() ? left : (uint32_t)frame.size();
            if (!read_all(frame.data(), k)) return 0;
            left -= k;
        }
        AdtsHeader h;
        if (n <= kFrameMax && adts_parse(frame.data(), n, &h)) d.decode(frame.data(), h.frame, &pcm);
        if (!reply(pcm)) return 0;
    }
}
