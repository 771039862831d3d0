// The start-up menu on the screen: a timed run of quil on the build's fixture game data, with an
// input script that holds A from 4 s on, writes the selection screen as its last frame. The shot
// is read against the screen's layout worked out by hand: the nine images' rectangles on the
// 1920 x 1080 screen, the fixture pictures' own colours composited over the selection background,
// and the background's gradient wherever no image lies. Draws wait for their pipelines, so that no
// draw is skipped on a loaded machine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/common/test_util.h"
// png_pixels: the shot decoded with zlib. Its Vulkan helpers fill records {sType, pNext}.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "tests/present/present_test_util.h"
#pragma GCC diagnostic pop

namespace {

struct Box {
    int x, y, w, h;
    bool contains(int px, int py, int grow) const {
        return px >= x - grow && px < x + w + grow && py >= y - grow && py < y + h + grow;
    }
};

// Where the selection screen puts each image with selection 0: the items right-aligned at rows
// 0, 314 and 628 (image 10 highlighted, 11 and 13 normal); the guide's bottom row at
// 1080 - 60 - 36 = 984, image 5 at the right edge and 8, 6, 7 leftwards from it (6 a further
// 40 pixels apart); image 15 at x 20.
struct Placed {
    int image;
    Box box;
};
const Placed kLayout[] = {
    {10, {1080, 0, 840, 300}},  {11, {1080, 314, 840, 300}}, {13, {1080, 628, 840, 300}},
    {5, {1770, 984, 150, 60}},  {8, {1710, 984, 60, 60}},    {6, {1540, 984, 130, 60}},
    {7, {1480, 984, 60, 60}},   {15, {20, 984, 420, 60}},
};

struct Rgb {
    double r, g, b;
};

// Image 4: a vertical gradient from (20, 50, 40) at the top row to (10, 20, 30) at the bottom.
Rgb background(double y) {
    const double t = y / 1079.0;
    return {20 + (10 - 20) * t, 50 + (20 - 50) * t, 40 + (30 - 40) * t};
}

class Shot {
  public:
    Shot(std::vector<uint8_t> px, uint32_t w) : px_(std::move(px)), w_(w) {}

    const uint8_t* at(int x, int y) const { return &px_[((size_t)y * w_ + x) * 4]; }

    Rgb mean(const Box& b) const {
        double s[3] = {};
        for (int y = b.y; y < b.y + b.h; y++)
            for (int x = b.x; x < b.x + b.w; x++)
                for (int k = 0; k < 3; k++) s[k] += at(x, y)[k];
        const double n = (double)b.w * b.h;
        return {s[0] / n, s[1] / n, s[2] / n};
    }

    // Pixels within tol of c in every channel, inside b.
    int count_near(const Box& b, Rgb c, int tol) const {
        int n = 0;
        for (int y = b.y; y < b.y + b.h; y++)
            for (int x = b.x; x < b.x + b.w; x++) {
                const uint8_t* p = at(x, y);
                n += std::abs(p[0] - c.r) <= tol && std::abs(p[1] - c.g) <= tol && std::abs(p[2] - c.b) <= tol;
            }
        return n;
    }

  private:
    std::vector<uint8_t> px_;
    uint32_t w_;
};

std::string show(Rgb c) {
    char s[64];
    snprintf(s, sizeof s, "(%.1f, %.1f, %.1f)", c.r, c.g, c.b);
    return s;
}

void expect_near(Rgb got, Rgb want, double tol, const std::string& what) {
    EXPECT_TRUE(std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol)
        << what << ": mean " << show(got) << ", expected " << show(want) << " within " << tol;
}

bool bright(const uint8_t* p) { return p[0] >= 190 && p[1] >= 190 && p[2] >= 190; }

}  // namespace

