// Effect resources on the brought-up device and a package file system: the file check and its
// table of broken files, the load (streamed and in memory) into objects found by their keys, the
// shared instances of the registry, the manager's instances and handles, the unload, the loaders'
// polls, the program switch, and the images' residency and textures. Expected values are worked
// out by hand from the fixture's text form.
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/app/load_tasks.h"
#include "game/effects/fx.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_textures.h"
#include "game/packages/pkg_fs.h"
#include "game/services/frame.h"
#include "game/services/stream.h"
#include "game/util/boot_steps.h"
#include "game/util/fx_handles.h"
#include "tests/game/effects/fx_manager_env.h"
#include "tests/game/gfx/gfx_test_env.h"
#include "tests/game/services/gsys_env.h"
#include "tools/fixture_data/effect_build.h"
#include "tools/pkg_build/package_build.h"

namespace {

namespace eb = effect_build;
using gfx_test::on_guest;

// Records in this order: sparks 0, ring 1, burst 2, self 3, loopa 4, loopb 5, extras 6, scene 7,
// labels 8, shaders 9 (a program set), burst 10 (the same key again); the images follow as index
// entries 11 to 16. The object table leaves the program set out: objects 0 to 8 are the first nine
// records, 9 the second burst, 10 to 15 the images.
const char* const kText = R"(
itemset sparks 2 spark,glow
itemset ring 1 glow
effect burst sparks,ring
effect self self,-
effect loopa loopb
effect loopb loopa
reflist extras spark,ring,-
effect scene extras
texts labels 1 2 3
text 5 one|two||four|five
text 6 ||||
programset shaders 9 3 5
effect burst glow
image spark file spark 2 2
image glow rgba glow 4 4 packed
image dots indexed dots 4 4 4
image small indexed small 32 16 0
image big indexed big 27 19 0
image zero rgba glow 0 4
)";
// The 16 objects are the 11 records less the one program set, plus the 6 images. A line added to
// the text above moves these counts and the index constants below with it.
constexpr int kRecords = 11, kObjects = 16;
// Record (and object) indices of the first nine records; then object indices.
constexpr int kSparks = 0, kRing = 1, kBurst = 2, kSelf = 3, kLoopA = 4, kLoopB = 5, kExtras = 6, kScene = 7,
              kLabels = 8, kShadersRecord = 9;
// Past the program set an object's index is one less than its index entry's: the second burst is
// entry 10 but object 9, and spark is entry 11 but object 10. The broken files patch index entries
// and so count from kRecords, while the load tests use these numbers on the object table.
constexpr int kBurst2 = 9, kSpark = 10, kGlow = 11, kDots = 12, kSmall = 13, kBig = 14, kZero = 15;

// A 2 x 2 32-bit TGA, bottom row first.
std::string tga() {
    // The 18-byte TGA header: type 2 is uncompressed true colour, then width 2, height 2, 32 bits
    // a pixel and 8 alpha bits. The origin bits of the last byte stay clear, which is what puts
    // the bottom row first.
    std::string s(18, '\0');
    s[2] = 2;
    s[12] = 2;
    s[14] = 2;
    s[16] = 32;
    s[17] = 8;
    // Pixels are stored blue, green, red, alpha. Blue steps 0, 40, 80, 120, so the four texels
    // differ.
    for (int i = 0; i < 4; i++) s += std::string{(char)(40 * i), 0, (char)200, (char)255};
    return s;
}
// Byte i is i * 7 + seed modulo 256. As 7 is odd, a value comes back only after 256 bytes, so data
// compared at a wrong offset does not match by chance.
std::string pattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = (char)(i * 7 + seed);
    return s;
}
const eb::Built& good() {
    // Built once and shared by the tests as a constant. The data sizes follow the text: glow is 4
    // x 4 x 4 = 64 bytes, dots has 4 palette entries of 4 bytes and 16 one-byte pixels, small is
    // 32 x 16 = 512 and big 27 x 19 = 513, one byte over small for the allocation check in the
    // image test.
    static const eb::Built b = eb::build(kText, {{"spark", tga()},
                                                 {"glow", pattern(64, 1)},
                                                 {"dots", pattern(16 + 16, 2)},
                                                 {"small", pattern(512, 3)},
                                                 {"big", pattern(513, 4)}});
    return b;
}
// The tests name objects by the words of the text form; the resource finds them by this key.
uint64_t key(const char* name) { return fx_name_key(name); }

// A copy of the good file with one field changed.
struct Broken {
    const char* what;
    // Gets a copy of the good file to change, and the build's record and block offsets, so that a
    // case can aim at a field without fixed positions.
    std::function<void(std::string& s, const eb::Built& b)> edit;
    // A part of the message that fx_file_check must give. It is searched for, not compared whole,
    // because several messages go on with offsets that depend on the build.
    const char* reason;
};
// Offset of index entry t: the entries of 32 bytes follow the 64-byte header. Entry 1 starts at 96
// and the first image's entry, 11, at 64 + 352 = 416.
uint32_t entry(int t) { return 64 + 32 * t; }
const std::vector<Broken>& broken() {
    // A case's position here becomes its file name in the package: case 0 is bad0.fxr. The order
    // matters, since the load test treats case 0 apart and the loaders' poll test opens bad3.fxr,
    // so new cases belong at the end.
    static const std::vector<Broken> cases = {
        {"short of its header", [](std::string& s, const eb::Built&) { s.resize(40); },
         "its 40 bytes are shorter than the 64-byte header"},
        {"cut inside a record",
         [](std::string& s, const eb::Built& b) {
             // The cut falls 20 bytes into the labels record. The two writes after it bring the
             // header in line with the shorter file, so that the check gets as far as the record
             // and names it, not a header field.
             s.resize(b.records[kLabels] + 20);
             eb::put(s, 36, s.size(), 4);
             eb::put(s, 48, 0, 4);   // a relocation area inside what is left
         },
         "record 8 at"},
        {"counts past the image", [](std::string& s, const eb::Built&) { eb::put(s, 4, 100000, 4); },
         "index entries, past its"},
        {"a record past the image", [](std::string& s, const eb::Built&) { eb::put(s, entry(1) + 16, 1u << 30, 4); },
         "record 1 at 1073741824 lies past the image"},
        {"a record of kind 9", [](std::string& s, const eb::Built& b) { eb::put(s, b.records[kSelf] + 12, 9, 4); },
         "record 3 has kind 9, outside 1 to 5"},
        {"an image entry of kind 3", [](std::string& s, const eb::Built&) { eb::put(s, entry(kRecords + 1) + 12, 3, 4); },
         "image entry 12 has kind 3, not 0"},
        {"program sets the header does not count",
         [](std::string& s, const eb::Built&) {
             // The program set record itself stays in the file, so the check has to count the
             // records' kinds and compare the result with the header to find this.
             eb::put(s, 20, 0, 4);
             eb::put(s, 24, 2, 4);
         },
         "1 of its records are program sets where its header counts 0"},
        {"a relocation past the image",
         [](std::string& s, const eb::Built& b) { eb::put(s, b.records[kRing] + 16, 1ull << 40, 8); },
         "record 1 relocates to"},
        {"an image relocation before the image",
         [](std::string& s, const eb::Built&) {
             // Reads the relocation area's offset from header offset 48, lowest byte first. The
             // casts to uint8_t come first because a plain char may be signed, and a byte of 0x80
             // or more would otherwise fill the upper bits. Three bytes reach offsets below 16 MB,
             // far more than this file needs.
             const uint32_t base = (uint32_t)(uint8_t)s[48] | (uint32_t)(uint8_t)s[49] << 8 | (uint32_t)(uint8_t)s[50] << 16;
             // Relocations count from the base, so the value -(base + 1) lands on -1: with a base
             // of 0x1000 it is -0x1001, and 0x1000 - 0x1001 = -1, just before the image's first
             // byte.
             eb::put(s, entry(kRecords) + 20, (uint32_t)-(int32_t)(base + 1), 4);
         },
         "image entry 11 relocates to -1"},
        {"a relocation area past the image", [](std::string& s, const eb::Built&) { eb::put(s, 48, s.size() + 1, 4); },
         "its relocation area at"},
        {"a child past the objects", [](std::string& s, const eb::Built& b) { eb::put(s, b.records[kBurst] + 128, 99, 4); },
         "record 2 refers to object 99 of 16"},
        {"a table past the image", [](std::string& s, const eb::Built& b) { eb::put(s, b.records[kScene] + 80, 1u << 30, 4); },
         "effect 7's table at record offset 80 lies past the image"},
        {"children past the image", [](std::string& s, const eb::Built& b) { eb::put(s, b.records[kScene] + 52, 60000, 2); },
         "effect 7's 60000 children lie past the image"},
        {"an item reference past the objects",
         [](std::string& s, const eb::Built& b) { eb::put(s, b.records[kSparks] + 64 + 8, 16, 8); },
         "record 0 refers to object 16 of 16"},
        {"an item's shared texture 5",
         [](std::string& s, const eb::Built& b) { s[b.records[kRing] + 64 + 74] = 5; },
         "item 0 of item set 1 names shared texture 5 of 5"},
        {"items past the image", [](std::string& s, const eb::Built& b) { eb::put(s, b.records[kRing] + 40, 60000, 2); },
         "item set 1's 60000 items lie past the image"},
        {"references past the image",
         [](std::string& s, const eb::Built& b) { eb::put(s, b.records[kExtras] + 32, 1u << 28, 4); },
         "reference list 6's 268435456 entries lie past the image"},
        {"a reference past the objects",
         [](std::string& s, const eb::Built& b) { eb::put(s, b.records[kExtras] + 40 + 16 + 8, 20, 4); },
         "record 6 refers to object 20 of 16"},
        {"a negative string length",
         [](std::string& s, const eb::Built& b) { eb::put(s, b.records[kLabels] + 64 + 16, (uint32_t)-5, 4); },
         "string 1 of text 0 of text table 8 has -5 bytes"},
        {"a string past the image",
         [](std::string& s, const eb::Built& b) { eb::put(s, b.records[kLabels] + 64 + 16, 1u << 30, 4); },
         "string 1 of text 0 of text table 8 has 1073741824 bytes"},
        {"texts past the image", [](std::string& s, const eb::Built& b) { eb::put(s, b.records[kLabels] + 38, 60000, 2); },
         "of text table 8"},
        {"a program row past 255", [](std::string& s, const eb::Built& b) { eb::put(s, b.records[kShadersRecord] + 36, 300, 2); },
         "program set 9 names program row 300, past 255"},
        {"an image block past the image", [](std::string& s, const eb::Built&) { eb::put(s, entry(kRecords) + 8, 1u << 30, 4); },
         "image entry 11's block of 1073741824 bytes"},
        {"stored bytes past the block",
         [](std::string& s, const eb::Built& b) { eb::put(s, b.blocks[1] + 32, 100000, 4); },
         "image entry 12's 100000 stored bytes overrun"},
    };
    // The list is static, so the references callers hold into it stay valid between calls.
    return cases;
}
// Edits a fresh copy, so a case carries its own change alone and the shared good file stays whole.
std::string broken_file(const Broken& c) {
    std::string s = good().bytes;
    c.edit(s, good());
    return s;
}

