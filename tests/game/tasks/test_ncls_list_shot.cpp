// The board game's lists on the screen: runs of quil on the build's fixture game data with the
// Vulkan back end and the validation layer that shoot series of small frames (480 x 270, about a
// layout unit a pixel) of the lists whose cursor is the pointer drawn left of the chosen item, and
// check on each that the pointer stands beside the chosen item and no other, and moves with Down;
// and of the turn's choice panel, whose chosen cell is drawn at full strength and the others at half.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"
#include "tests/game/app/frame_series.h"

namespace {

// A list whose cursor is a pointer drawn left of its item: the items' letters start at x (units),
// their rows `pitch` apart from the first at y, `rows` of them.
struct PointerList {
    const char* name;
    int x, y, pitch, rows;
};

int lum_at(const frame_series::Frame& f, int x, int y) { return frame_series::luminance(f.at(x, y)); }

// The rows of letters right of the list's x: runs of at least 5 units down that hold 3 or more
// light pixels, {top, bottom}.
std::vector<std::pair<int, int>> letter_rows(const frame_series::Frame& f, const PointerList& l) {
    std::vector<std::pair<int, int>> out;
    int top = -1;
    for (int y = l.y - 6; y <= l.y + l.pitch * l.rows + 2; y++) {
        int n = 0;
        for (int x = l.x + 1; x < l.x + 60; x++) n += lum_at(f, x, y) >= 140;
        if (n >= 3 && top < 0) top = y;
        if (n < 3 && top >= 0) {
            if (y - top >= 5) out.push_back({top, y});
            top = -1;
        }
    }
    return out;
}

// "" when the frame shows the list with the pointer on row `chosen`: the band left of that row's
// letters (the 13 units where the lists' wedges stand, 7 rows about the letters' middle) is lighter
// by 60 in luminance than the same band of every other row, and the pointer there (its light
// pixels within 12 units up and down of the letters' middle, a window that keeps out the
// neighbours' letters and the window's frame line) has its middle within the letters' height and
// ends within 10 units left of them (the wedge, a capital's height, ends 7 to 9 units short of the
// letters, as their left bearing goes).
std::string pointer_fault(const frame_series::Frame& f, const PointerList& l, int chosen) {
    const auto rows = letter_rows(f, l);
    if ((int)rows.size() != l.rows)
        return std::to_string(rows.size()) + " rows of letters, not " + std::to_string(l.rows);
    std::vector<int> band(l.rows);
    for (int r = 0; r < l.rows; r++) {
        const int mid = (rows[r].first + rows[r].second) / 2;
        int sum = 0, n = 0;
        for (int y = mid - 3; y <= mid + 3; y++)   // the wedge's widest rows
            for (int x = l.x - 17; x < l.x - 4; x++, n++) sum += lum_at(f, x, y);
        band[r] = sum / n;
    }
    for (int r = 0; r < l.rows; r++)
        if (r != chosen && band[chosen] < band[r] + 60)
            return "the band left of row " + std::to_string(chosen + 1) + " at luminance " + std::to_string(band[chosen]) +
                   ", row " + std::to_string(r + 1) + "'s at " + std::to_string(band[r]);
    const auto [top, bottom] = rows[chosen];
    int letters = l.x + 60;   // the letters' left edge: the first light pixel right of x - 1
    for (int y = top; y < bottom; y++)
        for (int x = l.x - 1; x < letters; x++)
            if (lum_at(f, x, y) >= 140 && lum_at(f, x - 1, y) < 140) letters = x;
    const int item = (top + bottom) / 2;
    int n = 0, sum = 0, right = -1;
    for (int y = item - 12; y <= item + 12; y++)
        for (int x = l.x - 22; x < letters; x++)
            if (lum_at(f, x, y) >= 150) n++, sum += y, right = std::max(right, x);
    if (n < 40) return "no pointer left of row " + std::to_string(chosen + 1) + " (" + std::to_string(n) + " pixels)";
    const double middle = (double)sum / n;
    if (middle < top || middle > bottom)
        return "the pointer's middle at y " + std::to_string(middle) + ", its item's letters from " + std::to_string(top) +
               " to " + std::to_string(bottom);
    if (right < letters - 10)
        return "the pointer ends at x " + std::to_string(right) + ", its item's letters start at " + std::to_string(letters);
    return "";
}

// "" when the window round the list keeps its frame's lines clear of what it holds. The lines are
// read off the frame: the left one the rightmost run of columns within 80 units left of the
// letters lit on nine rows in ten of the items' span, the top and bottom ones the nearest rows
// above and below the items lit along nine in ten of the 40 units right of the left line. Between
// the lines and the letters lies the pointer's place; the column right of the left line, the row
// under the top line and the row over the bottom line must show the window's dark inside there,
// so that no pointer lies on a line or touches it.
std::string frame_fault(const frame_series::Frame& f, const PointerList& l) {
    const auto rows = letter_rows(f, l);
    if (rows.empty()) return "no rows of letters";
    const int y0 = rows.front().first, y1 = rows.back().second;
    const auto lit = [&](int x, int y) { return lum_at(f, x, y) >= 150; };
    int line_r = -1;
    for (int x = l.x - 2; x >= std::max(0, l.x - 80); x--) {
        int n = 0;
        for (int y = y0; y < y1; y++) n += lit(x, y);
        const bool line = n * 10 >= (y1 - y0) * 9;
        if (line && line_r < 0) line_r = x;
        if (!line && line_r >= 0) break;
    }
    if (line_r < 0) return "no frame line left of the items";
    const auto row_lit = [&](int y) {
        int n = 0;
        for (int x = line_r + 2; x < line_r + 42; x++) n += lit(x, y);
        return n >= 36;
    };
    int top = -1, bottom = -1;   // the top line's last row, the bottom line's first
    for (int y = y0 - 1; y >= std::max(0, y0 - 40) && top < 0; y--)
        if (row_lit(y)) top = y;
    for (int y = y1; y < std::min(272, y1 + 40) && bottom < 0; y++)
        if (row_lit(y)) bottom = y;
    if (top < 0 || bottom < 0) return top < 0 ? "no frame line over the items" : "no frame line under the items";
    // Units that fall on one pixel row: step to the first unit of the next row.
    const auto next_row = [](int y, int dir) {
        const int row = (int)(y * 270.0 / 272.0);
        while ((int)(y * 270.0 / 272.0) == row) y += dir;
        return y;
    };
    const int inside_top = next_row(top, 1), inside_bottom = next_row(bottom, -1);
    for (int x = line_r + 1; x < l.x - 1; x++) {
        if (lit(x, inside_top))
            return "at (" + std::to_string(x) + ", " + std::to_string(inside_top) +
                   ") something light touches the frame's top line (its last row at y " + std::to_string(top) + ")";
        if (lit(x, inside_bottom))
            return "at (" + std::to_string(x) + ", " + std::to_string(inside_bottom) +
                   ") something light touches the frame's bottom line (from y " + std::to_string(bottom) + ")";
    }
    for (int y = inside_top; y <= inside_bottom; y++)
        if (lit(line_r + 1, y))
            return "at (" + std::to_string(line_r + 1) + ", " + std::to_string(y) +
                   ") something light touches the frame's left line (its right column at x " + std::to_string(line_r) + ")";
    return "";
}

// Every frame of the window that shows the list's pointer on `chosen` keeps its frame's lines
// clear (frame_fault); how many frames showed it.
int frames_clear_of_lines(const std::vector<const frame_series::Frame*>& window, const PointerList& l, int chosen,
                          std::string* why) {
    int shown = 0;
    for (const frame_series::Frame* f : window) {
        if (!pointer_fault(*f, l, chosen).empty()) continue;
        shown++;
        if (const std::string w = frame_fault(*f, l); !w.empty())
            *why += "frame " + std::to_string(f->number) + ": " + w + "\n";
    }
    return shown;
}

// The match's dialog (View the records, End the match), its box at (128, 92), 224 x 88, with its
// two items 32 apart from y 104; both start where the second, centred in the box, starts: the
// leftmost white pixel of the items' letters (the pointer is yellow). -1 when there is none.
int dialog_letters_x(const frame_series::Frame& f) {
    int left = -1;
    for (int y = 106; y < 156; y++)
        for (int x = 136; x < 300 && (left < 0 || x < left); x++) {
            const uint8_t* p = f.at(x, y);
            if (std::min({p[0], p[1], p[2]}) >= 140) left = x;
        }
    return left;
}

// The turn's choice panel (its box at (42, 112), 396 x 80), a row of 64-unit cells: the die's at
// (48, 120), whose face is the board sheet's near-white 56-unit square 4 units into the cell (a
// luminance of 244 at full strength, near 130 at the half the panel gives an item not chosen),
// then the seat's values from x 114. "" when the cell `chosen` (0 the die) shows its face light
// on half of it or more and no other cell has light on a twentieth of its face.
std::string choice_fault(const frame_series::Frame& f, int chosen) {
    const auto light = [](const uint8_t* p) { return frame_series::luminance(p) >= 200; };
    const auto share = [&](int cell) {
        const int x = cell == 0 ? 48 : 114 + 64 * (cell - 1);
        return f.share(x + 6, 126, x + 58, 178, light);
    };
    if (share(chosen) < 0.5)
        return "cell " + std::to_string(chosen + 1) + " light on " + frame_series::percent(share(chosen)) +
               " of its face";
    for (int cell = 0; cell <= 6; cell++)
        if (cell != chosen && share(cell) >= 0.05)
            return "cell " + std::to_string(cell + 1) + " light on " + frame_series::percent(share(cell)) +
                   " of its face, beside the chosen cell " + std::to_string(chosen + 1);
    return "";
}

}  // namespace

