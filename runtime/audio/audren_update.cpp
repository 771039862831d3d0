// The audio renderer's update exchange: the guest's scene description in, checked section by
// section, applied to the renderer and the mixer, and the voices' and effects' state out.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/audren.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"

namespace {

// The magics are compared as whole little-endian words, so 0x48444E53 matches the bytes S, N, D, H
// in the order they stand in memory.
constexpr uint32_t kSndh = 0x48444E53, kSndi = 0x49444E53, kSndd = 0x44444E53, kDirty = 0xCAFEBABE;

template <class T>
T get(const uint8_t* p) {
    // Copying through memcpy lets a field be read at any byte offset, aligned or not; T must be
    // trivially copyable.
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Steps over one input section; returns where it starts.
uint64_t take(uint64_t* pos, uint64_t total, uint32_t size, const char* name) {
    // A total below 64 cannot hold the header; the last check refuses it.
    if (total >= 64 && *pos + size > total) {
        rt_log("audren: input section %s (%u bytes) overruns the request", name, size);
        audren_refuse("update input section size");
    }
    // With the cursor at 64 and a 16-byte section this returns 64 and leaves 80. The cursor is 64
    // bits wide, so adding a 32-bit size from the header cannot wrap it.
    uint64_t at = *pos;
    *pos += size;
    return at;
}

// From revision 9 each effect's 16-byte answer is followed by a 128-byte result. The size
// computation and the writer both take the record size from here, so they stay in step.
uint32_t effect_out_bytes(uint32_t revision) { return audren_rev_at_least(revision, 9) ? 144 : 16; }

// The count is n, not always three: numerators pass 3 and denominators 2. One NaN or infinity let
// into a recursive filter would stay in its history and spoil every later sample.
bool finite3(const float* f, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(f[i])) return false;
    return true;
}

// Returns a voice to its unplayed state, both for a new voice and for one the guest no longer
// lists. The guest's record, the buffer descriptions and the drop count are left alone; with valid
// and pending cleared, the old descriptions no longer count as queued.
void voice_reset(ServerVoice* v) {
    v->played = 0;
    v->consumed = 0;
    memset(v->valid, 0, sizeof v->valid);
    memset(v->pending, 0, sizeof v->pending);
    v->state = SV_STOPPED;
    v->flush = v->flush_from = v->index = 0;
    v->offset = 0;
    v->fraction = 0;
    v->loops_done = 0;
    memset(&v->adpcm, 0, sizeof v->adpcm);
    memset(v->biquad_state, 0, sizeof v->biquad_state);
}

// The 368-byte form of a revision-15 record: the filters keep only their enable bytes.
AudrenVoiceIn voice_from_v2(const AudrenVoiceInV2& w) {
    // The older form is assembled as bytes: prefix, two enable bytes, then everything from
    // wave_buffer_count on. The fixed-point coefficients stay zero because the float ones travel
    // separately in float_biquads.
    uint8_t b[sizeof(AudrenVoiceIn)] = {};
    memcpy(b, w.prefix, sizeof w.prefix);
    b[offsetof(AudrenVoiceIn, biquads)] = w.biquads[0].enable;
    b[offsetof(AudrenVoiceIn, biquads) + sizeof(AudrenBiquad)] = w.biquads[1].enable;
    memcpy(b + offsetof(AudrenVoiceIn, wave_buffer_count), w.tail, sizeof w.tail);
    AudrenVoiceIn v;
    memcpy(&v, b, sizeof v);
    return v;
}

// Works in two passes: the first applies each record in use to the voice its id names, the second
// resets voices that were in use before but were not named this time. If two records share an id,
// the later one's settings stand, while their flush counts add up.
void update_voices(AudioRenderer* r, const uint8_t* sec) {
    const int vc = r->param.voice_count;
    // The bound matches the size of seen, which is indexed by voice id below.
    if (vc > 1024) audren_refuse("voice count");
    const bool v2 = audren_rev_at_least(r->revision, 15);
    const size_t size = v2 ? sizeof(AudrenVoiceInV2) : sizeof(AudrenVoiceIn);
    bool seen[1024] = {};
    for (int i = 0; i < vc; i++) {
        const uint8_t* rec = sec + (size_t)i * size;
        AudrenVoiceIn in;
        AudrenBiquadFloat fb[2] = {};
        if (v2) {
            AudrenVoiceInV2 w;
            memcpy(&w, rec, sizeof w);
            for (int f = 0; f < 2; f++) {
                // Coefficients of a disabled filter are not checked, so the guest may leave
                // anything in them.
                if (!w.biquads[f].enable) continue;
                if (!finite3(w.biquads[f].numerator, 3)) audren_refuse("voice biquad numerator");
                if (!finite3(w.biquads[f].denominator, 2)) audren_refuse("voice biquad denominator");
            }
            // Both filters are copied in one go, which needs AudrenBiquadFloat to have the same
            // layout as the record's filters.
            memcpy(fb, w.biquads, sizeof fb);
            in = voice_from_v2(w);
        } else {
            memcpy(&in, rec, sizeof in);
        }
        // A skipped record leaves its voice unseen, so the second pass stops that voice if it was
        // playing.
        if (!in.in_use) continue;
        if (in.id >= (uint32_t)vc) audren_refuse("voice id out of range");
        ServerVoice* v = &r->voices[in.id];
        // The reset has to come before the play state and wave buffers are applied, or it would
        // wipe what this same record asks for.
        if (in.is_new) voice_reset(v);
        v->in = in;
        v->use_float_biquads = v2;
        if (in.wave_buffer_index > 3) audren_refuse("wave buffer index");
        // Any play state other than 0 and 2 asks for a stop. A started or paused voice goes to
        // SV_STOPPING first, while one already at SV_STOPPED, such as a voice just reset, stays
        // there.
        if (in.play_state == 0)
            v->state = SV_STARTED;
        else if (in.play_state == 2)
            v->state = SV_PAUSED;
        else if (v->state != SV_STOPPED)
            v->state = SV_STOPPING;
        for (int k = 0; k < 4; k++) {
            const AudrenWaveBuffer& b = in.wave_buffers[k];
            // A buffer marked sent was delivered by an earlier update; taking it again would queue
            // the same data twice.
            if (b.sent) continue;
            v->buffers[k] = b;
            v->pending[k] = 1;
            // A bad guest range does not fail the update; the outcome is kept with the buffer,
            // next to its description.
            v->data_ok[k] = (uint8_t)audio_guest_range(b.address, b.size, 0);
            // A buffer without a context, or with one shorter than 6 bytes, counts as fine here,
            // since there is nothing to range-check.
            v->context_ok[k] =
                b.context_address && b.context_size >= 6 ? (uint8_t)audio_guest_range(b.context_address, 6, 0) : 1;
        }
        // Flush counts are added rather than stored, so a request from an earlier update is not
        // lost when the next one arrives.
        v->flush += in.flush_wave_buffer_count;
        v->flush_from = in.wave_buffer_index;
        if (in.clear_voice_drop) v->drops = 0;
        // Worked out afresh on each update, so a voice that changes format or moves its table
        // never keeps an old verdict.
        v->table_ok = in.sample_format == FMT_ADPCM && in.extra_address && in.extra_size >= 32 &&
                      audio_guest_range(in.extra_address, 32, 0);
        seen[in.id] = true;
        if (v2) memcpy(v->float_biquads, fb, sizeof fb);
    }
    for (int i = 0; i < vc; i++) {
        ServerVoice* v = &r->voices[i];
        // The in_use flag here is the one kept from earlier updates, so slots that were never used
        // are passed over.
        if (seen[i] || !v->in.in_use) continue;
        voice_reset(v);
        v->in.in_use = 0;
    }
}

// Reads a 32-byte header, then the splitter infos, then the destinations. Throughout, pos never
// passes ss, so ss - pos cannot wrap; each record's length is checked before the cursor moves over
// it.
void parse_splitters(AudioRenderer* r, const uint8_t* sp, uint32_t ss) {
    Mixer* m = r->mixer;
    const uint32_t nsplit = (uint32_t)r->param.splitter_count, ndst = (uint32_t)r->param.splitter_destination_count;
    if (ss < 32) rt_fatal("audio splitter section header");
    if (get<uint32_t>(sp) != kSndh) rt_fatal("audio splitter header magic (SNDH)");
    const uint32_t infos = get<uint32_t>(sp + 4), dests = get<uint32_t>(sp + 8);
    uint64_t pos = 32;
    for (uint32_t i = 0; i < infos; i++) {
        uint64_t left = ss - pos;
        if (left < 16) rt_fatal("audio splitter info overruns section");
        uint32_t w[4];
        memcpy(w, sp + pos, sizeof w);
        const uint32_t id = w[1], n = w[3];
        // Only n and the id from the guest are used as sizes and indexes, so both are bounded here
        // before the list is allocated or copied. The 64-bit 4ull keeps a huge n from wrapping the
        // length test.
        if (w[0] != kSndi || id >= nsplit || n > ndst || 16 + 4ull * n > left) {
            rt_log("audio: splitter info %u at %#x: %08x %08x %08x %08x (section %u bytes, infos %u, destinations %u)", i,
                   (unsigned)pos, w[0], w[1], w[2], w[3], ss, infos, dests);
            rt_fatal("audio splitter info (SNDI)");
        }
        SplitInfo& s = m->split[id];
        // The id list only grows: a shorter list reuses the old block, and cap remembers the
        // largest n so far.
        if ((int32_t)n > s.cap) {
            int32_t* ids = (int32_t*)realloc(s.ids, (size_t)n * sizeof *ids);
            if (!ids) rt_fatal("audio splitter destinations");
            s.ids = ids;
            s.cap = (int32_t)n;
        }
        // With n at 0 the list may never have been allocated, so the copy is skipped.
        if (n) memcpy(s.ids, sp + pos + 16, 4ull * n);
        s.ndest = (int32_t)n;
        // A record takes 16 bytes of header, 4 per id and 12 more behind them: with n = 3 that is
        // 16 + 12 + 12 = 40 bytes.
        if (28 + 4ull * n > left) rt_fatal("audio splitter info padding overruns section");
        // The unsigned cast makes a negative id fail the same comparison as one that is too large.
        for (uint32_t j = 0; j < n; j++)
            if ((uint32_t)s.ids[j] >= ndst) rt_fatal("audio splitter destination id");
        pos += 28 + 4ull * n;
    }
    const bool v15 = audren_rev_at_least(r->revision, 15), v12 = audren_rev_at_least(r->revision, 12);
    // The sizes differ by the two filters: none before revision 12, two of 12 bytes from 12, two
    // of 24 bytes from 15. The used byte sits right behind them, at 108, 108 + 24 = 132 or 108 +
    // 48 = 156.
    const uint32_t dsize = v15 ? 168 : v12 ? 144 : 112;
    for (uint32_t j = 0; j < dests; j++) {
        if (ss - pos < dsize) rt_fatal("audio splitter destination overruns section");
        const uint8_t* rec = sp + pos;
        const uint32_t did = get<uint32_t>(rec + 4);
        if (get<uint32_t>(rec) != kSndd || did >= ndst) rt_fatal("audio splitter destination (SNDD)");
        SplitDest& d = m->dest[did];
        memcpy(d.vol, rec + 8, sizeof d.vol);
        d.dest = get<int32_t>(rec + 104);
        const uint8_t used = rec[v15 ? 156 : v12 ? 132 : 108];
        AudrenBiquadFloat f[2] = {};
        // Before revision 12 the loop does not run, so both filters stay zeroed and therefore
        // disabled.
        for (int k = 0; k < 2 && v12; k++) {
            if (v15) {
                memcpy(&f[k], rec + 108 + 24 * k, sizeof f[k]);
                continue;
            }
            AudrenBiquad q = get<AudrenBiquad>(rec + 108 + 12 * k);
            f[k].enable = q.enable;
            // Fixed-point coefficients have 14 fraction bits: 16384 becomes 1.0 and -8192 becomes
            // -0.5. After this both revisions share one float form.
            for (int i = 0; i < 3; i++) f[k].numerator[i] = (float)q.numerator[i] / 16384.0f;
            for (int i = 0; i < 2; i++) f[k].denominator[i] = (float)q.denominator[i] / 16384.0f;
        }
        for (int k = 0; k < 2; k++) {
            if (f[k].enable && !finite3(f[k].numerator, 3)) rt_fatal("audio splitter nonfinite numerator");
            if (f[k].enable && !finite3(f[k].denominator, 2)) rt_fatal("audio splitter nonfinite denominator");
            // Filter history survives only if the filter was on, is still on and the destination
            // is in use; otherwise it starts from zero instead of from stale samples. The test
            // must run before the next line overwrites the old enable flag.
            if (!(f[k].enable && d.biquads[k].enable && used)) d.state[k][0] = d.state[k][1] = 0;
            d.biquads[k] = f[k];
        }
        d.used = used;
        pos += dsize;
    }
    // Fewer than 16 bytes may be left over as padding. One info with n = 2 and one 112-byte
    // destination end at 32 + 36 + 112 = 180, so a 192-byte section passes with 12 to spare.
    if (pos > ss || ss - pos >= 16) {
        rt_log("audio: splitter section %u bytes, parsed %u (infos %u, destinations %u)", ss, (unsigned)pos, infos, dests);
        rt_fatal("audio splitter section size");
    }
}

// Accepts two forms, told apart by size alone: a full array of nmix records stored by position, or
// a 32-byte header followed by only the changed mixes, stored by their mix_id. Mixes not listed in
// the second form keep their previous settings.
void parse_mixes(AudioRenderer* r, const uint8_t* mp, uint32_t ms, int nmix) {
    const uint64_t rec = sizeof(AudrenMixIn);
    if (ms == (uint64_t)nmix * rec) {
        memcpy(r->mixes, mp, ms);
        return;
    }
    if (ms < 32 || (ms - 32) % rec) {
        rt_log("audio: mix section %u bytes for %d mixes", ms, nmix);
        rt_fatal("audio mix section size");
    }
    const uint32_t count = get<uint32_t>(mp + 4);
    // The count must account for the whole section exactly; the product is 64-bit, so a large
    // count cannot wrap into a match.
    if (get<uint32_t>(mp) != kDirty || (uint64_t)count * rec != ms - 32) rt_fatal("audio dirty mix header");
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* p = mp + 32 + i * rec;
        int32_t id = get<int32_t>(p + offsetof(AudrenMixIn, mix_id));
        if (id < 0 || id >= nmix) rt_fatal("audio mix id");
        memcpy(&r->mixes[id], p, rec);
    }
}

