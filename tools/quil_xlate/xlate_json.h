// A small JSON reader for the translator's request lines: the whole grammar, strings decoded to
// UTF-8, nesting bounded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct JsonMember;

struct JsonValue {
    enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT };
    Kind kind = NUL;
    bool boolean = false;
    double number = 0;
    std::string text;                                        // a string's decoded bytes
    std::vector<JsonValue> items;                            // an array's elements
    std::vector<JsonMember> members;                         // an object's members, in order

    // The first member named key of an object; null when absent or not an object.
    const JsonValue* get(std::string_view key) const;
};

struct JsonMember {
    std::string first;   // the name
    JsonValue second;
};

// The value of a hexadecimal digit (either case), -1 for any other character.
int json_hex_digit(char c);

// Parses the whole text as one value (white space around it allowed). On failure returns false
// and a short reason with the byte offset.
bool json_parse(std::string_view text, JsonValue* out, std::string* err);
