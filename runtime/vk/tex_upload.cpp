// Texture uploads: a mirrored image brought up to date with the CPU-written guest storage it shows.
// Every level and layer is de-swizzled into one staging buffer and copied with one command;
// three-component texels widen to four, ASTC decodes on the CPU or on the GPU, and in the ASTC
// check mode the GPU's result is compared with the CPU decoder's.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/nvn/gfx.h"
#include "runtime/vk/tex_astc.h"
#include "runtime/vk/tex_deswizzle.h"
#include "runtime/vk/vk_astc.h"
#include "runtime/vk/vk_hooks.h"
#include "runtime/vk/vk_rec.h"
#include "runtime/vk/vk_texture_internal.h"

std::atomic<int> nraw;

namespace {

std::atomic<uint32_t> lim_unreadable, lim_nolayout, lim_declined, lim_check;

// Mip extents are shifted down and would reach zero: 5 >> 3 is 0, yet that level still has one
// texel along the axis.
uint32_t max1(uint32_t v) { return v ? v : 1; }

// One (level, layer) of an upload: its extent and the bytes it takes in storage and staging.
struct Part {
    // s is the number of depth slices, 1 unless the target is 3D.
    uint32_t level, layer, w, h, s;
    // src_bytes covers all s slices. at is the part's offset in the staging buffer, a multiple of
    // 16; the check mode's copy of the blocks uses the same offsets.
    uint64_t src_bytes, staged, at;
};

// Writes the storage as it lies in guest memory, still swizzled, when QUIL_DUMP_RAW names a
// directory and the texture is at least 1024 wide. The tile figures go into the file name because
// the bytes can't be read without them. It reads L.size bytes, so the caller must have tested the
// storage first.
void raw_dump(const Tex* e) {
    const char* dir = cfg_get("QUIL_DUMP_RAW");
    const nvn_texdesc& d = e->t.d;
    if (!dir || !*dir || d.width < 1024) return;
    // fetch_add returns the old count, so the first dump is 001 and uploads on different threads
    // never share a number.
    const int n = nraw.fetch_add(1) + 1;
    char path[1024];
    snprintf(path, sizeof path, "%s/tex_%03d_%ux%u_fmt%x_t%u_d%u_lay%d.bin", dir, n, d.width, d.height, d.format,
             e->t.L.tileH, e->t.L.tileD, (int)e->t.has_layout);
    FILE* f = fopen(path, "wb");
    if (!f) return;
    fwrite(e->t.mem, 1, e->t.L.size, f);
    fclose(f);
}

// Compares the CPU decode of the kept blocks with the GPU's read-back texels.
void astc_check(const Tex* e, const std::vector<Part>& parts, const uint8_t* blocks, const uint8_t* gpu) {
    const int bw = e->f.astc_bw, bh = e->f.astc_bh;
    uint64_t texels = 0, diff = 0, first_at = 0;
    int first_region = -1;
    uint32_t cpu_v = 0, gpu_v = 0;
    uint64_t gpu_at = 0;
    std::vector<uint8_t> cpu;
    for (size_t i = 0; i < parts.size(); i++) {
        const Part& p = parts[i];
        // slice_blocks is a size in bytes, not a number of blocks; src_bytes has s as a factor, so
        // the division is exact.
        const uint64_t slice_blocks = p.src_bytes / p.s, slice_texels = (uint64_t)p.w * p.h;
        cpu.resize(slice_texels * 4);
        for (uint32_t z = 0; z < p.s; z++) {
            astc_decode_ldr(blocks + p.at + z * slice_blocks, p.w, p.h, bw, bh, e->f.astc_srgb, cpu.data());
            const uint8_t* g = gpu + gpu_at;
            for (uint64_t t = 0; t < slice_texels; t++) {
                uint32_t a, b;
                memcpy(&a, &cpu[t * 4], 4);
                memcpy(&b, g + t * 4, 4);
                // diff++ runs only for a differing texel and yields the old count, so every
                // difference is counted but the body is entered for the first one alone.
                if (a != b && !diff++) {
                    first_region = (int)i;
                    // The texel index is counted within its depth slice, not from the start of the
                    // region.
                    first_at = t;
                    cpu_v = a;
                    gpu_v = b;
                }
            }
            texels += slice_texels;
            gpu_at += slice_texels * 4;
        }
    }
    g_tc.n_texels += texels;
    g_tc.n_tex++;
    if (diff) {
        g_tc.n_diff_tex++;
        log_limited(&lim_check, "ASTC check: texture %#llx fmt %#x %ux%u: %llu texels differ, first region %d texel %llu "
                    "cpu %08x gpu %08x", (unsigned long long)e->key.addr, e->t.d.format, e->t.d.width, e->t.d.height,
                    (unsigned long long)diff, first_region, (unsigned long long)first_at, cpu_v, gpu_v);
    }
    // Reports the first texture, each one that differs and every 64th, so a clean run still shows
    // progress.
    if (g_tc.n_tex == 1 || diff || g_tc.n_tex % 64 == 0)
        rt_log("vk: ASTC check: %llu textures, %llu texels compared, %llu textures differ",
               (unsigned long long)g_tc.n_tex, (unsigned long long)g_tc.n_texels, (unsigned long long)g_tc.n_diff_tex);
}

}  // namespace

