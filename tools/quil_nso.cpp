// quil_nso: builds the embedded module set and turns a game configuration into the build
// configuration's values.
//
//   quil_nso embedded OUTDIR   writes OUTDIR/exefs/{main,subsdk0,sdk,main.npdm}, OUTDIR/embedded.cfg
//                              (the set's configuration) and OUTDIR/embedded_images.cpp
//   quil_nso config CFG OUT    writes the C++ values of the configuration text CFG to OUT
//
// Configuration text: '#' starts a comment; the lines are
//   exefs FILE SHA256
//   module NAME relative N abs64 N glob_dat N jump_slot N sym_import N sym_own N imports N
//          to N,N,... weak N init_off N init_array N        (one line; numbers decimal or 0x hex)
//   romfs index_sha256 SHA256 count N image_size N image_sha256 SHA256 [heapdef PATH]
//   boot [nvn N] [checkpoint N]
// exactly one romfs line (tools/romfs_build prints it for a RomFS; quil --config-lines prints the
// exefs and module lines of an ExeFS folder); keys in any order. The boot line is optional: the
// offsets in main of the return addresses of the game's first nvnBootstrapLoader call and of its
// SetFocusHandlingMode call, which the boot check expects (0x2931bc and 0 when not given, the
// supported game's first and "not known"); a --boot that stops there prints the value to give.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform_modules/embedded_set.h"
#include "tools/embedded_set.h"
#include "runtime/fs/romfs_image.h"

namespace {

void write_file(const std::string& path, const void* data, size_t n) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write((const char*)data, (std::streamsize)n);
    if (!f) throw std::runtime_error("cannot write " + path);
}

void write_text(const std::string& path, const std::string& text) { write_file(path, text.data(), text.size()); }

std::string c_bytes(const std::vector<uint8_t>& b) {
    std::string s;
    char t[8];
    for (size_t i = 0; i < b.size(); i++) {
        snprintf(t, sizeof t, "%u,", b[i]);
        s += t;
        if (i % 24 == 23) s += '\n';
    }
    return s;
}

const char* const kModuleKeys[] = {"relative", "abs64", "glob_dat", "jump_slot", "sym_import", "sym_own",
                                   "imports", "to", "weak", "init_off", "init_array"};

struct ModuleRow {
    std::string name;
    std::map<std::string, std::string> v;
};

struct Config {
    std::vector<std::pair<std::string, std::string>> exefs;
    std::vector<ModuleRow> modules;
    std::map<std::string, std::string> romfs;   // empty until the romfs line
    bool boot_seen = false;
    unsigned long long boot_nvn = 0x2931bc, boot_checkpoint = 0;
};

unsigned long long number(const std::string& s);

const char* const kRomfsKeys[] = {"index_sha256", "count", "image_size", "image_sha256", "heapdef"};

// A text that goes into the generated C++ string literals as it stands: no quote, backslash or
// control character.
bool plain(const std::string& s) {
    return std::none_of(s.begin(), s.end(),
                        [](char ch) { return ch == '"' || ch == '\\' || (unsigned char)ch < 0x20; });
}

std::string config_text(const EmbeddedSet& s, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
    std::ostringstream o;
    o << "# The embedded module set, as tools/quil_nso writes it.\n";
    std::map<std::string, std::string> d;
    for (auto& [name, bytes] : files) d[name] = nso::sha256_hex(bytes);
    for (const char* f : {"main", "main.npdm", "sdk", "subsdk0"}) o << "exefs " << f << " " << d.at(f) << "\n";
    std::vector<const nso::Writer*> mods;
    for (auto& m : s.mods) mods.push_back(m.get());
    for (const nso::Expect& e : nso::expect(s.names, mods)) {
        o << "module " << e.name << " relative " << e.kinds[0] << " abs64 " << e.kinds[1] << " glob_dat " << e.kinds[2]
          << " jump_slot " << e.kinds[3] << " sym_import " << e.sym_import << " sym_own " << e.sym_own << " imports "
          << e.imports << " to ";
        for (size_t j = 0; j < e.to.size(); j++) o << (j ? "," : "") << e.to[j];
        o << " weak " << e.weak << " init_off 0x" << std::hex << e.init_off << std::dec << " init_array " << e.init_array
          << "\n";
    }
    o << "# The first NVN call comes from the set's own call site.\n"
      << "boot nvn 0x" << std::hex << emb::kMainNvnBootstrapReturn << std::dec << " checkpoint 0\n";
    o << "# No RomFS of its own: the index of no files and an empty romfs.bin.\n"
      << "romfs index_sha256 " << romfs_build_sha256(romfs_build_index({})) << " count 0 image_size 0 image_sha256 "
      << romfs_build_sha256("") << "\n";
    return o.str();
}

