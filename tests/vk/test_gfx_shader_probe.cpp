// --probe-shader against the built translator and fixture census, against translators that
// misbehave and against censuses it cannot fill its picks from; and its census reader.
#include "tests/vk/gfx_shader_fixture.h"

using namespace shader_test;

namespace {

// Builds one census entry as text. `extra` lands inside the job object straight after c1, which is
// where a compute shader's "local" list goes. Every entry ends in a comma, so entries can simply
// be joined, but the last one keeps its comma too: the reader has to accept text that is not
// strict JSON.
std::string census_text(const std::string& key, const std::string& stage, const std::string& c1,
                        const std::string& extra = "") {
    return "    {\n      \"job\": {\n        \"key\": \"" + key + "\",\n        \"stage\": \"" + stage +
           "\",\n        \"c1\": \"" + c1 + "\"" + extra + "\n      },\n      \"source\": \"s\",\n      \"origin\": \"o\"\n    },\n";
}

// quil copied into a folder of its own, with a census made of the given fixture shaders (and
// extra code files under other keys).
struct ProbeSetup {
    // Has to stay the first member: `exe` and `tmp` are built from it by their initialisers, and
    // members are initialised in declaration order.
    TempDir dir;
    std::string exe = dir.at("quil");
    std::string tmp = dir.at("tmp");

    // The copied program looks for build/v301/shaders beside itself, so it sees the census written
    // here and not the one of the real build. That is what lets a test choose which shaders exist.
    explicit ProbeSetup(const std::vector<CensusShader>& shaders, const std::vector<std::string>& extra_lines = {}) {
        fs::copy_file(QUIL_EXE, exe);
        fs::create_directories(tmp);
        std::string jobs = "{\n  \"jobs\": [\n";
        for (const CensusShader& s : shaders) {
            std::string local;
            if (s.st == GFX_STAGE_CS)
                local = ",\n        \"local\": [" + std::to_string(s.local[0]) + ", " + std::to_string(s.local[1]) + ", " +
                        std::to_string(s.local[2]) + "]";
            jobs += census_text(s.key, s.stage, hex(s.c1.data(), s.c1.size()), local);
            write_file(dir.at("build/v301/shaders/code/" + s.key + ".code"), s.code);
        }
        for (const std::string& l : extra_lines) jobs += l;
        write_file(dir.at("build/v301/shaders/jobs.json"), jobs + "  ]\n}\n");
    }
    // Gives the probe its own TMPDIR, so that a test can check afterwards that nothing is left in
    // it. A QUIL_XLATE passed by the caller wins; otherwise the built translator is named
    // outright, because the copied program has none beside it.
    ProgramRun run(std::vector<std::string> env = {}) {
        env.push_back("TMPDIR=" + tmp);
        // rfind with position 0 can match only at the start, so this asks whether an entry begins
        // with the variable's name.
        if (std::none_of(env.begin(), env.end(), [](const std::string& e) { return e.rfind("QUIL_XLATE=", 0) == 0; }))
            env.push_back("QUIL_XLATE=" + xlate_path());
        return run_program(exe, {"--probe-shader"}, {env});
    }
};

}  // namespace

TEST(gfx_shader_probe, PassesWithTheBuiltTranslator) {
    TempDir tmp;
    // Runs the program where it was built and without QUIL_XLATE, so this test also covers finding
    // the translator beside the executable.
    const ProgramRun r = run_program(QUIL_EXE, {"--probe-shader"}, {{"TMPDIR=" + tmp.path}});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "probe-shader: passed (32 shaders, 32 cache hits, service survived malformed request)\n") << r.err;
    EXPECT_NE(r.err.find("gfx_shader: translator " + xlate_path() + " (next to the executable)"), std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_empty(tmp.path)) << "the probe's cache folder is removed";
}

TEST(gfx_shader_probe, FailsWithATranslatorThatAnswersGarbage) {
    const auto all = census();
    ProbeSetup p(all);
    // The script answers one line per request and lives until its input closes, so the failure
    // comes from the content of the reply and not from a process that died.
    const std::string bad = p.dir.write("garbage.sh", "#!/bin/sh\nwhile read l; do echo 'garbage 123'; done\n");
    chmod(bad.c_str(), 0755);
    const ProgramRun r = p.run({"QUIL_XLATE=" + bad});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "probe-shader: FAILED: shader " + all[0].key + " did not translate\n") << r.err;
    EXPECT_NE(r.err.find("): garbage 123"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(p.tmp));
}

TEST(gfx_shader_probe, FailsWithATranslatorThatAcceptsEverything) {
    // "ok" for every line, malformed ones too, without writing any result.
    ProbeSetup p(census());
    // The reply alone looks like success, so only a check of the result files can turn this
    // translator down.
    const std::string yes = p.dir.write("yes.sh", "#!/bin/sh\nwhile read l; do echo 'ok sure'; done\n");
    chmod(yes.c_str(), 0755);
    const ProgramRun r = p.run({"QUIL_XLATE=" + yes});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("did not translate"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("translator output missing or malformed"), std::string::npos) << r.err;
}

