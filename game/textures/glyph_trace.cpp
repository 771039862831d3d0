// The glyph trace's writer (game/textures/glyph_trace.h).
#include "game/textures/glyph_trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/textures/gtex_font.h"
#include "game/util/resource.h"
#include "platform_modules/plt.h"
#include "runtime/present/present.h"

bool glyph_trace_enabled;

namespace {

// A glyph queued (index >= 0) or a blank stepped over (index -1, at pen, y) while glyphs wait in
// the queue: both are written in their order when the queue is drawn.
struct Pending {
    int32_t index;
    uint32_t cp;
    float ink_x0, ink_x1, pen, advance;
    uint32_t text, box, call;
    float y, size;
};

struct Renderer {
    const GlyphRenderer* r;
    std::vector<Pending> queued;
    uint32_t call = 0, call_text = 0;   // the layout call open on it and its text's line
    std::string text;                   // that call's text
    int32_t call_glyphs = 0;
};

struct Trace {
    FILE* f = nullptr;
    bool started = false;
    uint32_t step = 1;
    uint64_t frame = 0;
    int32_t w = -1, h = -1;
    uint32_t next_id = 1, calls = 0;
    std::vector<uint32_t> texts, boxes;
    std::vector<Renderer> renderers;
    std::vector<std::pair<const void*, std::vector<uint64_t>>> kept;
};

Trace& T() {
    static Trace t;
    return t;
}

// This frame is written.
bool writing() { return T().f && T().frame % T().step == 0; }

Renderer& renderer(const GlyphRenderer* r) {
    for (Renderer& x : T().renderers)
        if (x.r == r) return x;
    T().renderers.push_back({});
    T().renderers.back().r = r;
    return T().renderers.back();
}

uint32_t text_now() { return T().texts.empty() ? 0 : T().texts.back(); }
uint32_t box_now() { return T().boxes.empty() ? 0 : T().boxes.back(); }

std::string quoted(const std::string& s) {
    std::string out = "\"";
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

}   // namespace

uint32_t glyph_trace_code_point(uint64_t code) {
    if (code < 0x80) return (uint32_t)code;
    if (code < 0x10000) return (uint32_t)((code >> 8 & 0x1F) << 6 | (code & 0x3F));
    if (code < 0x1000000) return (uint32_t)((code >> 16 & 0x0F) << 12 | (code >> 8 & 0x3F) << 6 | (code & 0x3F));
    return (uint32_t)((code >> 24 & 0x07) << 18 | (code >> 16 & 0x3F) << 12 | (code >> 8 & 0x3F) << 6 | (code & 0x3F));
}

void glyph_trace_start() {
    Trace& t = T();
    if (t.started) return;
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
    t.step = n >= 1 && n <= 1000 ? (uint32_t)n : 1;
    fprintf(t.f, "# quil glyph trace 1, every %u frames\n", t.step);
    glyph_trace_enabled = true;
}

void glyph_trace_frame_end(int32_t width, int32_t height) {
    if (!glyph_trace_enabled) return;
    Trace& t = T();
    if (writing()) {
        if (width != t.w || height != t.h) {
            t.w = width, t.h = height;
            fprintf(t.f, "S %d %d\n", width, height);
        }
        fprintf(t.f, "F %llu %llu\n", (unsigned long long)t.frame, (unsigned long long)frame_step_ticks());
        fflush(t.f);
    }
    t.frame++;
}

void glyph_trace_box_begin(const char* kind, float x, float y, float w, float h) {
    if (!glyph_trace_enabled) return;
    const uint32_t id = T().next_id++;
    if (writing()) fprintf(T().f, "B %u %s %.2f %.2f %.2f %.2f\n", id, kind, x, y, x + w, y + h);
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
    if (writing() && !text_now() && text && count > 0) {
        const std::string bytes(text, strnlen(text, (size_t)count));
        pkg_text_convert_u16(bytes.c_str(), sizeof out, out);
    }
    glyph_trace_text_begin(source, out);
}

void glyph_trace_text_end() {
    if (glyph_trace_enabled && !T().texts.empty()) T().texts.pop_back();
}

uint64_t glyph_trace_tag() {
    if (!glyph_trace_enabled) return 0;
    return (uint64_t)text_now() << 32 | box_now();
}

void glyph_trace_use(uint64_t tag) {
    if (!glyph_trace_enabled) return;
    T().texts.push_back((uint32_t)(tag >> 32));
    T().boxes.push_back((uint32_t)tag);
}

void glyph_trace_unuse() {
    if (!glyph_trace_enabled) return;
    if (!T().texts.empty()) T().texts.pop_back();
    if (!T().boxes.empty()) T().boxes.pop_back();
}

std::vector<uint64_t>& kept_of(const void* queue) {
    for (auto& k : T().kept)
        if (k.first == queue) return k.second;
    T().kept.push_back({queue, {}});
    return T().kept.back().second;
}

void glyph_trace_keep(const void* queue, int32_t index) {
    if (!glyph_trace_enabled || index < 0) return;
    std::vector<uint64_t>& k = kept_of(queue);
    if ((size_t)index >= k.size()) k.resize((size_t)index + 1);
    k[(size_t)index] = glyph_trace_tag();
}

uint64_t glyph_trace_kept(const void* queue, int32_t index) {
    if (!glyph_trace_enabled || index < 0) return 0;
    const std::vector<uint64_t>& k = kept_of(queue);
    return (size_t)index < k.size() ? k[(size_t)index] : 0;
}

void glyph_trace_call_begin(const GlyphRenderer* r, const char* text) {
    if (!glyph_trace_enabled) return;
    Renderer& x = renderer(r);
    x.call = ++T().calls;
    x.call_text = 0;
    x.call_glyphs = 0;
    x.text = text ? text : "";
}

void glyph_trace_call_end(const GlyphRenderer* r) {
    if (!glyph_trace_enabled) return;
    Renderer& x = renderer(r);
    // A call of more than one glyph outside any text is a text of its own.
    if (x.call_glyphs > 1 && !text_now() && writing()) {
        x.call_text = text_line("call", x.text);
        for (Pending& p : x.queued)
            if (!p.text && p.call == x.call) p.text = x.call_text;
    }
}

void glyph_trace_queued(const GlyphRenderer* r, int32_t index, uint64_t code, float ink_x0, float ink_x1, float pen,
                        float advance) {
    if (!glyph_trace_enabled) return;
    Renderer& x = renderer(r);
    x.call_glyphs++;
    x.queued.push_back(
        {index, glyph_trace_code_point(code), ink_x0, ink_x1, pen, advance, text_now(), box_now(), x.call, 0, 0});
}

void glyph_trace_flushed(const GlyphRenderer* r, bool drawn) {
    if (!glyph_trace_enabled) return;
    Renderer& x = renderer(r);
    if (drawn && writing())
        for (const Pending& p : x.queued) {
            if (p.index < 0) {
                fprintf(T().f, "K %u %u %u %.2f %.2f %.2f %.2f %u\n", p.call, p.text, p.box, p.pen, p.y, p.size,
                        p.advance, p.cp);
                continue;
            }
            if (p.index >= r->queue_count) continue;
            const GlyphQuad& q = r->queue[p.index];
            fprintf(T().f, "G %u %u %u %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %u\n", p.call, p.text, p.box, q.x0,
                    q.y0, q.x1, q.y1, p.ink_x0, p.ink_x1, p.pen, p.advance, q.y1 - q.y0, p.cp);
        }
    x.queued.clear();
}

void glyph_trace_picture(uint32_t group, const char* name, float x, float y, float w, float h) {
    if (!glyph_trace_enabled || !writing()) return;
    fprintf(T().f, "P %u %s %.2f %.2f %.2f %.2f\n", group, name, x, y, x + w, y + h);
}

void glyph_trace_blank(const GlyphRenderer* r, uint64_t code, float x, float y, float advance, bool own_call) {
    if (!glyph_trace_enabled || !writing()) return;
    Renderer& q = renderer(r);
    const uint32_t call = own_call ? ++T().calls : q.call;
    if (!q.queued.empty()) {
        q.queued.push_back(
            {-1, glyph_trace_code_point(code), x, x, x, advance, text_now(), box_now(), call, y, r->size_y});
        return;
    }
    fprintf(T().f, "K %u %u %u %.2f %.2f %.2f %.2f %u\n", call, text_now(), box_now(), x, y, r->size_y, advance,
            glyph_trace_code_point(code));
}
