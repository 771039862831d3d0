// The task tree's base on small heap regions: the block heap's first-fit placement (addresses
// worked out by hand from the 16-byte headers), the lists, attaching and searching children, and
// the step and lifecycle checked against recorded logs of messages, starts and stops.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/tasks/ncls_task.h"
#include "tests/game/tasks/ncls_regions.h"

namespace {

using ncls_test::Region;
using ncls_test::TaskHeapRegion;

// ---------------------------------------------------------------------------------------------
// Heap

TEST(ncls_base_heap, FirstFitPlacesBlocksBehindSixteenByteHeaders) {
    // Each row runs on its own 256-byte region. Two 24-byte blocks show the arithmetic: header at
    // 0, data 16 to 40, next header at 40, data at 56. With the start 15 past a multiple of 16,
    // base + 16 is 31 past it, so rounding up to 32 puts the data at offset 17. With alignment 16
    // the second data could begin at 24 + 16 = 40 and moves up to 48. An exact fill is 16 + 240 =
    // 256.
    struct Case {
        const char* what;
        uint64_t offset;   // of the region's start from a multiple of 16
        std::vector<std::pair<uint64_t, uint64_t>> requests;   // size, alignment
        std::vector<int64_t> want;   // data offsets from the region's start, -1 null
    } cases[] = {
        {"two 24-byte blocks", 0, {{24, 8}, {24, 8}}, {16, 56}},
        {"the task heap's start raised to 8", 15, {{24, 8}}, {17}},
        {"odd start raised to 8", 1, {{24, 8}}, {23}},
        {"alignment 16", 0, {{8, 8}, {8, 16}}, {16, 48}},
        {"size 0", 0, {{0, 8}}, {-1}},
        {"alignment 0", 0, {{8, 0}}, {-1}},
        {"exact fill", 0, {{240, 8}}, {16}},
        {"one byte more than fits", 0, {{241, 8}}, {-1}},
    };
    for (const Case& c : cases) {
        Region r(256, c.offset);
        const uint64_t base = r.heap.base;
        uint64_t used = 0;
        for (size_t i = 0; i < c.requests.size(); i++) {
            void* p = ncls_heap_alloc(&r.heap, c.requests[i].first, c.requests[i].second);
            // A refused request must leave the heap's count as it was, so its size is not added to
            // used.
            if (c.want[i] < 0) {
                EXPECT_EQ(p, nullptr) << c.what;
                continue;
            }
            EXPECT_EQ((uint64_t)p - base, (uint64_t)c.want[i]) << c.what << " request " << i;
            used += c.requests[i].first;
        }
        EXPECT_EQ(r.heap.used, used) << c.what << ": sizes only, no headers or skipped bytes";
    }
    // Any positive alignment: the first multiple of 12 at or after base + 16.
    Region r(256);
    // Base + 16 to base + 27 are twelve consecutive addresses, so exactly one of them is a
    // multiple of 12; the two bounds below pin the block to it, wherever the region starts.
    const uint64_t p = (uint64_t)ncls_heap_alloc(&r.heap, 5, 12);
    EXPECT_EQ(p % 12, 0u);
    EXPECT_GE(p, r.heap.base + 16);
    EXPECT_LT(p, r.heap.base + 28);
}

// The return value carries the verdict: 0 for a block that was released and for null, -1 for a
// pointer that is not a live block of this heap. A rejected pointer is left untouched, and tasks
// and messages that live outside the heap depend on that.
TEST(ncls_base_heap, FreeMergesByUnlinkingAndRejectsWhatIsNoBlock) {
    Region r(1024);
    const uint64_t base = r.heap.base;
    void* a = ncls_heap_alloc(&r.heap, 24, 8);
    void* b = ncls_heap_alloc(&r.heap, 24, 8);
    EXPECT_TRUE(ncls_heap_contains(&r.heap, a));
    EXPECT_FALSE(ncls_heap_contains(&r.heap, (char*)a + 8)) << "the middle of a block";
    EXPECT_FALSE(ncls_heap_contains(&r.heap, nullptr));
    EXPECT_EQ(ncls_heap_free(&r.heap, a), 0);
    EXPECT_FALSE(ncls_block_full(&r.heap.head));
    EXPECT_EQ(ncls_heap_free(&r.heap, a), -1) << "freed twice";
    EXPECT_EQ(r.heap.used, 24u) << "dropped once";
    // The hole before b runs from 0 to b's header at 40, so a 16-byte block with its header (32
    // bytes) fits, and first fit takes it before the space behind b.
    EXPECT_EQ((uint64_t)ncls_heap_alloc(&r.heap, 16, 8) - base, 16u) << "the region's start is free again";

    // An object outside the region stands for messages that were not allocated. The refused free
    // must not write to it, so its id is read back afterwards.
    static NclsMessage fixed = {nullptr, nullptr, 77};
    EXPECT_EQ(ncls_heap_free(&r.heap, &fixed), -1);
    EXPECT_EQ(fixed.id, 77);
    EXPECT_EQ(ncls_heap_free(&r.heap, nullptr), 0);

    Region other(1024);
    void* c = ncls_heap_alloc(&other.heap, 8, 8);
    EXPECT_EQ(ncls_heap_free(&r.heap, c), -1) << "another heap's block";
    EXPECT_EQ(ncls_heap_free(&r.heap, b), 0);

    // The reset drops the block that is still live here, but keeps base and size, so the heap can
    // be used again without being given its region a second time.
    ncls_heap_reset(&r.heap);
    EXPECT_EQ(r.heap.used, 0u);
    EXPECT_EQ(r.heap.base, base);
    EXPECT_EQ(r.heap.size, 1024u);
    EXPECT_EQ((uint64_t)ncls_heap_alloc(&r.heap, 24, 8) - base, 16u);
}

TEST(ncls_base_heap, SixteenMegabyteRequestsAndHeapsWithoutRegion) {
    // The region is 40 MiB, so room is not what decides: a size of 1 << 24 is refused because the
    // header cannot store it, and (1 << 24) - 1 is the largest accepted.
    Region big(40u << 20);
    EXPECT_EQ(ncls_heap_alloc(&big.heap, 1u << 24, 8), nullptr) << "24-bit sizes";
    EXPECT_EQ(big.heap.used, 0u);
    void* p = ncls_heap_alloc(&big.heap, (1u << 24) - 1, 8);
    ASSERT_NE(p, nullptr);
    // The header lies directly in front of the data, so stepping back 16 bytes from the returned
    // pointer reaches the size stored for this block.
    EXPECT_EQ(ncls_block_size((const NclsBlockHeader*)((char*)p - 16)), (1u << 24) - 1);

    // A constructed heap that was given no region has to answer null, not hand out addresses near
    // zero.
    NclsHeap none;
    ncls_heap_ctor(&none);
    EXPECT_EQ(ncls_heap_alloc(&none, 8, 8), nullptr);

    {
        // The inner scope sets the task heap's lifetime: ncls_alloc works while the region object
        // lives, and once it is destroyed base is 0 and requests get null.
        TaskHeapRegion task;
        EXPECT_NE(ncls_alloc(nullptr, 8), nullptr);
    }
    EXPECT_EQ(ncls_task_heap.base, 0u);
    for (uint64_t size : {1u, 8u, 100u}) EXPECT_EQ(ncls_alloc(nullptr, size), nullptr) << "after shutdown";
}

TEST(ncls_base_heap, GapsBetweenBlocksAreFoundAgain) {
    // Four 24-byte blocks at +16, +56, +96, +136; freeing the middle two leaves 80 bytes between
    // the first's end (+40) and the last's header (+120), which a 64-byte request fills exactly.
    Region r(256);
    const uint64_t base = r.heap.base;
    void* p[4];
    for (void*& q : p) ASSERT_NE(q = ncls_heap_alloc(&r.heap, 24, 8), nullptr);
    EXPECT_EQ((uint64_t)p[3] - base, 136u);
    ncls_heap_free(&r.heap, p[1]);
    ncls_heap_free(&r.heap, p[2]);
    EXPECT_EQ(ncls_heap_alloc(&r.heap, 64, 8), p[1]);
    // Nothing is left there: the next block goes behind the last one (+160, header to +176).
    EXPECT_EQ((uint64_t)ncls_heap_alloc(&r.heap, 8, 8) - base, 176u);
    // The live blocks are the first, the 64-byte one, the old last one and the new 8-byte one; the
    // two freed in between no longer count, either here or in used.
    EXPECT_EQ(ncls_test::block_count(r.heap), 4u);
    EXPECT_EQ(r.heap.used, 24u + 64 + 24 + 8);
}

// ---------------------------------------------------------------------------------------------
// Lists

std::vector<intptr_t> values(const NclsList& l) {
    std::vector<intptr_t> out;
    for (NclsListIter it = ncls_list_begin(&l); ncls_list_iter_ne(it, ncls_list_end(&l)); ncls_list_iter_next(&it))
        out.push_back((intptr_t)ncls_list_iter_get(it));
    return out;
}

// Insertion puts the element in front of the given node. With only 2 in the list, node 0 puts 1
// before it; then index 2 equals the count, so the position is the tail and 3 is appended.
// Out-of-range indices, negative ones included, give the tail too.
TEST(ncls_base_list, InsertRemoveAndPositions) {
    Region r(4096);
    NclsList l;
    ncls_list_ctor(&l, &r.heap);
    EXPECT_TRUE(ncls_list_empty(&l));
    EXPECT_FALSE(ncls_list_iter_ne(ncls_list_begin(&l), ncls_list_end(&l)));
    ASSERT_TRUE(ncls_list_push_back(&l, (void*)2));
    ASSERT_TRUE(ncls_list_insert(&l, (void*)1, ncls_list_node_at(&l, 0)));
    ASSERT_TRUE(ncls_list_insert(&l, (void*)3, ncls_list_node_at(&l, 2)));
    EXPECT_EQ(values(l), (std::vector<intptr_t>{1, 2, 3}));
    for (int32_t i : {3, 4, -1}) EXPECT_EQ(ncls_list_node_at(&l, i), &l.tail) << i;
    EXPECT_EQ(r.heap.used, 3 * sizeof(NclsListNode));

    // The iterator stops at both ends: stepping on from the end stays on the tail, and going back
    // 5 from the second element stops on the head. A caller may therefore overshoot without
    // leaving the list.
    NclsListIter it = ncls_list_end(&l);
    ncls_list_iter_next(&it);
    EXPECT_EQ(it.node, &l.tail);
    EXPECT_TRUE(ncls_list_iter_has_prev(it));
    it = ncls_list_begin(&l);
    EXPECT_FALSE(ncls_list_iter_has_prev(it)) << "first element";
    ncls_list_iter_next(&it);
    EXPECT_TRUE(ncls_list_iter_has_prev(it));
    ncls_list_iter_prev(&it, 5);
    EXPECT_EQ(it.node, &l.head);
    EXPECT_FALSE(ncls_list_iter_has_prev(it)) << "on the head: answered, nothing read past it";

    EXPECT_TRUE(ncls_list_remove_at(&l, 1));
    EXPECT_EQ(values(l), (std::vector<intptr_t>{1, 3}));
    NclsList copy;
    ncls_list_ctor(&copy, &r.heap);
    // Copying an empty list has to report success, since false is the sign of a heap that ran out
    // of nodes.
    NclsList empty;
    ncls_list_ctor(&empty, &r.heap);
    EXPECT_TRUE(ncls_list_copy_from(&copy, &empty));
    EXPECT_TRUE(ncls_list_copy_from(&copy, &l));
    EXPECT_EQ(values(copy), values(l));
    ncls_list_dtor(&copy);
    ncls_list_dtor(&l);
    EXPECT_EQ(r.heap.used, 0u) << "clearing gives every node back";
}

TEST(ncls_base_list, FullHeapRefusesNodesAndKeepsTheList) {
    // Two nodes at +16 and +56; the 20 bytes behind the second hold no third.
    Region r(100);
    NclsList l;
    ncls_list_ctor(&l, &r.heap);
    EXPECT_TRUE(ncls_list_push_back(&l, (void*)1));
    EXPECT_TRUE(ncls_list_push_back(&l, (void*)2));
    EXPECT_FALSE(ncls_list_push_back(&l, (void*)3));
    EXPECT_EQ(ncls_list_count(&l), 2u);
    NclsList copy;
    ncls_list_ctor(&copy, &r.heap);
    // The copy fails for want of nodes and must end up empty, not partly filled.
    EXPECT_FALSE(ncls_list_copy_from(&copy, &l));
    EXPECT_EQ(ncls_list_count(&copy), 0u);
    // Clearing gives both nodes back and also empties the source, so the copy that follows is one
    // of an empty list and succeeds.
    ncls_list_clear(&l);
    EXPECT_TRUE(ncls_list_copy_from(&copy, &l));
}

// ---------------------------------------------------------------------------------------------
// A task class that records what happens to it

std::vector<std::string> g_log;

// The log functions cast the task they get to this type, so their tables may be installed only on
// a LogTask. The set is borrowed: copies point to the same one, and it must outlive the tasks that
// use it.
struct LogTask : NclsTask {
    std::set<int32_t>* handles;   // message ids it handles (null: none)
    bool refuse_children;
};

// The result steers the message: true consumes it, false lets it go on to the parent, or be
// dropped at a root. Fallback messages have no sender, hence the null check.
bool log_handle(NclsTask* t, NclsMessage* m) {
    auto* l = (LogTask*)t;
    const bool handled = l->handles && l->handles->count(m->id);
    g_log.push_back(std::string(t->name) + (handled ? " handles " : " passes ") + std::to_string(m->id) + " from " +
                    (m->sender ? m->sender->name : "none"));
    return handled;
}
void log_start(NclsTask* t) { g_log.push_back(std::string(t->name) + " on_start"); }
void log_stop(NclsTask* t) { g_log.push_back(std::string(t->name) + " on_stop"); }
// The line is logged before the destructor runs. That destructor releases only the list nodes; the
// task's own block is not given back here.
void log_destroy(NclsTask* t) {
    g_log.push_back(std::string(t->name) + " destroyed");
    ncls_task_dtor(t);
}
void log_active(NclsTask* t) { g_log.push_back(std::string(t->name) + " active_step"); }
// A refusal returns before the attach operation is reached, so nothing is allocated or posted.
// That sets it apart from an attach that fails for want of a list node, which posts a message.
bool log_add(NclsTask* t, NclsTask* child) {
    return !((LogTask*)t)->refuse_children && ncls_task_attach_child(t, child);
}

// Starts from the library's own table, so operations not replaced here keep their base behaviour,
// and the tests watch the real step and search code.
NclsTaskOps log_ops(void (*step)(NclsTask*)) {
    NclsTaskOps ops = ncls_task_ops;
    ops.destroy = log_destroy;
    ops.step = step;
    ops.active_step = log_active;
    ops.on_start = log_start;
    ops.on_stop = log_stop;
    ops.handle_message = log_handle;
    ops.add_child = log_add;
    return ops;
}
const NclsTaskOps kLogOps = log_ops(ncls_task_step);
// The sequential variant replaces the step and the search for the active task as a pair, so that
// both take the same view of which child counts.
const NclsTaskOps kLogSeqOps = [] {
    NclsTaskOps ops = log_ops(ncls_task_step_alt);
    ops.find_active = ncls_task_find_active_alt;
    return ops;
}();

// The base constructor comes first and the table is set after it, because the base part brings a
// table of its own. The two flags end up in dispatch_active and finish_when_childless.
void log_ctor(LogTask* t, const char* name, bool dispatch, bool finish, std::set<int32_t>* handles = nullptr) {
    ncls_task_base_ctor(t, name, dispatch, finish);
    t->ops = &kLogOps;
    t->handles = handles;
    t->refuse_children = false;
}
// Handed to ncls_spawn as the copy step. The base copy takes over the children and queued
// messages; the table and the two added fields are then carried over, so the copy logs and refuses
// like its source.
void log_copy(LogTask* t, const LogTask* s) {
    ncls_task_copy_ctor(t, s);
    t->ops = s->ops;
    t->handles = s->handles;
    t->refuse_children = s->refuse_children;
}
// Builds a prototype on the stack, lets ncls_spawn copy it into the task heap under the parent,
// and destroys the prototype whether or not that worked. The result is null when the heap has no
// room or the parent refuses. The new task is attached but not started; the parent's next step
// does that.
LogTask* spawn(NclsTask* parent, const char* name, bool finish, std::set<int32_t>* handles = nullptr) {
    LogTask proto;
    log_ctor(&proto, name, false, finish, handles);
    auto* t = (LogTask*)ncls_spawn<LogTask, log_copy>(parent, &proto);
    ncls_task_dtor(&proto);
    return t;
}

// A message with the given id from the sender to the target, copied into the task heap.
bool post(NclsTask* from, NclsTask* to, int32_t id) {
    auto* m = (NclsMessage*)ncls_alloc(from, sizeof(NclsMessage));
    if (!m) return false;
    ncls_msg_ctor(m, from);
    m->id = id;
    return ncls_post_message(from, to, m);
}

class ncls_base : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log.clear();
        // The trace callback is global, so TearDown has to take it out again; otherwise tests
        // outside this fixture would go on writing to the log.
        ncls_trace_set([](const NclsNode* n, bool started) {
            g_log.push_back(std::string(n->name) + (started ? " trace started" : " trace stopped"));
        });
    }
    void TearDown() override { ncls_trace_set(nullptr); }
    // The log without the trace lines.
    static std::vector<std::string> events() {
        std::vector<std::string> out;
        for (const std::string& s : g_log)
            if (s.find(" trace ") == std::string::npos) out.push_back(s);
        g_log.clear();
        return out;
    }
    // Gives each test a fresh task heap, so checks for a used count of 0 see only that test's
    // blocks. It is built before SetUp and goes after TearDown.
    TaskHeapRegion heap_;
};
using Log = std::vector<std::string>;

