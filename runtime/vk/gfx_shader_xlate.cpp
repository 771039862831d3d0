// The runtime's side of the translator service: host options, a pool of translator processes
// started with --serve and spoken to over pipes, the one-line JSON request and the one-line reply.
// A translator that stays silent past the time limit (QUIL_XLATE_TIMEOUT seconds, 30 by default)
// is stopped, and the request goes once more to a fresh process.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/core/sha256.h"
#include "runtime/kernel/kernel.h"
#include "runtime/nvn/gfx.h"
#include "runtime/vk/gfx_shader_internal.h"

namespace gfx_shader_impl {

// These starting values are the ones for which build_request adds no host field and
// gfx_shader_set_host leaves xlate_id alone.
int host_f64 = 1;
uint32_t host_sbuf = 0, host_sg[3] = {32, 32, 32}, host_gather = 0;
int host_set = 0;
std::atomic<uint64_t> n_requests{0};

namespace {

constexpr int kSlots = 32;
constexpr size_t kReplyCap = 4096;

// lock guards limit and the busy flags. Whoever sets busy on a slot owns its child and input
// buffer until clearing it, and uses them without the lock.
struct Pool {
    PlatMutex lock;
    PlatCond freed;
    int limit;   // 0 until first read
    Svc s[kSlots];
} S;

std::atomic<int> runtime_limit{0};       // 0: not read yet
std::atomic<uint64_t> reply_limit_ns{0};   // 0: not read yet

const char* const tex_names[] = {"",        "1d",   "1darray", "buffer", "2d", "2darray",
                                 "2dms",    "2dmsarray", "3d", "cube",   "cubearray"};

// A busy slot counts even without a process, because its holder may be about to start one. Testing
// busy first also avoids reading a child that the holder may be changing.
int live(const Svc& v) { return v.busy || v.child; }

int clamp_limit(int n) { return n < 2 ? 1 : n > kSlots ? kSlots : n; }

// How long a request may wait for its reply.
uint64_t reply_limit() {
    uint64_t ns = reply_limit_ns.load(std::memory_order_relaxed);
    if (ns) return ns;
    ns = 30000000000ull;
    const char* v = cfg_get("QUIL_XLATE_TIMEOUT");
    char* end = nullptr;
    double s = v && *v ? strtod(v, &end) : 0;
    // The whole text must be a number, so "30s" keeps the default while "0.5" gives 500000000 ns.
    // The upper bound keeps the product within 64 bits, and a value that rounds to 0 becomes 1
    // because 0 means not read yet.
    if (end && *end == 0 && s > 0 && s < 1e9) ns = (uint64_t)(s * 1e9) ? (uint64_t)(s * 1e9) : 1;
    reply_limit_ns.store(ns, std::memory_order_relaxed);
    return ns;
}

int child_start(Svc* v) {
    paths();
    if (!xlate_exe[0] || !plat_file_exists(xlate_exe)) {
        rt_log("gfx_shader: translator not found (%s); set QUIL_XLATE", xlate_exe[0] ? xlate_exe : "<none>");
        return 0;
    }
    uint32_t err = 0;
    v->child = plat_child_start(xlate_exe, "--serve", &err);
    if (!v->child) {
        rt_log("gfx_shader: cannot start %s (error %lu)", xlate_exe, (unsigned long)err);
        return 0;
    }
    // Bytes left over from an earlier process must not be read as this one's reply.
    v->in_len = 0;
    return 1;
}

// A bounded text builder for the request line.
struct Out {
    char* p;
    char* end;
    // Once set it stays set and later writes do nothing, so build_request can test it a single
    // time at the end.
    int bad;

    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        int n = bad ? -1 : vsnprintf(p, (size_t)(end - p), fmt, ap);
        va_end(ap);
        // vsnprintf returns the length without the null, so a result equal to the room left
        // already means the text was cut.
        if (n < 0 || n >= end - p)
            bad = 1;
        else
            p += n;
    }
    void str(const char* s) {
        if (bad || (size_t)(end - p) <= 6 * strlen(s)) {
            bad = 1;
            return;
        }
        json_esc(&p, s);
        *p = 0;
    }
};

uint32_t ctl_u32(const uint8_t* control, uint32_t at) {
    uint32_t v;
    memcpy(&v, control + at, 4);
    return v;
}

}  // namespace

