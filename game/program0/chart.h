// The scene chart that the play screen opens over itself: the nodes of one chapter's chart file
// (checked whole: at most 1,024 nodes of at most 65 ids, all inside the file; chapters 1..9),
// which flags and the running scene show, the current scene's pulse, the pointer with its edge
// scrolling and the two zoom levels. Drawn by program 0's late hook while its display switch is
// on. Main thread only.
#pragma once

#include <cstdint>

#include "game/foundation/handles.h"

constexpr int32_t kChartNodes = 1024;
constexpr int32_t kChartIds = 65;
constexpr int32_t kChartHead = 28;
constexpr int32_t kChartNodeHead = 32;

struct SceneChartNode {
    uint16_t id;
    uint16_t depth;
    int32_t x, y, width, height;
    int32_t src[4];
    uint16_t flag;
    uint16_t count_a, count_b;
    uint16_t kind;   // list B: 0 any id, 1 all ids
    uint16_t spare;
    int32_t ids[kChartIds];
    int32_t pulse;
    int32_t pulse_from, pulse_to;
    uint16_t pulse_frames, pulse_step;
    int16_t shown;
    uint16_t on_screen;
};

struct SceneChart {
    uint8_t tag[4];
    int32_t node_count;
    uint8_t header_rest[12];
    uint8_t load_state;   // 0 idle, 1 and 2 waiting, 3 load now
    uint8_t spare_a;
    uint8_t display;
    uint8_t spare_b;
    uint8_t* file;
    uint32_t file_size;
    RefHandle texture;
    int16_t chapter;      // -1: none
    int16_t loaded;
    int32_t focus_x;
    int32_t file_value;
    int32_t extent_y, extent_x;
    int32_t zoom;         // percent
    int16_t pointer_x, pointer_y;
    SceneChartNode nodes[kChartNodes];
    int32_t scroll_x, scroll_y;
    int32_t zoom_from, zoom_to;
    int16_t zoom_step, zoom_frames;
};

extern SceneChart mode_chart;

// Why a chart file is refused, or null when it is sound (a file whose tag is not the node tag
// holds no nodes and is sound when it has its 20 header bytes).
const char* mode_chart_file_fault(const uint8_t* data, uint32_t size);
void mode_chart_evaluate();
bool mode_chart_node_is_current(const SceneChartNode* node);
void mode_chart_pulse_update();
void mode_chart_draw_node(SceneChartNode* node, int32_t base_x, int32_t base_y);
