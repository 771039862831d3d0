// Program 0's keys, screen by screen (tests/game/program0/keys_check.h): program 0 booted on the
// recording doubles from the fixture's own boot files (its lists, maps, tables and assembled
// scripts; its pictures are textures of their names and sizes, whose words come from
// fixture-cells.txt), drawn at the display's scale, each screen entered as its caller enters it and
// pressed with each of the sixteen logical buttons afresh. What a named key does is worked out
// from its word and the screen's behaviour: "A: confirm" on the title's menu leaves it (state 5),
// "B: back" in a sub-menu closes it, and so on. And the name entry's cursor marks against the rows
// they stand in.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/app/texture_registry.h"
#include "game/menu/menu_program.h"
#include "game/program0/choice_window.h"
#include "game/program0/collection.h"
#include "game/program0/map_data.h"
#include "game/program0/music_room.h"
#include "game/program0/music_select.h"
#include "game/program0/name_entry.h"
#include "game/program0/p0_screens_data.h"
#include "game/program0/play_screen.h"
#include "game/program0/save_screen.h"
#include "game/program0/screens/entry_list.h"
#include "game/program0/screens/fade.h"
#include "game/program0/script.h"
#include "game/program0/settings_screen.h"
#include "game/program0/sysmenu.h"
#include "game/program0/replay.h"
#include "game/program0/scenario.h"
#include "game/program0/title.h"
#include "game/program0/screens/sprites.h"
#include "game/util/font_table.h"
#include "tests/game/app/app_env.h"
#include "tests/game/program0/keys_check.h"
#include "tests/game/program0/p0_screens_env.h"
#include "tools/fixture_data/fixture_content.h"
#include "tools/script_asm/script_asm.h"

[[maybe_unused]] static const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

FontTable* gutil_font_table() { return nullptr; }
// The texts' fonts and styles, by depth, as the frames drew them.
struct StyledText {
    int32_t z;
    uint8_t font, style;
    std::string text;
};
static std::vector<StyledText> g_styled;
void gutil_font_draw_text(FontTable*, const FontTextRecord* r) {
    using p0_layers_test::g_drawn;
    g_styled.push_back({r->z, r->font, r->style, keys_check::utf8_of_game_text(r->text)});
    g_drawn.push_back({'t', nullptr, (float)r->x, (float)r->y, (float)r->z, 0, 0, 0, 0, 0, 0, r->colour, {},
                       keys_check::utf8_of_game_text(r->text)});
}
void gutil_font_flush(FontTable*) {}
// The music room's track plays on.
bool gutil_snd_aux_ready() { return true; }

namespace {

using namespace p0_screens_test;
namespace kc = keys_check;
namespace fc = fixture_content;

// A picture of the fixture as a texture of its name and size, made when the game first asks for it.
bool make_fixture_texture(const std::string& name) {
    static std::map<std::string, std::unique_ptr<FakeTexture>> kept;
    const kc::Picture* p = kc::fixture_cells().find(name);
    if (!p) return false;
    auto& t = kept[name];
    if (!t) t = std::make_unique<FakeTexture>(name.c_str(), (uint16_t)p->w, (uint16_t)p->h);
    g_textures[name] = t.get();
    g_files[name] = "tex";
    return true;
}
void make_fixture_textures() { g_file_maker = make_fixture_texture; }

// The fixture's two script programs, assembled as the fixture builder assembles them.
const std::string& script_program(int slot) {
    static std::string images[2];
    if (images[0].empty()) {
        std::string sources[3];
        for (int k = 0; k < 3; k++)
        {
            std::ifstream in(std::string(QUIL_SOURCE_DIR) + "/tools/fixture_data/scripts/" +
                             (k < 2 ? fc::kP0ScriptSources[k] : fc::kP0TourSource));
            sources[k].assign(std::istreambuf_iterator<char>(in), {});
        }
        const std::string texts[2] = {sources[0] + "\n" + sources[1] + "\n" + sources[2], sources[1]};
        for (int k = 0; k < 2; k++) {
            std::string err;
            EXPECT_TRUE(script_assemble(script_dialect_p0(), texts[k], &images[k], &err)) << err;
        }
    }
    return images[slot];
}

// Program 0's boot files from the fixture: its pictures (as named textures), tables, lists, maps
// and scripts; its fonts are left out (texts measure nothing).
void serve_boot_files() {
    make_fixture_textures();
    g_files[fc::kP0TextTable] = fc::p0_text_table();
    g_files[fc::kP0BankTable] = fc::p0_bank_table();
    g_files[fc::kP0MapFile] = fc::p0_maps();
    g_files[fc::kP0MapLayout] = fc::p0_map_layout();
    g_files[fc::kP0CollectionFile] = p0_screens_content::collection();
    g_files[fc::kP0ScenarioFile] = p0_screens_content::scenarios();
    for (int chapter = 1; chapter <= 9; chapter++)
        g_files[fc::p0_chart_file(chapter)] = p0_screens_content::chart(chapter);
    for (int k = 0; k < 2; k++) g_files[fc::kP0ScriptFiles[k]] = script_program(k);
}

// The picture slots' files are the fixture's pictures.
const PictureOps kPictures = {
    [] { return (PkgLoader*)nullptr; },
    [](PkgLoader*, const char* name) { return g_textures.count(name) || make_fixture_texture(name) ? 16u : 0u; },
    [](PkgLoader*, const char*, void** out, int32_t size) {
        *out = gmem_alloc((uint64_t)size);
        return int32_t{1};
    },
    [](RefHandle* out, const char* name, const void*, uint64_t) {
        if (!g_textures.count(name)) make_fixture_texture(name);
        auto it = g_textures.find(name);
        handle_init_from_ptr(out, it == g_textures.end() ? nullptr : it->second->obj(), 1, 0);
    },
    [](const RefHandle*) {},
    gutil_handle_set,
    handle_release,
    gmem_free,
    [](const RefHandle* h, uint32_t* w, uint32_t* hh) {
        const EngineTexture* t = (const EngineTexture*)h->obj;
        if (!t) return false;
        *w = t->width;
        *hh = t->height;
        return true;
    },
};

// The save job: every request ends at once, found nothing and wrote what it was given.
bool g_job_done;
const ModeSaveJobOps kSaveJob = {
    [](const SaveRequest*) {
        if (g_job_done) return false;
        g_job_done = true;
        return true;
    },
    [] { return g_job_done; },
    [] { return g_job_done ? 1u : 0u; },
    [] { return (void*)nullptr; },
    [] { return 0u; },
    [] { g_job_done = false; },
};

int alpha_of(uint32_t colour) { return (int)(colour >> 24); }

// The words of the frame last drawn, its draws taken as the renderer stacks them: by depth, the
// deeper first, in the order drawn within one depth.
kc::Screen screen_of_frame() {
    kc::Screen s;
    std::vector<Drawn> stacked = g_drawn;
    std::stable_sort(stacked.begin(), stacked.end(), [](const Drawn& a, const Drawn& b) { return a.z < b.z; });
    for (const Drawn& d : stacked) {
        if (d.kind == 's' || d.kind == 'g') {
            int a = alpha_of(d.colour);
            if (d.kind == 'g')
                for (uint32_t c : d.colours) a = std::max(a, alpha_of(c));
            const char* name = d.texture ? ((const EngineTexture*)d.texture)->name : "";
            s.picture(name, a, d.x, d.y, d.w, d.h, d.sx, d.sy, d.sw, d.sh);
        } else if (d.kind == 'r') {
            s.fill(alpha_of(d.colour), d.x, d.y, d.w, d.h);
        } else if (d.kind == 't') {
            s.text(d.text, alpha_of(d.colour), d.x * 4.0, d.y * 1080.0 / 272.0);
        }
    }
    return s;
}

// What the frame drew and the sounds since the press, to tell one outcome from another; without
// the draws, the sounds and the words the frame shows (a mark's pulse is not the screen's answer).
// The buzzer is a key refused, not a key that acts.
std::string frame_trace(bool draws = true) {
    std::string out;
    for (const std::string& s : g_sounds)
        if (s.rfind("se05", 0) != 0) out += s + "; ";
    if (!draws) return out + screen_of_frame().words();
    for (const Drawn& d : g_drawn) {
        char line[200];
        snprintf(line, sizeof line, "%c %s %.0f %.0f %.0f %.0f %.0f %.0f %08x ", d.kind,
                 d.texture ? ((const EngineTexture*)d.texture)->name : "-", d.x, d.y, d.w, d.h, d.sx, d.sy, d.colour);
        out += line + d.text + "\n";
    }
    return out;
}

std::string field(const char* name, long v) { return std::string(name) + " " + std::to_string(v) + " "; }
// A record's bytes, so that a change the fields named do not show still tells.
std::string bytes_of(const void* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++) h = (h ^ ((const uint8_t*)p)[i]) * 1099511628211ull;
    char out[24];
    snprintf(out, sizeof out, "#%016llx", (unsigned long long)h);
    return out;
}

class p0_keys : public ScreensTest {
protected:
    GameDataBank data_bank_{};
    void SetUp() override {
        ScreensTest::SetUp();
        world();
    }
    void TearDown() override {
        leave_world();
        ScreensTest::TearDown();
    }
    void world() {
        screen_scale_x = 1920.0f / 480.0f;
        screen_scale_y = 1080.0f / 272.0f;
        serve_boot_files();
        app_banks.data = &data_bank_;
        gutil_picture_ops_set(&kPictures);
        gutil_slots_init();
        mode_title_state = {};
        mode_music_steps = {};
        mode_music_selection = 0;
        mode_scenario_reset();
        memset(&mode_replay_state, 0, sizeof mode_replay_state);
        program_resume_flag[0] = 0;
        app_game_selector.requested = 0;
        g_job_done = false;
        mode_save_job_ops_set(&kSaveJob);
        mode_save_state = {};
        scr_save_clear();
        memset(&gutil_save_record, 0, sizeof gutil_save_record);
        gutil_save_record.resume_code = -1;
        logged([] { boot_register(); });
        scr_list_words = {};
        scr_list_init(mode_save_slot_list());
        gutil_snd_group_activate(0);
        mode_boot_done = 1;
    }
    void leave_world() {
        boot_release();
        mode_popup_close();
        mode_save_job_ops_set(nullptr);
        memset(&mode_replay_state, 0, sizeof mode_replay_state);
        gutil_picture_ops_set(nullptr);
        program_resume_flag[0] = 0;
    }
    // The world as a fresh test finds it.
    void fresh() {
        TearDown();
        settings_ = {};
        system_ = {};
        game_ = {};
        data_bank_ = {};
        g_files.clear();
        memset(&scr_text_queue, 0, sizeof scr_text_queue);
        SetUp();
    }
    static void one_frame(int button) {
        g_drawn.clear();
        if (button >= 0) press({button});
        else press({});
        frame();
        press({});
    }
    // A case of the table over this fixture.
    kc::Case screen_case(const std::string& name, std::function<void()> up, std::function<std::string()> state,
                         std::map<int, std::vector<std::string>> does = {}, bool draws = true) {
        kc::Case c;
        c.name = name;
        c.set_up = [this, up] {
            fresh();
            up();
            one_frame(-1);
            g_sounds.clear();
        };
        c.press_frame = [](int b) {
            g_sounds.clear();
            one_frame(b);
        };
        c.settle = [] { one_frame(-1); };
        c.screen = [] { return screen_of_frame(); };
        c.state = state;
        c.trace = [draws] { return frame_trace(draws); };
        c.does = std::move(does);
        return c;
    }
    static void expect_keys_kept(const std::vector<kc::Case>& cases) {
        for (const kc::Case& c : cases) {
            std::string report;
            const std::vector<std::string> faults = kc::check(c, &report);
            printf("%s", report.c_str());
            for (const std::string& f : faults) ADD_FAILURE() << f;
        }
    }

    // ------------------------------------------------------------------------------------------
    // The title

    static TitleState& T() { return mode_title_state; }
    static std::string title_state() {
        return field("mode", mode_word) + field("state", T().state) + field("step", T().step) +
               field("cursor", T().cursor) + field("parent", T().parent) + field("viewer", T().viewer);
    }
    // The title from its set-up.
    static void title_from_set_up(int32_t cursor, int32_t parent) {
        T().state = 2;
        T().cursor = cursor;
        T().parent = parent;
        mode_word = 101;
    }
    static void title_at_menu(int32_t cursor, int32_t parent) {
        title_from_set_up(cursor, parent);
        ASSERT_GE(run([] { return T().state == 4; }, {}, 3000), 0);
    }

    // ------------------------------------------------------------------------------------------
    // Chapters (the scenario select)

    static ScenarioSelectState& S() { return mode_scenario_state; }
    std::string chapters_state() {
        return field("mode", mode_word) + field("state", S().state) + field("exit", S().exit_mode) +
               field("cursor", ((int8_t*)&game_)[3219]) + field("notice", S().notice) +
               field("going", S().notice_out);
    }
    void chapters_up() {
        app_set_flag(2302, 1);   // scenarios 2 and 3 open
        app_set_flag(2303, 1);
        ((int8_t*)&game_)[3219] = 1;
        mode_scenario_set_return_mode(101);
        mode_word = 800;
        frame();   // the enter
        ASSERT_GE(run([] { return S().state == 1; }, {}, 400), 0);
        S().notice = 0;
    }

