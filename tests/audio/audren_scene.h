// Audio renderer scenes for the renderer's suites: the records of one update laid out as the
// guest sends them, and a fixture that opens a renderer, sends updates and steps frames.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "runtime/audio/audren.h"
#include "runtime/core/memory.h"
#include "runtime/services/ipc.h"

// A test fills a Scene, turns voices on with play() and passes it to update(), which opens the
// renderer on first use, serialises the records through bytes() and returns a copy of the output.
// After that, frames() steps the renderer, while mixbuf() and voice() look straight into its
// state. The Scene keeps its records between updates, so taken() has to run before the next one
// unless voices and wave buffers are to be presented as new again. Guest memory handed out on the
// way stays allocated until TearDown.
inline constexpr uint32_t kRev11 = 0x3b564552, kRev15 = 0x3f564552, kRev8 = 0x38564552, kRev12 = 0x3c564552;
inline constexpr float kQ15 = 1.0f / 32768.0f;

// ---------------------------------------------------------------------------------------------
// Scenes: the records of one update, laid out as the guest sends them.

struct Scene {
    AudrenParameter p = {};
    uint32_t rev = kRev11;
    std::vector<AudrenVoiceIn> voices;
    // bytes() indexes this by voice number, so a test that adds voices under the newer layout must
    // add two entries here for each.
    std::vector<AudrenBiquadFloat> float_biquads;   // two per voice, revision 15 on
    std::vector<AudrenChannelIn> channels;
    std::vector<AudrenPoolIn> pools;
    std::vector<AudrenEffectIn> effects;
    std::vector<uint8_t> splitters;
    std::vector<AudrenMixIn> mixes;
    std::vector<uint8_t> mix_section;   // replaces the plain mix section when not empty
    std::vector<AudrenSinkIn> sinks;
    uint32_t voice_size = 0;   // 0: the revision's
    uint32_t render_info = 0;
    int32_t total_delta = 0;

    // Mix 0 and sink 0 start in use, the sink reading mix buffers 0 and 1. nsink must be at least
    // 1, because sink 0 is filled in without a check. rev may still be changed afterwards: open()
    // copies it over p.revision.
    explicit Scene(int frame = 240, int nbuf = 16, int nvoice = 4, int nsub = 3, int nsink = 2, int neffect = 1) {
        p.sample_rate = 48000;
        p.sample_count = frame;
        p.mix_buffer_count = nbuf;
        p.submix_count = nsub;
        p.voice_count = nvoice;
        p.sink_count = nsink;
        p.effect_count = neffect;
        p.splitter_count = 2;
        p.splitter_destination_count = 4;
        p.revision = rev;
        voices.resize(nvoice);
        float_biquads.resize(2 * nvoice);
        for (int i = 0; i < nvoice; i++) {
            voices[i].id = (uint32_t)i;
            voices[i].splitter_id = 0xFFFFFFFFu;
        }
        // Four pool records per voice and one per effect: the default 4 voices and 1 effect give
        // 17.
        pools.resize((size_t)nvoice * 4 + neffect);
        effects.resize(neffect);
        mixes.resize(nsub + 1);
        for (int m = 0; m <= nsub; m++) {
            mixes[m].mix_id = m;
            mixes[m].dest_mix_id = -1;
            mixes[m].dest_splitter_id = 0xFFFFFFFFu;
        }
        mixes[0].in_use = 1;
        mixes[0].volume = 1.0f;
        mixes[0].buffer_count = 2;
        sinks.resize(nsink);
        sinks[0].type = SINK_DEVICE;
        sinks[0].in_use = 1;
        sinks[0].input_count = 2;
        sinks[0].inputs[1] = 1;
    }

