// --probe-fs: the file-system overrides called the way the game calls them, through their
// host-function addresses and rt_call. The RomFS part reads the user's RomFS and changes
// nothing (without one it builds a fixture RomFS in the temporary folder); the storage part runs
// in a throw-away profile in the temporary folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/cfg.h"
#include "runtime/core/entry.h"
#include "runtime/fs/fs_host.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "runtime/services/ov_system.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/svc.h"
#include "runtime/fs/romfs_image.h"

namespace {

// Indexes kSymbols and probe_addr alike: probe_fs looks up the override of each name, registers it
// and keeps its address in the same slot, and fs_call then takes a Sym to reach it through
// rt_call. SYMS is the count and must stay last.
enum Sym {
    OPEN_FILE, FILE_SIZE, CLOSE_FILE, ENTRY_TYPE, READ_FILE, READ_OPTIONS, READ_EXACT, WRITE_FILE, SET_SIZE,
    FLUSH_FILE, CREATE_FILE, DELETE_FILE, RENAME_FILE, CREATE_DIR, DELETE_TREE, OPEN_DIR, READ_DIR, CLOSE_DIR,
    MOUNT_SAVE, MOUNT_SAVE_RO, SAVE_EXISTS, MOUNT_TEMP, UNMOUNT, COMMIT, CREATE_CACHE, DELETE_CACHE, MOUNT_CACHE,
    OPEN_CACHE_LIST, READ_CACHE_LIST, CLOSE_CACHE_LIST, SET_PRIORITY, MOUNT_ROM, QUERY_ROM_CACHE, INITIALIZE,
    MOUNT_AOC, SYMS
};

// Entries stand in the order of Sym. A swapped pair would still be found and registered, so the
// start-up lookup would not notice it; the probes would then call the wrong function with the
// wrong arguments. A name too few leaves a null pointer at the end of the table.
const char* const kSymbols[SYMS] = {
    "_ZN2nn2fs8OpenFileEPNS0_10FileHandleEPKci",
    "_ZN2nn2fs11GetFileSizeEPlNS0_10FileHandleE",
    "_ZN2nn2fs9CloseFileENS0_10FileHandleE",
    "_ZN2nn2fs12GetEntryTypeEPNS0_18DirectoryEntryTypeEPKc",
    "_ZN2nn2fs8ReadFileEPmNS0_10FileHandleElPvm",
    "_ZN2nn2fs8ReadFileEPmNS0_10FileHandleElPvmRKNS0_10ReadOptionE",
    "_ZN2nn2fs8ReadFileENS0_10FileHandleElPvm",
    "_ZN2nn2fs9WriteFileENS0_10FileHandleElPKvmRKNS0_11WriteOptionE",
    "_ZN2nn2fs11SetFileSizeENS0_10FileHandleEl",
    "_ZN2nn2fs9FlushFileENS0_10FileHandleE",
    "_ZN2nn2fs10CreateFileEPKcl",
    "_ZN2nn2fs10DeleteFileEPKc",
    "_ZN2nn2fs10RenameFileEPKcS2_",
    "_ZN2nn2fs15CreateDirectoryEPKc",
    "_ZN2nn2fs26DeleteDirectoryRecursivelyEPKc",
    "_ZN2nn2fs13OpenDirectoryEPNS0_15DirectoryHandleEPKci",
    "_ZN2nn2fs13ReadDirectoryEPlPNS0_14DirectoryEntryENS0_15DirectoryHandleEl",
    "_ZN2nn2fs14CloseDirectoryENS0_15DirectoryHandleE",
    "_ZN2nn2fs13MountSaveDataEPKcRKNS_7account3UidE",
    "_ZN2nn2fs21MountSaveDataReadOnlyEPKcNS_13ApplicationIdERKNS_7account3UidE",
    "_ZN2nn2fs18IsSaveDataExistingENS_13ApplicationIdERKNS_7account3UidE",
    "_ZN2nn2fs21MountTemporaryStorageEPKc",
    "_ZN2nn2fs7UnmountEPKc",
    "_ZN2nn2fs6CommitEPKc",
    "_ZN2nn2fs18CreateCacheStorageEill",
    "_ZN2nn2fs18DeleteCacheStorageEi",
    "_ZN2nn2fs17MountCacheStorageEPKci",
    "_ZN2nn2fs20OpenCacheStorageListEPNS0_22CacheStorageListHandleE",
    "_ZN2nn2fs20ReadCacheStorageListEPiPNS0_16CacheStorageInfoENS0_22CacheStorageListHandleEi",
    "_ZN2nn2fs21CloseCacheStorageListENS0_22CacheStorageListHandleE",
    "_ZN2nn2fs26SetPriorityOnCurrentThreadENS0_8PriorityE",
    "_ZN2nn2fs8MountRomEPKcPvm",
    "_ZN2nn2fs22QueryMountRomCacheSizeEPm",
    "_ZN2nn2fs24InitializeForApplicationEv",
    "_ZN2nn2fs17MountAddOnContentEPKciPvm",
};

constexpr uint64_t MIB = 1ull << 20;
// Size of the two compare buffers and also the most that is compared from the start of a file;
// compare_range must not be given a larger length.
constexpr uint64_t BUF = 8 * MIB;
constexpr uint64_t STACK = 65536;
constexpr int SAMPLES = 64;

// Filled by probe_fs before its first fs_call; the slots are zero until then.
uint64_t probe_addr[SYMS];
// The one guest CPU that all calls share, so the probes run on a single thread. It exists only
// between its allocation and its release in probe_fs.
Cpu* pcpu;
// Lowest address of the guest stack. The stack grows down, so sp starts at pstack + STACK and must
// be back there at the end.
uint64_t pstack;
ProbeTally tally;

// data is the pattern written to the save and back receives what is read again. tx_buf serves both
// tx_write and tx_read, so each of these calls overwrites what the last one left; its 4096 bytes
// are also the length of a generation file.
uint8_t data[65536], back[65536], tx_buf[4096];
DirectoryEntry ents[8];

// Host pointers are handed to the overrides as they are: the guest address of a buffer here is its
// host address.
uint64_t P(const void* p) { return (uint64_t)(uintptr_t)p; }

// Makes one guest call. Arguments left out are passed as 0, not left undefined. The result is all
// 64 bits of what rt_call returns, for calls such as IsSaveDataExisting that answer with a value
// and not a result code.
uint64_t fs_call(Sym s, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0,
                 uint64_t a5 = 0) {
    // The caller-saved registers x0 to x18 get junk first, so an override that reads a register
    // beyond its arguments meets a value such as 0xdead0007 in x7 and not a convenient zero or a
    // leftover of the last call. x19 to x29 are left alone because probe_fs checks them at the
    // end.
    for (int i = 0; i <= 18; i++) pcpu->x[i] = 0xdead0000ull + (uint64_t)i;
    return rt_call(pcpu, probe_addr[s], 6, a0, a1, a2, a3, a4, a5);
}

// For calls that answer with a result code: the codes are 32 bits wide, so the upper half of x0 is
// dropped.
uint32_t rc(Sym s, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0,
            uint64_t a5 = 0) {
    return (uint32_t)fs_call(s, a0, a1, a2, a3, a4, a5);
}

// Leaves 0 in *h after a failed open, whatever the override stored there. Callers can therefore
// pass the handle to close_file without looking at the result, which the checks for refused opens
// do in case one succeeds.
uint32_t open_file(uint64_t* h, const char* path, int mode) {
    *h = 0;
    uint32_t r = rc(OPEN_FILE, P(h), P(path), (uint64_t)mode);
    if (r) *h = 0;
    return r;
}

void close_file(uint64_t h) {
    if (h) fs_call(CLOSE_FILE, h);
}

uint32_t create_file(const char* path, int64_t size) { return rc(CREATE_FILE, P(path), (uint64_t)size); }

// The type starts at -1, which is no entry kind, so a call that reports success without storing a
// type fails the caller's comparison.
int entry_type(const char* path, uint32_t* r) {
    int type = -1;
    *r = rc(ENTRY_TYPE, P(&type), P(path));
    return type;
}

// Reads the bytes straight from a host file; 1 when all len were read.
bool host_read(PlatFile* f, uint8_t* out, uint64_t len, uint64_t at) {
    // A read may return fewer bytes than asked, so it goes on from where the last one stopped. End
    // of file before len bytes counts as failure. The 32-bit chunk is enough because callers pass
    // at most BUF bytes.
    for (uint64_t done = 0; done < len;) {
        uint32_t chunk = (uint32_t)(len - done);
        int64_t n = plat_file_pread(f, out + done, chunk, at + done);
        if (n == -2) rt_log("fs: read of %u bytes into %p refused: the buffer is not writable", chunk, out + done);
        if (n <= 0) return false;
        done += (uint64_t)n;
    }
    return true;
}

// Reads len bytes at pos of an open RomFS file through one of the three ReadFile forms and
// compares them with the image's bytes at image_off + pos.
bool compare_range(PlatFile* image, uint64_t h, uint64_t image_off, uint64_t pos, uint64_t len, int form, uint8_t* a,
                   uint8_t* b) {
    // a receives the override's bytes and b the host's; both need room for len. The host file is
    // read only after the override delivered the full length, and a shorter count is a failure, so
    // callers must keep pos + len within the file.
    uint64_t got = 0;
    uint32_t r;
    if (form == 0) {
        r = rc(READ_FILE, P(&got), h, pos, P(a), len);
    } else if (form == 1) {
        uint32_t option = 0;
        r = rc(READ_OPTIONS, P(&got), h, pos, P(a), len, P(&option));
    } else {
        // This form has no byte count to return: success alone means that all len bytes were read,
        // so got is set to match.
        r = rc(READ_EXACT, h, pos, P(a), len);
        got = r == 0 ? len : 0;
    }
    return r == 0 && got == len && host_read(image, b, len, image_off + pos) && memcmp(a, b, len) == 0;
}

// ---------------------------------------------------------------------------------------------
// Fixture RomFS: without a RomFS of the user's the probe builds a small one in the temporary
// folder (an index and its image, the port's patches beside them and one mod), describes it with
// build constants of its own and removes it at the end.

struct Fixture {
    // dir stays empty unless build_fixture ran, and probe_fs uses that to decide whether there is
    // a folder to delete. The two hashes are kept here because build points into their characters.
    std::string dir, romfs, index_sha, image_sha;
    RomfsBuild build;
};
// Lives for the whole run because the RomFS build constants and rt_config()->romfs point into its
// strings. Changing one of those strings after build_fixture would leave these pointers dangling.
Fixture fixture;

// A RomFS of the user's is configured or found: QUIL_ROMFS_INDEX is set, the index lies beside
// romfs.bin or next to the executable, a RomFS folder was given or found, or the RomFS folder
// holds romfs.bin.
bool user_romfs() {
    const char* set = cfg_get("QUIL_ROMFS_INDEX");
    char index[2100];
    const char* why = nullptr;
    if ((set && *set) || (romfs_index_path(index, &why) && plat_file_exists(index))) return true;
    const char* folder = rt_config()->romfs;
    // A folder other than the default counts even when it holds no romfs.bin, so a wrong folder
    // setting is not hidden behind the fixture. The default folder counts only when the image is
    // in it.
    return folder && (folder != rt_default_romfs || plat_file_exists((std::string(folder) + "/romfs.bin").c_str()));
}

// Byte k is k * 13 + seed, cut to 8 bits: with seed 7, byte 2 is 33 and byte 20 is 267 - 256 = 11.
// Seeds from 0 to 255 give contents that differ at every position, so bytes taken from a
// neighbouring file do not match.
std::string pattern(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t k = 0; k < n; k++) s[k] = (char)(k * 13 + (size_t)seed);
    return s;
}

