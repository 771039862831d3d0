// Input scripts and recordings: timed button presses and stick positions, one event per line,
// in 60 Hz ticks of game time or, after an at sign, in milliseconds of world time. A recording is
// written in the same format and plays back as a script. A line naming END ends the run at its
// time, or once the script's last event on the same clock has passed when that is later: the run
// ends at the next presented frame as a timed run ends (its --shot picture, its statistics, exit 0).
#pragma once

#include <cstdint>
#include <cstdio>

struct ScriptEv {
    uint64_t at;      // start: a tick, or world microseconds
    uint64_t hold;    // duration in the same unit
    int bit;          // button bit 0..15; -1 for a stick
    int stick;        // 0 a button, 1 the left stick, 2 the right stick
    int end;          // 1 the run's end (END): neither a button nor a stick
    int timed;        // 1 world time, 0 ticks
    int32_t x, y;     // stick position
    int logged;       // logged as firing
    char text[48];    // as logged: the button name or "LSTICK x y"
};

// Reads a script: the lines' events in file order into a malloc'd array (free() it); bad lines
// are logged with their number and skipped. 0 (and nothing kept) when the array cannot grow.
int script_parse(FILE* f, ScriptEv** events, int* count);

// Writes every press and stick position still open (the current tick counted) and flushes the
// recording; runs at process exit once a recording is open.
void rec_flush_all();
