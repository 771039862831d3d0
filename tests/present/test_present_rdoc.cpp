// The frame-capture hook: the frame list, its start-up messages without the capture library, and
// captures that follow the list on a stand-in API table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/present/present.h"
#include "runtime/present/present_internal.h"
#include "tests/common/test_util.h"
#include "tests/present/present_test_util.h"

namespace {

// Parsing stops at the first character that breaks the pattern and keeps the numbers read before
// it: "100;200" gives 100, "5,,6" gives 5, and the space in "1, 2" ends the list after 1. A
// leading comma leaves nothing. The largest 64-bit value must come through whole.
TEST(present_rdoc, frame_lists_are_numbers_between_single_commas) {
    struct Case {
        const char* text;
        std::vector<uint64_t> want;
    } cases[] = {
        {"100,200", {100, 200}}, {"100;200", {100}}, {"x", {}},      {"5,,6", {5}},
        {"7,", {7}},             {"1, 2", {1}},      {",3", {}},     {"18446744073709551615", {18446744073709551615ull}},
    };
    for (const Case& c : cases) {
        uint64_t out[64];
        int n = rdoc_parse_frames(c.text, out, 64);
        EXPECT_EQ(std::vector<uint64_t>(out, out + n), c.want) << c.text;
    }
    std::string many;
    // Seventy numbers go to an array of 64. The parser must stop at the size it is given and keep
    // the first 64 in order, so the last slot holds 63.
    for (int i = 0; i < 70; i++) many += std::to_string(i) + ",";
    uint64_t out[64];
    EXPECT_EQ(rdoc_parse_frames(many.c_str(), out, 64), 64);
    EXPECT_EQ(out[63], 63u);
}

TEST(present_rdoc, start_up_without_the_library_stays_off_with_one_line) {
    struct Case {
        const char* list;
        const char* lib;
        const char* log;
    } cases[] = {
        {"x", nullptr, "rdoc: QUIL_RDOC=x has no frame numbers"},
        {"100", nullptr, "rdoc: cannot load librenderdoc.so; set QUIL_RDOC_DLL"},
        {"100", "/nonexistent/librd.so", "rdoc: cannot load /nonexistent/librd.so; set QUIL_RDOC_DLL"},
        {"100", "libz.so.1", "rdoc: RENDERDOC_GetAPI(1.4.1) failed"},   // a library without the entry point
    };
    for (const Case& c : cases) {
        rdoc_test_reset();
        StoredSetting list("QUIL_RDOC", c.list);
        // The library setting lives on the heap so that it exists only in the cases that name one.
        // Without it the message must show the default name, librenderdoc.so. It has to stay alive
        // across rdoc_init and go before the next case.
        StoredSetting* lib = c.lib ? new StoredSetting("QUIL_RDOC_DLL", c.lib) : nullptr;
        std::string log = capture_stderr(rdoc_init);
        delete lib;
        // The prefix may appear once only: a start-up that fails must not add a second line after
        // its reason.
        EXPECT_EQ(count_of(log, "rdoc: "), 1) << log;
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        EXPECT_FALSE(rdoc_active());
    }
    rdoc_test_reset();
    EXPECT_EQ(capture_stderr(rdoc_init), "") << "unset: silent";
    rdoc_after_present(1);   // off: nothing to do
}

// A stand-in of the capture tool's table that records what it is asked.
struct Fake {
    std::vector<std::pair<int, uint32_t>> options;
    std::string templ;
    int starts = 0, ends = 0, captures = 0;
    bool fail = false;
} fake;

// The lambdas capture nothing and keep their records in the file-scope fake, so a test must reset
// fake before it uses the table, or counts from an earlier test remain.
RdocApi fake_api() {
    RdocApi a = {};
    a.SetCaptureOptionU32 = [](int o, uint32_t v) {
        fake.options.emplace_back(o, v);
        return 1;
    };
    a.SetCaptureFilePathTemplate = [](const char* t) { fake.templ = t; };
    a.StartFrameCapture = [](void* d, void* w) {
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(w, nullptr);
        fake.starts++;
    };
    a.EndFrameCapture = [](void*, void*) {
        // An ended capture raises the number of captures too, so the newest one has index captures
        // - 1. The first ended capture is therefore reported as capture0.
        fake.ends++;
        fake.captures++;
        return 1u;
    };
    a.GetNumCaptures = [] { return (uint32_t)fake.captures; };
    a.GetCapture = [](uint32_t i, char* path, uint32_t* len, uint64_t* ts) -> uint32_t {
        EXPECT_EQ(ts, nullptr);
        EXPECT_EQ(*len, 1024u);
        // A failing query leaves path unwritten, so the caller has to go by the return value.
        if (fake.fail) return 0;
        snprintf(path, *len, "/captures/tr9_capture%u.rdc", i);
        return 1;
    };
    return a;
}

TEST(present_rdoc, listed_frames_are_captured_from_the_present_before_them) {
    TempDir dir;
    rdoc_test_reset();
    fake = {};
    StoredSetting list("QUIL_RDOC", "100,200,200");
    StoredSetting lib("QUIL_RDOC_DLL", "/nonexistent/librd.so");
    StoredSetting where("QUIL_RDOC_DIR", (dir.path + "/caps").c_str());
    capture_stderr(rdoc_init);   // the list is read; the library is missing
    // Static storage lets the captureless lambda below name the table, and keeps the table alive
    // after the test returns.
    static RdocApi api = fake_api();
    std::string log = capture_stderr([] { rdoc_start(&api); });
    EXPECT_TRUE(rdoc_active());
    EXPECT_EQ(fake.options, (std::vector<std::pair<int, uint32_t>>{{12, 1}, {8, 1}, {9, 1}}));
    EXPECT_NE(log.find("rdoc: AllowUnsupportedVendorExtensions -> 1"), std::string::npos) << log;
    EXPECT_EQ(fake.templ, dir.path + "/caps/tr9");
    EXPECT_TRUE(plat_dir_exists((dir.path + "/caps").c_str()));
    EXPECT_NE(log.find("rdoc: ready, 3 frame(s), captures " + dir.path + "/caps"), std::string::npos) << log;

    log = capture_stderr([] {
        // The present of frame 99 starts the capture of frame 100, and the present of 100 ends it.
        // Failure is switched on only after 150, so frame 100 reports a path while frame 200
        // reports a failed capture.
        for (uint64_t f = 1; f <= 150; f++) rdoc_after_present(f);
        fake.fail = true;
        for (uint64_t f = 151; f <= 250; f++) rdoc_after_present(f);
    });
    EXPECT_EQ(count_of(log, "rdoc: capture of frame 100 started"), 1) << log;
    EXPECT_EQ(count_of(log, "rdoc: frame 100 captured: /captures/tr9_capture0.rdc"), 1) << log;
    EXPECT_EQ(count_of(log, "rdoc: capture of frame 200 started"), 2) << "listed twice: started twice";
    EXPECT_EQ(count_of(log, "rdoc: frame 200 capture failed"), 1) << log;
    EXPECT_EQ(fake.starts, 3);
    EXPECT_EQ(fake.ends, 2);
}

TEST(present_rdoc, frame_one_cannot_be_captured) {
    rdoc_test_reset();
    fake = {};
    StoredSetting list("QUIL_RDOC", "1,2");
    StoredSetting lib("QUIL_RDOC_DLL", "/nonexistent/librd.so");
    capture_stderr(rdoc_init);
    static RdocApi api = fake_api();
    capture_stderr([] { rdoc_start(&api); });
    std::string log = capture_stderr([] {
        // A capture starts at the present before its frame, and no present comes before frame 1.
        // That entry is passed over without blocking the next: present 1 starts frame 2 and
        // present 2 ends it.
        rdoc_after_present(1);
        rdoc_after_present(2);
    });
    EXPECT_EQ(count_of(log, "started"), 1) << log;
    EXPECT_NE(log.find("rdoc: capture of frame 2 started"), std::string::npos) << log;
    EXPECT_NE(log.find("rdoc: frame 2 captured"), std::string::npos) << log;
}

}  // namespace
