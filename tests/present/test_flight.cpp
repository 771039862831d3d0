// The flight recorder: its settings, its triggers (listed frames, F8, slow frames) and the dumps
// they make on synthetic frames, the table it writes, its own PNG encoder checked against zlib
// (chunk CRCs, the deflate stream, the Paeth filter undone by the PNG standard's rule), and a
// present loop on the window whose dump holds thumbnails of the presented picture.
#include <gtest/gtest.h>
#include <zlib.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/rt.h"
#include "runtime/present/flight.h"
#include "runtime/present/perf.h"
#include "runtime/present/present.h"
#include "runtime/vk/vk_exec.h"
#include "tests/common/test_util.h"
#include "tests/common/vk_test_util.h"
#include "tests/present/present_test_util.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Reading what the recorder wrote

std::vector<std::string> folders(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        // Names starting with a dot are skipped, which drops "." and ".." along with hidden
        // entries.
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    // readdir gives no fixed order, so the paths are sorted. Tests that index dumps by position
    // rely on the folder names sorting in trigger order.
    std::sort(out.begin(), out.end());
    return out;
}

// Keeps empty cells, so column indexes stay true: "a\t\tb" gives "a", "" and "b". A line without
// tabs, such as the title of a dump, becomes a row of one cell.
std::vector<std::vector<std::string>> table(const std::string& tsv) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& l : lines(tsv)) {
        std::vector<std::string> cells;
        size_t at = 0;
        for (size_t tab; (tab = l.find('\t', at)) != std::string::npos; at = tab + 1) cells.push_back(l.substr(at, tab - at));
        cells.push_back(l.substr(at));
        rows.push_back(cells);
    }
    return rows;
}

// PNG integers are big-endian: the bytes 00 00 01 40 give 320.
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// A PNG decoded with zlib: its RGB pixels, or a failure message.
struct Png {
    uint32_t w = 0, h = 0;
    // Raw IHDR bytes. The decoder does not check them and sizes rows at three bytes a pixel, so
    // the caller must compare them with 8 and 2.
    int depth = 0, colour = 0;
    std::vector<uint8_t> rgb;
    // Empty means success; after a failure the other fields may be partly filled.
    std::string error;
};

// Walks the chunks first, checking each CRC and gathering the compressed data, then inflates it in
// one go and undoes the row filters from top to bottom.
Png decode_png(const std::string& file) {
    Png png;
    const uint8_t* p = (const uint8_t*)file.data();
    const size_t n = file.size();
    // The comma expression stores the message and then returns the whole struct; the other
    // failures below do the same.
    if (n < 8 || memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0) return png.error = "no signature", png;
    std::string idat;
    bool end = false;
    // A chunk takes at least 12 bytes (length, type and CRC, four each), so fewer left over end
    // the walk. IEND ends it too, and bytes after it are not looked at.
    for (size_t at = 8; at + 12 <= n && !end;) {
        const uint32_t len = be32(p + at);
        if (at + 12 + len > n) return png.error = "chunk past the end", png;
        const std::string type((const char*)p + at + 4, 4);
        // The CRC covers the type and the data but not the length field, hence 4 + len bytes
        // starting at the type.
        const uint32_t crc = (uint32_t)crc32(crc32(0, nullptr, 0), p + at + 4, 4 + len);
        if (crc != be32(p + at + 8 + len)) return png.error = "bad CRC of " + type, png;
        const uint8_t* data = p + at + 8;
        if (type == "IHDR") {
            png.w = be32(data);
            png.h = be32(data + 4);
            png.depth = data[8];
            png.colour = data[9];
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks, so they are joined before
            // inflating.
            idat.append((const char*)data, len);
        } else if (type == "IEND") {
            end = true;
        }
        at += 12 + len;
    }
    if (!end) return png.error = "no IEND", png;
    // A filter byte precedes the pixels of each row: a width of 320 gives 961 bytes, and 180 rows
    // give 172980.
    const size_t row = 1 + (size_t)png.w * 3;
    std::vector<uint8_t> raw(row * png.h);
    uLongf out_n = raw.size();
    // out_n goes in as the room available and comes back as the size inflated. A longer stream
    // fails in zlib, a shorter one at the size comparison.
    if (uncompress(raw.data(), &out_n, (const Bytef*)idat.data(), idat.size()) != Z_OK || out_n != raw.size())
        return png.error = "the zlib stream does not inflate to the rows", png;
    png.rgb.resize((size_t)png.w * png.h * 3);
    for (uint32_t y = 0; y < png.h; y++) {
        const uint8_t* in = &raw[y * row];
        for (size_t x = 0; x < (size_t)png.w * 3; x++) {
            // a, b and c are the same channel of the pixels to the left, above, and above left,
            // with 0 outside the picture. They come from bytes already decoded, so the rows and
            // bytes must be visited in this order.
            const int a = x >= 3 ? png.rgb[y * png.w * 3 + x - 3] : 0;
            const int b = y ? png.rgb[(y - 1) * png.w * 3 + x] : 0;
            const int c = x >= 3 && y ? png.rgb[(y - 1) * png.w * 3 + x - 3] : 0;
            int pred = 0;
            switch (in[0]) {
            case 0: pred = 0; break;
            case 1: pred = a; break;
            case 2: pred = b; break;
            // The sum is an int and does not wrap: 200 and 100 average to 150.
            case 3: pred = (a + b) / 2; break;
            case 4: {
                // Paeth picks the neighbour nearest to a + b - c, with ties going to a, then b.
                // For a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and
                // b is taken.
                const int pp = a + b - c, pa = abs(pp - a), pb = abs(pp - b), pc = abs(pp - c);
                pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                break;
            }
            default: return png.error = "bad filter", png;
            }
            // The addition is modulo 256, as the filter requires: 250 with a prediction of 10
            // gives 4.
            png.rgb[y * png.w * 3 + x] = (uint8_t)(in[1 + x] + pred);
        }
    }
    return png;
}

