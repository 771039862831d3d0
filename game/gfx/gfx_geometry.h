// Geometry and materials: vertex layouts and their registry, the vertex data and meshes drawn
// with them, resource sets (the per-stage data, textures and buffers of a draw) and the materials
// that tie a program, its resource set and a mesh together.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/format.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_memory.h"
#include "game/gfx/gfx_program.h"
#include "game/gfx/nvn_table.h"

struct EngineTexture;

// ---------------------------------------------------------------------------------------------
// Vertex layouts

// An attribute is a DataFormat (game/foundation/format.h): a vertex format number (0: a gap that
// counts in the stride but gets no NVN state) and its component count.

constexpr int kLayoutAttributes = 16;

struct VertexLayout {
    char name[64];   // not terminated when 64 characters long
    int32_t index;   // the registry index; -1 for the layout built without a list
    DataFormat attributes[kLayoutAttributes];
    uint32_t gap_count;   // attributes of format 0
    uint32_t attribute_count;
    uint32_t stride;
    uint8_t offsets[kLayoutAttributes];
    uint8_t sizes[kLayoutAttributes];
    uint8_t flags;   // the OR of every registration's flag
    uint8_t pad[3];
    NvnVertexStreamState interleaved_streams[kLayoutAttributes];
    NvnVertexAttribState interleaved_attributes[kLayoutAttributes];
    NvnVertexStreamState separate_streams[kLayoutAttributes];
    NvnVertexAttribState separate_attributes[kLayoutAttributes];
};

// Every layout the game uses, shared between names of equal layouts; an entry's index is its place.
struct VertexLayoutRegistry {
    VertexLayout* begin;
    VertexLayout* end;
    VertexLayout* cap;
    BindingTable names;   // name -> index
};

extern VertexLayoutRegistry* gdev_layout_registry;

constexpr uint32_t kLayoutNoName = 0x80000001u;
constexpr uint32_t kLayoutNameTaken = 0x80000000u;

// Fills the layout from the attribute list: offsets, sizes, stride and both sets of NVN states (one
// stream per attribute, and one interleaved stream). A null list gives the layout without
// attributes (index -1, the game data's name).
void rdr_vertex_layout_from_formats(VertexLayout* layout, const DataFormat* formats, uint32_t count);
// The NVN vertex format of count components of vertex format f; 0 for a format outside 2..13 or a
// count outside 1..4.
void rdr_vertex_format_to_nvn(uint32_t* out, uint32_t f, uint32_t count);
// The entry index, or kLayoutNoName / kLayoutNameTaken.
uint32_t gdev_find_or_create_named(VertexLayoutRegistry* registry, const DataFormat* formats, uint32_t count,
                                   const char* name, uint32_t flag);
VertexLayout* gdev_vertex_layout_find(VertexLayoutRegistry* registry, const char* name);
// The shared layout built without attributes (built once).
const VertexLayout* gdev_empty_layout();

// One vertex buffer as NVN binds it.
struct VertexBufferEntry {
    uint64_t gpu;
    uint64_t size;
};
static_assert(sizeof(VertexBufferEntry) == 16);

// Binds the calling thread's vertex input on a command buffer: the attribute and stream states of
// its current layout in its stream arrangement, then those of its extra stream (read from stream
// k + i) when it has one, and the n buffers followed by the extra stream's.
void rdr_command_callback_helper(NvnCommandBuffer* cmd, const VertexBufferEntry* buffers, uint32_t n);

// The keyed state object for key, made on first use (the texture set-up's class, initialised with
// the key). The table keeps its reference; a caller that keeps the object adds its own.
KeyedStateObject* gtex_keyed_object_get(GfxDevice* device, uint32_t key);
// The class of the objects the table makes.
extern const KeyedStateObjectOps gtex_keyed_state_class;

// ---------------------------------------------------------------------------------------------
// Vertex data and meshes

constexpr int kVertexBuffers = 4;

enum : uint32_t {
    kVertexPoolA = 0,     // range allocator A
    kVertexPoolB = 1,     // range allocator B
    kVertexScratch = 2,   // the current frame's GPU scratch region
};

