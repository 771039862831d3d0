// Engine threads and stored callables: stacks from the game heaps, start now or later, the
// kernel thread behind each record, copies and swaps of inline and heap callables, the thread
// exit hooks, the stop on an empty callable, and the owned block's release through its callable.
#include "tests/game/foundation/test_engine_env.h"

#include <cstring>
#include <vector>

#include "game/foundation/app_callable.h"
#include "game/foundation/app_thread.h"
#include "game/foundation/node_pool.h"
#include "runtime/kernel/kernel_internal.h"

using namespace engine_test;

ENGINE_TEST_ENV();

namespace {

// A callable kind that counts its live objects and its calls; Pad words make it a heap kind.
struct Tally {
    // A clone raises live by one and a dtor lowers it by one, so a test that ends with live at 0
    // has leaked no callable and destroyed none twice. Stack templates that were never cloned are
    // not counted.
    int live = 0, calls = 0;
    uint64_t last = 0;
};

// A Probe is reached through AppCallableObj pointers, so the operation table has to stay its first
// member. Three 8-byte fields and the pad give 32 bytes for Pad 1 and 48 for Pad 3.
template <int Pad>
struct Probe {
    const AppCallableOps* ops;
    Tally* tally;
    uint64_t value;
    uint64_t pad[Pad];

    static void dtor(AppCallableObj* o) { ((Probe*)o)->tally->live--; }
    static void destroy(AppCallableObj* o) {
        dtor(o);
        plt_operator_delete(o);
    }
    // Goes through clone_into so that a heap copy and an in-place copy raise live at the same
    // single point.
    static AppCallableObj* clone(const AppCallableObj* o) {
        void* p = plt_operator_new(sizeof(Probe));
        clone_into(o, p);
        return (AppCallableObj*)p;
    }
    // The target is treated as raw storage: its old bytes are overwritten and no earlier object
    // there is destroyed.
    static void clone_into(const AppCallableObj* o, void* b) {
        memcpy(b, o, sizeof(Probe));
        ((Probe*)b)->tally->live++;
    }
    // The call count is atomic because the call may come from an engine thread; last is a plain
    // store.
    static uint64_t invoke(AppCallableObj* o, void*) {
        Probe* p = (Probe*)o;
        __atomic_add_fetch(&p->tally->calls, 1, __ATOMIC_SEQ_CST);
        p->tally->last = p->value;
        return p->value;
    }
    // dtor and destroy each fill two slots, so teardown is counted the same way through either
    // slot. destroy also gives the storage back, so it must not run on an object inside a buffer.
    static constexpr AppCallableOps kOps = {dtor, destroy, clone, clone_into, dtor, destroy, invoke};
};
using InlineProbe = Probe<1>;
using HeapProbe = Probe<3>;
// make() writes an InlineProbe straight into the callable's buffer, so a pad that grew would
// change which storage kind the tests exercise.
static_assert(sizeof(InlineProbe) == 32 && sizeof(HeapProbe) > 32);

enum Kind { kEmpty, kInline, kHeap };

// Expects a callable that holds nothing yet. The local probe is only a template: it is not counted
// itself, and cloning it leaves live exactly one higher, or unchanged for kEmpty.
void make(AppCallable* c, Kind k, Tally* t, uint64_t value) {
    app_callable_clear(c);
    if (k == kInline) {
        InlineProbe p = {&InlineProbe::kOps, t, value, {}};
        InlineProbe::clone_into((AppCallableObj*)&p, c->buffer);
        // active points into this callable's own buffer, so copying the record byte by byte would
        // leave the copy pointing at the source. That is why the tests move callables with copy,
        // assign and swap.
        c->active = (AppCallableObj*)c->buffer;
    } else if (k == kHeap) {
        HeapProbe p = {&HeapProbe::kOps, t, value, {}};
        c->active = HeapProbe::clone((AppCallableObj*)&p);
    }
}

// What a callable holds: 0 when empty, else the value its call returns.
uint64_t value_of(AppCallable* c) { return c->active ? app_callable_invoke(c, nullptr) : 0; }

// Resolves the record's handle at the moment of the call, so use it before app_thread_destroy ends
// the thread.
RtThread* kernel_thread(const AppThread& t) { return (RtThread*)kern_handle_get(t.object.handle, O_THREAD); }

struct Seen {
    uint64_t sp = 0;
    int runs = 0;
};

// Runs on the started thread, so kern_cpu() gives that thread's registers and not those of the
// test.
void note_sp(void* p) {
    Seen* s = (Seen*)p;
    s->sp = kern_cpu()->sp;
    __atomic_add_fetch(&s->runs, 1, __ATOMIC_SEQ_CST);
}

}  // namespace

