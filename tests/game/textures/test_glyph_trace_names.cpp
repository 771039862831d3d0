// The glyph trace's names of textures on the brought-up device over the null back end: a texture
// that a loader made under a name of its own is written under the file it was made from, and a
// texture object that the texture system hands out again after its texture was released is written
// under the new texture's name, not the file of the one before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/foundation/heaps.h"
#include "game/textures/glyph_trace.h"
#include "game/textures/gtex_image.h"
#include "game/textures/gtex_texture.h"
#include "tests/common/test_util.h"
#include "tests/game/gfx/gfx_test_env.h"

GFX_TEST_ENV();

namespace {

// A 4 x 4 picture of the game heaps (the texture takes it over).
EngineTexture* make(const char* name) {
    TextureDesc d = {};
    d.pixels = gmem_alloc(64);
    memset(d.pixels, 0x7F, 64);
    d.name = name;
    d.width = d.height = 4;
    d.data_size = 64;
    d.mip_levels = d.layers = 1;
    d.format = (int32_t)GTEX_FORMAT_RGBA8;
    RefHandle h = {nullptr};
    gtex_texture_create(&h, gdev_textures, &d, 3, false);
    EngineTexture* t = (EngineTexture*)h.obj;
    if (t) t->destroy_now = 1;
    return t;
}

// One frame holding a quad of the whole texture; the name its Q line gives.
std::string traced_name(const std::string& path, EngineTexture* t) {
    static int vertices[16];
    static int frame = 0;
    void* v = &vertices[frame++ % 16];
    glyph_trace_sprite(v, t, t->name, 0, 0, 4, 4, 10, 10, 14, 14, 255);
    glyph_trace_submitted(v);
    glyph_trace_frame_end(480, 272);
    std::string last;
    for (const std::string& line : lines(read_file(path)))
        if (line.rfind("Q ", 0) == 0) last = line;
    const size_t a = last.find('"'), b = last.find('"', a + 1);
    return a == std::string::npos || b == std::string::npos ? "(no quad) " + last : last.substr(a + 1, b - a - 1);
}

}  // namespace

TEST(glyph_trace_names, a_texture_made_again_is_traced_under_its_own_name) {
    const TempDir dir;
    const std::string path = dir.at("glyphs.trace");
    setenv("QUIL_GLYPH_TRACE", path.c_str(), 1);
    gfx_test::brought_up();
    glyph_trace_start();
    ASSERT_TRUE(glyph_trace_on()) << "the trace did not open " << path;
    gfx_test::on_guest([&] {
        // A registry names every texture it makes alike and tells the trace the file.
        EngineTexture* board = make("texreg");
        ASSERT_NE(board, nullptr);
        glyph_trace_texture_file(board, "tasks/card0.tex");
        EXPECT_EQ(traced_name(path, board), "tasks/card0.tex");
        rdr_resource_release((EngineResource*)board);

        // The next texture takes the released object again: a picture of another program, named
        // by its own loader.
        EngineTexture* menu = make("menu/image04.tex");
        ASSERT_EQ(menu, board) << "the texture system did not hand the released object out again";
        EXPECT_EQ(traced_name(path, menu), "menu/image04.tex");

        // And a registry texture on it again is traced under its own file.
        rdr_resource_release((EngineResource*)menu);
        EngineTexture* again = make("texreg");
        ASSERT_EQ(again, board);
        EXPECT_EQ(traced_name(path, again), "texreg");
        glyph_trace_texture_file(again, "tasks/card4.tex");
        EXPECT_EQ(traced_name(path, again), "tasks/card4.tex");
        rdr_resource_release((EngineResource*)again);
    });
}