// ---------------------------------------------------------------------------------------------
// The recorder on synthetic frames, without thumbnails

int g_key;
// Given to the recorder in place of the real key; a test presses and releases F8 by changing g_key
// between calls of run.
int key() { return g_key; }

// Drives the recorder with made-up frames and a made-up clock. A test stores its settings, calls
// flight_init, feeds frames with run and reads the result through dumps.
class flight : public ::testing::Test {
  protected:
    TempDir dir;
    // Held by pointer because StoredSetting cannot be copied and must outlive the test body;
    // TearDown deletes them.
    std::vector<StoredSetting*> settings;
    // The clock in nanoseconds. It carries over from one run to the next, so consecutive calls
    // form one timeline.
    uint64_t now = 1000000000ull;

    void SetUp() override {
        flight_test_reset();
        flight_test_key_source(key);
        g_key = 0;
        // run only changes draws, so the other replay counters stay at zero and their columns can
        // be checked for "0".
        vk_exec_frame = {};
        set("QUIL_FLIGHT", "1");
        set("QUIL_FLIGHT_DIR", dir.path.c_str());
        set("QUIL_FLIGHT_THUMBS", "0");
        set("QUIL_FLIGHT_FRAMES", "64");
    }
    void TearDown() override {
        // The recorder is reset while its settings and folder still exist; dir is removed only
        // when the fixture is destroyed.
        flight_test_reset();
        flight_test_key_source(nullptr);
        // Each destructor forgets its key instead of restoring an earlier value, so the order does
        // not matter even for a key set twice.
        for (StoredSetting* s : settings) delete s;
    }
    void set(const char* k, const char* v) { settings.push_back(new StoredSetting(k, v)); }
    // Frames first..last at 16.7 ms, or `slow_ns` for the listed frame; cumulative counters
    // growing by i + 1 per frame; blocked pacing 1.5 ms a frame.
    void run(uint64_t first, uint64_t last, uint64_t slow_frame = 0, uint64_t slow_ns = 0) {
        for (uint64_t f = first; f <= last; f++) {
            // The default slow_frame of 0 matches nothing, because the tests number their frames
            // from 1.
            const uint64_t interval = f == slow_frame ? slow_ns : 16700000ull;
            now += interval;
            // Only the first kind of wait gets a value; the rest of the array is zero.
            uint64_t blocked[PERF_N] = {1500000};
            uint64_t counts[PERF_CNT_N];
            for (int i = 0; i < PERF_CNT_N; i++) counts[i] = f * (i + 1);
            // The draw count reaches the recorder through this global and not as an argument, so
            // it must be set before flight_frame.
            vk_exec_frame.draws = f * 3;
            flight_frame(f, now, interval, blocked, counts);
        }
    }
    std::vector<std::vector<std::vector<std::string>>> dumps() {
        // Dumps are finished apart from the frame calls, so the tables are read only after waiting
        // for them.
        flight_test_wait_dumps();
        std::vector<std::vector<std::vector<std::string>>> out;
        for (const std::string& d : folders(dir.path)) out.push_back(table(read_file(d + "/frames.tsv")));
        return out;
    }
};