int embedded(const std::string& out) {
    EmbeddedSet s = embedded_set();
    mkdir(out.c_str(), 0755);
    mkdir((out + "/exefs").c_str(), 0755);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (size_t i = 0; i < s.mods.size(); i++) files.push_back({s.names[i], s.mods[i]->build()});
    files.push_back({"main.npdm", s.npdm});
    std::string cpp =
        "// Generated by quil_nso from tools/embedded_set.cpp: the embedded ExeFS files.\n"
        "#include \"runtime/loader/build_config.h\"\n\nnamespace {\n";
    for (size_t i = 0; i < files.size(); i++) {
        write_file(out + "/exefs/" + files[i].first, files[i].second.data(), files[i].second.size());
        cpp += "const uint8_t file" + std::to_string(i) + "[] = {\n" + c_bytes(files[i].second) + "};\n";
    }
    cpp += "}  // namespace\n\nextern const RtEmbeddedFile rt_embedded_exefs[] = {\n";
    for (size_t i = 0; i < files.size(); i++)
        cpp += "    {\"" + files[i].first + "\", file" + std::to_string(i) + ", sizeof file" + std::to_string(i) + "},\n";
    cpp += "};\nextern const int rt_embedded_exefs_count = " + std::to_string(files.size()) + ";\n";
    write_text(out + "/embedded_images.cpp", cpp);
    write_text(out + "/embedded.cfg", config_text(s, files));
    return 0;
}

Config parse_config(const std::string& path) {
    std::ifstream f(path);
    if (!f) throw std::runtime_error("cannot read " + path);
    Config c;
    std::string line;
    for (int no = 1; std::getline(f, line); no++) {
        auto fail = [&](const std::string& why) { throw std::runtime_error(path + ":" + std::to_string(no) + ": " + why); };
        line = line.substr(0, line.find('#'));
        std::istringstream in(line);
        std::vector<std::string> t;
        for (std::string w; in >> w;) t.push_back(w);
        if (t.empty()) continue;
        auto digest = [&](std::string d) {
            if (d.size() != 64) fail("a SHA-256 has 64 hexadecimal digits");
            for (char& ch : d) {
                if (!isxdigit((unsigned char)ch)) fail("a SHA-256 has 64 hexadecimal digits");
                ch = (char)tolower((unsigned char)ch);
            }
            return d;
        };
        if (t[0] == "exefs") {
            if (t.size() != 3) fail("expected: exefs FILE SHA256");
            if (!plain(t[1])) fail("exefs FILE is a plain file name such as main.npdm");
            c.exefs.push_back({t[1], digest(t[2])});
        } else if (t[0] == "romfs") {
            if (!c.romfs.empty()) fail("a second romfs line");
            if (t.size() % 2 == 0) fail("expected: romfs and every key with its value");
            for (size_t i = 1; i + 1 < t.size(); i += 2) {
                if (std::find(std::begin(kRomfsKeys), std::end(kRomfsKeys), t[i]) == std::end(kRomfsKeys))
                    fail("unknown romfs key '" + t[i] + "'");
                if (!c.romfs.emplace(t[i], t[i + 1]).second) fail("romfs key " + t[i] + " given twice");
            }
            for (int i = 0; i < 4; i++)
                if (!c.romfs.count(kRomfsKeys[i])) fail(std::string("romfs line without ") + kRomfsKeys[i]);
            for (const char* k : {"index_sha256", "image_sha256"}) c.romfs[k] = digest(c.romfs[k]);
            for (const char* k : {"count", "image_size"}) {
                std::string& v = c.romfs[k];
                errno = 0;
                unsigned long long n = strtoull(v.c_str(), nullptr, 10);
                if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || errno)
                    fail(std::string("romfs ") + k + " is a decimal number below 2^64");
                v = std::to_string(n);
            }
            const std::string& heapdef = c.romfs["heapdef"];
            if (!heapdef.empty() && (!romfs_build_path_ok(heapdef) || !plain(heapdef)))
                fail("romfs heapdef is a RomFS path such as data/heap.xml");
        } else if (t[0] == "module") {
            if (t.size() != 2 + 2 * (sizeof kModuleKeys / sizeof kModuleKeys[0])) fail("expected: module NAME and every key with its value");
            if (!plain(t[1])) fail("module NAME is a plain name such as subsdk0");
            ModuleRow r{t[1], {}};
            for (size_t i = 2; i + 1 < t.size(); i += 2) r.v[t[i]] = t[i + 1];
            for (const char* k : kModuleKeys)
                if (!r.v.count(k)) fail(std::string("module line without ") + k);
            if (c.modules.size() >= 12) fail("more than 12 modules");
            c.modules.push_back(r);
        } else if (t[0] == "boot") {
            if (c.boot_seen) fail("a second boot line");
            if (t.size() % 2 == 0) fail("expected: boot and every key with its value");
            c.boot_seen = true;
            std::map<std::string, bool> given;
            for (size_t i = 1; i + 1 < t.size(); i += 2) {
                if (t[i] != "nvn" && t[i] != "checkpoint") fail("unknown boot key '" + t[i] + "'");
                if (given[t[i]]) fail("boot key " + t[i] + " given twice");
                given[t[i]] = true;
                unsigned long long v;
                try {
                    v = number(t[i + 1]);
                } catch (const std::exception&) {
                    fail("boot " + t[i] + " is a number (decimal or 0x hexadecimal)");
                }
                if (v >= emb::kMainSize) fail("boot " + t[i] + " lies outside main");
                (t[i] == "nvn" ? c.boot_nvn : c.boot_checkpoint) = v;
            }
        } else {
            fail("unknown line '" + t[0] + "'");
        }
    }
    if (c.romfs.empty()) throw std::runtime_error(path + ": no romfs line (tools/romfs_build prints it for a RomFS)");
    return c;
}

