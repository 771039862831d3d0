// The game's task tree: pointer lists on a block heap, task nodes with their operation table,
// the per-frame step that runs children and drains the message queue, start, stop and removal,
// the messages tasks post (the finished message 101, the fallback message 200 posted when the
// task heap is full), the spawn and send helpers that copy a prototype built on the caller's stack
// into the task heap, the basic and resource tasks, the second interface some classes carry and
// the texture request by key. Frame thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/app/texture_registry.h"
#include "game/foundation/handles.h"
#include "game/tasks/ncls_heap.h"

// ---------------------------------------------------------------------------------------------
// Lists

struct NclsListNode {
    NclsListNode* prev;
    NclsListNode* next;
    void* value;
};
struct NclsList;
struct NclsListOps {
    void (*destroy)(NclsList* self);
    void (*destroy_and_delete)(NclsList* self);
};
struct NclsList {
    const NclsListOps* ops;
    NclsHeap* heap;   // where the nodes come from
    uint8_t constructed;
    NclsListNode head, tail;   // sentinels
    uint64_t count;
};
static_assert(sizeof(NclsList) == 80);
struct NclsListIter {
    NclsListNode* node;
};

void ncls_list_ctor(NclsList* l, NclsHeap* heap);
void ncls_list_dtor(NclsList* l);
void ncls_list_deleting_dtor(NclsList* l);
bool ncls_list_insert(NclsList* l, void* value, NclsListNode* position);   // false when no node
bool ncls_list_push_back(NclsList* l, void* value);
// The tail sentinel for an index at or past the count, or negative.
NclsListNode* ncls_list_node_at(const NclsList* l, int32_t index);
void* ncls_list_element_at(const NclsList* l, int32_t index);
// Removal past the end stops the program.
bool ncls_list_remove_at(NclsList* l, int32_t index);
void ncls_list_clear(NclsList* l);
// Appends the other list's elements; false at the first node that cannot be had.
bool ncls_list_copy_from(NclsList* l, const NclsList* other);
bool ncls_list_empty(const NclsList* l);
uint64_t ncls_list_count(const NclsList* l);
NclsListIter ncls_list_begin(const NclsList* l);
NclsListIter ncls_list_end(const NclsList* l);
void* ncls_list_iter_get(NclsListIter it);
// Moves by n nodes, stopping at the sentinels.
void ncls_list_iter_advance(NclsListIter* it, int32_t n);
void ncls_list_iter_next(NclsListIter* it);
void ncls_list_iter_prev(NclsListIter* it, int32_t n);
// The node before the current one is an element node (false on the head sentinel too).
bool ncls_list_iter_has_prev(NclsListIter it);
bool ncls_list_iter_ne(NclsListIter a, NclsListIter b);

// ---------------------------------------------------------------------------------------------
// Nodes and tasks

struct NclsTask;
struct NclsMessage;

// Operations of a task, in table order.
struct NclsTaskOps {
    void (*destroy)(NclsTask* self);
    void (*destroy_and_delete)(NclsTask* self);
    void (*step)(NclsTask* self);
    NclsTask* (*find_active)(NclsTask* self);
    void (*active_step)(NclsTask* self);
    void (*start)(NclsTask* self);
    void (*terminate)(NclsTask* self);
    void (*on_start)(NclsTask* self);
    void (*on_stop)(NclsTask* self);
    bool (*handle_message)(NclsTask* self, NclsMessage* message);
    bool (*add_child)(NclsTask* self, NclsTask* child);
    bool (*insert_child)(NclsTask* self, int32_t index, NclsTask* child);
    void (*close)(NclsTask* self);
};

struct NclsNode {
    const NclsTaskOps* ops;
    NclsTask* parent;
    uint8_t running;
    const char* name;   // for the start and stop traces
    int32_t type_id;    // 1 node, 2 task, 3 basic task, the class's own number above
    uint8_t activatable;
};

struct NclsTask : NclsNode {
    NclsList children;   // of NclsTask*
    NclsList messages;   // of NclsMessage*, first in first out
    uint8_t finish_when_childless;
    uint8_t dispatch_active;
};
static_assert(sizeof(NclsNode) == 40 && sizeof(NclsTask) == 208);

constexpr int32_t kNclsTypeNode = 1, kNclsTypeTask = 2, kNclsTypeBasic = 3;

// All-children table: ncls_task_step, ncls_task_find_active, the attach operations. The
// sequential table runs only the first child and attaches any child that is not running.
extern const NclsTaskOps ncls_task_ops;
extern const NclsTaskOps ncls_task_seq_ops;

void ncls_node_ctor(NclsNode* n, const char* name);
void ncls_task_base_ctor(NclsTask* t, const char* name, bool dispatch_active, bool finish_when_childless);
// Shares the source's children (re-parented to the copy) and queued messages; parent none,
// not running.
void ncls_task_copy_ctor(NclsTask* t, const NclsTask* source);
// Releases the list nodes only: children and queued messages stay as they are.
void ncls_task_dtor(NclsTask* t);
void ncls_task_dtor_a(NclsTask* t);
void ncls_task_deleting_dtor(NclsTask* t);

uint64_t ncls_task_child_count(const NclsTask* t);
NclsTask* ncls_task_child_at(const NclsTask* t, int32_t index);
int32_t ncls_task_find_child_index(const NclsTask* t, int32_t type_id, int32_t start);
NclsTask* ncls_task_find_child(const NclsTask* t, int32_t type_id, int32_t start);
int32_t ncls_task_find_last_child_index(const NclsTask* t, int32_t type_id);
int32_t ncls_task_find_prev_child_index(const NclsTask* t, int32_t type_id, int32_t start);
int32_t ncls_node_get_type(const NclsNode* n);
bool ncls_node_is_activatable(const NclsNode* n);
bool ncls_node_is_running(const NclsNode* n);

// Attaching: the plain forms refuse a child with a parent, the idle forms a running child; when
// no list node can be had, the fallback message goes to the task itself.
bool ncls_task_attach_child(NclsTask* t, NclsTask* child);
bool ncls_task_attach_child_at(NclsTask* t, int32_t index, NclsTask* child);
bool ncls_task_attach_idle_child(NclsTask* t, NclsTask* child);
bool ncls_task_attach_idle_child_at(NclsTask* t, int32_t index, NclsTask* child);
// The task's own add_child.
bool ncls_task_add_child(NclsTask* t, NclsTask* child);

// The step: active node, children (started first when not running), the queue drained with
// unhandled messages passed up, then the finished message when childless.
void ncls_task_step(NclsTask* t);
void ncls_task_step_alt(NclsTask* t);
NclsTask* ncls_task_find_active(NclsTask* t);
NclsTask* ncls_task_find_active_alt(NclsTask* t);
bool ncls_task_handoff_message(NclsTask* t, NclsMessage* m);

void ncls_node_start(NclsNode* n);
void ncls_node_stop(NclsNode* n);
void ncls_task_start(NclsTask* t);
// Children removed depth first, queued messages destroyed, then stopped.
void ncls_task_terminate(NclsTask* t);
bool ncls_task_remove_child_at(NclsTask* t, int32_t index);
void ncls_task_remove_all_children(NclsTask* t);
bool ncls_task_remove_descendant(NclsTask* t, const NclsTask* target);
bool ncls_task_has_no_children(const NclsTask* t);

// Do-nothing defaults of the table's hooks.
void ncls_task_nop(NclsTask* t);
bool ncls_task_no_message(NclsTask* t, NclsMessage* m);

// Small shared operations.
int32_t ncls_return_zero();
int32_t ncls_int_identity(int32_t v);
void* ncls_identity_c(void* object);

// Where the start and stop traces go; tests set their own (null: the platform's log).
void ncls_trace_set(void (*trace)(const NclsNode* n, bool started));
// Where every message a task's queue delivers and the task handles is reported, with that task;
// tests set their own (null: nowhere).
void ncls_message_trace_set(void (*trace)(const NclsTask* t, const NclsMessage* m));

// ---------------------------------------------------------------------------------------------
// The second interface: a destructor only, reaching the whole object it is part of.

struct NclsRootInterface;
struct NclsRootInterfaceOps {
    void (*destroy)(NclsRootInterface* self);
    void (*destroy_and_delete)(NclsRootInterface* self);
};
struct NclsRootInterface {
    const NclsRootInterfaceOps* ops;
};
NclsRootInterface* ncls_root_init(NclsRootInterface* iface, const NclsRootInterfaceOps* ops);
// The object of type T whose member Iface is *iface. The member's place is read from an object of
// T: offsetof is not defined for a class whose bases hold members.
template <typename T, NclsRootInterface T::*Iface>
T* ncls_iface_owner(NclsRootInterface* iface) {
    static const T probe{};
    const ptrdiff_t at = (const char*)&(probe.*Iface) - (const char*)&probe;
    return (T*)((char*)iface - at);
}
NclsRootInterface* ncls_root_ctor_small(NclsRootInterface* iface, const NclsRootInterface* source);
NclsRootInterface* ncls_identity_b(NclsRootInterface* iface);

// ---------------------------------------------------------------------------------------------
// Messages

struct NclsMessageOps {
    void (*destroy)(NclsMessage* self);
    void (*destroy_and_delete)(NclsMessage* self);
};
struct NclsMessage {
    const NclsMessageOps* ops;
    NclsTask* sender;
    int32_t id;
};
static_assert(sizeof(NclsMessage) == 24);
struct NclsFallbackMessage : NclsMessage {};

constexpr int32_t kNclsMsgBase = 100, kNclsMsgFinished = 101, kNclsMsgFallback = 200, kNclsMsg1201 = 1201;

void ncls_msg_ctor(NclsMessage* m, NclsTask* sender);
void ncls_msg_copy_ctor(NclsMessage* m, const NclsMessage* source);
NclsMessage* ncls_msg_dtor(NclsMessage* m);
int32_t ncls_msg_get_id(const NclsMessage* m);
NclsTask* ncls_msg_get_sender(const NclsMessage* m);
// The first field after the message base.
void* ncls_msg_payload(NclsMessage* m);
void ncls_fallback_msg_ctor(NclsFallbackMessage* m, NclsTask* sender);
void ncls_fallback_msg_dtor(NclsFallbackMessage* m);
// A fallback message without sender, for the function-local statics of the helpers.
NclsFallbackMessage ncls_fallback_msg();

// Appends the message to the target's queue; false when there is no target or no node.
bool ncls_post_message(NclsTask* sender, NclsTask* target, NclsMessage* message);
bool ncls_queue_lock(NclsList* queue);
bool ncls_queue_unlock(NclsList* queue);

