// Sampler builders, samplers and shader programs. Sampler parameters reach the back end when the
// game registers a sampler in a sampler pool; programs are released through the back end.
#include <cmath>
#include <cstring>

#include "runtime/kernel/kernel.h"
#include "runtime/nvn/nvn.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

namespace {

// Debug identifiers of samplers: a serial per initialisation, kept by object address (samp_t
// fills its object).
PlatMutex ids_lock;
// Guarded by ids_lock. The key is the sampler's 64-bit address, passed by pointer. The value is
// the serial itself cast to a pointer, so it must not be dereferenced or freed.
nvn_hmap ids = {nullptr, nullptr, 8, 0, 0};

// An id of 0 means "remove", so a serial of 0 is not stored and 0 stays free to mean that the
// sampler has no entry.
void set_debug_id(uint64_t sampler, uint64_t id) {
    plat_mutex_lock(&ids_lock);
    if (id)
        nvn_hm_put(&ids, &sampler, (void*)id);
    else
        nvn_hm_del(&ids, &sampler);
    plat_mutex_unlock(&ids_lock);
}

// Builder and sampler keep the same samp_par block inside different structs. Each kind of object
// therefore needs its own accessor, and the shared getters below take the block instead of the
// object.
samp_par* par_of(uint64_t builder) { return &((samp_builder_t*)builder)->p; }
const samp_par* samp_par_of(uint64_t sampler) { return &((const samp_t*)sampler)->p; }
prog_t* prog_of(uint64_t a) { return (prog_t*)a; }

// Returns a float in v0. The memcpy writes four bytes only, so the element is cleared first;
// otherwise old bits would stay above the result, whereas AArch64 zeroes them when it writes an S
// register.
void fresult(Cpu* c, float f) {
    c->v[0] = 0;
    memcpy(&c->v[0], &f, sizeof f);
}

// Float to integer as the console converts: toward zero, saturating, NaN to 0.
int64_t to_i64(float f) {
    // NaN has to be caught first: both comparisons below are false for it, and casting NaN to an
    // integer is undefined in C++.
    if (std::isnan(f)) return 0;
    // The constant rounds to 2^63 as a float, the first value that does not fit. The next float
    // below it is 2^63 - 2^39, which the cast can handle.
    if (f >= 9223372036854775807.0f) return INT64_MAX;
    if (f <= -9223372036854775808.0f) return INT64_MIN;
    return (int64_t)f;
}

// Clamps in integer arithmetic after the 64-bit conversion: 3e9 gives INT32_MAX, -2.7 gives -2 and
// NaN gives 0.
int32_t to_i32(float f) {
    int64_t v = to_i64(f);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

// Getters shared by the builder and the sampler.
void get_min_mag(const samp_par* p, Cpu* c) {
    *(int32_t*)c->x[1] = p->minf;
    *(int32_t*)c->x[2] = p->magf;
}

// The setters keep one byte of each value, so the caller gets the low 8 bits widened to 32. All
// three pointers must be writable.
void get_wrap(const samp_par* p, Cpu* c) {
    *(int32_t*)c->x[1] = p->ws;
    *(int32_t*)c->x[2] = p->wt;
    *(int32_t*)c->x[3] = p->wr;
}

// The two limits go out through pointers, unlike the single-float getters, which answer in v0
// through fresult.
void get_lod_clamp(const samp_par* p, Cpu* c) {
    *(float*)c->x[1] = p->lod_min;
    *(float*)c->x[2] = p->lod_max;
}

void get_compare(const samp_par* p, Cpu* c) {
    *(int32_t*)c->x[1] = p->cmp_mode;
    *(int32_t*)c->x[2] = p->cmp_func;
}

// A raw copy of the four floats, with no conversion, so the bit patterns set by SetBorderColor
// come back unchanged.
void get_border(const samp_par* p, Cpu* c) { memcpy((void*)c->x[1], p->border, sizeof p->border); }

// The colour is stored only as floats, so integers come back through a conversion. 16777217 is
// stored as 16777216.0 and reads back as 16777216; INT32_MAX rounds up to 2^31 and saturates back
// to INT32_MAX.
void get_border_i(const samp_par* p, Cpu* c) {
    int32_t* o = (int32_t*)c->x[1];
    for (int i = 0; i < 4; i++) o[i] = to_i32(p->border[i]);
}

// Keeps the low 32 bits of the 64-bit conversion, so a negative float wraps: -1.0 becomes
// 0xffffffff.
void get_border_ui(const samp_par* p, Cpu* c) {
    uint32_t* o = (uint32_t*)c->x[1];
    for (int i = 0; i < 4; i++) o[i] = (uint32_t)to_i64(p->border[i]);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sampler builder

void nvnp_nvnSamplerBuilderSetDefaults(Cpu* c) {
    // The braces fill samp_par by position, so this list must follow the field order of the
    // struct. The builder's device lies outside the block and keeps its value.
    NVN_CALLED();
    *par_of(c->x[0]) = {4, 1, 1, 1, 1, 0, 2, 0, -1000.0f, 1000.0f, 0.0f, 1.0f, {0, 0, 0, 0}, 0.0f};
}

// The device sits beside the parameter block. nvnSamplerInitialize copies the block alone, so the
// device is not carried into the sampler.
void nvnp_nvnSamplerBuilderSetDevice(Cpu* c) {
    NVN_CALLED();
    ((samp_builder_t*)c->x[0])->dev = c->x[1];
}

void nvnp_nvnSamplerBuilderGetDevice(Cpu* c) {
    NVN_CALLED();
    c->x[0] = ((const samp_builder_t*)c->x[0])->dev;
}

void nvnp_nvnSamplerBuilderSetMinMagFilter(Cpu* c) {
    NVN_CALLED();
    samp_par* p = par_of(c->x[0]);
    p->minf = (uint8_t)c->x[1];
    p->magf = (uint8_t)c->x[2];
}

void nvnp_nvnSamplerBuilderSetWrapMode(Cpu* c) {
    NVN_CALLED();
    samp_par* p = par_of(c->x[0]);
    p->ws = (uint8_t)c->x[1];
    p->wt = (uint8_t)c->x[2];
    p->wr = (uint8_t)c->x[3];
}

// Float arguments are numbered apart from the integer ones: the builder is in x0, and the first
// float is still index 0.
void nvnp_nvnSamplerBuilderSetLodClamp(Cpu* c) {
    NVN_CALLED();
    samp_par* p = par_of(c->x[0]);
    p->lod_min = nvn_farg(c, 0);
    p->lod_max = nvn_farg(c, 1);
}

void nvnp_nvnSamplerBuilderSetLodBias(Cpu* c) {
    NVN_CALLED();
    par_of(c->x[0])->lod_bias = nvn_farg(c, 0);
}

void nvnp_nvnSamplerBuilderSetMaxAnisotropy(Cpu* c) {
    NVN_CALLED();
    par_of(c->x[0])->aniso = nvn_farg(c, 0);
}

void nvnp_nvnSamplerBuilderSetLodSnap(Cpu* c) {
    NVN_CALLED();
    par_of(c->x[0])->lod_snap = nvn_farg(c, 0);
}

void nvnp_nvnSamplerBuilderSetCompare(Cpu* c) {
    NVN_CALLED();
    samp_par* p = par_of(c->x[0]);
    p->cmp_mode = (uint8_t)c->x[1];
    p->cmp_func = (uint8_t)c->x[2];
}

void nvnp_nvnSamplerBuilderSetBorderColor(Cpu* c) {
    NVN_CALLED();
    memcpy(par_of(c->x[0])->border, (const void*)c->x[1], 16);
}

// Reads the components as signed: the bits 0xffffffff become -1.0 here but 4294967296.0 in the
// unsigned variant. Integers up to 2^24 in magnitude convert exactly.
void nvnp_nvnSamplerBuilderSetBorderColori(Cpu* c) {
    NVN_CALLED();
    const int32_t* v = (const int32_t*)c->x[1];
    for (int i = 0; i < 4; i++) par_of(c->x[0])->border[i] = (float)v[i];
}

void nvnp_nvnSamplerBuilderSetBorderColorui(Cpu* c) {
    NVN_CALLED();
    const uint32_t* v = (const uint32_t*)c->x[1];
    for (int i = 0; i < 4; i++) par_of(c->x[0])->border[i] = (float)v[i];
}

void nvnp_nvnSamplerBuilderSetReductionFilter(Cpu* c) {
    NVN_CALLED();
    uint32_t r = (uint32_t)c->x[1];
    // Tested on the 32-bit value before it is cut to a byte; otherwise 256 would be stored as 0.
    // As the type is unsigned, a negative argument fails the test too.
    if (r > 2) rt_fatal("nvn: invalid sampler reduction %u", r);
    par_of(c->x[0])->reduction = (uint8_t)r;
}

// Generates one set of getters per object kind; "of" is the accessor that turns x0 into the
// parameter block. Results leave in three ways: groups through the pointers in x1 and up, single
// floats in v0, and the reduction filter in x0. A getter added here appears for both builder and
// sampler.
#define NVN_SAMPLER_GETTERS(prefix, of)                                      \
    void nvnp_##prefix##GetMinMagFilter(Cpu* c) {                            \
        NVN_CALLED();                                                        \
        get_min_mag(of(c->x[0]), c);                                         \
    }                                                                        \
    void nvnp_##prefix##GetWrapMode(Cpu* c) {                                \
        NVN_CALLED();                                                        \
        get_wrap(of(c->x[0]), c);                                            \
    }                                                                        \
    void nvnp_##prefix##GetLodClamp(Cpu* c) {                                \
        NVN_CALLED();                                                        \
        get_lod_clamp(of(c->x[0]), c);                                       \
    }                                                                        \
    void nvnp_##prefix##GetCompare(Cpu* c) {                                 \
        NVN_CALLED();                                                        \
        get_compare(of(c->x[0]), c);                                         \
    }                                                                        \
    void nvnp_##prefix##GetBorderColor(Cpu* c) {                             \
        NVN_CALLED();                                                        \
        get_border(of(c->x[0]), c);                                          \
    }                                                                        \
    void nvnp_##prefix##GetBorderColori(Cpu* c) {                            \
        NVN_CALLED();                                                        \
        get_border_i(of(c->x[0]), c);                                        \
    }                                                                        \
    void nvnp_##prefix##GetBorderColorui(Cpu* c) {                           \
        NVN_CALLED();                                                        \
        get_border_ui(of(c->x[0]), c);                                       \
    }                                                                        \
    void nvnp_##prefix##GetLodBias(Cpu* c) {                                 \
        NVN_CALLED();                                                        \
        fresult(c, of(c->x[0])->lod_bias);                                   \
    }                                                                        \
    void nvnp_##prefix##GetMaxAnisotropy(Cpu* c) {                           \
        NVN_CALLED();                                                        \
        fresult(c, of(c->x[0])->aniso);                                      \
    }                                                                        \
    void nvnp_##prefix##GetReductionFilter(Cpu* c) {                         \
        NVN_CALLED();                                                        \
        c->x[0] = of(c->x[0])->reduction;                                    \
    }