struct RingCase {
    const char* frames;
    int ring, delay;
};

TEST_F(flight, ring_length_and_delay_from_the_settings) {
    // Lengths outside 64 to 7200 are clamped, an empty setting gives 600, and 123 and 120 are kept
    // as given.
    const RingCase cases[] = {{"10", 64, 16}, {"100000", 7200, 30}, {"", 600, 30}, {"123", 123, 30}, {"120", 120, 30}};
    for (const RingCase& k : cases) {
        flight_test_reset();
        set("QUIL_FLIGHT_FRAMES", k.frames);
        std::string err = capture_stderr([] { flight_init(); });
        EXPECT_EQ(count_of(err, "flight: on: last " + std::to_string(k.ring) + " frames, no thumbnails;"), 1) << err;
        // The delay is a quarter of the ring, at most 30 frames: 64 gives 16, 123 gives 30 rounded
        // down, and from 124 on the cap holds.
        EXPECT_EQ(flight_dump_delay(k.ring), k.ring < 124 ? k.ring / 4 : 30);
    }
    EXPECT_EQ(flight_dump_delay(64), 16);
    EXPECT_EQ(flight_dump_delay(600), 30);
}

TEST_F(flight, only_exactly_1_turns_it_on) {
    set("QUIL_FLIGHT", "yes");
    std::string err = capture_stderr([] { flight_init(); });
    EXPECT_EQ(flight_on, 0);
    EXPECT_EQ(err, "");
}

TEST_F(flight, the_start_line_names_what_is_on) {
    set("QUIL_FLIGHT_SPIKE_MS", "0");
    std::string err = capture_stderr([] { flight_init(); });
    EXPECT_EQ(flight_on, 1);
    EXPECT_EQ(count_of(err, "flight: on: last 64 frames, no thumbnails; dump on F8, on a frame over 0 ms (one per 10 s) "
                            "(spike trigger off), to " + dir.path),
              1)
        << err;
    EXPECT_EQ(count_of(err, "flight: memory:"), 0);
}

