// Software keyboard: filters, UTF conversions, and ShowKeyboard answered through
// QUIL_SWKBD_ANSWER and through the window's QUIL_SWKBD_TEST path (which never waits for a person).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "runtime/services/swkbd.h"
#include "tests/common/test_util.h"

// The fixed underlying type makes the enum usable without its enumerators, so a text can be
// requested by a cast number. Both declarations stand outside the unnamed namespace so that they
// refer to the program's own ui_text.
enum UiTextId : int;
const char* ui_text(UiTextId id);

namespace {

[[maybe_unused]] const auto* g_env = add_guest_env();

using U16 = std::u16string;

// Takes the length explicitly, since the converted buffers in these tests are not read up to a
// terminator.
U16 units(const uint16_t* p, size_t n) { return U16((const char16_t*)p, n); }

// The limit counts UTF-16 units and never splits a surrogate pair. With a limit of 3, two single
// units leave room for one more, so the horse is dropped whole; one unit followed by the pair fits
// exactly. Control characters go even when no key is disabled, and digits mode keeps digits alone.
TEST(Swkbd, CleanFiltersAndLimits) {
    struct Case {
        U16 in;
        size_t max;
        uint32_t disabled;
        int digits;
        U16 want;
    } cases[] = {
        {u"a b@c", 500, KB_NO_SPACE | KB_NO_AT, 0, u"abc"},
        {u"a%b/c\\d", 500, KB_NO_PERCENT | KB_NO_SLASH | KB_NO_BACKSLASH, 0, u"abcd"},
        {u"a1b2", 500, KB_NO_DIGITS, 0, u"ab"},
        {u"1 2a3", 500, 0, 1, u"123"},
        {u"x\ty\x7f\x1fz", 500, 0, 0, u"xyz"},
        {u"abcdef", 3, 0, 0, u"abc"},
        {u"小马🐴", 3, 0, 0, u"小马"},   // the pair does not fit whole
        {u"小🐴马", 3, 0, 0, u"小🐴"},
        {u"1🐴2", 500, 0, 1, u"12"},    // a pair is no digit
        {u"@@@", 2, KB_NO_AT, 0, u""},
    };
    for (const Case& k : cases) {
        std::vector<uint16_t> t(k.in.begin(), k.in.end());
        // The text is filtered in place. The return value is the new length, and only that many
        // units of the buffer are compared.
        size_t n = clean(t.data(), t.size(), k.max, k.disabled, k.digits);
        EXPECT_EQ(units(t.data(), n), k.want);
    }
    EXPECT_EQ(swkbd_allowed('@', KB_NO_AT, 0), 0);
    EXPECT_EQ(swkbd_allowed('@', KB_NO_SPACE, 0), 1);
    // The check takes a whole code point, not a surrogate half, so the horse is passed as 0x1F434.
    EXPECT_EQ(swkbd_allowed(0x1F434, 0, 0), 1);
    EXPECT_EQ(swkbd_allowed(0x1F434, 0, 1), 0);
    EXPECT_EQ(swkbd_allowed('7', KB_NO_DIGITS, 0), 0);
}

// The capacity counts UTF-16 units with none set aside for a terminator: "abc" with room for 2
// gives "ab". A malformed sequence turns into one U+FFFD, and a valid character after it survives.
// Some literals are split before the "a" because it would otherwise be read as another hex digit
// of the escape.
TEST(Swkbd, Utf8ToUtf16) {
    struct Case {
        const char* in;
        size_t cap;
        U16 want;
    } cases[] = {
        {"aé小", 10, u"aé小"},
        {"\xF0\x9F\x90\xB4", 10, u"\U0001F434"},
        {"\xFF", 10, u"\uFFFD"},
        {"\x80" "a", 10, u"\uFFFDa"},
        {"\xC3", 10, u"\uFFFD"},
        {"\xE5\xB0" "a", 10, u"\uFFFDa"},     // lead and valid continuation consumed
        {"\xED\xA0\x80", 10, u"\uFFFD"},      // a surrogate code point
        {"\xF4\x90\x80\x80", 10, u"\uFFFD"},  // above U+10FFFF
        {"ab\xF0\x9F\x90\xB4", 3, u"ab"},     // the pair does not fit
        {"abc", 2, u"ab"},
    };
    for (const Case& k : cases) {
        uint16_t out[16];
        size_t n = swkbd_utf8_to_utf16(k.in, out, k.cap);
        EXPECT_EQ(units(out, n), k.want) << k.in;
    }
}

// Here the capacity counts bytes and includes the terminator, so "ab" in 2 bytes gives "a", and 1
// byte holds just the terminator. Each unpaired surrogate becomes the three bytes of U+FFFD.
TEST(Swkbd, Utf16ToUtf8) {
    struct Case {
        U16 in;
        size_t cap;
        std::string want;
    } cases[] = {
        {u"aé小\U0001F434", 32, "aé小\xF0\x9F\x90\xB4"},
        {U16(1, (char16_t)0xD83D), 32, "\xEF\xBF\xBD"},
        {U16(1, (char16_t)0xDC34) + u"a", 32, "\xEF\xBF\xBD" "a"},
        {u"ab", 2, "a"},
        {u"a小", 4, "a"},    // 1 + 3 bytes leave no room for the terminator
        {u"a小", 5, "a小"},
        {u"ab", 1, ""},
    };
    for (const Case& k : cases) {
        std::vector<uint16_t> t(k.in.begin(), k.in.end());
        char out[64];
        // The fill makes the check of out[n] prove that the terminator was written.
        memset(out, 0x55, sizeof out);
        size_t n = swkbd_utf16_to_utf8(t.data(), t.size(), out, k.cap);
        EXPECT_EQ(std::string(out, n), k.want);
        EXPECT_EQ(out[n], 0);
    }
    char untouched = 0x55;
    uint16_t a = 'a';
    // With a capacity of 0 there is no room even for the terminator, so the byte must stay as it
    // was.
    EXPECT_EQ(swkbd_utf16_to_utf8(&a, 1, &untouched, 0), 0u);
    EXPECT_EQ(untouched, 0x55);
}

// The game's argument block, work buffer and output string in guest memory.
class SwkbdShow : public ::testing::Test {
protected:
    uint64_t arg = 0, work = 0, str = 0, out = 0;
    // In bytes. The longest answer tested, 500 UTF-16 units and a terminator, needs 1002 of them.
    static constexpr size_t kOut = 2004;