// The path needs a slash, since everything before the last one is created as the folder. A failed
// write ends the probe, as later checks would only report the missing file.
void fixture_file(const std::string& path, const std::string& bytes) {
    plat_file_mkdir_p(path.substr(0, path.rfind('/')).c_str());
    if (!romfs_build_write_file(path, bytes)) rt_fatal("probe-fs: cannot write the fixture file %s", path.c_str());
}

// Builds the image and index in memory, writes them with the patches and the mod, then points the
// settings at the folder. It has to run before fs_init and before any call on the RomFS.
void build_fixture() {
    char tmp[1024];
    if (!plat_temp_dir(tmp, sizeof tmp)) rt_fatal("fs: temporary directory");
    Fixture& f = fixture;
    f.dir = std::string(tmp) + "/quil-probe-romfs-" + std::to_string(plat_process_id());
    f.romfs = f.dir + "/romfs";
    // Clears what an earlier run with the same process id may have left, so that no stale patch or
    // mod file joins the fixture.
    remove_tree(f.dir.c_str());
    std::vector<RomfsBuildFile> files;
    // Sizes run from 40 to 5553 bytes. With the two files below that makes 152, more than SAMPLES,
    // so sampling has to stride over the index. From the seventh file (262 bytes) on they are also
    // long enough for the path checks, which read 256 bytes.
    for (int i = 0; i < 150; i++) files.push_back({"data/f" + std::to_string(100 + i) + ".bin", pattern(40 + 37 * i, i)});
    files.push_back({"stream/bgm/big.nop", pattern(9 << 20, 7)});   // the largest, over 8 MiB
    // A file without a folder; sample_file does not remember such a file because the path checks
    // need one with a parent folder.
    files.push_back({"top.bin", pattern(300, 3)});
    std::vector<RomfsBuildEntry> entries;
    std::string image, err;
    if (!romfs_build_layout(files, &entries, &image, &err)) rt_fatal("probe-fs: fixture RomFS: %s", err.c_str());
    std::string index = romfs_build_index(entries);
    fixture_file(f.dir + "/romfs-index.bin", index);
    fixture_file(f.romfs + "/romfs.bin", image);

    // The patches replace data/f100.bin and add a file; the mod replaces the same file and wins.
    const std::string patched = "patched by the port", added = pattern(5000, 11);
    fixture_file(f.dir + "/romfs-patches/data/f100.bin", patched);
    fixture_file(f.dir + "/romfs-patches/added/patch.bin", added);
    // One line for each patch, separated by tabs: path, size, SHA-256 of the patch, then SHA-256
    // of the file it replaces, or "-" for an added file. The replaced file is files[0], so
    // data/f100.bin has to stay first in the list.
    fixture_file(f.dir + "/romfs-patches/manifest.tsv",
                 "data/f100.bin\t" + std::to_string(patched.size()) + "\t" + romfs_build_sha256(patched) + "\t" +
                     romfs_build_sha256(files[0].data) + "\nadded/patch.bin\t" + std::to_string(added.size()) + "\t" +
                     romfs_build_sha256(added) + "\t-\n");
    fixture_file(f.dir + "/mods/probe/romfs/data/f100.bin", "replaced by a mod");
    fixture_file(f.dir + "/mods/probe/romfs/added/mod.bin", pattern(700, 5));

    f.index_sha = romfs_build_sha256(index);
    f.image_sha = romfs_build_sha256(image);
    // The hashes must be stored in the fixture before this line, which takes pointers to their
    // characters and not copies.
    f.build = {f.index_sha.c_str(), entries.size(), image.size(), f.image_sha.c_str(), ""};
    romfs_set_build(&f.build);
    // Set in the environment, which wins over every other source of these settings.
    plat_setenv("QUIL_ROMFS_INDEX", (f.dir + "/romfs-index.bin").c_str());
    plat_setenv("QUIL_ROMFS_PATCHES", (f.dir + "/romfs-patches").c_str());
    plat_setenv("QUIL_ROMFS_MODS", "0");
    plat_setenv("QUIL_ROMFS_PROOF_DIR", f.dir.c_str());
    plat_setenv("QUIL_MODS_DIR", (f.dir + "/mods").c_str());
    rt_config()->romfs = f.romfs.c_str();
    printf("romfs: no RomFS configured or found; probing a fixture RomFS of %zu files in %s\n", entries.size(),
           f.dir.c_str());
}

