/*
 * Stores the pad records and clears chosen buttons from one, leaving its sticks untouched.
 */
#include "game/gfx/pad_records.h"

namespace {

PadRecord g_pads[kPadRecords];

}  // namespace

PadRecord* pad_records = g_pads;

PadRecord* pad_record_clear_bits(PadRecord* r, uint64_t mask) {
    r->held &= ~mask;
    r->pressed &= ~mask;
    r->released &= ~mask;
    r->repeat &= ~mask;
    return r;
}