// The send pattern: nothing without a parent; a copy of `size` bytes from the task heap made by
// `copy` and posted to the parent (destroyed and freed when the queue refuses it); the fallback
// message, built on first use, posted instead when the heap is full.
void ncls_send_copy(NclsTask* task, const NclsMessage* prototype, uint64_t size,
                    void (*copy)(NclsMessage* dst, const NclsMessage* src), NclsFallbackMessage* (*fallback)());
// The same pattern into the target's own queue (the target the sender, its heap the copy's).
void ncls_post_copy(NclsTask* target, const NclsMessage* prototype, uint64_t size,
                    void (*copy)(NclsMessage* dst, const NclsMessage* src), NclsFallbackMessage* (*fallback)());
// The spawn pattern: a copy of `size` bytes from the task heap made by `copy` and offered to the
// parent's add_child; the fallback message to the parent when the heap is full. A refused copy
// is destroyed whole (its children removed, its messages discarded) and its block released.
NclsTask* ncls_spawn_copy(NclsTask* parent, const NclsTask* prototype, uint64_t size,
                          void (*copy)(NclsTask* dst, const NclsTask* src), NclsFallbackMessage* (*fallback)());

// The same, inserting the copy at a child index (appending when the index is negative).
NclsTask* ncls_spawn_copy_at(NclsTask* parent, int32_t index, const NclsTask* prototype, uint64_t size,
                             void (*copy)(NclsTask* dst, const NclsTask* src), NclsFallbackMessage* (*fallback)());

// One spawn helper per class, each with its own fallback message; `At` gives a class's inserting
// helper one of its own as well.
template <typename T, void (*Copy)(T*, const T*), bool At = false>
NclsTask* ncls_spawn_at(NclsTask* parent, int32_t index, const T* prototype) {
    return ncls_spawn_copy_at(
        parent, index, prototype, sizeof(T),
        [](NclsTask* dst, const NclsTask* src) { Copy((T*)dst, (const T*)src); },
        [] {
            static NclsFallbackMessage f = ncls_fallback_msg();
            return &f;
        });
}
template <typename T, void (*Copy)(T*, const T*)>
NclsTask* ncls_spawn(NclsTask* parent, const T* prototype) {
    return ncls_spawn_at<T, Copy>(parent, -1, prototype);
}

// A numbered message class without fields of its own: its table, constructor, copy and its send
// helper, with its own fallback message.
void ncls_msg_plain_delete(NclsMessage* m);
template <int32_t Id>
struct NclsPlainMessage {
    static constexpr NclsMessageOps ops = {[](NclsMessage* m) { ncls_msg_dtor(m); }, ncls_msg_plain_delete};
    static void ctor(NclsMessage* m, NclsTask* sender) {
        ncls_msg_ctor(m, sender);
        m->ops = &ops;
        m->id = Id;
    }
    static void copy(NclsMessage* m, const NclsMessage* source) {
        ncls_msg_copy_ctor(m, source);
        m->ops = &ops;
    }
    static NclsFallbackMessage* fallback() {
        static NclsFallbackMessage f = ncls_fallback_msg();
        return &f;
    }
    static void send(NclsTask* task, const NclsMessage* m) {
        ncls_send_copy(task, m, sizeof(NclsMessage), copy, fallback);
    }
    // Builds one from the task and sends it to the task's parent.
    static void notify(NclsTask* task) {
        NclsMessage m;
        ctor(&m, task);
        send(task, &m);
        ncls_msg_dtor(&m);
    }
};

void ncls_msg101_ctor(NclsMessage* m, NclsTask* sender);
void ncls_msg101_copy_ctor(NclsMessage* m, const NclsMessage* source);
void ncls_msg101_dtor(NclsMessage* m);
void ncls_msg101_deleting_dtor(NclsMessage* m);
void ncls_send_msg101(NclsTask* task, const NclsMessage* m);
// Builds a finished message from the task and sends it to the task's parent.
void ncls_finish(NclsTask* task);
void ncls_msg1201_ctor(NclsMessage* m, NclsTask* sender);
void ncls_msg1201_copy_ctor(NclsMessage* m, const NclsMessage* source);
void ncls_msg1201_dtor(NclsMessage* m);
void ncls_send_msg1201(NclsTask* task, const NclsMessage* m);

// ---------------------------------------------------------------------------------------------
// Basic task (type 3) and resource task (type 1108)

// A basic task runs its children one after another (the sequential table).
using NclsBasicTask = NclsTask;
void ncls_basic_task_ctor(NclsBasicTask* t, const char* name, bool dispatch_active, bool finish_when_childless);
void ncls_basic_task_copy_ctor(NclsBasicTask* t, const NclsBasicTask* source);
void ncls_basic_task_dtor(NclsBasicTask* t);
NclsTask* ncls_spawn_basic_task(NclsTask* parent, const NclsBasicTask* prototype);
// A group of type 2 whose copy takes over the children spawned into it.
void ncls_plain_task_ctor(NclsTask* t, const char* name);
NclsTask* ncls_spawn_plain_task(NclsTask* parent, const NclsTask* prototype);

// A resource descriptor: its first word names the resource's file; entries match on that word.
struct NclsKeyRecord {
    const char* name;
};

constexpr int32_t kNclsType1108 = 1108;
struct NclsTask1108 : NclsTask {
    const NclsKeyRecord* descriptor;
    uint8_t no_wait;   // finish at the first step without asking the registry
};
void ncls_task1108_ctor(NclsTask1108* t, const NclsKeyRecord* descriptor, bool no_wait);
void ncls_task1108_copy_ctor(NclsTask1108* t, const NclsTask1108* source);
void ncls_task1108_dtor(NclsTask1108* t);
void ncls_task1108_request(NclsTask* t);
void ncls_task1108_step(NclsTask* t);
NclsTask* ncls_spawn_task1108(NclsTask* parent, const NclsTask1108* prototype);

// ---------------------------------------------------------------------------------------------
// Texture requests

// The game's one texture registry (null until the task tree's set-up makes one).
extern TexRegistry* gutil_registry;
// Sets the key's keep flag, polls the registry and registers an unknown key (reading its file);
// the answer holds a new reference to the texture once it is ready, and is empty otherwise.
RefHandle ncls_request_by_key(TexRegistry* registry, const NclsKeyRecord* key, bool mark);

// ---------------------------------------------------------------------------------------------
// Classes the scene root creates: the title task (1300, with the title sequence below), the entry
// controller (2021) and the match controller (type 2).

constexpr int32_t kNclsType1300 = 1300, kNclsType2021 = 2021;
struct NclsTask1300 : NclsTask {
    uint64_t words[3];
    uint8_t byte;
};
void ncls_task1300_ctor(NclsTask1300* t);
void ncls_task1300_copy_ctor(NclsTask1300* t, const NclsTask1300* source);
void ncls_task1300_dtor(NclsTask1300* t);
NclsTask* ncls_spawn_task1300(NclsTask* parent, const NclsTask1300* prototype);

// The entry controller that message 1301 starts: game/tasks/ncls_entry.h.

// The match controller that message 2022 starts: game/tasks/ncls_match.h.

// ---------------------------------------------------------------------------------------------
// The task tree scene: one Engine C scene handler that carves its three heaps from one block of
// the game heaps, builds the root (type 1001) and steps it every frame, and when the root has
// stopped gives everything back and hands Engine C its handler 1.

constexpr uint64_t kNclsObjectHeapSize = 0xffff, kNclsLargeHeapSize = 0x2000000;
constexpr uint64_t kNclsSceneBlockSize = kNclsObjectHeapSize + kNclsTaskHeapSize + kNclsLargeHeapSize;
static_assert(kNclsSceneBlockSize == 33685502);
constexpr int32_t kNclsType1001 = 1001;
constexpr int32_t kNclsMsgEntry = 1301, kNclsMsgEnd = 1302, kNclsMsgTitle = 1934, kNclsMsgMatch = 2022;

extern NclsHeap* ncls_object_heap;
extern NclsHeap* ncls_large_heap;

struct NclsTask1001 : NclsTask {
    NclsRootInterface iface;
    NclsBasicTask* holder;         // the scene's content runs under it
    NclsBasicTask* spare_holder;   // built and destroyed with the root, never attached
    uint8_t constructed;
};
static_assert(sizeof(NclsTask1001) == 240);

extern NclsTask1001* ncls_scene_root;
// Whether the task takes the pad this frame: it is the running scene root's active node (true
// when no root runs, for a task stepped on its own).
bool ncls_has_focus(const NclsTask* t);
// Whether a row of the seats' list with a seat is up (coming, standing or going).
bool ncls_list_rows_shown();
// A piece under the seats' list fades out over 8 frames while a row comes or stands and back in
// as the rows go:
// steps its veil (frames into the fade) and gives alpha as the veil leaves it (0: hidden whole).
uint8_t ncls_list_veil(int32_t* veil, uint8_t alpha);
// Whether a shown row of the seats' list, where it stands or where its glide takes it next, meets
// the band of rows y0 to y1.
bool ncls_list_rows_meet(int32_t y0, int32_t y1);

void ncls_scene_frame(int32_t frames);
void ncls_task1001_ctor(NclsTask1001* root);
bool ncls_task1001_failed(const NclsTask1001* root);
bool ncls_task1001_is_constructed(const NclsTask1001* root);
void ncls_task1001_dtor(NclsTask1001* root);
void ncls_task1001_build(NclsTask* root);
void ncls_task1001_teardown(NclsTask* root);
bool ncls_task1001_handle_message(NclsTask* root, NclsMessage* message);

struct NclsRecord32;
struct NclsEntryData;
constexpr int32_t kNclsKinds = 8;   // record kinds of the slot tables

// A piece of a key row: a cell of the guide picture that shows one key's icon and its word,
// drawn at x with the cell's width, 20 high; with a condition it is drawn only while that holds.
enum NclsGuideWhen : uint8_t {
    kNclsGuideAlways = 0,
    kNclsGuideSeatHoldsValue = 1,   // the seat whose turn it is holds a value to choose
    // A move step has the focus and its piece can step left, right, up or down (the key of that
    // way); a row's shown move keys close up towards the word after them.
    kNclsGuideMoveLeft = 2,
    kNclsGuideMoveRight = 3,
    kNclsGuideMoveUp = 4,
    kNclsGuideMoveDown = 5,
    kNclsGuideMoving = 6,   // one of the four above holds
};
struct NclsGuidePiece {
    int16_t sx, sy, sw, sh;   // the cell, layout units
    int16_t x;
    uint8_t when;
};
constexpr int kNclsGuidePieces = 8;
// The guide picture's rows of cells lie this many units apart.
constexpr int16_t kNclsGuideRow = 24;
// The key row a guide strip draws, left to right.
struct NclsGuideForm {
    NclsGuidePiece pieces[kNclsGuidePieces];
    int32_t count;
    uint8_t hidden_while_held;   // nothing is drawn while logical button 17 is held
};

