// Worker pools: three workers through ten thousand jobs of every kind, the start and exit hooks
// per worker, deferred submissions and batches, idle waits, a shut-down with work still queued,
// and the registry of pools.
#include "tests/game/foundation/test_engine_env.h"

#include <vector>

using namespace engine_test;

ENGINE_TEST_ENV();

namespace {

// The hooks: calls per worker index.
struct Hooks {
    int starts[4] = {}, exits[4] = {};
};
struct HookCall {
    const AppCallableOps* ops;
    int* counts;
};
uint64_t run_hook(HookCall* o, void* arg) {
    int i = *(const int*)arg;
    __atomic_add_fetch(&o->counts[i < 0 || i > 3 ? 3 : i], 1, __ATOMIC_SEQ_CST);
    return 0;
}
using HookKind = AppCallableKind<HookCall, run_hook>;

void create(AppWorkerPool* p, uint32_t workers, Hooks* h) {
    AppCallable on_start, on_exit;
    app_callable_clear(&on_start);
    app_callable_clear(&on_exit);
    if (h) {
        HookKind::store(&on_start, {nullptr, h->starts});
        HookKind::store(&on_exit, {nullptr, h->exits});
    }
    *p = {};
    app_worker_pool_create(p, workers, "worker", &on_start, &on_exit);
    app_callable_destroy(&on_start);
    app_callable_destroy(&on_exit);
}

std::vector<AppWorkerPool*> registered() {
    AppPoolRegistry* r = app_pool_registry;
    return std::vector<AppWorkerPool*>(r->pools, r->pools + r->count);
}

bool registered(AppWorkerPool* p) {
    for (AppWorkerPool* q : registered())
        if (q == p) return true;
    return false;
}

// A job that sleeps a little, so that work is still queued when the test goes on.
void slow(void* p) {
    plt_sleep_thread(200000);
    __atomic_add_fetch((int*)p, 1, __ATOMIC_SEQ_CST);
}

AppFunctionJob* fn_job(AppNodeKind kind, void (*fn)(void*), void* arg) {
    AppCallable c;
    app_callable_clear(&c);
    app_callable_fn_arg(&c, fn, arg);
    AppFunctionJob* j = app_function_job_new(kind, &c);
    app_callable_destroy(&c);
    return j;
}

}  // namespace

TEST(engine_pool, three_workers_run_ten_thousand_jobs_each_to_its_end_once) {
    on_guest([] {
        constexpr int kJobs = 10000;
        const AppNodeKind kinds[] = {kNodeDetached, kNodeCall, kNodePoll, kNodePollDetached};
        static Hooks hooks;
        static AppWorkerPool pool;
        create(&pool, 3, &hooks);
        EXPECT_TRUE(registered(&pool));
        EXPECT_STREQ(pool.names.begin[2].text, "worker2");
        std::vector<JobLog> logs(kJobs);
        std::vector<AppFunctionJob*> kept(kJobs, nullptr);
        for (int i = 0; i < kJobs; i++) {
            AppNodeKind kind = kinds[i % 4];
            logs[i].false_first = kind == kNodePoll || kind == kNodePollDetached ? 1 : 0;
            AppFunctionJob* j = logged_job(kind, &logs[i]);
            if (kind == kNodeCall || kind == kNodePoll) kept[i] = j;
            app_job_submit(&pool, &j->job, i % 10 == 0 ? kAppSubmitDefer : 0);
        }
        app_pool_wait_idle(&pool);
        EXPECT_EQ(__atomic_load_n(&pool.pending_count, __ATOMIC_ACQUIRE), 0u);
        EXPECT_EQ(__atomic_load_n(&pool.ready_count, __ATOMIC_ACQUIRE), 0u);
        EXPECT_EQ(__atomic_load_n(&pool.busy_count, __ATOMIC_ACQUIRE), 0u);
        int wrong = 0;
        for (int i = 0; i < kJobs; i++) {
            if (logs[i].runs != logs[i].false_first + 1 || logs[i].worker > 2) wrong++;
            if (AppFunctionJob* j = kept[i]) {
                if (!plt_event_try_wait(j->job.event) || app_job_status(&j->job) != kAppJobDone) wrong++;
                job_free(j);
            }
        }
        EXPECT_EQ(wrong, 0);
        app_worker_pool_destroy(&pool);
        EXPECT_FALSE(registered(&pool));
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(hooks.starts[i], 1) << i;
            EXPECT_EQ(hooks.exits[i], 1) << i;
        }
        EXPECT_EQ(hooks.starts[3] + hooks.exits[3], 0);
    });
}

