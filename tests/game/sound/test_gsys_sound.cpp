// The sound system on the renderer: its set-up (mix graph, effects, pool sizes), the effect setters,
// audio memory, the pool lists, sound data requests and loading, players (state operations, gains
// and fades, the 3D pan table, loop phases of memory sounds, streamed sounds through four wave
// buffers, deferred destruction) and the audio update thread. Expected values are worked out from
// the inputs by hand or come from the sources the fixtures were made of.
#include "tests/game/sound/sound_env.h"

#include <cmath>
#include <set>

#include "game/foundation/heaps.h"
#include "game/foundation/spin_lock.h"

using namespace sound_test;
using engine_test::wait_until;
using gsys_test::Call;
using gsys_test::Recorder;

namespace {

// A mono ADPCM tone of n samples at 48 kHz with a loop [ls, le) when le is not 0.
std::string tone8(uint32_t n, uint32_t ls = 0, uint32_t le = 0) {
    // The signal is a 440 Hz sine at amplitude 0.5. With le left at 0 the file carries no loop,
    // and every mono memory sound of this suite is made here.
    return sb::adpcm_file({sb::tone(n, 440, 0.5, 48000)}, 48000, ls, le);
}

// The order matters: memory_sounds_get_one_block_per_channel takes kSounds[2] as the stereo file,
// so new entries belong at the end. The table also has to stay above g_env, whose initializer
// reads it; within one source file globals are initialized from top to bottom.
const std::vector<pb::File> kSounds = {
    {"se/short.snd", tone8(4800)},
    {"se/loop.snd", tone8(9600, 2800, 5600)},
    {"se/stereo.snd", sb::adpcm_file({sb::tone(4800, 440, 0.5, 48000), sb::tone(4800, 660, 0.25, 48000)}, 48000)},
    {"se/bad.snd", sb::file_header(8, 1u << 20, 48000, false, 100, 0, 0) + std::string(64, '\0')},
    {"bgm/head.snd", sb::file_header(2, 200000, 48000, false, 0, 0, 0) + std::string(200000, 'h')},
    {"bgm/small.snd", sb::file_header(2, 1000, 48000, false, 0, 0, 0) + std::string(1000, 's')},
    {"bgm/ten.snd", sb::file_header(10, 64, 48000, false, 0, 0, 0) + std::string(64, 't')},
    {"bgm/stream.snd", sb::opus_file(sb::tone(48000, 330, 0.4, 48000), 1, 48000, 0, 0).file},
    {"bgm/stream_loop.snd", sb::opus_file(sb::tone(24000, 330, 0.4, 48000), 1, 24000, 4800, 19200).file},
};

// Registered during static initialization, before the tests run; gtest takes ownership of the
// pointer, so nothing here deletes it. The device argument is left at false, which makes SetUp
// select the "none" audio output.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new SoundEnv(kSounds));

// ---------------------------------------------------------------------------------------------
// Set-up

TEST(gsys_sound_setup, builds_the_mix_graph_and_its_effects) {
    // The pool layer's two workers, then the renderer layer.
    std::vector<Call> want = {
        {"plt_thread_start", "sound pool0"},
        {"plt_thread_start", "sound pool1"},
        {"plt_audio_renderer_open", "rate=48000 samples=240 buffers=66 submixes=10 voices=1024 sinks=1 effects=16"},
        {"plt_audio_pool_add", "size=35614720"},   // 16 MiB + 18834176, rounded up to 4 KiB
        {"plt_audio_pool_request_attach", ""},
        {"plt_audio_final_mix_add", "buffers=6"},
        {"plt_audio_device_sink_add", "inputs=6 device=MainAudioOut"},
    };
    // Each of the four sub-mixes is sent to the final mix (0) channel by channel: one destination
    // call and six volumes on the diagonal 0>0 to 5>5. With the add call that makes 8 calls per
    // sub-mix and 32 in total.
    for (int m = 1; m <= 4; m++) {
        const std::string id = std::to_string(m);
        want.push_back({"plt_audio_submix_add", "mix=" + id + " rate=48000 buffers=6"});
        want.push_back({"plt_audio_submix_set_destination", "mix=" + id + " to=0"});
        for (int i = 0; i < 6; i++)
            want.push_back({"plt_audio_submix_set_mix_volume",
                            "mix=" + id + " to=0 gain=1 " + std::to_string(i) + ">" + std::to_string(i)});
    }
    // The update thread is started before the effects are added and before the renderer starts, so
    // it has to cope with a sound system whose set-up is still going on.
    want.push_back({"plt_thread_start", "audio update"});
    // Reverb and delay on sub-mix B (2), then on D (4); the delays' level p0 is 1 on B, 0 on D.
    for (int m : {2, 4}) {
        const std::string mix = "mix=" + std::to_string(m);
        // Each effect is added, given its six inputs and outputs, and then switched off, so a
        // freshly built system has all four effects in place but silent until a setter enables
        // them.
        want.push_back({"plt_audio_reverb_add", mix + " size=192000 channels=6"});
        want.push_back({"plt_audio_effect_set_io", "type=5 count=6"});
        want.push_back({"plt_audio_effect_set_enabled", "type=5 on=0"});
        want.push_back({"plt_audio_delay_add", mix + " size=9216000 max_ms=8000 channels=6"});
        want.push_back({"plt_audio_effect_set_io", "type=3 count=6"});
        // The longest delay time, 8000 ms, is also the initial one: 8000 x 1000000 = 8000000000
        // ns.
        want.push_back({"plt_audio_delay_set_time", "ns=8000000000"});
        want.push_back({"plt_audio_delay_set_p1", "1"});
        want.push_back({"plt_audio_delay_set_p0", m == 2 ? "1" : "0"});
        want.push_back({"plt_audio_effect_set_enabled", "type=3 on=0"});
    }
    // The start comes last, once the whole graph stands.
    want.push_back({"plt_audio_renderer_start", ""});
    std::vector<std::string> got, wanted;
    // Only renderer calls and thread starts are compared. The start with the detail "test body" is
    // dropped because it belongs to the test harness and not to the sound system; other traced
    // calls of the set-up may change without touching this test.
    for (const Call& c : g_setup_calls)
        if (c.call.rfind("plt_audio_", 0) == 0 || (c.call == "plt_thread_start" && c.detail != "test body"))
            got.push_back(c.call + " " + c.detail);
    for (const Call& c : want) wanted.push_back(c.call + " " + c.detail);
    // One comparison of the full lists checks the order of the calls as well as their content, so
    // moving a set-up step fails here even if the resulting graph is the same.
    EXPECT_EQ(got, wanted);
    // The fixed effects' buffers all lie in the shared pool, which holds 16 MiB more.
    SharedAudioPool* shared = sys()->shared_pool;
    // 8694 pages of 4096 bytes hold 35610624 bytes, 768 too few for the request, so the pool gets
    // 8695 pages, which is 35614720.
    EXPECT_EQ(shared->base.requested, 35611392u);
    EXPECT_EQ(shared->base.size, 35614720u);
    for (AudioBuffer* b : sys()->effect_buffers) {
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->shared) << "in the shared pool";
    }
    EXPECT_EQ(sys()->audio_memory_mib, 16u);
    // players_run_out_and_come_back uses the same 63 as its upper bound; the two numbers have to
    // change together.
    EXPECT_EQ(sys()->player_count, 63u);
    EXPECT_EQ(sys()->data_count, 63u);
    EXPECT_EQ(sys()->keep_count, 128u);
    EXPECT_NE(sys()->update_thread_handle, nullptr);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Effect setters

std::string hexf(float v) {
    // The %a format writes a float exactly, so two texts are equal only for equal values and no
    // decimal rounding can hide a changed bit. The longest text of a float widened to double fits
    // well within 32 bytes.
    char b[32];
    snprintf(b, sizeof b, "%a", (double)v);
    return b;
}

// One setter call must reach both copies of the effect, on sub-mix 2 (B) and sub-mix 4 (D), so
// every expected list holds its entries twice.
TEST(gsys_sound_setup, reverb_and_delay_setters_convert_their_records) {
    Recorder r;
    // The members given as whole numbers (-10000, -100, -2602 and 200) are the ones that get
    // converted to float; 0.75 is the first member of the record but the last value handed to the
    // renderer.
    ReverbParams rp = {0.75f, -10000, -100, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 90.0f, 5000.0f};
    sys()->ops->set_reverb_params(sys(), &rp);
    // The integer levels as floats, the float words bit for bit, word 0 last; the same for B and D.
    std::string want;
    for (float v : {-10000.0f, -100.0f, 1.49f, 0.83f, -2602.0f, 0.007f, 200.0f, 0.011f, 100.0f, 90.0f, 5000.0f, 0.75f})
        want += (want.empty() ? "" : " ") + hexf(v);
    EXPECT_EQ(details(r, "plt_audio_reverb_set_params"), (std::vector<std::string>{want, want}));
    // The time is cut to whole milliseconds before it becomes nanoseconds: 12.9 gives 12 ms and
    // thus 12000000. A negative time and NaN both give 0, so neither reaches the renderer as a
    // huge unsigned number.
    struct Case {
        float ms;
        const char* ns;
    } cases[] = {{12.9f, "ns=12000000"}, {-0.5f, "ns=0"}, {NAN, "ns=0"}, {250.0f, "ns=250000000"}};
    for (const Case& c : cases) {
        // The recorder is emptied for each case because the name list below is compared whole and
        // would otherwise contain the calls of the cases before.
        r.clear();
        DelayParams dp = {0.25f, 0.5f, 0.125f, c.ms, 1.0f};
        sys()->ops->set_delay_params(sys(), &dp);
        EXPECT_EQ(details(r, "plt_audio_delay_set_time"), (std::vector<std::string>{c.ns, c.ns})) << c.ms;
        // Each level to its own setter, in the documented order, for delay B and then D.
        std::vector<std::string> names;
        for (const Call& k : r.calls()) names.push_back(k.call + " " + k.detail);
        // The record's levels are in the order p0, p1, p2, but the calls go out as time, p1, p0,
        // p2, p4: 0.5 is sent before 0.25.
        const std::vector<std::string> one = {"plt_audio_delay_set_time " + std::string(c.ns), "plt_audio_delay_set_p1 0.5",
                                              "plt_audio_delay_set_p0 0.25", "plt_audio_delay_set_p2 0.125",
                                              "plt_audio_delay_set_p4 1"};
        std::vector<std::string> both = one;
        both.insert(both.end(), one.begin(), one.end());
        EXPECT_EQ(names, both);
    }
    r.clear();
    sys()->ops->set_reverb_enabled(sys(), true);
    sys()->ops->set_delay_enabled(sys(), true);
    sys()->ops->set_reverb_enabled(sys(), false);
    sys()->ops->set_delay_enabled(sys(), false);
    // Each of the four setter calls shows up twice in a row, for B and then D. Type 5 is the
    // reverb and type 3 the delay, as in the set-up's trace.
    EXPECT_EQ(details(r, "plt_audio_effect_set_enabled"),
              (std::vector<std::string>{"type=5 on=1", "type=5 on=1", "type=3 on=1", "type=3 on=1", "type=5 on=0",
                                        "type=5 on=0", "type=3 on=0", "type=3 on=0"}));
}

// ---------------------------------------------------------------------------------------------
// Audio memory

TEST(gsys_sound_memory, buffers_come_from_the_shared_pool_until_it_is_full) {
    // The smallest request shows the granularity: sizes are rounded up to whole 4096-byte pages.
    AudioBuffer* one = gsys_audio_buffer_new(sys(), 1);
    ASSERT_TRUE(one->shared) << "a byte fits";
    EXPECT_EQ(one->end - one->base, 4096) << "one byte takes a page";
    // The address is noted before the release, since the buffer record must not be read
    // afterwards.
    uint8_t* at = one->shared;
    gsys_audio_buffer_release(one);
    AudioBuffer* again = gsys_audio_buffer_new(sys(), 4096);
    EXPECT_EQ(again->shared, at) << "the range went back and is handed out again";
    // Pieces are aligned and stay inside the buffer.
    uint8_t* a = (uint8_t*)gsys_audio_buffer_alloc(again, 100, 64);
    // The first piece ends at offset 100, and the larger alignment moves the second one up to the
    // next multiple of 256 instead of placing it directly behind.
    uint8_t* b = (uint8_t*)gsys_audio_buffer_alloc(again, 100, 256);
    EXPECT_EQ(a, at);
    EXPECT_EQ((uintptr_t)b % 256, 0u);
    EXPECT_GE(b, a + 100);
    // The size equals the whole buffer, but the two pieces above have already used up its
    // beginning, so the request must fail and not run over the end.
    EXPECT_EQ(gsys_audio_buffer_alloc(again, 4096, 64), nullptr) << "past the end";
    gsys_audio_buffer_release(again);

    // More than the shared pool has free: a dedicated pool of its own, attached after an update.
    Recorder r;
    // 20 MiB cannot fit because the shared pool has only about 16 MiB beyond the effects' buffers.
    // The dedicated pool is exactly as large as the request: 20 x 1048576 = 20971520, already a
    // multiple of the page size.
    AudioBuffer* big = gsys_audio_buffer_new(sys(), 20u << 20);
    EXPECT_EQ(big->shared, nullptr);
    EXPECT_EQ(gsys_audio_buffer_address(big), big->pool->data);
    EXPECT_EQ(details(r, "plt_audio_pool_add"), std::vector<std::string>{"size=20971520"});
    // Attaching is not immediate: the pool becomes usable by the renderer only after an update, so
    // the test waits here before it checks the state.
    gsys_audio_pool_wait_attached(big->pool);
    EXPECT_TRUE(plt_audio_pool_is_attached(&big->pool->record));
    AudioMemoryPool* pool = big->pool;
    // Taken before the buffer goes, so that the pool record outlives both the release and the
    // reaping and can still be examined; the test gives this reference back in its last line.
    gsys_audio_pool_add_ref(pool);
    gsys_audio_buffer_release(big);
    EXPECT_EQ(sys()->retired_count, 1u) << "retired, not yet removed";
    // Read under the sound system's mutex because the update thread works on the renderer, and
    // with it on the pool states, at the same time.
    const auto pool_state = [&] { return locked([&] { return plt_audio_pool_get_state(&pool->record); }); };
    EXPECT_EQ(pool_state(), kPltPoolDetaching);
    // Reaping removes it only once the renderer has detached it.
    ASSERT_TRUE(wait_until([&] { return pool_state() == kPltPoolDetached; }));
    // By now the detached state has been seen, so this one pass must drop the retired pool and the
    // system's reference to it, leaving refs at 1.
    gsys_audio_pool_reap(sys());
    EXPECT_EQ(sys()->retired_count, 0u);
    EXPECT_EQ(pool->refs, 1) << "only the test's reference is left";
    gsys_audio_pool_release(pool);
}

// ---------------------------------------------------------------------------------------------
// Pool lists

TEST(gsys_sound_pools, players_run_out_and_come_back) {
    // Takes players until the pool answers null. The assertion inside the loop ends the test if
    // more than 63 come out, which would otherwise let it run on without limit.
    std::vector<SoundPlayer*> taken;
    while (SoundPlayer* p = gsys_player_take(sys(), 0)) {
        EXPECT_EQ(p->state, kPlayerTaken);
        taken.push_back(p);
        ASSERT_LE(taken.size(), 63u);
    }
    EXPECT_EQ(gsys_player_take(sys(), 1), nullptr) << "still none";
    for (SoundPlayer* p : taken) {
        // These players were never prepared or played, so the test resets the state by hand before
        // each one is put back.
        p->state = kPlayerFree;
        gsys_player_free(sys(), p);
    }
    // This player lives on the stack. Had the pool accepted it, the free list would count one more
    // entry and would point into a dead stack frame once the test returns.
    SoundPlayer outside;
    gsys_player_construct(&outside);
    gsys_player_free(sys(), &outside);
    size_t n = 0;
    for (SoundPlayer* q = sys()->free_players.next; q; q = q->next) n++;
    EXPECT_EQ(n, taken.size()) << "a player outside the pool is not taken in";
}

// Returning a record takes two steps, first unlinking it from the used list and then freeing it. A
// free without the unlink has to be ignored, or the record would sit on both lists and could be
// handed out while still in use.
TEST(gsys_sound_pools, a_record_freed_while_in_use_stays_in_use) {
    SoundData* d = gsys_sound_data_take(sys());
    ASSERT_TRUE(d);
    gsys_sound_data_free(sys(), d);
    bool used = false;
    for (SoundData* q = sys()->used_head.next; q; q = q->next) used |= q == d;
    EXPECT_TRUE(used) << "freeing without unlinking changes nothing";
    gsys_sound_data_unlink(sys(), d);
    gsys_sound_data_free(sys(), d);
    // The freed record goes to the front of the free list and is therefore the next one to be
    // looked at.
    EXPECT_EQ(sys()->free_head.next, d);
}

// A player is idle only when it is acquired or ended, its status is the memory or stream one, and
// no play is pending. The rows break one condition at a time: the playing and taken states, the
// statuses 1 and 9, and a pending play on an otherwise idle player.
TEST(gsys_sound_pools, busy_players) {
    struct Case {
        uint8_t state;
        uint32_t status;
        uint8_t pending;
        bool busy;
    } cases[] = {{kPlayerAcquired, kStatusMemory, 0, false}, {kPlayerEnded, kStatusStream, 0, false},
                 {kPlayerPlaying, kStatusMemory, 0, true},   {kPlayerTaken, 0, 0, true},
                 {kPlayerEnded, 1, 0, true},                 {kPlayerEnded, 9, 0, true},
                 {kPlayerAcquired, kStatusMemory, 1, true}};
    for (const Case& c : cases) {
        SoundPlayer p;
        gsys_player_construct(&p);
        p.state = c.state;
        p.status = c.status;
        p.play_pending = c.pending;
        EXPECT_EQ(gsys_player_busy(&p), c.busy) << (int)c.state << " " << c.status;
    }
}

// ---------------------------------------------------------------------------------------------
// Sound data

TEST(gsys_sound_data, the_header_decides_what_is_loaded) {
    // Without the whole flag at most 147456 bytes (144 KiB) of the body are read: 200000 is cut to
    // that, while 1000 fits completely yet still counts as kLoadHead. With the flag all 200000
    // bytes come in. So the state follows from the kind of load and not from whether the body
    // happened to fit.
    struct Case {
        const char* file;
        bool whole;
        uint32_t state, size;
        char fill;
    } cases[] = {{"bgm/head.snd", false, kLoadHead, 147456, 'h'},
                 {"bgm/small.snd", false, kLoadHead, 1000, 's'},
                 {"bgm/head.snd", true, kLoadWhole, 200000, 'h'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SysHandleB h = load(c.file, c.whole);
        ASSERT_TRUE(h.obj);
        EXPECT_EQ(gsys_load_state(h.obj), c.state);
        EXPECT_EQ(h.obj->loaded_size, c.size);
        ASSERT_TRUE(h.obj->memory);
        // Each body consists of one repeated letter. A wrong start offset would show header bytes
        // at the front, and a short read would miss the letter at the last position.
        EXPECT_EQ(h.obj->memory[0], c.fill);
        EXPECT_EQ(h.obj->memory[c.size - 1], c.fill);
        handle_sys_b_release(&h);
    }
    // Format 10: whole, and nothing read.
    SysHandleB ten = sys()->ops->data_open(sys(), "bgm/ten.snd", 0);
    // The load() helper does not suit this format, because it waits for loaded to become nonzero
    // and here that field stays 0; the load state is what tells that the request is finished.
    ASSERT_TRUE(wait_until([&] { return gsys_load_state(ten.obj) == kLoadWhole; }));
    EXPECT_EQ(ten.obj->memory, nullptr);
    EXPECT_EQ(ten.obj->loaded, 0);
    handle_sys_b_release(&ten);
    // A body larger than its file: refused with a log line, and it plays nothing.
    testing::internal::CaptureStderr();
    // The header claims a body of 1 MiB while only 64 bytes follow it. The load runs between the
    // two capture calls so that its log line can be examined.
    SysHandleB bad = load("se/bad.snd");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("the sound file se/bad.snd is refused: its body reaches past the end of the file"),
              std::string::npos)
        << log;
    EXPECT_EQ(bad.obj->memory, nullptr);
    EXPECT_EQ(bad.obj->sample_block, nullptr);
    // Playing refused data still yields a player, so callers need no special case; that player
    // simply ends without sound.
    SysHandleA none = gsys_sound_play(sys(), &bad, 1, 1, 0, 0, 0, false, false);
    ASSERT_TRUE(none.obj);
    SoundPlayer* p = none.obj;
    // The raw pointer stays usable after this because players live in the sound system's own
    // array. The handle must go first, since a held player is not put back on the free list.
    handle_sys_a_release(&none);
    ASSERT_TRUE(wait_until([&] { return on_free_list(p); })) << "a player with nothing to play ends";
    handle_sys_b_release(&bad);
}

// The fixture's channel header of channel c of a format-8 file, as the file holds it.
std::string channel_header(const std::string& file, int c) {
    // Byte 10 of the file serves as a shift: 0 for mono leaves the body whole, 1 for stereo halves
    // it. Channel 1 of a stereo file therefore begins at 24 + body / 2, behind the 24-byte file
    // header, and its first 96 bytes are the channel header.
    uint32_t body, stereo = (uint8_t)file[10];
    memcpy(&body, file.data() + 4, 4);
    return file.substr(24 + (size_t)c * (body >> stereo), 96);
}

// The same file goes through both ways in, a package request and an image in memory, and must give
// identical records, so one set of checks serves for both.
TEST(gsys_sound_data, memory_sounds_get_one_block_per_channel) {
    const std::string& stereo = kSounds[2].data;
    uint32_t body;
    memcpy(&body, stereo.data() + 4, 4);
    for (bool from_file : {true, false}) {
        SCOPED_TRACE(from_file ? "file" : "image");
        uint8_t* image = (uint8_t*)gmem_alloc(stereo.size());
        memcpy(image, stereo.data(), stereo.size());
        SysHandleB h = from_file ? load("se/stereo.snd") : sys()->ops->data_from_memory(sys(), image);
        SoundData* d = h.obj;
        ASSERT_TRUE(d);
        EXPECT_EQ(gsys_load_state(d), kLoadWhole);
        EXPECT_EQ(d->loaded, 1);
        // Each half of the body starts with its 96-byte channel header; only what remains counts
        // as samples.
        EXPECT_EQ(d->channel_size, (int64_t)(body / 2 - 96));
        EXPECT_EQ(d->loaded_size, body + 288);
        ASSERT_TRUE(d->sample_block);
        for (int c = 0; c < 2; c++) {
            EXPECT_EQ(std::string((const char*)d->channels[c].header, 96), channel_header(stereo, c)) << c;
            // The info block and the samples must each begin on a 64-byte boundary, which the
            // halves of the file do not guarantee by themselves.
            EXPECT_EQ((uintptr_t)d->channels[c].info % 64, 0u);
            EXPECT_EQ((uintptr_t)d->channels[c].samples % 64, 0u);
            uint32_t count;
            // The count is copied out with memcpy since info is a plain byte area, not a typed
            // structure.
            memcpy(&count, d->channels[c].info + 72, 4);
            EXPECT_EQ(count, 4800u) << "the channel header's sample count";
            EXPECT_EQ(memcmp(d->channels[c].samples, stereo.data() + 24 + c * (body / 2) + 96, (size_t)d->channel_size), 0);
        }
        handle_sys_b_release(&h);
        gmem_free(image);
    }
}

// For a streamable format the record points into the caller's image and copies nothing, so the
// image has to outlive the record. That is why the handle is released before the image is freed.
TEST(gsys_sound_data, images_and_texts_in_memory) {
    const std::string img = sb::file_header(2, 16, 32000, false, 0, 0, 0) + "0123456789abcdef";
    uint8_t* image = (uint8_t*)gmem_alloc(img.size());
    memcpy(image, img.data(), img.size());
    SysHandleB h = sys()->ops->data_from_memory(sys(), image);
    ASSERT_TRUE(h.obj);
    EXPECT_EQ(gsys_load_state(h.obj), kLoadHead);
    EXPECT_EQ(h.obj->memory, image + 24) << "the body is the image's";
    ASSERT_TRUE(h.obj->stream);
    EXPECT_EQ(h.obj->stream->state, kStreamReady);
    handle_sys_b_release(&h);
    EXPECT_EQ(memcmp(image, img.data(), img.size()), 0) << "the caller's image is left alone";
    gmem_free(image);

    SysHandleB t = sys()->ops->data_from_text(sys(), "abc");
    ASSERT_TRUE(t.obj);
    // The remaining 32 entries are zero and are compared too: the text is stored in capitals and
    // the bytes behind it must be cleared.
    const uint8_t want[35] = {'A', 'B', 'C'};
    EXPECT_EQ(memcmp(t.obj->memory, want, sizeof want), 0);
    EXPECT_EQ(t.obj->header.format, 4u);
    EXPECT_EQ(t.obj->header.sample_rate, 22000u);
    EXPECT_EQ(t.obj->header.sample_count, 22000u);
    EXPECT_EQ(gsys_load_state(t.obj), kLoadWhole);
    EXPECT_EQ(t.obj->loaded, 1);
    handle_sys_b_release(&t);
}

// Occupies every request worker of the file system until release(), with one request queued
// behind them, so that the file system has work it may still complete.
struct BlockedFileSystem {
    // The queued calls hold a pointer to this event, so the object has to stay alive until each of
    // them has passed the gate.
    PltEvent gate;
    std::vector<StreamHandle> held;
    struct Wait {
        const AppCallableOps* ops;
        PltEvent* gate;
    };
    // Runs on a file system worker and parks it there until release().
    static uint64_t run_wait(Wait* w, void*) {
        plt_event_wait(w->gate);
        return 0;
    }
    BlockedFileSystem() {
        plt_event_init(&gate, false, 0);
        PackageFileSystem* fs = pkg_file_system;
        AppCallable c;
        app_callable_clear(&c);
        AppCallableKind<Wait, run_wait>::store(&c, {nullptr, &gate});
        // The bound is inclusive: with 2 workers, for example, 3 requests are queued, two that
        // block and a third that cannot start. Each has its own stream handle, kept so that
        // release() can drop it.
        for (uint32_t i = 0; i <= fs->worker_count; i++) {
            StreamHandle h = {nullptr};
            fs->ops->open(fs, &h, "bgm/small.snd", kPkgKindDefault, 1, 0, 2);
            fs->ops->queue_call(fs, &h, kSubmitAppend, &c, 0, 1);
            held.push_back(h);
        }
        app_callable_destroy(&c);
        wait_until([&] { return fs->ops->has_work(fs); });
    }
    void release() {
        // A single signal has to let every parked worker through, as well as the call queued
        // behind them, which reaches the gate only later.
        plt_event_signal(&gate);
        for (StreamHandle& h : held) handle_stream_release(&h);
        held.clear();
    }
};

// A record must not be torn down while the file system may still write into it. When the last
// handle goes, the record moves to the keep table instead, and a later frame() call frees it once
// nothing is pending.
TEST(gsys_sound_data, a_record_with_a_read_in_flight_is_kept_until_a_later_pass) {
    // Has to stand before data_open: with a free worker the header read could finish at once and
    // there would be nothing in flight.
    BlockedFileSystem blocked;
    SysHandleB h = sys()->ops->data_open(sys(), "bgm/small.snd", 0);
    SoundData* d = h.obj;
    ASSERT_TRUE(d);
    EXPECT_EQ(gsys_load_state(d), kLoadAsked) << "the header read waits behind the blocked workers";
    handle_sys_b_release(&h);
    bool kept = false;
    for (uint32_t i = 0; i < sys()->keep_count; i++) kept |= sys()->keep[i] == d;
    EXPECT_TRUE(kept);
    EXPECT_EQ(d->refs, 1) << "the table's reference";
    EXPECT_NE(d->stream, nullptr) << "its buffers are untouched";
    blocked.release();
    // The queue empties before the header's call has run out; the record waits for both.
    ASSERT_TRUE(wait_until([&] {
        return !pkg_file_system->ops->has_work(pkg_file_system) &&
               __atomic_load_n(&d->calls_pending, __ATOMIC_ACQUIRE) == 0;
    }));
    // The test calls the pass itself. It finds the record idle, gives up the table's reference and
    // empties its slot, which takes refs from 1 to 0 and the load state back to 0.
    sys()->ops->frame(sys());
    EXPECT_EQ(d->refs, 0);
    EXPECT_EQ(gsys_load_state(d), 0u);
    bool still = false;
    for (uint32_t i = 0; i < sys()->keep_count; i++) still |= sys()->keep[i] == d;
    EXPECT_FALSE(still);
}

// ---------------------------------------------------------------------------------------------
// Players: state, gains and fades (players outside the pool, with no voices)

struct LivePlayer {
    SoundPlayer p;
    // The defaults describe a playing memory sound with both gains at 1, set and applied alike, so
    // a fade in these tests starts from 1.
    LivePlayer(uint8_t state = kPlayerPlaying, uint32_t status = kStatusMemory) {
        gsys_player_construct(&p);
        p.state = state;
        p.status = status;
        p.gain_l = p.gain_r = p.gain_l_applied = p.gain_r_applied = 1.0f;
    }
};

// A gain above 1 is remembered as given but applied as 1: 2.0 stays in gain_r while gain_r_apply
// is 1. A negative gain without a fade time means stop. With a fade time the current gains stay
// and nothing is dirty yet. An ended player stores its gains without handing them over.
TEST(gsys_sound_player, gains_now) {
    struct Case {
        uint8_t state;
        uint32_t status;
        float l, r, t;
        float gain_l, gain_r, apply_l, apply_r;
        bool dirty, stopped;
    } cases[] = {
        {kPlayerPlaying, kStatusMemory, 0.5f, 2.0f, 0, 0.5f, 2.0f, 0.5f, 1.0f, true, false},
        {kPlayerPlaying, kStatusMemory, -1.0f, 0.5f, 0, 0.0f, 0.0f, 0.0f, 0.0f, true, true},
        {kPlayerPlaying, kStatusMemory, 0.0f, 0.0f, 2.0f, 1.0f, 1.0f, 0.0f, 0.0f, false, false},
        {kPlayerEnded, kStatusMemory, 0.25f, 0.75f, 0, 0.25f, 0.75f, 0.0f, 0.0f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.l) + " " + std::to_string(c.r) + " " + std::to_string(c.t));
        LivePlayer lp(c.state, c.status);
        SoundPlayer& p = lp.p;
        gsys_sound_set_params(&p, c.l, c.r, c.t);
        EXPECT_EQ(p.stop_request, c.stopped ? kStopAsked : kStopNone);
        if (c.stopped) {
            // The stop clears the gains and hands zero over; the negative gain itself is not set.
            EXPECT_EQ(p.end_phase, kEndStopped);
            continue;
        }
        EXPECT_EQ(p.gain_l, c.gain_l);
        EXPECT_EQ(p.gain_r, c.gain_r);
        EXPECT_EQ(p.gains_dirty, c.dirty ? 1 : 0);
        if (c.dirty) {
            EXPECT_EQ(p.gain_l_apply, c.apply_l);
            EXPECT_EQ(p.gain_r_apply, c.apply_r);
        }
        if (c.t > 0) {
            EXPECT_EQ(p.fade_duration, c.t);
            EXPECT_EQ(p.fade_target[0], c.l);
            EXPECT_EQ(p.fade_start[0], 1.0f);
        }
    }
}