// The probe needs 11 + 11 + 10 = 32 different shaders. Ten vertex shaders give 10 + 11 + 10 = 31,
// and nine others give 11 + 11 + 9 = 31: a surplus of one kind does not make up for a lack of
// another.
TEST(gfx_shader_probe, PicksNeedElevenVertexElevenFragmentTenOther) {
    struct Case {
        const char* what;
        int keep_vs, keep_cs;   // shaders of each kind kept in the census; -1: all
        bool duplicate;         // one more vertex entry whose code equals another's
        const char* out;
    };
    const Case cases[] = {
        {"ten vertex shaders", 10, -1, false, "probe-shader: FAILED: only 31 census shaders usable\n"},
        {"nine others", -1, 9, false, "probe-shader: FAILED: only 31 census shaders usable\n"},
        {"a duplicate code is no eleventh vertex shader", 10, -1, true, "probe-shader: FAILED: only 31 census shaders usable\n"},
        {"exactly enough", 11, 10, false, "probe-shader: passed (32 shaders, 32 cache hits, service survived malformed request)\n"},
    };
    int all_vs = 0, all_cs = 0;
    for (const CensusShader& s : census()) {
        all_vs += s.st == GFX_STAGE_VS;
        all_cs += s.st == GFX_STAGE_CS;
    }
    // With fewer than these the drop counts below would be negative, nothing would be dropped, and
    // a case would no longer test what its name says.
    ASSERT_GE(all_vs, 11);
    ASSERT_GE(all_cs, 10);
    for (const Case& c : cases) {
        const int drop_vs = c.keep_vs < 0 ? 0 : all_vs - c.keep_vs, drop_cs = c.keep_cs < 0 ? 0 : all_cs - c.keep_cs;
        std::vector<CensusShader> picked;
        int vs = 0, cs = 0;
        for (const CensusShader& s : census()) {
            // The counter moves only for vertex shaders, since && stops at the first false
            // operand. With 14 of them and 10 to keep, the first 4 are skipped and the last 10
            // stay.
            if (s.st == GFX_STAGE_VS && vs++ < drop_vs) continue;
            if (s.st == GFX_STAGE_CS && cs++ < drop_cs) continue;
            picked.push_back(s);
        }
        std::vector<std::string> extra;
        // 64 hexadecimal digits, so the key itself is well formed and the entry can only be turned
        // down for its code.
        std::string twin = std::string(63, 'a') + "b";
        if (c.duplicate) extra.push_back(census_text(twin, "vs", ""));
        ProbeSetup p(picked, extra);
        // Without a code file the twin would be unusable for another reason, and the case would
        // pass without testing duplicates.
        if (c.duplicate) write_file(p.dir.at("build/v301/shaders/code/" + twin + ".code"), picked[0].code);
        const ProgramRun r = p.run();
        EXPECT_EQ(r.out, c.out) << c.what << "\n" << r.err;
        // "probe-shader: " is 14 characters long, so index 14 holds the 'p' of "passed" or the 'F'
        // of "FAILED".
        EXPECT_EQ(r.code, c.out[14] == 'p' ? 0 : 1) << c.what;
    }
}

TEST(gfx_shader_probe, NoCensusNoRun) {
    TempDir dir;
    const std::string exe = dir.at("quil");
    fs::copy_file(QUIL_EXE, exe);
    const ProgramRun r = run_program(exe, {"--probe-shader"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "probe-shader: FAILED: build/v301/shaders/jobs.json not found (the build writes the census next to quil)\n");
}

// Nine entries go in and five come out. The refused ones have a key of 63 characters, a key with a
// 'g', an odd number of c1 digits, or no c1 at all; each is skipped without ending the scan.
TEST(gfx_shader_probe, CensusReader) {
    const std::string k = std::string(60, '0') + "abcd";
    std::string text = census_text(k, "vs", "00ff") + census_text(k.substr(1), "vs", "") +   // 63 characters
                       census_text(std::string(63, '0') + "g", "ps", "") +                  // not hexadecimal
                       census_text(k, "ps", "abc") +                                        // odd c1
                       "{\"job\": {\"key\": \"" + k + "\", \"stage\": \"ps\"}, \"source\": \"x\"}" +   // no c1
                       census_text(k, "p", "") + census_text(k, "", "") + census_text(k, "gs", "") +
                       census_text(k, "cs", "", ",\n \"local\": [8,\n 4 , 2]");
    gsi::CensusEntry e[16];
    int counts[3];
    ASSERT_EQ(gsi::census_scan(text.c_str(), e, 16, counts), 5);
    EXPECT_EQ(std::string(e[0].key), k);
    EXPECT_EQ(e[0].stage, GFX_STAGE_VS);
    // The length is given because c1 points into the census text and has no terminator of its own.
    // c1_len counts bytes, so the four digits "00ff" make 2.
    EXPECT_EQ(std::string(e[0].c1, 4), "00ff");
    EXPECT_EQ(e[0].c1_len, 2u);
    EXPECT_EQ(e[1].stage, GFX_STAGE_FS);   // "p" begins "ps"
    EXPECT_EQ(e[2].stage, GFX_STAGE_VS);   // the empty value begins "vs" too
    // This is the "gs" entry: a stage that begins neither "vs" nor "ps" is taken as compute, and
    // without a "local" list its sizes are 1.
    EXPECT_EQ(e[3].stage, GFX_STAGE_CS);
    EXPECT_EQ(e[3].local[0], 1u);
    EXPECT_EQ(e[4].stage, GFX_STAGE_CS);
    EXPECT_EQ(std::vector<uint32_t>(e[4].local, e[4].local + 3), (std::vector<uint32_t>{8, 4, 2}));
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts[2], 2);
    EXPECT_EQ(gsi::census_scan(text.c_str(), e, 2, counts), 2) << "at most max entries";

    // An entry without a source marker after it ends the scan.
    const std::string cut = census_text(k, "vs", "") + "\"job\": {\"key\": \"" + k + "\", \"stage\": \"vs\", \"c1\": \"\"}";
    // The first entry is followed by its "source" and counts; the second is complete up to c1 but
    // has no "source" after it.
    EXPECT_EQ(gsi::census_scan(cut.c_str(), e, 16, counts), 1);
}
