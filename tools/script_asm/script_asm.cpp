/*
 * Converts between program images and their text form, driven by a dialect that gives the layout,
 * the marker and filler bytes, the text XOR and the command list. Assembling splits each line into
 * words, encodes it onto the code of the latest entry and finally lays out header, entry table and
 * code. Disassembling checks the table, sorts the entries by code offset and decodes the stretches
 * between them. A command is written by name if its header and operands fit the spec, otherwise as
 * numbers or raw bytes. The encoding and decoding helpers mirror each other, so a change to one
 * side needs its match on the other.
 */
#include "tools/script_asm/script_asm.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <map>
#include <sstream>

#include "game/engine_b/p1_commands.h"
#include "game/engine_c/p2_commands.h"
#include "game/program0/p0_commands.h"

namespace {

const ScriptDialect kP0 = [] {
    ScriptDialect d;
    d.name = "p0";
    for (const P0CommandName& c : kP0CommandNames) d.commands.push_back({c.number, c.name, c.operands});
    return d;
}();

// Engine B's: the same entry table, header, text transform and registers as program 0's.
const ScriptDialect kP1 = [] {
    ScriptDialect d;
    d.name = "p1";
    for (const P1CommandName& c : kP1CommandNames) d.commands.push_back({c.number, c.name, c.operands});
    return d;
}();

// Engine C's: the same entry table and text transform; four header bytes after the code.
const ScriptDialect kP2 = [] {
    ScriptDialect d;
    d.name = "p2";
    // command() fills header bytes outside the marker, length and number fields with zeros. A
    // command holding anything else there is disassembled as a bytes line.
    d.operand_start = 8;
    for (const P2CommandName& c : kP2CommandNames) d.commands.push_back({c.number, c.name, c.operands});
    return d;
}();

// Grows the string when the field reaches past its end, so passing s.size() as the position
// appends. 0x1234 in two bytes is stored as 34 12.
void put_le(std::string& s, size_t at, uint64_t v, uint32_t bytes) {
    if (s.size() < at + bytes) s.resize(at + bytes, '\0');
    for (uint32_t i = 0; i < bytes; i++) s[at + i] = (char)(v >> (8 * i));
}

// Has no bounds check of its own; callers make sure that the whole field lies inside the string.
uint64_t get_le(const std::string& s, size_t at, uint32_t bytes) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; i++) v |= (uint64_t)(uint8_t)s[at + i] << (8 * i);
    return v;
}

// Zero means that the kind has no fixed size. operands() and describe() deal with x, s and n
// before they call this, so a zero there marks an unknown kind.
int kind_bytes(char k) {
    switch (k) {
    case 'b': case 'c': case 'q': return 1;
    case 'w': case 'h': case 'r': return 2;
    case 'd': case 'i': case 'R': return 4;
    default: return 0;
    }
}

// Splits a line into words; a quoted string is one word that keeps its quotes.
bool split(const std::string& line, std::vector<std::string>* words, std::string* error) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
            i++;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            // A backslash takes the next character with it, so \" does not close the string. The
            // step of two can pass the end of the line, hence the >= below.
            size_t j = i + 1;
            while (j < line.size() && line[j] != '"') j += line[j] == '\\' ? 2 : 1;
            if (j >= line.size()) return *error = "a string has no closing quote", false;
            words->push_back(line.substr(i, j + 1 - i));
            i = j + 1;
        } else {
            size_t j = i;
            while (j < line.size() && !strchr(" \t\r,#\"", line[j])) j++;
            words->push_back(line.substr(i, j - i));
            i = j;
        }
    }
    return true;
}

bool unquote(const std::string& w, std::string* out, std::string* error) {
    if (w.size() < 2 || w.front() != '"' || w.back() != '"') return *error = "expected a quoted string, not " + w, false;
    // Walks the characters between the quotes and appends to *out, so callers pass an empty
    // string.
    for (size_t i = 1; i + 1 < w.size(); i++) {
        if (w[i] != '\\') {
            *out += w[i];
            continue;
        }
        if (++i + 1 >= w.size()) return *error = "a string ends in a backslash", false;
        switch (w[i]) {
        case '"': case '\\': *out += w[i]; break;
        case 'n': *out += '\n'; break;
        case 'x': {
            // i stands on the x, and both digits must come before the closing quote. In "\x41" the
            // word has 6 characters and i is 2, so i + 3 = 5 just fits.
            if (i + 3 > w.size() - 1) return *error = "\\x needs two hex digits", false;
            const std::string hex = w.substr(i + 1, 2);
            char* end;
            const long v = strtol(hex.c_str(), &end, 16);
            if (*end) return *error = "\\x needs two hex digits", false;
            *out += (char)v;
            i += 2;
            break;
        }
        default: return *error = std::string("unknown escape \\") + w[i], false;
        }
    }
    return true;
}

