// The vertex build of an instance's frame: its draw records eased between their two key states and
// resolved against their parents, then the vertices of every item in its vertex space.
#include <cmath>
#include <utility>
#include <vector>

#include "game/effects/fx.h"

namespace {

// Offsets of a blended key that image and text items read.
constexpr uint32_t kTexX = 16, kTexY = 20, kRectW = 24, kRectH = 28, kAnchorX = 32, kAnchorY = 36, kWordA = 60;
// Shares its offset with kTexY: the same bytes are the texture y of an image and the spacing of a
// text.
constexpr uint32_t kSpacing = 20;   // a text's letter spacing
// Read from the item's own key, not from the blended one, so they do not change between two keys.
constexpr uint32_t kFlags = 12, kOutline = 133, kColourCut = 135;
// Size of the written table in image_item: a 4 x 4 grid fills it with 25 corners and 16 cell
// centres.
constexpr int kGridPoints = 41;

const uint8_t kZeroKey[kFxNodeKeyBytes] = {};
const uint8_t kZeroMesh[kFxMeshBytes] = {};
// Stands in for the parent's corner colours when there is none, since multiplying by 1 changes
// nothing.
const float kWhite[4][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};

// A resolved record of the frame.
struct Resolved {
    // Also the identity by which children and items find their entry.
    const FxDrawRecord* record;
    FxResolvedNode node;
    float frame;
};

// (x, y, z, 1) M with M's rows.
void to_world(const float* m, float x, float y, float z, float out[3]) {
    // Row vector times matrix, so the translation sits in elements 12 to 14.
    for (int k = 0; k < 3; k++) out[k] = x * m[k] + y * m[4 + k] + z * m[8 + k] + m[12 + k];
}

void put_vertex(FxVertex* v, const float* m, float x, float y, float z, const float* colour, float u, float t) {
    float w[3];
    to_world(m, x, y, z, w);
    *v = {w[0], w[1], w[2], colour[0], colour[1], colour[2], colour[3], u, t};
}

// Fills out with one entry per record, in record order. A parent is looked up among the entries
// made so far, so it must precede its children to take part in their transform.
void resolve_records(FxInstance* i, std::vector<Resolved>& out) {
    out.clear();
    out.reserve(i->transform_count);
    for (uint32_t n = 0; n < i->transform_count; n++) {
        FxDrawRecord* r = i->transforms[n];
        float w = 0;
        const bool eased = fx_ease_weight((int8_t)r->ease, r->ease_strength, r->start, r->next_start, r->clamped, &w);
        // Without a usable weight the record stays at its first key state.
        if (!eased) w = 0;
        FxBlendedNode b;
        for (int c = 0; c < 4; c++)
            for (int k = 0; k < 4; k++) b.colours[c][k] = r->colours[c][k] * (1.0f - w) + r->next_colours[c][k] * w;
        float q[4];
        for (int k = 0; k < 4; k++) q[k] = r->quad[k] * (1.0f - w) + r->next_quad[k] * w;
        b.px = q[0], b.py = q[1], b.sx = q[2], b.sy = q[3];
        b.rotation = r->rotation * (1.0f - w) + r->next_rotation * w;
        const FxResolvedNode* parent = nullptr;
        if (r->parent)
            for (const Resolved& p : out)
                if (p.record == r->parent) {
                    parent = &p.node;
                    break;
                }
        Resolved e;
        e.record = r;
        e.frame = r->clamped;
        // The instance's depth bias goes to records without a parent only.
        fx_transform_resolve(&e.node, &b, parent, (uint8_t)(r->colour_cut != 0), r->tint_on,
                             !r->parent && i->use_instance_depth ? &i->depth_bias : nullptr);
        // Written back to the record because fx_build_vertices takes the root's matrix from there.
        plt_memcpy(r->world, e.node.world, sizeof r->world);
        out.push_back(e);
    }
    // The parents' colour references point into the table: fix them now that it no longer grows.
    for (Resolved& e : out) {
        e.node.parent_colours = nullptr;
        if (e.record->parent)
            for (const Resolved& p : out)
                if (p.record == e.record->parent) {
                    e.node.parent_colours = &p.node.colours;
                    break;
                }
    }
}

// Outputs that images and texts share, taken from the blended key and the resolved node.
void common_outputs(FxEvalItem* d, const uint8_t* key, const FxResolvedNode& n) {
    plt_memcpy(d->key_fields, key + 16, 16);
    d->item_word_a = fx_rdf32(key + kWordA);
    d->item_word_b = n.angle;
    for (int row = 0; row < 2; row++) {
        const float* m = n.world + 4 * row;
        // Length of the matrix row, the scale along that axis: a row (3, 4, 0) gives 5.
        d->axis_scale[row] = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    }
    // Bit 0 for a negative x size, bit 1 for a negative y size; both negative give 3.
    d->mirror = (uint8_t)((n.size[0] < 0.0f ? 1 : 0) | (n.size[1] < 0.0f ? 2 : 0));
}

// The item's key and mesh blended at its record's frame into k and g, and the item's outputs both
// kinds share; the record's resolved node (an identity node when the item has no record).
const FxResolvedNode& blend_item(FxEvalItem* d, const Resolved* e, const uint8_t* item_key, uint8_t* k, uint8_t* g) {
    fx_key_blend(k, g, item_key, (const uint8_t*)d->next_key, d->mesh ? d->mesh : kZeroMesh, d->next_mesh,
                 (int8_t)d->ease, e ? e->frame : 0.0f);
    // Static because the function returns a reference to it.
    static const FxResolvedNode kNone = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {}, nullptr, 0, {1, 1}};
    const FxResolvedNode& n = e ? e->node : kNone;
    common_outputs(d, k, n);
    return n;
}

