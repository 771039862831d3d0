// The text-entry service: shows the platform's text-entry dialog from a settings record, keeps
// the entered text and whether the player confirmed or cancelled, and calls the matching callback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/foundation/app_callable.h"

struct GsysTextEntryService;

struct GsysTextEntryOps {
    void (*dtor)(GsysTextEntryService* self);
    void (*destroy)(GsysTextEntryService* self);
    void (*request_set)(GsysTextEntryService* self);
    void (*frame)(GsysTextEntryService* self);   // slot 3, once per frame
    void (*slot4)(GsysTextEntryService* self);
    void (*slot5)(GsysTextEntryService* self);
};

enum : uint32_t { kTextEntryNone = 0, kTextEntryEntered = 2, kTextEntryCancelled = 3 };
constexpr uint32_t kTextEntryTextBytes = 1032;

struct GsysTextEntryService {
    const GsysTextEntryOps* ops;
    AppCallable callables[3];
    uint32_t result_state;
    uint8_t request;
    char text[kTextEntryTextBytes];
};

struct TextEntrySettings {
    uint32_t kind;   // 0 to 4
    uint32_t value;
    char first_text[1024];    // the text the field starts with
    char second_text[640];    // the guide text
    uint8_t flag;
    AppCallable on_entered;     // called with the address of a const char* to the entered text
    AppCallable on_cancelled;
    uint32_t mode_override;   // 1: platform mode 2
};

extern const GsysTextEntryOps gsys_text_entry_ops;

void gsys_text_entry_construct(GsysTextEntryService* s);
// Blocks until the dialog closes.
void gsys_text_entry_run(GsysTextEntryService* s, const TextEntrySettings* settings);
const char* gsys_text_entry_text(const GsysTextEntryService* s);
const char* gsys_text_entry_empty_text(const GsysTextEntryService* s);
void gsys_service_request_set(GsysTextEntryService* s);
// Destroys the three callables, last first, then frees the object.
void gsys_callable_set_delete(GsysTextEntryService* s);
