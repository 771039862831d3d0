// Guest shaders translated to SPIR-V by the translator service (quil_xlate), kept in a table in
// memory and in the shader cache folder. The draw replay and the pipeline code ask for shaders
// here; what a draw tells the translator beyond the code travels in GfxShaderAnswers.
#pragma once

#include <cstddef>
#include <cstdint>

enum {
    GFX_STAGE_VS = 0,
    GFX_STAGE_TCS = 1,
    GFX_STAGE_TES = 2,
    GFX_STAGE_GS = 3,
    GFX_STAGE_FS = 4,
    GFX_STAGE_CS = 5,
};

enum { GFX_RES_UBO = 0, GFX_RES_SSBO = 1, GFX_RES_TEX = 2, GFX_RES_IMG = 3 };

enum { GFX_TYPE_FLOAT = 0, GFX_TYPE_SINT = 1, GFX_TYPE_UINT = 2 };

// Size of the NVN control section handed in with every shader.
enum { GFX_SHADER_CONTROL_SIZE = 2176 };

// Per-draw facts the translator needs that the code alone does not tell. The layout is stored in
// the input files (152 bytes).
struct GfxShaderAnswers {
    uint8_t tex_type[32];      // per texture slot: type code 1..10, 0 none
    uint8_t img_type[32];      // per image slot: type code 1..10, 0 none
    uint8_t img_format[32];    // per image slot: format code 1..39, 0 none
    uint8_t attr_type[32];     // per vertex attribute: 0 none, 1 sint, 2 uint, other float
    uint8_t frag_out_type[8];  // per colour output, coded as attr_type
    uint16_t local[3];         // compute work-group size; all zero: from the control section
    uint32_t shared_bytes;     // compute shared memory
    uint8_t depth_minus_w;     // near-is-minus-W depth (keys and records only, never the request)
    uint8_t a2c_dither;        // alpha-to-coverage with dithering
};
static_assert(sizeof(GfxShaderAnswers) == 152);
static_assert(offsetof(GfxShaderAnswers, local) == 136 && offsetof(GfxShaderAnswers, shared_bytes) == 144);
static_assert(offsetof(GfxShaderAnswers, depth_minus_w) == 148 && offsetof(GfxShaderAnswers, a2c_dither) == 149);

// One resource of a shader's reflection.
struct GfxShaderRes {
    uint16_t set;        // always 0
    uint16_t binding;    // SPIR-V binding
    int16_t slot;        // guest slot, -1 none
    uint16_t type;
    uint8_t format;      // image format code, 0 none
    uint8_t flags;
    int8_t cbuf_slot;    // guest constant buffer holding the handle or address, -1 none
    uint16_t handle;     // 32-bit-word offset of that handle or address
    uint16_t count;      // array size, at least 1
    uint8_t separate;    // 1: the texture's sampler comes from a separate handle
};

// One interface location.
struct GfxShaderIo {
    uint8_t type;     // GFX_TYPE_
    uint8_t comps;    // 1..4
    uint8_t packed;   // the variable has a Component decoration
};

// One translated shader; owned by the shader table and never changed once there.
struct GfxShader {
    GfxShader* next;
    uint8_t key[32];
    uint8_t iid[32];
    uint32_t* spirv;
    uint64_t words;
    char* reflection;          // NUL-terminated JSON text
    uint64_t reflection_size;
    int stage;
    GfxShaderRes* res[4];      // by GFX_RES_ kind, each with at least one element allocated
    int nres[4];
    uint32_t in_mask;
    uint32_t out_mask;
    GfxShaderIo in[32];
    GfxShaderIo out[32];
    uint32_t local[3];
};

// A variant for the stage-library prebuild: prio 0 met in play, 1 + category for prepared ones.
struct GfxWarmEnt {
    uint8_t iid[32];
    uint8_t stage;
    uint8_t prio;
};

// Host options of every request; only the first call counts.
void gfx_shader_set_host(int float64, unsigned sbuf_align, const uint32_t subgroup[3], unsigned gather_bits);

// Lookups. stage: GFX_STAGE_VS, _FS or _CS; code_size: bytes available at code; c1 null: the
// c1 block is the code's tail; answers may be null (not for the asynchronous forms).
const GfxShader* gfx_shader_get(int stage, const uint8_t* control, const uint8_t* code, uint64_t code_size,
                                const uint8_t* c1, const GfxShaderAnswers* answers);
const GfxShader* gfx_shader_get_async(int stage, const uint8_t* control, const uint8_t* code, uint64_t code_size,
                                      const GfxShaderAnswers* answers, int* pending);
const GfxShader* gfx_shader_await(int stage, const uint8_t* control, const uint8_t* code, uint64_t code_size,
                                  const GfxShaderAnswers* answers);
const GfxShader* gfx_shader_load_input(const uint8_t iid[32], int xlate);
const GfxShader* gfx_shader_load_private(const uint8_t iid[32], int* owned);
void gfx_shader_release_private(const GfxShader* s);
void gfx_shader_drop_memory();

// Accessors; a shader never changes, so none takes a lock.
const uint32_t* gfx_shader_spirv(const GfxShader* s, uint64_t* words);
int gfx_shader_stage(const GfxShader* s);
int gfx_shader_resources(const GfxShader* s, int kind, const GfxShaderRes** res);
uint32_t gfx_shader_slot_mask(const GfxShader* s);
uint32_t gfx_shader_inputs(const GfxShader* s, GfxShaderIo io[32]);
uint32_t gfx_shader_outputs(const GfxShader* s, GfxShaderIo io[32]);
void gfx_shader_local_size(const GfxShader* s, uint32_t local[3]);
const uint8_t* gfx_shader_key(const GfxShader* s);
const uint8_t* gfx_shader_input_id(const GfxShader* s);

// Counters.
uint64_t gfx_shader_requests();
uint64_t gfx_shader_failures();
uint64_t gfx_shader_cache_hits();
uint64_t gfx_shader_async_done();
void gfx_shader_counts(uint64_t* keys, uint64_t* translated);

// One exchange with a translator process on any slot: 1 with the reply line, 0 on failure.
int gfx_shader_raw_request(const char* line, char* reply, size_t reply_size);
// The transform-feedback word list of a vertex shader; its stride, 0 when it has none.
uint32_t gfx_shader_xfb(const uint8_t* control, uint8_t words[128]);

// Answers met in play, preparation and prewarm.
void gfx_shader_record_at(const char* keys_path);
void gfx_shader_record_flush(int force);
void gfx_shader_prepare_recorded(int threads, int procs);
int gfx_shader_prepare_seed(const char* dir, int threads, int procs);
size_t gfx_shader_warm_list(GfxWarmEnt** out);
void gfx_shader_prewarm(const uint8_t (*iids)[32], size_t n, const GfxShader** out, int threads, int procs);
