// Emitter evaluation: the clock in passes split at the emitter's duration, the particles' ageing,
// the spawning on the layer's shape and the merge of new particles into the draw order.
//
// Random draws come from the calling thread's MT19937 in a fixed order per particle: the shape and
// the insertion key take single draws, the four ranges quad draws (four outputs, lanes 0 to 3),
// the colour two single draws. A draw's low 24 bits times 0x1.000002p-24 give u in [0, 1].
#include <algorithm>
#include <cmath>
#include <vector>

#include "game/effects/fx.h"

namespace {

// The direction a particle of direction angle 0 moves in: away from the arc's centre, whose angle 0
// is straight up.
constexpr float kBaseDirection[2] = {0.0f, -1.0f};
constexpr float kPi = 3.14159265f;
// Bounds against definitions that would make a frame endless: passes of one evaluation (a tiny
// duration), particles of one layer and pass (a huge rate, or an interval below the clock's step).
constexpr int kMaxPasses = 1024;
constexpr int kMaxSpawns = 4096;
uint8_t said_passes, said_spawns;

void say_once(uint8_t* flag, const char* what) {
    if (!__atomic_exchange_n(flag, (uint8_t)1, __ATOMIC_ACQ_REL)) plt_log("fx_emitter_evaluate: %s", what);
}

float unit(std::mt19937& g) { return fx_random_unit(g); }

// base + (2u - 1) x spread per lane.
void range(std::mt19937& g, const uint8_t* def, uint32_t at, float out[4]) {
    float u[4];
    for (float& v : u) v = unit(g);
    for (int k = 0; k < 4; k++) out[k] = fx_rdf32(def + at + 4 * k) + (2.0f * u[k] - 1.0f) * fx_rdf32(def + at + 16 + 4 * k);
}

void rotate(float x, float y, float phi, float out[2]) {
    const float c = std::cos(phi), s = std::sin(phi);
    out[0] = x * c - y * s;
    out[1] = x * s + y * c;
}

uint32_t key_of(float u, uint32_t n) {
    const float k = u * (float)n;
    if (!(k > 0.0f)) return 0;
    if (k >= 4294967296.0f) return 0xFFFFFFFFu;
    return (uint32_t)k;
}

struct Pending {
    uint32_t key;
    FxParticle* particle;
};

// What one pass of the frame hands the spawning.
struct PassFrame {
    float t, step, frame, elapsed;
    float new_x, new_y, new_rotation;
    float dx, dy, drotation;
};

void spawn_one(std::mt19937& g, const FxEmitter* e, const uint8_t* def, const PassFrame& f, float cursor, float first,
               uint32_t n, std::vector<Pending>& pending) {
    const float frac = (f.elapsed + cursor - f.t) / f.frame;
    const float ex = f.new_x + f.dx * frac, ey = f.new_y + f.dy * frac;
    const float erot = f.new_rotation + f.drotation * frac;

    const uint8_t shape = def[17];
    const bool border = def[68] != 0;
    const float angle = fx_rdf32(def + 52);
    float p[2] = {0, 0}, a = 0;
    if (shape == 1) {
        const float theta = angle + fx_rdf32(def + 32) * (unit(g) - 0.5f);
        const float factor = border ? 1.0f : unit(g);
        rotate(0.0f, -fx_rdf32(def + 28) * factor, theta, p);
        a = theta - angle;
    } else if (shape == 0) {
        const float w = fx_rdf32(def + 36), h = fx_rdf32(def + 40);
        float q[2];
        if (!border) {
            const float u1 = unit(g), u2 = unit(g);
            q[0] = w * (u1 - 0.5f);
            q[1] = h * (u2 - 0.5f);
        } else {
            const float side = unit(g), pair = unit(g), along = unit(g);
            if (pair < 0.5f) {
                q[0] = w * (along - 0.5f);
                q[1] = side >= 0.5f ? h / 2 : -h / 2;
                a = side >= 0.5f ? kPi : 0.0f;
            } else {
                q[0] = side >= 0.5f ? w / 2 : -w / 2;
                q[1] = h * (along - 0.5f);
                a = side >= 0.5f ? kPi / 2 : -kPi / 2;
            }
        }
        rotate(q[0], q[1], angle, p);
    }
    float d = def[69] ? a : 0.0f;
    if (def[70]) d = angle + d;

    float life[4], motion[4], shader[4], target[4];
    range(g, def, 96, life);
    range(g, def, 128, motion);
    range(g, def, 192, shader);
    range(g, def, 224, target);

    const float v = unit(g), w = unit(g);
    float colour[4];
    for (int k = 0; k < 3; k++) colour[k] = fx_rdf32(def + 160 + 4 * k) * w + fx_rdf32(def + 176 + 4 * k) * (1.0f - w);
    colour[3] = fx_rdf32(def + 172) * v + fx_rdf32(def + 188) * (1.0f - v);

    // The motion range's last lane turns the direction further (radians).
    float dir[2];
    rotate(kBaseDirection[0], kBaseDirection[1], d + motion[3], dir);
    const float velocity[2] = {dir[0] * motion[2], dir[1] * motion[2]};
    const float rotation = def[72] ? -std::atan2(velocity[0], velocity[1]) : motion[0];

    FxParticle* r = fx_particle_alloc();
    plt_memset(r, 0, sizeof *r);
    r->offset[0] = p[0] + fx_rdf32(def + 44);
    r->offset[1] = p[1] + fx_rdf32(def + 48);
    r->z = 0.5f;
    plt_memcpy(r->colour, colour, sizeof colour);
    r->age = f.step - (cursor - first);
    r->lifetime = life[0];
    r->life1 = life[1];
    r->life1_or_zero = def[73] ? 0.0f : life[1];
    r->velocity[0] = velocity[0];
    r->velocity[1] = velocity[1];
    r->shader0 = shader[0];
    r->shader1 = shader[1];
    r->rotation = rotation;
    r->motion1 = motion[1];
    r->shader2 = shader[2];
    r->shader3 = shader[3];
    r->spawn_x = ex;
    r->spawn_y = ey;
    r->spawn_rotation = erot;
    r->target2 = target[2];
    r->switch1 = e->switch_a ? 1.0f : 0.0f;
    r->switch2 = e->switch_b ? 1.0f : 0.0f;
    r->target_x = target[0] - p[0];
    r->target_y = target[1] - p[1];
    pending.push_back({key_of(unit(g), n), r});
}

void spawn(std::mt19937& g, const FxEmitter* e, FxEmitterLayer* l, const PassFrame& f, uint32_t n,
           std::vector<Pending>& pending) {
    const uint8_t* def = l->definition;
    const float interval = 1.0f / (fx_rdf32(def + 60) * e->scale[1]);
    if (!(interval > 0.0f)) return;
    const float t_new = f.t + f.step;
    const float start = fx_rdf32(def + 64);
    if (!(t_new >= start)) return;
    const float end = start + fx_rdf32(def + 56);
    const float from = f.t + l->spawn_phase;
    float cursor = from < start ? start : from;
    const float first = cursor;
    for (int made = 0; t_new > cursor && cursor <= end; made++) {
        if (made == kMaxSpawns) {
            say_once(&said_spawns, "an emitter layer asks for more than 4096 particles in one pass; the rest are left out");
            cursor = t_new;
            break;
        }
        spawn_one(g, e, def, f, cursor, first, n, pending);
        cursor += interval;
    }
    l->spawn_phase = cursor - t_new;
}

// Ages the layer's particles by step, spawns into it and merges the new ones into the draw order.
void layer_pass(std::mt19937& g, FxEmitter* e, FxEmitterLayer* l, const PassFrame& f, std::vector<Pending>& pending) {
    pending.clear();
    thread_local std::vector<FxParticle*> survivors;   // kept between calls: no allocation per pass
    survivors.clear();
    survivors.reserve(fx_vector_size(&l->particles));
    for (FxParticle** p = l->particles.begin; p != l->particles.end; p++) {
        FxParticle* q = *p;
        q->age = q->age + f.step;
        if (q->lifetime > q->age) survivors.push_back(q);
        else fx_particle_free(q);
    }
    if (e->state != 2) spawn(g, e, l, f, (uint32_t)survivors.size(), pending);
    std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.key < b.key; });
    l->particles.end = l->particles.begin;
    size_t next = 0;
    for (const Pending& q : pending) {
        for (; next < q.key && next < survivors.size(); next++) fx_vector_push(&l->particles, survivors[next]);
        fx_vector_push(&l->particles, q.particle);
    }
    for (; next < survivors.size(); next++) fx_vector_push(&l->particles, survivors[next]);
}

}  // namespace