TEST(menu_program_shot, a_button_moves_the_title_to_the_selection_screen_at_its_documented_places) {
    const TempDir t;
    t.write("press.txt", std::string("# A from 4 s, held 2 s\n@4000 A 2000\n"));
    mkdir(t.at("mods").c_str(), 0700);
    const std::string shot = t.at("menu.png");
    const ProgramRun r = run_program(QUIL_EXE, {"--profile", t.at("profile"), "--seconds", "8", "--shot", shot},
                                     {{"QUIL_INPUT_SCRIPT=" + t.at("press.txt"), "QUIL_VK_VALIDATION=1",
                                       "QUIL_MODS_DIR=" + t.at("mods"), "QUIL_PIPE_SKIP=strict",
                                       "QUIL_PIPELINE_CACHE=" + t.at("pipeline-cache.bin")},
                                      false, true});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("input: script frame"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("boot: shot " + shot + " (1920x1080)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("unimplemented 0, validation errors 0, shader failures 0, draws skipped 0"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("boot: game draws dropped 0\n"), std::string::npos) << r.out;

    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px = png_pixels(read_file(shot), &w, &h);
    ASSERT_EQ(w, 1920u);
    ASSERT_EQ(h, 1080u);
    ASSERT_EQ(px.size(), (size_t)w * h * 4);
    const Shot s(std::move(px), w);

    // The background where neither an image nor one of image 4's discs lies.
    for (const Box& b : {Box{100, 450, 200, 200}, Box{700, 600, 300, 200}, Box{1300, 302, 400, 10},
                         Box{1100, 935, 300, 40}, Box{1680, 1000, 20, 30}})
        expect_near(s.mean(b), background(b.y + (b.h - 1) / 2.0), 3, "background at " + std::to_string(b.x) + ", " +
                                                                            std::to_string(b.y));

    // The items' fills above and below their text: image 10's (240, 200, 90), the normal items'
    // (30, 30, 40), opaque, so that the background's gradient and rings stop at their edges: every
    // pixel of those bands reads the fill itself.
    struct Fill {
        int top;
        Rgb colour;
        const char* name;
    };
    for (const Fill& f : {Fill{0, {240, 200, 90}, "highlighted item 10"}, Fill{314, {30, 30, 40}, "item 11"},
                          Fill{628, {30, 30, 40}, "item 13"}})
        for (const Box& b : {Box{1096, f.top + 4, 820, 80}, Box{1096, f.top + 252, 820, 44}}) {
            const int off = b.w * b.h - s.count_near(b, f.colour, 3);
            EXPECT_EQ(off, 0) << f.name << ": pixels of " << b.w << " x " << b.h << " at (" << b.x << ", " << b.y
                              << ") off its fill " << show(f.colour) << " (the background shows through)";
        }
    // Image 10's white bar along its left edge, and the background just left of it.
    expect_near(s.mean({1082, 10, 8, 280}), {255, 255, 255}, 4, "item 10's bar");
    expect_near(s.mean({1070, 100, 8, 100}), background(149.5), 3, "left of item 10");
    // The item names: dark ink on the highlighted item, grey ink (170, 170, 180) on the others.
    EXPECT_GT(s.count_near({1080, 0, 840, 300}, {20, 20, 30}, 12), 2000);
    EXPECT_GT(s.count_near({1080, 314, 840, 300}, {170, 170, 180}, 12), 2000);
    EXPECT_GT(s.count_near({1080, 628, 840, 300}, {170, 170, 180}, 12), 2000);
    EXPECT_EQ(s.count_near({0, 0, 1080, 960}, {170, 170, 180}, 12), 0);   // above image 15's grey line

    // The button discs left of their letters: 7 red (220, 80, 80), 8 green (80, 180, 90).
    expect_near(s.mean({1486, 1010, 6, 8}), {220, 80, 80}, 6, "image 7");
    expect_near(s.mean({1716, 1010, 6, 8}), {80, 180, 90}, 6, "image 8");

    // White and light grey text lies only inside the images: the guide's words and letters,
    // image 15's line and image 10's bar.
    for (const Placed& p : kLayout) {
        if (p.image >= 9 && p.image <= 14) continue;
        int n = 0;
        for (int y = p.box.y; y < p.box.y + p.box.h; y++)
            for (int x = p.box.x; x < p.box.x + p.box.w; x++) n += bright(s.at(x, y));
        EXPECT_GT(n, 20) << "no text in image " << p.image;
    }
    int outside = 0;
    for (int y = 0; y < 1080; y++)
        for (int x = 0; x < 1920; x++) {
            if (!bright(s.at(x, y))) continue;
            bool in = false;
            for (const Placed& p : kLayout) in |= p.box.contains(x, y, 2);
            outside += !in;
        }
    EXPECT_EQ(outside, 0) << "bright pixels outside the images";
}
