// Worker pools: three workers through ten thousand jobs of every kind, the start and exit hooks
// per worker, deferred submissions and batches, idle waits, a shut-down with work still queued,
// and the registry of pools.
#include "tests/game/foundation/test_engine_env.h"

#include <random>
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

namespace {

// A job of the fork-join suites: counts its runs and notes that the job before it in its round
// (when it has one) may still run; a delay in microseconds keeps some jobs busy.
struct Counted {
    int runs = 0;
    uint32_t delay_us = 0;
};
struct CountCall {
    const AppCallableOps* ops;
    Counted* c;
};
uint64_t run_counted(CountCall* o, void*) {
    if (o->c->delay_us) plt_sleep_thread((int64_t)o->c->delay_us * 1000);
    __atomic_add_fetch(&o->c->runs, 1, __ATOMIC_SEQ_CST);
    return 0;
}
using CountKind = AppCallableKind<CountCall, run_counted>;

AppJob* counted_job(Counted* c) {
    AppCallable fn;
    app_callable_clear(&fn);
    CountKind::store(&fn, {nullptr, c});
    AppJob* j = &app_function_job_new(kNodeCall, &fn)->job;
    app_callable_destroy(&fn);
    return j;
}

}  // namespace

// Rounds of 1 to 8 jobs on pools of 0, 1 and 3 workers, back to back (the workers still look for
// work when the next round comes) and after pauses longer than the look (they wait on the work
// event): when the fork-join returns, every job of the round has run exactly once and is done, and
// the pool goes idle.
TEST(engine_pool, a_fork_join_runs_every_job_once_and_returns_after_the_last) {
    on_guest([] {
        std::mt19937 rng(100);
        for (uint32_t workers : {0u, 1u, 3u}) {
            AppWorkerPool pool;
            create(&pool, workers, nullptr);
            int wrong = 0;
            for (int round = 0; round < 600; round++) {
                const uint32_t n = 1 + rng() % 8;
                std::vector<Counted> counts(n);
                std::vector<AppJob*> jobs;
                for (Counted& c : counts) {
                    c.delay_us = rng() % 4 == 0 ? rng() % 200 : 0;
                    jobs.push_back(counted_job(&c));
                }
                app_pool_fork_join(&pool, jobs.data(), n);
                for (uint32_t i = 0; i < n; i++) {
                    if (__atomic_load_n(&counts[i].runs, __ATOMIC_SEQ_CST) != 1) wrong++;
                    if (app_job_status(jobs[i]) != kAppJobDone && workers) wrong++;
                    if (!plt_event_try_wait(jobs[i]->event)) wrong++;
                }
                for (AppJob* j : jobs) j->ops->destroy(j);
                if (round % 50 == 49) plt_sleep_thread(1000000 + (int64_t)(rng() % 2000000));
            }
            EXPECT_EQ(wrong, 0) << workers << " workers";
            app_pool_wait_idle(&pool);
            EXPECT_EQ(__atomic_load_n(&pool.busy_count, __ATOMIC_SEQ_CST), 0u);
            EXPECT_EQ(__atomic_load_n(&pool.ready_count, __ATOMIC_SEQ_CST), 0u);
            app_worker_pool_destroy(&pool);
        }
    });
}

// Jobs submitted one at a time at gaps around the workers' look (0 to 120 microseconds after the
// last one ran): a job that arrives while a worker looks, one that arrives as a worker gives up
// looking and one that finds every worker waiting are each run once; none is lost.
TEST(engine_pool, a_job_submitted_while_the_workers_look_is_run_once) {
    on_guest([] {
        AppWorkerPool pool;
        create(&pool, 3, nullptr);
        std::mt19937 rng(47);
        constexpr int kJobs = 3000;
        std::vector<Counted> counts(kJobs);
        std::vector<AppJob*> jobs;
        int late = 0;
        for (int i = 0; i < kJobs; i++) {
            jobs.push_back(counted_job(&counts[i]));
            app_job_submit(&pool, jobs.back(), 0);
            // Looked for every microsecond; a lost job shows as late (after 10 s), not as a hang.
            PltEvent* e = jobs.back()->event;
            const uint64_t until = plat_now_ns() + 10000000000ull;
            while (!plt_event_try_wait(e) && plat_now_ns() < until) plt_sleep_thread(1000);
            if (!plt_event_try_wait(e) || app_job_status(jobs.back()) != kAppJobDone) late++;
            plt_sleep_thread((int64_t)(rng() % 120) * 1000);
        }
        app_pool_wait_idle(&pool);
        int wrong = 0;
        for (const Counted& c : counts) wrong += c.runs != 1;
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(late, 0);
        for (AppJob* j : jobs) j->ops->destroy(j);

        // Two submitters at once, one deferring and flushing, while the workers look between jobs.
        std::vector<Counted> more(2 * kJobs);
        std::vector<AppJob*> kept(2 * kJobs);
        for (size_t i = 0; i < kept.size(); i++) kept[i] = counted_job(&more[i]);
        AppThread other;
        app_callable_clear(&other.callable);
        struct Half {
            AppWorkerPool* pool;
            AppJob** jobs;
        } half = {&pool, kept.data() + kJobs};
        app_thread_start_fn(
            &other,
            [](void* p) {
                Half* h = (Half*)p;
                for (int i = 0; i < kJobs; i++) {
                    app_job_submit(h->pool, h->jobs[i], kAppSubmitDefer);
                    if (i % 7 == 6) app_job_queue_flush(h->pool);
                }
                app_job_queue_flush(h->pool);
            },
            &half, 0x10000, kAppThreadStartNow, "second submitter");
        for (int i = 0; i < kJobs; i++) {
            app_job_submit(&pool, kept[i], 0);
            if (i % 97 == 0) plt_sleep_thread((int64_t)(rng() % 80) * 1000);
        }
        app_thread_join(&other);
        app_thread_destroy(&other);
        for (AppJob* j : kept) app_job_join(j);
        app_pool_wait_idle(&pool);
        wrong = 0;
        for (const Counted& c : more) wrong += c.runs != 1;
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(__atomic_load_n(&pool.busy_count, __ATOMIC_SEQ_CST), 0u);
        for (AppJob* j : kept) j->ops->destroy(j);
        app_worker_pool_destroy(&pool);
    });
}

// A job run on the submitter acts on its status as a worker would, but runs again at once.
TEST(engine_pool, a_job_run_here_finishes_as_on_a_worker) {
    on_guest([] {
        JobLog poll;
        poll.false_first = 3;
        AppFunctionJob* p = logged_job(kNodePoll, &poll);
        app_job_run_here(&p->job);
        EXPECT_EQ(poll.runs, 4);
        EXPECT_EQ(app_job_status(&p->job), kAppJobDone);
        EXPECT_TRUE(plt_event_try_wait(p->job.event));
        job_free(p);

        // A detached job is destroyed: its node is back in this thread's cache.
        JobLog once;
        AppFunctionJob* d = logged_job(kNodeDetached, &once);
        const uint64_t cached = app_thread_locals().caches[kNodeDetached].count;
        app_job_run_here(&d->job);
        EXPECT_EQ(once.runs, 1);
        EXPECT_EQ(app_thread_locals().caches[kNodeDetached].count, cached + 1);
    });
}
