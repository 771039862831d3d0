// Shared system fonts: BFTTF files from the shared-fonts folder, loaded into guest memory on first
// use and handed to the game as the files store them.
#include <cstdio>
#include <cstring>

#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "runtime/services/ov_system.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

namespace {

// Indexed by the font type, which font_type has limited to 0 to 5. The log line skips two
// characters, so a name has to start with one digit and a dash.
const char* const kFontFiles[6] = {
    "0-standard.bfttf",       "1-chinese-simplified.bfttf", "2-chinese-simplified-extension.bfttf",
    "3-chinese-traditional.bfttf", "4-korean.bfttf",        "5-nintendo-extension.bfttf",
};

// A nonzero file entry is the loaded flag. file and size are written together under lock, once the
// font has passed its checks.
struct Fonts {
    PlatMutex lock;
    uint64_t file[6];   // guest address of the loaded file, 0 until loaded
    uint64_t size[6];
} g_fonts;

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

int64_t font_type(const char* fn, const Cpu* c) {
    // Sign-extends the low 32 bits of x0, so 0xFFFFFFFF is seen as -1 and stopped.
    int64_t type = (int32_t)c->x[0];
    if (type < 0 || type > 5) rt_fatal("nn::pl::%s: invalid shared font type %lld", fn, (long long)type);
    return type;
}

// Reads the whole file into guest memory; 0 when a read fails.
int read_into(PlatFile* f, uint64_t dst, uint64_t len) {
    mem_thaw(dst, len);
    // A read may return fewer bytes than asked, so the loop goes on from there; getting 0 before
    // len is reached counts as failure.
    for (uint64_t at = 0; at < len;) {
        uint32_t want = len - at > (1u << 30) ? (1u << 30) : (uint32_t)(len - at);
        int64_t got = plat_file_pread(f, (void*)(dst + at), want, at);
        if (got <= 0) return 0;
        at += (uint64_t)got;
    }
    return 1;
}

// Holds the lock through the whole load, so a second thread asking for the same type waits and
// then finds it in the table instead of loading it twice. Returns the start of the file, header
// included.
uint64_t font_data(Cpu* c, const char* fn, int64_t type) {
    plat_mutex_lock(&g_fonts.lock);
    if (uint64_t f = g_fonts.file[type]) {
        plat_mutex_unlock(&g_fonts.lock);
        return f;
    }
    char dir[1024], path[1088];
    ov_shared_font_dir(dir, sizeof dir);
    snprintf(path, sizeof path, "%s/%s", dir, kFontFiles[type]);
    PlatFile* f = plat_file_open(path);
    if (!f) {
        char where[256];
        rt_fatal("nn::pl::%s(%lld) from %s: no shared font %s (needed for Chinese and Korean text); put the "
                 "console's shared fonts there or set QUIL_SHARED_FONTS (see \"Your own game files\" in the README)",
                 fn, (long long)type, ov_caller(c, where, sizeof where), path);
    }
    PlatFileId id;
    int64_t len = plat_file_id(f, &id) ? (int64_t)id.size : -1;
    // The lower bound also catches the -1 of a failed size query, and ov_bfttf_size needs 12
    // bytes.
    if (len < 12 || len > 0x4000000) rt_fatal("nn::pl: shared font %s: size %lld", path, (long long)len);
    uint64_t buf = mem_kernel_alloc((uint64_t)len, 16);
    int ok = read_into(f, buf, (uint64_t)len);
    plat_file_close(f);
    uint64_t size = ok ? ov_bfttf_size((const void*)buf, (uint64_t)len) : 0;
    if (!size) rt_fatal("nn::pl: shared font %s is not a BFTTF font", path);
    g_fonts.file[type] = buf;
    g_fonts.size[type] = size;
    plat_mutex_unlock(&g_fonts.lock);
    rt_log("pl: shared font %lld (%s): %llu bytes from %s", (long long)type, kFontFiles[type] + 2,
           (unsigned long long)size, path);
    return buf;
}

void get_shared_font_load_state(Cpu* c) {
    font_type("GetSharedFontLoadState", c);
    c->x[0] = 1;
}

void get_shared_font_address(Cpu* c) {
    int64_t type = font_type("GetSharedFontAddress", c);
    // Skips the 8 header bytes: a file at 0x1000 gives 0x1008.
    c->x[0] = font_data(c, "GetSharedFontAddress", type) + 8;
}

void get_shared_font_size(Cpu* c) {
    int64_t type = font_type("GetSharedFontSize", c);
    // Called to load the font and fill size; the address is not needed.
    font_data(c, "GetSharedFontSize", type);
    plat_mutex_lock_shared(&g_fonts.lock);
    c->x[0] = g_fonts.size[type];
    plat_mutex_unlock_shared(&g_fonts.lock);
}

}  // namespace

// The first word gives the key that unmasks the next two. The length must match exactly: a
// 1000-byte file has to state 992. The magic must be TrueType's 0x00010000 or OpenType's OTTO.
uint64_t ov_bfttf_size(const void* data, uint64_t len) {
    if (!data || len < 12) return 0;
    const uint8_t* p = (const uint8_t*)data;
    uint32_t key = be32(p) ^ OV_BFTTF_MASK;
    uint64_t size = be32(p + 4) ^ key;
    uint32_t magic = be32(p + 8) ^ key;
    if (len != size + 8 || (magic != 0x00010000u && magic != 0x4F54544Fu)) return 0;
    return size;
}

char* ov_shared_font_dir(char* buf, size_t n) {
    if (!buf || !n) return buf;
    const char* set = cfg_get("QUIL_SHARED_FONTS");
    if (set && *set) {
        snprintf(buf, n, "%s", set);
        return buf;
    }
    char exe[1024];
    if (cfg_exe_folder(exe, sizeof exe)) {
        char probe[1100];
        // Joined without a separator, so the folder has to end in one.
        snprintf(probe, sizeof probe, "%sshared-fonts/0-standard.bfttf", exe);
        if (plat_file_exists(probe)) {
            snprintf(buf, n, "%sshared-fonts", exe);
            return buf;
        }
    }
    const char* romfs = rt_config()->romfs;
    // The last choice is returned without checking that it exists; the caller meets a missing
    // folder when it opens a file.
    snprintf(buf, n, "%s/../../firmware/shared-fonts", romfs && *romfs ? romfs : ".");
    return buf;
}

// The next request loads afresh; the old guest blocks are not freed.
void ov_fonts_test_reset() {
    plat_mutex_lock(&g_fonts.lock);
    memset(g_fonts.file, 0, sizeof g_fonts.file);
    memset(g_fonts.size, 0, sizeof g_fonts.size);
    plat_mutex_unlock(&g_fonts.lock);
}

QUIL_OVERRIDE("_ZN2nn2pl22GetSharedFontLoadStateENS0_14SharedFontTypeE", get_shared_font_load_state);
QUIL_OVERRIDE("_ZN2nn2pl20GetSharedFontAddressENS0_14SharedFontTypeE", get_shared_font_address);
QUIL_OVERRIDE("_ZN2nn2pl17GetSharedFontSizeENS0_14SharedFontTypeE", get_shared_font_size);