// The task tree's game data: the descriptors the root requests (the first two are the title's
// pictures) and the fade layers' picture.
struct NclsData {
    const NclsKeyRecord* holder_resources[3];   // global descriptors 1 and 2, then the fixed one
    const NclsKeyRecord* group_resources[22];   // in the order they are spawned
    const NclsKeyRecord* fade_image;
    const char* title_menu[3];             // the title menu's items
    const NclsKeyRecord* pair_keys[2];     // the two resources the title task's loader waits for
    const char* wait_text;                 // the message window opened on 1307
    int32_t window_depth;                  // the depth of the task tree's message windows
    // The slot choosers: depths of the list rows and of the choosers' panels, strips and text
    // boxes (portraits one above); the interface sheet (value icons, status sprite, marks); per
    // record kind the row icon, the portrait and the name.
    int32_t depth_list, depth_panel;
    const NclsKeyRecord* ui_sheet;
    const NclsKeyRecord* kind_icons[kNclsKinds];
    const NclsKeyRecord* kind_portraits[kNclsKinds];
    const char* kind_names[kNclsKinds];
    const char* status_texts[2];          // statuses 3 and 4
    uint8_t marks_entry[4];               // by count of marks: the first of the three marks drawn (3: none)
    const char* chooser_headers[2];       // 1402, 1405
    const char* nothing_to_choose;
    uint8_t arrow_colour[4];
    const NclsRecord32* value_records;    // the value texts
    int32_t value_record_count;
    // The board: its pictures (the sheet, the gauge cover, the piece pictures by number, the
    // marker), the board's depths, the colours of the board frame and the hop, the fade layers'
    // depth and colour, the text and depth of the exits' notice, and the side cells' labels
    // (side cell 15 shares 11's) with the one label of every track cell.
    const NclsKeyRecord* board_sheet;
    const NclsKeyRecord* board_second;
    const NclsKeyRecord* piece_pictures[7];
    const NclsKeyRecord* marker;
    uint32_t board_depth, piece_depth, moving_depth;
    uint8_t frame_colour[4], hop_colour[4];
    uint32_t fade_layer;
    uint8_t fade_colour[3];
    const char* exits_text;
    uint32_t exits_text_depth;
    const char* side_labels[15];
    const char* track_label;
    // The 19xx screen's widgets: their colour and depth, the dialog's and guides' depth, the guide
    // picture, the dialog's two options and cursor colour, and the key row of each guide: 0 the
    // records opened from the question, 1 the question, 2 the seats' list, 3 a turn's choice, 4 the
    // record choosers, 5 the rest of a match (a move). The title menu's key row: its up and down,
    // confirm and cancel keys.
    uint8_t widget_colour[4];
    int32_t widget_depth, overlay_depth;
    const NclsKeyRecord* guide_picture;
    const char* dialog_options[2];
    uint8_t cursor_colour[4];
    NclsGuideForm guides[6];
    NclsGuidePiece title_keys[3];
    // The word beside the up-and-down key that the records' list names with the viewer's prompts.
    const char* records_move_word;
    // The word beside the up-and-down key on a records page of more than one entry.
    const char* records_entry_word;
    // The match: the side cells (indexes) the seats start on, the text shown before a match
    // ends, and the result of each seat outcome 1 to 16.
    int32_t start_cells[3];
    const char* match_closing_text;
    int32_t outcome_results[16];
    // Turns and the match's texts: the die caption and the acknowledge notice; the opening's five
    // texts (forwards and backwards, chosen by the direction bit, then one, then two); the formats
    // (one %s, the seat's name) of a seat that left, was eliminated or won; the winner's and the
    // no-winner texts; the token walk's plate and the plates by moves left; the seats' names and
    // pictures by ident; the effect (0 to 6) of values 1 to 7; the token's and the pieces'
    // colours, and the token's picture.
    const char* die_caption;
    const char* turn_notice;
    const char* opening_texts[5];
    const char* seat_out_format;
    const char* eliminated_format;
    const char* winner_format;
    const char* winner_texts[2];
    const char* no_winner_texts[2];
    const char* walk_text;
    const char* plate_texts[7];
    const char* ident_texts[kNclsKinds];
    const NclsKeyRecord* ident_pictures[kNclsKinds];
    int32_t value_effects[7];
    uint8_t token_colour[4], piece_colour[4];
    const NclsKeyRecord* token_picture;
    // The counter-loss notice's banner picture and caption, and the notices' label atlas (the
    // counter labels and the value icons).
    const NclsKeyRecord* banner;
    const char* counter_loss_caption;
    const NclsKeyRecord* label_atlas;
    // The roll screens: the priority of their lines, pictures, captions and fade layers; their
    // pictures a, b and c; the opening roll's eleven lines and caption; a seat's result roll's
    // three lines; the closing roll's six changing lines (set 0 when no seat left the board through
    // a gate, set 1 otherwise) and its shared sixth line; the layout of each page 1 to 16 (1 to 6, 0 none), the
    // lines of layouts 1 to 5 (6, 5, 6, 5 and 9) and the two captions of layout 6.
    uint32_t roll_priority;
    const NclsKeyRecord* roll_pictures[3];
    const char* roll_opening_lines[11];
    const char* roll_opening_caption;
    const char* roll_result_lines[3];
    const char* roll_closing_lines[2][6];
    const char* roll_closing_shared;
    uint8_t roll_page_layouts[16];
    const char* roll_layout_lines[5][9];
    const char* roll_layout_captions[2];
    // The entry stage's (game/tasks/ncls_entry.h); null: the embedded one.
    const NclsEntryData* entry;
    // The flash a thrown die blinks with; null: the marker.
    const NclsKeyRecord* die_flash;
};
// The installed game data's record, or the embedded one when it has none.
const NclsData& ncls_data();
extern const NclsData ncls_embedded_data;

// ---------------------------------------------------------------------------------------------
// Fading tasks (type 1100 and its classes): open over `duration` frames, stay open until a close
// is requested, close over `duration` frames, then report 101. Progress while opening is
// (D - k) / D, while open 1, while closing k / D (D the duration, k the frames left).

constexpr int32_t kNclsType1100 = 1100, kNclsType1101 = 1101, kNclsType1102 = 1102, kNclsType1107 = 1107;
constexpr int32_t kNclsType1109 = 1109, kNclsType1110 = 1110;
enum NclsTransitionState : int32_t { kNclsIdle = 0, kNclsOpening = 1, kNclsOpen = 2, kNclsClosing = 3 };

// The task table, then the transition's own slots.
struct NclsTask1100Ops {
    NclsTaskOps task;
    void (*update)(NclsTask* self);    // the per-frame transition step
    void (*on_open)(NclsTask* self);   // once, when the opening begins
    void (*on_close)(NclsTask* self);  // when the task stops
    void (*opening)(NclsTask* self);
    void (*open)(NclsTask* self);
    void (*closing)(NclsTask* self);
};

struct NclsTask1100 : NclsTask {
    int32_t duration;   // 15 after construction
    int32_t counter;    // frames left in the opening or closing
    float x, y, width, height;
    uint8_t close_requested;
    int32_t state;      // NclsTransitionState
};
inline const NclsTask1100Ops* ncls_task1100_ops(const NclsTask* t) { return (const NclsTask1100Ops*)t->ops; }

// A table with the transition and empty hooks; classes fill their own.
extern const NclsTask1100Ops ncls_task1100_ops_base;
void ncls_task1100_ctor(NclsTask1100* t, const char* name);
void ncls_task1100_copy_ctor(NclsTask1100* t, const NclsTask1100* source);
void ncls_task1100_dtor(NclsTask1100* t);
NclsTask1100* ncls_task1100_set_duration(NclsTask1100* t, int32_t duration);
int32_t ncls_task1100_get_phase(const NclsTask1100* t);
void ncls_task1100_begin_open(NclsTask* t);
void ncls_task1100_stop(NclsTask* t);
void ncls_task1100_step_transition(NclsTask* t);
void ncls_task1100_reopen(NclsTask* t);
void ncls_task1100_request_close(NclsTask* t);
float ncls_task1100_opening_progress(const NclsTask1100* t);
float ncls_task1100_closing_progress(const NclsTask1100* t);
// Requests the close when logical button 16 or 17 of pad 0 is pressed or repeating while open.
void ncls_close_on_buttons(NclsTask* t);
// A delay: the frame count in the first own field; 101 once it has run out, every frame after.
void ncls_countdown_notify(NclsTask* t, int32_t* count);

// Type 1101: a full-screen colour fade over the fade picture.
struct NclsTask1101 : NclsTask1100 {
    int32_t depth;
    uint8_t fade_in;    // covers as it opens; else clears as it opens
    float strength;     // scales the progress before it becomes alpha
    uint8_t colour[3];
    int32_t hold;       // open frames before it closes itself; 0 or less: stays open
};
void ncls_task1101_ctor(NclsTask1101* t, const uint8_t* colour, int32_t depth, bool fade_in, float strength,
                        int32_t hold);
void ncls_task1101_copy_ctor(NclsTask1101* t, const NclsTask1101* source);
void ncls_task1101_dtor(NclsTask1101* t);
void ncls_task1101_draw(NclsTask1101* t, float progress);
NclsTask* ncls_spawn_task1101(NclsTask* parent, const NclsTask1101* prototype);

// Type 1102: a white box of up to three lines at an anchored point, text shown while fully open.
struct NclsTask1102 : NclsTask1100 {
    int32_t hold;       // open frames before it closes itself; 0 or less: stays open
    int32_t px, py;     // the anchor
    int32_t depth;
    int32_t inset_x, inset_y;
    uint32_t anchor;    // bit 0 x left edge, else bit 1 right edge; bit 2 y top, else bit 3 bottom
    uint8_t compact;    // the height follows the line count
    char* text[3];      // owned copies, null when absent
    uint8_t visible;
};
void ncls_task1102_ctor(NclsTask1102* t, int32_t hold, const char* text1, const char* text2, const char* text3,
                        int32_t x, int32_t y, int32_t depth, bool compact, uint32_t anchor, bool activatable);
