// Draw preparation: whether a draw is replayed, the translated shaders of the bound program
// (also for dispatches), the graphics pipeline with the time a draw may wait for it, and the
// binding of pipeline, dynamic state, resources and vertex buffers.
#include <cstdlib>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"
#include "runtime/nvn/gfx.h"
#include "runtime/present/perf.h"
#include "runtime/present/vk_dump.h"
#include "runtime/vk/vk_draw_internal.h"
#include "runtime/vk/vk_internal.h"

namespace vk_draw_impl {

namespace {

// Where each NVN stage of a program lies, per program serial.
struct StageMap {
    uint64_t serial;
    int8_t idx[6];
    uint32_t len[6];
};
StageMap stagem[512];

// Translated shaders by program serial, stage and answers; way 0 is the most recently used.
struct ShaderEnt {
    uint64_t serial;
    int stage;
    int used;
    GfxShaderAnswers a;
    const GfxShader* s;
};
ShaderEnt shader_tab[2048][4];

// The shader memo: the last draw's shaders, kept while program, pipeline state and texture types
// cannot have changed. The pipeline memo: the last draw's pipeline for a byte-identical state.
struct MemoKey {
    const prog_t* prog;
    uint64_t serial;
    uint32_t gen, tex_serial;
    uint64_t tex[2][32], img[2][32];
    VkPipeState pipe;
};
struct ShaderMemo {
    int on = -1;   // -1 not read, 0 off, 1 on, 2 check
    bool valid;
    int has_fs;
    MemoKey k;
    const GfxShader *vs, *fs;
} SM;
struct PipeMemo {
    int on = -1;
    bool valid;
    VkPipeState s;
    const VkPipeInfo* info;
} PM;

int memo_setting(const char* key, bool check) {
    const char* v = cfg_get(key);
    if (!v || !*v || strcmp(v, "1") == 0) return 1;
    if (check && strcmp(v, "check") == 0) return 2;
    if (strcmp(v, "0") != 0) rt_log("vk_exec: %s=%s is not 0 or 1%s: on", key, v, check ? " or check" : "");
    return strcmp(v, "0") == 0 ? 0 : 1;
}

bool same_handles(const VkExec* ex, const MemoKey& k) {
    for (int st = 0; st < 2; st++)
        if (memcmp(k.tex[st], ex->tex[st], sizeof k.tex[st]) || memcmp(k.img[st], ex->img[st], sizeof k.img[st]))
            return false;
    return true;
}

void memo_key(const VkExec* ex, uint32_t gen, MemoKey* k) {
    k->prog = ex->prog;
    k->serial = ex->prog->serial;
    k->gen = gen;
    k->tex_serial = ex->tex_serial;
    for (int st = 0; st < 2; st++) {
        memcpy(k->tex[st], ex->tex[st], sizeof k->tex[st]);
        memcpy(k->img[st], ex->img[st], sizeof k->img[st]);
    }
    k->pipe = ex->pipe;
}

int skip_mode = -1;
int64_t only_prog = -2;   // -2 not read, -1 every program
uint64_t wait_frame = ~0ull, wait_left_ns;
int wait_logs;

constexpr uint32_t kCtlCodeLen = 1796, kCtlStage = 1812, kCtlLocal = 1864;

uint32_t ctl_word(const uint8_t* ctl, uint32_t at) {
    uint32_t v;
    memcpy(&v, ctl + at, 4);
    return v;
}

void map_stages(const prog_t* p, int8_t idx[6], uint32_t len[6]) {
    memset(idx, -1, 6);
    memset(len, 0, 6 * sizeof(uint32_t));
    for (uint32_t i = 0; i < p->nstage && i < 6; i++) {
        if (!p->sd[i].data || !p->sd[i].control) continue;
        const uint8_t* ctl = (const uint8_t*)(uintptr_t)p->sd[i].control;
        const uint32_t st = ctl_word(ctl, kCtlStage);
        if (st < 6 && idx[st] < 0) {
            idx[st] = (int8_t)i;
            len[st] = ctl_word(ctl, kCtlCodeLen);
        }
    }
}

int read_skip_mode() {
    const char* v = cfg_get("QUIL_PIPE_SKIP");
    const char* text = v ? v : "fullscreen";
    int m = !strcmp(text, "strict") || !strcmp(text, "0") ? 0 : !strcmp(text, "fullscreen") || !strcmp(text, "2") ? 2 : 1;
    rt_log("vk_exec: draws skipped while their pipeline builds: %s",
           m == 0 ? "only draws into per-frame passes (QUIL_PIPE_SKIP=strict)"
           : m == 1 ? "draws into passes with a target the previous frame rendered"
                    : "those and full-screen draws (QUIL_PIPE_SKIP=fullscreen)");
    return m;
}

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdull;
}

// The texture type a shader must be translated for: 0 for no texture.
int type_of(uint64_t h) {
    if (!h) return 0;
    view_t v;
    uint8_t hv = 0;
    VkTexImage* img = vk_texture_by_id_locked((int)(h & 0xfffff), &v, &hv);
    if (!img) return 0;
    if (hv && (v.bits & VIEW_SET_TARGET)) return vk_pipeline_tex_type(v.target);
    switch (img->view_type) {
    case VK_IMAGE_VIEW_TYPE_1D: return GFX_TEX_1D;
    case VK_IMAGE_VIEW_TYPE_1D_ARRAY: return GFX_TEX_1D_ARRAY;
    case VK_IMAGE_VIEW_TYPE_2D_ARRAY: return img->samples > 1 ? GFX_TEX_2D_MS_ARRAY : GFX_TEX_2D_ARRAY;
    case VK_IMAGE_VIEW_TYPE_3D: return GFX_TEX_3D;
    case VK_IMAGE_VIEW_TYPE_CUBE: return GFX_TEX_CUBE;
    case VK_IMAGE_VIEW_TYPE_CUBE_ARRAY: return GFX_TEX_CUBE_ARRAY;
    default: return img->samples > 1 ? GFX_TEX_2D_MS : GFX_TEX_2D;
    }
}

}  // namespace