// Returns a slot marked busy, which the caller gives back with svc_put. A running idle process is
// preferred; otherwise an empty slot is handed out below the limit, and child_exchange starts its
// process. With a limit of 2 and both slots busy, the caller waits.
Svc* svc_get() {
    plat_mutex_lock(&S.lock);
    if (!S.limit) S.limit = svc_runtime_limit();
    for (;;) {
        int used = 0, idle = -1;
        for (int i = 0; i < kSlots; i++) {
            Svc& v = S.s[i];
            if (!v.busy && v.child) {
                v.busy = 1;
                plat_mutex_unlock(&S.lock);
                return &v;
            }
            used += live(v);
            if (idle < 0 && !live(v)) idle = i;
        }
        if (idle >= 0 && used < S.limit) {
            S.s[idle].busy = 1;
            plat_mutex_unlock(&S.lock);
            return &S.s[idle];
        }
        // After waking, the loop scans all slots again, since another thread may have taken the
        // freed one first.
        plat_cond_wait(&S.freed, &S.lock);
    }
}

void svc_put(Svc* v) {
    plat_mutex_lock(&S.lock);
    // Happens after svc_set_limit lowered the limit while this slot was in use. The lock is
    // released while the process is stopped, so other threads can go on using the pool.
    if (v->child && svc_used() > S.limit) {
        plat_mutex_unlock(&S.lock);
        child_stop(v);   // the slot stays busy meanwhile
        plat_mutex_lock(&S.lock);
    }
    v->busy = 0;
    plat_mutex_unlock(&S.lock);
    plat_cond_broadcast(&S.freed);
}

// Reads the slots without locking, so the caller holds S.lock.
int svc_used() {
    int n = 0;
    for (const Svc& v : S.s) n += live(v);
    return n;
}

// Stops idle processes here and leaves busy ones to svc_put. Going from 4 to 1 with two busy and
// two idle stops both idle ones; the first busy slot put back sees 2 in use and stops too, the
// second stays.
void svc_set_limit(int n) {
    n = clamp_limit(n);
    Svc* stop[kSlots];
    int nstop = 0;
    plat_mutex_lock(&S.lock);
    S.limit = n;
    int used = svc_used();
    for (int i = 0; i < kSlots && used > n; i++) {
        Svc& v = S.s[i];
        if (v.busy || !v.child) continue;
        // Reserves the slot so that no request takes it while its process is stopped outside the
        // lock.
        v.busy = 1;
        stop[nstop++] = &v;
        used--;
    }
    plat_mutex_unlock(&S.lock);
    for (int i = 0; i < nstop; i++) child_stop(stop[i]);
    plat_mutex_lock(&S.lock);
    for (int i = 0; i < nstop; i++) stop[i]->busy = 0;
    plat_mutex_unlock(&S.lock);
    plat_cond_broadcast(&S.freed);
}

// The setting is read once and kept. Unset gives 2, text that is not a number or is out of range
// for a long gives 1, and numbers are held between 1 and kSlots: 0 becomes 1, 100 becomes 32.
int svc_runtime_limit() {
    int n = runtime_limit.load(std::memory_order_relaxed);
    if (n) return n;
    const char* v = cfg_get("QUIL_XLATE_PROCS");
    if (!v || !*v) {
        n = 2;
    } else {
        char* end;
        errno = 0;
        long l = strtol(v, &end, 10);
        n = end == v || *end || errno ? 1 : l > kSlots ? kSlots : l < 2 ? 1 : (int)l;
    }
    runtime_limit.store(n, std::memory_order_relaxed);
    return n;
}

