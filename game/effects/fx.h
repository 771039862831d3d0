// The game's effect system: one name and one signature for each of its records and operations.
//
// - The effect file: one image held in memory whose header, index, records and image blocks
//   become the objects of an FxResource (fx_file.cpp checks the image, fx_objects.cpp builds the
//   objects, fx_resource.cpp loads, registers and unloads resources and keeps their shared
//   instances, fx_texture.cpp turns images into textures).
// - The EffectManager: the fixed pools of instances, emitters and nodes, and the registry of
//   loaded resources by id (fx_manager.cpp). Game code creates an FxInstance bound to an effect of
//   a loaded resource and holds it through FxHandles; the last handle gives it back to the pool.
// - The per-frame work: frame preparation and node evaluation (fx_eval.cpp), the update and draw
//   passes (fx_pass.cpp); emitters' particles and the drawing come later.
//
// Locks are the engine's spin locks (0 free, 1 held; a 100 us sleep on every 32nd failed try).
// Order where two are held: instance lock, then the node pool's lock; registry lock, then a
// resource's instance mutex; an image's lock, then its resource's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "game/effects/fx_map.h"
#include "game/foundation/app_callable.h"
#include "game/foundation/handles.h"
#include "game/foundation/spin_lock.h"
#include "game/gfx/gfx_memory.h"
#include "game/gfx/rb_tree.h"
#include "platform_modules/plt.h"

struct AppWorkerPool;
struct KeyedStateObject;
struct Material;
struct RenderTarget;
struct RenderTargetSet;
struct RendererContext;
struct ShaderProgram;

// ---------------------------------------------------------------------------------------------
// Lists: an anchor is a whole record of the element type of which only the two links are used;
// the anchor's prev is the tail. An element's next is the following element or the anchor, its
// prev the preceding element or null. Appends go to the tail, walks go from the tail by prev, so
// free records are reused last in, first out.

template <class T>
void fx_list_append(T* anchor, T* e) {
    e->next = anchor;
    e->prev = anchor->prev;
    if (anchor->prev) anchor->prev->next = e;
    anchor->prev = e;
}

template <class T>
void fx_list_unlink(T* e) {
    if (e->next) e->next->prev = e->prev;
    if (e->prev) e->prev->next = e->next;
    e->next = e->prev = nullptr;
}

// The 8-byte key of a name: its first eight characters, zero-filled, read as a little-endian u64.
uint64_t fx_name_key(const char* name);

// Little-endian reads at any alignment.
inline uint16_t fx_rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline uint32_t fx_rd32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint64_t fx_rd64(const uint8_t* p) { return fx_rd32(p) | (uint64_t)fx_rd32(p + 4) << 32; }
inline float fx_rdf32(const uint8_t* p) {
    const uint32_t v = fx_rd32(p);
    float f;
    __builtin_memcpy(&f, &v, 4);
    return f;
}
// The bits of a float as a word.
inline uint32_t fx_float_bits(float f) {
    uint32_t u;
    __builtin_memcpy(&u, &f, 4);
    return u;
}

// ---------------------------------------------------------------------------------------------
// Shared references to resource instances (the C++ library's control block: owners and weak
// references each stored as the count minus one). Owners together hold one weak reference.

struct FxResourceInstance;

struct FxSharedRef {
    FxResourceInstance* object;
    PltSharedCount* control;
};

struct FxWeakRef {
    FxResourceInstance* object;
    PltSharedCount* control;
};

// Drops the owner reference r holds (the last owner disposes of the instance) and empties r.
void fx_shared_reset(FxSharedRef* r);
// Stores src into *dst (its own owner reference), then drops what *dst held.
void fx_shared_assign(FxSharedRef* dst, const FxSharedRef* src);
// Expired without a control block or once no owner is left.
bool fx_weak_expired(const FxWeakRef* r);

// ---------------------------------------------------------------------------------------------
// The effect file

constexpr uint32_t kFxHeaderBytes = 64;
constexpr uint32_t kFxIndexEntryBytes = 32;
constexpr uint32_t kFxRecordHeaderBytes = 32;
constexpr uint32_t kFxItemBytes = 896;
constexpr uint32_t kFxImageSkipBytes = 32;   // the image block's leading bytes, before its description
constexpr uint32_t kFxImageDescBytes = 32;

enum : uint32_t {
    kFxKindImage = 0,
    kFxKindRefList = 1,
    kFxKindEffect = 2,
    kFxKindItemSet = 3,
    kFxKindProgramSet = 4,
    kFxKindTextTable = 5,
};

// What the header's counts come to.
struct FxFileCounts {
    uint32_t records;        // record entries of the index (kinds 1 to 5)
    uint32_t program_sets;   // of them kind 4
    uint32_t images;         // image entries after them
    uint32_t objects;        // the object table: the records of kinds 1, 2, 3 and 5, then the images
};
// Meaningful only for an image of at least the header's size.
FxFileCounts fx_file_counts(const uint8_t* data);

// Whether size bytes at data hold a whole effect file: every count, offset, kind, length and
// object reference lies within the image and agrees with the header. False with the reason in
// why (at most why_size bytes, terminated).
bool fx_file_check(const uint8_t* data, uint64_t size, char* why, size_t why_size);

// ---------------------------------------------------------------------------------------------
// Objects of a loaded resource

struct FxObject;
struct FxResource;

// Operations in slot order.
struct FxObjectOps {
    void (*dtor)(FxObject* self);
    void (*destroy)(FxObject* self);   // destroys and frees
    void (*set_keep)(FxObject* self, bool keep);
    void (*evict)(FxObject* self);     // drops the texture
    void (*age)(FxObject* self);       // once per frame
    void (*acquire)(FxObject* self);   // a shared instance of the object was made
    void (*release)(FxObject* self);   // that instance went
};

struct FxObject {
    const FxObjectOps* ops;
    FxResource* owner;
    const uint8_t* header;     // header_copy
    uint8_t header_copy[32];   // the record header (an image: its index entry); offset 16 rebased
    uint32_t index;            // of the entry in the index
    uint32_t offset;           // the entry's offset field
    uint32_t reserved;         // an image's use count
    uint32_t tag;              // class bits
};

enum : uint32_t {
    kFxTagObject = 0x01,
    kFxTagImage = 0x11,
    kFxTagRefList = 0x31,
    kFxTagEffect = 0x41,
    kFxTagItemSet = 0x51,
    kFxTagProgramSet = 0x61,
    kFxTagTextTable = 0x71,
};
inline bool fx_object_is(const FxObject* o, uint32_t tag) { return o && (o->tag & tag) == tag; }
inline uint32_t fx_object_kind(const FxObject* o) { return fx_rd32(o->header_copy + 12); }

struct FxRefList {
    FxObject base;
    uint32_t count;
    const uint8_t* entries;   // 16-byte reference entries
};

struct FxEffectDef {
    FxObject base;
    const uint8_t* body;
    const uint8_t* tables[8];   // table 7: the child object indices (s32 each)
    FxResource* owner;
};
inline uint16_t fx_effect_def_child_count(const FxEffectDef* d) { return fx_rd16(d->body + 20); }

