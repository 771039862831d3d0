// Shader programs: the stages' code placed in the shader-code pool behind NVN buffers, the NVN
// program over them, the shared scratch memory sized for them, and the program class.
#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_program.h"
#include "platform_modules/plt.h"

namespace {

// Builds shader programs from compiled stage binaries and takes them apart again. The two public
// create functions pick the stages, and program_create checks them all before it allocates
// anything. It then places each stage's code in the shader-code pool, gives NVN the resulting
// addresses and makes sure the shared scratch memory is large enough. Destruction runs the other
// way: the NVN program goes before the buffers beneath it. The scratch block is shared by the
// programs, so it is changed only under its lock.
constexpr uint32_t kCodeUnit = 1024, kCodeAlignment = 4096;

// One used stage: the binary and its stage position.
struct StageSource {
    const GfxStageBlob* blob;
    int slot;
};

// The blob must have passed gdev_stage_check, since its offsets are used here without another
// test.
void stage_setup(ShaderStage* s, const GfxStageBlob* blob) {
    PltFrame frame;
    NvnBufferBuilder* b = frame.make<NvnBufferBuilder>();
    gdev_nvn(NvnSlot::BufferBuilderSetDefaults, b);
    gdev_nvn(NvnSlot::BufferBuilderSetDevice, b, gdev_nvn_device);
    plt_memcpy(&s->header, blob->data, sizeof s->header);
    const ShaderBinaryHeader& h = s->header;
    // An empty section still asks for one byte, so a null result can only mean that the heaps are
    // full.
    s->reflection = gmem_alloc(h.reflection_size ? h.reflection_size : 1);
    if (!s->reflection) plt_fatal("gdev_program_create: the game heaps have no room for a stage's reflection");
    plt_memcpy(s->reflection, blob->data + h.reflection_offset, h.reflection_size);
    ShaderCodeHeap* heap = gdev_shader_memory;
    // Space is taken in units of 1024 bytes: 1500 bytes of code take 2048, and empty code takes
    // 1024.
    s->code = gdev_range_take(&heap->range, gdev_round_up(h.code_size ? h.code_size : 1, kCodeUnit), kCodeAlignment,
                              "shader code");
    // NVN wants an offset into the pool, so the pool's start is subtracted. The buffer covers the
    // exact code size, not the rounded one.
    gdev_nvn(NvnSlot::BufferBuilderSetStorage, b, &heap->pool->pool, s->code - heap->pool->storage, h.code_size);
    s->buffer = gdev_new<NvnBuffer>();
    gdev_nvn(NvnSlot::BufferInitialize, s->buffer, b);
    uint8_t* mapped = (uint8_t*)(uintptr_t)gdev_nvn(NvnSlot::BufferMap, s->buffer);
    if (!mapped) plt_fatal("gdev_program_create: a stage's code buffer has no CPU mapping");
    plt_memcpy(mapped, blob->data + h.code_offset, h.code_size);
    // The flush makes the CPU's copy of the code visible to the GPU.
    gdev_nvn(NvnSlot::BufferFlushMappedRange, s->buffer, 0, h.code_size);
    // Unlike the code and the reflection, the control section is not copied. The address points
    // into the blob, which must stay in place while it is used.
    s->control = (uint64_t)(uintptr_t)(blob->data + h.control_offset);
    s->gpu = gdev_nvn(NvnSlot::BufferGetAddress, s->buffer);
}

void program_free_parts(ShaderProgram* p) {
    gdev_nvn(NvnSlot::ProgramFinalize, &p->program);
    for (ShaderStage& s : p->stages) {
        // A null buffer marks an unused position, such as the middle one of a two-stage program.
        if (!s.buffer) continue;
        gdev_nvn(NvnSlot::BufferFinalize, s.buffer);
        plt_operator_delete(s.buffer);
        // A program dies after its owner let it go, when no recorded frame uses it any more.
        gmem_range_free(&gdev_shader_memory->range.heap, (void*)(uintptr_t)s.code);
        gmem_free(s.reflection);
        // Clearing the record also clears the buffer pointer, so the position counts as unused
        // from here on.
        plt_memset(&s, 0, sizeof s);
    }
}

void program_dtor(ShaderProgram* p) {
    program_free_parts(p);
    gdev_release_tree(&p->base);
}

void program_delete(ShaderProgram* p) {
    program_dtor(p);
    plt_operator_delete(p);
}

uint64_t program_kind(ShaderProgram* p) { return p->stage_mask == 7 ? 1 : 0; }
const char* program_name(ShaderProgram* p, const char* text) { return gdev_resource_set_name(&p->base, text); }

// The intermediate class between the graphics-resource base and the program class.
void middle_dtor(ShaderProgram* p) { gdev_release_tree(&p->base); }
void middle_delete(ShaderProgram* p) {
    middle_dtor(p);
    plt_operator_delete(p);
}
void middle_complete(ShaderProgram* p) { gdev_resource_trap(&p->base); }
// In force only while the stages are being set up. Its complete operation traps and its last two
// entries are null, so neither may be called before program_create installs gdev_program_class.
const ShaderProgramOps kMiddleClass = {middle_dtor,  middle_delete, middle_complete, program_kind,
                                       program_name, nullptr,       nullptr};

void program_create(ShaderProgram** out, ShaderCodeHeap* owner, const StageSource* stages, int n, uint32_t mask,
                    uint32_t kind) {
    *out = nullptr;
    // A bad binary in any position ends the call here, with nothing to undo and out still null.
    for (int i = 0; i < n; i++) {
        char why[256];
        if (!gdev_stage_check(stages[i].blob, stages[i].slot, why, sizeof why)) {
            plt_log("gdev: shader stage %d does not load (%s); no program is made", stages[i].slot, why);
            return;
        }
    }
    ShaderProgram* p = gdev_new<ShaderProgram>();
    gdev_resource_base_init(&p->base);
    p->base.ops = &kMiddleClass;
    // The slot picks the position, not the loop index: the second stage of a two-stage program
    // goes to stages[2].
    for (int i = 0; i < n; i++) stage_setup(&p->stages[stages[i].slot], stages[i].blob);
    PltFrame frame;
    struct ShaderData {
        uint64_t gpu, control;
    };
    ShaderData* data = (ShaderData*)frame.alloc(3 * sizeof(ShaderData));
    int used = 0;
    // Packs the used stages without gaps. With stages 0 and 2 set, they become data[0] and
    // data[1], and used is 2.
    for (const ShaderStage& s : p->stages)
        if (s.buffer) data[used++] = {s.gpu, s.control};
    gdev_nvn(NvnSlot::ProgramInitialize, &p->program, gdev_nvn_device);
    gdev_nvn(NvnSlot::ProgramSetShaders, &p->program, used, data);
    // Must follow stage_setup, because it adds up the scratch sizes in the copied headers.
    gdev_program_reserve_scratch(p);
    p->base.ops = &gdev_program_class;
    p->stage_mask = mask;
    p->base.kind = kind;
    *out = p;
    gdev_ref(p);
    gdev_owner_register(&owner->owner, (void* const*)out);
}

}  // namespace