// The RomFS holds a single file, the package, and the effect files are entries inside it. They are
// therefore opened by bare names through the package file system.
std::vector<RomfsBuildFile> files() {
    // 64 zero bytes are a bare header whose counts are all 0: an effect file that is whole but
    // holds nothing.
    std::vector<package_build::File> f = {{"good.fxr", good().bytes, 0}, {"empty.fxr", std::string(64, '\0'), 0}};
    for (size_t k = 0; k < broken().size(); k++) f.push_back({"bad" + std::to_string(k) + ".fxr", broken_file(broken()[k]), 0});
    return {{"pkg/fx.pkg", package_build::kd_image(f)}};
}

// The graphics suites' process plus a RomFS holding the effect files, the package file system and
// an object registry for the textures' deferred releases.
class Env : public gfx_test::Env {
  public:
    Env() : gfx_test::Env(false) {}
    // The order matters: the package can be opened only after the fixture has put it in the RomFS
    // and the package file system has started. The last three calls run on a guest thread, where
    // the tests also make their calls to the effect system.
    void SetUp() override {
        gfx_test::Env::SetUp();
        gsys_test::install_fixture(files(), &owner_);
        gfx_test::brought_up();
        PackageFsConfig c = {64, 1, 4, 1, 0, 1};
        on_guest([&] {
            pkg_fs_startup(&c);
            pkg_open_image(pkg_file_system, "pkg/fx.pkg");
            gfx_test::install_object_registry();
        });
    }
    // The directory is removed only when install_fixture set the flag through the pointer it was
    // given.
    void TearDown() override {
        if (owner_) remove_tree(gsys_test::g_root);
    }