// A graphics buffer of constant areas (one slot of the constant-block pool): its areas in
// graphics memory with their range records.
struct FxConstBlock;
struct FxConstBlockOps {
    void (*dtor)(FxConstBlock* self);
    void (*destroy)(FxConstBlock* self);   // destroys and returns the slot to the pool
    bool (*areas)(FxConstBlock* self, uint32_t count, uint32_t size, uint32_t alignment, uint32_t flags);
    void (*slot3)(FxConstBlock* self);
    // What a resource set binds it as: the current area's record (GPU address and size first).
    const GpuRangeAddress* (*address_record)(FxConstBlock* self);
    void (*slot5)(FxConstBlock* self);
    void (*prepare)(FxConstBlock* self, void* command_buffer);   // the current area is clean
};
struct FxConstBlock {
    const FxConstBlockOps* ops;
    int32_t refs;
    uint32_t current;   // the area the CPU writes
    FxVector<GpuRangeAddress> ranges;   // one per area, each holding its pool reference
    uint64_t* dirty;    // a bit per area
    uint32_t area_count;
    uint32_t area_size;
    uint32_t word_a, word_b;   // 0 and 1
    uint8_t reserved[48];
};
static_assert(sizeof(FxConstBlock) == 112);

constexpr uint32_t kFxConstAreaBytes = 656;   // an item's 640 parameter bytes and four words

struct FxItemSet {
    FxObject base;
    const uint8_t* body;
    uint8_t* items;           // 896-byte item records (written while effects run)
    FxConstBlock** blocks;    // one per item behind their count; null without items
    uint32_t instantiated;    // instantiation counter
    FxSharedRef instance;
    FxResource* owner;
};
inline uint16_t fx_item_set_count(const FxItemSet* s) { return fx_rd16(s->body + 8); }

struct FxProgramSet {
    FxObject base;
    const uint8_t* body;
};
// The programs a program set asks for at the texture system's level (two per variant bit 0 to 3;
// none at another level).
uint32_t fx_program_set_programs(const FxProgramSet* set);

struct FxString {
    char* text;   // game heaps; null when empty
    uint32_t length;
};

struct FxTextRecord {
    uint64_t value;
    FxString strings[5];
};

// The glyph source of a text table: atlas page and cell sizes, the texts' encoding (Shift-JIS, else
// UTF-8 lead bytes) and its three lookups.
struct FxGlyphMetrics {
    int16_t bearing;    // taken from the advance
    uint16_t advance;
    int16_t rise;       // the glyph's top below the line's
};
struct FxFont;
struct FxTextTable;
struct FxFontOps {
    int32_t (*glyph_of)(const FxFont* font, uint32_t code);   // 0 or less: none
    const FxGlyphMetrics* (*glyph_metrics)(const FxFont* font, int32_t glyph);
    void (*glyph_atlas)(const FxFont* font, int32_t glyph, uint32_t* u, uint32_t* v, uint32_t* page);
    // The texture of an atlas page, without a reference of its own (null: none or no operation).
    EngineResource* (*page_texture)(const FxFont* font, uint32_t page);
};
struct FxFont {
    const FxFontOps* ops;
    uint16_t page_width, page_height;
    uint16_t cell_width, cell_height;
    uint8_t shift_jis;
};
// The first page texture of a text table's font with one reference in *out (null: none).
void fx_text_texture(RefHandle* out, const FxTextTable* table);
// The font every loaded text table draws with: the game's first font once it is set (its glyph
// table and its first page), else no glyphs. Main thread, between frames.
struct GameFont;
const FxFont* fx_text_font();
void fx_text_font_set(const GameFont* font);

struct FxTextTable {
    FxObject base;
    uint8_t loaded;
    const uint8_t* body;
    const uint8_t* first_record;
    uint32_t values[3];
    FxVector<FxTextRecord> records;
    uint32_t word_a;
    CountedObject* owned;
    uint32_t word_b;
    FxSharedRef shared;
    FxResource* owner;
    int32_t line_height;   // in the font's units
    int32_t variant;       // the string of each text in use, 0 to 4
    const FxFont* font;
};

// One placed glyph: its page, extent and top in output units, and its atlas texels.
struct FxGlyphQuad {
    uint32_t page;
    float left, right, top;
    float tex_left, tex_right, tex_top;
};

constexpr uint32_t kFxTextMaxBytes = 1027;   // longer texts are cut there
// Characters of the text of that id that are no line feeds; 0 when it is missing.
uint32_t fx_text_char_count(const FxTextTable* table, int32_t id);
// Width and height of the text in the font's units with spacing between characters; the count.
uint32_t fx_text_measure(const FxTextTable* table, int32_t id, int32_t spacing, uint32_t* width, uint32_t* height);
// The code of character index (line feeds counted); 0 when the text or the character is missing.
uint32_t fx_text_code(const FxTextTable* table, int32_t id, uint32_t index);
// The character index (line feeds counted) of the n-th character that is not a line feed; past
// the text's end, its character count.
uint32_t fx_text_drawn_index(const FxTextTable* table, int32_t id, uint32_t n);
// The quad of character index (line feeds counted) at that cell width and line height; *out is
// left alone when the text, the character or its glyph is missing.
void fx_text_glyph(const FxTextTable* table, int32_t id, uint32_t index, int32_t cell_width, int32_t line_height,
                   int32_t spacing, FxGlyphQuad* out);

struct FxImage {
    FxObject base;
    const uint8_t* desc_address;   // null while no description is adopted
    uint8_t desc[32];
    EngineResource* texture;
    int32_t keep_alive;   // frames before an unused texture is dropped
    uint32_t no_evict;
    uint32_t word1, word2;
    uint8_t keep;           // the texture is not aged
    uint64_t pending_read;  // a read still running (0: none)
    uint8_t* read_block;    // the block read into the heap when the file is not resident
    uint32_t ready;         // the read block is complete
    uint32_t lock;
    uint8_t refused;        // its data cannot make a texture (said once)
    uint32_t reads;         // reads running, atomic
};

// Operations of the classes (their slots).
void fx_image_set_keep(FxImage* image, bool keep);
void fx_image_evict(FxImage* image);
void fx_image_age(FxImage* image);
void fx_image_acquire(FxImage* image);
void fx_image_release(FxImage* image);
// Reads the image block again into the read block (nothing without a stream or a block); the
// running read holds a use until its completion. The caller holds the image's lock.
void fx_image_read(FxImage* image);
// A pending image read has finished.
void fx_image_read_done(FxImage* image);
// Stores 1 into the u32 at word.
void fx_ready_word_set(void* word);
void fx_image_destroy(FxImage* image);
void fx_effect_def_set_keep(FxEffectDef* def, bool keep);
void fx_effect_def_evict(FxEffectDef* def);
void fx_item_set_destroy(FxItemSet* set);
void fx_text_table_destroy(FxTextTable* table);
void fx_text_record_destroy(FxTextRecord* record);
// Destroys a constant block and gives its slot back to the pool's first block.
void fx_const_block_free(FxConstBlock* block);
const GpuRangeAddress* fx_const_block_current_range(const FxConstBlock* block);
// Counts of the pool: blocks in its chain, slots handed out.
void fx_const_pool_counts(int32_t* blocks, int32_t* in_use);

// What an image's 32-byte description asks for, checked against the avail bytes of data that
// follow it: the engine format (none for a whole image file), the stored and decoded sizes, and
// the palette and pixel bytes of the decoded data.
struct FxImagePlan {
    uint32_t code;
    uint8_t file;    // the data is a whole image file of `stored` bytes
    uint8_t split;   // palette and pixels stay on the heap
    uint32_t stored;
    uint32_t decoded;
    uint64_t palette_bytes;
    uint64_t pixel_bytes;
};
// False with the reason in *why when the data cannot make a texture.
bool fx_image_plan(const uint8_t* desc, uint64_t avail, FxImagePlan* plan, const char** why);
// The decoded data of a planned image that is no whole file: data itself when stored plainly
// (*owned false), else a game-heap block of at least the decoded size that the caller frees; null
// with the reason when the container does not decode to that size or the heaps have no room.
uint8_t* fx_image_decode(const uint8_t* data, const FxImagePlan* plan, bool* owned, const char** why);

