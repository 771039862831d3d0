// The recording of a frame into the renderer context: the command list with its ranges and
// transient items, bindings and passes, the view-state stack, matrix records, the frame begin,
// range orders, chunking, recording jobs, single and parallel submission, retained programs and
// the context teardown.
#include <algorithm>
#include <random>
#include <set>

#include "game/gfx/gfx_variants.h"
#include "game/render/gfx_draw.h"
#include "game/render/gfx_mesh_draw.h"
#include "tests/game/render/recording_env.h"

GFX_TEST_ENV();

using namespace recording_test;

namespace {

// Only items of the list itself show up here. Pending and appended items hang off a list item's
// `pre` and `post` chains, so a test that expects one of those has to walk the chain from its list
// item.
std::vector<uint32_t> kinds_of(const CommandList* l) {
    std::vector<uint32_t> k;
    for (uint64_t i = 0; i < l->items.count; i++) k.push_back(l->items.items[i].kind);
    return k;
}

// Flattens each closed range to {tag, first, end} with list indices and an exclusive end, so a
// whole set of ranges compares in one EXPECT_EQ. {1, 0, 2} means tag 1 over items 0 and 1. A range
// that is still open is not in the array; its start is in `range_start`.
std::vector<std::vector<uint32_t>> ranges_of(const CommandList* l) {
    std::vector<std::vector<uint32_t>> r;
    for (const ItemRange* p = l->ranges.begin; p != l->ranges.end; p++) r.push_back({p->tag, p->first, p->end});
    return r;
}

// A frame opened without background release, tag 1, state 0.
void open_frame(RendererContext* ctx) {
    // Has to be set before the frame begin, which reads it to choose between clearing the old
    // items in place and handing their storage to a release job. With 0 no worker touches the list
    // during the test.
    ctx->background_release = 0;
    gdev_frame_begin(ctx);
    ctx->pass_tag = 1;
    // The recording state decides where the next item goes: 0 puts it on the list, 1 holds it as
    // pending until the next list item takes it, and 2 appends it behind the last list item. The
    // tests switch it by hand and set it back to 0 before they record list items again.
    ctx->recording_state = 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The command list

TEST(gfx_recording_list, RangesCloseAtStateItems) {
    Context ctx;
    on_guest([&] {
        open_frame(ctx);
        gdev_record_marker(ctx, kItemDraw);
        gdev_record_marker(ctx, kItemDraw);
        gdev_record_marker(ctx, kItemBindTargets);
        gdev_record_marker(ctx, kItemDraw);
        // The bind at index 2 closed the range of the two draws, [0, 2), and moved the start past
        // itself to 3. The draw at index 3 lies in a range that is still open, so it isn't listed
        // yet.
        EXPECT_EQ(ranges_of(ctx->list), (std::vector<std::vector<uint32_t>>{{1, 0, 2}}));
        EXPECT_EQ(ctx->list->range_start, 3u);
        // A state item right after another one adds no range.
        gdev_record_marker(ctx, kItemPassEnd);
        // The pass end at index 4 closed [3, 4) and left the start at 5. This one sits at index 5,
        // so its range would be [5, 5); empty ranges are dropped, and only the start moves on, to
        // 6.
        gdev_record_marker(ctx, kItemPassEnd);
        EXPECT_EQ(ranges_of(ctx->list), (std::vector<std::vector<uint32_t>>{{1, 0, 2}, {1, 3, 4}}));
        for (uint64_t i = 0; i < ctx->list->items.count; i++) EXPECT_EQ(ctx->list->items.items[i].position, i + 1);
        // A state item in the pending state closes no range.
        ctx->pass_tag = 2;
        gdev_record_marker(ctx, kItemDraw);
        ctx->recording_state = 1;
        gdev_record_marker(ctx, kItemPassEnd);
        ctx->recording_state = 0;
        // The draw at index 6 is still in the open range, because the pending pass end took no
        // list index. Had it closed a range, the start would be 7 and a third range would exist.
        EXPECT_EQ(ctx->list->range_start, 6u);
        EXPECT_EQ(ctx->list->ranges.end - ctx->list->ranges.begin, 2);
    });
}

// Follows one list draw with two items in front of it and two behind. The viewport takes list
// position 1 and the draw position 2; the four transient items share the draw's position and add
// nothing to the item count, which ends at 2.
TEST(gfx_recording_list, PendingAndAppendedItems) {
    Context ctx;
    on_guest([&] {
        open_frame(ctx);
        gdev_record_marker(ctx, kItemViewport);
        ctx->recording_state = 1;
        DrawItem* p1 = gdev_record_marker(ctx, kItemDraw);
        DrawItem* p2 = gdev_record_marker(ctx, kItemEffect);
        ctx->recording_state = 0;
        DrawItem* d = gdev_record_marker(ctx, kItemDraw);
        // The chain runs in recording order: the draw points to the first pending item and that
        // one to the second. A walk along `pre` from the draw therefore meets them as they were
        // recorded, and the null at the end stops it.
        EXPECT_EQ(d->pre, p1);
        EXPECT_EQ(p1->pre, p2);
        EXPECT_EQ(p2->pre, nullptr);
        EXPECT_EQ(p1->position, 2u);
        EXPECT_EQ(p2->position, 2u);
        EXPECT_EQ(d->position, 2u);
        // A list item gets its matrices through the context's matrix records, by position.
        // Transient items have no position of their own, so each carries a pointer to a private
        // record.
        EXPECT_EQ(d->matrices, nullptr);
        ASSERT_NE(p1->matrices, nullptr);
        // The draw took over the whole pending array. Anything left there would be attached a
        // second time, to the next list item.
        EXPECT_EQ(ctx->pending.begin, ctx->pending.end);

        ctx->recording_state = 2;
        DrawItem* a1 = gdev_record_marker(ctx, kItemPassEnd);
        DrawItem* a2 = gdev_record_marker(ctx, kItemDraw);
        ctx->recording_state = 0;
        // Appended items chain through `post` in recording order too. They take the position of
        // the item they follow, 2, as the pending ones took the position of the item they waited
        // for.
        EXPECT_EQ(d->post, a1);
        EXPECT_EQ(a1->post, a2);
        EXPECT_EQ(a2->post, nullptr);
        EXPECT_EQ(a1->position, 2u);
        EXPECT_EQ(ctx->list->items.count, 2u);
        // The transient items live in the frame's CPU scratch region.
        const FrameScratchRing* r = gdev_scratch;
        for (const DrawItem* t : {p1, p2, a1, a2}) {
            // Checks the address against the region of the ring's current frame, whose base is
            // chosen by `frame`. Transient items therefore last no longer than that region does
            // and must not be kept across frames.
            const uint64_t at = (uint64_t)(uintptr_t)t;
            EXPECT_GE(at, r->cpu[r->frame]);
            EXPECT_LT(at, r->cpu[r->frame] + r->cpu_size);
            EXPECT_EQ(at % 16, 0u);
        }
    });
}

TEST(gfx_recording_list, TransientItemsCarryTheirOwnMatrices) {
    Context ctx;
    on_guest([&] {
        open_frame(ctx);
        const float view[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
        // The terms off the diagonal make the order of multiplication visible. Row 3 of view times
        // projection is 5, 6, 7*1 + 1*2 = 9, 7*1 + 1*0 = 7; with the factors swapped, row 2 would
        // read 5, 6, 11, 1 instead of 0, 0, 4, 4.
        const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 2, 0};
        memcpy(ctx->view, view, sizeof view);
        gdev_set_projection(ctx, proj);
        ctx->recording_state = 1;
        DrawItem* t = gdev_record_marker(ctx, kItemDraw);
        ctx->recording_state = 0;
        // Row i: view[i][k] times projection row k, summed.
        const float vp[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 4, 5, 6, 9, 7};
        ASSERT_NE(t->matrices, nullptr);
        EXPECT_EQ(t->matrices->position, 0u);
        EXPECT_EQ(0, memcmp(t->matrices->view_projection, vp, sizeof vp));
        EXPECT_EQ(0, memcmp(t->matrices->projection, proj, sizeof proj));
    });
}

TEST(gfx_recording_list, Viewports) {
    Context ctx;
    on_guest([&] {
        open_frame(ctx);
        // The call takes an origin and a size, while Rectangle holds edges: 10 + 100 = 110 and 20
        // + 50 = 70. The same conversion is behind the expected rectangles of the submission
        // tests.
        gdev_set_viewport(ctx, 10, 20, 100, 50);
        const DrawItem& v = ctx->list->items.items[0];
        EXPECT_EQ(v.kind, kItemViewport);
        EXPECT_TRUE(same(v.params.viewport, Rectangle{10, 20, 110, 70}));
        EXPECT_TRUE(same(ctx->list->viewport, Rectangle{10, 20, 110, 70}));

        // Nothing was bound yet, so the commit records a bind at index 1 and a pass begin at index
        // 2, behind the viewport at 0. `pass_item` keeps the index of the pass begin so that later
        // calls can mark it.
        gdev_commit_bindings(ctx);
        const int32_t pass = ctx->list->pass_item;
        ASSERT_GE(pass, 0);
        EXPECT_EQ(ctx->list->items.items[pass].kind, kItemPassBegin);
        gdev_set_viewport(ctx, 0, 0, 64, 32);
        // Inside a pass: a pending kind-11 item, the pass marked, the state back at 0.
        EXPECT_EQ(ctx->recording_state, 0u);
        ASSERT_EQ(ctx->pending.end - ctx->pending.begin, 1);
        EXPECT_EQ(ctx->pending.begin[0]->kind, kItemViewportInPass);
        EXPECT_EQ(ctx->list->items.items[pass].params.pass.in_pass_a, 1);
        // The pass begin is still the last list item, so the second viewport took no list slot. It
        // waits in the pending array for whatever is recorded next.
        EXPECT_EQ(ctx->list->items.count, (uint64_t)pass + 1);

        // Ending the pass clears both `in_pass` and `pass_item`. A stale index would let a later
        // viewport change mark a pass that is already closed.
        gdev_end_pass(ctx);
        EXPECT_EQ(ctx->list->in_pass, 0u);
        EXPECT_EQ(ctx->list->pass_item, -1);
        EXPECT_EQ(ctx->list->items.items[ctx->list->items.count - 1].kind, kItemPassEnd);
        // The pending viewport went in front of the pass end.
        EXPECT_EQ(ctx->list->items.items[ctx->list->items.count - 1].pre->kind, kItemViewportInPass);
    });
}

TEST(gfx_recording_list, AppendingToAnEmptyListRecordsAListItem) {
    Context ctx;
    on_guest([&] {
        open_frame(ctx);
        // State 2 hangs an item behind the last list item. An empty list has none, so the marker
        // becomes list item 0 instead and the returned pointer is an ordinary list item.
        ctx->recording_state = 2;
        DrawItem* d = gdev_record_marker(ctx, kItemDraw);
        ctx->recording_state = 0;
        ASSERT_EQ(ctx->list->items.count, 1u);
        EXPECT_EQ(d, &ctx->list->items.items[0]);
    });
}

TEST(gfx_recording_list, APendingPassHasNoListIndex) {
    Context ctx;
    on_guest([&] {
        open_frame(ctx);
        gdev_record_marker(ctx, kItemDraw);
        ctx->recording_state = 1;
        // The bind and the pass begin both go to the pending array. The list knows it is inside a
        // pass, but a pending pass begin has no index, so `pass_item` stays at -1 and must be
        // tested before it is used to index the items.
        gdev_commit_bindings(ctx);
        EXPECT_EQ(ctx->list->in_pass, 1u);
        EXPECT_EQ(ctx->list->pass_item, -1);
        gdev_set_viewport(ctx, 0, 0, 8, 8);   // marks no item
        ctx->recording_state = 0;
        EXPECT_EQ(ctx->list->items.count, 1u);
        // The only list item is the draw at index 0, and its pass mark is untouched: with
        // `pass_item` at -1 the viewport change skipped the marking.
        EXPECT_EQ(ctx->list->items.items[0].params.pass.in_pass_a, 0);
        // Three pending items: the bind, the pass begin and the viewport.
        EXPECT_EQ(ctx->pending.end - ctx->pending.begin, 3);
    });
}

TEST(gfx_recording_list, ScratchExhaustionStops) {
    Context ctx;
    EXPECT_DEATH(on_guest([&] {
                     open_frame(ctx);
                     // Leaves 64 bytes in the region. The pending draw needs a matrix record as
                     // well as the item, and its two 4x4 float matrices alone take 128 bytes. The
                     // death test runs its body in a child process, so the changed fill level
                     // doesn't reach the tests that follow.
                     gdev_scratch->cpu_fill = gdev_scratch->cpu_size - 64;
                     ctx->recording_state = 1;
                     gdev_record_marker(ctx, kItemDraw);
                 }),
                 "frame scratch ring's CPU region");
}

// ---------------------------------------------------------------------------------------------
// Bindings

TEST(gfx_recording_bindings, CommitsAndPasses) {
    Context ctx;
    on_guest([&] {
        open_frame(ctx);
        RenderTargetSet* set = gdev_target_set_new("a");
        // The test's own reference. The context and the bind item take theirs, and this one keeps
        // the pointer valid for the comparison further down until the release at the end.
        gdev_ref(set);
        rdr_context_set_render_target(ctx, &set);
        ctx->clear_color = 0xFF000000u;
        ctx->clear_depth = 1.0f;
        gdev_set_clear_flags(ctx, true, true);
        gdev_commit_bindings(ctx);
        gdev_commit_bindings(ctx);
        // The first commit finds changed bindings and records a bind and a pass begin. The second
        // finds them unchanged and records only another pass begin, so the list grows by one item.
        EXPECT_EQ(kinds_of(ctx->list), (std::vector<uint32_t>{kItemBindTargets, kItemPassBegin, kItemPassBegin}));
        const DrawItem* items = ctx->list->items.items;
        EXPECT_EQ(items[0].targets, set);
        EXPECT_EQ(items[1].params.pass.clear_color, 0xFF000000u);
        EXPECT_EQ(items[1].params.pass.clear_color_flag, 1);
        EXPECT_EQ(items[1].params.pass.clear_depth_flag, 1);
        // The clear flags are used up by the first pass begin, while the clear values stay set.
        // The second pass into the same set therefore carries the depth value 1.0 with its flag
        // off and clears nothing.
        EXPECT_EQ(items[2].params.pass.clear_color_flag, 0);
        EXPECT_EQ(items[2].params.pass.clear_depth, 1.0f);
        EXPECT_EQ(ctx->list->pass_item, 2);
        // No depth attachment: bytes 1 and 3 of the depth word are 0, bytes 0 and 2 kept.
        EXPECT_EQ(ctx->state.a & 0xFF00FF00u, 0u);
        EXPECT_EQ(ctx->state.a & 0x00FF00FFu, 0x00010001u);
        gdev_release(set);
    });
}

TEST(gfx_recording_bindings, CommitBuildsASetFromThePendingAttachments) {
    Context ctx;
    on_guest([&] {
        open_frame(ctx);
        // No target set was given to the context, so the commit makes one from the pending
        // attachments and installs it in the bindings as well as in the item. That gives the two
        // references checked below.
        gdev_commit_bindings(ctx);
        const DrawItem& bind = ctx->list->items.items[0];
        ASSERT_EQ(bind.kind, kItemBindTargets);
        ASSERT_NE(bind.targets, nullptr);
        EXPECT_EQ(bind.targets, ctx->bindings.set);
        // Tag 2 leaves the list's rectangles as they are when the set is bound. With tag 0 the
        // set's own viewport is installed, which PushInstallPop shows with its second set.
        EXPECT_EQ(bind.targets->viewport_tag, 2);
        EXPECT_EQ(bind.targets->refs, 2u);   // the context's and the item's
    });
}

TEST(gfx_recording_bindings, PushInstallPop) {
    Context ctx;
    on_guest([&] {
        open_frame(ctx);
        RenderTargetSet* a = gdev_target_set_new("a");
        RenderTargetSet* b = gdev_target_set_new("b");
        gdev_ref(a);
        gdev_ref(b);
        // With tag 0, binding this set writes {1, 2, 3, 4} into the list's viewport at once,
        // before any commit. Set a keeps the tag it was created with, so the two sets show both
        // behaviours.
        b->viewport_tag = 0;
        b->viewport = {1, 2, 3, 4};
        rdr_context_set_render_target(ctx, &a);
        gdev_commit_bindings(ctx);
        gdev_push_bindings(ctx);
        rdr_context_set_render_target(ctx, &b);
        EXPECT_TRUE(same(ctx->list->viewport, Rectangle{1, 2, 3, 4}));
        gdev_commit_bindings(ctx);
        gdev_pop_bindings(ctx);
        EXPECT_EQ(ctx->bindings.set, a);
        // A pop has to raise the flag, or the commit after it would take the bindings for
        // unchanged and record only a pass begin, leaving set b bound while the context names set
        // a.
        EXPECT_EQ(ctx->bindings_changed, 1);
        // a's tags are 2: the list keeps its rectangles.
        EXPECT_TRUE(same(ctx->list->viewport, Rectangle{1, 2, 3, 4}));
        gdev_commit_bindings(ctx);
        const DrawItem* items = ctx->list->items.items;
        // Each of the three commits recorded a bind (12) and a pass begin (14), because the
        // bindings had changed each time. Index 4 is the bind made after the pop.
        EXPECT_EQ(kinds_of(ctx->list), (std::vector<uint32_t>{12, 14, 12, 14, 12, 14}));
        EXPECT_EQ(items[4].targets, a);
        EXPECT_EQ(ctx->binding_stack.count, 0u);
        gdev_release(a);
        gdev_release(b);
    });
}

TEST(gfx_recording_bindings, DeepStackAndEmptyPop) {
    Context ctx;
    on_guest([&] {
        open_frame(ctx);
        std::vector<RenderTargetSet*> sets;
        // Each round installs a new set and then pushes it, so level i of the stack holds sets[i]
        // and the last set is both on top of the stack and current.
        for (int i = 0; i < 130; i++) {
            RenderTargetSet* s = gdev_target_set_new(nullptr);
            gdev_ref(s);
            sets.push_back(s);
            rdr_context_set_render_target(ctx, &s);
            gdev_push_bindings(ctx);
        }
        for (int i = 129; i >= 0; i--) {
            gdev_pop_bindings(ctx);
            ASSERT_EQ(ctx->bindings.set, sets[i]) << i;
        }
        // Every set has the test's reference. The last pop made sets[0] current, so the context
        // holds a second one on it. A count above these would mean that a stack entry kept its
        // reference after being popped.
        for (RenderTargetSet* s : sets) EXPECT_EQ(s->refs, s == sets[0] ? 2u : 1u);
        for (RenderTargetSet* s : sets) gdev_release(s);
    });
    // The 130 pops have emptied the stack, so one more has nothing to restore and stops the
    // program with a message. The child process takes the abort; the context here stays usable for
    // its teardown.
    EXPECT_DEATH(on_guest([&] { gdev_pop_bindings(ctx); }), "binding stack is empty");
}

// ---------------------------------------------------------------------------------------------
// View state and matrix records

TEST(gfx_recording_view, StackRestoresInReverse) {
    Context ctx;
    on_guest([&] {
        open_frame(ctx);
        float m[3][16];
        for (int d = 0; d < 3; d++) {
            // Gives each level its own values: element 5 is 5, 105 or 205. A pop that restored the
            // wrong level would show up in the comparison.
            for (int i = 0; i < 16; i++) m[d][i] = (float)(d * 100 + i);
            gdev_set_projection(ctx, m[d]);
            ctx->extra[5] = (float)d;
            gdev_push_view_state(ctx);
        }
        const float other[16] = {9};
        for (int d = 2; d >= 0; d--) {
            gdev_set_projection(ctx, other);
            // Both the projection and the flag are spoiled before the pop, so the checks prove
            // that the pop restores the matrix and raises the flag itself.
            ctx->matrices_changed = 0;
            gdev_pop_view_state(ctx);
            EXPECT_EQ(0, memcmp(ctx->projection, m[d], sizeof m[d])) << d;
            EXPECT_EQ(ctx->extra[5], (float)d);
            EXPECT_EQ(ctx->matrices_changed, 1);
        }
        EXPECT_EQ(ctx->views.begin, ctx->views.end);
    });
    EXPECT_DEATH(on_guest([&] { gdev_pop_view_state(ctx); }), "view-state stack is empty");
}

// A matrix record serves a run of list items, and its position is that of the last item in the
// run. While nothing changes, the newest record's position moves along with the list; after a
// change the next item starts a new record.
TEST(gfx_recording_view, MatrixRecordsFollowChanges) {
    Context ctx;
    on_guest([&] {
        open_frame(ctx);
        // A reference to the structure and not to its array: the growth at the end of the test can
        // move the records, and reading them through the structure still finds them.
        const MatrixRecords& m = ctx->matrix_records;
        // The frame begin leaves one record at position 0, which covers no item yet. The three
        // draws below take it over instead of adding one, and its position goes from 0 to 3.
        ASSERT_EQ(m.count, 1u);
        EXPECT_EQ(m.records[0].position, 0u);
        for (int i = 0; i < 3; i++) gdev_record_marker(ctx, kItemDraw);
        EXPECT_EQ(m.count, 1u);
        EXPECT_EQ(m.records[0].position, 3u);
        // Setting the same projection still counts as a change.
        gdev_set_projection(ctx, ctx->projection);
        gdev_record_marker(ctx, kItemDraw);
        ASSERT_EQ(m.count, 2u);
        EXPECT_EQ(m.records[1].position, 4u);
        // Push, change, pop: the next item records again, with the restored projection.
        const float before = ctx->projection[0];
        gdev_push_view_state(ctx);
        const float changed[16] = {7};
        gdev_set_projection(ctx, changed);
        gdev_pop_view_state(ctx);
        gdev_record_marker(ctx, kItemDraw);
        ASSERT_EQ(m.count, 3u);
        EXPECT_EQ(m.records[2].projection[0], before);
        // The 129th record grows the array from 128 to 256.
        EXPECT_EQ(m.capacity, 128u);
        // Raising the flag before each marker adds one record per draw. Three records and five
        // draws exist at this point, so 126 more draws give 129 records and 131 items, and the
        // last record's position is 131.
        while (m.count < 129) {
            ctx->matrices_changed = 1;
            gdev_record_marker(ctx, kItemDraw);
        }
        EXPECT_EQ(m.capacity, 256u);
        EXPECT_EQ(m.records[128].position, (uint32_t)ctx->list->items.count);
    });
}

// ---------------------------------------------------------------------------------------------
// Item storage and the frame begin

TEST(gfx_recording_frame, ItemArrayStorage) {
    gfx_test::brought_up();
    on_guest([] {
        RenderTargetSet* s = gdev_target_set_new(nullptr);
        gdev_ref(s);
        DrawItemArray a = {};
        // A request for nothing still gets the minimum of 16 slots. The reserve of 16 that follows
        // is already met, so the storage must not move.
        gdev_item_array_reserve(&a, 0);
        EXPECT_EQ(a.capacity, 16u);
        DrawItem* before = a.items;
        gdev_item_array_reserve(&a, 16);
        EXPECT_EQ(a.items, before);
        for (int i = 0; i < 3; i++) {
            // Reserved slots are raw storage. An item has to be constructed before its counted
            // `targets` pointer is assigned, and `count` is raised by hand since no recorder is
            // involved.
            gdev_item_construct(&a.items[a.count]);
            gdev_assign(&a.items[a.count++].targets, s);
        }
        // One reference is the test's and three belong to the items. The count must be the same
        // after the items move to larger storage: 7 would mean the old items were never destroyed,
        // 1 that the copies took no references.
        EXPECT_EQ(s->refs, 4u);
        gdev_item_array_reserve(&a, 40);   // copies add references, destroying the old drops them
        // A request above the minimum is taken exactly, without rounding up. The shrink below is
        // exact as well and cuts 40 slots down to the 3 in use.
        EXPECT_EQ(a.capacity, 40u);
        EXPECT_EQ(s->refs, 4u);
        EXPECT_EQ(a.items[2].state.ops, &gdev_render_state_class);
        gdev_item_array_shrink(&a);
        EXPECT_EQ(a.capacity, 3u);
        // Clearing destroys the items, which drops their three references, and keeps the storage
        // and its capacity for reuse.
        gdev_item_array_clear(&a);
        EXPECT_EQ(s->refs, 1u);
        EXPECT_EQ(a.capacity, 3u);
        // Not owned: shrinking an empty array keeps the pointer and gives capacity 0.
        DrawItem* kept = a.items;
        a.not_owned = 1;
        gdev_item_array_shrink(&a);
        EXPECT_EQ(a.items, kept);
        EXPECT_EQ(a.capacity, 0u);
        gmem_free(kept);
        // The block was freed by hand just above because the array didn't own it. Starting again
        // from zero drops the old pointer and the ownership flag, so the next shrink works on an
        // owned array and frees it down to null.
        a = {};
        gdev_item_array_reserve(&a, 1);
        gdev_item_array_shrink(&a);
        EXPECT_EQ(a.items, nullptr);
        gdev_release(s);
    });
}

TEST(gfx_recording_frame, BeginRetiresThePreviousItems) {
    Context ctx;
    on_guest([&] {
        RenderTargetSet* s = gdev_target_set_new(nullptr);
        gdev_ref(s);
        // Runs the same frame with and without background release. The second pass of the loop
        // leaves the flag at 1, which the check on the empty list after the loop depends on.
        for (uint8_t background : {0, 1}) {
            ctx->background_release = background;
            gdev_frame_begin(ctx);
            const uint64_t capacity = ctx->list->items.capacity;
            for (int i = 0; i < 5; i++) gdev_assign(&gdev_record_marker(ctx, kItemDraw)->targets, s);
            EXPECT_EQ(s->refs, 6u);
            DrawItem* storage = ctx->list->items.items;
            gdev_frame_begin(ctx);
            // With background release the old items are destroyed by a job on the general queue.
            // Reading the reference count before the queue is idle would race with that job and
            // could still see 6.
            app_pool_wait_idle(gsys_main_pool);
            EXPECT_EQ(s->refs, 1u) << (int)background;
            EXPECT_EQ(ctx->list->items.count, 0u);
            EXPECT_EQ(ctx->list->items.capacity, capacity);
            // In place without background release; new storage of the same capacity with it.
            EXPECT_EQ(ctx->list->items.items == storage, background == 0);
        }
        // An empty list still hands its storage to a release job.
        DrawItem* storage = ctx->list->items.items;
        gdev_frame_begin(ctx);
        EXPECT_NE(ctx->list->items.items, storage);
        gdev_release(s);
    });
}

TEST(gfx_recording_frame, BeginTakesTheThreadsRecorderRectangles) {
    Context ctx;
    on_guest([&] {
        // Recorder 3 belongs to a thread whose recorder index is -1, which is how a thread outside
        // a recording job stands. The values in recorder 1 differ, so a begin that picked the
        // wrong recorder would be caught.
        ctx->recorders[3].viewport = {1, 2, 3, 4};
        ctx->recorders[3].scissor = {5, 6, 7, 8};
        ctx->recorders[1].viewport = {9, 9, 9, 9};
        ctx->background_release = 0;
        gdev_frame_begin(ctx);
        EXPECT_TRUE(same(ctx->list->viewport, Rectangle{1, 2, 3, 4}));
        EXPECT_TRUE(same(ctx->list->scissor, Rectangle{5, 6, 7, 8}));
        gdev_thread_draw_state()->recorder = 1;
        gdev_frame_begin(ctx);
        // Put back to -1, the index of a thread that isn't running a recording job. Left at 1,
        // later frames begun on this thread would start from recorder 1's rectangles.
        gdev_thread_draw_state()->recorder = -1;
        EXPECT_TRUE(same(ctx->list->viewport, Rectangle{9, 9, 9, 9}));
        EXPECT_EQ(ctx->bindings_changed, 1);
        EXPECT_EQ(ctx->list->pass_item, -1);
    });
}

// ---------------------------------------------------------------------------------------------
// Range orders

namespace {

struct Keyed {
    float k1, k2;
};

// The positions of the sorted items; the items take positions 1, 2, ... in range order, or the
// reverse of that when `reversed` is set.
std::vector<uint32_t> order(void (*sort)(DrawItem**, DrawItem**), const std::vector<Keyed>& keys,
                            bool reversed = false) {
    // Sized once, before any address is taken. The pointers below go into this vector, and growing
    // it would leave them dangling.
    std::vector<DrawItem> items(keys.size());
    std::vector<DrawItem*> p;
    for (size_t i = 0; i < keys.size(); i++) {
        items[i] = {};
        // Positions count from 1. With three items they are 1, 2, 3, or 3, 2, 1 when reversed,
        // where the place in the range and the position disagree and show which of the two breaks
        // a tie.
        items[i].position = reversed ? (uint32_t)(keys.size() - i) : (uint32_t)i + 1;
        items[i].params.draw.sort_key = keys[i].k1;
        items[i].params.draw.sort_key2 = keys[i].k2;
        p.push_back(&items[i]);
    }
    // The sort gets a half-open range of pointers and rearranges only those; the items stay in
    // place. With no keys the range is empty and the result is an empty vector.
    sort(p.data(), p.data() + p.size());
    std::vector<uint32_t> out;
    for (DrawItem* d : p) out.push_back(d->position);
    return out;
}

using Sort = void (*)(DrawItem**, DrawItem**);
const float kNaN = std::nanf(""), kInf = INFINITY;

}  // namespace

// The first key sorts up or down, the second always sorts up, and what still ties goes by
// position. In "keys desc pairs", {2, 1} comes before {2, 9} and {1, 5} is last, giving 3, 2, 1.
// NaN ranks above positive infinity, so it ends an ascending order and starts a descending one;
// NaNs tie with each other, and so do the two zeros.
TEST(gfx_recording_order, SortsBreakTiesBySecondKeyThenPosition) {
    struct Case {
        const char* name;
        Sort sort;
        std::vector<Keyed> keys;
        std::vector<uint32_t> want;
    } cases[] = {
        {"keys desc 5 9 5", rdr_sort_items_by_keys_desc, {{5, 0}, {9, 0}, {5, 0}}, {2, 1, 3}},
        {"key 5 9 5", rdr_sort_items_by_key, {{5, 0}, {9, 0}, {5, 0}}, {1, 3, 2}},
        {"key desc 5 9 5", rdr_sort_items_by_key_desc, {{5, 0}, {9, 0}, {5, 0}}, {2, 1, 3}},
        {"keys 5 9 5", rdr_sort_items_by_keys, {{5, 0}, {9, 0}, {5, 0}}, {1, 3, 2}},
        {"keys desc second", rdr_sort_items_by_keys_desc, {{1, 2}, {1, 1}}, {2, 1}},
        {"keys second", rdr_sort_items_by_keys, {{1, 2}, {1, 1}}, {2, 1}},
        {"key ignores second", rdr_sort_items_by_key, {{1, 2}, {1, 1}}, {1, 2}},
        {"key desc ignores second", rdr_sort_items_by_key_desc, {{1, 2}, {1, 1}}, {1, 2}},
        {"key desc 3 1 3", rdr_sort_items_by_key_desc, {{3, 0}, {1, 0}, {3, 0}}, {1, 3, 2}},
        {"keys desc pairs", rdr_sort_items_by_keys_desc, {{1, 5}, {2, 9}, {2, 1}}, {3, 2, 1}},
        {"minus zero ties", rdr_sort_items_by_keys, {{-0.0f, 2}, {0.0f, 1}}, {2, 1}},
        {"minus zero key", rdr_sort_items_by_key, {{0.0f, 0}, {-0.0f, 0}}, {1, 2}},
        {"NaN last ascending", rdr_sort_items_by_key, {{kNaN, 0}, {1, 0}, {kNaN, 0}, {0, 0}}, {4, 2, 1, 3}},
        {"NaN first descending", rdr_sort_items_by_key_desc, {{1, 0}, {kNaN, 0}, {2, 0}, {kNaN, 0}}, {2, 4, 3, 1}},
        {"NaN second key", rdr_sort_items_by_keys, {{1, kNaN}, {1, 3}, {1, kNaN}}, {2, 1, 3}},
        {"negatives ascending", rdr_sort_items_by_key, {{-1, 0}, {-3, 0}, {2, 0}, {-0.5f, 0}}, {2, 1, 4, 3}},
        {"infinities descending", rdr_sort_items_by_key_desc, {{-kInf, 0}, {kInf, 0}, {kNaN, 0}, {0, 0}}, {3, 2, 4, 1}},
        {"negative second keys", rdr_sort_items_by_keys, {{1, -2}, {1, -5}, {1, 4}}, {2, 1, 3}},
        {"one item", rdr_sort_items_by_keys_desc, {{4, 4}}, {1}},
        {"no item", rdr_sort_items_by_key, {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(order(c.sort, c.keys), c.want) << c.name;
}

TEST(gfx_recording_order, LongRangesMatchAStableSortOfTheRecordingOrder) {
    // A fixed seed gives the same keys on every run, so a failure can be repeated.
    std::mt19937 rng(36);
    std::vector<Keyed> keys(5000);
    // 97 times 5 gives 485 different pairs for 5000 items, about ten items per pair. Ties are
    // therefore common under every order, and a sort that mishandled them on long ranges would not
    // pass by luck.
    for (Keyed& k : keys) k = {(float)(rng() % 97), (float)(rng() % 5)};
    // Items come in position order, so a stable sort by the keys alone is the expected order.
    std::vector<uint32_t> idx(keys.size());
    for (size_t i = 0; i < idx.size(); i++) idx[i] = (uint32_t)i;
    auto expect = [&](auto less) {
        std::vector<uint32_t> e = idx;
        std::stable_sort(e.begin(), e.end(), [&](uint32_t a, uint32_t b) { return less(keys[a], keys[b]); });
        // Turns an index into a position, which counts from 1, to match what `order` returns.
        for (uint32_t& v : e) v++;
        return e;
    };
    EXPECT_EQ(order(rdr_sort_items_by_key, keys), expect([](Keyed a, Keyed b) { return a.k1 < b.k1; }));
    EXPECT_EQ(order(rdr_sort_items_by_key_desc, keys), expect([](Keyed a, Keyed b) { return a.k1 > b.k1; }));
    EXPECT_EQ(order(rdr_sort_items_by_keys, keys), expect([](Keyed a, Keyed b) {
                  return a.k1 < b.k1 || (a.k1 == b.k1 && a.k2 < b.k2);
              }));
    EXPECT_EQ(order(rdr_sort_items_by_keys_desc, keys), expect([](Keyed a, Keyed b) {
                  return a.k1 > b.k1 || (a.k1 == b.k1 && a.k2 < b.k2);
              }));
}

// Items out of position order: ties go by position, not by their place in the range.
TEST(gfx_recording_order, LongRangesOutOfPositionOrderBreakTiesByPosition) {
    std::mt19937 rng(37);
    std::vector<Keyed> keys(300);
    // Subtracting 3 gives first keys from -3 to 3, so negative keys and zero are covered on a long
    // range too.
    for (Keyed& k : keys) k = {(float)(rng() % 7) - 3.0f, (float)(rng() % 3)};
    const uint32_t n = (uint32_t)keys.size();
    auto expect = [&](auto less) {
        std::vector<uint32_t> e(n);   // positions: item i has n - i
        for (uint32_t i = 0; i < n; i++) e[i] = n - i;
        std::sort(e.begin(), e.end(), [&](uint32_t a, uint32_t b) {
            // Goes from a position back to its item: item i has position n - i, so position a
            // belongs to item n - a. With 300 items, position 300 is item 0 and position 1 is item
            // 299.
            const Keyed &ka = keys[n - a], &kb = keys[n - b];
            // When neither key set is less than the other, the lower position wins. That makes the
            // comparison a total order, so an ordinary sort has just one possible result and needs
            // no stability.
            return less(ka, kb) || (!less(kb, ka) && a < b);
        });
        return e;
    };
    EXPECT_EQ(order(rdr_sort_items_by_key, keys, true), expect([](Keyed a, Keyed b) { return a.k1 < b.k1; }));
    EXPECT_EQ(order(rdr_sort_items_by_keys_desc, keys, true), expect([](Keyed a, Keyed b) {
                  return a.k1 > b.k1 || (a.k1 == b.k1 && a.k2 < b.k2);
              }));
}

TEST(gfx_recording_order, TagsSelectFromTheTable) {
    static GfxGameData data = gfx_embedded_data;
    // Entry 0 serves tag 1 and entry 6 serves tag 7. Tags 0, 8 and 9 in the cases fall outside the
    // table and leave the range in recording order, as an explicit keep entry does.
    const uint8_t table[7] = {kRangeKeysDesc, kRangeKey, kRangeKeyDesc, kRangeKeys, kRangeReverse, kRangeKeep, kRangeKeep};
    memcpy(data.range_orders, table, sizeof table);
    // Both copies are static because the installed data is reached through pointers. The embedded
    // table itself stays unchanged.
    static GameData installed = gfx_test::kData;
    installed.gfx = &data;
    game_data_install(&installed);
    const std::vector<Keyed> keys = {{5, 0}, {9, 0}, {5, 0}, {1, 0}};
    struct Case {
        uint32_t tag;
        std::vector<uint32_t> want;
    } cases[] = {
        {1, {2, 1, 3, 4}}, {2, {4, 1, 3, 2}}, {3, {2, 1, 3, 4}}, {4, {4, 1, 3, 2}}, {5, {4, 3, 2, 1}},
        {6, {1, 2, 3, 4}}, {7, {1, 2, 3, 4}}, {0, {1, 2, 3, 4}}, {8, {1, 2, 3, 4}}, {9, {1, 2, 3, 4}},
    };
    on_guest([&] {
        for (const Case& c : cases) {
            // The sort is passed as a plain function pointer, so the lambda can't capture the
            // case. A static is visible to it without a capture.
            static uint32_t tag;
            tag = c.tag;
            EXPECT_EQ(order([](DrawItem** f, DrawItem** l) { gdev_range_apply(tag, f, l); }, keys), c.want) << c.tag;
        }
        EXPECT_EQ(order([](DrawItem** f, DrawItem** l) { gdev_range_apply(5, f, l); }, {}), std::vector<uint32_t>{});
    });
    // The installed data is global, so the standard set has to be put back before another test
    // looks up its range orders.
    game_data_install(&gfx_test::kData);
}

// ---------------------------------------------------------------------------------------------
// Chunks

TEST(gfx_recording_chunks, SharesMoveBackOverStateItems) {
    // The even share is items / workers, and the last chunk also takes the remainder: 11 items for
    // three workers give 3, 3 and 5. A border with state items right in front of it then moves
    // back over them, so they open the next chunk. With state at slots 4 and 5, the border at 6
    // moves to 4, giving {3, 1} and {4, 6}. A chunk can become empty this way, and state at the
    // very end stays in the last chunk.
    struct Case {
        const char* name;
        uint32_t items, workers;
        std::vector<uint32_t> state_at;   // the slots holding state items
        std::vector<RecordingChunk> want;
    } cases[] = {
        {"three workers, ten draws", 10, 3, {}, {{0, 3}, {3, 3}, {6, 4}}},
        {"remainder on the last", 11, 3, {}, {{0, 3}, {3, 3}, {6, 5}}},
        {"bind targets ends the first", 10, 3, {2}, {{0, 2}, {2, 4}, {6, 4}}},
        {"first chunk all state", 10, 3, {0, 1, 2}, {{0, 0}, {0, 6}, {6, 4}}},
        {"second border", 10, 3, {4, 5}, {{0, 3}, {3, 1}, {4, 6}}},
        {"the last keeps its state", 10, 3, {9}, {{0, 3}, {3, 3}, {6, 4}}},
        {"one worker", 4, 1, {3}, {{0, 4}}},
    };
    for (const Case& c : cases) {
        std::vector<DrawItem> items(c.items);
        std::vector<DrawItem*> p;
        for (DrawItem& d : items) {
            d = {};
            d.kind = kItemDraw;
            p.push_back(&d);
        }
        for (uint32_t s : c.state_at) items[s].kind = kItemBindTargets;
        RecordingChunk got[3] = {};
        gdev_recording_chunks(p.data(), c.items, c.workers, got);
        for (uint32_t i = 0; i < c.workers; i++) {
            EXPECT_EQ(got[i].first, c.want[i].first) << c.name << " chunk " << i;
            EXPECT_EQ(got[i].count, c.want[i].count) << c.name << " chunk " << i;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Recording jobs

namespace {

// The items the submission reached, in order (a replayed copy logs the item it was copied from).
std::vector<const DrawItem*> g_replayed;

// The argument is the address of the item that was hooked. A replay submits a copy, and the copy
// still carries this address, so the log names the original whichever of the two was reached.
void log_replay(RendererContext*, uint64_t item) { g_replayed.push_back((const DrawItem*)(uintptr_t)item); }

}  // namespace

// A chunk that starts in the middle of a pass has to set up what earlier chunks recorded on other
// command buffers. The test runs jobs over different parts of one list and compares the items
// reached, replayed ones included, with the slot numbers noted beside the recording calls.
TEST(gfx_recording_jobs, ChunksReplayTheStateInFrontOfThem) {
    Context ctx;
    on_guest([&] {
        open_frame(ctx);
        gdev_set_viewport(ctx, 0, 0, 64, 64);   // 0
        gdev_commit_bindings(ctx);              // 1 bind, 2 pass
        gdev_record_marker(ctx, kItemDraw);     // 3
        gdev_record_marker(ctx, kItemDraw);     // 4
        gdev_set_viewport(ctx, 8, 8, 16, 16);   // pending, in front of 5
        gdev_record_marker(ctx, kItemDraw);     // 5
        gdev_record_marker(ctx, kItemDraw);     // 6
        gdev_end_pass(ctx);                     // 7
        gdev_commit_bindings(ctx);              // 8 pass (bindings unchanged)
        gdev_record_marker(ctx, kItemDraw);     // 9
        DrawItemArray& a = ctx->list->items;
        ASSERT_EQ(a.count, 10u);
        // The in-pass viewport took no slot and hangs in front of the draw at slot 5. It needs its
        // hook set separately, since the loop over the list doesn't reach it.
        DrawItem* in_pass = a.items[5].pre;
        ASSERT_NE(in_pass, nullptr);
        std::vector<DrawItem*> P;
        for (uint64_t i = 0; i < a.count; i++) P.push_back(&a.items[i]);
        for (DrawItem* d : P) {
            d->done = log_replay;
            d->done_arg = (uint64_t)(uintptr_t)d;
        }
        in_pass->done = log_replay;
        in_pass->done_arg = (uint64_t)(uintptr_t)in_pass;
        ItemPointers ptrs = {P.data(), P.data() + P.size(), P.data() + P.size()};
        auto slot_of = [&](const DrawItem* d) {
            for (size_t k = 0; k < P.size(); k++)
                if (P[k] == d) return (int)k;
            // -1 stands for the in-pass viewport and -2 for an item the test doesn't know. No
            // expected list holds -2, so a stray item fails the comparison.
            return d == in_pass ? -1 : -2;
        };
        auto run = [&](uint32_t first, uint32_t count) {
            g_replayed.clear();
            RecordingJob job = {nullptr, ctx, &ptrs, ctx, 1, first, count, 0, nullptr};
            // Runs the job directly on this thread with recorder 1, without the worker pool, so
            // the log needs no lock and is complete when the call returns. The job must set the
            // thread's recorder index back to -1, which is checked after each case.
            gdev_recording_job_run(&job);
            std::vector<int> got;
            for (const DrawItem* d : g_replayed) got.push_back(slot_of(d));
            return got;
        };

        // A start inside a pass replays the bind and the pass begin, and the in-pass viewport as
        // well if it lies in front of the chunk: a start at 6 gives 1, 2, -1, 6, while a start at
        // 3 leaves out the -1. A start at slot 0 has nothing in front of it and replays nothing.
        struct Case {
            const char* name;
            uint32_t first, count;
            std::vector<int> want;   // slots; -1 the in-pass viewport
            Rectangle viewport;      // the recorder's afterwards
        } cases[] = {
            {"at slot 0", 0, 3, {0, 1, 2}, {0, 0, 64, 64}},
            {"mid pass before its viewport", 3, 2, {1, 2, 3, 4}, {0, 0, 64, 64}},
            // The in-pass viewport goes onto the command buffer; the recorder keeps the pass's.
            {"mid pass after its viewport", 6, 1, {1, 2, -1, 6}, {0, 0, 64, 64}},
            {"right after the pass begin", 3, 1, {1, 2, 3}, {0, 0, 64, 64}},
            {"at a pass begin", 8, 2, {1, 8, 8, 9}, {8, 8, 24, 24}},
        };
        // Without a pass begin in front, slot 0 (the viewport) is not replayed as a pass.
        P[2]->kind = kItemEffect;
        EXPECT_EQ(run(3, 1), (std::vector<int>{3}));
        // Restores the pass begin before the cases run, since most of them expect slot 2 to be
        // replayed as one.
        P[2]->kind = kItemPassBegin;
        for (const Case& c : cases) {
            EXPECT_EQ(run(c.first, c.count), c.want) << c.name;
            EXPECT_EQ(gdev_thread_draw_state()->recorder, -1) << c.name;
            EXPECT_TRUE(same(ctx->recorders[1].viewport, c.viewport)) << c.name;
        }
        // An empty chunk only begins and ends recording: the recorder's state words are reset.
        ctx->recorders[1].state.a = 0;
        EXPECT_EQ(run(5, 0), std::vector<int>{});
        // Zeroed just before, so all ones here can only come from the job, which resets the
        // recorder's words even when it has no item to record.
        EXPECT_EQ(ctx->recorders[1].state.a, 0xFFFFFFFFu);
    });
}

// ---------------------------------------------------------------------------------------------
// Submission

namespace {

// One frame of the frame step's shape: the viewport, two passes into two sets with draws, an
// in-pass viewport change, a pushed and popped binding into a third set. Each draw's expected
// targets and viewport are returned by slot.
struct Expected {
    const RenderTargetSet* targets;
    Rectangle viewport;
};

using Runs = std::vector<uint32_t>;   // the lengths of the frame's six runs of draws

// Records six runs of draws and returns what each draw must see. The expected values are written
// out by hand and not read from the context, so an error in the recording can't agree with itself.
// Slots follow recording order across all runs, which lets one index serve the draws, `g_seen` and
// the returned vector.
std::vector<Expected> record_frame(RendererContext* ctx, RenderTargetSet* const* sets, const Runs& runs) {
    std::vector<Expected> want;
    size_t run = 0;
    auto draws = [&](const RenderTargetSet* t, Rectangle v) {
        for (uint32_t i = 0; i < runs.at(run); i++) {
            // Keys rise with the recording order, so the tag's order keeps it (pending items
            // travel with their draw).
            logged_draw(ctx, (uint32_t)want.size(), (float)want.size());
            // Comes after the recording call, because the size before the push is the slot and the
            // key of that draw.
            want.push_back({t, v});
        }
        run++;
    };
    gdev_frame_begin(ctx);
    gdev_set_viewport(ctx, 0, 0, 320, 240);
    ctx->pass_tag = 1;
    rdr_context_set_render_target(ctx, &sets[0]);
    gdev_set_clear_flags(ctx, true, true);
    gdev_commit_bindings(ctx);
    draws(sets[0], {0, 0, 320, 240});
    // A viewport inside a pass goes onto the command buffer; the recorder keeps the pass's.
    gdev_set_viewport(ctx, 10, 10, 100, 100);
    draws(sets[0], {0, 0, 320, 240});
    gdev_push_bindings(ctx);
    rdr_context_set_render_target(ctx, &sets[2]);
    gdev_commit_bindings(ctx);
    // The viewport set inside the first pass never reached that pass's recorder, but it became the
    // list's current one. The next pass begin takes it over, so these draws expect {10, 10, 110,
    // 110}.
    draws(sets[2], {10, 10, 110, 110});
    gdev_end_pass(ctx);
    gdev_pop_bindings(ctx);
    gdev_commit_bindings(ctx);
    // The pop brings back set 0 but not its earlier viewport: the viewport isn't part of the
    // pushed bindings and these sets leave the list's rectangles alone.
    draws(sets[0], {10, 10, 110, 110});
    gdev_end_pass(ctx);
    // Set between passes, so it is a list item of its own and the following pass starts with it.
    // The change to {5, 5, 55, 55} below comes inside that pass and isn't expected in the
    // recorder.
    gdev_set_viewport(ctx, 0, 0, 200, 100);
    rdr_context_set_render_target(ctx, &sets[1]);
    gdev_commit_bindings(ctx);
    draws(sets[1], {0, 0, 200, 100});
    gdev_set_viewport(ctx, 5, 5, 50, 50);
    draws(sets[1], {0, 0, 200, 100});
    gdev_end_pass(ctx);
    return want;
}

std::vector<Seen> submit_frame(RendererContext* ctx, RenderTargetSet* const* sets, const Runs& runs,
                               uint8_t background, std::vector<Expected>* want) {
    std::vector<Seen> out;
    on_guest([&] {
        ctx->background_release = background;
        *want = record_frame(ctx, sets, runs);
        // Sized after recording, when the number of draws is known, and before the submission. The
        // hooks may run on several threads, each writing the element of its own slot; no lock is
        // needed as long as the vector isn't resized while they run.
        g_seen.assign(want->size(), Seen{});
        gdev_frame_submit(ctx);
        recycle_command_buffers();
        // Copied out because the next frame overwrites the shared log, and the test compares two
        // frames.
        out = g_seen;
    });
    return out;
}

struct Sets {
    RenderTargetSet* s[3];
    Sets() {
        for (RenderTargetSet*& p : s) {
            p = gdev_target_set_new(nullptr);
            // Keeps the sets alive from frame to frame. The expected values hold plain pointers to
            // them, which must not be reused for another set while the test compares.
            gdev_ref(p);
        }
    }
    // The tests declare the sets after the context, so these references go first. Whatever the
    // context and its list still hold is released in the context's own teardown.
    ~Sets() {
        for (RenderTargetSet* p : s) on_guest([p] { gdev_release(p); });
    }
};

}  // namespace

TEST(gfx_recording_submit, SingleAndParallelRecordTheSameDraws) {
    Context ctx;
    Sets sets;
    // A floor of 10 and one item per chunk. The smallest frame has 6 draws and 13 state items, 19
    // in all, which is enough for three chunks; the in-pass viewports are pending items and don't
    // count.
    SplitAt split({10, 1});
    ASSERT_EQ(app_worker_pool_workers(gdev_shared_worker_pool), 3u);
    // Chunks that start at a state item, in the middle of a pass, and after an in-pass viewport.
    const Runs cases[] = {{1, 1, 1, 1, 1, 1}, {7, 3, 11, 2, 5, 9}, {2, 30, 5, 1, 17, 3}, {1, 1, 1, 40, 1, 40}};
    for (const Runs& runs : cases) {
        std::vector<Expected> want_single, want_parallel;
        const std::vector<Seen> single = submit_frame(ctx, sets.s, runs, 0, &want_single);
        const std::vector<Seen> parallel = submit_frame(ctx, sets.s, runs, 1, &want_parallel);
        ASSERT_EQ(single.size(), parallel.size());
        std::set<int32_t> recorders;
        for (size_t i = 0; i < single.size(); i++) {
            const Seen &s = single[i], &p = parallel[i];
            SCOPED_TRACE(testing::Message() << "runs " << testing::PrintToString(runs) << ", draw " << i);
            EXPECT_EQ(s.runs, 1);
            EXPECT_EQ(p.runs, 1);
            EXPECT_EQ(s.recorder, -1);
            recorders.insert(p.recorder);
            EXPECT_EQ(s.targets, want_single[i].targets);
            EXPECT_TRUE(same(s.viewport, want_single[i].viewport));
            EXPECT_EQ(p.targets, s.targets);
            EXPECT_TRUE(same(p.viewport, s.viewport));
            EXPECT_TRUE(same(p.scissor, s.scissor));
            EXPECT_EQ(p.state_a, s.state_a);
        }
        // Six runs of draws and 13 state items: above the floor of 10 every time.
        EXPECT_EQ(recorders, (std::set<int32_t>{0, 1, 2}));
        EXPECT_EQ(ctx->draw_counter, single.size());
        EXPECT_EQ(gdev_device->recording_mode, kGfxRecordAfterThreads);
        // The main thread continues from what the last chunk left.
        EXPECT_EQ(ctx->recorders[3].targets, sets.s[1]);
        EXPECT_TRUE(same(ctx->recorders[3].viewport, Rectangle{0, 0, 200, 100}));
    }
}

namespace {

// The draw slots each recorder reached, in order; index recorder + 1. Each recorder is used by
// one thread at a time, so the lists need no lock.
std::vector<uint32_t> g_by_recorder[4];

void log_by_recorder(RendererContext*, uint64_t slot) {
    // Adding 1 maps the calling thread's -1 to list 0 and recorders 0 to 2 to lists 1 to 3.
    g_by_recorder[gdev_thread_draw_state()->recorder + 1].push_back((uint32_t)slot);
}

}  // namespace

// Ranges of random keys with many ties under every tag: the parallel path orders the ranges on
// the workers and the calling thread, then records them in chunks; the chunks, read in order,
// hold the order the range-order table asks for, which is the one-thread order too.
TEST(gfx_recording_submit, ParallelRecordingKeepsTheOrderOfTheRanges) {
    Context ctx;
    Sets sets;
    SplitAt split({10, 1});
    ASSERT_EQ(app_worker_pool_workers(gdev_shared_worker_pool), 3u);
    struct Draw {
        uint32_t slot;
        float k1, k2;
    };
    std::mt19937 rng(47);
    std::vector<std::vector<Draw>> passes;   // one range each; pass p has tag p % 7 + 1
    uint32_t slots = 0;
    // Fourteen passes use each of the seven tags twice, with 5 to 44 draws in each pass.
    for (uint32_t p = 0; p < 14; p++) {
        std::vector<Draw> d(5 + rng() % 40);
        for (Draw& x : d) x = {slots++, (float)(rng() % 6), (float)(rng() % 3)};
        passes.push_back(d);
    }
    // The expected order, by the comparisons the orders are defined by (a stable sort keeps
    // equal keys in recording order, which is position order here).
    std::vector<uint32_t> want;
    for (size_t p = 0; p < passes.size(); p++) {
        std::vector<Draw> d = passes[p];
        auto by = [&](auto less) { std::stable_sort(d.begin(), d.end(), less); };
        switch (gfx_data().range_orders[p % 7]) {
        case kRangeKeysDesc: by([](Draw a, Draw b) { return a.k1 > b.k1 || (a.k1 == b.k1 && a.k2 < b.k2); }); break;
        case kRangeKey: by([](Draw a, Draw b) { return a.k1 < b.k1; }); break;
        case kRangeKeyDesc: by([](Draw a, Draw b) { return a.k1 > b.k1; }); break;
        case kRangeKeys: by([](Draw a, Draw b) { return a.k1 < b.k1 || (a.k1 == b.k1 && a.k2 < b.k2); }); break;
        case kRangeReverse: std::reverse(d.begin(), d.end()); break;
        // The remaining order keeps the recording order, so the draws stay as they are.
        default: break;
        }
        for (const Draw& x : d) want.push_back(x.slot);
    }
    auto submit = [&](uint8_t background) {
        for (auto& v : g_by_recorder) v.clear();
        on_guest([&] {
            ctx->background_release = background;
            gdev_frame_begin(ctx);
            gdev_set_viewport(ctx, 0, 0, 320, 240);
            rdr_context_set_render_target(ctx, &sets.s[0]);
            for (size_t p = 0; p < passes.size(); p++) {
                ctx->pass_tag = (uint32_t)(p % 7 + 1);
                // The bindings are unchanged from the second pass on, so this records only a pass
                // begin there. No draw lies between the last pass end and this item, so it adds no
                // range under the new tag.
                gdev_commit_bindings(ctx);
                ShaderProgram* none = nullptr;
                ResourceSet* params = nullptr;
                for (const Draw& x : passes[p]) {
                    // The call takes the second key before the first. With the two swapped, the
                    // ranges would be sorted by the wrong key.
                    gdev_record_draw(ctx, &none, &params, 1, x.k2, x.k1);
                    DrawItem* d = &ctx->list->items.items[ctx->list->items.count - 1];
                    d->done = log_by_recorder;
                    d->done_arg = x.slot;
                }
                gdev_end_pass(ctx);   // closes the range with the pass's tag
            }
            gdev_frame_submit(ctx);
            recycle_command_buffers();
        });
    };
    submit(0);
    EXPECT_EQ(g_by_recorder[0], want) << "one thread";
    submit(1);
    EXPECT_TRUE(g_by_recorder[0].empty());
    std::vector<uint32_t> chunks;
    for (int r = 1; r <= 3; r++) {
        EXPECT_FALSE(g_by_recorder[r].empty()) << "recorder " << r - 1;
        // Chunk r - 1 covers the part of the frame right after the previous chunk. Joining the
        // recorders' lists in index order therefore gives the submission order of the whole frame,
        // however the threads were timed.
        chunks.insert(chunks.end(), g_by_recorder[r].begin(), g_by_recorder[r].end());
    }
    EXPECT_EQ(chunks, want) << "three chunks";
}

// One chunk for every per_chunk items from the floor on, at most one per worker and three in all
// (the recorders serve three); one chunk or none records on the calling thread (0).
TEST(gfx_recording_submit, ChunksByLength) {
    // With a floor of 100 and 40 items per chunk, 99 items stay on the calling thread, 100 and 119
    // give two chunks and 120 gives three. A hundred thousand items stop at three even with eight
    // workers, and with one worker the result is 0.
    SplitAt split({100, 40});
    struct Case {
        uint64_t items;
        uint32_t workers, chunks;
    } cases[] = {{99, 3, 0}, {100, 3, 2}, {119, 3, 2}, {120, 3, 3}, {100000, 3, 3}, {100000, 2, 2},
                 {100000, 1, 0}, {100000, 0, 0}, {100000, 8, 3}, {0, 3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(gdev_recording_split_chunks(c.items, c.workers), c.chunks) << c.items << " items, " << c.workers;
    // Set directly, since the guard above restores the saved value at the end in any case. 110
    // passes the floor but holds just one chunk of 60, and a single chunk counts as none.
    gdev_recording_split = {100, 60};
    EXPECT_EQ(gdev_recording_split_chunks(110, 3), 0u) << "one chunk of 60";
}

// With the measured split: the game's frames record on the calling thread; a frame at the floor
// records in chunks, one per recorder it takes; without background release every frame records on
// the calling thread.
TEST(gfx_recording_submit, PathByLength) {
    Context ctx;
    ASSERT_EQ(app_worker_pool_workers(gdev_shared_worker_pool), 3u);
    const uint32_t floor = gdev_recording_split.floor;
    const uint32_t chunks = gdev_recording_split_chunks(floor, 3);
    // The cases expect more than one recorder at the floor, so the measured split has to give at
    // least two chunks there.
    ASSERT_GE(chunks, 2u);
    std::set<int32_t> parallel;
    for (uint32_t r = 0; r < chunks; r++) parallel.insert((int32_t)r);
    struct Case {
        uint32_t items;
        uint8_t background;
        std::set<int32_t> recorders;
    } cases[] = {{60, 1, {-1}}, {floor - 1, 1, {-1}}, {floor, 1, parallel}, {floor, 0, {-1}}, {0, 1, {}}};
    for (const Case& c : cases) {
        std::set<int32_t> got;
        on_guest([&] {
            ctx->background_release = c.background;
            gdev_frame_begin(ctx);
            g_seen.assign(c.items, Seen{});
            for (uint32_t i = 0; i < c.items; i++) logged_draw(ctx, i);
            gdev_frame_submit(ctx);
            recycle_command_buffers();
            for (const Seen& s : g_seen) {
                got.insert(s.recorder);
                EXPECT_EQ(s.runs, 1) << c.items << " items";
            }
        });
        EXPECT_EQ(got, c.recorders) << c.items << " items";
        // The submission leaves no ranges behind, and the context's state word is back at the
        // value a new context's recorder starts with.
        EXPECT_EQ(ctx->list->ranges.begin, ctx->list->ranges.end);
        EXPECT_EQ(ctx->state.c, 0xFFFF0007u);
    }
}

TEST(gfx_recording_submit, RangesAreOrderedBeforeRecording) {
    Context ctx;
    std::vector<int32_t> order;
    on_guest([&] {
        open_frame(ctx);
        ctx->pass_tag = 5;   // the embedded table reverses tag 5
        g_seen.assign(4, Seen{});
        for (uint32_t i = 0; i < 4; i++) logged_draw(ctx, i);
        gdev_end_pass(ctx);
        // The hook is a plain function pointer and can't capture, so the vector is reached through
        // a static pointer. The frame has no background release and records on one thread, so the
        // hook can push without a lock.
        static std::vector<int32_t>* out;
        out = &order;
        for (uint64_t i = 0; i < 4; i++)
            ctx->list->items.items[i].done = [](RendererContext*, uint64_t slot) { out->push_back((int32_t)slot); };
        // The four draws form one range, closed by the pass end under tag 5. The hooks keep their
        // slot argument, so the reversed range logs 3, 2, 1, 0.
        gdev_frame_submit(ctx);
    });
    EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 1, 0}));
}

TEST(gfx_recording_submit, FlushesOnlyPoolARanges) {
    Context ctx;
    on_guest([&] {
        // The call counter runs on from earlier tests, so the check works with the difference.
        const uint64_t flushes = hostfn_slot_calls(nvn_proc_address("nvnMemoryPoolFlushMappedRange"));
        gdev_written_range_add(gdev_memory->cpu_a + 4096, 256);
        gdev_written_range_add(gdev_memory->storage_b + 4096, 256);
        gdev_written_range_add(gdev_memory->cpu_a + 8192, 64);
        open_frame(ctx);
        gdev_frame_submit(ctx);
        // Three ranges were noted and two flush calls were made: the one in `storage_b` is left
        // out. All three are gone from the written list afterwards.
        EXPECT_EQ(hostfn_slot_calls(nvn_proc_address("nvnMemoryPoolFlushMappedRange")) - flushes, 2u);
        EXPECT_EQ(gdev_memory->written.begin, gdev_memory->written.end);
    });
}

// ---------------------------------------------------------------------------------------------
// Retained programs

TEST(gfx_recording_retain, DrawsRetainTheirProgram) {
    Context ctx;
    on_guest([&] {
        // The pool and the list are global, so both start from empty here and the counts below can
        // be exact.
        gdev_retain_pool_b = {};
        gdev_retain_list = {};
        open_frame(ctx);
        ShaderProgram* none = nullptr;
        ResourceSet* params = nullptr;
        // Flag bit 0 is set, so this draw leaves no node. The draws in the loop below pass 0 and
        // get one each, even though their program is null.
        gdev_record_draw(ctx, &none, &params, 1, 0, 0);
        EXPECT_EQ(gdev_retain_list.end - gdev_retain_list.begin, 0);
        // A block holds 256 nodes, so 257 draws need a second one.
        for (int i = 0; i < 257; i++) gdev_record_draw(ctx, &none, &params, 0, 0, 0);
        EXPECT_EQ(gdev_retain_pool_b.in_use, 257u);
        EXPECT_EQ(gdev_retain_pool_b.blocks, 2u);
        ASSERT_EQ(gdev_retain_list.end - gdev_retain_list.begin, 257);
        RetainNode* first = gdev_retain_list.begin[0];
        EXPECT_EQ(first->object, nullptr);
        EXPECT_EQ(first->ops, &gdev_retain_program_node_class);
        // Nodes come from the end of a block; a node released twice goes back and is reused first.
        EXPECT_EQ(first, &gdev_retain_pool_b.first->nodes[255]);
        // The return value is what is left after the call, 1 and then 0. After the second release
        // the node is back in the pool and `in_use` falls from 257 to 256; the next draw takes
        // this same node.
        EXPECT_EQ(first->ops->release(first), 1);
        EXPECT_EQ(first->ops->release(first), 0);
        EXPECT_EQ(gdev_retain_pool_b.in_use, 256u);
        gdev_record_draw(ctx, &none, &params, 0, 0, 0);
        EXPECT_EQ(gdev_retain_list.end[-1], first);
        EXPECT_EQ(ctx->list->items.items[0].state.ops, &gdev_render_state_class);
    });
}

// ---------------------------------------------------------------------------------------------
// The context

TEST(gfx_recording_context, ConstructionAndTeardown) {
    // The pool other suites made goes with their last context; start from none.
    ASSERT_EQ(gdev_shared_worker_users, 0u);
    ASSERT_EQ(gdev_shared_worker_pool, nullptr);
    {
        // Without the flag for three workers, the first context makes the shared pool with a
        // single worker. Later contexts share that pool and are counted as its users.
        Context a(false);
        EXPECT_EQ(a->recorders[3].state.c, 0xFFFF0007u);
        EXPECT_EQ(a->recorders[0].state.d, 4);
        EXPECT_TRUE(same(a->recorders[3].viewport,
                         Rectangle{0, 0, (uint16_t)gdev_device->display_width, (uint16_t)gdev_device->display_height}));
        EXPECT_TRUE(same(a->recorders[0].viewport, Rectangle{}));
        EXPECT_EQ(a->matrix_records.capacity, 128u);
        EXPECT_EQ(a->list->items.capacity, 1024u);
        EXPECT_EQ(a->worker_count, 1u);
        {
            Context b(false);
            // A second user shares the pool. When it goes at the end of the block, the pool must
            // stay for the first context.
            EXPECT_EQ(gdev_shared_worker_users, 2u);
        }
        EXPECT_NE(gdev_shared_worker_pool, nullptr);
        EXPECT_EQ(app_worker_pool_workers(gdev_shared_worker_pool), 1u);

        // One worker: however long the list, one chunk would only wait for the worker; the list
        // records on the calling thread.
        SplitAt split({1, 1});
        std::set<int32_t> got;
        on_guest([&] {
            a->background_release = 1;
            gdev_frame_begin(a);
            g_seen.assign(4, Seen{});
            // A value that differs from the reset words, so the check on recorder 3 below can tell
            // whether the context's state was bound by these draws.
            a->state.a = 0x12345678;
            for (uint32_t i = 0; i < 4; i++) logged_draw(a, i);
            gdev_frame_submit(a);
            recycle_command_buffers();
            for (const Seen& s : g_seen) got.insert(s.recorder);
        });
        EXPECT_EQ(got, (std::set<int32_t>{-1}));
        // The draws have no resource set and bind no state: recorder 3 keeps the reset words.
        EXPECT_EQ(a->recorders[3].state.a, 0xFFFFFFFFu);

        // Teardown right after a frame begin; an unowned matrix array keeps its storage.
        on_guest([&] {
            gdev_frame_begin(a);
            // The teardown must then leave the array's storage alone, and the test frees it itself
            // at the end.
            a->matrix_records.not_owned = 1;
        });
        MatrixRecord* kept = a->matrix_records.records;
        RendererContext* raw = a.ctx;
        // The wrapper gets a new context, so its destructor still has one to destroy while the old
        // one is examined by hand. The new one is made before the old one goes, so the shared pool
        // keeps at least one user throughout.
        a.ctx = (RendererContext*)gmem_alloc(sizeof(RendererContext));
        on_guest([&] { rdr_context_create(a.ctx); });
        on_guest([&] {
            // Release jobs of the last frame begin may still be queued. They have to finish before
            // the teardown, in the same order as in the wrapper's destructor.
            app_pool_wait_idle(gsys_main_pool);
            gdev_context_destroy(raw);
        });
        // The destroy call tears down the context but doesn't free its memory, so its fields can
        // still be read here. The operations table has been set back to the base class's by then.
        EXPECT_EQ(raw->matrix_records.records, kept);
        EXPECT_EQ(raw->list->items.items, nullptr);
        EXPECT_EQ(raw->ops->destroy, gdev_context_base_destroy);
        gmem_free(kept);
        gmem_free(raw);
    }
    // The wrapper's context was the last user, so the pool is gone with it and the count is back
    // at zero for the next suite.
    EXPECT_EQ(gdev_shared_worker_pool, nullptr);
    EXPECT_EQ(gdev_shared_worker_users, 0u);
}

// ---------------------------------------------------------------------------------------------
// The draw target's defaults and the per-draw mesh step

namespace {

struct TargetCall {
    uint64_t a1 = 0, a3 = 0, index_address = 0;
    // `zero` starts at 9, so the check for 0 can succeed only if the call really passed a 0.
    uint32_t a2 = 0, a4 = 0, one = 0, zero = 9, index_count = 0;
    ShaderProgram* program = nullptr;
    uint8_t topology = 0;
    const GpuRangeAddress* bindings = nullptr;
    uint32_t streams = 0, first_count = 0, first_word = 0, index_word = 0, second_count = 0, second_word = 0;
};
TargetCall g_target;

void target_indexed(DrawTarget*, uint64_t a1, uint32_t a2, const uint64_t* a3, uint32_t one, uint32_t a4,
                    uint32_t zero, uint64_t address, uint32_t count) {
    // Clears what an earlier call of either kind left behind, so the checks see this call alone.
    g_target = {};
    g_target.a1 = a1;
    g_target.a2 = a2;
    // Copies the value behind the pointer, because the caller's storage need not outlive the call.
    g_target.a3 = *a3;
    g_target.one = one;
    g_target.a4 = a4;
    g_target.zero = zero;
    g_target.index_address = address;
    g_target.index_count = count;
}

void target_mesh(DrawTarget*, ShaderProgram* const* program, uint8_t topology, const GpuRangeAddress* bindings,
                 uint32_t streams, uint32_t first_count, uint32_t first_word, uint32_t index_word,
                 uint64_t index_address, uint32_t second_count, uint32_t second_word) {
    g_target = {};
    g_target.program = *program;
    g_target.topology = topology;
    g_target.bindings = bindings;
    g_target.streams = streams;
    g_target.first_count = first_count;
    g_target.first_word = first_word;
    g_target.index_word = index_word;
    g_target.index_address = index_address;
    g_target.second_count = second_count;
    g_target.second_word = second_word;
}

const DrawTargetOps kTargetOps = {target_indexed, target_mesh};

VertexLayout* layout_from(std::initializer_list<DataFormat> formats) {
    VertexLayout* l = gdev_new<VertexLayout>();
    rdr_vertex_layout_from_formats(l, formats.begin(), (uint32_t)formats.size());
    return l;
}

}  // namespace

TEST(gfx_recording_targets, IndexedDrawDefaults) {
    gfx_test::brought_up();
    on_guest([&] {
        ASSERT_NE(gdev_index_buffer, nullptr);
        const uint64_t shared = gdev_index_buffer->address;
        // Three ways to find the indices. A nonzero a5 is used as the address, with a6 as the
        // count. Otherwise a4 is the count and a6, here 7, is ignored: below 65,536 the shared
        // index buffer's address is passed, and from 65,536 on the address is 0.
        struct Case {
            const char* name;
            uint32_t a4;
            uint64_t a5;
            uint32_t a6;
            uint64_t address;
            uint32_t count;
        } cases[] = {
            {"own indices", 300, 0x1234000, 90, 0x1234000, 90},
            {"below 65,536 vertices", 65535, 0, 7, shared, 65535},
            {"65,536 vertices and more", 65536, 0, 7, 0, 65536},
        };
        DrawTarget target = {&kTargetOps};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            gdev_call_with_defaults(&target, 11, 22, 33, c.a4, c.a5, c.a6);
            EXPECT_EQ(g_target.a1, 11u);
            EXPECT_EQ(g_target.a2, 22u);
            EXPECT_EQ(g_target.a3, 33u);
            EXPECT_EQ(g_target.one, 1u);
            EXPECT_EQ(g_target.a4, c.a4);
            EXPECT_EQ(g_target.zero, 0u);
            EXPECT_EQ(g_target.index_address, c.address);
            EXPECT_EQ(g_target.index_count, c.count);
        }
    });
}

TEST(gfx_recording_targets, MeshStepBindingsLayoutAndVariant) {
    gfx_test::brought_up();
    on_guest([&] {
        static VertexLayout* own = layout_from({{2, 3}, {2, 4}});
        static VertexLayout* wide = layout_from({{2, 3}, {0, 4}, {2, 2}, {2, 4}});   // three streams and a gap
        Mesh* mesh = nullptr;
        gdev_mesh_create(&mesh, own, 4, 3, kVertexPoolB);
        // Different values in the two words and the two counts, so a swapped argument shows up in
        // the checks of the recorded call.
        mesh->words[0] = 5;
        mesh->words[1] = 6;
        mesh->vertex_count[1] = 2;
        VertexData* d = mesh->data;

        VariantProgram* P = rdr_variant_program_new();
        VariantProgram* V = rdr_variant_program_new();
        // Sends key 5 to directory entry 1. Together with the slot filled below, the draw key 1 <<
        // 16 | 5 leads to program V: the low 16 bits are the key and the bits above them the
        // variant.
        rdr_variant_map_add(P, 5, 1);
        // The table slot is written by hand, so the reference it holds has to be taken by hand
        // too.
        gdev_ref(&V->program);
        P->variant_table[1].programs[1] = &V->program;
        ShaderProgram* Pp = &P->program;
        ResourceSet* S = nullptr;
        rdr_variant_set_create(&S, &Pp);
        ShaderProgram* plain = gdev_new<ShaderProgram>();
        plain->base.refs = 1;
        ResourceSet* plain_set = gdev_new<ResourceSet>();
        rdr_resource_set_init(plain_set, &plain, false);
        plain_set->refs = 1;
        Material* M = gdev_new<Material>();
        M->mesh = mesh;
        DrawTarget target = {&kTargetOps};

        // The variant of the key, none for a key the directory lacks, a plain program itself.
        struct Case {
            const char* name;
            ResourceSet* params;
            uint32_t key;
            ShaderProgram* program;
        } cases[] = {{"key 5, variant 1", S, 1u << 16 | 5, &V->program},
                     {"key 5, variant 0 (empty)", S, 5, nullptr},
                     {"a key the directory lacks", S, 1u << 16 | 6, nullptr},
                     {"a program without variants", plain_set, 1u << 16 | 5, plain}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            M->params = c.params;
            gdev_mesh_draw_bind(&target, &M, c.key);
            EXPECT_EQ(g_target.program, c.program);
        }
        // Two holders each, as before the draws: binding a program took no lasting reference.
        EXPECT_EQ(V->program.base.refs, 2u);
        EXPECT_EQ(plain->base.refs, 2u);

        // Without overrides: the vertex data's own bindings; arrays built earlier are freed.
        mesh->per_draw[0] = gtex_build_vertex_stream_bindings(d, wide, nullptr, 0);
        // With no layout override the array placed in `per_draw` isn't wanted. The call frees it,
        // clears the pointer and passes the vertex data's own bindings for the current buffer.
        gdev_mesh_draw_bind(&target, &M, 0);
        EXPECT_EQ(mesh->per_draw[0], nullptr);
        EXPECT_EQ(g_target.bindings, d->bindings[0]);
        EXPECT_EQ(g_target.streams, 2u);
        EXPECT_EQ(g_target.topology, 3u);
        EXPECT_EQ(g_target.first_count, 4u);
        EXPECT_EQ(g_target.first_word, 5u);
        EXPECT_EQ(g_target.second_count, 2u);
        EXPECT_EQ(g_target.second_word, 6u);
        EXPECT_EQ(g_target.index_word, gdev_index_buffer->count);
        EXPECT_EQ(g_target.index_address, gdev_index_buffer->address);

        // A layout override over two buffers, marked dirty: both arrays built once, the current
        // buffer where it was; the next draw reuses them.
        d->buffer_count = 2;
        // Both entries name the same buffer. The second one is cleared again before the mesh is
        // released, so the buffer isn't released twice.
        d->buffers[1] = d->buffers[0];
        mesh->layout_override = wide;
        mesh->dirty = 1;
        gdev_mesh_draw_bind(&target, &M, 0);
        ASSERT_NE(mesh->per_draw[0], nullptr);
        ASSERT_NE(mesh->per_draw[1], nullptr);
        EXPECT_EQ(gdev_stream_bindings_count(mesh->per_draw[0]), 3u);
        EXPECT_EQ(mesh->dirty, 0u);
        // The arrays for both buffers were built, yet the current buffer is still 0, so the draw
        // passed the first array.
        EXPECT_EQ(d->current, 0u);
        EXPECT_EQ(g_target.bindings, mesh->per_draw[0]);
        EXPECT_EQ(g_target.streams, 3u);
        GpuRangeAddress* const built[2] = {mesh->per_draw[0], mesh->per_draw[1]};
        // Switching the buffer just selects the other array. The override isn't dirty any more, so
        // nothing is rebuilt and both pointers stay the same.
        d->current = 1;
        gdev_mesh_draw_bind(&target, &M, 0);
        EXPECT_EQ(g_target.bindings, built[1]);
        EXPECT_EQ(mesh->per_draw[0], built[0]);

        mesh->layout_override = nullptr;
        d->current = 0;
        d->buffer_count = 1;
        d->buffers[1] = 0;
        // The test stored the set and the mesh in the material without taking references, so they
        // are detached before the material is deleted and then released through their own
        // pointers.
        M->params = nullptr;
        M->mesh = nullptr;
        plt_operator_delete(M);
        gdev_mesh_release(mesh);
        gdev_set_release(S);
        gdev_set_release(plain_set);
        gdev_release(&P->program);
        gdev_release(&V->program);
        // The resource set gave back its reference, which leaves the one the test wrote in by
        // hand, so the program can be deleted directly.
        EXPECT_EQ(plain->base.refs, 1u);
        plt_operator_delete(plain);
    });
}
