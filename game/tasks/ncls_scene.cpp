// The task tree scene and its root.
#include <cstring>
#include <initializer_list>

#include "game/engine_c/engine_c.h"
#include "game/engine_c/parts/text_units.h"
#include "game/foundation/game_data.h"
#include "game/foundation/heaps.h"
#include "game/tasks/ncls_classes.h"
#include "game/tasks/ncls_entry.h"
#include "game/tasks/ncls_match.h"
#include "game/tasks/ncls_task.h"
#include "platform_modules/plt.h"

namespace {

// Runs the task tree as a scene through ncls_scene_frame: the first call takes one block from the
// game heaps, divides it among three heaps and builds the root; later calls step the root while it
// runs, then tear the tree down and ask Engine C for its next handler. The root preloads pictures,
// opens the title under its holder and answers messages by spawning the entry, the title or the
// match there. A null ncls_scene_root means that no tree stands. Texts, pictures and depths come
// through ncls_data, from the game data's table if it has one, else from the embedded one.
NclsHeap g_object_heap, g_large_heap;
// The comma expression constructs both heaps during static initialisation, which runs from top to
// bottom within a source file; the final true only gives the constant its value. The heaps have no
// region until set_up hands them one.
[[maybe_unused]] const bool g_heaps_built = (ncls_heap_ctor(&g_object_heap), ncls_heap_ctor(&g_large_heap), true);

// The scene's block while the scene runs.
void* g_block;

// Descriptors of the embedded data. The root's preloads, in its spawning order: the title's two
// pictures and the frame; then the token, the cards, the gauge cover, the board sheet, the piece
// pictures, the marker, the label atlas, the guide picture, the interface sheet and the dialog. The
// draws name the same records, so a preloaded picture is the drawn one.
const NclsKeyRecord kTitleA = {"tasks/title_a.tex"}, kTitleB = {"tasks/title_b.tex"}, kFrame = {"tasks/frame.tex"};
// The order counts twice: it is the spawning order, and the names below pick entries by number. An
// entry put in the middle shifts the token (0), the board pictures (8 and 9), the pieces (10 to
// 16), the marker (17) and the rest, so those numbers must move with it.
const NclsKeyRecord kGroup[22] = {
    {"tasks/token.tex"},   {"tasks/card0.tex"},   {"tasks/card1.tex"},   {"tasks/card2.tex"},
    {"tasks/card3.tex"},   {"tasks/card4.tex"},   {"tasks/card5.tex"},   {"tasks/card6.tex"},
    {"tasks/board_b.tex"}, {"tasks/board.tex"},   {"tasks/piece0.tex"},  {"tasks/piece1.tex"},
    {"tasks/piece2.tex"},  {"tasks/piece3.tex"},  {"tasks/piece4.tex"},  {"tasks/piece5.tex"},
    {"tasks/piece6.tex"},  {"tasks/marker.tex"},  {"tasks/label.tex"},   {"tasks/guide.tex"},
    {"tasks/ui_sheet.tex"}, {"tasks/dialog.tex"},
};
const NclsKeyRecord& kToken = kGroup[0];
const NclsKeyRecord& kBoardSecond = kGroup[8];
const NclsKeyRecord& kBoardSheet = kGroup[9];
// Points at the first of seven consecutive entries, 10 to 16, so kPieces[6] is kGroup[16]; the
// piece pictures must stay next to each other.
const NclsKeyRecord* const kPieces = &kGroup[10];
const NclsKeyRecord& kMarker = kGroup[17];
const NclsKeyRecord& kLabelAtlas = kGroup[18];
const NclsKeyRecord& kGuide = kGroup[19];
const NclsKeyRecord& kSheet = kGroup[20];
const NclsKeyRecord kFade = {"tasks/fade.dds"};
const NclsKeyRecord kBanner = {"tasks/banner.tex"};
const NclsKeyRecord kDieFlash = {"tasks/die_flash.tex"};
const NclsKeyRecord kRollPictures[3] = {{"tasks/roll_a.tex"}, {"tasks/roll_b.tex"}, {"tasks/roll_c.tex"}};
const NclsKeyRecord kKindIcons[kNclsKinds] = {
    {"tasks/kind_icon0.tex"}, {"tasks/kind_icon1.tex"}, {"tasks/kind_icon2.tex"}, {"tasks/kind_icon3.tex"},
    {"tasks/kind_icon4.tex"}, {"tasks/kind_icon5.tex"}, {"tasks/kind_icon6.tex"}, {"tasks/kind_icon7.tex"},
};
const NclsKeyRecord kPortraits[kNclsKinds] = {
    {"tasks/portrait0.tex"}, {"tasks/portrait1.tex"}, {"tasks/portrait2.tex"}, {"tasks/portrait3.tex"},
    {"tasks/portrait4.tex"}, {"tasks/portrait5.tex"}, {"tasks/portrait6.tex"}, {"tasks/portrait7.tex"},
};
// Value texts by value; 0 is no value.
const NclsRecord32 kValueTexts[] = {
    {0, 0, nullptr, 0},      {1, 0, "Ember"_units, 0},  {2, 0, "Tide"_units, 0},   {3, 0, "Gale"_units, 0},
    {4, 0, "Stone"_units, 0},      {5, 0, "Spark"_units, 0},  {6, 0, "Frost"_units, 0},  {7, 0, "Bloom"_units, 0},
    {8, 0, "Shade"_units, 0},
};

// The guide picture's cells, each a key's icon and its word 20 units high, in two columns 80
// units apart, a row every 24 units; and a piece of a key row made of one of them.
struct GuideCell {
    int16_t sx, sy, sw;
};
// The four arrows share the row at 96, 24 units apart and 22 wide, which leaves a gap of 2 between
// them.
constexpr GuideCell kChooseUpDown = {0, 0, 76}, kConfirm = {0, 24, 46}, kBack = {0, 48, 62}, kHide = {0, 72, 60},
                    kSeats = {80, 0, 66}, kMenu = {80, 24, 64}, kChooseLeftRight = {80, 48, 76},
                    kMoveWord = {80, 72, 38}, kMoveLeft = {0, 96, 22}, kMoveRight = {24, 96, 22},
                    kMoveUp = {48, 96, 22}, kMoveDown = {72, 96, 22};
// Puts a cell at x in a key row, drawn only under the condition given. Positions are worked out by
// hand: kChooseUpDown at 284 is 76 wide and ends at 360, kConfirm starts at 364 and ends at 410,
// and kBack starts at 414 and ends at 476. A cell of another width means moving its neighbours
// too.
constexpr NclsGuidePiece Piece(GuideCell c, int16_t x, uint8_t when = kNclsGuideAlways) {
    return {c.sx, c.sy, c.sw, 20, x, when};
}

// The interface part follows the task part.
NclsTask1001* root_of(NclsRootInterface* iface) { return (NclsTask1001*)((char*)iface - sizeof(NclsTask)); }

void root_destroy(NclsTask* t) { ncls_task1001_dtor((NclsTask1001*)t); }
// Destroy and delete differ in who owns the memory. The scene's root lies in ncls_object_heap, so
// tear_down calls destroy and frees it there; delete is for a root that came from the platform's
// operator new.
void root_delete(NclsTask* t) {
    ncls_task1001_dtor((NclsTask1001*)t);
    plt_operator_delete(t);
}

// The slots are filled by position, so the order must match NclsTaskOps. The build, teardown and
// message slots hold the root's own functions, while stepping, starting and terminating are the
// base task's.
const NclsTaskOps kRootOps = {
    root_destroy,  root_delete,             ncls_task_step,          ncls_task_find_active,
    ncls_task_nop, ncls_task_start,         ncls_task_terminate,     ncls_task1001_build,
    ncls_task1001_teardown, ncls_task1001_handle_message, ncls_task_attach_child, ncls_task_attach_child_at,
    ncls_task_nop,
};
// Calls through the interface arrive with a pointer into the middle of the root. Both functions go
// back to the task's start first, since the destructor and the release of the memory need the
// whole object's address.
const NclsRootInterfaceOps kRootIfaceOps = {
    [](NclsRootInterface* i) { ncls_task1001_dtor(root_of(i)); },
    [](NclsRootInterface* i) {
        NclsTask1001* r = root_of(i);
        ncls_task1001_dtor(r);
        plt_operator_delete(r);
    },
};

using ncls_detail::spawn_resource;

// Opaque black at once and Engine C's handler 1 next.
void end_scene() {
    cscr_set_draw_colour(0, 0, 0, 255, 0);
    engc_request_handler(1);
}

// The three heaps forget their blocks and the block goes back to the game heaps.
void release_heaps() {
    // The regions are cut loose before the block is freed, so neither heap is left pointing into
    // returned memory. Setting g_block to null keeps a second call from freeing the block twice.
    ncls_heap_reset(ncls_large_heap);
    ncls_task_heap_shutdown();
    ncls_heap_reset(ncls_object_heap);
    ncls_heap_set_region(ncls_large_heap, nullptr, 0);
    ncls_heap_set_region(ncls_object_heap, nullptr, 0);
    if (g_block) gmem_free(g_block);
    g_block = nullptr;
}

// Gives false when the block, the root's memory or the root's construction fails; the caller then
// ends the scene. On success the root is started but not stepped: its first step comes with the
// next frame.
bool set_up() {
    g_block = gmem_alloc_aligned(16, kNclsSceneBlockSize);
    if (!g_block) {
        plt_log("tasks: the game heaps cannot give the task tree's %llu-byte block; the scene ends",
                (unsigned long long)kNclsSceneBlockSize);
        return false;
    }
    auto* b = (uint8_t*)g_block;
    // The three regions lie end to end in the block: objects first, then tasks, then the large
    // heap. kNclsSceneBlockSize must be at least the sum of the three sizes, or the last region
    // would run past the block.
    ncls_heap_set_region(ncls_object_heap, b, kNclsObjectHeapSize);
    ncls_task_heap_set_region(b + kNclsObjectHeapSize, kNclsTaskHeapSize);
    ncls_heap_set_region(ncls_large_heap, b + kNclsObjectHeapSize + kNclsTaskHeapSize, kNclsLargeHeapSize);
    ncls_scene_root = (NclsTask1001*)ncls_heap_alloc(ncls_object_heap, sizeof(NclsTask1001), 8);
    if (!ncls_scene_root) {
        // Nothing names the block: give it back now rather than take a new one next frame.
        release_heaps();
        return false;
    }
    ncls_task1001_ctor(ncls_scene_root);
    if (ncls_task1001_failed(ncls_scene_root)) return false;
    ncls_scene_root->ops->start(ncls_scene_root);
    return true;
}

void tear_down() {
    // The order matters. The root's destructor frees its holders into ncls_object_heap, and the
    // root's own memory goes back there next, so both steps must come before release_heaps takes
    // the region away.
    ncls_scene_root->ops->destroy(ncls_scene_root);
    ncls_heap_free(ncls_object_heap, ncls_scene_root);
    ncls_scene_root = nullptr;
    release_heaps();
    end_scene();
}

}  // namespace

