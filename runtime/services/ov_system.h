// System-service overrides of the SDK: operation environment, accounts, time, language, shared
// fonts and the offline services. What other host code reads of their state, the guest-memory
// checks they share, and the entries of subsystems they call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/cpu.h"

// Console result codes of these services.
constexpr uint32_t OV_ACCOUNT_REFUSED = 0x7c67;
constexpr uint32_t OV_ACCOUNT_NO_NSA = 0x2307c;
constexpr uint32_t OV_TIME_BAD = 116;
constexpr uint32_t OV_TIME_OTHER_SOURCE = 0x18074;

// ---------------------------------------------------------------------------------------------
// Guest memory as an override sees it: pointers from the guest are checked before use.

// 1 when every byte of [addr, addr + n) is guest memory the guest may read (n 0: addr not 0).
int ov_guest_readable(uint64_t addr, uint64_t n);
// 1 when every byte may be written by the guest; the range is thawed for the host's write.
int ov_guest_writable(uint64_t addr, uint64_t n);
// Copies to or from guest memory after the check; 0 (nothing copied) for a null or refused
// address. A refused non-null address is logged with who made the access.
int ov_put(const char* who, uint64_t addr, const void* src, size_t n);
int ov_put_u32(const char* who, uint64_t addr, uint32_t v);
int ov_put_u64(const char* who, uint64_t addr, uint64_t v);
int ov_get(const char* who, uint64_t addr, void* dst, size_t n);
// The check of ov_put alone, for an output written later (the range is thawed).
int ov_out(const char* who, uint64_t addr, size_t n);

// "%s" of the calling guest instruction (link register minus 4) for messages.
const char* ov_caller(const Cpu* cpu, char* buf, size_t n);

// ---------------------------------------------------------------------------------------------
// Operation environment (ov_system.cpp).

// 1 when the game is told the console is handheld, 0 docked; settled at the first call.
int ov_handheld();
// The window's focus changed; 1 when the state the game sees changed (push message 15 then).
int oe_set_focus(int in_focus);
// Queues a notification message for the game; dropped when 32 are queued.
void oe_push_message(uint32_t message);
constexpr uint32_t OE_MSG_FOCUS_CHANGED = 15;

// Tests: forget the settled operation mode and focus setting, empty the message queue.
void ov_system_test_reset();

// Language (ov_lang.cpp): one of the console's 18 language codes, evaluated on every call.
const char* ov_language();
// The code a locale tag ("pt_BR", "zh-Hant-TW") maps to.
const char* ov_language_of_tag(const char* tag);

// ---------------------------------------------------------------------------------------------
// Time (ov_time.cpp): the console's layouts and the host-side conversions behind the overrides.

struct CalendarTime {
    int16_t year;
    int8_t month, day, hour, minute, second, pad;
};
struct CalendarInfo {
    int32_t day_of_week;   // 0 = Sunday
    int32_t day_of_year;   // 0-based
    char name[8];          // time zone abbreviation
    uint8_t dst;
    uint8_t pad[3];
    int32_t utc_offset;    // seconds east of UTC
};
struct SteadyTimePoint {
    int64_t value;         // seconds
    uint8_t source[16];
};
struct SystemClockContext {
    int64_t offset;        // wall-clock seconds minus steady seconds
    SteadyTimePoint point;
};
struct ClockSnapshot {
    SystemClockContext user, network;
    int64_t user_time, network_time;
    CalendarTime user_calendar, network_calendar;
    CalendarInfo user_info, network_info;
    SteadyTimePoint steady;
    char location[36];
    uint8_t automatic_correction, type, pad[2];
};
static_assert(sizeof(CalendarTime) == 8 && sizeof(CalendarInfo) == 24 && sizeof(SteadyTimePoint) == 24);
static_assert(sizeof(ClockSnapshot) == 208 && offsetof(ClockSnapshot, steady) == 144 &&
              offsetof(ClockSnapshot, location) == 168 && offsetof(ClockSnapshot, automatic_correction) == 204);

int64_t ov_days_from_civil(int64_t y, int64_t m, int64_t d);   // day 0 = 1970-01-01
void ov_civil_from_days(int64_t z, int64_t* y, int* m, int* d);
CalendarTime ov_utc_calendar(int64_t t);
int64_t ov_utc_seconds(const CalendarTime& c);                // out-of-range fields carry
// Local calendar of t in the host's time zone; 0 when the host cannot convert it.
int ov_local_calendar(int64_t t, CalendarTime* cal, CalendarInfo* info);
void ov_location_name(char out[36]);
void ov_fill_snapshot(ClockSnapshot* s);

// Accounts (ov_account.cpp): the local user's identity {lo, hi}, loaded or created first.
void account_uid(uint64_t out[2]);
// Tests: forget the loaded identity and every open handle.
void account_test_reset();

// Shared fonts (ov_fonts.cpp).
char* ov_shared_font_dir(char* buf, size_t n);
// The font size when data holds a valid BFTTF file of len bytes, else 0.
uint64_t ov_bfttf_size(const void* data, uint64_t len);
// The BFTTF format's key mask (the header check only).
constexpr uint32_t OV_BFTTF_MASK = 0x49621806u;
// Tests: forget the loaded fonts (their guest memory stays).
void ov_fonts_test_reset();

// ---------------------------------------------------------------------------------------------
// Entries of other subsystems; ov_stubs.cpp holds weak defaults their strong definitions replace.

void* gfx_window_handle();              // the game window (SDL_Window*), null before it exists
void input_block(int on);               // 1 blocks the game's input; 0 ends the block
void input_poll_ui(uint64_t* buttons, int32_t* lx, int32_t* ly, int32_t* rx, int32_t* ry);
struct VkCtx;
VkCtx* vk_ctx();                        // the Vulkan context once the device exists
void* vk_ctx_phys(const VkCtx* ctx);    // its VkPhysicalDevice
