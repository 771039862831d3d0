// Build step: turns the shader list (shaders/shaders.txt), the compiled SPIR-V and the reflection
// files into quil_xlate's table, and writes the fixture shader census (jobs.json and one code file
// per shader) that the self-tests read. Each shader gets a guest code blob of its own, made from
// its name, so that the census codes are distinct and the translator finds a shader by the
// SHA-256 of the code it is sent; a list line's optional seventh column fixes the census key
// instead (a key the self-tests name), which then is not the code's hash. The codes are also
// written as a source of their own, for the embedded game data's programs that stand on these
// shaders.
//
//   xlate_pack LIST SHADER_DIR SPV_DIR TABLE_CPP CENSUS_DIR CODES_CPP
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/sha256.h"

namespace fs = std::filesystem;

namespace {

// The strings up to key come from read_list. main then loads spirv and refl_text, spirv_bindings
// sets local, and make_code sets code and c1. c1 repeats the last bytes of code, and local stays
// 1, 1, 1 for a module that has no LocalSize.
struct Entry {
    std::string name, stage, source, defines, reflection, census_source, key;
    std::map<std::string, std::string> defs;
    std::vector<uint32_t> spirv;
    std::string refl_text;
    uint32_t local[3] = {1, 1, 1};
    std::vector<uint8_t> code, c1;
};

[[noreturn]] void die(const std::string& what) {
    fprintf(stderr, "xlate_pack: %s\n", what.c_str());
    exit(1);
}

// Binary mode keeps the SPIR-V bytes as they are on disk. A file that cannot be opened ends the
// program here, so callers need no check.
std::string read_all(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) die("cannot read " + p.string());
    return {std::istreambuf_iterator<char>(f), {}};
}