    // ------------------------------------------------------------------------------------------
    // The other screens, each entered through the mode word as its caller enters it.

    static std::string tunes_state() {
        return field("mode", mode_word) + field("step", mode_music_steps.step) +
               field("substep", mode_music_steps.substep) + field("selection", mode_music_selection);
    }
    static void tunes_up(bool playing) {
        mode_word = 300;
        frame();   // the enter
        ASSERT_GE(run([] { return mode_music_steps.step == 2; }, {}, 400), 0);
        if (!playing) return;
        tap({5});
        ASSERT_GE(run([] { return mode_music_steps.substep == 2; }, {}, 100), 0);
        frames(12);   // the tune's panel fades in over 12 frames: read once it stands
        ASSERT_EQ(mode_music_steps.substep, 2) << "the tune plays on";
    }
    static MusicRoomState& M() { return mode_music_state; }
    static std::string music_room_state() {
        return field("mode", mode_word) + field("phase", M().phase) + field("player", M().player) +
               field("current", M().current) + field("row", M().cursor_row) + field("page", M().page_start) +
               field("play_mode", M().play_mode) + field("all", M().select_all) +
               bytes_of(M().playlist, sizeof M().playlist);
    }
    static void music_room_up(bool playing, int found = 3) {
        app_set_flag(2311, found > 1);
        app_set_flag(2302, found > 1);
        app_set_var(11, found > 1 ? 96 : 0);   // tracks 0, 1 and 2, or track 0 alone
        mode_music_set_return_mode(100);
        mode_word = 1250;
        frame();   // the enter
        ASSERT_GE(run([] { return M().phase == 1; }, {}, 400), 0);
        M().cursor_row = 1;
        if (playing) tap({5});
    }
    static SettingsScreenState& SE() { return mode_settings_state; }
    std::string settings_state() {
        return field("mode", mode_word) + field("page", SE().page) + field("step", SE().step) +
               field("row", SE().cursor) + field("exit", SE().exit_mode) + field("music", settings_.music_level) +
               field("effects", settings_.effect_level) + bytes_of(&settings_, sizeof settings_);
    }
    static void settings_up(int page) {
        mode_settings_set_return_mode(101);
        mode_word = 600;
        frame();   // the enter
        ASSERT_GE(run([] { return SE().page == 0 && SE().step == 1; }, {}, 400), 0);
        SE().cursor = 1;
        if (page == 0) return;
        SE().cursor = 3;
        tap({5});
        ASSERT_GE(run([] { return SE().page == 1 && SE().step == 1; }, {}, 400), 0);
    }
    static ModeNameEntry& N() { return mode_name_entry; }
    static std::string name_entry_state() {
        return field("mode", mode_word) + field("state", N().state) + field("page", N().page) + field("col", N().col) +
               field("row", N().row) + field("pos", N().name_pos) + bytes_of(N().chars, sizeof N().chars);
    }
    static void name_entry_up() {
        char name[32] = "\x82\x60\x82\x8f";
        app_set_name(8, name);
        mode_name_entry_set_name_slot(8);
        mode_name_entry_set_title("Y o u r   n a m e ? ");
        mode_name_entry_set_max_len(5);
        mode_name_entry_set_cancel_allowed(1);
        mode_name_entry_set_default_allowed(1);
        mode_name_entry_set_return_mode(201);
        mode_word = 400;
        frame();   // the enter
        ASSERT_GE(run([] { return N().state == 2 && N().step == 2; }, {}, 400), 0);
        N().col = 2;
        N().row = 1;
    }
    static std::string sysmenu_state() {
        return field("mode", mode_word) + field("state", mode_sysmenu.state) + field("step", mode_sysmenu.step) +
               field("cursor", mode_sysmenu_cursor()) + field("next", mode_sysmenu.next_mode);
    }
    static void sysmenu_up() {
        mode_sysmenu_set_return_mode(201);
        mode_word = 1120;
        frame();   // the enter
        ASSERT_GE(run([] { return mode_sysmenu.state == 1; }, {}, 400), 0);
        mode_sysmenu_cursor() = 1;
    }
    static CollectionState& C() { return mode_500_state; }
    static std::string album_state() {
        return field("mode", mode_word) + field("state", C().state) + field("step", C().step) +
               field("x", C().cursor_x) + field("y", C().cursor_y) + field("scroll", C().scroll);
    }
    static void album_up(bool detail) {
        for (int f = 1; f <= 30; f++) app_set_flag(2000 + f, 1);
        mode_set_word_e(201);
        mode_word = 500;
        frame();   // the enter
        ASSERT_GE(run([] { return C().state == 1 && C().step == 2; }, {}, 400), 0);
        C().cursor_x = 1;
        C().cursor_y = 1;
        if (!detail) return;
        C().cursor_x = C().cursor_y = 0;
        tap({5});
        ASSERT_GE(run([] { return C().state == 2; }, {}, 400), 0);
        frames(40);
        C().scroll = 1;
    }
    static SceneReplayState& R() { return mode_replay_state; }
    static std::string replay_state() {
        return field("mode", mode_word) + field("phase", R().phase) + field("row", R().cursor_row) +
               field("scroll", R().scroll) + field("exit", R().exit_flag);
    }
    static void replay_up() {
        for (int k = 0; k < 18; k++) app_set_flag(p0_screens().replay_entries[k].unlock_flag, 1);
        mode_word = 1200;
        frame();   // the enter
        ASSERT_GE(run([] { return R().phase == 2; }, {}, 400), 0);
        R().cursor_row = 1;
        R().scroll = 1;
    }
    static MapState& MP() { return mode_map_state; }
    static std::string map_state() {
        return field("mode", mode_word) + field("state", MP().state) + field("step", MP().step) +
               field("x", MP().cursor_x) + field("y", MP().cursor_y) + field("zoom", MP().zoom) +
               field("list", MP().list_cursor) + bytes_of(&MP(), sizeof MP());
    }
    static void map_up(int zoom = 50) {
        ASSERT_TRUE(mode_map_open(1));
        mode_map_set_return_mode(201);
        mode_map_set_open_kind(0);
        mode_map_set_use_fade(1);
        mode_word = 700;
        frame();   // the enter
        ASSERT_GE(run([] { return MP().state == 1; }, {}, 400), 0);
        frames(40);   // its legends fade in
        MP().zoom = (int8_t)zoom;   // 50: room to zoom both ways
        for (int y = 0; y < 272 && mode_map_point_hit(MP().cursor_x, MP().cursor_y) < 0; y += 2)
            for (int x = 0; x < 480 && mode_map_point_hit(MP().cursor_x, MP().cursor_y) < 0; x += 2)
                MP().cursor_x = (int16_t)x, MP().cursor_y = (int16_t)y;
        ASSERT_GE(mode_map_point_hit(MP().cursor_x, MP().cursor_y), 0) << "a place under the pointer";
    }
    // The save point: the saved games' list in its save kind, the cursor on its first row.
    static std::string save_state() {
        ScrEntryList* l = mode_save_slot_list();
        return field("mode", mode_word) + field("list", scr_list_state(l)) + field("row", l->selection) +
               field("popup", mode_popup_slot != nullptr) + field("settled", l->rows[0].settled) + field("speed", l->scroll_speed) + field("rows", l->row_count) +
               field("step", mode_save_state.step) + field("state", mode_save_state.state) + field("kind", mode_save_state.kind) +
               field("going", l->message_out);
    }
    // The save list with this many saved games and the free row, its cursor on this row.
    static void save_up(int saved = 2, int row = 1) {
        for (int i = 0; i < saved; i++)
            app_banks.data->bytes[kBankFlags + i] = 1, app_banks.data->bytes[kBankPositions + i] = (uint8_t)i;
        app_banks.data->bytes[1] = (uint8_t)row;
        mode_save_prepare_save(201);
        mode_set_word_a(201);
        mode_word = 10;
        ASSERT_GE(run([] { return scr_list_state(mode_save_slot_list()) == 1 && mode_save_state.step == 1; }, {}, 600), 0);
        frames(20);
    }
    // A list with no save (prepare: the load or the delete kind) up to its notice, faded in.
    static void no_save_notice(void (*prepare)()) {
        prepare();
        mode_set_word_a(201);
        mode_word = 10;
        ASSERT_GE(run([] { return scr_list_state(mode_save_slot_list()) == 8 && mode_save_state.step == 1; }, {}, 600), 0);
        frames(20);
    }
    // The save list with `saved` games, A on its first row, and Yes to its question.
    static void save_yes(int saved) {
        save_up(saved, 0);
        tap({5});
        frames(40);
        ASSERT_NE(mode_popup_slot, nullptr) << "the question";
        tap({13});   // onto yes
        frames(2);
        tap({5});
    }
    // An empty save list, A on its free row, the question's Yes: up to the saved notice (the
    // list's state 3), its frames counted in *f.
    static void save_to_the_notice(int* f) {
        save_yes(0);
        *f = 0;
        while (*f < 200 && scr_list_state(mode_save_slot_list()) != 3) one_frame(-1), (*f)++;
        ASSERT_EQ(scr_list_state(mode_save_slot_list()), 3) << "the saved notice";
    }
    // The story (entry 1 of the first script program) on the play screen, run to its first wait
    // for the player.
    static std::string story_state() {
        const ModeScriptContext* c0 = mscr_context(0);
        return field("mode", mode_word) + field("play", mode_play_state.state) + field("context", c0->state) +
               field("choice", c0->choice_cursor) +
               field("entry", c0->entry) + bytes_of(c0, sizeof *c0);
    }
    // On through the story (its messages, the map, the name entry and the save point, answered as
    // the story's input script answers them) to its choice.
    static void story_choice_up() {
        story_up();
        bool saved = false;
        for (int f = 0; f < 6000 && !(mode_word == 201 && mscr_context(0)->state == 9 && !mscr_context_waiting(0)); f++) {
            std::vector<int> keys;
            const ScrEntryList* list = mode_save_slot_list();
            if (f % 6) keys = {};
            else if (mode_popup_slot) keys = {13, 5};
            else if (mode_word == 201 && (mscr_context(0)->state == 3 || mscr_context(0)->state == 7)) keys = {5};
            else if (mode_word == 701 && MP().state == 1) keys = {6};
            else if (mode_word == 401 && N().state == 2 && N().step == 2) keys = {11};
            else if (mode_word == 11 && scr_list_state(list) == 1) keys = {saved ? 6 : 5};
            else if (mode_word == 11 && (scr_list_state(list) == 3 || scr_list_state(list) == 4)) keys = {5}, saved = true;
            press(keys);
            frame();
        }
        press({});
        ASSERT_EQ(mscr_context(0)->state, 9) << "the story's choice";
    }
    // The tour (entry 4) run to where a predicate holds: its waits confirmed, its popup answered yes.
    static void tour_up(const std::function<bool()>& there) {
        mode_select_entry_ptr(0);
        mode_windows_reset_flags();
        mode_windows_reset_open(4);
        mode_set_word_d(800);
        mode_word = 200;
        frame();   // the enter
        int f = 0;
        for (; f < 8000 && !there(); f++) {
            std::vector<int> keys;
            const int st = mscr_context(0)->state;
            if (f % 6) keys = {};
            else if (mode_popup_slot) keys = {13, 5};
            else if (mode_word == 201 && (st == 3 || st == 7)) keys = {5};
            else if (mode_choice_window.state == 1 && mode_choice_window.phase >= 1)   // the form: a term, then R
                keys = {mode_choice_window.phase == 1 && mode_choice_window.slot_choice[0] ? 3 : 5};
            else if (mode_choice_window.state == 3 && mode_choice_window.phase == 1)   // the point pick
                keys = {5};
            press(keys);
            frame();
        }
        press({});
        ASSERT_TRUE(there()) << "the tour did not get there in " << f << " frames";
        frames(3);
    }
    static std::string choice_state() {
        const ModeChoiceWindow& c = mode_choice_window;
        return story_state() + field("window", c.state) + field("phase", c.phase) + field("slot", c.slot_cursor) +
               field("pick", c.slot_choice[0]) + field("point", c.point_cursor) +
               field("list", c.list_cursor);
    }
    static void story_up() {
        mode_select_entry_ptr(0);
        mode_windows_reset_flags();
        mode_windows_reset_open(1);
        mode_set_word_d(800);
        mode_word = 200;
        frame();   // the enter
        ASSERT_GE(run([] { return mscr_context(0)->state == 7 && !mscr_context_waiting(0); }, {}, 600), 0);
    }
};