// Fills the answer in the order the header lists its sections. It relies on the caller having
// zeroed the buffer, since it writes only some fields of several records, and on need coming from
// audren_output_size, whose layout must match this one.
void write_output(AudioRenderer* r, const uint8_t* src, uint64_t at_pools, uint8_t* out, uint32_t need) {
    const AudrenParameter& P = r->param;
    const uint32_t rev = r->revision, E = effect_out_bytes(rev);
    const uint32_t pools = (uint32_t)(P.voice_count * 4 + P.effect_count);
    AudrenHeader h = {};
    // The top byte is the revision character and the other three are fixed. A request whose top
    // byte is below '1' is answered as revision 1.
    h.revision = (rev >> 24) >= '1' ? (rev & 0xff000000u) | 0x564552u : 0x31564552u;
    h.behavior = 176;
    h.memory_pools = pools * 16;
    h.voices = (uint32_t)P.voice_count * 16;
    h.effects = (uint32_t)P.effect_count * E;
    h.sinks = (uint32_t)P.sink_count * 32;
    h.performance = 16;
    h.render_info = 16;
    h.total = need;
    memcpy(out, &h, sizeof h);
    uint8_t* o = out + sizeof h;
    for (uint32_t i = 0; i < pools; i++, o += sizeof(AudrenPoolOut)) {
        AudrenPoolIn p = get<AudrenPoolIn>(src + at_pools + i * sizeof(AudrenPoolIn));
        // A pool sent in state 2 is answered with 3 and one in state 4 with 5, within the same
        // update; other states come back unchanged.
        p.state = p.state == 2 ? 3 : p.state == 4 ? 5 : p.state;
        r->pools[i] = p;
        memcpy(o, &p.state, 4);
    }
    for (int i = 0; i < P.voice_count; i++, o += sizeof(AudrenVoiceOut)) {
        const ServerVoice& v = r->voices[i];
        AudrenVoiceOut vo = {v.played, v.consumed, v.drops};
        memcpy(o, &vo, sizeof vo);
    }
    for (int i = 0; i < P.effect_count; i++, o += E) {
        o[0] = r->effects[i].enabled ? 3 : 4;
        if (E < 144) continue;
        // Zeroed for each effect, so a hook that writes nothing, like the weak default, yields an
        // all-zero result and not the previous effect's.
        uint8_t result[128] = {};
        audio_mixer_effect_result(r, (uint32_t)i, result, sizeof result);
        memcpy(o + 16, result, sizeof result);
    }
    for (int i = 0; i < P.sink_count; i++, o += sizeof(AudrenSinkOut)) {
        // Only a circular sink in use reports a written position; the others answer 0.
        uint32_t w = r->sinks[i].in_use && r->sinks[i].type == SINK_CIRCULAR ? audio_mixer_sink_written(r, i) : 0;
        memcpy(o, &w, 4);
    }
    // Behavior (176) and performance (16) stay zero; the render info carries the elapsed frames.
    o += 192;
    memcpy(o, &r->elapsed_frames, 8);
}

}  // namespace