// The data record is lent to both players by writing the pointer directly, without taking a
// reference, and the pointer is cleared again by hand before the record goes out of scope.
TEST(gsys_sound_player, stop_keeps_its_first_request_and_play_does_not_restart) {
    LivePlayer lp;
    SoundPlayer& p = lp.p;
    SoundData d = {};
    gsys_load_state_set(&d, kLoadWhole);
    p.data.obj = &d;
    gsys_player_play(&p);
    EXPECT_EQ(p.play_pending, 0) << "a playing player is left as it is";
    gsys_player_stop(&p);
    // Set by hand to stand for a stop that has already been carried out; the second stop must not
    // turn it back into kStopAsked.
    p.stop_request = kStopDone;
    gsys_player_stop(&p);
    EXPECT_EQ(p.stop_request, kStopDone) << "the first request stays";
    p.data.obj = nullptr;
    // Before the voices exist, play only marks the player.
    LivePlayer waiting(kPlayerPrepared, kLoadWhole);
    // This player is prepared but not yet playing, so the request is kept in play_pending for a
    // later step to act on.
    waiting.p.data.obj = &d;
    gsys_player_play(&waiting.p);
    EXPECT_EQ(waiting.p.play_pending, 1);
    waiting.p.data.obj = nullptr;
}

// The fade clock is moved back by seconds of ticks instead of waiting.
void age_fade(SoundPlayer& p, double seconds) { p.fade_tick -= (uint64_t)(seconds * (double)gsys_tick_frequency); }

