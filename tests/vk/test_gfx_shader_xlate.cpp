// The translator client: reply framing, the process pool, time-outs and the retry on a fresh
// process; and quil_xlate itself, spoken to over its pipes for every shader it knows.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/vk/gfx_shader_fixture.h"

using namespace shader_test;

// Each row gives the bytes read so far and what one call of reply_take must do with them. The call
// takes one line, moves what follows it to the front of the buffer and shortens the length to
// match. Without a line end it reports false and leaves bytes and length as they were.
TEST(gfx_shader_framing, ReplyLinesComeOutOfTheReadBuffer) {
    struct Case {
        // The reply_size counts the terminating zero, and left is what must remain buffered after
        // the call.
        std::string buffered;
        size_t reply_size;
        bool taken;
        std::string reply, left;
    };
    // Carriage returns before the line end are stripped however many there are, so a line of
    // nothing else gives an empty reply that still counts as taken. With a size of 5 only "abcd"
    // and the terminator fit; with a size of 1 only the terminator does.
    const Case cases[] = {
        {"ok done\nnext", 4096, true, "ok done", "next"},
        {"ok done\r\r\n", 4096, true, "ok done", ""},
        {"\r\r\r\nrest\n", 4096, true, "", "rest\n"},
        {"one\ntwo\n", 4096, true, "one", "two\n"},
        {"no line end yet", 4096, false, "", "no line end yet"},
        {"abcdefgh\nz", 5, true, "abcd", "z"},   // cut to the buffer, the rest of the line dropped
        {"\n", 1, true, "", ""},
    };
    for (const Case& c : cases) {
        // The text is copied without its terminating zero, so n alone marks where the valid bytes
        // end. A new row must fit in 64 bytes.
        char buf[64];
        memcpy(buf, c.buffered.data(), c.buffered.size());
        size_t n = c.buffered.size();
        char reply[4096] = "untouched";
        EXPECT_EQ(gsi::reply_take(buf, &n, reply, c.reply_size), c.taken) << c.buffered;
        if (c.taken) {
            EXPECT_EQ(std::string(reply), c.reply) << c.buffered;
        }
        EXPECT_EQ(std::string(buf, n), c.left) << c.buffered;
    }
}

class gfx_shader_pool : public ShaderLayer {};

// Unset and empty both give the default of 2. Other values are held between 1 and 32, and text
// that is not wholly a number gives 1: "7x" is not read as 7.
TEST_F(gfx_shader_pool, ProcessLimitSetting) {
    const std::pair<const char*, int> cases[] = {{nullptr, 2}, {"", 2},   {"0", 1}, {"1", 1},  {"-5", 1},
                                                 {"abc", 1},   {"7", 7},  {"100", 32}, {"32", 32}, {"7x", 1}};
    for (const auto& [value, want] : cases) {
        restart_with("QUIL_XLATE_PROCS", value);
        EXPECT_EQ(gsi::svc_runtime_limit(), want) << (value ? value : "unset");
    }
}

