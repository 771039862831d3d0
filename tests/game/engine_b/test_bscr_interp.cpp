// Engine B's script system on byte images built here: commands found through the command-group
// table and unknown ones skipped, text decoded into the message buffer with its waits, the wait
// modes through the mode table, pages with their line look-ahead, conditional blocks, choice items,
// the history ring and view, fast-forward, the message buffer's cell-by-cell reveal, the random
// source, and broken scripts that stop only their own context. Expected values are worked out by
// hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/engine_b/banks.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/p1_data.h"
#include "game/engine_b/parts/message.h"
#include "game/engine_b/parts/records.h"
#include "game/engine_b/script/script.h"
#include "game/engine_b/text.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/util/task_slots.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_env.h"
#include "tools/script_asm/script_asm.h"

namespace {

// Registered while static objects are set up, before main runs the tests. GoogleTest takes
// ownership of the environment, so nothing here deletes it; the variable exists only to give the
// call an initialiser to run in, hence the maybe_unused.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------
// A small assembler: text bytes stored inverted, commands [FF][len][code][operands].

Bytes T(const std::string& s) {
    // 'A', 0x41, is stored as 0xBE. A zero byte would become 0xFF, which is the byte that opens a
    // command, so text passed to T must hold no NUL.
    Bytes b;
    for (unsigned char ch : s) b.push_back((uint8_t)~ch);
    return b;
}
// Low byte first. Negative values keep their two's complement bits: -8 gives F8 FF, which is how
// PageBegin and IfVar pass signed operands.
Bytes u16(int v) { return {(uint8_t)v, (uint8_t)(v >> 8)}; }
// Takes 64 bits so that callers can pass sizes and out-of-range counts without a narrowing
// conversion; only the low 32 bits are stored.
Bytes u32(int64_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The length byte counts the whole command with its four header bytes, so a command without
// operands has length 4 and at most 251 operand bytes fit. The code follows low byte first.
// Size(3), for instance, comes out as FF 06 CD 00 03 FF.
Bytes C(int code, const Bytes& ops = {}) {
    Bytes b = {0xFF, (uint8_t)(4 + ops.size()), (uint8_t)code, (uint8_t)(code >> 8)};
    b.insert(b.end(), ops.begin(), ops.end());
    return b;
}
// The embedded record's codes.
Bytes End() { return C(2); }
// Six operand bytes: the text origin as two signed 16-bit values, then the page number and the
// no-history mark as single bytes. The page number is the one used in read marks and history
// records, so it must stay below 256.
Bytes PageBegin(int x, int y, int page, int no_history = 0) {
    return C(3, cat({u16(x), u16(y), {(uint8_t)page, (uint8_t)no_history}}));
}
Bytes PageEnd() { return C(4); }
Bytes Goto(int id) { return C(10, u32(id)); }
Bytes WaitFrames(int n) { return C(11, u16(n)); }
// The timeout takes two bytes and the marker style one, so the command is seven bytes long in all.
Bytes WaitKey(int timeout, int style) { return C(204, cat({u16(timeout), {(uint8_t)style}})); }
Bytes Size(int step) { return C(205, {(uint8_t)step, 255}); }
// The second operand ends up in the message buffer's wait_kind; the page test below passes 2 and
// reads 2 back.
Bytes LineEnd(int wait, int k) { return C(117, {(uint8_t)wait, (uint8_t)k}); }
// The variable number and the comparison kind are single bytes, while both comparison values are
// 16-bit. Kinds that need one value, or none, still carry both, so the length is the same for each
// kind.
Bytes IfVar(int var, int kind, int a, int b) { return C(108, cat({{(uint8_t)var, (uint8_t)kind}, u16(a), u16(b)})); }
Bytes EndIfVar() { return C(109); }
// Both counts come first, then the ids that must be set, then those that must be clear.
// IfFlags({500}, {}) therefore has the operands 01 00 F4 01. The counts say how many bytes follow,
// which is what the broken case with counts of 3 and no ids plays on.
Bytes IfFlags(std::initializer_list<int> set, std::initializer_list<int> clear) {
    Bytes ops = {(uint8_t)set.size(), (uint8_t)clear.size()};
    for (int f : set) ops = cat({ops, u16(f)});
    for (int f : clear) ops = cat({ops, u16(f)});
    return C(106, ops);
}
Bytes EndIfFlags() { return C(107); }

// A program image: {id, code} entries laid out after the entry table.
Bytes image(const std::vector<std::pair<int, Bytes>>& entries) {
    Bytes b = cat({u32(0), u32((int64_t)entries.size())});
    // Offsets are measured from the start of the image: 8 header bytes plus 8 per entry. With two
    // entries the first code lies at 24, and if it is 6 bytes long the second lies at 30.
    size_t at = 8 + 8 * entries.size();
    for (const auto& e : entries) {
        b = cat({b, u32(e.first), u32((int64_t)at)});
        at += e.second.size();
    }
    // The code goes out in table order, the same order in which the offsets were added up above.
    // The last entry's code therefore ends exactly where the image ends, which the broken-script
    // cases need.
    for (const auto& e : entries) b = cat({b, e.second});
    return b;
}

// The program is installed from a heap block of its own, because the vector passed in is usually a
// temporary that dies with the calling statement. The test keeps no pointer to the block; TearDown
// releases the installed programs. Calling this again within a test replaces the program in slot
// 0.
void install(const Bytes& img) {
    void* block = gmem_alloc_aligned(16, img.size());
    memcpy(block, img.data(), img.size());
    bscr_install_program(0, block, (uint32_t)img.size());
    bscr_select_program(0);
}

BScriptContext& ctx(int i) { return bscr_system.ctx[i]; }
BMessageBuffer& msg() { return engb_text_window; }

// Mode 1 is a context ready to run. A failed ASSERT here leaves only this helper, not the calling
// test, so the test goes on after reporting it. Flags and modes a test wants are written after
// this call.
void start(int i, int entry) {
    bscr_context_start(i, (uint32_t)entry, 0);
    ASSERT_EQ(ctx(i).mode, 1);
}

// A glyph block with the advance; font 0's first block carries a whole palette.
Bytes glyph_block(uint32_t advance, uint16_t a = 0, uint16_t b = 0) {
    // The size is the larger of the 14 header bytes and 8 + 8 bytes for each 16 units of 4ab, plus
    // 4 spare. With a = 16 and b = 32 that is 8 + 8 * 128 + 4 = 1036 bytes; with both zero it is
    // 18. The zero fill leaves the trims at 0.
    Bytes d(std::max<size_t>(14, 8 + 8 * (4u * a * b / 16u)) + 4, 0);
    memcpy(d.data(), &advance, 4);
    memcpy(d.data() + 10, &a, 2);
    memcpy(d.data() + 12, &b, 2);
    return d;
}
// Copies the bytes into a block from the engine's heap and hands it out with its size. The caller
// passes it on to the font install; TearDown gives the fonts back.
EngbBlock heap(const Bytes& bytes) {
    void* p = gmem_alloc_aligned(16, bytes.size());
    memcpy(p, bytes.data(), bytes.size());
    return {p, (uint32_t)bytes.size()};
}

// QueuedSprites fills this by position, so the order of the fields has to match the initialiser
// there. The four edges are the source rectangle, and alpha is the colour's fourth byte.
struct Sprite {
    int32_t x, y, z, w, h, left, top, right, bottom, alpha;
};
// The sprites the markers and the pointer queue: the sprite list's commands since it was last
// emptied.
struct QueuedSprites {
    void clear() { engb_sprite_list_clear(); }
    size_t size() const { return (size_t)engb_sprite_list.count; }
    Sprite operator[](size_t i) const {
        const BSpriteCommand& c = engb_sprite_list.entries[i];
        return {c.x, c.y, c.z, c.w, c.h, c.src[0], c.src[1], c.src[2], c.src[3], c.colour[3]};
    }
} g_sprites;

struct Glyph {
    int32_t x, y;
    std::string text;
};
// Filled by the text hook that SetUp installs, and emptied by drawn() before each message frame,
// so its size is the number of characters of one frame only.
std::vector<Glyph> g_glyphs;

struct bscr_interp : ::testing::Test {
    // The engine keeps its state in globals that outlive a test, so what the tests touch is put
    // back to zero here: banks, settings, tasks, fonts and the two recorders. A test can then
    // count on flags and variables being clear until it sets them.
    void SetUp() override {
        // Every character advances 20 units at 100 %, with no trims.
        const EngbBlock f0[5] = {{nullptr, 0}, heap(glyph_block(20, 16, 32)), heap(glyph_block(20)),
                                 heap(glyph_block(20)), {nullptr, 0}};
        engb_font_install(0, f0);
        // The hook stands in for drawing and just records position and text. It captures nothing,
        // so it works as a plain function and has to write to the global list.
        engb_draw_text_set([](int32_t x, int32_t y, int32_t, uint32_t, const char* text, int32_t, float) {
            g_glyphs.push_back({x, y, text});
        });
        g_glyphs.clear();
        g_sprites.clear();
        gutil_task_clear_all();
        memset(engb_game_bank, 0, sizeof *engb_game_bank);
        memset(engb_settings, 0, sizeof *engb_settings);
        engb_system_bank_reset();
        bscr_system_setup();
    }
    // The popup is closed first, since the popup test ends with one open. The draw hook is removed
    // so that later tests do not draw into this file's list.
    void TearDown() override {
        bscr_popup_close();
        bscr_programs_release();
        engb_font_release_all();
        engb_draw_text_set(nullptr);
        // The group table test installs a GameData that lives on its own stack, along with the
        // rows it points to. Going back to the shared data here keeps the engine from following
        // those pointers after the test returns.
        game_data_install(&app_test::kData);
    }
    // Steps one context and nothing else: no message frame is run. Text is therefore not revealed
    // by itself, and tests that need a finished page set msg().shown by hand.
    void frame(int i = 0) { b_script_step(&ctx(i)); }
    // Drawn character cells in one message frame.
    size_t drawn(int32_t mode = 1) {
        // Begins with both the recorder and the engine's glyph queue empty, so that characters of
        // an earlier frame are not counted again. The mode goes to the message frame, where 1 lets
        // waits run down. The flush then sends the queued characters of layer 1 to the hook.
        g_glyphs.clear();
        engb_glyph_queue_clear();
        engb_text_frame_begin();
        bscr_msg_frame(mode);
        engb_text_flush_layer(1);
        return g_glyphs.size();
    }
};

// Commands of a test's own table.
std::vector<std::string> g_calls;
// Handing on the result of bscr_skip_command moves past the command and lets the context run on in
// the same frame.
int32_t note_a(BScriptContext* c) {
    g_calls.push_back("a");
    return bscr_skip_command(c);
}
int32_t note_b(BScriptContext* c) {
    g_calls.push_back("b");
    return bscr_skip_command(c);
}
// Moves past the command like the others but drops that result and returns 2. The position has to
// advance before yielding, or the next frame would run the same command again.
int32_t yields_2(BScriptContext* c) {
    g_calls.push_back("yield");
    bscr_skip_command(c);
    return 2;
}

TEST_F(bscr_interp, commands_are_found_through_the_group_table_and_unknown_ones_skipped_by_length) {
    const BScriptCommand ends[] = {{2, 0, bscr_cmd_end}, {0, 0, nullptr}};
    const BScriptCommand first[] = {{501, 0, note_a}, {503, 0, yields_2}, {0, 0, nullptr}, {502, 0, note_b}};
    const BScriptCommand second[] = {{502, 0, note_b}, {0, 0, nullptr}};
    BScriptCommandGroup rows[kP1CommandGroups] = {};
    // Each row gets a group number from 900 up, which no command in this test belongs to, so a row
    // not replaced below cannot be matched by accident.
    for (int r = 0; r < kP1CommandGroups; r++) rows[r] = {(uint32_t)(900 + r), 0, ends};
    rows[0] = {0, 0, ends};
    // This list holds 502 behind its empty end entry, and the second row for group 5 holds it too.
    // Neither may be reached, so "b" must never turn up in the calls. Row 0 keeps the end command,
    // whose code 2 belongs to group 0.
    rows[3] = {5, 0, first};
    rows[7] = {5, 0, second};   // a second row of group 5 is never searched
    P1Data d = p1_embedded_data;
    d.command_groups = rows;
    GameData gd = app_test::kData;
    gd.p1 = &d;
    game_data_install(&gd);

    // Filler, a code past the list's end marker, one of the second row, one without a group,
    // operand bytes of odd lengths, then the listed ones.
    install(image({{7, cat({{0, 0, 0}, C(502, {1, 2, 3}), C(599), C(7777, {9}), {0}, C(501, {4, 4}), C(503),
                             C(501), End()})}}));
    // Expected course of the first frame: three text bytes, then 502, 599 and 7777 passed over by
    // their length bytes, one more text byte, 501 called, and 503 yielding. A skip that was off by
    // one byte would land inside an operand and miss 501.
    g_calls.clear();
    start(0, 7);
    frame();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a", "yield"})) << "a result of 2 yields like 1";
    EXPECT_EQ(ctx(0).mode, 1);
    // A marker value for the check below: the second frame calls 501 and then ends, and the slot
    // must still hold 2 afterwards. Other tests use the same slot and value as a confirm press.
    ctx(0).scratch[5] = 2;
    frame();
    EXPECT_EQ(g_calls.back(), "a");
    EXPECT_EQ(ctx(0).mode, 0) << "the end command stops the context";
    EXPECT_EQ(ctx(0).scratch[5], 2) << "an ending context does not yield";
}

TEST_F(bscr_interp, text_is_decoded_and_put_out_character_by_character_with_its_wait_and_key_wait_marker) {
    // 'A', a two-byte character, 0xFD (one byte), 0xFC 0x40 (two bytes), the ellipsis, then a key
    // wait with marker style 9 (taken as 1), timeout 0.
    const std::string text = std::string("A") + "\x82\xA0" + "\xFD" + "\xFC\x40" + "\x81\x63";
    install(image({{1, cat({T(text), WaitKey(0, 9), T("B"), End()})}}));
    start(0, 1);
    // Text output has to be on before the first frame, because text is decoded as the context
    // runs; the loop further down shows that without it no cell is written.
    ctx(0).flags |= bflag::kTextOn;
    frame();
    EXPECT_EQ(ctx(0).mode, 12) << "the key wait holds for the page's text first";
    msg().shown = 1;
    frame();
    // A cell's code holds the first byte in its low half, so 82 A0 reads as 0xA082 and a single
    // byte leaves the high half zero. The ellipsis 81 63 turns into three cells of 81 45, each
    // waiting 6 instead of 2. Four characters plus these three make the 7 cells.
    struct Cell {
        uint16_t code;
        uint8_t wait;
    } want[] = {{0x0041, 2}, {0xA082, 2}, {0x00FD, 2}, {0x40FC, 2}, {0x4581, 6}, {0x4581, 6}, {0x4581, 6}};
    ASSERT_EQ(msg().cell_count, 7);
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(msg().cells[i].code, want[i].code) << i;
        EXPECT_EQ(msg().cells[i].wait, want[i].wait) << i;
        EXPECT_EQ(msg().cells[i].x, 16 + 20 * i) << i;
    }
    EXPECT_EQ(ctx(0).mode, 3);
    EXPECT_EQ(ctx(0).flags >> bflag::kMarkerShift & 7, 1u);
    // The marker stands where an eighth cell would go: 16 for the left edge plus seven advances of
    // 20, which is 156.
    EXPECT_EQ(ctx(0).marker_x, 16 + 20 * 7);
    EXPECT_EQ(ctx(0).marker_y, 4);
    EXPECT_FALSE(ctx(0).flags & bflag::kPageOutput) << "the page hold cleared it";

    // Without text output, and in an open choice list outside an item, text is consumed unseen.
    for (uint64_t flags : {uint64_t{0}, bflag::kTextOn | bflag::kChoiceOpen}) {
        // The window is reset so that cells of the previous pass do not count. As no cell is put
        // out this time, there is no page to hold for, and the key wait is reached in the first
        // frame rather than the second.
        bscr_text_window_reset();
        start(0, 1);
        ctx(0).flags = flags;
        frame();
        EXPECT_EQ(msg().cell_count, 0) << flags;
        EXPECT_EQ(ctx(0).mode, 3) << flags;
    }
    // Skip and instant text show at once; the ellipsis stays one character in a choice list.
    bscr_text_window_reset();
    start(0, 1);
    ctx(0).flags = bflag::kTextOn | bflag::kChoiceOpen | bflag::kItemOpen;
    // Inside an open item the text is put out again, now as five cells: the ellipsis keeps its own
    // code, 81 63, read as 0x6381.
    frame();
    EXPECT_EQ(msg().cell_count, 5);
    EXPECT_EQ(msg().cells[4].code, 0x6381);
    bscr_text_window_reset();
    start(0, 1);
    ctx(0).flags = bflag::kTextOn | bflag::kSkip;
    frame();
    EXPECT_EQ(msg().cells[4].wait, 0);
}

// ---------------------------------------------------------------------------------------------
// The wait modes, each reached through the embedded mode table.

struct ModeCase {
    const char* name;
    uint8_t mode;
    std::function<void(BScriptContext&)> setup;
    int frames;   // steps run
    // Tells three outcomes apart. 0 means the context resumed within the step, read "Z" and
    // reached the end command; 1 means it is released but goes on only in the next frame; any
    // other value is the mode it still waits in or has moved on to.
    uint8_t want_mode;
    std::function<void(const BScriptContext&)> check;
};

TEST_F(bscr_interp, each_wait_mode_runs_through_the_mode_table) {
    // Entry 1 holds one page of text and ends; a resumed context reads "Z" and stops.
    install(image({{1, cat({T("Z"), End()})}}));
    // Marks the page as fully revealed, which a message frame would otherwise do. The waits that
    // depend on the text hold until this is set.
    const auto shown = [] { msg().shown = 1; };
    const ModeCase cases[] = {
        {"frame wait of 3 resumes on its third call", 2, [](BScriptContext& c) { c.wait_limit = 3; }, 3, 0, nullptr},
        {"frame wait yields on its first two calls", 2, [](BScriptContext& c) { c.wait_limit = 3; }, 2, 2, nullptr},
        {"key wait with timeout 5 ends in the sixth frame of its second step", 3,
         [&](BScriptContext& c) { c.wait_limit = 5; shown(); }, 7, 0, nullptr},
        {"key wait counts its timeout", 3, [&](BScriptContext& c) { c.wait_limit = 5; shown(); }, 6, 3,
         [](const BScriptContext& c) { EXPECT_EQ(c.wait_count, 5); }},
        {"key wait in skip mode clears confirm and goes on next frame", 3,
         [&](BScriptContext& c) { c.flags |= bflag::kSkip; c.sub_step = 1; shown(); }, 1, 1, nullptr},
        {"key wait in auto mode ends past the delay", 3,
         [&](BScriptContext& c) { c.flags |= bflag::kAuto; c.sub_step = 1; c.idle_frames = 181; shown(); }, 1, 0,
         nullptr},
        {"key wait in auto mode holds at the delay", 3,
         [&](BScriptContext& c) { c.flags |= bflag::kAuto; c.sub_step = 1; c.idle_frames = 180; shown(); }, 1, 3,
         nullptr},
        {"a confirm press only turns skip off", 3,
         [](BScriptContext& c) { c.flags |= bflag::kSkip; c.scratch[5] = 2; }, 1, 3,
         [](const BScriptContext& c) { EXPECT_FALSE(c.flags & bflag::kSkip); }},
        {"counted key wait counts a line once the text shows", 7, [&](BScriptContext&) { shown(); }, 1, 7,
         [](const BScriptContext& c) { EXPECT_EQ(c.flags >> bflag::kLineShift & 0xFF, 1u); }},
        {"page hold resumes when the page is shown", 12,
         [&](BScriptContext& c) { c.flags |= bflag::kPageOutput; shown(); }, 1, 0, nullptr},
        {"page hold waits for the page", 12, [](BScriptContext&) {}, 3, 12, nullptr},
        {"text clear without hold", 19, [](BScriptContext&) { msg().cell_count = 5; }, 1, 0,
         [](const BScriptContext&) { EXPECT_EQ(msg().cell_count, 1); }},
        {"text clear holds until released", 19, [](BScriptContext& c) { c.flags |= bflag::kHold; }, 2, 19, nullptr},
        {"text clear on release", 19,
         [](BScriptContext& c) { c.flags |= bflag::kHold | bflag::kHoldRelease; }, 1, 1,
         [](const BScriptContext& c) { EXPECT_FALSE(c.flags & bflag::kHoldRelease); }},
        {"fade in hands over to a 60-frame wait", 4, [](BScriptContext&) {}, 1, 2,
         [](const BScriptContext& c) {
             EXPECT_EQ(c.wait_limit, 60);
             EXPECT_EQ(engb_screen_fx.overlay_b.frames, 60);
         }},
        {"pause then fade in", 5, [](BScriptContext&) {}, 33, 2,
         [](const BScriptContext& c) {
             // The pause takes 32 steps and the fade is started on the 33rd, where the mode passes
             // on to the frame wait. The next case stops at 32 and must still find mode 5.
             EXPECT_EQ(c.wait_limit, 60);
             EXPECT_EQ(engb_screen_fx.overlay_a.frames, 60);
         }},
        {"pause of 32 frames", 5, [](BScriptContext&) {}, 32, 5, nullptr},
        {"colour clear resumes at once", 6, [](BScriptContext&) {}, 1, 0, nullptr},
        {"contexts 1..9 busy", 13, [](BScriptContext&) { ctx(4).mode = 2; }, 2, 13,
         [](const BScriptContext&) { ctx(4).mode = 0; }},
        {"contexts 1..9 idle resume next frame", 13, [](BScriptContext&) {}, 1, 1, nullptr},
        {"query waits resume", 14, [](BScriptContext&) {}, 1, 0, nullptr},
        {"query b", 15, [](BScriptContext&) {}, 1, 0, nullptr},
        {"query c", 39, [](BScriptContext&) {}, 1, 0, nullptr},
        {"the viewer idle", 16, [&](BScriptContext&) { shown(); }, 1, 0, nullptr},
        {"the viewer busy", 16, [](BScriptContext&) { ctx(8).mode = 2; }, 1, 16,
         [](const BScriptContext&) { ctx(8).mode = 0; }},
        {"answer stub answers 1", 18, [](BScriptContext&) {}, 1, 0,
         [](const BScriptContext& c) { EXPECT_EQ(c.cmp_word, 1); }},
        {"widget free", 10, [](BScriptContext& c) { c.item_arg = 2; }, 1, 0, nullptr},
        {"widget loading asks for the notice", 10,
         [](BScriptContext& c) { c.item_arg = 2; engb_widget_table.slots[2].state = 1; }, 1, 10,
         [](const BScriptContext& c) {
             // The check doubles as cleanup: the slot goes back to 0 so that later cases do not
             // see a widget still loading.
             EXPECT_TRUE(c.flags & bflag::kNotice);
             engb_widget_table.slots[2].state = 0;
         }},
        {"layers settled", 21, [](BScriptContext&) { for (auto& s : engb_layer_set.slots) s.state = 3; }, 1, 0,
         nullptr},
        {"a layer pending", 21, [](BScriptContext&) { engb_layer_set.slots[9].state = 1; }, 1, 21, nullptr},
        {"channel A idle", 40, [](BScriptContext&) {}, 1, 0, nullptr},
        {"channel A idle, second entry", 41, [](BScriptContext&) {}, 1, 0, nullptr},
        {"channel A idle, third entry", 22, [](BScriptContext&) {}, 1, 0, nullptr},
        {"channel B", 37, [](BScriptContext&) {}, 1, 0, nullptr},
        {"music", 35, [](BScriptContext&) {}, 1, 0, nullptr},
        {"music stopped resumes next frame", 38, [](BScriptContext&) {}, 1, 1, nullptr},
        {"channel A not playing", 24, [](BScriptContext&) {}, 2, 24, nullptr},
        {"back from the name entry, a 60-frame fade in from its black", 25, [](BScriptContext&) {}, 1, 2,
         [](const BScriptContext& c) {
             EXPECT_EQ(c.wait_limit, 60);
             EXPECT_EQ(engb_screen_fx.overlay_b.frames, 60);
             EXPECT_EQ(engb_screen_fx.overlay_b.to[3], 0);
         }},
        {"yield once", 26, [](BScriptContext&) {}, 1, 1, nullptr},
        {"resume", 30, [](BScriptContext&) {}, 1, 0, nullptr},
        {"text pass waits", 20, [](BScriptContext&) {}, 1, 20,
         [](const BScriptContext& c) { EXPECT_EQ(c.pos, 1) << "one text step"; }},
        {"scene fade out: 1 + 60 + 1 frames", 17, [](BScriptContext& c) { c.sub_step = 1; }, 62, 1,
         [](const BScriptContext& c) { EXPECT_TRUE(c.flags & bflag::kFastForward); }},
        {"scene fade out is not done a frame early", 17, [](BScriptContext& c) { c.sub_step = 1; }, 61, 17, nullptr},
        {"scene fade in", 17, [](BScriptContext& c) { c.sub_step = 4; }, 61, 1, nullptr},
        {"text notice once the page shows", 29, [&](BScriptContext&) { shown(); }, 1, 0, nullptr},
        {"text notice waits", 29, [](BScriptContext&) {}, 1, 29, nullptr},
    };
    for (const ModeCase& k : cases) {
        bscr_system_init();
        engb_screen_fx_clear();
        // State 3 counts as settled. The case with a pending layer leaves slot 9 at 1, so all
        // slots are set again before each case.
        for (auto& s : engb_layer_set.slots) s.state = 3;
        start(0, 1);
        BScriptContext& c = ctx(0);
        c.flags |= bflag::kTextOn;
        // The mode is written directly instead of being reached through a command, which lets each
        // handler be tested alone. It has to come after start, which expects mode 1, and before
        // setup, which adjusts counters and steps for that mode.
        c.mode = k.mode;
        k.setup(c);
        for (int f = 0; f < k.frames; f++) frame();
        EXPECT_EQ(c.mode, k.want_mode) << k.name;
        if (k.check) k.check(c);
    }
}

TEST_F(bscr_interp, the_popup_mode_asks_and_stores_the_answer) {
    install(image({{1, cat({T("Z"), End()})}}));
    // Each pass takes three steps: the first opens the popup with the context's text, the second
    // finds no answer and keeps waiting, and the third picks up the answer, closes the popup and
    // makes the context ready again.
    for (int answer : {1, 0}) {
        start(0, 1);
        ctx(0).mode = 33;
        strcpy(ctx(0).popup_text, "Sure?");
        frame();
        ASSERT_NE(bscr_popup, nullptr);
        auto* d = (BPopupData*)bscr_popup->data;
        EXPECT_STREQ(d->text_a, "Sure?");
        EXPECT_EQ(d->x, 240);
        frame();
        EXPECT_EQ(ctx(0).mode, 33) << "not answered";
        d->state = 1;
        // 7 stands for an arbitrary non-zero result. What reaches cmp_word must be 1, so the
        // answer is reduced to yes or no rather than copied.
        d->result = (int16_t)(answer ? 7 : 0);
        frame();
        EXPECT_EQ(ctx(0).cmp_word, answer);
        EXPECT_EQ(bscr_popup, nullptr);
        EXPECT_EQ(ctx(0).mode, 1);
    }
    // While another popup is open the mode closes it and opens its own next frame.
    ASSERT_TRUE(bscr_popup_open(0, 0, 0, "other", nullptr));
    start(0, 1);
    ctx(0).mode = 33;
    frame();
    EXPECT_EQ(bscr_popup, nullptr);
    frame();
    // This popup stays open at the end of the test and is closed by TearDown.
    EXPECT_NE(bscr_popup, nullptr);
}

TEST_F(bscr_interp, a_list_choice_wraps_past_nine_rows_and_stops_at_the_ends_below) {
    for (int n : {12, 5}) {
        Bytes ids;
        for (int i = 0; i < n; i++) ids = cat({ids, u16(300 + i)});
        install(image({{1, cat({ids, End()})}}));
        for (int i = 0; i < n; i++) engb_set_flag(300 + i, 1);
        start(0, 1);
        BScriptContext& c = ctx(0);
        c.mode = 28;
        // The list is read straight from the program image, so it points at the ids in front of
        // the end command. Moving pos to 2 * n, two bytes per id, steps over them; otherwise the
        // ids would be read as text once the choice is made.
        c.choice_list = bscr_context_cursor(&c);
        c.choice_count = (uint8_t)n;
        c.choice_var = 35;
        c.pos = 2 * n;
        c.scratch[12] = 2;   // previous, from the first row
        frame();
        // From the first row, twelve rows wrap round to the last, index 11, while five rows stay
        // at 0.
        EXPECT_EQ(c.choice_cursor, n > 9 ? n - 1 : 0) << n;
        EXPECT_EQ(c.choice_scroll, 0) << n;
        c.scratch[5] = 2;
        frame();
        // The variable receives the id of the chosen row, not its index: 311 for twelve rows and
        // 300 for five.
        EXPECT_EQ(engb_get_var(35), 300 + (n > 9 ? n - 1 : 0)) << n;
        EXPECT_EQ(c.mode, 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Pages and the look-ahead

TEST_F(bscr_interp, pages_begin_and_end_with_lines_fitted_to_the_largest_size_step_ahead) {
    // Page 1 of scene 101 (a counted pair group, so its pages have read marks): a line with size steps 4, then 2, an ignored 11, a 9 inside a failed
    // block; the next line after the line end has none.
    install(image({{101, cat({PageBegin(0, 8, 1), T("A"), Size(4), T("B"), Size(2), Size(11), IfVar(30, 2, 5, 0),
                             Size(9), EndIfVar(), LineEnd(1, 2), T("C"), PageEnd(), End()})}}));
    // Only the steps 4 and 2 may count for the first line. The 9 sits in a block that fails
    // because variable 30 is not 5, and taking it would push the line further down.
    start(0, 101);
    frame();
    // Origin y 8 gives 21; a line at step 4 is 36 - 20 units taller. The second line starts at the
    // step the first left on the stack, 2.
    EXPECT_EQ(msg().ref_step, 2);
    EXPECT_EQ(ctx(0).flags >> bflag::kPageShift, 1u);
    EXPECT_TRUE(engb_test_pair_flag(101, 1)) << "the first page of a scene is marked read at once";
    // Text after the line end: the line counter and the marker after sequence B (newline, fit, pen).
    EXPECT_EQ(ctx(0).mode, 7) << "the line end waits for the key";
    EXPECT_EQ(ctx(0).flags >> bflag::kLineShift & 0xFF, 1u);
    EXPECT_EQ(msg().wait_kind, 2);
    // Line 1 at 21 + 16; the newline adds the gap and the reference character's 20 at step 0, the
    // fit to step 2 another 28 - 20.
    const int32_t line2 = 21 + 16 + engb_text_line_gap + 20 + 8;
    EXPECT_EQ(msg().cells[0].y, 21 + 16);
    EXPECT_EQ(ctx(0).marker_y, line2 + 4);
    EXPECT_EQ(ctx(0).marker_x, 16);
    msg().shown = 1;
    frame();
    // Confirming releases the line wait at once, without a step in between; the text after it is
    // read in the next frame.
    bscr_context_confirm(0);
    EXPECT_EQ(ctx(0).mode, 1);
    frame();
    EXPECT_EQ(ctx(0).mode, 12) << "the page end waits for the page's text";
    msg().shown = 1;
    frame();
    EXPECT_EQ(bscr_history_count(), 1) << "pushed once after the hold";
    EXPECT_EQ(bscr_system.history.ids[0], 101);
    EXPECT_EQ(bscr_system.history.pages[0], 1);
    EXPECT_EQ(ctx(0).mode, 0) << "page end wait, text clear, then the end";

    // The look-ahead alone: it stops at the line end and never reads past it.
    install(image({{41, cat({Size(3), LineEnd(0, 4), Size(8), End()})}}));
    start(1, 41);
    // The look-ahead is given a copy of the context, so whatever it does to the position while
    // scanning does not move the real one.
    BScriptContext copy = ctx(1);
    EXPECT_EQ(bscr_text_lookahead(&copy), 3);
    // Kind 7 of the variable test is unknown to the look-ahead: the block counts as failed.
    install(image({{42, cat({IfVar(30, 7, 1, 0), Size(6), EndIfVar(), Size(1), End()})}}));
    start(1, 42);
    // The copy has to be taken again after the new start, as the old one still describes entry 41.
    // Had the block counted as passed, the result would be 6.
    copy = ctx(1);
    EXPECT_EQ(bscr_text_lookahead(&copy), 1);
}

TEST_F(bscr_interp, skip_mode_stops_at_unread_pages_unless_the_option_allows_them) {
    install(image({{102, cat({PageBegin(0, 0, 3), End()})}}));
    struct Case {
        bool read, option, want_skip;
    } cases[] = {{true, false, true}, {false, false, false}, {false, true, true}};
    for (const Case& k : cases) {
        // Clears the read mark that an earlier case set; without this the unread cases would find
        // page 3 already read.
        engb_system_bank_reset();
        if (k.read) engb_set_pair_flag(102, 3, 1);
        engb_settings->options = k.option ? 1u << 24 : 0;
        start(0, 102);
        // The first page of a scene is marked read as soon as it begins, which would make the
        // unread case look read. The count is set after the start, so the page begin takes this
        // for a later page.
        ctx(0).page_count = 1;   // not the scene's first page
        ctx(0).flags |= bflag::kSkip;
        frame();
        EXPECT_EQ((ctx(0).flags & bflag::kSkip) != 0, k.want_skip) << k.read << k.option;
    }
}

// ---------------------------------------------------------------------------------------------
// Conditional blocks

TEST_F(bscr_interp, conditional_blocks_compare_by_kind_and_failed_ones_skip_nested_blocks_whole) {
    // Kind 5 holds within b of a, ends included: for a = 10 and b = 3 that is 7 to 13, so 6 and 14
    // fail. Kind 6 is its opposite and holds at 6 but not at 10. Kind 10 ignores both values and
    // asks whether the variable is non-zero.
    struct Case {
        int kind, a, b, v;
        bool holds;
    } cases[] = {
        {5, 10, 3, 7, true},  {5, 10, 3, 13, true}, {5, 10, 3, 6, false}, {5, 10, 3, 14, false},
        {6, 10, 3, 6, true},  {6, 10, 3, 10, false}, {9, 4, 0, 5, true},   {9, 4, 0, 3, false},
        {10, 0, 0, 0, false}, {10, 0, 0, 2, true},  {0, -5, 0, -6, true}, {7, 3, 0, 3, false},
        {8, 3, 0, 4, true},   {11, 0, 0, 0, false},
    };
    for (const Case& k : cases) {
        install(image({{1, cat({IfVar(30, k.kind, k.a, k.b), T("X"), EndIfVar(), End()})}}));
        engb_set_var(30, k.v);
        bscr_text_window_reset();
        start(0, 1);
        ctx(0).flags |= bflag::kTextOn;
        frame();
        EXPECT_EQ(msg().cell_count, k.holds ? 1 : 0) << k.kind << " " << k.a << " " << k.b << " " << k.v;
    }

    // A failed outer block skips an inner block of its kind and ignores other kinds' closings.
    engb_set_var(30, 0);
    engb_set_flag(500, 1);
    install(image({{1, cat({IfVar(30, 2, 1, 0), IfVar(30, 2, 0, 0), T("A"), EndIfVar(), IfFlags({500}, {}),
                            EndIfFlags(), EndIfFlags(), T("B"), EndIfVar(), T("C"),
                            IfFlags({}, {}), T("D"), EndIfFlags(),                 // N = M = 0 holds
                            IfFlags({501, 500}, {}), T("E"), EndIfFlags(),         // the first one clear
                            IfFlags({500}, {501}), T("F"), EndIfFlags(), End()})}}));
    bscr_text_window_reset();
    start(0, 1);
    ctx(0).flags |= bflag::kTextOn;
    frame();
    // The outer test fails, since variable 30 is 0. If its inner block were not counted, the first
    // closing would end the skip and "B" would appear. After it "C" is plain text, "D" has no
    // conditions, "E" fails on clear flag 501 and "F" holds. Capital letters are used because they
    // keep their single-byte code in a cell.
    std::string out;
    for (int i = 0; i < msg().cell_count; i++) out += (char)(msg().cells[i].code & 0xFF);
    EXPECT_EQ(out, "CDF");

    // Name tests against the stored slot, the text stored inverted.
    char name[kEngbNameBytes] = "Kai";
    engb_set_name(2, name);
    // The whole name has to match: a mere beginning such as "Ka" fails, and so does an empty text.
    for (auto [text, holds] : {std::pair{"Kai", true}, std::pair{"Ka", false}, std::pair{"", false}}) {
        // The operands are the slot number, the inverted text and a closing zero. That zero is
        // stored as it is, not inverted.
        Bytes ops = cat({{2}, T(text), {0}});
        install(image({{1, cat({C(112, ops), T("y"), C(113), End()})}}));
        bscr_text_window_reset();
        start(0, 1);
        ctx(0).flags |= bflag::kTextOn;
        frame();
        EXPECT_EQ(msg().cell_count, holds ? 1 : 0) << text;
    }
}

// ---------------------------------------------------------------------------------------------
// Choices

TEST_F(bscr_interp, choice_items_carry_their_costs_and_disabled_entries) {
    // Three items: free, costing 30, and disabled; item 0's flag was chosen before.
    const Bytes items = cat({C(100), C(101, cat({u16(600), {0, 0}})), T("P"), C(103), C(101, cat({u16(601), {30, 0}})),
                             T("Q"), C(103), C(101, cat({u16(602), {0, 1}})), T("R"), C(103), C(102), End()});
    install(image({{1, items}}));
    engb_set_flag(600, 1);
    engb_set_var(8, 20);
    start(0, 1);
    // Fast-forward is set on purpose, to see that reaching the choice clears it.
    ctx(0).flags |= bflag::kTextOn | bflag::kFastForward;
    frame();
    BScriptContext& c = ctx(0);
    EXPECT_EQ(c.mode, 12) << "the end command waits for the page's text";
    msg().shown = 1;
    frame();
    EXPECT_FALSE(c.flags & bflag::kFastForward) << "a choice stops the skip to the next choice";
    EXPECT_EQ(c.mode, 8);
    EXPECT_EQ(c.item_count, 3);
    EXPECT_EQ(c.item_index, kNothingSelected);
    EXPECT_EQ(c.items[1].cost, 30);
    EXPECT_EQ(c.items[2].disabled, 1);
    EXPECT_EQ(c.items[0].x, 16);
    // Marks: 4, then 22 for a free item or the waiting 13 for a costed one, then 2; the chosen mark 14.
    std::vector<uint16_t> codes;
    for (int i = 0; i < msg().cell_count; i++) codes.push_back(msg().cells[i].code);
    // A control cell is the code times 256 plus a low byte: 0x0402 is control 4, 0x1602 is control
    // 22, while the icons 13 and 14 carry a low byte of 4. 10 is a line break. The first item has
    // 14 behind its text since its flag 600 is set, and the second has 13 in place of 22 because
    // it costs 30.
    const std::vector<uint16_t> want = {0x0402, 0x1602, 0x0202, 'P', 0x0E04, 10, 0x0402, 0x0D04, 0x0202, 'Q', 10,
                                        0x0402, 0x1602, 0x0202, 'R', 10};
    EXPECT_EQ(codes, want);

    msg().shown = 1;
    frame();
    EXPECT_EQ(c.mode, 9);
    EXPECT_EQ(engb_panel_table.b[4].effect, 7) << "the money panel shows for a costed item";
    EXPECT_EQ(engb_panel_table.b[4].entry, 20 + 10);
    // With nothing selected, next goes to the first item. It then wraps from the last to the
    // first, and previous wraps back. The disabled item can be selected; only deciding on it is
    // refused.
    struct Step {
        int dir;   // 1 next, -1 previous
        int index, style;
    } steps[] = {{1, 0, 3}, {1, 1, 6}, {1, 2, 6}, {1, 0, 3}, {-1, 2, 6}};
    for (const Step& s : steps) {
        if (s.dir > 0) bscr_choice_next(0);
        else bscr_choice_prev(0);
        frame();
        EXPECT_EQ(c.item_index, s.index);
        EXPECT_EQ(engb_panel_table.b[0].entry, s.style) << s.index;
    }
    bscr_choice_decide(0);
    EXPECT_EQ(c.mode, 9) << "disabled";
    // From item 2 this wraps to 0 and goes on to 1, with no frame between the two calls, so moving
    // the selection takes effect at once.
    bscr_choice_next(0), bscr_choice_next(0);
    bscr_choice_decide(0);
    EXPECT_EQ(c.mode, 9) << "costs more than variable 8";
    // Deciding only checks the price and notes the index in cmp_word. The 30 are taken in the next
    // step: 45 - 30 leaves 15.
    engb_set_var(8, 45);
    bscr_choice_decide(0);
    EXPECT_EQ(c.mode, 11);
    EXPECT_EQ(c.cmp_word, 1);
    frame();
    EXPECT_EQ(engb_get_var(8), 15) << "paid";
    EXPECT_EQ(c.mode, 1);
    frame();
    EXPECT_EQ(c.mode, 0) << "resumed and ended";
}

// ---------------------------------------------------------------------------------------------
// History

TEST_F(bscr_interp, the_history_ring_counts_across_its_wrap_and_drops_the_oldest) {
    BScriptHistory& h = bscr_system.history;
    h.head = 5, h.tail = 10;
    // The count is head minus tail, plus the ring size if that is negative: 5 - 10 + 16384 =
    // 16379.
    EXPECT_EQ(bscr_history_count(), 5 - 10 + 16384);
    h.head = h.tail = 0;
    // One slot always stays free, because head equal to tail means an empty ring. After 16,384
    // pushes the head is back at 0 and the tail has been pushed on to 1, which leaves 16,383
    // records.
    for (int i = 0; i < 16384; i++) bscr_history_push(i, (uint8_t)i);
    EXPECT_EQ(bscr_history_count(), 16383);
    EXPECT_EQ(h.head, 0);
    EXPECT_EQ(h.tail, 1) << "the 16,384th push drops the oldest";
}

TEST_F(bscr_interp, the_history_view_pages_back_and_forward_in_context_8) {
    // Scene 60: three pages with one letter each, each page ending in a key wait.
    auto page = [](int n, const char* t) { return cat({PageBegin(0, 0, n), T(t), WaitKey(0, 1), PageEnd()}); };
    install(image({{60, cat({page(1, "A"), page(2, "BB"), page(3, "CCC"), End()})}}));
    start(0, 60);
    // Read the first two pages to their end and stop inside the third at its key wait.
    for (int f = 0; f < 12 && !(ctx(0).mode == 3 && bscr_system.history.cur_page == 3); f++) {
        // Each round shows the page, confirms and steps. A wait reached in one round is confirmed
        // in the next, and the loop condition is tested first, so the key wait of page 3 stays
        // unconfirmed. The limit of 12 keeps a stuck script from hanging the test.
        msg().shown = 1;
        bscr_context_confirm(0);
        frame();
    }
    ASSERT_EQ(ctx(0).mode, 3);
    // A page is recorded when it ends, so the third, still waiting for its key, is not in the
    // history yet.
    ASSERT_EQ(bscr_history_count(), 2);
    // Kept to show at the end that browsing and the replay of the current page leave the story's
    // own position where it was.
    const int32_t read_to = ctx(0).pos;

    // Collects the visible characters only: the low byte has to be above 0x20, which drops control
    // cells, line breaks and spaces.
    auto letters = [] {
        std::string s;
        for (int i = 0; i < msg().cell_count; i++)
            if ((msg().cells[i].code & 0xFF) > 0x20) s += (char)(msg().cells[i].code & 0xFF);
        return s;
    };
    // The replay pauses a frame at each key wait; browsing starts once the page is shown.
    auto browse = [&] {
        // Steps context 0 alone, which carries the replay in context 8 along with it. Five frames
        // are more than enough for one page with a single key wait.
        for (int f = 0; f < 5 && ctx(0).sub_step != 1; f++) frame();
        EXPECT_EQ(ctx(0).sub_step, 1) << "browsing";
    };
    ASSERT_EQ(bscr_history_open(0), 1);
    browse();
    EXPECT_EQ(letters(), "BB") << "the newest record";
    EXPECT_EQ(ctx(8).mode, 0) << "the viewer is never stepped";
    EXPECT_EQ(bscr_history_older(0), 1);
    browse();
    EXPECT_EQ(letters(), "A");
    EXPECT_EQ(bscr_history_older(0), 0) << "already at the oldest";
    EXPECT_EQ(bscr_history_newer(0), 1);
    browse();
    EXPECT_EQ(letters(), "BB");
    // Going forward from the newest record does not fail but leaves the view. This still takes
    // frames, since the current page has to be replayed first, so the loop below steps until mode
    // 31 is over.
    EXPECT_EQ(bscr_history_newer(0), 1) << "closes the view";
    for (int f = 0; f < 5 && ctx(0).mode == 31; f++) frame();
    EXPECT_EQ(letters(), "CCC") << "the page on screen, replayed as far as it was read";
    EXPECT_EQ(ctx(0).mode, 3) << "context 0 goes on waiting for its key";
    EXPECT_EQ(ctx(0).pos, read_to);
    EXPECT_EQ(bscr_history_count(), 2) << "pages shown in the view are not recorded again";
}

TEST_F(bscr_interp, fast_forward_ends_waits_at_once) {
    // A page read before, so that the skip to the next choice goes on over it.
    install(image({{103, cat({PageBegin(0, 0, 1), T("x"), WaitFrames(60), WaitKey(0, 1), T("y"), LineEnd(1, 1),
                              C(12), PageEnd(), End()})}}));
    for (uint64_t bit : {bflag::kLoadForward, bflag::kFastForward}) {
        engb_set_pair_flag(103, 1, 1);
        start(0, 103);
        ctx(0).flags |= bit;
        engb_set_var(33, 99);
        int frames = 0;
        // The limit of 10 ends the loop if a wait is not skipped; without fast-forward the
        // 60-frame wait alone would exceed it.
        while (ctx(0).mode && frames < 10) {
            frame();
            frames++;
        }
        EXPECT_EQ(ctx(0).mode, 0) << bit;
        EXPECT_LE(frames, 2) << "the page end's own wait is the only frame taken";
        EXPECT_EQ(msg().cells[0].wait, 0) << "characters get no wait";
    }
    // A frame wait of 60 in skip mode waits one frame; with skip blocked the whole 60.
    for (auto [flags, want] : {std::pair{bflag::kSkip, 1}, std::pair{bflag::kSkip | bflag::kSkipBlocked, 60}}) {
        install(image({{2, cat({WaitFrames(60), End()})}}));
        start(0, 2);
        ctx(0).flags |= flags;
        frame();
        EXPECT_EQ(ctx(0).wait_limit, want);
    }
}

// ---------------------------------------------------------------------------------------------
// The message buffer

TEST_F(bscr_interp, the_message_buffer_reveals_its_cells_one_by_one) {
    bscr_msg_reset();
    engb_part_msg_add_char('K', 0, 0);
    engb_part_msg_add_char('L', 0, 3);
    engb_part_msg_add_char('M', 0, 0);
    // Mode 1 counts the waiting cell down 3, 2, 1 and shows what follows on the fourth frame.
    const size_t want[] = {2, 2, 2, 3};
    // "L" is drawn while it waits: its wait of 3 holds back what follows, not the cell itself.
    // shown becomes 1 only in the frame that also draws "M".
    for (int f = 0; f < 4; f++) {
        EXPECT_EQ(drawn(1), want[f]) << f;
        EXPECT_EQ(msg().shown, f == 3 ? 1 : 0) << f;
    }
    // Any other mode holds the text at the waiting cell.
    msg().cells[1].wait = 3;
    // The wait had run down to 0 and was set to 3 again for this part. shown falls back to 0 with
    // it, so it is worked out afresh in each message frame.
    for (int f = 0; f < 5; f++) EXPECT_EQ(drawn(2), 2u);
    EXPECT_EQ(msg().cells[1].wait, 3);
    EXPECT_EQ(msg().shown, 0);

    // Single digits and small letters become full-width; other single bytes stay.
    bscr_msg_reset();
    for (char ch : {'7', 'q', 'Q', '#'}) engb_part_msg_add_char((uint8_t)ch, 0, 0);
    // These are the Shift-JIS full-width forms, with the lead byte 0x82 in the low half. Digits
    // begin at 82 4F, so '7' is 82 56; small letters begin at 82 81, so 'q', the 17th, is 82 91.
    EXPECT_EQ(msg().cells[0].code, 0x5682);
    EXPECT_EQ(msg().cells[1].code, 0x9182);
    EXPECT_EQ(msg().cells[2].code, 'Q');
    EXPECT_EQ(msg().cells[3].code, '#');
    // Icon 13 sits 16 right of and below the pen and moves it 22.
    const int16_t pen = msg().pen_x;
    engb_part_msg_add_icon(13, 0, 0);
    EXPECT_EQ(msg().cells[4].x, pen + 16);
    EXPECT_EQ(msg().cells[4].y, 16);
    EXPECT_EQ(msg().pen_x, pen + 22);
    // The 681st cell is refused.
    bscr_msg_reset();
    // Spaces take up cells like characters do, so this fills the buffer exactly; a refused cell
    // must leave the count unchanged.
    for (int i = 0; i < kMessageCells; i++) ASSERT_TRUE(engb_part_msg_add_space(1));
    EXPECT_FALSE(engb_part_msg_add_char('a', 0, 0));
    EXPECT_EQ(msg().cell_count, kMessageCells);
}

TEST_F(bscr_interp, a_ruby_spreads_over_its_base_cells_when_it_fits) {
    // Four two-byte ruby characters measure 4 x 12 units at step -4 (60 %).
    const char ruby[] = "\x82\xA0\x82\xA0\x82\xA0\x82\xA0";
    for (auto [cells, pitch] : {std::pair{12, 60}, std::pair{2, 0}}) {
        bscr_msg_reset();
        engb_part_ruby_begin(ruby);
        for (int i = 0; i < cells; i++) engb_part_msg_add_char(0x82, 0xA0, 1);
        EXPECT_EQ(engb_part_ruby_end(), 0);
        EXPECT_EQ(msg().rubies[0].base_width, 20 * cells);
        // Twelve base cells are 12 * 20 = 240 units wide, and four ruby characters spread over
        // them get 60 each. Two cells give only 40, less than the 48 the ruby needs, so it is not
        // spread and the pitch is 0. The speed is base cells per ruby character: 3 and 0.5.
        EXPECT_EQ(msg().rubies[0].pitch, pitch) << cells;
        EXPECT_FLOAT_EQ(msg().rubies[0].speed, cells / 4.0f);
    }
    // Closing a ruby a second time still returns 0. Only after the reset, when the buffer has no
    // ruby at all, does it return -1.
    EXPECT_EQ(engb_part_ruby_end(), 0);
    bscr_msg_reset();
    EXPECT_EQ(engb_part_ruby_end(), -1) << "no ruby open";
}

TEST_F(bscr_interp, the_key_wait_draws_its_pulsing_marker_and_the_choice_its_pointer) {
    const P1Data& d = p1_embedded_data;
    install(image({{1, cat({T("Z"), End()})}}));
    for (int style : {1, 3}) {
        g_sprites.clear();
        start(0, 1);
        BScriptContext& c = ctx(0);
        c.mode = 3;
        // Goes straight to the step that waits for the key and draws the marker, so each of the
        // two frames below queues one sprite.
        c.sub_step = 1;
        bscr_set_bits(&c, bflag::kMarkerShift, 7, (uint64_t)style);
        c.marker_x = 100, c.marker_y = 50;
        frame();
        frame();
        ASSERT_EQ(g_sprites.size(), 2u);
        const EngbRect& src = d.end_marker_sources[style == 3];
        // From here to the end of the loop body this name hides the start() helper, which is why
        // the context is started further up.
        const uint8_t start = d.end_marker_pulses[style == 3][0], step = d.end_marker_pulses[style == 3][1];
        for (int k = 0; k < 2; k++) {
            const Sprite& m = g_sprites[k];
            EXPECT_EQ(m.x, 100);
            EXPECT_EQ(m.y, 50);
            EXPECT_EQ(m.z, 15000);
            EXPECT_EQ(m.w, 30);
            EXPECT_EQ(m.left, src.left);
            EXPECT_EQ(m.bottom, src.bottom);
            EXPECT_EQ(m.alpha, start + k * step) << "the pulse rises from its start";
        }
        // The same counter that auto mode compares with its delay of 180 goes up by one in each
        // waiting frame.
        EXPECT_EQ(c.idle_frames, 2);
    }
    // The pointer ends at x: 21 x 19 at size 100.
    g_sprites.clear();
    bscr_draw_handle_sprite_a(200, 40, 15000, 100, d.pointer_colour);
    ASSERT_EQ(g_sprites.size(), 1u);
    // The x passed in is the pointer's right edge: 200 - 21 = 179.
    EXPECT_EQ(g_sprites[0].x, 179);
    EXPECT_EQ(g_sprites[0].w, 21);
    EXPECT_EQ(g_sprites[0].h, 19);
}

TEST_F(bscr_interp, text_controls_place_the_origin_and_wait_by_skip_and_instant_text) {
    bscr_text_set_origin_y(8);
    EXPECT_EQ(msg().pen_y, 21);
    bscr_text_set_origin_y(-8);
    EXPECT_EQ(msg().pen_y, 11);
    bscr_text_set_origin_x(30);
    EXPECT_EQ(msg().pen_x, 46);
    // Skip gives a wait of 1 and instant text none, whatever char_wait says. With skip blocked the
    // flag has no effect and char_wait counts again, as it does without flags.
    struct Case {
        uint64_t flags;
        uint16_t char_wait;
        uint8_t want;
    } cases[] = {{bflag::kSkip, 0, 1}, {bflag::kInstant, 5, 0}, {bflag::kSkip | bflag::kSkipBlocked, 5, 5}, {0, 3, 3}};
    for (const Case& k : cases) {
        bscr_msg_reset();
        BScriptContext& c = ctx(0);
        c.flags = k.flags;
        c.char_wait = k.char_wait;
        bscr_text_control_wait(&c, 13, 0);
        EXPECT_EQ(msg().cells[0].wait, k.want) << k.flags;
        EXPECT_EQ(c.flags, k.flags) << "flags stay";
    }
    // In window 1 controls fill adjacent grid cells and a line break starts the next row.
    BScriptContext& c = ctx(0);
    c.flags = 0;
    // The window number sits in a bit field of the flags, which were zeroed just before. Window 1
    // sends controls to the choice menu's grid instead of the message buffer.
    bscr_set_bits(&c, bflag::kWindowShift, 3, 1);
    for (int code : {4, 22, 2}) bscr_text_control(&c, code);
    bscr_text_newline(&c);
    bscr_text_control(&c, 9);
    // Grid cells use the same coding as message cells, code times 256 plus 2. The three controls
    // fill columns 0 to 2 of row 0, and after the line break the next one starts row 1 at column
    // 0.
    EXPECT_EQ(bscr_choice_menu.cells[0][0], 4 * 256 + 2);
    EXPECT_EQ(bscr_choice_menu.cells[0][2], 2 * 256 + 2);
    EXPECT_EQ(bscr_choice_menu.cells[1][0], 9 * 256 + 2);
    // A text colour command converts its copy: (64, 128, 200, 0) sets (128, 255, 200, 0).
    const uint8_t colour[4] = {64, 128, 200, 0};
    bscr_text_set_colour(colour, 0);
    EXPECT_EQ(msg().colour.current[0], 128);
    EXPECT_EQ(msg().colour.current[1], 255);
    EXPECT_EQ(msg().colour.current[2], 200);
    EXPECT_EQ(colour[0], 64);
}

TEST_F(bscr_interp, the_script_tools_assemble_engine_bs_commands_by_their_names) {
    const std::string src =
        "entry 5\n"
        "  page 16 -8 2 1\n"
        "  \"Hi\"\n"
        "  if_var r1 2 -3 7\n"
        "  if_name 4 \"Kai\"\n"
        "  if_flags 1 0 f4 01\n"
        "  line 1 3\n"
        "  key 30 2\n"
        "  size -1 3\n"
        "  end\n";
    std::string img, err;
    ASSERT_TRUE(script_assemble(script_dialect_p1(), src, &img, &err)) << err;
    const Bytes want = image({{5, cat({PageBegin(16, -8, 2, 1), T("Hi"), IfVar(202, 2, -3, 7), C(112, cat({{4}, T("Kai"), {0}})),
                                        IfFlags({500}, {}), LineEnd(1, 3), WaitKey(30, 2), C(205, {0xFF, 3}), End()})}});
    // Comparing with an image built by the helpers above checks operand widths, signs and
    // inversion byte by byte. The raw operands "1 0 f4 01" are the counts followed by flag 500,
    // low byte first.
    EXPECT_EQ(Bytes(img.begin(), img.end()), want);
    std::string text, again;
    ASSERT_TRUE(script_disassemble(script_dialect_p1(), img, &text, &err)) << err;
    // The disassembled text need not look like the source, so the round trip is judged by
    // assembling it again and comparing the bytes.
    ASSERT_TRUE(script_assemble(script_dialect_p1(), text, &again, &err)) << err << "\n" << text;
    EXPECT_EQ(again, img);
}

TEST(bscr_interp_random, draws_mix_three_terms_and_every_call_advances) {
    // Runs without the fixture, so it has to zero the generator itself; the numbers below depend
    // on that state.
    engb_random = {};
    // Terms 0 and 2 redrawn: 57377 and 57377 * 877 + 57377.
    EXPECT_EQ(engb_part_random(1000), (57377u + 50377006u) % 1000u);
    EXPECT_EQ(engb_random.phase, 1u);
    const uint64_t state = engb_random.state;
    // A range of 0 has to return 0 rather than divide by it, yet the generator moves on as usual,
    // so that the sequence does not depend on the ranges asked for.
    EXPECT_EQ(engb_part_random(0), 0u);
    EXPECT_EQ(engb_random.state, (state * 877 + 57377) * 877 + 57377) << "n = 0 still draws twice";
    for (int i = 0; i < 5; i++) EXPECT_EQ(engb_part_random(1), 0u);

    struct Count {
        const char* s;
        int want;
    } counts[] = {{"AB-12", 8}, {"C1AB", 2}, {"AB C", 3}, {"", 0}};
    for (const Count& c : counts) EXPECT_EQ(engb_part_text_cell_count(c.s), c.want) << c.s;
    struct Near {
        float f;
        int want;
    } nears[] = {{2.5f, 3}, {2.49f, 2}, {-2.5f, -3}, {-0.4f, 0}, {1e10f, INT32_MAX}};
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. A value too large for the
    // result is held at INT32_MAX.
    for (const Near& n : nears) EXPECT_EQ(engb_part_nearest_int(n.f), n.want) << n.f;
}

// ---------------------------------------------------------------------------------------------
// Broken scripts

TEST_F(bscr_interp, a_broken_script_stops_only_its_own_context_with_a_line_naming_entry_and_offset) {
    const Bytes good = cat({T("OK"), End()});
    // run is given only where the broken page is reached some other way than a plain start; it
    // then has to bring context 3 into play itself.
    struct Case {
        const char* name;
        Bytes code;   // entry 9's code; the image ends with it
        std::function<void()> run;
    } cases[] = {
        {"a length of 0", {0xFF, 0, 2, 0}, nullptr},
        {"a length past the image", {0xFF, 60, 2, 0}, nullptr},
        {"a header cut by the image's end", cat({T("a"), {0xFF, 8}}), nullptr},
        {"a two-byte character at the end", {(uint8_t)~0x82}, nullptr},
        {"no end command", T("abc"), nullptr},
        {"a conditional shorter than its operands", C(106, {3, 3, 0, 0}), nullptr},
        {"a block without its closing command", cat({IfVar(30, 2, 1, 0), T("abc")}), nullptr},
        {"a frame wait without its count", C(11), nullptr},
        {"an endless jump to itself", Goto(9), nullptr},
        {"a checkpoint seek past the image", cat({PageBegin(0, 0, 1), T("x")}),
         [] { bscr_context_start_at_checkpoint(3, 9, 5); }},
        {"a history page past the image", cat({PageBegin(0, 0, 1), T("x")}),
         [] {
             bscr_history_push(9, 1);
             bscr_history_open(3);
         }},
    };
    for (const Case& k : cases) {
        // The broken entry comes second so that its code ends with the image, and reading on runs
        // past the end instead of into valid bytes.
        install(image({{1, good}, {9, k.code}}));
        bscr_system_init();
        start(0, 1);
        ctx(0).flags |= bflag::kTextOn;
        if (k.run) k.run();
        else start(3, 9);
        testing::internal::CaptureStderr();
        // The two contexts take turns, so the good one has to finish even though the other breaks
        // down between its steps. The jump to itself would keep the first step from ever returning
        // if a context were not stopped for it.
        for (int f = 0; f < 4; f++) {
            frame(0);
            frame(3);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ctx(0).mode, 0) << k.name << ": the good context ran to its end";
        EXPECT_EQ(msg().cells[0].code, 'O') << k.name;
        EXPECT_EQ(msg().cells[1].code, 'K') << k.name;
        // Mode 1 would mean the context is still trying to run; it has to be stopped or in mode
        // 27.
        EXPECT_EQ(ctx(3).mode == 0 || ctx(3).mode == 27, true) << k.name;
        if (!k.run) {
            EXPECT_NE(log.find("script context 3, entry 9, offset"), std::string::npos) << k.name << "\n" << log;
        }
    }
    // An entry table longer than its image, and an entry outside it, are refused.
    for (const Bytes& img : {cat({u32(0), u32(1000), u32(9), u32(16)}), cat({u32(0), u32(1), u32(9), u32(400)})}) {
        install(img);
        // Started directly, since the helper would fail on a context that does not reach mode 1.
        // Both images are 16 bytes long, so the offsets 16 and 400 lie at or beyond their end.
        bscr_context_start(3, 9, 0);
        EXPECT_EQ(ctx(3).mode, 0);
    }
}

// An entry count that does not fit the image, negative or too large, gets its line at each look-up,
// and the entries the image holds are found as with the right count: the story runs as before.
TEST_F(bscr_interp, an_entry_count_that_does_not_fit_is_logged_and_the_entries_are_still_found) {
    const Bytes right = image({{1, cat({T("OK"), End()})}, {9, cat({T("x"), End()})}});
    // That is 24 for the first entry and, after two text bytes and a four-byte end command, 30 for
    // the second.
    const uint32_t at1 = 8 + 2 * 8, at9 = at1 + 2 + 4;   // after the table, after entry 1's code
    // The first count is the right one and acts as the control case: it must log nothing. The
    // others are negative or claim a table longer than the image.
    for (const int64_t count : {2ll, -1ll, -6ll, (long long)INT32_MIN, 1000ll, (long long)INT32_MAX}) {
        SCOPED_TRACE(count);
        Bytes img = right;
        const Bytes c = u32(count);
        // Overwrites bytes 4 to 7, the entry count, and leaves the table and the code as they
        // were.
        std::copy(c.begin(), c.end(), img.begin() + 4);
        install(img);
        bscr_system_init();
        testing::internal::CaptureStderr();
        EXPECT_EQ(bscr_find_entry(1), at1);
        EXPECT_EQ(bscr_find_entry(9), at9);
        EXPECT_EQ(bscr_find_entry(5), 0u) << "an id the image does not hold";
        start(0, 1);
        ctx(0).flags |= bflag::kTextOn;
        for (int f = 0; f < 4; f++) frame(0);
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string line = "engb: the script program's " + std::to_string(count) +
                                 " entries do not fit in its " + std::to_string(img.size()) + " bytes\n";
        // Four look-ups are made: the three direct ones and the one inside start. The frames that
        // follow add no line, so the running script does not search the table again.
        EXPECT_EQ(count_of(log, line), count == 2 ? 0 : 4) << log;
        EXPECT_EQ(count_of(log, "engb:"), count == 2 ? 0 : 4) << "no other line\n" << log;
        EXPECT_EQ(ctx(0).mode, 0) << "entry 1 ran to its end";
        EXPECT_EQ(msg().cells[0].code, 'O');
        EXPECT_EQ(msg().cells[1].code, 'K');
    }
}

}  // namespace
