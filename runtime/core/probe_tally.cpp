/*
 * Counts a probe's checks and prints the failures and skips as they happen, leaving the totals to
 * a closing line whose result serves as the exit code; the printing methods share one helper that
 * takes their started argument list.
 */
#include <cstdarg>
#include <cstdio>

#include "runtime/core/probe.h"

namespace {

void line(const char* prefix, const char* fmt, va_list ap) {
    fputs(prefix, stdout);
    vprintf(fmt, ap);
    fputs("\n", stdout);
}

}  // namespace

void ProbeTally::fail(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    line("", fmt, ap);
    va_end(ap);
    checks++;
    failures++;
}

bool ProbeTally::check(bool ok, const char* fmt, ...) {
    checks++;
    if (ok) return true;
    va_list ap;
    va_start(ap, fmt);
    line("  FAIL: ", fmt, ap);
    va_end(ap);
    failures++;
    return false;
}

// Skipped checks stay out of `checks`, so a probe that skips everything still passes, with 0
// checks.
void ProbeTally::skip(int n, const char* fmt, ...) {
    char prefix[48];
    snprintf(prefix, sizeof prefix, "  SKIP: %d check%s: ", n, n == 1 ? "" : "s");
    va_list ap;
    va_start(ap, fmt);
    line(prefix, fmt, ap);
    va_end(ap);
    skipped += n;
}

int ProbeTally::summary(const char* name) const {
    char skips[40] = "";
    if (skipped) snprintf(skips, sizeof skips, ", %d skipped", skipped);
    if (failures)
        printf("%s: FAILED (%d of %d checks%s)\n", name, failures, checks, skips);
    else
        printf("%s: passed (%d checks%s)\n", name, checks, skips);
    return failures ? 1 : 0;
}