// The outline's corner (x, y) in world x and y relative to the root's translation.
void bound_corner(float* out, const float* m, const float* root, float x, float y) {
    float w[3];
    to_world(m, x, y, 0.0f, w);
    out[0] = w[0] - root[12];
    out[1] = w[1] - root[13];
}

// Corners in the order top left, top right, bottom left, bottom right. The anchor lies on the
// node's origin: w 10 and ax 5 give x from -5 to 5.
void rectangle_bounds(FxEvalItem* d, const float* m, const float* root, float w, float h, float ax, float ay) {
    bound_corner(d->bounds + 0, m, root, -ax, -ay);
    bound_corner(d->bounds + 2, m, root, w - ax, -ay);
    bound_corner(d->bounds + 4, m, root, -ax, h - ay);
    bound_corner(d->bounds + 6, m, root, w - ax, h - ay);
}

void image_item(FxEvalItem* d, const Resolved* e, const float* root) {
    const uint8_t* item_key = d->key ? (const uint8_t*)d->key : kZeroKey;
    uint8_t k[kFxNodeKeyBytes];
    uint8_t g[kFxMeshBytes];
    const FxResolvedNode& n = blend_item(d, e, item_key, k, g);
    const float* m = n.world;
    const float tw = (float)(int16_t)d->tex_width, th = (float)(int16_t)d->tex_height;
    const float tx = fx_rdf32(k + kTexX), ty = fx_rdf32(k + kTexY), w = fx_rdf32(k + kRectW), h = fx_rdf32(k + kRectH);
    const float ax = fx_rdf32(k + kAnchorX), ay = fx_rdf32(k + kAnchorY);
    // Texels to fractions of the texture: tx 16 and w 32 on a width of 64 give 0.25 and 0.75.
    float ul = tx / tw, ur = (tx + w) / tw, vt = ty / th, vb = (ty + h) / th;
    const uint8_t flags = item_key[kFlags];
    // A flip swaps texture coordinates and leaves the corners where they are.
    if (flags & 1) std::swap(ul, ur);
    if (flags & 2) std::swap(vt, vb);
    // An empty rectangle drops its image.
    if (w == 0.0f || h == 0.0f) d->image = nullptr;
    FxVertex* v = (FxVertex*)d->vertices;
    const float z = d->depth;

    if (!d->mesh) {
        const float corners[4][4] = {{-ax, -ay, ul, vt}, {w - ax, -ay, ur, vt}, {-ax, h - ay, ul, vb}, {w - ax, h - ay, ur, vb}};
        if (v)
            for (int c = 0; c < 4; c++) put_vertex(v + c, m, corners[c][0], corners[c][1], z, n.colours[c], corners[c][2], corners[c][3]);
        if (d->name) {
            // Colours come from the written vertices when there is a buffer, else straight from
            // the node.
            for (int c = 0; c < 4; c++) {
                if (v) plt_memcpy(d->corner_colours[c], &v[c].r, 16);
                else plt_memcpy(d->corner_colours[c], n.colours[c], 16);
            }
            d->origin[0] = m[12];
            d->origin[1] = m[13];
            d->origin[2] = z;
        }
        const uint8_t outline = item_key[kOutline];
        if (outline == 1) {
            rectangle_bounds(d, m, root, w, h, ax, ay);
        } else if (outline == 2) {
            // The node's origin relative to the root, then twice the absolute width times the x
            // axis scale: w -3 at scale 2 gives 6.
            d->bounds[0] = m[12] - root[12];
            d->bounds[1] = m[13] - root[13];
            d->bounds[2] = d->bounds[3] = std::fabs(w) * std::sqrt(m[0] * m[0] + m[1] * m[1]);
        }
        return;
    }

    const int32_t nc = (int32_t)fx_rd32(d->mesh + kFxMeshColumns), nr = (int32_t)fx_rd32(d->mesh + kFxMeshRows);
    // Nothing more is written for an empty grid or without a vertex buffer.
    if (nc < 1 || nr < 1 || !v) return;
    const float(*parent)[4] = e && e->node.parent_colours ? *e->node.parent_colours : kWhite;
    const bool cut = item_key[kColourCut] != 0, tinted = d->tint && (flags & 0x10);
    const float cw = w / (float)nc, ch = h / (float)nr;
    // Neighbouring cells share corners; the mark makes each point be computed once.
    uint8_t written[kGridPoints] = {};
    auto point = [&](int32_t number, float col, float row) {
        // Points beyond the table are left out, which keeps written within its bounds.
        if (number >= kGridPoints || written[number]) return;
        written[number] = 1;
        const uint8_t* p = g + (uint64_t)kFxMeshPointBytes * number;
        // Place on the even grid; the key mesh's own offsets are added at the end.
        const float bx = -ax + col * cw, by = -ay + row * ch;
        const float bu = ul + (ur - ul) * (col / (float)nc), bv = vt + (vb - vt) * (row / (float)nr);
        float colour[4];
        plt_memcpy(colour, p + 16, 16);
        // A cut item takes neither parent colours nor tint; mode 1 replaces its point colour
        // outright.
        if (cut) {
            if (d->colour_override_mode == 1) plt_memcpy(colour, d->override_colour, 16);
        } else {
            if (d->colour_override_mode == 0)
                for (int k = 0; k < 4; k++) colour[k] *= d->override_colour[k];
            // Position within the rectangle from 0 to 1, taken before the point's offset, so a
            // displaced point keeps the parent colour of its grid place.
            const float gx = (bx + ax) / w, gy = (by + ay) / h;
            for (int k = 0; k < 4; k++) {
                const float top = parent[0][k] * (1.0f - gx) + parent[1][k] * gx;
                const float bottom = parent[2][k] * (1.0f - gx) + parent[3][k] * gx;
                colour[k] *= top * (1.0f - gy) + bottom * gy;
                if (tinted) colour[k] *= fx_tint_colour[k];
            }
        }
        // The mesh's texture offsets are in texels, hence the divisions by tw and th.
        put_vertex(v + number, m, bx + fx_rdf32(p), by + fx_rdf32(p + 4), z, colour, bu + fx_rdf32(p + 8) / tw,
                   bv + fx_rdf32(p + 12) / th);
    };
    // Cell centres are numbered after all corners: a 2 x 1 grid has corners 0 to 5 and centres 6
    // and 7.
    const int32_t corners = (nc + 1) * (nr + 1);
    for (int32_t row = 0; row < nr; row++)
        for (int32_t col = 0; col < nc; col++) {
            point(col + row * (nc + 1), (float)col, (float)row);
            point(col + 1 + row * (nc + 1), (float)(col + 1), (float)row);
            point(col + (row + 1) * (nc + 1), (float)col, (float)(row + 1));
            point(col + 1 + (row + 1) * (nc + 1), (float)(col + 1), (float)(row + 1));
            point(corners + row * nc + col, (float)col + 0.5f, (float)row + 0.5f);
        }
}

