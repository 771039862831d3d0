// Recording into the renderer context: items of the command list and its ranges, the viewport and
// pass-end items, render-target bindings with their stack, the view-state stack, draws and the
// objects they retain for one frame.
#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"
#include "game/render/gfx_recording.h"

namespace {

// Grows a {begin, end, cap} vector of the global allocation operator to max(2 x capacity,
// count + 1).
template <class T>
void vector_push(T** begin, T** end, T** cap, const T& value, const char* what) {
    if (*end == *cap) {
        const uint64_t count = (uint64_t)(*end - *begin), capacity = (uint64_t)(*cap - *begin);
        // An empty vector gets room for one entry, and capacity then runs 1, 2, 4, 8.
        uint64_t n = 2 * capacity > count + 1 ? 2 * capacity : count + 1;
        if (n > (1ull << 58) / sizeof(T)) plt_fatal("%s: %llu entries exceed the largest array", what, (unsigned long long)n);
        T* fresh = (T*)plt_operator_new(n * sizeof(T));
        // The new value is stored before the old array is freed, so value may refer to an entry of
        // that array.
        fresh[count] = value;
        if (count) plt_memcpy(fresh, *begin, count * sizeof(T));
        if (*begin) plt_operator_delete(*begin);
        *begin = fresh;
        *end = fresh + count + 1;
        *cap = fresh + n;
        return;
    }
    *(*end)++ = value;
}

// A zeroed record of n bytes from the current frame's CPU scratch region.
void* scratch_record(uint64_t n, const char* what) {
    // The record is not freed on its own; its memory belongs to the frame's scratch region, so no
    // pointer to it may outlive the frame. Zeroing leaves its links and object pointers null.
    const uint64_t a = gdev_scratch_cpu(n, 16);
    if (!a)
        plt_fatal("gdev_record_marker: the frame scratch ring's CPU region (%u bytes) has no room for %s",
                  gdev_scratch ? gdev_scratch->cpu_size : 0, what);
    void* p = (void*)(uintptr_t)a;
    plt_memset(p, 0, n);
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The command list

DrawItem* gdev_record_marker(RendererContext* ctx, uint32_t kind) {
    // recording_state decides where the item goes: 0 appends it to the list, 1 holds it in pending
    // until the next list item takes it into its pre chain, and any other value hangs it on the
    // post chain of the last list item.
    CommandList* list = ctx->list;
    // Only a state item of the list itself closes the open range.
    const bool closes = (int32_t)kind >= 3 && ctx->recording_state == 0;
    const uint32_t count = (uint32_t)list->items.count;
    // A range covers the items between two state items. With range_start 0 and five draws, an item
    // of kind 3 closes {0, 5}, lands at index 5 and moves range_start to 6. A second state item
    // then finds count equal to range_start and adds no empty range.
    if (closes && count > list->range_start) {
        vector_push(&list->ranges.begin, &list->ranges.end, &list->ranges.cap,
                    ItemRange{ctx->pass_tag, list->range_start, count}, "gdev_record_marker");
        list->range_start = count;
    }
    uint32_t state = ctx->recording_state;
    if (state == 2 && list->items.count == 0) state = 0;   // nothing to append behind: a list item
    DrawItem* item;
    if (state == 0) {
        DrawItemArray& a = list->items;
        if (a.count == a.capacity) gdev_item_array_reserve(&a, 2 * a.capacity);
        item = &a.items[a.count++];
        gdev_item_construct(item);
        // The pending items become the new item's pre chain in the order they were recorded.
        // Resetting end to begin empties the vector but keeps its storage for later items.
        DrawItem** link = &item->pre;
        for (DrawItem** p = ctx->pending.begin; p != ctx->pending.end; p++) {
            *link = *p;
            link = &(*p)->pre;
        }
        *link = nullptr;
        ctx->pending.end = ctx->pending.begin;
        // Positions count from 1, and attached items share their host's. With five items in the
        // list a pending item gets 6, as does the list item that later takes it; an item hung
        // behind the fifth gets 5.
        item->position = (uint32_t)a.count;
        item->matrices = nullptr;
        gdev_matrix_record_push(ctx);
    } else {
        item = (DrawItem*)scratch_record(sizeof(DrawItem), "a transient draw item");
        // Scratch records do not go through gdev_item_construct, so the state's ops table is set
        // by hand.
        item->state.ops = &gdev_render_state_class;
        if (state == 1) {
            vector_push(&ctx->pending.begin, &ctx->pending.end, &ctx->pending.cap, item, "gdev_record_marker");
            item->position = (uint32_t)list->items.count + 1;
        } else {
            // Walks to the end of the post chain, so items behind the same host stay in recording
            // order.
            DrawItem** link = &list->items.items[list->items.count - 1].post;
            while (*link) link = &(*link)->post;
            *link = item;
            item->position = (uint32_t)list->items.count;
        }
        // An attached item carries its own snapshot of the matrices, so later changes to the
        // context do not reach it.
        MatrixRecord* m = (MatrixRecord*)scratch_record(sizeof(MatrixRecord), "a matrix record");
        plt_memcpy(m->view, ctx->view, sizeof m->view);
        plt_memcpy(m->projection, ctx->projection, sizeof m->projection);
        gdev_view_projection(m->view_projection, ctx->view, ctx->projection);
        plt_memcpy(m->extra, ctx->extra, sizeof m->extra);
        item->matrices = m;
    }
    item->kind = kind;
    item->further = nullptr;
    // Done after the append, so the state item itself stays outside the next range.
    if (closes) list->range_start = (uint32_t)list->items.count;
    return item;
}

void gdev_set_viewport(RendererContext* ctx, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const uint32_t saved = ctx->recording_state;
    CommandList* list = ctx->list;
    uint32_t kind = kItemViewport;
    if (list->in_pass) {
        // Inside a pass the viewport is attached ahead of the next list item instead of becoming
        // one, which leaves the open range unbroken. The caller's recording state is put back at
        // the end.
        if (saved == 0) ctx->recording_state = 1;
        kind = kItemViewportInPass;
        if (list->pass_item >= 0 && (uint64_t)list->pass_item < list->items.count)
            list->items.items[list->pass_item].params.pass.in_pass_a = 1;
    }
    DrawItem* item = gdev_record_marker(ctx, kind);
    // The rectangle stores edges, not sizes: x 100 and width 1280 give a right edge of 1380. Both
    // x + width and y + height must fit in 16 bits.
    const Rectangle r = {(uint16_t)x, (uint16_t)y, (uint16_t)(x + width), (uint16_t)(y + height)};
    item->params.viewport = r;
    // Remembered in the list because gdev_commit_bindings copies it into the next pass-begin item.
    ctx->list->viewport = r;
    ctx->recording_state = saved;
}

void gdev_end_pass(RendererContext* ctx) {
    gdev_record_marker(ctx, kItemPassEnd);
    ctx->list->in_pass = 0;
    // With no open pass item, a later viewport change cannot mark the pass that has just ended.
    ctx->list->pass_item = -1;
}

void gdev_set_clear_flags(RendererContext* ctx, bool color, bool depth) {
    // A request lasts for one pass: gdev_commit_bindings copies both flags into the pass-begin
    // item and then resets them.
    ctx->clear_color_flag = color & 1;
    ctx->clear_depth_flag = depth & 1;
}

// ---------------------------------------------------------------------------------------------
// Render-target bindings

void gdev_commit_bindings(RendererContext* ctx) {
    // Records a bind item only if the bindings changed, but a pass-begin item on every call.
    BindingStackEntry& b = ctx->bindings;
    if (ctx->bindings_changed) {
        DrawItem* item = gdev_record_marker(ctx, kItemBindTargets);
        if (!b.set) {
            // The separate colour and depth targets move into a new set and their slots are
            // cleared. From then on b.set alone carries the bindings, and later commits use it as
            // it is.
            RenderTargetSet* s = gdev_target_set_new(nullptr);
            for (int i = 0; i < 6; i++) {
                gdev_assign(&s->color[i], b.color[i]);
                gdev_clear(&b.color[i]);
            }
            gdev_assign(&s->depth, b.depth);
            gdev_clear(&b.depth);
            gdev_first_attachment_size(s, 2);
            gdev_assign(&b.set, s);
        }
        gdev_assign(&item->targets, b.set);
        item->params.bindings_flag = b.flag;

        RenderTarget* depth = b.set->depth;
        if (depth) gdev_ref(depth);
        uint8_t byte1 = 0, byte3 = 0;
        if (depth && depth->kind == kTargetDepth) {
            byte1 = 1;
            byte3 = depth->format == 0;
        }
        // Replaces bytes 1 and 3 and keeps bytes 0 and 2: 0x11223344 with byte1 = 1 and byte3 = 0
        // becomes 0x00220144. Draws copy this state, so those recorded after the bind carry the
        // new depth bits.
        ctx->state.a = (ctx->state.a & 0x00FF00FFu) | (uint32_t)byte1 << 8 | (uint32_t)byte3 << 24;
        if (depth) gdev_release(depth);
    }
    ctx->bindings_changed = 0;

    DrawItem* item = gdev_record_marker(ctx, kItemPassBegin);
    auto& p = item->params.pass;
    p.clear_color = ctx->clear_color;
    p.clear_depth = ctx->clear_depth;
    p.clear_stencil = ctx->clear_stencil;
    p.clear_color_flag = ctx->clear_color_flag;
    p.clear_depth_flag = ctx->clear_depth_flag;
    p.in_pass_a = p.in_pass_b = 0;
    p.viewport = ctx->list->viewport;
    p.scissor = ctx->list->scissor;
    ctx->clear_color_flag = ctx->clear_depth_flag = 0;

    CommandList* list = ctx->list;
    list->in_pass = 1;
    const DrawItem* items = list->items.items;
    // In recording state 1 or 2 the item may lie in scratch memory rather than in the array; it
    // then has no index, and pass_item becomes -1.
    const bool listed = item >= items && item < items + list->items.count;
    list->pass_item = listed ? (int32_t)(item - items) : -1;
}

namespace {

constexpr uint64_t kStackBlock = 56;

BindingStackEntry* stack_at(BindingStack* s, uint64_t i) {
    // start shifts every entry: with start 50, entry 10 is at 60, which is block 1, element 4.
    const uint64_t at = s->start + i;
    return &s->blocks[at / kStackBlock][at % kStackBlock];
}

}  // namespace

void gdev_push_bindings(RendererContext* ctx) {
    BindingStack& s = ctx->binding_stack;
    const uint64_t at = s.start + s.count;
    // Only the map of block pointers is reallocated, so existing entries keep their addresses. The
    // new map slot starts null and gets its block just below, as does a slot emptied by
    // gdev_pop_bindings.
    if (at / kStackBlock >= s.block_count) {
        const uint64_t n = s.block_count + 1;
        BindingStackEntry** map = (BindingStackEntry**)plt_operator_new(n * sizeof *map);
        if (s.block_count) plt_memcpy(map, s.blocks, s.block_count * sizeof *map);
        map[s.block_count] = nullptr;
        if (s.blocks) plt_operator_delete(s.blocks);
        s.blocks = map;
        s.block_count = n;
    }
    BindingStackEntry*& block = s.blocks[at / kStackBlock];
    if (!block) block = (BindingStackEntry*)plt_operator_new(kStackBlock * sizeof(BindingStackEntry));
    BindingStackEntry* e = &block[at % kStackBlock];
    const BindingStackEntry& b = ctx->bindings;
    // The block's memory is uninitialised or left over from a popped entry, so the pointers are
    // nulled before gdev_assign works on them.
    plt_memset(e, 0, sizeof *e);
    gdev_assign(&e->depth, b.depth);
    for (int i = 0; i < 6; i++) gdev_assign(&e->color[i], b.color[i]);
    gdev_assign(&e->set, b.set);
    e->flag = b.flag;
    s.count++;
}

void gdev_pop_bindings(RendererContext* ctx) {
    BindingStack& s = ctx->binding_stack;
    if (s.count == 0) plt_fatal("gdev_pop_bindings: the binding stack is empty");
    BindingStackEntry* e = stack_at(&s, s.count - 1);
    BindingStackEntry& b = ctx->bindings;
    gdev_assign(&b.depth, e->depth);
    for (int i = 0; i < 6; i++) gdev_assign(&b.color[i], e->color[i]);
    gdev_assign(&b.set, e->set);
    b.flag = e->flag;
    // The entry gives up its references only after the context has taken its own, so the targets
    // stay alive throughout.
    gdev_binding_entry_destroy(e);
    s.count--;
    // Two whole free blocks behind the last entry: the last block goes.
    const uint64_t used_blocks = (s.start + s.count + kStackBlock - 1) / kStackBlock;
    // One spare block is kept, so pushes and pops around a block edge do not allocate each time.
    // With start 0, going from 57 entries to 56 leaves one used block; a map of two keeps both, a
    // map of three frees the third. The map itself does not shrink.
    if (s.block_count >= used_blocks + 2 && s.blocks[s.block_count - 1]) {
        plt_operator_delete(s.blocks[s.block_count - 1]);
        s.blocks[s.block_count - 1] = nullptr;
    }
    // Makes the next gdev_commit_bindings record a bind item for the restored targets.
    ctx->bindings_changed = 1;
    if (const RenderTargetSet* set = b.set) {
        if (set->viewport_tag != 2) ctx->list->viewport = set->viewport;
        if (set->scissor_tag != 2) ctx->list->scissor = set->scissor;
    }
}

// ---------------------------------------------------------------------------------------------
// View state

void gdev_set_projection(RendererContext* ctx, const float* m) {
    plt_memcpy(ctx->projection, m, sizeof ctx->projection);
    ctx->matrices_changed = 1;
}

void gdev_push_view_state(RendererContext* ctx) {
    ViewStateEntry e;
    plt_memcpy(e.view, ctx->view, sizeof e.view);
    plt_memcpy(e.projection, ctx->projection, sizeof e.projection);
    plt_memcpy(e.extra, ctx->extra, sizeof e.extra);
    vector_push(&ctx->views.begin, &ctx->views.end, &ctx->views.cap, e, "gdev_push_view_state");
}

void gdev_pop_view_state(RendererContext* ctx) {
    if (ctx->views.end == ctx->views.begin) plt_fatal("gdev_pop_view_state: the view-state stack is empty");
    // e refers to the entry inside the vector, so it is read in full before end moves back.
    const ViewStateEntry& e = ctx->views.end[-1];
    plt_memcpy(ctx->view, e.view, sizeof ctx->view);
    plt_memcpy(ctx->projection, e.projection, sizeof ctx->projection);
    plt_memcpy(ctx->extra, e.extra, sizeof ctx->extra);
    ctx->matrices_changed = 1;
    ctx->views.end--;
}

// ---------------------------------------------------------------------------------------------
// Draws and retained objects

RetainList gdev_retain_list;
// Quad nodes come from pool a and program nodes from pool b. Each class's delete function returns
// a node to its own pool, so a node's ops must match the pool it was taken from.
RetainNodePool gdev_retain_pool_a;
RetainNodePool gdev_retain_pool_b;

namespace {

void node_base_dtor(RetainNode*) {}
int node_base_release(RetainNode*) { return 0; }
const RetainNodeOps kNodeBase = {node_base_dtor, nullptr, node_base_release};

RetainNode* pool_take(RetainNodePool* p) {
    AppSpinGuard g(&p->lock);
    // link follows the pointer that led to b, so when no block has a free node the new one is
    // joined to the end of the chain.
    RetainNodeBlock** link = &p->first;
    RetainNodeBlock* b = p->first;
    while (b && !b->free) {
        link = &b->next;
        b = b->next;
    }
    if (!b) {
        b = (RetainNodeBlock*)gmem_alloc(sizeof(RetainNodeBlock));
        if (!b) plt_fatal("gdev_record_draw: the game heaps have no room for a block of 256 retain nodes");
        plt_memset(b, 0, sizeof *b);
        // Each node links to the one before it; the last node is handed out first.
        for (int i = 1; i < 256; i++) *(RetainNode**)&b->nodes[i] = &b->nodes[i - 1];
        *(RetainNode**)&b->nodes[0] = nullptr;
        // Hands out nodes[255] first, then nodes[254], down to nodes[0], whose null link marks the
        // block as used up.
        b->free = &b->nodes[255];
        *link = b;
        p->blocks++;
    }
    RetainNode* n = b->free;
    // A free node keeps the link in its own first bytes, so a node just taken holds stale data and
    // the caller must fill in its fields.
    b->free = *(RetainNode**)n;
    p->in_use++;
    return n;
}

void pool_give(RetainNodePool* p, RetainNode* n) {
    AppSpinGuard g(&p->lock);
    *(RetainNode**)n = p->first->free;
    // The node joins the first block's free list whichever block it came from. This works because
    // the links are plain pointers and blocks are not freed here, and pool_take finds it at once.
    p->first->free = n;
    p->in_use--;
}

void node_delete(RetainNode* n, RetainNodePool* pool, bool params) {
    // The object is detached and released before the node goes back to the pool, since another
    // thread may take the node as soon as pool_give returns it.
    GfxCounted* o = n->object;
    n->object = nullptr;
    if (params && o)
        gdev_set_release((ResourceSet*)o);
    else
        gdev_release(o);
    n->ops = &kNodeBase;
    pool_give(pool, n);
}

}  // namespace

void gdev_retain_quad_node_delete(RetainNode* n) { node_delete(n, &gdev_retain_pool_a, true); }
void gdev_retain_program_node_delete(RetainNode* n) { node_delete(n, &gdev_retain_pool_b, false); }

int gdev_retain_node_release(RetainNode* n) {
    // count is the number of releases the node survives. With count 1 the first release returns 1
    // and leaves 0; the second destroys the node and returns 0, after which it must not be
    // touched.
    if (n->count-- > 0) return 1;
    n->ops->destroy(n);
    return 0;
}

const RetainNodeOps gdev_retain_quad_node_class = {node_base_dtor, gdev_retain_quad_node_delete,
                                                   gdev_retain_node_release};
const RetainNodeOps gdev_retain_program_node_class = {node_base_dtor, gdev_retain_program_node_delete,
                                                      gdev_retain_node_release};

RetainNode* gdev_retain_quad_node_alloc() { return pool_take(&gdev_retain_pool_a); }

// Takes no lock itself: the caller must hold the list's lock, as gdev_record_draw does.
void gdev_retain_list_push(RetainList* list, RetainNode* const* value) {
    if (list->end == list->cap) {
        const uint64_t count = (uint64_t)(list->end - list->begin), capacity = (uint64_t)(list->cap - list->begin);
        const uint64_t n = 2 * capacity > count + 1 ? 2 * capacity : count + 1;
        if (n > (1ull << 61) - 1) plt_fatal("gdev_retain_list_push: %llu entries exceed the largest array", (unsigned long long)n);
        RetainNode** fresh = (RetainNode**)gmem_alloc(n * sizeof *fresh);
        if (!fresh) plt_fatal("gdev_retain_list_push: the game heaps have no room for %llu entries", (unsigned long long)n);
        fresh[count] = *value;
        if (count) plt_memcpy(fresh, list->begin, count * sizeof *fresh);
        gmem_free(list->begin);
        list->begin = fresh;
        list->end = fresh + count + 1;
        list->cap = fresh + n;
        return;
    }
    *list->end++ = *value;
}

// The item takes references to the program and the resource set and a copy of the render state, so
// the context can change afterwards. Mind the order of the last two parameters: key2 comes before
// key1.
void gdev_record_draw(RendererContext* ctx, ShaderProgram* const* program, ResourceSet* const* params, uint32_t flags,
                      float key2, float key1) {
    DrawItem* item = gdev_record_marker(ctx, kItemDraw);
    gdev_assign(&item->program, *program);
    gdev_set_assign(&item->params_object, *params);
    item->params.draw.sort_key = key1;
    item->params.draw.sort_key2 = key2;
    item->draw_word = ctx->draw_word;
    item->per_draw = 0;
    item->per_draw32 = 0;
    gdev_render_state_copy(&item->state, &ctx->state);
    // Bit 0 skips the retain node; the references held by the item itself remain.
    if (flags & 1) return;

    ShaderProgram* held = *program;
    if (held) gdev_ref(held);
    RetainNode* n = pool_take(&gdev_retain_pool_b);
    n->ops = &gdev_retain_program_node_class;
    n->count = 1;
    n->pad = 0;
    n->object = (GfxCounted*)held;
    // The second reference belongs to the node and is dropped by node_delete; the first covers
    // this function and is released at the end. A null program still gets a node, with a null
    // object.
    if (held) gdev_ref(held);
    {
        // The pool's lock is already released here, so the two locks are not held together.
        AppSpinGuard g(&gdev_retain_list.lock);
        gdev_retain_list_push(&gdev_retain_list, &n);
    }
    gdev_release(held);
}
