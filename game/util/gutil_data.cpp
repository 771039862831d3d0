/*
 * Builds at compile time the texts, paths and colours that serve whenever the installed game data
 * brings no record of its own. Plain ASCII literals pass through put_fullwidth into fixed-size
 * fields of two-byte characters: one block table for pages 0 to 7, ready entries for pages 8 and
 * 9, and a title for each page. kPageView ties these together by pointer, and gutil_embedded_data
 * points at it and at the overlay table. gutil_data chooses between the installed record and this
 * one, while the page viewer's builders read the embedded record directly at start-up.
 */
#include "game/util/gutil_data.h"

#include <array>

#include "game/engine_c/parts/text_units.h"
#include "game/foundation/game_data.h"
#include "game/util/overlay_request.h"
#include "game/util/page_view.h"

namespace {

// The overlay is the movie player: its entries are movies of the fixture set (entry 1 loops).
const char* const kOverlayTexts[] = {"stream/movie/m02_short.webm", "stream/movie/m01_intro.webm",
                                     "stream/movie/m01_intro.webm"};
// The position here is the index that gutil_overlay_select takes, so reordering the entries
// changes what callers open. gutil_overlay_open hands the pointer on as it is; the texts are
// literals, so it stays valid as long as the program runs.
const OverlayEntry kOverlayEntries[] = {{kOverlayTexts[0], 0, {}}, {kOverlayTexts[1], 1, {}}, {kOverlayTexts[2], 0, {}}};

// Game text from plain ASCII: every character becomes its two-byte full-width form, but a space
// the engine's half-width blank: the entry lines are laid at a proportional pitch, where a
// full-width blank would part two words by three spaces.
constexpr void put_fullwidth(char* out, int room, const char* text) {
    // n counts bytes written and moves by two for each character of text.
    int n = 0;
    for (const char* c = text; *c; c++, n += 2) {
        // The test keeps at least one byte free for the terminator. In a field of 10 bytes a
        // fourth character fits (n is 6, and 8 < 10) and a fifth is refused (n is 8, and 10 >=
        // 10). The callers here all initialize constexpr objects, so a throw stops the build
        // rather than the program.
        if (n + 2 >= room) throw "text longer than its field";
        const char ch = *c;
        int code = 0;
        // Letters and digits lie in unbroken runs, so an offset from the first of the run is
        // enough: 'C' gives 0x8260 + 2 = 0x8262. Punctuation has no such run and is mapped one by
        // one; a new character needs its own branch.
        if (ch >= 'A' && ch <= 'Z') code = 0x8260 + (ch - 'A');
        else if (ch >= 'a' && ch <= 'z') code = 0x8281 + (ch - 'a');
        else if (ch >= '0' && ch <= '9') code = 0x824F + (ch - '0');
        else if (ch == ' ') code = 0x876B;
        else if (ch == ',') code = 0x8143;
        else if (ch == '.') code = 0x8144;
        else if (ch == ':') code = 0x8146;
        else if (ch == '?') code = 0x8148;
        else if (ch == '!') code = 0x8149;
        else if (ch == '/') code = 0x815E;
        else if (ch == '-') code = 0x817C;
        else if (ch == '(') code = 0x8169;
        else if (ch == ')') code = 0x816A;
        else if (ch == '\'') code = 0x8166;
        else throw "character without a full-width form";
        // The high byte goes first, whatever the machine's byte order: 0x8262 is stored as 0x82,
        // 0x62.
        out[n] = (char)(code >> 8);
        out[n + 1] = (char)(code & 0xFF);
    }
    // Clearing the whole rest, not just one byte, gives the field a defined content to its end;
    // the page builders later copy whole fields, tail included.
    for (; n < room; n++) out[n] = 0;
}

using Lines = std::array<const char*, kPageViewLines>;
// A struct around the array, because a function cannot return a bare array by value.
struct TextBlocks {
    char blocks[kPageViewBuiltEntries][kPageViewBlockBytes];
};

// Line l of a block starts at byte l * kPageViewLineBytes. The viewer's fill() reads the blocks
// back with the same stride, so the two must change together.
constexpr TextBlocks text_blocks(const Lines (&lines)[kPageViewBuiltEntries]) {
    TextBlocks out{};
    for (int b = 0; b < kPageViewBuiltEntries; b++)
        for (int l = 0; l < kPageViewLines; l++)
            put_fullwidth(&out.blocks[b][l * kPageViewLineBytes], kPageViewLineBytes, lines[b][l]);
    return out;
}

// Pages 0..7 in page and entry order: 5, 4, 6, 5, 6, 14, 3 and 3 entries.
constexpr Lines kPageViewLinesTable[kPageViewBuiltEntries] = {
    {"Welcome to the guide.", "Pick a page in the list", "and read it entry by", "entry.", ""},
    {"Up and down move through", "the entries of a page.", "Back goes to the list.", "", ""},
    {"The stick and the", "direction buttons move", "the cursor.", "", ""},
    {"Confirm chooses the item", "under the cursor.", "", "", ""},
    {"Cancel closes a screen", "and goes one step back.", "", "", ""},
    {"The title screen opens", "the selection of games.", "", "", ""},
    {"Each game has its own", "menu of chapters.", "", "", ""},
    {"The side panel shows the", "chosen record.", "", "", ""},
    {"Close a menu to return", "to the game.", "", "", ""},
    {"Your progress is saved", "in the shared record.", "", "", ""},
    {"Saving happens at the", "end of every chapter.", "", "", ""},
    {"Do not switch off while", "the save mark turns.", "", "", ""},
    {"A record can be copied", "to an empty slot.", "", "", ""},
    {"A record can be deleted.", "This cannot be undone.", "", "", ""},
    {"Every user has records", "of their own.", "", "", ""},
    {"The options change how", "the games look and", "sound.", "", ""},
    {"Text speed sets how fast", "lines appear.", "", "", ""},
    {"Auto mode turns pages", "by itself.", "", "", ""},
    {"Skip passes over lines", "you have read.", "", "", ""},
    {"Defaults puts every", "option back.", "", "", ""},
    {"Records list your", "finished chapters.", "", "", ""},
    {"Each row shows a title", "and the play time.", "", "", ""},
    {"Rows can be moved", "up and down.", "", "", ""},
    {"A new row takes the", "first free place.", "", "", ""},
    {"Removed rows leave", "a gap that closes.", "", "", ""},
    {"Ninety-nine rows fit", "in one list.", "", "", ""},
    {"The gallery keeps the", "pictures you have seen.", "", "", ""},
    {"Picture 1", "", "", "", ""},
    {"Picture 2", "", "", "", ""},
    {"Picture 3", "", "", "", ""},
    {"Picture 4", "", "", "", ""},
    {"Picture 5", "", "", "", ""},
    {"Picture 6", "", "", "", ""},
    {"Picture 7", "", "", "", ""},
    {"Picture 8", "", "", "", ""},
    {"Picture 9", "", "", "", ""},
    {"Picture 10", "", "", "", ""},
    {"Picture 11", "", "", "", ""},
    {"Picture 12", "", "", "", ""},
    {"Picture 13", "", "", "", ""},
    {"Music and effects have", "a volume each.", "", "", ""},
    {"Ten steps from silent", "to full.", "", "", ""},
    {"Voices follow the", "effects volume.", "", "", ""},
    {"The screen fills the", "window at any size.", "", "", ""},
    {"Pictures keep their", "proportions.", "", "", ""},
    {"Text stays sharp when", "the window grows.", "", "", ""},
};
// The conversion runs in the compiler. A line that is too long or holds an unmapped character is a
// compile error, and so is a missing row in the table, whose null pointers could not be read. The
// object has static storage, which lets kPageView keep a pointer into it.
constexpr TextBlocks kPageViewText = text_blocks(kPageViewLinesTable);

// Makes a finished entry for the pages that skip the text blocks and the start-up builders. The
// rectangles stay zero from the initializer.
constexpr PageViewEntry constant_entry(const Lines& lines) {
    PageViewEntry e{};
    for (int l = 0; l < kPageViewLines; l++) put_fullwidth(e.lines[l], kPageViewLineBytes, lines[l]);
    // The entry view reads the first character of this name without a null check, so it has to
    // point at a string.
    e.picture = "";
    return e;
}
// The pointer kept in kPageView carries no length. The viewer takes the number of entries from
// gutil_pageview_counts, which must not exceed the size given here.
constexpr PageViewEntry kPageViewPage8[2] = {
    constant_entry({"Made by the quil team.", "", "", "", ""}),
    constant_entry({"Thanks for playing.", "", "", "", ""}),
};
// Used for the page after page 8, with the same tie to gutil_pageview_counts.
constexpr PageViewEntry kPageViewPage9[2] = {
    constant_entry({"This guide is part of", "the start-up program.", "", "", ""}),
    constant_entry({"Its pages are read only.", "", "", "", ""}),
};

// Returns a std::array by value so that each title can be an element of a constexpr table; a title
// obeys the same length limit as a line.
constexpr auto fullwidth_text(const char* text) {
    std::array<char, kPageViewLineBytes> out{};
    put_fullwidth(out.data(), kPageViewLineBytes, text);
    return out;
}
// The order is the page order: gutil_pageview_init pairs title p with the entries of page p.
constexpr std::array<char, kPageViewLineBytes> kPageViewTitles[kPageViewPages] = {
    fullwidth_text("Controls"), fullwidth_text("Menus"),   fullwidth_text("Saving"),
    fullwidth_text("Options"),  fullwidth_text("Records"), fullwidth_text("Gallery"),
    fullwidth_text("Sound"),    fullwidth_text("Display"), fullwidth_text("Credits"),
    fullwidth_text("About"),
};
// The guide's key labels, each beside its key icon in a prompt frame a little wider than four
// half-width letters (the list's "Open" 36 units to the second icon, "Back" 32 to the frame's
// end; the entry view's "Back" 32): half-width letters, two-byte units of a letter and a filler.
constexpr const char* kPageViewLabelA = "Open"_units;
// The list view draws both labels, the entry view only this one.
constexpr const char* kPageViewLabelB = "Back"_units;

// Values are matched to members by position. The page builders pick pictures by index, 0 for page
// 0, 2 for pages 1 and 3, and 1 for page 5, so the three names must keep their order. The colour
// words hold red in the low byte: 0xFF40C0FF is red 255, green 192, blue 64 at full alpha.
constexpr PageViewData kPageView = {
    kPageViewText.blocks,
    kPageViewBuiltEntries,
    {"help/controls.dds", "help/gallery.dds", "help/menus.dds"},
    {kPageViewTitles[0].data(), kPageViewTitles[1].data(), kPageViewTitles[2].data(), kPageViewTitles[3].data(),
     kPageViewTitles[4].data(), kPageViewTitles[5].data(), kPageViewTitles[6].data(), kPageViewTitles[7].data(),
     kPageViewTitles[8].data(), kPageViewTitles[9].data()},
    {"help/prompt_a.dds", "help/prompt_b.dds"},
    kPageViewLabelA,
    kPageViewLabelB,
    0xFFFFFFFFu,
    0xFF40C0FFu,
    kPageViewPage8,
    kPageViewPage9,
};

}  // namespace

// The initializer holds only constants and addresses, so the record is ready before dynamic
// initialization begins. The page viewer depends on this, as its builders read pageview from here
// while the program starts.
const GutilData gutil_embedded_data = {
    "fxnone",
    {"sound/bgm0/%s.snd", "sound/bgm1/%s.snd", "sound/bgm2/%s.snd", "sound/bgm3/%s.snd"},
    {"sound/se0/%s.snd", "sound/se1/%s.snd", "sound/se2/%s.snd", "sound/se3/%s.snd"},
    "menu%02d.tex",
    kOverlayEntries,
    sizeof kOverlayEntries / sizeof kOverlayEntries[0],
    0xFF000000u,
    "frame_tall",
    "loading.dds",
    &kPageView,
    "pic%04d.tex",
    {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
    {128, 128, 128, 0, 128, 128, 128, 0, 128, 128, 128, 0, 128, 128, 128, 0},
};

// The choice is made anew on each call and for the record as a whole: an installed record replaces
// every field, and none is filled in from the embedded one.
const GutilData& gutil_data() {
    const GutilData* d = game_data().gutil;
    return d ? *d : gutil_embedded_data;
}
