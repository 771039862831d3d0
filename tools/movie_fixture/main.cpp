// movie_fixture OUT_DIR: the fixture movies, encoded from pictures and sound drawn by code
// (pattern.h), and a RomFS that holds them.
//   OUT_DIR/movies/m01_intro.webm, m02_short.webm: VP9 in WebM, made with libvpx; m01_intro.webm
//     also carries the sound as an AAC track made with libavcodec's encoder (left out, with a
//     note, when this libavcodec has none);
//   OUT_DIR/movies/m04_opening.webm: Engine B's opening clip (opening.h), VP9 in WebM, no sound;
//   OUT_DIR/movies/m05_harbour.webm: program 0's opening clip (harbour.h), VP9 in WebM with its
//     sound as an AAC track (left out, as m01_intro.webm's is, when there is no AAC encoder);
//   OUT_DIR/movies/test-pieces.txt: the movies of the test pattern, "NAME W H" a line;
//   OUT_DIR/movies/m03_scene.mp4: H.264 and AAC in MP4, made with libavcodec's encoders (left
//     out, with a note, when this libavcodec has no H.264 or AAC encoder);
//   OUT_DIR/movies/m03_scene.samples: where each sample of the MP4 lies (one line per sample:
//     "video OFFSET SIZE TIME_US KEY" or "audio OFFSET SIZE TIME_US", and "avcc OFFSET SIZE");
//   OUT_DIR/romfs-index.bin, OUT_DIR/romfs/romfs.bin: a RomFS with the movies under stream/movie/;
//   OUT_DIR/romfs.cfg: the build configuration's romfs line that describes it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/movie_fixture/harbour.h"
#include "tools/movie_fixture/opening.h"
#include "tools/movie_fixture/pattern.h"
#include "runtime/fs/romfs_image.h"