// Parsing stops at the first thing that is not a number: "6x7" yields 6 and ends the list, and so
// does the gap in "1,,2". A list of twenty is cut to the sixteen that out can hold.
TEST(flight_parse, frame_lists) {
    struct Case {
        const char* text;
        std::vector<uint64_t> want;
    } cases[] = {
        {"100,200,300", {100, 200, 300}}, {" 5, 6x7", {5, 6}},  {"1,,2", {1}}, {"", {}}, {"x", {}},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (const Case& k : cases) {
        uint64_t out[16];
        const int n = flight_parse_frames(k.text, out, 16);
        EXPECT_EQ(std::vector<uint64_t>(out, out + n), k.want) << k.text;
    }
}

TEST_F(flight, listed_frames_dump_the_ring_a_delay_later) {
    set("QUIL_FLIGHT_AT", "100,200,300");
    flight_init();
    std::string err = capture_stderr([&] {
        run(1, 400);
        // Waiting inside the capture makes sure the lines about finished dumps land in err.
        flight_test_wait_dumps();
    });
    auto d = dumps();
    ASSERT_EQ(d.size(), 3u) << err;
    for (int i = 0; i < 3; i++) {
        const auto& t = d[i];
        ASSERT_EQ(t.size(), 2u + 64) << "64 records after the two heading lines";
        EXPECT_EQ(t[0][0], "# tr9 flight dump: QUIL_FLIGHT_AT at frame " + std::to_string(100 * (i + 1)) + ", interval 16.7 ms");
        EXPECT_EQ(t[1].size(), 31u);
        EXPECT_EQ(t[1][0], "frame");
        EXPECT_EQ(t[1][30], "thumb");
        // The trigger at 100 is dumped at 116, when the ring of 64 holds frames 53 to 116.
        EXPECT_EQ(t[2][0], std::to_string(100 * (i + 1) + 16 - 63)) << "oldest first";
        EXPECT_EQ(t[65][0], std::to_string(100 * (i + 1) + 16)) << "16 frames after the trigger";
    }
    EXPECT_EQ(count_of(err, "flight: dump "), 3);
    EXPECT_EQ(count_of(err, ": QUIL_FLIGHT_AT at frame 200 (16.7 ms), frames 153-216, 0 thumbnails, written in "), 1) << err;
}

TEST_F(flight, a_record_holds_the_frame_its_waits_and_its_counts) {
    set("QUIL_FLIGHT_AT", "5");
    flight_init();
    // Frame 21 is the trigger at 5 plus the delay of 16, so the run ends on the frame that starts
    // the dump.
    run(1, 21);
    auto d = dumps();
    ASSERT_EQ(d.size(), 1u);
    const auto& t = d[0];
    ASSERT_EQ(t.size(), 2u + 21) << "a trigger early in the run dumps what is recorded so far";
    // Frame 3: 2 x 16.7 ms after the first, a 16.7 ms interval, 1.5 ms pacing, the replay's draws
    // growing by 3 a frame, counter i growing by i + 1.
    const std::vector<std::string>& r = t[4];
    EXPECT_EQ(r[0], "3");
    EXPECT_EQ(r[1], "33.4");
    EXPECT_EQ(r[2], "16.70");
    EXPECT_EQ(r[3], "1.50");
    EXPECT_EQ(r[4], "0.00");
    EXPECT_EQ(r[12], "3") << "draws";
    EXPECT_EQ(r[11], "0") << "passes";
    EXPECT_EQ(r[17], "0") << "shaders translated";
    // Counter 4, for example, is 15 at frame 3 and 10 at frame 2, so its column shows 5.
    for (int i = 0; i < 12; i++) EXPECT_EQ(r[18 + i], std::to_string(i + 1)) << "counter " << i;
    EXPECT_EQ(r[30], "0");
    EXPECT_EQ(t[2][12], "3") << "the first frame's difference is from zero";
}

TEST_F(flight, traced_replay_counters_are_stored_as_they_stand) {
    set("QUIL_FLIGHT_AT", "2");
    flight_init();
    const uint32_t saved = rt_trace.load();
    rt_trace.store(saved | RT_TRACE_GFX);
    run(1, 18);
    // Restored before the assertions, so that a failed one cannot leave tracing on for later
    // tests.
    rt_trace.store(saved);
    auto d = dumps();
    ASSERT_EQ(d.size(), 1u);
    // Row 11 is frame 10, whose counter stands at 10 * 3 = 30; without tracing the column would
    // show the difference, 3.
    EXPECT_EQ(d[0][2 + 9][12], "30") << "frame 10's draws counter itself";
}

TEST_F(flight, f8_gives_one_trigger_per_press) {
    flight_init();
    run(1, 9);
    g_key = 1;
    run(10, 60);   // held: one trigger at 10, dumped at 26
    g_key = 0;
    // The recorder must see the key up for a frame before the next press counts as new.
    run(61, 62);
    g_key = 1;
    run(63, 63);   // pressed again: dumped at 79
    g_key = 0;
    run(64, 100);
    auto d = dumps();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0][0][0].substr(0, 37), "# tr9 flight dump: F8 at frame 10, in");
    EXPECT_EQ(d[0].size(), 2u + 26);
    EXPECT_EQ(d[1][0][0].substr(0, 37), "# tr9 flight dump: F8 at frame 63, in");
}