TEST(engine_pool, deferred_jobs_wait_for_a_flush_and_batches_flush_when_full) {
    on_guest([] {
        AppWorkerPool pool;
        create(&pool, 1, nullptr);
        int done = 0;
        for (int i = 0; i < 5; i++) app_job_submit(&pool, &fn_job(kNodeDetached, slow, &done)->job, kAppSubmitDefer);
        EXPECT_EQ(pool.pending_count, 5u);
        EXPECT_EQ(pool.ready_head.next, &pool.ready_tail);
        plt_sleep_thread(5000000);
        EXPECT_EQ(__atomic_load_n(&done, __ATOMIC_SEQ_CST), 0) << "pending jobs reach no worker";
        app_job_queue_flush(&pool);
        EXPECT_EQ(pool.pending_count, 0u);
        EXPECT_TRUE(wait_until([&] { return __atomic_load_n(&done, __ATOMIC_SEQ_CST) == 5; }));

        pool.batch_size = 3;
        app_job_submit(&pool, &fn_job(kNodeDetached, slow, &done)->job, 0);
        app_job_submit(&pool, &fn_job(kNodeDetached, slow, &done)->job, 0);
        EXPECT_EQ(pool.pending_count, 2u);
        app_job_submit(&pool, &fn_job(kNodeDetached, slow, &done)->job, 0);
        EXPECT_EQ(pool.pending_count, 0u) << "the third of a batch of three flushes";
        app_pool_wait_idle(&pool);
        EXPECT_EQ(done, 8);
        app_worker_pool_destroy(&pool);
    });
}

TEST(engine_pool, an_idle_wait_returns_at_once_or_when_a_repeating_job_is_done) {
    on_guest([] {
        AppWorkerPool pool;
        create(&pool, 2, nullptr);
        app_pool_wait_idle(&pool);
        EXPECT_TRUE(plt_event_try_wait(pool.idle_event));
        JobLog log;
        log.false_first = 200;
        AppFunctionJob* j = logged_job(kNodePoll, &log);
        app_job_submit(&pool, &j->job, 0);
        app_pool_wait_idle(&pool);
        EXPECT_EQ(log.runs, 201);
        EXPECT_EQ(app_job_status(&j->job), kAppJobDone);
        job_free(j);
        app_worker_pool_destroy(&pool);
    });
}

namespace {

// Holds its worker until the test opens the gate.
struct Gate {
    int started = 0, open = 0;
};
void hold(void* p) {
    Gate* g = (Gate*)p;
    __atomic_store_n(&g->started, 1, __ATOMIC_SEQ_CST);
    while (!__atomic_load_n(&g->open, __ATOMIC_SEQ_CST)) plt_sleep_thread(100000);
}

}  // namespace

