// The parts' static records.
#include "game/engine_b/parts/records.h"

#include "game/engine_b/engine_b.h"

// Defines the one shared instance of each parts table; static storage starts zeroed, so counts and
// states begin at 0.
BWidgetTable engb_widget_table;
BLayerSet engb_layer_set;
BPanelTable engb_panel_table;
BObjectStore engb_object_store;
BSpriteList engb_sprite_list;
BBoxSet engb_box_set;
BChartView engb_chart_view;
BNumberTable engb_number_table;
BLabelTable engb_label_table;
uint8_t engb_fx_pause_flag;
