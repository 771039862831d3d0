// Text drawing with a font's glyph renderer: the two entry points, the proportional and the cell
// layout into the renderer's glyph queue, and the page draws that turn the queue into one
// triangle draw per font page.
#include <cstdarg>

#include "game/foundation/handles.h"
#include "game/gfx/gfx_2d.h"
#include "game/gfx/gfx_data.h"
#include "game/render/gfx_draw.h"
#include "game/textures/gtex_font.h"
#include "game/textures/glyph_trace.h"
#include "platform_modules/plt.h"

namespace {

// Turns a string into glyph quads and the quads into triangles. The entry points set the pen and
// choose a layout; the layout reads one code at a time, offers it to the renderer's callbacks,
// appends a quad for a visible glyph and advances the pen. A full queue or the end of the text
// causes a flush, in which each font page picks its own quads out of the queue and draws them.
// Pen, line start and queue live in the renderer, so one renderer works on one text at a time.
constexpr uint32_t kFormatBuffer = 2048;

// The dash codes the cell layout pulls together: {first, second} per encoding.
constexpr uint64_t kDashShiftJis[2] = {0x849F, 0x815B};
constexpr uint64_t kDashUtf8[2] = {0xE383BC, 0xE29480};

// A page's texels are the glyphs' coverage, which only a blended draw shows: the pages take state
// slot 1, the blended slot of the 2D draws, where the device has it (the default slot, entry 0,
// writes the quads whole).
KeyedStateObject* text_slot() {
    const GfxDevice* d = gdev_device;
    if (d && d->keyed.object_count > 1 && d->keyed.objects[1]) return d->keyed.objects[1];
    return gtex_default_slot;
}

bool pass_open(const GlyphRenderer* r) { return r->context && r->context->list && r->context->list->in_pass == 1; }

// Hands the queue to the page draws (when a pass is open) and empties it.
void flush(GlyphRenderer* r) {
    if (!r->queue_count) return;
    // Outside a pass the quads are dropped, since the count goes back to 0 either way.
    const bool drawn = pass_open(r);
    if (glyph_trace_on()) glyph_trace_flushed(r, drawn);
    if (drawn)
        for (int32_t page = 0; page < (int32_t)r->font->page_count; page++) gtex_text_draw_page(r, page);
    r->queue_count = 0;
}

// The next free queue entry; a full queue is drawn first so that nothing is written past it.
GlyphQuad* next_quad(GlyphRenderer* r) {
    if (r->queue_count >= kGlyphQueue) flush(r);
    if (r->queue_count >= kGlyphQueue) {
        if (glyph_trace_on()) glyph_trace_flushed(r, false);
        r->queue_count = 0;
    }
    // The caller fills this entry and raises queue_count afterwards, so a flush does not meet a
    // half-written quad. Right after a flush the entry is queue[0].
    return &r->queue[r->queue_count];
}

// What one layout call needs beyond the renderer's own fields; it lives on the stack of layout(),
// so nothing here carries over to the next string. After a wrap in mode 2, skip suppresses
// characters until a line feed, and prev_code with prev_single lets the cell layout recognise a
// repeated dash.
struct Call {
    GlyphRenderer* r;
    const GameFont* font;
    const uint8_t* p;
    float start_y, sx, sy;
    bool skip;
    uint64_t prev_code;
    uint8_t prev_single;
};

void begin(Call& c, GlyphRenderer* r, const char* text) {
    c.r = r;
    c.font = r->font;
    // The layout loop reads through p without a test, so a null text has to be replaced here.
    c.p = (const uint8_t*)(text ? text : "");
    c.start_y = r->pen_y;
    if (glyph_trace_on()) {
        if (!r->keep_queue) glyph_trace_flushed(r, false);
        glyph_trace_call_begin(r, text);
    }
    // With keep_queue set, quads already in the queue go out together with this text.
    if (!r->keep_queue) r->queue_count = 0;
    const float w = (float)c.font->ops->cell_width(c.font), h = (float)c.font->ops->cell_height(c.font);
    // Scale from font cell units to drawn size: size_x 24 over a cell width of 48 gives 0.5. The
    // font's cell sizes must not be 0.
    c.sx = r->size_x / w;
    c.sy = r->size_y / h;
    c.skip = false;
    c.prev_code = 0;
    c.prev_single = 1;
}

void end(Call& c) {
    GlyphRenderer* r = c.r;
    // The last line counts in full: two line feeds at a line height of 20 give 40 + 20 = 60.
    // Movements of pen_y by the control callback are counted as well.
    r->text_height = (int32_t)((r->pen_y - c.start_y) + (float)r->line_height);
    if (glyph_trace_on()) glyph_trace_call_end(r);
    flush(r);
}

void line_feed(Call& c) {
    c.r->pen_y += (float)c.r->line_height;
    c.r->pen_x = c.r->line_start_x;
    c.skip = false;
    // Code 0 matches no dash, so a dash that opens a line is not joined to one before the feed.
    c.prev_code = 0;
}

// Moves to the next line when the character (estimated at size_x) would pass the right limit.
void wrap(Call& c) {
    GlyphRenderer* r = c.r;
    // Ending exactly on the limit still fits: with size_x 10 and a limit of 100, a pen at 90 stays
    // on the line and a pen at 91 wraps.
    if (!r->wrap_mode || !(r->pen_x + r->size_x > r->wrap_right)) return;
    r->pen_y += (float)r->line_height;
    r->pen_x = r->line_start_x;
    if (r->wrap_mode == 2) c.skip = true;
}

enum class Control { LayOut, Done };

// The control callback's turn; *code becomes the escape code 0xB00 | e after code 11.
Control control(Call& c, uint64_t* code, float* extra) {
    GlyphRenderer* r = c.r;
    *extra = 0;
    // The extra advance is already 0 here, because the layouts add it to the pen even when no
    // callback is set.
    if (!r->control_callback) return Control::LayOut;
    const bool escape = *code == 11;
    if (escape) {
        // The byte after code 11 is consumed as part of the escape, so 0x05 gives code 0xB05. A 0
        // byte is the end of the text and is not stepped over, otherwise the loop in layout()
        // would read past the string.
        const uint8_t e = *c.p;
        if (e) c.p++;
        *code = 0xB00 | e;
    }
    // The callback can move the pen and change depth and size through these pointers, so the
    // layouts work out the advance from size_x after this call. Its last argument is true while
    // the text is not hidden.
    const int32_t res =
        r->control_callback(*code, &r->pen_x, &r->pen_y, &r->depth, &r->size_x, &r->size_y, extra, r->hidden == 0);
    if (res > 0) {
        r->pen_x += (float)res;
        return Control::Done;
    }
    // A result of 0 leaves an ordinary character to the layout but finishes an escape. A negative
    // result sends even an escape on to the layout.
    return res == 0 && escape ? Control::Done : Control::LayOut;
}

void lower(GlyphQuad* q, const Call& c) {
    // Top and bottom move by the same amount, so the height is kept; a positive shift moves the
    // glyph towards smaller y.
    const float shift = c.sy * (float)c.font->baseline_shift;
    q->y0 -= shift;
    q->y1 -= shift;
}

void proportional_char(Call& c, uint64_t code) {
    GlyphRenderer* r = c.r;
    const GameFont* f = c.font;
    const uint32_t g = f->ops->glyph_index(f, code);
    const GlyphInfo* info = f->ops->glyph_info(f, g);
    float w = (float)f->ops->cell_width(f);
    wrap(c);
    // The callback works on a copy, so code keeps the value that the glyph above was looked up
    // with.
    uint64_t called = code;
    float extra;
    if (control(c, &called, &extra) == Control::Done) return;
    // Tested after the callback, so codes that it handles still act inside text cut off by wrap
    // mode 2.
    if (c.skip) return;
    // With size_x 24, cell width 48, width 30 and left 2 this is 0.5 x 29 = 14.5; the pen later
    // moves one unit more, plus the spacing.
    float adv = (r->size_x / w) * (float)(info->width - info->left + 1);
    // A glyph number of 0, or one that is negative as a signed value, has nothing to draw, but the
    // pen still advances.
    if ((int32_t)g > 0 && !r->hidden) {
        GlyphQuad* q = next_quad(r);
        uint32_t tx, ty, page;
        f->ops->glyph_location(f, (int32_t)(g & 0x7FFFFFFFu), &tx, &ty, &page);
        q->page = (int32_t)page;
        if (f->ops->has_glyph_boxes(f)) {
            info = f->ops->glyph_info(f, g);
            q->tex_x0 = (float)tx;
            q->tex_y0 = (float)ty;
            q->tex_x1 = (float)(tx + info->width);
            q->tex_y1 = (float)(ty + info->height);
            q->x0 = r->pen_x + c.sx * (float)info->left;
            q->x1 = q->x0 + c.sx * (float)info->width;
            // The distance from the top of the line to the top of the glyph box: ascent 40, top 30
            // and a scale of 0.5 put the quad 5 below the pen.
            q->y0 = r->pen_y + c.sy * (float)(f->ascent - info->top);
            q->y1 = q->y0 + c.sy * (float)info->height;
            // The 1 taken off here cancels the 1 added when the pen moves, leaving the scaled
            // advance plus spacing.
            adv = c.sx * (float)info->advance - 1.0f;
        } else {
            w = (float)f->ops->cell_width(f);
            const uint32_t h = f->ops->cell_height(f);
            q->tex_x0 = (float)tx;
            q->tex_x1 = (float)(tx + info->width + 1);
            q->tex_y0 = (float)ty;
            q->tex_y1 = (float)(ty + h);
            // The quad covers the same width + 1 columns as the texture rectangle, so the texels
            // keep their scale. At scale 0.5 with left 2 and width 30 it runs from pen - 1 to pen
            // + 14.5, which is 15.5 units for 31 texels.
            q->x0 = r->pen_x - (r->size_x / w) * (float)info->left;
            q->x1 = r->pen_x + adv;
            // For a font without glyph boxes, height serves as an offset down from the pen; the
            // quad itself is one full size_y high.
            q->y0 = r->pen_y + (r->size_y / (float)h) * (float)info->height;
            q->y1 = q->y0 + r->size_y;
        }
        lower(q, c);
        if (glyph_trace_on()) {
            const bool boxes = f->ops->has_glyph_boxes(f);
            glyph_trace_queued(r, r->queue_count, code, boxes ? q->x0 : q->x0 + c.sx * (float)info->left, q->x1,
                               r->pen_x, adv + 1.0f + r->spacing);
        }
        r->queue_count++;
    } else if (glyph_trace_on() && !r->hidden) {
        glyph_trace_blank(r, code, r->pen_x, r->pen_y, adv + 1.0f + r->spacing, false);
    }
    r->pen_x += adv + 1.0f + r->spacing + extra;
}

void cell_char(Call& c, uint64_t code, uint8_t single) {
    GlyphRenderer* r = c.r;
    const GameFont* f = c.font;
    const float half = r->size_x * 0.5f;
    const float cellw = single ? half : r->size_x;
    const uint64_t* dash = r->shift_jis ? kDashShiftJis : kDashUtf8;
    // Both characters must be the same full-width dash. This runs before the wrap test, which
    // therefore sees the pen already pulled back.
    if (r->join_dashes && code == c.prev_code && !single && !c.prev_single && (code == dash[0] || code == dash[1])) {
        // The pen goes back by the part of the previous cell that the dash leaves empty. With
        // size_x and cell width both 48 and a dash 40 wide, the first code gives n = 45 and moves
        // the pen back 3; the second gives n = 40 and moves it 2 - 8 = -6.
        float n = (float)f->ops->glyph_info_for_code(f, code)->width;
        if (code == dash[0])
            n += 5;
        else
            r->pen_x += 2;
        const float w = (float)f->ops->cell_width(f);
        r->pen_x -= r->size_x - (r->size_x / w) * n;
    }
    wrap(c);
    float extra;
    if (control(c, &code, &extra) == Control::Done) {
        // A handled control code becomes the previous character, so it separates two dashes that
        // stand around it.
        c.prev_code = code;
        c.prev_single = single;
        return;
    }
    if (c.skip) return;
    // Looked up after the callback, because an escape that comes back for layout has had its code
    // changed.
    const uint32_t g = f->ops->glyph_index(f, code);
    if ((int32_t)g > 0 && !r->hidden) {
        GlyphQuad* q = next_quad(r);
        uint32_t tx, ty, page;
        f->ops->glyph_location(f, (int32_t)(g & 0x7FFFFFFFu), &tx, &ty, &page);
        const GlyphInfo* info = f->ops->glyph_info(f, g);
        q->page = (int32_t)page;
        // The quad uses whole units while the pen moves by the uncut width: size_x 25 gives a
        // half-width character a quad cell of 12 and an advance of 12.5.
        const float cell = (float)(int32_t)cellw;
        if (f->ops->has_glyph_boxes(f)) {
            // Half-width glyphs are scaled by the font's half-width units instead of its cell
            // width: a cell of 12 over 24 units gives 0.5.
            const float hs = single ? cell / (float)f->half_width_units : c.sx;
            const float w = hs * (float)info->width;
            q->tex_x0 = (float)tx;
            q->tex_x1 = (float)(tx + info->width);
            q->tex_y0 = (float)ty;
            q->tex_y1 = (float)(ty + info->height);
            // Align 2 puts the glyph at the right of its cell, 0 in the middle, and other values
            // at the pen. In a cell of 24, a glyph 10 wide is moved by 14, 7 or 0.
            q->x0 = info->align == 2   ? r->pen_x + (cell - w)
                    : info->align == 0 ? r->pen_x + (cell - w) * 0.5f
                                       : r->pen_x;
            q->x1 = q->x0 + w;
            q->y0 = r->pen_y + c.sy * (float)(f->ascent - info->top);
            q->y1 = q->y0 + c.sy * (float)info->height;
        } else {
            const uint32_t w = f->ops->cell_width(f), h = f->ops->cell_height(f);
            q->tex_x0 = (float)tx;
            // A half-width glyph takes its texels from the left half of the cell.
            q->tex_x1 = (float)(single ? tx + (w >> 1) : tx + w);
            q->tex_y0 = (float)ty;
            q->tex_y1 = (float)(ty + h);
            q->x0 = r->pen_x;
            q->x1 = r->pen_x + cell;
            q->y0 = r->pen_y;
            q->y1 = r->pen_y + r->size_y;
        }
        lower(q, c);
        if (glyph_trace_on()) {
            // The ink's columns: the glyph's own box, or where its ink lies in its cell.
            const float texels = q->tex_x1 - q->tex_x0, k = texels > 0 ? (q->x1 - q->x0) / texels : 0.0f;
            const bool boxes = f->ops->has_glyph_boxes(f);
            const float ink = boxes ? q->x0 : q->x0 + k * (float)info->left;
            glyph_trace_queued(r, r->queue_count, code, ink, boxes ? q->x1 : ink + k * (float)info->width, r->pen_x,
                               cellw + r->spacing);
        }
        r->queue_count++;
    } else if (glyph_trace_on() && !r->hidden) {
        glyph_trace_blank(r, code, r->pen_x, r->pen_y, cellw + r->spacing, false);
    }
    r->pen_x += cellw + r->spacing + extra;
    c.prev_code = code;
    c.prev_single = single;
}

void layout(GlyphRenderer* r, const char* text, bool cells) {
    Call c;
    begin(c, r, text);
    while (*c.p) {
        uint8_t single = 0;
        uint64_t code = gtex_text_next_code(&c.p, r->shift_jis != 0, &single);
        // The map callback may replace both the code and the half-width flag before they are
        // tested, so a character mapped to 10 acts as a line feed.
        if (r->char_map_callback) code = r->char_map_callback(code, &single);
        if (code == 10)
            line_feed(c);
        else if (cells)
            cell_char(c, code, single);
        else
            proportional_char(c, code);
    }
    end(c);
}

void start(GlyphRenderer* r, uint32_t colour, const char* text, float x, float y, float depth) {
    r->colour = colour;
    // Line feeds and wraps return to line_start_x, which keeps later lines under the first one.
    r->pen_x = r->line_start_x = x;
    r->pen_y = r->line_start_y = y;
    r->depth = depth;
    if (r->layout_mode)
        gtex_text_layout_proportional(r, text);
    else
        gtex_text_layout_cells(r, text);
}

// One TextVertex: position, colour and texture coordinates.
void put(float* v, float x, float y, float z, uint32_t colour, float u, float w) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
    // The colour's 32 bits are copied as they are; assigning it to the float would convert the
    // number and change the bits.
    plt_memcpy(&v[3], &colour, 4);
    v[4] = u;
    v[5] = w;
}