// The script takes one line per request but writes nothing for the second and fourth. Those
// replies must come from bytes it already sent, so what follows a line end has to survive from one
// exchange to the next.
TEST_F(gfx_shader_pool, RepliesAreFramedAcrossExchanges) {
    // Two replies in one write; a line longer than the reply buffer; 9000 bytes without a line end.
    const std::string t = script("t.sh",
                                 "read l; printf 'one\\r\\ntwo\\n'\n"
                                 "read l\n"
                                 "read l; head -c 5000 /dev/zero | tr '\\0' x; printf '\\nnext\\n'\n"
                                 "read l\n"
                                 "read l; head -c 9000 /dev/zero | tr '\\0' a; printf '\\n'\n"
                                 "read l; exec sleep 60\n");
    // The last read keeps the script alive after its fifth reply, so the end of the process plays
    // no part in the results.
    restart_with("QUIL_XLATE", t.c_str());
    char reply[4096];
    ASSERT_TRUE(gfx_shader_raw_request("a", reply, sizeof reply));
    EXPECT_STREQ(reply, "one");
    ASSERT_TRUE(gfx_shader_raw_request("b", reply, sizeof reply));
    EXPECT_STREQ(reply, "two");
    ASSERT_TRUE(gfx_shader_raw_request("c", reply, sizeof reply));
    // Of the 5000 bytes in the line, 4095 fit beside the terminator. The remaining 905 must be
    // discarded up to the line end, or the next request would get them instead of "next".
    EXPECT_EQ(std::string(reply), std::string(4095, 'x'));
    ASSERT_TRUE(gfx_shader_raw_request("d", reply, sizeof reply));
    EXPECT_STREQ(reply, "next");
    ASSERT_TRUE(gfx_shader_raw_request("e", reply, sizeof reply));
    EXPECT_EQ(std::string(reply), std::string(9000 - 8192, 'a')) << "the first 8192 bytes are dropped";
    // A second try would count as a request of its own, so five means that each exchange succeeded
    // the first time.
    EXPECT_EQ(gfx_shader_requests(), 5u);
}

// A "fail" line is still an answer: gfx_shader_raw_request returns true for it, and the process
// stays in use. The final count of three is the two raw lines plus one translation, none of them
// repeated.
TEST_F(gfx_shader_pool, TheTranslatorRejectsMalformedLinesAndKeepsServing) {
    char reply[4096];
    ASSERT_TRUE(gfx_shader_raw_request("this is not json", reply, sizeof reply));
    EXPECT_EQ(std::string(reply).rfind("fail ", 0), 0u) << reply;
    ASSERT_TRUE(gfx_shader_raw_request("{\"job\":{\"stage\":\"ps\"},\"out\":\"x\"}", reply, sizeof reply));
    EXPECT_STREQ(reply, "fail job without key");
    EXPECT_EQ(gsi::svc_used(), 1) << "one process served both";
    const ShaderProgram p = program_of(census_shader("f_plain_0"));
    EXPECT_NE(p.get(), nullptr);
    EXPECT_EQ(gfx_shader_requests(), 3u);
    EXPECT_EQ(gsi::svc_used(), 1);
}

// The script notes each start in a file before it goes silent, which lets the test count processes
// as well as attempts.
TEST_F(gfx_shader_pool, ASilentTranslatorIsStoppedAndTriedOnceMore) {
    const std::string starts = dir.at("starts");
    const std::string t = script("silent.sh", "echo started >> '" + starts + "'\nexec sleep 60\n");
    restart_with("QUIL_XLATE", t.c_str());
    plat_setenv("QUIL_XLATE_TIMEOUT", "0.2");
    const ShaderProgram p = program_of(census_shader("v_plain_0"));
    const uint64_t t0 = plat_now_ns();
    const std::string log = capture_stderr([&] { EXPECT_EQ(p.get(), nullptr); });
    // Only a lower bound is checked, 2 x 200000000 ns, so a slow machine cannot fail the test.
    EXPECT_GE(plat_now_ns() - t0, 400000000u) << "two waits of 0.2 s";
    EXPECT_EQ(count_of(read_file(starts), "started"), 2) << "the retry goes to a fresh process";
    EXPECT_EQ(count_of(log, "gfx_shader: the translator gave no answer within 0.2 s; its process is stopped"), 2) << log;
    EXPECT_NE(log.find("): translator unavailable"), std::string::npos) << log;
    EXPECT_EQ(gfx_shader_requests(), 2u);
    // Requests count attempts while failures count programs: two unanswered attempts for one
    // shader are one failure.
    EXPECT_EQ(gfx_shader_failures(), 1u);
    EXPECT_EQ(gsi::svc_used(), 0) << "no silent process is left";
}