// colour(tx, ty) over the block: the left edge from c0 to c2, the right from c1 to c3.
void block_colour(const float (*c)[4], float tx, float ty, float out[4]) {
    for (int k = 0; k < 4; k++) {
        // tx and ty are not clamped, so a point outside the block continues the gradient.
        const float l = c[0][k] + (c[2][k] - c[0][k]) * ty, r = c[1][k] + (c[3][k] - c[1][k]) * ty;
        out[k] = l + (r - l) * tx;
    }
}

// The instance's vertex hook on vertices of d: 1 hides the item.
void vertex_hook(FxInstance* i, FxEvalItem* d, FxVertex* v, int32_t count) {
    // Called once the vertices are written, as the hook is handed the buffer itself. A result
    // other than 1 leaves the item as it was.
    if (!i->vertex_hook.active) return;
    FxVertexHookArgs a = {i, v, count};
    if ((int32_t)app_callable_invoke(&i->vertex_hook, &a) == 1) {
        d->hidden = 1;
        d->image = nullptr;
    }
}

// The vertices an image item's hook is told of: the key mesh's grid points, else the quad's four.
int32_t image_vertex_count(const FxEvalItem* d) {
    if (!d->mesh) return 4;
    const int64_t c = (int32_t)fx_rd32(d->mesh + kFxMeshColumns), r = (int32_t)fx_rd32(d->mesh + kFxMeshRows);
    // Cells plus corners, 4 + 9 = 13 for a 2 x 2 grid, or 1 when the grid has no cells. The
    // products are made in 64 bits.
    return c * r == 0 ? 1 : (int32_t)(c * r + (c + 1) * (r + 1));
}