void set_param(ShaderProgram* p, ResourceSet* s, const char* name, uint32_t count, const float* values) {
    // Room for three values, so count must not be above 3; the outline code passes 2, 3 and 1. The
    // name is tried on all three shader stages.
    uint32_t words[3];
    plt_memcpy(words, values, count * 4);
    for (uint32_t stage = 0; stage < 3; stage++) gtex_name_lookup(p, s, name, count, words, stage);
}

}  // namespace

void gtex_text_layout_proportional(GlyphRenderer* r, const char* text) { layout(r, text, false); }
void gtex_text_layout_cells(GlyphRenderer* r, const char* text) { layout(r, text, true); }

// Weak, as the font load: the application's suites put doubles in their place.
__attribute__((weak)) void gtex_text_draw(GlyphRenderer* r, uint32_t colour, const char* text, float x, float y,
                                          float depth) {
    if (!r->enabled) return;
    start(r, colour, text, x, y, depth);
}

void gtex_text_draw_format(GlyphRenderer* r, uint32_t colour, float x, float y, const char* format, ...) {
    if (!r->enabled || !format) return;
    char text[kFormatBuffer];
    va_list ap;
    va_start(ap, format);
    // A longer result is cut at the buffer's end.
    plt_vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (!r->enabled) return;
    start(r, colour, text, x, y, 1.0f);
}

