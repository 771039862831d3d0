// Shader programs: the graphics-resource base part (three stage reflections of seven sorted name
// tables each, and seventeen text slots), the stage records that place compiled code in the
// shader-code pool, and the program object around an NVN program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/gfx_object.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_memory.h"
#include "game/gfx/nvn_table.h"

// ---------------------------------------------------------------------------------------------
// Sorted name tables

// Texts: OwnedString (game/foundation/gfx_object.h), with owned 1 = a copy on the game heaps, 2 = a
// borrowed text that is never freed, 0 = the shared empty text of a fresh slot.
enum : uint8_t { kTextShared = 0, kTextOwned = 1, kTextBorrowed = 2 };
extern const char gdev_empty_text[1];

struct BindingTableEntry {
    OwnedString name;
    uint64_t value;   // a slot or binding index in the low 32 bits, or an owned UniformMember*
};
static_assert(sizeof(BindingTableEntry) == 32);

// Unique names in strcmp order, each with a value.
struct BindingTable {
    int64_t capacity;
    int64_t count;
    BindingTableEntry* entries;
    uint8_t external;   // the array is not the table's and is never freed by it
};

// The first entry whose name does not compare below name (strcmp order), and whether it is the
// name (length bytes equal).
int64_t rdr_binding_table_lower_bound(const BindingTable* table, const char* name, uint64_t length, bool* found);

// One member of a stage's matrix block.
struct UniformMember {
    uint64_t data;
    uint16_t unit;
    uint16_t offset;   // bytes into the block
    uint32_t size;
};

// What one stage uses by name: seven tables and the state the program's complete operation fills.
struct ShaderStageReflection {
    BindingTable textures;   // name -> texture slot 0..31
    BindingTable images;     // name -> image slot 0..7
    BindingTable samplers;
    uint32_t texture_count, image_count, sampler_count;
    uint8_t texture_used[32];
    uint8_t image_used[32];
    uint8_t sampler_used[16];
    BindingTable storage_b;   // storage slot words with bit 31 set
    uint32_t storage_b_data[16];
    uint32_t storage_b_count;
    BindingTable storage_a;
    uint32_t storage_a_data[16];
    uint32_t storage_a_count;
    BindingTable uniforms;   // block name -> binding index
    uint32_t uniform_data[14];
    uint32_t uniform_count;
    uint32_t block_sizes[14];
    BindingTable members;   // matrix-block member name -> owned UniformMember*
    UniformMember* projection;
    UniformMember* view;
    UniformMember* world;
    UniformMember* view_projection;
    int32_t matrix_binding;   // -1 when the stage has no matrix block
    uint32_t matrix_size;     // the stage's uniform data size (bytes of the matrix block)
};

constexpr int kReflectionTables = 7;
// The seven tables of a reflection in their order 1 to 7.
BindingTable* gdev_reflection_table(ShaderStageReflection* r, int i);

// The address of the value of the entry named name, inserted with value 0 when missing (the name
// is copied).
uint64_t* rdr_name_table_find_or_add(BindingTable* table, const char* name);

// ---------------------------------------------------------------------------------------------
// The graphics-resource base part

constexpr int kResourceTexts = 17;   // 16 vertex attribute names, then the object's name

struct GraphicsResourceBase {
    const void* ops;
    uint32_t refs;
    uint32_t kind;   // 1 from gdev_program_create, 2 from gdev_program_create3
    ShaderStageReflection stages[3];
    uint32_t attribute_count;
    uint32_t pad;
    OwnedString texts[kResourceTexts];
};

// The base constructor on zero-filled memory.
void gdev_resource_base_init(GraphicsResourceBase* object);
// The base destructor: frees the member blocks of every stage's table 7, the owned texts and
// every table.
void gdev_release_tree(GraphicsResourceBase* object);
void gdev_program_reflection_destroy(ShaderStageReflection* block);
// Empties the seven tables of a block (owned names freed) and clears its state.
void gdev_program_reflection_reset(ShaderStageReflection* block);
// Reallocates a table to exactly its count (names copied unless borrowed).
void gdev_named_list_compact(BindingTable* list);
// The base class's operations after its destructors.
[[noreturn]] void gdev_resource_trap(GraphicsResourceBase* object);
uint64_t gdev_resource_zero(GraphicsResourceBase* object);
const char* gdev_resource_set_name(GraphicsResourceBase* object, const char* text);

// ---------------------------------------------------------------------------------------------
// Programs

// The first 48 bytes of every compiled stage (offsets from its start).
struct ShaderBinaryHeader {
    uint8_t kept[16];
    uint32_t reflection_offset;
    uint32_t control_offset;
    uint32_t code_offset;
    uint32_t reflection_size;
    uint32_t kept32;
    uint32_t code_size;
    uint32_t scratch;   // scratch memory the stage needs
    uint16_t kept44;    // the shader format version
    uint16_t kept46;
};
static_assert(sizeof(ShaderBinaryHeader) == 48);

