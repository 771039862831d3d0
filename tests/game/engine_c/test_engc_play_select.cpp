// The collection table and its flags, the scenario entry files and the scenario select scene:
// entries copied from built files, availability, percentages, the list's buttons and cursor, the
// start options, the drawing, refused files with their log lines, and a scenario chosen from a
// built table and played.
#include <fstream>

#include "game/engine_c/scenes/collection.h"
#include "game/engine_c/scenes/play.h"
#include "game/engine_c/scenes/scenario.h"
#include "game/engine_c/p2_data.h"
#include "tests/game/engine_c/scene_ops_env.h"
#include "tools/fixture_data/engc_content.h"
#include "tools/script_asm/script_asm.h"

namespace {

using namespace scene_test;

[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

// Writes the low k bytes of v at `at`, lowest byte first, and grows the buffer only when the write
// would pass its end; 1000 in four bytes becomes E8 03 00 00. The multiplication binds before the
// shift, so byte i is v shifted right by 8 x i bits.
void put(Bytes& b, size_t at, uint64_t v, int k) {
    if (b.size() < at + k) b.resize(at + k);
    for (int i = 0; i < k; i++) b[at + i] = (uint8_t)(v >> 8 * i);
}
// Stores each byte inverted, 'F' (0x46) as 0xB9. Unlike put it never grows the buffer, so the
// caller must have made room, and it writes no end byte: a text's end is a plain 0 that the
// caller's zero-filling resize leaves behind it.
void put_text(Bytes& b, size_t at, const std::string& t) {
    for (size_t i = 0; i < t.size(); i++) b[at + i] = (uint8_t)~t[i];
}

// ---------------------------------------------------------------------------------------------
// The collection table

struct CEntry {
    uint32_t number;
    std::string title;
    int16_t records = 0, lines = 0;
};
// Builds a table as a count, then 8 bytes per entry (number, offset of its body), then the bodies:
// a 72-byte header, the records, the text lines. With one entry the body starts at 4 + 8 = 12, its
// record count stands at 16, its line count at 18 and its title at 20; the broken tables below are
// patched at these places.
Bytes collection(const std::vector<CEntry>& entries) {
    Bytes t;
    put(t, 0, entries.size(), 4);
    t.resize(4 + 8 * entries.size());
    for (size_t k = 0; k < entries.size(); k++) {
        const CEntry& e = entries[k];
        put(t, 4 + 8 * k, e.number, 4);
        // The offset has to be taken before the body is appended, while the table's size is still
        // the place where this body will start.
        put(t, 8 + 8 * k, t.size(), 4);
        const size_t at = t.size();
        // The new bytes are zero, which ends any title shorter than its 64-byte field and blanks
        // the records.
        t.resize(at + 72 + 20 * (e.records > 0 ? e.records : 0));
        put(t, at, 7, 2);
        put(t, at + 4, (uint16_t)e.records, 2);
        put(t, at + 6, (uint16_t)e.lines, 2);
        put_text(t, at + 8, e.title);
        for (int l = 0; l < e.lines; l++) {
            const std::string line = "line " + std::to_string(l);
            const size_t p = t.size();
            // The extra byte stays 0 and ends the line; without it two lines would run into one.
            t.resize(p + line.size() + 1);
            put_text(t, p, line);
        }
    }
    return t;
}

class engc_play_collection : public SceneTest {
protected:
    // Hands over a copy because the tests mostly build the table in a temporary, and go on reading
    // entries through pointers into the installed table after that temporary is gone.
    void install(const Bytes& b) { cscene_collection_install_table(heap_copy(b), b.size()); }
    void TearDown() override {
        cscene_collection_release();
        SceneTest::TearDown();
    }
};

TEST_F(engc_play_collection, FlagsOfAnEntryAndThePercentage) {
    cscene_collection_set_obtained(1, 1);
    EXPECT_TRUE(engc_test_flag(6000));
    EXPECT_EQ(engc_system_record->system_flags[0], 1) << "flag 6000 is the first system flag";
    // Number n's obtained flag is 6000 + n - 1. Number 201 would give 6200, bit 0 of byte 200 / 8
    // = 25, which is where number 1's viewed flag lives, and number 0 would give 5999, below the
    // system flags. Both must therefore be dropped instead of written.
    cscene_collection_set_obtained(201, 1);
    cscene_collection_set_obtained(0, 1);
    EXPECT_EQ(engc_system_record->system_flags[25], 0) << "number 201 would be flag 6200";
    EXPECT_EQ(cscene_collection_number_obtained(0), 0);
    EXPECT_EQ(cscene_collection_number_obtained(201), 0);
    install(collection({{1, "ONE"}}));
    // From here the argument is an entry's index in the installed table, no longer its number:
    // index 0 is the entry with number 1. That is why it already reads as obtained, from the call
    // at the top of the test, and why index 1 finds nothing.
    cscene_collection_set_viewed(0, 1);
    EXPECT_EQ(engc_system_record->system_flags[25], 1) << "entry 1's viewed flag is 6200";
    EXPECT_EQ(cscene_collection_is_viewed(0), 1);
    EXPECT_EQ(cscene_collection_is_obtained(0), 1);
    EXPECT_EQ(cscene_collection_is_obtained(-1), 0);
    EXPECT_EQ(cscene_collection_is_obtained(1), 0) << "no record 1";

    // The percentage is of 200 numbers, rounded down, except that anything above none shows at
    // least 1: one of 200 is 0.5 and shows 1, three are 1.5 and show 1, and 199 are 99.5 and show
    // 99, so 100 appears only for a full collection.
    const struct {
        int set, percent;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {199, 99}, {200, 100}};
    for (const auto& c : cases) {
        // Wipes what the calls above and the previous case raised, so that the count is this
        // case's alone.
        memset(engc_system_record->system_flags, 0, sizeof engc_system_record->system_flags);
        for (int k = 1; k <= c.set; k++) cscene_collection_set_obtained(k, 1);
        EXPECT_EQ(cscene_collection_count_obtained(engc_system_record->system_flags, engc_state_bank), c.set);
        EXPECT_EQ(cscene_collection_percent(engc_system_record->system_flags, engc_state_bank), c.percent) << c.set;
    }
}

TEST_F(engc_play_collection, LookupsPlacesAndTheSelectedEntry) {
    // Two entries share number 4, to show that a lookup by number stops at the first. The line
    // counts 8 and 20 lie at and above what the text window holds.
    install(collection({{4, "FIRST", 0, 8}, {9, "NINE", 2, 20}, {4, "SECOND"}}));
    EXPECT_EQ(cscene_collection_entry(3), nullptr);
    EXPECT_EQ(cscene_collection_entry(-1), nullptr);
    const CCollectionEntry* four = cscene_collection_entry_by_number(4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four, cscene_collection_entry(0)) << "the first of two with one number";
    const uint8_t* title = cscene_collection_title_by_number(4);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title[0], (uint8_t)~'F') << "still inverted";
    EXPECT_EQ(cscene_collection_title_by_number(5), nullptr);
    EXPECT_EQ(engc_item_name(9), cscene_collection_entry(1)->title) << "the toasts' item names";

    // Selecting an entry derives the scroll range and both pointers from its counts. Eight lines
    // of 24 units are 192, exactly the window's height, so nothing scrolls; with no records the
    // record pointer is null and the text follows the 72-byte header directly. Entry 1's two
    // records push its text 2 x 20 = 40 bytes further.
    cscene_collection_select_entry(0);
    EXPECT_EQ(cscene_collection.scroll_max, 0) << "eight lines fit";
    EXPECT_EQ(cscene_collection.records, nullptr);
    EXPECT_EQ(cscene_collection.text, (const uint8_t*)four + 72);
    cscene_collection_select_entry(1);
    EXPECT_EQ(cscene_collection.scroll_max, 288) << "24 x 20 - 192";
    EXPECT_EQ(cscene_collection.records, (const uint8_t*)cscene_collection_entry(1) + 72);
    EXPECT_EQ(cscene_collection.text, (const uint8_t*)cscene_collection_entry(1) + 72 + 40);
    EXPECT_EQ(cscene_collection.text[0], (uint8_t)~'l');

    // The expected places put 20 cells in a column, 7 units apart with 8 more after the tenth, and
    // the columns in pairs: 20 units within a pair, 83 from pair to pair. Index 199 is column 9,
    // row 19, so x = 48 + 4 x 83 + 20 = 400 and y = 21 + 19 x 7 + 8 = 162.
    const struct {
        int index, x, y;
    } cells[] = {{0, 48, 21}, {9, 48, 84}, {10, 48, 99}, {20, 68, 21}, {40, 131, 21}, {199, 400, 162}};
    for (const auto& c : cells) {
        int32_t x, y;
        cscene_collection_cell_pos(c.index, &x, &y);
        EXPECT_EQ(std::make_pair(x, y), std::make_pair(c.x, c.y)) << c.index;
    }
}

TEST_F(engc_play_collection, BrokenTablesAreRefusedWithTheirLogLine) {
    // The intact table is 118 bytes long: 12 of count and directory, a 72-byte header, one 20-byte
    // record and two lines of 7 bytes with their ends. Nearly every case below patches a fresh
    // copy of it in one place, so that only the named problem can be the reason for refusal.
    const Bytes good = collection({{1, "ONE", 1, 2}});
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"shorter than its count", Bytes{1, 0}});
    Bytes b = good;
    // A thousand entries would need 4 + 8 x 1000 = 8004 bytes of directory alone.
    put(b, 0, 1000, 4);
    cases.push_back({"its records run past the end of the file", b});
    b = good;
    put(b, 4, 201, 4);
    cases.push_back({"an entry number outside 1..200", b});
    b = good;
    put(b, 4, 0, 4);
    cases.push_back({"an entry number outside 1..200", b});
    b = good;
    // The offset itself lies inside the file, but only 10 bytes follow it, too few for the 72-byte
    // header.
    put(b, 8, good.size() - 10, 4);
    cases.push_back({"an entry body outside the file", b});
    b = good;
    // Fills all 64 title bytes with something other than 0, so that no end is left in the field.
    for (int k = 0; k < 64; k++) b[12 + 8 + k] = 'x';
    cases.push_back({"an entry title without its end", b});
    b = good;
    put(b, 12 + 4, 400, 2);
    cases.push_back({"an entry's records run past the end of the file", b});
    b = good;
    // Takes away the last line's end byte; the line count still asks for two ended lines.
    b.pop_back();
    cases.push_back({"an entry's text runs past the end of the file", b});
    // Built with no lines, then given a line count of 1 and a line by hand: 1,024 bytes before the
    // end, one more than allowed. Only the length matters here, so the bytes are not inverted
    // text.
    b = collection({{1, "LONG", 0, 0}});
    put(b, 12 + 6, 1, 2);
    b.insert(b.end(), 1024, 0x41);
    b.push_back(0);
    cases.push_back({"an entry's text line longer than 1,023 bytes", b});
    for (const Case& c : cases) {
        // Checks the verdict by itself first, then that installing the same bytes logs that
        // verdict with the file's size and leaves no table behind for the lookups.
        EXPECT_STREQ(cscene_collection_table_problem(c.bytes.data(), c.bytes.size()), c.what);
        const std::string log = logged([&] { install(c.bytes); });
        EXPECT_NE(log.find(std::string("engc: the collection table (") + std::to_string(c.bytes.size()) +
                           " bytes) is refused: " + c.what),
                  std::string::npos)
            << log;
        EXPECT_EQ(cscene_collection.table, nullptr);
        EXPECT_EQ(cscene_collection_entry(0), nullptr);
    }
    // A refusal must not stick: the intact table still installs after all of them.
    install(good);
    EXPECT_NE(cscene_collection_entry(0), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Scenario entry files

struct SRecord {
    // The file gives these 32 and 16 bytes, and entry_file cuts longer ones. A text that fills its
    // field has no end byte there, so whoever reads it has to stop at the field's width.
    std::string name, title;
    int32_t script;
    uint8_t id;
    uint8_t hidden = 0;
    // Flag ids that must all be raised, and ids that must be down, for the scenario to be
    // available. Both lists share one array of eight ids in the record.
    std::vector<uint16_t> require{}, forbid{};
    // `required_count` is how many collection numbers must be obtained before the scenario is
    // available. `status_flag`, together with `progress_var`, decides the badge on its card.
    uint16_t required_count = 0, status_flag = 0;
    uint8_t progress_var = 0;
};
// Builds a file as a count, a 4-byte offset per record, then records of 88 bytes each. In a file
// with one record the record starts at 8 and the file is 96 bytes long, the figures the refusal
// cases below work with.
Bytes entry_file(const std::vector<SRecord>& records) {
    Bytes f;
    put(f, 0, records.size(), 4);
    f.resize(4 + 4 * records.size());
    for (size_t k = 0; k < records.size(); k++) {
        const SRecord& r = records[k];
        put(f, 4 + 4 * k, f.size(), 4);
        const size_t at = f.size();
        f.resize(at + 88);
        put_text(f, at, r.name.substr(0, 32));
        put_text(f, at + 32, r.title.substr(0, 16));
        put(f, at + 48, (uint32_t)r.script, 4);
        put(f, at + 60, r.required_count, 2);
        put(f, at + 62, r.status_flag, 2);
        f[at + 67] = r.progress_var;
        f[at + 68] = r.id;
        f[at + 69] = r.hidden;
        f[at + 70] = (uint8_t)r.require.size();
        f[at + 71] = (uint8_t)r.forbid.size();
        // The required ids come first and the forbidden ones follow without a gap; only the two
        // counts at 70 and 71 tell them apart. Bytes 72 to 87 hold eight ids of two bytes.
        size_t p = at + 72;
        for (uint16_t v : r.require) put(f, p, v, 2), p += 2;
        for (uint16_t v : r.forbid) put(f, p, v, 2), p += 2;
    }
    return f;
}

class engc_play_select : public SceneTest {
protected:
    // Release has to come before the wipe, while the scene's state still says what it holds.
    void SetUp() override {
        SceneTest::SetUp();
        cscene_scenario_release();
        memset(&S, 0, sizeof S);
    }
    // Besides the scene itself, tests here leave a loaded script program and keyed message tables
    // in the engine's globals; both are dropped so that the next test starts without them.
    void TearDown() override {
        cscene_scenario_release();
        memset(&S, 0, sizeof S);
        cscr_program_set(nullptr, 0);
        engc_keyed_tables_free();
        SceneTest::TearDown();
    }
    void install(const Bytes& b) { cscene_scenario_install_entries(heap_copy(b), b.size()); }
    // The scene current in the registry, and frames until its fade-in is over (a visit to the
    // save scene's system-file write, which the stand-in scene 7 notes, would leave at once for its
    // return scene).
    void enter() {
        // `play` is read at this moment, so a test that wants the real play scene must set it
        // before it calls enter().
        registry({{2, cscene_scenario_select_step}, {3, play}, {7, system_write}});
        // Forgets the running scene, so that enter() can be called several times in one test and
        // starts the select afresh each time.
        engc_handlers.current = nullptr;
        engc_handlers.started = 0;
        ASSERT_EQ(engc_set_initial_handler(2), 0);
        // State 1 is the list taking input. The limit of 70 frames turns a scene that never gets
        // there into a failed check instead of an endless loop. A failed ASSERT leaves only this
        // helper, and the calling test goes on.
        for (int f = 0; f < 70 && S.state != 1; f++) frames(1);
        ASSERT_EQ(S.state, 1);
    }
    // Stands in for scene 7. With word b at 5 it notes the words and flag 6499 as they are at that
    // moment and goes straight back to the scene in word a; any other visit is just noted as
    // entered. It is static because a scene handler gets no fixture object.
    static void system_write(int32_t started) {
        if (cscene_word_b != 5) return noted<7>(started);
        g_system_writes.push_back({cscene_word_a, cscene_word_b, engc_test_flag(6499)});
        engc_request_handler(cscene_word_a);
    }
    struct SystemWrite {
        int32_t back, mode;
        bool second_start_item;
        bool operator==(const SystemWrite&) const = default;
    };
    // Static like the handler that fills it, so it outlives a test; a test that reads it has to
    // clear it first.
    static inline std::vector<SystemWrite> g_system_writes;
    // Gives the last matching sprite drawn, or an empty string if there is none. The match is on
    // the beginning of the line, so a shortened position such as "136,16" would also find 136,167.
    std::string last_sprite_at(const std::string& where) {
        std::string found;
        for (const std::string& d : g_drawn)
            if (d.rfind("sprite " + where, 0) == 0) found = d;
        return found;
    }
    CScenarioSelect& S = cscene_scenario_select;
    // By default scene 3 only notes that it was entered; the tests that really play put
    // cscene_play_step here.
    CSceneHandler play = noted<3>;
};

TEST_F(engc_play_select, EntriesAreCopiedByIdWithTheirTextsPlain) {
    S.entries[5].id = 0;
    install(entry_file({{"Road", "LANTERNLANTERN16", 20001, 2},
                        {"Harbour", "Har", 30001, 3, 0, {70}, {71, 72}},
                        {"Far", "Far", 1, 20},
                        {"Road again", "Again", 20002, 2}}));
    EXPECT_STREQ((const char*)S.entries[2].name, "Road again") << "the last record of an id wins";
    EXPECT_EQ(S.entries[2].script, 20002);
    // Three ids of two bytes: the required 70, then the forbidden 71 and 72, in the file's order.
    EXPECT_EQ(memcmp(S.entries[3].flags, (const uint16_t[]){70, 71, 72}, 6), 0);
    EXPECT_EQ(S.entries[3].require_count, 1);
    // Sixteen characters and the end byte, which the copy must add itself when the title fills its
    // field.
    char title[17];
    cscene_scenario_copy_title(3, title);
    EXPECT_STREQ(title, "Har");
    install(entry_file({{"Road", "LANTERNLANTERN16", 20001, 2}}));
    cscene_scenario_copy_title(2, title);
    EXPECT_STREQ(title, "LANTERNLANTERN16") << "a full title is copied whole";
    cscene_scenario_copy_title(9, title);
    EXPECT_STREQ(title, "") << "no entry carries id 9";
    // Filled with 'x' so that the empty title below must come from this call and not from the one
    // before.
    memset(title, 'x', sizeof title);
    cscene_scenario_copy_title(0, title);
    EXPECT_STREQ(title, "") << "entry 0 was never filled: its id 0 matches, its title is empty";
    // A null block changes nothing.
    cscene_scenario_install_entries(nullptr, 0);
    EXPECT_EQ(S.entries[2].script, 20001);
}

TEST_F(engc_play_select, BrokenEntryFilesAreRefusedWithTheirLogLine) {
    // Scenario 2 is the witness: the refused files all speak of scenario 3, so a refusal that
    // copied anything would fill entry 3, and one that cleared anything would lose entry 2.
    install(entry_file({{"Road", "Road", 20001, 2}}));
    const Bytes good = entry_file({{"Harbour", "Har", 30001, 3}});
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases = {{"shorter than its count", Bytes{1}}};
    Bytes b(4);
    // The count is read as signed, so the four bytes FD FF FF FF mean -3 and not some four
    // thousand million records.
    put(b, 0, (uint32_t)-3, 4);
    cases.push_back({"a negative record count", b});
    b = good;
    put(b, 0, 100, 4);
    cases.push_back({"its record offsets run past the end of the file", b});
    b = good;
    // The record would start at 96 - 87 = 9 and end at 97, one byte past the file.
    put(b, 4, good.size() - 87, 4);
    cases.push_back({"a record outside the file", b});
    b = good;
    // Added up in 32 bits, this offset plus 88 wraps round to 72, which would seem to lie inside
    // the 96-byte file. The check must not be fooled by that sum.
    put(b, 4, 0xFFFFFFF0u, 4);
    cases.push_back({"a record outside the file", b});
    b = good;
    // Each count alone would fit in the array; together they make nine.
    b[8 + 70] = 5, b[8 + 71] = 4;
    cases.push_back({"a record with more than eight flag ids", b});
    for (const Case& c : cases) {
        EXPECT_STREQ(cscene_scenario_file_problem(c.bytes.data(), c.bytes.size()), c.what);
        const std::string log = logged([&] { install(c.bytes); });
        EXPECT_NE(log.find("engc: a scenario entry file (" + std::to_string(c.bytes.size()) + " bytes) is refused: " +
                           c.what),
                  std::string::npos)
            << log;
        EXPECT_EQ(S.entries[3].id, 0) << c.what;
        EXPECT_EQ(S.entries[2].script, 20001) << "the entries in place stay";
    }
    Bytes none(4);
    EXPECT_EQ(cscene_scenario_file_problem(none.data(), none.size()), nullptr) << "no records";
}

TEST_F(engc_play_select, AvailabilityByHiddenFlagsAndCollection) {
    // Each entry carries at most one condition: 2 has none, 3 is hidden, 4 needs flag 40, 5 must
    // not see flag 41, and 6 needs two obtained numbers.
    install(entry_file({{"a", "a", 1, 2},
                        {"b", "b", 1, 3, 1},
                        {"c", "c", 1, 4, 0, {40}},
                        {"d", "d", 1, 5, 0, {}, {41}},
                        {"e", "e", 1, 6, 0, {}, {}, 2}}));
    cscene_scenario_update_available();
    EXPECT_EQ(std::vector<int>(S.available + 2, S.available + 7), (std::vector<int>{1, 0, 0, 1, 0}));
    // Raising both flags opens entry 4 and closes entry 5, and the two numbers below meet entry
    // 6's count exactly. Entry 3 stays unavailable throughout, as no flag undoes the hidden byte.
    engc_raise_flag(40);
    engc_raise_flag(41);
    cscene_collection_set_obtained(1, 1);
    cscene_collection_set_obtained(2, 1);
    cscene_scenario_update_available();
    EXPECT_EQ(std::vector<int>(S.available + 2, S.available + 7), (std::vector<int>{1, 0, 1, 0, 1}));
}

TEST_F(engc_play_select, PercentagesShowAnythingAboveNothingAsOne) {
    // Group 2's keys: 1000 messages; the read ones are bits of the keyed flags.
    Bytes keys(4 + 8 * 1000);
    put(keys, 0, 1000, 4);
    for (int k = 0; k < 1000; k++) {
        put(keys, 4 + 8 * k, 20000 + k, 4);
        keys[4 + 8 * k + 6] = 1;
    }
    engc_keyed_table_set(2, heap_copy(keys), keys.size());
    // Four of 1000 is 0.4 % and shows 1; 999 is 99.9 % and shows 99, so 100 means that every
    // message was read.
    const struct {
        int read, percent;
    } cases[] = {{0, 0}, {4, 1}, {999, 99}, {1000, 100}};
    for (const auto& c : cases) {
        memset(engc_system_record->keyed_flags, 0, sizeof engc_system_record->keyed_flags);
        for (int k = 0; k < c.read; k++) engc_keyed_flag_write(20000 + k, 0, 1);
        EXPECT_EQ(cscene_scenario_entry_percent(2), c.percent) << c.read;
        // Only group 2 has a table here, so the overall figure has the same messages to count and
        // must agree with the entry's own.
        EXPECT_EQ(cscene_scenario_overall_percent(engc_system_record->keyed_flags), c.percent) << c.read;
    }
}

// The overall figure counts every scenario's messages: the story a new game starts (group 1, its
// table loaded with the engine's files) as well as the select's (groups 2 to 11). Two messages
// in each of groups 1 and 2; the read ones of each group given.
TEST_F(engc_play_select, OverallPercentCountsTheStoryAndTheSelectsScenarios) {
    for (const int g : {1, 2}) {
        Bytes keys(4 + 8 * 2);
        put(keys, 0, 2, 4);
        for (int k = 0; k < 2; k++) {
            put(keys, 4 + 8 * k, 10000 * g + 1 + k, 4);
            keys[4 + 8 * k + 6] = 1;
        }
        engc_keyed_table_set(g, heap_copy(keys), keys.size());
    }
    // Four messages in all, so each one read is worth 25 %. The rows with only the story read
    // would show 0 if group 1 were left out of the count, and {2, 1} is 3 of 4, or 75.
    const struct {
        int story, second, percent;
    } cases[] = {{0, 0, 0}, {1, 0, 25}, {2, 0, 50}, {0, 1, 25}, {2, 1, 75}, {2, 2, 100}};
    for (const auto& c : cases) {
        memset(engc_system_record->keyed_flags, 0, sizeof engc_system_record->keyed_flags);
        for (int k = 0; k < c.story; k++) engc_keyed_flag_write(10001 + k, 0, 1);
        for (int k = 0; k < c.second; k++) engc_keyed_flag_write(20001 + k, 0, 1);
        EXPECT_EQ(cscene_scenario_overall_percent(engc_system_record->keyed_flags), c.percent)
            << c.story << " of the story's read, " << c.second << " of scenario 2's";
    }
}

TEST_F(engc_play_select, PostLoadFilesFillEntriesPicturesAndMessageTables) {
    char name[64];
    snprintf(name, sizeof name, p2_data().pack_pattern, 4);
    // The entry file for scenario 4 is the only one in place, so among the ids 2 to 11 tried below
    // only 4 exists and gets loaded.
    g_files[name] = entry_file({{"four", "four", 40001, 4}});
    Bytes keys(12);
    put(keys, 0, 1, 4);
    put(keys, 4, 40001, 4);
    keys[10] = 1;
    snprintf(name, sizeof name, cscene_scenario_data().message_format, 4);
    g_files[name] = keys;
    for (int i = 2; i <= 11; i++)
        if (cscene_scenario_exists(i)) cscene_scenario_load(i);
    EXPECT_EQ(std::vector<int>(S.available, S.available + 12), (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(S.entries[4].script, 40001);
    EXPECT_EQ(S.picture_loaded[4], 0) << "no picture on file: the old one stays";
    // The search gives a position among the keyed flags: group 4 begins at 4 x 8000 = 32000, and
    // the table's single message is the first there.
    EXPECT_EQ(engc_keyed_flag_search(40001, 0), 4 * 8000) << "group 4's table from the entry's script";
}

TEST_F(engc_play_select, TheListsButtonsLeaveForTheirScenes) {
    install(entry_file({{"two", "two", 20001, 2}, {"three", "three", 30001, 3}, {"one", "one", 10001, 1}}));
    // The file does hold a record with id 1, yet opening the list must move the cursor on to the
    // first listed entry and count only two.
    S.cursor = 1;   // entry 1 is never listed
    enter();
    EXPECT_EQ(S.cursor, 2);
    EXPECT_EQ(S.available_count, 2);
    EXPECT_EQ(S.available[1], 0);
    EXPECT_TRUE(engc_test_flag(6402) && engc_test_flag(6499) && engc_test_flag(6415));

    // Button 4 opens the menu and leaves the words alone. Buttons 11 and 8 both open scene 7 with
    // 2, this scene's own number, in word a and as the resume word; only word b tells the two
    // apart.
    const struct {
        int button;
        int32_t next, word_a, word_b, resume;
    } cases[] = {{4, 4, 0, 0, 0}, {11, 7, 2, 1, 2}, {8, 7, 2, 0, 2}};
    for (const auto& c : cases) {
        cscene_word_a = cscene_word_b = 0;
        engc_state_bank->start_word = 0;
        g_entered.clear();
        frames(1, Pad{{c.button}});
        EXPECT_EQ(S.state, 3) << c.button;
        EXPECT_EQ(S.next_scene, c.next);
        EXPECT_EQ(cscene_word_a, c.word_a);
        EXPECT_EQ(cscene_word_b, c.word_b);
        EXPECT_EQ(engc_state_bank->start_word, c.resume);
        // After the frame of the press come 30 frames of fade with the select still current. The
        // next frame switches scenes, and the one after that runs the new scene for the first
        // time, which is when it gets noted.
        frames(30);
        EXPECT_EQ(engc_handlers.current_id, 2) << "the fade takes 30 frames";
        frames(1);
        EXPECT_EQ(engc_handlers.current_id, c.next);
        frames(1);
        EXPECT_EQ(g_entered, std::vector<int32_t>{c.next});
        EXPECT_EQ(S.state, 0) << "back to the fade-in for the next visit";
        // Starts the select again directly and runs 61 frames, enough to be through the fade-in,
        // so that the next button finds the list ready.
        engc_handlers.current = nullptr;
        ASSERT_EQ(engc_set_initial_handler(2), 0);
        frames(61);
    }
}

// The flags the select raises as it opens live in the system bank, which only a system-file write
// keeps: the first opening that raises one (the title's second start item's among them) writes
// the system file in place (tests/game/engine_c/test_engc_save.cpp reads it on disk), so that no
// opening goes by the save scene, and the flags stand raised.
TEST_F(engc_play_select, ItsFirstOpeningKeepsTheFlagsItRaisesInTheSystemFile) {
    install(entry_file({{"two", "two", 20001, 2}}));
    // On the first pass the flags are down, so opening the list raises them and has something to
    // keep; on the second they are all up already. Neither pass may visit scene 7.
    for (const bool seen : {false, true}) {
        SCOPED_TRACE(seen ? "the flags raised before" : "a fresh system bank");
        g_system_writes.clear();
        if (seen)
            for (int32_t id : {6402, 6499, 6408, 6409, 6410, 6411, 6412, 6413, 6414, 6415}) engc_raise_flag(id);
        else
            memset(engc_system_record->system_flags, 0, sizeof engc_system_record->system_flags);
        enter();
        EXPECT_TRUE(g_system_writes.empty()) << g_system_writes.size() << " visits to the save scene's system-file write";
        EXPECT_EQ(engc_handlers.current_id, 2);
        EXPECT_TRUE(engc_test_flag(6499)) << "the title's second start item's flag";
    }
}

TEST_F(engc_play_select, CursorStepsOverUnavailableEntriesBothWaysInOneFrame) {
    install(entry_file({{"two", "two", 1, 2}, {"five", "five", 1, 5}, {"nine", "nine", 1, 9}}));
    enter();
    frames(1, Pad{{13}});
    EXPECT_EQ(S.cursor, 5);
    frames(1, Pad{{15}});
    frames(1, Pad{{15}});
    EXPECT_EQ(S.cursor, 9) << "back from 2 wraps to the last";
    g_sounds.clear();
    // Back takes the cursor from 9 to 5 and forward returns it to 9 in the same frame. It ends
    // where it began, so only the two sounds prove that both steps were taken.
    frames(1, Pad{{15, 13}});
    EXPECT_EQ(S.cursor, 9);
    EXPECT_EQ(g_sounds, (std::vector<int32_t>{30, 30})) << "back, then forward";
}

TEST_F(engc_play_select, StartOptionsStartOnTheChartOrTheReplay) {
    install(entry_file({{"two", "two", 20001, 2}}));
    for (int option : {0, 1}) {
        enter();
        frames(1, Pad{{7}});
        ASSERT_EQ(S.state, 2);
        EXPECT_EQ(S.start_option, 0) << "opens on option 0";
        if (option) frames(1, Pad{{14}});
        EXPECT_EQ(S.start_option, option);
        // The wedge (32 units high at 100 %, ending at its x) beside its own option only: the
        // options' texts stand at y 217 and 237, their lines 24 units high from 2 above, so each
        // row owns the 20 units round its line's middle, 227 + 20 n. Read once they have faded in.
        frames(20);
        g_drawn.clear();
        frames(1);
        int wedges = 0;
        for (const std::string& d : g_drawn) {
            int x, y, z, p;
            // The list's own arrows are drawn as mark 0 too, at depth 6500; depth 4800 picks out
            // the wedge of the options.
            if (sscanf(d.c_str(), "mark 0 %d,%d %d %d", &x, &y, &z, &p) != 4 || z != 4800) continue;
            wedges++;
            // The wedge's height follows its scale: at 50 % it is 16 units. The row's middle is
            // 227 for option 0 and 247 for option 1, and the wedge must keep within 10 units of
            // it.
            const double top = y, bottom = y + 32.0 * p / 100, mid = 227 + 20 * option;
            EXPECT_TRUE(top >= mid - 10 && bottom <= mid + 10 && std::abs((top + bottom) / 2 - mid) <= 2)
                << "option " << option << ": the wedge spans y " << top << " to " << bottom << ", its row "
                << mid - 10 << " to " << mid + 10;
            EXPECT_LE(x, 130) << "the wedge ends before its option's text";
        }
        EXPECT_EQ(wedges, 1) << "option " << option;
        frames(1, Pad{{16}});
        EXPECT_EQ(S.state, 3);
        EXPECT_EQ(S.next_scene, 3);
        EXPECT_EQ(cscene_play.scenario, 2);
        EXPECT_EQ(cscene_play.script, 20001);
        // Starting hands the play scene the scenario's id, the script from its entry and a start
        // mode: 12 for option 0, 11 for option 1.
        EXPECT_EQ(cscene_play.start_mode, option ? 11 : 12);
        frames(31);
        frames(1, Pad{{6}});
    }
    enter();
    frames(1, Pad{{7}});
    frames(1, Pad{{6}});
    EXPECT_EQ(S.state, 1) << "6 closes the options";
}

// What the list draws but the row of its keys (the keys check reads that row).
std::vector<std::string> without_key_row() {
    // Leaves out every window and text line in the frame, not just those of the key row, so
    // comparisons made with this list say nothing about text drawn elsewhere.
    std::vector<std::string> v;
    for (const std::string& d : g_drawn)
        if (d.rfind("window ", 0) != 0 && d.rfind("text ", 0) != 0) v.push_back(d);
    return v;
}

TEST_F(engc_play_select, DrawsIconsPictureBadgeAndPercentages) {
    // The last two values of the first record, 80 and 3, are its status flag and progress
    // variable; the badge cases below set exactly these.
    install(entry_file({{"two", "two", 1, 2, 0, {}, {}, 0, 80, 3}, {"five", "five", 1, 5}}));
    enter();
    g_drawn.clear();
    frames(1);
    EXPECT_EQ(drawn("window "), 7) << "the keys: left and right, A, +, Y, Minus, X";
    // The whole frame in drawing order. Available scenarios stand next to each other, 36 units
    // apart, whatever their ids: 5 comes right after 2. The one under the cursor takes its icon
    // from 48,0 and lies at depth 6490, the other from 0,0 at 6500.
    const std::vector<std::string> want = {
        "sprite 0,0 6500 480x272 0 src 0,0 480x272",
        "sprite 0,0 6490 48x48 1 src 48,0 48x48",
        "sprite 0,0 6490 40x24 1 src 96,0 40x24",
        "sprite 36,0 6500 48x48 1 src 0,0 48x48",
        "sprite 36,0 6500 40x24 1 src 96,0 40x24",
        "sprite 112,90 6500 256x76 1 src 0,0 256x76",
        "mark 0 450,110 6500 70",
        "mark 1 30,110 6500 70",
        "number 443,7 6000 0 100",
        "mark 2 443,7 6000 100",
        "number 416,174 6000 0 100",
        "mark 2 416,174 6000 100",
        "sprite 136,167 6000 128x40 1 src 128,120 128x40",
    };
    EXPECT_EQ(without_key_row(), want);
    // The badge by the status flag and the progress variable.
    const struct {
        bool flag;
        int32_t v;
        const char* src;
    } badges[] = {{true, 100, "0,72"}, {true, 96, "0,120"}, {true, 95, "0,168"},
                  {true, 86, "0,168"}, {true, 1, "0,216"},  {true, 0, "128,72"}, {false, 100, "128,120"}};
    // With the flag raised the badge goes by progress: 100 has its own, 96 differs from 95, 95 and
    // 86 share one, and 1 and 0 each differ again. With the flag down the progress does not
    // matter, even at 100. Both values are read as the card is drawn, so one frame is enough to
    // see a change.
    for (const auto& b : badges) {
        engc_write_flag(80, b.flag);
        engc_set_var(3, b.v);
        g_drawn.clear();
        frames(1);
        EXPECT_EQ(last_sprite_at("136,167"), std::string("sprite 136,167 6000 128x40 1 src ") + b.src + " 128x40")
            << b.v;
    }
    // With nothing available only the background is drawn.
    cscene_scenario_release();
    memset(&S, 0, sizeof S);
    enter();
    g_drawn.clear();
    frames(1, Pad{{16}});
    EXPECT_EQ(without_key_row(), std::vector<std::string>{"sprite 0,0 6500 480x272 0 src 0,0 480x272"});
    EXPECT_EQ(drawn("window "), 3) << "the keys: Y, Minus, X";
    EXPECT_EQ(S.state, 1) << "nothing to start";
}

// Every scenario of the fixture's entry files keeps the status its script sets: a scenario read
// to its end (its status flag raised, its progress 100) still reads so on the list after a new
// game empties the game bank, and no other scenario takes it over (each has its own flag and
// variable).
TEST_F(engc_play_select, EveryFixtureScenarioKeepsItsOwnStatusPastANewGame) {
    std::vector<std::string> files = {fixture_content::engc::scenario_entries()};
    for (int n = 3; n <= fixture_content::kEngcLastScenario; n++) files.push_back(fixture_content::engc::later_entries(n));
    struct Status {
        int id, flag, var;
    };
    std::vector<Status> seen;
    for (const std::string& f : files) {
        ASSERT_GE(f.size(), 4u);
        // The bytes are made unsigned before they are joined: a plain char may be negative, and
        // its sign would spill over the higher byte. Two bytes of the count are plenty for these
        // files.
        const uint32_t count = (uint8_t)f[0] | (uint8_t)f[1] << 8;
        for (uint32_t k = 0; k < count; k++) {
            const uint8_t* o = (const uint8_t*)f.data() + 4 + 4 * k;
            const uint8_t* r = (const uint8_t*)f.data() + (o[0] | o[1] << 8 | o[2] << 16);
            // Id, status flag and progress variable are read from the same places in the record
            // where entry_file above writes them: 68, 62 and 67.
            const Status st{r[68], r[62] | r[63] << 8, r[67]};
            // A scenario listed in two files (the harbour, in the first and its own) is one.
            bool again = false;
            // Only a record that agrees in all three values counts as a repeat. The same id with
            // another flag or variable is kept as a further scenario and shows up in the final
            // count.
            for (const Status& other : seen) again = again || (other.id == st.id && other.flag == st.flag && other.var == st.var);
            if (again) continue;
            for (const Status& other : seen) {
                EXPECT_NE(st.flag, other.flag) << "scenario " << st.id << " shares scenario " << other.id
                                               << "'s status flag " << st.flag;
                EXPECT_NE(st.var, other.var) << "scenario " << st.id << " shares scenario " << other.id
                                             << "'s progress variable " << st.var;
            }
            seen.push_back(st);
            // Read to its end, then a new game.
            engc_write_flag(st.flag, 1);
            engc_set_var(st.var, 100);
            // These two calls are the part of a new game that matters here. A scenario keeps its
            // status only if its flag and variable lie outside what they clear.
            engc_clear_state_flags();
            engc_clear_vars();
            EXPECT_TRUE(engc_test_flag(st.flag)) << "scenario " << st.id << " reads not played after a new game (flag "
                                                 << st.flag << ")";
            EXPECT_EQ(engc_get_var(st.var), 100) << "scenario " << st.id << "'s progress is lost in a new game (variable "
                                                 << st.var << ")";
            // Taken back so that the next scenario is judged on its own flag and variable.
            engc_write_flag(st.flag, 0);
            engc_set_var(st.var, 0);
        }
    }
    // The ids run from 2, so there is one scenario fewer than the last id.
    EXPECT_EQ(seen.size(), (size_t)fixture_content::kEngcLastScenario - 1) << "scenarios 2 to " << fixture_content::kEngcLastScenario;
}

// Every scenario of the fixture's entry files reads as one not played on the list until it is
// entered: the list opened on fresh banks (its first frame raises its own flags) leaves each
// scenario's status flag down, so its card shows the unplayed badge beside the "new" mark and
// 0 %, never "started".
TEST_F(engc_play_select, EveryFixtureScenarioReadsNotPlayedUntilItIsEntered) {
    std::vector<std::string> files = {fixture_content::engc::scenario_entries()};
    for (int n = 3; n <= fixture_content::kEngcLastScenario; n++) files.push_back(fixture_content::engc::later_entries(n));
    int checked = 0;
    for (const std::string& f : files) {
        const uint32_t count = (uint8_t)f[0] | (uint8_t)f[1] << 8;
        for (uint32_t k = 0; k < count; k++) {
            const uint8_t* o = (const uint8_t*)f.data() + 4 + 4 * k;
            const uint8_t* r = (const uint8_t*)f.data() + (o[0] | o[1] << 8 | o[2] << 16);
            const int id = r[68], flag = r[62] | r[63] << 8;
            // Opening the list raises flags, so both banks and the scene are emptied for each
            // record; otherwise a flag from the previous round could be blamed on this one.
            memset(engc_system_record, 0, sizeof *engc_system_record);
            memset(engc_state_bank, 0, sizeof *engc_state_bank);
            cscene_scenario_release();
            memset(&S, 0, sizeof S);
            install(Bytes(f.begin(), f.end()));
            S.available[id] = 1;
            enter();
            EXPECT_FALSE(engc_test_flag(flag)) << "scenario " << id << " reads started before it is entered: its status flag "
                                               << flag << " is one the list raises as it opens";
            checked++;
        }
    }
    // At least, not exactly: a scenario listed in two files is checked once for each.
    EXPECT_GE(checked, fixture_content::kEngcLastScenario - 1);
}

// The fixture's lantern road, started from the list, raises its status flag as it begins: by the
// time its first message waits for the player (and counts as read), its card reads started, never
// "not played" beside a figure above 0 %.
TEST_F(engc_play_select, TheFixtureRoadIsStartedOnceItsFirstMessageShows) {
    const std::string entries = fixture_content::engc::scenario_entries();
    install(Bytes(entries.begin(), entries.end()));
    std::ifstream in(std::string(QUIL_SOURCE_DIR) + "/tools/fixture_data/scripts/" + fixture_content::kEngcScenarioSource);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A script that cannot be opened reads as an empty string, which is caught here before the
    // assembler gets it.
    ASSERT_FALSE(source.empty());
    std::string image, error;
    ASSERT_TRUE(script_assemble(script_dialect_p2(), source, &image, &error)) << error;
    // The five files of scenario 2 in the order of the play scene's name formats: the assembled
    // script first, the chart last, and plain filler between them.
    const Bytes parts[5] = {Bytes(image.begin(), image.end()), Bytes(16, 1), Bytes(16, 2), Bytes(64, 3), chart({Page{}})};
    for (int i = 0; i < 5; i++) {
        char name[64];
        snprintf(name, sizeof name, cscene_play_data().file_formats[i], 2);
        g_files[name] = parts[i];
    }
    cscene_chart_ops_set(&kRecordOps);
    // Swapped in before enter(), which registers whatever `play` holds at that time.
    play = cscene_play_step;
    enter();
    const int32_t flag = S.entries[2].status_flag;
    EXPECT_FALSE(engc_test_flag(flag)) << "not played before it is entered";
    frames(1, Pad{{16}});
    // Covers the fade, the change of scene and the few frames in which the play scene loads its
    // files.
    frames(35);
    ASSERT_EQ(cscene_play.state, kPlay);
    // Runs until the script's context has nothing left to do but wait for a key. The limit keeps a
    // script that never stops from hanging the test; the check after the loop then reports it.
    for (int k = 0; k < 200 && cscr_context_busy(0); k++) frames(1);
    EXPECT_EQ(cscr_context_busy(0), 0) << "the first message waits for the player";
    EXPECT_TRUE(engc_test_flag(flag)) << "the road's first message shows with its status flag " << flag
                                      << " down: its card would read not played beside what is read of it";
    // The chart is reset while the recording operations are still in place, and only then are they
    // taken out. They are set globally and would otherwise carry over into later tests.
    cscene_chart_reset();
    cscene_chart_ops_set(nullptr);
}

// A scenario chosen from a built table starts in the play scene, which loads its files and runs
// its script to the message.
TEST_F(engc_play_select, AChosenScenarioLoadsAndPlays) {
    install(entry_file({{"two", "two", 20001, 2}}));
    std::string image, error;
    // The script's entry number has to be the one in the scenario's record, 20001, since that is
    // the script the play scene is told to start.
    ASSERT_TRUE(script_assemble(script_dialect_p2(),
                                "entry 20001\nmessage 16 142 1\n\"ROAD\"\nwait_key 0 1\nmessage_end\nend\n", &image,
                                &error))
        << error;
    const Bytes parts[5] = {Bytes(image.begin(), image.end()), Bytes(16, 1), Bytes(16, 2), Bytes(64, 3),
                            chart({Page{}})};
    for (int i = 0; i < 5; i++) {
        char name[64];
        snprintf(name, sizeof name, cscene_play_data().file_formats[i], 2);
        g_files[name] = parts[i];
    }
    cscene_chart_ops_set(&kRecordOps);
    play = cscene_play_step;
    enter();
    frames(1, Pad{{16}});
    // Thirty frames of fade and the one that switches; four more then take the play scene through
    // its loading to the playing state.
    frames(31);
    EXPECT_EQ(engc_handlers.current_id, 3);
    frames(4);
    EXPECT_EQ(cscene_play.state, kPlay) << (int)cscene_play.sub;
    EXPECT_EQ(cscr_system.contexts[0].script_id, 20001);
    for (int k = 0; k < 100 && cscr_context_busy(0); k++) frames(1);
    EXPECT_EQ(cscr_context_busy(0), 0) << "the message waits for the player";
    cscene_chart_reset();
    cscene_chart_ops_set(nullptr);
}

}  // namespace