NVN_SAMPLER_GETTERS(nvnSamplerBuilder, par_of)
NVN_SAMPLER_GETTERS(nvnSampler, samp_par_of)
#undef NVN_SAMPLER_GETTERS

void nvnp_nvnSamplerBuilderGetLodSnap(Cpu* c) {
    NVN_CALLED();
    // Stands outside the macro, so it exists for the builder only, although the value is copied
    // into the sampler with the rest of the block.
    fresult(c, par_of(c->x[0])->lod_snap);
}

// ---------------------------------------------------------------------------------------------
// Sampler

void nvnp_nvnSamplerInitialize(Cpu* c) {
    NVN_CALLED();
    samp_t* s = (samp_t*)c->x[0];
    s->magic = MAGIC_SMP;
    // Copied by value, so the builder can be changed or reused afterwards without affecting this
    // sampler.
    s->p = *par_of(c->x[1]);
    set_debug_id(c->x[0], nvn_new_serial());
    c->x[0] = 1;
}

void nvnp_nvnSamplerFinalize(Cpu* c) {
    NVN_CALLED();
    ((samp_t*)c->x[0])->magic = 0;
    // Drops the map entry, so that an address reused for something else does not report the old
    // serial.
    set_debug_id(c->x[0], 0);
}

void nvnp_nvnSamplerCompare(Cpu* c) {
    NVN_CALLED();
    // Compares the blocks byte by byte, not field by field: 0.0 and -0.0 count as different. Magic
    // and debug ID are left out, so two samplers made from the same builder settings compare
    // equal.
    c->x[0] = memcmp(samp_par_of(c->x[0]), samp_par_of(c->x[1]), sizeof(samp_par)) == 0;
}