namespace {

// Ends the program with status 1, so callers need no error return; main returns 2 for a wrong
// command line instead. An encoder that is merely absent doesn't come here: that is reported by an
// empty packet list.
[[noreturn]] void die(const std::string& what) {
    fprintf(stderr, "movie_fixture: %s\n", what.c_str());
    exit(1);
}

// One encoded picture or block of sound, shared by the WebM and MP4 writers. The bytes are a copy,
// independent of the encoder's buffers. time_us counts microseconds from the start of the movie,
// and H.264 data is still in Annex B form here.
struct Packet {
    std::string data;
    int64_t time_us;
    bool key;
};

// ---------------------------------------------------------------------------------------------
// WebM (EBML) writing

std::string be(uint64_t v, int n) {
    // Big-endian, the byte order of both EBML and MP4. Widths over 8 are used for runs of zero
    // padding, such as be(0, 24); the i < 8 test keeps the shift below 64 bits, where it would be
    // undefined. A value too large for n bytes loses its high bytes silently.
    std::string s;
    for (int i = n - 1; i >= 0; i--) s.push_back(i < 8 ? (char)(v >> (8 * i)) : '\0');
    return s;
}

// An EBML size: the position of the first set bit tells the length, and 7 bits a byte are left for
// the value.
std::string vint(uint64_t v) {
    // A size with all its value bits set means "unknown", hence the - 1 in the test: 126 fits in
    // one byte as FE, but 127 would be FF and so takes two, 40 7F.
    int n = 1;
    while (n < 8 && v >= (1ull << (7 * n)) - 1) n++;
    return be(v | (1ull << (7 * n)), n);
}

// An EBML ID already contains its length marker, so it is written as it stands and not passed
// through vint(): 0xA3 takes one byte, 0x4286 two, 0x2AD7B1 three.
std::string id_bytes(uint32_t id) { return be(id, id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1); }

// The size comes before the payload, so elements are built from the inside out: a parent's
// children must be complete strings before it is wrapped.
std::string el(uint32_t id, const std::string& payload) { return id_bytes(id) + vint(payload.size()) + payload; }

std::string el_uint(uint32_t id, uint64_t v) {
    // The shortest width that holds v, at least one byte, so 0 is written as a single 00 and
    // 1000000 as 0F 42 40. Stopping at 8 avoids a shift by 64.
    int n = 1;
    while (n < 8 && (v >> (8 * n))) n++;
    return el(id, be(v, n));
}

std::string el_float(uint32_t id, double v) {
    // The double's bit pattern is copied into an integer so that be() can put its bytes in order
    // whatever the machine's own order.
    uint64_t bits;
    memcpy(&bits, &v, 8);
    return el(id, be(bits, 8));
}

// Video on track 1 and, when there is any, stereo 48 kHz AAC on track 2 (its audio specific
// config as the codec private data); the blocks of both in time order, in clusters of up to 1 s.
std::string webm(int w, int h, const std::vector<Packet>& frames, double seconds,
                 const std::vector<Packet>& sound = {}, const std::string& asc = {}) {
    const std::string ebml =
        el(0x1A45DFA3, el_uint(0x4286, 1) + el_uint(0x42F7, 1) + el_uint(0x42F2, 4) + el_uint(0x42F3, 8) +
                           el(0x4282, "webm") + el_uint(0x4287, 4) + el_uint(0x4285, 2));
    // The timestamp scale of 1000000 ns makes one tick a millisecond. The duration is in ticks,
    // hence seconds * 1000, and the cluster and block times below depend on the same scale.
    const std::string info = el(0x1549A966, el_uint(0x2AD7B1, 1000000) + el(0x4D80, "quil movie_fixture") +
                                                el(0x5741, "quil movie_fixture") + el_float(0x4489, seconds * 1000));
    std::string entries = el(0xAE, el_uint(0xD7, 1) + el_uint(0x73C5, 1) + el_uint(0x83, 1) + el(0x86, "V_VP9") +
                                       el(0xE0, el_uint(0xB0, (uint64_t)w) + el_uint(0xBA, (uint64_t)h)));
    // Without sound there is no entry for track 2, and the block list below gets no audio either,
    // so the two stay in step.
    if (!sound.empty())
        entries += el(0xAE, el_uint(0xD7, 2) + el_uint(0x73C5, 2) + el_uint(0x83, 2) + el(0x86, "A_AAC") +
                                el(0x63A2, asc) + el(0xE1, el_float(0xB5, 48000.0) + el_uint(0x9F, 2)));
    // Points into the caller's vectors rather than copying the packets; both outlive this list.
    struct Block {
        const Packet* packet;
        int track;
    };
    std::vector<Block> blocks;
    for (const Packet& f : frames) blocks.push_back({&f, 1});
    for (const Packet& a : sound) blocks.push_back({&a, 2});
    // Stable, because times can be equal: video was added first and so stays ahead of sound at the
    // same time, and packets of one track keep their coding order. aac_frames can give its first
    // packets the same time 0.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block& a, const Block& b) { return a.packet->time_us < b.packet->time_us; });
    std::string clusters;
    for (size_t i = 0; i < blocks.size();) {
        // A cluster takes its time from its first block. That block has a relative time of 0, so
        // the inner loop takes at least one block and the outer loop ends.
        const int64_t start = blocks[i].packet->time_us / 1000;
        std::string body = el_uint(0xE7, (uint64_t)start);
        // The sort makes the relative time non-negative, and the limit keeps it under 1000, well
        // within the signed 16 bits a block has for it. A picture at 966666 us goes in the cluster
        // that starts at 0 as 966; one at 1000000 us opens the next.
        for (; i < blocks.size() && blocks[i].packet->time_us / 1000 - start < 1000; i++) {
            const Packet& p = *blocks[i].packet;
            const int64_t rel = p.time_us / 1000 - start;
            // A SimpleBlock: the track number as a one-byte vint (0x81 or 0x82), the relative time
            // in two bytes, then flags whose top bit marks a key frame.
            body += el(0xA3, std::string(1, (char)(0x80 | blocks[i].track)) + be((uint64_t)rel, 2) +
                                 std::string(1, (char)(p.key ? 0x80 : 0x00)) + p.data);
        }
        clusters += el(0x1F43B675, body);
    }
    const std::string tracks = el(0x1654AE6B, entries);
    return ebml + el(0x18538067, info + tracks + clusters);
}

// Encodes count pictures at 30 a second, getting each from draw. w and h must be even, since the
// chroma planes are copied as w / 2 by h / 2.
std::vector<Packet> vp9_frames(int w, int h, int count, Picture (*draw)(int w, int h, int i, int count)) {
    vpx_codec_enc_cfg_t cfg;
    if (vpx_codec_enc_config_default(vpx_codec_vp9_cx(), &cfg, 0)) die("libvpx: no VP9 encoder configuration");
    cfg.g_w = (unsigned)w;
    cfg.g_h = (unsigned)h;
    // One tick is one picture, so the picture's number serves as its timestamp; the conversion to
    // microseconds below relies on it.
    cfg.g_timebase = {1, 30};
    // No lookahead: the encoder doesn't hold pictures back or add hidden reference packets of its
    // own, which the one-packet-a-picture check at the end needs.
    cfg.g_lag_in_frames = 0;
    cfg.g_threads = 1;
    cfg.rc_target_bitrate = 400;
    cfg.rc_end_usage = VPX_VBR;
    // At most 30 pictures, one second, between key frames.
    cfg.kf_max_dist = 30;
    vpx_codec_ctx_t enc;
    if (vpx_codec_enc_init(&enc, vpx_codec_vp9_cx(), &cfg, 0)) die("libvpx: VP9 encoder");
    vpx_codec_control(&enc, VP8E_SET_CPUUSED, 8);
    vpx_image_t img;
    if (!vpx_img_alloc(&img, VPX_IMG_FMT_I420, (unsigned)w, (unsigned)h, 16)) die("libvpx: picture");
    std::vector<Packet> out;
    // One pass more than there are pictures: the last hands the encoder a null image, which
    // flushes whatever it still holds.
    for (int i = 0; i <= count; i++) {
        if (i < count) {
            const Picture p = draw(w, h, i, count);
            // Copied row by row because the image's stride may be wider than the picture, while
            // the drawn planes are packed tight.
            for (int y = 0; y < h; y++)
                memcpy(img.planes[0] + (size_t)y * img.stride[0], &p.y[(size_t)y * w], (size_t)w);
            for (int y = 0; y < h / 2; y++) {
                memcpy(img.planes[1] + (size_t)y * img.stride[1], &p.u[(size_t)y * (w / 2)], (size_t)w / 2);
                memcpy(img.planes[2] + (size_t)y * img.stride[2], &p.v[(size_t)y * (w / 2)], (size_t)w / 2);
            }
        }
        if (vpx_codec_encode(&enc, i < count ? &img : nullptr, i, 1, 0, VPX_DL_GOOD_QUALITY)) die("libvpx: encode");
        vpx_codec_iter_t it = nullptr;
        // The packet's memory belongs to the encoder and lasts until the next call on it, so the
        // bytes are copied at once. Picture 1 gets the time 1000000 / 30 = 33333 us.
        while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&enc, &it))
            if (pkt->kind == VPX_CODEC_CX_FRAME_PKT)
                out.push_back({std::string((const char*)pkt->data.frame.buf, pkt->data.frame.sz),
                               (int64_t)pkt->data.frame.pts * 1000000 / 30,
                               (pkt->data.frame.flags & VPX_FRAME_IS_KEY) != 0});
    }
    vpx_img_free(&img);
    vpx_codec_destroy(&enc);
    // A dropped or extra packet would put the movie out of step with its pictures and its stated
    // length, so it stops the build.
    if ((int)out.size() != count)
        die("libvpx: " + std::to_string(out.size()) + " packets for " + std::to_string(count) + " pictures");
    return out;
}