void ncls_task1102_copy_ctor(NclsTask1102* t, const NclsTask1102* source);
void ncls_task1102_dtor(NclsTask1102* t);
void ncls_task1102_layout(NclsTask* t);
void ncls_task1102_draw(NclsTask1102* t, float progress);
NclsTask* ncls_spawn_task1102(NclsTask* parent, const NclsTask1102* prototype);
// The 1102 class table, for the classes that build on it.
const NclsTask1100Ops* ncls_task1102_class_ops();

// Type 1107: an icon, the first cell of a 4 x 4 sheet, centred on a point.
struct NclsTask1107 : NclsTask1100 {
    const NclsKeyRecord* image;
    int32_t hold;
    int32_t px, py;
    int32_t depth;
    uint32_t extra;
    int32_t open_duration, close_duration;
};
void ncls_task1107_ctor(NclsTask1107* t, const NclsKeyRecord* image, int32_t hold, int32_t x, int32_t y,
                        int32_t depth, int32_t open_duration, int32_t close_duration, uint32_t extra);
void ncls_task1107_copy_ctor(NclsTask1107* t, const NclsTask1107* source);
void ncls_task1107_dtor(NclsTask1107* t);
void ncls_task1107_close(NclsTask* t);
void ncls_task1107_draw(NclsTask1107* t, float progress);
NclsTask* ncls_spawn_task1107(NclsTask* parent, const NclsTask1107* prototype);

// A caption centred on the window position; its type is its creator's.
struct NclsCaptionTask : NclsTask1100 {
    const char* text;   // not owned
    int32_t hold;
    int32_t depth;
};
void ncls_caption_ctor(NclsCaptionTask* t, const char* name, int32_t type_id, const char* text, float x, float y,
                       int32_t hold, int32_t depth);
void ncls_caption_copy_ctor(NclsCaptionTask* t, const NclsCaptionTask* source);
void ncls_caption_dtor(NclsCaptionTask* t);
void ncls_label_draw(NclsCaptionTask* t, float progress);
NclsTask* ncls_spawn_caption(NclsTask* parent, const NclsCaptionTask* prototype);

// ---------------------------------------------------------------------------------------------
// Sound and resource-wait tasks: each reports 101 to its parent when its step is done.

// Type 1109: waits until no music (kind 0) or channel sound (kind 1) is busy.
struct NclsTask1109 : NclsTask {
    int32_t kind;
    int32_t value;
    uint8_t wait;   // always cleared by the constructor
};
void ncls_task1109_ctor(NclsTask1109* t, int32_t kind, int32_t value, bool wait);
void ncls_task1109_copy_ctor(NclsTask1109* t, const NclsTask1109* source);
void ncls_task1109_dtor(NclsTask1109* t);
NclsTask* ncls_spawn_task1109(NclsTask* parent, const NclsTask1109* prototype);

// Type 1110: plays music (kind 0), a channel sound (1) or an effect (2) once; without the finish
// flag a positive fourth value counts the frames until it ends (the fifth: the fade before the end).
struct NclsTask1110 : NclsTask {
    int32_t kind, sound_id, volume, fourth, fifth;
    uint8_t played;
    uint8_t finish;   // report right after playing
};
void ncls_task1110_ctor(NclsTask1110* t, int32_t kind, int32_t sound_id, int32_t volume, int32_t fourth,
                        int32_t fifth, bool finish);
void ncls_task1110_copy_ctor(NclsTask1110* t, const NclsTask1110* source);
void ncls_task1110_dtor(NclsTask1110* t);
NclsTask* ncls_spawn_task1110(NclsTask* parent, const NclsTask1110* prototype);

// The resource wait: 101 once the registry no longer answers loading for the key (or at once
// with skip), every frame until the parent removes it.
struct NclsResourceWaitTask : NclsTask {
    const NclsKeyRecord* key;
    uint8_t skip;
};
void ncls_res_wait_ctor(NclsResourceWaitTask* t, const NclsKeyRecord* key, bool skip);
void ncls_res_wait_copy_ctor(NclsResourceWaitTask* t, const NclsResourceWaitTask* source);
NclsTask* ncls_spawn_res_wait(NclsTask* parent, const NclsResourceWaitTask* prototype);
void ncls_res_wait_start(NclsTask* t);
void ncls_res_wait_step(NclsTask* t);

// The sound command: prepare, play or fade by the table it is built with.
struct NclsSoundTask : NclsTask {
    int32_t kind;          // 0 music, 1 channel 0 of the first channel set, 2 sound effect
    int32_t id;
    int32_t volume;        // play: the volume; prepare: the wait flag in the low byte
    int32_t frames_left;   // fade
    int32_t fade_frames;   // fade
    uint8_t started;
    uint8_t detached;      // play: report at once and leave the sound playing
};
enum NclsSoundCommand { kNclsSoundPrepare, kNclsSoundPlay, kNclsSoundFade };
void ncls_sound_task_ctor(NclsSoundTask* t, NclsSoundCommand command, int32_t kind, int32_t id, int32_t volume,
                          int32_t fade_frames, bool detached);
void ncls_sound_task_copy_ctor(NclsSoundTask* t, const NclsSoundTask* source);
NclsTask* ncls_spawn_sound_task(NclsTask* parent, const NclsSoundTask* prototype);
void ncls_snd_prepare_start(NclsTask* t);
void ncls_snd_prepare_step(NclsTask* t);
void ncls_snd_play_start(NclsTask* t);
void ncls_snd_play_end(NclsTask* t);
void ncls_snd_fade_step(NclsTask* t);

// What these tasks draw with, read and play through; tests set their own (null: the game's).
struct NclsIo {
    void (*sprite)(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle* texture,
                   const uint8_t* colour, bool uniform, int32_t mode, float sx, float sy, float sw, float sh);
    int32_t (*box)(int32_t style, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const uint8_t* colour,
                   int32_t mode);
    void (*text)(int32_t x, int32_t y, int32_t z, const char* text, int32_t palette, int32_t step, int32_t fixed,
                 const uint8_t* colour);
    int32_t (*text_width)(const char* text, int32_t size, int32_t a, int32_t b);
    int32_t (*button)(int32_t button, int32_t pad);   // 2 pressed this frame, 1 repeating, 0 not
    // Sound, all on group 0.
    void (*bgm_prepare)(int32_t id);
    bool (*bgm_ready)();
    void (*bgm_play)(int32_t id, int32_t volume);
    void (*bgm_set_volume)(int32_t volume, int32_t frames);
    void (*bgm_stop)();
    bool (*bgm_playing)();
    void (*chan_prepare)(int32_t id);
    bool (*chan_busy)();
    void (*chan_play)(int32_t id, int32_t volume);
    void (*chan_set_volume)(int32_t volume, int32_t frames);
    void (*chan_stop)();
    bool (*chan_idle)();
    void (*se_play)(int32_t id, int32_t volume);
    // The framework's cursor icon at a size percent.
    void (*icon)(int32_t x, int32_t y, int32_t z, int32_t percent, const uint8_t* colour, int32_t mode);
    bool (*held)(int32_t button, int32_t pad);
    // The up and down arrows centred on a point.
    void (*mark_a)(int32_t x, int32_t y, int32_t z, int32_t percent, const uint8_t* colour, int32_t mode);
    void (*mark_b)(int32_t x, int32_t y, int32_t z, int32_t percent, const uint8_t* colour, int32_t mode);
    // The turned sprite: the angle in radians; a negative source height flips the picture.
    void (*sprite_turned)(int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, const RefHandle* texture,
                          const uint8_t* colour, int32_t length, int32_t last, float sx, float sy, float sw, float sh,
                          float angle);
    // A random number from 0 to 2^31 - 1.
    int32_t (*rand)();
};
void ncls_io_set(const NclsIo* io);
const NclsIo& ncls_io();

// ---------------------------------------------------------------------------------------------
// The title task's family: the title sequence (1311) fading in two pictures (1312, 1313) and
// then the three-item menu (1314), whose choice climbs up as 1301, 1304 or 1302; the loader
// (1316) that waits for two resources, the confirm forwarder (1315), and the family's reports.

constexpr int32_t kNclsType1311 = 1311, kNclsType1312 = 1312, kNclsType1313 = 1313, kNclsType1314 = 1314;
constexpr int32_t kNclsType1315 = 1315, kNclsType1316 = 1316, kNclsType1200 = 1200, kNclsType1103 = 1103;
constexpr int32_t kNclsMsgRecords = 1304, kNclsMsg1305 = 1305, kNclsMsg1307 = 1307, kNclsMsg1308 = 1308;
constexpr int32_t kNclsMsgShowMenu = 1309, kNclsMsgCloseTitle = 1310, kNclsMsg1202 = 1202;

using NclsTask1311 = NclsTask;
void ncls_task1311_ctor(NclsTask1311* t);
void ncls_task1311_copy_ctor(NclsTask1311* t, const NclsTask1311* source);
void ncls_task1311_dtor(NclsTask1311* t);
NclsTask* ncls_spawn_task1311(NclsTask* parent, const NclsTask1311* prototype);
bool ncls_task1311_handle_message(NclsTask* t, NclsMessage* m);

using NclsTask1312 = NclsTask1100;
struct NclsTask1313 : NclsTask1100 {
    uint8_t menu_requested;
};
struct NclsTask1314 : NclsTask1100 {
    NclsRootInterface iface;
    int32_t selection;   // the highlighted item, 0 to 2
    uint8_t menu_flag;
};
void ncls_task1312_ctor(NclsTask1312* t);
void ncls_task1312_copy_ctor(NclsTask1312* t, const NclsTask1312* source);
void ncls_task1312_dtor(NclsTask1312* t);
NclsTask* ncls_spawn_task1312(NclsTask* parent, const NclsTask1312* prototype);
void ncls_task1312_draw(NclsTask1312* t, float factor);
void ncls_task1313_ctor(NclsTask1313* t);
void ncls_task1313_copy_ctor(NclsTask1313* t, const NclsTask1313* source);
void ncls_task1313_dtor(NclsTask1313* t);
NclsTask* ncls_spawn_task1313(NclsTask* parent, const NclsTask1313* prototype);
void ncls_task1313_draw(NclsTask1313* t, float factor);
void ncls_task1313_close(NclsTask* t);
// The title menu's item last confirmed: a new menu opens with its cursor there (0 for a new scene).
extern int32_t ncls_title_selection;
void ncls_task1314_ctor(NclsTask1314* t);
void ncls_task1314_copy_ctor(NclsTask1314* t, const NclsTask1314* source);
void ncls_task1314_dtor(NclsTask1314* t);
NclsTask* ncls_spawn_task1314(NclsTask* parent, const NclsTask1314* prototype);
void ncls_task1314_draw(NclsTask1314* t, float factor);
void ncls_task1314_close(NclsTask* t);
void ncls_task1314_input(NclsTask* t);
void ncls_task1314_stop(NclsTask* t);