void gtex_text_draw_page(GlyphRenderer* r, int32_t page) {
    const GameFont* f = r->font;
    RendererContext* ctx = r->context;
    if (!ctx) return;
    uint32_t n = 0;
    // Counting first gives the exact scratch size, six vertices per glyph, and lets a page without
    // glyphs return before it touches the context.
    for (int32_t i = 0; i < r->queue_count; i++) n += r->queue[i].page == page;
    if (!n) return;
    // A page the font does not hold (or whose texture could not be made) is not drawn.
    if (page < 0 || (uint32_t)page >= f->pages.count || !f->pages.items[page]) return;
    const SpriteProgramTable* table = gtex_sprite_programs;
    if (!table) plt_fatal("gtex_text_draw_page: text drawing before the 2D set-up");

    float* v = (float*)(uintptr_t)gdev_scratch_gpu((uint64_t)n * 6 * sizeof(TexturedVertex), 32);
    if (!v) {
        gdev_draw_dropped();
        plt_log("gtex_text_draw_page: the frame's scratch has no room for %u glyphs; page %d is not drawn", n, page);
        return;
    }
    EngineTexture* t = f->pages.items[page];
    // Keeps the page texture alive until the end of the function. There is no early return after
    // this point, so the release at the bottom is always reached.
    gtex_resource_add_ref((EngineResource*)t);
    const float tw = (float)t->width, th = (float)t->height;

    // One entry number picks both the program and its vertex layout, so the two tables must stay
    // in step; a missing layout gives -1.
    const int e = gtex_font_program_choice(f) ? 1 : r->outline ? 11 : 10;
    ShaderProgram* program = nullptr;
    gdev_assign(&program, table->programs[e]);
    const int32_t layout = table->layouts[e] ? table->layouts[e]->index : -1;
    gdev_assign(&ctx->bound_slot, (GfxCounted*)text_slot());
    gdev_assign(&ctx->program_2d, program);
    ctx->layout_index = layout;

    float* out = v;
    for (int32_t i = 0; i < r->queue_count; i++) {
        const GlyphQuad& q = r->queue[i];
        if (q.page != page) continue;
        // Texels become fractions of the page: column 128 on a page 512 wide gives 0.25.
        const float u0 = q.tex_x0 / tw, u1 = q.tex_x1 / tw, v0 = q.tex_y0 / th, v1 = q.tex_y1 / th;
        // Two triangles share the edge from top right to bottom left: top left, top right, bottom
        // left, then bottom right, top right, bottom left. Six vertices of six floats make the
        // step of 36.
        put(out, q.x0, q.y0, r->depth, r->colour, u0, v0);
        put(out + 6, q.x1, q.y0, r->depth, r->colour, u1, v0);
        put(out + 12, q.x0, q.y1, r->depth, r->colour, u0, v1);
        put(out + 18, q.x1, q.y1, r->depth, r->colour, u1, v1);
        put(out + 24, q.x1, q.y0, r->depth, r->colour, u1, v0);
        put(out + 30, q.x0, q.y1, r->depth, r->colour, u0, v1);
        out += 36;
    }

    if (!r->outline) {
        // The context's texture slot gets a reference of its own, separate from the one held for
        // this function.
        gtex_resource_add_ref((EngineResource*)t);
        EngineTexture* old = ctx->textures[0];
        ctx->textures[0] = t;
        if (old) rdr_resource_release((EngineResource*)old);
    } else if (program) {
        // With an outline the texture and its parameters travel in a resource set made for this
        // draw, not in the context's texture slot.
        ResourceSet* s = nullptr;
        rdr_resource_set_alloc(&s, &program);
        const GfxGameData& g = gfx_data();
        const float texel[2] = {1.0f / tw, 1.0f / th};
        const uint32_t oc = r->outline_colour;
        // Channels are read from the lowest byte up: 0x00FF8000 gives 0, 0.502 and 1. The top byte
        // is not used.
        const float colour[3] = {(float)(oc & 0xFF) / 255.0f, (float)((oc >> 8) & 0xFF) / 255.0f,
                                 (float)((oc >> 16) & 0xFF) / 255.0f};
        set_param(program, s, g.text_param_names[0], 2, texel);
        set_param(program, s, g.text_param_names[1], 3, colour);
        set_param(program, s, g.text_param_names[2], 1, &r->outline_width);
        if (s->stages[2].texture_count) {
            ResourceTexture& slot = s->stages[2].textures[0];
            gtex_resource_add_ref((EngineResource*)t);
            EngineTexture* old = slot.texture;
            slot.texture = t;
            if (old) rdr_resource_release((EngineResource*)old);
            slot.word = t->texture_id;
        }
        gdev_set_assign(&ctx->bound_set, s);
        ctx->layout_index = layout;
        gdev_set_release(s);
    }

    plt_memcpy(ctx->extra, gfx_data().text_matrix, sizeof ctx->extra);
    ctx->matrices_changed = 1;
    ctx->sampler_group = r->draw_layer;
    ctx->sampler_variant = 0;
    if (glyph_trace_on()) glyph_trace_page_drawn(r, page, v);
    gtex_draw_quad(ctx, v, 0, 6 * n, 6 * n, 2, 0.0f, r->depth);

    // The set belongs to this draw alone. The context's pointer is cleared before the release, so
    // it does not point at a set that is going away.
    ResourceSet* bound = ctx->bound_set;
    ctx->bound_set = nullptr;
    if (bound) gdev_set_release(bound);
    ctx->layout_index = 0;
    gdev_release(program);
    rdr_resource_release((EngineResource*)t);
}

void gtex_text_trace_blank(GlyphRenderer* r, const char* text, float x, float y) {
    if (!glyph_trace_on() || !text) return;
    const uint8_t* p = (const uint8_t*)text;
    uint8_t single = 0;
    const uint64_t code = gtex_text_next_code(&p, r->shift_jis != 0, &single);
    const GameFont* f = r->font;
    // Only the first character of the text is measured. The advances here repeat the formulas of
    // the two layouts and have to change together with them.
    float advance = (single ? r->size_x * 0.5f : r->size_x) + r->spacing;
    if (r->layout_mode) {
        const GlyphInfo* info = f->ops->glyph_info(f, f->ops->glyph_index(f, code));
        advance = r->size_x / (float)f->ops->cell_width(f) * (float)(info->width - info->left + 1) + 1.0f + r->spacing;
    }
    glyph_trace_blank(r, code, x, y, advance, true);
}

void handle_counted_release(const CountedRef* h) {
    // The release works on a copy, so the caller's handle still holds the pointer afterwards and
    // must not be released a second time.
    CountedRef copy = *h;
    counted_ref_release(&copy);
}