NclsHeap* ncls_object_heap = &g_object_heap;
NclsHeap* ncls_large_heap = &g_large_heap;
// Null before set-up and after tear-down; ncls_scene_frame, ncls_has_focus and the list queries
// test it before they use the tree.
NclsTask1001* ncls_scene_root;

// The initialisers go by position, so a value added or moved here must match the field order of
// NclsData. The count after kValueTexts is worked out from the array, 9 entries at present, and
// follows when a text is added.
const NclsData ncls_embedded_data = {
    {&kTitleA, &kTitleB, &kFrame},
    {&kGroup[0],  &kGroup[1],  &kGroup[2],  &kGroup[3],  &kGroup[4],  &kGroup[5],  &kGroup[6],  &kGroup[7],
     &kGroup[8],  &kGroup[9],  &kGroup[10], &kGroup[11], &kGroup[12], &kGroup[13], &kGroup[14], &kGroup[15],
     &kGroup[16], &kGroup[17], &kGroup[18], &kGroup[19], &kGroup[20], &kGroup[21]},
    &kFade,
    {"Start"_units, "Records"_units, "Quit"_units},
    {&kTitleA, &kTitleB},
    "Please wait."_units,
    6400,
    6300,
    6200,
    &kSheet,
    {&kKindIcons[0], &kKindIcons[1], &kKindIcons[2], &kKindIcons[3], &kKindIcons[4], &kKindIcons[5], &kKindIcons[6],
     &kKindIcons[7]},
    {&kPortraits[0], &kPortraits[1], &kPortraits[2], &kPortraits[3], &kPortraits[4], &kPortraits[5], &kPortraits[6],
     &kPortraits[7]},
    {"Rook"_units, "Wren"_units, "Heron"_units, "Lark"_units, "Finch"_units, "Crane"_units, "Swift"_units, "Owl"_units},
    {"Resting"_units, "Away"_units},
    {3, 2, 1, 0},
    {"Choose a record"_units, "Choose a value"_units},
    "Nothing to choose."_units,
    {255, 255, 255, 255},
    kValueTexts,
    (int32_t)(sizeof kValueTexts / sizeof kValueTexts[0]),
    &kBoardSheet,
    &kBoardSecond,
    {&kPieces[0], &kPieces[1], &kPieces[2], &kPieces[3], &kPieces[4], &kPieces[5], &kPieces[6]},
    &kMarker,
    // A larger depth lies further back: the board behind its pieces, the moving pieces in front of
    // them, and the match's windows, text boxes and fade layers in front of all three.
    7000,
    6900,
    6800,
    {255, 255, 255, 255},
    {255, 240, 160, 255},
    6000,
    {0, 0, 0},
    "The lower gates are open."_units,
    6100,
    {"North gate"_units, "Old mill"_units, "High bridge"_units, "Watchtower"_units, "East dock"_units,
     "West well"_units, "Market"_units, "Orchard"_units, "Lighthouse"_units, "Quarry"_units, "Meadow"_units,
     "Crossing"_units, "Forge"_units, "Harbour"_units, "Chapel"_units},
    "Road"_units,
    {255, 255, 255, 255},
    // The widgets (the plate and its gauge) lie behind the result's text boxes and fade layers
    // (6340) and in front of the board.
    6360,
    6500,
    &kGuide,
    {"View the records"_units, "End the match"_units},
    {255, 220, 64, 255},
    {
        {{}, 0, 0},
        {{Piece(kChooseUpDown, 284), Piece(kConfirm, 364), Piece(kBack, 414)}, 3, 0},
        {{Piece(kBack, 346), Piece(kMenu, 412)}, 2, 0},
        {{Piece(kChooseLeftRight, 150, kNclsGuideSeatHoldsValue), Piece(kConfirm, 230), Piece(kHide, 278),
          Piece(kSeats, 342), Piece(kMenu, 412)},
         5,
         1},
        {{Piece(kChooseLeftRight, 212), Piece(kConfirm, 292), Piece(kSeats, 342), Piece(kMenu, 412)}, 4, 0},
        {{Piece(kMoveLeft, 212, kNclsGuideMoveLeft), Piece(kMoveRight, 234, kNclsGuideMoveRight),
          Piece(kMoveUp, 256, kNclsGuideMoveUp), Piece(kMoveDown, 278, kNclsGuideMoveDown),
          Piece(kMoveWord, 300, kNclsGuideMoving), Piece(kSeats, 342), Piece(kMenu, 412)},
         7,
         0},
    },
    {Piece(kChooseUpDown, 144), Piece(kConfirm, 224), Piece(kBack, 274)},
    "Page"_units,
    "Entry"_units,
    {0, 5, 10},
    "The match is over."_units,
    {1238, 1078, 1158, 1478, 1618, 0, 1238, 1078, 1158, 1478, 1618, 0, 1238, 1078, 1158, 1478},
    "Throw the die"_units,
    "Your piece rests this turn."_units,
    {"The token walks forwards."_units, "The token walks backwards."_units, "Good luck!"_units, "Take your turns"_units,
     "in order."_units},
    "%s has left the board."_units,
    "%s is out of the match."_units,
    "%s wins the match!"_units,
    {"Congratulations"_units, "Well played."_units},
    {"Nobody is left."_units, "The match is drawn."_units},
    "The token walks"_units,
    {"No moves left"_units, "1 move left"_units, "2 moves left"_units, "3 moves left"_units, "4 moves left"_units,
     "5 moves left"_units, "6 moves left"_units},
    {"Rook"_units, "Wren"_units, "Heron"_units, "Lark"_units, "Finch"_units, "Crane"_units, "Swift"_units, "Owl"_units},
    {&kPortraits[0], &kPortraits[1], &kPortraits[2], &kPortraits[3], &kPortraits[4], &kPortraits[5], &kPortraits[6],
     &kPortraits[7]},
    {0, 1, 2, 3, 4, 5, 6},
    {255, 255, 255, 255},
    {255, 255, 255, 255},
    &kToken,
    &kBanner,
    "A counter is lost!"_units,
    &kLabelAtlas,
    // The rolls follow the result's fade layers (6340): in front of them.
    6300,
    {&kRollPictures[0], &kRollPictures[1], &kRollPictures[2]},
    {"Welcome to the board"_units, "Three counters each"_units, "Throw the die in turn"_units, "Walk the road"_units,
     "Mind the token"_units, "Gather values"_units, "Play them well"_units, "The gates open later"_units,
     "Keep a counter"_units, "Stay in play"_units, "The last one wins"_units},
    "Let the match begin"_units,
    {"The last rival is out"_units, "One seat is left"_units, "The match is decided"_units},
    {{"No seat took a gate"_units, "The road held everyone"_units, "The token had its say"_units,
      "Counters were lost"_units, "It ended on the road"_units, "Nobody went home early"_units},
     {"Some seats took a gate"_units, "They left the road early"_units, "The rest played on"_units,
      "Counters were kept"_units, "The gates were open"_units, "Well played, all"_units}},
    "Thank you for playing"_units,
    {1, 2, 3, 5, 4, 0, 1, 2, 3, 5, 4, 0, 1, 2, 3, 6},
    {{"First page"_units, "Of the match"_units, "A fine start"_units, "Counters held"_units, "Values gained"_units,
      "On we go"_units},
     {"Second page"_units, "A quick turn"_units, "Luck changed"_units, "Pieces moved"_units, "Onwards"_units},
     {"Third page"_units, "The token came"_units, "A counter lost"_units, "Still in play"_units, "Steady now"_units,
      "Next seat"_units},
     {"Fourth page"_units, "A gate opened"_units, "Side roads"_units, "The long way"_units, "Home again"_units},
     {"Fifth page"_units, "A long story"_units, "The die rolled"_units, "Values flew"_units, "Seats hopped"_units,
      "The token walked"_units, "Counters fell"_units, "A seat rose"_units, "The end comes"_units}},
    {"The board is quiet"_units, "Until the next match"_units},
    &ncls_embedded_entry_data,
    &kDieFlash,
};

