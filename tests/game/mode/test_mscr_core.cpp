// Program 0's script system: the script tools' text form and images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/script_asm/script_asm.h"

namespace {

std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += (char)b;
    return s;
}

// A dialect of one command per operand kind and one with every kind, numbers of the test's own.
ScriptDialect every_kind() {
    ScriptDialect d = script_dialect_p0();
    d.name = "test";
    d.commands = {{10, "all", "bcwhdiqrRsnx"}, {11, "two", "rb"}, {12, "tail", "x"}};
    return d;
}

TEST(mscr_core, AssemblesEveryOperandKindAndRoundTrips) {
    const ScriptDialect d = every_kind();
    const std::string src =
        "header 7\n"
        "entry 8999\n"
        "  all 255 -2 65535 -3 0x12345678 -5 r0 r3 r1 \"AB\" \"C\" 01 02   # every kind\n"
        "  \"Hi\\n\\x82\\x4f\"\n"
        "  fill 2\n"
        "  cmd 999 aa\n"
        "  two r1 200\n"
        "entry 5\n"
        "  tail\n";
    std::string img, err;
    ASSERT_TRUE(script_assemble(d, src, &img, &err)) << err;
    // Worked by hand: the table of two entries ends at 24; entry 8999's code is 32 + 5 + 2 + 5 + 7 bytes.
    std::string want = bytes({7, 0, 0, 0, 2, 0, 0, 0, 0x27, 0x23, 0, 0, 24, 0, 0, 0, 5, 0, 0, 0, 75, 0, 0, 0});
    want += bytes({0xFF, 32, 10, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xFB, 0xFF, 0xFF,
                   0xFF, 201, 204, 0, 202, 0, 0, 0, 0xBE, 0xBD, 0, 1, 0xBC, 1, 2});
    want += bytes({0xB7, 0x96, 0xF5, 0x7D, 0xB0});   // "Hi\n" and the pair 82 4f, each byte inverted
    want += bytes({0, 0, 0xFF, 5, 0xE7, 3, 0xAA, 0xFF, 7, 11, 0, 202, 0, 200, 0xFF, 4, 12, 0});
    EXPECT_EQ(img, want);

    std::string text, again;
    ASSERT_TRUE(script_disassemble(d, img, &text, &err)) << err;
    EXPECT_NE(text.find("all 255 -2 65535 -3 305419896 -5 r0 r3 r1 \"AB\" \"C\" 01 02"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Hi\\n\\x82O\""), std::string::npos) << text;
    EXPECT_NE(text.find("cmd 999 aa"), std::string::npos) << text;
    EXPECT_NE(text.find("two r1 200"), std::string::npos) << text;
    ASSERT_TRUE(script_assemble(d, text, &again, &err)) << err << "\n" << text;
    EXPECT_EQ(again, img);
}

TEST(mscr_core, ProgramZerosCommandsAssembleByTheirNames) {
    std::string img, err;
    ASSERT_TRUE(script_assemble(script_dialect_p0(), "entry 1\n message 16 -1000 9 1\n page 1 2\n end\n", &img, &err))
        << err;
    EXPECT_EQ(img.substr(16), bytes({0xFF, 10, 3, 0, 16, 0, 0x18, 0xFC, 9, 1, 0xFF, 6, 204, 0, 1, 2, 0xFF, 4, 2, 0}));
}

TEST(mscr_core, BrokenSourcesNameTheirLine) {
    const ScriptDialect d = every_kind();
    const struct {
        const char* src;
        const char* says;
    } cases[] = {
        {"entry 1\n nosuch 1\n", "line 2: unknown command nosuch"},
        {"entry 1\n two 1 256\n", "line 2: 256 is out of range"},
        {"entry 1\n two 1\n", "line 2: two takes 2 operands"},
        {"entry 1\n two 1 2 3\n", "line 2: two has too many operands"},
        {"entry 1\n two r4 2\n", "line 2: 4 is out of range"},
        {"entry 1\n \"a\\x00b\"\n", "line 2: the text holds a byte"},
        {"entry 1\n \"open\n", "line 2: a string has no closing quote"},
        {"entry x\n", "line 1: expected a number, not x"},
        {"entry 1\n bytes 1ff\n", "line 2: expected a hex byte, not 1ff"},
    };
    for (const auto& c : cases) {
        std::string img, err;
        EXPECT_FALSE(script_assemble(d, c.src, &img, &err)) << c.src;
        EXPECT_EQ(err.rfind(c.says, 0), 0u) << c.src << " said: " << err;
    }
}

TEST(mscr_core, DisassemblesBrokenImagesOrRefusesTheirTable) {
    const ScriptDialect d = every_kind();
    const std::string head = bytes({0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 16, 0, 0, 0});
    // Commands whose length is 0, 1 or past the image stay bytes and come back unchanged; so does a
    // named command whose operands do not fill it.
    for (const std::string& code : {bytes({0xFF, 0, 2, 0}), bytes({0xFF, 1, 0xFF, 9, 2, 0}), bytes({0xFF, 40, 2, 0}),
                                     bytes({0xFF, 5, 11, 0, 1, 0xFF, 4, 2, 0}), bytes({0xFF})}) {
        std::string text, img, err;
        ASSERT_TRUE(script_disassemble(d, head + code, &text, &err)) << err;
        ASSERT_TRUE(script_assemble(d, text, &img, &err)) << err << "\n" << text;
        EXPECT_EQ(img, head + code) << text;
    }
    const std::string refused[] = {
        bytes({0, 0}),                                             // no header
        bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}),               // a negative count
        bytes({0, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0, 16, 0, 0, 0}),  // the table runs past the image
        bytes({0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 99, 0, 0, 0}),  // code past the image
        bytes({0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 4, 0, 0, 0}),   // code inside the table
    };
    for (const std::string& img : refused) {
        std::string text, err;
        EXPECT_FALSE(script_disassemble(d, img, &text, &err));
        EXPECT_FALSE(err.empty());
    }
}

}  // namespace
