// The loading indicator: while the main game boots, a 192 x 32 part of one texture pulses on the
// screen, drawn by a task of the task table whose opacity rises and falls over 60 frames.
#pragma once

#include "game/foundation/handles.h"

struct TaskSlot;

extern RefHandle loading_texture;
extern TaskSlot* loading_task;

void gutil_loading_indicator_start();
void gutil_loading_indicator_stop();
void gutil_loading_indicator_frame(TaskSlot* slot);
