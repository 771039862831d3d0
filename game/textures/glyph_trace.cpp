// The glyph trace's writer (game/textures/glyph_trace.h).
#include "game/textures/glyph_trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/textures/gtex_font.h"
#include "game/util/resource.h"
#include "platform_modules/plt.h"
#include "runtime/present/present.h"

// Writes a text trace of what frames draw. Texts, boxes and layouts nest on stacks, and glyphs,
// sprites, rectangles and lines become records tagged with ids open at that moment. A record names
// its draw by the vertices' address; glyph_trace_submitted numbers those addresses, and
// glyph_trace_frame_end matches the two, writes the records in draw order and clears the frame's
// state. T and B lines go out at once, ahead of the records that refer to them. All state sits in
// one shared object, and begin and end calls have to pair on skipped frames too.
bool glyph_trace_enabled;

namespace {

// A glyph queued (index >= 0) or a blank stepped over (index -1, at pen, y) while glyphs wait in
// the queue: both are written in their order when the queue is drawn.
struct Pending {
    int32_t index;
    uint32_t cp;
    float ink_x0, ink_x1, pen, advance;
    uint32_t text, box, line;
    float y, size;
};

// A record of the frame that a draw carries: written at the frame's end with the draw's layer,
// or not at all when the draw was not submitted. A blank has no draw of its own: it takes the
// layer of the first glyph of its group (the queue hand-over it came with).
struct Record {
    std::string head, tail;   // the line is head + " " + layer + " " + tail
    // Null until the draw is known. It is compared by address with the keys of layers and is not
    // read through.
    const void* draw;
    // 0 for a record that came with no hand-over; if it has no draw either, it is written at layer
    // 0.
    uint32_t group;
    const void* waits = nullptr;   // an effect text's vertices, until the draw that submits them
};

struct Renderer {
    const GlyphRenderer* r;
    std::vector<Pending> queued;
    std::vector<std::pair<size_t, int32_t>> flushed;   // the last hand-over's glyph records and pages
    uint32_t call = 0;           // the layout call open on it
    std::string text;            // that call's text
    int32_t call_glyphs = 0;
};

struct Trace {
    FILE* f = nullptr;
    bool started = false;
    uint32_t step = 1;
    uint64_t frame = 0;
    int32_t w = -1, h = -1;
    uint32_t next_id = 1, calls = 0, groups = 0;
    std::vector<uint32_t> texts, boxes, layouts;
    std::vector<Renderer> renderers;
    std::vector<std::pair<const void*, std::vector<GlyphTraceScope>>> kept;
    std::vector<Record> records;
    std::unordered_map<const void*, int32_t> layers;   // the frame's submitted draws, in order
    std::unordered_map<const void*, std::string> files;   // textures by the file they were made from
    std::mutex lock;   // the quads' hand-over and the submission may come from other threads
};

Trace& T() {
    static Trace t;
    return t;
}

// This frame is written.
bool writing() { return T().f && T().frame % T().step == 0; }

// Adds a renderer at first sight. The reference holds until another one is added, since the vector
// may then move its elements.
Renderer& renderer(const GlyphRenderer* r) {
    for (Renderer& x : T().renderers)
        if (x.r == r) return x;
    T().renderers.push_back({});
    T().renderers.back().r = r;
    return T().renderers.back();
}

uint32_t text_now() { return T().texts.empty() ? 0 : T().texts.back(); }
uint32_t box_now() { return T().boxes.empty() ? 0 : T().boxes.back(); }
uint32_t layout_now() { return T().layouts.empty() ? 0 : T().layouts.back(); }
// The layout a glyph placed now belongs to: the layout scope, else the text, else the call.
uint32_t line_now(uint32_t call) {
    if (const uint32_t l = layout_now()) return l;
    if (const uint32_t t = text_now()) return t;
    return call;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    // The unsigned type keeps bytes from 0x80 up out of the control range, so UTF-8 passes
    // unchanged. A tab becomes \x09, and escaping a newline keeps the record on one line.
    for (unsigned char c : s) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char b[8];
            snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

uint32_t text_line(const char* source, const std::string& text) {
    const uint32_t id = T().next_id++;
    if (T().f) fprintf(T().f, "T %u %s %s\n", id, source, quoted(text).c_str());
    return id;
}

// Nests a scope of the kind: inside an open one it is part of it.
void open_scope(std::vector<uint32_t>& scopes, uint32_t id) { scopes.push_back(scopes.empty() ? id : scopes.back()); }

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
    char b[512];
    va_list ap;
    va_start(ap, f);
    vsnprintf(b, sizeof b, f, ap);
    va_end(ap);
    return b;
}

// Call it with the lock held; it must not take the lock itself, as std::mutex is not recursive.
void blank_record(const Pending& p, uint32_t group) {
    T().records.push_back({"K", format("%u %u %u %.2f %.2f %.2f %.2f %u", p.line, p.text, p.box, p.pen, p.y, p.size,
                                       p.advance, p.cp),
                           nullptr, group});
}

// Writes the frame's records that its submitted draws carry, in the order of their layers.
void write_records() {
    Trace& t = T();
    // Two passes are needed because a blank can stand before its group's first glyph in the
    // records, and its layer is known only once a glyph of the group has been matched to a
    // submitted draw.
    std::unordered_map<uint32_t, int32_t> group_layer;
    std::vector<std::pair<int32_t, size_t>> order;
    for (size_t i = 0; i < t.records.size(); i++) {
        const Record& r = t.records[i];
        if (!r.draw) continue;
        const auto l = t.layers.find(r.draw);
        if (l == t.layers.end()) continue;
        order.push_back({l->second, i});
        if (r.group && !group_layer.count(r.group)) group_layer[r.group] = l->second;
    }
    for (size_t i = 0; i < t.records.size(); i++) {
        const Record& r = t.records[i];
        if (r.draw || r.waits) continue;   // an effect text never drawn
        const auto g = group_layer.find(r.group);
        if (r.group && g == group_layer.end()) continue;   // its glyphs were not drawn
        order.push_back({r.group ? g->second : 0, i});
    }
    // Records of one layer keep the order in which they were made: layers 2, 0 and 2 for records
    // 0, 1 and 2 come out as records 1, 0, 2.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    for (const auto& o : order) {
        const Record& r = t.records[o.second];
        fprintf(t.f, "%s %d %s\n", r.head.c_str(), o.first, r.tail.c_str());
    }
}

}   // namespace