// The texture of an image with one reference in *out, made on the first call (null when the
// image is null, has no data yet or no usable description). second_pool: graphics memory from
// the device's second range allocator.
void fx_texture_acquire(RefHandle* out, FxImage* image, bool second_pool);

// The five shared effect textures that item records name by number, refreshed by program sets.
constexpr int kFxSharedTextures = 5;
extern KeyedStateObject* fx_shared_textures[kFxSharedTextures];

// ---------------------------------------------------------------------------------------------
// Resources

struct FxResource {
    uint32_t lock;
    uint32_t pad;
    StreamHandle stream;
    FxObject** objects;        // kinds 1, 2, 3, 5 in index order, then the images; null slots made none
    FxObject** program_sets;   // kind 4 in index order
    int32_t object_count;
    int32_t program_set_count;
    FxMap<uint64_t, FxEffectDef*> defs;
    FxMap<uint64_t, FxItemSet*> item_sets;
    FxMap<uint64_t, FxImage*> images;
    FxMap<uint64_t, FxTextTable*> text_tables;
    FxVector<uint8_t> spare;   // storage freed with the resource
    RbTree named;              // empty
    uint8_t owns_data;
    uint8_t* data;             // the whole file image
    uint32_t data_size;
    FxMap<FxObject*, FxWeakRef> instances;   // the instance cache
    PltMutex instances_lock;                 // recursive
    FxVector<uint64_t> image_ids;            // the bank's image identifiers (keys), ascending
};
static_assert(offsetof(FxResource, stream) == 8);

// The objects of a resource by their 8-byte keys (first record with a key wins); null when the
// resource or the key is missing.
FxEffectDef* fx_resource_effect(const FxResource* r, uint64_t key);
FxItemSet* fx_resource_item_set(const FxResource* r, uint64_t key);
FxImage* fx_resource_image(const FxResource* r, uint64_t key);
FxTextTable* fx_resource_text_table(const FxResource* r, uint64_t key);

// A shared instance of one object: it holds the instances of the objects the object refers to.
struct FxResourceInstance;
struct FxResourceInstanceOps {
    void (*dtor)(FxResourceInstance* self);
    void (*destroy)(FxResourceInstance* self);
};
struct FxResourceInstance {
    const FxResourceInstanceOps* ops;
    FxObject* object;
    FxVector<FxSharedRef> children;
};

struct EffectManager;

// One object of the checked image: a record (null for a kind outside 1 to 5), or an image entry.
FxObject* fx_object_build(FxResource* owner, uint32_t index, const uint8_t* record, uint32_t offset);
FxImage* fx_image_build(FxResource* owner, uint32_t index, const uint8_t* entry);

// Loads the effect file of stream (the caller keeps its handle) and registers it under id. A file
// that is not a whole effect file is refused with one log line and registered without objects,
// so its program runs without effects. options bit 0: make the shared instance of every item set.
void fx_resource_load(EffectManager* m, int32_t id, const StreamHandle* stream, int32_t options);
// Builds the objects of r from r->data (pass 1 over the records, pass 2 over the images) and the
// bank's list of its image identifiers after the image was checked; the loader's own step, and
// the fuzz target's.
void fx_resource_build(FxResource* r);
// Destroys every object of r, its object tables and its image list (the data block too when r
// owns it).
void fx_resource_objects_destroy(FxResource* r);
// Whether a loaded resource is registered under id (an absent id is entered with none).
bool fx_id_set_add(EffectManager* m, int32_t id);
// *out: the shared instance of object in the resource under id; empty without one.
void fx_resource_instance_by_id(FxSharedRef* out, EffectManager* m, int32_t id, FxObject* object);
void fx_resource_instance_get(FxSharedRef* out, FxResource* r, FxObject* object);
// Unregisters and destroys the resource of id and drops its stream; instances still bound to it
// are unbound first, so that none keeps pointers into it.
void fx_resource_unload(EffectManager* m, int32_t id);
// The resource under id, or null.
FxResource* fx_resource_find(EffectManager* m, int32_t id);

// Set elsewhere to make running loads stop (nothing sets it here).
extern uint8_t fx_load_abort;

// ---------------------------------------------------------------------------------------------
// Clips and their timelines. A definition's table 0 is its clip table: a 16-byte header whose
// first u16 counts the clips, then the clips sorted by id; table 2 holds the timeline keys, each
// clip's keys a contiguous run sorted by frame.

struct FxCurveKey {
    int32_t frame;
    uint32_t kind;
    uint16_t repeat;   // loop-backs: arrivals until one passes; 0 loops for ever
    uint16_t label;    // 0 to 7 (checked at load)
    uint32_t reserved;
};
static_assert(sizeof(FxCurveKey) == 16);

enum : uint32_t {
    kFxKeyLabel = 1,
    kFxKeyLoopBack = 2,
    kFxKeyStop = 4,
    kFxKeyPause = 8,
    kFxKeyLoopBackSkippable = 16,   // skip_once lets the playhead pass it
};
constexpr uint32_t kFxKeyLabels = 8;
constexpr uint32_t kFxClipTableHeaderBytes = 16;

struct FxClip {
    uint16_t id;
    uint16_t key_count;
    uint16_t first_key;
    uint16_t root_node;
    uint16_t reserved;
    uint16_t slot_count;   // draw items; 0: the manager's default
    uint32_t reserved2;
};
static_assert(sizeof(FxClip) == 16);

// The clips of a definition (none for null) and the whole key array.
struct FxClipTable {
    const FxClip* clips;
    uint32_t count;
    const FxCurveKey* keys;
};
FxClipTable fx_effect_def_clips(const FxEffectDef* def);
// The clip of that id (binary search), or null.
const FxClip* fx_effect_def_clip(const FxEffectDef* def, uint16_t id);
// The first key of clip's run.
inline const FxCurveKey* fx_clip_keys(const FxEffectDef* def, const FxClip* clip) {
    return fx_effect_def_clips(def).keys + clip->first_key;
}

// A clip's playhead.
struct FxTimeline {
    int32_t key_kind;      // kind of the marker at the playhead after the last advance
    float frame;
    float start_frame;     // where the last advance began
    float step;            // frames still to play; the instance keeps its speed here between frames
    float timeline_aux;    // the frame step in seconds
    const FxCurveKey* handled_key;   // the marker at the playhead already acted upon
    uint8_t skip_once;     // lets the playhead pass one stop or one skippable loop-back
    uint8_t paused;
    uint8_t stopped;
    uint8_t loop_counters[kFxKeyLabels];
    int32_t jump_count;
    int32_t last_jump_frame;   // -1: none
};

// Receives each loop-back taken: (target frame, marker frame).
struct FxTimelineCallback {
    void (*fn)(void* ctx, int32_t* to, int32_t* from);
    void* ctx;
};

// Moves the playhead by its step in slices of less than a frame, acting on every marker it meets:
// labels, loop-backs with their repeat counts, stops and pauses. clip may be null.
void fx_timeline_advance(FxTimeline* t, const FxEffectDef* def, const FxClip* clip, FxTimelineCallback cb);
// The marker at whole frame f of a clip with keys: the key at f, the last key past the end, else
// none.
const FxCurveKey* fx_clip_key_at(const FxEffectDef* def, const FxClip* clip, int32_t f);
// True the first time a walk over clip is cut off for making no progress (each clip is said once).
bool fx_clip_first_stuck(const FxClip* clip);
// Float to s32 truncating toward zero and saturating (NaN gives 0).
int32_t fx_f32_to_s32(float f);

// ---------------------------------------------------------------------------------------------
// Easing, key blends and node transforms