// Also discards unread bytes, so a late answer from this process cannot be taken for the reply to
// the next request.
void child_stop(Svc* v) {
    plat_child_stop(v->child);
    v->child = nullptr;
    v->in_len = 0;
}

// Moves one line out of the buffer and keeps what follows it. From "ok a\nok" with 7 bytes, reply
// gets "ok a" and the buffer keeps "ok" with 2. Returns 0 and changes nothing while no newline has
// arrived; a line too long for reply is cut.
int reply_take(char* buf, size_t* in_len, char* reply, size_t reply_size) {
    char* nl = (char*)memchr(buf, '\n', *in_len);
    if (!nl) return 0;
    size_t p = (size_t)(nl - buf);
    if (reply_size) {
        size_t n = p < reply_size - 1 ? p : reply_size - 1;
        memcpy(reply, buf, n);
        while (n > 0 && reply[n - 1] == '\r') n--;
        reply[n] = 0;
    }
    *in_len -= p + 1;
    memmove(buf, nl + 1, *in_len);
    return 1;
}

// The caller must hold the slot. After a result of 0 it must also call child_stop, because the
// process might still answer and its line would be matched to the wrong request.
int child_exchange(Svc* v, const char* line, char* reply, size_t reply_size) {
    const uint64_t t0 = perf_begin();
    int ok = 0;
    if (v->child || child_start(v)) {
        // Counts attempts, so a request that is sent again counts twice.
        n_requests.fetch_add(1, std::memory_order_relaxed);
        if (plat_child_write(v->child, line, strlen(line)) && plat_child_write(v->child, "\n", 1)) {
            // The deadline covers the whole reply; a process that sends bytes slowly does not
            // extend it.
            const uint64_t limit = reply_limit(), deadline = plat_now_ns() + limit;
            for (;;) {
                if (reply_take(v->inbuf, &v->in_len, reply, reply_size)) {
                    ok = 1;
                    break;
                }
                // A full buffer without a newline would leave no room for the read below, so its
                // contents are dropped.
                if (v->in_len == sizeof v->inbuf) v->in_len = 0;
                const uint64_t now = plat_now_ns();
                int r = now < deadline ? plat_child_readable(v->child, deadline - now) : 0;
                if (r == 0)
                    rt_log("gfx_shader: the translator gave no answer within %.1f s; its process is stopped",
                           (double)limit / 1e9);
                // Zero is the time limit, logged above; a negative result ends the exchange
                // without that message.
                if (r <= 0) break;
                int n = plat_child_read(v->child, v->inbuf + v->in_len, sizeof v->inbuf - v->in_len);
                if (n <= 0) break;
                v->in_len += (size_t)n;
            }
        }
    }
    perf_end(PERF_XLATE, t0);
    return ok;
}

// Writes plain ASCII and advances *out. The caller provides six characters per input byte plus one
// for the null that sprintf adds, and terminates the text itself.
void json_esc(char** out, const char* s) {
    char* o = *out;
    const unsigned char* p = (const unsigned char*)s;
    while (*p) {
        uint32_t c = *p;
        int len = 1;
        if (c >= 0x80) {
            // Well-formed UTF-8 only; any other byte stands for U+FFFD on its own.
            uint32_t lo = 0x80, hi = 0xbf;
            // Gives the number of continuation bytes. The bounds below narrow the second byte to
            // refuse overlong forms, surrogates and values above U+10FFFF.
            int need = c >= 0xc2 && c <= 0xdf ? 1 : c >= 0xe0 && c <= 0xef ? 2 : c >= 0xf0 && c <= 0xf4 ? 3 : 0;
            if (c == 0xe0) lo = 0xa0;
            if (c == 0xed) hi = 0x9f;
            if (c == 0xf0) lo = 0x90;
            if (c == 0xf4) hi = 0x8f;
            uint32_t cp = need == 1 ? c & 0x1f : need == 2 ? c & 0x0f : c & 0x07;
            int i = 1;
            for (; need && i <= need; i++) {
                uint32_t b = p[i];
                // The terminating null also fails this range, so a sequence cut off at the end of
                // the string is not read past it.
                if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xbf)) break;
                cp = cp << 6 | (b & 0x3f);
            }
            if (need && i == need + 1) {
                c = cp;
                len = need + 1;
            } else {
                // len stays 1, so decoding resumes at the very next byte.
                c = 0xfffd;
            }
        }
        if (c == '\\' || c == '"') {
            *o++ = '\\';
            *o++ = (char)c;
        } else if (c < 32 || c > 126) {
            if (c >= 0x10000)
                o += sprintf(o, "\\u%04x\\u%04x", ((c - 0x10000) >> 10) + 0xd800, (c & 0x3ff) | 0xdc00);
            else
                o += sprintf(o, "\\u%04x", c);
        } else {
            *o++ = (char)c;
        }
        p += len;
    }
    *out = o;
}

