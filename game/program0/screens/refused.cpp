/*
 * Counts refused calls since the last reset: counts 0 to 31 log the formatted message, 32 logs the
 * closing notice, and from 33 on a call returns before formatting anything.
 */
#include "game/program0/screens/refused.h"

#include <cstdarg>
#include <cstdio>

#include "platform_modules/plt.h"

namespace {
int g_logged;
constexpr int kMaxLogged = 32;
}  // namespace

void p0_refused(const char* fmt, ...) {
    if (g_logged > kMaxLogged) return;
    if (g_logged++ == kMaxLogged) {
        plt_log("p0: further refused calls are not logged");
        return;
    }
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    plt_log("p0: %s refused", line);
}

void p0_refused_reset() { g_logged = 0; }
