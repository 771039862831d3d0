// Button-prompt sets: prompt pictures for the player's kind of pad (or the keyboard) served in
// place of the game's own files, from the set folders under "prompts" next to the executable
// that its manifest, prompts/manifest.tsv, lists.
#pragma once

#include <cstddef>

// 1 when a prompt set may be served: QUIL_PROMPTS is not "switch" and the manifest exists.
int prompts_possible();
// The host file that serves the game file rel (leading '/' skipped), chosen once at the first
// query; 1 when the chosen set lists it and the file exists.
int prompts_file(const char* rel, char* out, size_t cap);

enum { PROMPTS_MAX = 32 };
struct PromptEntry {
    char* path;   // relative path of the game file (malloc'd)
    int text;     // 1: served from the shared "text" folder, 0: from the set's folder
};
// The manifest's entries of the set and of "text", in line order, at most max; lines whose path
// would leave its folder are logged with their number and skipped.
int prompts_parse(const char* text, size_t n, const char* set, PromptEntry* out, int max);

// Tests: forget the chosen set; base (with its trailing '/') stands for the executable's folder
// until null restores it.
void prompts_test_reset(const char* base);