// ---------------------------------------------------------------------------------------------
// MP4 writing

std::string box(const char* type, const std::string& payload) { return be(payload.size() + 8, 4) + type + payload; }
// A box whose payload opens with one version byte and 24 bits of flags. box() counts its own 8
// header bytes in the size, so a vmhd with 8 bytes of fields comes to 8 + 4 + 8 = 20.
std::string fullbox(const char* type, int version, uint32_t flags, const std::string& payload) {
    return box(type, be((uint64_t)version << 24 | flags, 4) + payload);
}

// Annex B NAL units of a packet.
std::vector<std::string> nal_units(const std::string& s) {
    // Where each unit's first byte lies, just after its 00 00 01 start code.
    std::vector<size_t> at;
    for (size_t i = 0; i + 3 <= s.size(); i++)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) at.push_back(i + 3), i += 2;
    std::vector<std::string> out;
    for (size_t k = 0; k < at.size(); k++) {
        // A unit runs to the next start code, less the zeros before it. They are not part of the
        // unit, which cannot end in a zero byte, but may belong to a four-byte start code. In 00
        // 00 00 01 67 42 00 00 00 01 68 the units start at 4 and 10; the first ends at 10 - 3 = 7,
        // trimmed to 6, giving 67 42.
        size_t end = k + 1 < at.size() ? at[k + 1] - 3 : s.size();
        while (end > at[k] && s[end - 1] == 0) end--;
        out.push_back(s.substr(at[k], end - at[k]));
    }
    return out;
}