// The serial of the sampler's initialisation; 0 for a sampler that is not initialised.
void nvnp_nvnSamplerGetDebugID(Cpu* c) {
    NVN_CALLED();
    // The lookup needs the address of a key, and x0 is about to be overwritten with the result.
    // The shared lock lets lookups run side by side while set_debug_id takes the lock exclusively.
    uint64_t key = c->x[0];
    plat_mutex_lock_shared(&ids_lock);
    c->x[0] = (uint64_t)nvn_hm_get(&ids, &key);
    plat_mutex_unlock_shared(&ids_lock);
}

// ---------------------------------------------------------------------------------------------
// Programs

int prog_set_shaders(prog_t* p, int count, const NVNshaderData* data) {
    // The unsigned cast also rejects negative counts, since -1 becomes 4294967295. Null data is
    // accepted only with a count of 0. A refusal returns before the program is touched, so its
    // earlier shaders stay in force.
    if ((unsigned)count > 6 || (!data && count)) {
        rt_log("nvn: ProgramSetShaders with %d stages at %p", count, (const void*)data);
        return 0;
    }
    // A non-zero serial means that shaders were set before. The release must come first, while the
    // program still holds its old serial and stage data.
    if (p->serial) gfx_backend()->program_release(p);
    p->serial = 0;
    p->nstage = (uint32_t)count;
    // With a count of 0 data may be null, which memcpy does not allow. Entries past count keep old
    // contents, so readers must stop at nstage.
    if (count) memcpy(p->sd, data, sizeof(NVNshaderData) * count);
    // Assigned last, once the stages are in place. An empty program gets a serial as well.
    p->serial = nvn_new_serial();
    if (rt_trace & RT_TRACE_GFX)
        rt_log("nvn: ProgramSetShaders %p n=%d data0=%#llx", (void*)p, count, (unsigned long long)(count ? data[0].data : 0));
    return 1;
}