// The update function is called directly, and the fade's progress comes from the tick clock, which
// age_fade shifts. The small tolerances cover the real time that passes between the calls.
TEST(gsys_sound_player, fades_over_their_time) {
    LivePlayer lp;
    SoundPlayer& p = lp.p;
    // From 1 to 0 in 2 seconds: after 1 second the gain is 1 + (0 - 1) x 1 / 2 = 0.5.
    gsys_sound_set_params(&p, 0, 0, 2.0f);
    age_fade(p, 1.0);
    gsys_player_update(&p);
    EXPECT_NEAR(p.gain_l, 0.5f, 0.01f) << "half way after one of two seconds";
    EXPECT_NEAR(p.gain_r, 0.5f, 0.01f);
    EXPECT_EQ(p.gain_l, p.gain_l_applied);
    // Brings the total to 2.5 of 2 seconds. Past its end the fade must land on the target exactly,
    // so the gain is compared without a tolerance.
    age_fade(p, 1.5);
    gsys_player_update(&p);
    EXPECT_EQ(p.gain_l, 0.0f);
    EXPECT_EQ(p.fade_duration, 0.0f) << "the fade has ended";
    EXPECT_EQ(p.fade_elapsed, 0.0f);

    // Towards a negative gain: stopped once the gains pass below 0.
    LivePlayer down;
    // From 1 to -1 in 2 seconds the gain falls by 1 each second: it is about 0.1 after 0.9 seconds
    // and would be -0.2 after 1.2. Crossing 0 is what triggers the stop, well before the fade time
    // is over.
    gsys_sound_set_params(&down.p, -1, -1, 2.0f);
    age_fade(down.p, 0.9);
    gsys_player_update(&down.p);
    EXPECT_EQ(down.p.stop_request, kStopNone) << "still above 0";
    age_fade(down.p, 0.3);
    gsys_player_update(&down.p);
    EXPECT_EQ(down.p.stop_request, kStopAsked);
    EXPECT_EQ(down.p.fade_duration, 0.0f);
    EXPECT_EQ(down.p.fade_current[0], 0.0f);

    // Paused: the fade does not move, and its clock is not advanced either.
    LivePlayer paused;
    gsys_sound_set_params(&paused.p, 0, 0, 2.0f);
    paused.p.paused = 1;
    age_fade(paused.p, 1.0);
    // Noted after the clock was moved back, so the check below sees whether the update itself
    // touches it.
    const uint64_t tick = paused.p.fade_tick;
    gsys_player_update(&paused.p);
    EXPECT_EQ(paused.p.fade_elapsed, 0.0f);
    EXPECT_EQ(paused.p.fade_tick, tick);
    paused.p.paused = 0;
    gsys_player_update(&paused.p);
    EXPECT_NEAR(paused.p.fade_elapsed, 1.0f, 0.01f) << "the paused time counts once it resumes";
}