const char* attr_name(uint8_t code) { return code == 1 ? "sint" : code == 2 ? "uint" : "float"; }

// Expands each pair of value v and count c into c consecutive words from 4 * v - 96: v 32 with c 4
// gives 32 to 35. The result is the stride if the words fill it exactly, 16 bytes in this example,
// and otherwise 0, when the contents of words must be ignored.
uint32_t shader_xfb(const uint8_t* control, uint8_t words[128]) {
    const uint32_t n = ctl_u32(control, 1768), stride = ctl_u32(control, 1756);
    if (n < 1 || n > 128 || stride == 0) return 0;
    uint32_t w = 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t v = control[220 + i], c = control[1244 + i];
        if (v < 32 || v > 63 || c < 1 || c > 4 || w + c > 128) return 0;
        for (uint32_t j = 0; j < c; j++) words[w++] = (uint8_t)(4 * v - 96 + j);
    }
    return 4 * w == stride ? stride : 0;
}

// Returns a malloc'd line without the newline, which child_exchange adds; the caller frees it.
// Without answers the fields from tex to shared are left out.
char* build_request(const Req* r, int stage, const uint8_t* control, const GfxShaderAnswers* a,
                    const char* code_path) {
    // Two hex digits per byte of c1, six characters per path byte as Out::str demands, and a fixed
    // allowance for the rest.
    const size_t cap = 2 * (size_t)r->c1_len + 20480 + 6 * (strlen(code_path) + strlen(cache_dir));
    char* buf = (char*)malloc(cap);
    if (!buf) return nullptr;
    Out o{buf, buf + cap, 0};
    char k[65];
    key_hex(r->key, k);
    o.put("{\"job\":{\"key\":\"%s\",\"stage\":\"%s\",\"debug\":false,\"code\":\"", k, r->stage_name);
    o.str(code_path);
    o.put("\",\"c1\":\"");
    for (uint32_t i = 0; i < r->c1_len && !o.bad; i++) o.put("%02x", r->c1[i]);
    o.put("\"");
    if (a) {
        const char* sep = "";
        o.put(",\"tex\":{");
        for (int i = 0; i < 32; i++) {
            if (a->tex_type[i] < 1 || a->tex_type[i] > 10) continue;
            o.put("%s\"%d\":\"%s\"", sep, i, tex_names[a->tex_type[i]]);
            sep = ",";
        }
        o.put("},\"img\":{");
        sep = "";
        for (int i = 0; i < 32; i++) {
            if (a->img_type[i] < 1 || a->img_type[i] > 10) continue;
            // A format code outside the table is sent as 25, R8G8B8A8Unorm.
            int f = a->img_format[i] >= 1 && a->img_format[i] <= 39 ? a->img_format[i] : 25;
            o.put("%s\"%d\":{\"type\":\"%s\",\"fmt\":\"%s\"}", sep, i, tex_names[a->img_type[i]], fmt_name(f));
            sep = ",";
        }
        o.put("},\"attr\":{");
        sep = "";
        for (int i = 0; i < 32; i++) {
            if (!a->attr_type[i]) continue;
            o.put("%s\"%d\":\"%s\"", sep, i, attr_name(a->attr_type[i]));
            sep = ",";
        }
        o.put("},\"fout\":{");
        sep = "";
        for (int i = 0; i < 8; i++) {
            if (!a->frag_out_type[i]) continue;
            o.put("%s\"%d\":\"%s\"", sep, i, attr_name(a->frag_out_type[i]));
            sep = ",";
        }
        o.put("},\"shared\":%u", a->shared_bytes);
    }
    if (stage == GFX_STAGE_CS) {
        // One nonzero size is enough for all three to come from the answers; otherwise the control
        // section supplies them.
        if (a && (a->local[0] || a->local[1] || a->local[2]))
            o.put(",\"local\":[%u,%u,%u]", a->local[0], a->local[1], a->local[2]);
        else
            o.put(",\"local\":[%u,%u,%u]", ctl_u32(control, kCtlLocal), ctl_u32(control, kCtlLocal + 4),
                  ctl_u32(control, kCtlLocal + 8));
    }
    if (stage == GFX_STAGE_FS && (control[kCtlEarlyZ] & 1)) o.put(",\"early_fragment_tests\":true");
    if (stage == GFX_STAGE_FS && a && a->a2c_dither) o.put(",\"a2c_dither\":true");
    uint8_t words[128];
    if (stage == GFX_STAGE_VS) {
        if (uint32_t stride = shader_xfb(control, words)) {
            o.put(",\"xfb\":{\"stride\":%u,\"words\":[", stride);
            for (uint32_t i = 0; i < stride / 4; i++) o.put("%s%u", i ? "," : "", words[i]);
            o.put("]}");
        }
    }
    if (!host_f64) o.put(",\"softfloat64\":true");
    if (host_sbuf) o.put(",\"sbuf_align\":%u", host_sbuf);
    // host_sg is ordered vertex, fragment, compute. 32 is the default and is not sent.
    const uint32_t sg = host_sg[stage == GFX_STAGE_VS ? 0 : stage == GFX_STAGE_FS ? 1 : 2];
    if (sg != 32) o.put(",\"subgroup\":%u", sg);
    if (host_gather) o.put(",\"gather_bias\":%u", host_gather);
    o.put("},\"out\":\"");
    o.str(cache_dir);
    o.put("\"}");
    if (o.bad) {
        free(buf);
        return nullptr;
    }
    return buf;
}