// ---------------------------------------------------------------------------------------------
// RomFS

void probe_paths() {
    struct Case {
        const char* in;
        const char* want;
    };
    // A want of nullptr means that the path must be refused. Repeated slashes collapse and one at
    // the end is dropped, but a "." or ".." component, a backslash, an empty path or another mount
    // name, including one in other letter case, is refused.
    static const Case cases[] = {
        {"rom:/a/b.bin", "a/b.bin"}, {"rom://a/b.bin", "a/b.bin"}, {"rom:///a/b.bin", "a/b.bin"},
        {"rom:/a", "a"}, {"rom:/a//b", "a/b"}, {"rom:/a///b/", "a/b"},
        {"rom:/stream//bgm/m58.nop", "stream/bgm/m58.nop"}, {"rom:/../main", nullptr}, {"rom://../a", nullptr},
        {"rom:/a/../b", nullptr}, {"rom:/a/./b", nullptr}, {"rom:/a//../b", nullptr}, {"rom:/a//./b", nullptr},
        {"rom:/a\\b", nullptr}, {"rom:/", nullptr}, {"rom://", nullptr}, {"rom:a", nullptr}, {"ro:/a", nullptr},
        {"romx:/a", nullptr}, {"rom:/.", nullptr}, {"rom:/..", nullptr}, {"ROM:/a", nullptr},
    };
    bool all = true;
    for (const Case& k : cases) {
        char out[64];
        int ok = romfs_path_relative("rom", k.in, out, sizeof out);
        // Goes on to the next case when the outcome is the wanted one: the exact text for an
        // accepted path, a null result for a refused one.
        if (k.want ? ok && strcmp(out, k.want) == 0 : !ok) continue;
        all = false;
        printf("  FAIL: romfs_path_relative(\"rom\", \"%s\") = %s%s%s\n", k.in, ok ? "\"" : "NULL", ok ? out : "",
               ok ? "\"" : "");
    }
    // The table counts as one check however many cases fail; each failing case has already printed
    // its own line.
    tally.checks++;
    tally.failures += !all;
    char out[64], shortbuf[8];
    // "a" needs two bytes with its terminator, so a capacity of 1 must be refused. Bytes 1 to 7
    // have to keep their 0x5a fill; byte 0 lies within the capacity and may change.
    memset(shortbuf, 0x5a, sizeof shortbuf);
    bool edge = !romfs_path_relative("", ":/a", out, sizeof out) && !romfs_path_relative("rom", "rom:/a", shortbuf, 1);
    for (size_t i = 1; i < sizeof shortbuf; i++) edge = edge && shortbuf[i] == 0x5a;
    tally.check(edge, "romfs_path_relative accepts an empty mount or path, or writes past a short buffer");
    printf("paths: %u romfs_path.h normalisation cases: %s\n", (unsigned)(sizeof cases / sizeof cases[0]),
           all ? "ok" : "FAIL");
}

// The file that probe_path_forms works on: its path without the mount, and its offset and size in
// the image. An empty path means that none was found yet.
struct Remembered {
    std::string path;
    uint64_t offset = 0, size = 0;
};

// One sampled index row: type, open, size, head (and tail) bytes, reads at and past the end (*eof
// counts the files whose two reads there answered right). A row that an overlay serves is
// compared with the overlay's file, not with the image.
bool sample_file(PlatFile* image, int k, uint64_t row, uint8_t* a, uint8_t* b, Remembered* rem, double* mib,
                 uint64_t* eof) {
    uint64_t off = 0, size = 0;
    const char* rel = romfs_entry(row, &off, &size);
    const Overlay* o = romfs_overlay_of(row, nullptr);
    // Keeps the first suitable row. An overlaid row would not match the image at its offset, a
    // file at the top has no folder to look up, and below 256 bytes the later read of 256 would
    // come back short.
    if (!o && rem->path.empty() && strchr(rel, '/') && size >= 256) *rem = {rel, off, size};
    PlatFile* src = o ? plat_file_open(o->path) : image;
    // An overlay is a file of its own, so its bytes start at 0 and its size replaces that of the
    // index.
    if (o) off = 0, size = o->size;
    std::string path = std::string("rom:/") + rel;
    uint32_t r;
    bool ok = src && entry_type(path.c_str(), &r) == FS_ENTRY_FILE && r == 0;
    uint64_t h = 0;
    ok = ok && open_file(&h, path.c_str(), FS_OPEN_READ) == 0 && romfs_handle(h);
    int64_t fsize = -1;
    ok = ok && rc(FILE_SIZE, P(&fsize), h) == 0 && (uint64_t)fsize == size;
    uint64_t head = size < BUF ? size : BUF;
    // The form changes with k, so successive samples go through all three ReadFile overrides in
    // turn; the tail below uses the form after the head's.
    ok = ok && compare_range(src, h, off, 0, head, k % 3, a, b);
    *mib += (double)head / MIB;
    // Beyond 8 MiB only the last 64 KiB are compared as well. For the fixture's file of 9437184
    // bytes that is a read at position 9371648; what lies between head and tail is not compared.
    if (size > BUF) {
        ok = ok && compare_range(src, h, off, size - 65536, 65536, (k + 1) % 3, a, b);
        *mib += 65536.0 / MIB;
    }
    // Starts at 1 so that the read at the end must really store a 0. Reading exactly at size
    // succeeds with no bytes, while one byte further is an error.
    uint64_t got = 1;
    const bool at_end = ok && rc(READ_FILE, P(&got), h, size, P(a), 1) == 0 && got == 0 &&
                        rc(READ_FILE, P(&got), h, size + 1, P(a), 1) == ROMFS_INVALID;
    *eof += at_end;
    ok = ok && at_end;
    close_file(h);
    // The image belongs to the caller and serves the next samples; only an overlay's file was
    // opened here.
    if (o) plat_file_close(src);
    return ok;
}

