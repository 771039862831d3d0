// --probe-shader: 32 shaders of the shader census go through the translator service, come back
// from the disk cache once the table is dropped, are the same objects on a third request, and the
// service answers malformed lines with "fail" and keeps serving.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/probe.h"
#include "runtime/fs/fs_host.h"
#include "runtime/vk/gfx_shader_internal.h"

namespace gfx_shader_impl {

namespace {

// Checks the shader layer from end to end with real shaders. census_root finds the census,
// census_scan turns its text into entries, and probe_shader picks 32 with different code and sends
// them through census_shader three times: translated, loaded from disk, then served from memory.
// The request and hit counters tell which way a shader came. Raw lines to the service follow,
// malformed ones first. The entries point into the census text, which therefore stays allocated
// until the end, and the cache setting must be in place before the first shader call.
constexpr int kMaxEntries = 20000;
constexpr int kPicks = 32;
// Picks per class in the order of class_of; they add up to kPicks.
constexpr int kQuota[3] = {11, 11, 10};
// Also the size of the stack buffer in census_shader, which refuses longer blocks.
constexpr size_t kMaxC1 = 8192;
constexpr char kCensus[] = "build/v301/shaders/jobs.json";

// The double-quoted value of a field in [b, e): its start and length; 0 when missing.
int field(const char* b, const char* e, const char* name, const char** v, size_t* n) {
    char pat[32];
    // The spelling must match exactly, with one space after the colon. The pattern adds 5
    // characters to the name, so names of up to 26 fit.
    int pl = snprintf(pat, sizeof pat, "\"%s\": \"", name);
    for (const char* p = b; p + pl <= e; p++) {
        if (memcmp(p, pat, (size_t)pl) != 0) continue;
        const char* s = p + pl;
        // The value ends at the next quote; backslash escapes are not interpreted.
        const char* q = (const char*)memchr(s, '"', (size_t)(e - s));
        if (!q) return 0;
        *v = s;
        *n = (size_t)(q - s);
        return 1;
    }
    return 0;
}

// The class of a stage value: a prefix of "vs" is vertex, else of "ps" fragment, else other.
int stage_of(const char* v, size_t n) {
    if (n <= 2 && memcmp(v, "vs", n) == 0) return GFX_STAGE_VS;
    if (n <= 2 && memcmp(v, "ps", n) == 0) return GFX_STAGE_FS;
    return GFX_STAGE_CS;
}

// Index into the counts, quota, taken and looked arrays: vertex, fragment, everything else.
int class_of(int stage) { return stage == GFX_STAGE_VS ? 0 : stage == GFX_STAGE_FS ? 1 : 2; }

// 64-bit FNV-1a over the code bytes, with 0 replaced by 1. The picks are compared by this hash
// alone, so equal hashes count as equal code.
uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
    return h ? h : 1;
}

int code_path(const char* root, const char* key, char* out, size_t cap) {
    int r = snprintf(out, cap, "%s/build/v301/shaders/code/%s.code", root, key);
    return r > 0 && (size_t)r < cap;
}

int spirv_ok(const GfxShader* s) {
    uint64_t words = 0;
    const uint32_t* w = gfx_shader_spirv(s, &words);
    // 0x07230203 is the SPIR-V magic number. The SPIR-V header has five words, so anything shorter
    // is refused before w[0] is read.
    return words > 4 && w[0] == 0x07230203u;
}

}  // namespace

int census_root(char* root, size_t cap) {
    char path[4096];
    if (!plat_exe_path(path, sizeof path)) return 0;
    for (;;) {
        // Each round cuts the last component, the first one removing the executable's name: from
        // "/a/b/quil" it tries "/a/b", then "/a". The search ends with 0 once no separator is
        // left.
        char* sep = strrchr(path, '/');
        if (char* bs = strrchr(path, '\\'); bs && (!sep || bs > sep)) sep = bs;
        if (!sep) return 0;
        *sep = 0;
        char probe[4096 + sizeof kCensus];
        snprintf(probe, sizeof probe, "%s/%s", path, kCensus);
        if (plat_file_exists(probe)) {
            if (strlen(path) >= cap || strlen(path) > 2047) return 0;
            strcpy(root, path);
            return 1;
        }
    }
}

