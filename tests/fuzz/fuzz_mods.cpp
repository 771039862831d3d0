// The mods folder: the input describes a small folder tree below the mods folder, which the RomFS
// start-up scans (mods, their RomFS files as overlays, add-on content, ExeFS patches against the
// status file), and then the cheat list reads the enabled mods' cheat files. Nothing may fault,
// and links are never followed: every mod is a real folder, and no folder or file the scan took
// lies behind a link.
//
// The input is lines of "KIND ARG[ DATA]", where a backslash escapes the next character (\n, \t,
// \r, \s for a blank, \xHH, or itself) and ARG ends at the first unescaped blank:
//   d PATH          a folder              f PATH DATA     a file
//   l PATH TARGET   a symbolic link       o TEXT          QUIL_MODS_ORDER
//   x TEXT          QUIL_MODS_DISABLED    s TEXT          the ExeFS status file
//   c TEXT          the cheats status file
// PATH is below the mods folder, its empty, "." and ".." parts dropped.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "runtime/fs/romfs.h"
#include "runtime/core/cfg.h"
#include "runtime/core/entry.h"
#include "runtime/fs/cheats.h"
#include "runtime/fs/mods.h"
#include "runtime/loader/loader.h"
#include "tests/fuzz/fuzz_util.h"
#include "tests/fuzz/romfs_fixture.h"

namespace {

std::string g_dir, g_mods, g_exefs_status, g_cheats_status;
FuzzRomfs* g_romfs;
RtLoaded g_main;

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        if (c == 'n') out += '\n';
        else if (c == 't') out += '\t';
        else if (c == 'r') out += '\r';
        else if (c == 's') out += ' ';
        else if (c == 'x' && i + 2 < s.size() && isxdigit((unsigned char)s[i + 1]) && isxdigit((unsigned char)s[i + 2])) {
            out += (char)strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// ARG up to the first unescaped blank, and the rest after that blank.
void split(const std::string& s, std::string* arg, std::string* rest) {
    size_t i = 0;
    while (i < s.size() && s[i] != ' ') i += s[i] == '\\' ? 2 : 1;
    *arg = unescape(s.substr(0, i < s.size() ? i : s.size()));
    *rest = i < s.size() ? s.substr(i + 1) : "";
}

// The host path of PATH below the mods folder; empty when nothing is left of it.
std::string host_path(const std::string& path) {
    std::string out;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        if (!part.empty() && part != "." && part != ".." && part.find('\0') == std::string::npos) out += "/" + part;
        at = end + 1;
    }
    return out.empty() || out.size() > 1500 ? "" : g_mods + out;
}

void make_parents(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
}

void write_file(const std::string& path, const std::string& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

void build_tree(const uint8_t* data, size_t size) {
    std::string order, disabled, exefs_status, cheats_status;
    const std::string text((const char*)data, size);
    for (size_t at = 0; at < text.size();) {
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos) eol = text.size();
        const std::string line = text.substr(at, eol - at);
        at = eol + 1;
        if (line.size() < 2 || line[1] != ' ') continue;
        std::string arg, rest;
        split(line.substr(2), &arg, &rest);
        const std::string whole = unescape(line.substr(2));
        switch (line[0]) {
        case 'o': order = whole; break;
        case 'x': disabled = whole; break;
        case 's': exefs_status += whole + "\n"; break;
        case 'c': cheats_status += whole + "\n"; break;
        case 'd':
        case 'f':
        case 'l': {
            const std::string p = host_path(arg);
            if (p.empty()) break;
            make_parents(p);
            if (line[0] == 'd') {
                std::error_code ec;
                std::filesystem::create_directories(p, ec);
            } else if (line[0] == 'f') {
                write_file(p, unescape(rest));
            } else if (symlink(unescape(rest).c_str(), p.c_str()) != 0) {
                // An existing name stays as it is.
            }
            break;
        }
        default: break;
        }
    }
    cfg_set("QUIL_MODS_ORDER", order.c_str());
    cfg_set("QUIL_MODS_DISABLED", disabled.c_str());
    write_file(g_exefs_status, exefs_status);
    write_file(g_cheats_status, cheats_status);
}

// Well-formed UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = (unsigned char)s[i];
        const int extra = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
        if (extra < 0 || s.size() - i <= (size_t)extra) return false;
        uint32_t cp = extra ? c & (0x3f >> extra) : c;
        for (int k = 1; k <= extra; k++) {
            const unsigned char d = (unsigned char)s[i + k];
            if ((d & 0xc0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3f);
        }
        static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += extra + 1;
    }
    return true;
}

