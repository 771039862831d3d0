// The overlay menu's test-mode settings, QUIL_MENU_TEST and QUIL_MENU_TEST_SET, as a settings
// file or the environment may hold them: any two texts give at most 16 changes, each with a key
// and a value cut to 63 bytes, in frame order as written.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/ui/menu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in((const char*)data, size);
    size_t cut = in.find('\n');
    std::string open = in.substr(0, cut), sets = cut == std::string::npos ? "" : in.substr(cut + 1);
    MenuTest t;
    menu_test_parse(open.c_str(), sets.c_str(), &t);
    if (t.n_sets < 0 || t.n_sets > 16 || t.per_page == 0) abort();
    for (int i = 0; i < t.n_sets; i++)
        if (strlen(t.sets[i].key) > 63 || strlen(t.sets[i].value) > 63 || strlen(t.sets[i].key) <= 4) abort();
    return 0;
}