TEST_F(flight, a_press_while_a_dump_is_pending_gives_nothing) {
    flight_init();
    g_key = 1;
    run(1, 3);
    g_key = 0;
    run(4, 5);
    g_key = 1;
    run(6, 6);   // the dump of frame 1 is due at 17
    g_key = 0;
    // Running to 40 goes well past 22, where a dump for the second press would have been due, so a
    // late one would be noticed.
    run(7, 40);
    EXPECT_EQ(dumps().size(), 1u);
}

// The threshold is exclusive and the ten seconds inclusive. The interval counts from the last
// accepted spike, since the one refused at 9.9 s does not delay the one at 10 s.
TEST_F(flight, slow_frames_trigger_at_most_once_per_ten_seconds) {
    set("QUIL_FLIGHT_SPIKE_MS", "100");
    flight_init();
    run(1, 20, 20, 150000000);                // within the first 30 frames: never
    run(21, 40, 40, 100000000);               // exactly the threshold: no
    run(41, 50, 50, 150000000);               // the first spike
    const uint64_t first = now;
    run(51, 100);
    // run adds the frame's 150 ms before reporting it, so they are taken off here to land on
    // exactly 9.9 s.
    now = first + 9900000000ull - 150000000;
    run(101, 101, 101, 150000000);            // 9.9 s after the first: refused
    run(102, 150);
    now = first + 10000000000ull - 150000000;
    run(151, 151, 151, 150000000);            // 10 s after the first: a second dump
    run(152, 200);
    std::vector<std::string> heads;
    for (const auto& t : dumps()) heads.push_back(t[0][0]);
    // Sorted as text, "frame 151" comes before "frame 50", so the expected list is not in time
    // order.
    std::sort(heads.begin(), heads.end());
    EXPECT_EQ(heads, (std::vector<std::string>{"# tr9 flight dump: spike at frame 151, interval 150.0 ms",
                                               "# tr9 flight dump: spike at frame 50, interval 150.0 ms"}));
}

// ---------------------------------------------------------------------------------------------
// The PNG encoder against zlib

struct PngCase {
    const char* what;
    std::vector<uint8_t> (*make)();
};

std::vector<uint8_t> gradient() {
    std::vector<uint8_t> v(GFX_THUMB_BYTES);
    for (uint32_t i = 0; i < GFX_THUMB_W * GFX_THUMB_H; i++) {
        const uint32_t x = i % GFX_THUMB_W, y = i / GFX_THUMB_W;
        // The casts wrap the values, as x reaches 319 and y * 3 reaches 537. The constant alpha of
        // 77 must not show up in the file.
        v[i * 4] = (uint8_t)x, v[i * 4 + 1] = (uint8_t)(y * 3), v[i * 4 + 2] = (uint8_t)(x ^ y), v[i * 4 + 3] = 77;
    }
    return v;
}
std::vector<uint8_t> noise() {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<uint8_t> v(GFX_THUMB_BYTES);
    for (uint8_t& b : v) b = (uint8_t)rng();
    return v;
}
std::vector<uint8_t> flat_colour() {
    std::vector<uint8_t> v(GFX_THUMB_BYTES);
    for (size_t i = 0; i < v.size(); i++) v[i] = "\x40\x80\xc0\xff"[i % 4];
    return v;
}

TEST(flight_png, thumbnails_decode_with_zlib_to_their_rgb) {
    TempDir dir;
    const PngCase cases[] = {{"gradient", gradient}, {"noise", noise}, {"flat", flat_colour}};
    for (const PngCase& k : cases) {
        const std::vector<uint8_t> rgba = k.make();
        const std::string path = dir.at(std::string(k.what) + ".png");
        ASSERT_EQ(flight_write_png(path.c_str(), rgba.data()), 1) << k.what;
        const std::string file = read_file(path);
        Png png = decode_png(file);
        ASSERT_EQ(png.error, "") << k.what;
        EXPECT_EQ(png.w, 320u);
        EXPECT_EQ(png.h, 180u);
        EXPECT_EQ(png.depth, 8);
        EXPECT_EQ(png.colour, 2) << "RGB";
        std::vector<uint8_t> want;
        // The expected picture is the source without every fourth byte, since the file holds no
        // alpha.
        for (size_t i = 0; i < rgba.size(); i++)
            if (i % 4 != 3) want.push_back(rgba[i]);
        EXPECT_EQ(png.rgb, want) << k.what;
        if (std::string(k.what) == "flat") {
            EXPECT_LT(file.size(), 4000u) << "runs of one colour become matches";
        }
    }
    // A folder that does not exist makes the writer return 0.
    EXPECT_EQ(flight_write_png((dir.path + "/no/such/folder/x.png").c_str(), flat_colour().data()), 0);
}