TEST_F(p0_keys, every_screen_names_the_keys_it_takes_and_takes_the_keys_it_names) {
    const int A = 5, B = 6, X = 4, Y = 8, ZL = 1, R = 3, plus = 7, minus = 11, up = 12, right = 13, down = 14, left = 15;
    std::vector<kc::Case> cases;
    cases.push_back(screen_case(
        "title, fading in (the items shown, the cursor not yet)",
        [] {
            title_from_set_up(1, -1);
            ASSERT_GE(run([] { return T().state == 3 && T().step == 9 && T().timer == 40; }, {}, 3000), 0);
        },
        title_state));
    cases.push_back(screen_case(
        "title, the menu's top row", [] { title_at_menu(1, -1); }, title_state,
        {{A, {"state 5"}}, {left, {"cursor 0"}}, {right, {"cursor 2"}}, {X, {"state 8"}}}));
    cases.push_back(screen_case(
        "title, the sub-menu of Music", [] { title_at_menu(5, 0); }, title_state,
        {{A, {"state 5"}}, {left, {"cursor 6"}}, {right, {"cursor 6"}}, {B, {"parent -1", "cursor 0"}}}));
    cases.push_back(screen_case(
        "title, the picture viewer",
        [] {
            title_at_menu(1, -1);
            T().state = 8;
            T().step = 1;
            T().viewer = 5;
        },
        title_state, {{up, {"viewer 4"}}, {down, {"viewer 6"}}, {B, {"step 2"}}}));
    cases.push_back(screen_case(
        "Chapters", [this] { chapters_up(); }, [this] { return chapters_state(); },
        {{left, {"cursor 0"}}, {right, {"cursor 2"}}, {A, {"state 2", "exit 200"}}, {X, {"exit 1120"}},
         {ZL, {"exit 500"}}}));
    cases.push_back(screen_case(
        "Chapters, its notice of new scenes taking a key",
        [this] {
            chapters_up();
            S().notice = 1;
            S().sub_step = 121;
        },
        // Taken, the notice fades out over its 15 frames: a frame on, 14 left.
        [this] { return chapters_state(); }, {{A, {"going 14", "state 1"}}, {B, {"going 14", "state 1"}}}));
    cases.push_back(screen_case("Tunes, the list", [] { tunes_up(false); }, tunes_state,
                                {{up, {"selection 5"}}, {down, {"selection 1"}}, {A, {"substep 2"}}, {B, {"step 4"}}}));
    // B stops the tune: its panel fades out (substep 3) onto the list.
    cases.push_back(screen_case("Tunes, a tune playing", [] { tunes_up(true); }, tunes_state, {{B, {"substep 3"}}}));
    cases.push_back(screen_case("the music room", [] { music_room_up(false); }, music_room_state,
                                {{A, {"player 1"}}, {B, {"phase 2"}}, {up, {"row 0"}}, {down, {"row 2"}}}));
    cases.push_back(screen_case("the music room, a track playing", [] { music_room_up(true); }, music_room_state,
                                {{A, {"player 2"}}, {B, {"player 0"}}}));
    // The skip keys act while a tune plays, each as the play mode has it: with the one tune found
    // and played once, neither; paused, neither.
    cases.push_back(screen_case("the music room, its one tune playing once",
                                [] {
                                    music_room_up(false, 1);
                                    M().cursor_row = 0;
                                    tap({5});
                                },
                                music_room_state, {{A, {"player 2"}}, {B, {"player 0"}}}));
    cases.push_back(screen_case("the music room, a track paused",
                                [] {
                                    music_room_up(true);
                                    frames(2);
                                    tap({5});
                                    frames(2);
                                    ASSERT_EQ(M().player, 2) << "paused";
                                },
                                music_room_state, {{A, {"player 1"}}, {B, {"player 0"}}}));
    cases.push_back(screen_case("the music room, a track playing on repeat",
                                [] {
                                    music_room_up(true);
                                    M().play_mode = 2;
                                },
                                music_room_state, {{A, {"player 2"}}, {B, {"player 0"}}}));
    cases.push_back(screen_case("the music room on a locked tune", [] { music_room_up(false), M().cursor_row = 3; },
                                music_room_state, {{B, {"phase 2"}}, {up, {"row 2"}}, {down, {"row 4"}}}));
    cases.push_back(screen_case("settings, the sound page", [] { settings_up(0); },
                                [this] { return settings_state(); },
                                {{up, {"row 0"}}, {down, {"row 2"}}, {left, {"effects 9"}}, {B, {"step 2"}}}));
    cases.push_back(screen_case("settings, the button page", [] { settings_up(1); },
                                [this] { return settings_state(); }, {{B, {"page 1 step 2"}}}));
    cases.push_back(screen_case("settings, the minus key's notice",
                                [] {
                                    settings_up(0);
                                    tap({11});
                                    frames(2);
                                    ASSERT_EQ(SE().page, 2) << "the notice";
                                },
                                [this] { return settings_state(); }, {{A, {"exit 10"}}, {B, {"exit 10"}}}));
    cases.push_back(screen_case("the name entry", [] { name_entry_up(); }, name_entry_state,
                                {{left, {"col 1"}}, {right, {"col 3"}}, {up, {"row 0"}}, {down, {"row 2"}}}));
    cases.push_back(screen_case("the system menu", [] { sysmenu_up(); }, sysmenu_state,
                                {{up, {"cursor 0"}}, {down, {"cursor 2"}}, {B, {"state 2"}}}));
    cases.push_back(screen_case("the album", [] { album_up(false); }, album_state,
                                {{left, {"x 0"}}, {right, {"x 2"}}, {up, {"y 0"}}, {down, {"y 2"}}}));
    cases.push_back(screen_case("the album, an entry's page", [] { album_up(true); }, album_state,
                                {{up, {"scroll 0"}}, {down, {"scroll 2"}}}));
    cases.push_back(screen_case("the scene replay", [] { replay_up(); }, replay_state,
                                {{up, {"row 0"}}, {down, {"row 2"}}}));
    cases.push_back(screen_case("the scene replay on a locked scene",
                                [] {
                                    replay_up();
                                    for (int k = 1; k < 18; k++) app_set_flag(p0_screens().replay_entries[k].unlock_flag, 0);
                                    mode_refresh_entry_flags();
                                },
                                replay_state, {{up, {"row 0"}}, {down, {"row 2"}}}));
    // With no term found a place's menu lists nothing: A on its plate opens it, and it refuses
    // and leaves for Places.
    cases.push_back(screen_case("the map, no term found for its menu", [] { map_up(); }, map_state,
                                {{A, {"step 1"}}, {B, {"state 2"}}, {plus, {"step 1"}}}));
    cases.push_back(screen_case("the map, at its widest and two terms found for its menu",
                                [] {
                                    app_set_flag(1, 1);
                                    app_set_flag(2, 1);
                                    map_up(66);
                                },
                                map_state, {{A, {"step 2"}}, {B, {"state 2"}}, {Y, {"step 5"}}, {R, {"zoom 64"}}}));
    // Its three terms stand whole in its box: no cursor, nothing scrolls, and A takes nothing; B,
    // named by the bottom row's key once it has faded in.
    cases.push_back(screen_case("the map's menu of the terms found",
                                [] {
                                    for (int f = 1; f <= 3; f++) app_set_flag(f, 1);
                                    map_up();
                                    tap({8});
                                    frames(2);
                                    ASSERT_EQ(MP().step, 5) << "the general menu";
                                    MP().list_cursor = MP().list_top = 1;
                                    frames(40);
                                },
                                map_state, {{B, {"step 0"}}}));
    // Places and Sights, reached with + as a player reaches them; the arrows leave for the Map.
    auto map_step_up = [](int presses, int terms = 2) {
        return [presses, terms] {
            for (int f = 1; f <= terms; f++) app_set_flag(f, 1);
            map_up();
            for (int k = 0; k < presses; k++) {
                tap({7});
                frames(2);
            }
            ASSERT_EQ(MP().step, presses == 1 ? 1 : 3) << "Places, then Sights";
            frames(40);   // its legends fade in
        };
    };
    const std::vector<std::string> to_map = {"step 0"};
    cases.push_back(screen_case("the map's Places, two terms found", map_step_up(1), map_state,
                                {{A, {"step 2"}}, {B, to_map}, {up, to_map}, {down, to_map}, {left, to_map},
                                 {right, to_map}}));
    // With no term found A is refused there, and its word stands dimmed.
    cases.push_back(screen_case("the map's Places, no term found", map_step_up(1, 0), map_state,
                                {{B, to_map}, {up, to_map}, {down, to_map}, {left, to_map}, {right, to_map}}));
    cases.push_back(screen_case("the map's Sights", map_step_up(2), map_state,
                                {{B, to_map}, {plus, to_map}, {up, to_map}, {down, to_map}, {left, to_map},
                                 {right, to_map}}));
    // A place's menu of the two terms found, on its first row and on its last.
    for (const int row : {0, 1}) {
        cases.push_back(screen_case(row ? "a place's menu, its last row" : "a place's menu, its first row",
                                    [row] {
                                        for (int f = 1; f <= 2; f++) app_set_flag(f, 1);
                                        map_up();
                                        tap({5});
                                        frames(2);
                                        ASSERT_EQ(MP().step, 2) << "the place's menu";
                                        MP().list_cursor = MP().list_top = (int16_t)row;
                                        frames(40);
                                    },
                                    map_state,
                                    row ? std::map<int, std::vector<std::string>>{{A, {"step 1"}}, {B, {"step 1"}}, {up, {"list 0"}}}
                                        : std::map<int, std::vector<std::string>>{{A, {"step 1"}}, {B, {"step 1"}}, {down, {"list 1"}}}));
    }
    cases.push_back(screen_case("the story, its choice", [] { story_choice_up(); }, story_state,
                                {{X, {"play 1"}}, {up, {}}, {down, {}}}, false));
    cases.push_back(screen_case("the story, its choice with an item chosen",
                                [] {
                                    story_choice_up();
                                    frames(2);
                                    tap({14});
                                },
                                story_state, {{A, {}}, {up, {}}, {down, {}}}, false));
    cases.push_back(screen_case("the save point", [] { save_up(); }, save_state, {{A, {"list 2", "popup 1"}}, {B, {"list 0"}}, {up, {"row 0"}}, {down, {"row 2"}}}));
    // Under six rows the list stops at its ends.
    cases.push_back(screen_case("the save point, its one free row", [] { save_up(0, 0); }, save_state,
                                {{A, {"list 2", "popup 1"}}, {B, {"list 0"}}}));
    cases.push_back(screen_case("the save point, its top row", [] { save_up(2, 0); }, save_state,
                                {{A, {"list 2", "popup 1"}}, {B, {"list 0"}}, {down, {"row 1"}}}));
    cases.push_back(screen_case("the save point, its foot row", [] { save_up(2, 2); }, save_state,
                                {{A, {"list 2", "popup 1"}}, {B, {"list 0"}}, {up, {"row 1"}}}));
    // The load list with no save: its notice, which A and B each close.
    cases.push_back(screen_case("the load list with no save",
                                [] {
                                    mode_set_word_c();
                                    mode_set_word_a(201);
                                    mode_word = 10;
                                    ASSERT_GE(run([] { return scr_list_state(mode_save_slot_list()) == 8 && mode_save_state.step == 1; }, {}, 600), 0);
                                    frames(20);
                                },
                                // Taken, the notice fades out over its 15 frames: a frame on, 14 left.
                                save_state, {{A, {"going 14"}}, {B, {"going 14"}}}));
    cases.push_back(screen_case("the story, its first message waiting", [] { story_up(); }, story_state,
                                {{A, {"context 12"}}, {X, {"play 1"}}, {minus, {"play 3"}}, {plus, {"context 30"}}},
                                false));
    cases.push_back(screen_case("the story, its first message paused",
                                [] {
                                    story_up();
                                    frames(2);
                                    tap({7});
                                    frames(2);
                                    ASSERT_EQ(mscr_context(0)->state, 30) << "the pause box";
                                },
                                story_state, {{B, {"context 7"}}}, false));
    cases.push_back(screen_case("the tour's slot form, its slot empty",
                                [] { tour_up([] { return mode_choice_window.state == 1 && mode_choice_window.phase == 1; }); },
                                choice_state, {{A, {"phase 2"}}}, false));
    cases.push_back(screen_case("the tour's slot form, its slot filled",
                                [] {
                                    tour_up([] { return mode_choice_window.state == 1 && mode_choice_window.phase == 1; });
                                    tap({5});
                                    frames(2);
                                    tap({5});
                                    frames(2);
                                    ASSERT_NE(mode_choice_window.slot_choice[0], 0) << "a term in the slot";
                                },
                                choice_state, {{A, {"phase 2"}}, {R, {"window 3"}}}, false));
    cases.push_back(screen_case("the tour's point pick",
                                [] { tour_up([] { return mode_choice_window.state == 3 && mode_choice_window.phase == 1; }); },
                                choice_state, {{A, {"window 0"}}, {down, {"point 1"}}, {up, {"point 2"}}}, false));
    // The popups, once they stand open with their question and answers: the arrows move between
    // the answers, A takes the one chosen and B answers no; each closes the popup.
    auto popup_case = [&](const std::string& name, std::function<void()> up, std::function<std::string()> state) {
        return screen_case(name,
                           [up] {
                               up();
                               ASSERT_NE(mode_popup_slot, nullptr) << "the popup";
                               frames(30);   // open: its box grown
                           },
                           [state] {
                               return state() + field("popup", mode_popup_slot != nullptr) +
                                      field("answer", mode_popup_result()) + field("done", mode_popup_state());
                           },
                           {}, false);
    };
    cases.push_back(popup_case("the save point's popup",
                               [] {
                                   save_up();
                                   tap({5});
                                   frames(2);
                               },
                               save_state));
    cases.push_back(popup_case("the name entry's popup",
                               [] {
                                   name_entry_up();
                                   tap({11});
                                   frames(2);
                               },
                               name_entry_state));
    cases.push_back(popup_case("the music room's popup",
                               [] {
                                   music_room_up(false);
                                   tap({6});
                                   frames(2);
                               },
                               music_room_state));
    cases.push_back(popup_case("the tour's popup", [] { tour_up([] { return mode_popup_slot != nullptr; }); }, choice_state));
    cases.push_back(screen_case("the tour's slot list",
                                [] {
                                    tour_up([] { return mode_choice_window.state == 1 && mode_choice_window.phase == 1; });
                                    tap({5});
                                    frames(2);
                                    ASSERT_EQ(mode_choice_window.phase, 2) << "the slot's list of terms";
                                },
                                choice_state, {{A, {"phase 1"}}}, false));
    cases.push_back(screen_case("the tour's flag list",
                                [] {
                                    tour_up([] { return mscr_context(0)->state == 28; });
                                    frames(15);   // faded in with its keys, it takes them
                                },
                                [] { return choice_state() + field("flag", mscr_context(0)->flag_list_cursor); },
                                {{A, {}}}, false));
    expect_keys_kept(cases);
}