// The identity transform, nine 32-bit values: the ones on the diagonal are 16.16 fixed point,
// except the last, which is 2.30 and so 0x40000000.
std::string matrix() {
    return be(0x00010000, 4) + be(0, 8) + be(0, 4) + be(0x00010000, 4) + be(0, 12) + be(0x40000000, 4);
}

// The tables that let a player find each sample. sizes and offsets must run in parallel, one entry
// a sample, and every sample lasts delta ticks, so a single stts entry covers the track. sync
// lists the key samples, counted from 1; null leaves out stss, which means that all samples are
// sync samples.
std::string sample_tables(const std::vector<uint32_t>& sizes, const std::vector<uint32_t>& offsets, uint32_t delta,
                          const std::vector<uint32_t>* sync) {
    std::string stts = be(1, 4) + be(sizes.size(), 4) + be(delta, 4);
    // The leading zero in stsz says there is no common size, so the sizes are listed one by one.
    std::string stsz = be(0, 4) + be(sizes.size(), 4), stco = be(offsets.size(), 4);
    for (uint32_t s : sizes) stsz += be(s, 4);
    for (uint32_t o : offsets) stco += be(o, 4);
    std::string t = fullbox("stts", 0, 0, stts);
    if (sync) {
        std::string stss = be(sync->size(), 4);
        for (uint32_t k : *sync) stss += be(k, 4);
        t += fullbox("stss", 0, 0, stss);
    }
    // The one stsc entry puts a single sample in each chunk, from chunk 1 on. That is what allows
    // stco, a table of chunk offsets, to hold the sample offsets directly.
    return t + fullbox("stsc", 0, 0, be(1, 4) + be(1, 4) + be(1, 4) + be(1, 4)) + fullbox("stsz", 0, 0, stsz) +
           fullbox("stco", 0, 0, stco);
}