// ---------------------------------------------------------------------------------------------
// A present loop on the window

class flight_present : public VkValidated {
  protected:
    TempDir dir;
    void TearDown() override {
        // The recorder is reset while the Vulkan test state still stands; the base teardown has to
        // be called by hand because this override replaces it.
        flight_test_reset();
        VkValidated::TearDown();
    }
};

TEST_F(flight_present, a_listed_frame_dumps_its_table_and_thumbnails) {
    // No spike dumps: a slow frame on a busy host would take the listed frame's place.
    StoredSetting on("QUIL_FLIGHT", "1"), at("QUIL_FLIGHT_AT", "40"), where("QUIL_FLIGHT_DIR", dir.path.c_str()),
        frames("QUIL_FLIGHT_FRAMES", "64"), spikes("QUIL_FLIGHT_SPIKE_MS", "0");
    flight_test_reset();
    gfx_window_start();
    gfx_window_resize(320, 180);
    flight_init();
    ASSERT_EQ(flight_on, 1);
    // One colour everywhere makes the check independent of how the picture is scaled, and 160 x 90
    // has the shape of the window, so it can fill it without bars.
    TestImage img(160, 90, uniform(160, 90, 0xff3060c0u));
    ASSERT_TRUE(img.ok);
    // The dump starts at frame 56, and each present makes the one two frames before readable: by
    // then frames 1 to 54 are; 55 and 56 are if the two presents after them come within the dump's
    // wait for presents still in flight. No present overwrites a thumbnail the dump reads.
    std::string err = capture_stderr([&] {
        for (uint64_t f = 1; f <= 58; f++) {
            vk_thumbs_frame(f);
            img.present();
            perf_present(f);
        }
        flight_test_wait_dumps();
    });
    std::vector<std::string> dumped = folders(dir.path);
    ASSERT_EQ(dumped.size(), 1u) << err;
    const std::string folder = dumped[0];
    EXPECT_EQ(folder.substr(folder.size() - 4), "-f40");
    auto t = table(read_file(folder + "/frames.tsv"));
    ASSERT_EQ(t.size(), 2u + 56) << "frames 1 to 56";
    EXPECT_EQ(t[0][0].substr(0, 50), "# tr9 flight dump: QUIL_FLIGHT_AT at frame 40, int");
    int thumbs = 0, bad = 0;
    for (size_t r = 2; r < t.size(); r++) {
        // Frame numbers are padded to six digits: frame 40 is f000040.png.
        const std::string png_path = folder + "/f" + std::string(6 - t[r][0].size(), '0') + t[r][0] + ".png";
        if (std::stoi(t[r][0]) <= 54) {
            EXPECT_EQ(t[r][30], "1") << "frame " << t[r][0] << " was complete";
        }
        if (t[r][30] != "1") {
            EXPECT_FALSE(plat_file_exists(png_path.c_str())) << png_path;
            continue;
        }
        thumbs++;
        Png png = decode_png(read_file(png_path));
        ASSERT_EQ(png.error, "") << png_path;
        // The word holds red in its low byte, so the shifts 0, 8 and 16 give c0, 60 and 30.
        // Mismatches are counted, not asserted one by one, as each picture has 172800 bytes.
        for (size_t i = 0; i < png.rgb.size(); i++) bad += png.rgb[i] != (uint8_t)(0xff3060c0u >> (i % 3 * 8));
    }
    EXPECT_GE(thumbs, 54) << "frames whose presents completed have thumbnails\n" << err;
    EXPECT_EQ(bad, 0) << "the thumbnails show the presented picture";
    // The count in the log line must agree with the rows marked "1" in the table.
    EXPECT_EQ(count_of(err, ", " + std::to_string(thumbs) + " thumbnails, written in "), 1) << err;
}

}  // namespace
