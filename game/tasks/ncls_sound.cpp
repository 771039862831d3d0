// The sound-wait and sound-play tasks (1109, 1110), the resource wait and the sound commands.
#include "game/tasks/ncls_task.h"

#include "platform_modules/plt.h"

namespace {

enum : int32_t { kMusic = 0, kChannel = 1, kEffect = 2 };

// Copies the shared ncls_task_ops and replaces four entries, so the rest keep the common
// behaviour. Start and stop do nothing unless given.
NclsTaskOps own_ops(void (*step)(NclsTask*), void (*on_start)(NclsTask*) = ncls_task_nop,
                    void (*on_stop)(NclsTask*) = ncls_task_nop) {
    NclsTaskOps o = ncls_task_ops;
    o.destroy = [](NclsTask* t) { ncls_task_dtor(t); };
    o.step = step;
    o.on_start = on_start;
    o.on_stop = on_stop;
    return o;
}

void task1109_step(NclsTask* t) {
    auto* w = (NclsTask1109*)t;
    const NclsIo& io = ncls_io();
    // Without `wait` the task ends on its first step; with it, music is waited for until it stops
    // playing and a channel until it is idle.
    if (!w->wait || (w->kind == kMusic && !io.bgm_playing()) || (w->kind == kChannel && io.chan_idle()))
        ncls_finish(t);
}

// Without the finish flag a positive fourth value is a timer: the task ends after that many
// frames, the frame of playing included, lowering the sound over the last `fifth` of them.
void task1110_step(NclsTask* t) {
    auto* p = (NclsTask1110*)t;
    const NclsIo& io = ncls_io();
    if (!p->played) {
        if (p->kind == kMusic) io.bgm_play(p->sound_id, p->volume);
        if (p->kind == kChannel) io.chan_play(p->sound_id, p->volume);
        if (p->kind == kEffect) io.se_play(p->sound_id, p->volume);
        p->played = 1;
        if (p->finish) {
            ncls_finish(t);
            return;
        }
    }
    // Without the finish flag, a timer of zero or less leaves the task running after it has
    // played; this step never ends it.
    if (p->finish || p->fourth <= 0) return;
    // Tested before the decrement, so the fade gets its full length: with `fourth` 10 and `fifth`
    // 4, the 7th step sees 4 and starts a 4-frame fade, and the 10th finishes the task. A `fifth`
    // above the starting `fourth` never matches, so no fade starts.
    if (p->fourth == p->fifth) {
        if (p->kind == kMusic) io.bgm_set_volume(0, p->fifth);
        if (p->kind == kChannel) io.chan_set_volume(0, p->fifth);
    }
    if (--p->fourth == 0) ncls_finish(t);
}

const NclsTaskOps kOps1109 = own_ops(task1109_step);
const NclsTaskOps kOps1110 = own_ops(task1110_step);
const NclsTaskOps kOpsResWait = own_ops(ncls_res_wait_step, ncls_res_wait_start);
// Indexed by NclsSoundCommand, so the order prepare, play, fade must match that enum. The play
// entry has an empty step, so a play task that is not detached runs until something else ends it.
const NclsTaskOps kOpsSound[3] = {
    own_ops(ncls_snd_prepare_step, ncls_snd_prepare_start),
    own_ops(ncls_task_nop, ncls_snd_play_start, ncls_snd_play_end),
    own_ops(ncls_snd_fade_step),
};

NclsSoundTask* sound(NclsTask* t) { return (NclsSoundTask*)t; }

}  // namespace

void ncls_task1109_ctor(NclsTask1109* t, int32_t kind, int32_t value, bool wait) {
    ncls_task_base_ctor(t, "Task1109", false, true);
    t->ops = &kOps1109;
    t->kind = kind;
    t->value = value;
    t->type_id = kNclsType1109;
    t->wait = wait;
}
// The ops table is set after the base copy, so it stands whatever that copy wrote. A field added
// to the struct must be copied here too, or spawned tasks will not get it.
void ncls_task1109_copy_ctor(NclsTask1109* t, const NclsTask1109* source) {
    ncls_task_copy_ctor(t, source);
    t->ops = &kOps1109;
    t->kind = source->kind;
    t->value = source->value;
    t->wait = source->wait;
}
void ncls_task1109_dtor(NclsTask1109* t) { ncls_task_dtor(t); }
NclsTask* ncls_spawn_task1109(NclsTask* parent, const NclsTask1109* prototype) {
    return ncls_spawn<NclsTask1109, ncls_task1109_copy_ctor>(parent, prototype);
}

void ncls_task1110_ctor(NclsTask1110* t, int32_t kind, int32_t sound_id, int32_t volume, int32_t fourth,
                        int32_t fifth, bool finish) {
    ncls_task_base_ctor(t, "Task1110", false, true);
    t->ops = &kOps1110;
    t->kind = kind;
    t->sound_id = sound_id;
    t->volume = volume;
    t->fourth = fourth;
    t->fifth = fifth;
    t->played = 0;
    t->finish = finish;
    t->type_id = kNclsType1110;
}
void ncls_task1110_copy_ctor(NclsTask1110* t, const NclsTask1110* source) {
    ncls_task_copy_ctor(t, source);
    t->ops = &kOps1110;
    t->kind = source->kind;
    t->sound_id = source->sound_id;
    t->volume = source->volume;
    t->fourth = source->fourth;
    t->fifth = source->fifth;
    // A copy of a task that has already played does not play again; it carries on with the
    // remaining timer.
    t->played = source->played;
    t->finish = source->finish;
}
void ncls_task1110_dtor(NclsTask1110* t) { ncls_task_dtor(t); }
NclsTask* ncls_spawn_task1110(NclsTask* parent, const NclsTask1110* prototype) {
    return ncls_spawn<NclsTask1110, ncls_task1110_copy_ctor>(parent, prototype);
}