constexpr uint32_t kFxNodeKeyBytes = 160;
constexpr uint32_t kFxMeshBytes = 1328;   // a colour grid: 41 points of 32 bytes, then its counts
constexpr int64_t kFxMeshPoints = 41;
constexpr uint32_t kFxMeshPointBytes = 32;
constexpr uint32_t kFxMeshColumns = 1312;   // s32
constexpr uint32_t kFxMeshRows = 1316;      // s32

// The weight of easing kind 2 to 6 with strength k at normalised time u (0 for other kinds).
float fx_ease_curve(int8_t kind, uint32_t k, float u);
// The weight between two key states at frames t0 and t1 for frame t: false when the first state
// is used unchanged (kinds 0 and 1, or t0 == t1); kinds past 6 and negative ones weigh 0.
bool fx_ease_weight(int8_t kind, uint32_t k, float t0, float t1, float t, float* w);
// Blends node key a (never null) toward key b (null: none) and their grids (mesh_a never null,
// mesh_b may be) at frame time: bytes 16 to 63 of out_key and out_mesh's points and counts.
void fx_key_blend(uint8_t* out_key, uint8_t* out_mesh, const uint8_t* key_a, const uint8_t* key_b,
                  const uint8_t* mesh_a, const uint8_t* mesh_b, int8_t curve, float time);

void fx_sincos(float theta, float* s, float* c);

// A node's blended state: corner colours, position, size (scale) and rotation in radians.
struct FxBlendedNode {
    float colours[4][4];
    float px, py, sx, sy;
    float rotation;
};
// What a node is drawn with: its world matrix (rows; p' = p * M), colours, the parent's colours,
// the accumulated angle and size.
struct FxResolvedNode {
    float world[16];
    float colours[4][4];
    const float (*parent_colours)[4][4];
    float angle;
    float size[2];
};
// Resolves n against its parent's resolved node (null for a root). A parent's colours multiply
// the node's unless colour_cut is set, the tint too with tint_on. root_depth (roots only, null
// for none) replaces the depth translation.
void fx_transform_resolve(FxResolvedNode* out, const FxBlendedNode* n, const FxResolvedNode* parent,
                          uint8_t colour_cut, uint8_t tint_on, const float* root_depth);

// ---------------------------------------------------------------------------------------------
// Pools and instances

constexpr int kFxNodes = 2048;
constexpr int32_t kFxDefaultPool = 256;
constexpr uint32_t kFxDefaultSlots = 64;   // draw items of a clip that names no count

// A node of an instance's list for the frame: one per drawable item.
struct FxNode {
    FxNode* next;
    FxNode* prev;
    float x, y;              // the instance's position at the rebuild
    uint32_t params[8];      // the item's node parameters
    uint8_t layer;
    uint8_t kind;            // the draw definition's node flag (non-zero)
    uint64_t key;            // the item's slot key
    uint8_t reserved[56];
};
static_assert(sizeof(FxNode) == 128);

// What an item's draw definition tells the node rebuild.
struct FxDrawDefinition {
    uint8_t node_flag;   // 0: the item takes no node
    uint8_t layer;
};

// A notice the instance's callback A receives once: base + offset when pending.
struct FxNotice {
    const uint64_t* block;   // its base address
    const int32_t* offset;
    uint8_t pending;
};

// A particle: seven groups of four f32 (the particle draw's per-instance record).
struct FxParticle {
    float offset[2], z, w;        // the shape point plus the centre offset, 0.5, 0
    float colour[4];
    float age, lifetime, life1, life1_or_zero;
    float velocity[2], shader0, shader1;
    float rotation, motion1, shader2, shader3;
    float spawn_x, spawn_y, spawn_rotation, target2;
    float switch1, switch2, target_x, target_y;
};
static_assert(sizeof(FxParticle) == 112);

// Particle records come from chunks of 256 that are never given back, through a cache of free
// records per thread (taken 32 at a time from the chunks, 64 sent back when it holds 128).
FxParticle* fx_particle_alloc();
void fx_particle_free(FxParticle* p);
void fx_particle_pool_refill();
// The calling thread's cache back to the chunks (also when the thread ends).
void fx_particle_pool_flush_thread();
struct FxParticlePoolCounts {
    int32_t blocks_out;   // taken from the chunks: in caches or in use
    int32_t chunks;
    uint64_t cached;      // in the calling thread's cache
};
FxParticlePoolCounts fx_particle_pool_counts();

// One layer of an emitter: the item record it runs, its draw object and its live particles in
// draw order.
struct FxEmitterLayer {
    const uint8_t* definition;   // an 896-byte item of the bound item set
    CountedRef draw_object;
    FxVector<FxParticle*> particles;
    float spawn_phase;           // the next spawn's time after the emitter time of the last pass
};

// Where the game puts an emitter for the frame: position, a third value, rotation (radians), three
// scales and four further values.
struct FxEmitterTransform {
    float x, y, z;
    float rotation;
    float scale[3];
    float extra[4];
};

// An emitter of the manager's pool.
struct FxItemSet;
struct FxEmitter {
    FxEmitter* next;
    FxEmitter* prev;
    int32_t play_mode;    // 0: not evaluated, 2: looping, others: one-shot
    uint32_t ref_count;   // atomic
    uint32_t state;       // 0: not evaluated, 1: playing, 2: finishing, 3: paused
    uint32_t resource_id;
    int32_t group_mask;
    FxItemSet* item_set;  // the emitter's definition; null: not evaluated
    uint8_t enabled;      // the playing flag
    uint8_t hidden;       // the two hold bytes: set while a node runs it, cleared when retired
    uint8_t frozen;
    uint8_t switch_a, switch_b;   // the particle switches, written by the node evaluation
    uint8_t reset_request;        // the next evaluation takes the target without movement
    uint8_t has_draw_objects;
    float scale[2];               // time scale and spawn-rate scale
    float clock;                  // seconds of scaled time since the reset
    FxEmitterTransform target;    // written by the game for the frame
    FxEmitterTransform current;   // the target as the last evaluation took it
    uint8_t keys_set;             // the secondary sort key is the emitter's own
    float primary_key, secondary_key;
    uint8_t depth_params;         // the particle programs read the scene's depth terms
    float depth_value;
    uint8_t soft_fade;            // particles fade out against the scene's depth
    float fade_value;
    float draw_params[4][4];      // handed to every draw object of the emitter
    FxVector<FxEmitterLayer> layers;
    FxSharedRef resource_ref;
    float world[16];              // the world matrix of the instance that runs it
    uint8_t option_a, option_b;   // copied from that instance by every draw update
    uint32_t option_a_value, option_b_value;
};

// Drops one reference; the last marks the emitter finishing (the draw pass reclaims it).
void fx_emitter_release(FxEmitter* e);
// Takes one more reference.
void fx_emitter_add_ref(FxEmitter* e);

struct EffectManager;
// A free emitter made active with one reference in *out, reset and bound to the item set of that
// name in the resource under resource_id (none when either is missing). An exhausted pool leaves
// *out null (logged once until an emitter comes back).
void fx_emitter_create(FxEmitter** out, EffectManager* m, uint32_t resource_id, uint64_t item_set_name);
// Resets e and binds it to the item set (null: no layers, no item set, no resource reference).
void fx_emitter_bind(FxEmitter* e, uint32_t resource_id, FxItemSet* item_set);
// Back to the state of a fresh emitter: no item set, play mode or state, the particles back to
// their pool, no layers, no resource reference; the list links are kept.
void fx_emitter_reset(FxEmitter* e);
// Advances a bound, live emitter that plays (or is forced) by frame_time of its scaled clock: takes
// its target transform, ages and removes its particles and spawns new ones (not while finishing),
// in passes split at its duration, where a one-shot finishes and a looping one wraps.
void fx_emitter_evaluate(FxEmitter* e, bool force, float frame_time);