// Adds a fourth component holding the format's own encoding of 1, so that alpha reads as opaque.
// An RGB16F texel of 6 bytes has cs = 2 and becomes 8 bytes, the last two being 00 3C. Formats not
// listed get the integer 1. dst needs n * 4 * cs bytes and must not overlap src.
void tex_expand_rgb(int32_t format, uint32_t bpb, const uint8_t* src, uint64_t n, uint8_t* dst) {
    const uint32_t cs = bpb / 3;
    uint32_t one = 1;
    switch (format) {
    case NVN_FMT_RGB8: one = 255; break;
    case NVN_FMT_RGB8SN: one = 127; break;
    case NVN_FMT_RGB16F: one = 0x3C00; break;
    case NVN_FMT_RGB16: one = 65535; break;
    case NVN_FMT_RGB16SN: one = 32767; break;
    case NVN_FMT_RGB32F: one = 0x3F800000; break;
    default: break;
    }
    for (uint64_t i = 0; i < n; i++) {
        memcpy(dst, src, 3 * cs);
        memcpy(dst + 3 * cs, &one, cs);   // little-endian: the low cs bytes hold the value
        src += 3 * cs;
        dst += 4 * cs;
    }
}

// Only mirrored images that the GPU does not own are refreshed from guest storage; for the others
// this does nothing.
void make_fresh(Tex* e) {
    if (!e->pub.mirrored || e->pub.gpu_owned) return;
    uint32_t now = 0;
    if (!e->uploaded) {
        // The first upload happens whatever the answer is; the call is made for the generation it
        // puts in now. It comes before the storage is read, so that a write landing during the
        // upload counts as newer next time instead of being missed.
        vk_mem_changed(e->key.addr, e->t.L.size, 0, &now);
        e->wgen = now;
        upload(e);
        return;
    }
    const int ch = vk_mem_changed(e->key.addr, e->t.L.size, e->wgen, &now);
    e->wgen = now;
    e->last_ch = ch;
    // Zero and negative answers both leave the image alone; last_ch keeps which one it was.
    if (ch > 0) upload(e);
}

