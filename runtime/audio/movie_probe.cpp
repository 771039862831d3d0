// --probe-movie: decodes the smallest (or the chosen) WebM movie of the RomFS through the host
// movie::Decoder overrides, driven by a fake guest exactly as the game's multimedia library
// drives them, and checks construction, configuration, every frame's range and time stamp, the
// events, the pictures, the decoding speed, pacing at 60 and 15 Hz under a fake clock, and the
// teardown. It stops at its first failure.
#include "runtime/audio/movie_probe.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/fs/romfs.h"
#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"

// ---------------------------------------------------------------------------------------------
// WebM frame index

namespace {

// Element ids keep their length marker bits, because demux reads an id with be_value and masks
// nothing off. The first byte of kSegment, 0x18, has its highest set bit in the fourth place, so
// four bytes belong to the id; 0x2A of kTimecodeScale gives three and 0xA3 gives one.
enum : uint32_t {
    kSegment = 0x18538067,
    kInfo = 0x1549A966,
    kTracks = 0x1654AE6B,
    kCluster = 0x1F43B675,
    kTrackEntry = 0xAE,
    kVideo = 0xE0,
    kBlockGroup = 0xA0,
    kCodecId = 0x86,
    kPixelWidth = 0xB0,
    kPixelHeight = 0xBA,
    kTrackNumber = 0xD7,
    kTimecode = 0xE7,
    kTimecodeScale = 0x2AD7B1,
    kSimpleBlock = 0xA3,
    kBlock = 0xA1,
};

// The length of a variable-length integer from its first byte; 0 for a first byte 0.
int vint_length(uint8_t b) {
    // The position of the highest set bit is the length: 0x81 gives 1, 0x40 gives 2, 0x01 gives 8.
    // Callers treat the 0 for an empty byte as a parse error.
    for (int n = 1; n <= 8; n++)
        if (b & (0x80 >> (n - 1))) return n;
    return 0;
}

uint64_t be_value(const uint8_t* p, uint64_t n) {
    uint64_t v = 0;
    // Big-endian, and only the first eight bytes count, so a longer field cannot shift anything
    // out of the value. An empty field reads as 0.
    for (uint64_t i = 0; i < n && i < 8; i++) v = v << 8 | p[i];
    return v;
}

// Appends one frame to the track, or returns an error text. Null means either that the frame was
// added or that the block belongs to another track. The payload starts with the track number as a
// variable-length integer, then a signed 16-bit time relative to the cluster, then a flags byte.
const char* read_block(const uint8_t* data, size_t at, uint64_t size, bool in_cluster, uint64_t chosen, uint64_t scale,
                       uint64_t cluster_time, Track* t) {
    if (!in_cluster || size == 0) return "bad block";
    const uint8_t* p = data + at;
    const int tl = vint_length(p[0]);
    if (tl == 0 || (uint64_t)tl > size) return "bad block";
    // The marker bit is masked off here, unlike in element ids: 0x81 has length 1 and gives 0x81 &
    // 0x7F = track 1.
    uint64_t track = p[0] & (0xFF >> tl);
    for (int i = 1; i < tl; i++) track = track << 8 | p[i];
    // The two time bytes and the flags byte read below must lie inside the block; an empty frame
    // after them is still accepted.
    if (size < (uint64_t)tl + 3) return "bad block";
    // This comes before the lacing test, so laced blocks of other tracks, such as audio, do not
    // fail the file.
    if (track != chosen) return nullptr;
    const int16_t rel = (int16_t)(p[tl] << 8 | p[tl + 1]);
    const uint8_t flags = p[tl + 2];
    // These two bits select lacing, several frames packed into one block. The index holds one
    // frame per block, so any lacing is refused.
    if (flags & 0x06) return "laced video block";
    if (t->n == t->cap) {
        const int cap = t->cap ? t->cap * 2 : 1024;
        // The list doubles from 1024 entries up to 1 << 26. The result goes to a temporary first,
        // so a failed realloc leaves the old list and its count usable by the caller.
        Frame* f = cap > 0 && cap <= (1 << 26) ? (Frame*)realloc(t->f, sizeof(Frame) * (size_t)cap) : nullptr;
        if (!f) return "frame list allocation";
        t->f = f;
        t->cap = cap;
    }
    // The scale is in nanoseconds per tick and the result in microseconds. With scale 1000000,
    // cluster time 2000 and relative time 33, this is 1000000 * 2033 / 1000 = 2033000. The 128-bit
    // product keeps a large scale or cluster time from overflowing, and rel may be negative.
    const __int128 when = (__int128)scale * ((__int128)rel + (__int128)cluster_time) / 1000;
    // The offset counts from the start of the file and skips the block header, so feed can copy
    // the bytes straight from the file buffer.
    t->f[t->n++] = {(uint32_t)(at + (size_t)tl + 3), (uint32_t)(size - (uint64_t)tl - 3), (int64_t)when};
    return nullptr;
}

}   // namespace