// The code holds a character's UTF-8 bytes packed with the first byte highest, so its size tells
// the length. 0xC3A9 has two bytes: 0xC3 & 0x1F is 3, shifted by 6 gives 192, and 0xA9 & 0x3F adds
// 41, which makes 233, or U+00E9.
uint32_t glyph_trace_code_point(uint64_t code) {
    if (code < 0x80) return (uint32_t)code;
    if (code < 0x10000) return (uint32_t)((code >> 8 & 0x1F) << 6 | (code & 0x3F));
    if (code < 0x1000000) return (uint32_t)((code >> 16 & 0x0F) << 12 | (code >> 8 & 0x3F) << 6 | (code & 0x3F));
    return (uint32_t)((code >> 24 & 0x07) << 18 | (code >> 16 & 0x3F) << 12 | (code >> 8 & 0x3F) << 6 | (code & 0x3F));
}

void glyph_trace_start() {
    Trace& t = T();
    if (t.started) return;
    // Set before the path is read, so a start that finds no path or cannot open the file is not
    // tried again.
    t.started = true;
    const char* path = plt_setting("QUIL_GLYPH_TRACE");
    if (!path || !*path) return;
    t.f = fopen(path, "w");
    if (!t.f) {
        plt_log("glyph trace: cannot write %s: %s", path, strerror(errno));
        return;
    }
    const char* step = plt_setting("QUIL_GLYPH_TRACE_STEP");
    const long n = step ? strtol(step, nullptr, 10) : 1;
    // Text without a number gives 0 from strtol and so falls back to 1, as does a value outside 1
    // to 1000.
    t.step = n >= 1 && n <= 1000 ? (uint32_t)n : 1;
    fprintf(t.f, "# quil glyph trace 2, every %u frames\n", t.step);
    glyph_trace_enabled = true;
}

