// The movie decoders' worker threads and codecs: VP9 on libvpx, H.264 on libavcodec (set up once
// its parameter sets are known), AAC through the helper program aac_srv, which decodes
// length-prefixed ADTS frames into 16-bit PCM. Video leaves the worker as NV12.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}
#include <libavutil/macros.h>
#include <vpx/vp8dx.h>

#include <cstdlib>
#include <cstring>

#include "runtime/audio/movie.h"
#include "runtime/core/cfg.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"

// The position of a rate is its sampling index in ADTS headers and mux configurations, so the
// order is fixed. read_mux_config goes from index to rate, aac_freq_index from rate to the nearest
// index: 44100 gives 4, and 47000 gives 3.
const int aac_freq_table[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};

namespace {

// The AAC helper, shared by every AAC decoder; aac_srv_mu also guards each decoder's PCM buffer.
PlatMutex aac_srv_mu;
int aac_srv_ok;
PlatChild* aac_srv;
int aac_in_logged;

// What one job of the codec yields.
struct Job {
    // ok with got at 0 is a normal outcome: the packet gave no output, as when an H.264 decoder
    // still waits for its parameter sets, and no error is counted.
    bool ok = true;
    int got = 0;                   // frames, or PCM bytes
    const char* stage = nullptr;   // where it failed; none before any stage was reached
    char detail[128] = "";
};

// Returns void so that a job can end with return fail(...). The detail is copied, cut to 127
// characters, because it may lie in a buffer on the caller's stack; stage is kept as a pointer and
// so has to be a string literal.
void fail(Job* j, const char* stage, const char* detail) {
    j->ok = false;
    j->stage = stage;
    snprintf(j->detail, sizeof j->detail, "%s", detail);
}

// ---------------------------------------------------------------------------------------------
// VP9

// Luma rows, then each chroma row with its U and V samples interleaved.
void to_nv12(uint8_t* dst, const uint8_t* const plane[3], const int stride[3], int w, int h, int rows) {
    for (int y = 0; y < rows; y++) memcpy(dst + (size_t)y * w, plane[0] + (size_t)y * stride[0], (size_t)w);
    // The chroma plane starts after h luma rows, not after the rows copied: at 640x360 it begins
    // at byte 230400 and the frame ends at 345600.
    uint8_t* uv = dst + (size_t)w * h;
    for (int y = 0; y < rows / 2; y++) {
        const uint8_t* u = plane[1] + (size_t)y * stride[1];
        const uint8_t* v = plane[2] + (size_t)y * stride[2];
        uint8_t* d = uv + (size_t)y * w;
        for (int x = 0; x < w / 2; x++) {
            d[2 * x] = u[x];
            d[2 * x + 1] = v[x];
        }
    }
}

// Decodes one packet into out. got counts the pictures that came out, but only the first is
// copied, since a packet has one output frame. w and h are the values the worker read under the
// lock.
void vp9_job(Movie* m, const uint8_t* data, int size, uint8_t* out, int w, int h, Job* j) {
    if (m->vpx_broken) return fail(j, nullptr, "the stream's picture layout changed");
    if (vpx_codec_decode(&m->vpx, data, (unsigned)size, nullptr, 0) != VPX_CODEC_OK) {
        const char* d = vpx_codec_error_detail(&m->vpx);
        return fail(j, nullptr, d ? d : vpx_codec_error(&m->vpx));
    }
    vpx_codec_iter_t it = nullptr;
    bool copied = false;
    while (vpx_image_t* img = vpx_codec_get_frame(&m->vpx, &it)) {
        j->got++;
        // to_nv12 relies on this check to stay within the planes and the output frame. A mismatch
        // is final: vpx_broken makes later packets fail without decoding until the codec is
        // reopened.
        if (img->fmt != VPX_IMG_FMT_I420 || (int)img->d_w != w || (int)img->d_h != h) {
            m->vpx_broken = 1;
            rt_log("movie: VP9 frame layout differs from the configured %dx%d I420 (%ux%u, format %d): the movie ends",
                   w, h, img->d_w, img->d_h, (int)img->fmt);
            return fail(j, nullptr, "picture layout differs from the configured one");
        }
        if (!copied) {
            const uint8_t* planes[3] = {img->planes[0], img->planes[1], img->planes[2]};
            const int strides[3] = {img->stride[0], img->stride[1], img->stride[2]};
            to_nv12(out, planes, strides, w, h, h);
            copied = true;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// H.264

// libavcodec and libavutil are loaded at the first H.264 decoder: the libraries behind them are
// then not loaded at every start of the program.
#define MOVIE_AV_CALLS(X)                                                                                      \
    X(avcodec_find_decoder) X(avcodec_alloc_context3) X(avcodec_open2) X(avcodec_send_packet)                   \
    X(avcodec_receive_frame) X(avcodec_free_context) X(av_new_packet) X(av_packet_alloc) X(av_packet_free)      \
    X(av_packet_unref) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_strerror) X(av_get_pix_fmt_name)
struct AvApi {
#define X(n) decltype(&::n) n;
    MOVIE_AV_CALLS(X)
#undef X
};

// The loaded calls, or null when the libraries or one of their calls are missing. Every user reads
// the table through here, so the threads of other decoders see it fully written.
const AvApi* av_load() {
    static PlatOnce once;
    static AvApi api;
    static const AvApi* loaded;
    plat_once(
        &once,
        [](void*) {
            // The names carry the major version of the headers compiled against, because this code
            // reads and writes fields of the libraries' structures directly and their layout
            // belongs to that version.
            void* codec = plat_lib_open("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
            void* util = plat_lib_open("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
            bool ok = codec && util;
// Each call is looked up in libavcodec first, then in libavutil. The first one missing turns ok
// false, which leaves the rest and loaded null, so a caller gets either the whole table or none.
#define X(n)                                                                           \
    api.n = ok ? (decltype(api.n))plat_lib_sym(codec, #n) : nullptr;                   \
    if (ok && !api.n) api.n = (decltype(api.n))plat_lib_sym(util, #n);                 \
    ok = ok && api.n;
            MOVIE_AV_CALLS(X)
#undef X
            loaded = ok ? &api : nullptr;
        },
        nullptr);
    return loaded;
}

const char* av_text(int err, char* buf, size_t n) {
    av_load()->av_strerror(err, buf, n);
    return buf;
}

// Frees what an H.264 decoder holds; nothing to do (and nothing loaded) for another decoder.
void mf_free(Movie* m) {
    // Any of the three being set means mf_open got the table, so av is not null here. The calls
    // accept null and set the pointer to null, which lets this clear a half-made decoder and be
    // called twice.
    if (!m->mf && !m->mf_frame && !m->mf_pkt) return;
    const AvApi* av = av_load();
    av->avcodec_free_context(&m->mf);
    av->av_frame_free(&m->mf_frame);
    av->av_packet_free(&m->mf_pkt);
}

// The decoder is opened once an SPS (and a PPS, or 63 packets) has been seen.
bool mf_configure(Movie* m, Job* j) {
    AVCodecContext* ctx = m->mf;
    ctx->width = m->w;
    ctx->height = m->h;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Slice threads share the work within one picture; frame threads would delay the output by a
    // picture for each thread.
    ctx->thread_type = FF_THREAD_SLICE;
    ctx->thread_count = VPX_THREADS;
    const AvApi* av = av_load();
    const int r = av->avcodec_open2(ctx, av->avcodec_find_decoder(AV_CODEC_ID_H264), nullptr);
    if (r < 0) {
        char e[64];
        // mf_broken makes h264_job fail later packets instead of trying again. av_text fills e
        // while the log line is made, and fail then uses that text, so the two stay in this order.
        m->mf_broken = 1;
        rt_log("movie: H.264 decoder setup: %s", av_text(r, e, sizeof e));
        fail(j, nullptr, e);
        return false;
    }
    m->mf_ready = 1;
    rt_log("movie: H.264 decoding %dx%d (%s SPS/PPS sequence header)", m->w, m->h,
           m->mf_params.have_pps ? "with" : "without");
    return true;
}

// Copies a decoded picture (8-bit 4:2:0, planar or NV12) into the NV12 frame; false for another
// layout.
bool h264_copy(Movie* m, const AVFrame* f, uint8_t* out) {
    const int w = m->w, h = m->h;
    const int sw = f->width > 0 ? f->width : w, sh = f->height > 0 ? f->height : h;
    if (sw != m->mf_out_w || sh != m->mf_out_h) {
        m->mf_out_w = sw;
        m->mf_out_h = sh;
        if (sw != w || sh != h) rt_log("movie: H.264 output %dx%d for a %dx%d stream", sw, sh, w, h);
    }
    // The picture is cropped, not scaled, to the part both sizes share: 1920x1088 in a 1920x1080
    // stream loses its last 8 rows, while 1280x720 fills the top left corner.
    const int cw = sw < w ? sw : w, rows = sh < h ? sh : h;
    if (f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P) {
        // Clears the part a smaller picture does not cover, which would otherwise keep what the
        // frame held before. YUVJ420P has the same layout as YUV420P, and its sample range is not
        // converted.
        memset(out, 0, (size_t)frame_bytes(m));
        for (int y = 0; y < rows; y++) memcpy(out + (size_t)y * w, f->data[0] + (size_t)y * f->linesize[0], (size_t)cw);
        uint8_t* uv = out + (size_t)w * h;
        for (int y = 0; y < rows / 2; y++) {
            const uint8_t* u = f->data[1] + (size_t)y * f->linesize[1];
            const uint8_t* v = f->data[2] + (size_t)y * f->linesize[2];
            for (int x = 0; x < cw / 2; x++) {
                uv[(size_t)y * w + 2 * x] = u[x];
                uv[(size_t)y * w + 2 * x + 1] = v[x];
            }
        }
        return true;
    }
    if (f->format == AV_PIX_FMT_NV12) {
        memset(out, 0, (size_t)frame_bytes(m));
        for (int y = 0; y < rows; y++) memcpy(out + (size_t)y * w, f->data[0] + (size_t)y * f->linesize[0], (size_t)cw);
        // Chroma is interleaved already, so its rows are copied directly, cut to full U and V
        // pairs: a width of 1279 copies 1278 bytes.
        for (int y = 0; y < rows / 2; y++)
            memcpy(out + (size_t)w * h + (size_t)y * w, f->data[1] + (size_t)y * f->linesize[1], (size_t)cw & ~1u);
        return true;
    }
    if (!m->mf_warned) {
        m->mf_warned = 1;
        const char* name = av_load()->av_get_pix_fmt_name((AVPixelFormat)f->format);
        rt_log("movie: H.264 output layout %s for %dx%d; frames dropped", name ? name : "?", sw, sh);
    }
    return false;
}

// Decodes one packet, in one of two phases. Until the decoder is open, packets are only searched
// for parameter sets and give neither picture nor error; the packet that completes them opens it
// and is decoded in the same call. After that each packet is sent and the pictures ready by then
// are received.
void h264_job(Movie* m, const uint8_t* data, int size, int64_t time, uint8_t* out, Job* j) {
    if (!m->mf_ready) {
        if (m->mf_broken) return fail(j, nullptr, "the decoder could not be set up");
        mf_collect_seq(&m->mf_params, data, (size_t)size);
        // before is the number of packets seen earlier. SPS and PPS together open the decoder at
        // once, even at the first packet; with either missing it opens at the 64th, when before is
        // 63.
        const int before = m->mf_pre++;
        const bool sps = m->mf_params.have_sps;
        if (!((sps && (m->mf_params.have_pps || before >= 63)) || (!sps && before >= 63))) return;
        if (!mf_configure(m, j)) return;
    }
    const AvApi* av = av_load();
    char e[64];
    // The first packet after the set-up carries the collected parameter sets in front.
    const size_t head = m->mf_fed_first ? 0 : m->mf_params.len;
    AVPacket* pkt = m->mf_pkt;
    // av_new_packet also reserves the padding the decoder may read past the end, which is why the
    // data is copied and not passed in place.
    if (av->av_new_packet(pkt, (int)(head + (size_t)size)) < 0) return fail(j, "in", "out of memory");
    if (head) memcpy(pkt->data, m->mf_params.seq, head);
    memcpy(pkt->data + head, data, (size_t)size);
    pkt->pts = time > 0 ? time : AV_NOPTS_VALUE;
    int r = av->avcodec_send_packet(m->mf, pkt);
    av->av_packet_unref(pkt);
    if (r < 0) return fail(j, "in", av_text(r, e, sizeof e));
    // Set only after the decoder accepted the packet: if sending failed, the next one carries the
    // parameter sets again.
    m->mf_fed_first = 1;
    // EAGAIN, meaning that more input is needed, is the usual way out; four rounds are the limit
    // for one packet.
    for (int pass = 0; pass < 4; pass++) {
        r = av->avcodec_receive_frame(m->mf, m->mf_frame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) return fail(j, "out", av_text(r, e, sizeof e));
        // Only the packet's first picture is copied; a picture of a layout that cannot be copied
        // is not counted.
        if (j->got > 0 || h264_copy(m, m->mf_frame, out)) j->got++;
        av->av_frame_unref(m->mf_frame);
    }
}

// ---------------------------------------------------------------------------------------------
// AAC through the helper

bool write_u32(uint32_t v) {
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    return plat_child_write(aac_srv, b, 4);
}

// One read may bring only part of the bytes, so it repeats until n are there. A result of 0 or
// less ends it with false, and dst may then be partly filled.
bool read_all(void* dst, size_t n) {
    uint8_t* p = (uint8_t*)dst;
    for (size_t done = 0; done < n;) {
        const int k = plat_child_read(aac_srv, p + done, n - done);
        if (k <= 0) return false;
        done += (size_t)k;
    }
    return true;
}

// Under aac_srv_mu.
void aac_srv_ensure() {
    if (aac_srv_ok) return;
    char path[4200];
    // The 16 bytes held back leave room for the name, which takes 8 with its terminator. No
    // separator is added, so the folder text has to end with one.
    const size_t n = cfg_exe_folder(path, sizeof path - 16);
    if (!n) return;
    memcpy(path + n, "aac_srv", 8);
    uint32_t err = 0;
    aac_srv = plat_child_start(path, nullptr, &err);
    if (!aac_srv) return;
    aac_srv_ok = 1;
    rt_log("movie: AAC helper %s", path);
}

// A helper whose exchange broke is stopped: the next decoder that needs it starts a new one.
void aac_srv_drop() {
    // The helper is shared, so this ends it for the other decoders too: one already live gets
    // "helper not running" at its next exchange unless a new helper was started by then.
    plat_child_stop(aac_srv);
    aac_srv = nullptr;
    aac_srv_ok = 0;
}

// One request and its reply, under aac_srv_mu; the reply's PCM is appended to the decoder's buffer.
bool aac_srv_xact(Movie* m, const uint8_t* frame, uint32_t n, const char** why) {
    if (!aac_srv_ok) {
        *why = "helper not running";
        return false;
    }
    // The exchange is a length and a frame, answered by a length and that many PCM bytes. A break
    // leaves the two sides at different places in it, so the helper is dropped rather than used
    // further.
    uint8_t len[4];
    if (!write_u32(n) || !plat_child_write(aac_srv, frame, n) || !read_all(len, 4)) {
        *why = "helper transaction failed";
        rt_log("movie: AAC helper transaction failed");
        aac_srv_drop();
        return false;
    }
    const uint32_t p = (uint32_t)len[0] | (uint32_t)len[1] << 8 | (uint32_t)len[2] << 16 | (uint32_t)len[3] << 24;
    if (p > AAC_PCM_MAX) {
        *why = "helper transaction failed";
        rt_log("movie: AAC helper transaction failed");
        aac_srv_drop();
        return false;
    }
    if (p == 0) return true;
    // Unread PCM lies from aac_pbuf_pos to aac_pbuf_len. It is moved to the front, so the buffer
    // needs room only for it and the reply.
    size_t unread = m->aac_pbuf_len - m->aac_pbuf_pos;
    if (unread && m->aac_pbuf_pos) memmove(m->aac_pbuf, m->aac_pbuf + m->aac_pbuf_pos, unread);
    // When reading falls behind, the oldest PCM goes. With a limit of 100, 60 unread and 50 new
    // bytes, drop is 10 and the last 50 stay ahead of the new 50. As p is within the limit, drop
    // cannot exceed unread.
    if (unread + p > AAC_PCM_MAX) {
        const size_t drop = unread + p - AAC_PCM_MAX;
        memmove(m->aac_pbuf, m->aac_pbuf + drop, unread - drop);
        unread -= drop;
    }
    // Set before realloc, so that position and length match the moved bytes if it fails.
    m->aac_pbuf_pos = 0;
    m->aac_pbuf_len = unread;
    uint8_t* grown = (uint8_t*)realloc(m->aac_pbuf, unread + p);
    if (!grown) {
        // The reply still has to be read for the exchange to stay in step.
        *why = "out of memory";
        aac_srv_drop();
        return false;
    }
    m->aac_pbuf = grown;
    if (!read_all(m->aac_pbuf + unread, p)) {
        *why = "helper transaction failed";
        rt_log("movie: AAC helper transaction failed");
        aac_srv_drop();
        return false;
    }
    m->aac_pbuf_len = unread + p;
    return true;
}

// a is the decoder's stream parameters, which the job may change (a mux configuration); the
// worker publishes them under the decoder's lock afterwards.
void aac_job(Movie* m, AacStream* a, const uint8_t* data, int size, int64_t time, uint8_t* out, Job* j) {
    size_t n = 0;
    int skip = 0;
    const int had_config = a->smc_done;
    const uint8_t* payload = aac_reframe(a, data, (size_t)size, &n, &skip);
    if (a->smc_done && !had_config)
        rt_log("movie: AAC StreamMuxConfig: profile %d, %d Hz, %d channels", a->profile, a->rate, a->ch);
    // A packet that holds nothing besides its configuration, or nothing at all, is no error; the
    // job ends with ok and no output.
    if (skip) {
        rt_log("movie: AAC packet skipped at %lld us", (long long)time);
        return;
    }
    // The helper is fetched at the first packet with a payload. If it cannot start, aac_live stays
    // 0 and the next packet tries again.
    if (!m->aac_live) {
        plat_mutex_lock(&aac_srv_mu);
        aac_srv_ensure();
        const int running = aac_srv_ok;
        plat_mutex_unlock(&aac_srv_mu);
        if (!running) {
            rt_log("movie: AAC helper unavailable");
            return fail(j, nullptr, "helper unavailable");
        }
        m->aac_live = 1;
    }
    // Set by a failed exchange and kept until aac_close: later packets fail here even if a new
    // helper runs.
    if (m->aac_broken) return fail(j, nullptr, "decoder broken");
    if (!m->aac_ready) {
        m->aac_pcm_total = 0;
        m->aac_pcm_nextlog = 4u << 20;
        plat_mutex_lock(&aac_srv_mu);
        aac_in_logged = 0;
        free(m->aac_pbuf);
        m->aac_pbuf = nullptr;
        m->aac_pbuf_len = m->aac_pbuf_pos = 0;
        plat_mutex_unlock(&aac_srv_mu);
        m->aac_ready = 1;
        rt_log("movie: AAC decoding %d Hz x%d (helper)", a->rate, a->ch);
    }
    static const uint8_t kEncoderTag[7] = {0xDE, 0x02, 0x00, 0x4C, 0x61, 0x76, 0x63};
    // A payload that begins with these bytes is not sent to the helper; PCM still waiting is
    // handed out all the same.
    if (!(n >= 7 && memcmp(payload, kEncoderTag, 7) == 0)) {
        // The ADTS length field has 13 bits and counts the 7 header bytes: a payload of 8184 gives
        // 8191 and fits, 8185 does not.
        if (n + 7 > 8191) return fail(j, "aac-in", "frame longer than an ADTS frame");
        uint8_t* frame = (uint8_t*)malloc(n + 7);
        if (!frame) return fail(j, "aac-in", "out of memory");
        aac_adts_header(*a, n, frame);
        memcpy(frame + 7, payload, n);
        plat_mutex_lock(&aac_srv_mu);
        const int counter = aac_in_logged < 12 ? ++aac_in_logged : 0;
        plat_mutex_unlock(&aac_srv_mu);
        if (counter)
            rt_log("movie: AAC in #%d n=%u head=%02x%02x%02x%02x%02x%02x%02x%02x", counter, (unsigned)(n + 7), frame[0],
                   frame[1], frame[2], frame[3], frame[4], frame[5], frame[6], n ? frame[7] : 0);
        const char* why = nullptr;
        // The lock covers request and reply together, so one decoder cannot read the PCM meant for
        // another.
        plat_mutex_lock(&aac_srv_mu);
        const bool ok = aac_srv_xact(m, frame, (uint32_t)(n + 7), &why);
        plat_mutex_unlock(&aac_srv_mu);
        free(frame);
        if (counter) rt_log("movie: AAC io #%d %s t=%lld", counter, ok ? "ok" : why, (long long)time);
        if (!ok) {
            m->aac_broken = 1;
            return fail(j, "aac-in", why);
        }
    }
    plat_mutex_lock(&aac_srv_mu);
    // Hands out at most one frame of PCM, from the front of what waits. It need not come from this
    // packet: a longer reply is spread over later ones, and with nothing waiting got is 0 and the
    // worker gives the frame back.
    const size_t unread = m->aac_pbuf_len - m->aac_pbuf_pos;
    const size_t take = unread < (size_t)AAC_FRAME_BYTES ? unread : (size_t)AAC_FRAME_BYTES;
    if (take) memcpy(out, m->aac_pbuf + m->aac_pbuf_pos, take);
    m->aac_pbuf_pos += take;
    plat_mutex_unlock(&aac_srv_mu);
    j->got = (int)take;
    m->aac_pcm_total += take;
    while (m->aac_pcm_total >= m->aac_pcm_nextlog) {
        rt_log("movie: AAC PCM %llu bytes so far", (unsigned long long)m->aac_pcm_total);
        m->aac_pcm_nextlog += 4u << 20;
    }
}

void aac_close(Movie* m) {
    if (m->aac_live) {
        plat_mutex_lock(&aac_srv_mu);
        // A request of length 0 carries no frame. Its 4 reply bytes are read and ignored so that
        // the next exchange starts in step; if either half fails, the helper is stopped.
        uint8_t reply[4];
        if (aac_srv_ok && (!write_u32(0) || !read_all(reply, 4))) aac_srv_drop();
        plat_mutex_unlock(&aac_srv_mu);
    }
    plat_mutex_lock(&aac_srv_mu);
    free(m->aac_pbuf);
    m->aac_pbuf = nullptr;
    m->aac_pbuf_len = m->aac_pbuf_pos = 0;
    plat_mutex_unlock(&aac_srv_mu);
    rt_log("movie: AAC total PCM %llu bytes", (unsigned long long)m->aac_pcm_total);
    m->aac_pcm_total = 0;
    m->aac.smc_done = 0;
    m->aac_broken = m->aac_live = m->aac_ready = 0;
}

bool can_take(const Movie* m) {
    // npending is tested before pending[0] is read. The worker takes output frames without waiting
    // for them, so a packet stays queued until enough are free.
    return m->started && has_codec(m) && m->npending > 0 && free_frames(m) >= packet_need(m, m->pending[0]);
}

void log_error(const Movie* m, const Pending& p, const Job& j) {
    const char* stage = j.stage ? j.stage : "(null)";
    if (m->mf_is_avc)
        rt_log("movie: H.264 decode error (%s) on a %d-byte frame at %lld us: %s", stage, p.size, (long long)p.time,
               j.detail);
    else if (m->mf_is_aac)
        rt_log("movie: AAC decode error (%s) on a %d-byte frame at %lld us: %s", stage, p.size, (long long)p.time,
               j.detail);
    else
        rt_log("movie: VP9 decode error on a %d-byte frame at %lld us: %s", p.size, (long long)p.time, j.detail);
}

}   // namespace

// ---------------------------------------------------------------------------------------------

void worker(void* arg) {
    // The loop holds the decoder's lock except while a packet decodes. It takes the oldest packet,
    // decodes it unlocked, then locks again and publishes the result, provided gen did not change
    // in between.
    Movie* m = (Movie*)arg;
    plat_mutex_lock(&m->mu);
    for (;;) {
        if (m->quit) break;
        if (!can_take(m)) {
            // Waiting for an output frame with a packet to decode: a picture that becomes
            // hopelessly late meanwhile is dropped at once, not at the next present.
            const uint64_t wait = m->npending > 0 && movie_paced(m) ? drop_wait(m, movie_now()) : 0;
            if (wait) {
                plat_cond_wait_ns(&m->work, &m->mu, wait);
                drop_late(m, movie_now());
            } else {
                plat_cond_wait(&m->work, &m->mu);
            }
            continue;
        }
        const Pending p = m->pending[0];
        memmove(m->pending, m->pending + 1, sizeof(Pending) * (size_t)(m->npending - 1));
        m->npending--;
        m->in_decoding = p.index;
        const int frame = p.size > 0 ? take_free_frame(m) : -1;
        const uint64_t gen = m->gen;
        const int w = m->w, h = m->h;
        // The job changes this copy because the lock is open while it runs; the copy is stored
        // back below only if gen is unchanged.
        AacStream aac = m->aac;
        m->busy = 1;
        const uint8_t* data = p.data;
        uint8_t* out = frame >= 0 ? m->out[frame] : nullptr;
        plat_mutex_unlock(&m->mu);

        const uint64_t t = kern_now_ns();
        Job j;
        if (p.size > 0) {
            if (m->mf_is_avc)
                h264_job(m, data, p.size, p.time, out, &j);
            else if (m->mf_is_aac)
                aac_job(m, &aac, data, p.size, p.time, out, &j);
            else
                vp9_job(m, data, p.size, out, w, h, &j);
        }
        const uint64_t took = kern_now_ns() - t;
        free(p.data);

        plat_mutex_lock(&m->mu);
        // Cleared and announced before gen is compared, so a thread waiting for the decoder to be
        // idle goes on even if the result is discarded.
        m->busy = 0;
        m->in_decoding = -1;
        plat_cond_broadcast(&m->idle);
        // The frame number and the counts belong to the state before that call, so nothing of the
        // old packet is stored, counted or given back.
        if (m->gen != gen) continue;   // configure, stop, reset, flush or destroy ran meanwhile
        m->aac = aac;
        // For each packet finished, the oldest input buffer in in_back becomes free and an input
        // event is noted. owed holds such events as one bit each.
        if (m->nin_back > 0 && m->npending <= PENDING_MAX) {
            m->in_free[m->nin_free++] = m->in_back[0];
            memmove(m->in_back, m->in_back + 1, sizeof(int) * (size_t)(m->nin_back - 1));
            m->nin_back--;
            m->owed |= 1u << MOVIE_EV_INPUT;
        }
        if (p.size > 0) {
            m->st.decode_ns += took;
            if (took > m->st.max_ns) m->st.max_ns = took;
            if (j.ok && j.got > 0) {
                if (!m->mf_is_aac && j.got > 1)
                    rt_log("movie: %d frames from one input at %lld us, the first kept", j.got, (long long)p.time);
                if (!m->format_sent) {
                    m->format_sent = 1;
                    m->owed |= 1u << MOVIE_EV_FORMAT;
                }
                m->out_bytes[frame] = m->mf_is_aac ? j.got : frame_bytes(m);
                m->decoded[m->ndecoded++] = {frame, 0, p.time};
                m->st.frames++;
                if (movie_paced(m)) drop_late(m, movie_now());
                if (m->st.frames % 600 == 0)
                    rt_log("movie: %llu frames, decode %.2f ms per frame (max %.2f)", (unsigned long long)m->st.frames,
                           (double)m->st.decode_ns / 1e6 / (double)m->st.frames, (double)m->st.max_ns / 1e6);
            } else {
                // The frame taken above goes back, both after an error and when the packet simply
                // gave no output.
                m->out_held[frame] = 0;
                if (!j.ok) {
                    m->st.errors++;
                    m->last_error = (int)ST_ERROR;
                    m->owed |= 1u << MOVIE_EV_ERROR;
                    if (m->st.errors <= 4) log_error(m, p, j);
                }
            }
        }
        // A packet can carry data and the end flag: its picture is queued above, and the empty end
        // entry follows in a frame of its own. eos_in keeps a second end flag from adding another.
        if ((p.flags & MOVIE_FLAG_EOS) && !m->eos_in) {
            m->eos_in = 1;
            const int eos = take_free_frame(m);
            m->out_bytes[eos] = 0;
            m->decoded[m->ndecoded++] = {eos, MOVIE_FLAG_EOS, p.time};
            rt_log(
                "movie: end of stream after %llu frames from %llu inputs (decode %.2f ms per frame, max %.2f, %llu "
                "errors)",
                (unsigned long long)m->st.frames, (unsigned long long)m->fed_in,
                m->st.frames ? (double)m->st.decode_ns / 1e6 / (double)m->st.frames : 0.0, (double)m->st.max_ns / 1e6,
                (unsigned long long)m->st.errors);
        }
    }
    plat_mutex_unlock(&m->mu);
}

int vpx_open(Movie* m) {
    vpx_codec_dec_cfg_t cfg = {};
    cfg.threads = VPX_THREADS;
    cfg.w = (unsigned)m->w;
    cfg.h = (unsigned)m->h;
    if (vpx_codec_dec_init(&m->vpx, vpx_codec_vp9_dx(), &cfg, 0) != VPX_CODEC_OK) return 0;
    vpx_codec_control(&m->vpx, VP9D_SET_ROW_MT, 1);
    // Set only after a successful init, since release_codec destroys the context by this flag.
    m->vpx_live = 1;
    m->vpx_broken = 0;
    return 1;
}

int mf_open(Movie* m) {
    const AvApi* av = av_load();
    if (!av) {
        rt_log("movie: H.264 decoder creation: libavcodec.so.%d and libavutil.so.%d cannot be loaded",
               LIBAVCODEC_VERSION_MAJOR, LIBAVUTIL_VERSION_MAJOR);
        return 0;
    }
    const AVCodec* codec = av->avcodec_find_decoder(AV_CODEC_ID_H264);
    m->mf = codec ? av->avcodec_alloc_context3(codec) : nullptr;
    // The three allocations are tested together, as mf_free copes with some of them missing. The
    // decoder itself is opened later, by mf_configure.
    m->mf_frame = av->av_frame_alloc();
    m->mf_pkt = av->av_packet_alloc();
    if (!m->mf || !m->mf_frame || !m->mf_pkt) {
        rt_log("movie: H.264 decoder creation: %s", codec ? "out of memory" : "libavcodec has no H.264 decoder");
        mf_free(m);
        return 0;
    }
    m->mf_live = 1;
    return 1;
}

void aac_configure(Movie* m, int rate, int channels) {
    m->aac.rate = rate;
    m->aac.ch = channels;
    m->aac.freq_idx = aac_freq_index(rate);
    // 2 is the object type of AAC LC; an ADTS header stores it less one. These values hold until a
    // mux configuration in the stream replaces them.
    m->aac.profile = 2;
    m->aac.smc_done = 0;
}

// Brings the decoder back to its unconfigured state, whichever codec it has. The worker uses the
// codec and the buffers without the lock, so it must not be busy when this runs.
void release_codec(Movie* m) {
    if (m->vpx_live) vpx_codec_destroy(&m->vpx);
    m->vpx_live = m->vpx_broken = 0;
    mf_free(m);
    h264_params_free(&m->mf_params);
    m->mf_live = m->mf_ready = m->mf_broken = m->mf_pre = m->mf_warned = 0;
    m->mf_out_w = m->mf_out_h = m->mf_fed_first = 0;
    aac_close(m);
    for (uint64_t& a : m->in) {
        if (a) mem_kernel_free(a, IN_CAP);
        a = 0;
    }
    for (uint8_t*& o : m->out) {
        free(o);
        o = nullptr;
    }
    m->configured = m->started = 0;
    reset_queues(m);
}