// Rebuilds what a draw would hand over: a code block, a control section with the two fields set
// here, and the answers. The shader returned belongs to the shader table, so callers do not free
// it.
const GfxShader* census_shader(const char* root, const CensusEntry& e) {
    char path[4096];
    size_t n = 0;
    if (e.c1_len > kMaxC1 || !code_path(root, e.key, path, sizeof path)) return nullptr;
    uint8_t* file = (uint8_t*)plat_file_read(path, &n);
    if (!file) return nullptr;
    uint8_t c1[kMaxC1];
    // Two digits make a byte: "3f" gives 3 * 16 + 15 = 63. census_scan has checked the digits and
    // their even number, so hex_digit cannot return -1 here.
    for (size_t i = 0; i < e.c1_len; i++) c1[i] = (uint8_t)(hex_digit(e.c1[2 * i]) * 16 + hex_digit(e.c1[2 * i + 1]));
    // Vertex and fragment code gets 48 zero bytes in front, compute code none: a 100-byte file
    // makes a block of 148 or 100 bytes.
    const size_t head = e.stage == GFX_STAGE_CS ? 0 : 48;
    const size_t size = head + n;
    uint8_t* blob = (uint8_t*)calloc(1, size);
    const GfxShader* s = nullptr;
    // Without the length test the subtraction for c1_at would wrap when c1 is longer than the
    // block.
    if (blob && e.c1_len <= size) {
        memcpy(blob + head, file, n);
        uint8_t control[GFX_SHADER_CONTROL_SIZE] = {};
        // The c1 offset counts back from the end of the block: size 148 with 16 bytes of c1 gives
        // 132. The bytes themselves are passed separately as c1.
        const uint32_t c1_at = (uint32_t)(size - e.c1_len), length = (uint32_t)size;
        memcpy(control + kCtlC1Offset, &c1_at, 4);
        memcpy(control + kCtlCodeLength, &length, 4);
        GfxShaderAnswers a = {};
        // Other stages leave the work-group size at zero.
        if (e.stage == GFX_STAGE_CS)
            for (int i = 0; i < 3; i++) a.local[i] = (uint16_t)e.local[i];
        s = gfx_shader_get(e.stage, control, blob, size, c1, &a);
    }
    free(blob);
    free(file);
    return s;
}

int census_scan(const char* text, CensusEntry* out, int max, int counts[3]) {
    counts[0] = counts[1] = counts[2] = 0;
    int n = 0;
    const char* end = text + strlen(text);
    for (const char* p = strstr(text, "\"job\": {"); p && n < max; p = strstr(p + 8, "\"job\": {")) {
        // The "source" label ends the job's part of the text and keeps the field searches from
        // reaching into the next entry. Without one, later entries cannot have it either, so the
        // scan stops.
        const char* stop = strstr(p, "\"source\": ");
        if (!stop) break;
        const char *key, *stage, *c1;
        size_t kn, sn, cn;
        if (!field(p, stop, "key", &key, &kn) || !field(p, stop, "stage", &stage, &sn) ||
            !field(p, stop, "c1", &c1, &cn))
            continue;
        // The key becomes a file name: 64 hexadecimal digits and nothing else.
        int ok = kn == 64 && cn % 2 == 0;
        for (size_t i = 0; ok && i < kn; i++) ok = hex_digit(key[i]) >= 0;
        for (size_t i = 0; ok && i < cn; i++) ok = hex_digit(c1[i]) >= 0;
        if (!ok) continue;
        // Written after the checks have passed; a rejected entry uses up no slot, because n grows
        // at the end of the loop.
        CensusEntry& e = out[n];
        memcpy(e.key, key, 64);
        e.key[64] = 0;
        e.stage = stage_of(stage, sn);
        // Points into the census text and is not terminated, so users need c1_len and must keep
        // the text alive.
        e.c1 = c1;
        e.c1_len = cn / 2;
        e.source = nullptr;
        e.source_len = 0;
        // The source is optional: unless a quoted value stands before "origin", the pointer stays
        // null and the entry still counts.
        if (const char* next = strstr(stop + 10, "\"origin\": ")) {
            const char *src;
            size_t sl;
            if (field(stop, next, "source", &src, &sl)) e.source = src, e.source_len = sl;
        }
        e.local[0] = e.local[1] = e.local[2] = 1;
        const char* local = (const char*)memmem(p, (size_t)(stop - p), "\"local\": [", 10);
        if (local) {
            const char* q = local + 10;
            // Numbers fill the sizes from the left and the rest stay 1: "[8, 4]" gives 8, 4, 1,
            // because strtoul finds no digit at the bracket and the loop ends.
            for (int i = 0; i < 3; i++) {
                while (q < end && (*q == '\n' || *q == '\r' || *q == ' ' || *q == ',')) q++;
                char* after;
                unsigned long v = strtoul(q, &after, 10);
                if (after == q) break;
                e.local[i] = (uint32_t)v;
                q = after;
            }
        }
        counts[class_of(e.stage)]++;
        n++;
    }
    return n;
}

}  // namespace gfx_shader_impl

