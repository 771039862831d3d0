// The save-slot dialog's frame: panels and the pulsing highlight of the list and confirmation
// views, drawn on the save job's renderer context with a screen camera, then submitted.
#include "game/save/save_dialog.h"

#include <cmath>
#include <cstring>

#include "game/app/app.h"
#include "game/gfx/gfx_device.h"
#include "game/gfx/gfx_draw.h"
#include "game/services/startup.h"

float gsys_select_cursor_phase;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kDepth = 1.0f;

uint32_t with_alpha(uint32_t colour, uint32_t alpha) { return (colour & 0x00ffffffu) | alpha << 24; }

// The screen the dialog covers.
void screen_size(float* w, float* h) {
    const GfxDevice* d = gdev_device;
    *w = d && d->output_width ? (float)d->output_width : 1280.0f;
    *h = d && d->output_height ? (float)d->output_height : 720.0f;
}

void list_view(const SaveJob* job, const SaveSlotTable* table, float W, float H, uint32_t highlight) {
    const float u = std::trunc(H / 20.0f);
    const float bar = u + 10.0f;
    gsys_dialog_panel_draw(job->panel_style, job->fill_colour, job->frame_colour, 0.0f, 0.0f, W, bar);
    const float R = (H - bar) / 4.0f;
    const uint64_t count = (uint64_t)(table->entries.end - table->entries.begin);
    for (uint32_t i = 0; i < 4 && (uint64_t)job->first_visible_row + i < count; i++) {
        const float top = bar + (float)i * (R + 2.0f);
        gsys_dialog_panel_draw(job->panel_style, job->fill_colour, job->frame_colour, 2.0f, top + 2.0f, W - 4.0f,
                               R - 4.0f);
        if (job->first_visible_row + i == table->selected)
            gsys_dialog_panel_draw(job->panel_style, highlight, job->frame_colour, 2.0f, top + 2.0f, W - 4.0f,
                                   R - 4.0f);
    }
}

void confirmation_view(const SaveJob* job, float W, float H, uint32_t highlight) {
    const float u = std::trunc(H / 20.0f);
    const float left = W / 2.0f - 8.0f * u, right = W / 2.0f + u, top = H - 3.0f * u;
    gsys_dialog_panel_draw(job->panel_style, job->fill_colour, job->frame_colour, left, top, 7.0f * u, 2.0f * u);
    gsys_dialog_panel_draw(job->panel_style, job->fill_colour, job->frame_colour, right, top, 7.0f * u, 2.0f * u);
    gsys_dialog_panel_draw(job->panel_style, highlight, job->frame_colour, job->dialog_choice == 0 ? left : right, top,
                           7.0f * u, 2.0f * u);
}

}   // namespace

void gsys_dialog_panel_draw(uint32_t style, uint32_t fill, uint32_t frame, float x, float y, float w, float h) {
    KeyedStateObject** slot = gtex_slot_ptr(-1);
    if (style == 1) {
        const uint32_t a = frame >> 24;
        const uint32_t F = with_alpha(frame, (a * 20) >> 8), Q = with_alpha(frame, a >> 2), full = frame;
        const uint32_t top_corner[4] = {Q, full, F, F}, top_middle[4] = {full, full, F, F};
        const uint32_t bottom_corner[4] = {F, F, Q, full}, bottom_middle[4] = {F, F, full, full};
        gtex_draw_rect_gradient(top_corner, slot, x, y, kDepth, w / 4, 8);
        gtex_draw_rect_gradient(top_corner, slot, x + w, y, kDepth, -w / 4, 8);
        gtex_draw_rect_gradient(top_middle, slot, x + w / 4, y, kDepth, w / 2, 8);
        gtex_draw_sprite(F, slot, x, y + 8, kDepth, w, h - 16);
        gtex_draw_rect_gradient(bottom_corner, slot, x, y + h - 8, kDepth, w / 4, 8);
        gtex_draw_rect_gradient(bottom_corner, slot, x + w, y + h - 8, kDepth, -w / 4, 8);
        gtex_draw_rect_gradient(bottom_middle, slot, x + w / 4, y + h - 8, kDepth, w / 2, 8);
        return;
    }
    gtex_draw_sprite(fill, slot, x, y, kDepth, w, h);
    RendererContext* ctx = rdr_context_instance;
    if (!ctx || !ctx->list || ctx->list->in_pass != 1) return;
    gtex_draw_line(frame, slot, x + 1, y + 1, kDepth, x + w, y + 1);
    gtex_draw_line(frame, slot, x + w, y + 1, kDepth, x + w, y + h);
    gtex_draw_line(frame, slot, x + 1, y + 1, kDepth, x + 1, y + h);
    gtex_draw_line(frame, slot, x + 1, y + h, kDepth, x + w, y + h);
}

uint32_t gsys_select_highlight(uint32_t frame_colour) {
    float phase = gsys_select_cursor_phase + 0.05f;
    if (phase > kTwoPi) phase -= kTwoPi;
    gsys_select_cursor_phase = phase;
    const uint32_t alpha = (uint32_t)std::trunc(std::fabs(std::sin(phase)) * 0.5f * (float)(frame_colour >> 24));
    return with_alpha(frame_colour, alpha);
}

void gsys_slot_select_record(SaveJob* job, const SaveSlotTable* table) {
    RendererContext* ctx = job->renderer;
    float W, H;
    screen_size(&W, &H);
    gdev_set_viewport(ctx, 0, 0, (uint32_t)W, (uint32_t)H);
    gdev_commit_bindings(ctx);
    memcpy(ctx->view, gsys_layer_matrix, sizeof ctx->view);
    float projection[16];
    app_ortho_matrix(projection, 0.0f, W, 0.0f, H, -1000.0f, 50000.0f);
    gdev_set_projection(ctx, projection);

    // The texts of the dialog (title, captions, slot lines, messages) need its font, which
    // nothing loads: the panels alone are drawn.
    if (table->entries.end == table->entries.begin) return;
    const uint32_t highlight = gsys_select_highlight(job->frame_colour);
    if (job->dialog_open)
        confirmation_view(job, W, H, highlight);
    else
        list_view(job, table, W, H, highlight);
}

void gsys_slot_select_draw(SaveJob* job, const SaveSlotTable* table) {
    RendererContext* saved = rdr_context_instance;
    RendererContext* ctx = job->renderer;
    if (!ctx) return;
    rdr_context_instance = ctx;
    gsys_slot_select_record(job, table);
    gdev_end_pass(ctx);
    gdev_frame_submit(ctx);
    gdev_frame_begin(ctx);
    rdr_context_instance = saved;
}