void fx_emitter_evaluate(FxEmitter* e, bool force, float frame_time) {
    e->has_draw_objects = 0;
    if (!e->item_set || !e->play_mode || !e->state || (!e->enabled && !force)) return;
    if (e->reset_request) {
        e->current = e->target;
        e->reset_request = 0;
    }
    const float old_x = e->current.x, old_y = e->current.y, old_rotation = e->current.rotation;
    e->current = e->target;

    const float duration = fx_rdf32(e->item_set->body + 24);
    const float frame = e->scale[0] * frame_time;
    float step = frame;
    if (e->state == 3) step = 0;
    else if (e->state != 2 && e->clock + step >= duration) step = duration - e->clock;
    if (!(step > 0.0f)) return;

    if (!fx_thread_random()) fx_thread_random_seed((uint32_t)plt_get_system_tick());
    std::mt19937& g = *fx_thread_random();
    thread_local std::vector<Pending> pending;   // kept between calls; every layer pass clears it
    pending.reserve(1024);
    PassFrame f = {};
    f.frame = frame;
    f.new_x = e->target.x;
    f.new_y = e->target.y;
    f.new_rotation = e->target.rotation;
    f.dx = old_x - e->target.x;
    f.dy = old_y - e->target.y;
    f.drotation = old_rotation - e->target.rotation;
    float left = frame;
    for (int pass = 0; step > 0.0f; pass++) {
        if (pass == kMaxPasses) {
            say_once(&said_passes, "an emitter's duration splits a frame into more than 1024 passes; the rest of the frame is left out");
            break;
        }
        f.t = e->clock;
        f.step = step;
        for (FxEmitterLayer* l = e->layers.begin; l != e->layers.end; l++) layer_pass(g, e, l, f, pending);
        const float t_new = e->clock + step;
        e->clock = t_new;
        left -= step;
        float next;
        if (t_new >= duration) {
            if (e->play_mode == 2) e->clock = 0;
            else e->state = 2;
            next = left < duration ? left : duration;
        } else {
            next = t_new + left >= duration ? duration - t_new : left;
        }
        f.elapsed += step;
        step = next;
    }
}