// Takes the length twice, in different units: movie_ms in the movie's timescale for tkhd, duration
// in the track's own timescale for mdhd.
std::string trak(uint32_t id, bool video, uint32_t timescale, uint64_t duration, uint64_t movie_ms, int w, int h,
                 const std::string& sample_entry, const std::string& tables) {
    // Flags 3 mark the track as enabled and used in the movie. Width and height are 16.16 fixed
    // point, and the volume is 8.8, so 0x0100 is full volume for sound and video has 0.
    const std::string tkhd =
        fullbox("tkhd", 0, 3,
                be(0, 8) + be(id, 4) + be(0, 4) + be(movie_ms, 4) + be(0, 8) + be(0, 4) + be(video ? 0 : 0x0100, 2) +
                    be(0, 2) + matrix() + be((uint64_t)w << 16, 4) + be((uint64_t)h << 16, 4));
    const std::string mdhd =
        fullbox("mdhd", 0, 0, be(0, 8) + be(timescale, 4) + be(duration, 4) + be(0x55C4, 2) + be(0, 2));
    // The handler's name must end in a zero byte; it is added as a char because appending a
    // literal leaves its terminator out.
    const std::string hdlr =
        fullbox("hdlr", 0, 0,
                be(0, 4) + (video ? "vide" : "soun") + be(0, 12) + (video ? "VideoHandler" : "SoundHandler") + '\0');
    const std::string head = video ? fullbox("vmhd", 0, 1, be(0, 8)) : fullbox("smhd", 0, 0, be(0, 4));
    // Flag 1 on the url box says the media is in this same file, so it carries no address.
    const std::string dinf = box("dinf", fullbox("dref", 0, 0, be(1, 4) + fullbox("url ", 0, 1, "")));
    const std::string stbl = box("stbl", fullbox("stsd", 0, 0, be(1, 4) + sample_entry) + tables);
    return box("trak", tkhd + box("mdia", mdhd + hdlr + box("minf", head + dinf + stbl)));
}

struct Mp4Out {
    std::string file;
    std::string samples;   // the sample list
};

// Returns no packets when libavcodec has no H.264 encoder, which mp4() takes as a reason to make
// no movie. Otherwise sps and pps receive the parameter sets without start codes, ready for the
// avcC box.
std::vector<Packet> h264_frames(int w, int h, int count, std::string* sps, std::string* pps) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) return {};
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = w;
    c->height = h;
    c->time_base = {1, 30};
    c->framerate = {30, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = 30;
    // Without B-frames, coding order is display order. The MP4 relies on this: it has no table of
    // composition offsets.
    c->max_b_frames = 0;
    // Puts the SPS and PPS in extradata, where they are read right after the encoder opens, before
    // any picture is sent.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Options private to the encoder. The results are not checked, so an H.264 encoder that
    // doesn't know them goes on with its defaults.
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    if (avcodec_open2(c, codec, nullptr) < 0) die("libavcodec: H.264 encoder");
    for (const std::string& n : nal_units(std::string((const char*)c->extradata, (size_t)c->extradata_size))) {
        // The low five bits of a unit's first byte are its type: 0x67 & 0x1F is 7, an SPS, and 8
        // is a PPS.
        if ((n[0] & 0x1F) == 7) *sps = n;
        if ((n[0] & 0x1F) == 8) *pps = n;
    }
    if (sps->empty() || pps->empty()) die("libavcodec: no SPS and PPS from the H.264 encoder");
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    av_frame_get_buffer(f, 0);
    AVPacket* pkt = av_packet_alloc();
    std::vector<Packet> out;
    for (int i = 0; i <= count; i++) {
        if (i < count) {
            // The encoder may still hold a reference to the last picture's buffers; this gives the
            // frame fresh ones in that case, so drawing doesn't change a picture already sent.
            av_frame_make_writable(f);
            const Picture p = fixture_picture(w, h, i);
            for (int y = 0; y < h; y++) memcpy(f->data[0] + (size_t)y * f->linesize[0], &p.y[(size_t)y * w], (size_t)w);
            for (int y = 0; y < h / 2; y++) {
                memcpy(f->data[1] + (size_t)y * f->linesize[1], &p.u[(size_t)y * (w / 2)], (size_t)w / 2);
                memcpy(f->data[2] + (size_t)y * f->linesize[2], &p.v[(size_t)y * (w / 2)], (size_t)w / 2);
            }
            f->pts = i;
        }
        // The null frame on the extra pass starts the flush, and the loop below then drains the
        // packets that are left.
        if (avcodec_send_frame(c, i < count ? f : nullptr) < 0) die("libavcodec: H.264 encode");
        while (avcodec_receive_packet(c, pkt) == 0) {
            out.push_back({std::string((const char*)pkt->data, (size_t)pkt->size), pkt->pts * 1000000 / 30,
                           (pkt->flags & AV_PKT_FLAG_KEY) != 0});
            av_packet_unref(pkt);
        }
    }
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&c);
    return out;
}

