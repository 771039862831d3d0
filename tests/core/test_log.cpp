/*
 * Tests the runtime log from its first early lines to the fatal stop, comparing the exact bytes in
 * the log file and on standard error. Most tests build a LogSandbox, write through the rt_log
 * functions, open the log in the sandbox's folder and then compare both outputs. The log's state
 * is global to the process, so the sandbox resets it on entry and exit. Tests of a real process
 * exit run rt_fatal in a death test child and check its exit code and message.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "runtime/core/entry.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kFileCap = 64ull << 20;

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
    // comparison.
    return {std::istreambuf_iterator<char>(f), {}};
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The log back in its start state, a temporary folder for its files, and standard error captured
// unless a death test captures it itself.
struct LogSandbox {
    fs::path dir;
    fs::path logs;
    explicit LogSandbox(bool capture = true) : captured(!capture) {
        dir = make_temp_dir();
        logs = dir / "nested" / "logs";
        rt_log_reset();
        if (capture) testing::internal::CaptureStderr();
    }
    ~LogSandbox() {
        // Ends a capture the test left running; GoogleTest allows only one standard error capture
        // at a time, so the next sandbox could not start its own.
        stderr_text();
        rt_log_reset();
        fs::remove_all(dir);
    }
    // What reached standard error since the sandbox began (once).
    std::string stderr_text() {
        // Collecting also ends the capture, so later output is missing from the result. Further
        // calls return the saved text.
        if (!captured) err = testing::internal::GetCapturedStderr();
        captured = true;
        return err;
    }
    std::string open_line() const { return "[host] log: " + (logs / "quil.log").string() + "\n"; }
    std::string file() const { return read_file(logs / "quil.log"); }

    // True when there is nothing left to collect: either the text was already taken or this
    // sandbox never captured.
    bool captured;
    std::string err;
};

TEST(log, EarlyLinesReachTheFileOnceAndStderrAtOnce) {
    LogSandbox box;
    EXPECT_EQ(rt_log_path(), nullptr);
    rt_log("early %d", 1);
    rt_logf("raw %s\n", "text");
    ASSERT_EQ(rt_log_open_in(box.logs.c_str()), 1);
    EXPECT_EQ(std::string(rt_log_path()), (box.logs / "quil.log").string());
    rt_log("late");
    std::string expected = "[host] early 1\nraw text\n" + box.open_line() + "[host] late\n";
    EXPECT_EQ(box.file(), expected);
    EXPECT_EQ(box.stderr_text(), expected);
}

TEST(log, EarlyBufferKeepsOnlyTheWholeWritesThatFit) {
    LogSandbox box;
    // 32 writes of 1000 bytes fit into 32 KiB; the 33rd does not, and neither does anything
    // after it, even a short line that would fit into the rest.
    std::string kept, all;
    for (int i = 0; all.size() < 40 * 1024; i++) {
        std::string w = i == 33 ? std::string("short\n") : std::string(999, char('a' + i % 26)) + "\n";
        rt_log_raw(w.data(), w.size());
        if (i < 32) kept += w;
        all += w;
    }
    ASSERT_EQ(rt_log_open_in(box.logs.c_str()), 1);
    EXPECT_EQ(box.file(), kept + box.open_line());
    EXPECT_EQ(box.stderr_text(), all + box.open_line());
}

TEST(log, LineCrossingTheFileCapIsReplacedByTheNotice) {
    LogSandbox box;
    ASSERT_EQ(rt_log_open_in(box.logs.c_str()), 1);
    const std::string to_cap = "[host] this line ends at the cap\n";
    const std::string crossing = "[host] this line crosses the cap\n";
    const std::string after = "[host] this line comes after the cap\n";
    // Moves the log's byte count close to the cap without writing 64 MiB. The first line is 33
    // bytes, so the count starts at 67108831 and that line ends exactly on the cap, which still
    // fits.
    rt_log_set_file_bytes(kFileCap - to_cap.size());
    for (const std::string* s : {&to_cap, &crossing, &after}) rt_log_raw(s->data(), s->size());
    rt_log("and this one too");
    // The notice appears once although three writes come after the cap, and it goes to the file
    // alone.
    EXPECT_EQ(box.file(), box.open_line() + to_cap +
                              "[host] log: the file reached 64 MiB, the rest of this run goes to stderr only\n");
    std::string err = box.stderr_text();
    EXPECT_EQ(count_of(err, crossing), 1u);
    EXPECT_EQ(count_of(err, after), 1u);
    EXPECT_EQ(count_of(err, "and this one too"), 1u);
    EXPECT_EQ(count_of(err, "reached 64 MiB"), 0u);
}

TEST(log, FormattedWritesAreCutAndEmptyOnesWriteNothing) {
    const std::string big(5000, 'x');
    struct Case {
        const char* what;
        void (*write)(const std::string&);
        std::string expected;
    } cases[] = {
        {"rt_log", [](const std::string& s) { rt_log("%s", s.c_str()); }, "[host] " + std::string(2039, 'x') + "\n"},
        {"rt_logf", [](const std::string& s) { rt_logf("%s", s.c_str()); }, std::string(2047, 'x')},
        {"rt_logf empty", [](const std::string&) { rt_logf("%s", ""); }, ""},
        {"rt_log empty", [](const std::string&) { rt_log("%s", ""); }, "[host] \n"},
    };
    for (const Case& c : cases) {
        LogSandbox box;
        c.write(big);
        EXPECT_EQ(box.stderr_text(), c.expected) << c.what;
    }
}

TEST(log, OpeningRotatesFourOlderRunsAndDropsTheOldest) {
    LogSandbox box;
    for (int run = 1; run <= 6; run++) {
        // The reset stands in for a new process, so each pass opens the log as a separate run.
        rt_log_reset();
        rt_log("run %d", run);
        ASSERT_EQ(rt_log_open_in(box.logs.c_str()), 1) << run;
    }
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(box.logs)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"quil.log", "tr9.1.log", "tr9.2.log", "tr9.3.log", "tr9.4.log"}));
    EXPECT_EQ(count_of(box.file(), "[host] run 6\n"), 1u);
    for (int k = 1; k <= 4; k++) {
        std::string text = read_file(box.logs / ("tr9." + std::to_string(k) + ".log"));
        // Searching backwards from position 0 can match only at the start of the text. With six
        // runs, tr9.1.log must begin with run 5 and tr9.4.log with run 2; run 1 is gone.
        EXPECT_EQ(text.rfind("[host] run " + std::to_string(6 - k) + "\n", 0), 0u) << k;
    }
}

TEST(log, FolderThatCannotBeMadeLeavesStderrOnly) {
    LogSandbox box;
    // A regular file named "nested" blocks the creation of nested/logs.
    std::ofstream(box.dir / "nested") << "a file where the folder should be";
    EXPECT_EQ(rt_log_open_in(box.logs.c_str()), 0);
    EXPECT_EQ(rt_log_path(), nullptr);
    rt_log("still on stderr");
    EXPECT_EQ(box.stderr_text(), "[host] still on stderr\n");
}

// Global because the atexit handler must be a plain function pointer, and a lambda that captures
// cannot become one.
std::string g_exit_marker;

TEST(log, FatalStopWritesItsLineAndExits70WithoutExitHandlers) {
    LogSandbox box(false);
    g_exit_marker = (box.dir / "exit_handler_ran").string();
    EXPECT_EXIT(
        {
            rt_log_open_in(box.logs.c_str());
            atexit([] { std::ofstream(g_exit_marker) << "ran"; });
            rt_fatal("disk %s is %d%% full", "d0", 99);
        },
        testing::ExitedWithCode(70), "FATAL: disk d0 is 99% full");
    EXPECT_FALSE(fs::exists(g_exit_marker));
    // The child wrote this file, and it is still on disk after the child's exit. The leading
    // newline in the pattern below proves that the fatal line starts a line of its own, without
    // the "[host] " prefix.
    std::string file = box.file();
    EXPECT_EQ(count_of(file, "\nFATAL: disk d0 is 99% full\n"), 1u) << file;
}

struct Stopped {
    std::string msg;
};
// Leaves rt_fatal by exception, so the test process survives. The message is copied into a string
// and outlives the unwinding.
void throw_stop(const char* m) { throw Stopped{m}; }

TEST(log, FatalHookHandsTheMessageBackAfterTheLine) {
    LogSandbox box;
    rt_fatal_hook_set(throw_stop);
    std::string got;
    try {
        rt_fatal("index entry %d of %s", 3, "romfs");
    } catch (const Stopped& s) {
        got = s.msg;
    }
    // Without this, a later rt_fatal on this thread would still throw Stopped.
    rt_fatal_hook_set(nullptr);
    EXPECT_EQ(got, "index entry 3 of romfs");
    EXPECT_EQ(count_of(box.stderr_text(), "FATAL: index entry 3 of romfs\n"), 1u);
}

TEST(log, FatalHookOfOneThreadLeavesOtherThreadsAndReturningHooksToExit) {
    LogSandbox box(false);
    // The hook is set on the child's main thread only. Were it also used on the worker, the
    // exception would escape the thread function and terminate the process instead of exiting with
    // 70.
    EXPECT_EXIT(
        {
            rt_fatal_hook_set(throw_stop);
            std::thread([] { rt_fatal("on a worker"); }).join();
        },
        testing::ExitedWithCode(70), "FATAL: on a worker");
    // A hook that returns does not cancel the stop: rt_fatal still exits with 70.
    EXPECT_EXIT(
        {
            rt_fatal_hook_set([](const char*) {});
            rt_fatal("the hook returned");
        },
        testing::ExitedWithCode(70), "FATAL: the hook returned");
}

}  // namespace
