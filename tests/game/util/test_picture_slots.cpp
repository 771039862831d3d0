// The picture slots on fake files and textures and a recording sprite table: a colour change over
// ten frames, the skip flag's alpha-only changes, set-up of the picture already shown, missing
// files, moves, resizes and crops as drawn, the depths, Reset, and the saved block's round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/foundation/game_data.h"
#include "game/program0/program0.h"
#include "game/util/gutil_data.h"
#include "game/util/picture_slots.h"
#include "game/util/scaled_draw.h"

namespace {

struct FakeTexture {
    int picture;
    uint32_t w, h;
    int refs;
};

struct Sprite {
    int picture;
    uint32_t colour;
    float x, y, z, w, h, sx, sy, sw, sh;
};

struct World {
    std::map<std::string, uint32_t> files;   // name -> size
    std::string unreadable;                  // sized, but its reads give nothing
    std::vector<std::string> loads;          // names read
    std::deque<FakeTexture> textures;        // made by the slots
    std::vector<std::string> kept;           // pictures handed to the keeper
    std::vector<Sprite> sprites;             // this frame's
    std::vector<int32_t> rect_depths;
    int blocks = 0;                          // data blocks not yet freed
};
World* w;

FakeTexture* tex(const RefHandle* h) { return (FakeTexture*)h->obj; }

std::string name_of(int picture) {
    char n[32];
    snprintf(n, sizeof n, "pic%04d.tex", picture);
    return n;
}

// A file's data block holds its picture number; each texture made from it is a new fake.
const PictureOps kOps = {
    [] { return (PkgLoader*)nullptr; },
    [](PkgLoader*, const char* name) {
        auto it = w->files.find(name);
        return it == w->files.end() ? 0u : it->second;
    },
    [](PkgLoader*, const char* name, void** out, int32_t size) {
        EXPECT_EQ((uint32_t)size, w->files.at(name));
        w->loads.push_back(name);
        *out = nullptr;
        if (w->unreadable == name) return int32_t{1};
        *out = new int(atoi(name + 3));
        w->blocks++;
        return int32_t{1};
    },
    [](RefHandle* out, const char* name, const void* data, uint64_t size) {
        EXPECT_EQ(size, w->files.at(name));
        const int picture = *(const int*)data;
        w->textures.push_back({picture, 100u + (uint32_t)picture, 50u + (uint32_t)picture, 1});
        out->obj = (EngineResource*)&w->textures.back();
    },
    [](const RefHandle* h) {
        tex(h)->refs++;
        w->kept.push_back(name_of(tex(h)->picture));
    },
    [](RefHandle* target, const RefHandle* source) {
        if (source && source->obj) tex(source)->refs++;
        if (target->obj) tex(target)->refs--;
        target->obj = source ? source->obj : nullptr;
    },
    [](RefHandle* h) {
        if (h->obj) tex(h)->refs--;
    },
    [](void* block) {
        delete (int*)block;
        w->blocks--;
    },
    [](const RefHandle* h, uint32_t* tw, uint32_t* th) {
        if (!h->obj) return false;
        *tw = tex(h)->w;
        *th = tex(h)->h;
        return true;
    },
};

const GutilSpriteOps kSprites = {
    [](const RefHandle* t, uint32_t colour, uint32_t, uint32_t, float x, float y, float z, float sw, float sh, float sx,
       float sy, float ssw, float ssh) {
        w->sprites.push_back({tex(t)->picture, colour, x, y, z, sw, sh, sx, sy, ssw, ssh});
    },
    [](int32_t, int32_t, int32_t z, int32_t, int32_t, uint32_t, uint32_t) { w->rect_depths.push_back(z); },
    nullptr,
    nullptr,
};

bool g_overlay;

const GameData kGameData = {64ull << 20, 16ull << 20, 4096, {}, nullptr};

int32_t all16[16];
const int32_t* colours(int32_t v) {
    for (int32_t& c : all16) c = v;
    return all16;
}

class picture_slots : public ::testing::Test {
  protected:
    World world;
    AppOps app_ = *app_default_ops();
    float scale_[2] = {screen_scale_x, screen_scale_y};
    void SetUp() override {
        w = &world;
        for (int p = 1; p <= 8; p++) world.files[name_of(p)] = 1000u + (uint32_t)p;
        game_data_install(&kGameData);
        gutil_picture_ops_set(&kOps);
        gutil_sprite_ops_set(&kSprites);
        g_overlay = false;
        app_.overlay_active = [] { return g_overlay; };
        app_ops_set(&app_);
        screen_scale_x = screen_scale_y = 1.0f;
        mode_skip_flag = 0;
        gutil_slots_init();
    }
    void TearDown() override {
        gutil_slots_init();
        EXPECT_EQ(world.blocks, 0) << "every data block is freed";
        gutil_picture_ops_set(nullptr);
        gutil_sprite_ops_set(nullptr);
        app_ops_set(nullptr);
        game_data_install(nullptr);
        screen_scale_x = scale_[0];
        screen_scale_y = scale_[1];
        mode_skip_flag = 0;
    }
    void frame() {
        world.sprites.clear();
        world.rect_depths.clear();
        gutil_picture_layer_frame();
    }
    // Set up, texture made, fully visible.
    void show(int32_t slot, int32_t picture) {
        gutil_slot_setup(slot, picture);
        frame();
        gutil_slot_set_colour(slot, colours(128), 0);
    }
    static const PictureSlot& slot(int i) { return gutil_picture_layer.slots[i]; }
};

TEST_F(picture_slots, ColourChangeOverTenFrames) {
    show(0, 3);
    gutil_slot_set_colour(0, colours(0), 0);
    gutil_slot_set_colour(0, colours(128), 10);
    const int32_t want[] = {0, 12, 25, 38, 51, 64, 76, 89, 102, 115, 128};
    for (int f = 0; f <= 10; f++) {
        frame();
        int32_t got[16];
        gutil_slot_get_colour(0, got);
        for (int k = 0; k < 16; k++) ASSERT_EQ(got[k], want[f]) << "frame " << f << " value " << k;
        // Alpha 0 draws nothing; v becomes 2v below 128 and 255 from 128 up.
        if (f == 0) {
            EXPECT_TRUE(world.sprites.empty());
        } else {
            ASSERT_EQ(world.sprites.size(), 1u) << f;
            const uint32_t b = want[f] >= 128 ? 255u : 2u * (uint32_t)want[f];
            EXPECT_EQ(world.sprites[0].colour, b | b << 8 | b << 16 | b << 24) << f;
        }
    }
    EXPECT_EQ(slot(0).colour_total, 0) << "the change stopped";
    frame();
    int32_t got[16];
    gutil_slot_get_colour(0, got);
    EXPECT_EQ(got[5], 128);
}

// While the skip flag is set only the first set's alpha is taken, into all four sets.
TEST_F(picture_slots, SkipFlagTakesTheAlphaOnly) {
    struct Case {
        int32_t frames, frames_run;
    } cases[] = {{0, 0}, {4, 5}};
    for (const Case& k : cases) {
        gutil_slot_setup(0, 2);   // colours (128, 128, 128, 0)
        int32_t c[16];
        for (int i = 0; i < 16; i++) c[i] = 7 + i;
        c[3] = 64;
        mode_skip_flag = 1;
        gutil_slot_set_colour(0, c, k.frames);
        mode_skip_flag = 0;
        for (int f = 0; f < k.frames_run; f++) frame();
        int32_t got[16];
        gutil_slot_get_colour(0, got);
        for (int set = 0; set < 4; set++) {
            for (int ch = 0; ch < 3; ch++) EXPECT_EQ(got[4 * set + ch], 128) << k.frames << " " << set << " " << ch;
            EXPECT_EQ(got[4 * set + 3], 64) << k.frames << " " << set;
        }
    }
    // Without the flag the values are taken as given.
    int32_t c[16];
    for (int i = 0; i < 16; i++) c[i] = 7 + i;
    gutil_slot_set_colour(0, c, 0);
    int32_t got[16];
    gutil_slot_get_colour(0, got);
    EXPECT_EQ(memcmp(got, c, sizeof c), 0);
}

TEST_F(picture_slots, SetUpOfTheShownPictureResetsItsLookOnly) {
    show(1, 3);
    gutil_slot_move(1, 30, 40, 0);
    gutil_slot_resize(1, 60, 20, 0);
    gutil_slot_set_source(1, 1, 2, 3, 4, 0);
    gutil_slot_set_colour(1, colours(100), 5);
    const void* texture = gutil_picture_layer.entries[1].texture.obj;
    gutil_slot_setup(1, 3);
    EXPECT_EQ(world.loads, std::vector<std::string>{"pic0003.tex"}) << "not read again";
    EXPECT_TRUE(gutil_slot_is_ready(1));
    int32_t got[16];
    gutil_slot_get_colour(1, got);
    for (int k = 0; k < 16; k++) EXPECT_EQ(got[k], k % 4 == 3 ? 0 : 128) << k;
    frame();
    EXPECT_TRUE(world.sprites.empty()) << "invisible until the screen sets a colour";
    gutil_slot_set_colour(1, colours(128), 0);
    frame();
    ASSERT_EQ(world.sprites.size(), 1u);
    const Sprite& s = world.sprites[0];
    EXPECT_EQ(gutil_picture_layer.entries[1].texture.obj, texture);
    EXPECT_EQ(s.picture, 3);
    // At 0, 0, the texture's 103 x 53, all of it.
    const float want[] = {0, 0, 103, 53, 0, 0, 103, 53};
    const float got_f[] = {s.x, s.y, s.w, s.h, s.sx, s.sy, s.sw, s.sh};
    for (int k = 0; k < 8; k++) EXPECT_EQ(got_f[k], want[k]) << k;
}

// A picture whose file is missing is only reported: the slot keeps its picture, texture and look.
TEST_F(picture_slots, MissingFileKeepsTheSlot) {
    show(0, 3);
    gutil_slot_move(0, 12, 13, 0);
    gutil_slot_setup(0, 42);
    EXPECT_EQ(slot(0).id, 3);
    EXPECT_EQ(slot(0).x, 12);
    EXPECT_TRUE(gutil_slot_is_ready(0));
    frame();
    ASSERT_EQ(world.sprites.size(), 1u);
    EXPECT_EQ(world.sprites[0].picture, 3);
    EXPECT_EQ(world.sprites[0].x, 12.0f);
    EXPECT_EQ(world.loads.size(), 1u);
    EXPECT_TRUE(world.kept.empty());
}

// A file that is there but reads as nothing is read once more by the next frame, and no texture is
// made of that second read: the slot shows nothing.
TEST_F(picture_slots, UnreadableFileMakesNoTexture) {
    world.unreadable = "pic0007.tex";
    gutil_slot_setup(0, 7);
    EXPECT_EQ(slot(0).id, 7);
    EXPECT_FALSE(gutil_slot_is_ready(0));
    frame();
    EXPECT_TRUE(gutil_slot_is_ready(0));
    EXPECT_EQ(world.loads, (std::vector<std::string>{"pic0007.tex", "pic0007.tex"}));
    gutil_slot_set_colour(0, colours(128), 0);
    gutil_slot_resize(0, 40, 30, 0);
    frame();
    EXPECT_TRUE(world.sprites.empty());
    EXPECT_TRUE(world.textures.empty());
    EXPECT_EQ(world.loads.size(), 2u);
    EXPECT_EQ(world.rect_depths, std::vector<int32_t>{1});
}

TEST_F(picture_slots, ReadyQueryAndSlotsOutOfRange) {
    EXPECT_TRUE(gutil_slot_is_ready(7));
    EXPECT_TRUE(gutil_slot_is_ready(-1));
    gutil_slot_setup(2, 5);
    EXPECT_FALSE(gutil_slot_is_ready(2)) << "the texture is made by the next frame";
    frame();
    EXPECT_TRUE(gutil_slot_is_ready(2));
    EXPECT_EQ(world.blocks, 0) << "the file's block is freed once the texture is made";
    gutil_slot_setup(6, 1);
    gutil_slot_move(6, 1, 1, 0);
    EXPECT_EQ(world.loads.size(), 1u);
    RefHandle h;
    gutil_picture_slot_image(&h, 6);
    EXPECT_EQ(h.obj, nullptr);
    gutil_picture_slot_image(&h, 2);
    ASSERT_NE(h.obj, nullptr);
    EXPECT_EQ(tex(&h)->picture, 5);
    EXPECT_EQ(tex(&h)->refs, 2) << "a new reference";
    kOps.release(&h);
}

// Emptied slots draw nothing; their textures go to the keeper when the next one is made.
TEST_F(picture_slots, ResetKeepsTexturesButDrawsNothing) {
    show(0, 3);
    frame();
    EXPECT_EQ(world.sprites.size(), 1u);
    gutil_picture_set_offset(4, 4);
    gutil_picture_slots_reset();
    frame();
    EXPECT_TRUE(world.sprites.empty());
    EXPECT_EQ(world.rect_depths, std::vector<int32_t>{1}) << "the background still is";
    ASSERT_NE(gutil_picture_layer.entries[0].texture.obj, nullptr);
    EXPECT_EQ(gutil_picture_layer.offset_x, 0);
    show(0, 4);
    EXPECT_EQ(world.kept, std::vector<std::string>{"pic0003.tex"});
    EXPECT_EQ(world.textures[0].refs, 1) << "only the keeper holds the old one";
    frame();
    ASSERT_EQ(world.sprites.size(), 1u);
    EXPECT_EQ(world.sprites[0].picture, 4);
}

// A screen that starts again after a reset asks its slots for the pictures they still hold: each
// keeps its texture, reads no file and hands nothing to the keeper. A slot whose last set-up was of
// another picture, loaded but not yet made, loads the asked one.
TEST_F(picture_slots, ResetThenTheSamePictureKeepsItsTexture) {
    show(0, 3);
    show(1, 4);
    const void* kept_texture = gutil_picture_layer.entries[0].texture.obj;
    for (int round = 0; round < 3; round++) {
        gutil_picture_slots_reset();
        frame();
        gutil_slot_setup(0, 3);
        gutil_slot_setup(1, 4);
        EXPECT_TRUE(gutil_slot_is_ready(0)) << round;
        EXPECT_TRUE(gutil_slot_is_ready(1)) << round;
        EXPECT_EQ(slot(0).id, 3) << round;
        EXPECT_EQ(slot(1).id, 4) << round;
        gutil_slot_set_colour(0, colours(128), 0);
        gutil_slot_set_colour(1, colours(128), 0);
        frame();
        ASSERT_EQ(world.sprites.size(), 2u) << round;
        EXPECT_EQ(world.sprites[0].picture, 3);
        EXPECT_EQ(world.sprites[1].picture, 4);
    }
    EXPECT_EQ(world.loads, (std::vector<std::string>{"pic0003.tex", "pic0004.tex"})) << "nothing read again";
    EXPECT_TRUE(world.kept.empty()) << "nothing handed to the keeper";
    EXPECT_EQ(world.textures.size(), 2u);
    EXPECT_EQ(gutil_picture_layer.entries[0].texture.obj, kept_texture);

    // Slot 1 holds picture 4's texture with picture 5 loaded and pending: asking for 4 reads it.
    gutil_slot_setup(1, 5);
    gutil_picture_slots_reset();
    gutil_slot_setup(1, 4);
    frame();
    gutil_slot_set_colour(1, colours(128), 0);
    frame();
    EXPECT_EQ(world.loads.back(), "pic0004.tex");
    EXPECT_EQ(world.kept, std::vector<std::string>{"pic0004.tex"}) << "the old texture of 4 goes to the keeper";
    ASSERT_EQ(world.sprites.size(), 1u);
    EXPECT_EQ(world.sprites[0].picture, 4);
}

// Moves, resizes and crops glide from step 0 to their total; the offset is added, and logical
// units are scaled to display pixels (here 2).
TEST_F(picture_slots, ChangesAsDrawn) {
    screen_scale_x = screen_scale_y = 2.0f;
    show(0, 1);   // 101 x 51 texels: 50 x 25 units
    gutil_picture_set_offset(5, -3);
    gutil_slot_move(0, 20, 10, 2);
    gutil_slot_resize(0, 80, 40, 2);
    struct Want {
        float x, y, w, h;
    } want[] = {
        {10, -6, 100, 50},   // step 0: at (0 + 5, 0 - 3), 50 x 25
        {30, 4, 130, 64},    // step 1: at (10 + 5, 5 - 3), 65 x 32
        {50, 14, 160, 80},   // step 2: at (20 + 5, 10 - 3), 80 x 40
    };
    for (const Want& k : want) {
        frame();
        ASSERT_EQ(world.sprites.size(), 1u);
        const Sprite& s = world.sprites[0];
        EXPECT_EQ(s.x, k.x);
        EXPECT_EQ(s.y, k.y);
        EXPECT_EQ(s.w, k.w);
        EXPECT_EQ(s.h, k.h);
        EXPECT_EQ(s.sw, 100.0f) << "the whole texture (50 units)";
    }
    EXPECT_EQ(world.rect_depths, std::vector<int32_t>{1});
    // The crop starts from the whole texture, (0, 0, 50, 25): then (5, 0, 55, 25) and (10, 0, 60, 25).
    gutil_slot_set_source(0, 10, 0, 60, 25, 2);
    const float src[3][4] = {{0, 0, 100, 50}, {10, 0, 100, 50}, {20, 0, 100, 50}};
    for (const auto& k : src) {
        frame();
        const Sprite& s = world.sprites[0];
        EXPECT_EQ(s.sx, k[0]);
        EXPECT_EQ(s.sy, k[1]);
        EXPECT_EQ(s.sw, k[2]);
        EXPECT_EQ(s.sh, k[3]);
    }
    g_overlay = true;
    frame();
    EXPECT_TRUE(world.rect_depths.empty()) << "no background under the overlay";
    EXPECT_EQ(world.sprites.size(), 1u);
}

// Slots 0..4 draw at depths 1..5 and slot 5 at 20000; the saved block holds the offset and slots
// 0..4, and restoring it sets their pictures up again.
TEST_F(picture_slots, DepthsAndTheSavedBlock) {
    for (int i = 0; i < kPictureSlots; i++) {
        show(i, i + 1);
        gutil_slot_move(i, 10 * i, 0, 0);
    }
    gutil_picture_set_offset(1, 2);
    frame();
    ASSERT_EQ(world.sprites.size(), 6u);
    const float depths[] = {1, 2, 3, 4, 5, 20000};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(world.sprites[i].z, depths[i]) << i;
        EXPECT_EQ(world.sprites[i].picture, i + 1);
    }

