// Temporary folders of the test programs: below $TMPDIR (else /tmp), named after the program, and
// removed with everything in them when their owner goes, whether the test passed or failed.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

// The temporary folder: $TMPDIR when set, else /tmp; no trailing slash.
inline std::string temp_root() {
    const char* t = getenv("TMPDIR");
    std::string root = t && *t ? t : "/tmp";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

// Removes path and everything below it (links themselves, not what they point to).
inline void remove_tree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// This program's folder in the temporary folder, "quil_<program>_" and six more characters, made
// at its first use and removed at the end of the program by the process that made it. Children
// (death-test children and started copies run the program again, forked ones share its memory)
// find it through the environment and work inside it, so that what a child leaves behind, killed
// or not, goes with its parent's folder.
constexpr char kScratchVariable[] = "QUIL_TEST_SCRATCH";

namespace temp_dir_detail {
inline pid_t owner;          // the process that made the folder, 0 while none did
inline std::string owned;
}  // namespace temp_dir_detail

// Removes the program's folder when this process made it (at exit, or before an _exit).
inline void scratch_remove() {
    if (temp_dir_detail::owner && getpid() == temp_dir_detail::owner) remove_tree(temp_dir_detail::owned);
}

inline const std::string& scratch_dir() {
    static const std::string dir = [] {
        if (const char* d = getenv(kScratchVariable); d && *d) return std::string(d);
        std::string t = temp_root() + "/quil_" + program_invocation_short_name + "_XXXXXX";
        if (!mkdtemp(t.data())) throw std::runtime_error("cannot make the folder " + t + ": " + strerror(errno));
        setenv(kScratchVariable, t.c_str(), 1);
        temp_dir_detail::owner = getpid();
        temp_dir_detail::owned = t;
        atexit(scratch_remove);
        return t;
    }();
    return dir;
}

// Made as the tests start (in the program and in its death-test children, which find the
// program's), before any test starts a child that needs it.
class ScratchEnv : public ::testing::Environment {
  public:
    void SetUp() override { scratch_dir(); }
};
inline ::testing::Environment* const scratch_env = ::testing::AddGlobalTestEnvironment(new ScratchEnv);

// "<this program's folder>/": the start of the names of its temporary folders and files.
inline std::string temp_prefix() { return scratch_dir() + "/"; }

// A fresh folder named prefix and six more characters; throws when none can be made.
inline std::string make_temp_dir(const std::string& prefix = temp_prefix()) {
    std::string t = prefix + "XXXXXX";
    if (!mkdtemp(t.data())) throw std::runtime_error("cannot make the folder " + t + ": " + strerror(errno));
    return t;
}

// The whole file; "" when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Writes bytes as the whole file, making its folders first.
inline void write_file(const std::string& path, std::string_view bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream(path, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
}
inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    write_file(path, std::string_view((const char*)bytes.data(), bytes.size()));
}

// A temporary folder, removed with all it holds at the end of its scope (a static one at the end
// of the program). Only the process that made it removes it: a forked child that ends through
// exit() leaves its parent's folder alone.
struct TempDir {
    const std::string path;

    explicit TempDir(const std::string& prefix = temp_prefix()) : path(make_temp_dir(prefix)), owner_(getpid()) {}
    ~TempDir() {
        if (getpid() == owner_) remove_tree(path);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string at(const std::string& name) const { return path + "/" + name; }
    const char* c_str() const { return path.c_str(); }
    // Writes the file name below the folder; returns its path.
    template <class Bytes>
    std::string write(const std::string& name, const Bytes& bytes) const {
        write_file(at(name), bytes);
        return at(name);
    }

  private:
    pid_t owner_;
};