// Sums in 64 bits and must agree with write_output. For 24 voices, no effects and one sink: 64 +
// 96 * 16 + 24 * 16 + 32 + 208 = 2224 bytes.
uint32_t audren_output_size(const AudioRenderer* r, uint32_t revision) {
    const AudrenParameter& P = r->param;
    uint64_t pools = (uint64_t)P.voice_count * 4 + (uint64_t)P.effect_count;
    return (uint32_t)(64 + pools * 16 + (uint64_t)P.voice_count * 16 + (uint64_t)P.effect_count * effect_out_bytes(revision) +
                      (uint64_t)P.sink_count * 32 + 176 + 16 + 16);
}

void audio_mixer_update_routing(AudioRenderer* r, const uint8_t* split, uint32_t split_size, const uint8_t* mix,
                                uint32_t mix_size, int nmix) {
    // An empty splitter section means no change, so the splitters of earlier updates stay in
    // force.
    if (split_size) parse_splitters(r, split, split_size);
    parse_mixes(r, mix, mix_size, nmix);
}

// Checks every section's place and size before applying any of them, then applies them under the
// renderer's lock and writes the answer last.
void request_update(AudioRenderer* r, uint64_t in, uint64_t in_size, uint64_t out, uint64_t out_size,
                    uint64_t perf_size) {
    if (in_size < 64) audren_refuse("update input too small");
    const uint8_t* src = (const uint8_t*)in;
    // The header is copied once, so the sizes that were checked are the sizes used later, even if
    // the guest writes to its buffer meanwhile.
    const AudrenHeader h = get<AudrenHeader>(src);
    if (h.total > in_size) audren_refuse("update total size");
    plat_mutex_lock(&r->lock);
    // Set before the sections are applied, because the voice and splitter parsers choose their
    // record layouts from it.
    r->revision = h.revision;
    if (!r->logged) {
        rt_log("audren: update REV%d sizes behavior=%u pools=%u voices=%u channels=%u effects=%u mixes=%u sinks=%u "
               "perf=%u splitters=%u render=%u total=%u out=%llu perf_out=%llu",
               audren_rev_number(h.revision), h.behavior, h.memory_pools, h.voices, h.voice_resources, h.effects, h.mixes,
               h.sinks, h.performance, h.splitters, h.render_info, h.total, (unsigned long long)out_size,
               (unsigned long long)perf_size);
        __atomic_store_n(&r->logged, 1, __ATOMIC_RELEASE);
    }
    const AudrenParameter& P = r->param;
    const uint64_t vc = (uint64_t)P.voice_count, ec = (uint64_t)P.effect_count, sc = (uint64_t)P.sink_count;
    const uint64_t total = h.total;
    uint64_t pos = 64;
    if (h.behavior != 16) audren_refuse("behavior section size");
    const uint64_t at_behavior = take(&pos, total, h.behavior, "behavior");
    if (h.memory_pools != (ec + vc * 4) * 32) audren_refuse("memory pool section size");
    const uint64_t at_pools = take(&pos, total, h.memory_pools, "memory pools");
    // Channel records carry their own ids, so the section may be shorter than the full vc * 6 but
    // must hold whole records.
    if (h.voice_resources % sizeof(AudrenChannelIn) || h.voice_resources / sizeof(AudrenChannelIn) > vc * 6)
        audren_refuse("voice channel section size");
    const uint64_t at_channels = take(&pos, total, h.voice_resources, "voice channels");
    const uint64_t vsize = audren_rev_at_least(h.revision, 15) ? sizeof(AudrenVoiceInV2) : sizeof(AudrenVoiceIn);
    if (h.voices != vc * vsize) audren_refuse("voice section size");
    const uint64_t at_voices = take(&pos, total, h.voices, "voices");
    if (h.effects != ec * sizeof(AudrenEffectIn)) audren_refuse("effect section size");
    const uint64_t at_effects = take(&pos, total, h.effects, "effects");
    // Splitter and mix sizes vary with their content; only their bounds are checked here, and
    // their parsers check the rest.
    const uint64_t at_split = take(&pos, total, h.splitters, "splitters");
    const uint64_t at_mix = take(&pos, total, h.mixes, "mixes");
    if (h.sinks != sc * sizeof(AudrenSinkIn)) audren_refuse("sink section size");
    const uint64_t at_sinks = take(&pos, total, h.sinks, "sinks");
    take(&pos, total, h.performance, "performance");
    take(&pos, total, h.render_info, "render info");
    // The sections must add up to the total exactly. This also catches a total below 64, which
    // take lets by, as the cursor starts at 64.
    if (pos != total) audren_refuse("unconsumed update input");

    r->behavior_flags = get<uint64_t>(src + at_behavior + 8);
    for (uint64_t i = 0; i < h.voice_resources / sizeof(AudrenChannelIn); i++) {
        AudrenChannelIn c = get<AudrenChannelIn>(src + at_channels + i * sizeof c);
        // A channel not in use is skipped, so its stored settings stay as they were.
        if (!c.in_use) continue;
        if (c.id >= vc * 6) audren_refuse("channel resource id");
        r->channels[c.id] = c;
    }
    update_voices(r, src + at_voices);
    if (ec) memcpy(r->effects, src + at_effects, ec * sizeof(AudrenEffectIn));
    // Runs after the effect records are copied, since the hook reads them from the renderer.
    audio_mixer_update_effects(r);
    audio_mixer_update_routing(r, src + at_split, h.splitters, src + at_mix, h.mixes, P.submix_count + 1);
    memcpy(r->sinks, src + at_sinks, sc * sizeof(AudrenSinkIn));

    const uint32_t need = audren_output_size(r, h.revision);
    if (need > out_size) {
        rt_log("audren: output needs %u bytes, the client gave %llu (effect out %u)", need, (unsigned long long)out_size,
               effect_out_bytes(h.revision));
        audren_refuse("update output size");
    }
    // Comes before the first write to the guest's output range. The whole out_size is then
    // cleared, not just need, so no old bytes remain behind the answer.
    mem_thaw(out, out_size);
    memset((void*)out, 0, out_size);
    write_output(r, src, at_pools, (uint8_t*)out, need);
    plat_mutex_unlock(&r->lock);
}
