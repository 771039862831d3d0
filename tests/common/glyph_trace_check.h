// Reading a glyph trace (game/textures/glyph_trace.h) and judging each of its frames as a player
// would. What a player reads are the glyphs' ink and the words of the pictures drawn (the fixture's
// list of what its pictures show, fixture-cells.txt); what marks an item are the pictures' marks
// (cursors, pointers, brackets, frames, highlights, key icons, wait markers, indicators). The judge
// is in glyph_trace/:
// - trace.h: the reader of the trace and of the list, and the report;
// - scene.h: one frame as a player reads it (its letters, marks and frames' lines);
// - pictures.h: every quad in named pieces and inside its picture, a picture's words and key
//   icons whole in the part drawn, a number's digits together;
// - text.h: letters inside the screen and their box, off the frames' lines, not on each other
//   nor drawn twice over themselves, no further apart than their font allows, even inside a word,
//   every blank of a text shown, no placeholder;
// - covers.h: what a cover hides, no letter under a box or fill drawn over it nor cut by the edge
//   of an opaque picture drawn over it, nothing over a window that belongs to no box inside it,
//   no key row of the screen left under a popup that takes the keys;
// - marks.h: no mark on another item's letters, nor off its own, nor hiding letters, nor its
//   opaque texels on any letter; a bracket beside the ink it holds and on its row alone, a cursor
//   or bracket inside its item's box; no indicator over another's, no wait marker over another's;
//   no mark across a frame's line nor on one, nor cut by the screen's edge, no menu's cursor
//   where no entry is drawn; each key icon with its word beside it on its line, nearer its own
//   key than the next, the keys of a row level;
// - popup_keys.h: a popup's row of keys under or over its box between the box's sides;
// - waits.h: no still screen without what names what to do, no title whose prompt stands alone;
// - blinks.h: no text or empty list row that vanishes and comes back at its place within half a
//   second while the screen stands;
// - check.h: the checker, which runs them all on every frame.
#pragma once

#include "tests/common/glyph_trace/check.h"