const NclsData& ncls_data() {
    // The choice is for the whole table, not field by field: a table in the game data replaces all
    // of the embedded one, so it must be complete in itself.
    const NclsData* d = game_data().ncls;
    return d ? *d : ncls_embedded_data;
}

void ncls_scene_frame(int32_t) {
    // No root means that the scene has yet to be built. This frame then only sets up, or ends the
    // scene on failure, and steps nothing.
    if (!ncls_scene_root) {
        if (!set_up()) end_scene();
        return;
    }
    if (ncls_node_is_running(ncls_scene_root)) {
        ncls_scene_root->ops->step(ncls_scene_root);
        // Alpha 0 where end_scene uses 255: while the tree runs, the black stays fully
        // transparent.
        cscr_set_draw_colour(0, 0, 0, 0, 0);
        return;
    }
    // Reached once the root has stopped running, on a later call than the step that stopped it, so
    // the tree is never pulled down from inside its own step.
    tear_down();
}

void ncls_task1001_ctor(NclsTask1001* root) {
    ncls_task_base_ctor(root, "Task1001", true, true);
    ncls_root_init(&root->iface, &kRootIfaceOps);
    // The ops must be in place before the holders are allocated, because the failure path below
    // destroys the root through them.
    root->ops = &kRootOps;
    root->type_id = kNclsType1001;
    // The title's selection starts again at 0 with each new root; the title message below makes no
    // such reset.
    ncls_title_selection = 0;
    // Both pointers are cleared before the loop because the destructor looks at both. If the
    // second allocation fails, it destroys and frees the first holder and skips the null spare.
    root->holder = root->spare_holder = nullptr;
    root->constructed = 0;
    for (NclsBasicTask** h : {&root->holder, &root->spare_holder}) {
        *h = (NclsBasicTask*)ncls_heap_alloc(ncls_object_heap, sizeof(NclsBasicTask), 8);
        if (!*h) {
            root->ops->destroy(root);
            root->constructed = 0;
            return;
        }
        ncls_basic_task_ctor(*h, h == &root->holder ? "Holder" : "SpareHolder", false, false);
    }
    // Set only when both holders stand; until then ncls_task1001_failed reports true, which is how
    // set_up learns of a failed allocation, the constructor having no return value.
    root->constructed = 1;
}