// One draw of an instance: an emitter's particles (emitter set; only the sort and group fields
// are read then) or an item's own geometry. The six references come first, one held by each.
struct FxDrawItem {
    FxEmitter* emitter;
    CountedRef variant;   // the object_map's object for the item
    CountedRef slot;      // the slot table's object of the entry's slot number
    RefHandle texture0;
    RefHandle texture1;
    RefHandle depth_texture;
    uint16_t state_bits;   // bits 0-1, 2-3: item and key state; bits 4-7: blend code
    uint8_t state_flags;   // bit 1: additive; bits 4-7: 2 for own geometry
    uint8_t state_extra;
    uint32_t pass_bits;    // bits 0-13 node kind, 14 depth texture bound, 16 never batch
    uint64_t vertices;     // FxVertex records
    uint32_t vertex_count;
    uint64_t indices;      // u16, relative to the entry's own vertices; 0: none
    uint32_t index_count;
    uint32_t variant_key;
    uint32_t item_word_a;
    uint32_t item_word_b;
    float sort_y;          // the secondary sort key
    float depth;           // the depth (draw order) key
    uint8_t group;         // mask group: 0 none; equal neighbours form one
    uint8_t group_index;
};
static_assert(offsetof(FxDrawItem, pass_bits) - offsetof(FxDrawItem, state_bits) == 4);
void fx_draw_item_destroy(FxDrawItem* item);
// A copy of e at the list's end with a reference of its own for every reference field; a full
// list grows to twice its capacity (at least one more).
void fx_draw_list_append(FxVector<FxDrawItem>* list, const FxDrawItem* e);
// Destroys the entries from the last to the first; the capacity stays.
void fx_draw_list_empty(FxVector<FxDrawItem>* list);
// Copies the geometry of every entry into the calling thread's GPU window, merging runs of
// neighbours with the same textures, state and depth into the run's first entry (the others keep
// zero counts and addresses). A run ends before its vertices or indices outgrow one window; a
// frame without window room drops the run's geometry (logged once).
void fx_draw_list_batch(FxVector<FxDrawItem>* list);
// The instance's draw lists for one pass: emptied, then (when it takes part in the pass and is not
// transparent) one entry per item's own geometry, one per live emitter an item names and one per
// retired emitter of that node that still has particles; the emitters are advanced and prepared
// on the way, the ones no item named any more retired.
struct FxInstance;
void fx_instance_update_draws(FxInstance* instance, uint32_t pass);

// What game code sets on a named node of an instance, by the node's name key; the evaluation
// reads it and the nested effects write their clip frame back into it.
struct FxNodeOverride {
    float nested_frame;
    uint8_t colour_on;
    uint8_t scale_on;
    uint8_t hide;
    uint8_t seek_request;
    uint8_t blend_on;
    float colour[4];
    uint32_t colour_mode;   // 0 multiply, 1 replace, others for the drawing side
    float scale_x, scale_y;
    int32_t stop_skip;
    float seek_frame;
    int32_t layer_base;
    float depth_base;
    uint8_t blend_value;
    RefHandle first;
    RefHandle second;
};
// A fresh override: flags, counts, bases and handles zero.
FxNodeOverride fx_node_override_new();
void fx_override_record_release(FxNodeOverride* o);

// What an item hands the keyed slot of its key every frame.
struct FxSlotOutputs {
    uint32_t out1, out2, out3;
    uint64_t out4;
    uint64_t out5, out6;
    uint32_t out7;
};

// A slot that game code keeps on an instance by key: the first word is its own; the outputs are
// zeroed at every prepared frame and refreshed by the item of that key; the two resources are
// released when the instance is cleared (second first).
struct FxKeyedSlot {
    uint64_t first;
    FxSlotOutputs outputs;
    RefHandle first_resource;
    RefHandle second_resource;
};
// Releases both resources of a slot or an override record, second first, and empties them.
void fx_resource_pair_release(RefHandle* first, RefHandle* second);

// The emitter one node of an instance runs (one reference held).
struct FxEmitterSlot {
    uint64_t key;
    uint32_t start_frame;
    uint64_t instance_id;
    const void* node;
    FxEmitter* emitter;
    const FxObject* asset;
    uint8_t alive;
    uint8_t fresh;
};

struct FxNodeKey;
// The key of a node that is showing, for the parts that react to keys starting.
struct FxKeyRecord {
    uint32_t start_frame;
    uint64_t instance_id;
    const void* node;
    const FxEffectDef* resource;
    const FxNodeKey* key;
    uint8_t active;
    float frame;
};

// The playhead of a clip of another effect that a node plays.
struct FxNestedClip {
    uint32_t start_frame;
    uint64_t instance_id;
    const void* node;
    uint32_t asset_index;
    const FxClip* clip;
    FxTimeline timeline;
};

// An entry of an instance's ordered map: (node name key, variant key, slot number) to a counted
// object.
struct FxTreeEntry {
    RbNode node;
    uint64_t name;
    int32_t variant;
    int32_t slot;
    CountedRef object;
};
// Frees a subtree of an instance's ordered map (null does nothing).
void fx_instance_tree_destroy(RbNode* node);

using FxEmitterMap = FxMap<uint64_t, FxEmitterSlot>;   // repeated keys in the retired map

struct FxDrawRecord;
struct FxEvalItem;
// The items of a frame: a count and an array of item pointers of a fixed capacity.
struct FxEvalList {
    int32_t count;
    int32_t capacity;
    FxEvalItem** items;
};

