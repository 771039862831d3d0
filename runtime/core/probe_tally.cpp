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
