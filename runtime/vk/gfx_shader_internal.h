// Inside the shader layer: paths and identity, keys and use masks (gfx_shader_cache), the
// translator client (gfx_shader_xlate), the shader table and result loading (gfx_shader_table),
// lookups and translation (gfx_shader), answer recording and preparation (gfx_shader_rec).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/plat.h"
#include "runtime/vk/gfx_shader.h"

namespace gfx_shader_impl {

constexpr size_t kPathCap = 1024;
constexpr uint32_t kCtlC1Offset = 1792, kCtlCodeLength = 1796, kCtlEarlyZ = 1816, kCtlLocal = 1864;
constexpr size_t kPackedAnswers = 147;

// ---------------------------------------------------------------------------------------------
// Paths, identity, keys and use masks (gfx_shader_cache.cpp)

extern char cache_dir[kPathCap];   // empty: no cache folder
extern char xlate_exe[kPathCap];   // empty: no translator
extern uint8_t xlate_id[32];

// The one-time initialisation: folders, translator, identity, use preload. Every entry point
// runs it first.
void paths();

// The value of a hexadecimal digit (either case), -1 for any other character.
int hex_digit(char c);
// 1 with the 32 bytes when s starts with 64 hexadecimal digits (either case) followed by nothing
// but white space.
int hex32(const char* s, uint8_t out[32]);
void key_hex(const uint8_t key[32], char out[65]);

struct UseMask {
    uint32_t slots;   // texture and image slots the shader queries
    uint32_t attrs;   // vertex inputs it reads
    uint32_t fouts;   // colour outputs it writes
};

void build_code_hash(int stage, const uint8_t* control, uint64_t length, const uint8_t* code, uint32_t c1_len,
                     const uint8_t* c1, uint8_t out[32]);
void use_name(const uint8_t code_hash[32], uint8_t out[32]);
// The answers (zeros for null) packed into 147 bytes; the flags byte is a2c_dither * 2 |
// depth_minus_w.
void pack_answers(const GfxShaderAnswers* a, uint8_t out[kPackedAnswers]);
void unpack_answers(const uint8_t in[kPackedAnswers], GfxShaderAnswers* a);
void mask_answers(GfxShaderAnswers* a, const UseMask* m);
// Input identity and cache key when m is given, else the provisional key (iid untouched).
void build_key(const uint8_t code_hash[32], const GfxShaderAnswers* answers, const UseMask* m, uint8_t key[32],
               uint8_t iid[32]);
void key_of_input(const uint8_t iid[32], uint8_t key[32]);
// "%s/in/%s.in" for an identity; 0 without a cache folder or when it does not fit.
int in_path(const uint8_t iid[32], char path[kPathCap + 80]);
// "%s/%s%s" in the cache folder with a key's text; 0 when it does not fit.
int cache_file(const uint8_t key[32], const char* suffix, char path[kPathCap + 80]);

UseMask use_of(const GfxShader* s);
int use_find(const uint8_t code_hash[32], UseMask* m);
void use_store(const uint8_t code_hash[32], const UseMask* m);
void use_put(const uint8_t code_hash[32], int known, const UseMask* m);   // cache_lock held exclusive
// A use file's content: 1 with the mask when it is exactly 20 bytes, "PXUM", version 1.
int use_parse(const void* data, size_t n, UseMask* m);
// Forgets every use mask held in memory (cache_lock held exclusive).
void use_forget_locked();
// Waits until the background preload of the use files has finished (tests).
void use_preload_wait();

// ---------------------------------------------------------------------------------------------
// Translator client (gfx_shader_xlate.cpp)

extern int host_f64;
extern uint32_t host_sbuf, host_sg[3], host_gather;
extern int host_set;
extern std::atomic<uint64_t> n_requests;

struct Svc {
    PlatChild* child;   // the running process, null when none
    int busy;           // a caller owns the slot
    size_t in_len;      // bytes waiting in inbuf
    char inbuf[8192];   // bytes read beyond the last reply line
};

Svc* svc_get();
void svc_put(Svc* v);
int svc_used();
void svc_set_limit(int n);
int svc_runtime_limit();
int child_exchange(Svc* v, const char* line, char* reply, size_t reply_size);
void child_stop(Svc* v);
// Takes the first line out of buf (in_len bytes): 1 with the reply (cut to reply_size - 1
// bytes, carriage returns at its end dropped) and the rest moved to the front; 0 when buf
// holds no line end.
int reply_take(char* buf, size_t* in_len, char* reply, size_t reply_size);
// Appends s as JSON string content at *out; writes at most 6 bytes per byte of s.
void json_esc(char** out, const char* s);
const char* attr_name(uint8_t code);

// ---------------------------------------------------------------------------------------------
// Shader table and result loading (gfx_shader_table.cpp)

extern PlatMutex cache_lock;
extern std::atomic<uint64_t> n_hits, n_keys;
extern std::atomic<int> n_bad;

GfxShader* disk_load(const uint8_t key[32], const uint8_t* iid);
// A shader from the contents of its two result files; null when either is unusable. bad is set
// when the reflection is malformed (the SPIR-V's faults are not counted).
GfxShader* shader_from_files(const char* refl, size_t refl_size, const void* spv, size_t spv_size, int* bad);
GfxShader* mem_insert(GfxShader* s);
GfxShader* mem_find(const uint8_t key[32]);
void shader_free(GfxShader* s);
int reflection_valid(const char* text, size_t n);
int spirv_complete(const void* data, size_t bytes);
void reflect_spirv(GfxShader* s);
uint32_t json_slot_mask(const char* text, const char* name);
int fmt_code(const char* name, size_t n);
const char* fmt_name(int code);   // code 1..39
int handle_slot(int kind, int separate, int cbuf_slot, uint32_t handle);

// An input file of the cache folder, as read back.
struct Inputs {
    uint8_t* buf;   // the whole file
    int stage;
    uint32_t length, c1_len;
    const uint8_t *control, *code, *c1;
    GfxShaderAnswers a;
};
// 1 when buf (n bytes) is a usable input file; the pointers then point into buf.
int in_parse(uint8_t* buf, size_t n, Inputs* in);

// ---------------------------------------------------------------------------------------------
// Lookups and translation (gfx_shader.cpp)

struct Req {
    const char* stage_name;   // "vs", "ps" or "cs"
    uint32_t length;          // code length from the control section
    uint32_t c1_len;
    const uint8_t* c1;
    uint8_t code_hash[32];
    uint8_t key[32];
    uint8_t iid[32];          // valid only when final
    int final;                // 1: key is a cache key made from iid; 0: key is provisional
};

extern std::atomic<uint64_t> n_failures, n_xlated, n_async;

int req_init(Req* r, int stage, const uint8_t* control, const uint8_t* code, uint64_t code_size, const uint8_t* c1,
             const GfxShaderAnswers* answers);
// The key that names a request's files in the cache: a final request's own; a provisional one's
// hashed with the process id, so that its files are this process's own until they move.
void request_file_key(const Req* r, uint8_t out[32]);
// Counts a failure and logs it with the key text ("-" for none).
void fail(const char* key_text, const char* reason);
// Sends the request of a translation with r's own key and loads its result; null on failure
// (logged). iid is r's identity or null for a provisional request.
GfxShader* svc_request(const Req* r, int stage, const uint8_t* control, const uint8_t* code,
                       const GfxShaderAnswers* answers, const uint8_t* iid);
// The request line (without its line end) in a new buffer; null when it cannot be had.
char* build_request(const Req* r, int stage, const uint8_t* control, const GfxShaderAnswers* answers,
                    const char* code_path);

// ---------------------------------------------------------------------------------------------
// Answer recording (gfx_shader_rec.cpp)

void ans_note(const Req* r, int stage, const uint8_t* control, const uint8_t* code, const GfxShaderAnswers* answers,
              const GfxShader* s);
// Calls visit for each whole program record of a programs-file body (all records valid so far);
// returns the bytes those records take.
size_t prg_walk(const uint8_t* body, size_t n, void (*visit)(const uint8_t* rec, void* ctx), void* ctx);

// ---------------------------------------------------------------------------------------------
// Test seam: forgets every setting read, the paths, the identity, the table, the use masks and
// the recording state, and stops the translator processes, as at process start. Only while no
// other thread uses the shader layer.
void test_reset();
void cache_test_reset();
void xlate_test_reset();
void table_test_reset();
void rec_test_reset();

}  // namespace gfx_shader_impl

// ---------------------------------------------------------------------------------------------
// The shader census of the self-test (gfx_shader_probe.cpp)

namespace gfx_shader_impl {

struct CensusEntry {
    char key[65];        // 64 hexadecimal digits
    int stage;           // GFX_STAGE_VS, _FS or _CS
    const char* c1;      // hexadecimal text inside the census
    size_t c1_len;       // bytes: half the text's length
    uint32_t local[3];   // work-group size, 1, 1, 1 when absent
    const char* source;  // the census source's text inside the census (not terminated), or null
    size_t source_len;
};

// Scans a census text (NUL-terminated) for usable entries, at most max; counts[0..2] receive the
// vertex, fragment and other entries.
int census_scan(const char* text, CensusEntry* out, int max, int counts[3]);
// The folder holding "build/v301/shaders/jobs.json", from the executable's folder upwards.
int census_root(char* root, size_t cap);
// The shader of a census entry from its code file, through gfx_shader_get; null on failure.
const GfxShader* census_shader(const char* root, const CensusEntry& e);

}  // namespace gfx_shader_impl
