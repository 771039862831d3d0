// The text table: a game file of short texts keyed by a 16-bit identifier, used in place from the
// block the boot loads. {i32 count; count 28-byte entries; the strings}, little-endian; each entry
// names three zero-terminated strings by their offsets in the file and carries two attribute
// bytes. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct TextTableEntry {
    uint16_t id;
    uint8_t unused0[2];
    int32_t string1;   // offsets from the start of the file
    uint8_t unused1[8];
    int32_t string2;
    int32_t string3;
    uint8_t byte_a;
    uint8_t byte_b;
    uint8_t unused2[2];
};
static_assert(sizeof(TextTableEntry) == 28);

// What is wrong with the file, or null when every entry lies in it and each of its strings ends
// inside it.
const char* scr_text_table_problem(const uint8_t* image, size_t size);

// On a checked file: the first entry with the id (null for none or an id outside 0..65535), and a
// string of it copied into dest, cut to whole two-byte characters of the buffer and terminated.
const TextTableEntry* text_table_find(const uint8_t* image, int32_t id);
void text_table_copy(const uint8_t* image, int32_t offset, char* dest, size_t size);
