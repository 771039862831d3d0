// Child processes for the storage tests: a program started with an argument vector and our
// environment (without settings variables, plus the given ones), its standard output and error
// going to files.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

extern char** environ;

struct StorageChild {
    pid_t pid = -1;
    std::string out_path, err_path;

    std::string out() const { return slurp(out_path); }
    std::string err() const { return slurp(err_path); }
    // The wait status; -1 when the child did not start.
    int wait() {
        int status = -1;
        if (pid > 0 && waitpid(pid, &status, 0) != pid) status = -1;
        pid = -1;
        return status;
    }
    static std::string slurp(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
};

// Starts exe with args; out_base + ".out" and ".err" receive its standard output and error.
inline StorageChild storage_child_start(const std::string& exe, const std::vector<std::string>& args,
                                        const std::vector<std::string>& env, const std::string& out_base) {
    StorageChild c;
    c.out_path = out_base + ".out";
    c.err_path = out_base + ".err";
    std::vector<std::string> env_s;
    for (char** e = environ; *e; e++) {
        std::string v = *e;
        if (v.rfind("QUIL_", 0) && v.rfind("TR9_", 0) && v.rfind("QVZ_", 0)) env_s.push_back(v);
    }
    env_s.insert(env_s.end(), env.begin(), env.end());
    std::vector<std::string> argv_s = {exe};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    for (auto& e : env_s) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&c.pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return c;
}

// Runs exe to its end; the exit code, 128 + the signal for a killed child, -1 when it did not run.
inline int storage_child_run(const std::string& exe, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, const std::string& out_base,
                             std::string* out = nullptr, std::string* err = nullptr) {
    StorageChild c = storage_child_start(exe, args, env, out_base);
    int status = c.wait();
    if (out) *out = c.out();
    if (err) *err = c.err();
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
