// Compiled shader stages from the game's files (mods can replace them): a stage that passes the
// check is read into a program's reflection tables without reading outside itself, and the tables
// keep their limits and their order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_program.h"
#include "platform_modules/plt.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

constexpr uint64_t kLarge = 64ull << 20, kSmall = 16ull << 20;

// The platform's object memory from the C heap; the game heaps, where the tables keep their names,
// over two blocks of it.
bool heaps() {
    fuzz_game::setup();
    static const GameData data = {kLarge, kSmall, 4096, {}, nullptr};
    game_data_install(&data);
    void* large = aligned_alloc(4096, kLarge);
    void* small = aligned_alloc(4096, kSmall);
    gmem_heaps_init((uint64_t)(uintptr_t)large, (uint64_t)(uintptr_t)small, 4096);
    return true;
}

void check_table(const BindingTable& t, uint64_t limit) {
    for (int64_t i = 0; i < t.count; i++) {
        const BindingTableEntry& e = t.entries[i];
        FUZZ_CHECK(strlen(e.name.text) == e.name.length);
        if (limit) FUZZ_CHECK(e.value < limit);
        if (i) FUZZ_CHECK(strcmp(t.entries[i - 1].name.text, e.name.text) < 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = heaps();
    (void)ready;
    unsigned char* bytes = fuzz_copy(data, size);
    const GfxStageBlob blob = {bytes, size};
    for (int slot : {0, 2}) {
        char why[256];
        if (!gdev_stage_check(&blob, slot, why, sizeof why)) continue;
        ShaderProgram* p = gdev_new<ShaderProgram>();
        gdev_resource_base_init(&p->base);
        ShaderStage& s = p->stages[slot];
        memcpy(&s.header, bytes, sizeof s.header);
        // The reflection copy of exactly its size, as the stage set-up makes it.
        s.reflection = fuzz_copy(bytes + s.header.reflection_offset, s.header.reflection_size);
        s.buffer = (NvnBuffer*)&s;
        rdr_program_reflect(p);
        const ShaderStageReflection& r = p->base.stages[slot];
        FUZZ_CHECK(r.texture_count <= 32 && r.image_count <= 8 && r.uniform_count <= 14);
        FUZZ_CHECK(r.storage_a_count <= 16 && r.storage_b_count <= 16 && r.sampler_count == r.texture_count);
        FUZZ_CHECK(p->base.attribute_count <= 16);
        check_table(r.textures, 32);
        check_table(r.images, 8);
        check_table(r.uniforms, 14);
        check_table(r.storage_a, 16);
        check_table(r.storage_b, 16);
        check_table(r.members, 0);
        for (int64_t i = 0; i < r.members.count; i++) {
            const UniformMember* m = (const UniformMember*)(uintptr_t)r.members.entries[i].value;
            FUZZ_CHECK(m && (uint64_t)m->offset + m->size <= r.matrix_size);
        }
        if (r.matrix_binding >= 0) FUZZ_CHECK(r.matrix_binding < 14 && r.matrix_size == r.block_sizes[r.matrix_binding]);
        for (const OwnedString& t : p->base.texts) FUZZ_CHECK(strlen(t.text) == t.length);
        free(s.reflection);
        s = {};
        gdev_release_tree(&p->base);
        plt_operator_delete(p);
    }
    free(bytes);
    return 0;
}
