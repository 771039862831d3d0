// Movie pacing: once per presented frame every started picture decoder hands at most one decoded
// frame whose time has come on the movie clock to the game, dropping frames that are hopelessly
// late (which the decoder's worker also does as soon as they are, so that between slow presents it
// keeps up with the clock); a sound decoder hands every decoded frame at once and drops none, since
// its output is paced by the audio output that plays it.
// Also the runtime's questions about movies, the self-test's switches, and the H.264 parameter
// sets remembered from the avcC box of the last MP4 file the game opened.
#include <cstdlib>
#include <cstring>

#include "runtime/audio/movie.h"
#include "runtime/core/cfg.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"

namespace {

uint64_t (*g_clock)() = kern_now_ns;
int g_pace = -1;   // unset: the setting decides at the first use
int g_ticks;

PlatMutex hint_mu;
uint8_t hint_seq[HINT_MAX];
int hint_len;

// A decoder of sound (AAC, or a stub asked for 16-bit samples, output format 1).
bool sound(const Movie* m) { return m->mf_is_aac || m->format == 1; }

bool pace_on() {
    int p = __atomic_load_n(&g_pace, __ATOMIC_RELAXED);
    if (p < 0) {
        const char* v = cfg_get("QUIL_MOVIE_PACE");
        p = !(v && strcmp(v, "0") == 0);
        __atomic_store_n(&g_pace, p, __ATOMIC_RELAXED);
    }
    return p;
}

uint64_t rel(const Movie* m, const Ready& e) { return e.time > m->pts0 ? (uint64_t)(e.time - m->pts0) * 1000 : 0; }
uint64_t due(const Movie* m, const Ready& e) { return m->t0 + rel(m, e); }

void pop_decoded(Movie* m) {
    memmove(m->decoded, m->decoded + 1, sizeof(Ready) * (size_t)(m->ndecoded - 1));
    m->ndecoded--;
}

void hand(Movie* m) {
    const Ready e = m->decoded[0];
    pop_decoded(m);
    m->ready[m->nready++] = e;
    m->st.handed++;
    m->owed |= 1u << MOVIE_EV_OUTPUT;
    if (e.flags & MOVIE_FLAG_EOS) rt_log("movie: EOS handed to ready (handed=%llu)", (unsigned long long)m->st.handed);
}

void release_due(Movie* m, uint64_t now) {
    drop_late(m, now);
    const Ready& e = m->decoded[0];
    if (!(e.flags & MOVIE_FLAG_EOS)) {
        if (m->t0 == 0) {
            m->t0 = now;
            m->pts0 = e.time;
        }
        if (now < due(m, e)) return;
    }
    const bool picture = !(e.flags & MOVIE_FLAG_EOS);
    hand(m);
    // The end of the stream right behind the last picture goes with it.
    if (picture && m->ndecoded > 0 && (m->decoded[0].flags & MOVIE_FLAG_EOS)) hand(m);
}

}   // namespace

void drop_late(Movie* m, uint64_t now) {
    while (m->ndecoded >= 2 && m->t0 != 0 && !(m->decoded[0].flags & MOVIE_FLAG_EOS) &&
           !(m->decoded[1].flags & MOVIE_FLAG_EOS)) {
        const Ready& a = m->decoded[0];
        const Ready& b = m->decoded[1];
        if (now < due(m, b)) break;
        const uint64_t late = now - due(m, a), gap = rel(m, b) - rel(m, a);
        if (late <= gap * 3 / 2) break;
        m->out_held[a.index] = 0;
        m->st.dropped++;
        pop_decoded(m);
        plat_cond_signal(&m->work);
    }
}

uint64_t drop_wait(const Movie* m, uint64_t now) {
    if (m->ndecoded < 2 || m->t0 == 0) return 0;
    const Ready& a = m->decoded[0];
    const Ready& b = m->decoded[1];
    if ((a.flags & MOVIE_FLAG_EOS) || (b.flags & MOVIE_FLAG_EOS) || rel(m, b) < rel(m, a)) return 0;
    // drop_late drops a once the clock has reached b's time and a is more than 1.5 gaps late.
    const uint64_t late = due(m, a) + (rel(m, b) - rel(m, a)) * 3 / 2 + 1, at = late > due(m, b) ? late : due(m, b);
    return at > now ? at - now : 1;
}