// Base 0 lets strtoll read 0x10 as 16, but also 010 as 8. errno catches values too big for 64
// bits, and *v is set only when the whole word is a number within lo..hi.
bool number(const std::string& w, int64_t lo, int64_t hi, int64_t* v, std::string* error) {
    if (w.empty()) return *error = "expected a number", false;
    errno = 0;
    char* end;
    const long long n = strtoll(w.c_str(), &end, 0);
    if (*end || errno) return *error = "expected a number, not " + w, false;
    if (n < lo || n > hi) return *error = w + " is out of range", false;
    *v = n;
    return true;
}

// Takes one or two digits, so 7 and 07 are the same byte.
bool hex_byte(const std::string& w, std::string* out, std::string* error) {
    char* end;
    const long v = strtol(w.c_str(), &end, 16);
    if (w.empty() || w.size() > 2 || *end || v < 0) return *error = "expected a hex byte, not " + w, false;
    *out += (char)v;
    return true;
}

// XOR with the same byte undoes itself, so this one function both encodes and decodes.
std::string transform(const ScriptDialect& d, const std::string& text) {
    std::string s = text;
    for (char& c : s) c = (char)((uint8_t)c ^ d.text_xor);
    return s;
}

// The operand bytes of one command from its words.
bool operands(const ScriptDialect& d, const ScriptCommandSpec& c, const std::vector<std::string>& w, std::string* out,
              std::string* error) {
    // Word 0 is the command's name, so the operands start at 1.
    size_t at = 1;
    for (size_t k = 0; k < c.operands.size(); k++) {
        const char kind = c.operands[k];
        // Takes all the words that remain, possibly none, so kinds listed after an x are not
        // reached.
        if (kind == 'x') {
            for (; at < w.size(); at++)
                if (!hex_byte(w[at], out, error)) return false;
            break;
        }
        if (at >= w.size()) return *error = c.name + " takes " + std::to_string(c.operands.size()) + " operands", false;
        const std::string& word = w[at++];
        if (kind == 's' || kind == 'n') {
            std::string text;
            if (!unquote(word, &text, error)) return false;
            if (kind == 's') {
                if (text.find('\0') != std::string::npos) return *error = "a zero-ended text holds a zero byte", false;
                *out += transform(d, text) + '\0';
            } else {
                // The count has to fit the single byte that precedes the text. That byte is stored
                // without the transform, and describe reads it that way.
                if (text.size() > 255) return *error = "a counted text is longer than 255 bytes", false;
                *out += (char)text.size() + transform(d, text);
            }
            continue;
        }
        const int bytes = kind_bytes(kind);
        if (!bytes) return *error = c.name + " has an unknown operand kind " + kind, false;
        int64_t v;
        // q, r and R accept either a register name or a plain number. With a register_first of
        // 100, r3 is stored as 103; a number without the r is stored as written.
        const bool reg = kind == 'q' || kind == 'r' || kind == 'R';
        if (reg && word.size() >= 2 && word[0] == 'r' && isdigit((unsigned char)word[1])) {
            if (!number(word.substr(1), 0, d.register_count - 1, &v, error)) return false;
            v += d.register_first;
        } else {
            const bool is_signed = kind == 'c' || kind == 'h' || kind == 'i' || kind == 'r' || kind == 'R';
            // The number of values the field can hold. Two bytes give 65536, so an h takes -32768
            // to 32767 and a w takes 0 to 65535.
            const int64_t span = (int64_t)1 << (8 * bytes);
            if (!number(word, is_signed ? -span / 2 : 0, is_signed ? span / 2 - 1 : span - 1, &v, error)) return false;
        }
        put_le(*out, out->size(), (uint64_t)v, (uint32_t)bytes);
    }
    // Words left over after the last kind are an error and not ignored.
    if (at < w.size()) return *error = c.name + " has too many operands", false;
    return true;
}

bool command(const ScriptDialect& d, uint64_t num, const std::string& ops, std::string* code, std::string* error) {
    // The stored length counts the header as well: with operand_start 8 and three operand bytes it
    // is 11. code_text relies on this to step to the next command.
    const size_t length = d.operand_start + ops.size();
    if (length >= ((uint64_t)1 << (8 * d.length_bytes))) return *error = "the command is too long", false;
    // Starts from zeros so that header bytes outside the three fields have a fixed value, which
    // code_text compares against.
    std::string c(d.operand_start, '\0');
    c[0] = (char)d.marker;
    put_le(c, d.length_at, length, d.length_bytes);
    put_le(c, d.number_at, num, d.number_bytes);
    *code += c + ops;
    return true;
}