// The board game's lists whose cursor is a pointer left of the chosen item, on small shots of
// tests/fixtures/input/board_records.txt's presses: the board title's menu (Start, Records, Quit;
// the items' letters from x 180, rows 20 apart from y 170) before and after its DOWN at tick 1410,
// and the records viewer's list of its ten pages (from x 165, rows 24 apart from y 14) before and
// after its DOWN at 1510. On each, the pointer stands beside the chosen item and no other, and
// clear of its window's frame lines.
TEST(ncls_list_shot, a_list_s_pointer_stands_beside_the_chosen_item_and_moves_with_down) {
    const std::vector<frame_series::Frame> frames =
        frame_series::series_run(frame_series::story_presses("board_records.txt", 1540), 1540, "1380-1536:4");
    const PointerList title{"the title menu", 180, 170, 20, 3}, records{"the records' list", 165, 14, 24, 10};
    struct Case {
        const PointerList* list;
        int chosen, from, to;
    };
    for (const Case& c : {Case{&title, 0, 1380, 1408}, Case{&title, 1, 1416, 1436}, Case{&records, 0, 1460, 1508},
                          Case{&records, 1, 1516, 1536}}) {
        std::string why;
        EXPECT_TRUE(frame_series::any_frame(
            frame_series::between(frames, c.from, c.to),
            [&](const frame_series::Frame& f) { return pointer_fault(f, *c.list, c.chosen); }, &why))
            << c.list->name << ", item " << c.chosen + 1 << ":\n" << why;
        std::string touch;
        EXPECT_GT(frames_clear_of_lines(frame_series::between(frames, c.from, c.to), *c.list, c.chosen, &touch), 0)
            << c.list->name << ", item " << c.chosen + 1 << ": no frame shows its pointer";
        EXPECT_TRUE(touch.empty()) << c.list->name << ", item " << c.chosen + 1 << ", its window's frame:\n" << touch;
    }
}

