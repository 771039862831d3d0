// Clocks, sleeps and calendar time.
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "plat_internal.h"

namespace {

uint64_t mono_ns(clockid_t id) {
    struct timespec ts;
    if (clock_gettime(id, &ts) != 0) return 0;
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// Counter ticks to nanoseconds: ns = ticks * whole + high64(ticks * frac). The constant values
// are those of the nanosecond counter, so callers before the initialiser see the right clock.
uint64_t g_whole = 1, g_frac = 0;
__attribute__((constructor)) void clock_init() { plat_clock_split(plat_counter_hz(), &g_whole, &g_frac); }

thread_local bool t_slack_set;

}  // namespace

// Splits 1e9 / hz into whole nanoseconds and a 64-bit binary fraction. At 400,000,000 Hz whole is
// 2 and frac is 2^63, so 3 ticks give 6 + 1 = 7 ns, the half being cut off. Exactly 1e9 must take
// the second branch, as its fraction in the first would be 2^64, which does not fit. hz must not
// be 0.
void plat_clock_split(uint64_t hz, uint64_t* whole, uint64_t* frac) {
    const unsigned __int128 billion = 1000000000u;
    if (hz > 1000000000ull) {
        *whole = 0;
        *frac = (uint64_t)((billion << 64) / hz);
    } else {
        *whole = 1000000000ull / hz;
        *frac = (uint64_t)(((unsigned __int128)(1000000000ull % hz) << 64) / hz);
    }
}

uint64_t plat_counter() { return mono_ns(CLOCK_MONOTONIC); }

uint64_t plat_counter_hz() { return 1000000000ull; }

uint64_t plat_now_ns() {
    uint64_t t = plat_counter();
    return t * g_whole + (uint64_t)(((unsigned __int128)t * g_frac) >> 64);
}

int plat_timer_1ms() { return 0; }

void plat_sleep_ms(uint32_t ms) { plat_wait_ns((uint64_t)ms * 1000000ull); }

void plat_wait_ns(uint64_t ns) {
    // Timer slack belongs to a thread, hence the thread_local flag; a small slack keeps the kernel
    // from delaying the wakeup to group it with others.
    if (!t_slack_set) {
        t_slack_set = true;
        prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    }
    struct timespec ts = {(time_t)(ns / 1000000000ull), (long)(ns % 1000000000ull)};
    // An interrupted call writes the time left into ts, so the retry sleeps only the rest.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

void plat_sleep_ns(uint64_t ns) {
    uint64_t start = plat_now_ns();
    // A sleep of 1,000,000 ns blocks for 700,000 and yields through the last 300,000, which
    // absorbs a late wakeup.
    if (ns > 300000) plat_wait_ns(ns - 300000);
    while (plat_now_ns() - start < ns) plat_yield();
}

uint64_t plat_unix_time_ns() { return mono_ns(CLOCK_REALTIME); }

void plat_local_time(struct tm* out) {
    time_t t = time(nullptr);
    if (!localtime_r(&t, out)) memset(out, 0, sizeof *out);
}

int plat_localtime(int64_t secs, struct tm* out) {
    time_t t = (time_t)secs;
    return localtime_r(&t, out) != nullptr;
}

int plat_gmtime(int64_t secs, struct tm* out) {
    time_t t = (time_t)secs;
    return gmtime_r(&t, out) != nullptr;
}

int plat_tz_west() {
    tzset();
    return (int)timezone;
}

uint64_t plat_process_cpu_ns() { return mono_ns(CLOCK_PROCESS_CPUTIME_ID); }

uint64_t plat_process_uptime_ns() {
    // Field 22 of /proc/self/stat: start time in clock ticks since boot.
    FILE* f = fopen("/proc/self/stat", "re");
    if (!f) return 0;
    char buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    // The command name in parentheses may itself hold spaces and ')', so fields are counted from
    // the last ')'.
    const char* p = strrchr(buf, ')');
    if (!p) return 0;
    unsigned long long start = 0;
    int field = 2;
    for (p++; *p && field < 22; p++)
        if (*p == ' ') field++;
    if (field != 22 || sscanf(p, "%llu", &start) != 1) return 0;
    long hz = sysconf(_SC_CLK_TCK);
    if (hz <= 0) return 0;
    // At 100 ticks per second one tick is 10,000,000 ns. CLOCK_BOOTTIME also starts at boot and
    // counts suspended time, so the start can be subtracted from it.
    uint64_t started = start * (1000000000ull / (uint64_t)hz), now = mono_ns(CLOCK_BOOTTIME);
    return now > started ? now - started : 0;
}