// Uploads unconditionally: deciding whether it is needed is left to the caller. The early returns
// leave uploaded untouched, so a first upload that could not be made is tried again by the next
// make_fresh.
void upload(Tex* e) {
    const nvn_texdesc& d = e->t.d;
    const nvn_texlayout& L = e->t.L;
    int bw = 1, bh = 1;
    const uint32_t bpb = nvn_fmt_bpb(d.format, &bw, &bh);
    if (!bpb || !e->t.mem) return;
    const uint64_t base = (uint64_t)e->t.mem;
    // The size is tested first because with size 0 the last-byte address would fall before the
    // storage.
    if (!L.size || !plat_mem_readable(base, 1) || !plat_mem_readable(base + L.size - 1, 1)) {
        const pool_t* p = e->t.pool;
        log_limited(&lim_unreadable,
                    "texture %#llx mem %p fmt %#x target %d %ux%ux%u levels %u flags %#x stride %u tiles %u/%u layout "
                    "%d: storage %#llx bytes, pool %p+%#llx (%#llx bytes, flags %#x) is not readable; not uploaded",
                    (unsigned long long)e->key.addr, (void*)e->t.mem, d.format, d.target, d.width, d.height, d.depth,
                    d.levels, d.flags, d.stride, L.tileH, L.tileD, (int)e->t.has_layout, (unsigned long long)L.size,
                    (const void*)p, (unsigned long long)e->t.off, (unsigned long long)(p ? p->size : 0),
                    p ? p->flags : 0);
        return;
    }
    raw_dump(e);
    // Timing starts after the last early return, so each perf_begin here is matched by the
    // perf_end at the bottom.
    const uint64_t t0 = perf_begin();
    const uint64_t start = plat_now_ns();
    const bool linear = (d.flags & (NVN_TEXTURE_FLAGS_LINEAR | NVN_TEXTURE_FLAGS_LINEAR_RENDER_TARGET)) != 0;
    // Linear storage is uploaded as a single level and layer, whatever the image has.
    const uint32_t levels = linear ? 1 : e->pub.levels, layers = linear ? 1 : e->pub.layers;
    const bool astc = e->f.astc_bw != 0;
    const int path = astc ? vk_astc_upload_path() : VK_ASTC_CPU;   // one answer for the whole upload
    const bool gpu_astc = path != VK_ASTC_CPU;
    const bool check = path == VK_ASTC_CHECK;
    const bool cpu_astc = astc && !gpu_astc;
    const bool expand = e->f.expand_rgb != 0;

    std::vector<Part> parts;
    parts.reserve((size_t)levels * layers);
    // All sizes are summed before anything is written, since every part shares one staging buffer.
    // total is the padded staging size; decoded is the size of all texels as tightly packed RGBA8,
    // used for the check's read-back.
    uint64_t total = 0, decoded = 0;
    for (uint32_t l = 0; l < levels; l++) {
        const uint32_t w = max1(e->pub.width >> l), h = e->pub.type == VK_IMAGE_TYPE_1D ? 1 : max1(e->pub.height >> l);
        const uint32_t s = d.target == NVN_TEXTURE_TARGET_3D ? max1(d.depth >> l) : 1;
        for (uint32_t a = 0; a < layers; a++) {
            Part p = {l, a, w, h, s, 0, 0, total};
            // Partial blocks count as whole ones: 100x100 texels in 8x8 blocks of 16 bytes give 13
            // * 16 = 208 bytes a row and 13 rows, 2704 bytes a slice.
            p.src_bytes = (uint64_t)(w + bw - 1) / bw * bpb * s * ((h + bh - 1) / bh);
            // Only CPU decoding and widening change the size: that same slice takes 40000 bytes
            // once decoded, and a 12-byte RGB32F texel takes 16.
            p.staged = cpu_astc ? (uint64_t)w * h * s * 4 : expand ? (uint64_t)w * h * s * (bpb / 3 * 4) : p.src_bytes;
            // Rounding up to 16 (20 becomes 32) keeps every offset a multiple of any power-of-two
            // block size up to 16 bytes, as a buffer-to-image copy requires of bufferOffset.
            total += (p.staged + 15) & ~15ull;
            decoded += (uint64_t)w * h * s * 4;
            parts.push_back(p);
        }
    }

    VkCommandBuffer cb = vk_upload_begin();
    VkBuffer stg;
    uint8_t* map = (uint8_t*)vk_staging(total, &stg, nullptr);
    VkBuffer rb = VK_NULL_HANDLE;
    VmaAllocation rb_alloc = nullptr;
    // The read-back buffer exists only in check mode. Its allocation is asked for because this
    // function invalidates it and later hands it over for destruction.
    uint8_t* rb_map = check ? (uint8_t*)vk_staging(decoded, &rb, &rb_alloc) : nullptr;
    std::vector<uint8_t> tmp, kept;
    if (check) kept.assign(total, 0);
    std::vector<VkBufferImageCopy> regions;
    std::vector<VkAstcRegion> aregions;
    for (const Part& p : parts) {
        const uint64_t pitch = (uint64_t)(p.w + bw - 1) / bw * bpb;
        // When the bytes are uploaded unchanged, they are de-swizzled straight into staging.
        // Otherwise they pass through tmp, because the converted result has another size and is
        // what staging must hold.
        const bool direct = !cpu_astc && !expand;
        uint8_t* lin = map + p.at;
        if (!direct) {
            tmp.resize(p.src_bytes);
            lin = tmp.data();
        }
        if (nvn_deswizzle(&d, p.level, p.layer, e->t.mem, lin, pitch) != 0) {
            log_limited(&lim_nolayout, "texture %#llx fmt %#x target %d: level %u layer %u has no CPU layout; uploaded as "
                        "zeros", (unsigned long long)e->key.addr, d.format, d.target, p.level, p.layer);
            // Clears the linear source, not the staging result, so the decode or widening below
            // still runs; a widened format ends up with zero colour and alpha 1.
            memset(lin, 0, p.src_bytes);
        }
        VkBufferImageCopy r = {};
        r.bufferOffset = p.at;
        r.imageSubresource = {e->pub.aspect, p.level, p.layer, 1};
        r.imageExtent = {p.w, p.h, p.s};
        // Blocks stay compressed in staging for the GPU decoder, so this path adds no copy region.
        if (gpu_astc) {
            aregions.push_back({p.at, p.w, p.h, p.s, p.level, p.layer, {0, 0, 0}});
            if (check) memcpy(kept.data() + p.at, lin, p.src_bytes);
            continue;
        }
        if (cpu_astc) {
            const uint64_t t1 = perf_begin();
            const uint64_t slice = p.src_bytes / p.s;
            // The decoder takes one 2D slice at a time; slice z of the output starts z * w * h * 4
            // bytes into the part.
            for (uint32_t z = 0; z < p.s; z++)
                astc_decode_ldr_mt(lin + z * slice, p.w, p.h, e->f.astc_bw, e->f.astc_bh, e->f.astc_srgb,
                                   map + p.at + (uint64_t)z * p.w * p.h * 4);
            perf_end(PERF_ASTC, t1);
            r.bufferRowLength = p.w;
            r.bufferImageHeight = p.h;
        } else if (expand) {
            tex_expand_rgb(d.format, bpb, lin, (uint64_t)p.w * p.h * p.s, map + p.at);
            r.bufferRowLength = p.w;
            r.bufferImageHeight = p.h;
        } else {
            // Row length and height are given in texels but must describe whole blocks, so a width
            // of 100 with 8-wide blocks becomes 104. With 1x1 blocks both stay as they are.
            r.bufferRowLength = (p.w + bw - 1) / bw * bw;
            r.bufferImageHeight = (p.h + bh - 1) / bh * bh;
        }
        regions.push_back(r);
    }
    // Earlier GPU work on the image must finish before it is overwritten; the matching barrier
    // after the copy makes the new texels visible to whatever follows.
    tex_barrier(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT,
                VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    // Kept apart from check, because the read-back buffer has to be released even when the decoder
    // declined and there is nothing to compare.
    bool checked = check;
    if (gpu_astc) {
        const uint64_t t1 = perf_begin();
        const int ok = vk_astc_record(cb, stg, total, aregions.data(), (int)aregions.size(), e->f.astc_bw,
                                      e->f.astc_bh, e->f.astc_srgb, e->pub.image, e->pub.aspect, rb);
        perf_end(PERF_ASTC, t1);
        if (!ok) {
            log_limited(&lim_declined, "ASTC texture %#llx (fmt %#x %ux%u) not decoded on the GPU: left as it was",
                        (unsigned long long)e->key.addr, d.format, d.width, d.height);
            checked = false;
        }
    } else {
        rc_copy_buffer_to_image_general(cb, stg, {e->pub.image, e->pub.aspect}, (uint32_t)regions.size(),
                                        regions.data());
    }
    tex_barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
    vk_upload_end();
    if (check) {
        if (checked) {
            // The comparison needs finished results, so the batch is submitted and waited for
            // here. The invalidate then makes the GPU's writes visible to the CPU if the memory is
            // not coherent.
            vk_upload_flush(1);
            vmaInvalidateAllocation(vk_ctx()->vma, rb_alloc, 0, VK_WHOLE_SIZE);
            astc_check(e, parts, kept.data(), rb_map);
        }
        vk_defer_buffer(rb, rb_alloc);
    }

    // The time runs from before the layout pass, so in check mode it includes the wait and the
    // comparison.
    const uint64_t ns = plat_now_ns() - start;
    // uploaded still has its value from before this call, which tells a first upload from a
    // repeated one; it must not be set any earlier.
    if (!e->uploaded) {
        g_tc.n_uploads++;
        perf_count(PERF_CNT_TEX_UP);
    } else {
        g_tc.n_reuploads++;
        perf_count(PERF_CNT_TEX_REUP);
        g_tc.ru_n++;
        g_tc.ru_bytes += L.size;
        g_tc.ru_ns += ns;
        if (e->wt_n) {
            g_tc.ru_wt_n++;
            g_tc.ru_wt_bytes += L.size;
            g_tc.ru_wt_ns += ns;
            if (rt_trace.load(std::memory_order_relaxed) & RT_TRACE_PERF)
                rt_log("perf: frame %llu: re-upload after %u WriteTexels: texture %#llx fmt %#x %ux%u, %.1f KiB, %.3f ms",
                       (unsigned long long)__atomic_load_n(&gfx_counters.frames, __ATOMIC_RELAXED), e->wt_n,
                       (unsigned long long)e->key.addr, d.format, d.width, d.height, L.size / 1024.0, ns / 1e6);
        }
    }
    // Restarts the WriteTexels count, so that the next re-upload is attributed only to writes made
    // after this one.
    e->wt_n = 0;
    e->uploaded = 1;
    e->n_up++;
    perf_end(PERF_TEX, t0);
}