bool line(const ScriptDialect& d, const std::vector<std::string>& w, std::string* code, std::string* error) {
    const std::string& op = w[0];
    if (op[0] == '"') {
        std::string text;
        if (!unquote(op, &text, error)) return false;
        if (w.size() > 1) return *error = "text stands alone on its line", false;
        // code_text ends a text run at a filler or marker byte, so such a byte inside text would
        // be read back as a fill or a command. It can be written with a bytes line instead.
        for (char c : text)
            if ((uint8_t)(c ^ d.text_xor) == d.filler || (uint8_t)(c ^ d.text_xor) == d.marker)
                return *error = "the text holds a byte that would be stored as a filler or command byte", false;
        *code += transform(d, text);
        return true;
    }
    if (op == "fill") {
        int64_t n;
        if (w.size() != 2 || !number(w[1], 0, 1 << 20, &n, error)) return *error = "fill takes a count", false;
        code->append((size_t)n, (char)d.filler);
        return true;
    }
    if (op == "bytes") {
        for (size_t i = 1; i < w.size(); i++)
            if (!hex_byte(w[i], code, error)) return false;
        return true;
    }
    if (op == "cmd") {
        // The raw form: a command number and operand bytes in hex. code_text writes it for a
        // command that has no name or whose operands do not match its spec.
        int64_t n;
        if (w.size() < 2 || !number(w[1], 0, ((int64_t)1 << (8 * d.number_bytes)) - 1, &n, error)) return false;
        std::string ops;
        for (size_t i = 2; i < w.size(); i++)
            if (!hex_byte(w[i], &ops, error)) return false;
        return command(d, (uint64_t)n, ops, code, error);
    }
    for (const ScriptCommandSpec& c : d.commands)
        if (c.name == op) {
            // The operands are gathered apart and joined to the code only when complete, so a bad
            // one leaves no half command behind.
            std::string ops;
            return operands(d, c, w, &ops, error) && command(d, c.number, ops, code, error);
        }
    return *error = "unknown command " + op, false;
}

std::string hex(uint8_t b) {
    static const char* const kDigits = "0123456789abcdef";
    return std::string{kDigits[b >> 4], kDigits[b & 15]};
}

// The reverse of unquote. Bytes outside printable ASCII become \x with exactly two digits, so a
// letter or digit that follows is not taken as part of the escape.
std::string quote(const std::string& s) {
    std::string q = "\"";
    for (char ch : s) {
        const uint8_t c = (uint8_t)ch;
        if (c == '"' || c == '\\') q += std::string{'\\', ch};
        else if (c == '\n') q += "\\n";
        else if (c >= 0x20 && c < 0x7f) q += ch;
        else q += "\\x" + hex(c);
    }
    return q + "\"";
}

// The operands of a command by its spec, or false when they do not fill the command exactly.
bool describe(const ScriptDialect& d, const ScriptCommandSpec& c, const std::string& ops, std::string* out) {
    // The line is built in s and added to *out only at the end, so after a false the caller can
    // write the command in another form.
    size_t at = 0;
    std::string s = c.name;
    for (char kind : c.operands) {
        if (kind == 'x') {
            for (; at < ops.size(); at++) s += " " + hex((uint8_t)ops[at]);
            break;
        }
        if (kind == 's') {
            const size_t end = ops.find('\0', at);
            const std::string t = transform(d, ops.substr(at, end - at));
            // Without an ending zero the text would run out of the command. A zero that appears
            // only after decoding is refused too, because operands() would not accept it back.
            if (end == std::string::npos || t.find('\0') != std::string::npos) return false;
            s += " " + quote(t);
            at = end + 1;
            continue;
        }
        if (kind == 'n') {
            // The count byte must be there, and the bytes it promises must fit in the rest of the
            // operands.
            if (at >= ops.size() || at + 1 + (uint8_t)ops[at] > ops.size()) return false;
            s += " " + quote(transform(d, ops.substr(at + 1, (uint8_t)ops[at])));
            at += 1 + (uint8_t)ops[at];
            continue;
        }
        const int bytes = kind_bytes(kind);
        if (!bytes || at + bytes > ops.size()) return false;
        const uint64_t u = get_le(ops, at, (uint32_t)bytes);
        at += bytes;
        int64_t v = (int64_t)u;
        const bool is_signed = kind == 'c' || kind == 'h' || kind == 'i' || kind == 'r' || kind == 'R';
        // Sign extension by hand: the two bytes FB FF read as 65531, the top bit is set, and
        // subtracting 65536 gives -5.
        if (is_signed && bytes < 8 && (u >> (8 * bytes - 1)) & 1) v -= (int64_t)1 << (8 * bytes);
        const bool reg = kind == 'q' || kind == 'r' || kind == 'R';
        // Values inside the register range are printed as names counted from register_first, the
        // reverse of what operands() does; others stay plain numbers.
        if (reg && v >= d.register_first && v < d.register_first + d.register_count)
            s += " r" + std::to_string(v - d.register_first);
        else
            s += " " + std::to_string(v);
    }
    if (at != ops.size()) return false;
    *out += "  " + s + "\n";
    return true;
}