TEST(engine_threads, stacks_come_from_the_game_heaps_at_their_rounded_size) {
    // Requests below 16384 are raised to it, and larger ones go up to the next multiple of 4096:
    // 16385 becomes 5 * 4096 = 20480.
    const struct {
        uint64_t request, size;
    } cases[] = {{0, 16384}, {1, 16384}, {16384, 16384}, {16385, 20480}, {262144, 262144}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(app_thread_stack_size(c.request), c.size);
        // Sampled before the start, so that the comparison after the destroy covers the whole life
        // of the stack.
        uint64_t in_use = gmem_heaps.large->in_use;
        AppThread t;
        // The record is an uninitialised local, so its callable has to be made empty before the
        // start puts a new one in it.
        app_callable_clear(&t.callable);
        Seen seen;
        app_thread_start_fn(&t, note_sp, &seen, c.request, kAppThreadStartNow, "stack");
        // After the join the thread has finished writing, so seen can be read without atomics.
        app_thread_join(&t);
        EXPECT_EQ(seen.runs, 1);
        EXPECT_EQ(t.thread, &t.object);
        EXPECT_TRUE(in_heaps(t.stack));
        EXPECT_EQ((uint64_t)(uintptr_t)t.stack % 4096, 0u);
        EXPECT_EQ(t.object.stack_size, c.size);
        // Stacks grow downwards, so the first stack pointer is the end of the block: base plus
        // size, not the base.
        EXPECT_EQ(seen.sp, (uint64_t)(uintptr_t)t.stack + c.size) << "the guest thread runs on that stack";
        EXPECT_STREQ(t.object.name, "stack");
        RtThread* k = kernel_thread(t);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->prio, 44) << "engine priority 16";
        EXPECT_EQ(k->gmask, plt_thread_available_core_mask());
        // The handle is copied out first because the check below still needs it after the record
        // is destroyed.
        uint32_t h = t.object.handle;
        app_thread_destroy(&t);
        EXPECT_EQ(kern_thread_state(h), 0xFFFFFFFFu) << "the kernel thread is gone";
        EXPECT_EQ(t.stack, nullptr);
        EXPECT_EQ(gmem_heaps.large->in_use, in_use) << "the stack went back to the heap";
    }
}

TEST(engine_threads, a_thread_started_without_the_flag_waits_for_run) {
    AppThread t;
    app_callable_clear(&t.callable);
    Seen seen;
    app_thread_start_fn(&t, note_sp, &seen, 0, 0, "later");
    // Gives a thread that was started by mistake 20 ms to show itself; without the pause a count
    // of 0 would prove little.
    plat_sleep_ns(20000000);
    EXPECT_EQ(__atomic_load_n(&seen.runs, __ATOMIC_SEQ_CST), 0);
    EXPECT_NE(kern_thread_state(t.object.handle), KERN_THREAD_ENDED);
    app_thread_run(&t);
    app_thread_join(&t);
    EXPECT_EQ(seen.runs, 1);
    app_thread_destroy(&t);

    // Destroyed without ever running: the thread ends without calling its callable.
    app_thread_start_fn(&t, note_sp, &seen, 0, 0, "never");
    // The same record is used again without another clear, since destroying a thread leaves its
    // callable empty.
    uint32_t h = t.object.handle;
    ASSERT_NE(h, 0u);
    app_thread_destroy(&t);
    // Still the one run from the first start.
    EXPECT_EQ(seen.runs, 1);
    EXPECT_EQ(kern_thread_state(h), 0xFFFFFFFFu);
}