// ---------------------------------------------------------------------------------------------
// 3D panning

TEST(gsys_sound_player, pan_3d_table) {
    // Every row passes v = 0.6, so the unattenuated share of one output is 0.6 / 6 = 0.1. In the
    // side row this gives 0.1 x cos(pi/3) = 0.05 for output 0 and 0.1 x cos(pi/6) = 0.0866 for
    // output 6.
    struct Case {
        const char* name;
        float lx, lz, yaw, ex, ez, near_d, far_d, v;
        float g0, g1, g2, g3, g6, g7;
    } cases[] = {
        // At the emitter: V/6 on all six, whatever the distances.
        {"at the emitter", 3, 4, 1, 3, 4, 50, 60, 0.6f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
        // At the far distance: nothing.
        {"at far", 0, 0, 0, 0, 10, 1, 10, 0.6f, 0, 0, 0, 0, 0, 0},
        // Straight ahead behind (dx 0, dz -d): theta -pi; attenuation (10 - 5) / 10 = 0.5; the rear
        // pair gets cos(pi/3), the centre nothing.
        {"behind", 0, 0, 0, 0, 6, 1, 11, 0.6f, 0, 0, 0, 0.05f, 0.025f, 0.025f},
        // To the side (dx = d, dz 0): theta pi/2, inside near: A 1; output 0 gets cos(pi/3) and
        // output 6 cos(pi/6).
        {"side", 4, 0, 0, 0, 0, 5, 10, 0.6f, 0.05f, 0, 0, 0.1f, 0.0866025f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundListener l = {c.lx, 0, c.lz, c.yaw};
        SoundEmitter e = {};
        e.listener = &l;
        e.x = c.ex;
        e.z = c.ez;
        e.near_distance = c.near_d;
        e.far_distance = c.far_d;
        float g[8] = {};
        g[4] = g[5] = 7;
        gsys_pan_3d(&e, c.v, g);
        // Outputs 4 and 5 are filled with 7 beforehand and expected unchanged: the pan writes six
        // of the eight entries and must leave these two alone.
        const float want[8] = {c.g0, c.g1, c.g2, c.g3, 7, 7, c.g6, c.g7};
        for (int i = 0; i < 8; i++) EXPECT_NEAR(g[i], want[i], 1e-6f) << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Players on the renderer

// The appended wave buffers of one voice id as "start..end", the end-of-stream ones marked.
std::vector<std::string> appends(Recorder& r, const std::string& voice) {
    std::vector<std::string> out;
    for (const std::string& d : details(r, "plt_audio_voice_append_wave_buffer")) {
        // The space after the id is part of the prefix, so that voice 1 does not also match voice
        // 12.
        if (d.rfind("voice=" + voice + " ", 0) != 0) continue;
        // Keeps only the second word of the detail, the sample range; the end-of-stream mark is
        // looked up in the full text instead.
        std::string range = d.substr(d.find(' ') + 1);
        range = range.substr(0, range.find(' '));
        if (d.find("eos=1") != std::string::npos) range += " eos";
        out.push_back(range);
    }
    return out;
}

std::string voice_id(const SoundPlayer* p, int c = 0) {
    // The id is the first 32-bit word of the memory that the voice's state address points to. Call
    // this while the player still owns its voices, so before its handle is released.
    return std::to_string(((const uint32_t*)(uintptr_t)p->voices[c].state)[0]);
}

// The loop count gives the repeats after the first pass, so 2 means that 2800..5600 is heard three
// times. The part before the region and the part behind it are appended once each.
TEST(gsys_sound_player, a_memory_sound_plays_its_loop_region_three_times_with_two_loops) {
    SysHandleB d = load("se/loop.snd");
    ASSERT_TRUE(d.obj);
    Recorder r;
    SysHandleA h = gsys_sound_play(sys(), &d, 1.0f, 1.0f, 2, 0, 0, false, false);
    ASSERT_TRUE(h.obj);
    SoundPlayer* p = h.obj;
    const std::string v = voice_id(p);
    handle_sys_a_release(&h);
    // Waiting for the free list makes sure that the tail buffer has been appended before the trace
    // is read; the recorder has to live until then.
    ASSERT_TRUE(wait_until([&] { return on_free_list(p); })) << "dropping the handle does not stop it";
    EXPECT_EQ(appends(r, v), (std::vector<std::string>{"0..2800", "2800..5600", "2800..5600", "2800..5600", "5600..9599"}));
    handle_sys_b_release(&d);
}

// A mono sound has one voice whose only channel feeds both outputs, left at 0.5 and right at 1. A
// stereo sound has one voice per channel, each sent to its own side with the crossing volume at 0.
TEST(gsys_sound_player, mix_volumes_of_mono_and_stereo_memory_sounds) {
    struct Case {
        const char* file;
        std::vector<std::string> want;   // per voice: gain channel>buffer
    } cases[] = {{"se/short.snd", {"0.5 0>0", "1 0>1"}}, {"se/stereo.snd", {"0.5 0>0", "0 0>1", "0 0>0", "1 0>1"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SysHandleB d = load(c.file);
        Recorder r;
        SysHandleA h = gsys_sound_play(sys(), &d, 0.5f, 1.0f, 0, 0, 0, false, false);
        ASSERT_TRUE(h.obj);
        SoundPlayer* p = h.obj;
        std::vector<std::string> got;
        // The calls are not filtered by voice, so another player starting meanwhile would add
        // entries. Each case therefore waits for its player to be back on the free list before the
        // next begins.
        for (const std::string& x : details(r, "plt_audio_voice_set_mix_volume")) {
            const size_t at = x.find("gain=");
            got.push_back(x.substr(at + 5));
        }
        EXPECT_EQ(got, c.want);
        handle_sys_a_release(&h);
        ASSERT_TRUE(wait_until([&] { return on_free_list(p); }));
        handle_sys_b_release(&d);
    }
}

TEST(gsys_sound_player, endless_loops_pause_resume_and_stop) {
    SysHandleB d = load("se/loop.snd");
    Recorder r;
    SysHandleA h = gsys_sound_play(sys(), &d, 1.0f, 1.0f, -1, 0, 0, false, false);
    SoundPlayer* p = h.obj;
    ASSERT_TRUE(p);
    const std::string v = voice_id(p);
    // A loop count of -1 has no end, so the test waits for eight buffers, more than the five that
    // the same file needs with two loops.
    ASSERT_TRUE(wait_until([&] { return appends(r, v).size() >= 8; })) << "the loop goes on";
    // Pausing and resuming are requests that the update thread carries out. Without the wait after
    // each one, the resume could overtake the pause and state=2 would not appear in the trace.
    gsys_player_pause_all(sys());
    ASSERT_TRUE(wait_until([&] { return __atomic_load_n(&p->paused, __ATOMIC_ACQUIRE) == 1; }));
    gsys_player_resume_all(sys());
    ASSERT_TRUE(wait_until([&] {
        return __atomic_load_n(&p->paused, __ATOMIC_ACQUIRE) == 0 &&
               __atomic_load_n(&p->resume_request, __ATOMIC_ACQUIRE) == 0;
    }));
    std::vector<std::string> states;
    for (const std::string& x : details(r, "plt_audio_set_voice_play_state"))
        if (x.rfind("voice=" + v + " ", 0) == 0) states.push_back(x.substr(x.find(' ') + 1));
    // The first two entries come from the start, state=2 from the pause and the last state=0 from
    // the resume. The list is collected before stop is called, so nothing from the stop can be in
    // it.
    EXPECT_EQ(states, (std::vector<std::string>{"state=1", "state=0", "state=2", "state=0"}));
    p->ops->stop(p);
    ASSERT_TRUE(wait_until([&] { return state_of(p) == kPlayerEnded; }));
    for (const std::string& a : appends(r, v)) EXPECT_NE(a.find("5600..9599"), 0u) << "no tail while looping";
    handle_sys_a_release(&h);
    ASSERT_TRUE(wait_until([&] { return on_free_list(p); }));
    handle_sys_b_release(&d);
}

// Reaching the end of the sound is not enough for destruction: the player returns to the free list
// only after the last outside handle is gone.
TEST(gsys_sound_player, a_finished_player_lives_while_someone_holds_it) {
    SysHandleB d = load("se/short.snd");
    SysHandleA h = gsys_sound_play(sys(), &d, 1.0f, 1.0f, 0, 0, 0, false, false);
    SoundPlayer* p = h.obj;
    ASSERT_TRUE(p);
    ASSERT_TRUE(wait_until([&] { return state_of(p) == kPlayerEnded; }));
    // 50 ms give the update thread time to run several passes, in any of which a player freed too
    // early would show.
    plt_sleep_thread(50000000);
    EXPECT_FALSE(on_free_list(p));
    EXPECT_EQ(p->refs, 2) << "the handle and its own";
    handle_sys_a_release(&h);
    ASSERT_TRUE(wait_until([&] { return on_free_list(p); }));
    handle_sys_b_release(&d);
}

// An endless sound started this way would leave the caller no handle to stop it with, so the call
// must do nothing: no voice is acquired. With a loop count of 0 the same mono sound acquires one.
TEST(gsys_sound_player, play_once_with_an_endless_loop_creates_nothing) {
    SysHandleB d = load("se/short.snd");
    Recorder r;
    gsys_sound_play_once(sys(), &d, 1, 1, -1, 0, 0, false);
    EXPECT_TRUE(details(r, "plt_audio_voice_acquire").empty());
    gsys_sound_play_once(sys(), &d, 1, 1, 0, 0, 0, false);
    EXPECT_EQ(details(r, "plt_audio_voice_acquire").size(), 1u);
    handle_sys_b_release(&d);
}

// Keeps both workers of the sound system's pool busy until release().
struct BlockedSoundWorkers {
    // The submitted jobs point to this event, so the object must outlive them; release() waits for
    // both jobs before it returns.
    PltEvent gate;
    std::vector<AppFunctionJob*> jobs;
    struct Wait {
        const AppCallableOps* ops;
        PltEvent* gate;
    };
    static uint64_t run_wait(Wait* w, void*) {
        plt_event_wait(w->gate);
        return 1;
    }
    BlockedSoundWorkers() {
        plt_event_init(&gate, false, 0);
        // Two jobs match the two worker threads of the sound pool. If the pool grows, this count
        // and the busy count below must grow with it, or a free worker would run the job that is
        // meant to wait.
        for (int i = 0; i < 2; i++) {
            AppCallable c;
            app_callable_clear(&c);
            AppCallableKind<Wait, run_wait>::store(&c, {nullptr, &gate});
            jobs.push_back(app_function_job_new(kNodePoll, &c));
            app_callable_destroy(&c);
            app_job_submit(sys()->workers, &jobs.back()->job, 0);
        }
        // Once both workers are inside the wait, a job submitted later is certain to stay queued.
        wait_until([&] { return __atomic_load_n(&sys()->workers->busy_count, __ATOMIC_ACQUIRE) == 2; });
    }
    void release() {
        plt_event_signal(&gate);
        for (AppFunctionJob* j : jobs) {
            // A job may be destroyed only after it has finished, so each one is waited for first.
            gsys_sound_job_wait(&j->job);
            j->job.ops->destroy(&j->job);
        }
        jobs.clear();
    }
};

// A player whose start job is still queued cannot be torn down, because that job will use it. The
// workers are blocked before player_create so that the job is sure to be pending.
TEST(gsys_sound_player, destruction_waits_for_the_start_job) {
    SysHandleB d = load("se/short.snd");
    BlockedSoundWorkers blocked;
    SysHandleA h = sys()->ops->player_create(sys(), &d, 0);
    SoundPlayer* p = h.obj;
    ASSERT_TRUE(p);
    ASSERT_TRUE(p->start_job);
    EXPECT_EQ(app_job_status(&p->start_job->job), 0u);
    // The last references go; the destroy job runs again and again while the start job waits.
    SysHandleA self = p->self;
    // The player holds a reference to itself. It is moved out and the field cleared before the
    // release, so the same reference cannot be dropped a second time through the field.
    p->self.obj = nullptr;
    handle_sys_a_release(&self);
    handle_sys_a_release(&h);
    // 50 ms are enough for several destroy attempts, and each of them has to leave the player and
    // its data as they are.
    plt_sleep_thread(50000000);
    EXPECT_FALSE(on_free_list(p));
    EXPECT_NE(p->data.obj, nullptr) << "not torn down";
    blocked.release();
    ASSERT_TRUE(wait_until([&] { return on_free_list(p); }));
    EXPECT_EQ(p->start_job, nullptr);
    EXPECT_EQ(p->data.obj, nullptr);
    EXPECT_EQ(p->state, kPlayerFree);
    handle_sys_b_release(&d);
}

// ---------------------------------------------------------------------------------------------
// Streamed players

TEST(gsys_sound_stream, a_loop_through_four_wave_buffers) {
    // The file has 24000 samples, 25 blocks of 960, and loops from 4800 to 19200.
    SysHandleB d = load("bgm/stream_loop.snd");
    ASSERT_TRUE(d.obj);
    EXPECT_EQ(gsys_load_state(d.obj), kLoadHead);
    Recorder r;
    SysHandleA h = gsys_sound_play(sys(), &d, 1, 1, 1, 0, 0, true, false);
    SoundPlayer* p = h.obj;
    ASSERT_TRUE(p);
    // Read under the mutex since the sound system's threads are already working on the player.
    EXPECT_EQ(locked([&] { return p->status; }), kStatusStream);
    const std::string v = voice_id(p);
    handle_sys_a_release(&h);
    ASSERT_TRUE(wait_until([&] { return on_free_list(p); }));
    // Four buffers of silence, then the 20 blocks up to the loop end at 19200, then the blocks
    // from the loop block (4800 / 960 = 5) to the end once more, the last one ending the stream.
    std::vector<std::string> want(4, "0..960");
    for (int b = 0; b < 20; b++) want.push_back("0..960");
    // One repeat adds blocks 5 to 19, so 4 + 20 + 15 = 39 buffers are expected. Blocks 20 to 24
    // lie behind the loop end and do not appear: after the last repeat the stream ends at the loop
    // end and plays no tail.
    for (int b = 5; b < 20; b++) want.push_back(b == 19 ? "0..960 eos" : "0..960");
    EXPECT_EQ(appends(r, v), want);
    handle_sys_b_release(&d);
}

// Starting at a time that is no multiple of a block shows that decoding begins at the block's
// start while the frames before the start sample are left out of its wave buffer.
TEST(gsys_sound_stream, a_start_inside_a_block_and_the_end_sample) {
    SysHandleB d = load("bgm/stream.snd");
    Recorder r;
    // 500 ms at 48000 Hz: sample 24000, in block 25 at frame 0; 510 ms: 24480, 480 frames in.
    SysHandleA h = gsys_sound_play(sys(), &d, 1, 1, 0, 0, 510, true, false);
    SoundPlayer* p = h.obj;
    ASSERT_TRUE(p);
    // 510 ms x 48 samples per ms = 24480, which is 25 x 960 + 480.
    EXPECT_EQ(p->start_sample, 24480u);
    const std::string v = voice_id(p);
    handle_sys_a_release(&h);
    ASSERT_TRUE(wait_until([&] { return on_free_list(p); }));
    std::vector<std::string> want(4, "0..960");
    want.push_back("480..960");
    // 48000 samples make 50 blocks, so 26 to 49 follow the shortened one and the trace holds 4 + 1
    // + 24 = 29 buffers, with the end mark on block 49 alone.
    for (int b = 26; b < 50; b++) want.push_back(b == 49 ? "0..960 eos" : "0..960");
    EXPECT_EQ(appends(r, v), want);
    handle_sys_b_release(&d);
}

}  // namespace
