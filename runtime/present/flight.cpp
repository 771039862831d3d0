// The flight recorder. Once per presented frame the performance statistics hand it the frame's
// interval, blocked times and cumulative counters; it keeps one record per frame in a ring. A
// trigger (F8, a frame slower than QUIL_FLIGHT_SPIKE_MS at most once per 10 s, the frames listed in
// QUIL_FLIGHT_AT) schedules a dump a few frames later, so that the dump also shows what followed;
// the dump copies the newest records into a job for a short-lived "flight dump" thread that writes
// frames.tsv and a PNG thumbnail of every frame the present path's thumbnail ring still holds.
#include "runtime/present/flight.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/png.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"
#include "runtime/present/perf.h"
#include "runtime/present/present.h"
#include "runtime/vk/vk_exec.h"

// flight_frame does the recording: it turns cumulative counters into per-frame differences against
// the prev_ variables, writes one ring slot, checks the triggers and, when a dump falls due, calls
// take_dump. The ring and trigger state have no lock, so flight_frame must not run on two threads
// at once. A dump thread works on its own copy of the records and shares just the atomics and the
// settings made by flight_init. Call flight_init first, and flight_frame only if that set
// flight_on, since the ring is used unchecked.
int flight_on;

namespace {

// Indices into FlightRec::n: 0 to 6 are the seven executor counters, 7 the translated shaders, and
// 8 to 19 the performance counters. PERF_CNT_N may therefore not exceed 12.
enum { C_SUBMITS = 0, C_XLATED = 7, C_PERF0 = 8, C_N = 20 };

constexpr int kMaxAt = 16;
constexpr uint64_t kSpikeGapNs = 10000000000ull;
constexpr uint32_t kRawBytes = GFX_THUMB_H * (1 + GFX_THUMB_W * 3);   // 172,980
// put_bits does no bounds check, so this must cover the worst case. That is every byte as a 9-bit
// literal: 172,980 * 9 bits is 194,603 bytes, and the zlib header, block header, end code and
// checksum add under ten more.
constexpr uint32_t kZBytes = 194666;

struct DumpJob {
    int n;
    uint64_t trig_frame;
    uint64_t trig_interval_us;
    // Points to a string literal passed to trigger, so it is not freed with the job.
    const char* why;
    char dir[1024];
    FlightRec r[1];   // n of them
};

int ring_n;
FlightRec* ring;
uint64_t spike_ns;
int n_at;
uint64_t at_frames[kMaxAt];
char base_dir[1024];
int thumbs_on;
uint64_t t0_ns;
// Counts every record ever made, not those held; taken modulo ring_n it gives the next slot to
// write.
std::atomic<uint64_t> recorded;
VkExecFrame prev_exec;
uint64_t prev_xlated;
uint64_t prev_cnt[PERF_CNT_N];
int key_was;
uint64_t last_spike_ns;
// The frame at which the pending dump is due; 0 means none is pending.
uint64_t dump_at;
uint64_t trig_frame, trig_interval_us;
const char* trig_why;
std::atomic<uint64_t> cost_ns, cost_max_ns;
std::atomic<int> dumps_running;
int (*key_source)();

// ---------------------------------------------------------------------------------------------
// The thumbnail encoder: Paeth-filtered rows, one fixed-Huffman deflate block with greedy matches
// of one hash probe per position.

struct PngBufs {
    uint8_t* raw;
    uint8_t* z;
    int32_t* head;
};

struct Bits {
    uint8_t* p;
    size_t n;
    uint64_t bits;
    int nb;
};

// Bits fill each byte from the lowest up. Fewer than 8 remain after a call, so with the 13 bits
// that are the largest addition here the accumulator cannot overflow.
void put_bits(Bits* b, uint32_t v, int n) {
    b->bits |= (uint64_t)v << b->nb;
    b->nb += n;
    while (b->nb >= 8) {
        b->p[b->n++] = (uint8_t)b->bits;
        b->bits >>= 8;
        b->nb -= 8;
    }
}

// A Huffman code, most significant bit first.
void put_code(Bits* b, uint32_t code, int len) {
    // Deflate packs Huffman codes from their top bit while put_bits starts at the lowest, so the
    // code is reversed first: symbol 257, 0000001 in 7 bits, goes in as 1000000.
    uint32_t r = 0;
    for (int i = 0; i < len; i++) r |= ((code >> i) & 1) << (len - 1 - i);
    put_bits(b, r, len);
}

void put_sym(Bits* b, int sym) {
    if (sym < 144)
        put_code(b, 0x30 + sym, 8);
    else if (sym < 256)
        put_code(b, 0x190 + sym - 144, 9);
    else if (sym < 280)
        put_code(b, sym - 256, 7);
    else
        put_code(b, 0xC0 + sym - 280, 8);
}

// Entry i belongs to symbol 257 + i, and the extra bits carry the distance from the base. Length
// 20 falls in entry 12 (base 19), giving symbol 269 and the value 1 in 2 bits.
const uint16_t lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The same scheme for distances. A match one thumbnail row back, 961 bytes, uses code 19 (base
// 769) and the value 192 in 8 bits.
const uint16_t dbase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t dext[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The shift leaves 15 bits, which is exactly the index range of the 32768-entry head table.
uint32_t hash3(const uint8_t* p) { return (uint32_t)((p[0] << 16 | p[1] << 8 | p[2]) * 0x9E3779B1u) >> 17; }

size_t deflate_fixed(const uint8_t* in, size_t n, PngBufs* pb) {
    Bits b = {pb->z, 0, 0, 0};
    // The zlib header: deflate with a 32 KB window. The two bytes read as one number, 0x7801, must
    // be a multiple of 31.
    pb->z[b.n++] = 0x78;
    pb->z[b.n++] = 0x01;
    put_bits(&b, 1, 1);   // BFINAL
    put_bits(&b, 1, 2);   // BTYPE 01: fixed codes
    // Position 0 is a valid candidate, so an empty entry has to be -1.
    for (int i = 0; i < 32768; i++) pb->head[i] = -1;
    size_t j = 0;
    while (j < n) {
        size_t len = 0, dist = 0;
        if (n - j >= 3) {
            const uint32_t h = hash3(in + j);
            // The old entry is read before j replaces it; otherwise each position would find
            // itself at distance 0.
            const int32_t cand = pb->head[h];
            pb->head[h] = (int32_t)j;
            // 32768 is the longest distance the tables can express: base 24577 plus 8191 in 13
            // extra bits.
            if (cand >= 0 && j - (size_t)cand <= 32768) {
                // The bytes are compared one by one, so a hash collision merely yields a short
                // match. A match may run past j into its own output, which deflate allows.
                const size_t max = n - j < 258 ? n - j : 258;
                while (len < max && in[cand + len] == in[j + len]) len++;
                dist = j - (size_t)cand;
            }
        }
        // Deflate has no code for lengths below 3, so shorter matches are sent as literals.
        if (len >= 3) {
            int li = 28;
            while (lbase[li] > len) li--;
            put_sym(&b, 257 + li);
            put_bits(&b, (uint32_t)(len - lbase[li]), lext[li]);
            int di = 29;
            while (dbase[di] > dist) di--;
            put_code(&b, (uint32_t)di, 5);
            put_bits(&b, (uint32_t)(dist - dbase[di]), dext[di]);
            // Positions inside the match are entered too, so later data can refer to them; the
            // last two bytes of the input have no three-byte hash.
            for (size_t k = j + 1; k < j + len && n - k >= 3; k++) pb->head[hash3(in + k)] = (int32_t)k;
            j += len;
        } else {
            put_sym(&b, in[j]);
            j++;
        }
    }
    put_sym(&b, 256);
    // The checksum must start on a byte boundary, so the open byte is padded with zeros.
    if (b.nb) put_bits(&b, 0, 8 - b.nb);
    const uint32_t adler = png_adler32(1, in, n);
    for (int k = 3; k >= 0; k--) pb->z[b.n++] = (uint8_t)(adler >> (8 * k));
    return b.n;
}

// Returns whichever neighbour lies closest to a + b - c. Left 100, up 120 and corner 110 give 110,
// so the corner wins. The tie order left, up, corner must match the PNG decoder's.
int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

bool chunk(FILE* f, const char* type, const uint8_t* data, uint32_t n) {
    uint8_t head[8] = {(uint8_t)(n >> 24), (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n,
                       (uint8_t)type[0], (uint8_t)type[1], (uint8_t)type[2], (uint8_t)type[3]};
    // The CRC covers the type and the data but not the length, hence the start at head + 4.
    uint32_t crc = png_crc32(0, head + 4, 4);
    if (n) crc = png_crc32(crc, data, n);
    const uint8_t tail[4] = {(uint8_t)(crc >> 24), (uint8_t)(crc >> 16), (uint8_t)(crc >> 8), (uint8_t)crc};
    return fwrite(head, 1, 8, f) == 8 && (!n || fwrite(data, 1, n, f) == n) && fwrite(tail, 1, 4, f) == 4;
}

int write_png(const char* path, const uint8_t* rgba, PngBufs* pb) {
    const int W = GFX_THUMB_W, H = GFX_THUMB_H, row = 1 + W * 3;
    for (int y = 0; y < H; y++) {
        uint8_t* out = pb->raw + (size_t)y * row;
        // Filter type 4, Paeth, is stored in front of each row.
        out[0] = 4;
        for (int x = 0; x < W; x++)
            for (int c = 0; c < 3; c++) {
                const int v = rgba[((size_t)y * W + x) * 4 + c];
                const int left = x ? rgba[((size_t)y * W + x - 1) * 4 + c] : 0;
                const int up = y ? rgba[((size_t)(y - 1) * W + x) * 4 + c] : 0;
                const int ul = x && y ? rgba[((size_t)(y - 1) * W + x - 1) * 4 + c] : 0;
                // Differences wrap modulo 256, as the decoder's addition does. Neighbours come
                // from the unfiltered source, with 0 outside the image, and alpha is dropped.
                out[1 + x * 3 + c] = (uint8_t)(v - paeth(left, up, ul));
            }
    }
    const size_t zn = deflate_fixed(pb->raw, kRawBytes, pb);
    FILE* f = fopen(path, "wb");
    if (!f) return 0;
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const uint8_t ihdr[13] = {0, 0, W >> 8, W & 255, 0, 0, H >> 8, H & 255, 8, 2, 0, 0, 0};
    bool ok = fwrite(sig, 1, 8, f) == 8 && chunk(f, "IHDR", ihdr, 13) && chunk(f, "IDAT", pb->z, (uint32_t)zn) &&
              chunk(f, "IEND", nullptr, 0);
    // fclose stands first so that the file is closed even after a failed write, and it also
    // reports errors from flushing.
    ok = fclose(f) == 0 && ok;
    return ok;
}

// On failure some buffers may already be allocated, so callers run free_bufs in either case.
bool alloc_bufs(PngBufs* pb) {
    pb->raw = (uint8_t*)malloc(kRawBytes);
    pb->z = (uint8_t*)malloc(kZBytes);
    pb->head = (int32_t*)malloc(32768 * sizeof(int32_t));
    return pb->raw && pb->z && pb->head;
}

void free_bufs(PngBufs* pb) {
    free(pb->raw);
    free(pb->z);
    free(pb->head);
    *pb = {};
}

// ---------------------------------------------------------------------------------------------
// The dump thread

// Writes the thumbnails of the records whose flag is 0, from `first` on; their count.
int thumbs_pass(DumpJob* job, uint8_t* flags, int first, PngBufs* pb, uint8_t* rgba) {
    int written = 0;
    for (int k = first; k < job->n; k++) {
        // A frame whose thumbnail cannot be read keeps flag 0, which lets a later pass try it
        // again.
        if (flags[k] || !vk_thumbs_read(job->r[k].frame, rgba)) continue;
        char path[1100];
        snprintf(path, sizeof path, "%s/f%06llu.png", job->dir, (unsigned long long)job->r[k].frame);
        if (write_png(path, rgba, pb)) {
            flags[k] = 1;
            written++;
        }
    }
    return written;
}

// The names must follow the print order in dump_main: frame, time, interval, the blocked times,
// the C_N counters and the thumbnail flag. A new counter needs a name here at the same position.
const char* const kColumns =
    "frame\tt_ms\tinterval_ms\tpace_ms\tfence_ms\tdrain_ms\tpipe_ms\txlate_ms\ttex_ms\tastc_ms\tsubmits\tpasses\tdraws\t"
    "draws_seen\tclears\tcopies\tdispatches\tshaders_xlated\tpipe_bg_used\tdraws_skip_pipe\ttex_up\ttex_reup\t"
    "draws_skip_shader\tpipe_waited\toneshot_waited\tpipe_built\ttex_new\ttex_alias\twb_done\twb_skip\tthumb\n";

void dump_main(void* arg) {
    // The thread owns the job and frees it on every path through done.
    DumpJob* job = (DumpJob*)arg;
    const uint64_t start = plat_now_ns();
    plat_thread_priority(PLAT_PRIO_BELOW_NORMAL);
    plat_file_mkdir_p(job->dir);
    uint8_t* flags = nullptr;
    int thumbs = 0;
    // The directory is tested rather than the result of creating it, so one that already exists is
    // accepted.
    if (!plat_dir_exists(job->dir)) {
        rt_log("flight: cannot create %s", job->dir);
        goto done;
    }
    flags = (uint8_t*)calloc((size_t)job->n, 1);
    if (flags && thumbs_on) {
        PngBufs pb = {};
        uint8_t* rgba = (uint8_t*)malloc(GFX_THUMB_BYTES);
        if (alloc_bufs(&pb) && rgba) {
            thumbs += thumbs_pass(job, flags, 0, &pb, rgba);
            plat_sleep_ms(200);
            // The newest thumbnails may not be readable on the first pass, so the last 8 records
            // get another try after the pause: with 600 records it starts at 592. The flags keep a
            // picture from being written twice.
            thumbs += thumbs_pass(job, flags, job->n > 8 ? job->n - 8 : 0, &pb, rgba);
        }
        free(rgba);
        free_bufs(&pb);
    }
    {
        // The enclosing braces end the scope of these variables before the label; C++ forbids a
        // goto that jumps over initialised variables into their scope.
        char path[1100];
        snprintf(path, sizeof path, "%s/frames.tsv", job->dir);
        FILE* f = fopen(path, "w");
        if (!f) {
            rt_log("flight: cannot write %s", path);
            goto done;
        }
        fprintf(f, "# tr9 flight dump: %s at frame %llu, interval %.1f ms\n", job->why,
                (unsigned long long)job->trig_frame, job->trig_interval_us / 1000.0);
        fputs(kColumns, f);
        for (int k = 0; k < job->n; k++) {
            const FlightRec& r = job->r[k];
            fprintf(f, "%llu\t%.1f\t%.2f", (unsigned long long)r.frame, r.t_ns / 1e6, r.interval_us / 1000.0);
            for (int i = 0; i < PERF_N; i++) fprintf(f, "\t%.2f", r.blocked_us[i] / 1000.0);
            for (int i = 0; i < C_N; i++) fprintf(f, "\t%u", r.n[i]);
            fprintf(f, "\t%d\n", flags ? flags[k] : 0);
        }
        // The error flag must be read before fclose, which ends the life of the stream.
        const bool ok = !ferror(f);
        if (fclose(f) != 0 || !ok) rt_log("flight: cannot write %s", path);
        const uint64_t n = recorded.load(std::memory_order_relaxed);
        rt_log("flight: dump %s: %s at frame %llu (%.1f ms), frames %llu-%llu, %d thumbnails, written in %llu ms; "
               "recorder %.1f us per frame (max %.0f us)",
               job->dir, job->why, (unsigned long long)job->trig_frame, job->trig_interval_us / 1000.0,
               (unsigned long long)job->r[0].frame, (unsigned long long)job->r[job->n - 1].frame, thumbs,
               (unsigned long long)((plat_now_ns() - start) / 1000000),
               n ? cost_ns.load(std::memory_order_relaxed) / 1000.0 / n : 0.0,
               cost_max_ns.load(std::memory_order_relaxed) / 1000.0);
    }
done:
    free(flags);
    free(job);
    // Comes last, because flight_test_wait_dumps takes a count of 0 to mean that no dump still
    // uses the shared state.
    dumps_running.fetch_sub(1);
}

// ---------------------------------------------------------------------------------------------
// Per frame

void trigger(uint64_t frame, uint32_t interval_us, const char* why, int delay) {
    // Callers check that dump_at is 0 first, so a pending dump keeps its original reason and
    // frame.
    trig_frame = frame;
    trig_interval_us = interval_us;
    trig_why = why;
    dump_at = frame + (uint64_t)delay;
}

void take_dump() {
    const uint64_t rec = recorded.load(std::memory_order_relaxed);
    const int n = rec < (uint64_t)ring_n ? (int)rec : ring_n;
    if (n <= 0) return;
    // DumpJob already contains one record, hence n - 1 more.
    DumpJob* job = (DumpJob*)malloc(sizeof(DumpJob) + sizeof(FlightRec) * (size_t)(n - 1));
    if (!job) return;
    job->n = n;
    job->trig_frame = trig_frame;
    job->trig_interval_us = trig_interval_us;
    job->why = trig_why;
    // Copies from oldest to newest. With 1000 frames recorded and a ring of 600, k = 0 reads slot
    // 400, which is also the slot the next frame will overwrite.
    for (int k = 0; k < n; k++) job->r[k] = ring[(rec - (uint64_t)n + (uint64_t)k) % (uint64_t)ring_n];
    struct tm t;
    plat_local_time(&t);
    if (snprintf(job->dir, sizeof job->dir, "%s/%04d%02d%02d-%02d%02d%02d-f%llu", base_dir, t.tm_year + 1900,
                 t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                 (unsigned long long)trig_frame) >= (int)sizeof job->dir) {
        free(job);
        return;
    }
    // Counted before the thread starts, so that a waiter cannot see 0 in between; a failed start
    // takes it back. After a successful start the job belongs to the thread.
    dumps_running.fetch_add(1);
    if (!plat_thread_spawn(dump_main, job, "flight dump", 0)) {
        dumps_running.fetch_sub(1);
        rt_log("flight: cannot start the dump thread");
        free(job);
    }
}

// The set flag separates a value of 0 from a missing or empty setting. Text that is not a number
// counts as set and gives 0.
uint64_t setting_number(const char* key, int* set) {
    const char* v = cfg_get(key);
    *set = v && *v;
    return *set ? strtoull(v, nullptr, 10) : 0;
}

}  // namespace

// A quarter of the ring, at most 30 frames: 64 records give 16 and 600 give 30. The delay stays
// well below the ring size, so the triggering frame is normally still held when the dump is taken.
int flight_dump_delay(int n) { return n < 124 ? n / 4 : 30; }

int flight_parse_frames(const char* p, uint64_t* out, int max) {
    int n = 0;
    while (n < max) {
        char* end;
        const unsigned long long v = strtoull(p, &end, 10);
        // No digits were consumed, which means the end of the text or something that is not a
        // number. "12,x,5" therefore yields just 12.
        if (end == p) break;
        out[n++] = v;
        // strtoull skips leading blanks, so spaces separate numbers as well as commas: "10,20 30"
        // gives three frames.
        p = *end == ',' ? end + 1 : end;
    }
    return n;
}

int flight_write_png(const char* path, const uint8_t* rgba) {
    PngBufs pb = {};
    const int ok = alloc_bufs(&pb) && write_png(path, rgba, &pb);
    free_bufs(&pb);
    return ok;
}

void flight_init() {
    const char* on = cfg_get("QUIL_FLIGHT");
    if (!on || strcmp(on, "1") != 0) return;
    int set;
    const uint64_t frames = setting_number("QUIL_FLIGHT_FRAMES", &set);
    // Unset gives 600 records; a set value is held between 64 and 7200, and one that does not
    // parse becomes 64.
    ring_n = !set ? 600 : frames <= 64 ? 64 : frames > 7200 ? 7200 : (int)frames;
    ring = (FlightRec*)calloc((size_t)ring_n, sizeof(FlightRec));
    if (!ring) {
        rt_log("flight: no memory for %d records, off", ring_n);
        return;
    }
    spike_ns = (uint64_t)cfg_int("QUIL_FLIGHT_SPIKE_MS") * 1000000ull;
    const char* at = cfg_get("QUIL_FLIGHT_AT");
    n_at = at && *at ? flight_parse_frames(at, at_frames, kMaxAt) : 0;

    const char* dir = cfg_get("QUIL_FLIGHT_DIR");
    char text[1024];
    if (dir && *dir) {
        snprintf(text, sizeof text, "%s", dir);
    } else {
        char exe[1000];
        char* sep = nullptr;
        if (plat_exe_path(exe, sizeof exe))
            for (char* p = exe; *p; p++)
                if (*p == '/' || *p == '\\') sep = p;
        if (sep) {
            *sep = 0;
            snprintf(text, sizeof text, "%s/flight", exe);
        } else {
            snprintf(text, sizeof text, "flight");
        }
    }
    // If the full path cannot be formed, the text is kept as it stands, and may then be relative.
    if (!plat_full_path(text, base_dir, sizeof base_dir)) snprintf(base_dir, sizeof base_dir, "%s", text);

    const uint64_t thumbs = setting_number("QUIL_FLIGHT_THUMBS", &set);
    thumbs_on = !set || thumbs != 0;
    if (thumbs_on) vk_thumbs_enable((uint32_t)ring_n);
    // Set after the ring and the settings are in place; without memory for the ring it stays 0.
    flight_on = 1;
    rt_log("flight: on: last %d frames, %s; dump on F8, on a frame over %llu ms (one per 10 s)%s, to %s", ring_n,
           thumbs_on ? "thumbnails 320x180" : "no thumbnails", (unsigned long long)(spike_ns / 1000000),
           spike_ns ? "" : " (spike trigger off)", base_dir);
    if (thumbs_on)
        rt_log("flight: memory: records %llu KB, thumbnail ring %llu MB (host-visible)",
               (unsigned long long)ring_n * 128 / 1024, (unsigned long long)ring_n * GFX_THUMB_BYTES / 1048576);
}

uint64_t flight_frame(uint64_t frame, uint64_t now_ns, uint64_t interval_ns, const uint64_t* blocked_ns,
                      const uint64_t* counts) {
    const uint64_t t_start = kern_now_ns();
    // The first recorded frame becomes time zero of the t_ms column.
    if (!t0_ns) t0_ns = now_ns;
    const uint64_t rec = recorded.load(std::memory_order_relaxed);
    FlightRec& r = ring[rec % (uint64_t)ring_n];
    r.frame = frame;
    r.t_ns = now_ns - t0_ns;
    r.interval_us = (uint32_t)(interval_ns / 1000);
    for (int i = 0; i < PERF_N; i++) r.blocked_us[i] = (uint32_t)(blocked_ns[i] / 1000);
    const VkExecFrame ex = vk_exec_frame;
    const uint64_t now_exec[7] = {ex.submits, ex.passes, ex.draws, ex.draws_seen, ex.clears, ex.copies, ex.dispatches};
    const uint64_t prev[7] = {prev_exec.submits, prev_exec.passes, prev_exec.draws, prev_exec.draws_seen,
                              prev_exec.clears,  prev_exec.copies, prev_exec.dispatches};
    const bool traced = rt_trace & RT_TRACE_GFX;
    // With the graphics trace on, the executor's counters are taken as they stand; otherwise the
    // previous frame's values are subtracted.
    for (int i = 0; i < 7; i++) r.n[C_SUBMITS + i] = (uint32_t)(traced ? now_exec[i] : now_exec[i] - prev[i]);
    prev_exec = ex;
    uint64_t keys = 0, xlated = 0;
    gfx_shader_counts(&keys, &xlated);
    r.n[C_XLATED] = (uint32_t)(xlated - prev_xlated);
    prev_xlated = xlated;
    for (int i = 0; i < PERF_CNT_N; i++) {
        r.n[C_PERF0 + i] = (uint32_t)(counts[i] - prev_cnt[i]);
        prev_cnt[i] = counts[i];
    }
    recorded.store(rec + 1, std::memory_order_relaxed);

    const int delay = flight_dump_delay(ring_n);
    const int key = (key_source ? key_source : input_flight_key)();
    // Reacts to the change from up to down, so holding the key gives one dump. A press while
    // another dump is pending is dropped, because key_was is updated regardless.
    if (key && !key_was && !dump_at) trigger(frame, r.interval_us, "F8", delay);
    key_was = key;
    for (int i = 0; i < n_at; i++)
        if (at_frames[i] == frame && !dump_at) trigger(frame, r.interval_us, "QUIL_FLIGHT_AT", delay);
    // Spikes count from the 31st recorded frame on. last_spike_ns changes only when a spike really
    // triggers, so one that meets a pending dump does not start the 10 s gap.
    if (spike_ns && interval_ns > spike_ns && rec + 1 >= 31 && (!last_spike_ns || now_ns - last_spike_ns >= kSpikeGapNs) &&
        !dump_at) {
        last_spike_ns = now_ns;
        trigger(frame, r.interval_us, "spike", delay);
    }
    // At or past the due frame, so a jump in the frame numbers cannot lose the dump.
    if (dump_at && frame >= dump_at) {
        take_dump();
        // Cleared even if take_dump gave up, for example without memory, so that later triggers
        // work again.
        dump_at = 0;
    }

    const uint64_t spent = kern_now_ns() - t_start;
    cost_ns.fetch_add(spent, std::memory_order_relaxed);
    if (spent > cost_max_ns.load(std::memory_order_relaxed)) cost_max_ns.store(spent, std::memory_order_relaxed);
    return spent;
}

void flight_test_reset() {
    // Dump threads still read thumbs_on, recorded and the cost counters, so they have to finish
    // before these are cleared. key_source keeps its value through the reset.
    flight_test_wait_dumps();
    flight_on = 0;
    free(ring);
    ring = nullptr;
    ring_n = 0;
    spike_ns = 0;
    n_at = 0;
    base_dir[0] = 0;
    thumbs_on = 0;
    t0_ns = 0;
    recorded.store(0);
    prev_exec = {};
    prev_xlated = 0;
    memset(prev_cnt, 0, sizeof prev_cnt);
    key_was = 0;
    last_spike_ns = 0;
    dump_at = 0;
    cost_ns.store(0);
    cost_max_ns.store(0);
}

void flight_test_key_source(int (*key)()) { key_source = key; }

void flight_test_wait_dumps() {
    while (dumps_running.load()) plat_sleep_ms(5);
}
