// Test pieces kept off the screen: no quad of the trace shows a picture the fixture's list marks a
// test piece, and no movie the run plays is one. The run's log names the file each open reads
// ("fs: open rom:/stream/movie/NAME -> 0 ..."), and the player notes each movie it starts
// ("movie: configured W x H ..."): a movie started with no movie file opened before it is one the
// log does not name, reported as such.
#pragma once

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/glyph_trace/trace.h"

namespace test_pieces {

// What the trace and the log show of test pieces, one line each; movies counts the movies played.
inline std::vector<std::string> shown(const std::string& trace, const std::string& log, const glyph_trace::Cells& cells,
                                      int* movies, std::string* why) {
    std::vector<std::string> found;
    std::set<std::string> told;
    glyph_trace::TraceReader reader;
    const bool ok = reader.read(trace, why, [&](const glyph_trace::Frame& f) {
        for (const glyph_trace::Quad& q : f.quads) {
            const glyph_trace::Picture* p = cells.find(q.name);
            if (!p || !p->test || q.alpha < glyph_trace::kSeen || !told.insert(q.name).second) continue;
            char b[240];
            snprintf(b, sizeof b, "frame %llu: %s, a test piece, is drawn at %s", (unsigned long long)f.frame,
                     q.name.c_str(), glyph_trace::rect(q.x0, q.y0, q.x1, q.y1).c_str());
            found.push_back(b);
        }
    });
    if (!ok) return {"unread: " + *why};
    *movies = 0;
    std::istringstream in(log);
    std::string line, opened;
    const std::string open = "fs: open rom:/", movie = "stream/movie/";
    for (int n = 1; std::getline(in, line); n++) {
        const size_t at = line.find(open);
        if (at != std::string::npos && line.compare(at + open.size(), movie.size(), movie) == 0) {
            const size_t end = line.find(" -> ", at);
            if (end != std::string::npos && line.compare(end, 6, " -> 0 ") == 0)
                opened = line.substr(at + open.size(), end - at - open.size());
            continue;
        }
        const bool video = line.find("movie: configured ") != std::string::npos &&
                           line.find("movie: configured AAC") == std::string::npos;
        if (!video) continue;
        ++*movies;
        const glyph_trace::Picture* p = opened.empty() ? nullptr : cells.find(opened);
        if (opened.empty())
            found.push_back("log line " + std::to_string(n) + ": a movie plays that the log opens no movie file for");
        else if (p && p->test)
            found.push_back("log line " + std::to_string(n) + ": " + opened + ", a test piece, plays");
        opened.clear();
    }
    return found;
}

}  // namespace test_pieces
