// The shader cache folder and everything that names what lies in it: the one-time set-up of the
// folder, the translator and its identity; code hashes, input identities, cache and provisional
// keys; use masks with their files and the background preload.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/core/sha256.h"
#include "runtime/vk/gfx_shader_internal.h"

namespace gfx_shader_impl {

// Settles once where the translator and the cache folder are, then derives SHA-256 names for what
// is stored there. The code hash leads to a use mask through use_find, and both go into build_key:
// with a mask the key is final, without one it is provisional. use_of takes a mask from a
// translated shader's reflection and use_store keeps it for later lookups. The translator identity
// enters use names and both kinds of key but not input identities, so init_paths has to run before
// keys are made. use_buckets is guarded by cache_lock, use_files by the two preload flags.
char cache_dir[kPathCap];
char xlate_exe[kPathCap];
uint8_t xlate_id[32];

namespace {

PlatOnce paths_once;

// Use masks known per code hash (or known to be absent), and the preloaded use files.
struct UseEnt {
    UseEnt* next;
    uint8_t code_hash[32];
    // 0 records that a search found no mask, so the next lookup of this code does not go to the
    // disk again.
    int known;
    UseMask m;
};
struct UseFile {
    UseFile* next;
    // The result of use_name, not the code hash; it already contains the translator identity.
    uint8_t name[32];
    UseMask m;
};
UseEnt* use_buckets[4096];
// Filled by the preload thread without a lock and read without one, which works because readers
// look here only after use_files_ready is set.
UseFile* use_files[65536];
std::atomic<int> use_files_ready{0};
std::atomic<int> preload_running{0};

struct UsePreload {
    int n, bad;
};

// Uses 12 bits of the hash: bytes 0x34, 0xA7 give 52 + 256 * 7 = 1844, and the largest slot is 255
// + 256 * 15 = 4095, the last bucket.
int use_slot(const uint8_t h[32]) { return h[0] + 256 * (h[1] & 15); }
int use_file_slot(const uint8_t h[32]) { return h[0] + 256 * h[1]; }

void put_u32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

int is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A setting's value when set, non-empty and shorter than cap; else null.
const char* setting(const char* name, size_t cap) {
    const char* v = cfg_get(name);
    return v && *v && strlen(v) < cap ? v : nullptr;
}

// snprintf returns the length it wanted to write, so a result of cap or more means a cut path and
// is reported as 0.
int use_path_of(const uint8_t name[32], char* path, size_t cap) {
    char h[65];
    key_hex(name, h);
    int r = snprintf(path, cap, "%s/%s.use", cache_dir, h);
    return r > 0 && (size_t)r < cap;
}

// Runs once per listed name. Returns 1 for stored, duplicate and unusable files alike; unusable
// ones are counted in bad.
int preload_file(const char* name, void* ctx) {
    UsePreload* p = (UsePreload*)ctx;
    uint8_t h[32];
    UseMask m;
    // 64 digits plus the 4 characters of ".use" make 68. hex_digit takes both cases, so capitals
    // are refused separately and a name has one accepted spelling.
    int ok = strlen(name) == 68 && strcmp(name + 64, ".use") == 0;
    for (int i = 0; ok && i < 64; i++) ok = hex_digit(name[i]) >= 0 && !(name[i] >= 'A' && name[i] <= 'F');
    char path[kPathCap + 80];
    size_t n = 0;
    void* data = nullptr;
    char digits[65];
    if (ok) {
        memcpy(digits, name, 64);
        digits[64] = 0;
    }
    if (ok && hex32(digits, h) && snprintf(path, sizeof path, "%s/%s", cache_dir, name) < (int)sizeof path)
        data = plat_file_read(path, &n);
    ok = data && use_parse(data, n, &m);
    free(data);
    if (!ok) {
        p->bad++;
        return 1;
    }
    UseFile** chain = &use_files[use_file_slot(h)];
    for (UseFile* f = *chain; f; f = f->next)
        if (memcmp(f->name, h, 32) == 0) return 1;
    // Without memory the file is neither kept nor counted.
    UseFile* f = (UseFile*)malloc(sizeof(UseFile));
    if (!f) return 1;
    memcpy(f->name, h, 32);
    f->m = m;
    f->next = *chain;
    *chain = f;
    p->n++;
    return 1;
}

void use_preload(void*) {
    plat_thread_priority(PLAT_PRIO_BELOW_NORMAL);
    uint64_t t0 = plat_now_ns();
    UsePreload p{0, 0};
    plat_file_list(cache_dir, ".use", preload_file, &p);
    // The release store publishes the finished chains. From here use_find trusts the table and
    // opens no use files; masks stored later are found through use_buckets.
    use_files_ready.store(1, std::memory_order_release);
    rt_log("gfx_shader: %d use masks read in %.0f ms on a background thread (%d unreadable)", p.n,
           (double)(plat_now_ns() - t0) / 1e6, p.bad);
    // Comes last, because use_forget_locked frees the chains as soon as it sees 0 here.
    preload_running.store(0, std::memory_order_release);
}

// The translator's identity and where it came from.
const char* xlate_identity() {
    // Sources in order of precedence: the setting, the .id file, the program's own hash. A setting
    // that is not 64 hexadecimal digits still works as a free label, since its text is hashed.
    if (const char* v = setting("QUIL_XLATE_ID", 256)) {
        if (!hex32(v, xlate_id)) rt_sha256(v, strlen(v), xlate_id);
        return "QUIL_XLATE_ID";
    }
    if (!xlate_exe[0]) return "none: no translator";
    char id_path[kPathCap + 8];
    snprintf(id_path, sizeof id_path, "%s", xlate_exe);
    char* dot = strrchr(id_path, '.');
    char* sep = strrchr(id_path, '/');
    if (char* bs = strrchr(id_path, '\\'); bs && (!sep || bs > sep)) sep = bs;
    // Drops the extension only when the dot lies in the file name: "/opt/q.1/tool.exe" becomes
    // "/opt/q.1/tool", while "/opt/q.1/tool" keeps its folder's dot.
    if (dot && (!sep || dot > sep)) *dot = 0;
    // Fits: xlate_exe has at most 1023 characters, and the buffer has 8 bytes more than xlate_exe.
    strcat(id_path, ".id");
    size_t n = 0;
    if (char* text = (char*)plat_file_read(id_path, &n)) {
        // A file with other content is passed over and the program is hashed instead.
        int ok = hex32(text, xlate_id);
        free(text);
        if (ok) return "quil_xlate.id";
    }
    if (void* exe = plat_file_read(xlate_exe, &n)) {
        rt_sha256(exe, n, xlate_id);
        free(exe);
        return "sha256 of the exe; a quil_xlate.id file beside it names the identity";
    }
    return "none: no translator";
}

void init_paths(void*) {
    char exe_dir[kPathCap];
    size_t dl = cfg_exe_folder(exe_dir, sizeof exe_dir);   // with its trailing separator

    // The translator is only ever the setting's program or the one next to the executable.
    if (const char* v = setting("QUIL_XLATE", kPathCap)) {
        // The setting is taken without checking that the file exists; the program next to the
        // executable has to exist.
        snprintf(xlate_exe, sizeof xlate_exe, "%s", v);
        rt_log("gfx_shader: translator %s (QUIL_XLATE)", xlate_exe);
    } else if (dl && snprintf(xlate_exe, sizeof xlate_exe, "%squil_xlate", exe_dir) < (int)sizeof xlate_exe &&
               plat_file_exists(xlate_exe)) {
        rt_log("gfx_shader: translator %s (next to the executable)", xlate_exe);
    } else {
        // The failed branch above may have left a path here, and other code takes an empty string
        // to mean there is no translator.
        xlate_exe[0] = 0;
        rt_log("gfx_shader: no translator next to the executable; set QUIL_XLATE");
    }

    // The setting wins over the folder beside the executable. A default path that does not fit
    // leaves cache_dir empty, which turns off in_path and cache_file.
    if (const char* v = setting("QUIL_SHADER_CACHE", kPathCap))
        snprintf(cache_dir, sizeof cache_dir, "%s", v);
    else if (!dl || snprintf(cache_dir, sizeof cache_dir, "%sshader-cache", exe_dir) >= (int)sizeof cache_dir)
        cache_dir[0] = 0;

    memset(xlate_id, 0, sizeof xlate_id);
    const char* source = xlate_identity();
    rt_log("gfx_shader: translator identity %02x%02x%02x%02x%02x%02x%02x%02x (%s)", xlate_id[0], xlate_id[1],
           xlate_id[2], xlate_id[3], xlate_id[4], xlate_id[5], xlate_id[6], xlate_id[7], source);

    if (cache_dir[0]) {
        // Set before the thread starts, so that a waiter cannot slip past in between. If the
        // thread cannot be started, use_files_ready stays 0 and use_find reads the use files one
        // by one.
        preload_running.store(1, std::memory_order_release);
        if (!plat_thread_spawn(use_preload, nullptr, "use preload", 0)) preload_running.store(0);
    }
}

// cache_lock must be held: shared is enough for a search, create needs it exclusive because it
// links a new entry. Null means not found or no memory.
UseEnt* use_ent_locked(const uint8_t code_hash[32], int create) {
    UseEnt** chain = &use_buckets[use_slot(code_hash)];
    for (UseEnt* e = *chain; e; e = e->next)
        if (memcmp(e->code_hash, code_hash, 32) == 0) return e;
    if (!create) return nullptr;
    UseEnt* e = (UseEnt*)calloc(1, sizeof(UseEnt));
    if (!e) return nullptr;
    memcpy(e->code_hash, code_hash, 32);
    e->next = *chain;
    *chain = e;
    return e;
}

// Identity text of the packed answers: the form that enters the input identity and the keys.
void pack_into(const GfxShaderAnswers* a, const UseMask* m, uint8_t out[kPackedAnswers]) {
    if (!a) {
        memset(out, 0, kPackedAnswers);
        return;
    }
    // Masks a copy, leaving the caller's answers alone. Draws that differ just in slots the shader
    // does not use then pack to the same bytes and share a key.
    GfxShaderAnswers c = *a;
    if (m) mask_answers(&c, m);
    pack_answers(&c, out);
}

}  // namespace

void paths() { plat_once(&paths_once, init_paths, nullptr); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int hex32(const char* s, uint8_t out[32]) {
    uint8_t b[32];
    for (int i = 0; i < 64; i++) {
        int d = hex_digit(s[i]);   // stops at the terminating zero, which is no digit
        if (d < 0) return 0;
        // The first digit of a pair sets the byte, the second shifts it up: "a7" gives 10, then 10
        // * 16 + 7 = 167.
        if (i & 1)
            b[i / 2] = (uint8_t)(b[i / 2] * 16 + d);
        else
            b[i / 2] = (uint8_t)d;
    }
    for (const char* p = s + 64; *p; p++)
        if (!is_ws(*p)) return 0;
    // Copied at the very end, so out is untouched when the text is refused; xlate_identity relies
    // on this when it tries the text first.
    memcpy(out, b, 32);
    return 1;
}

void key_hex(const uint8_t key[32], char out[65]) { sha256_hex(key, out); }

void build_code_hash(int stage, const uint8_t* control, uint64_t length, const uint8_t* code, uint32_t c1_len,
                     const uint8_t* c1, uint8_t out[32]) {
    Sha256 h;
    sha256_init(&h);
    int32_t st = stage;
    sha256_update(&h, &st, 4);
    sha256_update(&h, control, GFX_SHADER_CONTROL_SIZE);
    // Hashing the lengths ahead of the bytes keeps code and c1 apart: moving a byte from one to
    // the other changes the hash. The caller must have length readable bytes at code.
    sha256_update(&h, &length, 8);
    sha256_update(&h, code, length);
    sha256_update(&h, &c1_len, 4);
    sha256_update(&h, c1, c1_len);
    sha256_final(&h, out);
}

// 4 + 32 + 32 = 68 bytes. With another translator the names change, so its masks never mix with
// those of the old one.
void use_name(const uint8_t code_hash[32], uint8_t out[32]) {
    uint8_t b[68];
    memcpy(b, "PXSU", 4);
    memcpy(b + 4, xlate_id, 32);
    memcpy(b + 36, code_hash, 32);
    rt_sha256(b, sizeof b, out);
}

void pack_answers(const GfxShaderAnswers* a, uint8_t out[kPackedAnswers]) {
    if (!a) {
        memset(out, 0, kPackedAnswers);
        return;
    }
    memcpy(out, a->tex_type, 32);
    memcpy(out + 32, a->img_type, 32);
    memcpy(out + 64, a->img_format, 32);
    memcpy(out + 96, a->attr_type, 32);
    memcpy(out + 128, a->frag_out_type, 8);
    memcpy(out + 136, a->local, 6);
    // Offset 142 follows local directly, whereas the struct has two padding bytes there. Packing
    // field by field keeps padding out of the hashes.
    memcpy(out + 142, &a->shared_bytes, 4);
    out[146] = (uint8_t)((a->a2c_dither ? 2 : 0) | (a->depth_minus_w ? 1 : 0));
}

void unpack_answers(const uint8_t in[kPackedAnswers], GfxShaderAnswers* a) {
    memset(a, 0, sizeof *a);
    memcpy(a->tex_type, in, 32);
    memcpy(a->img_type, in + 32, 32);
    memcpy(a->img_format, in + 64, 32);
    memcpy(a->attr_type, in + 96, 32);
    memcpy(a->frag_out_type, in + 128, 8);
    memcpy(a->local, in + 136, 6);
    memcpy(&a->shared_bytes, in + 142, 4);
    // Flags come back as 0 or 1, whatever non-zero value was packed.
    a->depth_minus_w = in[146] & 1;
    a->a2c_dither = (in[146] >> 1) & 1;
}

// One slots bit governs the texture and the image answers of the same slot: with slots = 5, slots
// 0 and 2 keep theirs and the others become 0. Work-group size, shared memory and the two flags
// are not masked.
void mask_answers(GfxShaderAnswers* a, const UseMask* m) {
    for (int i = 0; i < 32; i++) {
        if (!(m->slots >> i & 1)) a->tex_type[i] = a->img_type[i] = a->img_format[i] = 0;
        if (!(m->attrs >> i & 1)) a->attr_type[i] = 0;
    }
    for (int i = 0; i < 8; i++)
        if (!(m->fouts >> i & 1)) a->frag_out_type[i] = 0;
}

void key_of_input(const uint8_t iid[32], uint8_t key[32]) {
    uint8_t b[72];
    memcpy(b, "PXSK", 4);
    put_u32(b + 4, 4);
    memcpy(b + 8, xlate_id, 32);
    memcpy(b + 40, iid, 32);
    rt_sha256(b, sizeof b, key);
}

void build_key(const uint8_t code_hash[32], const GfxShaderAnswers* answers, const UseMask* m, uint8_t key[32],
               uint8_t iid[32]) {
    if (m) {
        uint8_t b[187];
        memcpy(b, "PXSI", 4);
        put_u32(b + 4, 1);
        memcpy(b + 8, code_hash, 32);
        pack_into(answers, m, b + 40);
        // The flags byte sits at 40 + 146 = 186; the mask keeps the dithering bit. Shaders that
        // differ in depth_minus_w alone thus share an identity and a key.
        b[186] &= 2;   // depth_minus_w does not enter the identity
        rt_sha256(b, sizeof b, iid);
        key_of_input(iid, key);
        return;
    }
    uint8_t b[219];
    memcpy(b, "PXSP", 4);
    put_u32(b + 4, 4);
    memcpy(b + 8, xlate_id, 32);
    memcpy(b + 40, code_hash, 32);
    // No mask is known yet, so the answers go in whole, depth_minus_w included: 72 + 147 = 219
    // bytes. The different leading tag keeps provisional keys apart from final ones.
    pack_into(answers, nullptr, b + 72);
    rt_sha256(b, sizeof b, key);
}

// The name carries no translator identity, so an input file keeps its name when the translator
// changes.
int in_path(const uint8_t iid[32], char path[kPathCap + 80]) {
    if (!cache_dir[0]) return 0;
    char h[65];
    key_hex(iid, h);
    int r = snprintf(path, kPathCap + 80, "%s/in/%s.in", cache_dir, h);
    return r > 0 && r < (int)(kPathCap + 80);
}

int cache_file(const uint8_t key[32], const char* suffix, char path[kPathCap + 80]) {
    if (!cache_dir[0]) return 0;
    char h[65];
    key_hex(key, h);
    int r = snprintf(path, kPathCap + 80, "%s/%s%s", cache_dir, h, suffix);
    return r > 0 && r < (int)(kPathCap + 80);
}

UseMask use_of(const GfxShader* s) {
    UseMask m;
    m.slots = json_slot_mask(s->reflection, "tex_queried") | json_slot_mask(s->reflection, "img_queried");
    // attr_type describes vertex inputs and frag_out_type has 8 entries, so other stages get 0 and
    // the output mask is cut to 8 bits.
    m.attrs = s->stage == GFX_STAGE_VS ? s->in_mask : 0;
    m.fouts = s->stage == GFX_STAGE_FS ? (s->out_mask & 0xff) : 0;
    return m;
}

int use_parse(const void* data, size_t n, UseMask* m) {
    const uint8_t* p = (const uint8_t*)data;
    uint32_t version;
    // The size is tested first, which keeps the reads below inside the data.
    if (n != 20 || memcmp(p, "PXUM", 4) != 0) return 0;
    memcpy(&version, p + 4, 4);
    if (version != 1) return 0;
    memcpy(&m->slots, p + 8, 4);
    memcpy(&m->attrs, p + 12, 4);
    memcpy(&m->fouts, p + 16, 4);
    return 1;
}

// Searches memory under the shared lock, then the preloaded table or, while that is not ready, the
// single file. On 0 the caller's mask is left as it was.
int use_find(const uint8_t code_hash[32], UseMask* m) {
    plat_mutex_lock_shared(&cache_lock);
    if (UseEnt* e = use_ent_locked(code_hash, 0)) {
        int known = e->known;
        if (known) *m = e->m;
        plat_mutex_unlock_shared(&cache_lock);
        return known;
    }
    plat_mutex_unlock_shared(&cache_lock);

    uint8_t u[32];
    use_name(code_hash, u);
    UseMask found{};
    int known = 0;
    if (use_files_ready.load(std::memory_order_acquire)) {
        for (UseFile* f = use_files[use_file_slot(u)]; f && !known; f = f->next)
            if (memcmp(f->name, u, 32) == 0) found = f->m, known = 1;
    } else {
        char path[kPathCap + 80];
        size_t n = 0;
        void* data = use_path_of(u, path, sizeof path) ? plat_file_read(path, &n) : nullptr;
        known = data && use_parse(data, n, &found);
        free(data);
    }

    plat_mutex_lock(&cache_lock);
    use_put(code_hash, known, &found);
    plat_mutex_unlock(&cache_lock);
    if (known) *m = found;
    return known;
}

// If no entry can be allocated nothing is remembered, and a later use_find searches again.
void use_put(const uint8_t code_hash[32], int known, const UseMask* m) {
    UseEnt* e = use_ent_locked(code_hash, 1);
    if (!e) return;
    e->known = known;
    if (known) e->m = *m;
}

void use_store(const uint8_t code_hash[32], const UseMask* m) {
    uint8_t u[32], b[20];
    use_name(code_hash, u);
    memcpy(b, "PXUM", 4);
    put_u32(b + 4, 1);
    put_u32(b + 8, m->slots);
    put_u32(b + 12, m->attrs);
    put_u32(b + 16, m->fouts);
    char path[kPathCap + 80];
    // A failed write is not reported; the mask still goes into memory below and serves this
    // process.
    if (use_path_of(u, path, sizeof path)) plat_file_write_atomic(path, b, sizeof b);
    plat_mutex_lock(&cache_lock);
    use_put(code_hash, 1, m);
    plat_mutex_unlock(&cache_lock);
}

void use_forget_locked() {
    // Waiting with cache_lock held cannot deadlock, because the preload thread never takes that
    // lock.
    use_preload_wait();   // the preload fills use_files without the lock
    for (UseEnt*& head : use_buckets) {
        // head refers to the bucket itself, so unlinking entry by entry leaves the bucket null.
        while (UseEnt* e = head) {
            head = e->next;
            free(e);
        }
    }
    use_files_ready.store(0, std::memory_order_release);
    for (UseFile*& head : use_files) {
        while (UseFile* f = head) {
            head = f->next;
            free(f);
        }
    }
}

void use_preload_wait() {
    while (preload_running.load(std::memory_order_acquire)) plat_sleep_ms(1);
}

// The cache part of the test seam: waits for a running preload, then starts over.
void cache_test_reset() {
    plat_mutex_lock(&cache_lock);
    use_forget_locked();
    plat_mutex_unlock(&cache_lock);
    // Lets the next paths() run init_paths again. The paths are cleared after the wait above
    // because the preload reads cache_dir.
    paths_once.state = 0;
    cache_dir[0] = xlate_exe[0] = 0;
    memset(xlate_id, 0, sizeof xlate_id);
}

}  // namespace gfx_shader_impl
