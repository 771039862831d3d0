// --probe-nvn: the NVN layer in isolation on the null back end. Creates every kind of NVN object
// as the game does, records a command buffer holding every kind of host command record and parses
// it back, lets the null back end execute a small stream, resolves every procedure name, and runs
// two procedures without a body in child processes.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/nvn/nvn.h"
#include "platform/plat.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/svc.h"

namespace {

// Collects all checks of the run. A failed check does not stop the probe, so code after one must
// still cope with bad values; check returns whether it passed.
ProbeTally tally;
// What the summary reports, counted as the checks run.
int n_objects, n_ops, n_effects, n_resolved, n_fatal;
// The one register file shared by all calls made from this process; values that a call leaves in
// it, such as x[30], are there for the next one.
Cpu cpu;

// Calls a procedure body with integer arguments in x0.. and float arguments in v0..; returns x0.
uint64_t call(GuestFn fn, std::initializer_list<uint64_t> xs, std::initializer_list<float> fs = {}) {
    return nvn_call(&cpu, fn, xs, fs);
}

// Results are C bools, so just the low byte is compared; 1 is the one value accepted as true.
bool yes(uint64_t r) { return (uint8_t)r == 1; }
bool no(uint64_t r) { return (uint8_t)r == 0; }
template <class T>
uint64_t A(T* p) {
    return (uint64_t)p;
}

// NVN objects, the sizes the guest allocates.
alignas(16) uint8_t dev[NVN_SIZE_DEVICE], devb[64], pool[256], gpool[256], vpool[256], spool[256], poolb[64];
// Raw bytes stand in for the game's own objects; as<T> views them as the layer's structs when a
// check looks inside.
alignas(16) uint8_t buf[48], gbuf[48], bufb[64], tex1[128], tex2[128], tex3[128], texb[128], view[16], sview[16],
    sview2[16];
alignas(16) uint8_t tp[32], tp2[32], samp[48], sampb[96], sp[32], sp2[32], syncs[64], sync2[64], sync3[64], ev[64],
    ev2[64], evb[32];
// win is never initialised, since it serves only the WindowFinalize check. cmd and cmd2 are reused
// for several recordings.
alignas(16) uint8_t queue[NVN_SIZE_QUEUE], queueb[64], win[384], prog[192], cmd[160], cmd2[160];

// Storage of `pool`, 0x40000 bytes. The pool is CPU-visible, so offset n of the pool is pmem + n
// and the checks can read results directly.
uint8_t* pmem;
// Storage of gpool, 0x20000 bytes. The pool itself is placed in the GPU window, so its addresses
// are not gmem + n.
uint8_t* gmem;

template <class T>
T* as(uint8_t* o) {
    return (T*)o;
}

uint64_t pool_at(uint8_t* o, uint64_t storage, uint64_t size, uint32_t flags) {
    // The defaults come first because they wipe the whole builder, device included. poolb keeps
    // the last settings, and device_and_pools later initialises vpool again from them.
    call(nvnp_nvnMemoryPoolBuilderSetDefaults, {A(poolb)});
    call(nvnp_nvnMemoryPoolBuilderSetDevice, {A(poolb), A(dev)});
    call(nvnp_nvnMemoryPoolBuilderSetStorage, {A(poolb), storage, size});
    call(nvnp_nvnMemoryPoolBuilderSetFlags, {A(poolb), flags});
    return call(nvnp_nvnMemoryPoolInitialize, {A(o), A(poolb)});
}

uint64_t map_virtual(std::initializer_list<nvn_mapping_t> rq) {
    // Holds at most four requests; a longer list needs a larger array.
    static nvn_mapping_t r[4];
    int n = 0;
    for (const nvn_mapping_t& m : rq) r[n++] = m;
    return call(nvnp_nvnMemoryPoolMapVirtual, {A(vpool), (uint64_t)n, A(r)});
}

// Leaves the description in texb, where the size, class and initialise calls pick it up; each call
// here replaces the one before.
void tex_builder(int32_t format, int w, int h, int levels, uint64_t offset) {
    call(nvnp_nvnTextureBuilderSetDevice, {A(texb), A(dev)});
    call(nvnp_nvnTextureBuilderSetDefaults, {A(texb)});
    call(nvnp_nvnTextureBuilderSetTarget, {A(texb), (uint64_t)NVN_TEXTURE_TARGET_2D});
    call(nvnp_nvnTextureBuilderSetSize2D, {A(texb), (uint64_t)w, (uint64_t)h});
    call(nvnp_nvnTextureBuilderSetLevels, {A(texb), (uint64_t)levels});
    call(nvnp_nvnTextureBuilderSetFormat, {A(texb), (uint64_t)format});
    call(nvnp_nvnTextureBuilderSetStorage, {A(texb), A(pool), offset});
}

bool in_window(const void* p) { return gfx_in_gpu_window((uint64_t)p); }

// ---------------------------------------------------------------------------------------------
// Object cases

void device_and_pools() {
    call(nvnp_nvnDeviceBuilderSetDefaults, {A(devb)});
    tally.check(yes(call(nvnp_nvnDeviceInitialize, {A(dev), A(devb)})), "DeviceInitialize");
    int32_t major = 0, minor = 0;
    // Query 0 is checked as the major and query 1 as the minor version.
    call(nvnp_nvnDeviceGetInteger, {A(dev), 0, A(&major)});
    call(nvnp_nvnDeviceGetInteger, {A(dev), 1, A(&minor)});
    tally.check(major == 55 && minor >= 15, "device ABI %d.%d", major, minor);

    pmem = (uint8_t*)mem_kernel_alloc(0x40000, 4096);
    gmem = (uint8_t*)mem_kernel_alloc(0x20000, 4096);
    // pool, pmem and the objects made here stay alive for all later groups.
    tally.check(yes(pool_at(pool, A(pmem), 0x40000, 0x24)), "CPU-visible pool");
    const pool_t* p = as<pool_t>(pool);
    tally.check(p->magic == 0x4C4F4F50 && p->mem == pmem && p->size == 0x40000, "pool fields");
    tally.check(call(nvnp_nvnMemoryPoolGetFlags, {A(pool)}) == 0x24, "pool flags");
    // A pool with a CPU view has a single address for both sides; compare gpool below, where the
    // two calls differ.
    tally.check(call(nvnp_nvnMemoryPoolMap, {A(pool)}) == A(pmem) &&
                    call(nvnp_nvnMemoryPoolGetBufferAddress, {A(pool)}) == A(pmem),
                "pool map and address are the guest storage");
    tally.check(call(nvnp_nvnMemoryPoolGetSize, {A(pool)}) == 0x40000, "pool size");
    // The second lookup starts inside the pool, but 0x3FFF8 + 0x10 = 0x40008 passes its end at
    // 0x40000, so it must find nothing.
    tally.check(nvn_pool_find(A(pmem) + 0x100, 0x200) == p && !nvn_pool_find(A(pmem) + 0x3FFF8, 0x10), "pool index");

    // The three refused cases share spool, because a failed Initialize leaves it not live. Each
    // breaks one rule: no storage, two exclusive flags, a size that is not a multiple of 64 KiB.
    tally.check(no(pool_at(spool, 0, 0x10000, NVN_MEMORY_POOL_FLAGS_CPU_CACHED)), "a pool without storage is refused");
    tally.check(no(pool_at(spool, A(gmem), 0x20000, 0x300)), "PHYSICAL | VIRTUAL is refused");
    tally.check(no(pool_at(spool, A(gmem), 0x1800, 0x101)), "a physical pool of 0x1800 bytes is refused");

    tally.check(yes(pool_at(gpool, A(gmem), 0x20000, 0x121)), "physical pool");
    const pool_t* g = as<pool_t>(gpool);
    // Without CPU access mem becomes a window address, while game_mem still points at the storage.
    tally.check(in_window(g->mem) && g->game_mem == gmem && g->span == 0x20000,
                "physical pool placed in the GPU window");
    tally.check(call(nvnp_nvnMemoryPoolMap, {A(gpool)}) == 0, "a CPU_NO_ACCESS pool has no CPU view");
    tally.check(call(nvnp_nvnMemoryPoolGetBufferAddress, {A(gpool)}) == A(g->mem), "GPU address of the physical pool");
    tally.check(yes(pool_at(vpool, 0, 0x40000, 0x201)), "virtual pool");
    // The entry without a source pool is a request to unmap the same 64 KiB.
    nvn_mapping_t map = {A(gpool), 0, 0x10000, 0x10000, 0, 0}, unmap = {0, 0, 0x10000, 0x10000, 0, 0};
    tally.check(yes(map_virtual({map})), "map 64 KiB into the virtual pool");
    tally.check(yes(map_virtual({map, unmap})), "map then unmap");
    // In order: an offset of 0x100 that is not 64 KiB aligned; a range ending at 0x30000 + 0x20000
    // = 0x50000, past the end of both pools; and a source that is not a physical pool.
    const nvn_mapping_t bad[3] = {{A(gpool), 0, 0x100, 0x10000, 0, 0},
                                  {A(gpool), 0, 0x30000, 0x20000, 0, 0},
                                  {A(pool), 0, 0, 0x10000, 0, 0}};
    // Sent one at a time, since a single bad request refuses the whole list and would hide the
    // others. The message is what a failed check prints.
    for (int i = 0; i < 3; i++) tally.check(no(map_virtual({bad[i]})), "invalid mapping request %d accepted", i);

    // Saved before Finalize, which resets mem to the game's storage, null in the case of a virtual
    // pool.
    uint8_t* vmem = as<pool_t>(vpool)->mem;
    call(nvnp_nvnMemoryPoolFinalize, {A(vpool)});
    tally.check(as<pool_t>(vpool)->magic == 0 && !in_window(as<pool_t>(vpool)->mem), "virtual pool finalized");
    // poolb still describes the virtual pool. Placement is first fit and nothing was placed in
    // between, so the hole just freed must be chosen again.
    tally.check(yes(call(nvnp_nvnMemoryPoolInitialize, {A(vpool), A(poolb)})) && as<pool_t>(vpool)->mem == vmem,
                "the freed window range is reused");
    call(nvnp_nvnMemoryPoolFinalize, {A(vpool)});
}

void buffers() {
    call(nvnp_nvnBufferBuilderSetDevice, {A(bufb), A(dev)});
    call(nvnp_nvnBufferBuilderSetDefaults, {A(bufb)});
    // 0x200 bytes at offset 0x100, so the address must come out as pmem + 0x100.
    call(nvnp_nvnBufferBuilderSetStorage, {A(bufb), A(pool), 0x100, 0x200});
    tally.check(yes(call(nvnp_nvnBufferInitialize, {A(buf), A(bufb)})), "BufferInitialize");
    tally.check(call(nvnp_nvnBufferGetAddress, {A(buf)}) == A(pmem) + 0x100 &&
                    call(nvnp_nvnBufferMap, {A(buf)}) == A(pmem) + 0x100,
                "buffer address and map are the pool storage plus the offset");
    tally.check(call(nvnp_nvnBufferGetSize, {A(buf)}) == 0x200 &&
                    call(nvnp_nvnBufferGetMemoryOffset, {A(buf)}) == 0x100 &&
                    call(nvnp_nvnBufferGetMemoryPool, {A(buf)}) == A(pool),
                "buffer size, offset and pool");
    // Flushes exactly the whole buffer, the largest range accepted; one byte more would end the
    // probe through rt_fatal.
    call(nvnp_nvnBufferFlushMappedRange, {A(buf), 0, 0x200});
    // 0x3FF00 + 0x200 = 0x40100, which is 0x100 past the end of the pool.
    call(nvnp_nvnBufferBuilderSetStorage, {A(bufb), A(pool), 0x3FF00, 0x200});
    tally.check(no(call(nvnp_nvnBufferInitialize, {A(buf), A(bufb)})), "a buffer past the end of its pool is refused");
    // Valid settings again, so that Finalize is tested on a buffer that was properly initialised.
    call(nvnp_nvnBufferBuilderSetStorage, {A(bufb), A(pool), 0x100, 0x200});
    call(nvnp_nvnBufferInitialize, {A(buf), A(bufb)});
    call(nvnp_nvnBufferFinalize, {A(buf)});
    tally.check(as<buf_t>(buf)->magic == 0, "BufferFinalize clears the object");
    // gpool has to be live still. Its buffers have a GPU address but no CPU one, so Map and
    // GetAddress must disagree.
    call(nvnp_nvnBufferBuilderSetStorage, {A(bufb), A(gpool), 0x1000, 0x400});
    tally.check(yes(call(nvnp_nvnBufferInitialize, {A(gbuf), A(bufb)})), "buffer in a GPU-window pool");
    tally.check(call(nvnp_nvnBufferMap, {A(gbuf)}) == 0 &&
                    call(nvnp_nvnBufferGetAddress, {A(gbuf)}) == A(as<pool_t>(gpool)->mem) + 0x1000,
                "a GPU-window buffer has no CPU view and a window address");
}

void storage_sizes() {
    // Expected sizes by format, dimensions and level count. No texture is created from them: the
    // size is a pure query on the builder.
    static const struct {
        int32_t format, width, height, levels;
        uint64_t size;
    } rows[4] = {{37, 40, 9, 6, 0x1800}, {37, 40, 128, 8, 0x9400}, {72, 160, 160, 8, 0xE000}, {72, 160, 516, 10, 0x36400}};
    for (const auto& r : rows) {
        tex_builder(r.format, r.width, r.height, r.levels, 0);
        uint64_t size = call(nvnp_nvnTextureBuilderGetStorageSize, {A(texb)});
        tally.check(size == r.size, "storage size of %#x %dx%d: %llu, expected %llu", r.format, r.width, r.height,
                    (unsigned long long)size, (unsigned long long)r.size);
        tally.check(call(nvnp_nvnTextureBuilderGetStorageAlignment, {A(texb)}) == 512, "storage alignment");
        n_objects += 2;
    }
}

void textures_and_views() {
    // tex1 occupies 0x9400 bytes from offset 0x1000. record_all and the payload checks use it
    // again, with its width of 40 and height of 128.
    tex_builder(37, 40, 128, 8, 0x1000);
    tally.check(yes(call(nvnp_nvnTextureInitialize, {A(tex1), A(texb)})), "TextureInitialize");
    const tex_t* t1 = as<tex_t>(tex1);
    // The serial must not be 0, because serial_of uses 0 for a missing texture.
    tally.check(t1->magic == 0x584554 && t1->serial && t1->mem == pmem + 0x1000 && t1->L.size == 0x9400,
                "texture fields");
    tally.check(call(nvnp_nvnTextureGetWidth, {A(tex1)}) == 40 && call(nvnp_nvnTextureGetHeight, {A(tex1)}) == 128 &&
                    call(nvnp_nvnTextureGetDepth, {A(tex1)}) == 1 &&
                    call(nvnp_nvnTextureGetStorageSize, {A(tex1)}) == 0x9400,
                "texture queries");
    // texb still describes tex1 here, so this comparison has to come before the next tex_builder
    // call.
    tally.check(
        call(nvnp_nvnTextureGetStorageClass, {A(tex1)}) == call(nvnp_nvnTextureBuilderGetStorageClass, {A(texb)}),
        "storage class");
    tex_t copy = {};
    // The table fills a copy for the caller; the equal serial proves that it is tex1 and not some
    // other texture found at that address.
    tally.check(nvn_tex_live_at(A(pmem) + 0x1000, &copy) == 1 && copy.serial == t1->serial,
                "the live texture table resolves the storage");

    tex_builder(72, 160, 160, 8, 0x10000);
    tally.check(yes(call(nvnp_nvnTextureInitialize, {A(tex2), A(texb)})), "BC3 texture");
    tally.check(call(nvnp_nvnTextureGetStorageSize, {A(tex2)}) == 0xE000, "BC3 160x160 storage size");
    tally.check(
        call(nvnp_nvnTextureCompare, {A(tex1), A(tex1)}) == 1 && call(nvnp_nvnTextureCompare, {A(tex1), A(tex2)}) == 0,
        "TextureCompare");

    // A single small level, so that the packaged data fits the 4096-byte block below.
    tex_builder(37, 4, 4, 1, 0x20000);
    uint64_t size = call(nvnp_nvnTextureBuilderGetStorageSize, {A(texb)});
    tally.check(size >= 1 && size <= 4096, "packaged texture size %llu", (unsigned long long)size);
    static uint8_t block[4096];
    // 7 is odd, so the pattern runs through all 256 byte values before it repeats, and a copy from
    // a wrong offset does not match by chance: bytes 36 and 37 are 255 and 6.
    for (int i = 0; i < 4096; i++) block[i] = (uint8_t)(7 * i + 3);
    // The pointer has to be set before TextureInitialize, which does the copying.
    call(nvnp_nvnTextureBuilderSetPackagedTextureData, {A(texb), A(block)});
    tally.check(call(nvnp_nvnTextureBuilderGetPackagedTextureData, {A(texb)}) == A(block), "packaged data pointer");
    tally.check(yes(call(nvnp_nvnTextureInitialize, {A(tex3), A(texb)})), "packaged texture");
    // The size is tested again because a failed check above does not stop the run, and memcmp must
    // not read past the block.
    tally.check(size <= 4096 && memcmp(pmem + 0x20000, block, size) == 0, "packaged data copied into the pool storage");

    // The getter must return the two numbers in the order in which they were set: first layer 2,
    // count 4.
    int32_t a = 0, b = 0;
    call(nvnp_nvnTextureViewSetDefaults, {A(view)});
    call(nvnp_nvnTextureViewSetLevels, {A(view), 1, 3});
    call(nvnp_nvnTextureViewSetLayers, {A(view), 2, 4});
    tally.check(yes(call(nvnp_nvnTextureViewGetLayers, {A(view), A(&a), A(&b)})) && a == 2 && b == 4, "view layers");
    // Back to layer 0, so that the offset below comes from the level alone.
    call(nvnp_nvnTextureViewSetLayers, {A(view), 0, 1});
    // Level 0 packed tightly would take 40 * 4 * 128 = 0x5000 bytes. 0x6000 is 192 * 128, so the
    // offset has to include the padding of each row.
    tally.check(call(nvnp_nvnTextureGetViewOffset, {A(tex1), A(view)}) == 0x6000,
                "offset of level 1 of the RGBA8 40x128 texture");
    tally.check(call(nvnp_nvnTextureGetViewOffset, {A(tex1), 0}) == 0, "no view, no offset");
    // -1 is not a mode, so a getter that wrote nothing would be noticed. For a default view it
    // must return false and still store 0.
    int32_t mode = -1;
    call(nvnp_nvnTextureViewSetDefaults, {A(sview)});
    tally.check(no(call(nvnp_nvnTextureViewGetDepthStencilMode, {A(sview), A(&mode)})) && mode == 0,
                "default view depth-stencil mode");
    // view selects levels from 1 on, while sview has the defaults.
    tally.check(call(nvnp_nvnTextureViewCompare, {A(sview), A(view)}) == 0, "views with other levels compare unequal");
    call(nvnp_nvnTextureViewSetDefaults, {A(sview2)});
    call(nvnp_nvnTextureViewSetDepthStencilMode, {A(sview), 1});
    // Reset, so that the value left by the first query cannot satisfy this check.
    mode = -1;
    tally.check(yes(call(nvnp_nvnTextureViewGetDepthStencilMode, {A(sview), A(&mode)})) && mode == 1,
                "view depth-stencil mode STENCIL");
    tally.check(call(nvnp_nvnTextureViewCompare, {A(sview), A(sview2)}) == 0,
                "a STENCIL view differs from a default one");
    call(nvnp_nvnTextureViewSetDepthStencilMode, {A(sview2), 1});
    tally.check(call(nvnp_nvnTextureViewCompare, {A(sview), A(sview2)}) == 1, "two STENCIL views compare equal");
    // The mask looks at bits 0, 5, 6 and 7 and expects 5 and 6 set; bits 1 to 4 are not judged.
    tally.check((sview[0] & 0xE1) == 0x60, "STENCIL view bits");

    tally.check(yes(call(nvnp_nvnTexturePoolInitialize, {A(tp), A(pool), 0x30000, 16})), "texture pool");
    // Entry 3 of the 16 in the pool. Nothing is checked here beyond the call coming back.
    call(nvnp_nvnTexturePoolRegisterTexture, {A(tp), 3, A(tex1), 0});
    // Finalizing must also take the texture out of the live table. tex1 and tex2 stay live, as the
    // recordings refer to them.
    call(nvnp_nvnTextureFinalize, {A(tex3)});
    tally.check(as<tex_t>(tex3)->magic == 0 && !nvn_tex_live_at(A(pmem) + 0x20000, &copy), "TextureFinalize");
}

void samplers() {
    call(nvnp_nvnSamplerBuilderSetDevice, {A(sampb), A(dev)});
    call(nvnp_nvnSamplerBuilderSetDefaults, {A(sampb)});
    // 99 is none of the expected values, so a getter that leaves an output unwritten fails the
    // check.
    int32_t mn = 99, mg = 99, s = 99, t = 99, r = 99;
    call(nvnp_nvnSamplerBuilderGetMinMagFilter, {A(sampb), A(&mn), A(&mg)});
    call(nvnp_nvnSamplerBuilderGetWrapMode, {A(sampb), A(&s), A(&t), A(&r)});
    tally.check(mn == 4 && mg == 1 && s == 1 && t == 1 && r == 1, "sampler defaults are the GL ones");

    // These fractions and the ones below are exact in binary, so the checks may compare floats
    // with ==.
    static const float border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    call(nvnp_nvnSamplerBuilderSetMinMagFilter, {A(sampb), 5, 0});
    // Three different wrap modes, so that swapped axes show up.
    call(nvnp_nvnSamplerBuilderSetWrapMode, {A(sampb), 0, 2, 1});
    call(nvnp_nvnSamplerBuilderSetLodClamp, {A(sampb)}, {0.5f, 7.0f});
    call(nvnp_nvnSamplerBuilderSetLodBias, {A(sampb)}, {-1.5f});
    call(nvnp_nvnSamplerBuilderSetMaxAnisotropy, {A(sampb)}, {4.0f});
    call(nvnp_nvnSamplerBuilderSetBorderColor, {A(sampb), A(border)});
    call(nvnp_nvnSamplerBuilderSetReductionFilter, {A(sampb), 1});
    tally.check(yes(call(nvnp_nvnSamplerInitialize, {A(samp), A(sampb)})), "SamplerInitialize");
    const samp_t* sm = as<samp_t>(samp);
    // A reference into the sampler object itself, so the checks read what Initialize stored and
    // not what the builder holds.
    const samp_par& p = sm->p;
    tally.check(sm->magic == 0x504D53 && p.minf == 5 && p.magf == 0 && p.ws == 0 && p.wt == 2 && p.wr == 1,
                "sampler filters and wrap modes");
    tally.check(p.lod_min == 0.5f && p.lod_max == 7.0f && p.lod_bias == -1.5f && p.aniso == 4.0f &&
                    memcmp(p.border, border, 16) == 0,
                "sampler LOD, anisotropy and border");
    tally.check(call(nvnp_nvnSamplerGetReductionFilter, {A(samp)}) == 1 &&
                    call(nvnp_nvnSamplerBuilderGetReductionFilter, {A(sampb)}) == 1,
                "reduction filter");
    tally.check(yes(call(nvnp_nvnSamplerPoolInitialize, {A(sp), A(pool), 0x31000, 8})), "sampler pool");
    call(nvnp_nvnSamplerPoolRegisterSampler, {A(sp), 2, A(samp)});
    call(nvnp_nvnSamplerFinalize, {A(samp)});
    tally.check(sm->magic == 0, "SamplerFinalize");
    // Made live again after the Finalize test.
    call(nvnp_nvnSamplerInitialize, {A(samp), A(sampb)});
}

void syncs_events_queue() {
    tally.check(yes(call(nvnp_nvnSyncInitialize, {A(syncs), A(dev)})), "SyncInitialize");
    // A sync that no queue has fenced has nothing to wait for, so the timeout result 2 is
    // expected.
    tally.check(call(nvnp_nvnSyncWait, {A(syncs), 1000}) == 2, "a sync never fenced times out at once");
    call(nvnp_nvnSyncInitialize, {A(sync2), A(dev)});
    // The fields are written by hand to fake a fenced sync. Its value lies 100 past the last
    // fence, which no submit has reached, so the wait has to run out.
    as<sync_t>(sync2)->fenced = 1;
    as<sync_t>(sync2)->fence = nvn_fence_last() + 100;
    tally.check(call(nvnp_nvnSyncWait, {A(sync2), 1000000}) == 2,
                "a fence value that was never submitted is never reached");
    call(nvnp_nvnSyncFinalize, {A(sync2)});
    tally.check(as<sync_t>(sync2)->magic == 0, "SyncFinalize");

    call(nvnp_nvnEventBuilderSetDefaults, {A(evb)});
    // Offset 0 puts the event value at pmem itself, so later checks read it as *(uint32_t*)pmem.
    call(nvnp_nvnEventBuilderSetStorage, {A(evb), A(pool), 0});
    tally.check(yes(call(nvnp_nvnEventInitialize, {A(ev), A(evb)})), "EventInitialize");
    tally.check((uint8_t*)as<ev_t>(ev)->val == pmem, "the event value lives in pool storage");
    tally.check(call(nvnp_nvnEventGetValue, {A(ev)}) == 0, "a new event reads 0");
    call(nvnp_nvnEventSignal, {A(ev), NVN_EVENT_SIGNAL_MODE_WRITE, 7});
    tally.check(call(nvnp_nvnEventGetValue, {A(ev)}) == 7 && *(uint32_t*)pmem == 7, "EventSignal WRITE");
    // ADD works on the 7 written before, hence 10.
    call(nvnp_nvnEventSignal, {A(ev), NVN_EVENT_SIGNAL_MODE_ADD, 3});
    tally.check(call(nvnp_nvnEventGetValue, {A(ev)}) == 10, "EventSignal ADD");
    // Back to 0 before the recordings use the event.
    call(nvnp_nvnEventSignal, {A(ev), NVN_EVENT_SIGNAL_MODE_WRITE, 0});
    // The event calls read and write the value from the CPU, which a pool in the GPU window does
    // not allow.
    call(nvnp_nvnEventBuilderSetStorage, {A(evb), A(gpool), 0});
    tally.check(no(call(nvnp_nvnEventInitialize, {A(ev2), A(evb)})), "an event in a GPU-window pool is refused");
    // Finalize is called here on an event whose Initialize was refused.
    call(nvnp_nvnEventFinalize, {A(ev2)});

    call(nvnp_nvnQueueBuilderSetDevice, {A(queueb), A(dev)});
    call(nvnp_nvnQueueBuilderSetDefaults, {A(queueb)});
    // Asks for the size that the builder's defaults lead to; SetDefaults must have run first.
    tally.check(call(nvnp_nvnQueueBuilderGetQueueMemorySize, {A(queueb)}) == 0x54000, "queue memory size");
    tally.check(yes(call(nvnp_nvnQueueInitialize, {A(queue), A(queueb)})), "QueueInitialize");
    uint8_t before[sizeof win];
    // The bytes are compared before and after, so any write to the window object is caught.
    memcpy(before, win, sizeof win);
    call(nvnp_nvnWindowFinalize, {A(win)});
    tally.check(memcmp(before, win, sizeof win) == 0, "WindowFinalize is a no-op");
}

// ---------------------------------------------------------------------------------------------
// Recording cases

uint8_t *ctlmem1, *ctlmem2, *ctlmem3;
const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
const uint8_t ubytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
// d1 and d2 have different high digits, so a dump of the target shows which update wrote each
// byte.
const uint8_t d1[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
const uint8_t d2[8] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7};
// The offsets and sizes differ within and between the two regions, so mixed-up fields or regions
// fail the payload checks.
const NVNcopyRegion region_a = {1, 2, 3, 4, 5, 1}, region_b = {6, 7, 8, 9, 10, 1};
const uint64_t handles3[3] = {0x300005, 0x400006, 0x500007};

// The op kinds in the order recorded: filled by rec, compared one by one in walk.
// inline_and_retire uses the count too, so it must not be reset in between.
uint32_t expect[128];
int nexpect;

// Command memory is taken from `pool` at cmd_off, control memory from plain guest memory. Both are
// added before BeginRecording, so recording has somewhere to write.
void begin(uint8_t* c, uint8_t* ctl, uint64_t cmd_off) {
    tally.check(yes(call(nvnp_nvnCommandBufferInitialize, {A(c), A(dev)})), "CommandBufferInitialize");
    call(nvnp_nvnCommandBufferAddCommandMemory, {A(c), A(pool), cmd_off, 0x4000});
    call(nvnp_nvnCommandBufferAddControlMemory, {A(c), A(ctl), 4096});
    call(nvnp_nvnCommandBufferBeginRecording, {A(c)});
}

// The returned handle is the address of the first record, which walk follows directly.
uint64_t end(uint8_t* c) { return call(nvnp_nvnCommandBufferEndRecording, {A(c)}); }

// Records one call and the op it must produce.
void rec(uint32_t op, GuestFn fn, std::initializer_list<uint64_t> xs, std::initializer_list<float> fs = {}) {
    // expect gets one entry per call, so a call that records nothing, or more than one record,
    // shifts the sequence and is reported by walk.
    call(fn, xs, fs);
    expect[nexpect++] = op;
}

void record_all() {
    uint64_t C = A(cmd);
    static const uint8_t blend[8] = {1, 2, 3, 4, 5, 6, 7, 8}, polygon[4] = {9, 10, 11, 12};
    static const uint32_t vattr[2] = {0x11223344, 0x55667788};
    static const vs_st vstream[2] = {{16, 0}, {32, 1}};
    static const NVNbufferRange vbufs[2] = {{0x1000, 0x100}, {0x2000, 0x200}};
    static const float viewports[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    static const uint32_t thresholds[4] = {1, 2, 3, 4};
    static uint64_t colors[1];
    colors[0] = A(tex1);
    call(nvnp_nvnSyncInitialize, {A(sync3), A(dev)});

    // Many addresses from here on, such as 0xAABB00 or 0x1000, are made up. That works because
    // recording only stores them, and this handle is walked and inlined but not submitted.
    rec(OP_SIGNAL_EVENT, nvnp_nvnCommandBufferSignalEvent, {C, A(ev), NVN_EVENT_SIGNAL_MODE_ADD, 2, 0, 0x55});
    rec(OP_REPORT_COUNTER, nvnp_nvnCommandBufferReportCounter, {C, 1, 0xAABB00});
    rec(OP_RESET_COUNTER, nvnp_nvnCommandBufferResetCounter, {C, 1});
    rec(OP_FENCE_SYNC, nvnp_nvnCommandBufferFenceSync, {C, A(sync3), 0, 0});
    rec(OP_COPY_B2B, nvnp_nvnCommandBufferCopyBufferToBuffer, {C, 0x1000, 0x2000, 0x40, 0});
    // Offset 0x10 into the buffer at 0x3000: the record is expected to hold the sum, 0x3010.
    rec(OP_UPDATE_UB, nvnp_nvnCommandBufferUpdateUniformBuffer, {C, 0x3000, 0x100, 0x10, 8, A(ubytes)});
    rec(OP_SET_RT, nvnp_nvnCommandBufferSetRenderTargets, {C, 1, A(colors), 0, A(tex2), 0});
    rec(OP_CLEAR_COLOR, nvnp_nvnCommandBufferClearColor, {C, 2, A(colour), 0xF});
    rec(OP_CLEAR_DS, nvnp_nvnCommandBufferClearDepthStencil, {C, 1, 5, 0xFF}, {0.25f});
    rec(OP_VIEWPORTS, nvnp_nvnCommandBufferSetViewports, {C, 1, 2, A(viewports)});
    rec(OP_SCISSOR, nvnp_nvnCommandBufferSetScissor, {C, 1, 2, 3, 4});
    rec(OP_DEPTH_RANGE, nvnp_nvnCommandBufferSetDepthRange, {C}, {0.125f, 0.875f});
    rec(OP_BIND_PROGRAM, nvnp_nvnCommandBufferBindProgram, {C, A(prog), 3});
    // Blend and polygon state share one op. check_payload tells them apart by order, so blend has
    // to stay first.
    rec(OP_BIND_STATE, nvnp_nvnCommandBufferBindBlendState, {C, A(blend)});
    rec(OP_BIND_STATE, nvnp_nvnCommandBufferBindPolygonState, {C, A(polygon)});
    rec(OP_BIND_VATTR, nvnp_nvnCommandBufferBindVertexAttribState, {C, 2, A(vattr)});
    rec(OP_BIND_VSTREAM, nvnp_nvnCommandBufferBindVertexStreamState, {C, 2, A(vstream)});
    rec(OP_BIND_VBUF, nvnp_nvnCommandBufferBindVertexBuffers, {C, 1, 2, A(vbufs)});
    rec(OP_BIND_UBO, nvnp_nvnCommandBufferBindUniformBuffer, {C, 1, 3, 0x6000, 0x80});
    rec(OP_BIND_SSBO, nvnp_nvnCommandBufferBindStorageBuffer, {C, 5, 1, 0x7000, 0x90});
    // The immediate binding has to stay ahead of the deferred one, as the two records are told
    // apart by order as well.
    rec(OP_BIND_TEX, nvnp_nvnCommandBufferBindTexture, {C, 1, 2, 0x300005});
    rec(OP_BIND_TEX, nvnp_nvnCommandBufferBindTexturesDeferred, {C, 0, 0, 3, A(handles3)});
    rec(OP_BIND_SAMP, nvnp_nvnCommandBufferBindSeparateSampler, {C, 1, 4, 0x100000});
    rec(OP_BIND_IMG, nvnp_nvnCommandBufferBindImage, {C, 5, 1, 7});
    rec(OP_STENCIL, nvnp_nvnCommandBufferSetStencilRef, {C, 1, 9});
    rec(OP_POLY_OFFSET, nvnp_nvnCommandBufferSetPolygonOffsetClamp, {C}, {1.5f, 2.5f, 3.5f});
    rec(OP_DRAW, nvnp_nvnCommandBufferDrawArrays, {C, 4, 0, 6});
    // The base vertex is negative and travels in a 64-bit register, so the procedure has to read
    // it as a signed number to get -3 back.
    rec(OP_DRAW_IDX, nvnp_nvnCommandBufferDrawElementsInstanced, {C, 4, 1, 12, 0x8000, (uint64_t)-3, 2, 5});
    rec(OP_DISPATCH, nvnp_nvnCommandBufferDispatchCompute, {C, 8, 4, 2});
    rec(OP_BARRIER, nvnp_nvnCommandBufferBarrier, {C, 3});
    rec(OP_SET_TEX_POOL, nvnp_nvnCommandBufferSetTexturePool, {C, A(tp2)});
    rec(OP_SET_SAMP_POOL, nvnp_nvnCommandBufferSetSamplerPool, {C, A(sp2)});
    rec(OP_COPY_B2T, nvnp_nvnCommandBufferCopyBufferToTexture, {C, 0x9000, A(tex1), A(view), A(&region_a), 0});
    rec(OP_COPY_STRIDE, nvnp_nvnCommandBufferSetCopyRowStride, {C, 0x100});
    rec(OP_BLEND_COLOR, nvnp_nvnCommandBufferSetBlendColor, {C, A(colour)});
    rec(OP_COPY_T2B, nvnp_nvnCommandBufferCopyTextureToBuffer, {C, A(tex1), 0, A(&region_a), 0xA000, 0});
    rec(OP_COPY_T2T, nvnp_nvnCommandBufferCopyTextureToTexture,
        {C, A(tex1), 0, A(&region_a), A(tex2), 0, A(&region_b), 0});
    rec(OP_CLEAR_TEX, nvnp_nvnCommandBufferClearTexture, {C, A(tex2), 0, A(&region_b), A(colour), 0xF});
    rec(OP_DEPTH_CLAMP, nvnp_nvnCommandBufferSetDepthClamp, {C, 1});
    rec(OP_RENDER_ENABLE, nvnp_nvnCommandBufferSetRenderEnable, {C, 0});
    rec(OP_RASTER_DISCARD, nvnp_nvnCommandBufferSetRasterizerDiscard, {C, 1});
    rec(OP_XFB_BIND, nvnp_nvnCommandBufferBindTransformFeedbackBuffer, {C, 0, 0xD000, 0x180});
    // Begin and End give the same op with value 1 and 0, in this order.
    rec(OP_XFB_ACTIVE, nvnp_nvnCommandBufferBeginTransformFeedback, {C, 0xD180});
    rec(OP_XFB_ACTIVE, nvnp_nvnCommandBufferEndTransformFeedback, {C, 0xD0C0});
    rec(OP_RENDER_COND, nvnp_nvnCommandBufferSetRenderEnableConditional, {C, 1, 0xB000});
    rec(OP_PRIM_RESTART, nvnp_nvnCommandBufferSetPrimitiveRestart, {C, 1, 0xFFFF});
    rec(OP_DRAW_IDX_IND, nvnp_nvnCommandBufferDrawElementsIndirect, {C, 4, 2, 0x8000, 0xC000});
    rec(OP_DISPATCH_IND, nvnp_nvnCommandBufferDispatchComputeIndirect, {C, 0xC100});
    rec(OP_CLEAR_BUF, nvnp_nvnCommandBufferClearBuffer, {C, 0xC200, 0x40, 0xDEADBEEF});
    // ReportValue is expected as a buffer clear of 4 bytes with the value as the fill.
    rec(OP_CLEAR_BUF, nvnp_nvnCommandBufferReportValue, {C, 0x1234, 0xC300});
    // These two calls go through call and not rec: they must add no record, and if they did, walk
    // would find an op it does not expect.
    call(nvnp_nvnCommandBufferSetColorReductionEnable, {C, 1});
    call(nvnp_nvnCommandBufferSetColorReductionThresholds, {C, 0, A(thresholds)});
    // Downsample is expected as a texture copy over the full size of both textures, marked by its
    // flags.
    rec(OP_COPY_T2T, nvnp_nvnCommandBufferDownsample, {C, A(tex1), A(tex2)});
}

// Live textures have serials other than 0, so a null pointer fails the comparison instead of
// crashing the probe.
uint64_t serial_of(const tex_t* t) { return t ? t->serial : 0; }

// The payload check of one walked record; `again` is set for the second record of a kind.
void check_payload(const op_hdr* h, bool again) {
    const tex_t* t1 = as<tex_t>(tex1);
    const tex_t* t2 = as<tex_t>(tex2);
    switch (h->op) {
    case OP_SIGNAL_EVENT: {
        const p_signal_event* p = rec_payload<p_signal_event>(h);
        // The event lies at offset 0 of the pool, so its address is pmem.
        tally.check(p->val == A(pmem) && p->mode == 1 && p->value == 0x55, "SIGNAL_EVENT payload");
        break;
    }
    case OP_REPORT_COUNTER: {
        const p_report_counter* p = rec_payload<p_report_counter>(h);
        tally.check(p->type == 1 && p->addr == 0xAABB00, "REPORT_COUNTER payload");
        break;
    }
    case OP_RESET_COUNTER:
        tally.check(rec_payload<p_reset_counter>(h)->type == 1, "RESET_COUNTER payload");
        break;
    case OP_FENCE_SYNC: {
        const p_fence_sync* p = rec_payload<p_fence_sync>(h);
        tally.check(p->sync == A(sync3) && p->condition == 0 && p->flags == 0, "FENCE_SYNC payload");
        break;
    }
    case OP_COPY_B2B: {
        const p_copy_b2b* p = rec_payload<p_copy_b2b>(h);
        tally.check(p->src == 0x1000 && p->dst == 0x2000 && p->size == 0x40, "COPY_B2B payload");
        break;
    }
    case OP_UPDATE_UB: {
        const p_update_ub* p = rec_payload<p_update_ub>(h);
        // The 8 data bytes follow the payload struct directly and count in the record size, which
        // is 32 in total.
        tally.check(p->dst == 0x3010 && p->size == 8 && memcmp(p + 1, ubytes, 8) == 0 && h->size == 32,
                    "UPDATE_UB payload");
        break;
    }
    case OP_SET_RT: {
        const p_set_rt* p = rec_payload<p_set_rt>(h);
        // The record must point at copies of its own, not at tex1 and tex2, so that the game may
        // reuse its texture objects after recording. The serials show that they are copies of the
        // right textures.
        tally.check(p->n == 1 && p->color[0] && p->depth && (const void*)p->color[0] != tex1 &&
                        (const void*)p->depth != tex2 && serial_of(p->color[0]) == t1->serial &&
                        serial_of(p->depth) == t2->serial && !p->has_cview[0] && !p->has_dview,
                    "SET_RT payload: textures are pinned host copies");
        break;
    }
    case OP_CLEAR_COLOR: {
        const p_clear_color* p = rec_payload<p_clear_color>(h);
        float r[4];
        // The bytes are copied out and read as floats, because a clear colour can also be integer
        // data.
        memcpy(r, p->rgba, sizeof r);
        tally.check(p->index == 2 && p->mask == 0xF && r[0] == 0.1f && r[3] == 0.4f, "CLEAR_COLOR payload");
        break;
    }
    case OP_CLEAR_DS: {
        const p_clear_ds* p = rec_payload<p_clear_ds>(h);
        tally.check(p->depth == 0.25f && p->depth_mask == 1 && p->stencil == 5 && p->stencil_mask == 0xFF,
                    "CLEAR_DS payload");
        break;
    }
    case OP_VIEWPORTS: {
        const p_viewports* p = rec_payload<p_viewports>(h);
        tally.check(p->first == 1 && p->n == 2 && p->v[0][0] == 1.0f && p->v[0][3] == 4.0f && p->v[1][0] == 5.0f &&
                        p->v[1][3] == 8.0f,
                    "VIEWPORTS payload");
        break;
    }
    case OP_SCISSOR: {
        const p_scissor* p = rec_payload<p_scissor>(h);
        tally.check(p->x == 1 && p->y == 2 && p->w == 3 && p->h == 4, "SCISSOR payload");
        break;
    }
    case OP_DEPTH_RANGE: {
        const p_depth_range* p = rec_payload<p_depth_range>(h);
        tally.check(p->n == 0.125f && p->f == 0.875f, "DEPTH_RANGE payload");
        break;
    }
    case OP_BIND_PROGRAM: {
        const p_bind_program* p = rec_payload<p_bind_program>(h);
        tally.check(p->prog == A(prog) && p->stages == 3, "BIND_PROGRAM payload");
        break;
    }
    case OP_BIND_STATE: {
        const p_bind_state* p = rec_payload<p_bind_state>(h);
        // The first record comes from the blend call and the second from the polygon call, each
        // with a different kind and byte count.
        if (!again)
            tally.check(p->kind == 0 && p->bytes[0] == 1 && p->bytes[7] == 8, "BIND_STATE blend payload");
        else
            tally.check(p->kind == 4 && p->bytes[0] == 9 && p->bytes[3] == 12, "BIND_STATE polygon payload");
        break;
    }
    case OP_BIND_VATTR: {
        const p_bind_vattr* p = rec_payload<p_bind_vattr>(h);
        tally.check(p->first == 0 && p->n == 2 && p->st[0] == 0x11223344 && p->st[1] == 0x55667788,
                    "BIND_VATTR payload");
        break;
    }
    case OP_BIND_VSTREAM: {
        const p_bind_vstream* p = rec_payload<p_bind_vstream>(h);
        tally.check(p->n == 2 && p->st[0].stride == 16 && p->st[1].stride == 32 && p->st[1].divisor == 1,
                    "BIND_VSTREAM payload");
        break;
    }
    case OP_BIND_VBUF: {
        const p_bind_vbuf* p = rec_payload<p_bind_vbuf>(h);
        tally.check(p->first == 1 && p->n == 2 && p->r[0].address == 0x1000 && p->r[1].size == 0x200,
                    "BIND_VBUF payload");
        break;
    }
    case OP_BIND_UBO:
    case OP_BIND_SSBO: {
        const p_bind_buf* p = rec_payload<p_bind_buf>(h);
        if (h->op == OP_BIND_UBO)
            tally.check(p->stage == 1 && p->index == 3 && p->addr == 0x6000 && p->size == 0x80, "BIND_UBO payload");
        else
            tally.check(p->stage == 5 && p->index == 1 && p->addr == 0x7000 && p->size == 0x90, "BIND_SSBO payload");
        break;
    }
    case OP_BIND_TEX: {
        const p_bind_handles* p = rec_payload<p_bind_handles>(h);
        // An immediate binding holds the handle itself and no source. A deferred one also keeps
        // the address of the game's array, so the handles can be read later.
        if (!again)
            tally.check(p->stage == 1 && p->first == 2 && p->n == 1 && p->h[0] == 0x300005 && p->src == 0,
                        "BIND_TEX immediate payload");
        else
            tally.check(p->stage == 0 && p->first == 0 && p->n == 3 && p->h[2] == 0x500007 && p->src != 0,
                        "BIND_TEX deferred payload keeps the game's array pointer");
        break;
    }
    case OP_BIND_SAMP: {
        const p_bind_handles* p = rec_payload<p_bind_handles>(h);
        tally.check(p->first == 4 && p->n == 1 && p->h[0] == 0x100000, "BIND_SAMP payload");
        break;
    }
    case OP_BIND_IMG: {
        const p_bind_handles* p = rec_payload<p_bind_handles>(h);
        tally.check(p->stage == 5 && p->first == 1 && p->n == 1 && p->h[0] == 7, "BIND_IMG payload");
        break;
    }
    case OP_STENCIL: {
        const p_stencil* p = rec_payload<p_stencil>(h);
        tally.check(p->face == 1 && p->ref == 9 && p->which == 2, "STENCIL payload");
        break;
    }
    case OP_POLY_OFFSET: {
        const p_poly_offset* p = rec_payload<p_poly_offset>(h);
        tally.check(p->factor == 1.5f && p->units == 2.5f && p->clamp == 3.5f, "POLY_OFFSET payload");
        break;
    }
    case OP_DRAW: {
        const p_draw* p = rec_payload<p_draw>(h);
        // A plain draw is stored as one with a single instance.
        tally.check(p->prim == 4 && p->first == 0 && p->count == 6 && p->instances == 1, "DRAW payload");
        break;
    }
    case OP_DRAW_IDX: {
        const p_draw_idx* p = rec_payload<p_draw_idx>(h);
        // The signed comparison with -3 fails if the value was not narrowed to 32 bits correctly.
        tally.check(p->itype == 1 && p->count == 12 && p->base_vertex == -3 && p->base_instance == 2 &&
                        p->instances == 5 && p->ibuf == 0x8000,
                    "DRAW_IDX payload");
        break;
    }
    case OP_DISPATCH: {
        const p_dispatch* p = rec_payload<p_dispatch>(h);
        // caller must be the return address, which `recording` put into cpu.x[30] before
        // record_all.
        tally.check(p->x == 8 && p->y == 4 && p->z == 2 && p->caller == 0x7000001234, "DISPATCH payload");
        break;
    }
    case OP_BARRIER:
        tally.check(rec_payload<p_barrier>(h)->bits == 3, "BARRIER payload");
        break;
    case OP_SET_TEX_POOL:
    case OP_SET_SAMP_POOL:
        tally.check(rec_payload<p_set_pool>(h)->pool != 0, "SET_*_POOL payload");
        break;
    case OP_COPY_B2T: {
        const p_copy_b2t* p = rec_payload<p_copy_b2t>(h);
        // The view was passed by pointer but must be stored in the record; base level 1 comes from
        // the view that `recording` set up.
        tally.check(p->src == 0x9000 && p->tex && p->tex->serial == t1->serial && p->has_view &&
                        (p->view.bits & VIEW_SET_LEVELS) && p->view.base_level == 1 && p->r.xoffset == 1 &&
                        p->r.width == 4 && p->r.height == 5,
                    "COPY_B2T payload");
        break;
    }
    case OP_COPY_STRIDE:
        tally.check(rec_payload<p_copy_stride>(h)->stride == 0x100, "COPY_STRIDE payload");
        break;
    case OP_BLEND_COLOR:
        tally.check(rec_payload<p_blend_color>(h)->rgba[2] == 0.3f, "BLEND_COLOR payload");
        break;
    case OP_COPY_T2B: {
        // Shares the struct of the opposite direction, so src here holds the buffer address that
        // is written to.
        const p_copy_b2t* p = rec_payload<p_copy_b2t>(h);
        tally.check(p->src == 0xA000 && p->tex && p->tex->serial == t1->serial && !p->has_view && p->r.width == 4,
                    "COPY_T2B payload");
        break;
    }
    case OP_COPY_T2T: {
        const p_copy_t2t* p = rec_payload<p_copy_t2t>(h);
        // Flags tell Downsample from an ordinary copy, since both give this op. Its regions must
        // cover the whole textures, 40x128 and 160x160, although the game passed no region.
        if (p->flags == 1)
            tally.check(serial_of(p->src) == t1->serial && serial_of(p->dst) == t2->serial && !p->has_sv &&
                            !p->has_dv && p->sr.width == 40 && p->sr.height == 128 && p->sr.depth == 1 &&
                            p->dr.width == 160 && p->dr.height == 160,
                        "Downsample payload");
        else
            tally.check(serial_of(p->src) == t1->serial && serial_of(p->dst) == t2->serial && p->sr.width == 4 &&
                            p->dr.width == 9,
                        "COPY_T2T payload");
        break;
    }
    case OP_CLEAR_TEX: {
        const p_clear_tex* p = rec_payload<p_clear_tex>(h);
        float g;
        // The colour is kept as raw words. is_uint is 0 for this call, so the second word has to
        // hold the bits of 0.2f.
        memcpy(&g, &p->c[1], sizeof g);
        tally.check(
            serial_of(p->tex) == t2->serial && p->is_uint == 0 && p->r.xoffset == 6 && p->mask == 0xF && g == 0.2f,
            "CLEAR_TEX payload");
        break;
    }
    case OP_DEPTH_CLAMP:
        tally.check(rec_payload<p_flag>(h)->value == 1, "DEPTH_CLAMP payload");
        break;
    case OP_RENDER_ENABLE:
        tally.check(rec_payload<p_flag>(h)->value == 0, "RENDER_ENABLE payload");
        break;
    case OP_RASTER_DISCARD:
        tally.check(rec_payload<p_flag>(h)->value == 1, "RASTER_DISCARD payload");
        break;
    case OP_XFB_BIND: {
        const p_xfb_bind* p = rec_payload<p_xfb_bind>(h);
        tally.check(p->addr == 0xD000 && p->size == 0x180, "XFB_BIND payload");
        break;
    }
    case OP_XFB_ACTIVE:
        // The first record is Begin, with 1, and the second is End, with 0.
        tally.check(rec_payload<p_flag>(h)->value == (again ? 0 : 1), "XFB_ACTIVE payload");
        break;
    case OP_RENDER_COND: {
        const p_render_cond* p = rec_payload<p_render_cond>(h);
        tally.check(p->mode == 1 && p->addr == 0xB000, "RENDER_COND payload");
        break;
    }
    case OP_PRIM_RESTART: {
        const p_prim_restart* p = rec_payload<p_prim_restart>(h);
        tally.check(p->enable == 1 && p->index == 0xFFFF, "PRIM_RESTART payload");
        break;
    }
    case OP_DRAW_IDX_IND: {
        const p_draw_idx_ind* p = rec_payload<p_draw_idx_ind>(h);
        tally.check(p->prim == 4 && p->itype == 2 && p->ibuf == 0x8000 && p->ind == 0xC000, "DRAW_IDX_IND payload");
        break;
    }
    case OP_DISPATCH_IND:
        tally.check(rec_payload<p_dispatch_ind>(h)->ind == 0xC100, "DISPATCH_IND payload");
        break;
    case OP_CLEAR_BUF: {
        const p_clear_buf* p = rec_payload<p_clear_buf>(h);
        // The second record comes from ReportValue and must fill exactly 4 bytes.
        bool ok = again ? p->addr == 0xC300 && p->size == 4 && p->value == 0x1234
                        : p->addr == 0xC200 && p->size == 0x40 && p->value == 0xDEADBEEF;
        tally.check(ok, "CLEAR_BUF payload (ClearBuffer, ReportValue)");
        break;
    }
    default:
        // Reached when record_all gains a call whose payload has no case here yet.
        tally.check(false, "unexpected op %s", nvn_op_name(h->op));
    }
}

// Walks a recording, checking every record; the number of op kinds seen when it ran to the end,
// else 0.
int walk(uint64_t handle) {
    const uint8_t* p = (const uint8_t*)handle;
    // Counts records per kind; it supplies both the `again` flag and the tally at the end.
    int seen[OP_COUNT_] = {};
    int index = 0;
    uint64_t bytes = 0;
    tally.check(((const op_hdr*)p)->op == OP_BEGIN, "a recording starts with OP_BEGIN");
    // An empty recording ends the walk, as there is nothing to compare.
    if (((const op_hdr*)p)->op == OP_END) return 0;
    for (;;) {
        const op_hdr* h = (const op_hdr*)p;
        if (h->op == OP_END) break;
        tally.check(h->size % 8 == 0 && h->size >= 8 && h->op <= 49, "op header op %u size %u", h->op, h->size);
        // The walk advances by the record's own size, so a size of 0 would loop forever and a tiny
        // one would misread what follows.
        if (h->size < 8) return 0;
        // Added before OP_BEGIN is skipped, because the total below covers every record in the
        // copy.
        bytes += h->size;
        p += h->size;
        if (h->op == OP_BEGIN) continue;
        // Jumps between command memory chunks and calls into other recordings have to be resolved
        // by EndRecording, so one linear walk reads everything.
        tally.check(h->op != OP_JUMP && h->op != OP_CALL, "a handle holds no OP_JUMP or OP_CALL");
        // Gives up at the first mismatch, since each later op would be compared with the wrong
        // entry. The first test also keeps the read of expect within the filled part.
        if (index >= nexpect || h->op != expect[index]) {
            tally.check(false, "op %d is %s, expected %s", index, nvn_op_name(h->op),
                        index < nexpect ? nvn_op_name(expect[index]) : "(end)");
            return 0;
        }
        index++;
        // The counter is read before it is raised: `again` is false for the first record of a kind
        // and true for later ones.
        check_payload(h, seen[h->op]++ > 0);
    }
    tally.check(index == nexpect, "%d of %d ops parsed", index, nexpect);
    // The loop stopped at OP_END without counting it, so its size is added to get the full length.
    uint64_t total = bytes + ((const op_hdr*)p)->size;
    tally.check(total == nvn_handle_bytes(handle), "the copy holds %llu bytes, the walk %llu",
                (unsigned long long)nvn_handle_bytes(handle), (unsigned long long)total);
    int kinds = 0, missing = 0;
    // Relies on the recordable ops being consecutive in the enum from OP_SIGNAL_EVENT to
    // OP_FENCE_SYNC; an op outside that range is not noticed as missing.
    for (uint32_t op = OP_SIGNAL_EVENT; op <= OP_FENCE_SYNC; op++) {
        kinds += seen[op] > 0;
        missing += !seen[op];
    }
    tally.check(missing == 0, "%d op kinds were not recorded", missing);
    return kinds;
}

void inline_and_retire(uint64_t first) {
    // Uses control memory of its own, so that reusing it later cannot retire `first`.
    begin(cmd2, ctlmem2, 0x34000);
    call(nvnp_nvnCommandBufferBarrier, {A(cmd2), 1});
    static uint64_t hs[1];
    hs[0] = first;
    call(nvnp_nvnCommandBufferCallCommands, {A(cmd2), 1, A(hs)});
    call(nvnp_nvnCommandBufferBarrier, {A(cmd2), 2});
    uint64_t second = end(cmd2);
    int all = 0, ops = 0, barriers = 0, jumps = 0;
    const uint8_t* p = (const uint8_t*)second;
    for (;;) {
        const op_hdr* h = (const op_hdr*)p;
        // A damaged size ends the loop as well, and the counts below then fail.
        if (h->op == OP_END || h->size < 8) break;
        all++;
        jumps += h->op == OP_JUMP || h->op == OP_CALL;
        ops += h->op != OP_BEGIN && h->op != OP_JUMP && h->op != OP_CALL;
        barriers += h->op == OP_BARRIER;
        p += h->size;
    }
    // The new recording has one OP_BEGIN, a barrier before the call, the nexpect inlined ops and a
    // barrier after it: nexpect + 3 records, or nexpect + 2 without OP_BEGIN. The called
    // recording's own OP_BEGIN must not be copied. The third barrier is the one from record_all.
    tally.check(!jumps && all == nexpect + 3 && ops == nexpect + 2 && barriers == 3,
                "CallCommands inlined: %d ops (expected %d), %d barriers", ops, nexpect + 2, barriers);
    const op_hdr* h0 = (const op_hdr*)second;
    const op_hdr* h1 = (const op_hdr*)(second + h0->size);
    tally.check(h0->op == OP_BEGIN && h1->op == OP_BARRIER, "the first op before the call stays first");
    // Handing the same control memory to the command buffer again means the game has given up what
    // was recorded there, so `second` must die, while `first`, recorded in ctlmem1, stays valid.
    call(nvnp_nvnCommandBufferAddControlMemory, {A(cmd2), A(ctlmem2), 0x1000});
    tally.check(!nvn_handle_live(second) && nvn_handle_live(first),
                "reusing control memory retires only the handles recorded in it");
    call(nvnp_nvnCommandBufferFinalize, {A(cmd2)});
}

void probe_null_effects() {
    const int checks0 = tally.checks;
    // Known bytes are laid down before recording: 0xAA where a counter report will land, 0x5C
    // where a copy must change nothing, and 0 for the event value.
    memset(pmem + 0x200, 0xAA, 16);
    memset(pmem + 0x500, 0x5C, 16);
    memset(pmem, 0, 4);
    uint64_t W = A(as<pool_t>(gpool)->mem), P = A(pmem), C = A(cmd), C2 = A(cmd2);
    begin(cmd, ctlmem3, 0x36000);
    call(nvnp_nvnCommandBufferResetCounter, {C, 1});
    // The event goes to 0x11, then to 0x16 by the ADD, and ends at 0x99 in the second stream; any
    // other final value points to a lost or reordered signal.
    call(nvnp_nvnCommandBufferSignalEvent, {C, A(ev), NVN_EVENT_SIGNAL_MODE_WRITE, 0, 0, 0x11});
    call(nvnp_nvnCommandBufferSignalEvent, {C, A(ev), NVN_EVENT_SIGNAL_MODE_ADD, 2, 0, 5});
    // 16 bytes at 0x300 + 4, that is 0x304 to 0x313. The copy that follows reads exactly this
    // range, so it depends on the update having been done.
    call(nvnp_nvnCommandBufferUpdateUniformBuffer, {C, P + 0x300, 0x40, 4, 16, A(d1)});
    call(nvnp_nvnCommandBufferCopyBufferToBuffer, {C, P + 0x304, P + 0x400, 16, 0});
    call(nvnp_nvnCommandBufferReportCounter, {C, 0, P + 0x100});
    call(nvnp_nvnCommandBufferReportCounter, {C, 1, P + 0x200});
    // These records touch the GPU window, where the null back end has no memory. They must be
    // passed over without a crash, and the copy back out must leave 0x500 as it was.
    call(nvnp_nvnCommandBufferCopyBufferToBuffer, {C, P + 0x304, W + 0x10, 16, 0});
    call(nvnp_nvnCommandBufferCopyBufferToBuffer, {C, W + 0x10, P + 0x500, 16, 0});
    call(nvnp_nvnCommandBufferReportCounter, {C, 0, W + 0x20});
    call(nvnp_nvnCommandBufferUpdateUniformBuffer, {C, W, 0x40, 8, 8, A(d2)});
    call(nvnp_nvnCommandBufferDrawArrays, {C, 4, 0, 3});
    call(nvnp_nvnCommandBufferBarrier, {C, 1});
    static uint64_t streams[2];
    streams[0] = end(cmd);
    // cmd2 was finalized by inline_and_retire and is set up afresh, with the same control memory.
    begin(cmd2, ctlmem2, 0x38000);
    // Overwrites the first half of what the first stream copied to 0x400, which makes the order of
    // the two streams visible.
    call(nvnp_nvnCommandBufferUpdateUniformBuffer, {C2, P + 0x400, 0x40, 0, 8, A(d2)});
    call(nvnp_nvnCommandBufferSignalEvent, {C2, A(ev), NVN_EVENT_SIGNAL_MODE_WRITE, 0, 0, 0x99});
    streams[1] = end(cmd2);

    // Nothing may have run yet: the event, the update target, the copy target and the counter
    // still hold their earlier bytes.
    tally.check(*(uint32_t*)pmem == 0 && pmem[0x304] == 0 && pmem[0x400] == 0 && pmem[0x200] == 0xAA,
                "recording has no side effects");
    // Baselines taken just before the submit; t0 and t1 bracket the time at which the counters may
    // have been written.
    uint64_t t0 = rt_ticks(), s0 = nvn_submit_count(), f0 = nvn_fence_last();
    // Two handles in one call count as one submission and one fence step.
    call(nvnp_nvnQueueSubmitCommands, {A(queue), 2, A(streams)});
    uint64_t t1 = rt_ticks();
    call(nvnp_nvnQueueFenceSync, {A(queue), A(syncs), 0, 0});
    uint64_t w = call(nvnp_nvnSyncWait, {A(syncs), 1000000000});
    // Either success code is accepted, because the fence may have been reached before the wait
    // began.
    tally.check(w == 0 || w == 1, "SyncWait after the submit: %llu", (unsigned long long)w);
    uint64_t f1 = nvn_fence_last();
    // The queue fence and the wait must not add a submission or a fence value of their own, and
    // the back end must already be done with the last one.
    tally.check(nvn_submit_count() == s0 + 1 && f1 == f0 + 1 && gfx_backend()->fence_done() == f1,
                "one submit advances the fence once (%llu -> %llu)", (unsigned long long)f0, (unsigned long long)f1);
    tally.check(call(nvnp_nvnEventGetValue, {A(ev)}) == 0x99, "event value %#x after the stream, expected 0x99",
                *(uint32_t*)pmem);
    // The bytes on both sides, 0x303 and 0x314, must still be 0, so the update wrote exactly its
    // 16 bytes.
    tally.check(memcmp(pmem + 0x304, d1, 16) == 0 && pmem[0x303] == 0 && pmem[0x314] == 0, "uniform update");
    // The first eight bytes are d2 from the second stream; the other eight are what is left of d1
    // from the first.
    static const uint8_t after[16] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
                                      0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
    tally.check(memcmp(pmem + 0x400, after, 16) == 0 && pmem[0x410] == 0,
                "buffer copy and later update in stream order");
    NVNcounterData ts, sp;
    memcpy(&ts, pmem + 0x100, sizeof ts);
    memcpy(&sp, pmem + 0x200, sizeof sp);
    // The report holds ticks, like rt_ticks. One tick of slack on each side allows for rounding.
    tally.check(ts.counter == 0 && ts.timestamp + 1 >= t0 && ts.timestamp <= t1 + 1,
                "timestamp counter {%llu, %llu} outside [%llu, %llu]", (unsigned long long)ts.counter,
                (unsigned long long)ts.timestamp, (unsigned long long)t0, (unsigned long long)t1);
    // The counter was reset and no draw came before the report, so the count must be 0 although
    // the report itself was written over the 0xAA bytes.
    tally.check(sp.counter == 0 && sp.timestamp + 1 >= t0 && sp.timestamp <= t1 + 1,
                "samples-passed counter {%llu, %llu}", (unsigned long long)sp.counter,
                (unsigned long long)sp.timestamp);
    bool untouched = true;
    for (int i = 0; i < 16; i++) untouched &= pmem[0x500 + i] == 0x5C;
    tally.check(untouched, "a copy out of the GPU window left the target alone");
    // The checks made in this function, for the summary line.
    n_effects = tally.checks - checks0;
    // Torn down from the inside out: command buffers, then the queue, then the device they were
    // created on.
    call(nvnp_nvnCommandBufferFinalize, {C2});
    call(nvnp_nvnCommandBufferFinalize, {C});
    call(nvnp_nvnQueueFinalize, {A(queue)});
    call(nvnp_nvnDeviceFinalize, {A(dev)});
}

void recording() {
    // Each recording gets its own control memory, because reusing an area retires the handles
    // recorded in it.
    ctlmem1 = (uint8_t*)mem_kernel_alloc(4096, 16);
    ctlmem2 = (uint8_t*)mem_kernel_alloc(4096, 16);
    ctlmem3 = (uint8_t*)mem_kernel_alloc(4096, 16);
    begin(cmd, ctlmem1, 0x32000);
    call(nvnp_nvnTexturePoolInitialize, {A(tp2), A(pool), 0x30000, 16});
    call(nvnp_nvnSamplerPoolInitialize, {A(sp2), A(pool), 0x31000, 8});
    call(nvnp_nvnProgramInitialize, {A(prog), A(dev)});
    // The view is rebuilt with levels alone, since textures_and_views also set layers on it.
    call(nvnp_nvnTextureViewSetDefaults, {A(view)});
    call(nvnp_nvnTextureViewSetLevels, {A(view), 1, 3});
    // Stands for the return address of the game's call. It must be set before record_all, where
    // the compute dispatch stores it.
    cpu.x[30] = 0x7000001234;
    record_all();
    tally.check(yes(call(nvnp_nvnCommandBufferIsRecording, {A(cmd)})), "IsRecording while recording");
    uint64_t first = end(cmd);
    tally.check(no(call(nvnp_nvnCommandBufferIsRecording, {A(cmd)})), "IsRecording after EndRecording");
    tally.check(first && nvn_handle_live(first), "the recording handle is live");
    // walk has to run first, because inline_and_retire counts on the same nexpect and on a
    // recording known to be complete.
    n_ops = walk(first);
    inline_and_retire(first);
    probe_null_effects();
}

void probe_main(Cpu*) {
    const int checks0 = tally.checks;
    // The order matters: buffers, textures, samplers and events take their storage from the pools
    // made here, and the recordings use the objects of all the groups.
    device_and_pools();
    buffers();
    storage_sizes();
    textures_and_views();
    samplers();
    syncs_events_queue();
    // Counts the checks of the six groups above, not the number of objects.
    n_objects = tally.checks - checks0;
    recording();
}

// ---------------------------------------------------------------------------------------------
// Procedures

void resolve_procs() {
    const NvnProcRow* procs = nvn_proc_rows();
    for (int i = 0; i < NVN_NPROCS; i++) {
        const char* name = procs[i].name;
        uint64_t a = nvn_proc_address(name);
        const char* hn = a ? hostfn_name(a) : nullptr;
        char want[160];
        // hostfn_name must return the procedure name with this prefix, which ties the address back
        // to the very entry that was looked up.
        snprintf(want, sizeof want, "nvn:%s", name);
        // check returns 1 for a pass, so the sum is the number of procedures that resolved
        // correctly.
        n_resolved +=
            tally.check(a && hn && strcmp(hn, want) == 0, "proc %s resolves to %s", name, hn ? hn : "nothing");
    }
    int shared = 0;
    uint64_t addr[NVN_NPROCS];
    for (int i = 0; i < NVN_NPROCS; i++) addr[i] = nvn_proc_address(procs[i].name);
    // Compares each pair once. Unresolved names have address 0 and are left out here, since the
    // loop above has already reported them.
    for (int i = 0; i < NVN_NPROCS; i++)
        for (int j = i + 1; j < NVN_NPROCS; j++) shared += addr[i] && addr[i] == addr[j];
    tally.check(shared == 0, "%d procs share a synthetic address", shared);
    tally.check(!nvn_proc_address("nvnNoSuchProc") && !nvn_proc_address("") && !nvn_proc_address(nullptr),
                "an unknown name returns NULL");
    // The same lookup through the guest-facing procedure must give the address that
    // nvn_proc_address gives, and 0 for an unknown name.
    uint64_t via = call(nvnp_nvnDeviceGetProcAddress, {A(dev), A("nvnBufferGetSize")});
    uint64_t none = call(nvnp_nvnDeviceGetProcAddress, {A(dev), A("nvnNoSuchProc")});
    tally.check(via == nvn_proc_address("nvnBufferGetSize") && via && none == 0, "nvnDeviceGetProcAddress");
}

void fatal_stub(const char* name) {
    static char out[0x4000];
    // Runs this program again with the variable set to the procedure name, which makes probe_nvn
    // take its child branch. A separate process is needed because the expected result is a fatal
    // exit.
    int rc = plat_run_self("QUIL_PROBE_NVN_CHILD", name, out, sizeof out, 0);
    if (rc < 0) rt_fatal("probe-nvn: cannot start the %s child", name);
    char want[160];
    snprintf(want, sizeof want, "NVN %s is not implemented", name);
    // All three must hold: exit code 70, a FATAL line, and the text naming this very procedure. A
    // crash or a failure for another reason does not pass.
    n_fatal += tally.check(rc == 70 && strstr(out, "FATAL: ") && strstr(out, want), "child %s: exit %u, output: %s",
                           name, (unsigned)rc, out);
    const char* f = strstr(out, "FATAL: ");
    // Cuts the output at the end of the FATAL line, so the printed report stays on one line.
    int n = f ? (int)strcspn(f, "\r\n") : 0;
    printf("fatal stub %-30s child exit %u: %.*s\n", name, (unsigned)rc, n, f ? f : "(no FATAL line)");
}

int child(const char* name) {
    const NvnProcRow* procs = nvn_proc_rows();
    for (int i = 0; i < NVN_NPROCS; i++)
        if (strcmp(procs[i].name, name) == 0) {
            // Runs the body directly, without the setup the parent does. It is expected not to
            // come back; if it does, the child exits with 0 and the parent's check fails.
            procs[i].fn(&cpu);
            printf("child %s: the call returned\n", name);
            return 0;
        }
    // A misspelt name ends fatally too, but with a different message, so the parent does not
    // mistake it for a pass.
    rt_fatal("probe-nvn: no proc %s", name);
}

}  // namespace

int probe_nvn() {
    char name[128];
    // Tested before anything else, because a child that went on would run the whole probe and
    // start children of its own.
    if (plat_getenv("QUIL_PROBE_NVN_CHILD", name, sizeof name)) return child(name);
    // Chosen before any code asks for the back end, so that the null one is picked.
    rt_config()->gpu = "null";
    // The procedures are registered before hostfn_seal and looked up by name afterwards, in
    // resolve_procs.
    nvn_procs_register();
    hostfn_seal();
    // The object and recording checks run on the guest main thread; the name and child checks
    // below do not need it.
    kern_run_on_guest_main(probe_main);
    resolve_procs();
    fatal_stub("nvnSyncGetNvRmSyncNVX");
    fatal_stub("nvnTextureGetNvRmSurfaceNVX");
    // With any failure the tally's own summary and result are returned, and the line that says
    // passed is not printed.
    if (tally.failures) return tally.summary("probe-nvn");
    printf(
        "probe-nvn: passed (%d checks: %d object cases, %d op kinds recorded and parsed, %d procs resolved, %d side "
        "effect checks on the %s back end, %d fatal stubs in child processes)\n",
        tally.checks, n_objects, n_ops, n_resolved, n_effects, gfx_backend()->name, n_fatal);
    return 0;
}
