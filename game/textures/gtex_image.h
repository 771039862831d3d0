// Texture files in memory: the factory that picks a reader by the first bytes, and the three
// readers (DDS, uncompressed TGA, the engine's QWPLTEX1 container). Each decodes a file into a
// pixel buffer (and a palette for index formats) and describes the result in its fields for the
// texture system. Files come from packages and mods, so every reader is given the file's byte
// count and refuses a file too short for its header or for the texel data the header describes.
#pragma once

#include <cstddef>
#include <cstdint>

// Engine format codes: bits 20 and up give the bits per pixel, the low bits the kind.
enum GtexFormat : uint32_t {
    GTEX_FORMAT_I4 = 0x400001,
    GTEX_FORMAT_I8 = 0x800001,
    GTEX_FORMAT_BC1 = 0x400002,
    GTEX_FORMAT_BC2 = 0x800002,
    GTEX_FORMAT_BC3 = 0x800003,
    GTEX_FORMAT_BLOCK16_6 = 0x800006,
    GTEX_FORMAT_BLOCK16_7 = 0x800007,
    GTEX_FORMAT_RGBA8 = 0x2000001,
    GTEX_FORMAT_NONE = 0xFFFFFFFF,
};

// An output-buffer allocation callback: called with a byte count, returns the memory (null: none).
struct GtexImageAllocFn {
    void* (*call)(void* context, uint32_t& size);
    void* context;
};

struct GtexImage;
struct GtexImageOps {
    void (*dtor)(GtexImage* self);
    void (*destroy)(GtexImage* self);   // destructor, then plt_operator_delete
    uint32_t (*type_tag)(const GtexImage* self);
    bool (*decode)(GtexImage* self, void** pixels, void** palette, bool in_place);
    const void* (*parameter_block)(const GtexImage* self);
};

struct GtexImage {
    const GtexImageOps* ops;
    const char* class_name;
    const char* texture_name;   // handed on as the texture's name; may be null
    const uint8_t* file_data;   // not owned
    uint16_t width, height;
    uint32_t stored_size;   // a container's data size field; 0 for the other classes
    uint8_t aux;
    uint8_t bits_per_pixel;
    uint16_t palette_count;   // 32-bit entries, 0 = no palette
    uint16_t row_pitch;
    uint8_t flags;
    uint8_t pad0;
    uint32_t format;       // GtexFormat
    uint32_t data_size;    // all levels and layers; 0: width x height x bits_per_pixel / 8
    uint8_t mip_count;     // 0 and 1: one level
    uint8_t layer_count;   // 0 and 1: one layer
    uint8_t pad1[2];
    uint32_t data_offset;   // first texel inside the pixel buffer
    GtexImageAllocFn alloc_fn;
    uint64_t file_size;   // bytes readable at file_data
};

constexpr uint32_t kQwplHeaderSize = 128;
constexpr uint32_t kQwplParameterBlock = 72;

// The container's 128-byte header (the version-101 layout once read).
struct QwplTexHeader {
    char magic[8];
    uint8_t unread0[8];
    uint32_t version;
    uint32_t format;
    uint16_t width;
    uint16_t unread1;
    uint16_t height;
    uint8_t unread2[3];
    uint8_t aux;
    uint16_t palette_entries;   // 255 means 256
    uint8_t flags;
    uint8_t mip_count;
    uint8_t compressed;   // non-zero: the data is a compressed container
    uint8_t layer_count;
    uint16_t row_pitch;
    uint16_t unread3;
    uint32_t data_size;
    uint32_t unread4;
    uint32_t data_offset;   // every version except 101
    uint8_t parameters[kQwplParameterBlock];
};
static_assert(sizeof(QwplTexHeader) == kQwplHeaderSize && offsetof(QwplTexHeader, version) == 16 &&
              offsetof(QwplTexHeader, aux) == 33 && offsetof(QwplTexHeader, row_pitch) == 40 &&
              offsetof(QwplTexHeader, data_size) == 44 && offsetof(QwplTexHeader, data_offset) == 52 &&
              offsetof(QwplTexHeader, parameters) == 56);

struct GtexQwplImage {
    GtexImage base;
    QwplTexHeader header;
};

extern const GtexImageOps gtex_tga_class;
extern const GtexImageOps gtex_dds_class;
extern const GtexImageOps gtex_qwpl_class;

// A new image of the class the first bytes name, or null (nothing allocated) when they match none.
// size: the bytes readable at data.
GtexImage* texture_create_from_file(const void* data, uint64_t size, const char* name);

// Fills an image object of a class in place (what the factory does after allocating it).
void gtex_image_init(GtexImage* image, const GtexImageOps* ops, const void* data, uint64_t size, const char* name);

// Shortcuts through the class table.
inline bool gtex_image_decode(GtexImage* image, void** pixels, void** palette, bool in_place) {
    return image->ops->decode(image, pixels, palette, in_place);
}
inline void gtex_image_delete(GtexImage* image) { image->ops->destroy(image); }

// An output buffer by the allocation rule: the image's callback when set, else 128-aligned from
// the game heaps.
// Inside one of the CPU-visible graphics memory pools (pool A's CPU range, pool B's storage).
bool gtex_in_cpu_pool(const void* p);

// Null when the count exceeds 32 bits.
void* gtex_image_buffer(GtexImage* image, uint64_t size);

// The byte count of a DDS mip chain: (width, height, mips as the header gives them, block bytes
// for compressed formats or 0, bits per pixel for uncompressed ones).
uint64_t gtex_dds_chain_size(uint32_t width, uint32_t height, uint32_t mips, uint32_t block, uint32_t bpp);