void probe_romfs_files(PlatFile* image, uint8_t* a, uint8_t* b, Remembered* rem, int* sampled) {
    uint64_t n = romfs_file_count();
    // An index of fewer than 64 entries is sampled whole.
    uint64_t stride = n / SAMPLES ? n / SAMPLES : 1, count = n < SAMPLES ? n : SAMPLES;
    uint64_t largest = 0, largest_size = 0;
    // Finds the largest file over the whole index, since the sampled rows may miss it. Equal sizes
    // keep the lowest row.
    for (uint64_t i = 0; i < n; i++) {
        uint64_t s = 0;
        romfs_entry(i, nullptr, &s);
        if (s > largest_size) largest = i, largest_size = s;
    }
    uint64_t passed = 0, past4g = 0, over8 = 0, eof = 0;
    double mib = 0;
    for (uint64_t k = 0; k < count; k++) {
        // With 152 rows the stride is 152 / 64 = 2 and the rows are 0, 2, 4 up to 126; with 100
        // rows it is 1 and they are 0 to 63. The product stays below n, but rows near the end of
        // the index can go unsampled.
        uint64_t row = k * stride, off = 0, size = 0;
        romfs_entry(row, &off, &size);
        past4g += off >= (4ull << 30);
        over8 += size > BUF;
        bool ok = sample_file(image, (int)k, row, a, b, rem, &mib, &eof);
        passed += ok;
        tally.check(ok, "sampled RomFS file %llu (index row %llu)", (unsigned long long)k, (unsigned long long)row);
    }
    *sampled = (int)count;
    printf(
        "romfs: %llu of %d sampled files equal romfs.bin at their index offset (%llu at offsets past 4 GiB, %llu "
        "over 8 MiB compared by head and tail, %.1f MiB compared), reads at and past the end right in %llu\n",
        (unsigned long long)passed, (int)count, (unsigned long long)past4g, (unsigned long long)over8, mib,
        (unsigned long long)eof);
    // Runs after the summary is printed, so what it adds to mib and eof is not in those figures.
    // An empty index has no row to test.
    if (n &&
        tally.check(sample_file(image, (int)count, largest, a, b, rem, &mib, &eof),
                    "sampled RomFS file %llu (index row %llu)", (unsigned long long)count, (unsigned long long)largest))
        printf("romfs: largest file (%.1f MiB): head and tail equal romfs.bin\n", (double)largest_size / MIB);
    // probe_path_forms cannot work without a remembered file, so the probe stops here.
    if (rem->path.empty()) rt_fatal("fs: no sampled file in a folder");
}

void probe_path_forms(PlatFile* image, const Remembered& rem, uint8_t* a, uint8_t* b) {
    const char* p = rem.path.c_str();
    char path[4300];
    bool same = true;
    for (int k = 1; k <= 3; k++) {
        // The precision k cuts "///" to one, two or three slashes.
        snprintf(path, sizeof path, "rom:%.*s%s", k, "///", p);
        uint32_t r;
        uint64_t h = 0;
        same = same && entry_type(path, &r) == FS_ENTRY_FILE && r == 0 && open_file(&h, path, FS_OPEN_READ) == 0;
        same = same && compare_range(image, h, rem.offset, 0, 256, 0, a, b);
        close_file(h);
    }
    tally.check(same, "rom:/, rom:// and rom:/// do not open the same file");
    // Cuts the path at its last slash, so stream/bgm/big.nop gives rom:/stream/bgm. The slash is
    // there because sample_file only remembers a path that has one.
    snprintf(path, sizeof path, "rom:/%.*s", (int)(strrchr(p, '/') - p), p);
    uint32_t r;
    tally.check(entry_type(path, &r) == FS_ENTRY_DIRECTORY && r == 0, "a sampled file's folder");
    uint64_t h = 0;
    snprintf(path, sizeof path, "rom://../%s", p);
    // A path that tries to leave the mount is answered like a missing file, not with FS_BAD_PATH
    // as on the save mount.
    tally.check(open_file(&h, path, FS_OPEN_READ) == FS_NOT_FOUND, "rom://../<file> opens");
    close_file(h);
    snprintf(path, sizeof path, "rom:/%s.absent", p);
    tally.check(open_file(&h, path, FS_OPEN_READ) == FS_NOT_FOUND, "an absent file opens");
    close_file(h);
    uint32_t r1 = open_file(&h, "rom:/../main", FS_OPEN_READ);
    close_file(h);
    // The file does not exist, yet the expected code is FS_READ_ONLY: the write bit decides before
    // the lookup does. The third open shows that adding the read bit to an existing file changes
    // nothing.
    uint32_t r2 = open_file(&h, "rom:/absent", FS_OPEN_WRITE);
    close_file(h);
    snprintf(path, sizeof path, "rom:/%s", p);
    uint32_t r3 = open_file(&h, path, (int)FS_OPEN_READ | FS_OPEN_WRITE);
    close_file(h);
    printf("romfs: rom:/, rom://, rom:/// same file: %s; rom:/../main -> %#x; write open -> %#x, %#x\n",
           same ? "yes" : "no", r1, r2, r3);
    tally.check(r1 == FS_NOT_FOUND, "rom:/../main -> %#x, expected 0x202", r1);
    tally.check(r2 == FS_READ_ONLY && r3 == FS_READ_ONLY, "write open -> %#x/%#x, expected 0x6402", r2, r3);
}

void probe_overlays(uint8_t* a, uint8_t* b) {
    size_t n = (size_t)romfs_overlay_count(), served = 0;
    for (size_t k = 0; k < n; k++) {
        const char* host = nullptr;
        uint64_t size = 0;
        int added = 0;
        const char* name = romfs_overlay(k, &host, &size, &added);
        std::string path = std::string("rom:/") + name;
        uint32_t r;
        bool ok = entry_type(path.c_str(), &r) == FS_ENTRY_FILE && r == 0;
        // An added file may lie in a folder that the index does not know, so that folder must be
        // reported as well. A replacement sits where the index already has a file.
        if (added && strchr(name, '/')) {
            std::string folder = "rom:/" + std::string(name, (size_t)(strrchr(name, '/') - name));
            ok = ok && entry_type(folder.c_str(), &r) == FS_ENTRY_DIRECTORY && r == 0;
        }
        uint64_t h = 0;
        ok = ok && open_file(&h, path.c_str(), FS_OPEN_READ) == 0;
        int64_t fsize = -1;
        ok = ok && rc(FILE_SIZE, P(&fsize), h) == 0 && (uint64_t)fsize == size;
        // At most 8 MiB from the start are compared, the room in the buffers; the size is checked
        // in full above.
        uint64_t len = size < BUF ? size : BUF, got = 0;
        ok = ok && rc(READ_FILE, P(&got), h, 0, P(a), len) == 0 && got == len;
        PlatFile* f = ok ? plat_file_open(host) : nullptr;
        ok = ok && f && host_read(f, b, len, 0) && memcmp(a, b, len) == 0;
        plat_file_close(f);
        close_file(h);
        served += ok;
        tally.check(ok, "overlay %zu (%s)", k, added ? "added" : "replacement");
    }
    printf("romfs: %zu of %zu overlay files served from their overlay\n", served, n);
}

// ---------------------------------------------------------------------------------------------
// Storage

uint64_t uid[2];

std::string tx_path(const char* name) { return std::string("save:/") + name; }

// Rewrites a whole file as generation g; the file gets exactly the generation's length.
bool tx_write(const char* path, int g) {
    // An existing file is fine, since a later generation rewrites it.
    uint32_t r = create_file(path, 4096);
    uint64_t h = 0;
    if ((r && r != FS_EXISTS) || open_file(&h, path, FS_OPEN_WRITE)) return false;
    // The generation is the value of every byte, so g must lie within 0 to 255 for the readers to
    // give the same number back.
    memset(tx_buf, g, sizeof tx_buf);
    uint32_t option = 0;
    // The size is set before the write because the handle has no append bit: writing beyond the
    // current end would fail with FS_PAST_END.
    uint32_t s = rc(SET_SIZE, h, sizeof tx_buf);
    uint32_t w = rc(WRITE_FILE, h, 0, P(tx_buf), sizeof tx_buf, P(&option));
    close_file(h);
    return s == 0 && w == 0;
}