struct VertexData {
    const GfxCountedOps* ops;
    uint32_t refs;
    uint32_t buffer_count;   // 1 .. 4
    uint32_t current;        // the buffer written this frame
    uint32_t vertex_count;
    const VertexLayout* layout;
    uint64_t buffers[kVertexBuffers];   // vertex memory of each buffer
    uint32_t buffer_size;
    uint32_t memory_kind;   // kVertex*; any other value: no memory
    uint8_t interleaved;    // 1: stride bytes per vertex, all attributes together
    uint8_t pad[7];
    GpuRangeAddress* bindings[kVertexBuffers];   // each an array with its element count in front
};

// A per-draw override of one attribute's binding.
struct StreamOverride {
    uint64_t attribute;
    GfxCounted* object;   // a buffer object: slot 4 of its class yields its GpuRangeAddress
};

struct Mesh {
    const GfxCountedOps* ops;
    uint32_t lock;   // guards the per-draw arrays and the dirty byte
    uint32_t pad0;
    GpuRangeAddress* per_draw[kVertexBuffers];
    const VertexLayout* layout_override;
    VertexData* data;
    SequentialIndexBuffer* index;   // the default 16-bit index buffer below 65,536 vertices
    uint32_t vertex_count[2];
    uint8_t topology;   // passed to the draw unchanged
    uint8_t pad1[3];
    uint32_t words[2];   // passed to the draw
    uint8_t dirty;
    uint8_t pad2[7];
    uint64_t override_count;
    StreamOverride* overrides;
    uint32_t refs;
};

// A mesh's own count is its last word, not the word after its class.
void gdev_mesh_ref(Mesh* m);
void gdev_mesh_release(Mesh* m);
void gdev_mesh_assign(Mesh** slot, Mesh* m);

// out receives a new mesh with one reference, one buffer of vertex memory of the given kind.
void gdev_mesh_create(Mesh** out, const VertexLayout* layout, uint32_t vertex_count, uint8_t topology, uint32_t kind);

// The record pools meshes and vertex data come from: pages of 256 and 128 records from the game
// heaps, never returned.
struct GfxRecordPool {
    uint32_t lock;
    uint32_t pages;   // pages taken so far
    void* free;       // free records, linked through their first word
    void* first;      // the newest page
    uint32_t record_size;
    uint32_t per_page;
};
extern GfxRecordPool gdev_mesh_pool;
extern GfxRecordPool gdev_vertex_data_pool;

// The bindings of the vertex data's current buffer (layout null: the data's own); overrides may
// be null.
GpuRangeAddress* gtex_build_vertex_stream_bindings(VertexData* data, const VertexLayout* layout,
                                                   const StreamOverride* overrides, uint64_t override_count);
// The same for buffer index `buffer` (the data's current buffer is neither read nor moved).
GpuRangeAddress* gtex_build_vertex_stream_bindings_at(const VertexData* data, uint32_t buffer,
                                                      const VertexLayout* layout, const StreamOverride* overrides,
                                                      uint64_t override_count);
// A zeroed array of n records with its count in front, and its release: every record's pool
// reference (last first), then the array.
GpuRangeAddress* gdev_stream_bindings_new(uint64_t n);
void gdev_stream_bindings_free(GpuRangeAddress* bindings);
uint64_t gdev_stream_bindings_count(const GpuRangeAddress* bindings);
// The vertex memory of the current buffer.
uint64_t gdev_mesh_vertices(const Mesh* mesh);

// ---------------------------------------------------------------------------------------------
// Resource sets

struct ResourceTexture {
    EngineTexture* texture;   // one reference
    uint32_t word;            // the binding word: the texture's current palette index
    uint32_t pad;
};

struct SamplerSetting {
    int32_t group;   // 1 for a new entry
    int32_t variant;
};

// Counted buffer objects: slot 4 gives their {GPU address, size}, slot 6 prepares them for a
// command buffer.
struct ResourceSetStage {
    uint32_t matrix_size;   // bytes of the stage's matrix block (its uniform data)
    uint32_t pad;
    uint8_t* matrix_data;   // the frame arena, the game heaps, or graphics memory once committed
    uint64_t texture_count;
    ResourceTexture textures[32];
    uint64_t image_count;
    EngineTexture* images[32];
    uint64_t sampler_count;
    SamplerSetting samplers[16];
    uint64_t storage_b_count;
    GfxCounted* storage_b[16];
    uint64_t storage_a_count;
    GfxCounted* storage_a[16];
    uint64_t uniform_count;
    GfxCounted* uniforms[16];
};