  private:
    bool owner_ = false;
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so it is not deleted here; the variable exists only to make the call happen.
[[maybe_unused]] const auto* const g_env = ::testing::AddGlobalTestEnvironment(new Env);

// The handle starts null so that a failed open can be told from a good one. The caller owns the
// reference it gets and must give it back with handle_stream_release.
StreamHandle open(const std::string& name) {
    StreamHandle h = {nullptr};
    pkg_file_system->ops->open(pkg_file_system, &h, name.c_str(), kPkgKindDefault, 1, 0, 2);
    return h;
}

// The sum over both heaps, so a block counts whichever of the two it came from. Two readings are
// comparable only when no other work is holding memory at either of them, hence the frames run
// before the unload test compares them.
uint64_t heap_in_use() { return gmem_heaps.large->in_use + gmem_heaps.small->in_use; }

// Frames of the object registry: the deferred releases of textures finish after ten.
void frames(int n) {
    // Takes a copy of the slots before each round of updates. An update may end an object and
    // change the registry, and a loop over the live array could then skip an entry or run past the
    // new count.
    on_guest([n] {
        for (int f = 0; f < n; f++) {
            std::vector<RegisteredObject*> now(gsys_registry->slots, gsys_registry->slots + gsys_registry->count);
            for (RegisteredObject* o : now) o->ops->update(o);
        }
    });
}

// A file held in memory: a stream with its data resident.
struct Resident {
    // s.data points into bytes, so a Resident must stay where it was built and must outlive the
    // resource loaded from it. The tests unload the id before the object leaves scope.
    StreamObject s = {};
    std::string bytes;
    explicit Resident(const std::string& b) : bytes(b) {
        // One reference stands for the test itself. The load's own references come on top of it
        // and go again with the unload, so the count does not reach 0 while the test still holds
        // this stack object.
        s.refs = 1;
        s.data = bytes.data();
        s.size = (uint32_t)bytes.size();
        strcpy(s.name, "resident.fxr");
    }
};

// Holds the shared manager and the load and unload steps. State stays in the manager under the
// resource ids, so a test unloads the ids it has loaded or merely probed before it ends.
class fx_resource : public ::testing::Test {
  protected:
    void SetUp() override { m = fx_test::manager(); }
    // Loads a file of the package under id (through a stream, as the loaders do).
    FxResource* load(int32_t id, const std::string& name, std::string* log = nullptr) {
        // The result comes from a lookup in the registry, not from the load call, so a refused
        // file gives a non-null resource without objects. Callers have to look at object_count to
        // tell the two apart.
        FxResource* r = nullptr;
        on_guest([&] {
            StreamHandle h = open(name);
            EXPECT_NE(h.obj, nullptr) << name;
            // Only the load itself runs under the capture, so the log holds what the load printed
            // and nothing of the open or the release.
            const std::string said = capture_stderr([&] { fx_resource_load(m, id, &h, 0); });
            if (log) *log = said;
            // The test's stream reference goes straight after the load. Whatever the resource
            // still needs it must hold for itself.
            handle_stream_release(&h);
            r = fx_resource_find(m, id);
        });
        return r;
    }
    void unload(int32_t id) {
        on_guest([&] { fx_resource_unload(m, id); });
    }
    EffectManager* m = nullptr;
};

// The control block stores one less than the number of holders: a stored 0 means one owner, a
// stored 1 means two. A reference without a control block has no owner and gives 0.
int32_t owners(const FxSharedRef& r) { return r.control ? (int32_t)r.control->owners + 1 : 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The file

TEST(fx_resource_file, AWholeFileIsAcceptedAndItsCountsRead) {
    char why[160];
    const std::string& s = good().bytes;
    // The reason buffer is printed when the check refuses the file, so a fixture that stops
    // matching the format says why.
    EXPECT_TRUE(fx_file_check((const uint8_t*)s.data(), s.size(), why, sizeof why)) << why;
    const FxFileCounts c = fx_file_counts((const uint8_t*)s.data());
    // The counts are read straight from the header and take no size argument, so the file has to
    // pass fx_file_check first, which knows how many bytes there are.
    EXPECT_EQ(c.records, (uint32_t)kRecords);
    EXPECT_EQ(c.program_sets, 1u);
    EXPECT_EQ(c.images, 6u);
    EXPECT_EQ(c.objects, (uint32_t)kObjects);
    const std::string empty(64, '\0');
    EXPECT_TRUE(fx_file_check((const uint8_t*)empty.data(), empty.size(), why, sizeof why)) << why;
}

TEST(fx_resource_file, BrokenFilesAreRefusedWithTheirReason) {
    // Runs the check without a device or package. The load test below sends the same files through
    // the stream path.
    for (const Broken& c : broken()) {
        const std::string s = broken_file(c);
        char why[192];
        EXPECT_FALSE(fx_file_check((const uint8_t*)s.data(), s.size(), why, sizeof why)) << c.what;
        // Finding the reason matters as much as the refusal: a case stopped earlier by another
        // rule would still be refused, but would no longer test the rule it was written for.
        EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << c.what << ": " << why;
    }
}

// An image description: sizes, texel layout, format and the texture's own size.
std::string desc(uint32_t stored, int32_t decoded, uint16_t w, uint16_t h, uint16_t palette, uint8_t bits,
                 uint8_t mips, uint8_t format) {
    // The description is 32 bytes, and bytes not written here stay 0. Width and height go in
    // twice, at 8 and 10 for the texel layout and at 20 and 22 for the texture, so in these cases
    // the two sizes are equal.
    std::string d(32, '\0');
    eb::put(d, 0, stored, 4);
    eb::put(d, 4, (uint32_t)decoded, 4);
    eb::put(d, 8, w, 2);
    eb::put(d, 10, h, 2);
    eb::put(d, 12, palette, 2);
    d[14] = (char)bits;
    d[15] = (char)mips;
    d[16] = (char)format;
    eb::put(d, 20, w, 2);
    eb::put(d, 22, h, 2);
    return d;
}

TEST(fx_resource_file, ImageDescriptionsArePlannedOrRefusedWithTheirReason) {
    // Palette entries take 4 bytes and come before the pixels. With 4 entries, an 8-bit 4 x 4
    // image is 16 + 16 = 32 bytes; with 16 entries, a 4-bit one is 64 + 8 = 72. In the refused
    // palette case, 8 entries need 32 bytes where the data has 16.
    struct Case {
        const char* what;
        std::string d;
        // Bytes that are there for the image. Most cases give exactly the stored size; the overrun
        // case states 100 stored bytes and offers 50.
        uint64_t avail;
        // Doubles as the expected outcome: the loop takes any value other than 0 to mean that the
        // plan must succeed.
        uint32_t code;   // 0: refused
        bool split;
        uint64_t palette, pixels;
        const char* reason;
    } cases[] = {
        {"32-bit 2 x 2", desc(16, 16, 2, 2, 0, 32, 1, 0), 16, 0x2000002, false, 0, 16, nullptr},
        {"8-bit with 4 entries", desc(32, 32, 4, 4, 4, 8, 1, 0), 32, 0x800001, true, 16, 16, nullptr},
        {"8-bit without entries", desc(16, 16, 4, 4, 0, 8, 0, 0), 16, 0x800004, false, 0, 16, nullptr},
        {"4-bit with 16 entries", desc(72, 72, 4, 4, 16, 4, 1, 0), 72, 0x400001, true, 64, 8, nullptr},
        // 8 x 8 in 4 x 4 blocks: four blocks of 8 bytes, or of 16.
        {"block kind 1", desc(32, 32, 8, 8, 0, 4, 1, 1), 32, 0x400002, false, 0, 32, nullptr},
        {"block kind 3", desc(64, 64, 8, 8, 0, 8, 1, 3), 64, 0x800002, false, 0, 64, nullptr},
        {"stored past the block", desc(100, 100, 2, 2, 0, 32, 1, 0), 50, 0, false, 0, 0, "overruns its block"},
        {"block kind 6", desc(64, 64, 8, 8, 0, 8, 1, 6), 64, 0, false, 0, 0, "has no texture kind"},
        {"16 bits uncompressed", desc(32, 32, 4, 4, 0, 16, 1, 0), 32, 0, false, 0, 0, "has no texture kind"},
        {"a palette past the data", desc(16, 16, 2, 2, 8, 8, 1, 0), 16, 0, false, 0, 0, "does not hold its palette"},
        {"a negative decoded size", desc(16, -16, 2, 2, 0, 32, 1, 0), 16, 0, false, 0, 0, "does not hold its palette"},
        {"32-bit 4 x 4 in 32 bytes", desc(32, 32, 4, 4, 0, 32, 1, 0), 32, 0, false, 0, 0, "fewer than its size"},
        // Two levels of 4 x 4 at 32 bits: 64 + 16 bytes.
        {"a second level missing", desc(64, 64, 4, 4, 0, 32, 2, 0), 64, 0, false, 0, 0, "fewer than its size"},
        {"block kind 3 in 32 bytes", desc(32, 32, 8, 8, 0, 8, 1, 3), 32, 0, false, 0, 0, "fewer than its size"},
    };
    for (const Case& c : cases) {
        FxImagePlan p;
        const char* why = nullptr;
        const bool ok = fx_image_plan((const uint8_t*)c.d.data(), c.avail, &p, &why);
        // An ASSERT, since what follows depends on it: on a wrongly accepted case the reason could
        // still be null, and building a string from a null pointer is undefined.
        ASSERT_EQ(ok, c.code != 0) << c.what << ": " << (why ? why : "");
        if (!ok) {
            EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << c.what << ": " << why;
            // A refused description has no plan to compare, so the field checks below are for
            // accepted cases.
            continue;
        }
        EXPECT_EQ(p.code, c.code) << c.what;
        EXPECT_EQ(p.split, c.split) << c.what;
        EXPECT_EQ(p.palette_bytes, c.palette) << c.what;
        EXPECT_EQ(p.pixel_bytes, c.pixels) << c.what;
    }
    FxImagePlan p;
    const char* why = nullptr;
    // Format 0x80 marks a whole image file as the data. The plan then looks at the stored size
    // alone: the zero decoded size, bits and levels would fail as a plain image, yet 7 bytes of 7
    // pass and 7 out of 6 available do not.
    std::string file = desc(7, 0, 2, 2, 0, 0, 0, 0x80);
    EXPECT_TRUE(fx_image_plan((const uint8_t*)file.data(), 7, &p, &why)) << "a whole image file: its reader checks it";
    EXPECT_TRUE(p.file);
    EXPECT_FALSE(fx_image_plan((const uint8_t*)file.data(), 6, &p, &why));
}

TEST(fx_resource_file, CompressedImagesDecodeToTheirSizeOrAreRefused) {
    // 4 x 4 texels of 4 bytes, the decoded size that the descriptions below state.
    const std::string texels = pattern(64, 9);
    const std::string packed =
        zrcmp_build::container(zrcmp_build::kZlib, zrcmp_build::zlib_payload(texels, 9), (uint32_t)texels.size());
    // This container is sound in itself: it says 48 bytes and holds 48. Only the image
    // description, which says 64, disagrees with it.
    const std::string short_one =
        zrcmp_build::container(zrcmp_build::kZlib, zrcmp_build::zlib_payload(texels.substr(0, 48), 9), 48);
    on_guest([&] {
        for (const std::string* data : {&packed, &short_one}) {
            // The stored size is the container's and the decoded size is 64 for both. The plan
            // accepts both, because the short one can only be found out by decoding it.
            const std::string d = desc((uint32_t)data->size(), 64, 4, 4, 0, 32, 1, 0);
            FxImagePlan p;
            const char* why = nullptr;
            ASSERT_TRUE(fx_image_plan((const uint8_t*)d.data(), data->size(), &p, &why)) << why;
            // Starts as true so that the false expected after a failure is known to have been
            // written by the decoder.
            bool owned = true;
            uint8_t* out = fx_image_decode((const uint8_t*)data->data(), &p, &owned, &why);
            if (data == &packed) {
                ASSERT_NE(out, nullptr) << why;
                EXPECT_TRUE(owned);
                EXPECT_EQ(memcmp(out, texels.data(), texels.size()), 0);
                // A true owned flag makes the caller responsible for the block, and it goes back
                // to the game's heaps, not to free().
                gmem_free(out);
            } else {
                EXPECT_EQ(out, nullptr) << "48 bytes where the description says 64";
                EXPECT_FALSE(owned);
                EXPECT_NE(std::string(why).find("does not decode to its size"), std::string::npos) << why;
            }
        }
        // Stored plainly: the data itself.
        const std::string d = desc(64, 64, 4, 4, 0, 32, 1, 0);
        FxImagePlan p;
        const char* why = nullptr;
        ASSERT_TRUE(fx_image_plan((const uint8_t*)d.data(), 64, &p, &why));
        bool owned = true;
        // With equal stored and decoded sizes there is nothing to unpack, and the result is the
        // input pointer itself. The false flag tells the caller not to free it, which here would
        // hand a std::string's buffer to the game's heap.
        EXPECT_EQ(fx_image_decode((const uint8_t*)texels.data(), &p, &owned, &why), (const uint8_t*)texels.data());
        EXPECT_FALSE(owned);
    });
}

// ---------------------------------------------------------------------------------------------
// Loading

TEST_F(fx_resource, AStreamedFileLoadsIntoObjectsFoundByTheirKeys) {
    FxResource* r = load(5, "good.fxr");
    ASSERT_NE(r, nullptr);
    const std::string& file = good().bytes;
    EXPECT_EQ(r->owns_data, 1) << "the stream is not resident: the file is read into a block of its own";
    ASSERT_EQ(r->data_size, file.size());
    // The bytes still equal the file after the load has finished. The rebased addresses checked
    // below are therefore in the objects' own header copies, not written into this image.
    EXPECT_EQ(memcmp(r->data, file.data(), file.size()), 0);
    ASSERT_EQ(r->object_count, kObjects);
    EXPECT_EQ(r->program_set_count, 1);
    // Relocations in the file count from the offset stored in header word 48. After the load they
    // are absolute, so the expected value is the address of the data plus that offset.
    const uint64_t base = (uint64_t)(uintptr_t)r->data + fx_rd32(r->data + 48);

    // One row for each object kind that goes into the object table, with a second item set and the
    // image of width 0 besides. Program sets, kind 4, are looked at on their own further down.
    struct Want {
        int index;
        uint32_t kind, tag;
    } want[] = {{kSparks, 3, 0x51}, {kRing, 3, 0x51}, {kBurst, 2, 0x41}, {kExtras, 1, 0x31}, {kLabels, 5, 0x71},
                {kSpark, 0, 0x11},  {kZero, 0, 0x11}};
    for (const Want& w : want) {
        FxObject* o = r->objects[w.index];
        ASSERT_NE(o, nullptr) << w.index;
        EXPECT_EQ(fx_object_kind(o), w.kind) << w.index;
        EXPECT_EQ(o->tag, w.tag) << w.index;
        EXPECT_EQ(o->owner, r);
        // The object's header pointer leads to the copy inside the object, so code that goes
        // through it sees the rebased values.
        EXPECT_EQ(o->header, o->header_copy);
        if (w.kind) {
            EXPECT_EQ(fx_rd64(o->header_copy + 16), base) << "a record's relocation, rebased";
        }
    }
    // An object's index is its entry's: the program set counts there.
    EXPECT_EQ(r->objects[kSpark]->index, (uint32_t)kRecords);
    EXPECT_EQ(fx_rd64(r->objects[kSpark]->header_copy + 16), base) << "an image's relocation, rebased";
    EXPECT_EQ(fx_object_kind(r->program_sets[0]), 4u);
    EXPECT_EQ(r->program_sets[0]->tag, 0x61u);
    EXPECT_EQ(r->objects[kBurst2]->index, 10u) << "the record after the program set";

    // Found by their keys; the first record of a key wins.
    FxEffectDef* burst = fx_resource_effect(r, key("burst"));
    // Two records have the key burst, objects 2 and 9. The first has two children and the second
    // has one, so the child count below also shows which was found.
    EXPECT_EQ(&burst->base, r->objects[kBurst]);
    EXPECT_EQ(fx_effect_def_child_count(burst), 2);
    // The child table starts 128 bytes into the record. It is the place the broken file with
    // object 99 writes to, so the check and the load read the same field.
    EXPECT_EQ(burst->tables[7], r->data + good().records[kBurst] + 128);
    EXPECT_EQ(burst->tables[4], r->data + good().records[kBurst] + 112);
    EXPECT_EQ(fx_resource_effect(r, key("sparks")), nullptr) << "an item set is no effect";
    EXPECT_EQ(fx_resource_effect(r, key("nothing")), nullptr);
    FxItemSet* sparks = fx_resource_item_set(r, key("sparks"));
    ASSERT_EQ(&sparks->base, r->objects[kSparks]);
    EXPECT_EQ(fx_item_set_count(sparks), 2);
    // Items follow the item set's 64-byte head and take 896 bytes each, which the constant area
    // check below steps by.
    EXPECT_EQ(sparks->items, r->data + good().records[kSparks] + 64);
    FxImage* glow = fx_resource_image(r, key("glow"));
    ASSERT_EQ(&glow->base, r->objects[kGlow]);
    EXPECT_EQ(glow->desc_address, nullptr) << "not resident: no description until a read";
    EXPECT_EQ(glow->word1, 4u);
    EXPECT_EQ(glow->word2, 4u);
    EXPECT_EQ(fx_resource_text_table(r, key("labels")), (FxTextTable*)r->objects[kLabels]);

    // The item's constant area: its 640 parameter bytes, three bytes as floats and a word.
    ASSERT_NE(sparks->blocks, nullptr);
    // One constant block for each item, in the items' order.
    for (int i = 0; i < 2; i++) {
        const FxConstBlock* b = sparks->blocks[i];
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->refs, 1);
        ASSERT_EQ(b->area_count, 1u);
        const uint8_t* area = (const uint8_t*)(uintptr_t)fx_const_block_current_range(b)->cpu;
        // The parameters are the item's bytes from 256 to its end, 256 + 640 = 896. Behind them in
        // the area come three floats at 640 and one word at 652, so 656 bytes are checked in all.
        EXPECT_EQ(memcmp(area, sparks->items + 896 * i + 256, 640), 0);
        // The fixture gives item i the bytes 1 + i, 2 + i and 3 + i, so the second item expects 2,
        // 3 and 4. A block filled from the wrong item would show.
        const float words[3] = {1.0f + i, 2.0f + i, 3.0f + i};
        EXPECT_EQ(memcmp(area + 640, words, 12), 0);
        EXPECT_EQ(fx_rd32(area + 652), 0x11223344u + i);
        EXPECT_EQ(b->dirty[0], 1u);
    }

    // The text records, strings copied out of the image.
    const FxTextTable* labels = (const FxTextTable*)r->objects[kLabels];
    EXPECT_EQ(labels->loaded, 1);
    EXPECT_EQ(labels->values[0], 1u);
    EXPECT_EQ(labels->values[2], 3u);
    ASSERT_EQ(fx_vector_size(&labels->records), 2u);
    // The text has nothing between two of its bars, so the third string is empty and the two after
    // it must not move up.
    const char* const first[5] = {"one", "two", "", "four", "five"};
    for (int k = 0; k < 5; k++) {
        const FxString& str = labels->records.begin[0].strings[k];
        // An empty string may have a null text pointer, which std::string must not be given; the
        // test puts "" in its place.
        EXPECT_EQ(std::string(str.text ? str.text : "", str.length), first[k]) << k;
    }
    EXPECT_EQ(labels->records.begin[0].value, 5u);
    EXPECT_EQ(labels->records.begin[1].value, 6u);
    for (const FxString& str : labels->records.begin[1].strings) EXPECT_EQ(str.text, nullptr);

    const FxRefList* extras = (const FxRefList*)r->objects[kExtras];
    EXPECT_EQ(extras->count, 3u);
    // Entries are 16 bytes with the object index at 8. The third is the dash of the text form: it
    // is kept as -1 and still counts in the list's 3.
    EXPECT_EQ((int32_t)fx_rd32(extras->entries + 16 * 2 + 8), -1);
    unload(5);
}

TEST_F(fx_resource, AFileInMemoryIsUsedInPlace) {
    // Declared before the load and alive until after the unload, because the resource points into
    // these bytes.
    Resident file(good().bytes);
    on_guest([&] {
        StreamHandle h = {&file.s};
        fx_resource_load(m, 6, &h, 0);
    });
    FxResource* r = fx_resource_find(m, 6);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->data, (const uint8_t*)file.bytes.data());
    EXPECT_EQ(r->owns_data, 0);
    EXPECT_EQ(file.s.refs, 3u) << "the test's, the resource's and the registry's";
    const FxImage* glow = (const FxImage*)r->objects[kGlow];
    // With the data resident the description can be read at once, 32 bytes into the image's block.
    // The streamed load above had to leave the same pointer null.
    EXPECT_EQ(glow->desc_address, (const uint8_t*)file.bytes.data() + good().blocks[1] + 32);
    EXPECT_EQ(memcmp(glow->desc, glow->desc_address, 32), 0);
    unload(6);
    EXPECT_EQ(file.s.refs, 1u) << "both references dropped by the unload";
}