// Resource wait

void ncls_res_wait_ctor(NclsResourceWaitTask* t, const NclsKeyRecord* key, bool skip) {
    ncls_task_base_ctor(t, "ResourceWait", false, true);
    t->ops = &kOpsResWait;
    // Only the pointer is kept, and copies share it, so the key record has to outlive the tasks.
    t->key = key;
    t->skip = skip;
}

void ncls_res_wait_copy_ctor(NclsResourceWaitTask* t, const NclsResourceWaitTask* source) {
    ncls_task_copy_ctor(t, source);
    t->ops = source->ops;
    t->key = source->key;
    t->skip = source->skip;
}
NclsTask* ncls_spawn_res_wait(NclsTask* parent, const NclsResourceWaitTask* prototype) {
    return ncls_spawn<NclsResourceWaitTask, ncls_res_wait_copy_ctor>(parent, prototype);
}

void ncls_res_wait_start(NclsTask* t) {
    auto* w = (NclsResourceWaitTask*)t;
    if (gutil_registry && w->key) gutil_lookup_b(gutil_registry, w->key->name, 0);
}

void ncls_res_wait_step(NclsTask* t) {
    auto* w = (NclsResourceWaitTask*)t;
    // Waits only while the state is kTexRegLoading. Any other result ends the task, so its end
    // does not prove that the resource loaded. A null key or registry also ends it at once.
    if (!w->skip && gutil_registry && w->key && gutil_lookup_a(gutil_registry, w->key->name) == kTexRegLoading)
        return;
    ncls_finish(t);
}

// Sound commands

void ncls_sound_task_ctor(NclsSoundTask* t, NclsSoundCommand command, int32_t kind, int32_t id, int32_t volume,
                          int32_t fade_frames, bool detached) {
    ncls_task_base_ctor(t, "SoundCommand", false, true);
    // The command is kept only as this choice of table, and it has to be a valid index into the
    // three entries.
    t->ops = &kOpsSound[command];
    t->kind = kind;
    t->id = id;
    t->volume = volume;
    // Equal counters mark a fade that has not begun; ncls_snd_fade_step tests for exactly that.
    t->frames_left = t->fade_frames = fade_frames;
    t->started = 0;
    t->detached = detached;
}

void ncls_sound_task_copy_ctor(NclsSoundTask* t, const NclsSoundTask* source) {
    ncls_task_copy_ctor(t, source);
    // Taken from the source, since the table is what tells a prepare, play or fade task apart.
    t->ops = source->ops;
    t->kind = source->kind;
    t->id = source->id;
    t->volume = source->volume;
    t->frames_left = source->frames_left;
    t->fade_frames = source->fade_frames;
    t->started = source->started;
    t->detached = source->detached;
}
NclsTask* ncls_spawn_sound_task(NclsTask* parent, const NclsSoundTask* prototype) {
    return ncls_spawn<NclsSoundTask, ncls_sound_task_copy_ctor>(parent, prototype);
}

void ncls_snd_prepare_start(NclsTask* t) {
    const NclsSoundTask* s = sound(t);
    if (s->kind == kMusic) ncls_io().bgm_prepare(s->id);
    if (s->kind == kChannel) ncls_io().chan_prepare(s->id);
}

void ncls_snd_prepare_step(NclsTask* t) {
    const NclsSoundTask* s = sound(t);
    // The low byte of `volume` serves as a wait switch here: when it is 0, as for 0 or 256, the
    // task ends on its first step.
    if (!(s->volume & 0xff) || (s->kind == kMusic && ncls_io().bgm_ready()) ||
        (s->kind == kChannel && ncls_io().chan_busy()))
        ncls_finish(t);
}

void ncls_snd_play_start(NclsTask* t) {
    NclsSoundTask* s = sound(t);
    const NclsIo& io = ncls_io();
    if (s->kind == kMusic) io.bgm_play(s->id, s->volume);
    if (s->kind == kChannel) io.chan_play(s->id, s->volume);
    if (s->kind == kEffect) io.se_play(s->id, s->volume);
    s->started = 1;
    // A detached play is over as soon as the sound is started, and ncls_snd_play_end then leaves
    // the sound alone.
    if (s->detached) ncls_finish(t);
}

void ncls_snd_play_end(NclsTask* t) {
    const NclsSoundTask* s = sound(t);
    if (s->detached) return;
    // Ending a task that is not detached cuts its music or channel; no stop call is made for an
    // effect.
    if (s->kind == kMusic) ncls_io().bgm_stop();
    if (s->kind == kChannel) ncls_io().chan_stop();
}

void ncls_snd_fade_step(NclsTask* t) {
    NclsSoundTask* s = sound(t);
    const NclsIo& io = ncls_io();
    if (s->frames_left > 0) {
        // Holds on the first step only, so the fade is ordered once. With fade_frames 3 the steps
        // leave 2, 1 and 0, and the third finishes the task.
        if (s->frames_left == s->fade_frames) {
            if (s->kind == kMusic) io.bgm_set_volume(0, s->fade_frames);
            if (s->kind == kChannel) io.chan_set_volume(0, s->fade_frames);
        }
        if (--s->frames_left == 0) ncls_finish(t);
        return;
    }
    // With fade_frames of 0 or less there is no fade, only a wait until the sound ends by itself.
    // An effect counts as ended at once.
    const bool ended = s->kind == kMusic ? !io.bgm_playing() : s->kind == kChannel ? io.chan_idle() : s->kind == kEffect;
    if (!ended) return;
    ncls_finish(t);
    s->started = 0;
}