TEST_F(ncls_base, ConstructionAttachingAndSearches) {
    LogTask t;
    ncls_task_base_ctor(&t, "t", true, false);
    EXPECT_EQ(t.type_id, 2);
    EXPECT_EQ(t.parent, nullptr);
    EXPECT_EQ(t.running, 0);
    EXPECT_EQ(t.activatable, 0);
    EXPECT_EQ(t.dispatch_active, 1);
    EXPECT_EQ(t.finish_when_childless, 0);

    NclsTask kids[4];
    // After the four attachments the children stand in array order with types 5, 7, 5, 7. Child 1
    // goes in first, child 0 is put before it, and the other two follow.
    const int32_t types[4] = {5, 7, 5, 7};
    for (int i = 0; i < 4; i++) {
        ncls_task_base_ctor(&kids[i], "kid", false, true);
        kids[i].type_id = types[i];
    }
    EXPECT_TRUE(ncls_task_attach_child(&t, &kids[1]));
    EXPECT_FALSE(ncls_task_attach_child(&t, &kids[1])) << "already has a parent";
    EXPECT_TRUE(ncls_task_attach_child_at(&t, 0, &kids[0]));
    EXPECT_TRUE(ncls_task_attach_child_at(&t, 2, &kids[2])) << "index = count appends";
    EXPECT_TRUE(ncls_task_attach_idle_child(&t, &kids[3]));
    EXPECT_EQ(ncls_task_child_count(&t), 4u);
    EXPECT_EQ(kids[3].parent, &t);
    struct Search {
        int32_t type, start, first, prev;
    } searches[] = {{7, 0, 1, -1}, {7, 2, 3, 1}, {5, 3, -1, 2}, {5, 0, 0, 0}, {9, 0, -1, -1}, {7, 4, -1, 3}};
    // Both searches include the start index: type 5 from 0 finds 0 in either direction. From 3,
    // type 5 has nothing ahead and 2 behind. Start 4 equals the count, which the forward search
    // accepts with -1; the backward search is run only where a child stands at the start.
    for (const Search& s : searches) {
        EXPECT_EQ(ncls_task_find_child_index(&t, s.type, s.start), s.first) << s.type << " from " << s.start;
        if (s.start < 4) {
            EXPECT_EQ(ncls_task_find_prev_child_index(&t, s.type, s.start), s.prev) << s.type;
        }
    }
    EXPECT_EQ(ncls_task_find_last_child_index(&t, 5), 2);
    EXPECT_EQ(ncls_task_find_child(&t, 7, 0), &kids[1]);
    EXPECT_EQ(ncls_task_find_child(&t, 9, 0), nullptr);

    // The idle form looks only at running: an attached child that is not started goes in again.
    EXPECT_TRUE(ncls_task_attach_idle_child(&t, &kids[3]));
    kids[3].running = 1;
    EXPECT_FALSE(ncls_task_attach_idle_child_at(&t, 0, &kids[3]));
    EXPECT_EQ(ncls_task_child_count(&t), 5u);

    // A copy shares the children and queued messages; they name the copy as parent.
    NclsMessage m;
    ncls_msg_ctor(&m, nullptr);
    ASSERT_TRUE(ncls_post_message(nullptr, &t, &m));
    NclsTask copy;
    ncls_task_copy_ctor(&copy, &t);
    EXPECT_EQ(ncls_task_child_count(&copy), 5u);
    EXPECT_EQ(ncls_task_child_at(&copy, 0), &kids[0]);
    EXPECT_EQ(kids[0].parent, &copy);
    EXPECT_EQ(ncls_list_element_at(&copy.messages, 0), &m);
    EXPECT_EQ(copy.dispatch_active, 1);

    // Destroying releases list nodes only.
    ncls_task_dtor(&copy);
    ncls_task_dtor(&t);
    EXPECT_EQ(ncls_task_heap.used, 0u);
    EXPECT_EQ(kids[0].type_id, 5);
    EXPECT_EQ(m.id, 100);
}