int find_stage(const prog_t* p, int st, const uint8_t** ctl, const uint8_t** code, uint32_t* len) {
    if (!p || st < 0 || st > 5) return 0;
    int8_t tidx[6];
    uint32_t tlen[6];
    const int8_t* idx = tidx;
    const uint32_t* lens = tlen;
    if (p->serial) {
        StageMap& m = stagem[(p->serial * 0x9e3779b97f4a7c15ull) >> 55];
        if (m.serial != p->serial) {
            map_stages(p, m.idx, m.len);
            m.serial = p->serial;
        }
        idx = m.idx;
        lens = m.len;
    } else {
        map_stages(p, tidx, tlen);
    }
    if (idx[st] < 0) return 0;
    *ctl = (const uint8_t*)(uintptr_t)p->sd[idx[st]].control;
    *code = (const uint8_t*)(uintptr_t)p->sd[idx[st]].data;
    *len = lens[st];
    return 1;
}

const GfxShader* shader_for(VkExec* ex, int st, int* present, int* pending, int await) {
    const uint8_t *ctl, *code;
    uint32_t len;
    *present = 0;
    if (pending) *pending = 0;
    if (!find_stage(ex->prog, st, &ctl, &code, &len)) return nullptr;
    *present = 1;
    GfxShaderAnswers a = {}, unused = {};
    if (st == 0) vk_pipeline_answers(&ex->pipe, &a, &unused);
    else if (st == 1) vk_pipeline_answers(&ex->pipe, &unused, &a);
    else
        for (int i = 0; i < 3; i++) {
            const uint32_t l = ctl_word(ctl, kCtlLocal + 4 * i);
            a.local[i] = (uint16_t)(l < 1 ? 1 : l > 0xffff ? 0xffff : l);
        }
    vk_texture_lock();
    for (int slot = 0; slot < 32; slot++) {
        a.tex_type[slot] = (uint8_t)type_of(ex->tex[st][slot]);
        a.img_type[slot] = (uint8_t)type_of(ex->img[st][slot]);
    }
    if (BS.on > 0) BS.ac_miss += 64;
    vk_texture_unlock();
    const uint64_t serial = ex->prog->serial;
    ShaderEnt* set = nullptr;
    if (serial) {
        uint64_t h = mix(mix(0, serial), (uint64_t)st);
        const uint64_t* w = (const uint64_t*)&a;
        for (size_t i = 0; i < sizeof a / 8; i++) h = mix(h, w[i]);
        set = shader_tab[h & 2047];
        for (int k = 0; k < 4; k++) {
            if (!set[k].used || set[k].serial != serial || set[k].stage != st || memcmp(&set[k].a, &a, sizeof a)) continue;
            const ShaderEnt e = set[k];
            memmove(set + 1, set, sizeof(ShaderEnt) * k);
            set[0] = e;
            return e.s;
        }
    }
    const int gs = st == 0 ? GFX_STAGE_VS : st == 1 ? GFX_STAGE_FS : GFX_STAGE_CS;
    const GfxShader* s;
    if (await) {
        s = gfx_shader_await(gs, ctl, code, len, &a);
    } else if (pending && vk_pipeline_async_on()) {
        s = gfx_shader_get_async(gs, ctl, code, len, &a, pending);
        if (*pending) return nullptr;
    } else {
        s = gfx_shader_get(gs, ctl, code, len, nullptr, &a);
    }
    if (!s) {
        WARN(W_SHADER, "a stage %d shader of program %llu failed to translate: draws with it are skipped", st,
                  (unsigned long long)serial);
        return nullptr;
    }
    if (set) {
        memmove(set + 1, set, sizeof(ShaderEnt) * 3);
        set[0] = {serial, st, 1, a, s};
    }
    return s;
}