// 64-bit FNV-1a. The loop reads unsigned chars so that bytes above 0x7f are not sign-extended into
// the hash. The result seeds make_code, so a change here alters the blobs and with them the
// table's hashes.
uint64_t fnv1a(const std::string& s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

std::string hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Whatever is neither vs nor ps counts as compute; read_list has refused other names by then.
// xlate_parse_request uses the same three numbers, and serving compares the two.
int stage_number(const std::string& s) { return s == "vs" ? 0 : s == "ps" ? 4 : 5; }

// Bindings of the SPIR-V's resource variables (all must be in set 0) and its LocalSize.
std::multiset<uint32_t> spirv_bindings(const Entry& e, uint32_t local[3]) {
    const std::vector<uint32_t>& w = e.spirv;
    // A module begins with a five-word header whose first word is the magic number. The words are
    // compared in host order, so a module of the other byte order is refused as well.
    if (w.size() < 5 || w[0] != 0x07230203u) die(e.name + ": not a SPIR-V module");
    std::map<uint32_t, uint32_t> set_of, binding_of;
    for (size_t i = 5; i < w.size();) {
        // The low half of an instruction's first word is the opcode, the high half its length in
        // words, that first word included. A length of zero would keep the loop in place forever.
        uint32_t op = w[i] & 0xffff, n = w[i] >> 16;
        if (n == 0 || i + n > w.size()) die(e.name + ": SPIR-V instruction runs past the end");
        // Opcode 71 is OpDecorate (target id, decoration, value); decoration 34 is DescriptorSet
        // and 33 is Binding. Opcode 16 is OpExecutionMode, where mode 17 is LocalSize with three
        // sizes after it.
        if (op == 71 && n >= 4 && w[i + 2] == 34) set_of[w[i + 1]] = w[i + 3];
        if (op == 71 && n >= 4 && w[i + 2] == 33) binding_of[w[i + 1]] = w[i + 3];
        if (op == 16 && n >= 6 && w[i + 2] == 17) local[0] = w[i + 3], local[1] = w[i + 4], local[2] = w[i + 5];
        i += n;
    }
    // A multiset, so two resources that share a binding number count twice and the reflection has
    // to list that number twice too.
    std::multiset<uint32_t> out;
    for (auto& [id, b] : binding_of) {
        // An id with a binding but no set decoration is refused too. The count test comes first
        // because operator[] would add a zero entry and make the missing set look like set 0.
        if (set_of.count(id) == 0 || set_of[id] != 0) die(e.name + ": a resource outside descriptor set 0");
        out.insert(b);
    }
    return out;
}

// Every "binding" number the reflection text lists.
std::multiset<uint32_t> reflection_bindings(const std::string& t) {
    std::multiset<uint32_t> out;
    // The name and its colon are matched as one piece of ten characters, so no space may stand
    // between them. strtoul skips white space after the colon: both "binding":3 and "binding": 3
    // give 3.
    for (size_t at = t.find("\"binding\":"); at != std::string::npos; at = t.find("\"binding\":", at + 1))
        out.insert((uint32_t)strtoul(t.c_str() + at + 10, nullptr, 10));
    return out;
}

// Finds the first quote after the "stage" name and takes the two characters behind it, so "stage":
// "vs" gives vs. An empty result matches no stage, and main then stops.
std::string reflection_stage(const std::string& t) {
    size_t at = t.find("\"stage\"");
    if (at == std::string::npos) return "";
    size_t q = t.find('"', at + 7);
    return q == std::string::npos ? "" : t.substr(q + 1, 2);
}

std::vector<Entry> read_list(const fs::path& list) {
    std::vector<Entry> out;
    std::istringstream in(read_all(list));
    std::string line;
    std::set<std::string> names;
    for (int lineno = 1; std::getline(in, line); lineno++) {
        // Skipped lines still advance lineno, so an error names the line as an editor shows it.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream cols(line);
        Entry e;
        if (!(cols >> e.name >> e.stage >> e.source >> e.defines >> e.reflection >> e.census_source))
            die(list.string() + ":" + std::to_string(lineno) + ": six columns expected");
        // Without a seventh column the read fails and key stays empty, which write_census takes as
        // "use the code's hash". Upper-case digits are refused.
        if (cols >> e.key && (e.key.size() != 64 || e.key.find_first_not_of("0123456789abcdef") != std::string::npos))
            die(e.name + ": a census key is 64 hexadecimal digits");
        if (e.stage != "vs" && e.stage != "ps" && e.stage != "cs") die(e.name + ": stage must be vs, ps or cs");
        if (!names.insert(e.name).second) die(e.name + ": listed twice");
        // A lone "-" stands for no defines. Otherwise A=2,B gives A the value 2 and B the value 1.
        if (e.defines != "-") {
            std::istringstream d(e.defines);
            std::string kv;
            while (std::getline(d, kv, ',')) {
                size_t eq = kv.find('=');
                e.defs[kv.substr(0, eq)] = eq == std::string::npos ? "1" : kv.substr(eq + 1);
            }
        }
        out.push_back(std::move(e));
    }
    // With no shaders write_table would write an array without elements, which C++ does not allow.
    if (out.empty()) die("no shaders listed");
    return out;
}

// The code blob: a short header naming the shader, filler from a generator seeded by the name,
// and the embedded constants (c1) at its end.
void make_code(Entry& e) {
    const uint64_t seed = fnv1a(e.name);
    // A xorshift generator never leaves the state zero, so the lowest bit is forced on.
    uint64_t x = seed | 1;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    // Between 192 and 568 bytes in steps of 8: a seed with remainder 5 gives 192 + 40 = 232. The
    // constants come on top of this.
    const size_t body = 192 + (seed % 48) * 8;
    e.code.assign({'Q', 'X', 'G', 'C', (uint8_t)stage_number(e.stage), 0, 0, 0});
    for (char c : e.name) e.code.push_back((uint8_t)c);
    while (e.code.size() < body) e.code.push_back((uint8_t)next());

    if (e.defs["USE_C1"] == "1") {
        // vec4 k[4], the constants the shaders read from constant bank 1.
        for (int i = 0; i < 16; i++) {
            // The column gives eighths and the row adds 1/32 each: i = 5 is column 1 of row 1, so
            // 0.25 + 0.03125 = 0.28125.
            float f = 0.125f * (float)(i % 4 + 1) + 0.03125f * (float)(i / 4);
            uint8_t b[4];
            memcpy(b, &f, 4);
            e.c1.insert(e.c1.end(), b, b + 4);
        }
    } else if (!(e.stage == "cs" && e.defs["VARIANT"] == "0")) {
        // Other shaders get sixteen more generator bytes as c1. A compute shader with VARIANT=0 is
        // left out and keeps c1 empty.
        for (int i = 0; i < 16; i++) e.c1.push_back((uint8_t)next());
    }
    // The constants must stay last, because xlate_serve_line compares a request's c1 with the tail
    // of the code.
    e.code.insert(e.code.end(), e.c1.begin(), e.c1.end());
}

void write_table(const std::vector<Entry>& all, const fs::path& out) {
    std::ostringstream s;
    s << "// Written by xlate_pack from shaders/shaders.txt.\n#include \"tools/quil_xlate/xlate_table.h\"\n\n";
    for (size_t i = 0; i < all.size(); i++) {
        s << "static const uint32_t spv_" << i << "[] = {";
        for (size_t k = 0; k < all[i].spirv.size(); k++) s << (k % 8 ? " " : "\n    ") << all[i].spirv[k] << "u,";
        s << "\n};\nstatic const char refl_" << i << "[] = {";
        for (size_t k = 0; k < all[i].refl_text.size(); k++)
            s << (k % 16 ? " " : "\n    ") << (int)(unsigned char)all[i].refl_text[k] << ",";
        // The closing zero makes the array a C string; serving measures it with strlen.
        s << " 0};\n";
    }
    s << "\nconst XlateShader xlate_shaders[] = {\n";
    for (size_t i = 0; i < all.size(); i++) {
        const Entry& e = all[i];
        uint8_t h[32];
        // The hash is taken from the blob even when the list fixes a census key, since xlate_find
        // hashes the code it receives and knows nothing of keys.
        sha256(e.code.data(), e.code.size(), h);
        s << "    {\"" << e.name << "\", " << stage_number(e.stage) << ", {";
        for (int k = 0; k < 32; k++) s << (k ? ", " : "") << (int)h[k];
        s << "}, spv_" << i << ", " << e.spirv.size() << ", refl_" << i << ", {" << e.local[0] << ", " << e.local[1]
          << ", " << e.local[2] << "}},\n";
    }
    s << "};\nconst int xlate_shader_count = " << all.size() << ";\n";
    std::ofstream(out, std::ios::binary) << s.str();
}

void write_codes(const std::vector<Entry>& all, const fs::path& out) {
    std::ostringstream s;
    s << "// Written by xlate_pack from shaders/shaders.txt.\n#include \"game/gfx/xlate_codes.h\"\n\n";
    for (size_t i = 0; i < all.size(); i++) {
        s << "static const uint8_t code_" << i << "[] = {";
        for (size_t k = 0; k < all[i].code.size(); k++) s << (k % 16 ? " " : "\n    ") << (int)all[i].code[k] << ",";
        s << "\n};\n";
    }
    s << "\nconst XlateCode xlate_codes[] = {\n";
    // The last number is the length of c1, which tells a reader how many bytes at the end of the
    // code are constants.
    for (size_t i = 0; i < all.size(); i++)
        s << "    {\"" << all[i].name << "\", code_" << i << ", " << all[i].code.size() << ", " << all[i].c1.size()
          << "},\n";
    s << "};\nconst int xlate_code_count = " << all.size() << ";\n";
    std::ofstream(out, std::ios::binary) << s.str();
}

void write_census(const std::vector<Entry>& all, const fs::path& dir) {
    const fs::path code_dir = dir / "code";
    fs::create_directories(code_dir);
    // Blobs of an earlier run go first, so a shader taken off the list or renamed leaves no stale
    // code file.
    for (const auto& f : fs::directory_iterator(code_dir))
        if (f.path().extension() == ".code") fs::remove(f.path());
    std::ostringstream j;
    j << "{\n  \"jobs\": [\n";
    for (size_t i = 0; i < all.size(); i++) {
        const Entry& e = all[i];
        uint8_t h[32];
        sha256(e.code.data(), e.code.size(), h);
        // The same key names the blob and stands in its job, which is how the two are matched.
        const std::string key = e.key.empty() ? hex(h, 32) : e.key;
        std::ofstream(code_dir / (key + ".code"), std::ios::binary)
            .write((const char*)e.code.data(), (std::streamsize)e.code.size());
        j << "    {\n      \"job\": {\n        \"key\": \"" << key << "\",\n        \"stage\": \"" << e.stage
          << "\",\n        \"c1\": \"" << hex(e.c1.data(), e.c1.size()) << "\"";
        if (e.stage == "cs") j << ",\n        \"local\": [" << e.local[0] << ", " << e.local[1] << ", " << e.local[2] << "]";
        j << "\n      },\n      \"source\": \"" << e.census_source << "\",\n      \"origin\": \"quil_xlate test shader "
          << e.name << "\"\n    }" << (i + 1 < all.size() ? "," : "") << "\n";
    }
    j << "  ]\n}\n";
    std::ofstream(dir / "jobs.json", std::ios::binary) << j.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) die("usage: xlate_pack LIST SHADER_DIR SPV_DIR TABLE_CPP CENSUS_DIR CODES_CPP");
    const fs::path shader_dir = argv[2], spv_dir = argv[3];
    std::vector<Entry> all = read_list(argv[1]);
    std::set<std::vector<uint8_t>> codes;
    for (Entry& e : all) {
        std::string spv = read_all(spv_dir / (e.name + ".spv"));
        if (spv.size() % 4) die(e.name + ".spv: not whole words");
        e.spirv.resize(spv.size() / 4);
        memcpy(e.spirv.data(), spv.data(), spv.size());
        e.refl_text = read_all(shader_dir / e.reflection);
        if (reflection_stage(e.refl_text) != e.stage) die(e.name + ": " + e.reflection + " names another stage");
        // Besides returning the bindings, this call fills e.local, so it has to run before the
        // table and the census are written.
        if (spirv_bindings(e, e.local) != reflection_bindings(e.refl_text))
            die(e.name + ": the bindings of " + e.reflection + " differ from the SPIR-V's");
        make_code(e);
        // Equal codes would have equal hashes, and xlate_find would return the first entry for
        // both.
        if (!codes.insert(e.code).second) die(e.name + ": its code equals another shader's");
    }
    // Output starts only when every shader has passed its checks, so a failed check leaves the
    // earlier files untouched.
    write_table(all, argv[4]);
    write_census(all, argv[5]);
    write_codes(all, argv[6]);
    return 0;
}