// The story on through its first message to the map, where A on a place's plate opens the place's
// menu: each row names a term the story has found, whole, inside the list's box. The texts are
// measured by a font of 20-unit cells (a two-byte unit 20 units wide at 100 percent).
TEST_F(p0_keys, a_place_s_menu_in_the_story_shows_each_term_whole_inside_its_box) {
    const size_t face_size = 16 + 16 * 16 * 4;
    auto* face = (uint8_t*)gmem_alloc(face_size);
    memset(face, 0, face_size);
    face[0] = 20;
    gutil_font_set_data(&gutil_main_font_table, 0, face);
    story_up();
    for (int f = 0; f < 3000 && !(mode_word == 701 && MP().state == 1); f++) {
        const bool wait = mode_word == 201 && (mscr_context(0)->state == 3 || mscr_context(0)->state == 7);
        press(f % 6 == 0 && wait ? std::initializer_list<int>{5} : std::initializer_list<int>{});
        frame();
    }
    press({});
    ASSERT_EQ(mode_word, 701) << "the story's map";
    for (int y = 0; y < 272 && mode_map_point_hit(MP().cursor_x, MP().cursor_y) < 0; y += 2)
        for (int x = 0; x < 480 && mode_map_point_hit(MP().cursor_x, MP().cursor_y) < 0; x += 2)
            MP().cursor_x = (int16_t)x, MP().cursor_y = (int16_t)y;
    tap({5});
    frames(30);
    ASSERT_EQ(MP().step, 2) << "A on the plate opens the place's menu";
    g_drawn.clear();
    frame();
    // The list box: its fill, drawn at its depth (in pixels of the 1920 x 1080 screen), in units.
    float l = 0, t = 0, r = 0, b = 0;
    for (const Drawn& d : g_drawn)
        if (d.z == 15030 && d.texture && std::string(((const EngineTexture*)d.texture)->name).find("fill") != std::string::npos)
            l = d.x / 4, t = d.y * 272 / 1080, r = (d.x + d.w) / 4, b = (d.y + d.h) * 272 / 1080;
    ASSERT_LT(l, r) << "the list box is drawn";
    // The story has named the harbour by the time it shows the map: that term (in full-width
    // letters, each read as its plain letter).
    const std::vector<std::string> expected = {"harbour"};
    std::vector<const Drawn*> rows;
    for (const Drawn& d : g_drawn)
        if (d.kind == 't' && d.z == 15040) rows.push_back(&d);
    EXPECT_EQ(rows.size(), expected.size()) << "one row a term found";
    for (size_t k = 0; k < rows.size(); k++) {
        const Drawn& d = *rows[k];
        EXPECT_EQ(d.text, k < expected.size() ? expected[k] : "") << "row " << k;
        const float width = 20.0f * (float)kc::letters(d.text).size();
        EXPECT_TRUE(d.x >= l && d.x + width <= r && d.y >= t && d.y + 20 <= b)
            << "row " << k << " \"" << d.text << "\" from (" << d.x << ", " << d.y << ") to (" << d.x + width << ", "
            << d.y + 20 << ") out of the box (" << l << ", " << t << ")-(" << r << ", " << b << ")";
    }
    gutil_font_set_data(&gutil_main_font_table, 0, nullptr);   // frees the face
}

// A place labelled from its menu, back in Places with the pointer on it: the pointer's ring
// (32 units square) stands beside the place, clear of the label's letters (a ring that met them
// would be drawn under them), so that each letter shows. The label "harbour" at zoom 30 is drawn
// at 92 percent: 7 letters of 20-unit cells.
TEST_F(p0_keys, the_map_s_pointer_lets_a_place_s_label_show) {
    const size_t face_size = 16 + 16 * 16 * 4;
    auto* face = (uint8_t*)gmem_alloc(face_size);
    memset(face, 0, face_size);
    face[0] = 20;
    gutil_font_set_data(&gutil_main_font_table, 0, face);
    for (int f = 1; f <= 2; f++) app_set_flag(f, 1);
    map_up();
    tap({5});
    frames(30);
    ASSERT_EQ(MP().step, 2) << "the place's menu";
    tap({5});
    frames(30);
    ASSERT_EQ(MP().step, 1) << "Places, the label taken";
    g_drawn.clear();
    frame();
    const Drawn* label = nullptr;
    for (const Drawn& d : g_drawn)
        if (d.kind == 't' && d.text == "harbour") label = &d;
    ASSERT_NE(label, nullptr) << "the place's label is drawn";
    const double l = label->x * 4, t = label->y * 1080 / 272, r = l + 4 * 7 * 20 * 0.92,
                 b = t + 20 * 0.92 * 1080 / 272;
    int rings = 0;
    for (const Drawn& d : g_drawn) {
        if ((d.kind != 's' && d.kind != 'g') || std::abs(d.w - 128) > 1 || std::abs(d.h - 128) > 1) continue;
        if (d.x >= r || d.x + d.w <= l || d.y >= b || d.y + d.h <= t) continue;
        rings++;
        EXPECT_LT(d.z, label->z) << "the pointer at (" << d.x << ", " << d.y << "), depth " << d.z
                                 << ", is drawn over the label's letters (" << l << ", " << t << ")-(" << r << ", " << b
                                 << "), depth " << label->z;
    }
    EXPECT_EQ(rings, 0) << "the pointer stands clear of the label";
    int pointers = 0;
    for (const Drawn& d : g_drawn)
        pointers += (d.kind == 's' || d.kind == 'g') && d.z == 12005 && std::abs(d.w - 128) <= 1 && std::abs(d.h - 128) <= 1;
    EXPECT_EQ(pointers, 1) << "the pointer is drawn";
    gutil_font_set_data(&gutil_main_font_table, 0, nullptr);   // frees the face
}

// The message page under the pause box: its line and the line's ruby are drawn in one style, so
// that the ruby dims with the line it reads.
TEST_F(p0_keys, the_paused_page_dims_its_ruby_with_its_line) {
    g_styled.clear();
    story_up();
    auto ruby_shown = [] {
        for (const StyledText& t : g_styled)
            if (t.z == 15000 && t.font == 2) return true;
        return false;
    };
    // On through the first message to its line with a ruby, waiting for a click.
    for (int k = 0; k < 40 && !(ruby_shown() && mscr_context(0)->state == 7 && !mscr_context_waiting(0)); k++) {
        if (mscr_context(0)->state == 7 && !mscr_context_waiting(0)) tap({5});
        g_styled.clear();
        frames(10);
    }
    ASSERT_TRUE(ruby_shown()) << "the first message's ruby";
    frames(2);
    tap({7});
    frames(2);
    ASSERT_EQ(mscr_context(0)->state, 30) << "the pause box";
    g_styled.clear();
    frame();
    int rubies = 0, letters = 0;
    std::set<int> line_styles;
    for (const StyledText& t : g_styled) {
        if (t.z != 15000) continue;
        if (t.font == 2) rubies++;
        else letters++, line_styles.insert(t.style);
    }
    ASSERT_GT(rubies, 0) << "the first message's ruby";
    ASSERT_EQ(line_styles.size(), 1u) << "the line in one style";
    for (const StyledText& t : g_styled) {
        if (t.z != 15000 || t.font != 2) continue;
        EXPECT_EQ((int)t.style, *line_styles.begin())
                << "the ruby \"" << t.text << "\" stands in style " << (int)t.style << " over its line's "
                << *line_styles.begin() << " (" << letters << " letters)";
    }
}

// The name entry's cursor on a grid cell: its two brackets (the highlight pieces of the second
// atlas, their ink where the fixture's list marks it) stand within the cell's row, clear of the row
// below (rows 20 units apart from y 58), on every row of the page.
TEST_F(p0_keys, the_name_entry_s_cursor_brackets_stand_in_their_row) {
    const kc::Picture* atlas = kc::fixture_cells().find(fc::kP0AtlasFiles[1]);
    ASSERT_NE(atlas, nullptr);
    const double ky = 1080.0 / 272;
    for (int row = 0; row < 9; row++) {
        name_entry_up();
        N().row = row;
        N().col = row == 8 ? 3 : 4;
        frame();
        g_drawn.clear();
        frame();
        const double top = (58 + 20 * row) * ky, next = (58 + 20 * (row + 1)) * ky;
        int brackets = 0;
        for (const Drawn& d : g_drawn) {
            if ((d.kind != 's' && d.kind != 'g') || !d.texture || std::string(((const EngineTexture*)d.texture)->name) != fc::kP0AtlasFiles[1])
                continue;
            for (const glyph_trace::CellMark& m : atlas->marks) {
                if (m.kind != "bracket_left" && m.kind != "bracket_right") continue;
                if (m.l < d.sx || m.r > d.sx + d.sw || m.t < d.sy || m.b > d.sy + d.sh) continue;
                const double y0 = d.y + (m.t - d.sy) * d.h / d.sh, y1 = d.y + (m.b - d.sy) * d.h / d.sh;
                if (y0 < top - 1 || y0 > next) continue;   // the page's tabs above the grid
                brackets++;
                EXPECT_LE(y1, next) << "row " << row << ": the " << m.kind << " ends at " << y1 << " px, "
                                    << y1 - next << " px into the row below (from " << next << ")";
                // A bracket from the row's own top lands on the whole pixel at or above it.
                EXPECT_GE(y0, top - 1) << "row " << row << ": the " << m.kind << " starts above its row";
            }
        }
        EXPECT_EQ(brackets, 2) << "row " << row << ": the cursor's two brackets";
        fresh();
    }
}

}  // namespace