// 1315: activatable; spawns the two pictures and passes a confirm to its 1313 child.
struct NclsTask1315 : NclsTask {
    NclsRootInterface iface;
};
void ncls_task1315_ctor(NclsTask1315* t);
void ncls_task1315_copy_ctor(NclsTask1315* t, const NclsTask1315* source);
void ncls_task1315_dtor(NclsTask1315* t);
NclsTask* ncls_spawn_task1315(NclsTask* parent, const NclsTask1315* prototype);
// 1316: asks for the two resources of the game data and reports 101 once both are there.
struct NclsTask1316 : NclsTask {
    uint8_t flag;
};
void ncls_task1316_ctor(NclsTask1316* t);
void ncls_task1316_copy_ctor(NclsTask1316* t, const NclsTask1316* source);
void ncls_task1316_dtor(NclsTask1316* t);
NclsTask* ncls_spawn_task1316(NclsTask* parent, const NclsTask1316* prototype);
// The records screen (1200): the paged entry viewer of game/util/page_view.h, whose tables it takes
// (it ends when the player leaves its list).
struct NclsTask1200 : NclsTask {
    NclsRootInterface iface;
    int32_t value_a, value_b, value_c;   // the viewer's page, view and entry
    uint8_t flag;
};
void ncls_task1200_ctor(NclsTask1200* t);
void ncls_task1200_copy_ctor(NclsTask1200* t, const NclsTask1200* source);
void ncls_task1200_dtor(NclsTask1200* t);
NclsTask* ncls_spawn_task1200(NclsTask* parent, const NclsTask1200* prototype);
// The message window 1103: game/tasks/ncls_entry.h.

void ncls_task1300_open_loader(NclsTask* t);
bool ncls_task1300_on_message(NclsTask* t, NclsMessage* m);
bool ncls_on_msg1307_open_window(NclsTask* t, NclsMessage* m);
void ncls_spawn_children_1312_1313(NclsTask* t);
void ncls_confirm_to_child1313(NclsTask* t);
void ncls_resource_pair_request(NclsTask* t);
void ncls_resource_pair_poll(NclsTask* t);
void ncls_notify_msg1307(NclsTask* t);
void ncls_notify_msg1308(NclsTask* t);

// 1307 carries a value after the id; the others carry nothing.
struct NclsMessage1307 : NclsMessage {
    int32_t value;
};
void ncls_msg1307_ctor(NclsMessage1307* m, int32_t value, NclsTask* sender);
void ncls_msg1307_copy_ctor(NclsMessage1307* m, const NclsMessage1307* source);
void ncls_msg1307_dtor(NclsMessage1307* m);
void ncls_send_msg1307(NclsTask* task, const NclsMessage1307* m);
using NclsMsg1301 = NclsPlainMessage<kNclsMsgEntry>;
using NclsMsg1302 = NclsPlainMessage<kNclsMsgEnd>;
using NclsMsg1304 = NclsPlainMessage<kNclsMsgRecords>;
using NclsMsg1308 = NclsPlainMessage<kNclsMsg1308>;
using NclsMsg1309 = NclsPlainMessage<kNclsMsgShowMenu>;
using NclsMsg1310 = NclsPlainMessage<kNclsMsgCloseTitle>;

// ---------------------------------------------------------------------------------------------
// The slot choosers' family: a selection list (1400) of three rows (1401) over the used records
// of bank 1 of a slot table, and two record choosers (1402 over the usable records, 1405 over the
// current one) with their value strips (1403, 1406) and portraits (1404, 1407). They report to
// their parent with the messages below.

constexpr int32_t kNclsType1400 = 1400, kNclsType1401 = 1401, kNclsType1402 = 1402, kNclsType1403 = 1403;
constexpr int32_t kNclsType1404 = 1404, kNclsType1405 = 1405, kNclsType1406 = 1406, kNclsType1407 = 1407;
constexpr int32_t kNclsMsgNoChoice = 1408, kNclsMsgChoice = 1409, kNclsMsgListBuilt = 1410;
constexpr int32_t kNclsMsgListConfirmed = 1411, kNclsMsgChooserBuilt = 1412, kNclsMsgChooserClosing = 1413;
constexpr int32_t kNclsMsgValueChosen = 1946, kNclsMsg1966 = 1966, kNclsMsg1967 = 1967;

// One seat of a match: records 0 to 5 are the seats, record 6 the board's marker.
struct NclsSlotRecord {
    int32_t state;       // 0 none, 1 and 2 in play, 3 out of counters, 4 left the match
    int32_t ident;       // the seat's identifier; the picture number on the board
    uint32_t cell;       // the cell code on the board
    int32_t counter;     // counters left (the rows' marks)
    int32_t values[6];   // packed from the front; 0 ends the list
    uint8_t flag;        // view records: drawn on the board
};
// A work bank (0) that the match changes and a view bank (1) that the drawing reads, brought up
// to date by the copies; a null pointer is a missing record.
struct NclsSlotTable {
    NclsHeap* heap;   // where the records come from
    NclsSlotRecord* banks[2][7];
    int32_t current;   // the seat whose turn it is
    int32_t seat_count;
    uint8_t finished;
};
constexpr int32_t kNclsSlotRecords = 7, kNclsSeats = 6, kNclsSlotValues = 6;

// An index outside 0..6 (or a position outside 0..5) is refused with a log line: readers answer 0
// (the finder -1), writers do nothing. A missing record reads 0 and takes no writes.
void ncls_slot_table_ctor(NclsSlotTable* t, NclsHeap* heap);
void ncls_slot_table_dtor(NclsSlotTable* t);
void ncls_slot_table_release(NclsSlotTable* t);
void ncls_slot_table_reset(NclsSlotTable* t, int32_t current, int32_t seat_count);
int32_t ncls_slot_table_get_state(const NclsSlotTable* t, int32_t index, bool bank);
int32_t ncls_slot_table_get_ident(const NclsSlotTable* t, int32_t index, bool bank);
uint32_t ncls_slot_table_get_cell(const NclsSlotTable* t, int32_t index, bool bank);
int32_t ncls_slot_record_word_get(const NclsSlotTable* t, int32_t index, bool bank);   // the counter
int32_t ncls_slot_table_get_value(const NclsSlotTable* t, int32_t index, int32_t position, bool bank);
bool ncls_slot_table_get_flag(const NclsSlotTable* t, int32_t index);
int32_t ncls_slot_table_current(const NclsSlotTable* t);
void ncls_slot_table_set_state(NclsSlotTable* t, int32_t index, int32_t v);
void ncls_slot_table_set_ident(NclsSlotTable* t, int32_t index, int32_t v);
void ncls_slot_table_set_cell(NclsSlotTable* t, int32_t index, uint32_t v);
void ncls_slot_table_set_view_cell(NclsSlotTable* t, int32_t index, uint32_t v);
void ncls_slot_record_word_set(NclsSlotTable* t, int32_t index, int32_t v);
void ncls_slot_table_set_flag(NclsSlotTable* t, int32_t index, bool value);
void ncls_slot_table_set_finished(NclsSlotTable* t);
bool ncls_slot_table_finished(const NclsSlotTable* t);
// Work words to the view bank.
void ncls_slot_copy_word(NclsSlotTable* t, int32_t index);   // the state
void ncls_slot_copy_ident(NclsSlotTable* t, int32_t index);
void ncls_slot_table_copy_up(NclsSlotTable* t, int32_t index);   // the cell
void ncls_slot_copy_counter(NclsSlotTable* t, int32_t index);
// The values of records 0 to 5.
void ncls_slot_table_copy_banks(NclsSlotTable* t);
// Every word of every record and the values.
void ncls_slot_table_copy_all(NclsSlotTable* t);
// The value operations work on the work bank.
int32_t ncls_slot_table_count_set(const NclsSlotTable* t, int32_t index);
int32_t ncls_slot_table_append_value(NclsSlotTable* t, int32_t index, int32_t v);   // the new length
int32_t ncls_slot_table_remove_at(NclsSlotTable* t, int32_t index, int32_t position);   // the value removed
int32_t ncls_slot_table_find_value(const NclsSlotTable* t, int32_t index, int32_t v, int32_t from);
bool ncls_slot_table_has_value(const NclsSlotTable* t, int32_t index, int32_t v, int32_t n);
int32_t ncls_slot_table_remove_value(NclsSlotTable* t, int32_t index, int32_t v, int32_t n);
void ncls_slot_table_clear_values(NclsSlotTable* t, int32_t index);
int32_t ncls_slot_table_count_in_play(const NclsSlotTable* t);
int32_t ncls_slot_table_count_state4(const NclsSlotTable* t);
// The next seat in play after the current one; the position one past the last seat comes between
// rounds.
int32_t ncls_slot_table_next_in_play(NclsSlotTable* t);

// A 32-byte entry of the game data's value table; `text` names the value.
struct NclsRecord32 {
    uint64_t a, b;
    const char* text;
    uint64_t d;
};
static_assert(sizeof(NclsRecord32) == 32);
// Null outside the table.
const NclsRecord32* ncls_global_record32_at(int32_t index);

// Element-base helpers.
void ncls_elem_set_pos(NclsTask1100* t, int32_t x, int32_t y);
void ncls_task_set_size(NclsTask1100* t, int32_t w, int32_t h);
int32_t ncls_task_x_int(const NclsTask1100* t);   // truncated; NaN 0, saturating
// The first word after the task part of a task, 0 for none.
uint64_t ncls_get_ptr_a(const NclsTask* t);

// Messages: 1408, 1410 to 1413, 1966 and 1967 carry nothing; 1409 and 1946 the choice.
using NclsMsg1408 = NclsPlainMessage<kNclsMsgNoChoice>;
using NclsMsg1410 = NclsPlainMessage<kNclsMsgListBuilt>;
using NclsMsg1411 = NclsPlainMessage<kNclsMsgListConfirmed>;
using NclsMsg1412 = NclsPlainMessage<kNclsMsgChooserBuilt>;
using NclsMsg1413 = NclsPlainMessage<kNclsMsgChooserClosing>;
using NclsMsg1966 = NclsPlainMessage<kNclsMsg1966>;
using NclsMsg1967 = NclsPlainMessage<kNclsMsg1967>;
struct NclsMessage1409 : NclsMessage {
    int32_t table_record, record, value;
};
struct NclsMessage1946 : NclsMessage {
    int32_t record, value;
};
void ncls_msg1409_ctor(NclsMessage1409* m, int32_t table_record, int32_t record, int32_t value, NclsTask* sender);
void ncls_msg1409_copy_ctor(NclsMessage1409* m, const NclsMessage1409* source);
void ncls_send_msg1409(NclsTask* task, const NclsMessage1409* m);
void ncls_msg1946_ctor(NclsMessage1946* m, int32_t record, int32_t value, NclsTask* sender);
void ncls_msg1946_copy_ctor(NclsMessage1946* m, const NclsMessage1946* source);
void ncls_send_msg1946(NclsTask* task, const NclsMessage1946* m);