TEST_F(ncls_base, StepRunsChildrenThenTheQueueAndPassesUnhandledMessagesUp) {
    std::set<int32_t> root_ids = {500}, a_ids = {400};
    LogTask root;
    log_ctor(&root, "root", false, false, &root_ids);
    LogTask* a = spawn(&root, "a", false, &a_ids);
    LogTask* a1 = spawn(a, "a1", false);
    ASSERT_TRUE(a && a1);
    EXPECT_EQ(events(), Log{});
    // Spawning only attaches; the first step starts the tasks, the parent before its own child.
    // The root is started by nobody, so it has no on_start line.
    ncls_task_step(&root);
    EXPECT_EQ(events(), (Log{"a on_start", "a1 on_start"}));

    // Children step before their parent drains its queue. a1 therefore passes 401 up first, and it
    // lands behind the three messages already waiting at a. What a does not handle reaches the
    // root in the same step, where 500 is handled and 600 and 401 are dropped.
    for (int32_t id : {400, 500, 600}) ASSERT_TRUE(post(a1, a, id));
    ASSERT_TRUE(post(a1, a1, 401));
    const uint64_t used = ncls_task_heap.used;
    ncls_task_step(&root);
    EXPECT_EQ(events(), (Log{
                            "a1 passes 401 from a1",
                            "a handles 400 from a1",
                            "a passes 500 from a1",
                            "a passes 600 from a1",
                            "a passes 401 from a1",
                            "root handles 500 from a1",
                            "root passes 600 from a1",
                            "root passes 401 from a1",
                        }));
    EXPECT_EQ(ncls_task_heap.used, used - 4 * (sizeof(NclsMessage) + sizeof(NclsListNode)))
        << "handled and dropped messages all released";
    ncls_task_terminate(&root);
    ncls_task_dtor(&root);
    EXPECT_EQ(ncls_task_heap.used, 0u);
}

