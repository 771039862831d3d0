/*
 * Parses JSON text into a tree of JsonValue by recursive descent and looks up object members in
 * it. json_parse runs a Parser over the whole text; value picks the kind from the first byte and
 * calls itself for array items and member values. The parsing methods share one cursor, at, which
 * each leaves just behind what it has read. A failure returns false through all callers, and the
 * message recorded first is the one reported.
 */
#include "tools/quil_xlate/xlate_json.h"

#include <cstdlib>

namespace {

// The outermost value has depth 0, so a number inside 64 nested arrays is at depth 64 and still
// passes, while one inside 65 is refused. This bounds the recursion and with it the stack that
// input can use.
constexpr int kMaxDepth = 64;

struct Parser {
    std::string_view s;
    size_t at = 0;
    std::string err;

    // Returns false so that callers can write return fail(...). The first message is kept, with
    // the cursor's byte offset at that moment.
    bool fail(const char* what) {
        if (err.empty()) err = std::string(what) + " at byte " + std::to_string(at);
        return false;
    }
    void ws() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) at++;
    }
    bool literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        // substr shortens at the end of the text, so a cut-off word such as "tru" compares
        // unequal. What follows the word is left to the caller: "truex" fails there.
        if (s.substr(at, n) != word) return fail("unknown literal");
        at += n;
        return true;
    }
    bool hex4(unsigned* out) {
        if (at + 4 > s.size()) return fail("short \\u escape");
        unsigned v = 0;
        for (int i = 0; i < 4; i++) {
            int d = json_hex_digit(s[at + i]);
            if (d < 0) return fail("bad \\u escape");
            v = v * 16 + (unsigned)d;
        }
        at += 4;
        *out = v;
        return true;
    }
    // Example: 0xe9 takes the two-byte form, 0xc0 | 3 and 0x80 | 0x29, giving c3 a9. Surrogates
    // must not arrive here; string joins or refuses them first.
    static void put_utf8(std::string& o, unsigned c) {
        if (c < 0x80) {
            o += (char)c;
        } else if (c < 0x800) {
            o += (char)(0xc0 | (c >> 6));
            o += (char)(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            o += (char)(0xe0 | (c >> 12));
            o += (char)(0x80 | ((c >> 6) & 0x3f));
            o += (char)(0x80 | (c & 0x3f));
        } else {
            o += (char)(0xf0 | (c >> 18));
            o += (char)(0x80 | ((c >> 12) & 0x3f));
            o += (char)(0x80 | ((c >> 6) & 0x3f));
            o += (char)(0x80 | (c & 0x3f));
        }
    }
    bool string(std::string* o) {
        at++;   // the opening quote
        for (;;) {
            if (at >= s.size()) return fail("unterminated string");
            unsigned char c = (unsigned char)s[at];
            if (c == '"') {
                at++;
                return true;
            }
            if (c < 0x20) return fail("control character in a string");
            if (c != '\\') {
                *o += (char)c;
                at++;
                continue;
            }
            if (++at >= s.size()) return fail("unterminated escape");
            char e = s[at++];
            switch (e) {
            case '"': *o += '"'; break;
            case '\\': *o += '\\'; break;
            case '/': *o += '/'; break;
            case 'b': *o += '\b'; break;
            case 'f': *o += '\f'; break;
            case 'n': *o += '\n'; break;
            case 'r': *o += '\r'; break;
            case 't': *o += '\t'; break;
            case 'u': {
                unsigned u = 0;
                if (!hex4(&u)) return false;
                if (u >= 0xdc00 && u <= 0xdfff) return fail("lone low surrogate");
                if (u >= 0xd800 && u <= 0xdbff) {
                    unsigned lo = 0;
                    if (s.substr(at, 2) != "\\u") return fail("lone high surrogate");
                    at += 2;
                    if (!hex4(&lo)) return false;
                    if (lo < 0xdc00 || lo > 0xdfff) return fail("lone high surrogate");
                    u = 0x10000 + ((u - 0xd800) << 10) + (lo - 0xdc00);
                }
                put_utf8(*o, u);
                break;
            }
            default: return fail("unknown escape");
            }
        }
    }
    // Checks the JSON grammar before strtod sees the text, because strtod also takes forms JSON
    // forbids, such as hexadecimal, "inf" or a leading plus. The slice is copied because strtod
    // needs a terminated string.
    bool number(double* o) {
        size_t start = at;
        if (at < s.size() && s[at] == '-') at++;
        if (at >= s.size() || s[at] < '0' || s[at] > '9') return fail("bad number");
        // A leading zero ends the integer part: for "012" the number is 0 and the caller then
        // fails on the "1".
        if (s[at] == '0') {
            at++;
        } else {
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') at++;
        }
        if (at < s.size() && s[at] == '.') {
            at++;
            if (at >= s.size() || s[at] < '0' || s[at] > '9') return fail("bad fraction");
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') at++;
        }
        if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
            at++;
            if (at < s.size() && (s[at] == '+' || s[at] == '-')) at++;
            if (at >= s.size() || s[at] < '0' || s[at] > '9') return fail("bad exponent");
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') at++;
        }
        *o = strtod(std::string(s.substr(start, at - start)).c_str(), nullptr);
        return true;
    }
    // Expects v freshly constructed, since members and items are appended and false leaves the
    // boolean at its default. Leading white space is skipped here, trailing white space by the
    // caller.
    bool value(JsonValue* v, int depth) {
        if (depth > kMaxDepth) return fail("nesting too deep");
        ws();
        if (at >= s.size()) return fail("value expected");
        switch (s[at]) {
        case '{': {
            v->kind = JsonValue::OBJECT;
            at++;
            ws();
            if (at < s.size() && s[at] == '}') {
                at++;
                return true;
            }
            for (;;) {
                ws();
                // Also reached after a comma, so a trailing comma as in {"a":1,} fails here.
                if (at >= s.size() || s[at] != '"') return fail("member name expected");
                JsonMember m;
                if (!string(&m.first)) return false;
                ws();
                if (at >= s.size() || s[at] != ':') return fail("':' expected");
                at++;
                if (!value(&m.second, depth + 1)) return false;
                // Duplicate names are all kept, in text order.
                v->members.push_back(std::move(m));
                ws();
                if (at < s.size() && s[at] == ',') {
                    at++;
                    continue;
                }
                if (at < s.size() && s[at] == '}') {
                    at++;
                    return true;
                }
                return fail("',' or '}' expected");
            }
        }
        case '[': {
            v->kind = JsonValue::ARRAY;
            at++;
            ws();
            if (at < s.size() && s[at] == ']') {
                at++;
                return true;
            }
            for (;;) {
                JsonValue item;
                if (!value(&item, depth + 1)) return false;
                v->items.push_back(std::move(item));
                ws();
                if (at < s.size() && s[at] == ',') {
                    at++;
                    continue;
                }
                if (at < s.size() && s[at] == ']') {
                    at++;
                    return true;
                }
                return fail("',' or ']' expected");
            }
        }
        case '"': v->kind = JsonValue::STRING; return string(&v->text);
        case 't': v->kind = JsonValue::BOOL, v->boolean = true; return literal("true");
        case 'f': v->kind = JsonValue::BOOL; return literal("false");
        case 'n': v->kind = JsonValue::NUL; return literal("null");
        // Any other byte lands here too, including a stray ']' after a comma, and number refuses
        // it.
        default: v->kind = JsonValue::NUMBER; return number(&v->number);
        }
    }
};

}  // namespace

int json_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Null for a missing key and for a value that is not an object, so a caller need not test the kind
// first. Among duplicates the first wins. The pointer refers into this value's members and lasts
// only while they are unchanged.
const JsonValue* JsonValue::get(std::string_view key) const {
    if (kind != OBJECT) return nullptr;
    for (const auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

// Clears out first, so nothing from an earlier parse remains; after a failure it may hold the part
// read so far. err may be null and is written only on failure.
bool json_parse(std::string_view text, JsonValue* out, std::string* err) {
    Parser p;
    p.s = text;
    *out = JsonValue{};
    bool ok = p.value(out, 0);
    if (ok) {
        p.ws();
        // One value must fill the text; only white space may follow it.
        if (p.at != text.size()) ok = p.fail("text after the value");
    }
    if (!ok && err) *err = p.err;
    return ok;
}