    std::vector<uint8_t> bytes() const {
        // The revision number is in the top byte, so plain integer comparison orders revisions:
        // kRev15 passes here, kRev12 does not.
        const bool v2 = rev >= 0x3f000000u;
        const uint32_t vsize = voice_size ? voice_size : v2 ? 392 : 368;
        // Reserves 64 bytes for the header, which is copied in last because its section sizes are
        // gathered along the way. The order of the add() calls below is the order of the sections
        // in the update.
        std::vector<uint8_t> b(64);
        auto add = [&](const void* d, size_t n) { b.insert(b.end(), (const uint8_t*)d, (const uint8_t*)d + n); };
        AudrenHeader h = {};
        h.revision = rev;
        uint8_t behavior[16] = {};
        add(behavior, 16);
        h.behavior = 16;
        for (const auto& x : pools) add(&x, sizeof x);
        h.memory_pools = (uint32_t)(pools.size() * sizeof(AudrenPoolIn));
        for (const auto& x : channels) add(&x, sizeof x);
        h.voice_resources = (uint32_t)(channels.size() * sizeof(AudrenChannelIn));
        for (size_t i = 0; i < voices.size(); i++) {
            std::vector<uint8_t> rec(vsize);
            if (v2 && vsize == 392) {
                AudrenVoiceInV2 w = {};
                // The newer record swaps the two integer filters, bytes 36 to 59 of the older one,
                // for float filters. What precedes them is copied as it is, and what follows
                // resumes at byte 60.
                memcpy(w.prefix, &voices[i], 36);
                w.biquads[0] = float_biquads[2 * i];
                w.biquads[1] = float_biquads[2 * i + 1];
                // The enable flags come from the voice's integer filters, so a flag set in
                // float_biquads has no effect.
                w.biquads[0].enable = voices[i].biquads[0].enable;
                w.biquads[1].enable = voices[i].biquads[1].enable;
                memcpy(w.tail, (const uint8_t*)&voices[i] + 60, sizeof w.tail);
                memcpy(rec.data(), &w, sizeof w);
            } else {
                // Also taken when voice_size overrides the newer size. A smaller size cuts the
                // record short, a larger one leaves zeros at its end, and the min keeps the copy
                // inside the source record.
                memcpy(rec.data(), &voices[i], std::min<size_t>(vsize, sizeof voices[i]));
            }
            add(rec.data(), rec.size());
        }
        h.voices = (uint32_t)(voices.size() * vsize);
        for (const auto& x : effects) add(&x, sizeof x);
        h.effects = (uint32_t)(effects.size() * sizeof(AudrenEffectIn));
        add(splitters.data(), splitters.size());
        h.splitters = (uint32_t)splitters.size();
        if (mix_section.empty()) {
            for (const auto& x : mixes) add(&x, sizeof x);
            h.mixes = (uint32_t)(mixes.size() * sizeof(AudrenMixIn));
        } else {
            add(mix_section.data(), mix_section.size());
            h.mixes = (uint32_t)mix_section.size();
        }
        for (const auto& x : sinks) add(&x, sizeof x);
        h.sinks = (uint32_t)(sinks.size() * sizeof(AudrenSinkIn));
        b.resize(b.size() + render_info);
        h.render_info = render_info;
        // total_delta makes the header's total disagree with the sections. With -4 the header
        // claims four bytes fewer while all bytes are still sent; with +16 the buffer grows by 16
        // zero bytes to match the claim.
        h.total = (uint32_t)((int64_t)b.size() + total_delta);
        if (h.total > b.size()) b.resize(h.total);
        memcpy(b.data(), &h, sizeof h);
        return b;
    }
};

inline void put32(std::vector<uint8_t>* v, uint32_t x) { v->insert(v->end(), (uint8_t*)&x, (uint8_t*)&x + 4); }

// Splitter section: one info per entry of infos (splitter id, destination ids), then destinations.
struct SplitDestIn {
    uint32_t id;
    float vol0;
    int32_t mix;
    AudrenBiquadFloat filter0;
};
inline std::vector<uint8_t> splitter_section(const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& infos,
                                             const std::vector<SplitDestIn>& dests, uint32_t rev, size_t trailing = 0) {
    std::vector<uint8_t> s;
    put32(&s, 0x48444E53);
    put32(&s, (uint32_t)infos.size());
    put32(&s, (uint32_t)dests.size());
    // The three words above take 12 bytes; the rest of the 32-byte section header is zero.
    s.resize(32);
    for (const auto& [id, ids] : infos) {
        put32(&s, 0x49444E53);
        put32(&s, id);
        put32(&s, 0);
        put32(&s, (uint32_t)ids.size());
        for (uint32_t d : ids) put32(&s, d);
        // Zero tail of each info, which makes it 28 bytes plus 4 per destination id: 36 bytes for
        // two ids.
        s.resize(s.size() + 12);
    }
    // Destination records grow with the revision: 112 bytes for kRev8 and kRev11, 144 for kRev12,
    // 168 for kRev15. The destination mix is at byte 104 in all three; the filters come after it
    // and push the flag byte further back.
    const size_t dsize = rev >= 0x3f000000u ? 168 : rev >= 0x3c000000u ? 144 : 112;
    for (const SplitDestIn& d : dests) {
        std::vector<uint8_t> r(dsize);
        uint32_t magic = 0x44444E53;
        memcpy(&r[0], &magic, 4);
        memcpy(&r[4], &d.id, 4);
        memcpy(&r[8], &d.vol0, 4);
        memcpy(&r[104], &d.mix, 4);
        // The 144-byte form leaves its filter bytes zero, so filter0 counts only in the largest
        // record.
        if (dsize == 168) memcpy(&r[108], &d.filter0, sizeof d.filter0);
        r[dsize == 168 ? 156 : dsize == 144 ? 132 : 108] = 1;
        s.insert(s.end(), r.begin(), r.end());
    }
    s.resize(s.size() + trailing);
    return s;
}

