// Assembler and disassembler of script program images: an entry table, then each entry's code, a
// byte string of filler bytes, commands [marker][length][number][operands] and text bytes stored
// transformed. What differs between the engines' byte codes is a dialect: the entry table's
// layout, the command header's fields, the text transform, the register operands and the names,
// numbers and operand lists of the commands.
//
// The text form, one item a line ('#' starts a comment outside quotes):
//   header N                  the image's first word (0 when absent)
//   entry N                   starts entry N; the lines below are its code
//   "text"                    text bytes; escapes \" \\ \n \xHH
//   fill N                    N filler bytes
//   bytes HH HH ...           bytes stored as they stand
//   NAME OPERANDS...          a command of the dialect by name
//   cmd N [HH ...]            a command by number with its operand bytes
// Numbers are decimal or 0x hexadecimal and may be negative; a register operand is r0, r1, ...
// Operand kinds, one letter each in a command's operand list:
//   b u8   c s8   w u16   h s16   d u32   i s32
//   q u8, r s16, R s32 that may name a register
//   s text stored transformed, ended by a zero byte      n a byte count, then that many text bytes
//   x the rest of the command as raw bytes (last only)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ScriptCommandSpec {
    uint16_t number;
    std::string name;
    std::string operands;
};

struct ScriptDialect {
    std::string name;
    // The entry table: entry_count (signed 32-bit) at count_offset, records of entry_size bytes
    // from table_offset, each with the entry's number and its code offset from the image's start.
    uint32_t count_offset = 4, table_offset = 8, entry_size = 8, entry_number_at = 0, entry_code_at = 4;
    // A command: the marker byte, then its length (from the marker, length_bytes wide) at
    // length_at, its number (number_bytes wide, little-endian) at number_at, operands from
    // operand_start.
    uint8_t filler = 0x00, marker = 0xFF;
    uint32_t length_at = 1, length_bytes = 1, number_at = 2, number_bytes = 2, operand_start = 4;
    uint8_t text_xor = 0xFF;   // a text byte is stored as byte ^ text_xor
    int32_t register_first = 201, register_count = 4;
    std::vector<ScriptCommandSpec> commands;
};

// Program 0's dialect: its commands' names, numbers and operands come from its data record's table.
const ScriptDialect& script_dialect_p0();
// Engine B's (program 1's) dialect: its commands from the names its data record binds.
const ScriptDialect& script_dialect_p1();
// Engine C's (program 2's) dialect: four header bytes between the code and the operands.
const ScriptDialect& script_dialect_p2();
// A dialect by name ("p0", "p1", "p2"), or null.
const ScriptDialect* script_dialect_find(const std::string& name);

// Text form to image; false with a message naming the line on an error.
bool script_assemble(const ScriptDialect& d, const std::string& text, std::string* image, std::string* error);
// Image to text form, which assembles to the same image when the code offsets rise in table order
// and the first one follows the table; false with a message when the table does not fit.
bool script_disassemble(const ScriptDialect& d, const std::string& image, std::string* text, std::string* error);
