// Time overrides: UTC calendar conversions, the host's time zone, snapshots with their steady
// source, the clocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "runtime/services/ov_system.h"
#include "platform/plat.h"
#include "tests/common/test_util.h"

namespace {

// The initializer registers the guest environment before main starts the tests. Nothing reads the
// pointer afterwards, so it is marked as possibly unused.
[[maybe_unused]] const auto* g_env = add_guest_env();

// The address comes back as an integer because guest registers carry it that way. The helpers
// below cast it straight to a host pointer, and no test gives the block back.
uint64_t galloc(size_t n) { return mem_kernel_alloc(n, 16); }

// Runs an override the way guest code would reach it: it is looked up by its mangled symbol, the
// arguments go into x0, x1 and so on in order, the other registers start at zero, and x0 is the
// result. Callers cast the result when the function returns a signed value.
uint64_t call(const char* sym, std::vector<uint64_t> args = {}) {
    GuestFn f = hostfn_override(sym);
    EXPECT_NE(f, nullptr) << sym;
    // EXPECT_NE records the failure but does not leave the function, so this return is what keeps
    // a null pointer from being called.
    if (!f) return ~0ull;
    Cpu c{};
    for (size_t i = 0; i < args.size(); i++) c.x[i] = args[i];
    f(&c);
    return c.x[0];
}

// Copies a value into a new guest block, for parameters that the override takes by pointer or
// reference. The copy is independent: changing the original afterwards does not change what the
// override reads.
template <class T>
uint64_t guest(const T& v) {
    uint64_t a = galloc(sizeof v);
    memcpy((void*)a, &v, sizeof v);
    return a;
}

// Copies bytes out instead of dereferencing a cast pointer, so T has to be trivially copyable and
// the result stays valid when the block is reused.
template <class T>
T peek(uint64_t a) {
    T v;
    memcpy(&v, (const void*)a, sizeof v);
    return v;
}

// The overrides are found by exact mangled name. The tail of each name gives the parameter order
// that call() must follow: kToLocal, for instance, takes the calendar, then the additional info,
// then the time.
const char kToUtc[] = "_ZN2nn4time19ToCalendarTimeInUtcERKNS0_9PosixTimeE";
const char kFromUtc[] = "_ZN2nn4time18ToPosixTimeFromUtcERKNS0_12CalendarTimeE";
const char kToLocal[] = "_ZN2nn4time14ToCalendarTimeEPNS0_12CalendarTimeEPNS0_22CalendarAdditionalInfoERKNS0_9PosixTimeE";
const char kLocation[] =
    "_ZN2nn4time6detail35GetDeviceLocationNameAndUpdatedTimeEPNS0_12LocationNameEPNS0_20SteadyClockTimePointE";
const char kSnapshot[] = "_ZN2nn4time13ClockSnapshot29CreateWithStandardSystemClockEPS1_";
const char kSpan[] = "_ZN2nn4time20CalculateSpanBetweenEPNS_8TimeSpanERKNS0_13ClockSnapshotES5_";
const char kUserDiff[] =
    "_ZN2nn4time48CalculateStandardUserSystemClockDifferenceByUserERKNS0_13ClockSnapshotES3_";
const char kCorrection[] =
    "_ZN2nn4time6detail56GetStandardUserSystemClockAutomaticCorrectionUpdatedTimeEPNS0_20SteadyClockTimePointE";

// Starting from an all-zero struct matters because same() compares the pad byte too. The casts
// keep negative fields such as month -11, which the carry test relies on.
CalendarTime cal(int y, int mo, int d, int h, int mi, int s) {
    CalendarTime c = {};
    c.year = (int16_t)y;
    c.month = (int8_t)mo, c.day = (int8_t)d, c.hour = (int8_t)h, c.minute = (int8_t)mi, c.second = (int8_t)s;
    return c;
}

// Compares all bytes, so a result with the right date but a nonzero pad byte counts as different.
bool same(const CalendarTime& a, const CalendarTime& b) { return memcmp(&a, &b, sizeof a) == 0; }

// Prints the pad as well; otherwise two values that differ only there would look identical in a
// failure message.
std::string show(const CalendarTime& c) {
    char b[64];
    snprintf(b, sizeof b, "%d-%d-%d %d:%d:%d pad %d", c.year, c.month, c.day, c.hour, c.minute, c.second, c.pad);
    return b;
}

// Each pair is checked in both directions. -1 must become the last second of 1969, so the division
// into days has to round down, not toward zero. 4107542400 lies 59 days after the start of 2100
// and is March 1, as 2100 has no leap day, while 2000 has one.
TEST(OvTime, UtcCalendarOfSeconds) {
    struct Case {
        int64_t t;
        CalendarTime want;
    } cases[] = {
        {0, cal(1970, 1, 1, 0, 0, 0)},           {-1, cal(1969, 12, 31, 23, 59, 59)},
        {951782400, cal(2000, 2, 29, 0, 0, 0)},  {951868799, cal(2000, 2, 29, 23, 59, 59)},
        {4107542400, cal(2100, 3, 1, 0, 0, 0)},  {-62135596800, cal(1, 1, 1, 0, 0, 0)},
        {1700000000, cal(2023, 11, 14, 22, 13, 20)},
    };
    for (const Case& k : cases) {
        // The calendar time comes back packed in x0 itself rather than through an output address,
        // so the register's bytes are copied into the struct.
        uint64_t packed = call(kToUtc, {guest(k.t)});
        CalendarTime got;
        memcpy(&got, &packed, sizeof got);
        EXPECT_TRUE(same(got, k.want)) << k.t << ": " << show(got);
        EXPECT_EQ((int64_t)call(kFromUtc, {guest(k.want)}), k.t) << show(k.want);
    }
    uint64_t packed = call(kToUtc, {0});   // a null time reads as 0
    CalendarTime got;
    memcpy(&got, &packed, sizeof got);
    EXPECT_TRUE(same(got, cal(1970, 1, 1, 0, 0, 0)));
}

// Fields outside their range carry into the next larger one. Month 13 of 2000 is January 2001,
// month 0 of 1970 is December 1969, and month -11 is January 1969, 365 days before the epoch.
// 25:61:61 adds up to 93721 seconds, which is 02:02:01 on the next day.
TEST(OvTime, OutOfRangeFieldsCarry) {
    struct Case {
        CalendarTime c;
        int64_t want;
    } cases[] = {
        {cal(2000, 13, 1, 0, 0, 0), 978307200},    // 2001-01-01
        {cal(1970, 1, 0, 0, 0, 0), -86400},
        {cal(1970, 0, 1, 0, 0, 0), -31 * 86400},   // 1969-12-01
        {cal(1970, -11, 1, 0, 0, 0), -365 * 86400},
        {cal(1970, 1, 1, 25, 61, 61), 25 * 3600 + 61 * 60 + 61},
        {cal(1970, 1, 1, -1, 0, 0), -3600},
    };
    for (const Case& k : cases) EXPECT_EQ((int64_t)call(kFromUtc, {guest(k.c)}), k.want) << show(k.c);
    // A null calendar time stops the program, unlike the null time above that reads as 0.
    // EXPECT_EXIT runs the call in a child process, so the exit with code 70 does not end the test
    // run, and matches the message against the child's standard error.
    EXPECT_EXIT(call(kFromUtc, {0}), testing::ExitedWithCode(70), "nn::time::ToPosixTimeFromUtc: null calendar time");
}

// The host's time zone set through TZ for one test.
class OvTimeZone : public ::testing::Test {
protected:
    std::string saved;
    // Tells an unset TZ from an empty one, so that TearDown can put back exactly what was there.
    bool had = false;
    void SetUp() override {
        if (const char* tz = getenv("TZ")) saved = tz, had = true;
    }
    void TearDown() override {
        if (had)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // The C library keeps the zone it has parsed, so tzset must follow the change of the variable.
    // In a POSIX TZ string a positive offset lies west of UTC: "IST-5:30" is 19800 seconds ahead,
    // "NST3:30" 12600 behind.
    void zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
};

// The expected name is built from the offset and not from the letters in TZ: "UTC" at zero, "-07"
// for whole hours, "+0530" with minutes. Locations use the Etc names, whose sign is reversed, so
// eight hours behind is "Etc/GMT+8"; the zones with a half hour give "UTC". Weekdays count from
// Sunday as 0 and days of the year from 0, so December 31 of the leap year 2020 is 365.
TEST_F(OvTimeZone, CalendarInfoAndLocationName) {
    struct Case {
        const char* tz;
        int64_t t;
        CalendarTime local;
        const char* name;
        int32_t offset;
        uint8_t dst;
        const char* location;
        int32_t wday, yday;
    } cases[] = {
        {"UTC0", 0, cal(1970, 1, 1, 0, 0, 0), "UTC", 0, 0, "UTC", 4, 0},
        {"IST-5:30", 0, cal(1970, 1, 1, 5, 30, 0), "+0530", 19800, 0, "UTC", 4, 0},
        // 2021-07-01 00:00 UTC: daylight saving time, seven hours behind; the location is the standard zone.
        {"PST8PDT,M3.2.0,M11.1.0", 1625097600, cal(2021, 6, 30, 17, 0, 0), "-07", -25200, 1, "Etc/GMT+8", 3, 180},
        {"PST8PDT,M3.2.0,M11.1.0", 1609459200, cal(2020, 12, 31, 16, 0, 0), "-08", -28800, 0, "Etc/GMT+8", 4, 365},
        {"JST-9", 1609459200, cal(2021, 1, 1, 9, 0, 0), "+09", 32400, 0, "Etc/GMT-9", 5, 0},
        {"NST3:30", 0, cal(1969, 12, 31, 20, 30, 0), "-0330", -12600, 0, "UTC", 3, 364},
    };
    uint64_t out = galloc(8), info = galloc(24), name = galloc(36), point = galloc(24);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tz);
        zone(k.tz);
        // A refusal has to end the test here, because the output blocks are shared by all cases
        // and would still hold the previous case's values.
        ASSERT_EQ(call(kToLocal, {out, info, guest(k.t)}), 0u);
        EXPECT_TRUE(same(peek<CalendarTime>(out), k.local)) << show(peek<CalendarTime>(out));
        CalendarInfo i = peek<CalendarInfo>(info);
        EXPECT_STREQ(i.name, k.name);
        EXPECT_EQ(i.utc_offset, k.offset);
        EXPECT_EQ(i.dst, k.dst);
        EXPECT_EQ(i.day_of_week, k.wday);
        EXPECT_EQ(i.day_of_year, k.yday);
        // The fill makes the comparison below prove that the whole 36-byte field is written, with
        // zeros after the name.
        memset((void*)name, 0x55, 36);
        EXPECT_EQ(call(kLocation, {name, point}), 0u);
        EXPECT_EQ(std::string((const char*)name, 36), k.location + std::string(36 - strlen(k.location), '\0'));
    }
}