bool ncls_has_focus(const NclsTask* t) {
    // Without a running tree nothing competes for input, so whoever asks has the focus. Otherwise
    // only the one task that the search from the root finds active gets true.
    if (!ncls_scene_root || !ncls_node_is_running(ncls_scene_root)) return true;
    return ncls_task_find_active(ncls_scene_root) == t;
}

bool ncls_task1001_failed(const NclsTask1001* root) { return !root->constructed; }
bool ncls_task1001_is_constructed(const NclsTask1001* root) { return root->constructed; }

void ncls_task1001_dtor(NclsTask1001* root) {
    for (NclsBasicTask** h : {&root->holder, &root->spare_holder}) {
        // Skips a holder that was never allocated or is already gone. The holders came from
        // ncls_object_heap, so each is destroyed in place and then freed there.
        if (!*h) continue;
        (*h)->ops->destroy(*h);
        ncls_heap_free(ncls_object_heap, *h);
        *h = nullptr;
    }
    // The interface part goes before the base task, the reverse of the constructor's order.
    ncls_identity_b(&root->iface);
    ncls_task_dtor(root);
}

void ncls_task1001_build(NclsTask* t) {
    auto* root = (NclsTask1001*)t;
    const NclsData& d = ncls_data();
    // The holder joins the tree before anything is spawned on it. The title and its preloads go
    // under the holder, the larger picture group directly under the root.
    ncls_task_add_child(root, root->holder);
    for (const NclsKeyRecord* r : d.holder_resources) spawn_resource(root->holder, r);

    // A local prototype: it gets its resources first, is then spawned under the root and is
    // destroyed here. The local's address means nothing after this function, so no task may keep
    // it.
    NclsBasicTask group;
    ncls_basic_task_ctor(&group, "ResourceGroup", false, true);
    for (const NclsKeyRecord* r : d.group_resources) spawn_resource(&group, r);
    ncls_spawn_basic_task(root, &group);
    ncls_basic_task_dtor(&group);

    NclsTask1300 title;
    ncls_task1300_ctor(&title);
    ncls_spawn_task1300(root->holder, &title);
    ncls_task1300_dtor(&title);

    // If the allocation fails, the build goes on and gutil_registry stays as it was; teardown
    // accepts a null registry.
    if (auto* reg = (TexRegistry*)ncls_heap_alloc(ncls_object_heap, sizeof(TexRegistry), 8)) {
        gutil_texreg_construct(reg, ncls_object_heap, ncls_large_heap);
        gutil_registry = reg;
    }
    // Seeds the generator with microseconds cut to 32 bits: 5,000,000,000 ns gives 5,000,000. The
    // seed comes round again after 2^32 microseconds, about 71 minutes.
    plt_srand((uint32_t)(plt_tick_to_nanoseconds(plt_get_system_tick()) / 1000));
}

