// quil_xlate --serve: the shader translator service. Reads one request line at a time from
// standard input and answers each with one line on standard output, until standard input ends.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

#include "tools/quil_xlate/xlate_serve.h"

namespace {

// Bound on the bytes held for one request, not counting its newline; the refusal text in main
// names the same 256 MiB.
constexpr size_t kMaxLine = 256u << 20;

// Repeats write until the whole line is out, as one call may take only part of it. False means
// standard output no longer accepts data, and main then exits with 1.
bool reply(const std::string& s) {
    std::string line = s;
    line += '\n';
    size_t at = 0;
    while (at < line.size()) {
        ssize_t w = write(1, line.data() + at, line.size() - at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        at += (size_t)w;
    }
    return true;
}

// Running out of memory on one request becomes its answer, so the loop in main goes on to the next
// line.
std::string answer(const std::string& line) {
    try {
        return xlate_serve_line(line);
    } catch (const std::bad_alloc&) {
        return "fail out of memory";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || strcmp(argv[1], "--serve") != 0) {
        fprintf(stderr, "usage: %s --serve\n", argv[0]);
        return 2;
    }
    std::string line;
    bool too_long = false;
    static char buf[1 << 16];
    for (;;) {
        ssize_t n = read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (const char *p = buf, *end = buf + n; p < end;) {
            const char* nl = (const char*)memchr(p, '\n', (size_t)(end - p));
            const char* stop = nl ? nl : end;
            size_t take = (size_t)(stop - p);
            // line never exceeds kMaxLine, so the subtraction cannot wrap. Bytes past the limit
            // are dropped but still scanned for the newline, which keeps the next request aligned
            // with its own answer.
            if (take > kMaxLine - line.size()) {
                take = kMaxLine - line.size();
                too_long = true;
            }
            line.append(p, take);
            p = stop + (nl ? 1 : 0);
            if (!nl) break;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!reply(too_long ? "fail request longer than 256 MiB" : answer(line))) return 1;
            line.clear();
            too_long = false;
        }
    }
    return 0;
}
