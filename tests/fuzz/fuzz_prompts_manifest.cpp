// Prompt-set manifests: any manifest text gives at most the asked number of entries for the chosen
// set and the shared text set, each a path that stays inside its folder (not empty, not absolute,
// no ".." part, no backslash, no line break or tab) taken from the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/entry.h"
#include "runtime/input/prompts.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

const char* const kSets[] = {"keyboard", "xbox", "playstation", "xbox_nintendo", "playstation_nintendo"};

bool stays_inside(const char* p) {
    if (!*p || *p == '/' || strpbrk(p, "\\\r\n\t")) return false;
    for (const char* part = p;; part++) {
        const char* end = strchr(part, '/');
        size_t n = end ? (size_t)(end - part) : strlen(part);
        if (n == 2 && part[0] == '.' && part[1] == '.') return false;
        if (!end) return true;
        part = end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rt_log_off();
    return 0;
}

// The first byte picks the set and the most entries asked for; the rest is the manifest.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* set = kSets[data[0] % 5];
    int max = 1 + (data[0] >> 3) % PROMPTS_MAX;
    unsigned char* text = fuzz_copy(data + 1, size - 1);
    PromptEntry e[PROMPTS_MAX];
    int n = prompts_parse((const char*)text, size - 1, set, e, max);
    FUZZ_CHECK(n >= 0 && n <= max);
    std::string all((const char*)text, size - 1);
    for (int i = 0; i < n; i++) {
        FUZZ_CHECK(e[i].path && stays_inside(e[i].path));
        FUZZ_CHECK(e[i].text == 0 || e[i].text == 1);
        std::string row = std::string(e[i].text ? "text" : set) + "\t" + e[i].path;
        FUZZ_CHECK(all.find(row) != std::string::npos);
        free(e[i].path);
    }
    free(text);
    return 0;
}