TEST(engine_threads, the_record_gets_its_own_copy_of_a_heap_callable) {
    Tally tally;
    AppCallable mine;
    make(&mine, kHeap, &tally, 7);
    AppThread t;
    app_callable_clear(&t.callable);
    app_thread_start(&t, &mine, 0, kAppThreadStartNow, "clone");
    app_thread_join(&t);
    EXPECT_FALSE(app_callable_inline(&t.callable));
    EXPECT_NE(t.callable.active, mine.active);
    // One object belongs to mine and one to the record. A temporary left over from the start would
    // make this 3.
    EXPECT_EQ(tally.live, 2);
    EXPECT_EQ(value_of(&mine), 7u) << "the caller's copy stays valid";
    // One call came from the thread and one from value_of just above.
    EXPECT_EQ(tally.calls, 2);
    app_thread_destroy(&t);
    EXPECT_EQ(tally.live, 1);
    EXPECT_EQ(t.callable.active, nullptr);
    app_callable_destroy(&mine);
    EXPECT_EQ(tally.live, 0);
}

TEST(engine_threads, a_thread_that_used_node_caches_hands_them_back_when_it_ends) {
    // The shared count includes nodes that sit in a thread's cache, so it returns to this value
    // only once the ending thread has given its cache back.
    int32_t out = gmem_node_shared[kNodeCall].handed_out;
    on_guest([] {
        std::vector<void*> nodes;
        for (int i = 0; i < 40; i++) nodes.push_back(gmem_node_take(kNodeCall));
        for (void* n : nodes) gmem_node_release(kNodeCall, n);
        // Shows that released nodes really stayed in this thread's cache; otherwise the final
        // count would match without the exit hook doing anything.
        EXPECT_GT(app_thread_locals().caches[kNodeCall].count, 0u);
    });
    EXPECT_EQ(gmem_node_shared[kNodeCall].handed_out, out);
}

TEST(engine_threads, a_thread_with_an_empty_callable_stops_the_program) {
    // The block runs in a child process, so the stop ends that child and the remaining tests still
    // run.
    EXPECT_EXIT(
        {
            AppCallable empty;
            app_callable_clear(&empty);
            AppThread t;
            app_callable_clear(&t.callable);
            app_thread_start(&t, &empty, 0, kAppThreadStartNow, "empty");
            app_thread_join(&t);
        },
        ::testing::ExitedWithCode(70), "bad function call");
}

TEST(engine_threads, swap_exchanges_every_combination_of_empty_inline_and_heap) {
    const Kind kinds[] = {kEmpty, kInline, kHeap};
    for (Kind ka : kinds)
        for (Kind kb : kinds) {
            SCOPED_TRACE(testing::Message() << "a " << ka << " b " << kb);
            Tally tally;
            AppCallable a, b;
            make(&a, ka, &tally, 1);
            make(&b, kb, &tally, 2);
            // 0, 1 or 2, depending on how many of the two callables are not empty.
            int live = tally.live;
            app_callable_swap(&a, &b);
            // An inline object has to be cloned into the other buffer and its source destroyed,
            // which must balance out to no change.
            EXPECT_EQ(tally.live, live);
            EXPECT_EQ(value_of(&a), kb == kEmpty ? 0u : 2u);
            EXPECT_EQ(value_of(&b), ka == kEmpty ? 0u : 1u);
            EXPECT_EQ(app_callable_inline(&a), kb == kInline);
            EXPECT_EQ(app_callable_inline(&b), ka == kInline);
            // With the same callable on both sides, a swap that emptied one side before reading
            // the other would lose the value.
            app_callable_swap(&a, &a);
            EXPECT_EQ(value_of(&a), kb == kEmpty ? 0u : 2u);
            app_callable_destroy(&a);
            app_callable_destroy(&b);
            EXPECT_EQ(tally.live, 0);
        }
}

