// Texture creation on a small hand-built texture system whose texture class records what it is
// given: the free and in-use lists, one reference per new texture, the description filled from
// each reader's result, in-place decoding inside a graphics pool, and the failures that leave a
// null handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/gfx/gfx_memory.h"
#include "game/textures/gtex_image.h"
#include "game/textures/gtex_texture.h"
#include "tests/game/foundation/test_engine_env.h"

// The fixture links three texture objects into a free list by hand and gives each a function table
// whose init and destroy entries only record their arguments. gtex_texture_from_memory then
// decodes a small file, moves an object to the in-use list and calls the init entry, and the tests
// read the lists and the recorded descriptions. The records are globals that SetUp clears before
// each fixture test. As the recording entries take over no memory, the tests free copied pixels
// themselves. The last test needs no fixture and writes into a bare texture object.
ENGINE_TEST_ENV();

namespace {

struct Init {
    EngineTexture* texture;
    TextureDesc desc;
    uint32_t kind;
    bool in_gpu;
};
// Holds a copy of each description, so its fields can be read after the creating call has
// returned.
std::vector<Init> inits;
std::vector<EngineTexture*> destroyed;

void record_init(EngineTexture* t, const TextureDesc* d, uint32_t kind, bool in_gpu) {
    inits.push_back({t, *d, kind, in_gpu});
}
void record_destroy(EngineTexture* t) { destroyed.push_back(t); }
void unused(void*) { FAIL() << "an operation the texture code does not call"; }

// The position in the table decides which operation is called: entry 4 is init and entry 6 is
// destroy. Any other entry fails the test if it is reached.
const void* const kClass[8] = {(const void*)unused,         (const void*)unused,      (const void*)unused,
                               (const void*)unused,         (const void*)record_init, (const void*)unused,
                               (const void*)record_destroy, (const void*)unused};

class gtex_system : public ::testing::Test {
  protected:
    TextureSystem sys = {};
    EngineTexture objects[3] = {};

    void SetUp() override {
        inits.clear();
        destroyed.clear();
        // The list heads lie inside the system and are treated as textures, so that linking needs
        // no special case at the ends. Only their next and prev may be used through these
        // pointers.
        auto* free_head = (EngineTexture*)&sys.free_head;
        auto* used_head = (EngineTexture*)&sys.in_use_head;
        // Both lists are circular, so an empty one is a head that points to itself.
        sys.in_use_head.next = sys.in_use_head.prev = used_head;
        EngineTexture* prev = free_head;
        for (EngineTexture& e : objects) {
            e.ops = kClass;
            e.destroy_now = 1;
            e.prev = prev;
            prev->next = &e;
            prev = &e;
        }
        // Closes the ring: head, objects 0, 1, 2 and back to the head. Creation takes from the
        // front, so the objects are handed out in this order.
        prev->next = free_head;
        sys.free_head.prev = prev;
        sys.textures = objects;
        sys.texture_count = 2;
        plt_mutex_init(&sys.lock, true, 0);
    }
    void TearDown() override { plt_mutex_finalize(&sys.lock); }
    size_t in_use() const {
        size_t n = 0;
        // The walk ends on reaching the head again, not on a null pointer.
        for (const EngineTexture* e = sys.in_use_head.next; e != (const EngineTexture*)&sys.in_use_head; e = e->next)
            n++;
        return n;
    }
};

void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (8 * i));
}

// An 8x4 DXT1 DDS file (16 bytes of blocks) and a 2x2 32-bit TGA file.
std::string dds_file() {
    std::string s(128, '\0');
    memcpy(&s[0], "DDS ", 4);
    // Height 4 and width 8 make two 4x4 blocks of 8 bytes each. The mip count is left at 0.
    put32(s, 12, 4);
    put32(s, 16, 8);
    put32(s, 80, 4);
    memcpy(&s[84], "DXT1", 4);
    return s + std::string(16, '\x33');
}
std::string tga_file() {
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = 2;
    s[14] = 2;
    s[16] = 32;
    return s + std::string(16, '\x44');
}

