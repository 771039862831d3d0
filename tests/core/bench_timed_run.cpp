// A timed run of quil: `quil --seconds S` on the build's fixture data, its wall time from the start
// of the process to its reaping beside the S seconds it asks for. The phases come from the times
// this process reads the run's own log lines: "boot: guest starts" (start-up), "frame step: world
// clock starts" (the first present), "boot: frames ... presented" (the timed end). Printed: wall_s
// beside asked_s, their difference over_s, and to_guest_s, to_present_s (process start to those
// lines), world_s (real time the world clock took for its S seconds) and end_s (the timed end to
// the reaped process). A run of one second first fills the run's caches; it is not counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRunLimitS = 300;   // far beyond a run of a few seconds on a loaded machine

struct Line {
    double at_s;   // since the spawn
    std::string text;
};

struct TimedRun {
    int code = -1;       // exit code; -1 when it did not start or was killed
    double wall_s = 0;   // spawn to reaping
    std::vector<Line> lines;
};

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Splits what arrived into lines stamped with the time they arrived.
void take_lines(std::string& pending, const char* data, size_t n, double at, std::vector<Line>& out) {
    pending.append(data, n);
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
        out.push_back({at, pending.substr(0, nl)});
}

// Runs quil with args, its standard error on a pipe read as it comes; the environment is ours less
// the settings variables, plus env.
TimedRun run_quil(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    TimedRun r;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return r;
    SpawnVectors v(QUIL_EXE, args, {env});
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    const Clock::time_point t0 = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, QUIL_EXE, &fa, nullptr, v.argv.data(), v.envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return r;
    }
    // Reaping is watched beside the pipe: the translator processes quil starts hold the pipe open
    // a little past quil's own end.
    std::string pending;
    char buf[65536];
    bool open = true;
    int status = 0;
    for (;;) {
        if (open) {
            pollfd p = {fds[0], POLLIN, 0};
            if (poll(&p, 1, 2) > 0) {
                const ssize_t n = read(fds[0], buf, sizeof buf);
                if (n > 0) take_lines(pending, buf, (size_t)n, since(t0), r.lines);
                else if (n == 0 || errno != EINTR) open = false;
            }
        } else {
            usleep(1000);
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            r.wall_s = since(t0);
            r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        // A run that hangs is killed and counts as failed.
        if (since(t0) > kRunLimitS) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.wall_s = since(t0);
            r.code = -1;
            break;
        }
    }
    // What is still in the pipe came before the end.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; open && (n = read(fds[0], buf, sizeof buf)) > 0;) take_lines(pending, buf, (size_t)n, r.wall_s, r.lines);
    close(fds[0]);
    return r;
}

// When the first line holding what arrived; -1 when none did.
double first_at(const TimedRun& r, const char* what) {
    for (const Line& l : r.lines)
        if (l.text.find(what) != std::string::npos) return l.at_s;
    return -1;
}

void BM_timed_run(benchmark::State& state) {
    if (!getenv("DISPLAY")) {
        state.SkipWithError("no display: the run needs its window");
        return;
    }
    const int seconds = (int)state.range(0);
    TempDir t;
    const std::vector<std::string> env = {"QUIL_PIPELINE_CACHE=" + t.at("pipeline-cache.bin"),
                                          "QUIL_SHADER_CACHE=" + t.at("shader-cache"),
                                          "QUIL_MODS_DIR=" + t.at("no-mods")};
    const std::vector<std::string> warm = {"--profile", t.at("profile"), "--seconds", "1"};
    const std::vector<std::string> args = {"--profile", t.at("profile"), "--seconds", std::to_string(seconds)};
    if (run_quil(warm, env).code != 0) {
        state.SkipWithError("the warming run of quil failed");
        return;
    }
    TimedRun r;
    for (auto _ : state) {
        r = run_quil(args, env);
        state.SetIterationTime(r.wall_s);
    }
    const double guest = first_at(r, "boot: guest starts "), present = first_at(r, "frame step: world clock starts"),
                 end = first_at(r, "boot: frames ");
    if (r.code != 0 || guest < 0 || present < 0 || end < 0) {
        state.SkipWithError(("the timed run did not end as a timed run (exit code " + std::to_string(r.code) + ")").c_str());
        return;
    }
    state.counters["asked_s"] = seconds;
    state.counters["wall_s"] = r.wall_s;
    state.counters["over_s"] = r.wall_s - seconds;
    state.counters["to_guest_s"] = guest;
    state.counters["to_present_s"] = present;
    state.counters["world_s"] = end - present;
    state.counters["end_s"] = r.wall_s - end;
}

BENCHMARK(BM_timed_run)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
