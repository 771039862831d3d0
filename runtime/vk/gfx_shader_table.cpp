// The shader table, and the loader that turns translation results in the cache folder (SPIR-V and
// reflection) into shaders: both files checked, resources read from the reflection, interface
// locations and the work-group size scanned from the SPIR-V.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/rt.h"
#include "runtime/vk/gfx_shader_internal.h"

namespace gfx_shader_impl {

// Guards buckets and the next links of the shaders in them. mem_find walks a chain with the lock
// shared; mem_insert and gfx_shader_drop_memory change the chains and take it exclusively.
PlatMutex cache_lock;
std::atomic<uint64_t> n_hits{0}, n_keys{0};
std::atomic<int> n_bad{0};

namespace {

std::atomic<int> n_over{0};   // reflections beyond the limits, counted for their log line

// Limits of one shader's reflection: bindings and descriptors a pipeline layout can take.
constexpr int kMaxBindings = 128;
constexpr uint32_t kMaxDescriptors = 1024;
// Bounds the scratch tables of reflect_spirv, which take 11 bytes per id: 11 MiB at this limit.
constexpr uint32_t kMaxIds = 1u << 20;

// Heads of the hash chains, linked through GfxShader::next with the newest shader first.
GfxShader* buckets[4096];

// The index is the format code, so the order matters: fmt_code and fmt_name translate by position,
// and build_request falls back to code 25, which must stay R8G8B8A8Unorm.
const char* const fmt_names[] = {
    "",
    "R8Unorm", "R8Snorm", "R8Uint", "R8Sint", "R16Float", "R16Unorm", "R16Snorm", "R16Uint", "R16Sint",
    "R32Float", "R32Uint", "R32Sint", "R8G8Unorm", "R8G8Snorm", "R8G8Uint", "R8G8Sint", "R16G16Float",
    "R16G16Unorm", "R16G16Snorm", "R16G16Uint", "R16G16Sint", "R32G32Float", "R32G32Uint", "R32G32Sint",
    "R8G8B8A8Unorm", "R8G8B8A8Snorm", "R8G8B8A8Uint", "R8G8B8A8Sint", "R16G16B16A16Float", "R16G16B16A16Unorm",
    "R16G16B16A16Snorm", "R16G16B16A16Uint", "R16G16B16A16Sint", "R32G32B32A32Float", "R32G32B32A32Uint",
    "R32G32B32A32Sint", "R10G10B10A2Unorm", "R10G10B10A2Uint", "R11G11B10Float",
};
// fmt_code and fmt_name have the count 40 written into them; a new format has to change those too.
static_assert(sizeof fmt_names / sizeof fmt_names[0] == 40);

// Twelve bits of the key: a key starting with bytes 0x12 0x34 goes to bucket 18 + 256 * 4 = 1042.
int bucket_of(const uint8_t k[32]) { return k[0] + 256 * (k[1] & 15); }

int is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value after the first "name": in [b, e), white space skipped; null when absent.
const char* json_key(const char* b, const char* e, const char* name) {
    // The pattern holds both quotes and the colon, so "slot" does not match inside "cb_slot", and
    // a string value that equals the name is passed over. White space between the name and its
    // colon prevents a match.
    char pat[64];
    int pl = snprintf(pat, sizeof pat, "\"%s\":", name);
    if (pl <= 0 || pl >= (int)sizeof pat) return nullptr;
    for (const char* p = b; e - p >= pl; p++) {
        p = (const char*)memchr(p, '"', (size_t)(e - p));
        // memchr may have moved p close to the end, so the room for the pattern is checked again
        // before memcmp.
        if (!p || e - p < pl) return nullptr;
        if (memcmp(p, pat, (size_t)pl) == 0) {
            p += pl;
            while (p < e && is_ws(*p)) p++;
            // This can equal e when the text stops after the colon, so callers compare with e
            // before they read.
            return p;
        }
    }
    return nullptr;
}

// A decimal number, or def when the key or its digits are missing; saturates at 64 bits.
int64_t json_int(const char* b, const char* e, const char* name, int64_t def) {
    const char* p = json_key(b, e, name);
    if (!p) return def;
    int neg = p < e && *p == '-';
    if (neg) p++;
    if (p >= e || *p < '0' || *p > '9') return def;
    int64_t v = 0;
    // The test comes before the multiplication, so v cannot overflow. Once it is INT64_MAX it
    // stays there through the remaining digits, and its negation below still fits.
    for (; p < e && *p >= '0' && *p <= '9'; p++) v = v > (INT64_MAX - 9) / 10 ? INT64_MAX : v * 10 + (*p - '0');
    return neg ? -v : v;
}

// A string value into out (n bytes, at most n - 1 characters, no escapes); 0 when missing.
int json_str(const char* b, const char* e, const char* name, char* out, size_t n) {
    // Callers may ignore the result: a missing value leaves an empty string, which fmt_code turns
    // into 0.
    out[0] = 0;
    const char* p = json_key(b, e, name);
    if (!p || p >= e || *p != '"') return 0;
    p++;
    size_t k = 0;
    while (p < e && *p != '"' && k + 1 < n) out[k++] = *p++;
    out[k] = 0;
    return 1;
}

// The flat objects of the array under name, each passed as [ob, oe) with its braces; returns
// their number.
template <class Visit>
int json_objects(const char* text, const char* end, const char* name, Visit visit) {
    const char* p = json_key(text, end, name);
    if (!p || p >= end || *p != '[') return 0;
    p++;
    int n = 0;
    for (;;) {
        while (p < end && (is_ws(*p) || *p == ',')) p++;
        if (p >= end || *p != '{') return n;
        // The first closing brace ends the object, so a nested object or a brace inside a string
        // would cut it short.
        const char* close = (const char*)memchr(p, '}', (size_t)(end - p));
        if (!close) return n;
        visit(n, p, close + 1);
        n++;
        p = close + 1;
    }
}

// The index is passed to add_res as the resource kind, so the order must agree with the GFX_RES_
// constants.
const char* const kind_lists[4] = {"cbufs", "sbufs", "textures", "images"};

// One resource object; 0 when a value lies outside the binding limits.
int add_res(int kind, const char* b, const char* e, GfxShaderRes* r) {
    memset(r, 0, sizeof *r);
    int64_t binding = json_int(b, e, "binding", 0);
    // Checked in 64 bits, before the cast to 16 bits could wrap a large binding onto a small one.
    if (binding < 0 || binding > 65535) return 0;
    r->binding = (uint16_t)binding;
    r->count = 1;
    if (kind == GFX_RES_UBO || kind == GFX_RES_SSBO) {
        r->slot = (int16_t)json_int(b, e, "slot", -1);
        // A storage buffer keeps cb_slot and cb_offset in the same fields that textures and images
        // use for cbuf_slot and handle.
        if (kind == GFX_RES_SSBO) {
            r->cbuf_slot = (int8_t)json_int(b, e, "cb_slot", -1);
            r->handle = (uint16_t)json_int(b, e, "cb_offset", 0);
            r->flags = (uint8_t)json_int(b, e, "flags", 0);
        }
        return 1;
    }
    char fmt[64];
    json_str(b, e, "format", fmt, sizeof fmt);
    r->format = (uint8_t)fmt_code(fmt, strlen(fmt));
    r->type = (uint16_t)json_int(b, e, "type", 0);
    r->flags = (uint8_t)json_int(b, e, "flags", 0);
    r->cbuf_slot = (int8_t)json_int(b, e, "cbuf_slot", -1);
    r->handle = (uint16_t)json_int(b, e, "handle", 0);
    int64_t count = json_int(b, e, "array", 1);
    // Tested before narrowing to 16 bits. Zero and negative sizes become 1 below, so each resource
    // counts as at least one descriptor.
    if (count > (int64_t)kMaxDescriptors) return 0;
    r->count = (uint16_t)(count < 1 ? 1 : count);
    const char* sep = json_key(b, e, "separate");
    r->separate = sep && sep < e && *sep == 't';
    // A slot is worked out from the handle just for cbuf_slot -1 (key missing) and 2; other values
    // give -1, no fixed slot.
    r->slot = (int16_t)(r->cbuf_slot == -1 || r->cbuf_slot == 2
                            ? handle_slot(kind, r->separate, r->cbuf_slot, r->handle)
                            : -1);
    return 1;
}

// Fills the resource arrays; 0 when the reflection goes beyond the limits.
int reflect(GfxShader* s, const char* text, size_t n) {
    const char* end = text + n;
    char st[8];
    json_str(text, end, "stage", st, sizeof st);
    // Anything but "ps" and "cs" becomes a vertex shader; shader_from_files has run
    // reflection_valid on the text before this point.
    s->stage = !strcmp(st, "ps") ? GFX_STAGE_FS : !strcmp(st, "cs") ? GFX_STAGE_CS : GFX_STAGE_VS;
    // Both sums run across the four lists, so the limits apply to the shader as a whole.
    int total = 0;
    uint32_t descriptors = 0;
    for (int k = 0; k < 4; k++) {
        // The first pass counts, the second fills the array allocated from that count. On failure
        // the arrays made so far stay in s, and the caller's shader_free releases them.
        int count = json_objects(text, end, kind_lists[k], [](int, const char*, const char*) {});
        total += count;
        if (total > kMaxBindings) return 0;
        // At least one element is requested because calloc may return null for a size of zero,
        // which would look like a failed allocation.
        s->res[k] = (GfxShaderRes*)calloc((size_t)(count ? count : 1), sizeof(GfxShaderRes));
        if (!s->res[k]) return 0;
        int ok = 1;
        s->nres[k] = json_objects(text, end, kind_lists[k], [&](int i, const char* ob, const char* oe) {
            if (i >= count || !add_res(k, ob, oe, &s->res[k][i])) ok = 0;
            else descriptors += s->res[k][i].count;
        });
        // With at most 128 resources of at most 1024 descriptors each, the sum stays far below the
        // 32-bit range.
        if (!ok || descriptors > kMaxDescriptors) return 0;
    }
    return 1;
}

void note_bad(std::atomic<int>& counter, const char* k, const char* what) {
    int c = counter.fetch_add(1, std::memory_order_relaxed) + 1;
    // Logs the first three cases and then each power of two (4, 8, 16 and so on), so a damaged
    // cache does not flood the log.
    if (c <= 3 || (c & (c - 1)) == 0) rt_log("gfx_shader: %s.res.json %s, translating again (%d so far)", k, what, c);
}

}  // namespace

// The search starts at 1, so an empty or unknown name gives 0. The name needs no terminating null,
// since n gives its length.
int fmt_code(const char* name, size_t n) {
    for (int i = 1; i < 40; i++)
        if (strlen(fmt_names[i]) == n && memcmp(fmt_names[i], name, n) == 0) return i;
    return 0;
}

const char* fmt_name(int code) { return code >= 1 && code < 40 ? fmt_names[code] : ""; }

// Four times the handle, cut to 16 bits, is a byte offset into three adjacent ranges of 8-byte
// entries: 32 to 287 for combined textures, 288 to 359 for images, 360 to 1383 for separate ones.
// Handle 10 gives offset 40 and so texture slot 1. An offset outside the range for its kind gives
// -1.
int handle_slot(int kind, int separate, int, uint32_t handle) {
    const int b = (int)((4 * handle) & 0xffff);
    if (kind == GFX_RES_IMG) return b - 288 >= 0 && b - 288 <= 71 ? (b - 288) / 8 : -1;
    if (separate) return b - 360 >= 0 && b - 360 <= 1023 ? (b - 360) / 8 : -1;
    return b - 32 >= 0 && b - 32 <= 255 ? (b - 32) / 8 : -1;
}

// Sets one bit for each number from 0 to 31 in the array under name and ignores other numbers: [0,
// 3, 40] gives 9. The text must end in a null, because strtol is given no end pointer.
uint32_t json_slot_mask(const char* text, const char* name) {
    const char* end = text + strlen(text);
    const char* p = json_key(text, end, name);
    if (!p || *p != '[') return 0;
    uint32_t m = 0;
    for (p++; p < end && *p != ']';) {
        if (*p == '-' || (*p >= '0' && *p <= '9')) {
            char* after;
            long v = strtol(p, &after, 10);
            // A minus sign without digits consumes nothing; stepping over it keeps the loop from
            // standing still.
            if (after == p) {
                p++;
                continue;
            }
            if (v >= 0 && v <= 31) m |= 1u << v;
            p = after;
        } else {
            p++;
        }
    }
    return m;
}

int reflection_valid(const char* text, size_t n) {
    // Needs a null at text[n] or earlier. An embedded null makes the lengths differ, so the strstr
    // and strchr calls below search the whole text and stop at its end.
    if (strlen(text) != n) return 0;
    const char* b = text;
    const char* e = text + n;
    while (b < e && is_ws(*b)) b++;
    while (e > b && is_ws(e[-1])) e--;
    if (e - b < 2 || *b != '{' || e[-1] != '}') return 0;
    const char* st = strstr(text, "\"stage\"");
    if (!st) return 0;
    const char* q = strchr(st + 7, '"');
    // Exactly two characters must stand between the quotes. The tests run left to right, so a text
    // that ends early is not read past its null.
    if (!q || !q[1] || !q[2] || q[3] != '"') return 0;
    return !strncmp(q + 1, "vs", 2) || !strncmp(q + 1, "ps", 2) || !strncmp(q + 1, "cs", 2);
}

// Walks the instructions by the word count in the high half of each first word, after the five
// header words. The walk must land exactly on the end: in a 7-word file, an instruction at word 5
// claiming 3 words ends at 8, so the file counts as truncated.
int spirv_complete(const void* data, size_t bytes) {
    if (bytes < 20 || bytes % 4) return 0;
    const uint32_t* w = (const uint32_t*)data;
    const size_t n = bytes / 4;
    if (w[0] != 0x07230203u) return 0;
    size_t i = 5;
    while (i < n) {
        uint32_t wc = w[i] >> 16;
        // A count of zero would keep the walk on the same word for good.
        if (wc == 0) return 0;
        i += wc;
    }
    return i == n;
}

// A single pass is enough because SPIR-V puts execution modes and decorations before types, and
// types before the variables that use them. When the id bound is too large or memory runs out, the
// masks stay zero and the work-group size keeps the caller's value.
void reflect_spirv(GfxShader* s) {
    const uint32_t* w = s->spirv;
    const uint64_t n = s->words;
    const uint32_t bound = w[3];
    if (bound > kMaxIds || n <= 5) return;
    // One allocation holds three byte tables indexed by id: kind, comps and packed. The next one
    // holds loc and pointee in the same way.
    uint8_t* kind = (uint8_t*)calloc(bound ? bound : 1, 3);
    uint32_t* loc = (uint32_t*)calloc(bound ? bound : 1, 2 * sizeof(uint32_t));
    if (!kind || !loc) {
        free(kind);
        free(loc);
        return;
    }
    uint8_t* comps = kind + bound;
    uint8_t* packed = comps + bound;
    uint32_t* pointee = loc + bound;
    for (uint64_t i = 5; i < n;) {
        const uint32_t* r = w + i;
        const uint32_t op = r[0] & 0xffff, wc = r[0] >> 16;
        // Keeps the operand reads inside the module; each case below then checks that its
        // instruction is long enough.
        if (wc == 0 || wc > n - i) break;
        auto in = [bound](uint32_t id) { return id < bound; };
        switch (op) {
        case 16:   // OpExecutionMode
            // Mode 17 is LocalSize, followed by the x, y and z sizes.
            if (wc >= 6 && r[2] == 17) s->local[0] = r[3], s->local[1] = r[4], s->local[2] = r[5];
            break;
        case 71:   // OpDecorate
            if (wc >= 4 && in(r[1])) {
                // Decoration 30 is Location, stored plus one so that 0 means undecorated; 31 is
                // Component.
                if (r[2] == 30) loc[r[1]] = r[3] + 1;
                if (r[2] == 31) packed[r[1]] = 1;
            }
            break;
        case 21:   // OpTypeInt
            if (wc >= 4 && in(r[1])) kind[r[1]] = r[3] ? GFX_TYPE_SINT : GFX_TYPE_UINT, comps[r[1]] = 1;
            break;
        case 22:   // OpTypeFloat
            if (wc >= 3 && in(r[1])) kind[r[1]] = GFX_TYPE_FLOAT, comps[r[1]] = 1;
            break;
        case 23:   // OpTypeVector
            if (wc >= 4 && in(r[1]) && in(r[2])) kind[r[1]] = kind[r[2]], comps[r[1]] = (uint8_t)r[3];
            break;
        case 28:   // OpTypeArray
            // An array takes the type of its element and its length is ignored, so an array
            // variable marks just its first location.
            if (wc >= 4 && in(r[1]) && in(r[2])) kind[r[1]] = kind[r[2]], comps[r[1]] = comps[r[2]];
            break;
        case 32:   // OpTypePointer
            if (wc >= 4 && in(r[1])) pointee[r[1]] = r[3];
            break;
        case 59:   // OpVariable
            // Storage class 1 is Input and 3 is Output. Built-ins carry no Location and drop out
            // here; the upper bound keeps the shift by l within 32 bits.
            if (wc >= 4 && (r[3] == 1 || r[3] == 3) && in(r[1]) && in(r[2]) && loc[r[2]] >= 1 && loc[r[2]] <= 32) {
                const uint32_t l = loc[r[2]] - 1;
                uint32_t t = pointee[r[1]];
                // Id 0 is not valid in SPIR-V, so its table entries stand for an unknown type,
                // which is then reported with four components.
                if (!in(t)) t = 0;
                GfxShaderIo io{kind[t], (uint8_t)(comps[t] ? comps[t] : 4), packed[r[2]]};
                if (r[3] == 1) {
                    s->in_mask |= 1u << l;
                    s->in[l] = io;
                } else {
                    s->out_mask |= 1u << l;
                    s->out[l] = io;
                }
            }
            break;
        default: break;
        }
        i += wc;
    }
    free(kind);
    free(loc);
}

// Also takes a half-built shader, since calloc leaves the unset pointers null. It does not unlink
// the shader from the table.
void shader_free(GfxShader* s) {
    if (!s) return;
    for (GfxShaderRes* r : s->res) free(r);
    free(s->spirv);
    free(s->reflection);
    free(s);
}

// Copies both inputs, so the caller keeps its buffers. refl must have a null at refl_size, which
// is copied along. bad becomes 1 for a malformed reflection and 2 when reflect refuses it;
// incomplete SPIR-V returns null with bad at 0.
GfxShader* shader_from_files(const char* refl, size_t refl_size, const void* spv, size_t spv_size, int* bad) {
    *bad = 0;
    if (!reflection_valid(refl, refl_size)) {
        *bad = 1;
        return nullptr;
    }
    if (!spirv_complete(spv, spv_size)) return nullptr;
    GfxShader* s = (GfxShader*)calloc(1, sizeof(GfxShader));
    if (!s) return nullptr;
    s->spirv = (uint32_t*)malloc(spv_size);
    s->reflection = (char*)malloc(refl_size + 1);
    if (!s->spirv || !s->reflection) {
        shader_free(s);
        return nullptr;
    }
    memcpy(s->spirv, spv, spv_size);
    s->words = spv_size / 4;
    memcpy(s->reflection, refl, refl_size + 1);
    s->reflection_size = refl_size;
    // Stands for modules without a LocalSize, so it must be set before reflect_spirv runs.
    s->local[0] = s->local[1] = s->local[2] = 1;
    if (!reflect(s, s->reflection, refl_size)) {
        *bad = 2;
        shader_free(s);
        return nullptr;
    }
    reflect_spirv(s);
    return s;
}

// The result is not in the table: the caller either hands it to mem_insert or owns it.
GfxShader* disk_load(const uint8_t key[32], const uint8_t* iid) {
    char k[65], res[kPathCap + 80], spv[kPathCap + 80];
    key_hex(key, k);
    if (!cache_file(key, ".res.json", res) || !cache_file(key, ".spv", spv)) return nullptr;
    size_t rn = 0, sn = 0;
    char* refl = (char*)plat_file_read(res, &rn);
    if (!refl) return nullptr;
    void* words = plat_file_read(spv, &sn);
    GfxShader* s = nullptr;
    int bad = 0;
    // Checked ahead of the SPIR-V so that a malformed reflection is logged even when the .spv file
    // cannot be read.
    if (!reflection_valid(refl, rn))
        bad = 1;
    else if (words)
        s = shader_from_files(refl, rn, words, sn, &bad);
    if (bad == 1) note_bad(n_bad, k, "is malformed");
    if (bad == 2) note_bad(n_over, k, "goes beyond 128 bindings or 1024 descriptors");
    free(refl);
    free(words);
    if (!s) return nullptr;
    memcpy(s->key, key, 32);
    if (iid) memcpy(s->iid, iid, 32);
    return s;
}

// The pointer is used after the lock is released. Shaders leave the table through
// gfx_shader_drop_memory alone, so that must not run while a caller still uses one.
GfxShader* mem_find(const uint8_t key[32]) {
    plat_mutex_lock_shared(&cache_lock);
    GfxShader* s = buckets[bucket_of(key)];
    while (s && memcmp(s->key, key, 32) != 0) s = s->next;
    plat_mutex_unlock_shared(&cache_lock);
    return s;
}

// Takes ownership of s. Two threads can load the same key from disk at once; the first to insert
// wins, the other copy is freed, and both callers get the same pointer.
GfxShader* mem_insert(GfxShader* s) {
    plat_mutex_lock(&cache_lock);
    GfxShader** chain = &buckets[bucket_of(s->key)];
    for (GfxShader* e = *chain; e; e = e->next) {
        if (memcmp(e->key, s->key, 32) == 0) {
            plat_mutex_unlock(&cache_lock);
            shader_free(s);
            return e;
        }
    }
    s->next = *chain;
    *chain = s;
    n_keys.fetch_add(1, std::memory_order_relaxed);
    plat_mutex_unlock(&cache_lock);
    return s;
}

// The layout is a 24-byte header, 152 bytes of answers, the control section from 176, the code
// from 2352, then c1. With length 1000 and c1 starting at 900, c1_len must be 100 and the file
// 3452 bytes. The pointers in the result lead into buf, which must outlive it.
int in_parse(uint8_t* buf, size_t n, Inputs* in) {
    if (n <= 23 || memcmp(buf, "PXSI", 4) != 0) return 0;
    uint32_t version, stage, length, c1_len, asize, ctl_c1, ctl_len;
    memcpy(&version, buf + 4, 4);
    memcpy(&stage, buf + 8, 4);
    memcpy(&length, buf + 12, 4);
    memcpy(&c1_len, buf + 16, 4);
    memcpy(&asize, buf + 20, 4);
    if (version != 1 || asize != 152 || (uint64_t)n != 2352ull + length + c1_len) return 0;
    // The control section names the code length and where c1 starts: they must match the file.
    memcpy(&ctl_c1, buf + 176 + kCtlC1Offset, 4);
    memcpy(&ctl_len, buf + 176 + kCtlCodeLength, 4);
    if (ctl_len != length || ctl_c1 > length || length - ctl_c1 != c1_len) return 0;
    in->buf = buf;
    in->stage = (int)stage;
    in->length = length;
    in->c1_len = c1_len;
    memcpy(&in->a, buf + 24, sizeof in->a);
    in->control = buf + 176;
    in->code = buf + 2352;
    in->c1 = buf + 2352 + length;
    return 1;
}

void table_test_reset() {
    gfx_shader_drop_memory();
    n_hits.store(0);
    n_bad.store(0);
    n_over.store(0);
}

}  // namespace gfx_shader_impl