unsigned long long number(const std::string& s) {
    char* end;
    errno = 0;
    unsigned long long v = strtoull(s.c_str(), &end, 0);
    if (s.empty() || *end || errno || s[0] == '-') throw std::runtime_error("not a number: " + s);
    return v;
}

int config(const std::string& cfg, const std::string& out) {
    Config c = parse_config(cfg);
    std::string cpp = "// Generated by quil_nso from " + cfg + ": do not edit.\n#include \"runtime/loader/build_config.h\"\n\n";
    cpp += "extern const RtExefsDigest rt_exefs_sha256[] = {\n";
    for (auto& [file, d] : c.exefs) cpp += "    {\"" + file + "\", \"" + d + "\"},\n";
    if (c.exefs.empty()) cpp += "    {\"\", \"\"},\n";
    cpp += "};\nextern const int rt_exefs_sha256_count = " + std::to_string(c.exefs.size()) + ";\n\n";
    cpp += "extern const LdrExpect ldr_expect[] = {\n";
    for (const ModuleRow& r : c.modules) {
        unsigned long long k[4];
        const char* kinds[4] = {"relative", "abs64", "glob_dat", "jump_slot"};
        for (int i = 0; i < 4; i++) k[i] = number(r.v.at(kinds[i]));
        std::string to;
        std::istringstream in(r.v.at("to"));
        int n = 0;
        for (std::string item; std::getline(in, item, ',');) {
            if (++n > 12) throw std::runtime_error(cfg + ": module " + r.name + ": more than 12 'to' values");
            to += std::to_string(number(item)) + ", ";
        }
        char row[512];
        snprintf(row, sizeof row, "    {\"%s\", {%llu, %llu, %llu, %llu}, %llu, %llu, %llu, %llu, {%s}, %llu, %#llx, %llu},\n",
                 r.name.c_str(), k[0], k[1], k[2], k[3], k[0] + k[1] + k[2] + k[3], number(r.v.at("sym_import")),
                 number(r.v.at("sym_own")), number(r.v.at("imports")), to.c_str(), number(r.v.at("weak")),
                 number(r.v.at("init_off")), number(r.v.at("init_array")));
        cpp += row;
    }
    if (c.modules.empty()) cpp += "    {},\n";
    cpp += "};\nextern const int ldr_expect_count = " + std::to_string(c.modules.size()) + ";\n\n";
    std::map<std::string, std::string>& r = c.romfs;
    cpp += "extern const RomfsBuild rt_romfs_build = {\"" + r["index_sha256"] + "\", " + r["count"] + "ull, " +
           r["image_size"] + "ull, \"" + r["image_sha256"] + "\", \"" + r["heapdef"] + "\"};\n";
    cpp += "extern const RtBootBuild rt_boot_build = {" + std::to_string(c.boot_nvn) + "ull, " +
           std::to_string(c.boot_checkpoint) + "ull};\n";
    write_text(out, cpp);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && !strcmp(argv[1], "embedded")) return embedded(argv[2]);
        if (argc == 4 && !strcmp(argv[1], "config")) return config(argv[2], argv[3]);
    } catch (const std::exception& e) {
        fprintf(stderr, "quil_nso: %s\n", e.what());
        return 1;
    }
    fprintf(stderr, "usage: quil_nso embedded OUTDIR | quil_nso config CFG OUT.cpp\n");
    return 2;
}