TEST_F(fx_resource, ABrokenFileIsRefusedWithOneLineAndRegisteredEmpty) {
    for (size_t k = 0; k < broken().size(); k++) {
        const std::string name = "bad" + std::to_string(k) + ".fxr";
        std::string log;
        FxResource* r = load(20, name, &log);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_EQ(r->objects, nullptr) << name;
        EXPECT_EQ(r->object_count, 0) << name;
        EXPECT_EQ(r->data, nullptr) << name;
        // fx_id_set_add answers true once a resource is registered under the id, even one without
        // objects. If a refused file registered nothing, a loader polling this way would go on
        // waiting.
        EXPECT_TRUE(fx_id_set_add(m, 20)) << "the loaders' poll ends: " << name;
        EXPECT_EQ(count_of(log, "] fx"), 1) << "one line of the effect system: " << log;
        EXPECT_NE(log.find("fx_resource_load: the effect file " + name + " is refused: "), std::string::npos) << log;
        // Case 0 is the file cut to 40 bytes, below the header's size. For it the load is held to
        // the refusal line alone; its exact reason is compared in the file check test.
        if (k > 0) {
            EXPECT_NE(log.find(broken()[k].reason), std::string::npos) << log;
        }
        // The next broken file is loaded under the same id, so this one has to leave the registry
        // first.
        unload(20);
    }
    // All counts 0: an empty resource, still registered.
    FxResource* r = load(21, "empty.fxr");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->object_count, 0);
    EXPECT_TRUE(fx_id_set_add(m, 21));
    unload(21);
}

