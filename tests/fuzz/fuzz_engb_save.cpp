// Engine B's save readers: the first byte picks the file, the rest is its bytes as a save job read
// them. 0: the save file, taken over by the save data screen's boot read (checked, unpacked into
// the game save buffer, its region put back into the image and the live records, or kept aside and
// replaced), then the restored slot directory stepped and drawn as the load, save and delete lists.
// 1: a slot file read by the load screen, then the restored game bank described for a save.
// 2: a board data file handed to the board, each of its maps opened and evaluated, and the board
// screen run over it on changing input. 3: a board screen record, as a save restores it, over the
// fixture board file. The bytes are an exact-size C heap copy, so that any read past them is
// caught: the board reads its file through such a copy too.
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/engine_b/engb_list.h"
#include "game/engine_b/board.h"
#include "game/engine_b/draw.h"
#include "game/engine_b/engine_b.h"
#include "game/engine_b/save.h"
#include "game/foundation/heaps.h"
#include "game/save/shared_record.h"
#include "tests/fuzz/fuzz_game.h"
#include "tests/fuzz/fuzz_util.h"
#include "tools/fixture_data/engb_content.h"

size_t g_read;

namespace {

struct Job {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    bool done = false;
    uint32_t result = 0;
    bool reading = false;
    std::string first_write_name, first_write;
    int writes = 0;
} g_job;

const EngbSaveJobOps kJob = {
    [](const SaveRequest* r) {
        if (g_job.done) return false;
        g_job.done = true;
        g_job.reading = r->kind == kSaveKindRead;
        if (r->kind == kSaveKindWrite && g_job.writes++ == 0) {
            g_job.first_write_name = r->file_name;
            g_job.first_write.assign((const char*)r->data, r->data ? r->data_size : 0);
        }
        g_job.result = g_job.reading && g_job.size > r->data_size ? 3 : 1;
        return true;
    },
    [] { return g_job.done; },
    [] { return g_job.done ? g_job.result : 0u; },
    [] { return g_job.done && g_job.reading ? (void*)g_job.data : nullptr; },
    [] { return g_job.done && g_job.reading ? g_job.size : 0u; },
    [] { g_job.done = false; },
};

const EngbListDraw kDraw = {
    [](const char* text, int32_t, int32_t) { return (int32_t)strlen(text); },
    [](int32_t, int32_t, int32_t, const char* text, int32_t, int32_t, const int32_t*, int32_t) {
        g_read += strlen(text);
    },
    [](int32_t, int32_t, int32_t, const int32_t*, int32_t) {},
    [](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const int32_t*, int32_t) { return 0; },
    [](const uint16_t* cells, int32_t count, int32_t, int32_t, int32_t, int32_t, int32_t) {
        for (int32_t i = 0; i < count && cells[i]; i++) g_read++;
    },
    [](int32_t, int32_t, int32_t, int32_t, int32_t, const int32_t*) {},
    [](int32_t, int32_t, int32_t, const int32_t*, int32_t) {},
};
const EngbListInput kInput = {[](int32_t b) { return b == 14 ? 2 : 0; }, [](int32_t) {}};

// The board's pad: each frame presses and holds buttons that the frame number picks, and tilts
// the sticks now and then.
int32_t g_frame;
const EngbBoardInput kBoardInput = {
    [](int32_t b) { return (g_frame * 7 + b) % 11 == 0 ? 2 : (g_frame + b) % 5 == 0 ? 1 : 0; },
    [](int32_t b) { return (g_frame + b) % 3 == 0; },
    [](int32_t axis) { return g_frame % 9 == axis ? 60 : g_frame % 13 == axis ? -60 : 0; },
    [](int32_t) {},
};

bool setup() {
    fuzz_game::setup();
    fuzz_game::game_heaps(8ull << 20);
    engb_save_job_set(&kJob);
    engb_list_draw_set(&kDraw);
    engb_list_input_set(&kInput);
    engb_board_input_set(&kBoardInput);
    engb_draw_ops_set(&engb_draw_ops_none);
    return true;
}

void reset() {
    g_job = {};
    engb_part_free_a();
    engb_save_screen = {};
    engb_part_save_clear();
    memset(&gutil_save_record, 0, sizeof gutil_save_record);
    *engb_game_bank = {};
    *engb_system_bank = {};
    *engb_slot_directory = {};
    *engb_settings = {};
}

// The screen's frames until it leaves screens 10 and 11.
void run_screen() {
    for (int f = 0; f < 400 && (engb_screen == 10 || engb_screen == 11); f++) {
        if (engb_screen == 10 && !engb_save_screen_enter()) continue;
        engb_save_screen_update();
    }
}

void lists() {
    BRecordList* l = engb_save_slot_list();
    for (int32_t mode : {4, 5, 6}) {
        engb_list_reset(l);
        for (int f = 0; f < 12; f++) {
            BListPick r = {};
            engb_list_step(l, mode, engb_slot_directory, &r);
            engb_list_draw(l, engb_slot_directory, engb_settings);
            FUZZ_CHECK(!r.flag);
        }
    }
}

void save_file(const uint8_t* file, uint32_t size) {
    SharedSaveRecord* probe = (SharedSaveRecord*)malloc(sizeof(SharedSaveRecord));
    const bool good = gutil_save_record_unpack(file, size, probe);
    free(probe);
    gutil_save_record.has_data[0] = 1;
    memset(gutil_save_record.p0_block1, 0x5a, sizeof gutil_save_record.p0_block1);
    g_job.data = file;
    g_job.size = size;
    BSaveScreen& S = engb_save_screen;
    S.first_entry_done = 1;
    engb_save_mode_boot();
    engb_screen = 10;
    run_screen();
    FUZZ_CHECK(engb_screen == kEngbScreenTitle);
    if (!good && size > 0) {
        // Kept aside byte for byte before anything else was written; the other regions untouched.
        char aside[64];
        engb_save_aside_name(aside, sizeof aside);
        FUZZ_CHECK(g_job.first_write_name == aside);
        FUZZ_CHECK(g_job.first_write == std::string((const char*)file, size));
        FUZZ_CHECK(gutil_save_record.p0_block1[0] == 0x5a && gutil_save_record.p0_block1[255] == 0x5a);
    }
    FUZZ_CHECK(engb_slot_directory->start_position <= kEngbSlots);
    lists();
}

void slot_file(const uint8_t* file, uint32_t size) {
    g_job.data = file;
    g_job.size = size;
    BSaveScreen& S = engb_save_screen;
    S.mode = 4;
    S.phase = kSavePhaseWait;
    g_job.done = true;
    g_job.reading = true;
    g_job.result = size > kEngbSlotAreaSize ? 3 : 1;
    engb_save_screen_update();
    const uint8_t* area = engb_part_save_slots(0);
    if (size != kEngbSlotAreaSize) {
        // Refused: the slot area keeps what it held and the load reports the failure.
        FUZZ_CHECK(S.job_result != 1);
        for (uint32_t i = 0; i < kEngbSlotAreaSize; i++) FUZZ_CHECK(area[i] == 0);
    }
    engb_part_save_load_slot(0);
    for (auto& name : engb_game_bank->names) FUZZ_CHECK(memchr(name, 0, sizeof name) != nullptr);
    engb_save_describe();
    const char* s = (const char*)engb_settings;
    FUZZ_CHECK(memchr(s + kSetTitle, 0, kSetTitleSize) && memchr(s + kSetPlace, 0, kSetPlaceSize));
}

void board_frames() {
    engb_board_set_return_screen(201);
    engb_screen = 700;
    engb_board_enter();
    for (g_frame = 0; g_frame < 160 && (engb_screen == 700 || engb_screen == 701); g_frame++) {
        engb_board_update();
        if (g_frame % 40 == 39) engb_board_zoom_to(g_frame % 120, 5);
        engb_sprite_list_clear();
    }
    const BBoardDerived& L = engb_board_lists;
    FUZZ_CHECK(L.slot_count <= kBoardSlots && L.object_count <= kBoardObjects);
    for (int32_t c : L.counts) FUZZ_CHECK(c >= 0 && c <= kBoardListEntries);
}

// The board takes a block of the game heaps; its reads then go to an exact copy of the same bytes.
void with_board(const uint8_t* file, uint32_t size, void (*run)()) {
    engb_board_release();
    void* block = gmem_alloc(size ? size : 1);
    if (!block) return;
    memcpy(block, file, size);
    const bool good = engb_board_problem(file, size) == nullptr;
    engb_board_set_data(block, size);
    FUZZ_CHECK((engb_board_map.data != nullptr) == good);
    if (good) {
        engb_board_map.table = file;
        engb_board_map.data = (uint8_t*)file;
        run();
        engb_board_map.data = (uint8_t*)block;
    }
    engb_board_release();
}

const uint8_t* g_record;
void board_file(const uint8_t* file, uint32_t size) {
    with_board(file, size, [] {
        const uint8_t* t = engb_board_map.table;
        const int32_t maps = (int32_t)(t[0] | t[1] << 8 | t[2] << 16 | (uint32_t)t[3] << 24);
        for (int32_t m = 0; m < maps && m < 8; m++) {
            engb_board_open_map((int32_t)(t[4 + 8 * m] | t[5 + 8 * m] << 8 | t[6 + 8 * m] << 16 | (uint32_t)t[7 + 8 * m] << 24));
            engb_board_evaluate();
            board_frames();
        }
    });
}

void board_record(const uint8_t* record, uint32_t size) {
    if (size < sizeof(BBoardScreen)) return;
    static const std::string fixture = fixture_content::engb::board_file();
    g_record = record;
    with_board((const uint8_t*)fixture.data(), (uint32_t)fixture.size(), [] {
        engb_board_load(g_record);
        const BBoardScreen& S = engb_board_screen;
        FUZZ_CHECK(S.state <= 2 && S.sub <= 5);
        board_frames();
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (size < 1 || size > (1u << 18)) return 0;
    reset();
    uint8_t* file = fuzz_game::copy(data + 1, size - 1);
    if (data[0] == 0) save_file(file, (uint32_t)(size - 1));
    else if (data[0] == 1) slot_file(file, (uint32_t)(size - 1));
    else if (data[0] == 2) board_file(file, (uint32_t)(size - 1));
    else if (data[0] == 3) board_record(file, (uint32_t)(size - 1));
    free(file);
    return 0;
}