struct FxInstance {
    FxInstance* next;
    FxInstance* prev;
    AppCallable callback_a;
    FxEffectDef* definition;   // null when the resource or the name was not found
    uint32_t resource_id;
    uint32_t clip_id;          // the clip chosen by the last select, 0 for none
    const FxClip* clip;        // null while no clip of the definition is selected
    FxTimeline timeline;
    uint8_t dirty;             // the transform changed
    uint8_t frame_delta_mode;
    uint8_t restart_request;
    uint8_t restarted;
    uint8_t open_d;
    uint8_t enabled;           // the playing flag, copied into every emitter
    uint8_t open_e;
    FxNode node_anchor;
    uint8_t game_flag;         // set through the game's own routine
    int32_t user_word;
    uint8_t open_f, open_g;    // 1 and 0 after a reset
    uint8_t frame_prepared;
    uint8_t mode_request;
    float position[3];
    float scale[2];
    float rotation;
    float colour[4];
    uint32_t ref_count;        // atomic: the handles
    FxMap<uint64_t, uint64_t> variant_selections;   // switch key to variant key
    FxMap<uint64_t, FxNodeOverride> node_overrides;   // by node name key
    FxMap<uint64_t, FxKeyedSlot> keyed_slots;
    FxMap<int16_t, uint16_t> variables;
    FxMap<uint64_t, EngineResource*> texture_overrides;   // image key to its replacement
    FxMap<uint64_t, FxKeyRecord> key_records;   // keys that started, by node
    uint8_t scene_depth_flag_a;
    uint32_t scene_depth_value_a;
    uint8_t scene_depth_flag_b;
    uint32_t scene_depth_value_b;
    RbTree tree;
    FxVector<FxDrawItem> draw_items;
    FxVector<FxDrawItem> draw_items_b;
    uint8_t output_flag;
    uint16_t layer_mask;       // bit n: the node list holds a node of layer n
    uint8_t no_nodes;
    uint8_t open_i[4];
    float depth_bias;          // also the roots' depth with use_instance_depth
    uint8_t use_instance_depth;
    uint8_t open_j[7];
    uint32_t open_k;
    FxEvalList items;          // the items of this frame
    FxEvalList* draw_list;     // where items go: items, or a nested clip's own list
    uint64_t item_extra;
    FxDrawRecord** transforms;   // the draw records of this frame, the root first
    uint32_t transform_count;
    uint32_t transform_capacity;
    FxMap<uint64_t, FxNotice> notice_list;
    FxMap<uint64_t, FxNestedClip> nested_clips;  // playheads of nested effects, by node
    FxEmitterMap emitters;           // the running emitters, by node
    FxEmitterMap retired_emitters;   // emitters left to finish their particles
    uint64_t output_word;
    uint8_t hold_nodes;   // the update pass leaves the frame to the owner
    uint8_t suspended;    // neither updated nor drawn (hidden)
    uint8_t mirrored;
    uint8_t secondary_key_from_clip_y;
    uint64_t instance_id;      // the top level's part of the per-node map keys
    uint8_t arena_choice;      // vertices in the CPU window (else the GPU window)
    uint8_t draw_mode;         // the root's mode and blend bytes
    uint8_t blend;
    uint8_t tint;              // keys that ask for it take the tint
    uint8_t force_switches;    // both switch bytes of every emitter on
    uint32_t group_id, group_serial, group_depth;
    AppCallable callback_b;
    AppCallable callback_c;
    FxSharedRef resource_ref;
    RendererContext* draw_context;
    float world[16];
    int32_t group_mask;
    uint8_t updated;           // set by every draw update
    uint8_t batch_draws;       // the draw update batches both lists
    uint8_t sort_by_y;         // entries take the position's y plus sort_offset_y as secondary key
    uint8_t blend_preset;      // 1 to 5: the preset of plain items
    uint8_t preset_extra;
    float sort_offset_y;
    float draw_depth_offset;
    uint8_t option_a, option_b;   // handed to every emitter; variant key bits 5 and 4
    uint32_t option_a_value, option_b_value;
    // Called by the vertex build with an item's vertices once they are written (an image's, or
    // each glyph's six); a result of 1 hides the item. Empty: not called.
    AppCallable vertex_hook;
};

struct FxVertex;
struct FxVertexHookArgs {
    FxInstance* instance;
    FxVertex* vertices;
    int32_t count;
};

struct FxCounters {
    uint32_t* begin;
    uint32_t* end;
    uint32_t* cap;
};

struct EffectManager {
    FxInstance* instance_pool;   // the first of the instance array's records
    FxInstance active_anchor;
    FxInstance free_anchor;
    int32_t active_count;
    int32_t active_peak;
    uint32_t instance_lock;
    FxEmitter* emitter_pool;
    FxEmitter emitter_active_anchor;
    FxEmitter emitter_free_anchor;
    int32_t emitter_count;
    int32_t emitter_peak;
    uint32_t emitter_lock;
    float factors[2];   // 1.0 each
    uint32_t second_count;
    RenderTargetSet* set_a;
    RenderTarget* target_a;
    EngineResource* texture_a;   // target A's texture resource
    RenderTargetSet* set_b;
    RenderTarget* target_b;
    EngineResource* texture_b;
    Material* quad_material;
    FxCounters worker_counters;   // one per worker of the shared pool
    AppWorkerPool* shared_pool;
    AppWorkerPool* pool;   // the effect system's own workers
    uint8_t default_hold_nodes;
    uint8_t default_suspended;
    uint8_t alt_decoder;   // whole image files go to the game's own image decoder
    uint8_t instances_exhausted_said;   // the empty pool was logged
    uint8_t emitters_exhausted_said;
    uint32_t default_slot_count;   // draw items of a clip that names none
    uint64_t next_instance_id;
    uint32_t resource_lock;
    RendererContext* renderer;   // the frame's context, for the draw pass
    uint8_t split_mode;          // the draw pass finishes the instance update and prepares the emitters
    uint32_t layer_count, layer_peak;         // emitter layers counted by the last draw pass, and the most
    uint32_t particle_count, particle_peak;   // particles likewise
    uint8_t batching_off;   // the draw lists' runs are never merged
    uint8_t depth_sort;     // draws take their depth from the clip-space z of the instance
    FxMap<int32_t, FxResource*> resources;   // the registry
    FxMap<int32_t, StreamHandle> streams;    // keeps each registered file's stream
};

// What the draw pass put on the screen, by the program that ran (0 to 3): frames with any effect
// draw, image quads, grids, text items (their glyphs in one draw) and particle layers with the
// particles they held. The pass logs a program's counts at its 1st, 60th, 600th and 6000th frame.
struct FxDrawCounts {
    uint64_t frames;
    uint64_t images, grids, texts;
    uint64_t layers, particles;
};
constexpr int kFxCountedPrograms = 4;
extern FxDrawCounts fx_draw_counts[kFxCountedPrograms];
// The counts of the running program (a program past the table counts in the last entry).
FxDrawCounts* fx_draw_counts_current();

// The manager (null before the start-up).
extern EffectManager* fx_manager;
extern FxNode fx_node_anchor;
extern FxNode fx_nodes[kFxNodes];
extern uint32_t* fx_node_lock;

// A zeroed manager with n instances and n emitters on its free lists in array order (the arrays
// behind their element counts), both lists' anchors reset. Not published.
EffectManager* fx_manager_new(int32_t n);
// The 2,048 nodes on the node pool's free list in array order, and the pool's lock word.
void fx_node_pool_init();

struct FxHandle {
    FxInstance* obj;
};

// A free instance made active with one reference (the handle's), reset, bound to the effect of
// the resource under resource_id, with the manager's two defaults. An exhausted pool gives an
// empty handle (logged once); every operation on handles copes with an empty one.
FxHandle fx_instance_create(EffectManager* m, uint32_t resource_id, uint64_t effect_name);
// Resets the instance: its nodes back to the node pool, its maps emptied (releasing what they
// hold), its emitters finishing, its callbacks, draw lists and resource reference dropped.
void fx_instance_clear(FxInstance* instance);
void fx_instance_bind(FxInstance* instance, uint32_t resource_id, uint64_t effect_name);
// The new count; null does nothing (0).
uint32_t fx_instance_add_ref(FxInstance* instance);
// The last reference resets the instance and gives it back to the manager's free list.
void fx_instance_release(FxInstance* instance);

// Instance control. select chooses the clip of the bound definition by id (none when missing),
// retires the running emitters, empties the per-clip state (node overrides too with
// reset_overrides) and restarts the timeline at 0, or with keep_phase at the old frame modulo the
// clip's last key frame; always true. set_playing starts or stops the instance and every emitter of
// both emitter maps. set_frame and set_time seek to a whole or a fractional frame; a stop or pause
// key at the frame (the last key past the end) holds the playhead.
bool fx_instance_select(FxInstance* instance, uint16_t id, bool keep_phase, bool reset_overrides);
void fx_instance_set_playing(FxInstance* instance, uint8_t playing);
void fx_instance_set_frame(FxInstance* instance, uint32_t frame);
void fx_instance_set_time(FxInstance* instance, float frame);

// Per-frame work of one instance (built with the frame passes): the frame preparation with its
// frame time (0.0 right after a seek by an owner that drives the instance), and the update with
// the pass's group mask.
void fx_instance_prepare_frame(FxInstance* instance, float frame_time);
// Once per prepared (or moved) frame: the previous nodes back to the pool, the items sorted by
// their order key, a node for every item whose definition asks for one, the pending notices to
// callback A.
void fx_instance_rebuild_nodes(FxInstance* instance);
// The per-frame update with the pass's group mask: evaluates the emitters the instance's nodes run
// (forced on a restarted frame) by the frame's step time. The draw lists come with the drawing.
void fx_instance_update(FxInstance* instance, uint32_t group_mask);