// Encodes count blocks of stereo sound, each of the encoder's frame size; callers work out count
// with 1024 samples a block. asc receives the audio specific config that both containers need. An
// empty result means there is no AAC encoder.
std::vector<Packet> aac_frames(int rate, int count, float (*tone)(int, int, int), std::string* asc) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return {};
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = rate;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&c->ch_layout, &stereo);
    c->bit_rate = 128000;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0) die("libavcodec: AAC encoder");
    *asc = std::string((const char*)c->extradata, (size_t)c->extradata_size);
    AVFrame* f = av_frame_alloc();
    f->format = AV_SAMPLE_FMT_FLTP;
    // The encoder sets its frame size when it opens, so the frame can't be set up before
    // avcodec_open2.
    f->nb_samples = c->frame_size;
    f->sample_rate = rate;
    av_channel_layout_copy(&f->ch_layout, &stereo);
    av_frame_get_buffer(f, 0);
    AVPacket* pkt = av_packet_alloc();
    std::vector<Packet> out;
    for (int i = 0; i <= count; i++) {
        if (i < count) {
            av_frame_make_writable(f);
            // Planar floats, one plane a channel. The sample number runs on across blocks, so the
            // tone has no break at their edges: with 1024 samples a block, sample 5 of block 2 is
            // number 2053.
            for (int ch = 0; ch < 2; ch++)
                for (int n = 0; n < f->nb_samples; n++)
                    ((float*)f->data[ch])[n] = tone(i * f->nb_samples + n, ch, rate);
            f->pts = (int64_t)i * f->nb_samples;
        }
        if (avcodec_send_frame(c, i < count ? f : nullptr) < 0) die("libavcodec: AAC encode");
        while (avcodec_receive_packet(c, pkt) == 0) {
            // The encoder's priming can give the first packet a negative time. It is raised to 0,
            // since webm() writes times as unsigned and its first cluster starts from the earliest
            // one.
            const int64_t t = pkt->pts > 0 ? pkt->pts : 0;
            out.push_back({std::string((const char*)pkt->data, (size_t)pkt->size), t * 1000000 / rate, true});
            av_packet_unref(pkt);
        }
    }
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&c);
    return out;
}

