// The board's seats' list comes and goes as it stands: on no frame does one of its rows' boxes
// (list_entry) lie over another, run past the screen's foot or meet a piece of the key guide
// (tasks/guide.tex) seen on that frame. Told once a way, the first dozen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace list_rows {

constexpr double kSlack = 1;   // pixels two boxes may share (a rounding)
constexpr size_t kTold = 12;

struct Rect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
inline bool meet(const Rect& a, const Rect& b) {
    return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > kSlack && std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > kSlack;
}
// A row drawn twice on a frame (as its opening turns open) is one row.
inline bool same(const Rect& a, const Rect& b) {
    return std::abs(a.x0 - b.x0) <= kSlack && std::abs(a.y0 - b.y0) <= kSlack && std::abs(a.x1 - b.x1) <= kSlack &&
           std::abs(a.y1 - b.y1) <= kSlack;
}
inline std::string rect(const Rect& r) {
    char s[96];
    snprintf(s, sizeof s, "(%.0f, %.0f)-(%.0f, %.0f)", r.x0, r.y0, r.x1, r.y1);
    return s;
}

// The faults of a trace's frames; judged counts the frames with a row.
inline std::vector<std::string> faults(const std::string& trace, int* judged) {
    std::vector<std::string> out;
    bool over = false, foot = false, guide = false;
    std::vector<Rect> rows, keys;
    double h = 0;
    *judged = 0;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        std::string kind;
        l >> kind;
        if (kind == "S") {
            double w;
            l >> w >> h;
        } else if (kind == "B") {
            std::string id, what;
            Rect r;
            if (l >> id >> what >> r.x0 >> r.y0 >> r.x1 >> r.y1 && what == "list_entry") rows.push_back(r);
        } else if (kind == "Q" && line.find("\"tasks/guide.tex\"") != std::string::npos) {
            std::istringstream q(line.substr(line.rfind('"') + 1));
            double t[4];
            Rect r;
            int alpha = 0;
            if (q >> t[0] >> t[1] >> t[2] >> t[3] >> r.x0 >> r.y0 >> r.x1 >> r.y1 >> alpha && alpha >= 16) keys.push_back(r);
        } else if (kind == "F") {
            std::string frame;
            l >> frame;
            if (!rows.empty()) ++*judged;
            const auto tell = [&](bool* told, const std::string& what) {
                if (*told || out.size() >= kTold) return;
                *told = true;
                out.push_back("frame " + frame + ": " + what);
            };
            for (size_t a = 0; a < rows.size(); a++) {
                for (size_t b = a + 1; b < rows.size(); b++)
                    if (meet(rows[a], rows[b]) && !same(rows[a], rows[b]))
                        tell(&over, "the seats' list's row at " + rect(rows[b]) + " lies over the row at " + rect(rows[a]));
                if (h > 0 && rows[a].y1 > h + kSlack)
                    tell(&foot, "the seats' list's row at " + rect(rows[a]) + " runs past the screen's foot");
                for (const Rect& k : keys)
                    if (meet(rows[a], k))
                        tell(&guide, "the seats' list's row at " + rect(rows[a]) + " meets the key guide's piece at " + rect(k));
            }
            rows.clear(), keys.clear();
        }
    }
    return out;
}

}  // namespace list_rows