// The limit applies to the time passed in, not to the local date: -1 is refused although the UTC
// conversion accepts it, while time 0 in the "NST3:30" case above yields a date in 1969.
TEST_F(OvTimeZone, LocalCalendarRefusals) {
    zone("UTC0");
    uint64_t out = galloc(8), info = galloc(24), t = guest((int64_t)0);
    EXPECT_EQ(call(kToLocal, {0, info, t}), OV_TIME_BAD);
    EXPECT_EQ(call(kToLocal, {out, info, 0}), OV_TIME_BAD);
    EXPECT_EQ(call(kToLocal, {out, info, guest(INT64_MAX)}), OV_TIME_BAD);
    EXPECT_EQ(call(kToLocal, {out, info, guest((int64_t)-1)}), OV_TIME_BAD);   // before 1970
    EXPECT_EQ(call(kToLocal, {out, 0, t}), 0u);   // the info is optional
}

TEST(OvTime, SnapshotsShareTheRunsSteadySource) {
    uint64_t a = galloc(sizeof(ClockSnapshot)), b = galloc(sizeof(ClockSnapshot)), span = galloc(8);
    // Read before the snapshots are taken, so it is a lower bound that holds however long the
    // calls take.
    int64_t before = (int64_t)(plat_unix_time_ns() / 1000000000ull);
    ASSERT_EQ(call(kSnapshot, {a}), 0u);
    ASSERT_EQ(call(kSnapshot, {b}), 0u);
    ClockSnapshot s = peek<ClockSnapshot>(a);
    EXPECT_GE(s.user_time, before);
    EXPECT_EQ(s.network_time, s.user_time);
    // A clock context stores the wall time minus the steady value, so adding its offset to its
    // steady point gives the wall time back in seconds.
    EXPECT_EQ(s.user.offset, s.user_time - s.steady.value);
    EXPECT_EQ(memcmp(&s.user, &s.network, sizeof s.user), 0);
    EXPECT_EQ(memcmp(&s.user.point, &s.steady, sizeof s.steady), 0);
    EXPECT_EQ(memcmp(&s.user_info, &s.network_info, sizeof s.user_info), 0);
    EXPECT_EQ(s.automatic_correction, 1);
    EXPECT_EQ(s.type, 0);
    EXPECT_NE(s.location[0], 0);

    // The correction time carries the same source.
    uint64_t point = galloc(24);
    EXPECT_EQ(call(kCorrection, {point}), 0u);
    SteadyTimePoint p = peek<SteadyTimePoint>(point);
    EXPECT_EQ(p.value, 0);
    EXPECT_EQ(memcmp(p.source, s.steady.source, 16), 0);
    EXPECT_EQ(call(kCorrection, {0}), OV_TIME_BAD);

    // Steady values of 100 and 250 seconds: 150 s apart; another run's source cannot be compared.
    ClockSnapshot x = s, y = s;
    x.steady.value = 100, y.steady.value = 250;
    uint64_t gx = guest(x), gy = guest(y);
    EXPECT_EQ(call(kSpan, {span, gx, gy}), 0u);
    // The span is the second snapshot minus the first, in nanoseconds: (250 - 100) * 1000000000.
    // Swapping the arguments flips the sign.
    EXPECT_EQ(peek<int64_t>(span), 150000000000);
    EXPECT_EQ(call(kSpan, {span, gy, gx}), 0u);
    EXPECT_EQ(peek<int64_t>(span), -150000000000);
    EXPECT_EQ(call(kSpan, {span, a, b}), 0u);
    EXPECT_EQ(peek<int64_t>(span), (peek<ClockSnapshot>(b).steady.value - s.steady.value) * 1000000000);
    // One changed bit in the source is enough to make the points incomparable. y is copied to the
    // guest again below because gy still holds the earlier bytes.
    y.steady.source[5] ^= 1;
    EXPECT_EQ(call(kSpan, {span, gx, guest(y)}), OV_TIME_OTHER_SOURCE);
    EXPECT_EQ(call(kSpan, {0, gx, gy}), OV_TIME_BAD);
    EXPECT_EQ(call(kSpan, {span, 0, gy}), OV_TIME_BAD);

    // The user clock difference compares the user contexts.
    ClockSnapshot u = s, v = s;
    // Only the offsets differ here: 1003 - 1000 is 3 seconds, returned in x0 as nanoseconds.
    u.user.offset = 1000, v.user.offset = 1003;
    EXPECT_EQ((int64_t)call(kUserDiff, {guest(u), guest(v)}), 3000000000);
    v.user.point.source[0] ^= 1;
    // This function returns the span itself and has no result code, so different sources give 0
    // where CalculateSpanBetween returns an error, and a null snapshot stops the program.
    EXPECT_EQ(call(kUserDiff, {guest(u), guest(v)}), 0u);
    EXPECT_EXIT(call(kUserDiff, {0, guest(v)}), testing::ExitedWithCode(70),
                "CalculateStandardUserSystemClockDifferenceByUser: null snapshot");
    EXPECT_EQ(call(kSnapshot, {0}), OV_TIME_BAD);
}