void bytes_line(const std::string& b, std::string* out) {
    for (size_t i = 0; i < b.size(); i += 16) {
        std::string l = "  bytes";
        for (size_t k = i; k < b.size() && k < i + 16; k++) l += " " + hex((uint8_t)b[k]);
        *out += l + "\n";
    }
}

// One stretch of code, from..to of the image.
void code_text(const ScriptDialect& d, const std::string& img, size_t from, size_t to, std::string* out) {
    // emplace keeps the first spec when two share a number. The pointers lead into d.commands,
    // which must stay unchanged during the call.
    std::map<uint64_t, const ScriptCommandSpec*> by_number;
    for (const ScriptCommandSpec& c : d.commands) by_number.emplace(c.number, &c);
    size_t p = from;
    while (p < to) {
        const uint8_t b = (uint8_t)img[p];
        if (b == d.filler) {
            size_t q = p;
            while (q < to && (uint8_t)img[q] == d.filler) q++;
            *out += "  fill " + std::to_string(q - p) + "\n";
            p = q;
            continue;
        }
        if (b != d.marker) {
            // Anything that is neither filler nor marker is text, up to the next such byte.
            size_t q = p;
            while (q < to && (uint8_t)img[q] != d.filler && (uint8_t)img[q] != d.marker) q++;
            *out += "  " + quote(transform(d, img.substr(p, q - p))) + "\n";
            p = q;
            continue;
        }
        // The number of bytes that must be present before the fields can be read: the operand
        // start, or the end of the length or number field if that lies further on.
        const size_t head = std::max<size_t>(d.operand_start, std::max(d.length_at + d.length_bytes, d.number_at + d.number_bytes));
        // If the length field itself is cut off, zero is used, and the test below then treats the
        // command as one that does not fit.
        const uint64_t length = p + d.length_at + d.length_bytes <= to ? get_le(img, p + d.length_at, d.length_bytes) : 0;
        // Comparing with to - p, not adding to p, keeps a huge length from overflowing. Demanding
        // at least operand_start keeps the subtraction for ops from wrapping.
        if (p + head > to || length < d.operand_start || length > to - p) {
            // A command that does not fit: its bytes up to the next marker as they stand.
            size_t q = p + 1;
            while (q < to && (uint8_t)img[q] != d.marker) q++;
            bytes_line(img.substr(p, q - p), out);
            p = q;
            continue;
        }
        const uint64_t num = get_le(img, p + d.number_at, d.number_bytes);
        const std::string ops = img.substr(p + d.operand_start, length - d.operand_start);
        const auto it = by_number.find(num);
        // The header is rebuilt from length and number and compared with the bytes in the image.
        // Any other value in the remaining header bytes makes plain false, since neither a name
        // nor cmd could carry it.
        std::string probe = img.substr(p, d.operand_start);
        std::string rebuilt;
        std::string ignored;
        // Named only when the name gives back the same header bytes.
        const bool plain = command(d, num, ops, &rebuilt, &ignored) && rebuilt.compare(0, d.operand_start, probe) == 0;
        // Three forms are tried in turn: the name with its operands, cmd with hex operands, and
        // finally the whole command as bytes.
        if (!(plain && it != by_number.end() && describe(d, *it->second, ops, out))) {
            if (plain) {
                std::string l = "  cmd " + std::to_string(num);
                for (char c : ops) l += " " + hex((uint8_t)c);
                *out += l + "\n";
            } else {
                bytes_line(img.substr(p, length), out);
            }
        }
        p += length;
    }
}

}  // namespace

const ScriptDialect& script_dialect_p0() { return kP0; }

const ScriptDialect& script_dialect_p1() { return kP1; }

const ScriptDialect& script_dialect_p2() { return kP2; }

const ScriptDialect* script_dialect_find(const std::string& name) {
    if (name == kP0.name) return &kP0;
    if (name == kP1.name) return &kP1;
    if (name == kP2.name) return &kP2;
    return nullptr;
}

