// Engine jobs: the four function kinds run inline on a pool without workers and on a worker,
// each status acted on as the job table says, a preset status word taken without a run, a job
// freed the moment its event fires, and the stop on an empty callable.
#include "tests/game/foundation/test_engine_env.h"

using namespace engine_test;

ENGINE_TEST_ENV();

namespace {

// A plain job whose run answers a set status.
struct FixedJob {
    AppJob job;
    int runs;
    uint32_t answer;
};
uint32_t fixed_run(AppJob* j) {
    FixedJob* f = (FixedJob*)j;
    f->runs++;
    return f->answer;
}
const AppJobOps kFixedOps = {app_job_dtor, app_job_dtor, fixed_run};

const char* kind_name(AppNodeKind k) {
    static const char* const names[] = {"poll detached", "detached", "poll", "call"};
    return names[k];
}

struct Pool {
    AppWorkerPool p = {};
    explicit Pool(uint32_t workers) { app_worker_pool_create(&p, workers, "jobs", nullptr, nullptr); }
    ~Pool() { app_worker_pool_destroy(&p); }
};

}  // namespace

TEST(engine_jobs, without_workers_jobs_run_on_the_submitter_until_they_finish) {
    const struct {
        AppNodeKind kind;
        int false_first, runs;
        bool destroyed;
    } cases[] = {
        {kNodeCall, 0, 1, false},
        {kNodePoll, 2, 3, false},
        {kNodeDetached, 0, 1, true},
        {kNodePollDetached, 2, 3, true},
    };
    Pool pool(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(kind_name(c.kind));
        JobLog log;
        log.false_first = c.false_first;
        AppFunctionJob* j = logged_job(c.kind, &log);
        app_job_submit(&pool.p, &j->job, 0);
        EXPECT_EQ(log.runs, c.runs);
        EXPECT_EQ(log.worker, app_thread_locals().worker_index) << "on the submitting thread";
        if (c.destroyed) {
            EXPECT_EQ(app_thread_locals().caches[c.kind].head, (void*)j) << "the node is back in this thread's cache";
            continue;
        }
        EXPECT_EQ(j->job.pool, &pool.p);
        EXPECT_TRUE(plt_event_try_wait(j->job.event));
        EXPECT_EQ(app_job_status(&j->job), 0u) << "the inline path leaves the status word alone";
        job_free(j);
    }
}

TEST(engine_jobs, a_worker_acts_on_each_status) {
    on_guest([] {
        Pool pool(1);
        // A poll job: run again while it answers false, then status word 1 and its event.
        JobLog poll;
        poll.false_first = 2;
        AppFunctionJob* pj = logged_job(kNodePoll, &poll);
        app_job_submit(&pool.p, &pj->job, 0);
        plt_event_wait(pj->job.event);
        EXPECT_EQ(poll.runs, 3);
        EXPECT_EQ(app_job_status(&pj->job), kAppJobDone);
        EXPECT_EQ(poll.worker, 0u);
        job_free(pj);

        // Status 2: the event only; a preset status word is taken without a run.
        FixedJob keep = {{}, 0, kAppJobDoneKeep}, preset = {{}, 0, kAppJobDone};
        app_job_construct(&keep.job, &kFixedOps);
        app_job_construct(&preset.job, &kFixedOps);
        __atomic_store_n(&preset.job.status, kAppJobDoneKeep, __ATOMIC_RELEASE);
        app_job_submit(&pool.p, &keep.job, 0);
        app_job_submit(&pool.p, &preset.job, 0);
        plt_event_wait(keep.job.event);
        plt_event_wait(preset.job.event);
        EXPECT_EQ(keep.runs, 1);
        EXPECT_EQ(app_job_status(&keep.job), 0u);
        EXPECT_EQ(preset.runs, 0);
        EXPECT_EQ(app_job_status(&preset.job), kAppJobDoneKeep);
        app_job_dtor(&keep.job);
        app_job_dtor(&preset.job);

        // A detached job is destroyed by the worker: its node heads the worker's cache, and
        // its event is never signalled (the node is free memory by then).
        JobLog once;
        AppFunctionJob* dj = logged_job(kNodeDetached, &once);
        struct Probe {
            void* node;
            void* head;
        } probe = {dj, nullptr};
        app_job_submit(&pool.p, &dj->job, 0);
        AppCallable look;
        app_callable_clear(&look);
        app_callable_fn_arg(
            &look, [](void* p) { ((Probe*)p)->head = app_thread_locals().caches[kNodeDetached].head; }, &probe);
        AppFunctionJob* after = app_function_job_new(kNodeCall, &look);
        app_callable_destroy(&look);
        app_job_submit(&pool.p, &after->job, 0);
        plt_event_wait(after->job.event);
        EXPECT_EQ(once.runs, 1);
        EXPECT_EQ(probe.head, probe.node);
        job_free(after);
    });
}

TEST(engine_jobs, a_job_freed_as_soon_as_its_event_fires_is_not_touched_again) {
    on_guest([] {
        Pool pool(2);
        for (int i = 0; i < 2000; i++) {
            JobLog log;
            AppFunctionJob* j = logged_job(kNodeCall, &log);
            app_job_submit(&pool.p, &j->job, 0);
            plt_event_wait(j->job.event);
            EXPECT_EQ(log.runs, 1) << i;
            // The node goes back to this thread's cache and the next job reuses it at once.
            job_free(j);
        }
        app_pool_wait_idle(&pool.p);
    });
}

TEST(engine_jobs, an_empty_callable_in_a_job_stops_the_program) {
    EXPECT_EXIT(
        {
            AppCallable empty;
            app_callable_clear(&empty);
            AppFunctionJob* j = app_function_job_new(kNodeCall, &empty);
            j->job.ops->run(&j->job);
        },
        ::testing::ExitedWithCode(70), "bad function call");
}
