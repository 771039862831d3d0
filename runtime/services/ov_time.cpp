// Time: wall clock, steady clock, calendar conversions and clock snapshots from the host's clocks
// and time zone.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "runtime/core/hostfn.h"
#include "runtime/loader/loader.h"
#include "runtime/services/ov_system.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

namespace {

// The id is drawn once per process and copied into each time point made by steady_point, so points
// of one run share a source and points kept from an earlier run show a different one.
PlatOnce g_source_once;
uint8_t g_source[16];
// Only IsInitialized reports this flag; the other overrides here work whether or not it is set.
std::atomic<int> g_time_ready{0};
// Guest address of the SDK function behind ClaimPeriodicBenefit; 0 until the first lookup
// succeeds.
std::atomic<uint64_t> g_claim_detail{0};

// An id left at zero would match the source in the empty snapshots of snapshot_construct, so a
// failed draw goes to rt_fatal instead.
void make_source(void*) {
    if (!plat_random(g_source, sizeof g_source)) rt_fatal("time: source id");
}

// Readers go through this call, not g_source itself, which stays zero until the first caller has
// filled it.
const uint8_t* source_id() {
    plat_once(&g_source_once, make_source, nullptr);
    return g_source;
}

int64_t steady_seconds() { return (int64_t)(plat_now_ns() / 1000000000ull); }

// Floor division of the wall clock's nanoseconds, as the C library's time() gives them.
int64_t wall_seconds() { return (int64_t)(plat_unix_time_ns() / 1000000000ull); }

// C++ division rounds toward zero, which is wrong for times before 1970. One is taken off when
// there is a remainder and the signs differ: floor_div(-1, 86400) is 0 - 1 = -1. b must not be 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

SteadyTimePoint steady_point(int64_t value) {
    SteadyTimePoint p;
    p.value = value;
    memcpy(p.source, source_id(), sizeof p.source);
    return p;
}

}  // namespace