void glyph_trace_frame_end(int32_t width, int32_t height) {
    if (!glyph_trace_enabled) return;
    Trace& t = T();
    const std::lock_guard<std::mutex> g(t.lock);
    if (writing()) {
        // The stored size starts at -1, so the first written frame gets an S line; later ones get
        // it when the size has changed.
        if (width != t.w || height != t.h) {
            t.w = width, t.h = height;
            fprintf(t.f, "S %d %d\n", width, height);
        }
        write_records();
        fprintf(t.f, "F %llu %llu\n", (unsigned long long)t.frame, (unsigned long long)frame_step_ticks());
        // Flushed so that finished frames reach the file even if the program ends abruptly.
        fflush(t.f);
    }
    // Cleared on skipped frames as well, since a draw's address can come up again in a later
    // frame. The flushed lists hold positions in records, so they have to be emptied with it.
    t.records.clear();
    t.layers.clear();
    for (Renderer& r : t.renderers) r.flushed.clear();
    t.frame++;
}

void glyph_trace_box_begin(const char* kind, float x, float y, float w, float h) {
    if (!glyph_trace_enabled) return;
    const uint32_t id = T().next_id++;
    if (writing()) fprintf(T().f, "B %u %s %.2f %.2f %.2f %.2f\n", id, kind, x, y, x + w, y + h);
    // Pushed on skipped frames too, which keeps begin and end paired. For boxes the innermost open
    // one counts, while nested texts take the id of the outer one.
    T().boxes.push_back(id);
}

void glyph_trace_box_end() {
    if (glyph_trace_enabled && !T().boxes.empty()) T().boxes.pop_back();
}

void glyph_trace_text_begin(const char* source, const char* utf8) {
    if (!glyph_trace_enabled) return;
    // A text drawn inside another (a message's characters through the string draw) is part of it.
    if (const uint32_t outer = text_now()) {
        T().texts.push_back(outer);
        return;
    }
    T().texts.push_back(writing() ? text_line(source, utf8 ? utf8 : "") : T().next_id++);
}

void glyph_trace_text_begin_sjis(const char* source, const char* text, int32_t count) {
    if (!glyph_trace_enabled) return;
    char out[1024] = {};
    // The conversion is done when a T line will be written; otherwise out stays empty and the text
    // still gets its scope. strnlen keeps the read within count and stops at an earlier zero.
    if (writing() && !text_now() && text && count > 0) {
        const std::string bytes(text, strnlen(text, (size_t)count));
        pkg_text_convert_u16(bytes.c_str(), sizeof out, out);
    }
    glyph_trace_text_begin(source, out);
}

void glyph_trace_text_end() {
    if (glyph_trace_enabled && !T().texts.empty()) T().texts.pop_back();
}

void glyph_trace_layout_begin() {
    if (glyph_trace_enabled) open_scope(T().layouts, T().next_id++);
}

void glyph_trace_layout_end() {
    if (glyph_trace_enabled && !T().layouts.empty()) T().layouts.pop_back();
}

GlyphTraceScope glyph_trace_scope() {
    if (!glyph_trace_enabled) return {};
    return {text_now(), box_now(), layout_now()};
}

// Pushes all three ids, zeros included, so a captured scope without a text hides one that is open
// now. glyph_trace_unuse pops all three again, so the two calls must pair.
void glyph_trace_use(const GlyphTraceScope& scope) {
    if (!glyph_trace_enabled) return;
    T().texts.push_back(scope.text);
    T().boxes.push_back(scope.box);
    T().layouts.push_back(scope.layout);
}

void glyph_trace_unuse() {
    if (!glyph_trace_enabled) return;
    if (!T().texts.empty()) T().texts.pop_back();
    if (!T().boxes.empty()) T().boxes.pop_back();
    if (!T().layouts.empty()) T().layouts.pop_back();
}

namespace {

std::vector<GlyphTraceScope>& kept_of(const void* queue) {
    for (auto& k : T().kept)
        if (k.first == queue) return k.second;
    T().kept.push_back({queue, {}});
    return T().kept.back().second;
}

}   // namespace

void glyph_trace_keep(const void* queue, int32_t index) {
    if (!glyph_trace_enabled || index < 0) return;
    std::vector<GlyphTraceScope>& k = kept_of(queue);
    // Slots passed over by the growth hold empty scopes, and an index used again overwrites its
    // earlier scope.
    if ((size_t)index >= k.size()) k.resize((size_t)index + 1);
    k[(size_t)index] = glyph_trace_scope();
}