uint64_t memo_hits[2];

void memo_reset() {
    SM.valid = false;
    PM.valid = false;
    PM.info = nullptr;
}

int prepare_draw(VkExec* ex, int prim, int32_t count, int restart) {
    if (ex->fsr3_armed == 2) vk_exec_pass_end(ex);
    if (ex->render_disabled) {
        if (vk_dump_armed)
            vk_dump_note("draw skipped (render disabled): program %llu prim %d count %d",
                         (unsigned long long)(ex->prog ? ex->prog->serial : 0), prim, (int)count);
        return 0;
    }
    if (vk_dump_armed) {
        if (only_prog == -2) {
            const char* v = cfg_get("QUIL_ONLY_PROG");
            only_prog = v && *v ? (int64_t)strtoll(v, nullptr, 0) : -1;
        }
        if (only_prog >= 0 && vk_dump_active() && (!ex->prog || ex->prog->serial != (uint64_t)only_prog)) return 0;
    }
    cb_res(ex);
    dummies_init();
    if (ex->pass_noatt) {
        uint32_t w, h;
        vk_exec_noatt_dims(ex, &w, &h);
        if (ex->in_pass && (ex->pass_w < w || ex->pass_h < h)) vk_exec_pass_end(ex);
        if (!ex->in_pass) ex->rt_resolved = 0;
    }
    if (!ex->in_pass) ex->dirty |= VK_EXEC_DIRTY_VIEWPORT | VK_EXEC_DIRTY_SCISSOR;
    vk_exec_pass_begin(ex);
    const VkRect2D sc = vk_exec_scissor(ex);
    if ((!sc.extent.width || !sc.extent.height) && !ex->xfb_active) {
        if (vk_dump_armed) vk_dump_note("draw skipped (empty scissor): count %d", (int)count);
        return 0;
    }
    if (!ex->prog) {
        WARN(W_PROGRAM, "a draw without a bound program is skipped");
        return 0;
    }
    if (SM.on < 0) SM.on = memo_setting("QUIL_SHADER_MEMO", true);
    int vs_present = 1, fs_present = 0, vs_pending = 0, fs_pending = 0;
    const GfxShader *vs = nullptr, *fs = nullptr;
    const uint32_t gen = SM.on ? vk_texture_slots_gen() : 0;
    const MemoKey& k = SM.k;
    bool hit = SM.on && SM.valid && k.prog == ex->prog && k.serial == ex->prog->serial && k.gen == gen &&
               memcmp(&k.pipe, &ex->pipe, sizeof k.pipe) == 0 &&
               (k.tex_serial == ex->tex_serial || same_handles(ex, k));
    if (hit) {
        SM.k.tex_serial = ex->tex_serial;
        vs = SM.vs;
        fs = SM.fs;
        fs_present = SM.has_fs;
        memo_hits[0]++;
    }
    if (!hit || SM.on == 2) {
        vs = shader_for(ex, 0, &vs_present, &vs_pending, 0);
        fs = shader_for(ex, 1, &fs_present, &fs_pending, 0);
        if (hit && (vs != SM.vs || fs != SM.fs || fs_present != SM.has_fs || vs_pending || fs_pending))
            rt_fatal("vk_exec: shader memo of program %llu differs from the lookup", (unsigned long long)ex->prog->serial);
        if (!hit) {
            SM.valid = false;
            if (SM.on && vs && !vs_pending && !fs_pending && fs_present == (fs != nullptr)) {
                memo_key(ex, gen, &SM.k);
                SM.vs = vs;
                SM.fs = fs;
                SM.has_fs = fs_present;
                SM.valid = true;
            }
        }
    }
    if (!vs_present) {
        WARN(W_NO_VS, "a draw with a program that has no vertex stage is skipped");
        return 0;
    }
    if (skip_mode < 0) skip_mode = read_skip_mode();
    int one_shot = ex->xfb_active;
    if (vs_pending || fs_pending) {
        if (!ex->xfb_active && vk_exec_targets_recent(ex, skip_mode > 0)) {
            if (vk_dump_armed)
                vk_dump_note("draw skipped (shader translating): program %llu", (unsigned long long)ex->prog->serial);
            perf_count(PERF_CNT_SHADER_SKIP);
            return 0;
        }
        perf_count(PERF_CNT_ONESHOT_WAIT);
        if (vs_pending) vs = shader_for(ex, 0, &vs_present, nullptr, 1);
        if (fs_pending) fs = shader_for(ex, 1, &fs_present, nullptr, 1);
        one_shot = 1;
    }
    if (!vs || (fs_present && !fs)) return 0;

    VkPipeState s = ex->pipe;
    s.vs = vs;
    s.fs = fs;
    s.prim = (uint8_t)prim;
    s.depth_minus_w = (uint8_t)nvn_depth_minus_w();
    s.y_flip = 1;
    s.prim_restart = (uint8_t)restart;
    s.feedback = 0;

    uint32_t wait_ms = one_shot ? 30000 : 0;
    const bool full_screen = count <= 6 && 2ull * sc.extent.width * sc.extent.height >= (uint64_t)ex->pass_w * ex->pass_h;
    const bool budgeted = !one_shot && skip_mode < 2 && full_screen;
    if (budgeted) {
        const uint64_t frame = gfx_stats().frames;
        if (frame != wait_frame) wait_frame = frame, wait_left_ns = 50'000'000;
        wait_ms = (uint32_t)(wait_left_ns / 1'000'000);
    }
    const VkPipeInfo* info = nullptr;
    int pending = 0;
    const uint64_t t0 = kern_now_ns();
    if (PM.on < 0) PM.on = memo_setting("QUIL_PIPE_MEMO", false);
    VkPipeline p = VK_NULL_HANDLE;
    if (PM.on && PM.valid && PM.info->pipeline && memcmp(&PM.s, &s, sizeof s) == 0) {
        info = PM.info;
        p = info->pipeline;
        memo_hits[1]++;
    } else {
        p = vk_pipeline_graphics_async(&s, &info, &pending, wait_ms);
    }
    const char* why = budgeted && wait_ms ? "full-screen" : one_shot ? "one-shot" : nullptr;
    if (pending && !one_shot && !vk_exec_targets_recent(ex, skip_mode > 0)) {
        perf_count(PERF_CNT_ONESHOT_WAIT);
        p = vk_pipeline_graphics_async(&s, &info, &pending, 30000);
        why = "one-shot";
    }
    const uint64_t waited = kern_now_ns() - t0;
    if (budgeted) wait_left_ns = waited < wait_left_ns ? wait_left_ns - waited : 0;
    if (why && waited >= 2'000'000 && wait_logs < 200) {
        wait_logs++;
        char targets[512];
        vk_exec_targets_describe(ex, targets, sizeof targets);
        rt_log("vk_exec: frame %llu: a draw waited %.1f ms for its pipeline (%s%s): %u vertices, pass %ux%u, %s",
               (unsigned long long)gfx_stats().frames + 1, waited / 1e6, why, pending || !p ? ", skipped after all" : "",
               (unsigned)count, ex->pass_w, ex->pass_h, targets);
    }
    PM.valid = PM.on && p && info && !pending;
    if (PM.valid) {
        PM.s = s;
        PM.info = info;
    }
    if (pending) {
        if (vk_dump_armed)
            vk_dump_note("draw skipped (pipeline building): program %llu", (unsigned long long)ex->prog->serial);
        return 0;
    }
    if (!p || !info) {
        WARN(W_PIPELINE, "a graphics pipeline could not be created: draws with it are skipped");
        return 0;
    }
    bind_pipeline(ex, VK_PIPELINE_BIND_POINT_GRAPHICS, p);
    if (!B.st_valid || memcmp(&B.st, &s, sizeof s) != 0) {
        vk_pipeline_set_dynamic(ex->cb, &s);
        ex->recorded++;
        B.st = s;
        B.st_valid = 1;
    }
    record_fixed(ex);
    if (bind_stats_on()) repeat_stats(ex, info);
    bind_resources(ex, info);
    bind_vertex_buffers(ex);
    vk_exec_oq_draw(ex);
    return 1;
}

}  // namespace vk_draw_impl