    // Clears both variables so that settings in the tester's own environment cannot answer for a
    // test. It also gives out new blocks and a zeroed argument, which is why the table test below
    // calls it again before each case.
    void SetUp() override {
        unsetenv("QUIL_SWKBD_ANSWER");
        unsetenv("QUIL_SWKBD_TEST");
        arg = mem_kernel_alloc(KB_ARG_BYTES, 16);
        work = mem_kernel_alloc(4096, 16);
        str = mem_kernel_alloc(16, 16);
        out = mem_kernel_alloc(kOut, 16);
        memset((void*)arg, 0, KB_ARG_BYTES);
        set(KB_MAX_LEN, 9);
        set(KB_DISABLED, 0x2C);
    }
    void TearDown() override {
        unsetenv("QUIL_SWKBD_ANSWER");
        unsetenv("QUIL_SWKBD_TEST");
    }

    void set(uint32_t off, uint32_t v) { memcpy((void*)(arg + off), &v, 4); }
    // Writes no terminator; the text ends because SetUp has zeroed the argument block.
    void text(uint32_t off, const U16& t) { memcpy((void*)(arg + off), t.data(), t.size() * 2); }
    // Places the text 64 bytes into the work buffer and describes it by byte offset and unit
    // count. The size is only what the argument claims, so a test can declare a buffer that is too
    // short for the text.
    void initial(const U16& t, uint64_t size = 4096) {
        memcpy((void*)(work + 64), t.data(), t.size() * 2);
        set(KB_INIT_OFF, 64);
        set(KB_INIT_LEN, (uint32_t)t.size());
        memcpy((void*)(arg + KB_WORK), &work, 8);
        memcpy((void*)(arg + KB_WORK_SIZE), &size, 8);
    }