// The first start finds no marker file, creates it, reads the request and exits without a reply.
// The marker exists before the request is read, so the replacement process sees it and becomes the
// real translator through exec. An attempt that the retry makes good adds a request but no
// failure.
TEST_F(gfx_shader_pool, ATranslatorThatDiesIsReplacedForTheRetry) {
    const std::string first = dir.at("first");
    const std::string t = script("dies.sh", "[ -e '" + first + "' ] && exec '" + xlate_path() + "' \"$@\"\ntouch '" +
                                                first + "'\nread l\nexit 0\n");
    restart_with("QUIL_XLATE", t.c_str());
    const ShaderProgram p = program_of(census_shader("c_buf_2"));
    EXPECT_NE(p.get(), nullptr);
    EXPECT_EQ(gfx_shader_requests(), 2u);
    EXPECT_EQ(gfx_shader_failures(), 0u);
}

TEST_F(gfx_shader_pool, ARejectedRequestLeavesNoResultFiles) {
    const std::string t = script("no.sh", "while read l; do echo 'fail no such shader here'; done\n");
    restart_with("QUIL_XLATE", t.c_str());
    const ShaderProgram p = program_of(census_shader("f_tex_1"));
    gsi::Req r;
    // The request is built a second time here only to learn its file key. It must not be final,
    // because the file names used below are those of a provisional request.
    ASSERT_TRUE(gsi::req_init(&r, p.stage, p.control.data(), p.code.data(), p.code.size(), nullptr, nullptr));
    ASSERT_FALSE(r.final);
    uint8_t own[32];   // the provisional request's files are named by this process's own key
    gsi::request_file_key(&r, own);
    // Result files are planted under the names this request would use, so their absence afterwards
    // shows that a rejection removes them and not merely that none were written.
    write_file(cache_file(own, ".spv"), "stale");
    write_file(cache_file(own, ".res.json"), "stale");
    // A code file of the same key that another process's request is handing to its translator.
    const std::string other = cache_file(own, ".code");
    write_file(other, "another request's code");
    const std::string log = capture_stderr([&] { EXPECT_EQ(p.get(), nullptr); });
    EXPECT_NE(log.find("gfx_shader: translation failed (" + key_text(own) + "): fail no such shader here"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(cache_file(own, ".spv")));
    EXPECT_FALSE(fs::exists(cache_file(own, ".res.json")));
    EXPECT_EQ(read_file(other), "another request's code") << "another request's code file is left alone";
    // The request's own code file does not use the plain key name, which the planted file
    // occupies, so the whole folder is searched for a leftover.
    for (const auto& e : fs::directory_iterator(fs::path(other).parent_path())) {
        if (e.path() != other) {
            EXPECT_NE(e.path().extension(), ".code") << "the code file goes after the request: " << e.path();
        }
    }
}

// Three ways to have no usable translator: no setting, a setting that names a missing file, and a
// file that exists but cannot be executed. Here gfx_shader_raw_request returns false, unlike for a
// "fail" reply, because no exchange took place.
TEST_F(gfx_shader_pool, TranslatorFoundOnlyThroughItsSettingOrBesideTheExecutable) {
    // The test program's folder has no quil_xlate, and none is looked for above it.
    restart_with("QUIL_XLATE", nullptr);
    std::string log = capture_stderr([] {
        char reply[64];
        EXPECT_FALSE(gfx_shader_raw_request("x", reply, sizeof reply));
    });
    EXPECT_NE(log.find("gfx_shader: no translator next to the executable; set QUIL_XLATE"), std::string::npos) << log;
    EXPECT_NE(log.find("gfx_shader: translator not found (<none>); set QUIL_XLATE"), std::string::npos) << log;

    restart_with("QUIL_XLATE", dir.at("gone").c_str());
    log = capture_stderr([] {
        char reply[64];
        EXPECT_FALSE(gfx_shader_raw_request("x", reply, sizeof reply));
    });
    EXPECT_NE(log.find("gfx_shader: translator " + dir.at("gone") + " (QUIL_XLATE)"), std::string::npos) << log;
    EXPECT_NE(log.find("gfx_shader: translator not found (" + dir.at("gone") + "); set QUIL_XLATE"), std::string::npos)
        << log;

    const std::string plain = dir.write("plain", "not a program");
    restart_with("QUIL_XLATE", plain.c_str());
    log = capture_stderr([] {
        char reply[64];
        EXPECT_FALSE(gfx_shader_raw_request("x", reply, sizeof reply));
    });
    // Error 13 is EACCES on Linux: the file was found, but it may not be executed.
    EXPECT_NE(log.find("gfx_shader: cannot start " + plain + " (error 13)"), std::string::npos) << log;
}

TEST_F(gfx_shader_pool, LoweringTheLimitStopsIdleProcesses) {
    restart_with("QUIL_XLATE_PROCS", "3");
    gsi::Svc* v[3];
    char reply[4096];
    // All three slots are held at the same time. Returning one before taking the next could hand
    // out the same slot again, and there would be fewer than three processes to stop.
    for (auto& s : v) s = gsi::svc_get();
    for (auto* s : v) ASSERT_TRUE(gsi::child_exchange(s, "x", reply, sizeof reply));
    EXPECT_EQ(gsi::svc_used(), 3);
    gsi::svc_put(v[0]);
    gsi::svc_put(v[1]);
    gsi::svc_set_limit(1);   // v[2] is busy: only the two idle ones can go now
    EXPECT_EQ(gsi::svc_used(), 1);
    EXPECT_NE(v[2]->child, nullptr);
    gsi::svc_set_limit(0);    // clamps to 1
    gsi::Svc* again = nullptr;
    std::thread waiter([&] { again = gsi::svc_get(); });   // waits: one live slot is allowed
    // The pause gives the waiter time to reach svc_get and block there. The one permitted slot is
    // still held as v[2], so nothing can be handed out yet.
    plat_sleep_ms(50);
    EXPECT_EQ(again, nullptr);
    gsi::svc_put(v[2]);
    // The join orders the waiter's write to again before the reads that follow.
    waiter.join();
    EXPECT_EQ(again, v[2]) << "the slot with a process is taken first";
    EXPECT_NE(again->child, nullptr);
    gsi::svc_set_limit(1);
    gsi::svc_put(again);
    // One process is within a limit of one, so returning its slot keeps it running for the next
    // user.
    EXPECT_EQ(gsi::svc_used(), 1);
}

// ---------------------------------------------------------------------------------------------
// quil_xlate over its pipes

namespace {

// Owns one quil_xlate process from construction to destruction. It must not be copied, since both
// copies would stop the same child. A test can check c for null to see whether the start worked.
struct Xlate {
    PlatChild* c = plat_child_start(xlate_path().c_str(), "--serve", nullptr);
    std::string pending;
    ~Xlate() { plat_child_stop(c); }
    // Sends one line and waits for one reply line. Failures come back as text in angle brackets,
    // which matches no expected "ok" or "fail" reply and so shows up in the comparison.
    std::string ask(const std::string& line) {
        std::string l = line + "\n";
        if (!plat_child_write(c, l.data(), l.size())) return "<write failed>";
        // The pending text is searched before each read, because one read may bring part of a line
        // or more than one. Whatever follows the line end stays for the next call.
        for (;;) {
            size_t nl = pending.find('\n');
            if (nl != std::string::npos) {
                std::string r = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return r;
            }
            // The wait is bounded so that a hung translator fails the test instead of stalling it.
            if (plat_child_readable(c, 30000000000ull) != 1) return "<no answer>";
            char buf[4096];
            int n = plat_child_read(c, buf, sizeof buf);
            if (n <= 0) return "<gone>";
            pending.append(buf, (size_t)n);
        }
    }
};

// Builds the JSON by plain concatenation without escaping, so no argument may hold a quote or a
// backslash. The extra text lands inside the job object and must bring its own leading comma, as
// in ,"local":[3,5,7].
std::string request(const std::string& key, const std::string& stage, const std::string& code, const std::string& c1,
                    const std::string& out, const std::string& extra = "") {
    return "{\"job\":{\"key\":\"" + key + "\",\"stage\":\"" + stage + "\",\"debug\":false,\"code\":\"" + code +
           "\",\"c1\":\"" + c1 + "\"" + extra + "},\"out\":\"" + out + "\"}";
}

// name -> reflection file of shaders.txt, read on its own.
std::map<std::string, std::string> reflection_files() {
    std::map<std::string, std::string> m;
    std::istringstream in(read_file(std::string(QUIL_SOURCE_DIR) + "/tools/quil_xlate/shaders/shaders.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream cols(line);
        std::string name, stage, src, defines, refl;
        // Columns are separated by white space, and stage, src and defines are read only to reach
        // the fifth. A row with an empty column would shift the rest and leave refl empty.
        cols >> name >> stage >> src >> defines >> refl;
        m[name] = refl;
    }
    return m;
}

// Returns all three work-group sizes packed as x | y << 10 | z << 20, or 0 if the module states
// none. Sizes 3, 5, 7 give 3 + 5120 + 7340032 = 7345155. Each size must stay below 1024 to keep
// the fields apart.
uint32_t local_size_x(const std::string& spv) {
    const uint32_t* w = (const uint32_t*)spv.data();
    // A SPIR-V module starts with a five-word header. The first word of each instruction holds the
    // opcode in its low half and the length in words in its high half. Opcode 16 is
    // OpExecutionMode and mode 17 is LocalSize; the entry point sits at i + 1, the mode at i + 2
    // and the sizes after it.
    for (size_t i = 5; i < spv.size() / 4;) {
        if ((w[i] & 0xffff) == 16 && w[i + 2] == 17) return w[i + 3] | w[i + 4] << 10 | w[i + 5] << 20;
        i += w[i] >> 16;
    }
    return 0;
}

}  // namespace

// A single translator process serves the whole census, so this also shows that one job leaves
// nothing behind that spoils the next.
TEST(gfx_shader_translator, EveryCensusShaderTranslates) {
    const bool have_val = fs::exists("/usr/bin/spirv-val");
    TempDir out;
    Xlate x;
    ASSERT_NE(x.c, nullptr);
    const auto refl = reflection_files();
    const auto all = census();
    int counts[3] = {0, 0, 0};
    for (const CensusShader& s : all) {
        const std::string code = census_dir() + "/code/" + s.key + ".code";
        const std::string reply = x.ask(request(s.key, s.stage, code, hex(s.c1.data(), s.c1.size()), out.path));
        EXPECT_EQ(reply.rfind("ok " + s.name + " ", 0), 0u) << reply;
        const std::string spv = read_file(out.at(s.key + ".spv"));
        // Twenty bytes are the five header words. The assertion stops the test before the magic
        // number is read from a shorter or missing file.
        ASSERT_GE(spv.size(), 20u) << s.name;
        EXPECT_EQ(*(const uint32_t*)spv.data(), 0x07230203u);
        // The reflection must match the source tree's file byte for byte. A census name missing
        // from shaders.txt makes at() throw, which fails the test.
        EXPECT_EQ(read_file(out.at(s.key + ".res.json")),
                  read_file(std::string(QUIL_SOURCE_DIR) + "/tools/quil_xlate/shaders/" + refl.at(s.name)));
        if (have_val) {
            const ProgramRun v = run_program("/usr/bin/spirv-val", {"--target-env", "vulkan1.1", out.at(s.key + ".spv")},
                                             {{}, true, true});
            EXPECT_EQ(v.code, 0) << s.name << ": " << v.out;
        }
        counts[s.st == GFX_STAGE_VS ? 0 : s.st == GFX_STAGE_FS ? 1 : 2]++;
    }
    // What the self-tests pick from: at least 11 vertex, 11 fragment and 10 other distinct codes.
    EXPECT_GE(counts[0], 11);
    EXPECT_GE(counts[1], 11);
    EXPECT_GE(counts[2], 10);
    // Skipping comes last because it leaves the test at once; the checks above have run by then,
    // and their failures still count.
    if (!have_val) GTEST_SKIP() << "spirv-val is not installed: the modules were not validated";
}

TEST(gfx_shader_translator, RequestsItMustRefuse) {
    TempDir out;
    Xlate x;
    const CensusShader cs = census_shader("c_img_1"), vs = census_shader("v_c1_2");
    const std::string code = census_dir() + "/code/" + cs.key + ".code";
    const std::string c1 = hex(cs.c1.data(), cs.c1.size());
    // An ordinary open of a FIFO for reading blocks until a writer appears, so the refusal
    // expected below depends on the file type being checked without waiting for data.
    mkfifo(out.at("fifo").c_str(), 0644);
    const std::string junk = out.write("junk.code", "not any shader's code");
    struct Case {
        std::string line, reply;
    };
    // From the "../etc" row on, each request departs from a good one in a single respect where it
    // can, so the reply shows which check refused it. The key of 129 characters is one over the
    // limit, and c1 + "00" is one byte longer than the true end of the code. In "[1,2" the text
    // runs out after four bytes, hence byte 4.
    const Case cases[] = {
        {"", "fail malformed request: value expected at byte 0"},
        {"[1,2", "fail malformed request: ',' or ']' expected at byte 4"},
        {"{\"job\":1,\"out\":\"x\"}", "fail request without a job object"},
        {request("../etc", "cs", code, c1, out.path), "fail key is not hexadecimal"},
        {request(std::string(129, 'a'), "cs", code, c1, out.path), "fail key longer than 128 characters"},
        {request("ab", "gs", code, c1, out.path), "fail job without a stage of vs, ps or cs"},
        {request("ab", "vs", code, c1, out.path), "fail stage vs asked for a cs shader"},
        {request("ab", "cs", code, c1 + "00", out.path), "fail c1 is not the end of the code"},
        {request("ab", "cs", code, "zz", out.path), "fail c1 is not hexadecimal bytes"},
        {request("ab", "cs", junk, "", out.path), "fail unknown shader code"},
        {request("ab", "cs", out.at("fifo"), "", out.path),
         "fail the code file " + out.at("fifo") + " is not a regular file of at most 64 MiB"},
        {request("ab", "cs", code, c1, out.at("nowhere")), "fail the out folder does not exist"},
        {request("ab", "cs", code, c1, out.path, ",\"local\":[1,2]"), "fail local is not three numbers"},
    };
    for (const Case& c : cases) EXPECT_EQ(x.ask(c.line), c.reply) << c.line;
    // No refused job may leave a file behind, so only the two files planted above may be in the
    // folder.
    for (const auto& f : fs::directory_iterator(out.path))
        EXPECT_TRUE(f.path().filename() == "fifo" || f.path().filename() == "junk.code") << f.path();

    // A request that names a work-group size gets a module with that size; the service went on.
    EXPECT_EQ(x.ask(request("AB12", "cs", code, c1, out.path, ",\"local\":[3,5,7]")).rfind("ok c_img_1", 0), 0u);
    // The key only names the result files, with its letter case kept; the shader is found by its
    // code. That is why a made-up key such as AB12 works here.
    EXPECT_EQ(local_size_x(read_file(out.at("AB12.spv"))), 3u | 5u << 10 | 7u << 20);
    // Three zeros count as no size given, and the module keeps the shader's own.
    EXPECT_EQ(x.ask(request("cd", "cs", code, c1, out.path, ",\"local\":[0,0,0]")).rfind("ok ", 0), 0u);
    EXPECT_EQ(local_size_x(read_file(out.at("cd.spv"))), cs.local[0] | cs.local[1] << 10 | cs.local[2] << 20);
    const std::string vcode = census_dir() + "/code/" + vs.key + ".code";
    EXPECT_EQ(x.ask(request("ef", "vs", vcode, hex(vs.c1.data(), vs.c1.size()), out.path)).rfind("ok v_c1_2", 0), 0u);
}