using namespace gfx_shader_impl;

int probe_shader() {
    char root[2048];
    if (!census_root(root, sizeof root)) {
        printf("probe-shader: FAILED: build/v301/shaders/jobs.json not found (the build writes the census next to quil)\n");
        return 1;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", root, kCensus);
    size_t size = 0;
    char* text = (char*)plat_file_read(path, &size);
    if (!text) {
        printf("probe-shader: FAILED: cannot read %s\n", path);
        return 1;
    }
    CensusEntry* all = (CensusEntry*)malloc(sizeof(CensusEntry) * kMaxEntries);
    int usable[3];
    // usable is left unset when the allocation fails, but n is then 0 and the function returns
    // before reading it.
    const int n = all ? census_scan(text, all, kMaxEntries, usable) : 0;
    if (n == 0) {
        printf("probe-shader: FAILED: only %d census shaders usable\n", 0);
        free(all);
        free(text);
        return 1;
    }

    // Picks spread evenly over each class; a code equal to an earlier pick's is passed over.
    CensusEntry chosen[kPicks];
    uint64_t hashes[kPicks];
    int picked = 0, taken[3] = {0, 0, 0}, looked[3] = {0, 0, 0}, quota[3];
    // A class with fewer entries than its share lowers its quota; the other classes do not make up
    // for it, so the count falls short of kPicks and the probe fails below.
    for (int c = 0; c < 3; c++) quota[c] = usable[c] < kQuota[c] ? usable[c] : kQuota[c];
    for (int i = 0; i < n && picked < kPicks; i++) {
        const int c = class_of(all[i].stage);
        // Spaces the picks out: with 100 usable entries and a quota of 10, pick number t waits
        // until 10 * t entries of the class have gone by. A skipped entry leaves the condition
        // true, so the next one of the class is tried. A quota of 0 fails the first test, which
        // avoids dividing by it.
        if (taken[c] < quota[c] && looked[c] >= usable[c] * taken[c] / quota[c]) {
            char cp[4096];
            size_t cn = 0;
            uint8_t* code = code_path(root, all[i].key, cp, sizeof cp) ? (uint8_t*)plat_file_read(cp, &cn) : nullptr;
            if (code) {
                const uint64_t h = fnv1a(code, cn);
                int dup = 0;
                for (int k = 0; k < picked && !dup; k++) dup = hashes[k] == h;
                if (!dup) {
                    chosen[picked] = all[i];
                    hashes[picked++] = h;
                    taken[c]++;
                }
                free(code);
            }
        }
        // Counts picked and skipped entries alike, as it stands for the position within the class.
        looked[c]++;
    }
    int result = 1;
    char cache[4096];
    char tmp[2048];
    if (picked < kPicks) {
        printf("probe-shader: FAILED: only %d census shaders usable\n", picked);
        free(all);
        free(text);
        return 1;
    }
    if (!plat_temp_dir(tmp, sizeof tmp)) strcpy(tmp, ".");
    // mkdtemp replaces the X characters and creates a new, empty folder, so the first pass cannot
    // find results of an earlier run.
    snprintf(cache, sizeof cache, "%s/tr9-shader-probe-%u-XXXXXX", tmp, plat_process_id());
    if (!mkdtemp(cache) || !plat_setenv("QUIL_SHADER_CACHE", cache)) {
        printf("probe-shader: FAILED: cannot set QUIL_SHADER_CACHE\n");
        free(all);
        free(text);
        return 1;
    }

    // Pointers from the second pass, taken after the table was dropped; the third pass must get
    // the same ones back.
    const GfxShader* kept[kPicks];
    int hits = 0;
    // Runs once; a break anywhere inside goes to the clean-up with result still 1.
    do {
        uint64_t r0 = gfx_shader_requests();
        int bad = 0;
        for (int i = 0; i < kPicks && !bad; i++) {
            const GfxShader* s = census_shader(root, chosen[i]);
            if (!s) printf("probe-shader: FAILED: shader %s did not translate\n", chosen[i].key);
            else if (!spirv_ok(s)) printf("probe-shader: FAILED: shader %s: bad SPIR-V magic\n", chosen[i].key);
            bad = !s || !spirv_ok(s);
        }
        if (bad) break;
        // One request per pick is expected because their codes differ; a repeated shader could be
        // served from memory and make the count too low.
        if (gfx_shader_requests() - r0 != kPicks) {
            printf("probe-shader: FAILED: pass 1 sent %llu requests, expected %d\n",
                   (unsigned long long)(gfx_shader_requests() - r0), kPicks);
            break;
        }

        // Empties the table in memory, leaving the files in the cache folder as the source for the
        // second pass.
        gfx_shader_drop_memory();
        r0 = gfx_shader_requests();
        const uint64_t h0 = gfx_shader_cache_hits();
        for (int i = 0; i < kPicks && !bad; i++) {
            kept[i] = census_shader(root, chosen[i]);
            if (!kept[i])
                printf("probe-shader: FAILED: shader %s missing from the disk cache\n", chosen[i].key);
            else if (!spirv_ok(kept[i]))
                printf("probe-shader: FAILED: shader %s: bad SPIR-V magic from disk\n", chosen[i].key);
            bad = !kept[i] || !spirv_ok(kept[i]);
        }
        if (bad) break;
        if (gfx_shader_requests() != r0) {
            printf("probe-shader: FAILED: pass 2 contacted the service\n");
            break;
        }
        hits = (int)(gfx_shader_cache_hits() - h0);
        if (hits != kPicks) {
            printf("probe-shader: FAILED: pass 2 had %d cache hits\n", hits);
            break;
        }

        for (int i = 0; i < kPicks && !bad; i++) {
            if (census_shader(root, chosen[i]) != kept[i]) {
                printf("probe-shader: FAILED: repeat call for %s returned another pointer\n", chosen[i].key);
                bad = 1;
            }
        }
        if (bad) break;
        // r0 dates from the start of the second pass, so this covers both passes that must do
        // without the service.
        if (gfx_shader_requests() != r0) {
            printf("probe-shader: FAILED: pass 3 contacted the service\n");
            break;
        }
        // Tested before the malformed lines are sent, so it concerns the ordinary lookups alone.
        if (gfx_shader_failures()) {
            printf("probe-shader: FAILED: %llu translation failures\n", (unsigned long long)gfx_shader_failures());
            break;
        }

        char reply[4096];
        if (!gfx_shader_raw_request("this is not json", reply, sizeof reply)) {
            printf("probe-shader: FAILED: service gone after the malformed line\n");
            break;
        }
        if (strncmp(reply, "fail ", 5) != 0) {
            printf("probe-shader: FAILED: malformed line answered with \"%s\"\n", reply);
            break;
        }
        if (!gfx_shader_raw_request("{\"job\":{\"stage\":\"ps\"},\"out\":\"x\"}", reply, sizeof reply) ||
            strncmp(reply, "fail ", 5) != 0) {
            printf("probe-shader: FAILED: job without key not rejected\n");
            break;
        }
        const CensusEntry& e = chosen[0];
        char code[4096];
        code_path(root, e.key, code, sizeof code);
        // 1024 bytes cover the fixed text, key and stage; c1 takes two characters per byte, and
        // json_esc may write 6 bytes for each byte of the two paths.
        char* line = (char*)malloc(1024 + 2 * e.c1_len + 6 * (strlen(code) + strlen(cache)));
        if (!line) {
            printf("probe-shader: FAILED: out of memory\n");
            break;
        }
        char* o = line;
        // An "a" after the 64 digits makes a key that differs from the one already used. The
        // precision in "%.*s" is needed because c1 has no terminator in the census text.
        o += sprintf(o, "{\"job\":{\"key\":\"%.64sa\",\"stage\":\"%s\",\"debug\":false,\"c1\":\"%.*s\",\"code\":\"", e.key,
                     e.stage == GFX_STAGE_VS ? "vs" : e.stage == GFX_STAGE_FS ? "ps" : "cs", (int)(2 * e.c1_len), e.c1);
        json_esc(&o, code);
        o += sprintf(o, "\"},\"out\":\"");
        json_esc(&o, cache);
        // Closes the string and the object and writes the final terminator.
        sprintf(o, "\"}");
        const int answered = gfx_shader_raw_request(line, reply, sizeof reply);
        free(line);
        if (!answered) {
            printf("probe-shader: FAILED: service did not answer a valid request after the malformed one\n");
            break;
        }
        if (strncmp(reply, "ok ", 3) != 0) {
            printf("probe-shader: FAILED: valid request after the malformed one answered \"%s\"\n", reply);
            break;
        }
        printf("probe-shader: passed (%d shaders, %d cache hits, service survived malformed request)\n", picked, hits);
        result = 0;
    } while (0);
    // Reached after success and after a break alike, so the temporary cache folder goes in both
    // cases.
    remove_tree(cache);
    free(all);
    free(text);
    return result;
}
