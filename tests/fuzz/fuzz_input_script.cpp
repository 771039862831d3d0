// Input scripts and recordings: any text reads as events whose buttons, sticks and times are in
// range (start and hold never add up past 64 bits), each with the name it is logged under; an
// event written back as a script line reads back as the same event.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/entry.h"
#include "runtime/input/input_script.h"
#include "tests/fuzz/fuzz_util.h"

namespace {

void check_event(const ScriptEv& e) {
    FUZZ_CHECK(e.timed == 0 || e.timed == 1);
    FUZZ_CHECK(e.stick >= 0 && e.stick <= 2);
    FUZZ_CHECK(e.end == 0 || e.end == 1);
    FUZZ_CHECK(e.end ? e.bit == -1 && e.stick == 0 : e.stick ? e.bit == -1 : e.bit >= 0 && e.bit <= 15);
    FUZZ_CHECK(memchr(e.text, 0, sizeof e.text) && e.text[0]);
    FUZZ_CHECK(e.at < 4000000000000000000ull && e.hold <= 4000000000000000000ull);
    FUZZ_CHECK(e.at + e.hold >= e.at);
    FUZZ_CHECK(!e.logged);
}

// Times a double carries exactly.
bool exact(uint64_t v) { return v < (1ull << 40); }

void check_round_trip(const ScriptEv& e) {
    if (!exact(e.at) || !exact(e.hold)) return;
    char line[160];
    if (e.timed)
        snprintf(line, sizeof line, "@%llu.%03llu %s %llu.%03llu\n", (unsigned long long)(e.at / 1000),
                 (unsigned long long)(e.at % 1000), e.text, (unsigned long long)(e.hold / 1000),
                 (unsigned long long)(e.hold % 1000));
    else
        snprintf(line, sizeof line, "%llu %s %llu\n", (unsigned long long)e.at, e.text, (unsigned long long)e.hold);
    FILE* f = fmemopen(line, strlen(line), "r");
    FUZZ_CHECK(f);
    ScriptEv* back = nullptr;
    int n = 0;
    FUZZ_CHECK(script_parse(f, &back, &n) == 1);
    fclose(f);
    FUZZ_CHECK(n == 1);
    FUZZ_CHECK(back[0].at == e.at && back[0].bit == e.bit && back[0].stick == e.stick && back[0].timed == e.timed &&
               back[0].end == e.end);
    FUZZ_CHECK(back[0].x == e.x && back[0].y == e.y && strcmp(back[0].text, e.text) == 0);
    // A hold that rounds to 0 (shorter than half a unit) is written as 0, which reads as the default.
    FUZZ_CHECK(back[0].hold == (e.hold ? e.hold : e.timed ? 66667 : 4));
    free(back);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rt_log_off();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    unsigned char* copy = fuzz_copy(data, size);
    FILE* f = size ? fmemopen(copy, size, "r") : fopen("/dev/null", "r");
    FUZZ_CHECK(f);
    ScriptEv* ev = nullptr;
    int n = -1;
    FUZZ_CHECK(script_parse(f, &ev, &n) == 1);
    fclose(f);
    FUZZ_CHECK(n >= 0 && (n == 0 || ev));
    for (int i = 0; i < n; i++) {
        check_event(ev[i]);
        check_round_trip(ev[i]);
    }
    free(ev);
    free(copy);
    return 0;
}