TEST_F(ncls_base, FinishedTasksReportAndAreRemovedDepthFirst) {
    LogTask root;
    log_ctor(&root, "root", false, false);
    LogTask* a = spawn(&root, "a", false);
    spawn(a, "a1", false);
    LogTask* b = spawn(&root, "b", false);
    ncls_task_step(&root);
    events();

    // b finishes: it is removed in the same frame, by root's drain.
    b->finish_when_childless = 1;
    ncls_task_step(&root);
    EXPECT_EQ(events(), (Log{"b on_stop", "b destroyed"}));
    EXPECT_EQ(ncls_task_child_count(&root), 1u);

    spawn(&root, "c", false);
    ncls_task_step(&root);
    events();
    // The subtree goes from the leaves upward: a1 is stopped and destroyed before a, and only then
    // comes the sibling c, so no task outlives its parent.
    ncls_task_terminate(&root);
    EXPECT_EQ(events(), (Log{"a1 on_stop", "a1 destroyed", "a on_stop", "a destroyed", "c on_stop", "c destroyed"}))
        << "root was never started: its stop does nothing";
    EXPECT_EQ(ncls_task_child_count(&root), 0u);
    ncls_task_dtor(&root);
    EXPECT_EQ(ncls_task_heap.used, 0u);

    // A task that finishes when childless sends one 101 to its parent; a root sends nothing.
    LogTask top;
    log_ctor(&top, "top", false, true);
    ncls_task_step(&top);
    EXPECT_EQ(ncls_list_count(&top.messages), 0u);
    LogTask* d = spawn(&top, "d", true);
    ASSERT_NE(d, nullptr);
    // One step covers d's whole life: it starts, finds itself childless, posts its 101, and top
    // removes it while draining the queue afterwards.
    ncls_task_step(&top);
    EXPECT_EQ(events(), (Log{"d on_start", "d on_stop", "d destroyed"}));
    EXPECT_EQ(ncls_task_child_count(&top), 0u);
    ncls_task_dtor(&top);
    EXPECT_EQ(ncls_task_heap.used, 0u);
}

