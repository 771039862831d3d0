// The judge's veil rule (glyph_trace/veil.h) on small traces: the page's text that stood before the
// veil, drawn after it at full light, is reported; the popup's words and keys that come with the
// veil, a text drawn before the veil, a dimmed one and one on the popup's plate are not.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/glyph_trace_check.h"

namespace {

// A 480 x 272 frame: the page's picture under the veil, the veil, the popup's plate (box 7) over it.
const std::string kHead =
    "S 480 272\n"
    "B 7 popup 100 50 300 150\n"
    "T 1 literal \"Go on?\"\n"
    "T 2 literal \"TOUR\"\n"
    "T 3 literal \"A: ok\"\n";
const std::string kPage = "Q 0 0 \"page.tex\" 0 0 480 272 0 0 480 272 255\n";
const std::string kVeil = "R 1 0 0 0 480 272 0xB0000000\n";
const std::string kPlate = "R 2 7 100 50 300 150 0xFF602020\n";

// A word of one text at (x, y), a letter every 12 pixels, on the layer with the alpha.
std::string word(const char* letters, uint32_t text, uint32_t box, double x, double y, int layer, int alpha) {
    std::string out;
    for (int i = 0; letters[i]; i++) {
        char b[240];
        const double p = x + 12 * i;
        snprintf(b, sizeof b, "G %d %u %u %u %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f 10.00 20.00 %u %d\n", layer, text,
                 text, box, p, y, p + 10, y + 20, p + 1, p + 9, p, y, (unsigned)(unsigned char)letters[i], alpha);
        out += b;
    }
    return out;
}

}   // namespace

TEST(glyph_trace_veil, a_page_s_letter_bright_over_a_veil_is_reported_unless_it_stands_on_what_is_on_top) {
    // Frame 1 shows the page (and what stands on it before); frames 2 and 3 the veil and the popup.
    struct Case {
        const char* what;
        std::string before, with;
        bool reported;
    };
    const std::string text = word("TOUR", 2, 0, 40, 226, 3, 255);
    const Case cases[] = {
        {"the popup's words on its plate", "", word("Go on?", 1, 7, 130, 80, 3, 255), false},
        {"the page's text, standing over the veil", text, text, true},
        {"the page's text drawn before the veil", text, word("TOUR", 2, 0, 40, 226, 0, 255), false},
        {"the page's text over the veil, dimmed", text, word("TOUR", 2, 0, 40, 226, 3, 100), false},
        {"the popup's key row, come with it in the page's row", "", word("A: ok", 3, 0, 40, 250, 3, 255), false},
        {"the page's text on a plate drawn over the veil", word("TOUR", 2, 0, 130, 100, 3, 255),
         word("TOUR", 2, 0, 130, 100, 3, 255), false},
    };
    for (const Case& c : cases) {
        const std::string veiled = kPage + kVeil + kPlate + c.with;
        glyph_trace::Checker k;
        std::string why;
        ASSERT_TRUE(k.read(kHead + kPage + c.before + "F 1 1\n" + veiled + "F 2 2\n" + veiled + "F 3 3\n", &why))
            << c.what << ": " << why;
        bool found = false;
        for (const std::string& t : k.report().texts[glyph_trace::kStray])
            found = found || t.find("over a veil") != std::string::npos;
        EXPECT_EQ(found, c.reported) << c.what << "\n" << k.report().summary(c.what);
    }
}