bool is_link(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// 1 when path lies below the mods folder and no part of it after the mods folder is a link.
bool inside_without_links(const std::string& path) {
    if (path.compare(0, g_mods.size() + 1, g_mods + "/") != 0) return false;
    for (size_t at = g_mods.size() + 1; at <= path.size(); at++)
        if (at == path.size() || path[at] == '/')
            if (is_link(path.substr(0, at))) return false;
    return true;
}

void check_scan() {
    // The mods are the real folders at the top with names the platform lists (UTF-8), at most
    // MODS_MAX of them, each once.
    std::set<std::string> top;
    if (DIR* d = opendir(g_mods.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            struct stat st;
            if (name == "." || name == ".." || lstat((g_mods + "/" + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
            if (name.size() < sizeof(ModInfo{}.name) && utf8(name)) top.insert(name);
        }
        closedir(d);
    }
    FUZZ_CHECK(mods_count() == (int)std::min<size_t>(top.size(), MODS_MAX));
    std::set<std::string> seen;
    for (int i = 0; i < mods_count(); i++) {
        const ModInfo* m = mods_at(i);
        FUZZ_CHECK(top.count(m->name) && seen.insert(m->name).second);
        for (const char* folder : {m->romfs, m->exefs, m->cheats})
            if (*folder) FUZZ_CHECK(inside_without_links(folder));
        FUZZ_CHECK(m->naoc >= 0 && m->naoc <= MOD_AOC_MAX);
        for (int k = 0; k < m->naoc; k++) FUZZ_CHECK(inside_without_links(m->aoc[k].root));
    }
    for (uint64_t k = 0; k < romfs_overlay_count(); k++) {
        const char* host = nullptr;
        const char* name = romfs_overlay(k, &host, nullptr, nullptr);
        FUZZ_CHECK(name && romfs_is_path(name) && inside_without_links(host));
    }
    FUZZ_CHECK(cheats_count() <= CHEATS_MAX);
    for (int i = 0; i < cheats_count(); i++) {
        const Cheat* c = cheats_at(i);
        FUZZ_CHECK(c->info.name && c->info.mod && c->n <= CHEAT_WORDS_MAX && (c->n == 0 || c->words));
        FUZZ_CHECK(strncmp(c->info.key, "QUIL_CHEAT_", 11) == 0 && strlen(c->info.key) == 19);
    }
    // The menu's changes rewrite the order lists.
    if (mods_count() > 1) mods_move(0, 1);
    if (mods_count() > 0) mods_set_enabled(0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rt_log_off();
    g_dir = fuzz_temp_dir("mods");
    g_mods = g_dir + "/mods";
    g_exefs_status = g_dir + "/exefs.status";
    g_cheats_status = g_dir + "/cheats.status";
    static FuzzRomfs romfs(g_dir);
    g_romfs = &romfs;
    // main's build id (its cheat file is ABABABABABABABAB.txt): 20 bytes of 0xab.
    std::string head(96, '\0');
    memcpy(&head[0], "NSO0", 4);
    for (int i = 0; i < 20; i++) head[64 + i] = (char)0xab;
    std::filesystem::create_directories(g_dir + "/exefs");
    write_file(g_dir + "/exefs/main", head);
    static std::string exefs = g_dir + "/exefs";
    rt_config()->exefs = exefs.c_str();
    g_main = {"main", 0x7000000000ull, 0x818000, 0x1000, 0x8000, 0, 0, 0, 0};
    cheats_test_main(&g_main);
    mods_test_status_file(g_exefs_status.c_str());
    cheats_test_status_file(g_cheats_status.c_str());
    cfg_set("QUIL_MODS_DIR", g_mods.c_str());
    fuzz_catch_fatal();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_remove_tree(g_mods.c_str());
    FUZZ_CHECK(mkdir(g_mods.c_str(), 0755) == 0);
    build_tree(data, size);
    g_romfs->use();
    if (!fuzz_stopped([] {
            fs_init();
            cheats_init();
        }))
        check_scan();
    cheats_test_reset();
    romfs_test_reset();
    mods_test_reset();
    return 0;
}
