// The log line of a call program 0's screen layer refuses (an id, index, kind or layer outside its
// range): the first 32 after each boot of the program are logged, then one line says that further
// ones are not.
#pragma once

void p0_refused(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void p0_refused_reset();