// Returns false, with out untouched, if either encoder is missing. The media data goes before
// moov, so each sample's offset is known as soon as it is appended and no second pass is needed.
bool mp4(int w, int h, int frames, Mp4Out* out) {
    std::string sps, pps, asc;
    const std::vector<Packet> video = h264_frames(w, h, frames, &sps, &pps);
    // As many whole blocks as fit in the pictures' time: 30 pictures are 48000 samples, and 48000
    // / 1024 gives 46.
    const std::vector<Packet> audio = aac_frames(48000, frames * 48000 / 30 / 1024, fixture_tone, &asc);
    if (video.empty() || audio.empty()) return false;
    // ftyp, mdat (video samples as 4-byte length-prefixed NAL units, then the audio), moov.
    const std::string ftyp = box("ftyp", std::string("isom") + be(512, 4) + "isomiso2avc1mp41");
    std::string mdat;
    std::vector<uint32_t> vsize, voff, async, asize, aoff, sync;
    std::string list;
    // Where the first sample lies in the file: after ftyp and the 8-byte header of mdat. ftyp is
    // 32 bytes, so this is 40. Anything put before mdat must be counted here.
    const uint32_t base = (uint32_t)ftyp.size() + 8;
    for (size_t i = 0; i < video.size(); i++) {
        std::string s;
        // Each start code gives way to a four-byte length; the avcC box below declares that width,
        // and the two must agree.
        for (const std::string& n : nal_units(video[i].data)) s += be(n.size(), 4) + n;
        // Taken before the sample is appended, while the size of mdat is still the sample's own
        // start.
        voff.push_back(base + (uint32_t)mdat.size());
        vsize.push_back((uint32_t)s.size());
        if (video[i].key) sync.push_back((uint32_t)i + 1);
        list += "video " + std::to_string(voff.back()) + " " + std::to_string(s.size()) + " " +
                std::to_string(video[i].time_us) + " " + (video[i].key ? "1" : "0") + "\n";
        mdat += s;
    }
    for (const Packet& a : audio) {
        aoff.push_back(base + (uint32_t)mdat.size());
        asize.push_back((uint32_t)a.data.size());
        list += "audio " + std::to_string(aoff.back()) + " " + std::to_string(a.data.size()) + " " +
                std::to_string(a.time_us) + "\n";
        mdat += a.data;
    }
    // The three bytes after the SPS's first are its profile, compatibility flags and level,
    // repeated here. The low bits of 0xFF hold 3, the length width less one, and those of 0xE1 the
    // count of one SPS; the other bits are reserved ones.
    const std::string avcc =
        box("avcC", std::string(1, 1) + sps.substr(1, 3) + std::string(1, (char)0xFF) + std::string(1, (char)0xE1) +
                        be(sps.size(), 2) + sps + std::string(1, 1) + be(pps.size(), 2) + pps);
    const std::string avc1 = box("avc1", be(0, 6) + be(1, 2) + be(0, 16) + be((uint64_t)w, 2) + be((uint64_t)h, 2) +
                                             be(0x00480000, 4) + be(0x00480000, 4) + be(0, 4) + be(1, 2) +
                                             std::string(32, '\0') + be(0x18, 2) + be(0xFFFF, 2) + avcc);
    // The esds descriptors, innermost first: a tag, a length, then the content. The length is a
    // single byte, so each must stay under 128. The 13 below is the fixed part of the decoder
    // config: 1 + 1 + 3 + 4 + 4 bytes.
    const std::string dsi = std::string(1, 5) + std::string(1, (char)asc.size()) + asc;
    const std::string dcd = std::string(1, 4) + std::string(1, (char)(13 + dsi.size())) + std::string(1, 0x40) +
                            std::string(1, 0x15) + be(0, 3) + be(128000, 4) + be(128000, 4) + dsi;
    // The length counts the 3 bytes of ID and flags, the decoder config and the 3-byte descriptor
    // at the end. An asc of 2 bytes gives a dsi of 4, a dcd of 19 and so a length of 25.
    const std::string esd = std::string(1, 3) + std::string(1, (char)(3 + dcd.size() + 3)) + be(2, 2) +
                            std::string(1, 0) + dcd + std::string(1, 6) + std::string(1, 1) + std::string(1, 2);
    // The sample rate is 16.16 fixed point; 48000 << 16 is too big for a 32-bit int, hence the
    // cast.
    const std::string mp4a = box("mp4a", be(0, 6) + be(1, 2) + be(0, 8) + be(2, 2) + be(16, 2) + be(0, 4) +
                                             be((uint64_t)48000 << 16, 4) + fullbox("esds", 0, 0, esd));
    const uint64_t ms = (uint64_t)video.size() * 1000 / 30;
    // The timescale of 1000 makes the movie's length milliseconds. The closing 3 is the next free
    // track ID, so it must go up if a track is added.
    const std::string mvhd = fullbox("mvhd", 0, 0,
                                     be(0, 8) + be(1000, 4) + be(ms, 4) + be(0x00010000, 4) + be(0x0100, 2) +
                                         be(0, 10) + matrix() + be(0, 24) + be(3, 4));
    // At 90000 ticks a second a picture lasts 90000 / 30 = 3000. The sound's timescale is its
    // sample rate, so a packet lasts 1024.
    const std::string moov =
        box("moov",
            mvhd + trak(1, true, 90000, video.size() * 3000, ms, w, h, avc1, sample_tables(vsize, voff, 3000, &sync)) +
                trak(2, false, 48000, audio.size() * 1024, ms, 0, 0, mp4a, sample_tables(asize, aoff, 1024, nullptr)));
    out->file = ftyp + box("mdat", mdat) + moov;
    const size_t at = out->file.find("avcC");
    // A box's size field comes 4 bytes before its type, so the listed range is the whole box, its
    // 8-byte header included.
    list += "avcc " + std::to_string(at - 4) + " " + std::to_string(avcc.size()) + "\n";
    out->samples = list;
    return true;
}