TEST_F(fx_resource, ProgramSetsAtTheTextureLevelRefreshTheSharedTextures) {
    const uint32_t keys[kFxSharedTextures] = {0x554411f, 0x111411f, 0x114413f, 0x8611f, 0x78611f};
    // Level 9 goes first and must leave the cleared textures null; level 0 must then fill them.
    for (uint32_t level : {9u, 0u}) {
        on_guest([] {
            // Taken by reference so that gdev_clear empties the shared slot itself. Cleared slots
            // are what proves that a texture found after the load came from that load.
            for (KeyedStateObject*& t : fx_shared_textures) gdev_clear(&t);
        });
        Resident file(eb::build("programset p " + std::to_string(level) + " 3 5\n", {}).bytes);
        std::string log;
        on_guest([&] {
            StreamHandle h = {&file.s};
            log = capture_stderr([&] { fx_resource_load(m, 10, &h, 0); });
        });
        for (int k = 0; k < kFxSharedTextures; k++) {
            if (level == 0) {
                // The slot must hold the very object the device returns for the key, so keyed
                // textures are shared and not made a second time.
                EXPECT_EQ(fx_shared_textures[k], gtex_keyed_object_get(gdev_device, keys[k])) << k;
            } else {
                EXPECT_EQ(fx_shared_textures[k], nullptr) << "another level refreshes nothing";
            }
        }
        // Mask 5: variants 0 and 2, each in both halves of the row.
        EXPECT_EQ(count_of(log, "ask for 4 programs"), level == 0 ? 1 : 0) << log;
        // Must come before the loop body ends, since the resource uses the file's bytes in place
        // and they go with it.
        unload(10);
    }
}

TEST_F(fx_resource, ConstantBlocksComeFromThePoolsChainOfBlocks) {
    // 300 items need 300 constant slots, more than the 256 of one pool block, so a single load has
    // to use at least two blocks.
    Resident file(eb::build("itemset many 300\n", {}).bytes);
    int32_t blocks, used;
    fx_const_pool_counts(&blocks, &used);
    on_guest([&] {
        StreamHandle h = {&file.s};
        fx_resource_load(m, 11, &h, 0);
    });
    int32_t blocks_after, used_after;
    fx_const_pool_counts(&blocks_after, &used_after);
    EXPECT_EQ(used_after, used + 300);
    // Freed slots all go back to the first block's list, so a block is added only when no list has one.
    const int32_t short_of = used + 300 - 256 * blocks;
    // The shortage is rounded up to whole blocks. With 1 block and 10 slots in use, 310 - 256 = 54
    // are missing and one block is added; with no block yet, 300 are missing and two are added.
    EXPECT_EQ(blocks_after, blocks + (short_of > 0 ? (short_of + 255) / 256 : 0));
    unload(11);
    fx_const_pool_counts(&blocks_after, &used_after);
    // The count is compared with the one from before the load, so slots held by other resources do
    // not disturb the test.
    EXPECT_EQ(used_after, used);
    EXPECT_GE(blocks_after, 2) << "the chain keeps its blocks";
}

// ---------------------------------------------------------------------------------------------
// The registry's shared instances

TEST_F(fx_resource, SharedInstancesHoldTheirReferencesAndAreCachedWeakly) {
    FxResource* r = load(7, "good.fxr");
    ASSERT_NE(r, nullptr);
    FxObject** o = r->objects;
    on_guest([&] {
        FxSharedRef burst;
        fx_resource_instance_get(&burst, r, o[kBurst]);
        ASSERT_NE(burst.object, nullptr);
        EXPECT_EQ(burst.object->object, o[kBurst]);
        // burst -> sparks (-> spark, glow), ring (-> glow): glow's one instance is held twice.
        ASSERT_EQ(fx_vector_size(&burst.object->children), 2u);
        // These are plain copies that do not raise the owner count, as the count of 2 for glow
        // further down shows. They borrow from burst, must not be reset, and must not be used once
        // burst is dropped.
        const FxSharedRef sparks = burst.object->children.begin[0], ring = burst.object->children.begin[1];
        EXPECT_EQ(sparks.object->object, o[kSparks]);
        EXPECT_EQ(ring.object->object, o[kRing]);
        ASSERT_EQ(fx_vector_size(&sparks.object->children), 2u);
        EXPECT_EQ(sparks.object->children.begin[0].object->object, o[kSpark]);
        const FxSharedRef glow = sparks.object->children.begin[1];
        ASSERT_EQ(fx_vector_size(&ring.object->children), 1u);
        EXPECT_EQ(ring.object->children.begin[0].object, glow.object);
        // The two owners are the child lists of sparks and ring. The local copy named glow is not
        // one of them.
        EXPECT_EQ(owners(glow), 2);
        EXPECT_EQ(owners(burst), 1);

        FxSharedRef again;
        fx_resource_instance_get(&again, r, o[kBurst]);
        EXPECT_EQ(again.object, burst.object) << "one instance while it is held";
        EXPECT_EQ(owners(burst), 2);
        // Gives back the second holder, so that the later reset of burst is the last one and the
        // instance really goes.
        fx_shared_reset(&again);

        // Back references and none-references add no child.
        FxSharedRef self, loop, scene;
        // self lists itself and a none-reference, so both ways of adding no child are met here.
        fx_resource_instance_get(&self, r, o[kSelf]);
        EXPECT_EQ(fx_vector_size(&self.object->children), 0u);
        fx_resource_instance_get(&loop, r, o[kLoopA]);
        ASSERT_EQ(fx_vector_size(&loop.object->children), 1u);
        // loopa and loopb refer to each other. The second link is left out, because two counted
        // references in a ring would keep each other's count above 0 for good.
        EXPECT_EQ(loop.object->children.begin[0].object->object, o[kLoopB]);
        EXPECT_EQ(fx_vector_size(&loop.object->children.begin[0].object->children), 0u) << "the way back to loopa";
        fx_resource_instance_get(&scene, r, o[kScene]);
        // The one child is the reference list extras, an instance of its own that holds spark and
        // ring below it.
        ASSERT_EQ(fx_vector_size(&scene.object->children), 1u);
        EXPECT_EQ(fx_vector_size(&scene.object->children.begin[0].object->children), 2u) << "spark and ring, not -1";

        // Dropped: the cache keeps expired entries, and a new request fills the same entry.
        const uint64_t cached = r->instances.size;
        FxResourceInstance* old = burst.object;
        for (FxSharedRef* s : {&burst, &self, &loop, &scene}) fx_shared_reset(s);
        // The map node is looked up once and used again after the new request. That works because
        // the entry stays in the map when its instance expires and is filled again in place.
        auto* n = fx_map_find(&r->instances, o[kBurst]);
        ASSERT_NE(n, nullptr);
        EXPECT_TRUE(fx_weak_expired(&n->value));
        EXPECT_TRUE(fx_weak_expired(&fx_map_find(&r->instances, o[kGlow])->value)) << "the children went with it";
        fx_resource_instance_get(&burst, r, o[kBurst]);
        // An unchanged size shows that the request made no second entry for burst or for its
        // children.
        EXPECT_EQ(r->instances.size, cached);
        EXPECT_FALSE(fx_weak_expired(&n->value));
        EXPECT_EQ(n->value.object, burst.object);
        (void)old;
        fx_shared_reset(&burst);

        FxSharedRef none;
        fx_resource_instance_by_id(&none, m, 77, o[kBurst]);
        EXPECT_EQ(none.object, nullptr) << "an id without a resource";
        // A lookup that finds nothing still enters the id in the registry, so 77 has to be
        // unloaded at the end like a loaded id.
        EXPECT_FALSE(fx_id_set_add(m, 77)) << "the probe left an entry with no resource";
        fx_resource_instance_get(&none, r, nullptr);
        EXPECT_EQ(none.control, nullptr);
    });
    unload(7);
    unload(77);
}