int movie_paced(const Movie* m) { return pace_on() && !sound(m); }

uint64_t movie_now() { return g_clock(); }

void movie_tick(Cpu* cpu) {
    if (__atomic_load_n(&g_count, __ATOMIC_ACQUIRE) == 0) return;
    const int n = __atomic_add_fetch(&g_ticks, 1, __ATOMIC_RELAXED);
    int decoded = 0, ready = 0;   // queued over all decoders, for the log line
    Signals s = {};
    plat_mutex_lock_shared(&g_lock);
    for (Movie* m : g_movies) {
        if (!m) continue;
        plat_mutex_lock(&m->mu);
        decoded += m->ndecoded;
        ready += m->nready;
        if (m->started && m->ndecoded > 0) {
            const uint64_t now = g_clock();
            if (pace_on() && !sound(m)) {
                release_due(m, now);
            } else {
                while (m->ndecoded > 0) hand(m);
            }
        }
        collect(m, &s);
        plat_mutex_unlock(&m->mu);
    }
    plat_mutex_unlock_shared(&g_lock);
    if (n % 1800 == 0) rt_log("movie: tick alive (%d ticks, queued decoded=%d ready=%d)", n, decoded, ready);
    fire(cpu, &s);
}

int movie_playing() { return __atomic_load_n(&g_count, __ATOMIC_ACQUIRE) > 0; }

int movie_stats(uint64_t object, MovieStats* out) {
    int found = 0;
    plat_mutex_lock_shared(&g_lock);
    for (Movie* m : g_movies)
        if (m && m->guest == object) {
            plat_mutex_lock_shared(&m->mu);
            *out = m->st;
            plat_mutex_unlock_shared(&m->mu);
            found = 1;
            break;
        }
    plat_mutex_unlock_shared(&g_lock);
    return found;
}

int movie_quiet(uint64_t object) {
    int quiet = 1;
    plat_mutex_lock_shared(&g_lock);
    for (Movie* m : g_movies)
        if (m && m->guest == object) {
            plat_mutex_lock_shared(&m->mu);
            if (m->busy)
                quiet = 0;
            else if (m->started && has_codec(m) && m->npending > 0 && free_frames(m) >= packet_need(m, m->pending[0]))
                quiet = 0;
            plat_mutex_unlock_shared(&m->mu);
            break;
        }
    plat_mutex_unlock_shared(&g_lock);
    return quiet;
}

void movie_set_clock(uint64_t (*clock)()) { g_clock = clock ? clock : kern_now_ns; }

void movie_set_pace(int on) { __atomic_store_n(&g_pace, on ? 1 : 0, __ATOMIC_RELAXED); }

int movie_note_media_bytes(const void* bytes, size_t n) {
    uint8_t seq[HINT_MAX];
    const size_t len = mf_avcc_to_annexb((const uint8_t*)bytes, n, seq);
    if (!len) return 0;
    plat_mutex_lock(&hint_mu);
    memcpy(hint_seq, seq, len);
    hint_len = (int)len;
    plat_mutex_unlock(&hint_mu);
    rt_log("movie: the open movie's avcC gives %d bytes of SPS/PPS", (int)len);
    return 1;
}

int mf_hint_avc(Movie* m) {
    plat_mutex_lock(&hint_mu);
    const int n = hint_len;
    uint8_t* seq = n ? (uint8_t*)malloc((size_t)n) : nullptr;
    if (seq) memcpy(seq, hint_seq, (size_t)n);
    plat_mutex_unlock(&hint_mu);
    if (!seq) return 0;
    h264_params_free(&m->mf_params);
    m->mf_params = {seq, (size_t)n, (size_t)n, 1, 1};
    return 1;
}