// Tasks on the stack can sit in the tree too. Removal stops and detaches them but must not destroy
// them, as they are no blocks of the task heap; their owner does that.
TEST_F(ncls_base, RemovalKeepsTasksThatAreNotTaskHeapBlocks) {
    LogTask parent, outside, grandchild;
    log_ctor(&parent, "parent", false, false);
    log_ctor(&outside, "outside", false, false);
    log_ctor(&grandchild, "grandchild", false, false);
    ASSERT_TRUE(ncls_task_attach_child(&parent, &outside));
    ASSERT_TRUE(ncls_task_attach_child(&outside, &grandchild));
    ncls_task_step(&parent);
    events();
    EXPECT_TRUE(ncls_task_remove_descendant(&parent, &grandchild));
    EXPECT_EQ(ncls_task_child_count(&outside), 0u) << "removed from its own parent";
    EXPECT_EQ(ncls_task_child_count(&parent), 1u);
    EXPECT_FALSE(ncls_task_remove_descendant(&parent, &grandchild));
    EXPECT_TRUE(ncls_task_remove_child_at(&parent, 0));
    EXPECT_EQ(events(), (Log{"grandchild on_stop", "outside on_stop"})) << "stopped, never destroyed";
    EXPECT_EQ(outside.parent, nullptr);
    EXPECT_EQ(outside.running, 0);

    // A finished message whose sender has gone is still consumed.
    ASSERT_TRUE(ncls_task_attach_child(&parent, &outside));
    NclsMessage* m = (NclsMessage*)ncls_alloc(nullptr, sizeof(NclsMessage));
    // The message names a sender that is no longer below the parent. It must leave the queue
    // without removing some other child, so outside, attached again just above, has to remain.
    ncls_msg101_ctor(m, &grandchild);
    ASSERT_TRUE(ncls_post_message(nullptr, &parent, m));
    ncls_task_step(&parent);
    EXPECT_EQ(ncls_task_child_count(&parent), 1u);
    EXPECT_EQ(ncls_list_count(&parent.messages), 0u);
    ncls_list_clear(&parent.children);
    for (LogTask* t : {&parent, &outside, &grandchild}) ncls_task_dtor(t);
    EXPECT_EQ(ncls_task_heap.used, 0u);
}

