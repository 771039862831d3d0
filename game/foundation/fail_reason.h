// The reason a check of outside data gives for refusing it, formatted into the caller's buffer.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform_modules/plt.h"

// Formats the reason into why (at most why_size bytes, terminated; nothing without a buffer) and
// answers false, for a check's `return fail(...)`.
inline bool app_fail_reason(char* why, size_t why_size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
inline bool app_fail_reason(char* why, size_t why_size, const char* fmt, ...) {
    if (why && why_size) {
        va_list ap;
        va_start(ap, fmt);
        plt_vsnprintf(why, why_size, fmt, ap);
        va_end(ap);
    }
    return false;
}