// The match's dialog (Minus on the seat's turn), on small shots of tests/fixtures/input/
// board_story.txt's presses (the match from its side menu with a second seat) and then, every 60
// ticks from 1900 (the first turn waits for its throw near tick 1960 on an idle machine, a few
// hundred ticks later on a busy one), MINUS, DOWN 30 ticks later and B 20 after that (a MINUS
// while the last dialog still closes opens none, the next one does): each frame 20 ticks after a
// MINUS that opened the dialog shows its first item chosen, each 40 after it the second. The
// dialog's items are 32 units apart from y 104; its pointer keeps clear of the dialog's frame lines.
TEST(ncls_list_shot, the_match_dialog_s_pointer_stands_beside_the_chosen_item_and_moves_with_down) {
    std::string presses = frame_series::story_presses("board_story.txt", 1 << 30);
    for (int t = 1900; t <= 2620; t += 60)
        presses += std::to_string(t) + " MINUS\n" + std::to_string(t + 30) + " DOWN\n" + std::to_string(t + 50) + " B\n";
    const std::vector<frame_series::Frame> frames = frame_series::series_run(presses, 2680, "1920-2660:20");
    for (int chosen : {0, 1}) {
        std::string why;
        EXPECT_TRUE(frame_series::any_frame(
            frame_series::between(frames, 1920, 2660),
            [&](const frame_series::Frame& f) -> std::string {
                const int x = dialog_letters_x(f);
                if (x < 0) return "no dialog";
                return pointer_fault(f, PointerList{"the dialog", x, 104, 32, 2}, chosen);
            },
            &why))
            << "the dialog, item " << chosen + 1 << ":\n" << why;
        int shown = 0;
        std::string touch;
        for (const frame_series::Frame* f : frame_series::between(frames, 1920, 2660)) {
            const int x = dialog_letters_x(*f);
            if (x >= 0) shown += frames_clear_of_lines({f}, PointerList{"the dialog", x, 104, 32, 2}, chosen, &touch);
        }
        EXPECT_GT(shown, 0) << "the dialog, item " << chosen + 1 << ": no frame shows its pointer";
        EXPECT_TRUE(touch.empty()) << "the dialog, item " << chosen + 1 << ", its window's frame:\n" << touch;
    }
}

// The turn's choice panel, on the match's first turn (board_story.txt's presses; the panel opens
// with the turn near tick 1960 on an idle machine, later on a busy one, and waits 1800 ticks for
// its throw): the seat holds no values yet, so the die is the one item, chosen and at full
// strength with no value cell beside it lit, and stays so after RIGHT at 2700 and LEFT at 2850,
// which wrap the choice round to it.
TEST(ncls_list_shot, the_turn_s_choice_panel_shows_the_die_chosen_and_keeps_it_on_left_and_right) {
    const std::string presses = frame_series::story_presses("board_story.txt", 1 << 30) + "2700 RIGHT\n2850 LEFT\n";
    const std::vector<frame_series::Frame> frames = frame_series::series_run(presses, 3000, "2000-3000:30");
    struct Case {
        const char* when;
        int from, to;
    };
    const auto die_chosen = [](const frame_series::Frame& f) { return choice_fault(f, 0); };
    for (const Case& c :
         {Case{"before the pad", 2000, 2690}, Case{"after RIGHT", 2720, 2840}, Case{"after LEFT", 2870, 3000}}) {
        std::string why;
        EXPECT_TRUE(frame_series::any_frame(frame_series::between(frames, c.from, c.to), die_chosen, &why))
            << "the choice panel " << c.when << ":\n" << why;
    }
}
