// Clocks, sleeps and calendar time.
#include "platform/plat_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr uint64_t kNsPerSec = 1000000000ull;
constexpr uint64_t kYieldTail = 300000;   // the last 300 us of a precise sleep are spent yielding

uint64_t clock_ns(clockid_t id) {
    timespec ts;
    if (clock_gettime(id, &ts) != 0 || ts.tv_sec < 0) return 0;
    return (uint64_t)ts.tv_sec * kNsPerSec + (uint64_t)ts.tv_nsec;
}

// Counter ticks to nanoseconds: ticks * g_whole + high64(ticks * g_frac). The initial values are
// those of the nanosecond counter, so static initialisers that run before ours see the right time.
uint64_t g_whole = 1, g_frac = 0;

__attribute__((constructor)) void clock_init() {
    plat_clock_split(plat_counter_hz(), &g_whole, &g_frac);
}

// When this program began: the kernel's process start time is the fork's, which for a program
// started through exec (a launch script's `exec`) lies before it, by the script's whole run.
uint64_t g_image_start;

__attribute__((constructor(101))) void image_start() { g_image_start = clock_ns(CLOCK_BOOTTIME); }

// Relative sleep on the monotonic clock, resumed for the time that remains after a signal.
void nap(uint64_t ns) {
    timespec ts = {(time_t)(ns / kNsPerSec), (long)(ns % kNsPerSec)};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

thread_local bool t_slack_set;

}  // namespace

void plat_clock_split(uint64_t hz, uint64_t* whole, uint64_t* frac) {
    if (hz == 0) {
        *whole = *frac = 0;
    } else if (hz > kNsPerSec) {
        *whole = 0;
        *frac = (uint64_t)(((unsigned __int128)kNsPerSec << 64) / hz);
    } else {
        *whole = kNsPerSec / hz;
        *frac = (uint64_t)(((unsigned __int128)(kNsPerSec % hz) << 64) / hz);
    }
}

uint64_t plat_counter() { return clock_ns(CLOCK_MONOTONIC); }

uint64_t plat_counter_hz() { return kNsPerSec; }

uint64_t plat_now_ns() {
    uint64_t t = plat_counter();
    return t * g_whole + (uint64_t)(((unsigned __int128)t * g_frac) >> 64);
}

// Linux timers already run at full resolution.
int plat_timer_1ms() { return 0; }

void plat_sleep_ms(uint32_t ms) { nap((uint64_t)ms * 1000000u); }

// The default timer slack of 50 us would make every short sleep that much late.
void plat_wait_ns(uint64_t ns) {
    if (!t_slack_set) {
        t_slack_set = true;
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }
    nap(ns);
}

void plat_sleep_ns(uint64_t ns) {
    uint64_t start = plat_now_ns();
    if (ns > kYieldTail) plat_wait_ns(ns - kYieldTail);
    while (plat_now_ns() - start < ns) plat_yield();
}

uint64_t plat_unix_time_ns() { return clock_ns(CLOCK_REALTIME); }

void plat_local_time(struct tm* out) {
    time_t now = time(nullptr);
    if (!localtime_r(&now, out)) memset(out, 0, sizeof *out);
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

uint64_t plat_process_cpu_ns() { return clock_ns(CLOCK_PROCESS_CPUTIME_ID); }

uint64_t plat_process_uptime_ns() {
    uint64_t now = clock_ns(CLOCK_BOOTTIME);
    return g_image_start && now > g_image_start ? now - g_image_start : 0;
}