TEST_F(ncls_base, StartAndStopRunOnceWithTheirTraces) {
    LogTask t;
    log_ctor(&t, "t", false, false);
    ncls_node_start(&t);
    ncls_node_start(&t);
    ncls_node_stop(&t);
    ncls_node_stop(&t);
    // Reads the log directly because events() would drop the trace lines. The order is the point:
    // the traces enclose the hooks, and the repeated start and stop add nothing.
    EXPECT_EQ(g_log, (Log{"t trace started", "t on_start", "t on_stop", "t trace stopped"}));
    ncls_task_dtor(&t);
}

TEST_F(ncls_base, SequentialStepRunsTheFirstChildOnly) {
    LogTask seq;
    log_ctor(&seq, "seq", false, false);
    seq.ops = &kLogSeqOps;
    LogTask* first = spawn(&seq, "first", false);
    spawn(&seq, "second", false);
    // The second child stays unstarted while the first is present. The step in which the first
    // finishes only removes it; the second gets its start in the next one.
    ncls_task_step_alt(&seq);
    EXPECT_EQ(events(), Log{"first on_start"});
    first->finish_when_childless = 1;
    ncls_task_step_alt(&seq);
    EXPECT_EQ(events(), (Log{"first on_stop", "first destroyed"}));
    ncls_task_step_alt(&seq);
    EXPECT_EQ(events(), Log{"second on_start"});
    EXPECT_EQ(ncls_task_child_count(&seq), 1u);
    ncls_task_terminate(&seq);
    ncls_task_dtor(&seq);
}