// ---------------------------------------------------------------------------------------------
// Frame passes. The update pass hands one job to every worker of the manager's shared pool; the
// jobs claim instances and emitters newest first under the manager's locks, in three phases
// apart by barriers: frame preparation, then the node rebuild and update (unless split mode),
// then the emitters. The draw pass, on the main thread, draws instances and emitters newest first
// and gives finished, unreferenced emitters back to the pool.

// A reusable barrier for `expected` threads.
struct FxPhaseBarrier {
    uint32_t expected;
    uint32_t arrivals;   // counts up to twice expected during a use
    PltCondVar cv;
    PltMutex mutex;
};
void fx_phase_barrier_init(FxPhaseBarrier* b, uint32_t expected);
void fx_phase_barrier_wait(FxPhaseBarrier* b);
void fx_phase_barrier_finalize(FxPhaseBarrier* b);

constexpr uint32_t kFxPassNoWait = 1;   // return without waiting for the jobs
// How a pass splits over the shared pool: fewer than `floor` instances and emitters in all run on
// the calling thread alone; more take one thread for every `per_job` of them (the calling thread
// one of them), at most as many as run at once.
struct FxPassSplit {
    uint32_t floor;
    uint32_t per_job;
};
extern FxPassSplit fx_pass_split;
void fx_update_pass(EffectManager* m, uint32_t group_mask, uint32_t flags, float frame_time);
void fx_system_frame(EffectManager* m, uint32_t group_mask);
// The calling thread's generator for the emitters: null before its first effect job, which seeds
// it (standard seeding) with the system tick's low 32 bits.
std::mt19937* fx_thread_random();
void fx_thread_random_seed(uint32_t seed);

// Set by every draw pass for the instance drawing's first clear of the frame.
extern uint8_t fx_draw_first_clear;

// The walk over an instance's draw items: items outside mask groups once (pass 0); a run of items
// with one non-zero group three times, in passes 1 (stencil write), 2 and 3 (stencil reset), the
// second and third beginning with a cover quad of the stencil word `cover` before the run's first
// item; `begins` marks the first item of a group's first pass.
using FxMaskStep = void (*)(void* ctx, uint32_t index, int pass, uint32_t cover, bool begins);
void fx_mask_walk(const FxDrawItem* items, uint32_t count, FxMaskStep step, void* ctx);
// Records one instance's draw items into its renderer context (its world matrix in the context)
// with their sort keys, mask groups in three stencil passes; emitter items draw their emitter.
void fx_instance_draw(FxInstance* instance, FxVector<FxDrawItem>* items);
// Records the emitter's pending draw objects and drops them (an emitter is drawn once per
// preparation).
void fx_emitter_draw(FxEmitter* e, RendererContext* ctx, float secondary_key, float primary_key);
// The emitter's draw objects for the frame: an emitter outside the pass's group mask loses them, a
// disabled one keeps last frame's unless forced, a layer without particles loses its own; every
// other layer gets a fresh one (its particles' records in an instance buffer, the program of its
// row and variant, its texture, the emitter's uniforms and parameters, its constant block as
// "EmitterData"); the emitter then has its draw objects.
void fx_emitter_prepare_draw(FxEmitter* e, uint32_t group_mask, uint32_t force);

// The particle programs by row (the layer's program row) and column (its variant word, 0x20 with
// the depth terms, 0x40 with the soft fade); each slot holds one reference.
constexpr int kFxProgramRows = 256, kFxProgramColumns = 128;
extern ShaderProgram* fx_program_table[kFxProgramRows * kFxProgramColumns];
// What a fresh emitter starts from (its draw objects take the emitter's own).
extern const float fx_default_draw_params[4][4];
// The names of the uniforms the particle draws set.
extern const char* const fx_emitter_uniform_names[2];   // (x, y, rotation, 0), (scale x, scale y, depth value, 0)
extern const char* const fx_depth_uniform_name;          // (0, P[2][2], P[2][3], P[3][2]) of the projection
extern const char* const fx_fade_uniform_name;
// The uniform block of one stage of program named "EmitterData": its index, or -1 (a lower-bound
// search in the stage's sorted block names; a name that only starts or ends like it is none).
int32_t fx_emitter_data_block(const ShaderProgram* program, int stage);

// ---------------------------------------------------------------------------------------------
// Node evaluation. A definition's table 1 holds its nodes, table 3 their keys, table 4 the colour
// grids (mesh keys) and table 5 the secondary image records; a node's keys are a run sorted by
// start frame. Assets are the objects of the instance's resource by index: images, reference
// lists (variant switches), definitions (nested effects), item sets (emitters) and text tables.

struct FxNodeRecord {
    uint64_t name;   // 0: unnamed
    int16_t first_child;    // -1: none
    int16_t next_sibling;   // -1: none
    int16_t key_count;
    uint16_t reserved;
    int32_t first_key;
    uint8_t reserved2[12];
};
static_assert(sizeof(FxNodeRecord) == 32);

struct FxNodeKey {
    int32_t asset;         // negative: none
    uint32_t start_frame;
    uint32_t reserved;
    uint8_t flags;         // 0x10: takes the tint
    uint8_t reserved2;
    int16_t layer;
    float selector;        // clip id, text id or emitter mode; negative: a variable slot
    float param_a, param_b, param_c;
    float emitter_scale[2];   // percent
    float x, y, w, h;
    float rotation;
    uint32_t reserved3;
    float colours[4][4];   // top left, top right, bottom left, bottom right
    uint8_t ease;          // 0: inherit
    uint8_t mode;          // draw mode plus one; 0: inherit
    uint16_t ease_strength;
    uint8_t blend;         // 5: inherit
    uint8_t quad;          // draw a quad without an image; also the outline kind
    uint8_t reserved4;
    uint8_t colour_cut;
    uint8_t reserved5;
    uint8_t kind;          // 7: group
    uint8_t reserved6[6];
    int32_t mesh;          // negative: none
    int32_t secondary;     // negative: none
    int32_t trigger;       // negative: none
    uint32_t reserved7;
};
static_assert(sizeof(FxNodeKey) == kFxNodeKeyBytes);
constexpr uint8_t kFxNodeGroup = 7;
constexpr uint32_t kFxSecondaryBytes = 48;
constexpr int kFxMaxNestDepth = 8;      // nested effects inside nested effects
constexpr int kFxMaxTreeNodes = 1024;   // nodes one clip's tree may reach

// A node's animated state at its current and its next key, chained to its parent's.
struct alignas(16) FxDrawRecord {
    float world[16];   // filled by the vertex build
    float colours[4][4];
    float quad[4];     // x, y, width x scale, height x scale
    float rotation;
    float start;
    float next_colours[4][4];
    float next_quad[4];
    float next_rotation;
    float next_start;
    float clamped;
    const FxDrawRecord* parent;
    uint16_t colour_cut;
    uint8_t ease;
    uint8_t tint_on;
    uint32_t ease_strength;
};