void write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (!romfs_build_write_file(path, bytes)) die("cannot write " + path);
}

}   // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    const std::string dir = argv[1];
    std::vector<RomfsBuildFile> files;
    // Each movie goes both to disk and into the list the RomFS is built from. Files saved with
    // write() alone, such as the sample list, stay out of the image.
    auto movie = [&](const std::string& name, const std::string& bytes) {
        write(dir + "/movies/" + name, bytes);
        files.push_back({"stream/movie/" + name, bytes});
    };
    std::string asc;
    // Whole blocks in three seconds: 144000 / 1024 gives 140, so the sound given to the encoder
    // ends about 13 ms before the pictures do.
    const std::vector<Packet> intro_sound = aac_frames(48000, 3 * 48000 / 1024, fixture_tone, &asc);
    if (intro_sound.empty()) printf("movie_fixture: this libavcodec has no AAC encoder: m01_intro.webm has no sound\n");
    // Drops the picture count, which fixture_picture doesn't take. It captures nothing, so it
    // converts to the plain function pointer vp9_frames wants.
    const auto pattern = [](int w, int h, int i, int) { return fixture_picture(w, h, i); };
    // The length is stated apart from the pictures and must match them: 90 at 30 a second is 3.0.
    movie("m01_intro.webm", webm(160, 90, vp9_frames(160, 90, 90, pattern), 3.0, intro_sound, asc));
    movie("m02_short.webm", webm(128, 72, vp9_frames(128, 72, 60, pattern), 2.0));
    movie("m04_opening.webm", webm(320, 180, vp9_frames(320, 180, 60, opening_picture), 2.0));
    std::string harbour_asc;
    const std::vector<Packet> harbour_sound_track = aac_frames(48000, 3 * 48000 / 1024, harbour_sound, &harbour_asc);
    movie("m05_harbour.webm",
          webm(160, 90, vp9_frames(160, 90, 90, harbour_picture), 3.0, harbour_sound_track, harbour_asc));
    // The movies of the test pattern, for the tests that read them: test pieces no screen shows.
    std::string pieces = "m01_intro.webm 160 90\nm02_short.webm 128 72\n";
    Mp4Out m;
    if (mp4(128, 72, 30, &m)) {
        movie("m03_scene.mp4", m.file);
        write(dir + "/movies/m03_scene.samples", m.samples);
        pieces += "m03_scene.mp4 128 72\n";
    } else {
        printf("movie_fixture: this libavcodec has no H.264 or AAC encoder: no MP4 movie\n");
        // OUT_DIR may hold the MP4 of an earlier run; removing it and its sample list keeps the
        // directory in line with test-pieces.txt, which doesn't name it in this case.
        std::filesystem::remove(dir + "/movies/m03_scene.mp4");
        std::filesystem::remove(dir + "/movies/m03_scene.samples");
    }
    write(dir + "/movies/test-pieces.txt", pieces);
    std::vector<RomfsBuildEntry> entries;
    std::string image, err;
    // Needs the full list, so every movie() call must come before it.
    if (!romfs_build_layout(files, &entries, &image, &err)) die(err);
    const std::string index = romfs_build_index(entries);
    write(dir + "/romfs-index.bin", index);
    write(dir + "/romfs/romfs.bin", image);
    // The hashes, count and size come from the very strings written above, so this line matches
    // the index and image on disk.
    write(dir + "/romfs.cfg", "romfs index_sha256 " + romfs_build_sha256(index) + " count " +
                                  std::to_string(entries.size()) + " image_size " + std::to_string(image.size()) +
                                  " image_sha256 " + romfs_build_sha256(image) + "\n");
    return 0;
}