bool script_assemble(const ScriptDialect& d, const std::string& text, std::string* image, std::string* error) {
    struct Entry {
        int64_t number;
        std::string code;
    };
    std::vector<Entry> entries;
    std::string lead;   // bytes before the first entry's code
    int64_t header = 0;
    std::istringstream in(text);
    std::string l;
    for (int n = 1; std::getline(in, l); n++) {
        std::vector<std::string> w;
        std::string e;
        bool ok = split(l, &w, &e);
        if (ok && !w.empty()) {
            if (w[0] == "header") {
                // The limits let a 32-bit value be written signed or unsigned: -1 and 4294967295
                // store the same four bytes.
                ok = w.size() == 2 && number(w[1], INT32_MIN, UINT32_MAX, &header, &e);
                if (!ok && e.empty()) e = "header takes one number";
            } else if (w[0] == "entry") {
                int64_t num;
                ok = w.size() == 2 && number(w[1], INT32_MIN, UINT32_MAX, &num, &e);
                if (ok) entries.push_back({num, {}});
                else if (e.empty()) e = "entry takes one number";
            } else {
                // Code lines belong to the latest entry line; those before the first entry are
                // collected in lead.
                ok = line(d, w, entries.empty() ? &lead : &entries.back().code, &e);
            }
        }
        if (!ok) return *error = "line " + std::to_string(n) + ": " + e, false;
    }
    const size_t table_end = d.table_offset + (size_t)d.entry_size * entries.size();
    // Covers the count field even when there are no entries, so the smallest image still passes
    // the disassembler's size check.
    std::string img(std::max<size_t>(table_end, d.count_offset + 4), '\0');
    put_le(img, 0, (uint64_t)header, 4);
    put_le(img, d.count_offset, entries.size(), 4);
    img.resize(std::max(img.size(), table_end), '\0');
    img += lead;
    for (size_t i = 0; i < entries.size(); i++) {
        const size_t rec = d.table_offset + d.entry_size * i;
        put_le(img, rec + d.entry_number_at, (uint64_t)entries[i].number, 4);
        // The entry's code starts at the current end of the image, so the offset has to be stored
        // before the code is appended.
        put_le(img, rec + d.entry_code_at, img.size(), 4);
        img += entries[i].code;
    }
    *image = img;
    return true;
}

bool script_disassemble(const ScriptDialect& d, const std::string& img, std::string* text, std::string* error) {
    if (img.size() < (size_t)d.count_offset + 4) return *error = "the image is shorter than its header", false;
    const int64_t count = (int32_t)get_le(img, d.count_offset, 4);
    // The sum is done in 64 bits so that a large count cannot wrap round and pass. A count with
    // its top bit set has become negative above.
    if (count < 0 || d.table_offset + (uint64_t)count * d.entry_size > img.size())
        return *error = "the entry table (" + std::to_string(count) + " entries) does not fit the image", false;
    const size_t table_end = d.table_offset + (size_t)count * d.entry_size;
    struct Entry {
        uint32_t number, code;
    };
    std::vector<Entry> entries;
    for (int64_t i = 0; i < count; i++) {
        const size_t rec = d.table_offset + d.entry_size * (size_t)i;
        const Entry e{(uint32_t)get_le(img, rec + d.entry_number_at, 4), (uint32_t)get_le(img, rec + d.entry_code_at, 4)};
        // An offset equal to the image size is allowed: that entry simply has no code.
        if (e.code < table_end || e.code > img.size())
            return *error = "entry " + std::to_string(e.number) + "'s code offset " + std::to_string(e.code) +
                            " lies outside the code", false;
        entries.push_back(e);
    }
    // The end of an entry's code is taken from the next higher offset, which needs this order.
    // Entries with equal offsets keep their table order, and all but the last of them come out
    // empty. Assembling the text again writes the table in this sorted order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.code < b.code; });
    std::string out = "# " + d.name + " script program\n";
    // A zero is left out because script_assemble starts from zero when no header line is given.
    if (const uint32_t h = (uint32_t)get_le(img, 0, 4)) out += "header " + std::to_string(h) + "\n";
    // Bytes between the table and the first entry's code are written before any entry line, which
    // is where the assembler gathers lead.
    code_text(d, img, table_end, entries.empty() ? img.size() : entries[0].code, &out);
    for (size_t i = 0; i < entries.size(); i++) {
        out += "entry " + std::to_string(entries[i].number) + "\n";
        const size_t end = i + 1 < entries.size() ? entries[i + 1].code : img.size();
        code_text(d, img, entries[i].code, end, &out);
    }
    *text = out;
    return true;
}
