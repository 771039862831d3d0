/*
 * Runs the platform's modal text dialog and leaves its outcome in the service object.
 * gsys_text_entry_run fills the argument record by byte offset, lends the dialog two aligned heap
 * buffers for the length of the call, and turns the returned code into a state, the stored text
 * and at most one callback. The service must be constructed before it is run or destroyed.
 */
#include "game/services/text_entry.h"

#include <cstring>

#include "game/foundation/heaps.h"
#include "game/services/gsys_data.h"
#include "platform_modules/plt.h"

namespace {

constexpr uint64_t kBufferAlign = 4096;
constexpr uint32_t kResultCodeMask = 0x3fffff;
constexpr uint32_t kOverrideMode = 2;
// Offsets in the platform's argument record.
constexpr size_t kArgMode = 0, kArgFixedA = 26, kArgValue = 940, kArgFlagWord = 952, kArgFlagByte = 956,
                 kArgFixedB = 957, kArgWork = 1232, kArgWorkSize = 1240;

// memcpy because the record is a plain byte array with no alignment promise for wider stores.
void put32(uint8_t* r, size_t at, uint32_t v) { memcpy(r + at, &v, 4); }
void put64(uint8_t* r, size_t at, uint64_t v) { memcpy(r + at, &v, 8); }

void service_dtor(GsysTextEntryService* s) {
    for (int i = 2; i >= 0; i--) app_callable_destroy(&s->callables[i]);
}
void nothing(GsysTextEntryService*) {}

const char kEmpty[] = "";

}  // namespace

const GsysTextEntryOps gsys_text_entry_ops = {service_dtor, gsys_callable_set_delete, gsys_service_request_set,
                                              nothing,      nothing,                  nothing};

void gsys_text_entry_construct(GsysTextEntryService* s) {
    s->ops = &gsys_text_entry_ops;
    // Cleared although nothing is stored yet, because service_dtor destroys all three.
    for (AppCallable& c : s->callables) app_callable_clear(&c);
    s->result_state = kTextEntryNone;
    s->request = 0;
    s->text[0] = 0;
}

void gsys_text_entry_run(GsysTextEntryService* s, const TextEntrySettings* t) {
    uint8_t record[kPltTextEntryArgBytes];
    plt_text_entry_arg_init(record, 0);
    record[kArgFixedB] = 1;
    record[kArgFixedA] = 1;
    put32(record, kArgValue, t->value);
    put32(record, kArgFlagWord, t->flag);
    record[kArgFlagByte] = t->flag;
    // Tested before the kind serves as a table index, and also when mode_override makes the table
    // unnecessary.
    if (t->kind > 4) plt_fatal("gsys_text_entry_run: text-entry kind %u is not 0 to 4", t->kind);
    put32(record, kArgMode, t->mode_override == 1 ? kOverrideMode : gsys_data().text_entry_modes[t->kind]);
    if (t->second_text[0]) plt_text_entry_set_second_text(record, t->second_text);
    uint64_t work_size = plt_text_entry_work_size(0);
    void* work = gmem_alloc_aligned(kBufferAlign, work_size);
    put64(record, kArgWork, (uint64_t)(uintptr_t)work);
    put64(record, kArgWorkSize, work_size);
    uint64_t result_size = plt_text_entry_result_size();
    char* result = (char*)gmem_alloc_aligned(kBufferAlign, result_size);
    if (!work || !result) plt_fatal("gsys_text_entry_run: the game heaps have no room for the dialog's buffers");
    result[0] = 0;
    if (t->first_text[0]) plt_text_entry_set_first_text(record, t->first_text);
    PltTextEntryResult out = {(uint64_t)(uintptr_t)result, result_size};
    uint32_t r = plt_text_entry_show(&out, record);
    // Cancellation is matched on the low 22 bits of the code, while success needs the whole code
    // to be 0. Any other code leaves the state and text as they were and calls neither callback.
    if ((r & kResultCodeMask) == kPltTextEntryCancelled) {
        s->result_state = kTextEntryCancelled;
        if (t->on_cancelled.active) app_callable_invoke((AppCallable*)&t->on_cancelled, nullptr);
    } else if (r == 0) {
        s->result_state = kTextEntryEntered;
        // The platform's text may be longer than the field: it is cut to fit, at a character.
        size_t n = strnlen(result, result_size < sizeof s->text ? result_size : sizeof s->text - 1);
        // A non-zero byte at n means the text was cut. If a three-byte UTF-8 character starts at
        // 1030, n begins at 1031 on a continuation byte and steps back to 1030, so the whole
        // character is left out.
        if (result[n])
            while (n > 0 && ((uint8_t)result[n] & 0xc0) == 0x80) n--;
        memcpy(s->text, result, n);
        s->text[n] = 0;
        if (t->on_entered.active) {
            // The callback gets the address of this local pointer, valid during the call alone;
            // the text itself stays in the service until a later run overwrites it.
            const char* text = s->text;
            app_callable_invoke((AppCallable*)&t->on_entered, &text);
        }
    }
    gmem_free(work);
    gmem_free(result);
}

const char* gsys_text_entry_text(const GsysTextEntryService* s) { return s->text; }
const char* gsys_text_entry_empty_text(const GsysTextEntryService*) { return kEmpty; }
void gsys_service_request_set(GsysTextEntryService* s) { s->request = 1; }

void gsys_callable_set_delete(GsysTextEntryService* s) {
    service_dtor(s);
    plt_operator_delete(s);
}