// Gives the value that all bytes share, or -2 when the length is wrong or two bytes differ. A
// half-written file therefore shows up as -2 and not as one of the generations.
int generation_of(const uint8_t* p, uint64_t n) {
    if (n != sizeof tx_buf) return -2;
    for (uint64_t i = 1; i < n; i++)
        if (p[i] != p[0]) return -2;
    return p[0];
}

// Reads through the mount, so it sees the game's view with uncommitted writes. -1 means that the
// open failed, -2 a failed read or mixed content. Only the first 4096 bytes are read, so a longer
// file is not noticed here.
int tx_read(const char* path) {
    uint64_t h = 0, got = 0;
    if (open_file(&h, path, FS_OPEN_READ)) return -1;
    uint32_t r = rc(READ_FILE, P(&got), h, 0, P(tx_buf), sizeof tx_buf);
    close_file(h);
    return r ? -2 : generation_of(tx_buf, got);
}

// Reads the host file below the committed save's folder, past the overrides, so it shows what a
// commit has published. The whole file is loaded, so a wrong length gives -2; -1 means that it
// does not exist.
int tx_read_committed(const char* name) {
    std::string path = std::string(fs_save_root()) + "/" + name;
    if (plat_fs_kind(path.c_str()) == PLAT_FS_MISSING) return -1;
    size_t n = 0;
    uint8_t* p = (uint8_t*)plat_file_read(path.c_str(), &n);
    int g = p ? generation_of(p, n) : -2;
    free(p);
    return g;
}

// The result is that of the Commit call itself, taken before the wait. The transaction runs on its
// own thread, so whether it published is seen only from the committed files or from fs_save_busy.
uint32_t commit_wait() {
    uint32_t r = rc(COMMIT, P("save"));
    fs_save_wait();
    return r;
}

// The restart frees the save mounts, so the save must be mounted again before any save:/ path
// works. Changes that were not committed are gone by then.
void probe_restart() {
    fs_save_restart();
    tally.check(rc(MOUNT_SAVE, P("save"), P(uid)) == 0, "MountSaveData after a restart");
}

// The two staging folders of a transaction. Neither may remain once the start-up recovery has run.
bool staging_left() {
    std::string tx = fs_tx_root();
    return plat_fs_kind((tx + "/new").c_str()) != PLAT_FS_MISSING || plat_fs_kind((tx + "/old").c_str()) != PLAT_FS_MISSING;
}

void probe_save_basics(const char* profile) {
    // One flipped bit makes another user, whose save must be refused.
    uint64_t other[2] = {uid[0] ^ 1, uid[1]};
    uint32_t no = 0, flush = 1;
    tally.check(rc(MOUNT_SAVE, P("save"), P(other)) == FS_TARGET, "MountSaveData for another user");
    tally.check(rc(MOUNT_SAVE, P("save"), P(uid)) == 0, "MountSaveData");
    tally.check(rc(MOUNT_SAVE, P("save"), P(uid)) == FS_EXISTS, "MountSaveData twice");
    // These two answer with 1 or 0 in x0, not with a result code, hence fs_call.
    tally.check(
        fs_call(SAVE_EXISTS, rt_title_id, P(uid)) == 1 && fs_call(SAVE_EXISTS, rt_title_id + 0x1000, P(uid)) == 0,
        "IsSaveDataExisting");
    tally.check(rc(MOUNT_SAVE_RO, P("other"), rt_title_id + 0x1000, P(uid)) == FS_TARGET,
                "MountSaveDataReadOnly of another title");
    tally.check(!fs_save_busy(), "idle at start");
    // A change without a commit counts as busy for 3 s, so the busy check has to follow the
    // creation at once.
    tally.check(create_file("save:/probe.sav", 0) == 0 && fs_save_busy(), "CreateFile");
    tally.check(create_file("save:/probe.sav", 0) == FS_EXISTS, "CreateFile twice");

    uint64_t h = 0;
    uint32_t r = open_file(&h, "save:/probe.sav", FS_OPEN_WRITE);
    // The file is still empty, so even 16 bytes at offset 0 would grow it, and that needs the
    // append bit. The next open has it.
    tally.check(r == 0 && rc(WRITE_FILE, h, 0, P(data), 16, P(&no)) == FS_PAST_END,
                "OpenFile for writing; a growing write without append");
    close_file(h);
    r = open_file(&h, "save:/probe.sav", FS_OPEN_WRITE | FS_OPEN_APPEND);
    uint32_t w1 = rc(WRITE_FILE, h, 0, P(data), 32768, P(&no));
    uint32_t w2 = rc(WRITE_FILE, h, 32768, P(data + 32768), 32768, P(&flush));
    tally.check(r == 0 && w1 == 0 && w2 == 0, "OpenFile for append; WriteFile");
    int64_t size = -1;
    tally.check(rc(FILE_SIZE, P(&size), h) == 0 && size == 65536, "GetFileSize after writing");
    uint64_t got = 0;
    tally.check(rc(READ_FILE, P(&got), h, 0, P(back), 16) == FS_MODE, "ReadFile on a write-only handle");
    tally.check(rc(FLUSH_FILE, h) == 0, "FlushFile");
    tally.check(fs_save_busy(), "a save file open for writing does not count as a save in progress");
    close_file(h);
    tally.check(fs_save_busy(), "closed but uncommitted save data does not count as a save in progress");
    tally.check(commit_wait() == 0 && !fs_save_busy(), "Commit");
    tally.check(rc(COMMIT, P("nomount")) == FS_NOT_FOUND, "Commit of an unknown mount");
    bool bad = true;
    // Malformed paths on a known mount give FS_BAD_PATH; a good path on an unknown mount, checked
    // below, gives FS_NOT_FOUND.
    for (const char* p : {"save:/../x", "save:/a\\b", "save:/a:b", "save:/a."}) bad = bad && create_file(p, 0) == FS_BAD_PATH;
    tally.check(bad, "the path");
    tally.check(open_file(&h, "save://probe.sav", FS_OPEN_READ) == 0, "save://probe.sav");
    close_file(h);
    tally.check(create_file("nomount:/x", 0) == FS_NOT_FOUND, "a path on no mount");
    // The folder and its file are used again further down: as the second entry of the listing, as
    // the occupied target of the rename and as the tree to delete.
    tally.check(rc(CREATE_DIR, P("save:/dir")) == 0 && create_file("save:/dir/inner.bin", 8) == 0, "CreateDirectory");
    tally.check(open_file(&h, "save://dir//inner.bin", FS_OPEN_READ) == 0, "save://dir//inner.bin");
    close_file(h);
    tally.check(entry_type("save:/dir", &r) == FS_ENTRY_DIRECTORY && r == 0, "GetEntryType (directory)");

    uint64_t dh = 0;
    // Mode 3 lists folders and files; mode 2, used below, lists files only. After a failed open
    // the read and the close are skipped, as there is no handle to use.
    uint32_t od = rc(OPEN_DIR, P(&dh), P("save:/"), 3);
    tally.check(od == 0, "OpenDirectory");
    int64_t count = -1;
    r = od ? od : rc(READ_DIR, P(&count), P(ents), dh, 8);
    tally.check(r == 0 && count == 2, "ReadDirectory count %lld", (long long)count);
    bool seen_dir = false, seen_file = false;
    for (int i = 0; i < 2 && count == 2; i++) {
        seen_dir |= !strcmp(ents[i].name, "dir") && ents[i].type == FS_ENTRY_DIRECTORY;
        seen_file |= !strcmp(ents[i].name, "probe.sav") && ents[i].type == FS_ENTRY_FILE && ents[i].size == 65536;
    }
    tally.check(seen_dir && seen_file, "ReadDirectory entries");
    // The handle remembers how far it has been read, so a second read succeeds with 0 entries
    // instead of starting over.
    tally.check(!od && rc(READ_DIR, P(&count), P(ents), dh, 8) == 0 && count == 0, "ReadDirectory at the end");
    if (!od) fs_call(CLOSE_DIR, dh);
    od = rc(OPEN_DIR, P(&dh), P("save:/"), 2);
    r = od ? od : rc(READ_DIR, P(&count), P(ents), dh, 8);
    tally.check(r == 0 && count == 1 && ents[0].type == FS_ENTRY_FILE, "ReadDirectory, files only");
    if (!od) fs_call(CLOSE_DIR, dh);
    tally.check(commit_wait() == 0, "Commit of the directories");

    fs_call(UNMOUNT, P("save"));
    tally.check(open_file(&h, "save:/probe.sav", FS_OPEN_READ) == FS_NOT_FOUND, "open after Unmount");
    close_file(h);
    tally.check(rc(MOUNT_SAVE, P("save"), P(uid)) == 0, "MountSaveData again");
    tally.check(open_file(&h, "save:/probe.sav", FS_OPEN_READ) == 0, "reopen");
    size = -1;
    memset(back, 0, sizeof back);
    r = rc(FILE_SIZE, P(&size), h);
    uint32_t re = rc(READ_EXACT, h, 0, P(back), sizeof back);
    tally.check(r == 0 && size == 65536 && re == 0 && !memcmp(back, data, sizeof data), "reopened bytes");
    got = 0;
    // Only 65536 - 65526 = 10 of the 100 bytes exist; the read succeeds and reports 10.
    tally.check(rc(READ_FILE, P(&got), h, 65526, P(back), 100) == 0 && got == 10, "short read at the end");
    tally.check(rc(WRITE_FILE, h, 0, P(data), 1, P(&no)) == FS_MODE, "WriteFile on a read-only handle");
    close_file(h);

    char disk[FS_PATH + 64];
    // The folder name is the user id as 32 hex digits, the second word first. Building the path by
    // hand, without fs_save_root, also checks the layout of the profile.
    snprintf(disk, sizeof disk, "%s/save/%016llx%016llx/probe.sav", profile, (unsigned long long)uid[1],
             (unsigned long long)uid[0]);
    size_t n = 0;
    void* bytes = plat_file_read(disk, &n);
    tally.check(bytes && n == sizeof data && !memcmp(bytes, data, n), "the save file on disk");
    free(bytes);

    r = open_file(&h, "save:/probe.sav", (int)FS_OPEN_READ | FS_OPEN_WRITE);
    // Shrinks the file through a handle without the append bit. The size is then read through the
    // same handle, before anything is closed.
    uint32_t s = r ? r : rc(SET_SIZE, h, 100);
    size = -1;
    tally.check(r == 0 && s == 0 && rc(FILE_SIZE, P(&size), h) == 0 && size == 100, "SetFileSize");
    uint64_t h2 = 0;
    tally.check(open_file(&h2, "save:/probe.sav", FS_OPEN_READ) == 0, "a second handle on one file");
    close_file(h2);
    close_file(h);
    tally.check(rc(RENAME_FILE, P("save:/probe.sav"), P("save:/dir/inner.bin")) == FS_EXISTS,
                "RenameFile over an existing file");
    r = rc(RENAME_FILE, P("save:/probe.sav"), P("save:/renamed.sav"));
    uint32_t e1, e2;
    int t1 = entry_type("save:/renamed.sav", &e1);
    entry_type("save:/probe.sav", &e2);
    tally.check(r == 0 && e1 == 0 && t1 == FS_ENTRY_FILE && e2 == FS_NOT_FOUND, "RenameFile");
    // The second deletion must find nothing, which shows that the first one took effect; && keeps
    // them in this order.
    tally.check(rc(DELETE_FILE, P("save:/renamed.sav")) == 0 && rc(DELETE_FILE, P("save:/renamed.sav")) == FS_NOT_FOUND,
                "DeleteFile");
    r = rc(DELETE_TREE, P("save:/dir"));
    entry_type("save:/dir", &e1);
    tally.check(r == 0 && e1 == FS_NOT_FOUND, "DeleteDirectoryRecursively");
    // Everything made above is deleted by now, so this commit leaves an empty save for the
    // transaction checks.
    tally.check(commit_wait() == 0 && !fs_save_busy(), "Commit after the changes");
}