TEST(OvTime, ClocksAndState) {
    uint64_t ts = galloc(16), now = galloc(8);
    uint64_t wall = plat_unix_time_ns() / 1000000000ull;
    EXPECT_EQ(call("clock_gettime", {0, ts}), 0u);
    EXPECT_GE(peek<uint64_t>(ts), wall);
    EXPECT_LT(peek<uint64_t>(ts + 8), 1000000000u);
    uint64_t mono = plat_now_ns();
    EXPECT_EQ(call("clock_gettime", {1, ts}), 0u);
    uint64_t got = peek<uint64_t>(ts) * 1000000000ull + peek<uint64_t>(ts + 8);
    EXPECT_GE(got, mono);
    EXPECT_LT(got, mono + 60000000000ull);   // the monotonic clock, not the wall clock
    EXPECT_EQ(call("clock_gettime", {1, 0}), ~0ull);

    EXPECT_EQ(call("_ZN2nn4time23StandardUserSystemClock14GetCurrentTimeEPNS0_9PosixTimeE", {now}), 0u);
    EXPECT_GE(peek<uint64_t>(now), wall);
    EXPECT_EQ(call("_ZN2nn4time26StandardNetworkSystemClock14GetCurrentTimeEPNS0_9PosixTimeE", {0}), OV_TIME_BAD);
    // The two initializers run from left to right, so s1 is read before the steady clock. The
    // reading, in whole seconds, must then lie between two readings of the host's monotonic clock.
    uint64_t s1 = plat_now_ns() / 1000000000ull, steady = call("_ZN2nn4time19StandardSteadyClock3nowEv");
    EXPECT_GE(steady, s1);
    EXPECT_LE(steady, plat_now_ns() / 1000000000ull);

    // The flag is state kept between calls. This sequence expects it to be clear at the start and
    // leaves it clear at the end.
    EXPECT_EQ(call("_ZN2nn4time13IsInitializedEv"), 0u);
    EXPECT_EQ(call("_ZN2nn4time10InitializeEv"), 0u);
    EXPECT_EQ(call("_ZN2nn4time13IsInitializedEv"), 1u);
    EXPECT_EQ(call("_ZN2nn4time8FinalizeEv"), 0u);
    EXPECT_EQ(call("_ZN2nn4time13IsInitializedEv"), 0u);

    uint64_t snap = galloc(sizeof(ClockSnapshot));
    // The constructor gets a block full of 0x55, so the comparison shows that it clears every byte
    // of the snapshot. It also returns the object's address in x0.
    memset((void*)snap, 0x55, sizeof(ClockSnapshot));
    EXPECT_EQ(call("_ZN2nn4time13ClockSnapshotC1Ev", {snap}), snap);
    EXPECT_EQ(std::string((const char*)snap, sizeof(ClockSnapshot)), std::string(sizeof(ClockSnapshot), '\0'));
    EXPECT_EXIT(call("_ZN2nn4time39ClaimPeriodicBenefitWithUserSystemClockEPNS0_27PeriodicBenefitClaimContextERKNS0_"
                     "13ClockSnapshotERKNS_8TimeSpanES8_PKNS0_25CheckCalendarTimeCallbackE"),
                testing::ExitedWithCode(70), "no nn::time::detail definition in the SDK");
}

}  // namespace