TEST_F(ncls_base, ActiveStepReachesTheNewestRunningActivatableTask) {
    struct Case {
        const char* what;
        bool a_activatable, b_activatable, b_running, root_activatable;
        const char* want;
    } cases[] = {
        {"newest child", true, true, true, true, "b"},
        {"b not running", true, true, false, true, "a"},
        {"b declines", true, false, true, false, "a"},
        {"only the root", false, false, true, true, "root"},
        {"nobody", false, false, true, false, nullptr},
    };
    // Children are searched from the newest back, and one qualifies only when it is both running
    // and activatable; the root comes last. The root is never started here and is still found, so
    // its own running flag does not count.
    for (const Case& c : cases) {
        LogTask root, a, b;
        log_ctor(&root, "root", true, false);
        log_ctor(&a, "a", false, false);
        log_ctor(&b, "b", false, false);
        root.activatable = c.root_activatable;
        a.activatable = c.a_activatable;
        b.activatable = c.b_activatable;
        ncls_task_attach_child(&root, &a);
        ncls_task_attach_child(&root, &b);
        // The flag is set by hand, since a real start would come from a step, and that would
        // change the very state being searched.
        a.running = 1;
        b.running = c.b_running;
        // The step itself starts b; look before it does.
        NclsTask* found = ncls_task_find_active(&root);
        EXPECT_EQ(found ? std::string(found->name) : "none", c.want ? c.want : "none") << c.what;
        ncls_list_clear(&root.children);
        for (LogTask* t : {&root, &a, &b}) ncls_task_dtor(t);
    }
    LogTask root;
    log_ctor(&root, "root", true, false);
    root.activatable = 1;
    ncls_task_step(&root);
    EXPECT_EQ(events(), Log{"root active_step"});
    ncls_task_dtor(&root);
}

// ---------------------------------------------------------------------------------------------
// Messages, spawn and send on exhausted and refusing heaps

TEST_F(ncls_base, ExhaustedHeapPostsTheFallbackMessage) {
    // A 200-byte task heap; the parent's queue takes its nodes from a heap of its own.
    TaskHeapRegion tiny(200);
    Region queue(4096);
    LogTask parent, child;
    log_ctor(&parent, "parent", false, false);
    log_ctor(&child, "child", false, false);
    // With its nodes elsewhere, the parent's queue can still take a message when the task heap is
    // full, and the task heap's used count covers only the child's node and the message copies.
    parent.messages.heap = &queue.heap;
    ASSERT_TRUE(ncls_task_attach_child(&parent, &child));   // its node at +17, 159 bytes left
    // The 224-byte copy does not fit: the parent's own queue gets the fallback, the same object
    // both times.
    EXPECT_EQ(spawn(&parent, "x", false), nullptr);
    EXPECT_EQ(spawn(&parent, "y", false), nullptr);
    ASSERT_EQ(ncls_list_count(&parent.messages), 2u);
    auto* f = (NclsMessage*)ncls_list_element_at(&parent.messages, 0);
    EXPECT_EQ(f->id, 200);
    EXPECT_EQ(f->sender, nullptr);
    EXPECT_EQ(ncls_list_element_at(&parent.messages, 1), f);

    // 24-byte copies at +57, +97 and +137; the fourth finds no room and the send helper's own
    // fallback goes instead.
    for (int i = 0; i < 4; i++) ncls_finish(&child);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < (int32_t)ncls_list_count(&parent.messages); i++)
        ids.push_back(((NclsMessage*)ncls_list_element_at(&parent.messages, i))->id);
    EXPECT_EQ(ids, (std::vector<int32_t>{200, 200, 101, 101, 101, 200}));
    EXPECT_NE(ncls_list_element_at(&parent.messages, 5), f) << "each helper keeps its own";
    EXPECT_EQ(ncls_task_heap.used, 24u * 4);

    // The root drops what it does not handle; the fallbacks stay intact for the next shortage.
    ncls_task_step(&parent);
    EXPECT_EQ(ncls_list_count(&parent.messages), 0u);
    EXPECT_EQ(ncls_task_child_count(&parent), 0u) << "the first 101 removed the child";
    EXPECT_EQ(f->id, 200);
    EXPECT_EQ(ncls_task_heap.used, 0u);
    EXPECT_EQ(events(), (Log{"child on_start", "parent passes 200 from none", "parent passes 200 from none",
                             "child on_stop", "parent passes 200 from none"}));
    ncls_task_dtor(&parent);
    ncls_task_dtor(&child);

    // No parent: nothing taken, nothing posted.
    LogTask alone;
    log_ctor(&alone, "alone", false, false);
    ncls_finish(&alone);
    EXPECT_EQ(ncls_task_heap.used, 0u);
    ncls_task_dtor(&alone);
}