struct CrashTally {
    // points is the number of commit steps at which a crash was tried, or 0 when the loop reached
    // its limit. Each of these crashes counts once as olds, news or mixed.
    int points, olds, news, mixed, backups;
};

// Generation files through commits, restarts, Unmount and crashes; returns the committed
// generation.
int probe_transactions(CrashTally* t) {
    const std::string a = tx_path("tx_a.sav"), b = tx_path("tx_b.sav"), c = tx_path("tx_c.sav");
    bool w = tx_write(a.c_str(), 1) && tx_write(b.c_str(), 1);
    tally.check(w && commit_wait() == 0 && tx_read_committed("tx_a.sav") == 1, "Commit of generation 1");
    // tx_c.sav is written here for the first time and never committed, so after the restart it
    // must be absent, while tx_a.sav must be back at generation 1.
    tally.check(tx_write(a.c_str(), 2) && tx_write(c.c_str(), 2), "uncommitted writes");
    tally.check(tx_read(a.c_str()) == 2 && tx_read(c.c_str()) == 2, "reads do not see the game's uncommitted writes");
    tally.check(tx_read_committed("tx_a.sav") == 1 && tx_read_committed("tx_c.sav") == -1,
                "an uncommitted write reached the committed save");
    probe_restart();
    tally.check(tx_read(a.c_str()) == 1 && tx_read(c.c_str()) == -1, "an uncommitted write survived a restart");
    w = tx_write(a.c_str(), 3) && tx_write(b.c_str(), 3);
    tally.check(w && commit_wait() == 0, "Commit of generation 3");
    probe_restart();
    tally.check(tx_read(a.c_str()) == 3 && tx_read(b.c_str()) == 3, "a commit lost in a restart");
    tally.check(tx_write(a.c_str(), 4), "write before Unmount");
    fs_call(UNMOUNT, P("save"));
    tally.check(rc(MOUNT_SAVE, P("save"), P(uid)) == 0 && tx_read(a.c_str()) == 3,
                "Unmount without Commit kept the change");

    // The generation that the save must hold if the next commit does not get through.
    int committed = 3;
    *t = {};
    // Crashes one step later each round, with a new generation so that old and new can be told
    // apart. The first commit that outlives its crash point has run all its steps and ends the
    // loop: with 10 steps, n = 11 and g = 15 complete and points is 10.
    for (int n = 1, g = 5;; n++, g++) {
        // Stops after 63 rounds, the last with n = 63 and g = 67, in case the commits never
        // complete. points = 0 then makes the check after the loop fail.
        if (g > 67) {
            t->points = 0;
            break;
        }
        w = tx_write(a.c_str(), g) && tx_write(b.c_str(), g);
        fs_save_crash_at(n);
        uint32_t r = commit_wait();
        // Disarmed before the next commit can run; fs_save_crashed still tells how the last one
        // ended.
        fs_save_crash_at(0);
        if (!fs_save_crashed()) {
            t->points = n - 1;
            tally.check(w && r == 0 && tx_read_committed("tx_a.sav") == g && tx_read_committed("tx_b.sav") == g,
                        "Commit after the crash points");
            committed = g;
            break;
        }
        probe_restart();
        // committed may move on below, so the previous value is kept for the failure message.
        int va = tx_read(a.c_str()), vb = tx_read(b.c_str()), old = committed;
        // Both files must come from the same generation. Either one is acceptable, but if the new
        // one got through it becomes the old state of the next round. One file new and the other
        // old is a torn save.
        if (va == committed && vb == committed) {
            t->olds++;
        } else if (va == g && vb == g) {
            t->news++;
            committed = g;
        } else {
            t->mixed++;
        }
        tally.check(w && va == vb && va == committed, "crash at commit step %d: tx_a %d, tx_b %d (old %d, new %d)", n,
                    va, vb, old, g);
        tally.check(!staging_left(), "crash at commit step %d: staging left after recovery", n);
    }
    // Both outcomes must occur: early crashes have to fall back to the old save and late ones have
    // to keep the new one.
    tally.check(t->points >= 4 && t->olds && t->news && !t->mixed, "crash points: %d (%d old, %d new, %d mixed)",
                t->points, t->olds, t->news, t->mixed);

    Listing l = {};
    plat_fs_list(fs_backup_root(), listing_add, &l);
    // Names that start with a dot are not counted. Many more commits than three have run by now,
    // so a count of exactly 3 also shows that older backups are removed.
    for (int i = 0; i < l.n; i++) t->backups += l.e[i].name[0] != '.';
    listing_free(&l);
    tally.check(t->backups == 3, "save-backup holds %d saves", t->backups);
    return committed;
}

