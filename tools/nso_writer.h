// NSO module images: a writer that lays out the three segments, the MOD0 locator, the ELF64
// dynamic section with its symbol, string and hash tables, RELA, JMPREL and RELR relocations,
// init arrays and PLT stubs, and the program description main.npdm. Errors throw
// std::runtime_error. The writer checks layout, not meaning: tests build broken images with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nso {

enum : uint32_t { R_ABS64 = 257, R_GLOB_DAT = 1025, R_JUMP_SLOT = 1026, R_RELATIVE = 1027 };
enum : uint8_t { BIND_LOCAL = 0, BIND_GLOBAL = 1, BIND_WEAK = 2 };
enum : uint8_t { TYPE_NOTYPE = 0, TYPE_OBJECT = 1, TYPE_FUNC = 2 };
enum : int64_t {
    DT_NULL = 0, DT_PLTRELSZ = 2, DT_HASH = 4, DT_STRTAB = 5, DT_SYMTAB = 6, DT_RELA = 7, DT_RELASZ = 8,
    DT_RELAENT = 9, DT_STRSZ = 10, DT_SYMENT = 11, DT_INIT = 12, DT_PLTREL = 20, DT_JMPREL = 23,
    DT_INIT_ARRAY = 25, DT_INIT_ARRAYSZ = 27, DT_RELRSZ = 35, DT_RELR = 36, DT_RELRENT = 37,
    DT_GNU_HASH = 0x6ffffef5,
};

enum class Hash { SYSV, GNU };

struct Symbol {
    std::string name;
    uint64_t value;   // image offset
    uint64_t size;
    uint8_t bind, type;
    bool defined;
};

struct Reloc {
    uint64_t off;     // image offset of the slot
    uint32_t type;
    int sym;          // symbol handle; -1: the symbol index below
    int64_t addend;
    bool jmprel;      // in DT_JMPREL rather than DT_RELA
    uint32_t index;   // symbol index as written when sym is -1
};

struct Options {
    Hash hash = Hash::SYSV;
    bool compress[3] = {true, true, true};   // text, read-only data, data
    uint32_t mod0_off = 8;                   // text offset of the MOD0 header
    int64_t mod0_locator = -1;               // the u32 at image offset 4; -1: mod0_off
    std::vector<int64_t> omit_tags;          // dynamic tags left out
    uint64_t tables_off = 0;                 // image offset in the data segment for the symbol, string,
                                             // hash and relocation tables; 0: in read-only data
};

class Writer {
public:
    // Text starts at offset 0; read-only data and data start at the given page-aligned offsets;
    // bss fills the image up to image_size.
    Writer(uint32_t rodata_off, uint32_t data_off, uint64_t image_size);

    Options opt;

    // Bytes at an image offset, in whichever segment holds it.
    void put(uint64_t off, const void* p, size_t n);
    void put32(uint64_t off, uint32_t v) { put(off, &v, 4); }
    void put64(uint64_t off, uint64_t v) { put(off, &v, 8); }
    void code(uint64_t off, const std::vector<uint32_t>& words);

    // Symbols; the returned handle names them in relocations. Symbol order is kept, except that
    // the GNU hash puts the undefined ones first.
    int define(const std::string& name, uint64_t off, uint64_t size, uint8_t type = TYPE_FUNC,
               uint8_t bind = BIND_GLOBAL);
    int import(const std::string& name, uint8_t bind = BIND_GLOBAL, uint8_t type = TYPE_FUNC);

    // Relocations. relative() puts target's offset in DT_RELA's addend; relr() stores it in the
    // slot and lists the slot in DT_RELR; relr_raw() appends an encoded word as it is.
    void rela(uint64_t off, uint32_t type, int sym, int64_t addend = 0);
    // A DT_RELA entry naming a symbol by its final index, whatever is there.
    void rela_index(uint64_t off, uint32_t type, uint32_t index, int64_t addend = 0);
    void relative(uint64_t off, uint64_t target);
    void jump_slot(uint64_t got_off, int sym);
    void relr(uint64_t off, uint64_t target);
    void relr_raw(uint64_t word);
    // ADRP x16 / LDR x17, [x16] / ADD x16 / BR x17 at stub_off, reaching the GOT slot got_off.
    void plt_stub(uint64_t stub_off, uint64_t got_off);
    void init(uint64_t off);
    void init_array(uint64_t off, uint64_t count);

    // The NSO file.
    std::vector<uint8_t> build() const;

    const std::vector<Symbol>& symbols() const { return syms_; }
    const std::vector<Reloc>& relocs() const { return relocs_; }
    uint64_t relr_count() const;   // distinct RELR slots; raw words are not counted
    uint64_t init_off() const { return init_; }
    uint64_t init_array_count() const { return init_array_count_; }

private:
    uint32_t seg_off_[3];
    uint64_t image_size_;
    std::vector<uint8_t> segs_[3];
    std::vector<Symbol> syms_;
    std::vector<Reloc> relocs_;
    std::vector<uint64_t> relr_;
    std::vector<uint64_t> relr_raw_;
    uint64_t init_ = 0;
    bool have_init_ = false;
    uint64_t init_array_ = 0, init_array_count_ = 0;
    bool have_init_array_ = false;
};

// The program description's META header (128 bytes): main thread priority, core and stack size.
std::vector<uint8_t> npdm(uint8_t priority, uint8_t core, uint32_t stack, const char* name);

// The loader probe's expected values of one module of a set, counted from what the writers hold.
struct Expect {
    std::string name;
    uint64_t kinds[4];   // RELATIVE (RELR included), ABS64, GLOB_DAT, JUMP_SLOT
    uint64_t sym_import, sym_own;
    uint32_t imports;
    std::vector<uint32_t> to;   // per module of the set
    uint32_t weak;
    uint32_t init_off, init_array;
};
std::vector<Expect> expect(const std::vector<std::string>& names, const std::vector<const Writer*>& mods);

// Lowercase hexadecimal SHA-256 of bytes.
std::string sha256_hex(const std::vector<uint8_t>& bytes);

}  // namespace nso