// What one node draws this frame (zeroed when taken).
struct alignas(16) FxEvalItem {
    uint64_t instance_id;
    const FxNodeRecord* node;
    const FxObject* image;
    FxDrawRecord* record;
    uint8_t mode, ease, blend, hidden;
    uint8_t valid;     // set when a frame callback made the items
    uint64_t word;
    int32_t order_key;   // the node list's order
    const FxDrawDefinition* definition;
    uint32_t node_params[8];
    uint64_t slot_key;   // 0: none
    FxSlotOutputs outputs;
    uint64_t name;
    void* vertices;
    const uint16_t* indices;
    uint32_t vertex_count;
    uint32_t index_count;
    float depth;
    uint16_t tex_width, tex_height;
    const FxTextTable* text;
    int32_t text_id, text_a, text_b;
    const FxNodeKey* key;
    const uint8_t* mesh;
    const FxNodeKey* next_key;
    const uint8_t* next_mesh;
    const FxObject* secondary_image;
    const uint8_t* secondary;
    int32_t layer;
    float override_colour[4];
    uint8_t tint;
    uint8_t colour_override_mode;   // 255: none
    uint8_t drawn;
    uint8_t group_id;
    uint8_t group_order;
    // Written by the vertex build for the drawing side.
    float corner_colours[4][4];   // a named node's vertices 0 to 3 (the first is the item's data)
    float bounds[8];              // the outline relative to the root's translation
    float origin[3];              // a named node's world translation and the item's depth
    float item_word_a;            // the blended key's field at 60
    uint8_t key_fields[16];       // bytes 16 to 31 of the blended key
    float item_word_b;            // the node's accumulated angle
    float axis_scale[2];          // lengths of the world matrix's rows 0 and 1
    uint8_t mirror;               // bit 0: size x below 0, bit 1: size y below 0
};

// A vertex of an item: world position, colour, texture coordinate.
struct FxVertex {
    float x, y, z;
    float r, g, b, a;
    float u, v;
};
static_assert(sizeof(FxVertex) == 36);

// The instance's draw records resolved into world matrices (parents before children), then every
// item's vertices: a quad or a grid for an image, six per glyph for a text.
void fx_build_vertices(FxInstance* instance);
// The colour keys that ask for the tint are multiplied by.
extern const float fx_tint_colour[4];

// What a node hands its children.
struct FxInherited {
    float step;
    float frame;
    const FxDrawRecord* parent;
    float colours[4][4];
    uint8_t ease, mode, blend, tint;
};

// The object at index of the resource under bank_id (null for a negative index, one past the
// table or a missing resource).
FxObject* fx_asset_lookup(EffectManager* m, uint32_t bank_id, int32_t index);
// Whether the bank under bank_id lists the image's identifier (false for no bank, an empty list
// or no image).
bool fx_bank_lists_image(EffectManager* m, uint32_t bank_id, const FxObject* image);
// n bytes at a multiple of 128 from the calling thread's CPU window (cpu) or GPU window, refilled
// while it has no room; null when the frame has none left or n does not fit one window.
void* fx_window_take(bool cpu, uint64_t n);
// The 12-index lists of grids by (columns x 4 + rows), slot 4 the 6-index quad; null past them.
const uint16_t* fx_index_list(int32_t slot);
// Evaluates node of def for the instance's frame, then its later siblings and its subtree.
void fx_node_evaluate(FxInstance* instance, const FxNodeRecord* node, const FxEffectDef* def,
                      const FxInherited* inherited, bool hidden, int32_t layer_base, float depth_base);
// The timeline callback of an instance: forgets the key records of keys starting in [to, from).
void fx_trigger_prune(FxInstance* instance, const int32_t* to, const int32_t* from);
FxTimelineCallback fx_trigger_callback(FxInstance* instance);
// The effect system's four global scale factors of the root placement (1.0 each).
extern float fx_scale_factors[4];
// The nodes of def's table 1 (null without a definition).
inline const FxNodeRecord* fx_def_nodes(const FxEffectDef* def) {
    return def ? (const FxNodeRecord*)def->tables[1] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Module globals. The effect files' static initialisers register the release of their tables of
// references (and of their other globals with a destructor) for the module's exit, which runs
// them in the reverse order of registration.

// Drops the references of a table from the last to the first (an object whose count is 0 is not
// counted and is left alone), leaving every slot null.
void fx_ref_table_release(void** table, uint32_t count);
struct FxRefTable {
    void** table;
    uint32_t count;
};
// Registers the table's release for the module's exit (t lives for the run); true.
bool fx_ref_table_register(const FxRefTable* t);

// The scene's depth, which instances asking for it and soft-fading particles sample.
extern RefHandle fx_scene_depth_texture;
// The matrices a scene capture draws its copy with.
extern const float fx_default_matrix[16];

// A graphics target set: seven attachments, the colour attachment count and a word after it, a
// data buffer and whether the set owns it.
constexpr int kGdevTargetAttachments = 7;
struct GdevTargetSet;
struct GdevTargetSetOps {
    void (*dtor)(GdevTargetSet* self);
    void (*destroy)(GdevTargetSet* self);   // destroys and frees
};
struct GdevTargetSet {
    const GdevTargetSetOps* ops;
    CountedRef attachments[kGdevTargetAttachments];
    uint32_t colour_count;
    uint32_t following;
    void* data;
    uint8_t owned;
};
extern const GdevTargetSetOps fx_target_set_class;
// Frees an owned buffer that lies in one of the game heaps, then drops the attachments from the
// seventh to the first.
void fx_target_set_destroy(GdevTargetSet* set);
// The set attachments among the first six, into the colour count; the following word 0.
void fx_target_set_count_colour(GdevTargetSet* set);

// The random sources of the emitter evaluation: function objects that draw one value, or four as
// the lanes of a vector, from the calling thread's generator (seeded on its first use). Each
// carries a 16-bit value that a call does not read.
struct FxRandomDraw {
    const AppCallableOps* ops;
    uint16_t value;
    uint8_t pad[6];
};
struct FxRandomDraw4 {
    const AppCallableOps* ops;
    uint16_t value;
    uint8_t pad[6];
};
// One draw in [0, 1): the generator's low 24 bits scaled.
float fx_random_unit(std::mt19937& g);
void fx_random_draw_make(AppCallable* c, uint16_t value);
void fx_random_draw4_make(AppCallable* c, uint16_t value);
float fx_random_draw(AppCallable* c);
void fx_random_draw4(AppCallable* c, float out[4]);

// ---------------------------------------------------------------------------------------------
// Callables handed to other code

// Texture memory for the texture readers: the game heap a request of that size goes to, else 512-
// aligned graphics memory of the device's general range (the size rounded up to 512); null when
// both have none.
void* fx_texture_alloc(uint32_t& size);
struct FxTextureAlloc {
    const AppCallableOps* ops;
};
// The allocation callback as a callable (its argument the size's address, its result the block).
void fx_texture_alloc_make(AppCallable* c);
// The base of the texture readers: it owns its allocation callback.
struct FxTextureReaderBase {
    AppCallable alloc;
};
void fx_texture_reader_destroy(FxTextureReaderBase* reader);

// The names of the parameters the per-draw setters write: viewport size, texture size, depth
// terms, value B, value A, draw state.
extern const char* const fx_param_names[6];
// Setters run with the address of a draw's resource set; each call holds a reference on the set's
// program. One sets the draw state (stage 2); the emitter setter sets the viewport size, texture
// size, depth terms, value B (stage 2), value A and the depth terms (stage 0), the draw state.
struct FxParamSetOne {
    const AppCallableOps* ops;
    uint32_t value;
    uint32_t pad;
};
struct FxParamSetEmitter {
    const AppCallableOps* ops;
    uint32_t p7;      // draw state
    uint32_t p5;      // value A
    uint32_t p4;      // value B
    uint32_t p3[4];   // depth terms
    uint32_t p1[2];   // viewport size
    uint32_t p2[4];   // texture size and two further values
    uint32_t pad;
};
void fx_param_set_one_make(AppCallable* c, uint32_t value);
void fx_param_set_emitter_make(AppCallable* c, const FxParamSetEmitter& values);