GlyphTraceScope glyph_trace_kept(const void* queue, int32_t index) {
    if (!glyph_trace_enabled || index < 0) return {};
    const std::vector<GlyphTraceScope>& k = kept_of(queue);
    return (size_t)index < k.size() ? k[(size_t)index] : GlyphTraceScope{};
}

void glyph_trace_call_begin(const GlyphRenderer* r, const char* text) {
    if (!glyph_trace_enabled) return;
    Renderer& x = renderer(r);
    x.call = ++T().calls;
    x.call_glyphs = 0;
    x.text = text ? text : "";
}

void glyph_trace_call_end(const GlyphRenderer* r) {
    if (!glyph_trace_enabled) return;
    Renderer& x = renderer(r);
    // A call of more than one glyph outside any text is a text of its own.
    if (x.call_glyphs > 1 && !text_now() && writing()) {
        const uint32_t id = text_line("call", x.text);
        // Glyphs handed over earlier in the call are already records, so the new id reaches those
        // still queued.
        for (Pending& p : x.queued)
            if (!p.text && p.line == x.call) p.text = id;
    }
}

void glyph_trace_queued(const GlyphRenderer* r, int32_t index, uint64_t code, float ink_x0, float ink_x1, float pen,
                        float advance) {
    if (!glyph_trace_enabled) return;
    Renderer& x = renderer(r);
    // Blanks are not counted, so a single letter with a space after it does not become a text of
    // its own.
    x.call_glyphs++;
    x.queued.push_back({index, glyph_trace_code_point(code), ink_x0, ink_x1, pen, advance, text_now(), box_now(),
                        line_now(x.call), r->pen_y, 0});
}

// Has to run while r->queue still holds the quads, as their corners and pages are read here. The
// pending entries are dropped at the end even when nothing was drawn, so they cannot mix with the
// next hand-over.
void glyph_trace_flushed(const GlyphRenderer* r, bool drawn) {
    if (!glyph_trace_enabled) return;
    Trace& t = T();
    const std::lock_guard<std::mutex> g(t.lock);
    Renderer& x = renderer(r);
    x.flushed.clear();
    if (drawn && writing() && !x.queued.empty()) {
        const uint32_t group = ++t.groups;
        // The top byte is alpha and the rest is the tint: 0x80FF0000 gives 128 and a trailing
        // 0xFF0000. A white tint is left out of the line.
        const uint32_t alpha = r->colour >> 24, tint = r->colour & 0xFFFFFF;
        const std::string tinted = tint != 0xFFFFFF ? format(" 0x%06X", tint) : std::string();
        for (const Pending& p : x.queued) {
            if (p.index < 0) {
                blank_record(p, group);
                continue;
            }
            if (p.index >= r->queue_count) continue;
            const GlyphQuad& q = r->queue[p.index];
            x.flushed.push_back({t.records.size(), q.page});
            t.records.push_back({"G",
                                 format("%u %u %u %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %u %u", p.line,
                                        p.text, p.box, q.x0, q.y0, q.x1, q.y1, p.ink_x0, p.ink_x1, p.pen, p.y,
                                        p.advance, q.y1 - q.y0, p.cp, alpha) + tinted,
                                 nullptr, group});
        }
    }
    x.queued.clear();
}

void glyph_trace_page_drawn(const GlyphRenderer* r, int32_t page, const void* vertices) {
    if (!glyph_trace_enabled) return;
    Trace& t = T();
    const std::lock_guard<std::mutex> g(t.lock);
    // Gives the draw's address to the glyphs of the last hand-over that lie on this page. It has
    // to follow glyph_trace_flushed within the same frame, because the frame's end empties the
    // list.
    for (const auto& [at, p] : renderer(r).flushed)
        if (p == page && at < t.records.size()) t.records[at].draw = vertices;
}