TEST_F(ncls_base, RefusedSpawnDestroysTheCopyWhole) {
    // A group prototype with two children of the task heap, one with a child of its own; the
    // parent refuses the group. Nothing of the copy may stay, nor name it.
    LogTask parent;
    log_ctor(&parent, "parent", false, false);
    parent.refuse_children = true;
    const uint64_t empty = ncls_task_heap.used;
    LogTask group;
    log_ctor(&group, "group", false, true);
    LogTask* k1 = spawn(&group, "k1", false);
    spawn(&group, "k2", false);
    spawn(k1, "k1a", false);
    // The copy takes the children over before the parent refuses it, so they are destroyed along
    // with it, deepest first. None was ever started, so no on_stop appears.
    EXPECT_EQ((ncls_spawn<LogTask, log_copy>(&parent, &group)), nullptr);
    EXPECT_EQ(events(), (Log{"k1a destroyed", "k1 destroyed", "k2 destroyed", "group destroyed"}));
    EXPECT_EQ(ncls_list_count(&parent.messages), 0u) << "a refusal posts nothing";
    // The prototype still lists children that are gone by now. Its destructor only gives back the
    // list nodes and does not follow those pointers.
    ncls_task_dtor(&group);
    EXPECT_EQ(ncls_task_heap.used, empty);

    // Refused for want of the parent's list node: the heap is filled, then one hole made that
    // holds the copy and no more.
    parent.refuse_children = false;
    Region queue(4096);
    parent.messages.heap = &queue.heap;
    LogTask proto;
    log_ctor(&proto, "proto", false, true);
    // Large fillers go in until none fits, then 8-byte ones close the rest. Freeing the last large
    // one opens a hole 8 bytes bigger than the copy needs, too little for the 40 bytes of a list
    // node with its header. The copy succeeds and attaching it fails.
    std::vector<void*> filler;
    while (void* p = ncls_alloc(nullptr, sizeof(LogTask) + 8)) filler.push_back(p);
    while (ncls_alloc(nullptr, 8)) {
    }
    ncls_free(nullptr, filler.back());
    EXPECT_EQ((ncls_spawn<LogTask, log_copy>(&parent, &proto)), nullptr);
    ASSERT_EQ(ncls_list_count(&parent.messages), 1u);
    EXPECT_EQ(((NclsMessage*)ncls_list_element_at(&parent.messages, 0))->id, 200)
        << "the attach operation's fallback";
    ncls_task_dtor(&proto);
    ncls_list_clear(&parent.messages);
    ncls_task_dtor(&parent);
}

TEST_F(ncls_base, SpawningAGroupMovesItsChildrenUnderTheCopy) {
    LogTask parent;
    log_ctor(&parent, "parent", false, false);
    NclsTask group;
    ncls_plain_task_ctor(&group, "group");
    LogTask* k1 = spawn(&group, "k1", false);
    LogTask* k2 = spawn(&group, "k2", false);
    NclsTask* copy = ncls_spawn_plain_task(&parent, &group);
    // Destroying the prototype must not harm the children, which name the copy as their parent by
    // now.
    ncls_task_dtor(&group);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ncls_task_child_count(&parent), 1u);
    EXPECT_EQ(ncls_task_child_count(copy), 2u);
    EXPECT_EQ(k1->parent, copy);
    EXPECT_EQ(k2->parent, copy);
    EXPECT_EQ(copy->type_id, 2);
    // The group finishes in the frame its last child goes, and the parent removes it then.
    k1->finish_when_childless = k2->finish_when_childless = 1;
    ncls_task_step(&parent);
    EXPECT_EQ(events(), (Log{"k1 on_start", "k2 on_start", "k1 on_stop", "k1 destroyed", "k2 on_stop",
                             "k2 destroyed"}));
    EXPECT_EQ(ncls_task_child_count(&parent), 0u);
    ncls_task_dtor(&parent);
    EXPECT_EQ(ncls_task_heap.used, 0u);
}

}  // namespace