// A voice playing one buffer from slot 0 into mix 0 buffer 0 at unity gain (channel resource 0).
inline AudrenVoiceIn& play(Scene& sc, int id, uint8_t format, uint64_t addr, uint64_t size, int32_t end,
                           uint32_t rate = 48000, uint32_t channels = 1) {
    // id must be below the scene's voice count. The returned reference points into sc.voices and
    // dies if that vector reallocates.
    AudrenVoiceIn& v = sc.voices[id];
    v.in_use = 1;
    v.is_new = 1;
    v.sample_format = format;
    v.sample_rate = rate;
    v.channel_count = channels;
    v.pitch = 1.0f;
    v.volume = 1.0f;
    v.mix_id = 0;
    for (int k = 0; k < 6; k++) v.channel_ids[k] = k < (int)channels ? k : -1;
    for (int k = 0; k < 4; k++) v.wave_buffers[k] = {};
    // Slots 1 to 3 are marked as already sent, which leaves slot 0 as the one new buffer.
    for (int k = 1; k < 4; k++) v.wave_buffers[k].sent = 1;
    v.wave_buffers[0].address = addr;
    v.wave_buffers[0].size = size;
    v.wave_buffers[0].end = end;
    // Resources are added once and shared by later calls; a test that supplied its own keeps them.
    // Resource k feeds mix buffer k at gain 1, so a stereo voice's second channel lands in buffer
    // 1.
    if (sc.channels.empty()) {
        for (uint32_t k = 0; k < 6; k++) {
            AudrenChannelIn c = {};
            c.id = k;
            c.in_use = 1;
            c.mix[k] = 1.0f;
            sc.channels.push_back(c);
        }
    }
    return v;
}

// After an update: the guest's copy of the records is marked as taken.
inline void taken(Scene& sc) {
    for (auto& v : sc.voices) {
        v.is_new = 0;
        for (auto& b : v.wave_buffers) b.sent = 1;
    }
}

class RendererTest : public ::testing::Test {
  protected:
    AudioRenderer* r = nullptr;
    IpcSession session = {};
    std::vector<std::pair<uint64_t, uint64_t>> allocs;

    void TearDown() override {
        // The renderer goes first, since its voices may still refer to wave data in the guest
        // memory freed next.
        if (r) audren_destroy(r);
        for (auto& [a, n] : allocs) mem_kernel_free(a, n);
    }

    uint64_t guest(const void* data, size_t n) {
        // An empty request still gets one byte, and the same adjusted size is recorded for the
        // matching free.
        uint64_t a = mem_kernel_alloc(n ? n : 1, 64);
        if (data) memcpy((void*)a, data, n);
        allocs.push_back({a, n ? n : 1});
        return a;
    }
    template <class T>
    uint64_t guest(const std::vector<T>& v) {
        return guest(v.data(), v.size() * sizeof(T));
    }

    void open(const Scene& sc) {
        AudrenParameter p = sc.p;
        p.revision = sc.rev;
        r = audren_create(&p, 0);
        session = {"IAudioRenderer", renderer_handler, r, nullptr, 1};
    }
    void command(uint32_t cmd) {
        IpcRequest rq = {};
        rq.cmd = cmd;
        IpcResponse rs = {};
        renderer_handler(&session, &rq, &rs);
    }
    void start() { command(5); }

    // Sends the scene; returns the whole output buffer.
    std::vector<uint8_t> update(const Scene& sc, int64_t out_slack = 0) {
        if (!r) open(sc);
        std::vector<uint8_t> in = sc.bytes();
        const uint64_t need = audren_output_size(r, sc.rev);
        // A negative out_slack offers a buffer smaller than the renderer asks for, a positive one
        // a larger buffer.
        const uint64_t out_size = (uint64_t)((int64_t)need + out_slack);
        const uint64_t gin = guest(in), gout = guest(nullptr, out_size);
        // The fill pattern lets a test tell bytes the renderer left untouched from zeros it wrote.
        memset((void*)gout, 0xee, out_size);
        request_update(r, gin, in.size(), gout, out_size, 0);
        return std::vector<uint8_t>((uint8_t*)gout, (uint8_t*)gout + out_size);
    }
    void frames(int n) {
        for (int i = 0; i < n; i++) audren_frame(r);
    }
    // Mix buffers lie back to back, one frame of floats each: with 240 samples, buffer 2 starts at
    // float 480.
    const float* mixbuf(int b) const { return r->mixer->buf + (size_t)b * r->mixer->frame; }
    const ServerVoice& voice(int i) const { return r->voices[i]; }
};

template <class T>
T at(const std::vector<uint8_t>& v, size_t off) {
    // Copied rather than cast, as off need not be aligned for T. The caller must keep off plus the
    // size of T within v.
    T x;
    memcpy(&x, v.data() + off, sizeof x);
    return x;
}