// One stage position of a program; all zero without a stage.
struct ShaderStage {
    ShaderBinaryHeader header;
    void* reflection;    // heap copy of the reflection section
    uint64_t code;       // in the shader-code pool (the heap's range allocator's value)
    NvnBuffer* buffer;   // the NVN buffer over the code
    uint64_t gpu;        // the code's GPU address
    uint64_t control;    // the control section inside the binary
};

struct ShaderProgram;
struct ResourceSet;
struct ShaderProgramOps {
    void (*dtor)(ShaderProgram* self);
    void (*destroy)(ShaderProgram* self);
    void (*complete)(ShaderProgram* self);             // fills the reflections from the stages
    uint64_t (*parameter_kind)(ShaderProgram* self);   // bit 0: three-stage parameter objects
    const char* (*set_name)(ShaderProgram* self, const char* text);
    void (*member_write)(ShaderProgram* self, uint8_t* base, const UniformMember* m, uint32_t first, uint32_t count,
                         const uint32_t* source);
    void (*forward_nvn)(ShaderProgram* self, uint64_t a, uint64_t b);
};
static_assert(offsetof(ShaderProgramOps, complete) == 2 * 8 && offsetof(ShaderProgramOps, set_name) == 4 * 8 &&
              offsetof(ShaderProgramOps, member_write) == 5 * 8);

// The graphics-resource base class: its complete operation traps, its parameter kind is 0.
extern const ShaderProgramOps gdev_resource_base_class;
// The class of the programs the two factories make.
extern const ShaderProgramOps gdev_program_class;

struct ShaderProgram {
    GraphicsResourceBase base;
    ShaderStage stages[3];   // first, middle, last
    uint32_t stage_mask;     // 1, 3 or 7
    uint32_t pad;
    NvnProgram program;
};

inline const ShaderProgramOps* gdev_program_ops(const ShaderProgram* p) { return (const ShaderProgramOps*)p->base.ops; }

// out receives a new program with one reference (kind 1, stage mask 1 or 3); owner registers it
// (the shader-code heap). A stage binary that does not hold together (its sections outside it, its
// reflection block reading outside itself) makes no program: a log line says why and out receives
// null.
void gdev_program_create(ShaderProgram** out, ShaderCodeHeap* owner, const GfxStageBlob* first,
                         const GfxStageBlob* last);
// The same with the game data's middle stage between first and last (kind 2, stage mask 7).
void gdev_program_create3(ShaderProgram** out, ShaderCodeHeap* owner, const GfxStageBlob* first,
                          const GfxStageBlob* last);
void gdev_program_reserve_scratch(ShaderProgram* program);
// Whether a stage binary holds together (slot 0 reads the vertex attributes); why receives the
// reason when it does not.
bool gdev_stage_check(const GfxStageBlob* blob, int slot, char* why, size_t why_size);

// ---------------------------------------------------------------------------------------------
// Reflection

// The reflection block's slot table: uniform-block records, storage, texture and image names, the
// string area, the vertex attribute count and table.
enum : uint32_t {
    kReflUniformSlots = 14,
    kReflStorageSlots = 16,
    kReflTextureSlots = 32,
    kReflImageSlots = 8,
    kReflStorageWord = 14,
    kReflTextureWord = 30,
    kReflImageWord = 62,
    kReflStringWord = 70,
    kReflAttributeCountWord = 71,
    kReflAttributeTableWord = 72,
    kReflSlotTableBytes = 73 * 4,
    kReflEmptySlot = 0xFFFFFFFFu,
    kReflStorageB = 0x80000000u,
    kReflNamesFromVersion = 110,   // shader format versions from here on name their attributes
    kReflAttributes = 16,
};

// Whether every offset, count, index and name the reflection reads lies inside the block's size
// bytes; why receives the first fault. vertex_stage: the block of stage slot 0 (its attributes
// count); version: the stage's shader format version.
bool rdr_reflection_check(const uint8_t* block, uint64_t size, bool vertex_stage, uint16_t version, char* why,
                          size_t why_size);
// The address of the value of the entry named by key, inserted with value 0 when missing (a
// borrowed key stays borrowed, any other is copied).
uint64_t* rdr_binding_table_find_or_insert(BindingTable* table, const OwnedString* key);
// Rebuilds the three stage reflections from the stages' reflection copies (the program class's
// complete operation); a stage whose block does not hold together keeps its reset state.
void rdr_program_reflect(ShaderProgram* program);
// NVN's extended shader set-up on the program's NVN program.
void rdr_program_forward_nvn(ShaderProgram* program, uint64_t a, uint64_t b);
// Copies count words from source to base + the member's offset + 4 x first, within the member.
void rdr_uniform_member_write(ShaderProgram* self, uint8_t* base, const UniformMember* m, uint32_t first,
                              uint32_t count, const uint32_t* source);
// Writes count words to the member named name of the program's matrix block of one stage (0 to 2)
// in the set's matrix data; an unknown name or a stage without matrix data changes nothing.
void gtex_name_lookup(ShaderProgram* program, ResourceSet* set, const char* name, uint32_t count,
                      const uint32_t* source, uint32_t stage);
