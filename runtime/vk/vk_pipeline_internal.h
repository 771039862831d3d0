// Inside the pipeline module: the module record and its set-up (vk_pipeline_setup), the pipeline
// table, its jobs and workers (vk_pipeline), libraries (vk_pipeline_gpl), the key file
// (vk_pipeline_cache), the prewarm and prebuild (vk_pipeline_warm) and the SPIR-V changes
// (vk_spirv). The tests reach these directly.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/plat.h"
#include "runtime/vk/vk_pipeline.h"

namespace vk_pipeline_impl {

constexpr size_t kPathCap = 2048;
constexpr int kMaxBindings = 128;

// ---------------------------------------------------------------------------------------------
// Module record and set-up (vk_pipeline_setup.cpp)

struct GplStats {
    uint64_t links, wlinks, dlinks, requeued, link_fail, defer, lib_n[4], lib_fail, swaps, slow, pre_used[4];
    double link_ms, link_max, lib_ms[4], lib_max[4], dlink_ms, dlink_max;
};

struct Module {
    PlatMutex lock;
    std::atomic<int32_t> ready;
    // Plain data from here on.
    VkDevice device;
    VkPipelineCache cache;
    uint32_t max_push;
    int32_t indep;
    int32_t push_stage;   // 0: the vertex set may be pushed, 4: the fragment set
    int32_t gpl;
    GplStats g;
    int32_t vs_outs_all;
    int32_t dyn_vi, dyn_clamp, dyn_poly, dyn_blend_en, dyn_blend_eq, dyn_wmask, dyn_a2c;
    int32_t f_logic_op, f_depth_clamp, f_fill_non_solid, f_dual_src;
    int32_t pv_last;
    VkShaderStageFlags sg32_stages;
    VkDynamicState dyn[32];
    uint32_t n_dyn;
    PFN_vkCmdPushDescriptorSetKHR push;
    int32_t tpl;
    PFN_vkCreateDescriptorUpdateTemplate tpl_create;
    PFN_vkDestroyDescriptorUpdateTemplate tpl_destroy;
    PFN_vkUpdateDescriptorSetWithTemplate tpl_update;
    PFN_vkCmdPushDescriptorSetWithTemplateKHR tpl_push;
    PFN_vkCmdSetVertexInputEXT set_vi;
    PFN_vkCmdSetDepthClampEnableEXT set_clamp;
    PFN_vkCmdSetPolygonModeEXT set_poly;
    PFN_vkCmdSetColorBlendEnableEXT set_blend_en;
    PFN_vkCmdSetColorBlendEquationEXT set_blend_eq;
    PFN_vkCmdSetColorWriteMaskEXT set_wmask;
    PFN_vkCmdSetAlphaToCoverageEnableEXT set_a2c;
    char cache_path[kPathCap];
    VkPipeStats stats;
};
extern Module P;
// Pipeline creation takes cache_rw shared and cache reads take it exclusively (Intel devices).
extern int32_t cache_sync;
extern PlatMutex cache_rw;

// 1 when the module is ready; the first call sets it up. 0 when there is no device.
int ensure_init();
// Every field after `ready` back to zero and `ready` cleared (P.lock held).
void module_reset();

// A descriptor layout under construction.
struct Bindings {
    uint32_t n;
    VkDescriptorSetLayoutBinding b[kMaxBindings];
    VkPipeBinding pb[kMaxBindings];
};

// One shared descriptor layout, kept until shutdown.
struct Layout {
    Layout* next;
    uint64_t hash;
    VkDescriptorSetLayout set;
    VkPipelineLayout layout;
    int32_t push;
    uint32_t n;
    VkDescriptorSetLayout set1;   // null for single-set layouts
    int32_t push1;
    uint32_t n0;                  // bindings of set 0 in a pair
    VkPipelineLayout half[2];     // per library stage, made on first use
    VkDescriptorUpdateTemplate tpl[2];
    VkPipeBinding* pb;            // n bindings, set 0 first (behind the record)
    VkDescriptorSetLayoutBinding* b;
};

// All with P.lock held.
int add_stage(Bindings* b, const GfxShader* s, uint32_t off);
int64_t bindings_sort(Bindings* b, uint64_t* h);
Layout* layout_get(Bindings* b);
Layout* layout_pair(Bindings* v, Bindings* f);
VkDescriptorUpdateTemplate make_tpl(const VkDescriptorSetLayoutBinding* b, uint32_t n, VkDescriptorSetLayout set,
                                    int push, VkPipelineLayout layout, uint32_t set_no);
// The half layout of a two-set layout for library stage 0 (vertex) or 1 (fragment); null on failure.
VkPipelineLayout half_layout(Layout* l, int stage);
void layouts_destroy();
// How many layouts exist (tests).
int layouts_count();

// The dynamic-state list for the flags (pure; the set-up calls it).
uint32_t dynamic_list(int dyn_vi, const int32_t* eds3_on, VkDynamicState out[32]);
// Which set of an independent layout may be pushed (QUIL_PUSH_STAGE).
int push_stage_of(const char* value);
// Dynamic vertex input after the setting: the device flags, the vendor and its API version.
int dyn_vertex_choice(const char* value, int has_ext, int usable, uint32_t vendor, uint32_t api, const char** why);
// Dynamic alpha to coverage after the setting and the AMD driver flag.
int dyn_a2c_choice(const char* value, int supported, int amd_sc, const char** why);

// ---------------------------------------------------------------------------------------------
// State and keys (vk_pipeline_state.cpp)

struct VtxInput {
    uint32_t n_attr, n_bind;
    VkVertexInputAttributeDescription2EXT a[32];
    VkVertexInputBindingDescription2EXT b[17];
};

int target_count(const VkPipeState* s);
void gkey_fill(const VkPipeState* s, GKey* k);
uint64_t key_hash(const void* p, size_t n);
void vertex_input(const VkPipeState* s, VtxInput* out);
int uses_src1(const VkPipeState* s);
VkBlendFactor blend_factor(unsigned nvn);
VkBlendOp blend_op(unsigned nvn);
VkCompareOp compare_op(unsigned nvn);
VkStencilOp stencil_op(unsigned nvn);
VkPolygonMode polygon_mode(unsigned nvn);
int topo_class(int prim);
VkPrimitiveTopology class_base(int cls);
// The six blend values of a blend word: src colour, dst colour, colour op, src alpha, dst alpha,
// alpha op.
void blend_values(uint64_t word, uint8_t out[6]);
// 1 when target format f can blend (optimal-tiling COLOR_ATTACHMENT_BLEND), through the cache.
int blendable(VkFormat f);
VkFormatFeatureFlags format_features(VkFormat f, int kind);
void format_features_reset();
// Hardware alpha to coverage, and whether the fragment shader dithers it.
int a2c_host(const VkPipeState* s);
int a2c_in_shader(const VkPipeState* s);
// 2 for an unsigned-integer colour format, 1 for a signed one, else 0.
int format_int_kind(VkFormat f);

// Packed-word fields.
inline uint32_t bits(uint64_t w, int lo, int n) { return (uint32_t)((w >> lo) & ((1ull << n) - 1)); }

// ---------------------------------------------------------------------------------------------
// Pipeline table, jobs and workers (vk_pipeline.cpp)

struct Job;

struct Pipe {
    Pipe* next;
    uint64_t hash;
    VkPipeInfo info;
    VkPipeBinding* bindings;
    int32_t building;
    Job* job;
    const Layout* lay;
    VkPipeline fast;
    uint8_t fast_tried;
    size_t key_size;
    uint8_t* key;   // behind the record
};

enum { Q_NONE = 0, Q_NORMAL = 1, Q_LOW = 2 };

struct Job {
    Job* next;
    Job* prev;
    Pipe* p;
    const Layout* l;
    uint32_t fs_off;
    uint8_t low;
    uint8_t prebuild;
    uint8_t demanded;
    uint8_t queue;    // Q_: which queue holds it
    int32_t worker;   // -1 while queued or held by a prewarm thread
    VkPipeState s;
    GKey k;
};

struct Workers {
    int32_t on;
    int32_t threads;
    PlatThread* thread[4];
    uint8_t prio_low[4];
    Job *head, *tail;       // normal queue
    Job *low, *low_tail;    // low queue
    uint32_t inflight;
    int32_t low_running;
    PlatCond idle;
};
extern Workers A;
extern PlatCond work_cv, done_cv;

VkPipeline graphics(const VkPipeState* s, const VkPipeInfo** info, int mode, int* pending, uint32_t wait_ms);
Pipe* pipe_find(uint64_t h, const void* key, size_t size);
Pipe* pipe_miss(const VkPipeState* s, const GKey* k, uint64_t h, int mode, int* queued);
Pipe* pipe_add(const void* key, size_t size, uint64_t h, VkPipeline pipeline, const Layout* layout,
               VkPipelineBindPoint bind_point, uint32_t vs_inputs);
VkPipeline create_graphics(const VkPipeState* s, const GKey* k, const Layout* l, uint32_t fs_off);
VkPipeline compute_create(const GfxShader* cs, const Layout* l);
void compute_key(const GfxShader* cs, uint8_t key[16]);
void job_lower(Job* j);
// A draw needs the job: it leaves the low queue, or its worker runs at normal priority.
void job_promote(Job* j);
// Queue operations (P.lock held).
void job_push(Job* j, int queue, int front);
// The optimised-build end of a job that finished (pipe workers and prewarm builders).
void job_done(Job* j, VkPipeline built);
Job* low_pop();
// Pipe workers for a CPU count.
int worker_count(int cpus);
// Frees every table entry (shutdown, P.lock held, device idle).
void pipes_destroy();
int draw_build_mode();
// The pipeline cache with cache_rw taken as pipeline creation needs it.
void cache_use_begin();
void cache_use_end();
// Shader stage of a pipeline, pinned to the subgroup size when it must be.
void stage_info(VkPipelineShaderStageCreateInfo* st, VkPipelineShaderStageRequiredSubgroupSizeCreateInfo* sg,
                VkShaderStageFlagBits stage, VkShaderModule m, const uint32_t* words, uint64_t n);
// Pipeline states shared by the optimised build and the libraries.
struct GfxStates {
    VkPipelineViewportStateCreateInfo vp;
    VkPipelineViewportDepthClipControlCreateInfoEXT clip;
    VkPipelineRasterizationStateCreateInfo rs;
    VkPipelineRasterizationProvokingVertexStateCreateInfoEXT pv;
    VkPipelineMultisampleStateCreateInfo ms;
    VkPipelineDepthStencilStateCreateInfo ds;
    VkPipelineColorBlendAttachmentState att[8];
    VkPipelineColorBlendStateCreateInfo cb;
    VkPipelineDynamicStateCreateInfo dyn;
    VkPipelineRenderingCreateInfo rendering;
    VkFormat formats[8];
    VkVertexInputBindingDescription vb[17];
    VkVertexInputAttributeDescription va[32];
    VkPipelineVertexInputStateCreateInfo vi;   // used only without dynamic vertex input
    VkPipelineInputAssemblyStateCreateInfo ia;
};
void gfx_states(const VkPipeState* s, const GKey* k, GfxStates* g);

// ---------------------------------------------------------------------------------------------
// Pipeline libraries (vk_pipeline_gpl.cpp)

struct ViKey {
    uint32_t kind, topo_class, attr_fmt[32], attr_off[32];
    uint8_t attr_bind[32], rate[17], pad[3];
};
struct PrKey {
    uint32_t kind, missing;
    const GfxShader* vs;
    uint8_t clamp, poly_mode, minus_w, pad;
    GfxShaderIo fin[32];
};
struct FsKey {
    uint32_t kind;
    uint8_t dsb, samples, a2c, pad;
    const GfxShader* fs;
};
struct FoKey {
    uint32_t kind;
    uint8_t n_color, samples, a2c, logic_op, blend_en, pad[3];
    uint32_t color[8], depth, stencil, wmask;
    uint8_t blend[8][6];
};
static_assert(sizeof(ViKey) == 316 && sizeof(PrKey) == 120 && sizeof(FsKey) == 16 && sizeof(FoKey) == 104);

struct LibJob;
struct Lib {
    Lib* next;
    uint64_t hash;
    VkPipeline pipe;
    uint32_t size;
    uint8_t pre, used, building, pad;
    LibJob* job;
    uint8_t* key;   // behind the record
};
struct LibJob {
    LibJob* next;
    Lib* b;
    int32_t kind;
    Layout* l;
    VkPipeState s;
    GKey k;
};
struct LibQueue {
    LibJob *head, *tail;
    int32_t idle, running, on;
    uint64_t waits, queued, by_worker, stolen, timeouts;
};
extern LibQueue U;

struct LibKeys {
    ViKey vi;
    PrKey pr;
    FsKey fs;
    FoKey fo;
};
void lib_keys(const VkPipeState* s, const GKey* k, LibKeys* out);
VkPipeline gpl_link(const VkPipeState* s, const GKey* k, const Layout* layout, int build, int* final);
void lib_wait(const VkPipeState* s, const GKey* k, const Layout* l, double end_ms);
VkPipeline lib_get(int kind, const VkPipeState* s, const GKey* k, const Layout* layout, const void* key, size_t size,
                   int build, int* miss);
VkPipeline lib_build(Lib* b, int kind, const VkPipeState* s, const GKey* k, const Layout* layout);
// 1 with the library the key names (its pipeline, null while building or failed).
int lib_find(const void* key, size_t size, Lib** out);
VkPipeline lib_put(uint64_t hash, const void* key, size_t size, VkPipeline pipeline, int pre, int* existed);
VkPipeline lib_create(int kind, const VkPipeState* s, const GKey* k, VkPipelineLayout layout, const void* key);
uint32_t vs_outs(const GfxShader* vs, const GfxShader* fs, GfxShaderIo io[32]);
uint32_t vs_union_missing(const VkPipeState* s, GfxShaderIo fin[32]);
// The union recorded for a vertex shader (shared lock); 0 when none.
uint32_t vs_union_read(const GfxShader* vs, GfxShaderIo io[32]);
// Union table figures: vertex shaders recorded, their locations in total.
void vs_union_stats(uint32_t* n, uint64_t* locations);
// A library job of a waiting draw for a worker (P.lock held; null when none).
LibJob* lib_job_pop();
void lib_job_run(LibJob* j);
// Drops queued library jobs (shutdown).
void lib_jobs_drop();
void libs_destroy();
void gpl_test_reset();
double now_ms();

// ---------------------------------------------------------------------------------------------
// Cache and key files (vk_pipeline_cache.cpp)

struct KeyRec {
    uint8_t vs[32];
    uint8_t fs[32];
    uint32_t has_fs;
    uint32_t pad;
    VkPipeState s;
};
static_assert(sizeof(KeyRec) == 424);

struct KeyFile {
    char path[kPathCap];
    int32_t header_ok;
    uint64_t* seen;
    uint32_t seen_cap, seen_n;
    KeyRec* pend;
    uint32_t pend_n, pend_cap;
    KeyRec* file;
    size_t file_n;
    PlatMutex io;
    int32_t loading, warm;
    uint32_t left, built, failed, promoted;
    double t0;
};
extern KeyFile K;

// The device limits a stored state must fit.
struct KeyLimits {
    VkSampleCountFlags samples;   // sample counts colour and depth targets allow
    uint32_t max_color;           // colour attachments
    uint32_t max_attr_offset;
    uint32_t max_stride;
    int have_device;              // formats are checked against the device's features
};
void key_limits(KeyLimits* out);
// Null when the record may reach Vulkan, else why it may not.
const char* key_rec_check(const KeyRec* r, const KeyLimits* lim);

uint64_t rec_hash(const KeyRec* r);
int seen_add(uint64_t h);
// The key file's contents: -1 foreign header, else the number of whole records (written to *recs,
// which the caller frees) and *torn = 1 when a partial record follows them.
long key_file_parse(const uint8_t* data, size_t n, KeyRec** recs, int* torn);
// 1 when the cache data may seed a cache of this device (header version one, same vendor,
// device and UUID).
int cache_header_ok(const uint8_t* data, size_t n, const VkPhysicalDeviceProperties* props);
// Resolves the cache path into P.cache_path.
void cache_path_resolve();
void cache_load();
void key_file_open();
void keys_note(const VkPipeState* s);
void keys_flush();
// Drops loaded records nobody prewarms (set-up, P.lock held).
void keys_unclaimed();
// One autosave step at now_ms; 1 when it saved the cache file.
int autosave_tick(uint64_t now);
void cache_destroy();
// Forgets the key file state, the library, union and prebuild counters and the settings read
// once, as at process start. Only after vk_pipeline_shutdown, with no other thread in the module.
void test_reset();

// ---------------------------------------------------------------------------------------------
// Prewarm and the stage-library prebuild (vk_pipeline_warm.cpp)

struct Prebuild {
    GfxWarmEnt* e;
    size_t n;
    std::atomic<int64_t> next;
    std::atomic<int32_t> stop;
    std::atomic<int32_t> running;
    int32_t threads;
    PlatThread* th[16];
    uint8_t clamp, poly, minus_w, samples;
    double t0;
    double ms[3];
    uint64_t built[3], have[3], fail[3], warmed[3];
    double warm_ms[3];
    uint64_t noshader, done, cs_draw;
    int32_t keep_n;
    int32_t idle;
    PlatMutex stat;
};
extern Prebuild LB;

void lb_state(const uint32_t pr_hist[16], const uint32_t fs_hist[4]);
void lb_start(const uint32_t pr_hist[16], const uint32_t fs_hist[4]);
void lb_stop();
void lb_library(const GfxShader* sh, int vertex, int keep);
void lb_report(const char* how);
void lb_warm_prepared(const char* dir);
// The prepared list: -1 when it is not one, else its entries (written to *out, freed by the caller).
long prepared_parse(const uint8_t* data, size_t n, GfxWarmEnt** out);
// Translator processes for the boot prewarm and the preparation modes.
int prewarm_processes(int cpus);
void warm_test_reset();

// ---------------------------------------------------------------------------------------------
// SPIR-V changes (vk_spirv.cpp)

uint32_t* spirv_add_outputs(const uint32_t* words, uint64_t n, uint32_t missing, const GfxShaderIo* io, uint64_t* out_n);
uint32_t* spirv_dual_source(const uint32_t* words, uint64_t n, uint64_t* out_n);
uint32_t* spirv_set(const uint32_t* words, uint64_t n, uint32_t set);
uint32_t* spirv_rebind(const uint32_t* words, uint64_t n, uint32_t off);
// The module with unused features the device may lack removed; null when nothing changed.
uint32_t* spirv_fixup(const uint32_t* words, uint64_t n, uint32_t max_clip_cull, uint64_t* out_n);
VkShaderModule make_module(const uint32_t* words, uint64_t n);
int uses_subgroup_ops(const uint32_t* words, uint64_t n);
// The values of the Binding decorations (up to max) before the first bad instruction.
int spirv_bindings(const uint32_t* words, uint64_t n, uint32_t* out, int max);

}  // namespace vk_pipeline_impl
