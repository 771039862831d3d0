// Small resource and text routines shared by the screens and engines: textures from image files in
// memory, whole files from the package file system, the compressed container, and Shift-JIS text
// to 16-bit code units.
#pragma once

#include <cstdint>

#include "game/foundation/gfx_object.h"
#include "game/foundation/handles.h"
#include "game/packages/zrcmp.h"

struct PkgLoader;

constexpr uint32_t kZrcmpNotContainer = 0xffffffffu;

enum : uint32_t { kSjisEnded = 0, kSjisFull = 1, kSjisInvalid = 2 };

// A texture from an image file of size bytes through the texture system (the handle null when none
// can be made).
void handle_texture_from_memory(RefHandle* out, void* context, uint32_t kind, const void* label, const void* data,
                                uint64_t size, uint32_t flag);
// The whole file through the loader's size query, a read and its wait; null when empty or
// missing, when no read could start or when the read failed or came up short.
void* pkg_load_file_alloc(PkgLoader* loader, const char* path);
uint32_t zrcmp_pack(const void* source, void** container, uint32_t size, uint32_t ignored);
// packed_size: the container's bytes at source (0: its header decides).
uint32_t zrcmp_unpack(const void* source, void** output, uint32_t capacity, uint32_t packed_size);
bool zrcmp_is_container(const void* p);
uint32_t zrcmp_decoded_size(const ZrcmpContext* context);
// Writes one unit per character (no terminator); the status says why it stopped.
uint32_t pkg_text_sjis_to_u16(uint16_t* out, uint32_t capacity, const char* text);
// Game text to the text drawer's encoding (UTF-8): at most capacity characters, converted through a
// temporary buffer from the game heaps, into at most capacity bytes with the terminator; a
// character that does not fit whole is left out with everything after it.
void pkg_text_convert_u16(const char* text, uint32_t capacity, char* out);
AppZero16 gutil_query_false(void* object);