void probe_commit_details(int g) {
    // Expects both files to be committed at generation g, which probe_transactions returns.
    const std::string a = tx_path("tx_a.sav"), b = tx_path("tx_b.sav");
    bool w = tx_write(a.c_str(), g + 1);
    uint32_t r = commit_wait();
    std::string root = fs_save_root();
    // Counts hard links. The unchanged tx_b.sav must share its file with another copy, giving more
    // than one link, while the rewritten tx_a.sav must stand alone so that a write to it cannot
    // reach another copy.
    int la = plat_fs_links((root + "/tx_a.sav").c_str()), lb = plat_fs_links((root + "/tx_b.sav").c_str());
    tally.check(w && r == 0 && tx_read_committed("tx_a.sav") == g + 1 && tx_read_committed("tx_b.sav") == g && lb > 1 &&
                    la == 1,
                "Commit of one changed file: tx_a %d links, tx_b %d links", la, lb);

    g++;
    tx_write(a.c_str(), g + 1);
    // Does not wait for the commit. The next write may come while it is still scheduled or running
    // and must not slip into it: with g = 10, the game reads 12 while the committed file holds 11.
    rc(COMMIT, P("save"));
    tx_write(a.c_str(), g + 2);
    int now = tx_read(a.c_str());
    fs_save_wait();
    int done = tx_read_committed("tx_a.sav");
    tally.check(now == g + 2 && done == g + 1, "a write right after Commit: committed tx_a %d, expected %d", done,
                g + 1);

    tally.check(rc(COMMIT, P("save")) == 0, "Commit before Unmount");
    fs_call(UNMOUNT, P("save"));
    // Read without fs_save_wait on purpose, so the check passes only if Unmount itself let the
    // commit finish.
    done = tx_read_committed("tx_a.sav");
    tally.check(done == g + 2 && rc(MOUNT_SAVE, P("save"), P(uid)) == 0 && tx_read(a.c_str()) == g + 2,
                "an Unmount right after Commit lost it");

    // An uncommitted value that no generation reaches, as they end at 70 at most. The read-only
    // mount must still show the committed g + 2, not the working copy.
    tx_write(a.c_str(), 99);
    uint32_t m = rc(MOUNT_SAVE_RO, P("ro"), rt_title_id, P(uid));
    int ro = tx_read("ro:/tx_a.sav");
    uint64_t h = 0;
    uint32_t ow = open_file(&h, "ro:/tx_a.sav", FS_OPEN_WRITE);
    close_file(h);
    uint32_t cr = create_file("ro:/x", 0);
    // A rename from one mount to another gives FS_BAD_PATH, even though the target is also
    // read-only.
    uint32_t rn = rc(RENAME_FILE, P("save:/tx_a.sav"), P("ro:/y"));
    tally.check(m == 0 && ro == g + 2 && ow == FS_READ_ONLY && cr == FS_READ_ONLY && rn == FS_BAD_PATH,
                "MountSaveDataReadOnly");
    if (m == 0) fs_call(UNMOUNT, P("ro"));

    bool gone = rc(DELETE_FILE, P(a.c_str())) == 0 && rc(DELETE_FILE, P(b.c_str())) == 0;
    tally.check(gone && commit_wait() == 0 && tx_read_committed("tx_a.sav") == -1, "Commit of deletions");
}

void probe_other_storage() {
    uint32_t m = rc(MOUNT_TEMP, P("temp"));
    // The save was committed just before, so a busy state here could only come from the temporary
    // file, which must not count as save data.
    tally.check(m == 0 && create_file("temp:/t.bin", 4) == 0 && !fs_save_busy(), "temporary storage");
    uint32_t c1 = rc(CREATE_CACHE, 3, MIB, MIB), c2 = rc(CREATE_CACHE, 3, MIB, MIB);
    tally.check(c1 == 0 && c2 == FS_EXISTS, "CreateCacheStorage");
    // Storage 9 was never created, so mounting it must fail.
    uint32_t m1 = rc(MOUNT_CACHE, P("cache"), 3), m2 = rc(MOUNT_CACHE, P("cache9"), 9);
    tally.check(m1 == 0 && m2 == FS_TARGET, "MountCacheStorage");
    uint64_t list = 0;
    int count = -1;
    CacheStorageInfo infos[4];
    // Filled with 0xff so that an index left unwritten reads as -1 and not as a plausible 0.
    memset(infos, 0xff, sizeof infos);
    uint32_t o = rc(OPEN_CACHE_LIST, P(&list));
    uint32_t r = o ? o : rc(READ_CACHE_LIST, P(&count), P(infos), list, 4);
    tally.check(r == 0 && count == 1 && infos[0].index == 3, "cache storage list");
    if (!o) fs_call(CLOSE_CACHE_LIST, list);
    fs_call(SET_PRIORITY, 1);
    // The storage is unmounted before it is deleted below.
    if (m1 == 0) fs_call(UNMOUNT, P("cache"));
    if (m == 0) fs_call(UNMOUNT, P("temp"));
    tally.check(rc(DELETE_CACHE, 3) == 0, "DeleteCacheStorage");
    fs_call(UNMOUNT, P("save"));
}

