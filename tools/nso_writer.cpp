// NSO writer: segments, MOD0, the dynamic section and its tables, compressed with our LZ4.
#include "tools/nso_writer.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "tools/a64.h"
#include "runtime/core/lz4.h"
#include "runtime/core/sha256.h"

namespace nso {

namespace {

// Collects bytes, symbols and relocations while a caller describes a module, then turns them into
// one NSO file in build(). The recording methods either write straight into a segment buffer or
// append to a list, and nothing is laid out until build() works on copies, so one Writer can be
// built again after more calls. Within build() the order is forced: symbol order fixes the
// relocation indexes and hash table, the table offsets feed the dynamic section, and its end sets
// the bss size and MOD0 fields. expect() reads the same lists to count what a loader should
// report.
constexpr uint64_t kPage = 4096;
constexpr size_t kHeader = 0x100;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("nso: " + what); }

// Zero-pads v to a multiple of align, then copies the bytes and returns their offset within v:
// with 13 bytes held and align 8 they land at 16. Since segments start on page boundaries,
// alignment inside the buffer is also alignment in the image.
size_t append(std::vector<uint8_t>& v, const void* p, size_t n, size_t align) {
    size_t at = (v.size() + align - 1) / align * align;
    v.resize(at + n);
    if (n) memcpy(v.data() + at, p, n);
    return at;
}

template <class T>
size_t append_vec(std::vector<uint8_t>& v, const std::vector<T>& items, size_t align) {
    return append(v, items.data(), items.size() * sizeof(T), align);
}

// The four bytes must already exist in v; nothing is grown here.
void store32(std::vector<uint8_t>& v, size_t at, uint32_t x) { memcpy(v.data() + at, &x, 4); }

// The System V ABI symbol hash. The top four bits are folded back in and cleared each round, so
// the result stays below 2^28.
uint32_t elf_hash(const std::string& s) {
    uint32_t h = 0;
    for (unsigned char c : s) {
        h = (h << 4) + c;
        uint32_t g = h & 0xf0000000u;
        if (g) h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

uint32_t gnu_hash(const std::string& s) {
    uint32_t h = 5381;
    // Bytes are taken as unsigned, so names with bytes above 0x7f hash alike whether or not plain
    // char is signed. The product wraps modulo 2^32.
    for (unsigned char c : s) h = h * 33 + c;
    return h;
}

struct Sym64 {
    uint32_t name;
    uint8_t info, other;
    uint16_t shndx;
    uint64_t value, size;
};
// build() copies these structs into the image as raw bytes, so their layout has to match the ELF64
// symbol entry without padding.
static_assert(sizeof(Sym64) == 24);

struct Rela64 {
    uint64_t off, info;
    int64_t addend;
};
static_assert(sizeof(Rela64) == 24);

// Sorted, distinct 8-aligned offsets as address words and 63-bit bitmaps.
std::vector<uint64_t> encode_relr(std::vector<uint64_t> offs) {
    // Bitmaps can only describe slots after their address word, so the offsets must ascend. A
    // repeated slot would otherwise be listed and relocated twice.
    std::sort(offs.begin(), offs.end());
    offs.erase(std::unique(offs.begin(), offs.end()), offs.end());
    std::vector<uint64_t> out;
    size_t i = 0;
    while (i < offs.size()) {
        if (offs[i] & 7) fail("RELR offset " + std::to_string(offs[i]) + " is not 8-aligned");
        out.push_back(offs[i]);
        // The address word covers its own slot, so the first bitmap starts 8 bytes on. Offsets
        // 0x100, 0x108 and 0x118 give the words 0x100 and 0xb: bit 1 is 0x108, bit 3 is 0x118.
        uint64_t where = offs[i++] + 8;
        for (;;) {
            uint64_t bits = 0;
            while (i < offs.size() && offs[i] - where < 63 * 8 && !(offs[i] & 7)) bits |= 1ull << ((offs[i++] - where) / 8 + 1);
            // No slot falls within the next 63, so a new address word is cheaper than an empty
            // bitmap. A misaligned offset also ends the run and is then rejected by the outer
            // loop.
            if (!bits) break;
            // Bit 0 marks a bitmap; address words are even because their offsets are 8-aligned.
            out.push_back(bits | 1);
            where += 63 * 8;
        }
    }
    return out;
}

}  // namespace

Writer::Writer(uint32_t rodata_off, uint32_t data_off, uint64_t image_size) : seg_off_{0, rodata_off, data_off}, image_size_(image_size) {
    if (rodata_off % kPage || data_off % kPage || rodata_off == 0 || data_off <= rodata_off || image_size <= data_off)
        fail("segment offsets must be page aligned and ascending inside the image");
}

void Writer::put(uint64_t off, const void* p, size_t n) {
    // Picks the last segment that starts at or before off. A gap after the bytes written so far
    // still belongs to that segment.
    int i = off >= seg_off_[2] ? 2 : off >= seg_off_[1] ? 1 : 0;
    uint64_t end = i == 2 ? image_size_ : seg_off_[i + 1];
    if (off + n > end) fail("bytes at +" + std::to_string(off) + " cross the end of their segment");
    std::vector<uint8_t>& s = segs_[i];
    uint64_t at = off - seg_off_[i];
    // The buffer grows only to the highest byte written, with zeros in skipped gaps. Its length
    // later decides where tables go and where bss starts, and a later write over the same bytes
    // replaces them.
    if (s.size() < at + n) s.resize(at + n);
    memcpy(s.data() + at, p, n);
}

void Writer::code(uint64_t off, const std::vector<uint32_t>& words) { put(off, words.data(), words.size() * 4); }

// The handle is the position in syms_, shared with import(). It is not the final symbol index,
// which build() assigns.
int Writer::define(const std::string& name, uint64_t off, uint64_t size, uint8_t type, uint8_t bind) {
    syms_.push_back({name, off, size, bind, type, true});
    return (int)syms_.size() - 1;
}

int Writer::import(const std::string& name, uint8_t bind, uint8_t type) {
    syms_.push_back({name, 0, 0, bind, type, false});
    return (int)syms_.size() - 1;
}

void Writer::rela(uint64_t off, uint32_t type, int sym, int64_t addend) { relocs_.push_back({off, type, sym, addend, false, 0}); }

// The -1 handle makes build() write index unchanged, with no range check, so it can name a symbol
// that does not exist.
void Writer::rela_index(uint64_t off, uint32_t type, uint32_t index, int64_t addend) {
    relocs_.push_back({off, type, -1, addend, false, index});
}

void Writer::relative(uint64_t off, uint64_t target) { rela(off, R_RELATIVE, -1, (int64_t)target); }

void Writer::jump_slot(uint64_t got_off, int sym) { relocs_.push_back({got_off, R_JUMP_SLOT, sym, 0, true, 0}); }

// A RELR entry has no addend field, so the target has to sit in the slot itself. put64 comes first
// and throws for a slot outside its segment, before the slot is listed.
void Writer::relr(uint64_t off, uint64_t target) {
    put64(off, target);
    relr_.push_back(off);
}

void Writer::relr_raw(uint64_t word) { relr_raw_.push_back(word); }

// Duplicates are dropped here as encode_relr drops them, so the count matches the slots that are
// encoded.
uint64_t Writer::relr_count() const { return std::set<uint64_t>(relr_.begin(), relr_.end()).size(); }

void Writer::plt_stub(uint64_t stub, uint64_t got) {
    // The 64-bit LDR scales its immediate by 8 and cannot express a misaligned slot. The stub
    // leaves the slot's address in x16 and the jump target in x17.
    if (got & 7) fail("GOT slot of a PLT stub is not 8-aligned");
    code(stub, {a64::adrp(16, stub, got), a64::ldr_x(17, 16, a64::lo12(got)), a64::add_x(16, 16, a64::lo12(got)), a64::br(17)});
}

void Writer::init(uint64_t off) {
    init_ = off;
    // A separate flag, because offset 0 is a valid value and must still produce DT_INIT.
    have_init_ = true;
}

void Writer::init_array(uint64_t off, uint64_t count) {
    init_array_ = off;
    init_array_count_ = count;
    have_init_array_ = true;
}

std::vector<uint8_t> Writer::build() const {
    std::vector<uint8_t> s[3] = {segs_[0], segs_[1], segs_[2]};
    const bool gnu = opt.hash == Hash::GNU;

    // Final symbol order (index 0 is the null symbol) and each handle's index.
    std::vector<int> order;
    // With the System V hash this takes all symbols in handle order. With the GNU hash it takes
    // only the imports, since that table covers a run of defined symbols at the end of the symbol
    // table.
    for (size_t h = 0; h < syms_.size(); h++)
        if (!gnu || !syms_[h].defined) order.push_back((int)h);
    const uint32_t symoffset = (uint32_t)order.size() + 1;
    const uint32_t ndef = (uint32_t)(syms_.size() - order.size());
    // At least one bucket, since the hashes are taken modulo this count. Ten symbols give 6
    // buckets with the System V hash; the GNU hash gets one per defined symbol.
    const uint32_t nbuckets = gnu ? std::max<uint32_t>(1, ndef) : std::max<uint32_t>(1, (uint32_t)syms_.size() / 2 + 1);
    if (gnu) {
        std::vector<int> defs;
        for (size_t h = 0; h < syms_.size(); h++)
            if (syms_[h].defined) defs.push_back((int)h);
        // A GNU hash chain is a contiguous run of symbols, so those sharing a bucket must be
        // neighbours. The stable sort keeps handle order within a bucket.
        std::stable_sort(defs.begin(), defs.end(), [&](int a, int b) {
            return gnu_hash(syms_[a].name) % nbuckets < gnu_hash(syms_[b].name) % nbuckets;
        });
        order.insert(order.end(), defs.begin(), defs.end());
    }
    std::vector<uint32_t> index(syms_.size());
    // Inverts order, so relocations can go from handle to final index; the 1 added skips the null
    // symbol.
    for (size_t i = 0; i < order.size(); i++) index[order[i]] = (uint32_t)i + 1;
    const uint32_t nsyms = (uint32_t)order.size() + 1;

    // Offset 0 of the string table must be the empty string, which the null symbol's name refers
    // to.
    std::string str(1, '\0');
    std::vector<Sym64> dynsym(1, Sym64{});
    for (int h : order) {
        const Symbol& y = syms_[h];
        uint32_t name = (uint32_t)str.size();
        str += y.name;
        str += '\0';
        uint16_t shndx = 0;
        // Section numbers 1, 2 and 3 stand for text, read-only data and data; 0 marks an undefined
        // symbol.
        if (y.defined) shndx = y.value >= seg_off_[2] ? 3 : y.value >= seg_off_[1] ? 2 : 1;
        // Binding goes in the high four bits and type in the low four: a global function is 0x12.
        dynsym.push_back({name, (uint8_t)(y.bind << 4 | y.type), 0, shndx, y.defined ? y.value : 0, y.size});
    }

    std::vector<uint32_t> hash;
    if (gnu) {
        const uint32_t shift = 6;
        uint64_t bloom = 0;
        std::vector<uint32_t> buckets(nbuckets, 0), chain;
        for (uint32_t i = symoffset; i < nsyms; i++) {
            uint32_t h = gnu_hash(syms_[order[i - 1]].name);
            // Each name sets two bits in the single 64-bit filter word. A lookup that finds either
            // bit clear can skip the buckets, so a missing bit would hide a defined symbol.
            bloom |= 1ull << (h % 64) | 1ull << ((h >> shift) % 64);
            if (!buckets[h % nbuckets]) buckets[h % nbuckets] = i;
            // i is a symbol index and order starts at symbol 1, so order[i - 1] is this symbol and
            // order[i] the next one.
            bool last = i + 1 == nsyms || gnu_hash(syms_[order[i]].name) % nbuckets != h % nbuckets;
            // The lowest hash bit is given up to mark the end of a bucket's chain.
            chain.push_back((h & ~1u) | (last ? 1u : 0u));
        }
        hash = {nbuckets, symoffset, 1, shift, (uint32_t)bloom, (uint32_t)(bloom >> 32)};
        hash.insert(hash.end(), buckets.begin(), buckets.end());
        hash.insert(hash.end(), chain.begin(), chain.end());
    } else {
        std::vector<uint32_t> buckets(nbuckets, 0), chain(nsyms, 0);
        for (uint32_t i = 1; i < nsyms; i++) {
            uint32_t b = elf_hash(syms_[order[i - 1]].name) % nbuckets;
            // Each symbol is put at the head of its bucket: if symbols 1 and 3 share one, the
            // bucket holds 3, chain[3] is 1 and chain[1] is 0, which ends the walk.
            chain[i] = buckets[b];
            buckets[b] = i;
        }
        hash = {nbuckets, nsyms};
        hash.insert(hash.end(), buckets.begin(), buckets.end());
        hash.insert(hash.end(), chain.begin(), chain.end());
    }

    std::vector<Rela64> rela, jmprel;
    for (const Reloc& r : relocs_) {
        // The symbol index fills the high 32 bits and the type the low 32: symbol 3 with
        // R_GLOB_DAT gives 0x300000401.
        uint64_t si = r.sym >= 0 ? index.at(r.sym) : r.index;
        (r.jmprel ? jmprel : rela).push_back({r.off, si << 32 | r.type, r.addend});
    }
    std::vector<uint64_t> relr = encode_relr(relr_);
    // Raw words come last and are not checked, so a raw bitmap continues from wherever the encoded
    // words stopped.
    relr.insert(relr.end(), relr_raw_.begin(), relr_raw_.end());

    // Tables in read-only data, or in the data segment from opt.tables_off.
    const int ts = opt.tables_off ? 2 : 1;
    const uint64_t ro = seg_off_[ts];
    if (opt.tables_off) {
        // This also guarantees that the resize below only grows the data and never cuts off
        // written bytes.
        if (opt.tables_off < seg_off_[2] + s[2].size()) fail("tables_off lies before the end of the data");
        s[2].resize(opt.tables_off - seg_off_[2]);
    }
    uint64_t o_sym = ro + append_vec(s[ts], dynsym, 8);
    uint64_t o_str = ro + append(s[ts], str.data(), str.size(), 1);
    // The GNU table's 64-bit filter word lies 16 bytes in, so the table needs 8-byte alignment.
    uint64_t o_hash = ro + append_vec(s[ts], hash, 8);
    uint64_t o_rela = ro + append_vec(s[ts], rela, 8);
    uint64_t o_jmp = ro + append_vec(s[ts], jmprel, 8);
    uint64_t o_relr = ro + append_vec(s[ts], relr, 8);
    if (seg_off_[1] + s[1].size() > seg_off_[2]) fail("read-only data and tables pass the data segment");

    std::vector<std::pair<int64_t, uint64_t>> dyn = {
        {gnu ? DT_GNU_HASH : DT_HASH, o_hash}, {DT_STRTAB, o_str}, {DT_SYMTAB, o_sym},
        {DT_STRSZ, str.size()}, {DT_SYMENT, sizeof(Sym64)},
    };
    // Empty tables get no tags, although they were given an offset above.
    if (!rela.empty()) dyn.insert(dyn.end(), {{DT_RELA, o_rela}, {DT_RELASZ, rela.size() * 24}, {DT_RELAENT, 24}});
    if (!jmprel.empty())
        dyn.insert(dyn.end(), {{DT_JMPREL, o_jmp}, {DT_PLTRELSZ, jmprel.size() * 24}, {DT_PLTREL, (uint64_t)DT_RELA}});
    if (!relr.empty()) dyn.insert(dyn.end(), {{DT_RELR, o_relr}, {DT_RELRSZ, relr.size() * 8}, {DT_RELRENT, 8}});
    if (have_init_) dyn.push_back({DT_INIT, init_});
    if (have_init_array_) dyn.insert(dyn.end(), {{DT_INIT_ARRAY, init_array_}, {DT_INIT_ARRAYSZ, init_array_count_ * 8}});
    std::vector<uint64_t> words;
    for (auto& [tag, val] : dyn)
        if (std::find(opt.omit_tags.begin(), opt.omit_tags.end(), tag) == opt.omit_tags.end()) words.insert(words.end(), {(uint64_t)tag, val});
    // The DT_NULL terminator is added after the filter, so omit_tags cannot remove it.
    words.insert(words.end(), {0, 0});
    // The dynamic section goes last in the data, so everything from its end to image_size is bss:
    // an end at 0x4230 in a 0x5000 image leaves 0xdd0 bytes.
    const uint64_t o_dyn = seg_off_[2] + append_vec(s[2], words, 16);
    const uint64_t data_end = seg_off_[2] + s[2].size();
    if (data_end > image_size_) fail("data passes the image size");
    const uint32_t bss = (uint32_t)(image_size_ - data_end);

    // MOD0 and its locator.
    const uint32_t m0 = opt.mod0_off;
    if (m0 + 28 > seg_off_[1] || (m0 & 3)) fail("MOD0 header does not fit the text");
    if (s[0].size() < m0 + 28) s[0].resize(m0 + 28);
    memcpy(s[0].data() + m0, "MOD0", 4);
    // MOD0 offsets count from the header itself: with the header at 8, a dynamic section at 0x3010
    // is stored as 0x3008. The last 12 of the 28 bytes keep what put() left there, or zero.
    store32(s[0], m0 + 4, (uint32_t)(o_dyn - m0));
    store32(s[0], m0 + 8, (uint32_t)(data_end - m0));
    store32(s[0], m0 + 12, (uint32_t)(image_size_ - m0));
    store32(s[0], 4, opt.mod0_locator >= 0 ? (uint32_t)opt.mod0_locator : m0);
    s[0].resize((s[0].size() + 3) & ~size_t(3));

    // Header, then the stored segments.
    std::vector<uint8_t> out(kHeader, 0);
    memcpy(out.data(), "NSO0", 4);
    uint32_t flags = 0;
    for (int i = 0; i < 3; i++) {
        const std::vector<uint8_t>& d = s[i];
        std::vector<uint8_t> stored = d;
        bool packed = opt.compress[i] && !d.empty();
        if (packed) {
            // Encodes into a worst-case buffer, then shrinks to the length returned. The flag bit
            // is set only for a packed segment, so empty ones stay marked as plain.
            stored.resize(lz4_bound(d.size()));
            stored.resize(lz4_encode(d.data(), d.size(), stored.data(), stored.size()));
            flags |= 1u << i;
        }
        // The file offset is the output's length before this segment is added, so the header
        // fields must be written before the insert.
        store32(out, 0x10 + 0x10 * i, (uint32_t)out.size());
        store32(out, 0x14 + 0x10 * i, seg_off_[i]);
        store32(out, 0x18 + 0x10 * i, (uint32_t)d.size());
        store32(out, 0x60 + 4 * i, (uint32_t)stored.size());
        // The digest covers the unpacked bytes, so compression does not change it or the build
        // identifier.
        sha256(d.data(), d.size(), out.data() + 0xa0 + 0x20 * i);
        out.insert(out.end(), stored.begin(), stored.end());
    }
    store32(out, 0x0c, flags);
    store32(out, 0x3c, bss);
    memcpy(out.data() + 0x40, out.data() + 0xa0, 32);   // build identifier: the text's digest
    store32(out, 0x90, (uint32_t)(o_str - ro));
    store32(out, 0x94, (uint32_t)str.size());
    store32(out, 0x98, (uint32_t)(o_sym - ro));
    store32(out, 0x9c, (uint32_t)(dynsym.size() * sizeof(Sym64)));
    return out;
}

std::vector<uint8_t> npdm(uint8_t priority, uint8_t core, uint32_t stack, const char* name) {
    std::vector<uint8_t> m(128, 0);
    memcpy(m.data(), "META", 4);
    m[0x0c] = 1;   // 64-bit instructions
    m[0x0e] = priority;
    m[0x0f] = core;
    memcpy(m.data() + 0x1c, &stack, 4);
    // At most 15 characters are copied into the zeroed buffer, so a longer name is cut and still
    // ends in a zero byte.
    strncpy((char*)m.data() + 0x20, name, 15);
    return m;
}

std::vector<Expect> expect(const std::vector<std::string>& names, const std::vector<const Writer*>& mods) {
    // Definitions of all modules are gathered first, since an import may resolve to a module later
    // in the list. Symbols at offset 0 are left out.
    std::vector<std::set<std::string>> defs(mods.size());
    for (size_t j = 0; j < mods.size(); j++)
        for (const Symbol& y : mods[j]->symbols())
            if (y.defined && y.value) defs[j].insert(y.name);
    std::vector<Expect> out;
    for (size_t m = 0; m < mods.size(); m++) {
        const Writer& w = *mods[m];
        Expect e{names[m], {}, 0, 0, 0, std::vector<uint32_t>(mods.size(), 0), 0, (uint32_t)w.init_off(),
                 (uint32_t)w.init_array_count()};
        // RELR slots are not in relocs(), so they are added to the RELATIVE count here.
        e.kinds[0] = w.relr_count();
        for (const Reloc& r : w.relocs()) {
            int k = r.type == R_RELATIVE ? 0 : r.type == R_ABS64 ? 1 : r.type == R_GLOB_DAT ? 2 : r.type == R_JUMP_SLOT ? 3 : -1;
            if (k < 0) fail("relocation type " + std::to_string(r.type) + " in a counted module");
            e.kinds[k]++;
            if (k && r.sym < 0) fail("a counted module names a symbol by index");
            // Counts relocations rather than symbols: two slots naming one import add 2 to
            // sym_import, while imports below rises by 1.
            if (k) (w.symbols().at(r.sym).defined ? e.sym_own : e.sym_import)++;
        }
        for (const Symbol& y : w.symbols()) {
            if (y.defined || y.name.empty()) continue;
            e.imports++;
            // The first module in list order that defines the name gets the import. If none does,
            // a weak import is counted in weak and any other only in imports.
            size_t j = 0;
            while (j < mods.size() && !defs[j].count(y.name)) j++;
            if (j < mods.size())
                e.to[j]++;
            else if (y.bind == BIND_WEAK)
                e.weak++;
        }
        out.push_back(e);
    }
    return out;
}

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
    uint8_t d[32];
    // Two digits for each of the 32 digest bytes, plus the terminating zero.
    char hex[65];
    ::sha256(bytes.data(), bytes.size(), d);
    ::sha256_hex(d, hex);
    return hex;
}

}  // namespace nso