// 1400: opening (0) until every row has arrived, browsing (1), confirmed (2), cancelled (3).
struct NclsTask1400 : NclsTask {
    NclsRootInterface iface;
    int32_t cancel_allowed;   // cancel acts only when 1
    NclsSlotTable* table;
    int32_t first;            // the record in the top row
    int32_t count;            // used records of bank 1
    int32_t state;
    uint8_t shown;
};
void ncls_task1400_ctor(NclsTask1400* t, int32_t cancel_allowed, NclsSlotTable* table);
void ncls_task1400_copy_ctor(NclsTask1400* t, const NclsTask1400* source);
void ncls_task1400_dtor(NclsTask1400* t);
NclsTask* ncls_spawn_task1400(NclsTask* parent, const NclsTask1400* prototype);
void ncls_task1400_build(NclsTask* t);
void ncls_task1400_step(NclsTask* t);
void ncls_task1400_input(NclsTask* t);
void ncls_task1400_confirm(NclsTask1400* t);

// 1401: a row gliding to its target, eased by its own draws.
struct NclsTask1401 : NclsTask1100 {
    NclsTask1400* owner;
    NclsSlotTable* table;   // null in an empty row
    int32_t record;         // -1: empty row
    int32_t target_x, target_y;
    int32_t frames_left;    // counted down by every draw, below 0 too
};
void ncls_task1401_ctor(NclsTask1401* t, int32_t record, NclsSlotTable* table, NclsTask1400* owner);
void ncls_task1401_ctor_empty(NclsTask1401* t, NclsTask1400* owner);
void ncls_task1401_copy_ctor(NclsTask1401* t, const NclsTask1401* source);
void ncls_task1401_dtor(NclsTask1401* t);
NclsTask* ncls_spawn_task1401(NclsTask* parent, const NclsTask1401* prototype);
NclsTask* ncls_spawn_task1401_at(NclsTask* parent, int32_t index, const NclsTask1401* prototype);
void ncls_task1401_set_target(NclsTask1401* t, int32_t x, int32_t y, int32_t frames);
// Closes the row and moves it off as it fades: a short way down from its place, with the others.
void ncls_task1401_leave(NclsTask1401* t);
int32_t ncls_task1401_frames_left(const NclsTask1401* t);
int32_t ncls_task1401_index(const NclsTask1401* t);
void ncls_task1401_draw(NclsTask1401* t, int32_t alpha);

// 1402: open (0), closed (1), nothing to choose (2).
struct NclsTask1402 : NclsTask {
    NclsRootInterface iface;
    NclsSlotTable* table;
    NclsTask* watched;     // closes the chooser when its first word is 0
    int32_t record;
    int32_t value_pos;     // 0 to 4
    int32_t state;
    uint8_t shown;         // logical button 17 not held
};
void ncls_task1402_ctor(NclsTask1402* t, int32_t unused, NclsSlotTable* table, NclsTask* watched);
void ncls_task1402_copy_ctor(NclsTask1402* t, const NclsTask1402* source);
void ncls_task1402_dtor(NclsTask1402* t);
NclsTask* ncls_spawn_task1402(NclsTask* parent, const NclsTask1402* prototype);
void ncls_task1402_build(NclsTask* t);
int32_t ncls_task1402_next_record(const NclsTask1402* t, int32_t start);
int32_t ncls_task1402_prev_record(const NclsTask1402* t, int32_t start);
void ncls_task1402_show_record(NclsTask1402* t, int32_t record);
void ncls_task1402_step(NclsTask* t);
void ncls_task1402_input(NclsTask* t);
void ncls_task1402_close(NclsTask1402* t);
void ncls_task1402_close_children(NclsTask1402* t);
void ncls_task1402_finish(NclsTask* t);

// 1405: the current record only, six values.
struct NclsTask1405 : NclsTask {
    NclsRootInterface iface;
    NclsSlotTable* table;
    NclsTask* watched;
    int32_t value_pos;   // 0 to 5
    int32_t closing;
    uint8_t shown;
};
void ncls_task1405_ctor(NclsTask1405* t, NclsSlotTable* table, NclsTask* watched);
void ncls_task1405_copy_ctor(NclsTask1405* t, const NclsTask1405* source);
void ncls_task1405_dtor(NclsTask1405* t);
NclsTask* ncls_spawn_task1405(NclsTask* parent, const NclsTask1405* prototype);
void ncls_task1405_build(NclsTask* t);
void ncls_task1405_step(NclsTask* t);
void ncls_task1405_input(NclsTask* t);
void ncls_task1405_close(NclsTask1405* t);
void ncls_task1405_close_children(NclsTask1405* t);
void ncls_task1405_finish(NclsTask* t);

// Value strips and portraits, drawn only while their chooser is shown.
template <typename Owner>
struct NclsStripTask : NclsTask1100 {
    Owner* owner;
    int32_t record;
    NclsSlotTable* table;
};
template <typename Owner>
struct NclsPortraitTask : NclsTask1100 {
    Owner* owner;
    int32_t kind;
};
using NclsTask1403 = NclsStripTask<NclsTask1402>;
using NclsTask1406 = NclsStripTask<NclsTask1405>;
using NclsTask1404 = NclsPortraitTask<NclsTask1402>;
using NclsTask1407 = NclsPortraitTask<NclsTask1405>;
void ncls_task1403_ctor(NclsTask1403* t, int32_t record, NclsSlotTable* table, NclsTask1402* owner);
void ncls_task1406_ctor(NclsTask1406* t, int32_t record, NclsSlotTable* table, NclsTask1405* owner);
void ncls_task1404_ctor(NclsTask1404* t, int32_t kind, NclsTask1402* owner);
void ncls_task1407_ctor(NclsTask1407* t, int32_t kind, NclsTask1405* owner);
void ncls_task1403_copy_ctor(NclsTask1403* t, const NclsTask1403* source);
void ncls_task1406_copy_ctor(NclsTask1406* t, const NclsTask1406* source);
void ncls_task1404_copy_ctor(NclsTask1404* t, const NclsTask1404* source);
void ncls_task1407_copy_ctor(NclsTask1407* t, const NclsTask1407* source);
void ncls_task1403_dtor(NclsTask1403* t);
void ncls_task1406_dtor(NclsTask1406* t);
void ncls_task1404_dtor(NclsTask1404* t);
void ncls_task1407_dtor(NclsTask1407* t);
NclsTask* ncls_spawn_task1403(NclsTask* parent, const NclsTask1403* prototype);
NclsTask* ncls_spawn_task1406(NclsTask* parent, const NclsTask1406* prototype);
NclsTask* ncls_spawn_task1404(NclsTask* parent, const NclsTask1404* prototype);
NclsTask* ncls_spawn_task1407(NclsTask* parent, const NclsTask1407* prototype);
void ncls_task1403_draw(NclsTask1403* t, float f);
void ncls_task1406_draw(NclsTask1406* t, float f);
void ncls_task1404_draw(NclsTask1404* t, float f);
void ncls_task1407_draw(NclsTask1407* t, float f);

// ---------------------------------------------------------------------------------------------
// The board game's board: 16 side cells and 26 track cells, each with its neighbours, link,
// position on the 480 x 272 board picture and direction masks. Cell codes: track cell n is n,
// side cell n is 0x100 | n, -1 none. Directions: 0 left, 1 right, 2 up, 3 down; a mask has bit d
// for direction d. Masks exist per travel direction (forward: towards higher track indices).

constexpr int32_t kNclsSideCells = 16, kNclsTrackCells = 26;

struct NclsCursorCell;
struct NclsCursorCellOps {
    void (*destroy)(NclsCursorCell* self);
    void (*destroy_and_delete)(NclsCursorCell* self);
    bool (*can_move)(const NclsCursorCell* self, int32_t direction, bool forward);
    int32_t (*neighbour)(const NclsCursorCell* self, int32_t direction);
    int32_t (*next_on_route)(const NclsCursorCell* self, bool forward);
    void (*set_neighbours)(NclsCursorCell* self, int32_t left, int32_t right, int32_t up, int32_t down);
    void (*set_link)(NclsCursorCell* self, int32_t code);
    int32_t (*link)(const NclsCursorCell* self);
    void (*set_position)(NclsCursorCell* self, int32_t x, int32_t y);
    uint16_t (*x)(const NclsCursorCell* self);
    uint16_t (*y)(const NclsCursorCell* self);
    int32_t (*kind)(const NclsCursorCell* self);
    const char* (*label)(const NclsCursorCell* self);
};
struct NclsCursorCell {
    const NclsCursorCellOps* ops;
    int32_t neighbours[4];
    int32_t link;
    uint16_t x, y;
};
struct NclsCursorSideCell : NclsCursorCell {
    int32_t kind;
    const char* label;
    uint8_t route_fwd, route_back;
};
struct NclsCursorTrackCell : NclsCursorCell {
    uint8_t move_fwd, move_back;     // the only masks that change after the build
    uint8_t route_fwd, route_back;
};
struct NclsCursorMap {
    NclsCursorSideCell* side;     // from ncls_object_heap
    NclsCursorTrackCell* track;   // from ncls_object_heap
    uint8_t forward;
    int32_t selected;
    uint8_t confirmed;
    uint8_t exits_open;           // the downward exits of track cells 17 and 18
    uint8_t ready;
};

int32_t ncls_cursor_code_a(int32_t index);   // side
int32_t ncls_cursor_code_b(int32_t index);   // track
int32_t ncls_cursor_code_none();
uint8_t ncls_cursor_dir_mask(bool left, bool right, bool up, bool down);
void ncls_cursor_cell_ctor(NclsCursorCell* c);
void ncls_cursor_side_cell_ctor(NclsCursorSideCell* c);
void ncls_cursor_track_cell_ctor(NclsCursorTrackCell* c);
void ncls_cursor_track_set_move_masks(NclsCursorTrackCell* c, uint8_t forward, uint8_t backward);
void ncls_cursor_track_set_route_masks(NclsCursorTrackCell* c, uint8_t forward, uint8_t backward);
void ncls_cursor_side_set_route_masks(NclsCursorSideCell* c, uint8_t forward, uint8_t backward);
void ncls_cursor_side_set_kind(NclsCursorSideCell* c, int32_t kind);
void ncls_cursor_side_set_label(NclsCursorSideCell* c, const char* label);