// Writes the code file, sends the request, then loads the translator's output through disk_load,
// which checks both files. The shader returned is not in the table yet and belongs to the caller.
GfxShader* svc_request(const Req* r, int stage, const uint8_t* control, const uint8_t* code,
                       const GfxShaderAnswers* answers, const uint8_t* iid) {
    char k[65], code_path[kPathCap + 80], spv[kPathCap + 80], res[kPathCap + 80];
    key_hex(r->key, k);
    // The code goes to the translator in a file of this request's own: a request for the same key
    // on another thread, or in another process on the same cache, neither overwrites nor deletes it.
    static std::atomic<uint32_t> code_files{0};
    char code_suffix[48];
    snprintf(code_suffix, sizeof code_suffix, ".%u.%u.code", (unsigned)getpid(), code_files.fetch_add(1));
    if (!cache_file(r->key, code_suffix, code_path) || !cache_file(r->key, ".spv", spv) ||
        !cache_file(r->key, ".res.json", res)) {
        fail(k, "cannot write the code file");
        return nullptr;
    }
    // Vertex and fragment code goes without its 48-byte header.
    const uint32_t skip = stage == GFX_STAGE_CS ? 0 : 48;
    plat_file_mkdir_p(cache_dir);
    if (!plat_file_write(code_path, code + skip, r->length - skip)) {
        fail(k, "cannot write the code file");
        return nullptr;
    }
    char* line = build_request(r, stage, control, answers, code_path);
    if (!line) {
        plat_file_delete(code_path);
        fail(k, "out of memory");
        return nullptr;
    }
    char reply[kReplyCap];
    Svc* v = svc_get();
    int ok = 0;
    for (int attempt = 0; attempt < 2 && !ok; attempt++) {
        ok = child_exchange(v, line, reply, sizeof reply);
        // Stopping clears the child, so the second attempt starts a fresh process in the same
        // slot.
        if (!ok) child_stop(v);
    }
    // The slot goes back before the output files are handled, so a waiting request can use the
    // translator meanwhile.
    svc_put(v);
    free(line);
    plat_file_delete(code_path);
    if (!ok) {
        fail(k, "translator unavailable");
        return nullptr;
    }
    if (strncmp(reply, "ok ", 3) != 0) {
        // Removes whatever output exists for this key, so that a later disk_load does not pick it
        // up after a refused translation.
        plat_file_delete(spv);
        plat_file_delete(res);
        fail(k, reply);
        return nullptr;
    }
    plat_file_flush(spv);
    plat_file_flush(res);
    GfxShader* s = disk_load(r->key, iid);
    if (!s) fail(k, "translator output missing or malformed");
    return s;
}