TEST(engine_threads, copies_clone_inline_objects_in_place_and_heap_objects_anew) {
    Tally tally;
    AppCallable in, heap, c1, c2;
    make(&in, kInline, &tally, 3);
    make(&heap, kHeap, &tally, 4);
    // c1 and c2 are uninitialised here: a copy constructs its target and must not try to destroy
    // what it finds there.
    app_callable_copy(&c1, &in);
    app_callable_copy(&c2, &heap);
    EXPECT_TRUE(app_callable_inline(&c1));
    EXPECT_FALSE(app_callable_inline(&c2));
    EXPECT_NE(c2.active, heap.active);
    EXPECT_EQ(value_of(&c1) + value_of(&c2), 7u);
    EXPECT_EQ(tally.live, 4);
    // Unlike a copy, an assignment destroys the old value. The inline object 3 goes and a clone of
    // 4 arrives, so live stays at 4 - 1 + 1 = 4.
    app_callable_assign(&c1, &heap);
    EXPECT_EQ(value_of(&c1), 4u);
    EXPECT_EQ(tally.live, 4);
    for (AppCallable* c : {&in, &heap, &c1, &c2}) app_callable_destroy(c);
    EXPECT_EQ(tally.live, 0);
}

TEST(engine_threads, events_and_mutexes_work_between_engine_threads) {
    struct Shared {
        PltMutex mutex;
        PltEvent go, done;
        uint64_t counter = 0;
        int taken = 0;
    };
    // Static so that the captureless lambda, which must convert to a plain function pointer, can
    // reach it.
    static Shared s;
    plt_mutex_init(&s.mutex, false, 0);
    // The last argument selects the clearing: 0 makes go stay signalled for all four threads, 1
    // makes done clear itself after one waiter.
    plt_event_init(&s.go, false, 0);
    plt_event_init(&s.done, false, 1);
    constexpr int kThreads = 4, kRounds = 3000;
    AppThread t[kThreads];
    for (AppThread& x : t) {
        app_callable_clear(&x.callable);
        app_thread_start_fn(
            &x,
            [](void*) {
                // Holding the threads here until the signal makes their loops overlap, so they
                // really compete for the mutex.
                plt_event_wait(&s.go);
                for (int i = 0; i < kRounds; i++) {
                    plt_mutex_lock(&s.mutex);
                    s.counter++;
                    // Yields while the mutex is held, which gives the others a chance to run into
                    // the lock in the middle of a round.
                    if (i % 100 == 0) plt_yield_thread();
                    plt_mutex_unlock(&s.mutex);
                }
                // An automatic-clearing event: each signal lets exactly one waiter through.
                if (plt_timed_wait(&s.done, 60000000000ll)) __atomic_add_fetch(&s.taken, 1, __ATOMIC_SEQ_CST);
            },
            nullptr, 0, kAppThreadStartNow, "sync");
    }
    plt_event_signal(&s.go);
    EXPECT_TRUE(plt_event_try_wait(&s.go)) << "a manual event stays signalled";
    for (int i = 0; i < kThreads; i++) {
        plt_event_signal(&s.done);
        // Each signal must be consumed before the next is sent. Two signals on an event that is
        // already set would count as one, and a waiter would be left behind.
        ASSERT_TRUE(wait_until([&] { return __atomic_load_n(&s.taken, __ATOMIC_SEQ_CST) == i + 1; }));
    }
    for (AppThread& x : t) {
        app_thread_join(&x);
        app_thread_destroy(&x);
    }
    EXPECT_EQ(s.counter, (uint64_t)kThreads * kRounds);
    // Four signals met four waiters, so nothing is left over; the 1 ms wait below has to time out.
    EXPECT_FALSE(plt_event_try_wait(&s.done));
    EXPECT_FALSE(plt_timed_wait(&s.done, 1000000));
    plt_mutex_finalize(&s.mutex);

    // A recursive mutex is taken again by its holder only.
    plt_mutex_init(&s.mutex, true, 0);
    plt_mutex_lock(&s.mutex);
    // The holder now owns two levels, so a single unlock must leave the mutex closed to other
    // threads.
    EXPECT_TRUE(plt_mutex_try_lock(&s.mutex));
    on_guest([] { EXPECT_FALSE(plt_mutex_try_lock(&s.mutex)); });
    plt_mutex_unlock(&s.mutex);
    on_guest([] { EXPECT_FALSE(plt_mutex_try_lock(&s.mutex)); });
    plt_mutex_unlock(&s.mutex);
    on_guest([] {
        EXPECT_TRUE(plt_mutex_try_lock(&s.mutex));
        plt_mutex_unlock(&s.mutex);
    });
    plt_mutex_finalize(&s.mutex);
}