    ASSERT_EQ(gutil_picture_save_size(), 1328u);
    std::vector<uint8_t> saved(1328 + 16, 0xEE);
    gutil_picture_save(saved.data());
    EXPECT_EQ(saved[1328], 0xEE) << "1328 bytes exactly";
    int32_t offset[2];
    memcpy(offset, saved.data(), 8);
    EXPECT_EQ(offset[0], 1);
    EXPECT_EQ(offset[1], 2);
    for (int i = 0; i < 5; i++) {
        uint16_t id, x;
        memcpy(&id, &saved[8 + 264 * i], 2);
        memcpy(&x, &saved[8 + 264 * i + 2], 2);
        EXPECT_EQ(id, i + 1);
        EXPECT_EQ(x, 10 * i);
    }

    gutil_slots_init();
    world.loads.clear();
    gutil_picture_restore(saved.data());
    EXPECT_EQ(gutil_picture_layer.restored, 1);
    EXPECT_EQ(world.loads, (std::vector<std::string>{"pic0001.tex", "pic0002.tex", "pic0003.tex", "pic0004.tex",
                                                     "pic0005.tex"}));
    gutil_picture_load(saved.data());
    frame();
    ASSERT_EQ(world.sprites.size(), 5u) << "slot 5 is not saved";
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(world.sprites[i].picture, i + 1);
        EXPECT_EQ(world.sprites[i].x, 10.0f * i + 1) << i;
        EXPECT_EQ(world.sprites[i].y, 2.0f);
    }
    EXPECT_EQ(slot(5).id, 0);
}

}  // namespace