void ncls_cursor_map_init(NclsCursorMap* m);
void ncls_cursor_map_free(NclsCursorMap* m);
bool ncls_cursor_map_build(NclsCursorMap* m);
// Null, with a log line, for a code that names no cell or a map without tables.
NclsCursorCell* ncls_cursor_map_cell(const NclsCursorMap* m, int32_t code);
// Whether a piece on the cell may move one cell in the direction; the target in *target.
bool ncls_cursor_map_step(const NclsCursorMap* m, int32_t code, int32_t direction, int32_t* target);
bool ncls_cursor_map_can_enter(const NclsCursorMap* m, int32_t code);
void ncls_cursor_map_select(NclsCursorMap* m, int32_t code);
bool ncls_cursor_map_confirm(NclsCursorMap* m, int32_t code);
// The shortcuts of junctions 5, 11, 18 and 24.
void ncls_cursor_map_enable_state(NclsCursorMap* m, int32_t code);
void ncls_cursor_map_mask_all(NclsCursorMap* m);
bool ncls_cursor_map_state_enabled(const NclsCursorMap* m, int32_t code);
// The lower exits.
void ncls_cursor_map_unmask_pair(NclsCursorMap* m);
void ncls_cursor_map_mask_pair(NclsCursorMap* m);
bool ncls_cursor_map_get_forward(const NclsCursorMap* m);
bool ncls_cursor_map_get_exits_open(const NclsCursorMap* m);
bool ncls_cursor_map_get_ready(const NclsCursorMap* m);
void ncls_cursor_map_set_forward(NclsCursorMap* m, bool forward);
void ncls_cursor_map_flip_forward(NclsCursorMap* m);

// Eight counts of kinds: a draw takes a kind at random weighted by the counts and lowers its
// count; -1 when all are 0.
void ncls_store_eight_ints(int32_t* counts, int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5,
                           int32_t a6, int32_t a7);
int32_t ncls_weighted_draw(int32_t* counts);
int32_t ncls_int_array_add(int32_t* array, int32_t index, int32_t delta);


// ---------------------------------------------------------------------------------------------
// Board steps: owner tasks the board controller spawns for one visible step of a turn (a sound
// wait, a sound, an animation), finishing with their slowest child; when a step ends it copies
// what it changed from the slot table's first bank into the second, which the board view draws.

constexpr int32_t kNclsType1600 = 1600, kNclsType1601 = 1601, kNclsType1602 = 1602, kNclsType1603 = 1603;
constexpr int32_t kNclsType1604 = 1604, kNclsType1605 = 1605, kNclsType1606 = 1606, kNclsType1607 = 1607;
constexpr int32_t kNclsType1608 = 1608, kNclsType1609 = 1609, kNclsType1610 = 1610, kNclsType1611 = 1611;

// 1600: opens the lower exits with a sound and the twin bars (or shows a notice when open).
struct NclsTask1600 : NclsBasicTask {
    NclsCursorMap* map;
};
// 1601: the twin bars fading out over 90 frames.
struct NclsTask1601 : NclsTask {
    int32_t countdown;
};
// 1602: copies a record's state up when removed.
struct NclsTask1602 : NclsTask {
    NclsSlotTable* table;
    int32_t record;
};
// 1603: the marker's hop from one cell to another, with two sounds.
struct NclsTask1603 : NclsBasicTask {
    int32_t to, from;
    NclsSlotTable* table;
    NclsCursorMap* map;
};
struct NclsTask1604 : NclsTask {
    int32_t from, to;
    NclsSlotTable* table;
    NclsCursorMap* map;
    int16_t from_x, from_y, to_x, to_y;
    int32_t frames;
};
// 1605: a piece picture carried from record A's cell to record B's.
struct NclsTask1605 : NclsBasicTask {
    NclsSlotTable* table;
    NclsCursorMap* map;
    int32_t record_a, record_b, picture;
};
struct NclsTask1606 : NclsTask1100 {
    NclsSlotTable* table;
    NclsCursorMap* map;
    int32_t record_a, record_b;
    int32_t from_x, from_y, to_x, to_y;
    int32_t picture;
    int32_t frames;
};
// 1607: a fade layer held for 150 frames with a sound; copies the values up when removed.
struct NclsTask1607 : NclsBasicTask {
    NclsSlotTable* table;
};
struct NclsTask1608 : NclsTask {
    int32_t countdown;
};
// 1609: finishes in its 31st step.
struct NclsTask1609 : NclsTask {
    int32_t countdown;
};
// 1610: the marker fading from its cell to a record's cell.
struct NclsTask1610 : NclsBasicTask {
    int32_t record;
    NclsSlotTable* table;
    NclsCursorMap* map;
};
struct NclsTask1611 : NclsTask1100 {
    int32_t record;
    NclsSlotTable* table;
    NclsCursorMap* map;
    int32_t from, to;
    int32_t countdown;
};

// The controller's constructors.
void ncls_task1600_ctor(NclsTask1600* t, NclsCursorMap* map);
void ncls_task1602_ctor(NclsTask1602* t, int32_t record, NclsSlotTable* table);
void ncls_task1603_ctor(NclsTask1603* t, int32_t to, int32_t from, NclsSlotTable* table, NclsCursorMap* map);
void ncls_task1605_ctor(NclsTask1605* t, int32_t record_a, int32_t record_b, int32_t picture, NclsCursorMap* map,
                        NclsSlotTable* table);
void ncls_task1607_ctor(NclsTask1607* t, NclsSlotTable* table);
void ncls_task1609_ctor(NclsTask1609* t);
void ncls_task1610_ctor(NclsTask1610* t, int32_t record, NclsSlotTable* table, NclsCursorMap* map);
// The family's own.
void ncls_task1601_ctor(NclsTask1601* t);
void ncls_task1604_ctor(NclsTask1604* t, int32_t from, int32_t to, NclsSlotTable* table, NclsCursorMap* map);
void ncls_task1606_ctor(NclsTask1606* t, int32_t record_a, int32_t record_b, int32_t picture, NclsCursorMap* map,
                        NclsSlotTable* table);
void ncls_task1608_ctor(NclsTask1608* t);
void ncls_task1611_ctor(NclsTask1611* t, int32_t record, NclsSlotTable* table, NclsCursorMap* map);
void ncls_task1600_copy_ctor(NclsTask1600* t, const NclsTask1600* source);
void ncls_task1601_copy_ctor(NclsTask1601* t, const NclsTask1601* source);
void ncls_task1602_copy_ctor(NclsTask1602* t, const NclsTask1602* source);
void ncls_task1603_copy_ctor(NclsTask1603* t, const NclsTask1603* source);
void ncls_task1604_copy_ctor(NclsTask1604* t, const NclsTask1604* source);
void ncls_task1605_copy_ctor(NclsTask1605* t, const NclsTask1605* source);
void ncls_task1606_copy_ctor(NclsTask1606* t, const NclsTask1606* source);
void ncls_task1607_copy_ctor(NclsTask1607* t, const NclsTask1607* source);
void ncls_task1608_copy_ctor(NclsTask1608* t, const NclsTask1608* source);
void ncls_task1609_copy_ctor(NclsTask1609* t, const NclsTask1609* source);
void ncls_task1610_copy_ctor(NclsTask1610* t, const NclsTask1610* source);
void ncls_task1611_copy_ctor(NclsTask1611* t, const NclsTask1611* source);
void ncls_task16_dtor_a(NclsTask1600* t);
void ncls_task1601_dtor(NclsTask1601* t);
void ncls_task16_dtor_b(NclsTask1602* t);
void ncls_task16_dtor_c(NclsTask1603* t);
void ncls_task1604_dtor(NclsTask1604* t);
void ncls_task16_dtor_d(NclsTask1605* t);
void ncls_task1606_dtor(NclsTask1606* t);
void ncls_task16_dtor_e(NclsTask1607* t);
void ncls_task1608_dtor(NclsTask1608* t);
void ncls_task16_dtor_f(NclsTask1609* t);
void ncls_task16_dtor_g(NclsTask1610* t);
void ncls_task1611_dtor(NclsTask1611* t);
NclsTask* ncls_spawn_task1600(NclsTask* parent, const NclsTask1600* prototype);
NclsTask* ncls_spawn_task1601(NclsTask* parent, const NclsTask1601* prototype);
NclsTask* ncls_spawn_task1602(NclsTask* parent, const NclsTask1602* prototype);
NclsTask* ncls_spawn_task1603(NclsTask* parent, const NclsTask1603* prototype);
NclsTask* ncls_spawn_task1604(NclsTask* parent, const NclsTask1604* prototype);
NclsTask* ncls_spawn_task1605(NclsTask* parent, const NclsTask1605* prototype);
NclsTask* ncls_spawn_task1606(NclsTask* parent, const NclsTask1606* prototype);
NclsTask* ncls_spawn_task1607(NclsTask* parent, const NclsTask1607* prototype);
NclsTask* ncls_spawn_task1608(NclsTask* parent, const NclsTask1608* prototype);
NclsTask* ncls_spawn_task1609(NclsTask* parent, const NclsTask1609* prototype);
NclsTask* ncls_spawn_task1610(NclsTask* parent, const NclsTask1610* prototype);
NclsTask* ncls_spawn_task1611(NclsTask* parent, const NclsTask1611* prototype);

void ncls_task1600_start(NclsTask* t);
void ncls_task1601_start(NclsTask* t);
void ncls_task1602_stop(NclsTask* t);
void ncls_task1602_finish(NclsTask* t);
void ncls_task1603_start(NclsTask* t);
void ncls_task1604_start(NclsTask* t);
void ncls_task1604_stop(NclsTask* t);
void ncls_task1605_start(NclsTask* t);
void ncls_task1605_stop(NclsTask* t);
void ncls_task1606_start(NclsTask* t);
void ncls_task1606_show_now(NclsTask* t);
void ncls_task1607_start(NclsTask* t);
void ncls_task1607_stop(NclsTask* t);
void ncls_task1608_start(NclsTask* t);
void ncls_task1608_step(NclsTask* t);
void ncls_task1609_start(NclsTask* t);
void ncls_task1609_step(NclsTask* t);
void ncls_task1610_start(NclsTask* t);
void ncls_task1611_start(NclsTask* t);
void ncls_task1611_stop(NclsTask* t);
void ncls_task1611_shown_wait(NclsTask* t);
// The animations' drawing and timing.
void ncls_task1601_step(NclsTask* t);
void ncls_task1604_step(NclsTask* t);
void ncls_task1606_draw(NclsTask1606* t, float factor);
void ncls_task1611_draw(NclsTask1611* t, float factor);