void ncls_task1001_teardown(NclsTask*) {
    // Null when the registry could not be allocated. It is destructed before its memory is freed,
    // and the pointer is cleared so that a second teardown does nothing.
    if (!gutil_registry) return;
    gutil_texreg_destruct(gutil_registry);
    ncls_heap_free(ncls_object_heap, gutil_registry);
    gutil_registry = nullptr;
}

// True means that the message was dealt with here, false that the root does not know it. The new
// screens go under the holder, and ending the screen that sent the message is not done here.
bool ncls_task1001_handle_message(NclsTask* t, NclsMessage* m) {
    auto* root = (NclsTask1001*)t;
    switch (ncls_msg_get_id(m)) {
    case kNclsMsgEntry: {
        NclsTask2021 entry;
        ncls_task2021_ctor(&entry);
        ncls_spawn_task2021(root->holder, &entry);
        ncls_task2021_dtor(&entry);
        return true;
    }
    case kNclsMsgEnd:
        // Only ends the root's run; the destroying and freeing wait for ncls_scene_frame to find
        // the root no longer running.
        root->ops->terminate(root);
        return true;
    case kNclsMsgTitle: {
        NclsTask1300 title;
        ncls_task1300_ctor(&title);
        ncls_spawn_task1300(root->holder, &title);
        ncls_task1300_dtor(&title);
        return true;
    }
    case kNclsMsgMatch: {
        NclsController c;
        // The cast relies on the id alone, so a message with kNclsMsgMatch must be an
        // NclsMessage2022; another type would have its bytes read as seats.
        ncls_controller_ctor_a(&c, &((NclsMessage2022*)m)->seats, 0);
        ncls_spawn_controller19(root->holder, &c);
        ncls_controller_dtor(&c);
        return true;
    }
    default:
        return false;
    }
}