// Proleptic Gregorian day numbers with day 0 = 1970-01-01 (eras of 400 years, 146097 days).
int64_t ov_days_from_civil(int64_t y, int64_t m, int64_t d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at the very end, where it shifts no other month.
    y -= m <= 2;
    int64_t era = floor_div(y, 400);
    int64_t yoe = y - era * 400;
    // Day of the March-based year: 1 March gives 2 / 5 = 0, and 1 January (month 10) gives 1532 /
    // 5 = 306.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01. For that date y becomes 1969, era 4,
    // yoe 369 and doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

void ov_civil_from_days(int64_t z, int64_t* y, int* m, int* d) {
    z += 719468;
    int64_t era = floor_div(z, 146097);
    int64_t doe = z - era * 146097;
    // The terms take out the leap days before dividing by 365. On the last day of an era, 146096 -
    // 100 + 4 - 1 = 145999 gives year 399; without the last term it would be 146000 and year 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0: day 306 gives 1532 / 153 = 10, which becomes January below,
    // and the year then moves on by one.
    int64_t mp = (5 * doy + 2) / 153;
    *d = (int)(doy - (153 * mp + 2) / 5 + 1);
    *m = (int)(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2);
}

CalendarTime ov_utc_calendar(int64_t t) {
    // Flooring keeps sod within 0..86399 for negative times too: t = -1 is day -1 with sod 86399,
    // so 1969-12-31 23:59:59.
    int64_t days = floor_div(t, 86400), sod = t - days * 86400;
    int64_t y;
    int m, d;
    ov_civil_from_days(days, &y, &m, &d);
    CalendarTime c = {};
    c.year = (int16_t)y;
    c.month = (int8_t)m;
    c.day = (int8_t)d;
    c.hour = (int8_t)(sod / 3600);
    c.minute = (int8_t)(sod / 60 % 60);
    c.second = (int8_t)(sod % 60);
    return c;
}

// Only the month needs normalising; days, hours, minutes and seconds simply add up. Month 13 of
// 2023 has m0 = 12 and q = 1, so January 2024; month 0 has q = -1, so December of the year before.
int64_t ov_utc_seconds(const CalendarTime& c) {
    int64_t m0 = (int64_t)c.month - 1;
    int64_t q = floor_div(m0, 12);
    int64_t year = c.year + q, month = m0 - q * 12 + 1;
    int64_t days = ov_days_from_civil(year, month, 1) + c.day - 1;
    return days * 86400 + (int64_t)c.hour * 3600 + (int64_t)c.minute * 60 + c.second;
}

// info may be null. Nothing is written to either output when this returns 0.
int ov_local_calendar(int64_t t, CalendarTime* cal, CalendarInfo* info) {
    struct tm tm;
    // Local calendars start at 1970, as the console's time library has them.
    if (t < 0 || !plat_localtime(t, &tm)) return 0;
    CalendarTime c = {};
    c.year = (int16_t)(tm.tm_year + 1900);
    c.month = (int8_t)(tm.tm_mon + 1);
    c.day = (int8_t)tm.tm_mday;
    c.hour = (int8_t)tm.tm_hour;
    c.minute = (int8_t)tm.tm_min;
    c.second = (int8_t)tm.tm_sec;
    *cal = c;
    if (info) {
        // The local fields are read as if they were UTC, and the distance to t is the zone's
        // offset, daylight saving included. A local 09:00 on 1970-01-01 at t = 0 gives 32400.
        int64_t as_utc = ov_days_from_civil((int64_t)tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * 86400 +
                         tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
        int64_t off = as_utc - t;
        CalendarInfo i = {};
        i.day_of_week = tm.tm_wday;
        i.day_of_year = tm.tm_yday;
        i.dst = tm.tm_isdst > 0;
        i.utc_offset = (int32_t)off;
        // The offset becomes the zone's name: 19800 gives "+0530" and -18000 gives "-05". The
        // modulo keeps the hours to two digits, so the text fits the 8 bytes.
        int64_t a = off < 0 ? -off : off;
        char sign = off < 0 ? '-' : '+';
        if (off == 0)
            snprintf(i.name, sizeof i.name, "UTC");
        else if (a % 3600 == 0)
            snprintf(i.name, sizeof i.name, "%c%02d", sign, (int)(a / 3600 % 100));
        else
            snprintf(i.name, sizeof i.name, "%c%02d%02d", sign, (int)(a / 3600 % 100), (int)(a / 60 % 60));
        *info = i;
    }
    return 1;
}

// Etc/GMT names count hours west as positive, so a host nine hours ahead of UTC (-32400) is
// "Etc/GMT-9". Offsets that are not whole hours have no such name and give "UTC". The whole array
// is zeroed because callers copy all 36 bytes to the guest.
void ov_location_name(char out[36]) {
    memset(out, 0, 36);
    int west = plat_tz_west();
    if (west == 0 || west % 3600 != 0)
        snprintf(out, 36, "UTC");
    else
        snprintf(out, 36, "Etc/GMT%+ld", (long)(west / 3600));
}

void ov_fill_snapshot(ClockSnapshot* s) {
    // Each clock is read once, so offset plus steady point equals user_time exactly within the
    // snapshot.
    int64_t steady = steady_seconds(), now = wall_seconds();
    ClockSnapshot z = {};
    z.user.offset = now - steady;
    z.user.point = steady_point(steady);
    // The network clock is a copy of the user clock, so the two never differ within a snapshot.
    z.network = z.user;
    z.user_time = z.network_time = now;
    if (!ov_local_calendar(now, &z.user_calendar, &z.user_info)) rt_fatal("nn::time: the host clock is out of range");
    z.network_calendar = z.user_calendar;
    z.network_info = z.user_info;
    z.steady = z.user.point;
    ov_location_name(z.location);
    z.automatic_correction = 1;
    *s = z;
}

namespace {

void clock_gettime_ov(Cpu* c) {
    // Clock id 0 is the wall clock; other ids get the steady clock.
    uint64_t ns = (uint32_t)c->x[0] == 0 ? plat_unix_time_ns() : plat_now_ns();
    uint64_t ts[2] = {ns / 1000000000ull, ns % 1000000000ull};
    c->x[0] = ov_put("clock_gettime", c->x[1], ts, sizeof ts) ? 0 : (uint64_t)(int64_t)-1;
}

void time_initialize(Cpu* c) {
    source_id();
    // This is a flag and not a count: one Finalize clears it however often Initialize ran.
    g_time_ready.store(1);
    c->x[0] = 0;
}

void time_finalize(Cpu* c) {
    g_time_ready.store(0);
    c->x[0] = 0;
}

void time_is_initialized(Cpu* c) { c->x[0] = (uint64_t)g_time_ready.load(); }

// x0 carries the output address in and the result code out, so it is replaced only after the
// write.
void get_current_time(Cpu* c) {
    int64_t now = wall_seconds();
    c->x[0] = ov_put("nn::time::GetCurrentTime", c->x[0], &now, sizeof now) ? 0 : OV_TIME_BAD;
}

void steady_now(Cpu* c) {
    source_id();
    c->x[0] = (uint64_t)steady_seconds();
}

void to_calendar_time(Cpu* c) {
    const char* who = "nn::time::ToCalendarTime";
    int64_t t;
    CalendarTime cal;
    CalendarInfo info;
    // The calendar's address is checked before the conversion, so a refused argument or a time
    // before 1970 leaves the guest's memory unwritten.
    if (!ov_out(who, c->x[0], sizeof cal) || !ov_get(who, c->x[2], &t, sizeof t) || !ov_local_calendar(t, &cal, &info)) {
        c->x[0] = OV_TIME_BAD;
        return;
    }
    source_id();
    ov_put(who, c->x[0], &cal, sizeof cal);
    // The result is ignored: a null address for the additional information just drops that part.
    ov_put(who, c->x[1], &info, sizeof info);
    c->x[0] = 0;
}

void to_calendar_time_in_utc(Cpu* c) {
    // An address that cannot be read leaves t at 0, so the answer is then 1970-01-01 00:00:00.
    int64_t t = 0;
    ov_get("nn::time::ToCalendarTimeInUtc", c->x[0], &t, sizeof t);
    CalendarTime cal = ov_utc_calendar(t);
    // The 8-byte calendar structure is returned by value, which places its bytes in x0.
    uint64_t v;
    memcpy(&v, &cal, sizeof v);
    c->x[0] = v;
}

// The return value is the time itself and has no room for an error code, so an unreadable argument
// is fatal.
void to_posix_time_from_utc(Cpu* c) {
    CalendarTime cal;
    if (!ov_get("nn::time::ToPosixTimeFromUtc", c->x[0], &cal, sizeof cal))
        rt_fatal("nn::time::ToPosixTimeFromUtc: null calendar time");
    c->x[0] = (uint64_t)ov_utc_seconds(cal);
}

void snapshot_construct(Cpu* c) {
    ClockSnapshot z = {};
    ov_put("nn::time::ClockSnapshot::ClockSnapshot", c->x[0], &z, sizeof z);
}

void snapshot_create(Cpu* c) {
    const char* who = "nn::time::ClockSnapshot::CreateWithStandardSystemClock";
    if (!ov_out(who, c->x[0], sizeof(ClockSnapshot))) {
        c->x[0] = OV_TIME_BAD;
        return;
    }
    ClockSnapshot s;
    ov_fill_snapshot(&s);
    c->x[0] = ov_put(who, c->x[0], &s, sizeof s) ? 0 : OV_TIME_BAD;
}

// Wrapping product: a difference of guest-supplied seconds times 10^9 must not be undefined.
int64_t seconds_to_ns(int64_t a, int64_t b) { return (int64_t)(((uint64_t)b - (uint64_t)a) * 1000000000ull); }

void calculate_span_between(Cpu* c) {
    const char* who = "nn::time::CalculateSpanBetween";
    ClockSnapshot a, b;
    if (!ov_out(who, c->x[0], 8) || !ov_get(who, c->x[1], &a, sizeof a) || !ov_get(who, c->x[2], &b, sizeof b)) {
        c->x[0] = OV_TIME_BAD;
        return;
    }
    // Steady values count from a start that belongs to their source, so a span across two sources
    // has no meaning. With one source the span is b minus a: 100 s and 103 s give 3000000000 ns.
    if (memcmp(a.steady.source, b.steady.source, sizeof a.steady.source) != 0) {
        c->x[0] = OV_TIME_OTHER_SOURCE;
        return;
    }
    ov_put_u64(who, c->x[0], (uint64_t)seconds_to_ns(a.steady.value, b.steady.value));
    c->x[0] = 0;
}

// Compares the offsets and not the times, so the time that passed between the snapshots drops out
// and only a change of the user clock is left. Different sources give 0.
void user_clock_difference(Cpu* c) {
    const char* who = "nn::time::CalculateStandardUserSystemClockDifferenceByUser";
    ClockSnapshot a, b;
    if (!ov_get(who, c->x[0], &a, sizeof a) || !ov_get(who, c->x[1], &b, sizeof b))
        rt_fatal("nn::time::CalculateStandardUserSystemClockDifferenceByUser: null snapshot");
    bool same = memcmp(a.user.point.source, b.user.point.source, sizeof a.user.point.source) == 0;
    c->x[0] = same ? (uint64_t)seconds_to_ns(a.user.offset, b.user.offset) : 0;
}

void claim_periodic_benefit(Cpu* c) {
    // Two threads may both find 0 here and look the symbol up; they store the same address, so no
    // lock is needed.
    uint64_t fn = g_claim_detail.load(std::memory_order_acquire);
    if (!fn) {
        fn = ldr_symbol("_ZN2nn4time6detail39ClaimPeriodicBenefitWithUserSystemClockEPNS0_27PeriodicBenefitClaimContextE"
                        "RKNS0_13ClockSnapshotERKNS_8TimeSpanES9_PKNS0_25CheckCalendarTimeCallbackE");
        if (!fn)
            rt_fatal("nn::time::ClaimPeriodicBenefitWithUserSystemClock: no nn::time::detail definition in the SDK");
        g_claim_detail.store(fn, std::memory_order_release);
    }
    c->x[0] = (uint32_t)rt_call(c, fn, 5, c->x[0], c->x[1], c->x[2], c->x[3], c->x[4]);
}

void correction_updated_time(Cpu* c) {
    SteadyTimePoint p = steady_point(0);
    c->x[0] = ov_put("nn::time::detail::GetStandardUserSystemClockAutomaticCorrectionUpdatedTime", c->x[0], &p, sizeof p)
                  ? 0
                  : OV_TIME_BAD;
}

void location_and_updated_time(Cpu* c) {
    const char* who = "nn::time::detail::GetDeviceLocationNameAndUpdatedTime";
    char name[36];
    ov_location_name(name);
    SteadyTimePoint p = steady_point(0);
    // The two outputs are written independently: a null address skips its own part, and the call
    // still reports success.
    ov_put(who, c->x[0], name, sizeof name);
    ov_put(who, c->x[1], &p, sizeof p);
    c->x[0] = 0;
}

}  // namespace

QUIL_OVERRIDE("clock_gettime", clock_gettime_ov);
QUIL_OVERRIDE("_ZN2nn4time10InitializeEv", time_initialize);
QUIL_OVERRIDE("_ZN2nn4time8FinalizeEv", time_finalize);
QUIL_OVERRIDE("_ZN2nn4time13IsInitializedEv", time_is_initialized);
QUIL_OVERRIDE("_ZN2nn4time23StandardUserSystemClock14GetCurrentTimeEPNS0_9PosixTimeE", get_current_time);
QUIL_OVERRIDE("_ZN2nn4time26StandardNetworkSystemClock14GetCurrentTimeEPNS0_9PosixTimeE", get_current_time);
QUIL_OVERRIDE("_ZN2nn4time19StandardSteadyClock3nowEv", steady_now);
QUIL_OVERRIDE("_ZN2nn4time14ToCalendarTimeEPNS0_12CalendarTimeEPNS0_22CalendarAdditionalInfoERKNS0_9PosixTimeE",
              to_calendar_time);
QUIL_OVERRIDE("_ZN2nn4time19ToCalendarTimeInUtcERKNS0_9PosixTimeE", to_calendar_time_in_utc);
QUIL_OVERRIDE("_ZN2nn4time18ToPosixTimeFromUtcERKNS0_12CalendarTimeE", to_posix_time_from_utc);
QUIL_OVERRIDE("_ZN2nn4time13ClockSnapshotC1Ev", snapshot_construct);
QUIL_OVERRIDE("_ZN2nn4time13ClockSnapshotC2Ev", snapshot_construct);
QUIL_OVERRIDE("_ZN2nn4time13ClockSnapshot29CreateWithStandardSystemClockEPS1_", snapshot_create);
QUIL_OVERRIDE("_ZN2nn4time20CalculateSpanBetweenEPNS_8TimeSpanERKNS0_13ClockSnapshotES5_", calculate_span_between);
QUIL_OVERRIDE("_ZN2nn4time48CalculateStandardUserSystemClockDifferenceByUserERKNS0_13ClockSnapshotES3_",
              user_clock_difference);
QUIL_OVERRIDE("_ZN2nn4time39ClaimPeriodicBenefitWithUserSystemClockEPNS0_27PeriodicBenefitClaimContextERKNS0_"
              "13ClockSnapshotERKNS_8TimeSpanES8_PKNS0_25CheckCalendarTimeCallbackE",
              claim_periodic_benefit);
QUIL_OVERRIDE("_ZN2nn4time6detail56GetStandardUserSystemClockAutomaticCorrectionUpdatedTimeEPNS0_"
              "20SteadyClockTimePointE",
              correction_updated_time);
QUIL_OVERRIDE("_ZN2nn4time6detail35GetDeviceLocationNameAndUpdatedTimeEPNS0_12LocationNameEPNS0_20SteadyClockTimePointE",
              location_and_updated_time);