// ---------------------------------------------------------------------------------------------
// The board view (1700): resource tasks for its pictures, then a group with a fade layer, the
// board frame (1701), the pulsing marker (1702), the pieces (1703) and, after a 60-frame wait
// (1106), the marker of record 6 (1704). It reads the slot table's second bank.

constexpr int32_t kNclsType1700 = 1700, kNclsType1701 = 1701, kNclsType1702 = 1702, kNclsType1703 = 1703;
constexpr int32_t kNclsType1704 = 1704, kNclsType1106 = 1106;

struct NclsTask1700 : NclsBasicTask {
    NclsSlotTable* table;
    NclsCursorMap* map;
    int32_t word;
};
struct NclsTask1701 : NclsTask {
    NclsSlotTable* table;
    NclsCursorMap* map;
};
struct NclsTask1702 : NclsTask {
    int32_t counter;   // 0 to 65535
};
struct NclsTask1703 : NclsTask1100 {
    NclsSlotTable* table;
    NclsCursorMap* map;
    int32_t counter;   // 0 to 65535; the pieces sharing a cell take turns every 60
};
struct NclsTask1704 : NclsTask1100 {
    NclsSlotTable* table;
    NclsCursorMap* map;
};
struct NclsTask1106 : NclsTask {
    int32_t frames;   // kept for frames + 1 steps
};

void ncls_task1700_ctor(NclsTask1700* t, NclsSlotTable* table, NclsCursorMap* map);
void ncls_task1700_copy_ctor(NclsTask1700* t, const NclsTask1700* source);
void ncls_task17_dtor(NclsTask1700* t);
NclsTask* ncls_spawn_task1700_at(NclsTask* parent, int32_t index, const NclsTask1700* prototype);
void ncls_task1700_build(NclsTask* t);
// The board controller's opening of the view: a 1700 first among the target's children, then 101.
void ncls_open_board_view(NclsTask* controller, NclsTask* target, NclsSlotTable* table, NclsCursorMap* map);
void ncls_task1701_ctor(NclsTask1701* t, NclsSlotTable* table, NclsCursorMap* map);
void ncls_task1702_ctor(NclsTask1702* t);
void ncls_task1703_ctor(NclsTask1703* t, NclsSlotTable* table, NclsCursorMap* map);
void ncls_task1704_ctor(NclsTask1704* t, NclsSlotTable* table, NclsCursorMap* map);
void ncls_task1106_ctor(NclsTask1106* t, int32_t frames);
void ncls_task1101_ctor_b(NclsTask1101* t, int32_t layer, bool flag, int32_t second, float amount);
void ncls_task1701_copy_ctor(NclsTask1701* t, const NclsTask1701* source);
void ncls_task1702_copy_ctor(NclsTask1702* t, const NclsTask1702* source);
void ncls_task1703_copy_ctor(NclsTask1703* t, const NclsTask1703* source);
void ncls_task1704_copy_ctor(NclsTask1704* t, const NclsTask1704* source);
void ncls_task1106_copy_ctor(NclsTask1106* t, const NclsTask1106* source);
void ncls_task1701_dtor(NclsTask1701* t);
void ncls_task1702_dtor(NclsTask1702* t);
void ncls_task1703_dtor(NclsTask1703* t);
void ncls_task1704_dtor(NclsTask1704* t);
void ncls_task1106_dtor(NclsTask1106* t);
NclsTask* ncls_spawn_task1701(NclsTask* parent, const NclsTask1701* prototype);
NclsTask* ncls_spawn_task1702(NclsTask* parent, const NclsTask1702* prototype);
NclsTask* ncls_spawn_task1703(NclsTask* parent, const NclsTask1703* prototype);
NclsTask* ncls_spawn_task1704(NclsTask* parent, const NclsTask1704* prototype);
NclsTask* ncls_spawn_task1106(NclsTask* parent, const NclsTask1106* prototype);
void ncls_task1106_step(NclsTask* t);
void ncls_task1701_draw(NclsTask* t);
void ncls_task1702_draw(NclsTask* t);
void ncls_task1702_reset(NclsTask* t);
void ncls_task1703_draw_pieces(NclsTask1703* t, float factor);
void ncls_task1704_draw_marker(NclsTask1704* t, float factor);

// ---------------------------------------------------------------------------------------------
// The 19xx screen's widgets: the spinner (1801) under its holder (1800), the label box with its
// time gauge under its holder (1802), the two-option dialog (1804) and the button-guide strips
// (1810) under their controller (1809). The dialog reports with 1807, 1808, 1201, 1805, 1806.

constexpr int32_t kNclsType1800 = 1800, kNclsType1801 = 1801, kNclsType1802 = 1802, kNclsType1804 = 1804;
constexpr int32_t kNclsType1809 = 1809, kNclsType1810 = 1810, kNclsType1908 = 1908;
constexpr int32_t kNclsMsg1805 = 1805, kNclsMsg1806 = 1806, kNclsMsg1807 = 1807, kNclsMsg1808 = 1808;

struct NclsTask1800 : NclsBasicTask {
    uint8_t mirror;
};
// The rectangle is the fading task's x, y, width and height.
struct NclsTask1801 : NclsTask1100 {
    int32_t angle;        // whole degrees
    int32_t move_timer;   // frames left of the arrival
    uint8_t mirrored, moving;
    float target[4];
    int32_t veil;         // frames into its fade out under the seats' list (0: shown whole)
};
// The play-sequence task of a match; its turn timer is what the label's gauge shows.
struct NclsTask1908 : NclsBasicTask {
    int32_t count;        // the turn timer, in frames
    int32_t moves_left;
    uint8_t ok;
};
struct NclsTask1802 : NclsBasicTask {
    NclsTask1908* time_source;
};
// Reports type 1100, the base's.
struct NclsLabelBox : NclsTask1100 {
    NclsTask1802* holder;
    const char* text;   // not owned
    int32_t veil;       // frames into its fade out under the seats' list (0: shown whole)
};
struct NclsTask1804 : NclsTask1100 {
    NclsRootInterface iface;
    int32_t choice;   // 0 cancelled, 1 or 2 the option
};
struct NclsTask1809 : NclsTask {
    uint8_t guide_flags[6];
    uint8_t shown;   // read as the flag of guide 6
    uint8_t was_hidden;
};
struct NclsTask1810 : NclsTask1100 {
    int32_t guide_index;   // 6: draws nothing
    // The pieces it drew last while not closing: a strip fades out whole, as it stood.
    bool drawn[kNclsGuidePieces];
    bool have_drawn;
};

using NclsMsg1805 = NclsPlainMessage<kNclsMsg1805>;
using NclsMsg1806 = NclsPlainMessage<kNclsMsg1806>;
using NclsMsg1807 = NclsPlainMessage<kNclsMsg1807>;
using NclsMsg1808 = NclsPlainMessage<kNclsMsg1808>;

// The controller's constructors.
void ncls_task1800_ctor(NclsTask1800* t);
void ncls_task1802_ctor(NclsTask1802* t, NclsTask1908* time_source);
void ncls_task1804_ctor(NclsTask1804* t);
void ncls_task1809_ctor(NclsTask1809* t);
void ncls_task1800_dtor(NclsTask1800* t);
void ncls_task1802_dtor(NclsTask1802* t);
void ncls_task1804_dtor(NclsTask1804* t);
void ncls_task1809_dtor(NclsTask1809* t);
void ncls_task1804_copy_ctor(NclsTask1804* t, const NclsTask1804* source);
NclsTask* ncls_spawn_task1804(NclsTask* parent, const NclsTask1804* prototype);

// Spinner.
void ncls_play_and_replace_1801(NclsTask1800* holder, bool mirror, bool moving);
void ncls_task1801_ctor(NclsTask1801* t, bool mirrored, bool moving);
void ncls_task1801_copy_ctor(NclsTask1801* t, const NclsTask1801* source);
void ncls_task1801_dtor(NclsTask1801* t);
NclsTask* ncls_spawn_task1801(NclsTask* parent, const NclsTask1801* prototype);
void ncls_task1801_start(NclsTask* t);
void ncls_task1801_shown(NclsTask* t);
void ncls_task1801_draw(NclsTask1801* t, int32_t angle, float factor);

// Label box.
void ncls_label_holder_replace(NclsTask1802* holder, const char* text);
NclsTask* ncls_label_holder_set_text(NclsTask1802* holder, const char* text);
void ncls_label_ctor(NclsLabelBox* t, const char* text, NclsTask1802* holder);
void ncls_label_copy_ctor(NclsLabelBox* t, const NclsLabelBox* source);
void ncls_label_dtor(NclsLabelBox* t);
NclsTask* ncls_spawn_label(NclsTask* parent, const NclsLabelBox* prototype);
void ncls_label_set_text(NclsLabelBox* t, const char* text);
void ncls_label_draw(NclsLabelBox* t, float factor);
float ncls_label_gauge_fraction(const NclsTask1908* time_source);

// Dialog.
void ncls_task1804_start(NclsTask* t);
void ncls_task1804_stop(NclsTask* t);
void ncls_task1804_input(NclsTask* t);
void ncls_task1804_draw(NclsTask1804* t, float factor);

// Button guides.
void ncls_flag_byte_set(NclsTask1809* t, int32_t index);
void ncls_flag_byte_clear(NclsTask1809* t, int32_t index);
NclsTask1809* ncls_set_bool_a(NclsTask1809* t, bool shown);
void ncls_task1809_step(NclsTask* t);
void ncls_task1810_ctor(NclsTask1810* t, int32_t guide_index);
void ncls_task1810_copy_ctor(NclsTask1810* t, const NclsTask1810* source);
void ncls_task1810_dtor(NclsTask1810* t);
NclsTask* ncls_spawn_task1810(NclsTask* parent, const NclsTask1810* prototype);
int32_t ncls_task1810_index(const NclsTask1810* t);
void ncls_task1810_draw(NclsTask1810* t, float factor);
// Draws the shown pieces of a key row from the guide picture at y (nothing until the picture is
// there).
// A key row's pieces, those shown now; with kept, those it holds (its pieces shown now, when
// keep is set, go into it).
void ncls_guide_pieces_draw(const NclsGuidePiece* pieces, int32_t count, int32_t y, int32_t z, const uint8_t* colour,
                            bool* kept = nullptr, bool keep = true);
