/*
 * Exercises the settings store end to end: reading quil.ini, overriding it from the environment,
 * falling back to table or device-profile defaults, and saving changes back into the file's
 * existing layout. The store, the profile and the environment are state of the whole process, so
 * each test runs in one fixture that clears them first and gets a folder of its own. Cases sit in
 * tables and run along one path: write a text, load it, change the store or a variable, then
 * compare the value read, the captured log or the saved bytes. Log lines are compared word for
 * word in many places, so a change of wording in the reader or saver shows up here. Code that
 * changes what the device profile depends on has to call cfg_test_reset_profile before the next
 * read.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "runtime/core/cfg.h"
#include "platform/plat.h"
#include "runtime/core/entry.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"
#include "runtime/present/present.h"
#include "runtime/present/present_internal.h"
#include "runtime/input/input_map.h"
#include "tests/common/test_util.h"

// POSIX leaves the declaration of environ to the program; settings_variables walks it.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The UTF-8 byte-order mark. It is joined to the texts as a std::string, which also keeps the hex
// escapes apart from whatever letter follows them.
const std::string kBom = "\xEF\xBB\xBF";

// The save fixture of the layout-keeping save: CRLF, a byte-order mark, no final line end.
const std::string kSaveText = kBom +
    "# my settings\r\n[frame rate]\r\n  FPS60 = 1\r\n; keep this\r\n\r\n[input]\r\n"
    "# Gamepad motion controls (0 = off) and vibration (0 = off).\r\n# motion = 1\r\n# rumble = 1\r\n"
    "rumble_curve = 0.6\r\n\r\n[files]\r\nromfs_mods = C:\\mods";
// What kSaveText becomes after four sets. fps60 is replaced in place with its spelling and indent;
// motion goes below its commented example; rumble_strength has no example and goes below the last
// key of [input], before the blank line; volume gets a new [audio] section at the end. The prose
// comment with "(0 = off)" also holds equals signs but must not be taken for an example. The last
// line gains the CRLF it lacked, and new lines use CRLF too.
const std::string kSavedText = kBom +
    "# my settings\r\n[frame rate]\r\n  FPS60 = 0\r\n; keep this\r\n\r\n[input]\r\n"
    "# Gamepad motion controls (0 = off) and vibration (0 = off).\r\n# motion = 1\r\nmotion = 0\r\n"
    "# rumble = 1\r\nrumble_curve = 0.6\r\nrumble_strength = 80\r\n\r\n[files]\r\nromfs_mods = C:\\mods\r\n"
    "\r\n[audio]\r\nvolume = 40\r\n";
// Serves in both directions: the start of the cases that set the volume, and the result expected
// once a reset has removed that line again.
const std::string kResetText = "[audio]\n# volume = 100\n[input]\nmotion = 0\n";

// Copies the names out before anything is unset, because removing a variable can move the entries
// of environ under a loop that is still walking it.
std::vector<std::string> settings_variables() {
    std::vector<std::string> names;
    for (char** e = environ; *e; e++) {
        std::string v = *e;
        // rfind with position 0 tests for a prefix without searching the rest of the string. The
        // comparison takes upper-case prefixes, so a lower-case variable would be left alone.
        if (v.rfind("QUIL_", 0) == 0 || v.rfind("TR9_", 0) == 0 || v.rfind("QVZ_", 0) == 0)
            names.push_back(v.substr(0, v.find('=')));
    }
    return names;
}

// Binary mode keeps CR, LF and the byte-order mark as they are on disk, which the byte-for-byte
// comparisons of saved files rely on. A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Replaces the whole file. The temporary stream is closed at the end of the statement, so the text
// is on file before a following cfg_load opens it.
void write_file(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Maps a null result to "<null>", so that an unset key can be compared and printed as a string and
// stays distinct from one that reads as empty.
std::string get(const char* name) {
    const char* v = cfg_get(name);
    return v ? v : "<null>";
}

// An empty store on the desktop profile, no settings variables, and a private folder.
struct cfg : testing::Test {
    std::string dir;

    // The order matters: the loop removes every settings variable, QUIL_DEVICE_PROFILE among them,
    // and only then is the profile pinned to desktop. Without the pin, a run on a Steam Deck would
    // read deck defaults such as an fps_limit of 40. Loading nullptr empties the store of what an
    // earlier test left.
    void SetUp() override {
        dir = make_temp_dir();
        for (const auto& n : settings_variables()) plat_setenv(n.c_str(), nullptr);
        plat_setenv("SteamDeck", nullptr);
        plat_setenv("QUIL_DEVICE_PROFILE", "desktop");
        cfg_test_dmi_dir(nullptr);
        cfg_test_reset_profile();
        cfg_load(nullptr);
    }
    void TearDown() override {
        cfg_load(nullptr);
        cfg_test_dmi_dir(nullptr);
        cfg_test_reset_profile();
        // A test that stops at an ASSERT while its ini is read-only would leave it so; the mode is
        // given back before the folder is removed. Variables are not cleared here, since the next
        // SetUp does that.
        chmod(path("ini").c_str(), 0644);
        fs::remove_all(dir);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Writes the settings file and loads it.
    void load(const std::string& text) {
        // The text must not be empty, because cfg_load returns 0 for an empty file as it does for
        // a missing one. A failed ASSERT here leaves this helper but not the calling test, which
        // goes on with whatever is loaded.
        write_file(path("ini"), text);
        ASSERT_EQ(cfg_load(path("ini").c_str()), 1);
    }
};

// One file with many features at once: a byte-order mark, CRLF, both comment signs, sections,
// quotes, all three prefixes, an empty value, a repeated key and a last line without a line end.
// The log is checked first, then the values.
TEST_F(cfg, ParsesTheProbeFile) {
    const std::string text = kBom +
        "# comment\r\n; another comment\r\n[frame rate]\r\n  fps60 = 0  \r\nRealtime=0\r\n[Display]\r\n"
        "GPU_name = \"My GPU 1\"\r\nQUIL_LOCALE = de-DE\r\nTR9_Gpu_index = 3\r\nQVZ_Gpu_index = 2\r\n"
        "QUIL_UPSCALER = fsr\r\nTR9_UPSCALER = bilinear\r\nQVZ_UPSCALER = bilinear\r\nlang =\r\ntrace = a\r\n"
        "trace = b\r\nno_such_setting = 1\r\nno equals sign\r\nlast = no newline at the end";
    // Guards the fixture itself: an edit that drops a CR or a blank would otherwise change what is
    // tested without any failure pointing at it.
    ASSERT_EQ(text.size(), 333u);
    testing::internal::CaptureStderr();
    load(text);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cfg: quil.ini line 18: no '=' in 'no equals sign'\n"), std::string::npos) << err;
    EXPECT_NE(err.find("cfg: quil.ini line 17: unknown key 'NO_SUCH_SETTING'\n"), std::string::npos) << err;
    EXPECT_NE(err.find("cfg: quil.ini line 19: unknown key 'LAST'\n"), std::string::npos) << err;
    // Exactly three lines are logged, so the empty value of lang, the repeated trace and the lines
    // that lose by prefix pass without a message.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;

    // For one key a QUIL_ line beats TR9_, and TR9_ beats QVZ_, whatever their order: upscaler
    // stays fsr although two later lines say bilinear. Between lines of equal rank the last wins,
    // so trace is b. An unknown key is logged but still kept, which is why NO_SUCH_SETTING reads
    // 1.
    struct {
        const char* name;
        const char* want;
    } cases[] = {
        {"QUIL_FPS60", "0"}, {"tr9_fps60", "0"}, {"QUIL_REALTIME", "0"}, {"QUIL_GPU_NAME", "My GPU 1"},
        {"QUIL_LOCALE", "de-DE"}, {"QUIL_GPU_INDEX", "3"}, {"QUIL_UPSCALER", "fsr"}, {"QUIL_LANG", "<null>"},
        {"QUIL_TRACE", "b"}, {"QUIL_CLOTH_REALTIME", "<null>"}, {"QUIL_comment", "<null>"},
        {"QUIL_NO_SUCH_SETTING", "1"}, {"QUIL_LAST", "no newline at the end"},
        {"FPS60", "<null>"},   // a name without prefix is looked up in the environment only
    };
    for (const auto& c : cases) EXPECT_EQ(get(c.name), c.want) << c.name;
}

TEST_F(cfg, LineGrammar) {
    // Each text is a whole settings file, and a free-text key is used so that no check of the
    // value interferes with the parsing. A line without prefix ranks like a QUIL_ one: with qvz 1,
    // plain 2, qvz 3 the result is 2. A single quote character is no pair and stays as the value.
    struct {
        const char* text;
        const char* want;   // QUIL_GPU_NAME afterwards (a free-text key)
    } cases[] = {
        {"gpu_name = \"\"", "<null>"},          // quotes removed, then empty: unset
        {"gpu_name = \"", "\""},
        {"gpu_name = \"a b\" ", "a b"},
        {"\xEF\xBB\xBFgpu_name=5", "5"},
        {"gpu_name = 5\r\n", "5"},
        {"gpu_name\t=\t 7 \t\r", "7"},
        {"gpu_name=a=b", "a=b"},
        {"  ;gpu_name = 5", "<null>"},
        {"[gpu_name = 5]", "<null>"},
        {"qvz_gpu_name = 1\ngpu_name = 2\nqvz_gpu_name = 3", "2"},
        {"QVZ_gpu_name = 1\nTR9_gpu_name = 4\nqvz_gpu_name = 3", "4"},
        {"TR9_gpu_name = 1\ntr9_Gpu_Name = 4", "4"},
        {"Quil_Gpu_Name = 8", "8"},
        {"QUIL_ = 3\n= 4\ngpu_name = 9", "9"},   // empty keys are skipped
    };
    for (const auto& c : cases) {
        write_file(path("ini"), c.text);
        // Some of these texts make the reader log; the capture keeps that out of the test output,
        // and what was logged is dropped on purpose.
        testing::internal::CaptureStderr();
        EXPECT_EQ(cfg_load(path("ini").c_str()), 1) << c.text;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(get("QUIL_GPU_NAME"), c.want) << c.text;
    }
    write_file(path("ini"), "");
    // An empty and a missing file both give 0, and each leaves the store empty: the value 9 of the
    // last case above is gone afterwards.
    EXPECT_EQ(cfg_load(path("ini").c_str()), 0);
    EXPECT_EQ(cfg_load(path("missing").c_str()), 0);
    EXPECT_EQ(get("QUIL_GPU_NAME"), "<null>");

    testing::internal::CaptureStderr();
    // A cheat_ key needs no entry in the list of known keys: it is read without the unknown-key
    // line.
    load("cheat_infinite_lives = 1\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(get("QUIL_CHEAT_INFINITE_LIVES"), "1");
}

// A free-text key, so that each variable can hold a value of its own.
TEST_F(cfg, EnvironmentOverridesTheFileInPrefixOrder) {
    // The file's value stays underneath all the steps, so a step that removes the last variable
    // must show 0 again.
    load("romfs_mods = 0\n");
    // The steps build on each other, since a variable set in one stays set until a later one
    // removes it. The prefixes rank QUIL_, TR9_, QVZ_: with TR9_ at 2, setting QUIL_ to 1 reads 1,
    // and removing QUIL_ brings the 2 back.
    struct {
        const char* name;
        const char* value;   // nullptr removes
        const char* want;
        int from_env;
    } steps[] = {
        {"QUIL_ROMFS_MODS", "1", "1", 1}, {"QUIL_ROMFS_MODS", nullptr, "0", 0}, {"TR9_ROMFS_MODS", "2", "2", 1},
        {"QUIL_ROMFS_MODS", "1", "1", 1}, {"QUIL_ROMFS_MODS", nullptr, "2", 1}, {"TR9_ROMFS_MODS", nullptr, "0", 0},
        {"QVZ_ROMFS_MODS", "3", "3", 1},  {"TR9_ROMFS_MODS", "0", "0", 1},      {"TR9_ROMFS_MODS", nullptr, "3", 1},
        {"QVZ_ROMFS_MODS", nullptr, "0", 0},
    };
    for (const auto& s : steps) {
        plat_setenv(s.name, s.value);
        std::string what = std::string(s.name) + "=" + (s.value ? s.value : "(removed)");
        EXPECT_EQ(get("QUIL_ROMFS_MODS"), s.want) << what;
        EXPECT_EQ(get("qvz_romfs_mods"), s.want) << what << ": the caller's prefix does not matter";
        EXPECT_EQ(cfg_from_env("QUIL_ROMFS_MODS"), s.from_env) << what;
        // Set in either place counts as set; cfg_from_env above is what tells the two apart.
        EXPECT_EQ(cfg_is_set("QUIL_ROMFS_MODS"), 1) << what;
    }

    // A value handed out from the environment stays valid after the variable changes.
    plat_setenv("QUIL_ROMFS_MODS", "first");
    // The raw pointer is held across a change of the variable and a second read. Callers may keep
    // such pointers, so the text behind them must be neither freed nor overwritten.
    const char* kept = cfg_get("QUIL_ROMFS_MODS");
    plat_setenv("QUIL_ROMFS_MODS", "second");
    EXPECT_EQ(get("QUIL_ROMFS_MODS"), "second");
    EXPECT_STREQ(kept, "first");

    // A name without a settings prefix goes straight to the environment. It has to be removed by
    // hand below, because SetUp clears prefixed variables and would leave this one to later tests.
    plat_setenv("SOME_VARIABLE", "x");
    EXPECT_EQ(get("SOME_VARIABLE"), "x");
    EXPECT_EQ(cfg_from_env("SOME_VARIABLE"), 1);
    plat_setenv("SOME_VARIABLE", nullptr);
}

// One step of a save case: set a value, reset a key (with the count it must return), or set or
// remove an environment variable.
struct Op {
    enum Kind { SET, RESET, ENV } kind;
    const char* key;
    const char* value;
    // Read for RESET alone: how many keys cfg_reset reports as cleared. The default lets SET and
    // ENV entries leave it out.
    int count = 0;
};

struct SaveCase {
    const char* name;
    const char* before;   // nullptr: no file
    // Applied in order between the load and the save, so a case can set a variable for one reset
    // and remove it again before the file is written.
    std::vector<Op> ops;
    std::string after;
};

// Each case loads a text, applies its steps, saves, and compares the whole file, so comments,
// blanks, line ends and key spelling are all part of the check. The file is then loaded again to
// prove that what was written is what the reader takes.
TEST_F(cfg, SavesKeepTheLayout) {
    const SaveCase cases[] = {
        {"crlf file with a byte-order mark",
         kSaveText.c_str(),
         {{Op::SET, "QUIL_FPS60", "0"}, {Op::SET, "QUIL_MOTION", "0"}, {Op::SET, "QUIL_RUMBLE_STRENGTH", "80"},
          {Op::SET, "QUIL_VOLUME", "40"}},
         kSavedText},
        {"missing file", nullptr, {{Op::SET, "QUIL_VOLUME", "90"}}, "[audio]\nvolume = 90\n"},
        {"after the commented example",
         kResetText.c_str(),
         {{Op::SET, "QUIL_VOLUME", "40"}},
         "[audio]\n# volume = 100\nvolume = 40\n[input]\nmotion = 0\n"},
        {"reset removes the line",
         "[audio]\n# volume = 100\nvolume = 40\n[input]\nmotion = 0\n",
         {{Op::RESET, "VOLUME", nullptr, 1}, {Op::RESET, "quil_volume", nullptr, 0}},
         kResetText},
        {"an empty-valued line is removed", "[audio]\n# volume = 100\nvolume =\n[input]\nmotion = 0\n",
         {{Op::RESET, "VOLUME", nullptr, 0}}, kResetText},
        {"a key set in the environment is skipped",
         "[audio]\nvolume = 60\n",
         {{Op::ENV, "QUIL_VOLUME", "70"}, {Op::RESET, "VOLUME", nullptr, 0}, {Op::ENV, "QUIL_VOLUME", nullptr},
          {Op::SET, "QUIL_MOTION", "1"}},
         "[audio]\nvolume = 60\n\n[input]\nmotion = 1\n"},
        {"reset then set before the save", kResetText.c_str(),
         {{Op::SET, "QUIL_VOLUME", "55"}, {Op::RESET, "VOLUME", nullptr, 1}, {Op::SET, "QUIL_VOLUME", "60"}},
         "[audio]\n# volume = 100\nvolume = 60\n[input]\nmotion = 0\n"},
        {"a QVZ_ line does not take the value from a QUIL_ one",
         "QUIL_UPSCALER = fsr\nQVZ_UPSCALER = bilinear\n",
         {{Op::SET, "QUIL_UPSCALER", "dlss"}},
         "QUIL_UPSCALER = dlss\nQVZ_UPSCALER = bilinear\n"},
        {"the last plain line wins over TR9_ lines",
         "TR9_UPSCALER = fsr\nupscaler = bilinear\nupscaler = fsr\nTR9_upscaler = x\n",
         {{Op::SET, "QUIL_UPSCALER", "dlss"}},
         "TR9_UPSCALER = fsr\nupscaler = bilinear\nupscaler = dlss\nTR9_upscaler = x\n"},
        {"only a QVZ_ line: replaced keeping its spelling and the byte-order mark",
         "\xEF\xBB\xBF  Qvz_Volume\t = 5\n",
         {{Op::SET, "QUIL_VOLUME", "7"}},
         "\xEF\xBB\xBF  Qvz_Volume = 7\n"},
        {"new sections at the end, grouped, keys without a section last",
         "x = 1",
         {{Op::SET, "QUIL_VOLUME", "3"}, {Op::SET, "QUIL_CHEAT_FOO", "1"}, {Op::SET, "QUIL_MOTION", "0"},
          {Op::SET, "QUIL_NO_SUCH_KEY", "2"}, {Op::SET, "QUIL_STICK_DEADZONE", "5"}},
         "x = 1\n\n[audio]\nvolume = 3\n\n[cheats]\ncheat_foo = 1\n\n[input]\nmotion = 0\nstick_deadzone = 5\n"
         "no_such_key = 2\n"},
        {"an empty section takes the key after its header",
         "[audio]\n\n[ Input ]\n",
         {{Op::SET, "QUIL_VOLUME", "1"}, {Op::SET, "QUIL_MOTION", "0"}},
         "[audio]\nvolume = 1\n\n[ Input ]\nmotion = 0\n"},
        {"a reset of a key the file lacks writes nothing", "motion = 0\n", {{Op::RESET, "VOLUME", nullptr, 0}},
         "motion = 0\n"},
    };
    // The two sizes catch an accidental edit of the long fixtures, where a lost CR would be hard
    // to spot.
    ASSERT_EQ(kSaveText.size(), 210u);
    ASSERT_EQ(kSavedText.size(), 270u);
    const std::string file = path("ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the file and the store are cleared, so that no key or pending change of one case
        // reaches the next, and the "missing file" case really starts without one.
        fs::remove(file);
        cfg_load(nullptr);
        if (c.before) load(c.before);
        // The last value set for each key, kept for the read-back at the end. A reset does not
        // remove its entry, so a case that sets and then resets a key has to set it again, as
        // "reset then set before the save" does.
        std::map<std::string, std::string> set;
        for (const auto& op : c.ops) {
            if (op.kind == Op::SET) {
                cfg_set(op.key, op.value);
                set[op.key] = op.value;
            } else if (op.kind == Op::RESET) {
                // cfg_reset takes an array of keys and a count; the address of one key serves as
                // an array of one. It accepts names with or without prefix, in any case.
                EXPECT_EQ(cfg_reset(&op.key, 1), op.count) << op.key;
            } else {
                plat_setenv(op.key, op.value);
            }
        }
        ASSERT_EQ(cfg_save_to(file.c_str()), 1);
        EXPECT_EQ(cfg_last_save_ok(), 1);
        EXPECT_EQ(read_file(file), c.after);
        // The second save has no pending change. A saver that added its line or section anew each
        // time would fail here.
        ASSERT_EQ(cfg_save_to(file.c_str()), 1);
        EXPECT_EQ(read_file(file), c.after) << "a save with nothing changed keeps the file";

        // What was set reads back from the saved file.
        ASSERT_EQ(cfg_load(file.c_str()), 1);
        // Catches a key that is written where the reader would not take it. In the "new sections"
        // case no_such_key ends up below the [input] header, and still reads back as 2, because
        // the section a line stands in does not decide its key.
        for (const auto& [key, value] : set) EXPECT_EQ(get(key.c_str()), value) << key;
    }
}

// Goes through three kinds of failure: a folder that does not exist, a read-only file and a file
// that cannot be read. After each, the change must still be in the store and marked for saving,
// and the file on disk must be as it was.
TEST_F(cfg, FailedSavesKeepTheChangesAndNeverOverwrite) {
    const std::string file = path("ini");
    load("[audio]\nvolume = 1\n");
    cfg_set("QUIL_VOLUME", "5");

    testing::internal::CaptureStderr();
    EXPECT_EQ(cfg_save_to(path("no-such-dir/ini").c_str()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cfg: cannot write " + path("no-such-dir/ini")), std::string::npos) << err;
    EXPECT_EQ(cfg_last_save_ok(), 0);

    // The saver has to respect the read-only mark itself. The folder stays writable, so replacing
    // the file by a renamed new one would otherwise still work.
    ASSERT_EQ(plat_file_set_readonly(file.c_str(), 1), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cfg_save_to(file.c_str()), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cfg_last_save_ok(), 0);
    EXPECT_EQ(get("QUIL_VOLUME"), "5");
    EXPECT_EQ(read_file(file), "[audio]\nvolume = 1\n");
    ASSERT_EQ(plat_file_set_readonly(file.c_str(), 0), 1);
    // No cfg_set comes between the failed saves and this one: the change to 5 is written because a
    // failed save leaves it pending.
    EXPECT_EQ(cfg_save_to(file.c_str()), 1);
    EXPECT_EQ(cfg_last_save_ok(), 1);
    EXPECT_EQ(read_file(file), "[audio]\nvolume = 5\n");

    // A file that exists but cannot be read (here: too large to read whole) is left alone.
    const std::string big = path("big.ini");
    write_file(big, "volume = 1\n");
    // Extends the file to one byte over 1 GiB, 1073741825 bytes, without writing that much data.
    // The first line stays in place, so the file does look like settings to a reader that stops
    // early.
    ASSERT_EQ(truncate(big.c_str(), (1ll << 30) + 1), 0);
    cfg_set("QUIL_VOLUME", "6");
    testing::internal::CaptureStderr();
    EXPECT_EQ(cfg_save_to(big.c_str()), 0);
    err = testing::internal::GetCapturedStderr();
    // Writing without having read the file would replace the user's settings by the changed keys
    // alone, hence the refusal instead of a fresh start.
    EXPECT_NE(err.find("cfg: cannot read " + big + ", nothing written"), std::string::npos) << err;
    EXPECT_EQ(fs::file_size(big), (1ull << 30) + 1);
    EXPECT_EQ(read_file(file), "[audio]\nvolume = 5\n");
    fs::remove(big);
    // The failed save went to another path, yet the pending 6 belongs to the store and not to a
    // file, so it can still go to the first one.
    EXPECT_EQ(cfg_save_to(file.c_str()), 1) << "the change is still marked";
    EXPECT_EQ(read_file(file), "[audio]\nvolume = 6\n");
}

// Two sides of one rule, that a saved line must read back as the same value: values that quotes
// can protect are written in quotes, and the others are refused one by one while the rest of the
// changes is saved.
TEST_F(cfg, SavesOnlyWhatReadsBack) {
    const std::string file = path("ini");
    // Values the reader would shorten are written in quotes and read back whole.
    for (const char* v : {" lead", "trail ", "\tboth\t", "\"quoted\"", "\"", "a \"b\" c", "x = y"}) {
        fs::remove(file);
        // Empties the store before the set and, with the file removed, makes the saved file hold
        // this one key. The reload further down then proves that the value comes from the file and
        // not from the store.
        cfg_load(nullptr);
        cfg_set("QUIL_GPU_NAME", v);
        ASSERT_EQ(cfg_save_to(file.c_str()), 1) << v;
        ASSERT_EQ(cfg_load(file.c_str()), 1) << v;
        EXPECT_EQ(get("QUIL_GPU_NAME"), v) << read_file(file);
    }

    // A mod folder named with a line break must not add lines; nor may a name or an overlong line.
    struct {
        // The refused values. With "x\ngpu = null" written as it stands, the file would gain a
        // line that sets another key. The length case counts the whole line: "mods_order = " is 13
        // characters, and 1024 - 13 more make 1024, one over the limit.
        const char* key;
        std::string value;
        const char* why;
    } refused[] = {
        {"QUIL_MODS_ORDER", "x\ngpu = null", "its value holds a line break or another control character"},
        {"QUIL_MODS_ORDER", "x\rgpu = null", "its value holds a line break or another control character"},
        {"QUIL_MODS_ORDER", std::string("a\x01b"), "its value holds a line break or another control character"},
        {"QUIL_BAD KEY", "1", "its name is not 1 to 127 letters, digits and '_'"},
        {"QUIL_BAD\nGPU", "null", "its name is not 1 to 127 letters, digits and '_'"},
        {"QUIL_MODS_ORDER", std::string(1024 - 13, 'm'), "its line would be longer than 1023 characters"},
        {"QUIL_UPSCALER", "sharp", "its value 'sharp' is not one of fsr, bilinear, dlss"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.key);
        // Rewrites the file and replaces the store, which also drops the refused change of the
        // case before; otherwise that one would be refused again here and add its own log line.
        load("[mods]\nmods_order = a\n");
        cfg_set(c.key, c.value.c_str());
        // An acceptable change next to the refused one. It must reach the file even though the
        // save as a whole returns 0.
        cfg_set("QUIL_VOLUME", "30");
        testing::internal::CaptureStderr();
        EXPECT_EQ(cfg_save_to(file.c_str()), 0);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string(" is not saved: ") + c.why), std::string::npos) << err;
        EXPECT_EQ(cfg_last_save_ok(), 0);
        EXPECT_EQ(read_file(file), "[mods]\nmods_order = a\n\n[audio]\nvolume = 30\n") << "the rest is saved";
        testing::internal::CaptureStderr();
        EXPECT_EQ(cfg_save_to(file.c_str()), 0) << "still marked, still refused";
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(cfg_load(file.c_str()), 1);
        // The key that the line-break values try to smuggle in; it must not have become a line of
        // its own.
        EXPECT_EQ(get("QUIL_GPU"), "<null>");
        EXPECT_EQ(get("QUIL_MODS_ORDER"), "a");
    }
    // The longest value that fits is saved.
    load("[mods]\nmods_order = a\n");
    // One character less than the refused length: 13 + 1010 = 1023, the longest line the reader
    // takes.
    const std::string longest(1023 - 13, 'm');
    cfg_set("QUIL_MODS_ORDER", longest.c_str());
    ASSERT_EQ(cfg_save_to(file.c_str()), 1);
    ASSERT_EQ(cfg_load(file.c_str()), 1);
    EXPECT_EQ(get("QUIL_MODS_ORDER"), longest);
}

TEST_F(cfg, ReaderAndSaverAgreeOnLongAndNulLines) {
    // Lines that are over 1023 characters or hold a NUL byte are no settings for either side: the
    // reader skips them with a log line, the saver keeps them as they stand and replaces the line
    // that the reader did read.
    const std::string nul_line = std::string("volume = 5\0", 11) + "junk";
    // 9 characters of "volume = " and 1015 digits make 1024, one too many. The line below it in
    // code, with 11 + 1012 = 1023, just fits and must be read.
    const std::string long_line = "volume = " + std::string(1023 - 9 + 1, '7');
    const std::string fits = "gpu_name = " + std::string(1023 - 11, 'g');
    const std::string text = "[audio]\nvolume = 1\n" + nul_line + "\n" + long_line + "\n" + fits + "\n";
    testing::internal::CaptureStderr();
    load(text);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cfg: quil.ini line 3: holds a NUL byte, ignored\n"), std::string::npos) << err;
    EXPECT_NE(err.find("cfg: quil.ini line 4: longer than 1023 characters, ignored\n"), std::string::npos) << err;
    EXPECT_EQ(get("QUIL_VOLUME"), "1");
    EXPECT_EQ(get("QUIL_GPU_NAME"), std::string(1023 - 11, 'g'));

    cfg_set("QUIL_VOLUME", "40");
    const std::string file = path("ini");
    ASSERT_EQ(cfg_save_to(file.c_str()), 1);
    EXPECT_EQ(read_file(file), "[audio]\nvolume = 40\n" + nul_line + "\n" + long_line + "\n" + fits + "\n");
    testing::internal::CaptureStderr();
    ASSERT_EQ(cfg_load(file.c_str()), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(get("QUIL_VOLUME"), "40");

    // Keys the saver would not recognise are not read either.
    testing::internal::CaptureStderr();
    // The blank inside the name is what breaks the key rule; the lookup below, with the same
    // blank, must find nothing either.
    load("vol ume = 3\n");
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cfg: quil.ini line 1: 'vol ume' is not a key (1 to 127 letters, digits and '_')"),
              std::string::npos) << err;
    EXPECT_EQ(get("QUIL_VOL UME"), "<null>");
}

// A line whose value is empty sets nothing on reading, so the saver writes a value over the line
// that the reader took; an empty value empties every line that sets the key.
TEST_F(cfg, ReaderAndSaverAgreeOnLinesThatSetNothing) {
    // In the first row the reader's line is "volume = ]", since the empty line after it sets
    // nothing; the 7 goes there. An empty value must clear every line that sets the key: emptying
    // just the last of "volume = 1" and "volume = 2" would bring the 1 back. Lines that are
    // already empty keep their exact spelling, quotes included.
    struct {
        const char* text;
        const char* value;
        const char* saved;
        const char* want;   // QUIL_VOLUME read back
    } cases[] = {
        {"volume = ]\nvolume =\n", "7", "volume = 7\nvolume =\n", "7"},
        {"volume = ]\nvolume =\n", "", "volume = \nvolume =\n", "<null>"},
        {"volume = 1\nvolume = 2\n", "", "volume = \nvolume = \n", "<null>"},
        {"tr9_volume = 3\nvolume = \"\"\n", "", "tr9_volume = \nvolume = \"\"\n", "<null>"},
        {"tr9_volume = 3\nvolume = \"\"\n", "4", "tr9_volume = 4\nvolume = \"\"\n", "4"},
    };
    const std::string file = path("ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " set to '" + c.value + "'");
        load(c.text);
        cfg_set("QUIL_VOLUME", c.value);
        ASSERT_EQ(cfg_save_to(file.c_str()), 1);
        EXPECT_EQ(read_file(file), c.saved);
        ASSERT_EQ(cfg_load(file.c_str()), 1);
        EXPECT_EQ(get("QUIL_VOLUME"), c.want);
    }
}

// Fixes what counts as a change. The version goes up once for each accepted set, and once for a
// reset that cleared something; ignored calls leave it alone, so code that watches the number is
// not woken for nothing.
TEST_F(cfg, SetAndResetRules) {
    int v = cfg_version();
    cfg_set("QUIL_VOLUME", "40");
    // Held across two later sets to show that a stored value, too, stays readable at its old
    // address after the key has changed.
    const char* kept = cfg_get("QUIL_VOLUME");
    cfg_set("QUIL_VOLUME", "40");   // unchanged values still count
    cfg_set("QVZ_volume", "41");
    EXPECT_EQ(cfg_version(), v + 3);
    EXPECT_STREQ(kept, "40");
    EXPECT_EQ(get("QUIL_VOLUME"), "41");

    cfg_set("VOLUME", "1");   // no prefix: ignored
    cfg_set("QUIL_VOLUME", nullptr);
    EXPECT_EQ(cfg_version(), v + 3);
    EXPECT_EQ(get("QUIL_VOLUME"), "41");

    plat_setenv("QUIL_VOLUME", "70");
    // The set goes into the store although the variable hides it: 70 reads now, and 90 appears
    // once the variable is removed.
    cfg_set("QUIL_VOLUME", "90");
    EXPECT_EQ(get("QUIL_VOLUME"), "70");
    const char* keys[] = {"VOLUME", "MOTION"};
    v = cfg_version();
    // VOLUME is skipped because the environment sets it, and MOTION has nothing to clear, so the
    // count is 0 and the stored 90 survives.
    EXPECT_EQ(cfg_reset(keys, 2), 0);
    EXPECT_EQ(cfg_version(), v) << "a reset that cleared nothing leaves the version";
    plat_setenv("QUIL_VOLUME", nullptr);
    EXPECT_EQ(get("QUIL_VOLUME"), "90");
    // The same call without the variable clears VOLUME. Two keys are passed but one was set, so
    // the count is 1, and the version rises by one for the call.
    EXPECT_EQ(cfg_reset(keys, 2), 1);
    EXPECT_EQ(cfg_version(), v + 1);
    EXPECT_EQ(get("QUIL_VOLUME"), "<null>");
    EXPECT_EQ(cfg_is_set("QUIL_VOLUME"), 0);
}

TEST_F(cfg, TheTableHoldsAtMost512Entries) {
    // The first 512 keys, 0 to 511, fill the table; the sets from 512 on are dropped without an
    // error to the caller.
    for (int i = 0; i < 600; i++) cfg_set(("QUIL_KEY_" + std::to_string(i)).c_str(), "1");
    EXPECT_EQ(get("QUIL_KEY_511"), "1");
    EXPECT_EQ(get("QUIL_KEY_512"), "<null>");
    // A full table refuses new keys, but a key that is already in it can still be changed.
    cfg_set("QUIL_KEY_0", "2");
    EXPECT_EQ(get("QUIL_KEY_0"), "2");
}

// The readers accept a value if the whole text parses. Anything left over, as in "12abc" or
// "0.3x", makes them use the default of the settings table, while a number outside the range is
// moved to the nearer end instead.
TEST_F(cfg, TypedReadersFallBackToTheRowDefault) {
    struct {
        const char* name;
        const char* env;   // nullptr: unset
        char kind;         // i int, d double, b bool, v value
        // Carries the expected result of the i, d and b kinds, cast to int for the first and last;
        // the v kind compares text and ignores it.
        double want;
        const char* text;
    } cases[] = {
        {"QUIL_SPLIT_DRAWS", nullptr, 'i', 64, nullptr},
        {"QUIL_SPLIT_DRAWS", "12", 'i', 12, nullptr},
        {"QUIL_SPLIT_DRAWS", "12abc", 'i', 64, nullptr},
        {"QUIL_SPLIT_DRAWS", "99999999999", 'i', 1000, nullptr},   // brought into 0..1000, as the file's
        {"QUIL_SPLIT_DRAWS", "1.5", 'i', 64, nullptr},
        {"QUIL_RUMBLE_CURVE", nullptr, 'i', 0, nullptr},
        {"QUIL_RUMBLE_CURVE", nullptr, 'd', 0.6, nullptr},
        {"QUIL_RUMBLE_CURVE", "0.25", 'd', 0.25, nullptr},
        {"QUIL_RUMBLE_CURVE", "nan", 'd', 0.6, nullptr},
        {"QUIL_RUMBLE_CURVE", "0.3x", 'd', 0.6, nullptr},
        {"QUIL_MOUSE_SENS", "fast", 'd', 1.0, nullptr},
        {"QUIL_FPS60", nullptr, 'b', 1, nullptr},
        {"QUIL_FPS60", "0", 'b', 0, nullptr},
        {"QUIL_FPS60", "00", 'b', 1, nullptr},
        {"QUIL_FPS60", "false", 'b', 1, nullptr},
        {"QUIL_FREE_CORES", nullptr, 'b', 0, nullptr},
        {"QUIL_VK_PRESENT", nullptr, 'v', 0, "mailbox"},
        {"QUIL_GPU_INDEX", nullptr, 'v', 0, ""},
        {"QUIL_GPU_INDEX", "2", 'v', 0, "2"},
        {"QUIL_NO_ROW", "5", 'i', 5, nullptr},   // a value that parses needs no row
    };
    for (const auto& c : cases) {
        // Passing nullptr removes the variable, so one call covers the rows with and without a
        // value.
        plat_setenv(c.name, c.env);
        std::string what = std::string(c.name) + "=" + (c.env ? c.env : "(unset)");
        switch (c.kind) {
        case 'i': EXPECT_EQ(cfg_int(c.name), (int)c.want) << what; break;
        case 'd': EXPECT_DOUBLE_EQ(cfg_double(c.name), c.want) << what; break;
        case 'b': EXPECT_EQ(cfg_bool(c.name), (int)c.want) << what; break;
        // cfg_value gives the default where cfg_get would give null. A row with an empty default,
        // such as GPU_INDEX, therefore reads as "" and not as a null pointer.
        default: EXPECT_STREQ(cfg_value(c.name), c.text) << what;
        }
        plat_setenv(c.name, nullptr);
    }
}

TEST_F(cfg, ReadingAKeyWithoutARowStops) {
    // EXPECT_EXIT runs the call in a child process, so the exit with status 70 does not end the
    // test program. The second argument pair checks both the status and the message on stderr.
    EXPECT_EXIT(cfg_value("QUIL_NO_ROW"), testing::ExitedWithCode(70),
                "cfg: QUIL_NO_ROW has no row in the settings table");
    // The text "x" does not parse as a number, so cfg_int needs the default and finds no row. With
    // a value such as 5 the table is not asked, as the case for the same key in the test before
    // shows.
    plat_setenv("QUIL_NO_ROW", "x");
    EXPECT_EXIT(cfg_int("QUIL_NO_ROW"), testing::ExitedWithCode(70), "has no row in the settings table");
}

// Pins the settings table and the list of known keys. A new setting changes the counts here and
// must also keep every row's key in the known list, without duplicates.
TEST_F(cfg, Tables) {
    int rows = 0, with_default = 0;
    // Ends at the null that cfg_meta_at returns for the first index past the table. The pointer
    // comparison below shows that a lookup by name returns the row itself, so a key that stood in
    // two rows would be noticed.
    for (; const CfgMeta* m = cfg_meta_at(rows); rows++) {
        EXPECT_TRUE(cfg_known(m->key)) << m->key;
        EXPECT_EQ(cfg_meta(m->key), m);
        with_default += *m->def != 0;
    }
    EXPECT_EQ(rows, 81);
    EXPECT_EQ(with_default, 69);
    EXPECT_EQ(cfg_meta_at(-1), nullptr);
    EXPECT_EQ(cfg_known_count(), 216);
    // Compares every pair once. A duplicate would make the count, and anything sized by it, larger
    // than the number of real keys.
    for (int i = 0; i < cfg_known_count(); i++)
        for (int j = 0; j < i; j++) EXPECT_STRNE(cfg_known_at(i), cfg_known_at(j));

    const CfgMeta* m = cfg_meta("quil_vk_present");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->key, "VK_PRESENT");
    EXPECT_STREQ(m->values, "mailbox|fifo|immediate");
    EXPECT_TRUE(m->live);
    ASSERT_NE(m = cfg_meta("TR9_Async_Preempt"), nullptr);
    EXPECT_STREQ(m->values, "0|1|2");
    EXPECT_FALSE(m->live);
    ASSERT_NE(m = cfg_meta("WINDOW_SIZE"), nullptr);
    EXPECT_EQ(m->values, nullptr);
    // BIND_A and FPS_COUNTER have no row in the table, so the typed readers cannot give a default
    // for them; a section can still exist for a key without a row, as BIND_ZR below shows.
    for (const char* k : {"BIND_A", "FPS_COUNTER", "NO_SUCH", ""}) EXPECT_EQ(cfg_meta(k), nullptr) << k;

    EXPECT_STREQ(cfg_section_of("BIND_ZR"), "input");
    EXPECT_STREQ(cfg_section_of("FPS_LIMIT"), "frame rate");
    EXPECT_STREQ(cfg_section_of("CHEAT_X"), "cheats");
    EXPECT_EQ(cfg_section_of("GPU_NAME"), nullptr);
}

// The profile is decided in steps. An explicit setting wins, the variable before the file, and
// matches in exact case, so "Deck" means desktop. With auto or nothing set, SteamDeck must be
// exactly "1"; failing that, the board vendor must be exactly Valve and either the product or the
// board name Jupiter or Galileo.
TEST_F(cfg, DeviceProfile) {
    struct {
        const char* setting;     // QUIL_DEVICE_PROFILE, nullptr unset
        const char* file;        // settings file text
        const char* steam_deck;  // SteamDeck
        const char* vendor;      // board_vendor, product_name, board_name; nullptr: missing
        const char* product;
        const char* board;
        int deck;
    } cases[] = {
        {"desktop", "", "1", "Valve\n", "Jupiter\n", nullptr, 0},
        {"deck", "", nullptr, nullptr, nullptr, nullptr, 1},
        {"Deck", "", "1", nullptr, nullptr, nullptr, 0},
        {"auto", "", "1", nullptr, nullptr, nullptr, 1},
        {nullptr, "", "1", nullptr, nullptr, nullptr, 1},
        {nullptr, "", "true", nullptr, nullptr, nullptr, 0},
        {nullptr, "", nullptr, "Valve\n", "Jupiter\n", nullptr, 1},
        {nullptr, "", nullptr, "Valve", "Galileo", nullptr, 1},
        {nullptr, "", nullptr, "Valve Corporation\n", "Jupiter\n", nullptr, 0},
        {nullptr, "", nullptr, "Valve\n", "Jupiter2\n", nullptr, 0},
        {nullptr, "", nullptr, "Valve\n", "Other Board\n", "Galileo\n", 1},
        {nullptr, "", nullptr, "Dell Inc.\n", "Jupiter\n", "Jupiter\n", 0},
        {nullptr, "", nullptr, nullptr, nullptr, nullptr, 0},
        {nullptr, "device_profile = deck\n", nullptr, nullptr, nullptr, nullptr, 1},
        {"desktop", "device_profile = deck\n", nullptr, nullptr, nullptr, nullptr, 0},
    };
    const std::string dmi = path("dmi");
    fs::create_directory(dmi);
    // Points the hardware lookup at files the test writes, so the result does not depend on the
    // machine it runs on.
    cfg_test_dmi_dir(dmi.c_str());
    for (const auto& c : cases) {
        std::string what = std::string(c.setting ? c.setting : "-") + " " + (c.steam_deck ? c.steam_deck : "-") +
                           " " + (c.vendor ? c.vendor : "-") + " " + (c.product ? c.product : "-");
        plat_setenv("QUIL_DEVICE_PROFILE", c.setting);
        plat_setenv("SteamDeck", c.steam_deck);
        const char* names[] = {"board_vendor", "product_name", "board_name"};
        const char* texts[] = {c.vendor, c.product, c.board};
        for (int i = 0; i < 3; i++) {
            // Removes the file of the case before, since a nullptr stands for a missing file and
            // not for an empty one.
            fs::remove(dmi + "/" + names[i]);
            if (texts[i]) write_file(dmi + "/" + names[i], texts[i]);
        }
        write_file(path("ini"), c.file);
        // Calls cfg_load directly because many cases use an empty file, for which it returns 0 and
        // load() would fail. The profile is reset after the load, as the file itself may hold
        // device_profile.
        cfg_load(path("ini").c_str());
        cfg_test_reset_profile();
        EXPECT_EQ(profile_of(), c.deck) << what;
        EXPECT_STREQ(cfg_device_profile(), c.deck ? "deck" : "desktop") << what;
        // On the deck profile cfg_get already returns the profile's 40, yet the line below expects
        // cfg_is_set to be 0: a profile default is no setting of the user.
        EXPECT_EQ(get("QUIL_FPS_LIMIT"), c.deck ? "40" : "<null>") << what;
        EXPECT_EQ(cfg_is_set("QUIL_FPS_LIMIT"), 0) << what;
    }

    plat_setenv("SteamDeck", nullptr);
    plat_setenv("QUIL_DEVICE_PROFILE", "deck");
    cfg_test_reset_profile();
    // From here the order of precedence is checked on the deck: the file's 60 beats the profile's
    // 40, a variable with 90 beats the file, and keys the file lacks read as the profile's value,
    // or as null where the profile has none.
    load("fps_limit = 60\nfullscreen = 0\n");
    EXPECT_EQ(get("QUIL_FPS_LIMIT"), "60");
    EXPECT_EQ(get("QUIL_WINDOW_SIZE"), "1280x800");
    EXPECT_STREQ(cfg_value("QUIL_VK_PRESENT"), "fifo");
    EXPECT_EQ(get("QUIL_VOLUME"), "<null>");
    plat_setenv("QUIL_FPS_LIMIT", "90");
    EXPECT_EQ(get("QUIL_FPS_LIMIT"), "90");
    const char* fullscreen[] = {"FULLSCREEN"};
    EXPECT_EQ(cfg_reset(fullscreen, 1), 1);
    EXPECT_EQ(get("QUIL_FULLSCREEN"), "1") << "a reset key falls back to the profile's default";
}

// A value its setting cannot use gets one line that names the file's line, the key, the value and
// what is used instead; the key reads as that, and the other lines of the file as written.
TEST_F(cfg, UnusableValuesGetOneLineEach) {
    // Two kinds of repair appear below. A number outside its range goes to the nearer end, so
    // sharpness 101 becomes 100 and rumble_curve 0.1 becomes 0.2. A value that is no number or no
    // allowed word is dropped, and the key falls back to the environment, an earlier usable line
    // of the file, the profile or the table default, in that order as far as one is there.
    struct Case {
        const char* text;
        const char* env;     // NAME=value set for the case, or nullptr
        const char* line;    // the one line logged
        const char* name;    // a setting read afterwards
        const char* value;   // what cfg_value gives for it
    } cases[] = {
        {"volume=abc\nmotion = 0\n", nullptr,
         "cfg: quil.ini line 1: volume = 'abc' is not a number in 0..100: the default 100 is used", "QUIL_VOLUME",
         "100"},
        {"[display]\nwindow_size = 0x0\n", nullptr,
         "cfg: quil.ini line 2: window_size = '0x0' is not <width>x<height> in 640x360..7680x4320: the default "
         "1920x1080 is used",
         "QUIL_WINDOW_SIZE", "1920x1080"},
        {"upscaler = \xff\xfe\x01\n", nullptr,
         "cfg: quil.ini line 1: upscaler = '\\xff\\xfe\\x01' is not one of fsr, bilinear, dlss: the default fsr is "
         "used",
         "QUIL_UPSCALER", "fsr"},
        {"sharpness = 101\n", nullptr, "cfg: quil.ini line 1: sharpness = '101' is outside 0..100: 100 is used",
         "QUIL_SHARPNESS", "100"},
        {"rumble_curve = 0.1\n", nullptr,
         "cfg: quil.ini line 1: rumble_curve = '0.1' is outside 0.2..1.5: 0.2 is used", "QUIL_RUMBLE_CURVE", "0.2"},
        {"picture_fit = keep stretch\n", nullptr,
         "cfg: quil.ini line 1: picture_fit = 'keep stretch' is not one of keep, stretch: the default keep is used",
         "QUIL_PICTURE_FIT", "keep"},
        {"pad_layout = ;\n", nullptr,
         "cfg: quil.ini line 1: pad_layout = ';' is not one of auto, nintendo, xbox: the default auto is used",
         "QUIL_PAD_LAYOUT", "auto"},
        {"[input]\nbind_a = ,,,\n", nullptr,
         "input: quil.ini line 2: bind_a = ',,,' names no key or pad button: the default binding is used",
         "QUIL_BIND_A", ",,,"},
        {"[screen\nvolume = 40\n", nullptr,
         "cfg: quil.ini line 1: section header '[screen' has no ']': it is no section, and the keys after it are "
         "read as before",
         "QUIL_VOLUME", "40"},
        {"volume = 50\nvolume = loud\n", nullptr,
         "cfg: quil.ini line 2: volume = 'loud' is not a number in 0..100: '50' of line 1 is used", "QUIL_VOLUME",
         "50"},
        {"upscaler = sharp\n", "QUIL_UPSCALER=bilinear",
         "cfg: quil.ini line 1: upscaler = 'sharp' is not one of fsr, bilinear, dlss: QUIL_UPSCALER=bilinear from the "
         "environment is used",
         "QUIL_UPSCALER", "bilinear"},
        {"window_size = 1x1\n", "QUIL_DEVICE_PROFILE=deck",
         "cfg: quil.ini line 1: window_size = '1x1' is not <width>x<height> in 640x360..7680x4320: the Steam Deck "
         "default 1280x800 is used",
         "QUIL_WINDOW_SIZE", "1280x800"},
        {"lstick_deadzone = wide\n", nullptr,
         "cfg: quil.ini line 1: lstick_deadzone = 'wide' is not a number in 0..50: it stays unset",
         "QUIL_LSTICK_DEADZONE", ""},
        {"Picture_Fit = STRETCH\n", nullptr,
         "cfg: quil.ini line 1: picture_fit = 'STRETCH' is not one of keep, stretch: the default keep is used",
         "QUIL_PICTURE_FIT", "keep"},
        // Any profile name but auto and deck means the desktop, and says so.
        {"device_profile = Deck\n", "QUIL_DEVICE_PROFILE=", 
         "cfg: quil.ini line 1: device_profile = 'Deck' is not one of auto, desktop, deck: desktop is used",
         "QUIL_DEVICE_PROFILE", "desktop"},
        {"gpu = opengl\n", nullptr,
         "cfg: quil.ini line 1: gpu = 'opengl' is not one of null, vulkan: the vulkan back end is used", "QUIL_GPU",
         "<null>"},
        {"[display]\ngpu_index = abc\n", nullptr,
         "cfg: quil.ini line 2: gpu_index = 'abc' is not a whole number from 0 on: it stays unset",
         "QUIL_GPU_INDEX", ""},
        {"gpu_index = 1\ngpu_index = -1\n", nullptr,
         "cfg: quil.ini line 2: gpu_index = '-1' is not a whole number from 0 on: '1' of line 1 is used",
         "QUIL_GPU_INDEX", "1"},
        // Usable as they stand (the pad layout's reader ignores case): no line.
        {"pad_layout = Xbox\n", nullptr, nullptr, "QUIL_PAD_LAYOUT", "Xbox"},
        {"fps_limit = 75\nastc = check\n", nullptr, nullptr, "QUIL_FPS_LIMIT", "75"},
        {"volume = 0\nwindow_size = 1280x720\n", nullptr, nullptr, "QUIL_WINDOW_SIZE", "1280x720"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string env_name, env_value;
        if (c.env) {
            env_name = std::string(c.env).substr(0, std::string(c.env).find('='));
            env_value = std::string(c.env).substr(env_name.size() + 1);
            // Set before the load, because the logged line names what is used instead, and that
            // may be this variable or a default of the profile it selects.
            plat_setenv(env_name.c_str(), env_value.c_str());
            cfg_test_reset_profile();
        }
        testing::internal::CaptureStderr();
        load(c.text);
        // The bindings are checked when the input map is built and not by the load, so the bind_a
        // case gets its line from this call. It stands inside the capture for that reason.
        input_map_configure();
        const std::string err = testing::internal::GetCapturedStderr();
        std::vector<std::string> lines;
        // Cuts the log at each line end and strips the logger's "[host] " mark of 7 characters.
        // The loop keeps lines that name quil.ini, so other messages of the input map do not
        // count.
        for (size_t at = 0, nl; (nl = err.find('\n', at)) != std::string::npos; at = nl + 1) {
            std::string l = err.substr(at, nl - at);
            if (l.rfind("[host] ", 0) == 0) l = l.substr(7);
            if (l.find("quil.ini") != std::string::npos) lines.push_back(l);
        }
        // Compares the whole list, so a second line about the same value fails as much as a
        // missing one, and a usable value must give no line.
        EXPECT_EQ(lines, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{}) << err;
        // cfg_value ends the process for a key without a row, so such keys, here GPU and BIND_A,
        // are read through get instead.
        EXPECT_EQ(cfg_meta(c.name) ? std::string(cfg_value(c.name)) : get(c.name), c.value);
        if (c.env) {
            // Returns to the state SetUp made: the profile variable goes back to desktop and not
            // away, since without it the machine would decide the profile for the cases that
            // follow.
            plat_setenv(env_name.c_str(), env_name == "QUIL_DEVICE_PROFILE" ? "desktop" : nullptr);
            cfg_test_reset_profile();
        }
    }
    load("motion = 0\n[screen\nvolume = 40\n");
    EXPECT_EQ(get("QUIL_MOTION"), "0") << "the lines around an unusable one read as written";
    // Builds the input map once more from a store without bindings, so that no binding of the
    // cases stays in effect for later tests.
    input_map_configure();
}

// The lines of a load that mention quil.ini or the environment, without the log's prefix.
std::vector<std::string> cfg_lines(const std::string& err) {
    // Keeps the lines that begin with "cfg: " once the logger's mark is cut off; lines from the
    // input map or other readers are left out.
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = err.find('\n', at)) != std::string::npos; at = nl + 1) {
        std::string l = err.substr(at, nl - at);
        if (l.rfind("[host] ", 0) == 0) l = l.substr(7);
        if (l.rfind("cfg: ", 0) == 0) lines.push_back(l);
    }
    return lines;
}

// Keys the menu reads stay read whatever the bad lines before them: unknown and cheat keys keep
// room for every known key, and a line without a key is logged like any other bad line.
TEST_F(cfg, AGoodKeyIsNeverLostToBadLines) {
    // 1200 keys that no table entry describes come first, more than twice what the table can hold,
    // and the two settings that matter come after them. Read in plain order, the unknown keys
    // would use up the room.
    std::string text;
    for (int i = 0; i < 600; i++) text += "unknown_" + std::to_string(i) + " = 1\n";
    for (int i = 0; i < 600; i++) text += "cheat_code_" + std::to_string(i) + " = 1\n";
    text += "perf_overlay = fps\n = 4\nQUIL_ = 3\ntr9_=2\nvolume = 40\n";
    testing::internal::CaptureStderr();
    load(text);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(get("QUIL_PERF_OVERLAY"), "fps") << err;
    EXPECT_EQ(get("QUIL_VOLUME"), "40");
    EXPECT_EQ(get("QUIL_UNKNOWN_0"), "1") << "unknown keys are kept while there is room";
    EXPECT_EQ(get("QUIL_CHEAT_CODE_599"), "<null>");
    // 600 unknown keys less the 20 logged one by one leave 580. The cheat lines are not part of
    // the number.
    EXPECT_NE(err.find("cfg: quil.ini: 580 more lines with an unknown key (not logged one by one)"), std::string::npos)
        << err;
    EXPECT_NE(err.find("is not kept: the settings table is full"), std::string::npos) << err;
    for (const char* line : {"cfg: quil.ini line 1202: '' is not a key (1 to 127 letters, digits and '_')",
                             "cfg: quil.ini line 1203: 'QUIL_' is not a key (1 to 127 letters, digits and '_')",
                             "cfg: quil.ini line 1204: 'tr9_' is not a key (1 to 127 letters, digits and '_')"})
        EXPECT_NE(err.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << err;
    // Every known key still has room.
    for (int i = 0; i < cfg_known_count(); i++) cfg_set((std::string("QUIL_") + cfg_known_at(i)).c_str(), "x");
    // Since all 216 known keys must fit into 512 entries, at most 296 unknown and cheat keys can
    // have been kept. cfg_file_value reads the store without the environment, and the value "x" is
    // stored even where the setting could not use it.
    for (int i = 0; i < cfg_known_count(); i++) {
        int line;
        const char* v = cfg_file_value((std::string("QUIL_") + cfg_known_at(i)).c_str(), &line);
        EXPECT_STREQ(v ? v : "<null>", "x") << cfg_known_at(i);
    }
}

// A settings variable is read as the same value in the settings file would be: one that cannot be
// used leaves the key to the file (or the default), one outside its range is brought to its end;
// each gets a line naming the variable that is set.
TEST_F(cfg, EnvironmentValuesAreCheckedAsTheFilesAre) {
    // from_env tells the outcomes apart. It is 0 where the variable was refused and the file or
    // default is read, and 1 where the variable is used, even when it was moved to the end of its
    // range as with 150 becoming 100.
    struct Case {
        const char* env;    // NAME=value
        const char* file;   // the settings file
        const char* line;   // the line logged about the variable, or nullptr
        const char* name;   // read afterwards
        const char* value;  // what it reads
        int from_env;       // cfg_from_env of it
    } cases[] = {
        {"QUIL_VK_PRESENT=sometimes", "# none\n",
         "cfg: QUIL_VK_PRESENT=sometimes is not one of mailbox, fifo, immediate: the default mailbox is used",
         "QUIL_VK_PRESENT", "mailbox", 0},
        {"TR9_VK_PRESENT=sometimes", "[display]\nvk_present = fifo\n",
         "cfg: TR9_VK_PRESENT=sometimes is not one of mailbox, fifo, immediate: 'fifo' of quil.ini line 2 is used",
         "QUIL_VK_PRESENT", "fifo", 0},
        {"QUIL_VOLUME=150", "# none\n", "cfg: QUIL_VOLUME=150 is outside 0..100: 100 is used", "QUIL_VOLUME", "100", 1},
        {"QVZ_RUMBLE_CURVE=0.1", "# none\n", "cfg: QVZ_RUMBLE_CURVE=0.1 is outside 0.2..1.5: 0.2 is used",
         "QUIL_RUMBLE_CURVE",
         "0.2", 1},
        {"QUIL_DEVICE_PROFILE=bogus", "# none\n",
         "cfg: QUIL_DEVICE_PROFILE=bogus is not one of auto, desktop, deck: desktop is used", "QUIL_DEVICE_PROFILE",
         "desktop", 1},
        {"QUIL_GPU_INDEX=abc", "gpu_index = 1\n",
         "cfg: QUIL_GPU_INDEX=abc is not a whole number from 0 on: '1' of quil.ini line 1 is used", "QUIL_GPU_INDEX",
         "1", 0},
        {"QUIL_WINDOW_SIZE=0x0", "# none\n",
         "cfg: QUIL_WINDOW_SIZE=0x0 is not <width>x<height> in 640x360..7680x4320: the default 1920x1080 is used",
         "QUIL_WINDOW_SIZE", "1920x1080", 0},
        {"QUIL_FPS60=2", "# none\n", "cfg: QUIL_FPS60=2 is not one of 0, 1: the default 1 is used", "QUIL_FPS60", "1",
         0},
        {"QUIL_LSTICK_DEADZONE=wide", "# none\n",
         "cfg: QUIL_LSTICK_DEADZONE=wide is not a number in 0..50: it stays unset", "QUIL_LSTICK_DEADZONE", "", 0},
        {"TR9_UPSCALER=bilinear", "upscaler = fsr\n",
         "cfg: TR9_UPSCALER is set in the environment and overrides INI", "QUIL_UPSCALER", "bilinear", 1},
        {"QUIL_FPS_LIMIT=75", "# none\n", nullptr, "QUIL_FPS_LIMIT", "75", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        const std::string env(c.env), name = env.substr(0, env.find('='));
        // The file is loaded before the variable is set and before the capture, so the captured
        // text comes from cfg_report_env alone.
        load(c.file);
        plat_setenv(name.c_str(), env.substr(name.size() + 1).c_str());
        cfg_test_reset_profile();
        testing::internal::CaptureStderr();
        cfg_report_env(path("ini").c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        std::string want = c.line ? c.line : "";
        // INI in an expected line stands for the path of the settings file, which is not known
        // until SetUp has made the folder.
        if (want.find("INI") != std::string::npos) want.replace(want.find("INI"), 3, path("ini"));
        EXPECT_EQ(cfg_lines(err), c.line ? std::vector<std::string>{want} : std::vector<std::string>{}) << err;
        EXPECT_STREQ(cfg_value(c.name), c.value);
        EXPECT_EQ(cfg_from_env(c.name), c.from_env);
        // As in SetUp, the profile variable goes back to desktop while the others are removed.
        plat_setenv(name.c_str(), name == "QUIL_DEVICE_PROFILE" ? "desktop" : nullptr);
        cfg_test_reset_profile();
    }
}

// Each line about a setting's value names where the value came from (quil.ini line N, or the
// variable set in the environment) and what is used; the readers of the frame limit, the output
// size, the trace items and the bindings say so too. A variable that its reader cannot use leaves
// the file's line in effect, as for every setting, and no line says that it overrides the file; a
// binding variable that names nothing likewise.
TEST_F(cfg, EachSettingsLineNamesWhereItsValueCameFromAndWhatIsUsed) {
    // The item list as the trace messages print it, shared by several expected lines. Its order
    // matches the bits checked below: fs is the fourth item, 1 << 3 = 0x8, and gfx the fifth, 1 <<
    // 4 = 0x10.
    const char* const items = "(svc, host, ipc, fs, gfx, perf, sched, audio, present, all)";
    const std::string skipped = std::string(items) + ", skipped";
    struct Case {
        const char* file;
        const char* env;    // NAME=value, or nullptr
        const char* key;    // the lines mentioning it (in any case) are the case's
        // In the order they are logged: a complaint about the variable comes from cfg_report_env,
        // and one about the file's value follows from the reader of that setting. With 29 in the
        // variable and "slow" in the file both appear, and the limit ends at 60.
        std::vector<std::string> lines;
        // For output_res the two fallbacks differ: an unusable value in the file gives 1920x1080,
        // while an unusable variable with nothing in the file leaves the default 1280x720.
        const char* used;   // what the reader then uses (the limit shown, the size, the trace bits), or ""
    } cases[] = {
        {"[frame rate]\nfps_limit = fast\n", nullptr, "fps_limit",
         {"frame rate: quil.ini line 2: fps_limit = 'fast' is not 30..360 or display; 60"}, "60"},
        {"# none\n", "QUIL_FPS_LIMIT=fast", "fps_limit",
         {"cfg: QUIL_FPS_LIMIT=fast is not 30..360 or display: the default 60 is used"}, "60"},
        {"[frame rate]\nfps_limit = 45\n", "QUIL_FPS_LIMIT=fast", "fps_limit",
         {"cfg: QUIL_FPS_LIMIT=fast is not 30..360 or display: '45' of quil.ini line 2 is used"}, "45"},
        {"[frame rate]\nfps_limit = slow\n", "QUIL_FPS_LIMIT=29", "fps_limit",
         {"cfg: QUIL_FPS_LIMIT=29 is not 30..360 or display: 'slow' of quil.ini line 2 is read, which is not "
          "30..360 or display either",
          "frame rate: quil.ini line 2: fps_limit = 'slow' is not 30..360 or display; 60"},
         "60"},
        {"[display]\noutput_res = big\n", nullptr, "output_res",
         {"resolution: quil.ini line 2: output_res = 'big' is not <width>x<height> in 640x360..7680x4320; 1920x1080"},
         "1920x1080"},
        {"# none\n", "QUIL_OUTPUT_RES=big", "output_res",
         {"cfg: QUIL_OUTPUT_RES=big is not <width>x<height> in 640x360..7680x4320: the default 1280x720 is used"},
         "1280x720"},
        {"[display]\noutput_res = 2560x1440\n", "QUIL_OUTPUT_RES=2560x1440x", "output_res",
         {"cfg: QUIL_OUTPUT_RES=2560x1440x is not <width>x<height> in 640x360..7680x4320: '2560x1440' of quil.ini "
          "line 2 is used"},
         "2560x1440"},
        {"trace = fs,bogus\n", nullptr, "trace", {"quil.ini line 1: trace: unknown item 'bogus' " + skipped}, "0x8"},
        {"trace = bogus, fs\n", nullptr, "trace", {"quil.ini line 1: trace: unknown item 'bogus' " + skipped}, "0x8"},
        {"# none\n", "QUIL_TRACE=fs,bogus", "trace", {"QUIL_TRACE: unknown item 'bogus' " + skipped}, "0x8"},
        {"# none\n", "QUIL_TRACE=fss", "trace",
         {std::string("cfg: QUIL_TRACE=fss names no trace item ") + items + ": it stays unset"}, "0"},
        {"trace = gfx\n", "QUIL_TRACE=bogus", "trace",
         {std::string("cfg: QUIL_TRACE=bogus names no trace item ") + items + ": 'gfx' of quil.ini line 1 is used"},
         "0x10"},
        {"[input]\nbind_a = key:k\n", "QUIL_BIND_A=nosuchkey", "bind_a",
         {"input: QUIL_BIND_A = 'nosuchkey' names no key or pad button (ignoring 'nosuchkey'): the binding of quil.ini "
          "line 2 is used"},
         ""},
        {"[input]\nbind_a = key:k\n", "QUIL_BIND_A=space", "bind_a",
         {"input: QUIL_BIND_A = space; it overrides quil.ini line 2"}, ""},
        {"[input]\nbind_a = key:k\n", nullptr, "bind_a", {"input: quil.ini line 2: bind_a = key:k"}, ""},
        {"upscaler = fsr\n", "QUIL_UPSCALER=bilinear", "upscaler",
         {"cfg: QUIL_UPSCALER is set in the environment and overrides INI"}, ""},
        {"bind_skip = 1\n", "QUIL_BIND_SKIP=0", "bind_skip",
         {"cfg: QUIL_BIND_SKIP is set in the environment and overrides INI"}, ""},
    };
    // The game's table of output sizes, which the output size is applied to.
    const uint64_t page = (uint64_t)(uintptr_t)plat_mem_alloc(4096);
    ASSERT_NE(page, 0u);
    // Width and height of the two sizes the table starts with, as four 32-bit numbers in a row.
    const uint32_t console[4] = {1920, 1080, 1280, 720};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + (c.env ? c.env : "(no variable)"));
        load(c.file);
        // All cases share this page, so it is made writable and filled with the starting sizes
        // again before each one; otherwise a case would apply its size on top of the one before.
        ASSERT_TRUE(plat_mem_protect(page, 4096, PLAT_PROT_RW));
        memcpy((void*)(uintptr_t)page, console, sizeof console);
        std::string name;
        if (c.env) {
            name = std::string(c.env).substr(0, std::string(c.env).find('='));
            plat_setenv(name.c_str(), std::string(c.env).substr(name.size() + 1).c_str());
        }
        testing::internal::CaptureStderr();
        cfg_report_env(path("ini").c_str());
        // The frame limit and the output size are held outside the settings store, so both are
        // reset before they are worked out again; without that a case could see the result of the
        // last one.
        frame_rate_test_reset();
        frame_limit_live();
        res_test_reset();
        res_apply_at(page);
        uint32_t out[2], scene[2];
        res_sizes(out, scene);
        parse_trace();
        input_map_configure();
        const std::string err = testing::internal::GetCapturedStderr();
        // Removed before the checks, so that a failure below cannot carry the variable into the
        // next case. The sizes in out and the trace bits have been stored by then.
        if (c.env) plat_setenv(name.c_str(), nullptr);
        std::vector<std::string> lines;
        for (size_t at = 0, nl; (nl = err.find('\n', at)) != std::string::npos; at = nl + 1) {
            std::string l = err.substr(at, nl - at), lower = l;
            if (l.rfind("[host] ", 0) == 0) l = l.substr(7);
            // Searches in a lower-case copy because file lines name the key as fps_limit and
            // variable lines as QUIL_FPS_LIMIT; the original line is what gets compared. The cast
            // keeps bytes above 127 from reaching tolower as negative numbers.
            for (char& ch : lower) ch = (char)tolower((unsigned char)ch);
            if (lower.find(c.key) != std::string::npos) lines.push_back(l);
        }
        std::vector<std::string> want = c.lines;
        for (std::string& w : want)
            if (w.find("INI") != std::string::npos) w.replace(w.find("INI"), 3, path("ini"));
        EXPECT_EQ(lines, want) << err;
        // Stays empty for keys whose result is not read here, and matches the "" of those cases.
        // With %#x a trace value of 0 prints as "0" and not "0x0", which is why the unset trace
        // case expects "0".
        char used[64] = "";
        if (!strcmp(c.key, "fps_limit"))
            snprintf(used, sizeof used, "%g", frame_step_limit_hz());
        else if (!strcmp(c.key, "output_res"))
            snprintf(used, sizeof used, "%ux%u", out[0], out[1]);
        else if (!strcmp(c.key, "trace"))
            snprintf(used, sizeof used, "%#x", rt_trace.load());
        EXPECT_STREQ(used, c.used);
    }
    // Tracing, frame limit, output size and bindings outlive the fixture, which resets none of
    // them, so they are put back by hand for the tests that follow.
    rt_trace = 0;
    frame_rate_test_reset();
    res_test_reset();
    load("# none\n");
    input_map_configure();
}

// A file of many bad lines logs the first 20 of each kind and then how many more there were.
TEST_F(cfg, ManyBadLinesLogTheFirstOfEachKindThenACount) {
    // 200000 rounds of four bad lines, each of another kind. The first 20 of a kind are logged, so
    // the closing count for each is 200000 - 20 = 199980.
    constexpr int kEach = 200000;
    std::string text;
    // A round is 41 characters and 56 are reserved for it, so the text is built without growing
    // the string again and again.
    text.reserve(kEach * 4 * 14);
    for (int i = 0; i < kEach; i++) text += "no equals\nfoo_bar = 1\nvolume = x\n[screen\n";
    testing::internal::CaptureStderr();
    load(text);
    const std::string err = testing::internal::GetCapturedStderr();
    // Bounds the whole log, which also catches a message of some fifth kind that the counts below
    // would not look for.
    EXPECT_LT(err.size(), 16000u) << "a log of " << err.size() << " bytes";
    auto count = [&](const std::string& what) {
        int n = 0;
        for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) n++;
        return n;
    };
    EXPECT_EQ(count("no '=' in 'no equals'"), 20);
    EXPECT_EQ(count("unknown key 'FOO_BAR'"), 20);
    EXPECT_EQ(count("volume = 'x' is not a number in 0..100"), 20);
    EXPECT_EQ(count("section header '[screen' has no ']'"), 20);
    EXPECT_EQ(count("cfg: quil.ini: 199980 more lines without '=', ignored (not logged one by one)"), 1) << err;
    EXPECT_EQ(count("cfg: quil.ini: 199980 more lines with an unknown key (not logged one by one)"), 1) << err;
    EXPECT_EQ(count("cfg: quil.ini: 199980 more lines with a value that cannot be used (not logged one by one)"), 1)
        << err;
    EXPECT_EQ(count("cfg: quil.ini: 199980 more lines with a section header that has no ']' (not logged one by one)"),
              1)
        << err;
    // Suppressing the log must not change the reading: the unknown key is still stored, while
    // volume stays unset because none of its lines had a usable value.
    EXPECT_EQ(get("QUIL_FOO_BAR"), "1");
    EXPECT_EQ(get("QUIL_VOLUME"), "<null>");
}

// Expects the store's entries first and the environment's after them. A key set in both places is
// reported twice, here VOLUME with 40 and then 70, and a key that was reset, FPS60, not at all.
// Names come without their prefix.
TEST_F(cfg, EachActiveReportsFileThenEnvironment) {
    load("volume = 40\nfps60 = 0\n");
    const char* fps[] = {"FPS60"};
    cfg_reset(fps, 1);
    cfg_set("QUIL_RUMBLE", "0");
    plat_setenv("QUIL_VOLUME", "70");
    plat_setenv("TR9_MOTION", "1");
    std::vector<std::tuple<std::string, std::string, int>> seen;
    // The callback is a plain function pointer, so the lambda captures nothing and reaches the
    // result list through ctx.
    cfg_each_active(
        [](const char* key, const char* value, int from_env, void* ctx) {
            auto* out = (std::vector<std::tuple<std::string, std::string, int>>*)ctx;
            // Ignores other keys, since SetUp leaves QUIL_DEVICE_PROFILE in the environment and it
            // would be reported as well.
            for (const char* k : {"VOLUME", "FPS60", "RUMBLE", "MOTION"})
                if (strcmp(key, k) == 0) out->emplace_back(key, value, from_env);
        },
        &seen);
    std::vector<std::tuple<std::string, std::string, int>> want = {
        {"VOLUME", "40", 0}, {"RUMBLE", "0", 0}, {"MOTION", "1", 1}, {"VOLUME", "70", 1}};
    EXPECT_EQ(seen, want);
}

// Three threads read without any lock of their own while this one changes a value 20000 times and
// adds 300 keys, so both the overwriting of an entry and the growth of the table happen under the
// readers.
TEST_F(cfg, ReadersRunWhileAWriterChangesTheStore) {
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; r++)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const char* v = cfg_get("QUIL_VOLUME");
                // Null is accepted, as the readers may start before the first set. Anything else
                // must be one of the two complete values; a mixed or released text counts as bad.
                if (v && strcmp(v, "10") != 0 && strcmp(v, "20") != 0) bad++;
                for (int i = 0; i < 300; i += 37) {
                    std::string name = "QUIL_KEY_" + std::to_string(i);
                    const char* k = cfg_get(name.c_str());
                    // Each of these keys holds its own number, so a reader that was given another
                    // key's entry, or one whose value was not there yet, would notice.
                    if (k && std::to_string(i) != k) bad++;
                }
            }
        });
    for (int i = 0; i < 20000; i++) {
        // The new keys are added in the first 300 rounds, interleaved with changes of the volume;
        // with it they make 301 entries, well below the limit of 512.
        cfg_set("QUIL_VOLUME", i % 2 ? "10" : "20");
        if (i < 300) cfg_set(("QUIL_KEY_" + std::to_string(i)).c_str(), std::to_string(i).c_str());
    }
    stop = true;
    // Joined before the counter is read and before the atomics go out of scope, since the threads
    // refer to them.
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(cfg, ProbeRunsClean) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Runs the probe inside the test process. regex_match below covers the whole output, so a
    // single extra line, or a count of 0 checks, fails the test.
    int r = probe_cfg();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, 0) << out << err;
    // Every check runs, the rumble curve's too: nothing is skipped.
    EXPECT_TRUE(std::regex_match(out, std::regex("probe-cfg: passed \\([1-9][0-9]* checks\\)\n"))) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}

// The probe mode of the executable, run from a copy in a private folder so that its files do
// not meet those of other runs.
TEST_F(cfg, ProbeModeOfTheExecutable) {
    const std::string exe = path("quil");
    // QUIL_EXE is a macro that has to hold the path of the built program. The copy keeps the files
    // the probe makes beside the executable within the fixture's folder, where TearDown removes
    // them.
    fs::copy_file(QUIL_EXE, exe);
    RunOptions o;
    o.env = {"QUIL_DEVICE_PROFILE=desktop"};
    const ProgramRun r = run_program(exe, {"--probe-cfg"}, o);
    const std::string& text = r.out;
    EXPECT_EQ(r.code, 0) << text;
    // regex_search and not regex_match, as the program may print other lines first; the end anchor
    // still demands that the summary is the last one.
    EXPECT_TRUE(std::regex_search(text, std::regex("(^|\n)probe-cfg: passed \\([1-9][0-9]* checks\\)\n$")))
        << text;
    // The probe has to remove its own settings file. This is checked before TearDown, which would
    // delete it together with the folder.
    EXPECT_FALSE(fs::exists(path("cfg-probe.ini")));
}

}  // namespace