void nvnp_nvnProgramInitialize(Cpu* c) {
    NVN_CALLED();
    // The memory is treated as fresh and overwritten without a release, so a program that has
    // shaders must be finalized before it is initialized again.
    prog_t* p = prog_of(c->x[0]);
    *p = {};
    p->magic = MAGIC_PROG;
    c->x[0] = 1;
}

void nvnp_nvnProgramFinalize(Cpu* c) {
    NVN_CALLED();
    prog_t* p = prog_of(c->x[0]);
    if (p->serial) gfx_backend()->program_release(p);
    // With the serial cleared, a second finalize does not release again.
    p->serial = 0;
    p->magic = 0;
}

void nvnp_nvnProgramSetShaders(Cpu* c) {
    NVN_CALLED();
    // The call runs between kern_core_away and kern_core_back. Refusals come back as a return
    // value, so they reach kern_core_back too.
    int away = kern_core_away();
    int ok = prog_set_shaders(prog_of(c->x[0]), (int)(int32_t)c->x[1], (const NVNshaderData*)c->x[2]);
    kern_core_back(&away);
    c->x[0] = (uint64_t)ok;
}

void nvnp_nvnProgramSetShadersExt(Cpu* c) {
    NVN_CALLED();
    int count = (int)(int32_t)c->x[1];
    const shader_data_ext* ext = (const shader_data_ext*)c->x[2];
    int away = kern_core_away();
    int ok = 0;
    // The same test as in prog_set_shaders, needed here because the loop below reads ext and fills
    // the six-entry array before that function is called.
    if ((unsigned)count > 6 || (!ext && count)) {
        rt_log("nvn: ProgramSetShadersExt with %d stages at %p", count, (const void*)ext);
    } else {
        NVNshaderData sd[6];
        for (int i = 0; i < count; i++) {
            // Only data and control are passed on, so a non-zero value in this field is reported
            // instead of being dropped silently.
            if (ext[i].reserved)
                rt_fatal("nvn: ProgramSetShadersExt: unknown non-zero field %#llx in stage %d",
                         (unsigned long long)ext[i].reserved, i);
            sd[i] = {ext[i].data, ext[i].control};
        }
        // sd is a local array; this works because prog_set_shaders copies the entries and keeps no
        // pointer to them.
        ok = prog_set_shaders(prog_of(c->x[0]), count, sd);
    }
    kern_core_back(&away);
    c->x[0] = (uint64_t)ok;
}

void nvnp_nvnProgramGetSubtileSize(Cpu*) {
    NVN_CALLED();
    rt_fatal("nvn: nvnProgramGetSubtileSize: signature not identified");
}