    // Makes one keyboard call: the string block holds the output address and its size in bytes,
    // and x0 and x1 point to it and to the argument. A null answer leaves the variable as it is.
    // The output is filled with 0x55 first, so bytes the call does not write can be recognised.
    uint32_t show(const char* answer, uint64_t size = kOut) {
        if (answer) setenv("QUIL_SWKBD_ANSWER", answer, 1);
        uint64_t s[2] = {out, size};
        memcpy((void*)str, s, 16);
        memset((void*)out, 0x55, kOut);
        Cpu c{};
        c.x[0] = str;
        c.x[1] = arg;
        c.x[30] = 0x7000001234;
        swkbd_show_keyboard(&c);
        return (uint32_t)c.x[0];
    }
    // Reads up to a terminator, so it may be used only after a call that had room to write one.
    U16 utf16() { return U16((const char16_t*)out); }
    std::string utf8() { return std::string((const char*)out); }
};

// A maximum of 0 does not mean an empty text, and 1000 is cut to 500 units. A minimum above the
// maximum is lowered to it: with 10 and 20, ten digits pass and nine are cancelled. An answer that
// is too short counts as cancelled and leaves an empty string. The game's initial text goes
// through the key filter too, so "T@msu" becomes "Tmsu" when @ is disabled.
TEST_F(SwkbdShow, AnswersFromTheSetting) {
    // The expected fallback is taken from the text table, so the case follows the table if its
    // wording changes.
    const U16 dflt = [] {
        uint16_t t[64];
        size_t n = swkbd_utf8_to_utf16(ui_text((UiTextId)2), t, 64);
        return units(t, n);
    }();
    static const std::string a600(600, 'a');
    struct Case {
        int type, max, min;
        uint32_t disabled;
        const char16_t* game_initial;
        const char* answer;
        U16 want;
        uint32_t result;
    } cases[] = {
        {0, 9, 0, 0x2C, nullptr, "Belor", u"Belor", 0},
        {0, 9, 0, 0x2C, nullptr, "ABCDEFGHIJKL", u"ABCDEFGHI", 0},
        {0, 9, 0, 0x2C, nullptr, "a@b%c\\d e/f", u"abcd e/f", 0},
        {0, 9, 0, 0x2C, nullptr, "<cancel>", u"", SWKBD_CANCELED},
        {0, 9, 0, 0x2C, nullptr, "<initial>", dflt, 0},
        {0, 0, 0, 0, u"Tamsu", "<initial>", u"Tamsu", 0},
        {0, 0, 0, 0, u"T@msu", "<initial>", u"T@msu", 0},
        {0, 0, 0, KB_NO_AT, u"T@msu", "<initial>", u"Tmsu", 0},
        {0, 3, 0, 0, nullptr, "小马🐴", u"小马", 0},
        {1, 0, 0, 0, nullptr, "a1b2c3", u"123", 0},
        {0, 9, 3, 0, nullptr, "ab", u"", SWKBD_CANCELED},
        {0, 0, 0, KB_NO_SPACE | KB_NO_AT, nullptr, "a b@c", u"abc", 0},
        {0, 1000, 0, 0, nullptr, a600.c_str(), U16(500, u'a'), 0},
        {0, 10, 20, 0, nullptr, "0123456789", u"0123456789", 0},
        {0, 10, 20, 0, nullptr, "012345678", u"", SWKBD_CANCELED},
        {0, 9, -3, 0, nullptr, "x", u"x", 0},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& k = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        // Starts over with fresh blocks, so the initial text and the answer of the previous case
        // cannot reach this one.
        SetUp();
        set(KB_TYPE, (uint32_t)k.type);
        set(KB_MAX_LEN, (uint32_t)k.max);
        set(KB_MIN_LEN, (uint32_t)k.min);
        set(KB_DISABLED, k.disabled);
        if (k.game_initial) initial(k.game_initial);
        EXPECT_EQ(show(k.answer), k.result);
        EXPECT_EQ(utf16(), k.want);
    }
}

TEST_F(SwkbdShow, InitialTextOutsideTheWorkBufferIsNotTaken) {
    // The text ends at byte 64 + 10 = 74, while the declared size is 73. The call still succeeds,
    // but starts from the default text.
    initial(u"Tamsu", 64 + 9);   // one byte short of the five units
    testing::internal::CaptureStderr();
    EXPECT_EQ(show("<initial>"), 0u);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(utf16(), u"Tamsu");
    EXPECT_NE(log.find("default start"), std::string::npos) << log;
    uint64_t unmapped = HOSTFN_BASE;
    initial(u"Tamsu");
    // Must come after initial(), which writes the valid buffer address. The declared size is fine
    // this time, so it is the address that has to be rejected, without reading from it.
    memcpy((void*)(arg + KB_WORK), &unmapped, 8);
    EXPECT_EQ(show("<initial>"), 0u);
    EXPECT_NE(utf16(), u"Tamsu");
}

TEST_F(SwkbdShow, OutputEncodingsAndSmallBuffers) {
    set(KB_DISABLED, 0);
    set(KB_UTF8, 1);
    EXPECT_EQ(show("小马Ab"), 0u);
    EXPECT_EQ(utf8(), "小马Ab");
    // Three bytes for the first character and one for the terminator fill the 4 bytes, so the "a"
    // is dropped.
    EXPECT_EQ(show("小a", 4), 0u);
    EXPECT_EQ(utf8(), "小");
    set(KB_UTF8, 0);
    // 8 bytes: three units and the terminator; nothing beyond them is touched.
    EXPECT_EQ(show("abcdef", 8), 0u);
    EXPECT_EQ(utf16(), u"abc");
    EXPECT_EQ(((uint8_t*)out)[8], 0x55);
    // Two units and the terminator leave one unit free, too little for the pair, so neither half
    // is written.
    EXPECT_EQ(show("ab🐴", 8), 0u);
    EXPECT_EQ(utf16(), u"ab");
    EXPECT_EQ(show("abc", 1), 0u);
    EXPECT_EQ(((uint8_t*)out)[0], 0x55);   // no room for one unit
}

// The logged range 0-9 and the key mask come from SetUp's values. Once a header is set, it takes
// the guide text's place in the line. Reading the captured output also ends the capture, so each
// call needs a new one started before it.
TEST_F(SwkbdShow, LogLineAndPasswordMode) {
    text(KB_GUIDE, u"Gd");
    testing::internal::CaptureStderr();
    EXPECT_EQ(show("Belor"), 0u);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(": \"Gd\" (0-9 units, disabled keys 0x2c, UTF-16 out, default start) [QUIL_SWKBD_ANSWER] "
                       "-> \"Belor\""),
              std::string::npos)
        << log;
    set(KB_PASSWORD, 1);
    text(KB_HEADER, u"Hdr");
    testing::internal::CaptureStderr();
    EXPECT_EQ(show("Secret"), 0u);
    log = testing::internal::GetCapturedStderr();
    // Password mode hides the text from the log only, which gives its length instead; the game
    // still receives the full text.
    EXPECT_EQ(utf16(), u"Secret");
    EXPECT_NE(log.find(": \"Hdr\" "), std::string::npos) << log;
    EXPECT_NE(log.find("(password, 6 units, not logged)"), std::string::npos) << log;
    EXPECT_EQ(log.find("Secret"), std::string::npos) << log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(show("<cancel>"), SWKBD_CANCELED);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("-> cancelled"), std::string::npos);
}