void glyph_trace_blank(const GlyphRenderer* r, uint64_t code, float x, float y, float advance, bool own_call) {
    if (!glyph_trace_enabled || !writing()) return;
    Renderer& q = renderer(r);
    const uint32_t call = own_call ? ++T().calls : q.call;
    const Pending p = {-1, glyph_trace_code_point(code), x, x, x, advance, text_now(), box_now(), line_now(call),
                       y, r->size_y};
    // With glyphs waiting, the blank joins them and later shares their layer. With none, it is
    // recorded at once in group 0.
    if (!q.queued.empty()) {
        q.queued.push_back(p);
        return;
    }
    const std::lock_guard<std::mutex> g(T().lock);
    blank_record(p, 0);
}

void glyph_trace_space(float x, float y, float advance) {
    if (!glyph_trace_enabled || !writing()) return;
    const std::lock_guard<std::mutex> g(T().lock);
    blank_record({-1, ' ', x, x, x, advance, text_now(), box_now(), line_now(++T().calls), y, 0}, 0);
}

void glyph_trace_texture_file(const void* texture, const char* file) {
    if (!glyph_trace_enabled || !texture || !file) return;
    const std::lock_guard<std::mutex> g(T().lock);
    T().files[texture] = file;
}

void glyph_trace_texture_made(const void* texture) {
    if (!glyph_trace_enabled || !texture) return;
    const std::lock_guard<std::mutex> g(T().lock);
    // The address may have belonged to an earlier texture with a file name, so that name is
    // dropped. For a texture made from a file, this has to come before glyph_trace_texture_file,
    // or the new name is lost.
    T().files.erase(texture);
}

void glyph_trace_sprite(const void* vertices, const void* texture, const char* texture_name, float tx0, float ty0,
                        float tx1, float ty1, float x0, float y0, float x1, float y1, uint32_t alpha, uint32_t tint) {
    if (!glyph_trace_enabled || !writing()) return;
    Trace& t = T();
    const std::lock_guard<std::mutex> g(t.lock);
    // The file name wins over the texture's own name, which is read for at most 64 characters.
    const auto file = t.files.find(texture);
    const std::string name = file != t.files.end() ? file->second
                             : texture_name        ? std::string(texture_name, strnlen(texture_name, 64))
                                                   : "";
    tint &= 0xFFFFFF;
    std::string line = format("%u %s %.1f %.1f %.1f %.1f %.2f %.2f %.2f %.2f %u", box_now(), quoted(name).c_str(), tx0,
                              ty0, tx1, ty1, x0, y0, x1, y1, alpha);
    if (tint != 0xFFFFFF) line += format(" 0x%06X", tint);
    t.records.push_back({"Q", line, vertices, 0});
}

void glyph_trace_rect(const void* vertices, float x0, float y0, float x1, float y1, uint32_t colour) {
    if (!glyph_trace_enabled || !writing()) return;
    Trace& t = T();
    const std::lock_guard<std::mutex> g(t.lock);
    t.records.push_back(
        {"R", format("%u %.2f %.2f %.2f %.2f 0x%08X", box_now(), x0, y0, x1, y1, colour), vertices, 0});
}

void glyph_trace_line(const void* vertices, float x0, float y0, float x1, float y1, uint32_t colour) {
    if (!glyph_trace_enabled || !writing()) return;
    Trace& t = T();
    const std::lock_guard<std::mutex> g(t.lock);
    t.records.push_back(
        {"L", format("%u %.2f %.2f %.2f %.2f 0x%08X", box_now(), x0, y0, x1, y1, colour), vertices, 0});
}

namespace {

// A Shift-JIS drawing code (its lead byte high) as its code point.
uint32_t sjis_code_point(uint64_t code) {
    // 0x82A0 splits into the bytes 82 and A0. Their UTF-8 form E3 81 82 is packed again as
    // 0xE38182, the layout glyph_trace_code_point reads, and gives U+3042.
    const char bytes[3] = {(char)(code > 0xFF ? code >> 8 : code), (char)(code > 0xFF ? code & 0xFF : 0), 0};
    char out[16] = {};
    pkg_text_convert_u16(bytes, sizeof out, out);
    uint64_t utf8 = 0;
    for (int k = 0; k < 4 && out[k]; k++) utf8 = utf8 << 8 | (uint8_t)out[k];
    return glyph_trace_code_point(utf8);
}

}  // namespace