// ---------------------------------------------------------------------------------------------
// Instances of the manager

TEST_F(fx_resource, AnInstanceGoesBackToTheFreeListWithItsLastHandle) {
    FxResource* r = load(5, "good.fxr");
    ASSERT_NE(r, nullptr);
    FxEffectDef* burst = fx_resource_effect(r, key("burst"));
    on_guest([&] {
        const int32_t active = m->active_count;
        // Set around this one creation and put back at once, since the manager is shared and later
        // instances would otherwise start suspended.
        m->default_suspended = 1;
        FxHandle h = fx_instance_create(m, 5, key("burst"));
        m->default_suspended = 0;
        FxInstance* i = h.obj;
        EXPECT_EQ(i->definition, burst);
        ASSERT_NE(i->resource_ref.object, nullptr);
        EXPECT_EQ(i->resource_ref.object->object, &burst->base);
        EXPECT_EQ(i->ref_count, 1u);
        EXPECT_EQ(i->suspended, 1) << "the manager's default";
        EXPECT_EQ(i->enabled, 1);
        // -1 has every bit set, so the new instance belongs to every group.
        EXPECT_EQ(i->group_mask, -1);
        EXPECT_EQ(m->active_count, active + 1);
        // The lists are circular around an anchor, and the anchor's prev is the tail, where new
        // entries go.
        EXPECT_EQ(m->active_anchor.prev, i) << "the newest active instance";

        FxHandle copy;
        // The copy takes a reference of its own. Releasing the first handle then leaves the
        // instance active, and only the second release ends it.
        gutil_fx_handle_copy(&copy, &h);
        EXPECT_EQ(i->ref_count, 2u);
        gutil_fx_handle_release(&h);
        EXPECT_EQ(m->active_count, active + 1);
        gutil_fx_handle_release(&copy);
        EXPECT_EQ(i->ref_count, 0u);
        EXPECT_EQ(m->active_count, active);
        EXPECT_EQ(m->free_anchor.prev, i) << "back at the free list's tail";
        EXPECT_EQ(i->resource_ref.control, nullptr);
        EXPECT_TRUE(fx_weak_expired(&fx_map_find(&r->instances, &burst->base)->value)) << "its shared instance went";
        EXPECT_EQ(fx_instance_create(m, 5, key("burst")).obj, i) << "the last freed is taken first";
        // The handle of that last creation was not kept, so its reference is dropped through the
        // instance pointer. Handles do not release themselves when they leave scope.
        fx_instance_release(i);

        // A name the resource does not define, and an id without a resource.
        for (auto [id, name] : {std::pair<uint32_t, const char*>{5, "nothing"}, {40, "burst"}}) {
            FxHandle e = fx_instance_create(m, id, key(name));
            EXPECT_EQ(e.obj->definition, nullptr) << name;
            EXPECT_EQ(e.obj->resource_ref.control, nullptr) << name;
            // An instance without a definition is still made and still remembers which id it asked
            // for.
            EXPECT_EQ(e.obj->resource_id, id);
            fx_instance_release(e.obj);
        }
        EXPECT_FALSE(fx_id_set_add(m, 40));
    });
    // Id 40 was never loaded; asking for it left an entry in the registry, and this removes it.
    unload(40);
    unload(5);
}

TEST_F(fx_resource, APoolHandsOutItsLastRecordFirstAndCountsItsPeak) {
    on_guest([&] {
        EffectManager* small = fx_manager_new(4);
        EffectManager* saved = fx_manager;
        // fx_instance_release is given no manager, so the global one is switched to the small pool
        // for the whole test. The checks in between are EXPECTs: an ASSERT would return early and
        // leave the global pointing at the small manager.
        fx_manager = small;
        FxInstance* pool = small->instance_pool;
        FxHandle a = fx_instance_create(small, 0, 0);
        // The pool has records 0 to 3, and the free list is taken from its tail, so record 3 comes
        // first.
        EXPECT_EQ(a.obj, &pool[3]);
        fx_instance_release(a.obj);
        a = fx_instance_create(small, 0, 0);
        EXPECT_EQ(a.obj, &pool[3]) << "released and taken again";
        FxHandle b = fx_instance_create(small, 0, 0), c = fx_instance_create(small, 0, 0);
        fx_instance_release(b.obj);
        FxHandle d = fx_instance_create(small, 0, 0);
        // After a, b and c there are three active; releasing b makes two and d brings it back to
        // three, so the peak stays 3 and does not count creations. The fourth instance, e, then
        // raises both numbers to 4.
        EXPECT_EQ(small->active_count, 3);
        EXPECT_EQ(small->active_peak, 3);
        FxHandle e = fx_instance_create(small, 0, 0);
        EXPECT_EQ(small->active_count, 4);
        EXPECT_EQ(small->active_peak, 4);
        for (FxHandle* h : {&a, &c, &d, &e}) fx_instance_release(h->obj);
        EXPECT_EQ(small->active_count, 0);
        EXPECT_EQ(small->active_peak, 4);
        // Releases a once more after its count has reached 0. The count must stay 0: an unsigned
        // count taken below that would wrap to its largest value.
        fx_instance_release(a.obj);
        EXPECT_EQ(a.obj->ref_count, 0u) << "a free instance has no reference to drop";
        fx_manager = saved;
    });
}

