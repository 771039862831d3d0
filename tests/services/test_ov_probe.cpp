// --probe-services end to end: every probed override bound to an import of the embedded modules
// and called, the three fatal children seen, the shared font checked when a font file is there
// and reported as skipped when it is not.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/common/test_util.h"
#include "runtime/services/ov_system.h"

namespace {

std::string be(uint32_t v) { return {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v}; }

// A BFTTF file of a 64-byte TrueType font: key word, size word, the font's first word masked.
std::string bfttf64() {
    const uint32_t key = 0x0badf00d, magic = 0x00010000;
    return be(key ^ OV_BFTTF_MASK) + be(64 ^ key) + be(magic ^ key) + std::string(60, 'f');
}

ProgramRun probe(const TempDir& dir, const std::string& fonts) {
    return run_program(QUIL_EXE, {"--profile", dir.at("profile"), "--probe-services"},
                       {{"QUIL_SHARED_FONTS=" + fonts}});
}

}  // namespace

TEST(ov_probe, binds_and_calls_every_override_and_sees_the_fatal_children) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.at("fonts").c_str(), 0755), 0);
    write_file(dir.at("fonts/0-standard.bfttf"), bfttf64());
    ProgramRun r = probe(dir, dir.at("fonts"));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("bound: 120 of 120 overrides and 6 of 6 observers match relocations of the loaded modules\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("called: 120 of 120 overrides through rt_dispatch (3 named fatal stubs in child processes)"),
              std::string::npos)
        << r.out;
    const char* fatals[] = {
        "fatal stub codec.Decode         child exit 70: FATAL: nn::codec::DecodeOpusInterleavedWithHardware",
        "fatal stub pl.GetSharedFontAddress child exit 70: FATAL: nn::pl::GetSharedFontAddress(0)",
        "fatal stub pl.GetSharedFontSize child exit 70: FATAL: nn::pl::GetSharedFontSize(0)",
    };
    for (const char* f : fatals) EXPECT_EQ(count_of(r.out, f), 1) << f << "\n" << r.out;
    EXPECT_NE(r.out.find("swkbd: 12 of 12 cases"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", the same in a second run: yes\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", 64 bytes, BFTTF header checked (" + dir.at("fonts") + "/0-standard.bfttf)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(count_of(r.out, "FAIL"), 0) << r.out;
    EXPECT_EQ(count_of(r.out, "SKIP"), 0) << r.out;
    EXPECT_NE(r.out.find("probe-services: passed ("), std::string::npos) << r.out;
}

TEST(ov_probe, a_missing_shared_font_is_reported_as_skipped) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.at("fonts").c_str(), 0755), 0);
    ProgramRun r = probe(dir, dir.at("fonts"));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("pl: no shared fonts in " + dir.at("fonts")), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "  SKIP: 3 checks: no shared font file "), 1) << r.out;
    EXPECT_NE(r.out.find(", 3 skipped)\n"), std::string::npos) << r.out;
}