// No request may be running, since busy flags are cleared whoever holds the slots. A limit of 0
// makes the next svc_get read the setting again.
void xlate_test_reset() {
    svc_set_limit(kSlots);
    plat_mutex_lock(&S.lock);
    for (Svc& v : S.s) {
        if (v.child) child_stop(&v);
        v.busy = 0;
    }
    S.limit = 0;
    plat_mutex_unlock(&S.lock);
    runtime_limit.store(0);
    reply_limit_ns.store(0);
    host_f64 = 1;
    host_sbuf = host_gather = 0;
    host_sg[0] = host_sg[1] = host_sg[2] = 32;
    host_set = 0;
    n_requests.store(0);
}

}  // namespace gfx_shader_impl

using namespace gfx_shader_impl;

void gfx_shader_set_host(int float64, unsigned sbuf_align, const uint32_t subgroup[3], unsigned gather_bits) {
    paths();
    // The first call decides; later calls change nothing, so the options and the keys derived from
    // them stay fixed.
    if (host_set++) return;
    host_f64 = float64;
    host_sbuf = sbuf_align;
    host_gather = gather_bits;
    for (int i = 0; i < 3; i++) host_sg[i] = subgroup[i];
    // With default options xlate_id stays as it was, and so do the cache keys.
    if (!sbuf_align && float64 && subgroup[0] == 32 && subgroup[1] == 32 && subgroup[2] == 32 && !gather_bits) return;
    char text[96];
    // At their longest the numbers give 72 characters here and 18 more for gather, which fits in
    // text with its null.
    int n = snprintf(text, sizeof text, "PXHO f64=%d sbuf=%u sg=%u,%u,%u", float64, sbuf_align, subgroup[0],
                     subgroup[1], subgroup[2]);
    if (gather_bits && n > 0 && n < (int)sizeof text) snprintf(text + n, sizeof text - n, " gather=%u", gather_bits);
    uint8_t b[32 + sizeof text];
    memcpy(b, xlate_id, 32);
    size_t tl = strlen(text);
    memcpy(b + 32, text, tl);
    // The new id is the SHA-256 of the old 32-byte id followed by the text without its null, so
    // different options lead to different ids.
    rt_sha256(b, 32 + tl, xlate_id);
    rt_log("gfx_shader: host options %s: own shader cache keys", text + 5);
}

// Makes a single attempt. A process that failed is stopped before svc_put, so the next holder of
// the slot starts a new one.
int gfx_shader_raw_request(const char* line, char* reply, size_t reply_size) {
    int away = kern_core_away();
    Svc* v = svc_get();
    int ok = child_exchange(v, line, reply, reply_size);
    if (!ok) child_stop(v);
    svc_put(v);
    kern_core_back(&away);
    return ok;
}

uint64_t gfx_shader_requests() { return n_requests.load(std::memory_order_relaxed); }

uint32_t gfx_shader_xfb(const uint8_t* control, uint8_t words[128]) { return shader_xfb(control, words); }