TEST_F(fx_resource, AResetGivesTheNodesBackNewestFirstAndLetsGoOfItsEmitters) {
    on_guest([&] {
        FxHandle h = fx_instance_create(m, 41, 0);
        FxInstance* i = h.obj;
        // Three nodes from the pool's free list, the oldest first.
        FxNode* taken[3];
        for (FxNode*& n : taken) {
            n = fx_node_anchor.prev;
            ASSERT_NE(n, nullptr);
            // A node carries one pair of links, so it has to leave the free list before it can
            // join the instance's.
            fx_list_unlink(n);
            fx_list_append(&i->node_anchor, n);
        }
        // shared: another holder keeps it; own: the instance's reference is its only one.
        FxEmitter shared = {}, own = {};
        // The emitters are local variables, so their fields can still be read after the reset has
        // dropped the last reference to own.
        shared.ref_count = 2;
        own.ref_count = 1;
        for (FxEmitter* e : {&shared, &own}) {
            e->state = 1;
            e->hidden = e->frozen = 1;
        }
        // One emitter goes in the live map and the other in the retired map, since the reset has
        // to empty both.
        fx_map_insert_multi(&i->emitters, (uint64_t)1, FxEmitterSlot{1, 0, 0, nullptr, &shared, nullptr, 1, 1});
        fx_map_insert_multi(&i->retired_emitters, (uint64_t)1, FxEmitterSlot{1, 0, 0, nullptr, &own, nullptr, 1, 1});
        const FxMapLink* const* buckets = (const FxMapLink* const*)i->emitters.buckets;
        // A value unlike the default of -1, so the checks can tell whether the emitters got the
        // mask before or after the instance's own went back to its default.
        i->group_mask = 6;
        i->enabled = 0;

        fx_instance_clear(i);
        EXPECT_EQ(i->node_anchor.prev, nullptr);
        EXPECT_EQ(fx_node_anchor.prev, taken[0]) << "the oldest node goes back last";
        // The newest node, taken[2], went back first and the oldest last, so the tail reads
        // taken[0], taken[1], taken[2]. Nodes are taken from the tail, so the next three come out
        // in the same order as before.
        EXPECT_EQ(taken[0]->prev, taken[1]);
        EXPECT_EQ(taken[1]->prev, taken[2]);
        EXPECT_EQ(taken[0]->next, &fx_node_anchor);
        EXPECT_EQ(shared.ref_count, 1u) << "the other holder's reference stays";
        EXPECT_EQ(own.ref_count, 0u);
        for (const FxEmitter* e : {&shared, &own}) {
            EXPECT_EQ(e->state, 2u) << "finishing";
            EXPECT_EQ(e->hidden, 0);
            EXPECT_EQ(e->frozen, 0);
            EXPECT_EQ(e->group_mask, 6) << "the instance's mask before the reset";
        }
        EXPECT_EQ(i->emitters.size, 0u);
        EXPECT_EQ(i->retired_emitters.size, 0u);
        // The reset empties the map but keeps its memory, so an instance that is reused does not
        // allocate the buckets again.
        EXPECT_EQ((const FxMapLink* const*)i->emitters.buckets, buckets) << "the buckets are kept";
        EXPECT_EQ(i->group_mask, -1);
        EXPECT_EQ(i->enabled, 1);
        EXPECT_EQ(i->ref_count, 1u) << "the handle's reference survives the reset";
        fx_instance_release(i);
    });
    unload(41);
}

// ---------------------------------------------------------------------------------------------
// Unload, the loaders' polls and the program switch

TEST_F(fx_resource, UnloadGivesEveryHeapBlockBackAndUnbindsTheLiveInstances) {
    // The file held in memory, so that no read of the file system's takes part.
    Resident file(good().bytes);
    // One load, use and unload of id 8. With bind set, one instance stays alive across the unload
    // and another comes and goes, and two textures are made.
    auto cycle = [&](bool bind) {
        FxInstance* i = nullptr;
        on_guest([&] {
            StreamHandle h = {&file.s};
            fx_resource_load(m, 8, &h, 0);
            FxResource* r = fx_resource_find(m, 8);
            ASSERT_NE(r, nullptr);
            if (bind) {
                // Not released before the unload on purpose: the unload has to unbind it, or it
                // would be left with a definition in freed memory.
                i = fx_instance_create(m, 8, key("scene")).obj;
                FxHandle keep = fx_instance_create(m, 8, key("burst"));
                // (A paletted texture's colour variants keep their own time: dots is left out.)
                for (const char* name : {"spark", "glow"}) {
                    RefHandle t;
                    fx_texture_acquire(&t, fx_resource_image(r, key(name)), false);
                    EXPECT_NE(t.obj, nullptr) << name;
                    // The image keeps its texture after this handle is gone, so the unload is what
                    // has to let go of it.
                    handle_release(&t);
                }
                fx_instance_release(keep.obj);
            }
            fx_resource_unload(m, 8);
        });
        // Two more than the ten frames a deferred release takes, so the textures' memory is back
        // before the heaps are read.
        frames(12);
        EXPECT_EQ(file.s.refs, 1u) << "every stream reference but the test's own dropped";
        // This check enters id 8 in the registry again, which takes memory. The unload at the end
        // of the cycle removes the entry, without which the heap comparison would not come out
        // even.
        EXPECT_FALSE(fx_id_set_add(m, 8));
        if (i) {
            EXPECT_EQ(i->definition, nullptr) << "unbound before the objects went";
            EXPECT_EQ(i->resource_ref.control, nullptr);
            on_guest([&] { fx_instance_release(i); });
        }
        unload(8);
    };
    cycle(true);   // the first takes the constant-block pool's block and the registry's buckets
    int32_t blocks, slots, slots_after, blocks_after;
    fx_const_pool_counts(&blocks, &slots);
    // Read after the first cycle, so memory that is taken once and kept does not count as a leak.
    const uint64_t before = heap_in_use();
    cycle(true);
    EXPECT_EQ(heap_in_use(), before);
    // The cycle without instances or textures must come out at the same number, which covers a
    // load that nobody used.
    cycle(false);
    EXPECT_EQ(heap_in_use(), before);
    fx_const_pool_counts(&blocks_after, &slots_after);
    EXPECT_EQ(slots_after, slots);
    EXPECT_EQ(blocks_after, blocks);

    on_guest([&] {
        EXPECT_FALSE(fx_id_set_add(m, 30)) << "a probe enters the id";
        fx_resource_unload(m, 30);
        fx_resource_unload(m, 30);
    });
    EXPECT_EQ(fx_map_find(&m->resources, 30), nullptr) << "the probed entry removed, then nothing to do";
}

TEST_F(fx_resource, TheLoadersPollsFollowTheRegistration) {
    // Static because the replacement functions below are lambdas without captures, stored as plain
    // function pointers; they can reach a static but not an ordinary local.
    static StreamHandle g_file;
    // A copy of the default steps, so the three replaced below are the only ones that differ.
    BootStepOps ops = *gutil_boot_default_ops();
    ops.file_size = [](PkgLoader*, const char*) { return g_file.obj ? g_file.obj->size : 0u; };
    ops.file_read = [](PkgLoader*, const char*) {
        // The handle returned is a reference for its receiver, on top of the test's own, so the
        // count is raised before it is handed out.
        pkg_stream_add_ref(g_file.obj);
        return g_file;
    };
    ops.effects_setup = [] {};
    gutil_boot_ops_set(&ops);
    // bad3.fxr is the file with a record past the image. Both files must bring the poll to its
    // end, with or without objects.
    for (const char* name : {"good.fxr", "bad3.fxr"}) {
        // The first poll expects nothing under id 0, and the previous round has left its file
        // registered there.
        unload(0);
        on_guest([&] {
            g_file = open(name);
            LoadTask t = {};
            t.state = 1;
            EXPECT_FALSE(gutil_boot_effects(&t));
            EXPECT_EQ(t.state, 1) << "nothing registered under 0: the poll waits";
            t.state = 0;
            const std::string log = capture_stderr([&] { EXPECT_FALSE(gutil_boot_effects(&t)); });
            // Exactly the broken file may print a refusal: the two sides are equal when a refusal
            // was printed and the file was not the good one.
            EXPECT_EQ(log.find("is refused") != std::string::npos, std::string(name) != "good.fxr") << log;
            EXPECT_EQ(t.state, 1);
            // In state 1 the step polls. The registration moves it to 2 but the call still returns
            // false, and only the call after that returns true, so a caller has to keep calling
            // until it does.
            EXPECT_FALSE(gutil_boot_effects(&t));
            EXPECT_EQ(t.state, 2) << name << ": the load registered id 0";
            EXPECT_TRUE(gutil_boot_effects(&t));
            handle_stream_release(&g_file);
            g_file.obj = nullptr;
        });
        FxResource* r = fx_resource_find(m, 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->object_count, std::string(name) == "good.fxr" ? kObjects : 0) << name;
    }
    // Puts the default steps back before ops and the stream behind g_file can be used by another
    // test.
    gutil_boot_ops_set(nullptr);

    // A program switch unloads id 0 through the application's default table.
    on_guest([] { app_default_ops()->fx_reset_id0(); });
    EXPECT_EQ(fx_resource_find(m, 0), nullptr);
    // The probe enters id 0 without a resource. The second reset therefore meets an empty entry,
    // not a missing one, and has to cope with it.
    EXPECT_FALSE(fx_id_set_add(m, 0));
    on_guest([] { app_default_ops()->fx_reset_id0(); });
    EXPECT_EQ(fx_resource_find(m, 0), nullptr) << "nothing to unload at the next switch";
}

