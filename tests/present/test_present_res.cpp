// The output resolution: the settings decide a size, and the boot rewrites the game's table of
// output sizes only when it holds the console's values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/plat.h"
#include "runtime/present/present.h"
#include "runtime/present/present_internal.h"
#include "tests/common/test_util.h"
#include "tests/present/present_test_util.h"

namespace {

// One committed page of the platform layer's memory holding a table of four words.
struct TablePage {
    // Stays 0 when the allocation or the protection change fails, so each test asserts on it
    // before it touches the table.
    uint64_t page = 0;
    TablePage() {
        uint64_t at = (uint64_t)(uintptr_t)plat_mem_alloc(4096);
        if (at && plat_mem_protect(at, 4096, PLAT_PROT_READ)) page = at;
    }
    // The offset equals the low 12 bits of main+0x17fe914, the place named in the log message, so
    // the table sits at the same position within its page. Its 16 bytes end at 0x924, well inside
    // the 4096.
    uint64_t table() const { return page + 0x914; }
    // The page is writable only during the copy. It is read-only again before res_apply_at runs,
    // which therefore has to get write access itself to change the words.
    void fill(const uint32_t (&v)[4]) {
        plat_mem_protect(page, 4096, PLAT_PROT_RW);
        memcpy((void*)table(), v, sizeof v);
        plat_mem_protect(page, 4096, PLAT_PROT_READ);
    }
    std::vector<uint32_t> words() const {
        const uint32_t* w = (const uint32_t*)table();
        return {w[0], w[1], w[2], w[3]};
    }
};

struct ResCase {
    const char* output;   // null: unset
    const char* scale;
    // The first pair is the output size, the second the handheld size.
    std::vector<uint32_t> table;   // after the boot
    const char* log;
    uint32_t w, h;                  // what res_sizes reports
};

// Sizes go down to even numbers, and the handheld size is half of the result, made even again:
// 1286x726 halves to 643x363 and is stored as 642x362. Asking for 1920x1080 keeps the game's own
// table, so the handheld size stays 1280x720 and does not become 960x540. With nothing set,
// 1280x720 is written. A rejected size falls back to 1920x1080.
TEST(present_resolution, the_setting_rewrites_a_console_table) {
    const char* bad_res = " (set in the menu) is not <width>x<height> in 640x360..7680x4320; 1920x1080";
    const ResCase cases[] = {
        {nullptr, nullptr, {1280, 720, 640, 360}, "resolution: 1280x720 (handheld 640x360)", 1280, 720},
        {"2561x1441", nullptr, {2560, 1440, 1280, 720}, "resolution: 2560x1440 (handheld 1280x720)", 2560, 1440},
        {"1286x726", nullptr, {1286, 726, 642, 362}, "resolution: 1286x726 (handheld 642x362)", 1286, 726},
        {"7680x4320", nullptr, {7680, 4320, 3840, 2160}, "resolution: 7680x4320 (handheld 3840x2160)", 7680, 4320},
        {"1920x1080", nullptr, {1920, 1080, 1280, 720}, "resolution: the game's own (1920x1080)", 1920, 1080},
        {"1920x1080x", nullptr, {1920, 1080, 1280, 720}, bad_res, 1920, 1080},
        {"639x360", nullptr, {1920, 1080, 1280, 720}, bad_res, 1920, 1080},
        {"1280x359", nullptr, {1920, 1080, 1280, 720}, bad_res, 1920, 1080},
        {"big", nullptr, {1920, 1080, 1280, 720}, bad_res, 1920, 1080},
        {nullptr, "75", {1280, 720, 640, 360},
         "resolution: this build has no 3D render scale; the game's own is kept (QUIL_RENDER_SCALE=75 is not used)\n",
         1280, 720},
        {nullptr, "20", {1280, 720, 640, 360},
         "resolution: render_scale = '20' (set in the menu) is not game or a percentage from 25; the game's own", 1280,
         720},
        {nullptr, "half", {1280, 720, 640, 360}, "resolution: render_scale = 'half' (set in the menu) is not game", 1280,
         720},
    };
    TablePage page;
    ASSERT_NE(page.page, 0u);
    for (const ResCase& c : cases) {
        const std::string what = std::string(c.output ? c.output : "(unset)") + " / " + (c.scale ? c.scale : "(unset)");
        // Each case starts from the console's values, because the case before may have rewritten
        // them and the rewrite happens only when they match.
        page.fill({1920, 1080, 1280, 720});
        res_test_reset();
        // A null pointer stands for an unset setting, and deleting it later does nothing.
        StoredSetting* o = c.output ? new StoredSetting("QUIL_OUTPUT_RES", c.output) : nullptr;
        StoredSetting* s = c.scale ? new StoredSetting("QUIL_RENDER_SCALE", c.scale) : nullptr;
        std::string log = capture_stderr([&] { res_apply_at(page.table()); });
        delete o;
        delete s;
        EXPECT_EQ(page.words(), c.table) << what;
        EXPECT_NE(log.find(c.log), std::string::npos) << what << ": " << log;
        uint32_t out[2], scene[2];
        // Both sizes are expected to be equal in every case, also when a render scale is set,
        // since the scale is not applied.
        res_sizes(out, scene);
        EXPECT_EQ(out[0], c.w) << what;
        EXPECT_EQ(out[1], c.h) << what;
        EXPECT_EQ(scene[0], c.w) << what;
        EXPECT_EQ(scene[1], c.h) << what;
    }
}

TEST(present_resolution, a_table_without_the_console_values_is_left_alone) {
    const char* msg = "resolution: no {1920, 1080, 1280, 720} at main+0x17fe914; the game keeps its own resolution";
    TablePage page;
    ASSERT_NE(page.page, 0u);
    // Only the last word differs from the console's values, by one. That must be enough to leave
    // all four words alone and to report 1920x1080.
    page.fill({1920, 1080, 1280, 721});
    res_test_reset();
    std::string log = capture_stderr([&] { res_apply_at(page.table()); });
    EXPECT_NE(log.find(msg), std::string::npos) << log;
    EXPECT_EQ(page.words(), (std::vector<uint32_t>{1920, 1080, 1280, 721}));
    uint32_t out[2], scene[2];
    res_sizes(out, scene);
    EXPECT_EQ(out[0], 1920u);
    EXPECT_EQ(out[1], 1080u);

    res_test_reset();
    // The address cannot be read, so the check has to fail with the same message and not with a
    // fault.
    log = capture_stderr([] { res_apply_at(8); });   // unreadable
    EXPECT_NE(log.find(msg), std::string::npos) << log;
}

TEST(present_resolution, the_heaps_never_grow_in_this_build) {
    EXPECT_EQ(res_heap_extra_bytes(), 0u);
    EXPECT_EQ(res_heap_extra_kib(), 0u);
    // Starts as a non-null pointer so that the null expected below can only come from the call.
    char* out = (char*)"untouched";
    size_t n = 7;
    EXPECT_EQ(res_heapdef_build("doc", 3, &out, &n), 0);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
