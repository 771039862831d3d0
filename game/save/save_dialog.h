// The save-slot dialog's drawing: one whole frame on the save job's own renderer context, with a
// title bar and four slot rows (the list view) or two buttons (the confirmation view), a pulsing
// highlight over the current choice, in panels of two styles.
#pragma once

#include <cstdint>

#include "game/save/save_slots.h"
#include "game/services/save_job.h"

// The highlight pulse's phase, advanced by 0.05 per drawn frame.
extern float gsys_select_cursor_phase;

// One panel at depth 1.0 into the current renderer context: style 1 banded (edges fading from the
// frame colour), any other a fill with an outline in the frame colour.
void gsys_dialog_panel_draw(uint32_t style, uint32_t fill, uint32_t frame, float x, float y, float w, float h);

// The highlight colour of the next frame: the frame colour with its alpha scaled by |sin| of the
// advanced phase, times one half.
uint32_t gsys_select_highlight(uint32_t frame_colour);

// The dialog's frame up to its end: set-up, camera and the view's panels.
void gsys_slot_select_record(SaveJob* job, const SaveSlotTable* table);
// One frame: recorded, submitted and the next one begun.
void gsys_slot_select_draw(SaveJob* job, const SaveSlotTable* table);