// The records have no draw yet and wait on the vertices' address. glyph_trace_fx_moved follows
// that address when it changes, and glyph_trace_fx_drawn fills in the submitted draw; without it
// write_records passes them over.
void glyph_trace_fx_text(const void* vertices, const GlyphTraceFxGlyph* glyphs, int32_t count, bool shift_jis) {
    if (!glyph_trace_enabled || !writing() || !vertices || count <= 0) return;
    Trace& t = T();
    const std::lock_guard<std::mutex> g(t.lock);
    std::string text;
    std::vector<uint32_t> cps;
    for (int32_t i = 0; i < count; i++) {
        const uint32_t cp = shift_jis ? sjis_code_point(glyphs[i].code) : glyph_trace_code_point(glyphs[i].code);
        cps.push_back(cp);
        if (cp < 0x80) text += (char)cp;
        else if (cp < 0x800) text += {(char)(0xC0 | cp >> 6), (char)(0x80 | (cp & 0x3F))};
        else text += {(char)(0xE0 | cp >> 12), (char)(0x80 | (cp >> 6 & 0x3F)), (char)(0x80 | (cp & 0x3F))};
    }
    const uint32_t id = text_line("fx", text), line = t.next_id++;
    for (int32_t i = 0; i < count; i++) {
        const GlyphTraceFxGlyph& q = glyphs[i];
        if (q.blank && q.advance > 0) {   // a blank glyph, its quad's width
            t.records.push_back({"K", format("%u %u 0 %.2f %.2f %.2f %.2f %u", line, id, q.pen, q.y0, q.y1 - q.y0, q.advance,
                                             cps[i]),
                                 nullptr, 0, vertices});
            continue;
        }
        if (q.blank) {
            // A blank without a width of its own is placed after the glyph before it. If that
            // glyph has pen 100, advance 12 and height 20, the blank starts at 112; a glyph right
            // after it at 120 makes it 8 wide, and with none it takes half the height, 10. A blank
            // that comes first or follows another blank gets no record.
            const GlyphTraceFxGlyph* before = i > 0 && !glyphs[i - 1].blank ? &glyphs[i - 1] : nullptr;
            const GlyphTraceFxGlyph* after = i + 1 < count && !glyphs[i + 1].blank ? &glyphs[i + 1] : nullptr;
            if (!before) continue;
            const float pen = before->pen + before->advance, size = before->y1 - before->y0;
            const float advance = after ? std::max(0.0f, after->pen - pen) : 0.5f * size;
            t.records.push_back({"K", format("%u %u 0 %.2f %.2f %.2f %.2f %u", line, id, pen, before->y0, size, advance, cps[i]),
                                 nullptr, 0, vertices});
            continue;
        }
        // The code point written is that of shows when it is set, while the T line above keeps the
        // one from code.
        t.records.push_back({"G",
                             format("%u %u 0 %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %u %u", line, id, q.x0,
                                    q.y0, q.x1, q.y1, q.ink_x0, q.ink_x1, q.pen, q.y0, q.advance, q.y1 - q.y0,
                                    q.shows ? (shift_jis ? sjis_code_point(q.shows) : glyph_trace_code_point(q.shows)) : cps[i],
                                    q.alpha),
                             nullptr, 0, vertices});
    }
}

void glyph_trace_fx_moved(const void* from, const void* to) {
    if (!glyph_trace_enabled || !writing() || from == to) return;
    const std::lock_guard<std::mutex> g(T().lock);
    // waits stays set after the draw is known, and the address may serve another text in the same
    // frame, so records that already have their draw are left alone.
    for (Record& r : T().records)
        if (r.waits == from && !r.draw) r.waits = to;
}

void glyph_trace_fx_drawn(const void* vertices, const void* submitted) {
    if (!glyph_trace_enabled || !writing() || !vertices) return;
    const std::lock_guard<std::mutex> g(T().lock);
    for (Record& r : T().records)
        if (r.waits == vertices && !r.draw) r.draw = submitted;
}

void glyph_trace_submitted(const void* vertices) {
    if (!glyph_trace_enabled || !vertices) return;
    Trace& t = T();
    const std::lock_guard<std::mutex> g(t.lock);
    // Layers count from 0 in the order of submission, and emplace keeps the first one when an
    // address comes twice. Records find their layer at the frame's end, so one may get its draw
    // after that draw was submitted.
    t.layers.emplace(vertices, (int32_t)t.layers.size());
}
