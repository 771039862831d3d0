// The embedded values of program 0's later screens: our own file names, texts, tables and
// colours, laid out to match tools/fixture_data's drawing of the screens' pictures.
#include "game/program0/p0_screens_data.h"

#include "game/program0/p0_data.h"

const P0ScreensData p0_screens_embedded = {
    "p0/collection.bin",
    "p0/collection_bg.tex",
    "p0/album%04d.tex",
    {"F i n d ", "N o . "},
    {"0 ", "1 ", "2 ", "3 ", "4 ", "5 ", "6 ", "7 ", "8 ", "9 "},
    {"? ? ? ", "N o t   y e t   f o u n d "},
    "p0/scenarios.bin",
    {"p0/scenario0.tex", "p0/scenario1.tex", "p0/scenario2.tex", "p0/scenario3.tex", "p0/scenario4.tex",
     "p0/scenario5.tex", "p0/scenario6.tex", "p0/scenario7.tex", "p0/scenario8.tex"},
    "p0/scenario_atlas.tex",
    {"E x t r a s ", "S c e n e s ", 0, 900, 999, 0, 0, 8, 0, 0, 0, 0, 0, nullptr, nullptr},
    {"N e w   s c e n e s ", "o p e n   f o r   r e p l a y . "},   // the box is as wide as the second
    0x2020,
    "s c e n a r i o ",
    {{40, 60}, {40, 100}, {40, 140}, {40, 200}},
    // The button page's values are the play screen's eight inputs (Y, minus, the stick's four
    // directions, L, R), each stepped by its button (the directions by the pad's arrows): Y, minus,
    // L and R in the left column, the stick's in the right.
    {{-160, -60}, {-160, -30}, {40, -60}, {40, -30}, {40, 0}, {40, 30}, {-160, 0}, {-160, 30}},
    {8, 11, 12, 13, 14, 15, 2, 3},
    {7, 8, 0, 1, 4, 9, 5, 10},   // as the boot gives them
    {"S a v e ", "L o a d ", "D e l e t e ", "A l b u m ", "M a p ", "S k i p ", "P a u s e ", "L o g ",
     "H i d e ", "F a s t ", "S k i p   a l l "},   // the actions' names, as the play screen's
    // The notice of the minus key: it writes the settings to the system data and comes back.
    {"S a v e   t h e   s e t t i n g s . ", "B ,   A :   s a v e "},
    {128, 110, 40, 128},
    {128, 128, 128, 128},   // the notice in full colour, as the save list's
    "p0/music_atlas.tex",
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25},
    {{0, 0, 24, 24},   {24, 0, 48, 24},  {48, 0, 72, 24},  {72, 0, 96, 24},  {0, 24, 16, 40},
     {16, 24, 32, 40}, {32, 24, 48, 40}, {48, 24, 64, 40}, {0, 40, 56, 72}, {56, 40, 112, 72},
     {0, 92, 56, 124}, {56, 92, 112, 124}, {0, 72, 16, 88}, {16, 72, 48, 92}, {48, 72, 80, 92}},
    // The tunes' names, which a locked row hides, and the list's lines: how each tune is found
    // (the unlock rules: a grade or a chapter read, a share of all the story read), which a locked
    // row shows; each short enough to end left of the room's question over the list.
    {"O p e n i n g ", "H a r b o u r ", "M a r k e t ", "L i g h t ", "T i d e ",
     "S t o r m ", "C a l m ", "N i g h t ", "D a w n ", "R o a d ",
     "H i l l ", "R i v e r ", "F o r e s t ", "C a v e ", "T o w e r ",
     "G a t e ", "S n o w ", "R a i n ", "W i n d ", "S u n ",
     "M o o n ", "S t a r ", "H o m e ", "E n d ", "C r e d i t s "},
    {"s t a r t ", "g r a d e   B ", "g r a d e   A ", "g r a d e   S ", "a l l   r e a d ",
     "g r a d e   B ", "g r a d e   A ", "g r a d e   S ", "a l l   r e a d ", "g r a d e   B ",
     "g r a d e   A ", "g r a d e   S ", "a l l   r e a d ", "g r a d e   B ", "g r a d e   A ",
     "g r a d e   S ", "a l l   r e a d ", "7 0   % ", "7 0   % ", "7 5   % ",
     "8 0   % ", "8 5   % ", "9 0   % ", "9 5   % ", "1 0 0   % "},
    {"o n e ",   "t w o ",    "t h r e e ", "f o u r ",  "f i v e ",  "s i x ",   "s e v e n ",
     "e i g h t ", "n i n e ", "t e n ",    "e l e v e n ", "t w e l v e ", "1 3 ", "1 4 ", "1 5 ",
     "1 6 ", "1 7 ", "1 8 ", "1 9 ", "2 0 ", "2 1 ", "2 2 ", "2 3 ", "2 4 ", "2 5 ", "- - "},
    "? ? ? ",
    ": ",
    "L e a v e ? ",
    {{128, 128, 128, 128}, {90, 90, 100, 128}, {128, 100, 40, 128}},
    {{1, 0, 0, 3001, "H a r b o u r   n i g h t "},
     {5001, 0, 0, 3002, "T h e   m a r k e t "},
     {5002, 1, 0, 3003, "L i g h t h o u s e "},
     {5003, 1, 0, 3004, "T h e   s t o r m "},
     {5004, 2, 0, 3005, "C a l m   w a t e r "},
     {5005, 2, 0, 3006, "N i g h t   w a t c h "},
     {5006, 3, 0, 3007, "T h e   r o a d "},
     {5007, 3, 0, 3008, "O n   t h e   h i l l "},
     {5008, 4, 0, 3009, "B y   t h e   r i v e r "},
     {5009, 4, 0, 3010, "F o r e s t   p a t h "},
     {5010, 5, 0, 3011, "T h e   c a v e "},
     {5011, 5, 0, 3012, "T h e   t o w e r "},
     {5012, 6, 0, 3013, "A t   t h e   g a t e "},
     {5013, 6, 0, 3014, "S n o w "},
     {5014, 0, 0, 3015, "R a i n "},
     {5015, 1, 0, 3016, "W i n d "},
     {5016, 2, 0, 3017, "H o m e "},
     {5017, 3, 0, 3018, "T h e   e n d "}},
    {"p0/replay_bg.tex", "p0/replay_atlas.tex"},
    {{0, 0, 48, 48},    {48, 0, 96, 48},    {96, 0, 144, 48},   {144, 0, 192, 48}, {192, 0, 240, 48},
     {240, 0, 296, 118}, {296, 0, 352, 118}, {352, 0, 408, 48},  {408, 0, 464, 48}, {480, 0, 512, 631},
     {464, 0, 472, 112}},
    // The rows' panels, 93 pixels high: the labels' letters (y 202 + 130 i) and the new marks
    // (207 + 130 i) stand in their middle.
    {{0, 640, 240, 733}, {240, 640, 480, 733}},
    {"S p r i n g ", "S u m m e r ", "A u t u m n ", "W i n t e r ", "D a y ", "N i g h t ", "E x t r a "},
    "L o c k e d ",
    0x80808080u,
    "p0/chart.tex",
    {"p0/chart1.bin", "p0/chart2.bin", "p0/chart3.bin", "p0/chart4.bin", "p0/chart5.bin", "p0/chart6.bin",
     "p0/chart7.bin", "p0/chart8.bin", "p0/chart9.bin"},
    {{'C', 'H', 'R', 'T'}, {'C', 'H', 'R', 'F'}},
    {{0, 0}, {2401, 2402}, {2403, 2404}, {2405, 2406}, {2407, 2408}, {2409, 2410}, {2411, 2412}, {2413, 2414},
     {2415, 2416}, {2417, 2418}},
    {{53202, 1100, 53203}, {53301, 1101, 53302}, {53401, 1102, 53402}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
     {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {128, 128, 128, 0, 128, 128, 128, 0, 112, 112, 128, 0, 112, 112, 128, 0},
    {"stream/movie/m02_short.webm", "stream/movie/m03_scene.mp4", "stream/movie/m05_harbour.webm"},
    {"p0/tunes_panel.tex", "p0/tunes_panel_alt.tex"},
    "p0/tunes.tex",
    {"D a w n ", "H a r b o u r ", "M a r k e t ", "S t o r m ", "N i g h t ", "H o m e "},
    {"F i r s t   l i g h t \no v e r   t h e   w a t e r . ", "G u l l s   a n d   r o p e s . ",
     "V o i c e s \na n d   b a r r o w s \nf r o m   t h e   s q u a r e . ", "W i n d   a n d   r a i n . ",
     "T h e   l a n t e r n \na n d   t h e   d a r k . ", "T h e   w a y   b a c k . "},
    {20, 24, 48, 64, 20, 24, 48, 64, 8, 10, 24, 64, 8, 10, 24, 64},   // a veil: the list shows through
    {72, 72, 80, 128},
    {"\x81\xa9\x81\xa8:   c h o o s e ", "A :   s t a r t ", "X :   m e n u ", "Z L :   a l b u m "},
    "A ,   B :   c l o s e ",
    {"\x81\xaa\x81\xab:   c h o o s e ", "\x81\xa9\x81\xa8:   p a g e ", "A :   p l a y ", "B :   b a c k "},
    {"A :   p l a y ,   p a u s e ", "B :   s t o p ,   b a c k ", "+ :   m o d e ", "X :   m a r k ",
     "\x81\x7c:   a l l ", "\x81\xaa\x81\xab\x81\xa9\x81\xa8:   c h o o s e "},
    {{"L ,   R :   s k i p ", "L :   s k i p ", "R :   s k i p "},
     {"L ,   R :   a g a i n ", "L :   a g a i n ", "R :   a g a i n "},
     {"L ,   R :   s t o p ", "L :   s t o p ", "R :   s t o p "}},
    {"\x81\xaa\x81\xab:   s c r o l l ", "B :   b a c k "},
};

const P0ScreensData& p0_screens() {
    const P0ScreensData* s = p0_data().screens;
    return s ? *s : p0_screens_embedded;
}