TEST_F(gtex_system, textures_from_image_files) {
    std::string dds = dds_file(), tga = tga_file();
    RefHandle a, b;
    gtex_texture_from_memory(&a, &sys, dds.data(), dds.size(), "dds", false);
    gtex_texture_from_memory(&b, &sys, tga.data(), tga.size(), "tga", false);
    ASSERT_NE(a.obj, nullptr);
    ASSERT_NE(b.obj, nullptr);
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ((void*)a.obj, (void*)&objects[0]);
    EXPECT_EQ((void*)b.obj, (void*)&objects[1]);
    EXPECT_EQ(objects[0].refs, 1);
    EXPECT_EQ(sys.in_use_head.next, &objects[1]) << "the newest at the head";
    EXPECT_EQ(in_use(), 2u);
    EXPECT_EQ(sys.free_head.next, &objects[2]);

    const TextureDesc& d = inits[0].desc;
    EXPECT_EQ(inits[0].kind, 3u);
    EXPECT_FALSE(inits[0].in_gpu);
    EXPECT_STREQ(d.name, "dds");
    EXPECT_EQ(d.width, 8u);
    EXPECT_EQ(d.height, 4u);
    EXPECT_EQ(d.format, (int32_t)GTEX_FORMAT_BC1);
    EXPECT_EQ(d.data_size, 16u);
    // The file says 0 mips, but the description counts the base level. The pitch is 8 x 4 / 8 = 4.
    EXPECT_EQ(d.mip_levels, 1u);
    EXPECT_EQ(d.layers, 1u);
    EXPECT_EQ(d.pitch, 4u);
    // The pixels were copied out of the file, hence the gmem_free calls further down.
    EXPECT_EQ(d.pixels_in_file, 0);
    EXPECT_EQ(d.parameter_block, nullptr);
    EXPECT_EQ(memcmp(d.pixels, dds.data() + 128, 16), 0);
    // A TGA's data size is worked out from its size: 2 x 2 x 32 / 8.
    EXPECT_EQ(inits[1].desc.data_size, 16u);
    EXPECT_EQ(inits[1].desc.format, (int32_t)GTEX_FORMAT_RGBA8);

    gmem_free(d.pixels);
    gmem_free(inits[1].desc.pixels);
    // Drops the only reference, and the destroy entry runs for that object at once.
    rdr_resource_release(a.obj);
    EXPECT_EQ(destroyed, (std::vector<EngineTexture*>{&objects[0]}));
}

TEST_F(gtex_system, in_place_inside_a_pool) {
    std::string dds = dds_file();
    GfxMemoryManager m = {};
    m.storage_b = (uint64_t)(uintptr_t)dds.data();
    m.size_b = dds.size();
    GfxMemoryManager* saved = gdev_memory;
    // Both passes hand on the file itself with its blocks at 128. The pool changes only the in_gpu
    // argument given to init.
    for (bool pooled : {false, true}) {
        inits.clear();
        gdev_memory = pooled ? &m : nullptr;
        RefHandle h;
        gtex_texture_from_memory(&h, &sys, dds.data(), dds.size(), "", true);
        ASSERT_NE(h.obj, nullptr);
        ASSERT_EQ(inits.size(), 1u);
        EXPECT_EQ(inits[0].desc.pixels, dds.data());
        EXPECT_EQ(inits[0].desc.pixels_in_file, 1);
        EXPECT_EQ(inits[0].desc.data_offset, 128u);
        EXPECT_EQ(inits[0].in_gpu, pooled);
    }
    gdev_memory = saved;
}

TEST_F(gtex_system, failures_leave_a_null_handle) {
    std::string dds = dds_file(), tga = tga_file();
    std::string bad = dds;
    memcpy(&bad[84], "DXT2", 4);
    // The text is 24 bytes long, more than a TGA header, so it is refused for its content and not
    // for its length.
    struct Case {
        const char* what;
        TextureSystem* system;
        const void* data;
        size_t size;
    } cases[] = {
        {"null data", &sys, nullptr, 0},
        {"no image", &sys, "not an image file at all", 24},
        {"decode failure", &sys, bad.data(), bad.size()},
        {"truncated", &sys, dds.data(), dds.size() - 1},
        {"no system", nullptr, dds.data(), dds.size()},
    };
    for (auto& c : cases) {
        // Starts as a non-null value, so the check passes only if the call itself writes null into
        // the handle.
        RefHandle h = {(EngineResource*)&h};
        gtex_texture_from_memory(&h, c.system, c.data, c.size, "x", false);
        EXPECT_EQ(h.obj, nullptr) << c.what;
    }
    EXPECT_TRUE(inits.empty());
    // Three objects: the fourth request finds the free list empty.
    RefHandle got[4];
    for (RefHandle& h : got) gtex_texture_from_memory(&h, &sys, tga.data(), tga.size(), "x", false);
    EXPECT_NE(got[2].obj, nullptr);
    EXPECT_EQ(got[3].obj, nullptr);
    EXPECT_EQ(in_use(), 3u);
    for (Init& i : inits) gmem_free(i.desc.pixels);
}

}  // namespace

TEST(gtex_texture, write_pixels_copies_at_most_the_texels_room) {
    // A 3-row texture of 4 bytes a row: 12 bytes of room in a 16-byte buffer.
    struct Case {
        const char* name;
        uint64_t n;
        size_t written;
    } cases[] = {{"fewer bytes than the room", 5, 5}, {"more bytes than the room", 16, 12}, {"nothing", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t texels[16], src[16];
        // The source holds 1 to 16, so a byte still at 0xee was not written.
        memset(texels, 0xee, sizeof texels);
        for (int i = 0; i < 16; i++) src[i] = (uint8_t)(i + 1);
        // The room is row_pitch x height, 4 x 3 = 12, so these fields are all the write needs.
        EngineTexture t = {};
        t.texels = texels;
        t.row_pitch = 4;
        t.height = 3;
        gtex_texture_write_pixels(&t, src, c.n);
        // Looks at the whole buffer, including the 4 bytes beyond the room, which must stay
        // untouched even when 16 bytes are offered.
        for (size_t i = 0; i < sizeof texels; i++) ASSERT_EQ(texels[i], i < c.written ? src[i] : 0xee) << i;
    }
}
