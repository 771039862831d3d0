// Binding lines (the QUIL_BIND_ settings): any text binds or is refused; the line the table
// writes for the action is never cut and binds back to the same keys and the same pad buttons of
// each layout, in the same order.
//
// Input: the action (first byte), then the setting's value.
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/core/entry.h"
#include "runtime/input/input_map.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

std::string keys_of(const InputMap& m, int action) {
    uint8_t out[INPUT_BINDING_MAX];
    return std::string((const char*)out, (size_t)input_map_keys_of(&m, action, out, INPUT_BINDING_MAX));
}

std::string pads_of(const InputMap& m, int action, int layout) {
    uint8_t out[INPUT_PAD_BINDING_MAX];
    return std::string((const char*)out, (size_t)input_map_pads_of(&m, action, layout, out, INPUT_PAD_BINDING_MAX));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rt_log_off();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* action_name = input_action_name(data[0] % ACTION_COUNT);
    const int action = data[0] % ACTION_COUNT;
    const std::string value((const char*)data + 1, size - 1);   // a setting's value ends at a zero byte
    input_map_reset();
    input_map_bind(action_name, value.c_str());
    const InputMap once = input_map;
    char line[INPUT_LINE_MAX];
    input_map_line(&once, action, line, sizeof line);
    FUZZ_CHECK(strlen(line) < sizeof line - 1);
    if (!line[0]) return 0;   // at the defaults
    input_map_reset();
    FUZZ_CHECK(input_map_bind(action_name, line) == 1);
    FUZZ_CHECK(keys_of(input_map, action) == keys_of(once, action));
    for (int layout = 0; layout < PAD_LAYOUT_COUNT; layout++)
        FUZZ_CHECK(pads_of(input_map, action, layout) == pads_of(once, action, layout));
    char again[INPUT_LINE_MAX];
    input_map_line(&input_map, action, again, sizeof again);
    FUZZ_CHECK(strcmp(again, line) == 0);
    return 0;
}