// What one draw binds besides its vertices, for one program; materials hold one as their
// parameter object.
struct ResourceSet {
    const GfxCountedOps* ops;
    ShaderProgram* program;   // one reference
    uint8_t committed;
    uint8_t reserved;
    uint8_t in_frame_arena;
    uint8_t pad;
    uint32_t refs;
    ResourceSetStage stages[3];
};
constexpr size_t kResourceSetSlot = 4832;   // the pooled sets' slot size
static_assert(sizeof(ResourceSet) <= kResourceSetSlot && offsetof(ResourceSet, refs) == 20);

// A set's own count is the word after its three flag bytes (not the word after its class).
void gdev_set_ref(ResourceSet* s);
void gdev_set_release(ResourceSet* s);
void gdev_set_assign(ResourceSet** slot, ResourceSet* s);

// A resource set's class: slot 3 binds it, slot 4 tells a variant set (1) from the others.
struct ResourceSetOps {
    void (*dtor)(void* self);
    void (*destroy)(void* self);
    void (*slot2)(void* self);
    void (*bind)(ResourceSet* self, NvnCommandBuffer* cmd, ShaderProgram** override_program);
    uint8_t (*is_variant)(ResourceSet* self);
};
static_assert(offsetof(ResourceSetOps, bind) == 3 * 8 && offsetof(ResourceSetOps, is_variant) == 4 * 8);
inline const ResourceSetOps* gdev_set_ops(const ResourceSet* s) { return (const ResourceSetOps*)s->ops; }

extern const ResourceSetOps gdev_resource_set_class;

// Constructs a set for the program: lists sized from its reflections, matrix data from the
// frame's scratch (in_frame_arena) or the game heaps.
void rdr_resource_set_init(ResourceSet* set, ShaderProgram* const* program, bool in_frame_arena);
// Binds the set's matrix blocks, uniform and storage buffers, textures and images for the
// override's program (the set's own when the override holds null).
void rdr_resource_set_bind(ResourceSet* set, NvnCommandBuffer* cmd, ShaderProgram** override_program);
// A new per-frame set for the program with one reference, from the calling thread's cache of the
// resource-set pool; its deleting destructor gives the slot back.
void rdr_resource_set_alloc(ResourceSet** out, ShaderProgram* const* program);
void rdr_resource_set_free(void* set);
uint8_t rdr_resource_set_not_variant(ResourceSet* set);

// The base class's side: the matrix data moved into range allocator B (once; returns true); the
// references a stage holds dropped and its counts set to 0; and the base destructor, which queues
// matrix data in graphics memory on the deferred-free queue, frees the rest unless it lies in the
// frame arena, clears the stages 2, 1, 0 and drops the program.
bool rdr_resource_set_commit(ResourceSet* set);
void rdr_resource_set_stage_clear(ResourceSetStage* stage);
void gtex_pool_release(ResourceSet* set);

// ---------------------------------------------------------------------------------------------
// Materials

struct Material {
    const GfxCountedOps* ops;
    uint32_t refs;
    uint32_t pad;
    ShaderProgram* program;
    ResourceSet* params;
    Mesh* mesh;
    KeyedStateObject* keyed;   // new materials get the keyed state table's first object
    uint8_t state[4][16];
};

// The default keyed state object new materials get (null until the texture set-up fills it).
extern KeyedStateObject* gdev_default_keyed_state;

extern const GfxCountedOps gdev_material_class;

// A material record of the material class, zeroed, from the calling thread's free list, and its
// return there.
Material* gtex_material_take();
void gtex_material_give(Material* material);
// program points to a program handle (may hold null). Stores the program and gives the material a
// new parameter object of the kind the program asks for, releasing the previous one.
void gdev_material_set_program(Material* material, ShaderProgram* const* program);
// Puts a texture resource into texture slot slot of one stage (0 to 2) of a parameter object; a
// slot past the stage's count changes nothing.
void gdev_params_set_resource(ResourceSet* const* params, uint32_t slot, EngineResource* const* resource,
                              uint32_t stage);

// The texture set-up's side of parameter objects: a compact record from the calling thread's free
// list, and the constructor of either kind for a program (a handle that may hold null).
ResourceSet* gtex_params_take();
void gtex_material_params_init(ResourceSet* set, ShaderProgram* const* program);
// The binding word of a texture: its current palette index.
uint32_t gtex_texture_palette_index(const EngineTexture* texture);