// ---------------------------------------------------------------------------------------------
// The owned block

namespace {

std::vector<void*> g_released;
void record_release(void* p) { g_released.push_back(p); }

// With a null release the callable stays empty, which the last check of the test below uses. The
// record comes from plt_operator_new, so the caller frees it with plt_operator_delete or through
// ops->destroy.
OwnedBlock* new_block(void* block, uint64_t size, uint8_t armed, void (*release)(void*)) {
    OwnedBlock* b = (OwnedBlock*)plt_operator_new(sizeof(OwnedBlock));
    b->ops = &owned_block_ops;
    b->refs = 1;
    b->block = block;
    b->size = size;
    b->armed = armed;
    app_callable_clear(&b->release);
    if (release) app_callable_fn_ptr(&b->release, release);
    return b;
}

}  // namespace

TEST(engine_threads, an_owned_block_releases_its_block_once_while_armed) {
    g_released.clear();
    int word = 0;
    OwnedBlock* b = new_block(&word, 4, 1, record_release);
    owned_block_dtor(b);
    ASSERT_EQ(g_released.size(), 1u);
    EXPECT_EQ(g_released[0], &word);
    EXPECT_EQ(b->armed, 0);
    EXPECT_EQ(b->block, nullptr);
    EXPECT_EQ(b->size, 0u);
    EXPECT_EQ(b->release.active, nullptr);
    EXPECT_EQ(b->ops, &owned_block_ops);
    // Legal because the dtor leaves the record's storage alone; only the armed flag decides
    // whether the release is called.
    owned_block_dtor(b);
    EXPECT_EQ(g_released.size(), 1u) << "disarmed: nothing more";
    plt_operator_delete(b);

    b = new_block(&word, 4, 0, record_release);
    owned_block_dtor(b);
    EXPECT_EQ(g_released.size(), 1u);
    plt_operator_delete(b);

    // The game's own release frees the block to the game heaps; the delete frees the record.
    uint64_t in_use = gmem_heaps.large->in_use;
    void* block = gmem_alloc_aligned(1024, 64 * 1024);
    ASSERT_TRUE(in_heaps(block));
    b = new_block(block, 64 * 1024, 1, gmem_free_fn);
    // Covers both steps: destroy runs the release, which frees the 64 KiB block, and then drops
    // the record, so b must not be touched afterwards.
    b->ops->destroy(b);
    EXPECT_EQ(gmem_heaps.large->in_use, in_use);

    EXPECT_EXIT(owned_block_dtor(new_block(&word, 4, 1, nullptr)), ::testing::ExitedWithCode(70), "bad function call");
}