const ShaderProgramOps gdev_program_class = {program_dtor, program_delete, rdr_program_reflect,     program_kind,
                                             program_name, rdr_uniform_member_write, rdr_program_forward_nvn};

bool gdev_stage_check(const GfxStageBlob* blob, int slot, char* why, size_t why_size) {
    if (!blob || !blob->data) {
        plt_snprintf(why, why_size, "no binary");
        return false;
    }
    if (blob->size < sizeof(ShaderBinaryHeader)) {
        plt_snprintf(why, why_size, "a binary of %llu bytes has no header", (unsigned long long)blob->size);
        return false;
    }
    // Copied out because the blob's bytes need not be aligned for the header type.
    ShaderBinaryHeader h;
    plt_memcpy(&h, blob->data, sizeof h);
    const uint64_t n = blob->size;
    // Testing off first keeps n - off from wrapping. With n = 100, off = 90 and size = 20, only 10
    // bytes remain, so the section is refused.
    auto inside = [&](uint64_t off, uint64_t size) { return off <= n && size <= n - off; };
    if (!inside(h.reflection_offset, h.reflection_size) || !inside(h.code_offset, h.code_size) ||
        h.control_offset >= n) {
        plt_snprintf(why, why_size,
                     "its sections (reflection %u+%u, control at %u, code %u+%u) lie outside its %llu bytes",
                     h.reflection_offset, h.reflection_size, h.control_offset, h.code_offset, h.code_size,
                     (unsigned long long)n);
        return false;
    }
    // Comes last because it reads the reflection block, whose bounds have only now been proved.
    return rdr_reflection_check(blob->data + h.reflection_offset, h.reflection_size, slot == 0, h.kept44, why,
                                why_size);
}

void gdev_program_create(ShaderProgram** out, ShaderCodeHeap* owner, const GfxStageBlob* first,
                         const GfxStageBlob* last) {
    // A null last stage gives a count of 1, so the second entry is never read. The mask does not
    // mirror the slots: slots 0 and 2 give mask 3.
    const StageSource stages[2] = {{first, 0}, {last, 2}};
    program_create(out, owner, stages, last ? 2 : 1, last ? 3 : 1, 1);
}

void gdev_program_create3(ShaderProgram** out, ShaderCodeHeap* owner, const GfxStageBlob* first,
                          const GfxStageBlob* last) {
    // Here last is required: a null one fails the stage check and out receives null.
    const StageSource stages[3] = {{first, 0}, {&gfx_data().middle_stage, 1}, {last, 2}};
    program_create(out, owner, stages, 3, 7, 2);
}

void gdev_program_reserve_scratch(ShaderProgram* p) {
    const uint64_t granule = (uint32_t)gdev_device_property(25), step = (uint32_t)gdev_device_property(26);
    uint64_t need = 0;
    // Unused positions are all zero and add nothing. The sum of three 32-bit sizes fits in 64
    // bits.
    for (const ShaderStage& s : p->stages) need += s.header.scratch;
    if (step) need = gdev_round_up(need, step);
    ShaderScratch& sc = gdev_shader_scratch;
    AppSpinGuard g(&sc.lock);
    // The block only ever grows. A program that needs no scratch returns here even before a first
    // block exists, so the granule is tested only afterwards.
    if (sc.size >= need) return;
    if (!granule) plt_fatal("gdev_program_reserve_scratch: the device gives no scratch granule");
    if (need > UINT32_MAX) plt_fatal("gdev_program_reserve_scratch: %llu bytes of scratch", (unsigned long long)need);
    // The old block goes through the deferred free, since GPU work already recorded may still
    // refer to it.
    if (sc.block) gdev_deferred_free(sc.block, kGfxFreeRangeA);
    sc.block = gdev_range_take(&gdev_memory->range_a, gdev_round_up(need > granule ? need : granule, granule),
                               (uint32_t)granule, "shader scratch memory");
    // Records the need, not the rounded block: with a granule of 65536, a need of 70000 takes
    // 131072 bytes and stores 70000.
    sc.size = (uint32_t)need;
}