namespace {

// A screen rectangle in pixels.
struct Box {
    double x0, y0, x1, y1;
    bool meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// The ink of the pictures the frame drew (of one texture, or of all): each mark of the kinds
// asked (by default every mark that marks something but a highlight band) inside the texels a
// quad shows, where the quad puts it.
std::vector<Box> ink_of(const char* texture, const std::set<std::string>& kinds = {}) {
    std::vector<Box> out;
    for (const Drawn& d : g_drawn) {
        if ((d.kind != 's' && d.kind != 'g') || !d.texture) continue;
        const char* name = ((const EngineTexture*)d.texture)->name;
        if (texture && std::string(name) != texture) continue;
        const kc::Picture* p = kc::fixture_cells().find(name);
        if (!p) continue;
        for (const glyph_trace::CellMark& m : p->marks) {
            if (kinds.empty() ? !glyph_trace::mark_kind(m.kind) || m.kind == "highlight" : !kinds.count(m.kind)) continue;
            const double l = std::max(m.l, (double)d.sx), r = std::min(m.r, (double)(d.sx + d.sw));
            const double t = std::max(m.t, (double)d.sy), b = std::min(m.b, (double)(d.sy + d.sh));
            if (l >= r || t >= b) continue;
            out.push_back({d.x + (l - d.sx) * d.w / d.sw, d.y + (t - d.sy) * d.h / d.sh, d.x + (r - d.sx) * d.w / d.sw,
                           d.y + (b - d.sy) * d.h / d.sh});
        }
    }
    return out;
}

bool digits_only(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The music room's values beside the backdrop's words that name them, in every state of its
// player, on the first page and the second: between a word and the value after it on its line no
// icon stands (a value's line taken 14 units high, as the room's largest texts); two numbers on one
// line have a word between them ("1 of 25", "Page 1 of 4"); a word on an icon keeps 1.5 units clear
// of the icon's frame, a unit wide, on either side; a cell of the atlas holds whole each icon it
// cuts into.
TEST_F(p0_keys, the_music_room_s_values_stand_beside_their_words) {
    const double ky = 1080.0 / 272, line = 14 * ky;
    const kc::Picture* atlas = kc::fixture_cells().find(p0_screens().music_atlas);
    ASSERT_NE(atlas, nullptr);
    const struct {
        const char* what;
        std::function<void()> up;
    } states[] = {
        {"stopped on a found tune", [] { music_room_up(false); }},
        {"stopped on a locked tune", [] { music_room_up(false), M().cursor_row = 3; }},
        {"playing", [] { music_room_up(true); }},
        {"paused", [] { music_room_up(true), frames(2), tap({5}); }},
        {"playing, each tune once", [] { music_room_up(true), M().play_mode = 1; }},
        {"playing on repeat", [] { music_room_up(true), M().play_mode = 2; }},
        {"playing shuffled", [] { music_room_up(true), M().play_mode = 3; }},
        {"on its second page", [] { music_room_up(false), M().page_start = 7; }},
    };
    for (const auto& st : states) {
        st.up();
        frame();
        g_drawn.clear();
        frame();
        const kc::Screen screen = screen_of_frame();
        std::vector<kc::Shown> words, texts;
        for (const kc::Shown& w : screen.shown()) (w.picture ? words : texts).push_back(w);
        const std::vector<Box> ink = ink_of(p0_screens().music_atlas);
        int beside = 0, pairs = 0;
        for (const kc::Shown& w : words) {
            // The room's text that follows the word on its line.
            const kc::Shown* value = nullptr;
            for (const kc::Shown& t : texts)
                if (t.x0 >= w.x1 && t.y0 >= w.y0 - 8 && t.y0 <= w.y1 && (!value || t.x0 < value->x0)) value = &t;
            if (!value) continue;
            beside++;
            const Box between = {w.x1, std::min(w.y0, value->y0), value->x0, std::max(w.y1, value->y0 + line)};
            for (const Box& b : ink)
                EXPECT_FALSE(between.meets(b)) << st.what << ": an icon at (" << b.x0 << ", " << b.y0 << ")-(" << b.x1
                                               << ", " << b.y1 << ") px stands between \"" << w.text << "\" and its value \""
                                               << value->text << "\" at (" << value->x0 << ", " << value->y0 << ")";
        }
        EXPECT_GE(beside, 4) << st.what << ": the panel's words with their values";
        for (const kc::Shown& a : texts) {
            if (!digits_only(a.text)) continue;
            const kc::Shown* b = nullptr;
            for (const kc::Shown& t : texts)
                if (&t != &a && t.x0 > a.x0 && std::abs(t.y0 - a.y0) < 8 && (!b || t.x0 < b->x0)) b = &t;
            if (!b || !digits_only(b->text)) continue;
            pairs++;
            bool joined = false;
            for (const kc::Shown& w : words) {
                const double cx = (w.x0 + w.x1) / 2, cy = (w.y0 + w.y1) / 2;
                joined = joined || (cx > a.x0 && cx < b->x0 && cy > a.y0 - 8 && cy < a.y0 + line);
            }
            EXPECT_TRUE(joined) << st.what << ": the numbers \"" << a.text << "\" at x " << a.x0 << " and \"" << b->text
                                << "\" at x " << b->x0 << " px stand on one line with no word between them";
        }
        EXPECT_GE(pairs, 2) << st.what << ": the tunes found and the page, each of its total";
        for (const Drawn& d : g_drawn) {
            if (d.kind != 's' || !d.texture || std::string(((const EngineTexture*)d.texture)->name) != p0_screens().music_atlas)
                continue;
            // An icon the cell cuts into it holds whole: no part of the pause disc, say, left outside.
            for (const glyph_trace::CellMark& m : atlas->marks) {
                if (m.kind != "indicator") continue;
                const bool meets = m.l < d.sx + d.sw && m.r > d.sx && m.t < d.sy + d.sh && m.b > d.sy;
                const bool holds = m.l >= d.sx && m.r <= d.sx + d.sw && m.t >= d.sy && m.b <= d.sy + d.sh;
                EXPECT_TRUE(!meets || holds) << st.what << ": the cell (" << d.sx << ", " << d.sy << ")-(" << d.sx + d.sw
                                             << ", " << d.sy + d.sh << ") texels cuts the icon at (" << m.l << ", " << m.t
                                             << ")-(" << m.r << ", " << m.b << ")";
            }
            for (const glyph_trace::CellWord& w : atlas->words) {
                if (w.l < d.sx || w.r > d.sx + d.sw || w.t < d.sy || w.b > d.sy + d.sh) continue;
                const double margin = std::min(w.l - d.sx, d.sx + d.sw - w.r) / 4;   // units, 4 texels each
                EXPECT_GE(margin, 2.5) << st.what << ": \"" << w.text << "\" on its icon stands " << margin
                                       << " units from the icon's edge (its frame a unit wide)";
            }
        }
        fresh();
    }
}

// The music room's cursor bar spans its row as the lock bars span theirs, on every row of every
// page (three tunes found on the first, the rest locked), the cursor on a found row and on a
// locked one: its left and right edges those of the other rows' lock bars, so that the chosen row
// starts where the rows beside it do; the row's check mark in front of it, and no lock bar over
// any part of it (a dark stub at its left end would show the bar starting further right).
TEST_F(p0_keys, the_music_room_s_cursor_bar_spans_its_row_as_the_other_rows_bars) {
    const int8_t* lock = p0_screens().music_cells[13];
    const int8_t* bar = p0_screens().music_cells[14];
    // A sprite cut from the cell (the atlas's texels a whole count per unit of the cell's bytes).
    const auto cut = [](const Drawn& d, const int8_t* c) {
        if (d.kind != 's' || !d.texture || std::string(((const EngineTexture*)d.texture)->name) != p0_screens().music_atlas)
            return false;
        const float k = d.sw / (c[2] - c[0]);
        return k >= 1 && d.sx == c[0] * k && d.sy == c[1] * k && d.sh == (c[3] - c[1]) * k;
    };
    int judged = 0, on_bar = 0;
    for (int page = 0; page < 4; page++)
        for (int row = 0; row < (page == 3 ? 4 : 7); row++) {
            music_room_up(false);
            M().page_start = 7 * page;
            M().cursor_row = (int8_t)row;
            frame();
            g_drawn.clear();
            frame();
            const std::string at = "page " + std::to_string(page + 1) + ", row " + std::to_string(row);
            const Drawn* cursor = nullptr;
            std::vector<const Drawn*> rows;
            for (const Drawn& d : g_drawn)
                if (cut(d, bar)) cursor = &d;
            ASSERT_NE(cursor, nullptr) << at << ": the cursor bar";
            // The other rows' bars, not the short one on the cursor's own row.
            for (const Drawn& d : g_drawn)
                if (cut(d, lock) && std::abs(d.y - cursor->y) > 1) rows.push_back(&d);
            ASSERT_FALSE(rows.empty()) << at << ": a locked row's bar beside the cursor's";
            // What the row shows on the bar: its check mark in front of it, no lock bar at all.
            for (const Drawn& d : g_drawn) {
                if (d.y < cursor->y - 1 || d.y + d.h > cursor->y + cursor->h + 1 || d.x >= cursor->x + cursor->w ||
                    d.x + d.w <= cursor->x)
                    continue;
                if (cut(d, p0_screens().music_cells[12])) {
                    on_bar++;
                    EXPECT_GT(d.z, cursor->z) << at << ": the mark at (" << d.x << ", " << d.y << ") px lies under the cursor bar";
                }
                EXPECT_FALSE(cut(d, lock)) << at << ": a lock bar covers the cursor bar from x " << d.x << " to "
                                           << d.x + d.w << " px";
            }
            for (const Drawn* r : rows) {
                judged++;
                EXPECT_NEAR(cursor->x, r->x, 0.5) << at << ": the cursor bar starts at x " << cursor->x
                                                  << " px, the locked row's bar at y " << r->y << " at " << r->x;
                EXPECT_NEAR(cursor->x + cursor->w, r->x + r->w, 0.5)
                    << at << ": the cursor bar ends at x " << cursor->x + cursor->w << " px, the locked row's bar at y "
                    << r->y << " at " << r->x + r->w;
            }
            fresh();
        }
    EXPECT_GT(judged, 50) << "locked rows' bars beside the cursor's";
    EXPECT_EQ(on_bar, 3) << "the three found tunes' marks on the cursor's row";
}

// The words a queued text reads as: the layout takes its bytes up to the first zero byte, so a
// one-byte character stored with a zero filler ends the text, whatever an earlier text of the same
// queue slot left after it.
TEST(p0_keys_words, a_queued_text_reads_up_to_its_first_zero_byte) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string words;
    };
    const Case cases[] = {
        {"one-byte characters, each with a filler", {'A', ' ', ':', ' ', 'o', ' ', 'k', ' ', 0, 0}, "A:ok"},
        {"a character whose filler is zero, an older text after it",
         {'T', 0, ':', ' ', ' ', ' ', 'n', ' ', 'e', ' ', 0, 0}, "T"},
        {"a two-byte arrow, then a character with a zero filler and an older tail",
         {0x81, 0xA8, 'x', 0, ':', ' ', 'p', ' ', 0, 0}, "\u2192x"},
        {"a full-width space, a zero filler cut off at the end", {0x81, 0x40, 'B', 0}, " B"},
        {"a skip unit, then a letter", {'>', 4, 'Q', ' ', 0, 0}, "Q"},
        {"empty, an older text after its zero", {0, 'A', ':', ' ', 0, 0}, ""},
    };
    for (const Case& c : cases) {
        std::vector<char> t(c.bytes.begin(), c.bytes.end());
        t.push_back(0);
        EXPECT_EQ(kc::utf8_of_game_text(t.data()), c.words) << c.name;
    }
}

// The digits the number drawers set side by side (the music room's list and the save list, at 80
// and 75 percent: cells 12 and 15 apart per 100): the gap between two digits' ink is under half
// their height (a text face's "21" stands some 0.3 apart), so that "10" reads as one number, not as
// "1 0". The atlas is drawn again from
// the fixture's fonts.
TEST(p0_numbers, a_number_s_digits_stand_together) {
    fc::Inputs in;
    in.font = QUIL_FIXTURE_FONT;
    in.font_bold = QUIL_FIXTURE_BOLD_FONT;
    const fixture_draw::Canvas atlas = fc::p0_atlas(in, 0);
    constexpr int S = fc::kP0AtlasTexels / 256;
    struct Ink {
        double l, r, t, b;   // of the cell, 0..1
    } ink[10];
    const P0Data& p = p0_data();
    for (int d = 0; d < 10; d++) {
        const int32_t* c = p.digit_cells[d];
        int l = 1 << 30, r = -1, t = 1 << 30, b = -1;
        for (int y = S * c[1]; y < S * c[3]; y++)
            for (int x = S * c[0]; x < S * c[2]; x++)
                if (atlas.px[(size_t)y * atlas.w + x].a >= 128) l = std::min(l, x), r = std::max(r, x + 1), t = std::min(t, y), b = std::max(b, y + 1);
        ASSERT_GE(r, 0) << "digit " << d << " has no ink";
        const double w = S * (c[2] - c[0]), h = S * (c[3] - c[1]);
        ink[d] = {(l - S * c[0]) / w, (r - S * c[0]) / w, (t - S * c[1]) / h, (b - S * c[1]) / h};
    }
    double worst = 0;
    std::string at;
    for (const int pct : {75, 80}) {
        const double w = pct * 12 / 100, h = pct * 18 / 100, a = pct * 15 / 100;
        for (int d1 = 0; d1 < 10; d1++)
            for (int d2 = 0; d2 < 10; d2++) {
                const double gap = a + ink[d2].l * w - ink[d1].r * w;
                const double height = std::min(ink[d1].b - ink[d1].t, ink[d2].b - ink[d2].t) * h;
                if (gap / height > worst) worst = gap / height, at = std::to_string(d1) + std::to_string(d2) + " at " + std::to_string(pct) + "%";
            }
    }
    EXPECT_LE(worst, 0.45) << "\"" << at << "\": its digits' ink " << worst << " of their height apart";
}

// Each saved games' list, two games saved, names what A does on it: the load list loads, the save
// list saves (into a free row or over a game), the delete list deletes.
TEST_F(p0_keys, each_saved_games_list_names_what_its_A_does) {
    const struct {
        void (*prepare)();
        const char* a;
    } kLists[] = {
        {[] { mode_set_word_c(); }, "A: load"},
        {[] { mode_save_prepare_save(201); }, "A: save"},
        {[] { mode_save_prepare_delete(); }, "A: delete"},
    };
    for (const auto& l : kLists) {
        fresh();
        for (int i = 0; i < 2; i++)
            app_banks.data->bytes[kBankFlags + i] = 1, app_banks.data->bytes[kBankPositions + i] = (uint8_t)i;
        l.prepare();
        mode_set_word_a(201);
        mode_word = 10;
        ASSERT_GE(run([] { return scr_list_state(mode_save_slot_list()) == 1 && mode_save_state.step == 1; }, {}, 600), 0)
            << l.a;
        frames(20);
        one_frame(-1);
        std::set<std::string> a_words;
        for (const kc::Named& n : screen_of_frame().named())
            if (n.key == 5) a_words.insert(n.word);
        EXPECT_EQ(a_words, std::set<std::string>{l.a}) << "the list where A should read '" << l.a << "'";
    }
}

// A save into the list's free row: from the question's yes until the list takes keys again, no
// row says it is empty (in a list of saves to write, only a row that holds no save and is not the
// free one would); the row picked keeps its free label until the save fills it.
TEST_F(p0_keys, the_save_list_s_row_being_written_never_reads_empty) {
    const std::string empty = kc::utf8_of_game_text(p0_data().list_empty_label);
    const std::string free_label = kc::utf8_of_game_text(p0_data().list_free_label);
    for (const int saved : {0, 2}) {
        save_up(saved, saved);   // the cursor on the free row
        tap({5});
        frames(40);
        ASSERT_NE(mode_popup_slot, nullptr) << saved << " saves: the question";
        tap({13});   // onto yes
        frames(2);
        tap({5});
        int shown_free = 0, frames_run = 0;
        for (; frames_run < 200 && !(scr_list_state(mode_save_slot_list()) == 1 && frames_run > 0); frames_run++) {
            one_frame(-1);
            for (const Drawn& d : g_drawn) {
                if (d.kind != 't') continue;
                EXPECT_NE(d.text, empty) << saved << " saves, frame " << frames_run << " after yes: a row reads empty";
                shown_free += d.text == free_label;
            }
            // The notice of the save, once the save stands in its row, answered.
            if (scr_list_state(mode_save_slot_list()) == 3 && (app_banks.data->bytes[kBankFlags + saved] & 1)) tap({5});
        }
        EXPECT_LT(frames_run, 200) << saved << " saves: the list takes keys again";
        EXPECT_TRUE(app_banks.data->bytes[kBankFlags + saved] & 1) << saved << " saves: the row written holds a save";
        fresh();
    }
}

// The notice after a save into the free row: A and B each close it back onto the list, which takes
// keys again, so neither word beside them may promise more: no word of going on with the story or
// of leaving the list.
TEST_F(p0_keys, the_saved_notice_s_words_say_what_its_keys_do) {
    for (const int button : {5, 6}) {
        int f = 0;
        ASSERT_NO_FATAL_FAILURE(save_to_the_notice(&f));
        std::string words;   // the notice's, once drawn
        for (; f < 200 && words.find("Saved.") == std::string::npos; f++) {
            one_frame(-1);
            words.clear();
            for (const Drawn& d : g_drawn)
                if (d.kind == 't' && d.z >= 29000) words += d.text + "|";
        }
        ASSERT_NE(words.find("Saved."), std::string::npos) << "the notice drawn";
        std::string lower = words;
        for (char& ch : lower) ch = (char)std::tolower((unsigned char)ch);
        for (const char* promise : {"play", "story", "game", "leave", "exit", "quit", "continue"})
            EXPECT_EQ(lower.find(promise), std::string::npos)
                << "the notice names its keys \"" << words << "\": \"" << promise << "\" is not what they do";
        tap({button});
        f = 0;
        while (f < 200 && scr_list_state(mode_save_slot_list()) != 1) one_frame(-1), f++;
        EXPECT_EQ(scr_list_state(mode_save_slot_list()), 1) << "button " << button << ": the list takes keys again";
        fresh();
    }
}

// Program 0's notices, the settings' minus notice and the saved notice after a save into the free
// row: each word on them drawn light once the notice has opened (its 15 frames of fade in), every
// channel of its colour record and its alpha 100 or more of the record's 128, as the words of the
// screens under them; not the dim grey of a word that does not apply.
TEST_F(p0_keys, the_notices_words_read_light) {
    const std::function<void()> ups[2] = {
        [] {
            settings_up(0);
            tap({11});
            frames(2);
            ASSERT_EQ(SE().page, 2) << "the settings' notice";
        },
        [] {
            int f = 0;
            save_to_the_notice(&f);
        },
    };
    for (int n = 0; n < 2; n++) {
        ups[n]();
        if (HasFatalFailure()) return;
        const auto on_notice = [](const Drawn& d) {
            return d.kind == 't' && d.z >= 29000 && d.text.find_first_not_of(' ') != std::string::npos;
        };
        for (int f = 0; f < 200 && std::none_of(g_drawn.begin(), g_drawn.end(), on_notice); f++) one_frame(-1);
        for (int f = 0; f < 15; f++) one_frame(-1);
        int words = 0;
        for (const Drawn& d : g_drawn) {
            if (!on_notice(d)) continue;
            words++;
            for (int shift : {0, 8, 16, 24})
                EXPECT_GE((int)(d.colour >> shift & 0xff), 100)
                    << "notice " << n << ": \"" << d.text << "\" drawn in " << std::hex << d.colour;
        }
        EXPECT_GE(words, 2) << "notice " << n << ": its lines";
        fresh();
    }
}

// The save list's pointer beside its row, on each row of a short list and of one of a single row:
// its ink keeps 4 pixels (a unit) clear of every frame line the screen draws, the side panel's on
// its left and the row's box on its right.
TEST_F(p0_keys, the_save_list_s_pointer_stands_clear_of_the_frames_beside_it) {
    for (const auto& [saved, row] : std::vector<std::pair<int, int>>{{0, 0}, {2, 0}, {2, 1}, {2, 2}}) {
        save_up(saved, row);
        g_drawn.clear();
        frame();
        const std::vector<Box> pointers = ink_of(nullptr, {"pointer"}), lines = ink_of(nullptr, {"line"});
        EXPECT_EQ(pointers.size(), 1u) << saved << " saves, row " << row << ": the list's pointer";
        EXPECT_GE(lines.size(), 8u) << saved << " saves, row " << row << ": the frames' lines";
        for (const Box& p : pointers)
            for (const Box& l : lines) {
                const Box near = {p.x0 - 4, p.y0, p.x1 + 4, p.y1};
                EXPECT_FALSE(near.meets(l)) << saved << " saves, row " << row << ": the pointer at x " << p.x0 << "-" << p.x1
                                            << " px stands within 4 px of a frame line at x " << l.x0 << "-" << l.x1;
            }
        fresh();
    }
}

// The Chapters row sets the scenario icons 36 units apart, each 48 wide from 36 i, and a new
// scenario's tag (the atlas' 40 x 24 unit cell at (96, 0)) at 36 i, over its own icon: the tag's
// ink meets neither the ink of the icon before nor its own icon's page (the icon's near-white
// sheet). The atlas is drawn again from the fixture's bold font.
TEST(p0_chapters, a_new_tag_stands_clear_of_the_icon_before_and_of_its_icon_s_page) {
    const std::string bold = QUIL_FIXTURE_BOLD_FONT;
    const fixture_draw::Canvas atlas = p0_screens_content::scenario_atlas(bold);
    constexpr int S = p0_screens_content::kKeep;
    const auto at = [&](int x, int y) { return atlas.px[(size_t)y * atlas.w + x]; };
    // Screen texels of the tag's ink, its icon at 0 and the icon before at -36 units.
    int tag_ink = 0, on_before = 0, on_page = 0;
    for (int y = 0; y < S * 24; y++)
        for (int x = 0; x < S * 40; x++) {
            if (at(S * 96 + x, y).a < 128) continue;
            tag_ink++;
            const int before = x + S * 36;   // the same screen texel in the icon before's cell
            if (before < S * 48 && at(before, y).a >= 128) on_before++;
            const auto own = at(x, y);
            if (own.a >= 128 && std::min({own.r, own.g, own.b}) >= 230) on_page++;
        }
    ASSERT_GT(tag_ink, 0) << "the tag has no ink";
    EXPECT_EQ(on_before, 0) << "texels of the tag's ink on the icon before";
    EXPECT_EQ(on_page, 0) << "texels of the tag's ink on its own icon's page";
}

// The Chapters' words on their pictures keep a margin: a grade badge's words (the atlas' 128 x 40
// unit badges from (0, 72) and (128, 72), 48 apart) 8 units or more from the badge's sides, and a
// scenario's name (white, in its 320 x 64 unit picture's top strip) 2 units or more below the
// picture's top edge.
TEST(p0_chapters, the_badges_words_and_the_scenarios_names_keep_clear_of_their_edges) {
    const std::string bold = QUIL_FIXTURE_BOLD_FONT;
    constexpr int S = p0_screens_content::kKeep;
    const auto white = [](const fixture_draw::Rgba& p) { return p.a >= 128 && std::min({p.r, p.g, p.b}) >= 230; };
    const fixture_draw::Canvas atlas = p0_screens_content::scenario_atlas(bold);
    const struct {
        int x, y;
    } kBadges[6] = {{0, 72}, {0, 120}, {0, 168}, {0, 216}, {128, 72}, {128, 120}};
    for (const auto& b : kBadges) {
        int l = 1 << 30, r = -1;
        for (int y = S * b.y; y < S * (b.y + 40); y++)
            for (int x = S * b.x; x < S * (b.x + 128); x++)
                if (white(atlas.px[(size_t)y * atlas.w + x])) l = std::min(l, x), r = std::max(r, x + 1);
        ASSERT_GE(r, 0) << "the badge at (" << b.x << ", " << b.y << ") has no words";
        EXPECT_GE((l - S * b.x) / (double)S, 8) << "the badge at (" << b.x << ", " << b.y << "): its words' left";
        EXPECT_GE((S * (b.x + 128) - r) / (double)S, 8) << "the badge at (" << b.x << ", " << b.y << "): its words' right";
    }
    for (int k = 0; k < 9; k++) {
        const fixture_draw::Canvas p = p0_screens_content::scenario_picture(bold, k);
        int top = -1;
        for (int y = 0; y < S * 10 && top < 0; y++)
            for (int x = 0; x < p.w && top < 0; x++)
                if (white(p.px[(size_t)y * p.w + x])) top = y;
        ASSERT_GE(top, 0) << "scenario picture " << k << " shows no name in its top strip";
        EXPECT_GE(top / (double)S, 2) << "scenario picture " << k << ": its name's top below the picture's top edge";
    }
}


// The saved games' page comes and goes with its picture: in the load, save and delete kinds
// (with a saved game, with none), on every frame from the one its picture first shows through
// the fade from black, while the list takes its keys, and through the fade to black after B, as
// long as the picture is not wholly black, the page's side panel stands with it (its first
// caption drawn).
TEST_F(p0_keys, the_saved_games_page_stands_with_its_picture_as_it_fades_in_and_out) {
    const struct {
        const char* name;
        int saved;
        std::function<void()> prepare;
    } kinds[] = {
        {"the load list", 1, [] { mode_set_word_c(); }},
        {"the save list", 0, [] { mode_save_prepare_save(201); }},
        {"the save list with a saved game", 1, [] { mode_save_prepare_save(201); }},
        {"the delete list", 1, [] { mode_save_prepare_delete(); }},
    };
    const std::string caption = kc::utf8_of_game_text(p0_data().list_captions[0]);
    for (const auto& k : kinds) {
        fresh();
        for (int i = 0; i < k.saved; i++)
            app_banks.data->bytes[kBankFlags + i] = 1, app_banks.data->bytes[kBankPositions + i] = (uint8_t)i;
        k.prepare();
        mode_set_word_a(201);
        mode_word = 10;
        int shown = 0, bare = 0, first_bare = -1;
        bool backed = false;
        for (int f = 0; f < 600 && (f == 0 || mode_word == 10 || mode_word == 11); f++) {
            const bool taking = mode_save_state.step == 1 && scr_list_state(mode_save_slot_list()) == 1 &&
                                mode_save_slot_list()->rows[0].settled;
            one_frame(taking && !backed ? 6 : -1);
            if (taking) backed = true;
            bool picture = false, page = false;
            for (const Drawn& d : g_drawn) {
                if (d.kind == 's' && d.w >= 1900 && d.h >= 1060 && alpha_of(d.colour) > 0) picture = true;
                if (d.kind == 't' && d.text == caption) page = true;
            }
            if (!picture || scr_fades.b.colour[3] >= 128) continue;
            shown++;
            if (!page && bare++ == 0) first_bare = f;
        }
        EXPECT_TRUE(backed) << k.name << ": the list never took its keys";
        EXPECT_GT(shown, 30) << k.name << ": its picture shows on " << shown << " frames";
        EXPECT_EQ(bare, 0) << k.name << ": on " << bare << " of the " << shown
                           << " frames its picture shows, the page does not stand with it (the first, frame " << first_bare
                           << " after the enter)";
    }
}

// How bright a draw of the frame stands, 0..1: its colour's brightest channel times its alpha (a
// text's colour record counts 128 as full, a sprite's or a fill's 255).
double brightness_of(const Drawn& d) {
    const double full = d.kind == 't' ? 128.0 : 255.0;
    auto of = [&](uint32_t c) {
        const double ch = std::max({c & 0xff, c >> 8 & 0xff, c >> 16 & 0xff}) / full;
        return std::min(1.0, ch) * std::min(1.0, (c >> 24) / full);
    };
    double b = of(d.colour);
    if (d.kind == 'g')
        for (uint32_t c : d.colours) b = std::max(b, of(c));
    return b;
}

// The action a hint's part gives its keys ("B, A: save" gives "save"); empty for a key's icon.
std::string action_of(const std::string& part) {
    const size_t colon = part.find(':');
    if (colon == std::string::npos) return "";
    std::string a = kc::trimmed(part.substr(colon + 1));
    for (char& ch : a) ch = (char)std::tolower((unsigned char)ch);
    return a;
}

// Program 0's notices, every one a player meets: the settings' minus notice, the saved notices
// after a save into the free row and over a saved game, the save list's question, the load and
// delete lists' notices of no save, the name entry's question, the system menu's question, the
// music room's question, the script's popup and the Chapters notice of new scenes. Each veils the
// page under it: the screen's picture stands dimmed, or a dark fill lies over it, and no mark or
// letter under the notice (its depth below the notice's) stands above half its light. A key that
// a hint under the notice names (a player reads a dimmed word) and the notice names too, each say
// the same of it; a row drawn faint (at a fifth of its light or less: keys that do not act) says
// nothing of them.
TEST_F(p0_keys, under_each_notice_the_screen_is_veiled_alike_and_says_its_keys_as_the_notice) {
    struct Notice {
        const char* name;
        float z;   // the notice's depth
        std::function<void()> up;
    };
    const Notice notices[] = {
        {"the settings' minus notice", 29000,
         [] {
             settings_up(0);
             tap({11});
             frames(2);
             ASSERT_EQ(SE().page, 2) << "the notice";
         }},
        {"the saved notice", 29000,
         [] {
             int f = 0;
             save_to_the_notice(&f);
             frames(30);
         }},
        {"the load list's notice of no save", 29000, [] { no_save_notice(mode_set_word_c); }},
        {"the name entry's question", 28100,
         [] {
             name_entry_up();
             tap({11});
             frames(40);
             ASSERT_NE(mode_popup_slot, nullptr) << "the question";
         }},
        {"the saved notice over a saved game", 29000,
         [] {
             save_yes(1);
             ASSERT_GE(run([] { return scr_list_state(mode_save_slot_list()) == 4; }, {}, 200), 0);
             frames(20);
         }},
        {"the save list's question", 29000,
         [] {
             save_up(0, 0);
             tap({5});
             frames(40);
             ASSERT_NE(mode_popup_slot, nullptr) << "the question";
         }},
        {"the delete list's notice of no save", 29000, [] { no_save_notice(mode_save_prepare_delete); }},
        {"the system menu's question", 28000,
         [] {
             sysmenu_up();
             mode_sysmenu.state = 4;
             mode_sysmenu.step = 0;
             frames(40);
             ASSERT_NE(mode_popup_slot, nullptr) << "the question";
         }},
        {"the music room's question", 29000,
         [] {
             music_room_up(false);
             M().phase = 2;
             M().step = 0;
             frames(40);
             ASSERT_NE(mode_popup_slot, nullptr) << "the question";
         }},
        {"the script's popup", 25200,
         [] {
             tour_up([] { return mode_popup_slot != nullptr; });
             frames(40);
             ASSERT_NE(mode_popup_slot, nullptr) << "the popup";
         }},
        {"the Chapters notice of new scenes", 29000,
         [this] {
             chapters_up();
             S().notice = 1;
             S().sub_step = 121;
             frames(2);
             ASSERT_EQ(S().notice, 1) << "the notice";
         }},
    };
    for (const Notice& n : notices) {
        fresh();
        n.up();
        if (HasFatalFailure()) return;
        one_frame(-1);
        // What a player sees lies in the order the frame draws it: by depth, and in the order of
        // the draws at one depth.
        std::vector<Drawn> stacked = g_drawn;
        std::stable_sort(stacked.begin(), stacked.end(), [](const Drawn& a, const Drawn& b) { return a.z < b.z; });
        ASSERT_TRUE(std::any_of(stacked.begin(), stacked.end(), [&](const Drawn& d) { return d.z >= n.z; }))
            << n.name << ": drawn";
        const auto screen_wide = [](const Drawn& d) { return d.w >= 1900 && d.h >= 1060; };
        const auto dark_fill = [&](const Drawn& d) {
            return d.kind == 'r' && screen_wide(d) && (d.colour & 0xffffff) == 0 && (d.colour >> 24) >= 64;
        };
        // The veil: the last dark fill over the screen that a notice is drawn over. What is drawn up
        // to it lies under it; what is drawn after it stands over it.
        size_t veil = stacked.size();
        for (size_t i = 0; i < stacked.size(); i++)
            if (dark_fill(stacked[i]) && stacked[i].z > 1 &&
                std::any_of(stacked.begin() + i + 1, stacked.end(), [&](const Drawn& d) { return !screen_wide(d); }))
                veil = i;
        // The screen's part a draw shows, in pixels (a text: its first letter's corner).
        const auto area_of = [](const Drawn& d) {
            const float x = d.kind == 't' ? d.x * 4.0f : d.x, y = d.kind == 't' ? d.y * 1080.0f / 272.0f : d.y;
            const float x0 = std::max(x, 0.0f), y0 = std::max(y, 0.0f);
            return std::array<float, 4>{x0, y0, std::max(std::min(x + std::max(d.w, 1.0f), 1920.0f), x0 + 1),
                                        std::max(std::min(y + std::max(d.h, 1.0f), 1080.0f), y0 + 1)};
        };
        // A dark fill over the screen drawn after a draw dims it by its alpha.
        auto veiled = [&](size_t i) {
            const auto a = area_of(stacked[i]);
            double light = 1;
            for (size_t k = i + 1; k < stacked.size(); k++) {
                const Drawn& v = stacked[k];
                if (v.kind != 'r' || (v.colour & 0xffffff) != 0) continue;
                if (v.x <= a[0] && v.y <= a[1] && v.x + v.w >= a[2] && v.y + v.h >= a[3])
                    light *= 1 - (v.colour >> 24) / 255.0;
            }
            return light;
        };
        bool dimmed = veil < stacked.size();
        for (size_t i = 0; i < veil; i++) {
            const Drawn& d = stacked[i];
            if (d.kind == 's' && screen_wide(d) && brightness_of(d) * veiled(i) < 0.75) dimmed = true;
        }
        EXPECT_TRUE(dimmed) << n.name << ": the page under the notice is not veiled";
        // Over the veil, the notice: its plates and pictures, the letters on them and its row of keys
        // (a hint naming keys, in the page's row). A letter over the veil on none of them is the
        // page's, standing bright over its veil.
        const auto on_notice = [&](size_t i) {
            const auto a = area_of(stacked[i]);
            for (size_t k = veil + 1; k < stacked.size(); k++) {
                const Drawn& p = stacked[k];
                if (p.kind == 't' || screen_wide(p) || alpha_of(p.colour) < 16) continue;
                if (p.x <= a[0] + 1 && p.y <= a[1] + 1 && p.x + p.w >= a[0] && p.y + p.h >= a[1]) return true;
            }
            return stacked[i].text.find(':') != std::string::npos;
        };
        kc::Screen under, over;
        for (size_t i = 0; i < stacked.size(); i++) {
            const Drawn& d = stacked[i];
            const bool below = i <= veil;
            const double light = brightness_of(d) * (below ? veiled(i) : 1);
            const char* name = d.texture ? ((const EngineTexture*)d.texture)->name : "";
            if (below && dimmed && light > 0.5 && d.kind != 'r')
                ADD_FAILURE() << n.name << ": under the notice's veil, " << (d.kind == 't' ? "\"" + d.text + "\"" : name)
                              << " at (" << d.x << ", " << d.y << ") " << d.w << " x " << d.h << " depth " << d.z
                              << " stands at " << light << " of its light";
            if (!below && d.kind == 't' && !d.text.empty() && light > 0.5 && !on_notice(i))
                ADD_FAILURE() << n.name << ": over the notice's veil, \"" << d.text << "\" at (" << d.x << ", " << d.y
                              << ") depth " << d.z << " stands at " << light
                              << " of its light on nothing of the notice";
            // A player reads a dimmed word: the screen under the notice is read at any light, where
            // nothing opaque lies over it (the notice's own box hides what it covers).
            if (d.kind == 'r') {
                under.fill(alpha_of(d.colour), d.x, d.y, d.w, d.h);
                if (!below) over.fill(alpha_of(d.colour), d.x, d.y, d.w, d.h);
            } else if (!below) {
                if (d.kind == 's' || d.kind == 'g') {
                    over.picture(name, alpha_of(d.colour), d.x, d.y, d.w, d.h, d.sx, d.sy, d.sw, d.sh);
                    const kc::Picture* p = kc::fixture_cells().find(name);
                    if (p && p->opaque && alpha_of(d.colour) >= 250) under.fill(255, d.x, d.y, d.w, d.h);
                } else if (d.kind == 't') {
                    over.text(d.text, alpha_of(d.colour), d.x * 4.0, d.y * 1080.0 / 272.0);
                }
            } else {
                const int a = light > 0.02 ? 255 : 0;
                if (d.kind == 's' || d.kind == 'g') under.picture(name, a, d.x, d.y, d.w, d.h, d.sx, d.sy, d.sw, d.sh);
                else if (d.kind == 't') under.text(d.text, brightness_of(d) > 0.2 ? a : 0, d.x * 4.0, d.y * 1080.0 / 272.0);
            }
        }
        std::map<int, std::string> said;
        for (const kc::Named& k : over.named())
            if (!action_of(k.word).empty()) said.emplace(k.key, k.word);
        for (const kc::Named& k : under.named()) {
            auto it = said.find(k.key);
            if (it == said.end() || action_of(k.word).empty()) continue;
            EXPECT_EQ(action_of(k.word), action_of(it->second))
                << n.name << ": " << kc::button_name(k.key) << " is \"" << k.word << "\" under the notice and \""
                << it->second << "\" on it; under it " << under.words() << "; on it " << over.words();
        }
    }
}

namespace {

// Every key disc of the name entry stands with its word, and the word is what the key does there:
// on each page, in an open category (page 4) and with cancelling refused, each disc (a picture's
// word that is a key's name) has a text beside it (starting within 32 units after it on its row,
// or, first, centred over it within 28 units above it), and that text is one of its key's words below;
// a key whose word says a step (Prev, Next), Delete or Back does it, pressed on the screen set up
// afresh (the edit position from 1, the page from 1, the name "Ao", the category open). L and R
// stand grey in a category, whose page takes no page keys, as Y does while cancelling is refused.
TEST_F(p0_keys, every_name_entry_key_disc_stands_with_the_word_of_what_it_does) {
    const std::map<int, std::set<std::string>> words_of = {{7, {"Prev"}},   {4, {"Next"}},   {2, {"Prev"}},
                                                           {3, {"Next"}},   {8, {"Cancel"}}, {11, {"Done"}},
                                                           {6, {"Delete"}}, {5, {"Pick"}}};
    struct View {
        const char* name;
        int page, cancel;
    };
    const View views[] = {{"page 0", 0, 1}, {"page 1", 1, 1}, {"page 2", 2, 1}, {"page 3", 3, 1},
                          {"a category (page 4)", 4, 1}, {"page 1, cancelling refused", 1, 0}};
    auto open = [&](const View& v) {
        name_entry_up();
        mode_name_entry_set_cancel_allowed(v.cancel);
        N().name_pos = 1;
        if (v.page == 4) {
            N().page = 3, N().col = 0, N().row = 0;
            tap({5});   // A on the first category
        } else {
            N().page = (uint8_t)v.page, N().col = 0, N().row = 0;
        }
        frame();
    };
    const double ky = 1080.0 / 272;
    for (const View& v : views) {
        open(v);
        ASSERT_EQ(N().page, v.page) << v.name;
        g_drawn.clear();
        frame();
        const kc::Screen s = screen_of_frame();
        // The discs as the screen shows them; the texts, a refused key's dim word among them.
        std::vector<kc::Shown> discs, texts;
        for (const kc::Shown& w : s.shown())
            if (w.picture && kc::key_of(kc::trimmed(w.text)) >= 0) discs.push_back(w);
        for (const Drawn& d : g_drawn)
            if (d.kind == 't' && alpha_of(d.colour) > 0) texts.push_back({d.text, false, d.x * 4.0, d.y * ky, d.x * 4.0 + 1, d.y * ky + 1});
        for (const kc::Shown& d : discs) {
            const int key = kc::key_of(kc::trimmed(d.text));
            const double cx = (d.x0 + d.x1) / 2;
            std::string word, after;
            for (const kc::Shown& t : texts) {
                if (t.y0 < d.y0 - 4 * ky && t.y0 > d.y0 - 28 * ky && t.x0 <= cx + 4 * 4 && t.x0 > cx - 12 * 4) word = kc::trimmed(t.text);
                if (t.x0 >= d.x1 - 8 && t.x0 - d.x1 <= 32 * 4 && t.y0 > d.y0 - 12 * ky && t.y0 < d.y1)
                    after = kc::trimmed(t.text);
            }
            if (word.empty()) word = after;
            std::set<std::string> allowed = words_of.count(key) ? words_of.at(key) : std::set<std::string>{"?"};
            if (key == 6 && v.page == 4) allowed = {"Back"};
            EXPECT_TRUE(allowed.count(word)) << v.name << ": the " << kc::button_name(key) << " disc at ("
                                             << d.x0 / 4 << ", " << d.y0 / ky << ") stands with \"" << word << "\"";
            open(v);
            tap({key});
            std::string did;
            const bool slot = key == 7 || key == 4, page = key == 2 || key == 3;
            if (word == "Prev" && slot && N().name_pos != 0) did = "the edit position is " + std::to_string(N().name_pos);
            if (word == "Next" && slot && N().name_pos != 2) did = "the edit position is " + std::to_string(N().name_pos);
            if (v.page != 4 && word == "Prev" && page && N().page != (v.page + 3) % 4) did = "the page is " + std::to_string(N().page);
            if (v.page != 4 && word == "Next" && page && N().page != (v.page + 1) % 4) did = "the page is " + std::to_string(N().page);
            if (word == "Delete" && N().chars[1] != 0) did = "the name keeps its second letter";
            if (word == "Back" && N().page != 3) did = "the category stays open";
            EXPECT_EQ(did, "") << v.name << ": " << kc::button_name(key) << " (\"" << word << "\")";
        }
        EXPECT_GE(discs.size(), 8u) << v.name << ": the discs of the name row, the tabs and the legend";
        fresh();
    }
}

// + and X stand lit where they step the edit position and grey where a press does nothing: at
// the name's start (+), on the position past the name "Ao" (X). Lit is the colour of L's word,
// which acts on every page of letters.
TEST_F(p0_keys, the_name_entry_s_plus_and_x_stand_grey_where_they_cannot_step) {
    const auto colour_of = [](const char* word, float from, float to) {
        for (const Drawn& d : g_drawn)
            if (d.kind == 't' && d.y < 25 && d.x >= from && d.x < to && kc::trimmed(d.text) == word) return d.colour;
        return 0u;
    };
    for (const int pos : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "the edit position at " << pos);
        const int keys[2] = {7, 4};   // + and X
        bool moves[2];
        for (int k = 0; k < 2; k++) {
            name_entry_up();
            N().page = 0, N().name_pos = (int16_t)pos;
            frame();
            tap({keys[k]});
            moves[k] = N().name_pos != pos;
            fresh();
        }
        ASSERT_EQ(moves[0], pos > 0);
        ASSERT_EQ(moves[1], pos < 2);
        name_entry_up();
        N().page = 0, N().name_pos = (int16_t)pos;
        frame();
        g_drawn.clear();
        frame();
        const uint32_t lit = colour_of("Prev", 240, 330), plus = colour_of("Prev", 0, 100), x = colour_of("Next", 150, 240);
        ASSERT_NE(lit, 0u) << "L's word";
        ASSERT_NE(plus, 0u) << "+'s word";
        ASSERT_NE(x, 0u) << "X's word";
        EXPECT_EQ(plus == lit, moves[0]) << "+ (\"Prev\") stands " << (plus == lit ? "lit" : "grey") << " and "
                                         << (moves[0] ? "steps back" : "does nothing");
        EXPECT_EQ(x == lit, moves[1]) << "X (\"Next\") stands " << (x == lit ? "lit" : "grey") << " and "
                                      << (moves[1] ? "steps on" : "does nothing");
        fresh();
    }
}

}  // namespace

