// The frame-capture hook: when QUIL_RDOC lists frame numbers, the capture tool's library is
// loaded before the Vulkan instance exists (so that its layer can attach), and after each
// presented frame a running capture ends and a capture of the next listed frame starts. Without
// the library the hook stays off with one log line.
#include <cstdio>
#include <cstdlib>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/present/present.h"
#include "runtime/present/present_internal.h"

namespace {

constexpr char kDefaultLib[] = "librenderdoc.so";
// The version is packed as major * 10000 + minor * 100 + patch: 1.4.1 gives 10000 + 400 + 1 =
// 10401.
constexpr int kApi141 = 10401;
constexpr int kMaxTargets = 64;

// Null means the hook is off. rdoc_after_present and rdoc_active test this pointer and nothing
// else, so rdoc_start is the point where the hook goes live.
RdocApi* api;
int n_targets;
uint64_t targets[kMaxTargets];
// Set between StartFrameCapture and the EndFrameCapture that follows after the next present.
int capturing;

const char* setting(const char* name) {
    const char* v = cfg_get(name);
    return v && *v ? v : nullptr;
}

}  // namespace

// Reads decimal numbers separated by single commas and stops at the first character that does not
// fit, keeping what it has: "12,40" gives 12 and 40, while "12, 40" gives only 12 because of the
// space. At most max numbers are stored, and text must not be null.
int rdoc_parse_frames(const char* text, uint64_t* out, int max) {
    int n = 0;
    const char* p = text;
    while (n < max && *p >= '0' && *p <= '9') {
        char* end;
        out[n++] = strtoull(p, &end, 10);
        if (*end != ',') break;
        p = end + 1;
    }
    return n;
}

void rdoc_start(RdocApi* table) {
    api = table;
    rt_log("rdoc: AllowUnsupportedVendorExtensions -> %u", (unsigned)api->SetCaptureOptionU32(12, 1));
    api->SetCaptureOptionU32(8, 1);
    api->SetCaptureOptionU32(9, 1);
    const char* dir = setting("QUIL_RDOC_DIR");
    char full[1024];
    // On this early return api is already set, so captures still run, with no path template handed
    // over and without the "ready" line.
    if (!plat_full_path(dir ? dir : "build/captures", full, sizeof full)) return;
    plat_file_mkdir_p(full);
    char templ[1100];
    snprintf(templ, sizeof templ, "%s/tr9", full);
    api->SetCaptureFilePathTemplate(templ);
    rt_log("rdoc: ready, %d frame(s), captures %s", n_targets, full);
}

void rdoc_init() {
    const char* list = setting("QUIL_RDOC");
    if (!list) return;
    n_targets = rdoc_parse_frames(list, targets, kMaxTargets);
    if (!n_targets) {
        rt_log("rdoc: QUIL_RDOC=%s has no frame numbers", list);
        return;
    }
    const char* path = setting("QUIL_RDOC_DLL");
    if (!path) path = kDefaultLib;
    void* lib = plat_lib_open(path);
    if (!lib) {
        rt_log("rdoc: cannot load %s; set QUIL_RDOC_DLL", path);
        return;
    }
    auto get = (int (*)(int, void**))plat_lib_sym(lib, "RENDERDOC_GetAPI");
    void* table = nullptr;
    if (!get || get(kApi141, &table) != 1 || !table) {
        rt_log("rdoc: RENDERDOC_GetAPI(1.4.1) failed");
        return;
    }
    rdoc_start((RdocApi*)table);
}

int rdoc_active() { return api != nullptr; }

void rdoc_after_present(uint64_t frame) {
    if (!api) return;
    // The running capture is ended before the list is searched, so neighbouring frames can both be
    // listed. With "5,6", the call for frame 5 ends the capture of 5 and then starts that of 6.
    if (capturing) {
        api->EndFrameCapture(nullptr, nullptr);
        capturing = 0;
        uint32_t n = api->GetNumCaptures();
        char path[1024];
        uint32_t len = sizeof path;
        // The newest capture has the highest index, so n - 1 is the one just ended; n is tested
        // first because 0 - 1 would wrap.
        if (n && api->GetCapture(n - 1, path, &len, nullptr) == 1) {
            path[sizeof path - 1] = 0;
            rt_log("rdoc: frame %llu captured: %s", (unsigned long long)frame, path);
        } else {
            rt_log("rdoc: frame %llu capture failed", (unsigned long long)frame);
        }
    }
    // A capture has to start before its frame is drawn, hence the comparison with frame + 1: for a
    // listed frame 5 it starts after frame 4 is presented and ends after frame 5 is.
    for (int i = 0; i < n_targets; i++)
        if (targets[i] == frame + 1) {
            api->StartFrameCapture(nullptr, nullptr);
            capturing = 1;
            rt_log("rdoc: capture of frame %llu started", (unsigned long long)(frame + 1));
        }
}

void rdoc_test_reset() {
    api = nullptr;
    n_targets = 0;
    capturing = 0;
}