// The one worker is held by a gate job, so the next two jobs stay on the ready list: the second
// is taken back (and never run), a job a worker has already taken is not.
TEST(engine_pool, a_job_no_worker_has_taken_can_be_taken_back) {
    on_guest([] {
        AppWorkerPool pool;
        create(&pool, 1, nullptr);
        Gate gate;
        AppFunctionJob* held = fn_job(kNodeCall, hold, &gate);
        app_job_submit(&pool, &held->job, 0);
        ASSERT_TRUE(wait_until([&] { return __atomic_load_n(&gate.started, __ATOMIC_SEQ_CST) == 1; }));
        JobLog first, second;
        AppFunctionJob* a = logged_job(kNodeCall, &first);
        AppFunctionJob* b = logged_job(kNodeCall, &second);
        app_job_submit(&pool, &a->job, 0);
        app_job_submit(&pool, &b->job, 0);
        EXPECT_FALSE(app_job_take_back(&pool, &held->job)) << "the worker has it";
        EXPECT_TRUE(app_job_take_back(&pool, &b->job));
        EXPECT_FALSE(app_job_take_back(&pool, &b->job)) << "already off the list";
        EXPECT_EQ(__atomic_load_n(&pool.ready_count, __ATOMIC_SEQ_CST), 1u);
        EXPECT_EQ(pool.ready_head.next, &a->job);
        EXPECT_EQ(a->job.next, &pool.ready_tail);
        EXPECT_EQ(pool.ready_tail.prev, &a->job);
        __atomic_store_n(&gate.open, 1, __ATOMIC_SEQ_CST);
        app_pool_wait_idle(&pool);
        EXPECT_EQ(first.runs, 1);
        EXPECT_EQ(second.runs, 0);
        EXPECT_EQ(app_job_status(&b->job), kAppJobAgain) << "not run, not finished";
        EXPECT_EQ(__atomic_load_n(&pool.ready_count, __ATOMIC_SEQ_CST), 0u);
        for (AppFunctionJob* j : {held, a, b}) job_free(j);
        app_worker_pool_destroy(&pool);

        // Without workers a submitted job has run already: there is nothing to take back.
        AppWorkerPool none;
        create(&none, 0, nullptr);
        JobLog log;
        AppFunctionJob* c = logged_job(kNodeCall, &log);
        app_job_submit(&none, &c->job, 0);
        EXPECT_EQ(log.runs, 1);
        EXPECT_FALSE(app_job_take_back(&none, &c->job));
        job_free(c);
        app_worker_pool_destroy(&none);
    });
}

TEST(engine_pool, shutting_down_runs_the_queued_jobs_and_ends_every_worker) {
    on_guest([] {
        static Hooks hooks;
        AppWorkerPool pool;
        create(&pool, 3, &hooks);
        std::vector<uint32_t> handles;
        for (AppThread** t = pool.threads.begin; t != pool.threads.end; t++) handles.push_back((*t)->object.handle);
        int done = 0;
        for (int i = 0; i < 150; i++) app_job_submit(&pool, &fn_job(kNodeDetached, slow, &done)->job, 0);
        for (int i = 0; i < 50; i++) app_job_submit(&pool, &fn_job(kNodeDetached, slow, &done)->job, kAppSubmitDefer);
        app_worker_pool_destroy(&pool);
        EXPECT_EQ(done, 200);
        for (int i = 0; i < 3; i++) EXPECT_EQ(hooks.exits[i], 1) << i;
        for (uint32_t h : handles) EXPECT_EQ(kern_thread_state(h), 0xFFFFFFFFu) << "joined and closed";
        EXPECT_EQ(pool.threads.begin, nullptr);
        EXPECT_EQ(pool.names.begin, nullptr);
    });
}

TEST(engine_pool, the_registry_keeps_creation_order_and_forgets_destroyed_pools) {
    std::vector<AppWorkerPool*> before = registered();
    std::vector<AppWorkerPool> pools(20);
    for (AppWorkerPool& p : pools) create(&p, 0, nullptr);
    std::vector<AppWorkerPool*> want = before;
    for (AppWorkerPool& p : pools) want.push_back(&p);
    EXPECT_EQ(registered(), want);
    EXPECT_GE(app_pool_registry->capacity, want.size());
    app_worker_pool_destroy(&pools[3]);
    app_worker_pool_destroy(&pools[0]);
    want.erase(want.begin() + before.size() + 3);
    want.erase(want.begin() + before.size());
    EXPECT_EQ(registered(), want);
    for (size_t i = 1; i < pools.size(); i++)
        if (i != 3) app_worker_pool_destroy(&pools[i]);
    EXPECT_EQ(registered(), before);
}