namespace {

// Every cell of the name entry's grid draws a letter, and none is a code of the text layout (">"
// moves the pen by the byte after it, so as a cell it shows nothing and in a name it breaks every
// text that holds the name): on pages 0..3 each of the cells (10 a row, rows 20 units apart from
// y 58; page 0's last two lie under the default name's label) has one text with a letter in it,
// and in every category (page 4, rows from y 74), scrolled to its end, each text drawn is one.
TEST_F(p0_keys, every_name_entry_cell_draws_a_letter_and_no_layout_code) {
    const auto cell_texts = [](double y0, double y1) {
        std::vector<const Drawn*> out;
        for (const Drawn& d : g_drawn)
            if (d.kind == 't' && d.z == 28000 && d.y >= y0 && d.y < y1 && d.x < 340) out.push_back(&d);
        return out;
    };
    const auto fault_of = [](const std::string& t) -> std::string {
        if (t.find('>') != std::string::npos) return "holds the layout code \">\"";
        if (t.find_first_not_of(' ') == std::string::npos) return "is blank";
        return "";
    };
    const int rows[4] = {9, 9, 8, 5};
    for (int page = 0; page < 4; page++) {
        name_entry_up();
        N().page = (uint8_t)page, N().col = 0, N().row = 0;
        frame();
        g_drawn.clear();
        frame();
        const std::vector<const Drawn*> texts = cell_texts(58, 58 + 20 * rows[page]);
        for (int r = 0; r < rows[page]; r++)
            for (int c = 0; c < 10; c++) {
                if (page == 0 && r == 8 && c >= 8) continue;   // the default name's label
                const double x0 = 20 + 30 * c + (c >= 5 ? 20 : 0);
                std::vector<std::string> in;
                for (const Drawn* d : texts)
                    if (d->y >= 58 + 20 * r && d->y < 58 + 20 * (r + 1) && d->x >= x0 && d->x < x0 + 30 &&
                        !(page == 0 && r == 8 && d->x >= 276))
                        in.push_back(d->text);
                ASSERT_EQ(in.size(), 1u) << "page " << page << ", row " << r << ", column " << c << ": its texts";
                EXPECT_EQ(fault_of(in[0]), "") << "page " << page << ", row " << r << ", column " << c << ": \"" << in[0] << "\"";
            }
        fresh();
    }
    for (int k = 0; k < kNameCategories; k++) {
        for (const bool end : {false, true}) {
            name_entry_up();
            N().page = 4, N().category = (int8_t)k, N().col = 0;
            N().first_row = N().top_row = N().row = mode_name_entry_first_row(k);
            N().last_row = N().first_row + mode_name_entry_rows(k) - 1;
            if (end) N().top_row = N().row = std::max(N().first_row, N().last_row - 6);
            frame();
            g_drawn.clear();
            frame();
            const std::vector<const Drawn*> texts = cell_texts(74, 74 + 20 * 7);
            EXPECT_FALSE(texts.empty()) << "category " << k << ": no cell drawn";
            for (const Drawn* d : texts)
                EXPECT_EQ(fault_of(d->text), "") << "category " << k << ", the cell at (" << d->x << ", " << d->y << "): \"" << d->text << "\"";
            fresh();
        }
    }
}

}  // namespace