void text_item(FxInstance* instance, FxEvalItem* d, const Resolved* e, const float* root) {
    const uint8_t* item_key = d->key ? (const uint8_t*)d->key : kZeroKey;
    uint8_t k[kFxNodeKeyBytes];
    uint8_t g[kFxMeshBytes];
    const FxResolvedNode& n = blend_item(d, e, item_key, k, g);
    const float* m = n.world;
    const FxTextTable* table = d->text;
    const FxFont* font = table->font;
    const int32_t spacing = fx_f32_to_s32(fx_rdf32(k + kSpacing));
    uint32_t bw = 0, bh = 0;
    // count leaves out line feeds, and the measured box is one line high with all characters on
    // it.
    const uint32_t count = fx_text_measure(table, d->text_id, spacing, &bw, &bh);
    const float ax = fx_rdf32(k + kAnchorX), ay = fx_rdf32(k + kAnchorY);
    const float W = (float)bw, H = (float)bh;
    const int32_t cell_w = font ? font->cell_width : 0, cell_h = font ? font->cell_height : 0;
    // The first character's quad, from which the colour gradient is measured; it stays zero when
    // that character has no glyph.
    FxGlyphQuad f = {};
    fx_text_glyph(table, d->text_id, 0, cell_w, cell_h, spacing, &f);
    const float tw = (float)(int16_t)d->tex_width, th = (float)(int16_t)d->tex_height;
    const uint8_t flags = item_key[kFlags];
    FxVertex* v = (FxVertex*)d->vertices;
    FxGlyphQuad q = {};
    for (uint32_t i = 0; i < count; i++) {
        // The i-th character that is not a line feed; one without a glyph draws an empty quad
        // where the one before it ended, not that one again.
        constexpr uint32_t kNone = 0xFFFFFFFFu;
        const float end = q.right;
        // fx_text_glyph leaves its output untouched when there is no glyph, so a page still at
        // this mark shows that.
        q.page = kNone;
        fx_text_glyph(table, d->text_id, fx_text_drawn_index(table, d->text_id, i), cell_w, cell_h, spacing, &q);
        if (q.page == kNone) q = {0, end, end, q.top, 0, 0, 0};
        // The font's own cell size was passed, so glyph scales are 1 and only the anchor has to be
        // taken off.
        const float left = q.left - ax, right = left + (q.right - q.left), top = q.top - ay, bottom = top + (float)cell_h;
        float ul = q.tex_left / tw, ur = q.tex_right / tw, vt = q.tex_top / th, vb = (q.tex_top + (float)cell_h) / th;
        if (flags & 1) std::swap(ul, ur);
        if (flags & 2) std::swap(vt, vb);
        const float xs[2] = {q.left, q.right}, ys[2] = {q.top, q.top + (float)cell_h};
        float colours[4][4];
        // Corner bit 0 picks left or right and bit 1 top or bottom. The node's colours run over
        // the whole text box, so each glyph gets its slice of them.
        for (int c = 0; c < 4; c++) block_colour(n.colours, (xs[c & 1] - f.left) / W, (ys[c >> 1] - f.top) / H, colours[c]);
        if (!d->mesh && v) {
            const float corner[4][4] = {{left, top, ul, vt}, {right, top, ur, vt}, {left, bottom, ul, vb}, {right, bottom, ur, vb}};
            // Two triangles that share the edge between corners 1 and 2.
            const int order[6] = {0, 1, 2, 3, 1, 2};
            for (int j = 0; j < 6; j++) {
                const int c = order[j];
                put_vertex(v + 6 * i + j, m, corner[c][0], corner[c][1], d->depth, colours[c], corner[c][2], corner[c][3]);
            }
            // Called per character; a result of 1 for one of them hides the whole item.
            vertex_hook(instance, d, v + 6 * i, 6);
        }
        // Each character overwrites these, so the last one's colours remain.
        if (d->name) {
            plt_memcpy(d->corner_colours, colours, sizeof colours);
            d->origin[0] = m[12];
            d->origin[1] = m[13];
            d->origin[2] = d->depth;
        }
    }
    const uint8_t outline = item_key[kOutline];
    // Texts use the rectangle for both outline kinds.
    if (outline == 1 || outline == 2) rectangle_bounds(d, m, root, W, H, ax, ay);
}

}  // namespace

void fx_build_vertices(FxInstance* i) {
    // Kept per thread so its storage is reused from frame to frame; resolve_records empties it
    // first.
    thread_local std::vector<Resolved> resolved;
    resolve_records(i, resolved);
    static const float kOrigin[16] = {};
    // The first record's matrix is the reference point for all bounds, so the records must be
    // resolved before any item.
    const float* root = resolved.empty() ? kOrigin : resolved[0].record->world;
    const FxEvalList* list = &i->items;
    for (int32_t n = 0; n < list->count; n++) {
        FxEvalItem* d = list->items[n];
        // An item whose record is not in the table keeps null here and is built with the identity
        // node at frame 0.
        const Resolved* e = nullptr;
        for (const Resolved& r : resolved)
            if (r.record == d->record) {
                e = &r;
                break;
            }
        if (d->text) {
            text_item(i, d, e, root);
        } else {
            image_item(d, e, root);
            // An image's hook gets all its vertices in one call, while text_item calls it for each
            // glyph.
            if (d->vertices) vertex_hook(i, d, (FxVertex*)d->vertices, image_vertex_count(d));
        }
    }
}