// Walks the elements as one flat list: containers of interest are entered by not skipping their
// contents, everything else is a leaf whose payload is stepped over. No nesting level is tracked,
// so the values read last (scale, cluster time, track number) apply to the blocks that follow
// them.
const char* demux(const uint8_t* data, size_t size, Track* t) {
    uint64_t scale = 1000000, track_number = 0, cluster_time = 0, chosen = 0;
    bool in_cluster = false, have_codec = false;
    size_t at = 0;
    while (at < size) {
        const int il = vint_length(data[at]);
        if (il == 0 || at + (size_t)il > size) return "bad element header";
        const uint64_t id = be_value(data + at, (uint64_t)il);
        at += (size_t)il;
        if (at >= size) return "bad element header";
        const int sl = vint_length(data[at]);
        if (sl == 0 || at + (size_t)sl > size) return "bad element header";
        uint64_t len = data[at] & (0xFF >> sl);
        for (int i = 1; i < sl; i++) len = len << 8 | data[at + (size_t)i];
        // A length with all value bits set means unknown size, for example the single byte 0xFF,
        // which gives 0x7F = (1 << 7) - 1.
        const bool unknown = len == (1ull << (7 * sl)) - 1;
        at += (size_t)sl;
        // Only the header of a container is consumed, so the next turn reads its first child. This
        // happens before the length check, which lets segments and clusters of unknown size
        // through.
        if (id == kSegment || id == kInfo || id == kTracks || id == kCluster || id == kTrackEntry || id == kVideo ||
            id == kBlockGroup) {
            in_cluster = in_cluster || id == kCluster;
            continue;
        }
        // A leaf has to have a known length that fits in the rest of the file. at never exceeds
        // size here, so the subtraction cannot wrap.
        if (unknown || len > size - at) return "element past the end of the file";
        const uint8_t* p = data + at;
        switch (id) {
        case kCodecId:
            // The first codec id that fits selects the track. It takes the track number read last,
            // so that number must precede the codec id within its entry. The limit of 31 leaves
            // room for the terminator.
            if (len <= 31 && !have_codec) {
                memcpy(t->codec, p, (size_t)len);
                t->codec[len] = 0;
                have_codec = true;
                chosen = track_number;
            }
            break;
        case kPixelWidth: t->w = (int)be_value(p, len); break;
        case kPixelHeight: t->h = (int)be_value(p, len); break;
        case kTrackNumber: track_number = be_value(p, len); break;
        case kTimecode: cluster_time = be_value(p, len); break;
        case kTimecodeScale: scale = be_value(p, len); break;
        case kSimpleBlock:
        case kBlock:
            if (const char* e = read_block(data, at, len, in_cluster, chosen, scale, cluster_time, t)) return e;
            break;
        default: break;
        }
        at += (size_t)len;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Fake guest

namespace {

// Counts of destructor calls that reached the fake guest; probe_decoder reads them after the
// teardown.
int g_d0, g_d2;

// Guest functions receive their arguments in registers x0 upwards and return in x0, so the object
// is in x[0] for every fake method that has one.
PBuf* pbuf(Cpu* c) { return (PBuf*)c->x[0]; }
PMd* pmd(Cpu* c) { return (PMd*)c->x[0]; }

PMdEntry* md_find(PMd* md, const char* key) {
    // The second bound keeps the search inside the table even if n holds more than its 32 entries.
    for (int i = 0; i < md->n && i < 32; i++)
        if (strcmp(md->e[i].key, key) == 0) return &md->e[i];
    return nullptr;
}

// The entry a setter changes: the key's, or a new zeroed one; none when the table is full or the
// key too long.
PMdEntry* md_slot(PMd* md, const char* key) {
    if (PMdEntry* e = md_find(md, key)) return e;
    if (md->n >= 32 || strlen(key) >= 32) return nullptr;
    // The count is raised at once, so the new entry is already visible to md_find. Its kind stays
    // 0, which matches no getter, until the setter fills it in.
    PMdEntry* e = &md->e[md->n++];
    memset(e, 0, sizeof *e);
    strcpy(e->key, key);
    return e;
}

// An event is a plain int in the probe, and signalling it adds one, so the test can check how
// often each event fired. The add is atomic because signals may come from another thread.
void s_signal(Cpu* c) { __atomic_add_fetch((int*)c->x[0], 1, __ATOMIC_RELAXED); }
void s_set_range(Cpu* c) {
    pbuf(c)->off = (int)c->x[1];
    pbuf(c)->size = (int)(uint32_t)c->x[2];
}
void s_set_data(Cpu* c) {
    pbuf(c)->base = c->x[1];
    pbuf(c)->cap = c->x[2];
}
void s_base(Cpu* c) { c->x[0] = pbuf(c)->base; }
void s_capacity(Cpu* c) { c->x[0] = pbuf(c)->cap; }
void s_find_int32(Cpu* c) {
    const PMdEntry* e = md_find(pmd(c), (const char*)c->x[1]);
    // An entry of another kind counts as missing. In that case the output is left untouched and x0
    // is 0.
    if (e && e->kind == 1) {
        *(int*)c->x[2] = e->i;
        c->x[0] = 1;
    } else {
        c->x[0] = 0;
    }
}
void s_find_string(Cpu* c) {
    const PMdEntry* e = md_find(pmd(c), (const char*)c->x[1]);
    if (e && e->kind == 2) {
        *(const char**)c->x[2] = e->s;
        c->x[0] = 1;
    } else {
        c->x[0] = 0;
    }
}
void s_set_int32(Cpu* c) {
    if (PMdEntry* e = md_slot(pmd(c), (const char*)c->x[1])) {
        e->kind = 1;
        e->i = (int)c->x[2];
    }
}
void s_set_rect(Cpu* c) {
    if (PMdEntry* e = md_slot(pmd(c), (const char*)c->x[1])) {
        e->kind = 3;
        // The four rectangle values arrive in x2 to x5.
        for (int k = 0; k < 4; k++) e->r[k] = (int)c->x[2 + k];
    }
}
void s_set_string(Cpu* c) {
    if (PMdEntry* e = md_slot(pmd(c), (const char*)c->x[1])) {
        e->kind = 2;
        const char* from = (const char*)c->x[2];
        // Text longer than 63 bytes is cut, so the terminator always fits in the 64-byte field.
        const size_t n = strnlen(from, sizeof e->s - 1);
        memcpy(e->s, from, n);
        e->s[n] = 0;
    }
}
// This function's address only serves as a recognisable vtable pointer that the constructor must
// store in the object. Reaching it means something made a virtual call, which ends the run.
void s_vtable(Cpu*) { rt_fatal("probe-movie: the decoder vtable was called"); }
void s_orig_d0(Cpu*) { __atomic_add_fetch(&g_d0, 1, __ATOMIC_RELAXED); }
void s_orig_d2(Cpu*) { __atomic_add_fetch(&g_d2, 1, __ATOMIC_RELAXED); }

}   // namespace

void movie_fake_guest(MovieGuest* g) {
    *g = {};
    g->signal_event = hostfn_register("probe nn::os::SignalEvent", s_signal);
    g->buf_set_range = hostfn_register("probe movie::Buffer::SetRange", s_set_range);
    g->buf_set_data = hostfn_register("probe movie::Buffer::SetDataAndCapacity", s_set_data);
    g->buf_base = hostfn_register("probe movie::Buffer::Base", s_base);
    g->buf_capacity = hostfn_register("probe movie::Buffer::Capacity", s_capacity);
    g->md_find_int32 = hostfn_register("probe movie::MediaData::FindInt32", s_find_int32);
    g->md_find_string = hostfn_register("probe movie::MediaData::FindString", s_find_string);
    g->md_set_int32 = hostfn_register("probe movie::MediaData::SetInt32", s_set_int32);
    g->md_set_rect = hostfn_register("probe movie::MediaData::SetRect", s_set_rect);
    g->md_set_string = hostfn_register("probe movie::MediaData::SetString", s_set_string);
    g->vptr = hostfn_register("probe movie::Decoder vtable", s_vtable);
    g->orig[MOVIE_D0] = hostfn_register("probe movie::Decoder::~Decoder D0", s_orig_d0);
    g->orig[MOVIE_D2] = hostfn_register("probe movie::Decoder::~Decoder D2", s_orig_d2);
}

int movie_fake_d0() { return __atomic_load_n(&g_d0, __ATOMIC_RELAXED); }
int movie_fake_d2() { return __atomic_load_n(&g_d2, __ATOMIC_RELAXED); }

int md_int(const PMd* md, const char* key) {
    for (int i = 0; i < md->n && i < 32; i++)
        if (strcmp(md->e[i].key, key) == 0) return md->e[i].kind == 1 ? md->e[i].i : -1;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// The self-test

namespace {

// The one register set shared by call, the direct setter calls and movie_tick. It exists only
// while probe_decoder runs.
Cpu* C;
GuestFn E[MOVIE_ENTRIES];
// Nanoseconds. Only paced and probe_decoder move it, so pacing does not depend on how fast the
// machine is.
uint64_t fake_now;

uint64_t fake_clock() { return fake_now; }

uint64_t P(const void* p) { return (uint64_t)(uintptr_t)p; }

uint64_t call(int which, uint64_t obj, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0,
              uint64_t a5 = 0) {
    C->x[0] = obj;
    // All argument registers are rewritten each time, so an argument left out is 0 and not a
    // leftover of the previous call.
    C->x[1] = a1, C->x[2] = a2, C->x[3] = a3, C->x[4] = a4, C->x[5] = a5;
    E[which](C);
    return C->x[0];
}

// Prints the failure line; returns 1.
int failed(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int failed(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fputs("probe-movie: FAILED: ", stdout);
    vprintf(fmt, ap);
    fputs("\n", stdout);
    va_end(ap);
    return 1;
}

// State of one movie run. obj is the guest's decoder object: its first word is the vtable pointer,
// its second is set by the constructor and must be 0 again after the deleting destructor. sent is
// the index of the next frame to feed, and resetting it with eos_sent replays the movie from the
// start.
struct Run {
    uint64_t obj[2];
    const uint8_t* file;
    Track t;
    int sent, eos_sent;
};

int feed(Run* r, int limit) {
    // Feeds frames until limit is reached or no input buffer can be had. Running out of buffers
    // returns 0 like success, so callers call again after taking output and the feed goes on at
    // r->sent. Only a real failure returns 1.
    while (r->sent < limit) {
        int index = -1, count = 0;
        if (call(MOVIE_ACQUIRE_INPUT, P(r->obj), P(&index), P(&count)) != 0) return 0;
        PBuf b = {};
        if (call(MOVIE_GET_INPUT, P(r->obj), (uint64_t)index, P(&b)) != 0 || !b.base)
            return failed("GetInputBuffer(%d)", index);
        const Frame& f = r->t.f[r->sent];
        if (b.cap < f.size)
            return failed("input buffer of %llu bytes for a %u-byte frame", (unsigned long long)b.cap, f.size);
        memcpy((void*)b.base, r->file + f.off, f.size);
        if (call(MOVIE_SEND_INPUT, P(r->obj), (uint64_t)index, 0, f.size, (uint64_t)f.pts, 0) != 0)
            return failed("SendInputBufferForDecode frame %d", r->sent);
        r->sent++;
    }
    // Reached only once all frames below limit are in. The end of stream is an input of size 0
    // carrying the last frame's time stamp, so limit must be at least 1. Without a free buffer it
    // is tried again on the next call.
    if (!r->eos_sent) {
        int index = -1, count = 0;
        if (call(MOVIE_ACQUIRE_INPUT, P(r->obj), P(&index), P(&count)) != 0) return 0;
        if (call(MOVIE_SEND_INPUT, P(r->obj), (uint64_t)index, 0, 0, (uint64_t)r->t.f[limit - 1].pts, MOVIE_FLAG_EOS) !=
            0)
            return failed("end of stream input");
        r->eos_sent = 1;
    }
    return 0;
}

void save_ppm(const char* path, const uint8_t* nv12, int w, int h) {
    FILE* f = fopen(path, "wb");
    if (!f) {
        printf("probe-movie: cannot write %s\n", path);
        return;
    }
    fprintf(f, "P6\n%d %d\n255\n", w, h);
    auto clamp = [](double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : (int)v); };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Converts video-range luma: 16 becomes 0, and 235 becomes 1.164 * 219 = 254.9, stored
            // as 254.
            const double Y = 1.164 * (nv12[(size_t)y * w + x] - 16);
            // The interleaved chroma plane follows the luma, one row for two picture rows and one
            // byte pair for two pixels. At 1280x720, pixel x 5, y 3 reads at 921600 + 1280 + 4.
            const uint8_t* uv = nv12 + (size_t)w * h + (size_t)(y / 2) * w + (x & ~1);
            const double cb = uv[0] - 128.0, cr = uv[1] - 128.0;
            const uint8_t rgb[3] = {clamp(Y + 1.793 * cr), clamp(Y - 0.213 * cb - 0.533 * cr), clamp(Y + 2.112 * cb)};
            fwrite(rgb, 1, 3, f);
        }
    fclose(f);
    printf("probe-movie: middle frame written to %s\n", path);
}

// One paced run: frames 0 .. limit - 1 and the end of stream, one present per period.
int paced(Run* r, int limit, uint64_t period, int* taken, int* presents, int* most, int64_t* lag) {
    // The previous run ended with an end of stream, so the decoder is flushed before the same
    // movie is fed again from frame 0.
    if (call(MOVIE_FLUSH, P(r->obj)) != 0) return failed("Flush");
    movie_set_pace(1);
    r->sent = r->eos_sent = 0;
    *taken = *presents = *most = 0;
    *lag = 0;
    bool origin = false, end = false;
    int64_t pts0 = 0;
    uint64_t t0 = 0;
    // The bound ends a run in which the end of stream never comes out.
    while (*presents < 100000) {
        if (feed(r, limit)) return 1;
        int tries = 0;
        // The fake clock stands still until the decoder reports that it is quiet, so real decoding
        // time cannot show up as lag. After roughly five seconds of waiting the run fails.
        while (!movie_quiet(P(r->obj))) {
            if (++tries >= 5000) return failed("decoder stalled");
            plat_sleep_ms(1);
        }
        fake_now += period;
        ++*presents;
        // The clock moves first and the tick follows, so the tick sees the time of this present.
        movie_tick(C);
        int now = 0, index = -1, rest = 0;
        int64_t time = 0;
        unsigned flags = 0;
        while (call(MOVIE_ACQUIRE_OUTPUT, P(r->obj), P(&index), P(&time), P(&flags), P(&rest)) == 0) {
            if (flags & MOVIE_FLAG_EOS) {
                end = true;
            } else {
                now++;
                ++*taken;
                // The first frame sets the origin of both time lines, so the start value of the
                // clock and the movie's first time stamp do not matter.
                if (!origin) {
                    origin = true;
                    pts0 = time;
                    t0 = fake_now;
                }
                // Clock time since the first frame minus movie time since it. At 60 Hz a frame
                // stamped 33000 us after the first and taken two presents later gives 33333 -
                // 33000 = 333 us. A negative value means the frame came out before it was due.
                const int64_t l = pts0 + (int64_t)((fake_now - t0) / 1000) - time;
                if (l < 0) return failed("frame at %lld us handed over %lld us early", (long long)time, (long long)-l);
                if (l > *lag) *lag = l;
            }
            if (call(MOVIE_RELEASE_OUTPUT, P(r->obj), (uint64_t)index) != 0)
                return failed("ReleaseOutputBufferIndex(%d)", index);
        }
        if (now > *most) *most = now;
        if (end) return 0;
    }
    return failed("paced run did not end");
}

// Everything after the movie's bytes are in memory.
int probe_decoder(Run* r) {
    Track& t = r->t;
    // NV12 takes one byte of luma per pixel plus half as much chroma: 1280x720 needs 1382400
    // bytes.
    const int w = t.w, h = t.h, fsize = w * h * 3 / 2;
    MovieGuest g;
    movie_fake_guest(&g);
    // Every entry point must have an override; they are looked up by symbol name and later run
    // through call.
    for (int i = 0; i < MOVIE_ENTRIES; i++)
        if (!(E[i] = hostfn_override(movie_symbols[i]))) return failed("no override for %s", movie_symbols[i]);
    // Sealing comes after movie_fake_guest, because its functions have to be registered while the
    // window is still open.
    hostfn_seal();
    movie_set_guest(&g);
    C = (Cpu*)plat_aligned_alloc(sizeof(Cpu), 64);
    if (!C) return failed("Cpu allocation");
    memset(C, 0, sizeof *C);
    PMd* cfg = (PMd*)calloc(1, sizeof(PMd));
    PMd* md = (PMd*)calloc(1, sizeof(PMd));
    uint8_t* frame = (uint8_t*)malloc((size_t)fsize);
    if (!cfg || !md || !frame) return failed("frame buffer");
    // The configuration is filled through the fake guest's own setters, with the registers loaded
    // by hand as a guest call would load them.
    C->x[0] = P(cfg), C->x[1] = P("mime"), C->x[2] = P("video/x-vnd.on2.vp9");
    s_set_string(C);
    C->x[0] = P(cfg), C->x[1] = P("width"), C->x[2] = (uint64_t)w;
    s_set_int32(C);
    C->x[0] = P(cfg), C->x[1] = P("height"), C->x[2] = (uint64_t)h;
    s_set_int32(C);

    call(MOVIE_CTOR, P(r->obj), MOVIE_TYPE_VP9, MOVIE_FORMAT_NV12);
    if (r->obj[0] != g.vptr || !r->obj[1])
        return failed("constructor: object holds %#llx %#llx", (unsigned long long)r->obj[0],
                      (unsigned long long)r->obj[1]);
    int ev[4] = {};
    // The order is input, output, format change and error; the event check further down relies on
    // it.
    const uint64_t events[4] = {P(&ev[0]), P(&ev[1]), P(&ev[2]), P(&ev[3])};
    if (call(MOVIE_REGISTER_EVENTS, P(r->obj), P(events)) != 0) return failed("RegisterClientEvents");
    if (call(MOVIE_CONFIGURE, P(r->obj), P(cfg)) != 0) return failed("Configure");
    int osize = 0, ocount = 0;
    if (call(MOVIE_GET_OUTPUT_SIZE, P(r->obj), P(&osize), P(&ocount)) != 0 || osize != fsize || ocount != 1)
        return failed("GetOutputBufferSize %d x %d, want %d", osize, ocount, fsize);
    memset(md, 0, sizeof *md);
    if (call(MOVIE_GET_OUTPUT_FORMAT, P(r->obj), P(md)) != 0) return failed("GetOutputFormat");
    if (md_int(md, "width") != w || md_int(md, "height") != h || md_int(md, "stride") != w ||
        md_int(md, "color-format") != 21 || md_int(md, "nv12-uv-offset") != w * h)
        return failed("output format %d x %d stride %d colour %d", md_int(md, "width"), md_int(md, "height"),
                      md_int(md, "stride"), md_int(md, "color-format"));
    if (call(MOVIE_START, P(r->obj)) != 0) return failed("Start");

    // Unpaced: every frame is handed out as soon as it is decoded.
    movie_set_pace(0);
    r->sent = r->eos_sent = 0;
    const uint64_t start = plat_now_ns();
    if (feed(r, t.n)) return 1;
    const char* shot = cfg_get("QUIL_PROBE_MOVIE_SHOT");
    int taken = 0, idle = 0;
    bool end = false, format_ok = false;
    // Lets the first time stamp pass the strictly rising check, whatever its value.
    int64_t prev = INT64_MIN;
    double lo = 255, hi = 0;
    for (;;) {
        movie_tick(C);
        int index = -1, rest = 0;
        int64_t time = 0;
        unsigned flags = 0;
        if (call(MOVIE_ACQUIRE_OUTPUT, P(r->obj), P(&index), P(&time), P(&flags), P(&rest)) != 0) {
            // Each empty poll sleeps 1 ms, and idle starts over after any output, so this limits
            // the wait between outputs and not the whole run.
            if (idle >= 19999) return failed("no output for 20 s (%d of %d frames out, %d in)", taken, t.n, r->sent);
            idle++;
            plat_sleep_ms(1);
            if (feed(r, t.n)) return 1;
            continue;
        }
        do {
            if (flags & MOVIE_FLAG_EOS) {
                end = true;
            } else {
                // Tested before t.f[taken] is read, so a decoder that gives out too many frames
                // cannot lead the check past the end of the index.
                if (taken >= t.n) return failed("%d frames out of %d in", taken + 1, t.n);
                PBuf b = {P(frame), (uint64_t)fsize, 0, 0};
                // The first frame goes through the call that also fills in a format, the others
                // through the plain one, so both variants are exercised.
                if (taken == 0) {
                    memset(md, 0, sizeof *md);
                    if (call(MOVIE_GET_OUTPUT_MD, P(r->obj), (uint64_t)index, P(&b), P(md)) != 0)
                        return failed("GetOutputBuffer with format");
                    format_ok = md_int(md, "width") == w && md_int(md, "nv12-uv-stride") == w;
                } else if (call(MOVIE_GET_OUTPUT, P(r->obj), (uint64_t)index, P(&b)) != 0) {
                    return failed("GetOutputBuffer");
                }
                // The range starts as 0+0, so this also shows that the decoder set it on the
                // buffer.
                if (b.off != 0 || b.size != fsize)
                    return failed("frame %d: output range %d+%d, want %d bytes", taken, b.off, b.size, fsize);
                if (time <= prev)
                    return failed("frame %d: PTS %lld after %lld", taken, (long long)time, (long long)prev);
                if (time != t.f[taken].pts)
                    return failed("frame %d: PTS %lld, the container says %lld", taken, (long long)time,
                                  (long long)t.f[taken].pts);
                prev = time;
                if (taken == t.n / 2 && shot && *shot) save_ppm(shot, frame, w, h);
                // Every 30th frame, starting with frame 0, the mean luma of up to 16 rows around
                // the middle is taken; for a height of 720 these are rows 352 to 367. Rows outside
                // a very low picture are left out.
                if (taken % 30 == 0) {
                    double sum = 0;
                    int rows = 0;
                    for (int y = h / 2 - 8; y <= h / 2 + 7; y++) {
                        if (y < 0 || y >= h) continue;
                        rows++;
                        for (int x = 0; x < w; x++) sum += frame[(size_t)y * w + x];
                    }
                    const double mean = rows ? sum / ((double)rows * w) : 0;
                    if (mean < lo) lo = mean;
                    if (mean > hi) hi = mean;
                }
                taken++;
            }
            // The end-of-stream output holds an index too and is released like a frame.
            if (call(MOVIE_RELEASE_OUTPUT, P(r->obj), (uint64_t)index) != 0)
                return failed("ReleaseOutputBufferIndex(%d)", index);
        } while (call(MOVIE_ACQUIRE_OUTPUT, P(r->obj), P(&index), P(&time), P(&flags), P(&rest)) == 0);
        if (end) break;
        idle = 0;
        if (feed(r, t.n)) return 1;
    }
    const uint64_t stop = plat_now_ns();
    MovieStats st;
    if (!movie_stats(P(r->obj), &st)) return failed("stats");
    if (taken != t.n) return failed("%d frames out of %d in", taken, t.n);
    if (st.frames != (uint64_t)t.n || st.errors)
        return failed("decoder counted %llu frames, %llu errors", (unsigned long long)st.frames,
                      (unsigned long long)st.errors);
    if (!format_ok) return failed("GetOutputBuffer's format does not describe the NV12 frame");
    // Input and output must have fired at least once, the format change exactly once and the error
    // never.
    if (ev[0] < 1 || ev[1] < 1 || ev[2] != 1 || ev[3] != 0)
        return failed("events: input %d output %d format %d error %d", ev[0], ev[1], ev[2], ev[3]);
    // Either some sampled mean is above 4 or the means differ by more than 1. Pictures of all zero
    // bytes give 0 for both and fail.
    if (!(hi > 4.0 || hi - lo > 1.0)) return failed("decoded pictures look blank (centre luma %.1f-%.1f)", lo, hi);
    printf(
        "probe-movie: unpaced: %d frames, %dx%d NV12, PTS in order, events input %d output %d format %d; centre "
        "luma %.1f-%.1f\n",
        taken, w, h, ev[0], ev[1], ev[2], lo, hi);
    // Decoder time alone, without the copying and sleeping of this loop; the frames per second
    // printed next use wall time instead.
    const double ms = (double)st.decode_ns / 1e6 / taken;
    printf("probe-movie: decode %.2f ms per frame (max %.2f ms) on the worker; %.1f frames/s through the API\n", ms,
           (double)st.max_ns / 1e6, taken / ((double)(stop - start) / 1e9));
    if (ms >= 33) return failed("decoding is slower than 30 fps (%.2f ms per frame)", ms);

    // Paced, on the fake clock.
    movie_set_clock(fake_clock);
    fake_now = 1000000000ull;
    int presents, most;
    int64_t lag;
    {
        movie_stats(P(r->obj), &st);
        // The decoder's drop count runs on across runs, so each paced run compares it with its
        // value at the start.
        const uint64_t dropped0 = st.dropped;
        const int limit = t.n < 150 ? t.n : 150;
        if (paced(r, limit, 16666666, &taken, &presents, &most, &lag)) return 1;
        if (!movie_stats(P(r->obj), &st)) return failed("stats");
        const uint64_t dropped = st.dropped - dropped0;
        if (taken != limit || most > 1 || dropped)
            return failed("60 Hz: %d of %d frames, up to %d per present, %llu dropped", taken, limit, most,
                          (unsigned long long)dropped);
        // The movie's length counted in 60 Hz presents: 4.95 s of time stamps is 297, which allows
        // 296 to 301 presents. The slack covers rounding and the end of stream.
        const double span = (double)(t.f[limit - 1].pts - t.f[0].pts) / 1e6 * 60;
        if (presents < span - 1 || presents > span + 4)
            return failed("60 Hz: %d presents for %.1f presents of movie", presents, span);
        // One 60 Hz period in microseconds. A frame that falls due just after a present waits for
        // the next one, so a lag up to this is normal.
        if (lag > 16667) return failed("60 Hz: a frame was shown %lld us late", (long long)lag);
        printf(
            "probe-movie: paced at 60 Hz: %d frames in %d presents (movie spans %.1f), at most 1 per present, worst "
            "lag %.1f ms, none dropped\n",
            limit, presents, span, (double)lag / 1000);
    }
    {
        movie_stats(P(r->obj), &st);
        const uint64_t dropped0 = st.dropped;
        const int limit = t.n < 120 ? t.n : 120;
        if (paced(r, limit, 66666666, &taken, &presents, &most, &lag)) return 1;
        if (!movie_stats(P(r->obj), &st)) return failed("stats");
        const uint64_t dropped = st.dropped - dropped0;
        // At 15 Hz several frames can fall due in one present. At most one may be shown, at least
        // one must be dropped over the run, and shown plus dropped must account for every frame
        // fed: 60 shown of 120 needs 60 dropped. The lag limit is one and a half periods.
        if (!(most <= 1 && dropped >= 1 && (uint64_t)taken + dropped == (uint64_t)limit && lag <= 100000))
            return failed("15 Hz: %d shown, %llu dropped of %d, up to %d per present, worst lag %lld us", taken,
                          (unsigned long long)dropped, limit, most, (long long)lag);
        printf("probe-movie: paced at 15 Hz: %d shown, %llu dropped of %d, worst lag %.1f ms\n", taken,
               (unsigned long long)dropped, limit, (double)lag / 1000);
    }

    movie_set_clock(nullptr);
    if (call(MOVIE_STOP, P(r->obj)) != 0) return failed("Stop");
    call(MOVIE_D0, P(r->obj));
    // After the deleting destructor the decoder must no longer be known to movie_stats, the call
    // must have been passed on to the guest's own destructor once, and the object's second word
    // must be cleared. The object lives in Run and the fake destructor only counts, so nothing is
    // freed twice.
    if (movie_stats(P(r->obj), &st) || movie_fake_d0() != 1 || r->obj[1] != 0)
        return failed("deleting destructor left the host decoder");
    free(frame);
    free(cfg);
    free(md);
    plat_aligned_free(C);
    C = nullptr;
    return 0;
}

}   // namespace

// Returns 0 when the probe passed and also when it was skipped for lack of an image or a matching
// movie; 1 means a check failed.
int probe_movie() {
    const std::string image = std::string(rt_config()->romfs ? rt_config()->romfs : ".") + "/romfs.bin";
    if (!plat_file_exists(image.c_str())) {
        printf("probe-movie: skipped: no RomFS image at %s (game data absent; see \"Your own game files\" in the "
               "README)\n",
               image.c_str());
        return 0;
    }
    fs_init();
    const char* want = cfg_get("QUIL_PROBE_MOVIE");
    // A variable set to nothing counts as unset, so the smallest movie is taken.
    if (want && !*want) want = nullptr;
    int movies = 0;
    int64_t chosen = -1;
    uint64_t chosen_size = 0;
    const char* chosen_path = nullptr;
    for (uint64_t i = 0; i < romfs_file_count(); i++) {
        uint64_t off = 0, size = 0;
        const char* path = romfs_entry(i, &off, &size);
        const size_t n = path ? strlen(path) : 0;
        // 18 is the length of the folder prefix, 13, plus that of the extension, 5. The test also
        // rejects a null path, whose n is 0, and keeps path + n - 5 inside the string.
        if (n < 18 || strncmp(path, "stream/movie/", 13) != 0 || strcmp(path + n - 5, ".webm") != 0) continue;
        movies++;
        // With a wanted name the first path containing it wins; otherwise the smallest file does,
        // and of equal sizes the earlier one.
        const bool pick = want ? chosen < 0 && strstr(path, want) : chosen < 0 || size < chosen_size;
        if (pick) chosen = (int64_t)i, chosen_size = size, chosen_path = path;
    }
    if (chosen < 0) {
        printf("probe-movie: skipped: no stream/movie/*.webm%s%s in the RomFS index (%d movies)\n",
               want ? " matching " : "", want ? want : "", movies);
        return 0;
    }
    printf("probe-movie: %d movies in stream/movie/; decoding %s (%.1f MiB)\n", movies, chosen_path,
           (double)chosen_size / 1048576);
    if (romfs_mount("probe") != 0) return failed("RomFS mount");
    const std::string path = std::string("probe:/") + chosen_path;
    uint64_t h = 0;
    int64_t size = -1;
    if (romfs_open(&h, path.c_str(), FS_OPEN_READ) != 0 || romfs_size(&size, h) != 0 || size < 1)
        return failed("open %s", path.c_str());
    uint8_t* file = (uint8_t*)malloc((size_t)size);
    if (!file) return failed("file buffer");
    uint64_t got = 0;
    if (romfs_read(&got, h, 0, file, (uint64_t)size) != 0 || got != (uint64_t)size)
        return failed("read %s", path.c_str());
    romfs_close(h);
    // Zeroes the track, which demux needs for its empty list and for the fields a file may leave
    // out.
    Run r = {};
    r.file = file;
    if (const char* e = demux(file, (size_t)size, &r.t)) return failed("WebM: %s", e);
    const Track& t = r.t;
    // demux succeeds on a file without video or codec too; its fields then stay 0 and are caught
    // here, before t.f is indexed.
    if (t.n < 1 || t.w < 1 || t.h < 1 || strcmp(t.codec, "V_VP9") != 0)
        return failed("WebM: codec %s, %d frames, %dx%d", t.codec, t.n, t.w, t.h);
    printf("probe-movie: WebM %s %dx%d, %d frames, %.2f s, first PTS %lld us\n", t.codec, t.w, t.h, t.n,
           (double)(t.f[t.n - 1].pts - t.f[0].pts) / 1e6, (long long)t.f[0].pts);
    const int rc = probe_decoder(&r);
    free(r.t.f);
    free(file);
    if (rc) return rc;
    printf("probe-movie: passed\n");
    return 0;
}