// While a tune plays, the Tunes list still shows its six names under the panel, and no key is
// named twice with different words (the page's keys and the panel's).
TEST_F(p0_keys, the_tunes_list_shows_through_its_playing_panel_under_one_word_a_key) {
    tunes_up(true);
    frame();
    g_drawn.clear();
    frame();
    const kc::Screen screen = screen_of_frame();
    for (const char* name : p0_screens().music_select_names) {
        const std::string text = kc::utf8_of_game_text(name);
        bool shown = false;
        for (const kc::Shown& s : screen.shown()) shown = shown || (!s.picture && s.text == text);
        EXPECT_TRUE(shown) << "\"" << text << "\" is hidden while a tune plays; the screen shows " << screen.words();
    }
    std::map<int, std::set<std::string>> words;
    for (const kc::Named& n : screen.named()) words[n.key].insert(n.word);
    for (const auto& [key, said] : words) {
        std::string all;
        for (const std::string& w : said) all += " \"" + w + "\"";
        EXPECT_EQ(said.size(), 1u) << kc::button_name(key) << " is named by" << all;
    }
}

// Every page of the guide pictures the fixture makes (program 0's title viewer and Engine B's
// page viewer), drawn again with the text log on: no text's ink meets another's, so that no line
// runs into the next or into its page's number at the foot; a text over another stands at least
// three quarters of the smaller one's ascent above it; and a text alone on its row keeps from its
// sheet's right edge at least half as far as from its left (the sheet: the run of the colour
// beside its ink, either way along its middle row). Each text's ink is rasterised alone from the face its logged
// pen box fits (ascent and advance), at the logged pen position.
TEST(p0_guide_pages, no_line_s_ink_meets_another_s) {
    const std::string font = QUIL_FIXTURE_BOLD_FONT;
    struct Guide {
        const char* name;
        std::function<fixture_draw::Canvas()> draw;
    };
    const Guide guides[] = {
        {"program 0's title viewer", [&] { return p0_screens_content::title_viewer(font); }},
        {"Engine B's page viewer", [&] { return fc::engb_title::page(font); }},
    };
    std::vector<std::unique_ptr<fixture_draw::Face>> faces;
    for (int px = 8; px <= 120; px++) faces.push_back(std::make_unique<fixture_draw::Face>(font, px));
    struct Rect {
        int l, t, r, b;
    };
    for (const Guide& g : guides) {
        std::vector<fixture_draw::DrawnText> log;
        fixture_draw::g_text_log = &log;
        const fixture_draw::Canvas c = g.draw();
        fixture_draw::g_text_log = nullptr;
        ASSERT_GE(log.size(), 8u) << g.name;
        // Each text's glyphs' inked rows and columns.
        std::vector<std::vector<Rect>> ink(log.size());
        for (size_t i = 0; i < log.size(); i++) {
            const fixture_draw::DrawnText& d = log[i];
            const fixture_draw::Face* f = nullptr;
            for (const auto& k : faces)
                if (k->ascent() == d.b - d.t && k->measure(d.text) == d.r - d.l) f = k.get();
            ASSERT_NE(f, nullptr) << g.name << ": no face fits \"" << d.text << "\"";
            int x = d.l;
            for (unsigned char ch : d.text) {
                const FT_GlyphSlot s = f->glyph(ch);
                Rect r{1 << 30, 1 << 30, -1, -1};
                for (unsigned y = 0; y < s->bitmap.rows; y++)
                    for (unsigned k = 0; k < s->bitmap.width; k++)
                        if (s->bitmap.buffer[y * s->bitmap.pitch + k] >= 32) {
                            const int px = x + s->bitmap_left + (int)k, py = d.b - s->bitmap_top + (int)y;
                            r = {std::min(r.l, px), std::min(r.t, py), std::max(r.r, px + 1), std::max(r.b, py + 1)};
                        }
                if (r.r > 0) ink[i].push_back(r);
                x += (int)(s->advance.x >> 6);
            }
        }
        const auto whole = [](const std::vector<Rect>& rs) {
            Rect u{1 << 30, 1 << 30, -1, -1};
            for (const Rect& r : rs) u = {std::min(u.l, r.l), std::min(u.t, r.t), std::max(u.r, r.r), std::max(u.b, r.b)};
            return u;
        };
        for (size_t i = 0; i < log.size(); i++) {
            const Rect a = whole(ink[i]);
            for (size_t j = 0; j < log.size(); j++) {
                const Rect b = whole(ink[j]);
                if (j == i || a.l >= b.r || b.l >= a.r || b.t < a.b) continue;
                const int least = 3 * std::min(log[i].b - log[i].t, log[j].b - log[j].t) / 4;
                EXPECT_GE(b.t - a.b, least) << g.name << ": \"" << log[j].text << "\" stands " << b.t - a.b
                                            << " px under \"" << log[i].text << "\"";
            }
            bool alone = true;
            for (size_t j = 0; j < log.size(); j++) {
                const Rect b = whole(ink[j]);
                alone = alone && (j == i || b.b <= a.t || b.t >= a.b);
            }
            const int y = (a.t + a.b) / 2;
            if (!alone || a.l < 4 || a.r + 3 >= c.w || y < 0 || y >= c.h) continue;
            const auto same = [&](int x0, int x1) {
                const fixture_draw::Rgba p = c.px[(size_t)y * c.w + x0], q = c.px[(size_t)y * c.w + x1];
                return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
            };
            int l = a.l - 3, r = a.r + 2;
            while (l > 0 && same(a.l - 3, l - 1)) l--;
            while (r + 1 < c.w && same(a.r + 2, r + 1)) r++;
            EXPECT_GE(2 * (r + 1 - a.r), a.l - l) << g.name << ": \"" << log[i].text << "\" stands " << a.l - l
                                                << " px from its sheet's left edge and " << r + 1 - a.r
                                                << " px from its right";
        }
        int pairs = 0;
        for (size_t i = 0; i < log.size(); i++)
            for (size_t j = i + 1; j < log.size(); j++) {
                pairs++;
                for (const Rect& a : ink[i])
                    for (const Rect& b : ink[j])
                        if (a.l < b.r + 2 && b.l < a.r + 2 && a.t < b.b + 2 && b.t < a.b + 2) {
                            ADD_FAILURE() << g.name << ": \"" << log[j].text << "\" (ink from y " << b.t << ") meets \""
                                          << log[i].text << "\" (ink to y " << a.b << ")";
                            goto next;
                        }
            next:;
            }
        EXPECT_GT(pairs, 20) << g.name;
    }
}