// ---------------------------------------------------------------------------------------------
// Images

TEST_F(fx_resource, ImagesAreReadOnDemandAndMadeIntoTextures) {
    FxResource* r = load(9, "good.fxr");
    ASSERT_NE(r, nullptr);
    FxObject** o = r->objects;
    on_guest([&] {
        // Binding an instance to scene acquires spark (through extras); dots and the rest by hand.
        FxHandle scene = fx_instance_create(m, 9, key("scene"));
        FxImage* spark = (FxImage*)o[kSpark];
        // Its read may end meanwhile on the package worker, which drops the read's own use.
        EXPECT_GE(__atomic_load_n(&spark->base.reserved, __ATOMIC_ACQUIRE), 1u);
        // The scene reaches spark and glow alone, through extras and ring. These four have no
        // instance using them, so the test takes a use of each and must give it back.
        for (int k : {kDots, kSmall, kBig, kZero}) fx_image_acquire((FxImage*)o[k]);
        FxImage* dots = (FxImage*)o[kDots];
        // The block is there as soon as the image is acquired, before its read has ended. The
        // pointer serves to show that neither a second user nor the first release replaces it.
        const uint8_t* dots_block = dots->read_block;
        fx_image_acquire(dots);   // a second user reads nothing more
        EXPECT_EQ(dots->read_block, dots_block);
        for (int k = kSpark; k <= kZero; k++) {
            FxImage* i = (FxImage*)o[k];
            const uint32_t users = k == kDots ? 2 : 1;
            // A read holds a use of its own until it ends, so both conditions are waited for.
            // Going on earlier would let the worker lower a count while the test compares it. The
            // loads are atomic because the worker writes these fields from another thread.
            ASSERT_TRUE(engine_test::wait_until([&] {
                return __atomic_load_n(&i->pending_read, __ATOMIC_ACQUIRE) == 0 &&
                       __atomic_load_n(&i->base.reserved, __ATOMIC_ACQUIRE) == users;
            })) << k << ": the read done and its use dropped";
            ASSERT_NE(i->read_block, nullptr) << k;
        }

        struct Want {
            int index;
            int32_t format;     // 0: not checked
            bool graphics;      // the pixels are in graphics memory, else on the heap
        } want[] = {{kGlow, 0x2000002, true}, {kDots, 0x800001, false}, {kSmall, 0x800004, true},
                    {kBig, 0x800004, true}, {kSpark, 0, false}};
        std::map<int, uint64_t> taken;   // the range allocator's record of each graphics block
        for (const Want& w : want) {
            FxImage* i = (FxImage*)o[w.index];
            RefHandle t;
            fx_texture_acquire(&t, i, false);
            ASSERT_NE(t.obj, nullptr) << w.index;
            // Handing out the texture sets the count of frames for which an unused texture is
            // kept; the aging below runs it down.
            EXPECT_EQ(i->keep_alive, 60);
            EXPECT_EQ(i->texture, t.obj);
            const EngineTexture* tex = (const EngineTexture*)t.obj;
            if (w.format) {
                EXPECT_EQ(tex->format, w.format) << w.index;
            }
            if (w.graphics) {
                EXPECT_TRUE(gdev_range_holds(&gdev_memory->range_a, (uint64_t)(uintptr_t)tex->storage)) << w.index;
                taken[w.index] = gfx_test::allocation_size((uint64_t)(uintptr_t)tex->storage);
            }
            if (w.index == kDots) {
                EXPECT_NE(tex->palette, nullptr);
                EXPECT_TRUE(engine_test::in_heaps(tex->texels)) << "split into palette and pixels on the heap";
                // dots is 16 palette bytes followed by 16 pixel bytes, so the texels must match
                // the second half of its pattern.
                EXPECT_EQ(memcmp(tex->texels, pattern(32, 2).data() + 16, 16), 0);
            }
            // Compared against the count before and not a fixed number, since the image holds a
            // reference to its texture besides the handle's.
            const int32_t refs = tex->refs;
            RefHandle again;
            fx_texture_acquire(&again, i, false);
            EXPECT_EQ(again.obj, t.obj) << "made once";
            EXPECT_EQ(tex->refs, refs + 1);
            handle_release(&again);
            handle_release(&t);
        }

        // 64 and 512 pixel bytes take the smallest block, 513 one unit of 512 more.
        EXPECT_EQ(taken[kGlow], taken[kSmall]);
        // glow and small gave equal blocks although one needs 64 bytes and the other 512, so 512
        // is still within the smallest. One byte more takes the next step of 512.
        EXPECT_EQ(taken[kBig], taken[kSmall] + 512);

        // A description of width 0 makes none and is read again.
        FxImage* zero = (FxImage*)o[kZero];
        RefHandle none;
        fx_texture_acquire(&none, zero, false);
        EXPECT_EQ(none.obj, nullptr);
        // The cleared pointer marks the description as not read, so the failed request starts a
        // new read, and the wait below lets it finish before the image is used again.
        EXPECT_EQ(zero->desc_address, nullptr);
        ASSERT_TRUE(engine_test::wait_until([&] { return __atomic_load_n(&zero->ready, __ATOMIC_ACQUIRE) != 0; }));

        // Aging: 60 frames keep the texture, the 61st drops it; a kept texture is never aged.
        FxImage* glow = (FxImage*)o[kGlow];
        // The last acquire set the count to 60. These calls bring it to 0 with the texture still
        // there, so the next aging call that is not held off will drop it.
        for (int f = 0; f < 60; f++) fx_image_age(glow);
        EXPECT_NE(glow->texture, nullptr);
        fx_effect_def_set_keep((FxEffectDef*)o[kSelf], true);   // its own index and -1: nothing to call
        EXPECT_EQ(glow->keep, 0);
        // The flag goes down to the children: setting it on the effect sets it on the effect's
        // only child, glow.
        fx_effect_def_set_keep((FxEffectDef*)o[kBurst2], true);   // burst's second record: its child is glow
        EXPECT_EQ(glow->keep, 1);
        for (int f = 0; f < 100; f++) fx_image_age(glow);
        EXPECT_NE(glow->texture, nullptr);
        fx_image_set_keep(glow, false);
        // The 100 calls under the keep flag changed nothing, so the count still stands at 0 and
        // this single call is the 61st that drops the texture.
        fx_image_age(glow);
        EXPECT_EQ(glow->texture, nullptr);
        RefHandle t;
        fx_texture_acquire(&t, glow, false);
        EXPECT_NE(t.obj, nullptr) << "made again";
        handle_release(&t);
        // Evicting an effect drops its images' textures at once, whatever is left of their 60
        // frames, and sets the count to 0.
        fx_effect_def_evict((FxEffectDef*)o[kBurst2]);
        EXPECT_EQ(glow->texture, nullptr);
        EXPECT_EQ(glow->keep_alive, 0);

        // The instance's release is the images' last use: the read blocks go, the descriptions too.
        fx_texture_acquire(&t, glow, false);
        // glow has a texture again after the eviction, so the null texture expected below is the
        // work of the instance's release.
        handle_release(&t);
        fx_instance_release(scene.obj);
        for (int k : {kSpark, kGlow}) {
            FxImage* i = (FxImage*)o[k];
            EXPECT_EQ(i->base.reserved, 0u) << k;
            EXPECT_EQ(i->read_block, nullptr) << k;
            EXPECT_EQ(i->desc_address, nullptr) << k;
            EXPECT_EQ(i->texture, nullptr) << k;
        }
        fx_image_release(glow);
        // A release too many has to leave the count at 0 and not wrap it.
        EXPECT_EQ(glow->base.reserved, 0u) << "nothing left to release";
        fx_image_release(dots);
        // dots was acquired twice, so the first release leaves its block, its description and its
        // texture in place. The loop below gives back the second use, and then all three go.
        EXPECT_EQ(dots->read_block, dots_block) << "one user is left";
        EXPECT_NE(dots->texture, nullptr);
        for (int k : {kDots, kSmall, kBig, kZero}) fx_image_release((FxImage*)o[k]);
        EXPECT_EQ(dots->read_block, nullptr);
        EXPECT_EQ(dots->desc_address, nullptr);
        EXPECT_EQ(dots->texture, nullptr);
    });
    // Done after the images' uses are given back, and outside the guest block because the helper
    // enters a guest thread itself.
    unload(9);
}