// SetUp has removed the answer variable and show() gets none, so the call takes the window's path.
// "ok" accepts the initial text unchanged, while "cancel" leaves an empty, terminated string
// rather than the old text.
TEST_F(SwkbdShow, WindowClosesItselfUnderTheTestSetting) {
    initial(u"Tamsu");
    setenv("QUIL_SWKBD_TEST", "ok", 1);
    EXPECT_EQ(show(nullptr), 0u);
    EXPECT_EQ(utf16(), u"Tamsu");
    setenv("QUIL_SWKBD_TEST", "cancel", 1);
    EXPECT_EQ(show(nullptr), SWKBD_CANCELED);
    EXPECT_EQ(utf16(), u"");
}

// Either null pointer ends the program with code 70, each checked in a child process of its own.
// The first pattern also expects the message to say where the call came from.
TEST_F(SwkbdShow, NullArgumentsStop) {
    Cpu c{};
    c.x[1] = arg;
    EXPECT_EXIT(swkbd_show_keyboard(&c), testing::ExitedWithCode(70), "nn::swkbd::ShowKeyboard from .*: null argument");
    c.x[0] = str;
    c.x[1] = 0;
    EXPECT_EXIT(swkbd_show_keyboard(&c), testing::ExitedWithCode(70), "null argument");
    // Ties the direct calls in these tests to the game's route: looking up the mangled name must
    // give this same function.
    EXPECT_EQ(hostfn_override("_ZN2nn5swkbd12ShowKeyboardEPNS0_6StringERKNS0_15ShowKeyboardArgE"), &swkbd_show_keyboard);
}

}  // namespace
