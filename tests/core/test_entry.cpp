/*
 * Starts the quil executable with chosen arguments and environment and judges it by exit code and
 * printed text, and calls the argument, trace and path functions directly in the test process. The
 * direct cases change environment variables of the test process itself and unset them at the end,
 * because later children start from that environment. The signal cases boot a game on the null
 * back end, poll its output until a save is mounted, and only then send signals, so that they hit
 * a running game rather than a boot.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/entry.h"
#include "runtime/input/input_script.h"
#include "tests/common/test_util.h"

namespace fs = std::filesystem;

namespace {

// Runs quil with the arguments; the child's environment is ours without settings variables,
// plus `env` ("NAME=value" entries).
ProgramRun run_quil(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    RunOptions o;
    o.env = env;
    return run_program(QUIL_EXE, args, o);
}

// Brackets around each argument keep blanks visible in a failure message: a value with a leading
// space prints as [--seconds][ 5].
std::string args_text(const std::vector<std::string>& args) {
    std::string s;
    for (auto& a : args) s += "[" + a + "]";
    return s;
}

TEST(entry, CommandLineErrorsPrintTheUsageAndExit2) {
    // The numeric rows surround the accepted range: 0 and 1000001 are refused here, while 1000000
    // is accepted in AcceptedCommandLinesFillTheConfiguration. The others are a shot without a run
    // time, two modes at once, a bare word, and options whose value is missing.
    const std::vector<std::vector<std::string>> cases = {
        {"--nosuchmode"},
        {"--seconds", "0"},
        {"--seconds", "1000001"},
        {"--seconds", "-1"},
        {"--seconds", "1e7"},
        {"--seconds", "5x"},
        {"--seconds", "nan"},
        {"--seconds", "inf"},
        {"--seconds", " 5"},
        {"--shot", "x.png"},
        {"--seconds", "5", "--selftest"},
        {"--boot", "--seconds", "3"},
        {"--selftest", "--probe-fs"},
        {"selftest"},
        {"--exefs"},
        {"--romfs", "r", "--seconds"},
    };
    const std::string usage_start = std::string("usage: ") + QUIL_EXE + " [--exefs DIR] [--romfs DIR] [--profile DIR] [";
    for (const auto& args : cases) {
        ProgramRun r = run_quil(args);
        EXPECT_EQ(r.code, 2) << args_text(args) << "\n" << r.err;
        size_t at = r.err.find(usage_start);
        // An assertion rather than an expectation, since the next search starts at this position
        // and means nothing when the usage was not found.
        ASSERT_NE(at, std::string::npos) << args_text(args) << "\n" << r.err;
        EXPECT_NE(r.err.find("--boot |--seconds S [--shot PNG]]\n", at), std::string::npos) << args_text(args);
        // A bad command line is an ordinary error with its own exit code and must not pass through
        // the fatal-error path.
        EXPECT_EQ(r.err.find("FATAL"), std::string::npos) << args_text(args) << "\n" << r.err;
    }
}

TEST(entry, HelpPrintsEveryModeTheKeysAndTheSettingsAndExits0) {
    ProgramRun r = run_quil({"--help"});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string want =
        std::string("usage: ") + QUIL_EXE +
        " [--exefs DIR] [--romfs DIR] [--profile DIR] [--selftest | --probe-loader | --config-lines | --probe-cfg | "
        "--probe-kernel | "
        "--probe-ipc | --probe-services | --probe-fs | --probe-gfx-abi | --probe-nvn | --probe-nvn-tex | "
        "--probe-window | --probe-shader | --probe-vkmem | --probe-vkexec | --probe-astc | --probe-vkdevice | "
        "--probe-fsr | --probe-movie | --probe-mods | --prepare-shaders | --warm-shaders | --boot |--seconds S "
        "[--shot PNG]]\n";
    // A reverse search limited to position 0 can match only at the very start, so nothing may be
    // printed before the usage. Asked-for help goes to standard output, while the usage after an
    // error goes to standard error.
    EXPECT_EQ(r.out.rfind(want, 0), 0u) << r.out;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
    // The default keys of the buttons, the menu's key, where the settings live, and a script line.
    const std::string exe_dir = fs::path(QUIL_EXE).parent_path().string();
    // The lines are searched for one by one, so their order and the text between them may change
    // without breaking the case.
    for (const std::string& line : {
             std::string("  confirm (A)    Space, Enter, E, left mouse button\n"),
             std::string("  back (B)       Left Shift, Backspace\n"),
             std::string("  X              V\n"),
             std::string("  Y              Y\n"),
             std::string("  D-pad          up: Up, 2  down: Down, 4  left: Left, 1  right: Right, 3\n"),
             std::string("  L, R           Q; R\n"),
             std::string("  Plus, Minus    P; M\n"),
             std::string("  overlay menu   F1, or Escape to open it; on a gamepad Plus and Minus together\n"),
             "quil.ini next to the executable (" + exe_dir + "/quil.ini)",
             std::string("an environment variable QUIL_<KEY>"),
         })
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // The example is a script line that reads as the help says: A from 4,000 ms for 300 ms.
    const size_t at = r.out.find("\n  @");
    ASSERT_NE(at, std::string::npos) << r.out;
    // The match starts at a newline followed by two blanks, so the script line begins 3 characters
    // later. With the match at 10 and the next newline at 40, the text starts at 13 and is 40 - 10
    // - 3 = 27 characters long.
    const std::string example = r.out.substr(at + 3, r.out.find('\n', at + 1) - at - 3);
    // The script parser reads from a stream, so the text is wrapped in one. The cast drops const
    // only to fit the signature; a stream opened for reading does not write to the buffer.
    FILE* f = fmemopen((void*)example.data(), example.size(), "r");
    ASSERT_NE(f, nullptr);
    ScriptEv* ev = nullptr;
    int n = 0;
    ASSERT_EQ(script_parse(f, &ev, &n), 1);
    fclose(f);
    ASSERT_EQ(n, 1) << example;
    EXPECT_EQ(ev[0].bit, 0);
    EXPECT_EQ(ev[0].timed, 1);
    // The parsed times are in microseconds: 4,000 ms becomes 4000000 and 300 ms becomes 300000.
    EXPECT_EQ(ev[0].at, 4000000u);
    EXPECT_EQ(ev[0].hold, 300000u);
    free(ev);
    EXPECT_EQ(run_quil({"--help", "--selftest"}).code, 2) << "a second mode is still an error";
}

TEST(entry, BadGpuValueExits2WithoutTheUsage) {
    // The second value differs from an accepted one only in its capital letter, so the comparison
    // has to respect case.
    for (const char* gpu : {"metal", "Vulkan"}) {
        ProgramRun r = run_quil({"--probe-cfg"}, {std::string("QUIL_GPU=") + gpu});
        EXPECT_EQ(r.code, 2) << gpu << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string("QUIL_GPU must be null or vulkan, not '") + gpu + "'\n"), std::string::npos)
            << r.err;
        // The command line itself was correct, so the usage would point the user at the wrong
        // place, although the exit code is the same 2.
        EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
    }
}

// The same bad value in the settings file is reported with what is used instead, as any other
// value a setting cannot use: a copy of quil beside its own quil.ini.
TEST(entry, BadGpuValueInTheSettingsFileIsReportedAndVulkanUsed) {
    TempDir dir;
    // The settings file is looked for next to the executable. A copy in a temporary folder
    // therefore reads the file written here and leaves the one beside the real build alone.
    const std::string exe = dir.path + "/quil";
    fs::copy_file(QUIL_EXE, exe);
    write_file(dir.path + "/quil.ini", "[display]\ngpu = opengl\n");
    ProgramRun r = run_program(exe, {"--probe-cfg"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(
        r.err.find("cfg: quil.ini line 2: gpu = 'opengl' is not one of null, vulkan: the vulkan back end is used\n"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("QUIL_GPU must be"), std::string::npos) << r.err;
}

TEST(entry, ProbeCfgModeReturnsTheProbeResult) {
    for (const char* gpu : {"", "QUIL_GPU=null", "QUIL_GPU=vulkan"}) {
        // The empty string stands for no variable at all, so it becomes an empty list and not an
        // empty entry in the child's environment.
        ProgramRun r = run_quil({"--probe-cfg"}, *gpu ? std::vector<std::string>{gpu} : std::vector<std::string>{});
        EXPECT_EQ(r.code, 0) << gpu << "\n" << r.out << r.err;
    }
}

TEST(entry, AcceptedCommandLinesFillTheConfiguration) {
    // The strings E, R and P are the values before parsing and have to survive wherever no option
    // replaces them. The rows also fix that a value is taken as it stands even if it looks like an
    // option, and that the last --exefs wins. An unknown option is handed back as the mode here;
    // the whole program still exits 2 for it.
    struct Case {
        std::vector<std::string> args;
        RtConfig expected;
        const char* mode;
    } cases[] = {
        {{}, {"E", "R", "P", 0, 0, nullptr, nullptr}, nullptr},
        {{"--seconds", "1000000"}, {"E", "R", "P", 0, 1e6, nullptr, nullptr}, nullptr},
        {{"--seconds", "0.25", "--shot", "a.png"}, {"E", "R", "P", 0, 0.25, "a.png", nullptr}, nullptr},
        {{"--exefs", "--romfs"}, {"--romfs", "R", "P", 0, 0, nullptr, nullptr}, nullptr},
        {{"--exefs", "a", "--profile", "p", "--probe-fs", "--romfs", "r", "--exefs", "b"},
         {"b", "r", "p", 0, 0, nullptr, nullptr},
         "--probe-fs"},
        {{"--nosuchmode"}, {"E", "R", "P", 0, 0, nullptr, nullptr}, "--nosuchmode"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv_s{"quil"};
        argv_s.insert(argv_s.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers refer into argv_s, so they are taken only after it has its final size;
        // growing it later would leave them dangling.
        for (auto& a : argv_s) argv.push_back(a.data());
        RtConfig got{"E", "R", "P", 0, 0, nullptr, nullptr};
        // A value that no row expects, so a parser that forgets to write the mode is noticed even
        // where the expected mode is null.
        const char* mode = "unset";
        ASSERT_EQ(parse_args((int)argv.size(), argv.data(), &got, &mode), 1) << args_text(c.args);
        // The pointer comparison accepts two nulls, and the null checks keep strcmp away from a
        // single one.
        auto same = [](const char* a, const char* b) { return a == b || (a && b && !strcmp(a, b)); };
        EXPECT_TRUE(same(got.exefs, c.expected.exefs)) << args_text(c.args) << got.exefs;
        EXPECT_TRUE(same(got.romfs, c.expected.romfs)) << args_text(c.args);
        EXPECT_TRUE(same(got.profile, c.expected.profile)) << args_text(c.args);
        EXPECT_TRUE(same(got.shot, c.expected.shot)) << args_text(c.args);
        // An exact comparison works here because 0.25 and 1000000 have exact binary values.
        EXPECT_EQ(got.seconds, c.expected.seconds) << args_text(c.args);
        EXPECT_TRUE(same(mode, c.mode)) << args_text(c.args);
    }
}

TEST(entry, TraceSettingSetsCategoryBits) {
    // Bits follow the order of the names in the message below, starting with svc at 0x1. So fs is
    // 0x8 and gfx 0x10, together 0x18, and sched 0x40 with audio 0x80 makes 0xc0. Empty items are
    // skipped silently and blanks around an item are dropped.
    struct Case {
        const char* value;
        uint32_t bits;
        std::vector<std::string> unknown;
    } cases[] = {
        {"fs,,gfx,", 0x18, {}},
        {"fss", 0, {}},   // names no item: not taken (the settings store's line says so)
        {"svc,present", 0x101, {}},
        {",sched,bogus,,FS,audio", 0xc0, {"bogus", "FS"}},
        {"fs, gfx", 0x18, {}},
        {" svc ,\tperf\t, bogus ", 0x21, {"bogus"}},
        {"all", 0xffffffffu, {}},
        {"", 0, {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(plat_setenv("QUIL_TRACE", c.value), 1);
        // Starts from a bit that none of the named rows sets, so a parser that adds to the old
        // mask instead of replacing it fails.
        rt_trace = 0x200;
        testing::internal::CaptureStderr();
        parse_trace();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rt_trace.load(), c.bits) << c.value;
        std::string expected;
        for (const std::string& item : c.unknown)
            expected += "[host] QUIL_TRACE: unknown item '" + item +
                        "' (svc, host, ipc, fs, gfx, perf, sched, audio, present, all), skipped\n";
        EXPECT_EQ(err, expected) << c.value;
    }
    plat_setenv("QUIL_TRACE", nullptr);
}

TEST(entry, PortablePathPrefersTheSettingThenTheFolderWithItsFile) {
    const TempDir tmp;
    const std::string dir = tmp.path;
    fs::create_directories(dir + "/exefs");
    // This folder gets the file that marks it as usable. The romfs folder below is left without
    // its own, so it exists and is still refused; a marker of "." asks only for the folder.
    std::ofstream(dir + "/exefs/main.npdm") << "npdm";
    fs::create_directories(dir + "/romfs");   // without romfs.bin
    fs::create_directories(dir + "/profile");

    const char* fallback = "/built/in";
    // A leading slash, a network share or a drive letter makes a setting count as a full path that
    // is used unchanged. Any other value is joined to the folder, and an empty one counts as
    // unset.
    struct Case {
        const char* value;   // QUIL_EXEFS, nullptr when unset
        const char* sub;
        const char* must;
        std::string out;
        bool fell_back;
    } cases[] = {
        {"/x", "exefs", "main.npdm", "/x", false},
        {"\\\\server\\share", "exefs", "main.npdm", "\\\\server\\share", false},
        {"C:data", "exefs", "main.npdm", "C:data", false},
        {"data", "exefs", "main.npdm", dir + "/data", false},
        {nullptr, "exefs", "main.npdm", dir + "/exefs", false},
        {"", "exefs", "main.npdm", dir + "/exefs", false},
        {nullptr, "romfs", "romfs.bin", dir + "/romfs", true},
        {nullptr, "profile", ".", dir + "/profile", false},
        {nullptr, "missing", ".", dir + "/missing", true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(plat_setenv("QUIL_EXEFS", c.value), 1);
        char out[2048] = "stale";
        const char* got = portable_path(dir.c_str(), "QUIL_EXEFS", c.sub, c.must, out, fallback);
        std::string what = std::string(c.value ? c.value : "(unset)") + " " + c.sub;
        // This compares addresses, not text: the function returns either the caller's buffer or
        // the fallback pointer itself.
        EXPECT_EQ(got, c.fell_back ? fallback : out) << what;
        // The buffer holds the path that was tried even when the fallback is returned, as in the
        // romfs and missing rows.
        EXPECT_EQ(std::string(out), c.out) << what;
    }
    // A value that makes the path too long is not used cut short.
    std::string long_value(2100, 'd');
    // The value alone would fit the 2048 bytes, but not with the folder in front. The usable exefs
    // folder is not taken instead: the fallback comes back and the buffer is empty.
    ASSERT_EQ(plat_setenv("QUIL_EXEFS", long_value.substr(0, 2040).c_str()), 1);
    char out[2048];
    EXPECT_EQ(portable_path(dir.c_str(), "QUIL_EXEFS", "exefs", "main.npdm", out, fallback), fallback);
    EXPECT_EQ(out[0], 0);
    plat_setenv("QUIL_EXEFS", nullptr);
}

// A game run on the build's fixture data on the null back end, with its own profile.
struct GameRun {
    // Declared before the program, so it is created first and destroyed last; the folder is still
    // there while the program object is being torn down.
    TempDir t;
    Program p;
    GameRun() {
        mkdir(t.at("mods").c_str(), 0700);
        p = start_program(QUIL_EXE, {"--profile", t.at("profile")}, t.at("run"),
                          {{"QUIL_GPU=null", "QUIL_MODS_DIR=" + t.at("mods")}, false, true});
    }
    // Whether the run reached the game's first save mount before the test's deadline (or two
    // minutes); the stop signals are taken from before the boot.
    bool in_the_game() const {
        using namespace std::chrono;
        // The earlier of the two limits wins, so a slow boot fails with the captured output before
        // the whole test runs out of time.
        const auto end = std::min(test_deadline(), steady_clock::now() + minutes(2));
        while (steady_clock::now() < end) {
            if (p.out().find("fs mount save:") != std::string::npos) return true;
            std::this_thread::sleep_for(milliseconds(50));
        }
        return false;
    }
    ProgramRun ended_within(int seconds) {
        return wait_with_deadline(p, std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
    }
};

// Ctrl+C and a service manager's stop end the run as Quit game does: the saves finished, exit 0.
TEST(entry, a_stop_signal_ends_the_game_as_quit_game_does) {
    // Each signal gets a new run with new folders, since the one before it has already ended.
    for (int sig : {SIGINT, SIGTERM}) {
        const std::string name = sig == SIGINT ? "SIGINT" : "SIGTERM";
        GameRun g;
        ASSERT_TRUE(g.in_the_game()) << name << "\n" << g.p.out();
        ASSERT_EQ(kill(g.p.pid, sig), 0);
        const ProgramRun r = g.ended_within(60);
        EXPECT_EQ(r.code, 0) << name << "\n" << r.out;
        EXPECT_NE(r.out.find(name + ": the game ends as Quit game ends it"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("; exiting\n"), std::string::npos) << r.out;
    }
}

// A second signal ends the run at once, by the signal: the two reach the stopped run together.
TEST(entry, a_second_stop_signal_ends_the_game_at_once) {
    GameRun g;
    ASSERT_TRUE(g.in_the_game()) << g.p.out();
    // Signals sent to a stopped process stay pending until it continues, so both are waiting
    // before the game can act on either. They are different signals because two pending SIGINTs
    // would merge into one.
    ASSERT_EQ(kill(g.p.pid, SIGSTOP), 0);
    ASSERT_EQ(kill(g.p.pid, SIGINT), 0);
    ASSERT_EQ(kill(g.p.pid, SIGTERM), 0);
    ASSERT_EQ(kill(g.p.pid, SIGCONT), 0);
    const ProgramRun r = g.ended_within(60);
    // The order in which the two are delivered is left open, so either code is right: 128 + 2 =
    // 130 or 128 + 15 = 143.
    EXPECT_TRUE(r.code == 128 + SIGINT || r.code == 128 + SIGTERM) << r.code << "\n" << r.out;
    EXPECT_EQ(r.out.find("; exiting\n"), std::string::npos) << r.out;
}

}  // namespace