void probe_storage() {
    char tmp[1024], profile[FS_PATH];
    if (!plat_temp_dir(tmp, sizeof tmp)) rt_fatal("fs: temporary directory");
    // The process id keeps probes that run at the same time apart; the folder is cleared first in
    // case an earlier process had the same id.
    snprintf(profile, sizeof profile, "%s/tr9-probe-fs-%u", tmp, plat_process_id());
    remove_tree(profile);
    // Must come before the first storage call, or the probe would work in the user's own profile.
    fs_host_set_profile(profile);
    account_uid(uid);
    // The i / 256 term shifts each block of 256 bytes: byte 0 is 0 and byte 256 is 1793 cut to 8
    // bits, which is 1. All 256 blocks differ, so a block read from or written to the wrong place
    // is noticed.
    for (size_t i = 0; i < sizeof data; i++) data[i] = (uint8_t)(7 * i + i / 256);

    probe_save_basics(profile);
    CrashTally t;
    int g = probe_transactions(&t);
    probe_commit_details(g);
    printf("save tx: uncommitted writes visible to the game and dropped by a restart and by Unmount, commits kept; a "
           "crash at each of %d commit steps recovers to the old save %d times, the new one %d times, mixed %d times; "
           "%d backups\n",
           t.points, t.olds, t.news, t.mixed, t.backups);
    probe_other_storage();

    remove_tree(profile);
    bool gone = tally.check(plat_fs_kind(profile) == PLAT_FS_MISSING, "the temporary profile was not deleted");
    printf(
        "storage: save create/write/commit/reopen, directories, rename/delete, temporary and cache storage in a "
        "temporary profile: %s; profile deleted: %s\n",
        tally.failures ? "see FAIL lines" : "ok", gone ? "yes" : "no");
}

// ---------------------------------------------------------------------------------------------
// Add-on content

void probe_aoc() {
    int packs[255];
    int n = fs_aoc_list(packs, 0, 255), offered = fs_aoc_port_pack();
    if (offered) {
        // The runtime's own pack has to come last in the list, and 5 is the only other number
        // accepted.
        bool ok = n >= 1 && packs[n - 1] == FS_AOC_PORT;
        for (int i = 0; i < n; i++) ok = ok && (packs[i] == FS_AOC_PORT || packs[i] == 5);
        tally.check(ok, "the port's pack beside a searched pack");
    }
    // Tried even when the pack is not offered, because the mount must then fail with FS_TARGET.
    uint32_t m = rc(MOUNT_AOC, P("aocprobe"), FS_AOC_PORT, 0, 0);
    if (!offered) {
        tally.check(m == FS_TARGET, "the port's pack mounts while it is not listed");
        if (m == 0) fs_call(UNMOUNT, P("aocprobe"));
        printf("add-on content: %d packs, no port pack\n", n);
        return;
    }
    tally.check(m == 0, "mount of the port's pack: %#x", m);
    uint32_t r;
    entry_type("aocprobe:/key.bin", &r);
    tally.check(r == FS_NOT_FOUND, "the port's pack has a key.bin");
    uint64_t h = 0;
    tally.check(open_file(&h, "aocprobe:/quil-no-prompt/none.bin", FS_OPEN_READ) == FS_NOT_FOUND,
                "the port's pack answers for a file that is no prompt");
    close_file(h);
    char host[FS_PATH];
    // Whether the layout is served depends on the prompts in use. Without them the checks below
    // are skipped and not counted as failures.
    bool served = prompts_file("menu/image/button.wilay", host, sizeof host);
    if (served) {
        PlatFile* f = plat_file_open(host);
        // The size of the host file is what the game must see through the mount.
        PlatFileId id = {};
        tally.check(f && plat_file_id(f, &id), "the prompts' layout opens");
        plat_file_close(f);
        const char* layout = "aocprobe:/menu/image/button.wilay";
        tally.check(entry_type(layout, &r) == FS_ENTRY_FILE && r == 0, "the port's pack lists the layout");
        int64_t size = -1;
        r = open_file(&h, layout, FS_OPEN_READ);
        tally.check(r == 0 && rc(FILE_SIZE, P(&size), h) == 0 && (uint64_t)size == id.size,
                    "the port's pack serves the layout");
        close_file(h);
        r = open_file(&h, layout, FS_OPEN_WRITE);
        close_file(h);
        tally.check(r == FS_READ_ONLY, "the port's pack opens for writing");
    }
    if (m == 0) fs_call(UNMOUNT, P("aocprobe"));
    printf("add-on content: %d packs with the port's, prompts %s\n", n, served ? "served" : "not chosen");
}

}  // namespace

int probe_fs() {
    tally.checks = tally.failures = 0;
    // The fixture comes before fs_init so that its paths, settings and build constants are in
    // place when the file system starts.
    if (!user_romfs()) build_fixture();
    fs_init();
    for (int i = 0; i < SYMS; i++) {
        // A name without an override ends the probe, since calling its empty slot would jump to
        // address 0.
        GuestFn fn = hostfn_override(kSymbols[i]);
        if (!fn) rt_fatal("probe-fs: no HOST_OVERRIDE for %s", kSymbols[i]);
        probe_addr[i] = hostfn_register(kSymbols[i], fn);
    }
    printf("overrides: %d nn::fs overrides registered\n", (int)SYMS);
    pcpu = (Cpu*)plat_aligned_alloc(sizeof(Cpu), 64);
    if (!pcpu) rt_fatal("fs: probe Cpu");
    memset(pcpu, 0, sizeof *pcpu);
    pstack = mem_kernel_alloc(STACK, 16);
    pcpu->sp = pstack + STACK;
    pcpu->excl_addr = ~0ull;
    // x19 to x29 are callee-saved on AArch64, so the overrides must preserve them. They get 6419
    // to 6429 here, which is compared after all calls.
    for (int i = 19; i <= 29; i++) pcpu->x[i] = 6400 + (uint64_t)i;
    fs_call(INITIALIZE);

    uint64_t cache = 0;
    tally.check(rc(QUERY_ROM_CACHE, P(&cache)) == 0 && cache == 4096, "QueryMountRomCacheSize");
    tally.check(rc(MOUNT_ROM, P("rom"), 0, 0) == 0, "MountRom(\"rom\")");
    // A second MountRom of the same name succeeds, unlike MountSaveData, which answers FS_EXISTS.
    tally.check(rc(MOUNT_ROM, P("rom"), 0, 0) == 0, "MountRom(\"rom\") again");
    tally.check(rc(MOUNT_ROM, P("../x"), 0, 0) == ROMFS_INVALID, "MountRom with a bad name");
    probe_paths();

    // Opened through the platform layer, not the overrides, to have independent bytes to compare
    // with.
    PlatFile* image = plat_file_open(romfs_image_path());
    if (!image) rt_fatal("probe-fs: cannot open the RomFS image");
    uint8_t* a = (uint8_t*)malloc(BUF);
    uint8_t* b = (uint8_t*)malloc(BUF);
    if (!a || !b) rt_fatal("fs: probe buffers");
    Remembered rem;
    int sampled = 0;
    // Has to run before probe_path_forms, because it fills rem.
    probe_romfs_files(image, a, b, &rem, &sampled);
    probe_path_forms(image, rem, a, b);
    probe_overlays(a, b);
    plat_file_close(image);
    free(a);
    free(b);

    probe_storage();
    probe_aoc();
    if (!fixture.dir.empty()) {
        remove_tree(fixture.dir.c_str());
        tally.check(plat_fs_kind(fixture.dir.c_str()) == PLAT_FS_MISSING, "the fixture RomFS was not deleted");
    }

    // Covers every call made so far, so a failure here does not tell which override was at fault.
    // The stack and the CPU are released only after this check.
    bool regs = pcpu->sp == pstack + STACK;
    for (int i = 19; i <= 29; i++) regs = regs && pcpu->x[i] == 6400 + (uint64_t)i;
    tally.check(regs, "an override lost a callee-saved register");
    mem_kernel_free(pstack, STACK);
    plat_aligned_free(pcpu);
    pcpu = nullptr;
    if (tally.failures) {
        printf("probe-fs: FAILED (%d of %d checks)\n", tally.failures, tally.checks);
        return 1;
    }
    printf("probe-fs: passed (%llu files, %d sampled)\n", (unsigned long long)romfs_file_count(), sampled);
    return 0;
}