using namespace gfx_shader_impl;

// Tries memory, then disk, and with xlate set feeds the saved input to gfx_shader_get for a new
// translation.
const GfxShader* gfx_shader_load_input(const uint8_t iid[32], int xlate) {
    paths();
    if (!cache_dir[0]) return nullptr;
    uint8_t key[32];
    key_of_input(iid, key);
    if (GfxShader* s = mem_find(key)) return s;
    if (GfxShader* s = disk_load(key, iid)) return mem_insert(s);
    if (!xlate) return nullptr;
    char path[kPathCap + 80];
    size_t n = 0;
    uint8_t* buf = in_path(iid, path) ? (uint8_t*)plat_file_read(path, &n) : nullptr;
    Inputs in;
    const GfxShader* s = nullptr;
    if (buf && in_parse(buf, n, &in)) s = gfx_shader_get(in.stage, in.control, in.code, in.length, in.c1, &in.a);
    // in points into buf, so it is freed after gfx_shader_get has returned.
    free(buf);
    return s;
}

// With owned set to 1 the caller must pass the shader to gfx_shader_release_private; with 0 it
// belongs to the table and must not be released.
const GfxShader* gfx_shader_load_private(const uint8_t iid[32], int* owned) {
    *owned = 0;
    paths();
    if (!cache_dir[0]) return nullptr;
    uint8_t key[32];
    key_of_input(iid, key);
    if (GfxShader* s = mem_find(key)) return s;
    GfxShader* s = disk_load(key, iid);
    if (s) *owned = 1;
    return s;
}

void gfx_shader_release_private(const GfxShader* s) { shader_free(const_cast<GfxShader*>(s)); }

void gfx_shader_drop_memory() {
    plat_mutex_lock(&cache_lock);
    // head is a reference, so each assignment unlinks the shader from the bucket itself before it
    // is freed.
    for (GfxShader*& head : buckets) {
        while (GfxShader* s = head) {
            head = s->next;
            shader_free(s);
        }
    }
    n_keys.store(0, std::memory_order_relaxed);
    use_forget_locked();
    plat_mutex_unlock(&cache_lock);
}

const uint8_t* gfx_shader_key(const GfxShader* s) { return s->key; }

const uint8_t* gfx_shader_input_id(const GfxShader* s) { return s->iid; }

uint64_t gfx_shader_cache_hits() { return n_hits.load(std::memory_order_relaxed); }
