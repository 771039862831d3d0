// Module loader: NSO images into guest memory at the layout's addresses, relocated, linked against
// each other and the host's overrides and observers, then sealed; and the queries on the result.
#include "runtime/loader/loader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/core/dispatch.h"
#include "runtime/core/entry.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/lz4.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/core/sha256.h"

namespace {

// The size of the static mods array. ldr_load stops on a layout with more rows than this, and
// LdrExpect::to has the same number of columns.
constexpr int kMaxMods = 12;
constexpr uint64_t kPage = 4096;
constexpr uint64_t kDescribeWindow = 1ull << 20;   // reach of a function symbol of size 0
constexpr char kEmbedded[] = "<embedded>";

// Indexes into LdrModStats::kinds, in the same order as the columns of LdrExpect::kinds, so the
// two can be compared position by position.
enum { K_RELATIVE, K_ABS64, K_GLOB_DAT, K_JUMP_SLOT, K_COUNT };
// RES_UNSET has to stay 0: the resolution caches come from calloc, and a zeroed entry must read as
// not yet resolved.
enum : uint8_t { RES_UNSET, RES_GUEST, RES_OVERRIDE, RES_OBSERVER, RES_WEAK, RES_STUB };
enum : uint32_t { R_ABS64 = 257, R_GLOB_DAT = 1025, R_JUMP_SLOT = 1026, R_RELATIVE = 1027 };
// The ELF dynamic tags the loader reads. DT_RELR is the largest of the small ones and sizes the
// arrays in read_dynamic; DT_GNU_HASH lies far beyond them and is kept in variables of its own.
enum : int64_t {
    DT_NULL = 0,
    DT_PLTRELSZ = 2,
    DT_HASH = 4,
    DT_STRTAB = 5,
    DT_SYMTAB = 6,
    DT_RELA = 7,
    DT_RELASZ = 8,
    DT_STRSZ = 10,
    DT_INIT = 12,
    DT_JMPREL = 23,
    DT_INIT_ARRAY = 25,
    DT_INIT_ARRAYSZ = 27,
    DT_RELRSZ = 35,
    DT_RELR = 36,
    DT_GNU_HASH = 0x6ffffef5,
};
constexpr uint8_t STB_WEAK = 2;
constexpr uint8_t STT_FUNC = 2;

struct Elf64Sym {
    uint32_t name;
    uint8_t info;
    uint8_t other;
    uint16_t shndx;
    uint64_t value;
    uint64_t size;
};
static_assert(sizeof(Elf64Sym) == 24);

struct Elf64Rela {
    uint64_t off;
    uint64_t info;
    int64_t addend;
};
static_assert(sizeof(Elf64Rela) == 24);

// The cached outcome of resolving one symbol: the address to store and how it was found. A
// RES_WEAK value is 0 and is stored without the addend.
struct Res {
    uint64_t value;
    uint8_t kind;
};

struct PltPair {
    uint64_t slot, stub;
};

// One module's state. syms, strtab, rela, jmprel and relr point into the guest image and go away
// with its pages; hash, funcs, res_plain, res_jump and plt_slot are heap blocks that ldr_reset
// frees.
struct Mod {
    RtLoaded pub;
    LdrModStats st;
    Elf64Sym* syms;
    const char* strtab;
    uint64_t strsz;   // bytes, up to the image end when the section does not say
    uint32_t nsyms;
    Elf64Rela* rela;
    Elf64Rela* jmprel;
    uint64_t* relr;
    uint64_t nrelr;
    // Open-addressed table of symbol indexes. 0 marks an empty slot, which works because symbol 0
    // is ELF's reserved null symbol and is not entered.
    uint32_t* hash;
    uint32_t hash_mask;
    // Two caches by symbol index, because one symbol can resolve differently by relocation type:
    // an observer is put in front of jump slots only, while ABS64 and GLOB_DAT skip that step.
    Res* res_plain;
    Res* res_jump;
    // Symbol indexes of the defined functions, sorted by value for the binary search in
    // ldr_describe.
    uint32_t* funcs;
    uint32_t nfuncs;
    PltPair* plt_slot;
    uint64_t nplt;
    int plt_built;
};

Mod mods[kMaxMods];
// The number of modules visible to queries and to symbol lookup. It stays 0 until every image is
// in place and indexed, then is published in one release store that pairs with the acquire in
// ldr_count.
int nmods;
// Set when ldr_load begins and cleared only by ldr_reset, so a load that stopped halfway also
// blocks another attempt until the reset.
int loading;
// One byte per row of the override table, and in obs_used per row of the observer table, plus one
// last byte shared by all entries added at run time. resolve sets them; ldr_row_used reads them.
uint8_t* ovr_used;
uint8_t* obs_used;
uint32_t stubs;
uint64_t identity_refs;
PlatMutex plt_lock;
// Set through ldr_digests_set and kept as a pointer, so the caller's rows must stay alive while
// they are in use. ldr_reset leaves this and g_expect alone.
const RtExefsDigest* g_digests;   // null: the build configuration's
int g_ndigests;
const LdrExpect* g_expect;        // null: the build configuration's
int g_nexpect;

uint32_t fnv1a(const char* s) {
    uint32_t h = 0x811c9dc5u;
    // The cast to uint8_t keeps bytes of 0x80 and above from being sign-extended into the hash.
    for (; *s; s++) h = (h ^ (uint8_t)*s) * 16777619u;
    return h;
}

// a must be a power of two, since the mask only works then. With a = 0x1000, 0x7100 becomes 0x8000
// and 0x8000 stays as it is.
uint64_t align_up(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

const char* sym_name(const Mod& m, uint32_t i) { return m.strtab + m.syms[i].name; }

// A range of the image as [off, off + n): inside [0, size).
bool in_image(const Mod& m, uint64_t off, uint64_t n) { return off <= m.pub.size && n <= m.pub.size - off; }

uint32_t rd32(uint64_t addr) {
    uint32_t v;
    memcpy(&v, (const void*)addr, 4);
    return v;
}

// The module's own definition of name through its index: base + value, 0 when absent or 0.
uint64_t module_lookup(const Mod& m, const char* name) {
    if (!m.hash) return 0;
    // Linear probing from the hashed slot. The loop needs no counter: index_symbols makes the
    // table at least twice as large as the symbol count, so an empty slot always ends the probe.
    for (uint32_t i = fnv1a(name) & m.hash_mask;; i = (i + 1) & m.hash_mask) {
        uint32_t si = m.hash[i];
        if (!si) return 0;
        // A symbol defined with value 0 reports as absent, which lets first_definition go on to
        // the next module.
        if (strcmp(sym_name(m, si), name) == 0) return m.syms[si].value ? m.pub.base + m.syms[si].value : 0;
    }
}

// The first module in layout order defining name, or -1; its address in *addr.
int first_definition(const char* name, uint64_t* addr) {
    // The walk is bounded by nmods, so it finds nothing until ldr_load has published the modules.
    // Layout order decides which of several definitions wins.
    for (int i = 0; i < nmods; i++) {
        uint64_t a = module_lookup(mods[i], name);
        if (a) {
            *addr = a;
            return i;
        }
    }
    *addr = 0;
    return -1;
}

int table_row(int observers, const char* name) {
    int i = hostfn_table_row(observers, name);
    return i >= 0 ? i : hostfn_table_size(observers);   // a runtime-added override
}

int kind_of(uint32_t type) {
    switch (type) {
    case R_RELATIVE: return K_RELATIVE;
    case R_ABS64: return K_ABS64;
    case R_GLOB_DAT: return K_GLOB_DAT;
    case R_JUMP_SLOT: return K_JUMP_SLOT;
    default: return -1;
    }
}

const char* digest_for(const char* file) {
    const RtExefsDigest* rows = g_digests ? g_digests : rt_exefs_sha256;
    int n = g_digests ? g_ndigests : rt_exefs_sha256_count;
    const char* want = nullptr;
    // The loop does not stop at a match, so the last row for a file wins. Without a row the result
    // is null, and ldr_read_verified refuses the file.
    for (int i = 0; i < n; i++)
        if (strcmp(rows[i].file, file) == 0) want = rows[i].sha256;
    return want;
}

void* embedded_file(const char* file, size_t* size) {
    for (int i = 0; i < rt_embedded_exefs_count; i++) {
        const RtEmbeddedFile& f = rt_embedded_exefs[i];
        // An entry of size 0 is passed over and so ends up reported as a missing file, not as an
        // empty one.
        if (strcmp(f.name, file) != 0 || f.size == 0) continue;
        // The bytes are copied to the heap so that the caller can free the result in the same way
        // as a file read from disk.
        void* p = malloc(f.size);
        if (!p) return nullptr;
        memcpy(p, f.data, f.size);
        *size = f.size;
        return p;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Loading one image

void load_image(Mod& m, const RtLayoutEntry& row, const char* dir) {
    size_t n = 0;
    // Freed on every way out, a fatal stop that throws included.
    std::unique_ptr<uint8_t, void (*)(void*)> hold((uint8_t*)ldr_read_verified(dir, row.name, &n), free);
    const uint8_t* file = hold.get();
    LdrSeg seg[3];
    uint32_t bss = ldr_nso_segments(row.name, file, n, seg);
    // The image ends after the data segment and its bss, rounded up to a page. Data at 0x5000 with
    // 0x1800 bytes and a bss of 0x900 ends at 0x7100, giving a size of 0x8000, which must equal
    // the layout's row exactly.
    uint64_t size = align_up((uint64_t)seg[2].mem_off + seg[2].size + bss, kPage);
    if (size != row.size)
        rt_fatal("loader: %s image is %#llx bytes, layout says %#llx: generated C and game files differ", row.name,
                 (unsigned long long)size, (unsigned long long)row.size);
    if (!plat_mem_commit(row.base, row.size))
        rt_fatal("loader: cannot commit %s at %#llx", row.name, (unsigned long long)row.base);
    for (int i = 0; i < 3; i++) {
        // Checked before the copy, because ldr_nso_segment writes seg.size bytes at the
        // destination and knows nothing of the image's end.
        if ((uint64_t)seg[i].mem_off + seg[i].size > size) rt_fatal("loader: %s segment %d exceeds the image", row.name, i);
        ldr_nso_segment(file, seg[i], (uint8_t*)(row.base + seg[i].mem_off), row.name, i);
        m.st.seg_off[i] = seg[i].mem_off;
        m.st.seg_size[i] = seg[i].size;
    }
    m.pub.name = row.name;
    m.pub.base = row.base;
    m.pub.size = row.size;
    m.pub.text_end = (uint64_t)seg[0].mem_off + seg[0].size;
    m.pub.data_off = seg[2].mem_off;
    // ldr_load write-protects everything below data_off in whole pages; a data segment starting
    // inside a page would share that page with read-only contents.
    if (m.pub.data_off % kPage) rt_fatal("loader: %s data segment is not page aligned", row.name);
    if (seg[1].mem_off < m.pub.text_end || seg[2].mem_off < (uint64_t)seg[1].mem_off + seg[1].size)
        rt_fatal("loader: %s segments are out of order", row.name);
}

// An address tag's table of n bytes at image offset off, aligned to align; stops when it leaves
// the image or is misaligned.
uint64_t table_at(const Mod& m, const char* what, uint64_t off, uint64_t n, uint64_t align = 1) {
    if (!in_image(m, off, n))
        rt_fatal("loader: %s %s lies outside the image (+%#llx, %#llx bytes)", m.pub.name, what, (unsigned long long)off,
                 (unsigned long long)n);
    if (off % align)
        rt_fatal("loader: %s %s at +%#llx is not %llu-byte aligned", m.pub.name, what, (unsigned long long)off,
                 (unsigned long long)align);
    return m.pub.base + off;
}

// DT_GNU_HASH does not store a symbol count, so it is derived: the largest bucket value starts the
// last chain, and the entry with its low bit set ends it. With symoffset 5 and buckets 5 and 9,
// the walk starts at symbol 9, which is chain word 4; if the word for symbol 11 has the low bit,
// the count is 12.
uint32_t gnu_hash_count(const Mod& m, uint64_t off) {
    const uint64_t base = m.pub.base;
    table_at(m, "DT_GNU_HASH", off, 16);
    uint32_t nbuckets = rd32(base + off), symoffset = rd32(base + off + 4), bloom = rd32(base + off + 8);
    // The header is four 32-bit words, followed by the 8-byte bloom words, then the buckets, then
    // one chain word for each symbol from symoffset on.
    uint64_t buckets = off + 16 + 8ull * bloom;
    table_at(m, "DT_GNU_HASH", buckets, 4ull * nbuckets);
    uint32_t top = 0;
    for (uint32_t b = 0; b < nbuckets; b++) top = std::max(top, rd32(base + buckets + 4ull * b));
    // No bucket points at a hashed symbol, so there is no chain to follow and only the symbols
    // below symoffset exist.
    if (top < symoffset) return symoffset;
    uint64_t chain = buckets + 4ull * nbuckets;
    for (uint64_t i = top;; i++) {
        uint64_t at = chain + 4 * (i - symoffset);
        // Each word is bounds-checked before it is read, so a chain without an end mark stops at
        // the image's edge instead of running on.
        table_at(m, "DT_GNU_HASH chain", at, 4);
        if (rd32(base + at) & 1) {
            if (i + 1 > UINT32_MAX) break;
            return (uint32_t)(i + 1);
        }
    }
    rt_fatal("loader: %s DT_GNU_HASH chain does not end", m.pub.name);
}

void read_dynamic(Mod& m) {
    const char* name = m.pub.name;
    const uint64_t base = m.pub.base;
    // The word at image offset 4 holds the offset of the MOD0 header, and the signed word after
    // the magic gives the dynamic section relative to that header. With MOD0 at 0x3000 and a value
    // of 0x2000 the section is at 0x5000; a result below zero wraps to a huge offset, which
    // in_image rejects.
    uint32_t mod0 = rd32(base + 4);
    if (!in_image(m, mod0, 8) || memcmp((const void*)(base + mod0), "MOD0", 4) != 0)
        rt_fatal("loader: %s has no MOD0 header", name);
    int32_t rel;
    memcpy(&rel, (const void*)(base + mod0 + 4), 4);
    uint64_t dyn = (uint64_t)((int64_t)mod0 + rel);
    // Values by tag. An absent tag leaves 0 here, so an optional table with neither of its tags is
    // looked up as 0 bytes at offset 0, passes table_at and yields a count of 0. If a tag is
    // repeated, its last entry counts.
    uint64_t v[DT_RELR + 1] = {};
    bool have[DT_RELR + 1] = {};
    uint64_t gnu = 0;
    bool have_gnu = false;
    for (;; dyn += 16) {
        if (!in_image(m, dyn, 16)) rt_fatal("loader: %s dynamic section runs past the image", name);
        int64_t tag;
        uint64_t val;
        memcpy(&tag, (const void*)(base + dyn), 8);
        memcpy(&val, (const void*)(base + dyn + 8), 8);
        if (tag == DT_NULL) break;
        if (tag == DT_GNU_HASH) {
            gnu = val;
            have_gnu = true;
        } else if (tag > 0 && tag <= DT_RELR) {   // only the tags read below matter
            v[tag] = val;
            have[tag] = true;
        }
    }
    if (!have[DT_SYMTAB] || !have[DT_STRTAB] || !(have[DT_HASH] || have_gnu))
        rt_fatal("loader: %s lacks DT_SYMTAB, DT_STRTAB or a symbol hash", name);

    // The dynamic section gives no symbol count of its own. The second word of DT_HASH, its chain
    // count, equals it; the GNU hash is walked only when DT_HASH is absent.
    uint64_t count;
    if (have[DT_HASH])
        count = rd32(table_at(m, "DT_HASH", v[DT_HASH], 8) + 4);
    else
        count = gnu_hash_count(m, gnu);
    m.syms = (Elf64Sym*)table_at(m, "DT_SYMTAB", v[DT_SYMTAB], count * sizeof(Elf64Sym), 8);
    m.nsyms = (uint32_t)count;
    // Without DT_STRSZ the table is taken to run to the image's end. The min keeps the subtraction
    // from wrapping when DT_STRTAB lies past that end; table_at then reports it.
    m.strsz = have[DT_STRSZ] ? v[DT_STRSZ] : m.pub.size - std::min(v[DT_STRTAB], m.pub.size);
    m.strtab = (const char*)table_at(m, "DT_STRTAB", v[DT_STRTAB], m.strsz);
    // A terminated last string bounds every name that starts inside the table.
    if (!m.strsz || m.strtab[m.strsz - 1] != 0) rt_fatal("loader: %s string table is not terminated", name);
    m.rela = (Elf64Rela*)table_at(m, "DT_RELA", v[DT_RELA], v[DT_RELASZ], 8);
    m.st.nrela = have[DT_RELA] ? v[DT_RELASZ] / sizeof(Elf64Rela) : 0;
    m.jmprel = (Elf64Rela*)table_at(m, "DT_JMPREL", v[DT_JMPREL], v[DT_PLTRELSZ], 8);
    m.st.njmprel = have[DT_JMPREL] ? v[DT_PLTRELSZ] / sizeof(Elf64Rela) : 0;
    m.relr = (uint64_t*)table_at(m, "DT_RELR", v[DT_RELR], v[DT_RELRSZ], 8);
    m.nrelr = have[DT_RELR] ? v[DT_RELRSZ] / 8 : 0;
    if (have[DT_INIT]) {
        table_at(m, "DT_INIT", v[DT_INIT], 4);
        m.pub.init = base + v[DT_INIT];
        m.st.init_off = (uint32_t)v[DT_INIT];
    }
    if (have[DT_INIT_ARRAY]) {
        m.pub.init_array = table_at(m, "DT_INIT_ARRAY", v[DT_INIT_ARRAY], v[DT_INIT_ARRAYSZ], 8);
        m.pub.init_array_size = v[DT_INIT_ARRAYSZ];
    }
}

// The symbol index over defined, named symbols, the function list and the resolution caches.
void index_symbols(Mod& m) {
    // All name offsets are checked up front. Together with the terminated string table this lets
    // sym_name be used without further checks in the rest of the loader.
    for (uint32_t i = 1; i < m.nsyms; i++)
        if (m.syms[i].name >= m.strsz) rt_fatal("loader: %s symbol %u has its name outside the string table", m.pub.name, i);
    // A power of two, so that hash_mask can replace a division, and at least twice the symbol
    // count, so that probes end: 100 symbols give 256 slots.
    uint32_t slots = 16;
    while (slots < 2ull * m.nsyms) slots *= 2;
    m.hash = (uint32_t*)calloc(slots, sizeof(uint32_t));
    if (!m.hash) rt_fatal("loader: symbol hash allocation");
    m.hash_mask = slots - 1;
    // Allocates room for at least one entry, because malloc(0) may return null, which the next
    // line would take for a failure.
    m.funcs = (uint32_t*)malloc(sizeof(uint32_t) * (m.nsyms ? m.nsyms : 1));
    if (!m.funcs) rt_fatal("loader: function table allocation");
    for (uint32_t i = 1; i < m.nsyms; i++) {
        const Elf64Sym& s = m.syms[i];
        const char* nm = sym_name(m, i);
        if (s.shndx == 0 || !*nm) continue;
        uint32_t h = fnv1a(nm) & m.hash_mask;
        while (m.hash[h] && strcmp(sym_name(m, m.hash[h]), nm) != 0) h = (h + 1) & m.hash_mask;
        // When a name is defined twice in one module, the first symbol keeps the slot. The later
        // one can still enter the function list, so addresses inside it can be described.
        if (!m.hash[h]) m.hash[h] = i;
        if ((s.info & 0xf) == STT_FUNC) m.funcs[m.nfuncs++] = i;
    }
    const Elf64Sym* syms = m.syms;
    std::sort(m.funcs, m.funcs + m.nfuncs, [syms](uint32_t a, uint32_t b) { return syms[a].value < syms[b].value; });
    m.res_plain = (Res*)calloc(m.nsyms ? m.nsyms : 1, sizeof(Res));
    m.res_jump = (Res*)calloc(m.nsyms ? m.nsyms : 1, sizeof(Res));
    if (!m.res_plain || !m.res_jump) rt_fatal("loader: resolution table allocation");
}

// ---------------------------------------------------------------------------------------------
// Linking

Res resolve(Mod& m, uint32_t si, uint32_t type) {
    // Resolution order: the module's own definition or else the first module defining the name
    // gives the guest address; then an observer (jump slots only), an override, that guest
    // address, 0 for a weak symbol, and last a stub. An override therefore wins even over a
    // module's reference to its own symbol.
    const Elf64Sym& s = m.syms[si];
    const char* name = sym_name(m, si);
    uint64_t guest = 0;
    if (s.shndx != 0)
        guest = m.pub.base + s.value;
    else
        first_definition(name, &guest);
    // The observer is registered together with the guest address found above, which is 0 when no
    // module defines the name.
    if (type == R_JUMP_SLOT) {
        if (GuestFn obs = hostfn_observer(name)) {
            obs_used[table_row(1, name)] = 1;
            return {hostfn_register_observer(name, obs, guest), RES_OBSERVER};
        }
    }
    if (GuestFn ovr = hostfn_override(name)) {
        ovr_used[table_row(0, name)] = 1;
        return {hostfn_register(name, ovr), RES_OVERRIDE};
    }
    if (guest) return {guest, RES_GUEST};
    if ((s.info >> 4) == STB_WEAK) return {0, RES_WEAK};
    // Loading goes on with a missing strong import; only a call through it stops the program, in
    // unresolved_stub. As plain and jump-slot results are cached apart and per module, one name
    // can be counted and logged more than once.
    stubs++;
    rt_log("%s: strong import %s is unresolved", m.pub.name, name);
    return {hostfn_register(name, unresolved_stub), RES_STUB};
}

// A slot that relocations write: inside the data segment, and outside the tables that linking
// reads after the first relocation (symbols, names and the relocations themselves), which were
// checked once, before any relocation could change them.
void check_target(const Mod& m, const char* what, uint64_t i, uint64_t off) {
    // Compared with size - 8 instead of adding 8 to off, so that an offset near the top of the
    // 64-bit range cannot wrap around and pass.
    if (off < m.pub.data_off || off > m.pub.size - 8)
        rt_fatal("loader: %s %s %llu writes +%#llx, outside the data segment", m.pub.name, what, (unsigned long long)i,
                 (unsigned long long)off);
    const uint64_t base = m.pub.base;
    // The hash sections are not listed, since read_dynamic has already taken the symbol count from
    // them. The test below is an overlap of half-open ranges: for a table at 0x5000 to 0x5030, a
    // slot at 0x4ffc is refused because its 8 bytes reach 0x5004.
    const struct {
        const char* name;
        uint64_t at, n;
    } tables[] = {
        {"DT_SYMTAB", (uint64_t)m.syms - base, (uint64_t)m.nsyms * sizeof(Elf64Sym)},
        {"DT_STRTAB", (uint64_t)m.strtab - base, m.strsz},
        {"DT_RELA", (uint64_t)m.rela - base, m.st.nrela * sizeof(Elf64Rela)},
        {"DT_JMPREL", (uint64_t)m.jmprel - base, m.st.njmprel * sizeof(Elf64Rela)},
        {"DT_RELR", (uint64_t)m.relr - base, m.nrelr * 8},
    };
    for (const auto& t : tables)
        if (off < t.at + t.n && t.at < off + 8)
            rt_fatal("loader: %s %s %llu writes +%#llx, inside its %s", m.pub.name, what, (unsigned long long)i,
                     (unsigned long long)off, t.name);
}

// Slots need not be aligned.
void store64(uint64_t addr, uint64_t v) { memcpy((void*)addr, &v, 8); }
uint64_t load64(uint64_t addr) {
    uint64_t v;
    memcpy(&v, (const void*)addr, 8);
    return v;
}

void relocate_table(Mod& m, const Elf64Rela* t, uint64_t count) {
    const uint64_t base = m.pub.base;
    for (uint64_t i = 0; i < count; i++) {
        const Elf64Rela& r = t[i];
        check_target(m, "relocation", i, r.off);
        const uint64_t slot = base + r.off;
        // The low half of info is the relocation type, the high half the symbol index. RELATIVE
        // uses no symbol, so it is finished before the index is looked at.
        uint32_t type = (uint32_t)r.info;
        int k = kind_of(type);
        if (k < 0) rt_fatal("loader: %s relocation %llu has type %u", m.pub.name, (unsigned long long)i, type);
        if (k == K_RELATIVE) {
            store64(slot, base + (uint64_t)r.addend);
            m.st.kinds[K_RELATIVE]++;
            continue;
        }
        uint32_t si = (uint32_t)(r.info >> 32);
        // ldr_jump_slots, ldr_plt_stub and check_identity later index the symbol table from these
        // same entries without a check and depend on this one.
        if (si == 0 || si >= m.nsyms)
            rt_fatal("loader: %s relocation %llu names symbol %u", m.pub.name, (unsigned long long)i, si);
        m.st.kinds[k]++;
        if (m.syms[si].shndx != 0)
            m.st.sym_own++;
        else
            m.st.sym_import++;
        // The reference makes the result stick in the cache, so each symbol is resolved,
        // registered with the host and logged at most once per cache, however many relocations
        // name it.
        Res& c = (k == K_JUMP_SLOT ? m.res_jump : m.res_plain)[si];
        if (c.kind == RES_UNSET) c = resolve(m, si, type);
        // The addend is dropped for a weak symbol without a definition, so that guest code
        // comparing the slot with null sees exactly 0. Jump slots take the bare address as well;
        // the other kinds add the addend.
        if (c.kind == RES_WEAK)
            store64(slot, 0);
        else if (k == K_JUMP_SLOT)
            store64(slot, c.value);
        else
            store64(slot, c.value + (uint64_t)r.addend);
    }
}

void relocate_relr(Mod& m) {
    const uint64_t base = m.pub.base;
    uint64_t where = 0;
    auto apply = [&](uint64_t j, uint64_t off) {
        check_target(m, "RELR entry", j, off);
        // RELR carries no addend: the slot already holds an image offset, to which the base is
        // added in place. Applying the same slot twice would add the base twice.
        store64(base + off, load64(base + off) + base);
        m.st.kinds[K_RELATIVE]++;
        m.st.relr_count++;
    };
    for (uint64_t j = 0; j < m.nrelr; j++) {
        uint64_t w = m.relr[j];
        // An even word is the offset of one slot; an odd word is a bitmap over the 63 slots that
        // follow. After 0x6000, the word 0xb has bits 1 and 3 set besides the marker and relocates
        // 0x6008 and 0x6018; a further bitmap would then start at 0x6200.
        if (!(w & 1)) {
            apply(j, w);
            where = w + 8;
            continue;
        }
        for (int b = 1; b < 64; b++)
            if ((w >> b) & 1) apply(j, where + (uint64_t)(b - 1) * 8);
        where += 63 * 8;
    }
}

// Counts symbols, where relocate_table counts relocations. Only definitions in guest modules
// matter here, so an import served by a host override alone is still counted as unresolved.
void count_imports(Mod& m) {
    for (uint32_t i = 1; i < m.nsyms; i++) {
        const char* nm = sym_name(m, i);
        if (m.syms[i].shndx != 0 || !*nm) continue;
        m.st.imports++;
        uint64_t a;
        int j = first_definition(nm, &a);
        if (j >= 0)
            m.st.import_to[j]++;
        else if ((m.syms[i].info >> 4) == STB_WEAK)
            m.st.weak_unresolved++;
        else
            m.st.strong_unresolved++;
    }
}

// DT_INIT + 16: ADRP xN, page; then at + 20 or + 24: LDR wM, [xN, #imm].
void decode_ctor_flag(Mod& m) {
    RtLoaded& p = m.pub;
    // The farthest instruction read below is at init + 24 and takes 4 bytes, hence 28. A module
    // without DT_INIT, or with less text than that after it, keeps ctor_flag at 0.
    if (!p.init || p.init - p.base + 28 > p.text_end) return;
    uint64_t at = p.init + 16;
    uint32_t adrp = rd32(at);
    if ((adrp & 0x9f000000u) != 0x90000000u) return;
    uint32_t rd = adrp & 31;
    for (uint64_t ld_at : {at + 4, at + 8}) {
        uint32_t ld = rd32(ld_at);
        // Accepts only a 32-bit load with an unsigned offset whose base register is the one ADRP
        // wrote; another instruction may stand between the two.
        if ((ld & 0xffc00000u) != 0xb9400000u || ((ld >> 5) & 31) != rd) continue;
        // ADRP holds a signed 21-bit page count, with its low 2 bits at bit 29 and the other 19 at
        // bit 5; the load's 12-bit offset counts 4-byte words. Low bits 1 and high bits 2 give 9
        // pages, so from an instruction at 0x1234 with load offset 3 the flag is at 0x1000 +
        // 0x9000 + 12 = 0xa00c.
        int64_t imm = (int64_t)(((adrp >> 29) & 3) | (((adrp >> 5) & 0x7ffff) << 2));
        if (imm & (1 << 20)) imm -= 1 << 21;
        uint64_t flag = (at & ~(kPage - 1)) + (uint64_t)(imm * 4096) + ((ld >> 10) & 0xfff) * 4;
        // An address outside the data segment means the pattern matched something else, and
        // ctor_flag is left at 0.
        if (flag >= p.base + p.data_off && flag < p.base + p.size) p.ctor_flag = flag;
        return;
    }
}

// Reads back every ABS64 and GLOB_DAT slot that refers to nnMain and stops unless it holds the
// guest definition's address, so an override or an addend that changes such a slot is caught at
// load. Jump slots are exempt. Finding no reference at all is also fatal, since nothing would have
// been checked.
void check_identity() {
    uint64_t def;
    if (first_definition("nnMain", &def) < 0) rt_fatal("loader: nnMain is not defined");
    for (int i = 0; i < nmods; i++) {
        const Mod& m = mods[i];
        for (int t = 0; t < 2; t++) {
            const Elf64Rela* tab = t ? m.jmprel : m.rela;
            uint64_t n = t ? m.st.njmprel : m.st.nrela;
            for (uint64_t j = 0; j < n; j++) {
                uint32_t type = (uint32_t)tab[j].info, si = (uint32_t)(tab[j].info >> 32);
                if ((type != R_ABS64 && type != R_GLOB_DAT) || strcmp(sym_name(m, si), "nnMain") != 0) continue;
                uint64_t stored = load64(m.pub.base + tab[j].off);
                if (stored != def)
                    rt_fatal("loader: %s +%#llx refers to nnMain as %#llx, not %#llx", m.pub.name,
                             (unsigned long long)tab[j].off, (unsigned long long)stored, (unsigned long long)def);
                identity_refs++;
            }
        }
    }
    if (!identity_refs) rt_fatal("loader: no reference to nnMain to check");
}

Mod* mod_named(const char* name) {
    for (int i = 0; i < ldr_count(); i++)
        if (strcmp(mods[i].pub.name, name) == 0) return &mods[i];
    return nullptr;
}

// The guest PLT stubs of a module's text, as {GOT slot, stub} sorted by slot; under plt_lock.
void build_plt(Mod& m) {
    uint64_t cap = 1024;
    m.plt_slot = (PltPair*)malloc(cap * sizeof(PltPair));
    if (!m.plt_slot) rt_fatal("loader: PLT table allocation");
    const uint64_t lo = m.pub.base + m.st.seg_off[0], hi = lo + m.st.seg_size[0];
    for (uint64_t a = lo; a + 16 <= hi; a += 4) {
        uint32_t w0 = rd32(a), w1 = rd32(a + 4), w3 = rd32(a + 12);
        // The pattern is ADRP x16, then LDR x17 from [x16, #imm], any third instruction, then BR
        // x17. The third word is not tested.
        if ((w0 & 0x9f00001fu) != 0x90000010u || (w1 & 0xffc003ffu) != 0xf9400211u || w3 != 0xd61f0220u) continue;
        int64_t imm = (int64_t)(((w0 >> 29) & 3) | (((w0 >> 5) & 0x7ffff) << 2));
        if (imm & (1 << 20)) imm -= 1 << 21;
        // Same page arithmetic as in decode_ctor_flag, but a 64-bit load scales its offset by 8.
        uint64_t slot = (a & ~(kPage - 1)) + (uint64_t)(imm * 4096) + ((w1 >> 10) & 0xfff) * 8;
        if (m.nplt == cap) {
            cap *= 2;
            PltPair* p = (PltPair*)realloc(m.plt_slot, cap * sizeof(PltPair));
            if (!p) rt_fatal("loader: PLT table allocation");
            m.plt_slot = p;
        }
        m.plt_slot[m.nplt++] = {slot, a};
    }
    std::sort(m.plt_slot, m.plt_slot + m.nplt, [](const PltPair& a, const PltPair& b) { return a.slot < b.slot; });
    // Stored last: the release pairs with the acquire in ldr_plt_stub, so a thread that sees 1
    // without taking the lock also sees the finished, sorted table.
    __atomic_store_n(&m.plt_built, 1, __ATOMIC_RELEASE);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int ldr_count() { return __atomic_load_n(&nmods, __ATOMIC_ACQUIRE); }

RtLoaded* ldr_module(int i) { return i >= 0 && i < ldr_count() ? &mods[i].pub : nullptr; }

const RtLoaded* ldr_module_named(const char* name) {
    const Mod* m = mod_named(name);
    return m ? &m->pub : nullptr;
}

const LdrModStats* ldr_stats(int i) { return i >= 0 && i < ldr_count() ? &mods[i].st : nullptr; }

uint32_t ldr_stub_count() { return stubs; }

uint64_t ldr_identity_refs() { return identity_refs; }

int ldr_row_used(int observers, int i) {
    const uint8_t* used = observers ? obs_used : ovr_used;
    // The bound includes the table size itself, because that extra last row stands for the entries
    // added at run time. Before a load the arrays are null and the answer is 0.
    return used && i >= 0 && i <= hostfn_table_size(observers) ? used[i] : 0;
}

// Returns how many jump slots of the module carry the name; only the first one's address goes to
// *slot, which is left untouched when there is none.
int ldr_jump_slots(int i, const char* name, uint64_t* slot) {
    if (i < 0 || i >= ldr_count()) return 0;
    const Mod& m = mods[i];
    int n = 0;
    for (uint64_t j = 0; j < m.st.njmprel; j++) {
        const Elf64Rela& r = m.jmprel[j];
        if ((uint32_t)r.info != R_JUMP_SLOT || strcmp(sym_name(m, (uint32_t)(r.info >> 32)), name) != 0) continue;
        if (n++ == 0 && slot) *slot = m.pub.base + r.off;
    }
    return n;
}

// Returns the loader to its state before ldr_load, also after a load that stopped partway. No
// other thread may be querying meanwhile: the tables are freed and the images decommitted before
// nmods drops to 0.
void ldr_reset() {
    for (Mod& m : mods) {
        free(m.hash);
        free(m.funcs);
        free(m.res_plain);
        free(m.res_jump);
        free(m.plt_slot);
        m = {};
    }
    for (int i = 0; i < rt_layout_count && i < kMaxMods; i++) plat_mem_decommit(rt_layout[i].base, rt_layout[i].size);
    free(ovr_used);
    free(obs_used);
    ovr_used = obs_used = nullptr;
    __atomic_store_n(&nmods, 0, __ATOMIC_RELEASE);
    loading = 0;
    stubs = 0;
    identity_refs = 0;
}

void ldr_digests_set(const RtExefsDigest* rows, int count) {
    g_digests = rows;
    g_ndigests = count;
}

const LdrExpect* ldr_expected(int i) {
    const LdrExpect* rows = g_expect ? g_expect : ldr_expect;
    const int n = g_expect ? g_nexpect : ldr_expect_count;
    return i >= 0 && i < n ? &rows[i] : nullptr;
}

void ldr_expect_set(const LdrExpect* rows, int count) {
    g_expect = rows;
    g_nexpect = count;
}

// No folder means the embedded set. A folder other than the default is taken at its word, even if
// files are missing from it; the default one gives way to the embedded set when it has no
// main.npdm. A path too long for the buffer answers 0, leaving the error to ldr_read.
int ldr_exefs_embedded(const char* dir) {
    if (!dir || !*dir) return 1;
    if (strcmp(dir, rt_default_exefs) != 0) return 0;
    char probe[1100];
    int r = snprintf(probe, sizeof probe, "%s/main.npdm", dir);
    return r > 0 && (size_t)r < sizeof probe && !plat_file_exists(probe);
}

const char* ldr_exefs_label(const char* dir) { return ldr_exefs_embedded(dir) ? kEmbedded : dir; }

void* ldr_read(const char* dir, const char* file, size_t* size) {
    const bool embedded = ldr_exefs_embedded(dir);
    char path[1024];
    // For the embedded set this path is not opened and only serves the error message.
    int r = snprintf(path, sizeof path, "%s/%s", embedded ? kEmbedded : dir, file);
    if (r < 0 || (size_t)r >= sizeof path) rt_fatal("loader: the path of %s in %s is too long", file, dir);
    size_t n = 0;
    void* p = embedded ? embedded_file(file, &n) : plat_file_read(path, &n);
    if (!p)
        rt_fatal("loader: cannot read %s: an ExeFS folder holds main, subsdk0, sdk and main.npdm (see \"Your own game "
                 "files\" in the README)",
                 path);
    *size = n;
    return p;
}

void* ldr_read_verified(const char* dir, const char* file, size_t* size) {
    const char* want = digest_for(file);
    // A file without a configured digest is refused before it is even read. The comparison below
    // is of text, so the configured digests must be in lower case.
    if (!want) rt_fatal("loader: no expected SHA-256 for %s in modules", file);
    size_t n = 0;
    void* p = ldr_read(dir, file, &n);
    uint8_t d[32];
    char got[65];
    rt_sha256(p, n, d);
    sha256_hex(d, got);
    if (strcmp(got, want) != 0) {
        // Freed before the stop, because rt_fatal may leave by throwing. *size is written only
        // once the digest has matched.
        free(p);
        if (ldr_exefs_embedded(dir))
            rt_fatal("loader: %s/%s has SHA-256 %s, this build expects %s: it was made for other ExeFS files, and no "
                     "ExeFS folder was given or found, so the embedded set was taken (give the folder with --exefs or "
                     "QUIL_EXEFS; see \"Your own game files\" in the README)",
                     kEmbedded, file, got, want);
        rt_fatal("loader: %s/%s has SHA-256 %s, this build expects %s: files of another copy or version (quil "
                 "--config-lines --exefs %s prints their configuration lines; see \"Your own game files\" in the "
                 "README)",
                 dir, file, got, want, dir);
    }
    *size = n;
    return p;
}

uint32_t ldr_nso_segments(const char* name, const uint8_t* file, size_t n, LdrSeg seg[3]) {
    // 256 bytes cover all the fixed header offsets read below, so none of those reads needs its
    // own check.
    if (n < 256 || memcmp(file, "NSO0", 4) != 0) rt_fatal("loader: %s is not an NSO", name);
    uint32_t flags, bss;
    memcpy(&flags, file + 0x0c, 4);
    memcpy(&bss, file + 0x3c, 4);
    for (int i = 0; i < 3; i++) {
        // Segment records are 16 bytes apart from 0x10, while the compressed sizes are packed at
        // 0x60. For segment 2 that means offsets 0x30, 0x34 and 0x38, with the bss size right
        // after at 0x3c, its compressed size at 0x68, and bit 2 of the flags.
        LdrSeg& s = seg[i];
        memcpy(&s.file_off, file + 0x10 + 0x10 * i, 4);
        memcpy(&s.mem_off, file + 0x14 + 0x10 * i, 4);
        memcpy(&s.size, file + 0x18 + 0x10 * i, 4);
        memcpy(&s.csize, file + 0x60 + 4 * i, 4);
        s.compressed = (flags >> i) & 1;
        uint64_t stored = s.compressed ? s.csize : s.size;
        // Only the range in the file is checked here, summed in 64 bits so that it cannot wrap;
        // the range in memory is left to the caller, as load_image does.
        if ((uint64_t)s.file_off + stored > n) rt_fatal("loader: %s segment %d lies outside the file", name, i);
    }
    return bss;
}

void ldr_nso_segment(const uint8_t* file, const LdrSeg& s, uint8_t* dst, const char* name, int index) {
    if (!s.compressed) {
        memcpy(dst, file + s.file_off, s.size);
        return;
    }
    size_t out = 0;
    // Output shorter than the declared size is an error too, since the rest of the segment would
    // be left unwritten.
    if (!lz4_decode(file + s.file_off, s.csize, dst, s.size, &out) || out != s.size)
        rt_fatal("loader: %s segment %d: LZ4 data is corrupt", name, index);
}

// Works in passes over all modules: place, parse and index every image; publish them; link each
// one; verify nnMain; then write-protect. A module can import from one later in the layout, so no
// linking may begin before the last image is indexed. Failures stop through rt_fatal, and another
// attempt needs ldr_reset first.
void ldr_load(const char* exefs_dir) {
    if (ldr_count() || loading) rt_fatal("ldr_load called twice");
    if (!mem_layout()->pool) rt_fatal("ldr_load before mem_init");
    if (rt_layout_count > kMaxMods) rt_fatal("loader: %d modules in the layout", rt_layout_count);
    loading = 1;
    for (int i = 0; i < rt_layout_count; i++) {
        load_image(mods[i], rt_layout[i], exefs_dir);
        read_dynamic(mods[i]);
        index_symbols(mods[i]);
    }
    // Must come before linking: first_definition walks nmods modules and would resolve nothing
    // while it is 0.
    __atomic_store_n(&nmods, rt_layout_count, __ATOMIC_RELEASE);
    hostfn_modules_loaded();
    // One byte more than the table has rows, for the row that table_row gives to entries added at
    // run time.
    ovr_used = (uint8_t*)calloc(hostfn_table_size(0) + 1, 1);
    obs_used = (uint8_t*)calloc(hostfn_table_size(1) + 1, 1);
    if (!ovr_used || !obs_used) rt_fatal("loader: override table allocation");
    for (int i = 0; i < nmods; i++) {
        Mod& m = mods[i];
        relocate_table(m, m.rela, m.st.nrela);
        relocate_table(m, m.jmprel, m.st.njmprel);
        relocate_relr(m);
        count_imports(m);
        decode_ctor_flag(m);
    }
    check_identity();
    // Sealing waits until all modules are linked. It covers everything below the data segment, the
    // part check_target kept relocations out of; the data segment stays writable.
    for (int i = 0; i < nmods; i++)
        if (!plat_mem_protect(mods[i].pub.base, mods[i].pub.data_off, PLAT_PROT_READ))
            rt_fatal("loader: cannot seal %s", mods[i].pub.name);
    for (int i = 0; i < nmods; i++) {
        const Mod& m = mods[i];
        rt_log("loaded %-8s at %#llx size %#llx: %llu relocations, %u imports", m.pub.name,
               (unsigned long long)m.pub.base, (unsigned long long)m.pub.size,
               (unsigned long long)(m.st.nrela + m.st.njmprel + m.st.relr_count), m.st.imports);
    }
}

// Gives the guest definition, or 0 when there is none. Overrides and observers are not consulted,
// so this can differ from what a linked slot holds.
uint64_t ldr_symbol(const char* name) {
    uint64_t a;
    first_definition(name, &a);
    return a;
}

const char* ldr_describe(uint64_t addr, char* buf, size_t n) {
    if (!n) return buf;
    for (int i = 0; i < ldr_count(); i++) {
        const Mod& m = mods[i];
        if (addr < m.pub.base || addr - m.pub.base >= m.pub.size) continue;
        uint64_t off = addr - m.pub.base;
        uint32_t lo = 0, hi = m.nfuncs;   // first function above off
        // Finds the first function starting above off, so the candidate is the one before it. With
        // functions at 0x100, 0x200 and 0x300 and off 0x250, lo ends at 2 and the function at
        // 0x200 is named with +0x50.
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            if (m.syms[m.funcs[mid]].value <= off)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo > 0) {
            const Elf64Sym& s = m.syms[m.funcs[lo - 1]];
            // A function with a size must really contain the address; otherwise a gap between
            // functions would be credited to the one before it. Those of size 0 use the fixed
            // window.
            if (off - s.value < (s.size ? s.size : kDescribeWindow)) {
                snprintf(buf, n, "%s+%#llx (%s+%#llx)", m.pub.name, (unsigned long long)off,
                         sym_name(m, m.funcs[lo - 1]), (unsigned long long)(off - s.value));
                return buf;
            }
        }
        snprintf(buf, n, "%s+%#llx", m.pub.name, (unsigned long long)off);
        return buf;
    }
    if (const char* h = hostfn_name(addr))
        snprintf(buf, n, "host %s", h);
    else
        snprintf(buf, n, "%#llx", (unsigned long long)addr);
    return buf;
}

uint64_t ldr_plt_stub(const char* module, const char* name) {
    Mod* m = mod_named(module);
    if (!m) return 0;
    // The table is built on the first request, as it needs a scan of the whole text. The flag is
    // tested again under the lock because another thread may have built the table during the wait.
    if (!__atomic_load_n(&m->plt_built, __ATOMIC_ACQUIRE)) {
        plat_mutex_lock(&plt_lock);
        if (!m->plt_built) build_plt(*m);
        plat_mutex_unlock(&plt_lock);
    }
    // Both tables are searched, since a jump slot may also be listed among the plain relocations.
    // If a matching slot has no stub in the text, the search goes on, and 0 comes back when none
    // has one.
    for (int t = 0; t < 2; t++) {
        const Elf64Rela* tab = t ? m->jmprel : m->rela;
        uint64_t count = t ? m->st.njmprel : m->st.nrela;
        for (uint64_t j = 0; j < count; j++) {
            const Elf64Rela& r = tab[j];
            if ((uint32_t)r.info != R_JUMP_SLOT || strcmp(sym_name(*m, (uint32_t)(r.info >> 32)), name) != 0) continue;
            uint64_t slot = m->pub.base + r.off;
            const PltPair *b = m->plt_slot, *e = b + m->nplt;
            const PltPair* p = std::lower_bound(b, e, slot, [](const PltPair& a, uint64_t s) { return a.slot < s; });
            if (p != e && p->slot == slot) return p->stub;
        }
    }
    return 0;
}

// The one handler behind all unresolved imports. resolve registers it under each name, so the
// address in pc tells which import was called; x30 is the return address, and 4 less is the
// calling instruction.
void unresolved_stub(Cpu* c) {
    const char* name = hostfn_name(c->pc);
    char b[128];
    rt_fatal("call to unresolved import %s from %s", name ? name : "?", ldr_describe(c->x[30] - 4, b, sizeof b));
}
