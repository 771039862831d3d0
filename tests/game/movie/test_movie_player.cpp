// The movie player on the runtime's movie decoders: the fixture movie (VP9, encoded by the build
// with libvpx) opened from the RomFS, played to its end with every picture copied into the frame
// slots in order (compared with the pictures it was encoded from) and wrapped in textures, then
// stopped by the draw; a sound track through the audio output; looping; the open failures; and the
// platform pieces the player stands on (multi-waits, message queues, the WebM extractor).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/foundation/heaps.h"
#include "game/gfx/gfx_memory.h"
#include "game/gfx/gfx_textures.h"
#include "game/movie/movie_player.h"
#include "game/textures/gtex_texture.h"
#include "runtime/audio/movie.h"
#include "runtime/audio/movie_probe.h"
#include "tests/game/movie/movie_env.h"
#include "tests/game/services/gsys_env.h"
#include "tools/movie_fixture/pattern.h"

using namespace movie_test;

namespace {

// A luma plane is 128 * 72 = 9216 bytes, and the interleaved chroma plane is 64 * 36 * 2 = 4608.
// The checks below count on one luma and one chroma texture for each of the 60 pictures.
constexpr int kW = 128, kH = 72, kFrames = 60;

// The fixture's frames as the runtime's own WebM index finds them.
struct FixtureFrames {
    // The index holds offsets into these bytes, so the file must stay unchanged for as long as the
    // index is used.
    std::string file = fixture_movie();
    Track t = {};
    FixtureFrames() { demux((const uint8_t*)file.data(), file.size(), &t); }
    // The index owns a malloc'd frame array. A copy of the struct would free it twice, so hand out
    // references, as fixture() does.
    ~FixtureFrames() { free(t.f); }
    std::string frame(int i) const { return file.substr(t.f[i].off, t.f[i].size); }
};

// Built on the first call, because files() already needs it through with_sound() while the globals
// are being initialised. Later calls reuse the same index.
const FixtureFrames& fixture() {
    static const FixtureFrames f;
    return f;
}

// The fixture's pictures with a sound track of the given rate and channels beside them.
std::string with_sound(float rate, int channels) {
    // Each picture is followed by a 64-byte sound sample with the same time, filled with the
    // picture's index. Frame times are in microseconds and block times in milliseconds, hence the
    // division by 1000: a frame at 40000 gets block time 40. A block time is a signed 16-bit
    // value, so a movie built like this must stay under 32.768 s.
    const FixtureFrames& f = fixture();
    std::string blocks;
    for (int i = 0; i < f.t.n; i++)
        blocks += simple_block(1, (int16_t)(f.t.f[i].pts / 1000), f.frame(i)) +
                  simple_block(2, (int16_t)(f.t.f[i].pts / 1000), std::string(64, (char)i));
    // The file numbers its tracks 1 and 2, and the block numbers above must match them. The player
    // reports them as indices 0 and 1.
    return webm(video_track(1, "V_VP9", kW, kH) + audio_track(2, "A_VORBIS", rate, channels), blocks);
}

// The paths are relative to the RomFS root, so "movie/short.webm" is opened as
// "rom:/movie/short.webm" once mount_rom() has run.
std::vector<RomfsBuildFile> files() {
    return {
        {"movie/short.webm", fixture_movie()},
        {"movie/sound.webm", with_sound(48000, 2)},
        {"movie/mono.webm", with_sound(48000, 1)},
        {"movie/44k.webm", with_sound(44100, 2)},
        {"movie/huge.webm", webm(video_track(1, "V_VP9", 4096, 2048), simple_block(1, 0, "x"))},
        {"movie/junk.webm", std::string(100, '\x01')},
    };
}

// Registered by a global's initialiser so that the environment exists before the tests are run.
// GoogleTest takes ownership of it, so it must not be deleted here.
[[maybe_unused]] const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new gsys_test::GsysEnv(files(), true));

// ---------------------------------------------------------------------------------------------
// A texture system whose class records each texture's description and puts a released texture
// back on the free list; graphics memory for the frame slots.

struct Made {
    // Tells which object was used, but an object can be released and used again, so two entries
    // may hold the same pointer.
    EngineTexture* texture;
    TextureDesc desc;
    std::vector<uint8_t> texels;   // the plane's bytes when the texture was made
};
// Filled in the order the player makes textures, luma and then chroma for each picture, so picture
// i is at 2 * i and 2 * i + 1.
std::vector<Made> g_made;
TextureSystem g_sys;
// Six textures are in use once the three slots are filled, so 16 objects leave room for
// replacements to be made before the old ones go back.
EngineTexture g_objects[16];

// Stands in for the real texture set-up. A luma texel is one byte; the other format counts two,
// one U and one V.
void record_init(EngineTexture* t, const TextureDesc* d, uint32_t, bool) {
    const size_t n = d->format == (int32_t)kMovieLumaFormat ? (size_t)d->width * d->height
                                                             : (size_t)d->width * d->height * 2;
    const uint8_t* p = (const uint8_t*)d->pixels;
    // The bytes are copied now, because the plane is written again three pictures later and the
    // description keeps just a pointer to it.
    g_made.push_back({t, *d, std::vector<uint8_t>(p, p + n)});
}
// Moves a texture from the list it is on to the front of the free list. Its old neighbours are
// joined first, since the steps after that overwrite the links they are found by.
void back_to_free_list(EngineTexture* t) {
    plt_mutex_lock(&g_sys.lock);
    t->prev->next = t->next;
    t->next->prev = t->prev;
    // The list head is treated as a node of the ring, which works only while its links lie at the
    // same offsets as those of EngineTexture.
    auto* head = (EngineTexture*)&g_sys.free_head;
    t->next = head->next;
    t->prev = head;
    head->next->prev = t;
    head->next = t;
    plt_mutex_unlock(&g_sys.lock);
}
// The table is read by position, so the two functions must stay at entries 4 and 6. The rest are
// null, and a call through one of them would crash the test.
const void* const kClass[8] = {nullptr, nullptr, nullptr, nullptr, (const void*)record_init, nullptr,
                               (const void*)back_to_free_list, nullptr};

// Builds the state every test starts from: an empty in-use ring whose head points at itself, and a
// free ring of all 16 objects. Whatever an earlier test left in either list is dropped.
void textures_init() {
    g_sys = {};
    auto* free_head = (EngineTexture*)&g_sys.free_head;
    auto* used_head = (EngineTexture*)&g_sys.in_use_head;
    g_sys.in_use_head.next = g_sys.in_use_head.prev = used_head;
    EngineTexture* prev = free_head;
    for (EngineTexture& e : g_objects) {
        e = {};
        e.ops = kClass;
        e.destroy_now = 1;
        e.prev = prev;
        prev->next = &e;
        prev = &e;
    }
    // Closes the ring in both directions. Without it a walk from the last object would end in null
    // instead of at the head.
    prev->next = free_head;
    g_sys.free_head.prev = prev;
    g_sys.textures = g_objects;
    // The assignment at the top cleared the lock together with the lists, so it is set up again
    // before the system is published through the global.
    plt_mutex_init(&g_sys.lock, true, 0);
    gdev_textures = &g_sys;
}

GfxMemoryManager g_memory;

// The two names "luma" and "chroma" come back in the texture descriptions, where the playback test
// checks them.
const MovieData kTestData = {"movie quad", {nullptr, 0}, {nullptr, 0}, "luma", "chroma", "reader", "pump", 1 << 20};

// Counts by walking the ring until it is back at the head. It takes no lock, so call it while
// nothing makes or releases textures.
size_t in_use_textures() {
    size_t n = 0;
    for (const EngineTexture* e = g_sys.in_use_head.next; e != (const EngineTexture*)&g_sys.in_use_head; e = e->next)
        n++;
    return n;
}

// Every test gets its own player and fresh texture lists, while the mounted RomFS and the graphics
// memory pool are shared by the whole suite.
class movie_player : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The static's initialiser runs once in a process, so a repeated run of the suite neither
        // mounts "rom" again nor sets up the pool over one in use.
        static bool once = [] {
            mount_rom();
            void* block = gmem_alloc(4 << 20);
            // The fixture movie needs 3 * (9216 + 4608) = 41472 bytes of planes before alignment,
            // well within these 4 MiB.
            gdev_range_init(&g_memory.range_a, (uint64_t)(uintptr_t)block, 4 << 20, "test pool A");
            return true;
        }();
        (void)once;
    }
    void SetUp() override {
        // The pace is state outside the fixture, so TearDown sets it back to 1 for whatever runs
        // next.
        movie_set_pace(0);
        textures_init();
        g_made.clear();
        gdev_memory = &g_memory;
        // The data, the textures and the memory are in place before the player is constructed.
        // TearDown goes the other way and removes the data after the player is destroyed.
        gsys_movie_data_install(&kTestData);
        engine_test::on_guest([&] {
            p = (MoviePlayer*)gmem_alloc(sizeof(MoviePlayer));
            gsys_movie_player_construct(p);
        });
    }
    // Runs after a failed assertion too, so a movie that is still playing is ended by destroy. The
    // two counts below then show whether anything leaked.
    void TearDown() override {
        if (!p) return;
        engine_test::on_guest([&] {
            p->ops->destroy(p);
            gsys_movie_data_install(nullptr);
        });
        EXPECT_EQ(in_use_textures(), 0u) << "every texture released";
        EXPECT_EQ(g_memory.range_a.heap.count, 0u) << "every frame plane returned";
        movie_set_pace(1);
    }
    // One frame of the game: the present's decoder step, then the player's update and draw.
    void frame() {
        // The decoder step comes first, so a picture it finishes can be taken by the update of the
        // same frame.
        movie_tick(kern_cpu());
        p->ops->update(p);
        // The draw can end the movie, so is_playing may turn false here and has to be asked again
        // after each frame.
        p->ops->draw(p);
    }
    // Frames until the player stops (or frames_max of them); the frames run.
    int play(int frames_max) {
        // The limit keeps a movie that never ends from hanging the run: 20000 frames sleep for at
        // least 20 s, and then the caller's check of is_playing fails.
        int n = 0;
        while (p->ops->is_playing(p) && n < frames_max) {
            frame();
            n++;
            // Gives the player's reader and pump threads time to run between frames.
            plat_sleep_ms(1);
        }
        return n;
    }
    // The luma textures made, in order.
    static std::vector<const Made*> luma_made() {
        // The pointers lead into g_made and go stale when another texture is recorded. Use them
        // after playback has finished, or take just the count.
        std::vector<const Made*> v;
        for (const Made& m : g_made)
            if (m.desc.format == (int32_t)kMovieLumaFormat) v.push_back(&m);
        return v;
    }
    MoviePlayer* p = nullptr;
};

// The wanted picture is generated again from its number, so no reference images are stored. The
// coding loses detail, so callers ask for a minimum ratio and not for equal bytes.
double luma_psnr(const Made& m, int picture) {
    const Picture want = fixture_picture(kW, kH, picture);
    return fixture_psnr(m.texels.data(), want.y.data(), want.y.size());
}

TEST_F(movie_player, plays_the_fixture_movie_to_the_end_with_its_pictures_in_order) {
    engine_test::on_guest([&] {
        p->ops->open(p, "rom:/movie/short.webm", 0);
        // An assertion that fails in here leaves the lambda and not the test, so the code after
        // on_guest still runs.
        ASSERT_TRUE(p->ops->is_playing(p));
        EXPECT_EQ(p->has_video, 1);
        EXPECT_EQ(p->has_audio, 0);
        EXPECT_EQ(p->video_decoder_type, 3);
        EXPECT_EQ(p->audio_decoder, nullptr);
        EXPECT_EQ(p->width, kW);
        EXPECT_EQ(p->height, kH);
        EXPECT_EQ(p->luma_size, kW * kH);
        // Both threads run as soon as open returns, before the first frame.
        EXPECT_EQ(p->reader_running, 1);
        EXPECT_EQ(p->pump_running, 1);
        for (int s = 0; s < kMovieSlots; s++) {
            ASSERT_NE(p->luma_planes[s], nullptr);
            EXPECT_EQ((uintptr_t)p->luma_planes[s] % 32, 0u);
            EXPECT_EQ((uintptr_t)p->chroma_planes[s] % 32, 0u);
        }
        // Three slots, each with one luma and one chroma plane.
        EXPECT_EQ(g_memory.range_a.heap.count, 6u);

        // No stop is called here: the teardown checked below comes from the draw that finds the
        // streams ended.
        play(20000);
        EXPECT_FALSE(p->ops->is_playing(p)) << "the draw stops the movie once both streams ended";
        EXPECT_EQ(p->reader_running, 0);
        EXPECT_EQ(p->pump_running, 0);
        EXPECT_EQ(p->video_decoder, nullptr);
        EXPECT_EQ(p->extractor, nullptr);
    });
    const std::vector<const Made*> luma = luma_made();
    // Both counts must hold before the loop indexes g_made up to 2 * 59 + 1 = 119.
    ASSERT_EQ(luma.size(), (size_t)kFrames);
    ASSERT_EQ(g_made.size(), 2u * kFrames);
    for (int i = 0; i < kFrames; i++) {
        SCOPED_TRACE(i);
        const Made& y = g_made[2 * i];
        const Made& c = g_made[2 * i + 1];
        EXPECT_EQ(y.desc.format, (int32_t)kMovieLumaFormat);
        EXPECT_EQ(c.desc.format, (int32_t)kMovieChromaFormat);
        EXPECT_EQ(y.desc.width, (uint32_t)kW);
        EXPECT_EQ(y.desc.height, (uint32_t)kH);
        // Chroma has half the width and half the height, 64 by 36 for this movie.
        EXPECT_EQ(c.desc.width, (uint32_t)kW / 2);
        EXPECT_EQ(c.desc.height, (uint32_t)kH / 2);
        EXPECT_STREQ(y.desc.name, "luma");
        EXPECT_STREQ(c.desc.name, "chroma");
        // Picture i is the encoded frame i (and not its neighbour).
        const double here = luma_psnr(y, i);
        // For 8-bit samples 30 dB is a mean squared error of about 65, which leaves room for
        // coding loss but not for a wrong picture.
        EXPECT_GT(here, 30.0);
        // The last picture has no successor to be compared with.
        if (i + 1 < kFrames) {
            EXPECT_GT(here, luma_psnr(y, i + 1));
        }
        // The chroma texture holds the interleaved U and V of the same picture.
        const Picture want = fixture_picture(kW, kH, i);
        std::vector<uint8_t> u, v;
        // Even bytes are U and odd bytes are V. They are split so that each can be compared with
        // its own plane of the source picture.
        for (size_t k = 0; k < want.u.size(); k++) {
            u.push_back(c.texels[2 * k]);
            v.push_back(c.texels[2 * k + 1]);
        }
        EXPECT_GT(fixture_psnr(u.data(), want.u.data(), u.size()), 30.0);
        EXPECT_GT(fixture_psnr(v.data(), want.v.data(), v.size()), 30.0);
    }
}

TEST_F(movie_player, frame_slots_rotate_three_ways) {
    engine_test::on_guest([&] {
        p->ops->open(p, "rom:/movie/short.webm", 0);
        // The addresses are kept because stop clears the player's own pointers.
        uint8_t* planes[3] = {p->luma_planes[0], p->luma_planes[1], p->luma_planes[2]};
        // Update only: picture k goes into plane k mod 3 and is shown as slot (k + 1) mod 3.
        for (int k = 0; k < 5; k++) {
            const size_t before = g_made.size();
            // Updates until a picture arrives, as the decoder may need several rounds for one. The
            // sleep is skipped once it has come.
            for (int spin = 0; spin < 20000 && g_made.size() == before; spin++) {
                movie_tick(kern_cpu());
                p->ops->update(p);
                if (g_made.size() == before) plat_sleep_ms(1);
            }
            ASSERT_EQ(g_made.size(), before + 2) << k;
            // For k = 4 the picture comes from plane 1 and is shown as slot 2, which is also the
            // next slot to be written.
            EXPECT_EQ(g_made[before].desc.pixels, planes[k % 3]) << k;
            EXPECT_EQ(p->shown_slot, (k + 1) % 3) << k;
            EXPECT_EQ(p->write_slot, (k + 1) % 3) << k;
            EXPECT_EQ((void*)p->luma_textures[(k + 1) % 3], (void*)g_made[before].texture) << k;
            EXPECT_EQ((void*)p->chroma_textures[(k + 1) % 3], (void*)g_made[before + 1].texture) << k;
        }
        // Five pictures made ten textures. The fourth and fifth replaced the pairs in slots 1 and
        // 2, so four textures are back on the free list.
        EXPECT_EQ(in_use_textures(), 6u) << "three slots of two textures; the replaced ones went back";
        p->ops->stop(p);
        EXPECT_FALSE(p->ops->is_playing(p));
        EXPECT_EQ(p->luma_planes[0], nullptr);
        // A new open after the stop prepares everything again and plays from the start.
        g_made.clear();
        p->ops->open(p, "rom:/movie/short.webm", 0);
        play(20000);
        EXPECT_FALSE(p->ops->is_playing(p));
    });
    // The list was cleared before the second open, so an exact 60 also shows that no picture of
    // the stopped run arrived late.
    EXPECT_EQ(luma_made().size(), (size_t)kFrames);
}

TEST_F(movie_player, loops_back_to_the_first_picture) {
    engine_test::on_guest([&] {
        p->ops->open(p, "rom:/movie/short.webm", 1);
        EXPECT_EQ(p->loop, 1);
        // Runs ten pictures past the end, enough to see the order after the jump back. The limit
        // on rounds ends the loop if no more pictures come.
        for (int spin = 0; spin < 40000 && luma_made().size() < (size_t)kFrames + 10; spin++) {
            frame();
            plat_sleep_ms(1);
        }
        EXPECT_TRUE(p->ops->is_playing(p)) << "a looping movie does not end by itself";
        p->ops->stop(p);
        EXPECT_EQ(p->reader_running, 0);
        EXPECT_EQ(p->pump_running, 0);
    });
    const std::vector<const Made*> luma = luma_made();
    ASSERT_GE(luma.size(), (size_t)kFrames + 10);
    // The picture number wraps with the loop: entry 60 must match picture 0, and entry 69 picture
    // 9.
    for (int i = 0; i < kFrames + 10; i++) EXPECT_GT(luma_psnr(*luma[i], i % kFrames), 30.0) << i;
}

TEST_F(movie_player, a_sound_track_is_decoded_beside_the_pictures) {
    engine_test::on_guest([&] {
        p->ops->open(p, "rom:/movie/sound.webm", 0);
        EXPECT_EQ(p->has_audio, 1);
        EXPECT_EQ(p->audio_decoder_type, 5);
        // An index from 0, so the file's track number 2 is index 1 here.
        EXPECT_EQ(p->audio_track, 1u);
        EXPECT_EQ(p->video_track, 0u);
        ASSERT_NE(p->audio_out, nullptr);
        EXPECT_TRUE(p->audio_out->open);
        EXPECT_TRUE(p->audio_out->started);
        play(20000);
        EXPECT_FALSE(p->ops->is_playing(p)) << "both streams ended";
        EXPECT_EQ(p->audio_out, nullptr);
        EXPECT_EQ(p->audio_decoder, nullptr);
    });
    // The full count shows that decoding the sound beside them cost no picture.
    EXPECT_EQ(luma_made().size(), (size_t)kFrames);
}

// The sound step on records queued by hand (no audio decoder: the staging buffer, made smaller
// here, is the decoded sound): the records wait while the output holds every buffer, and once the
// output hands a buffer back it takes as many records as fit, eight of 4 KiB to the 32-KiB buffer.
TEST_F(movie_player, sound_waits_for_a_played_buffer_and_fills_it_with_every_record_that_fits) {
    engine_test::on_guest([&] {
        p->ops->open(p, "rom:/movie/short.webm", 0);
        ASSERT_EQ(p->audio_decoder, nullptr);
        ASSERT_TRUE(p->audio_out && p->audio_out->open);
        // The three buffers of silence (256 frames each) are played and handed back.
        PltAudioOutBuffer* held[3] = {};
        // The index moves on only when a buffer has come back; otherwise the same entry is tried
        // again after a sleep. If the tries run out, an entry stays null and the next check fails.
        for (int i = 0, spin = 0; i < 3 && spin < 5000; spin++)
            if ((held[i] = plt_audio_out_get_released(p->audio_out))) i++;
            else plat_sleep_ms(1);
        for (PltAudioOutBuffer* b : held) ASSERT_NE(b, nullptr);
        EXPECT_GE(plt_audio_out_played_samples(p->audio_out), 3u * 256);
        // The test now holds all three buffers, so the player's update can find none to fill until
        // one is appended again.
        EXPECT_EQ(plt_audio_out_get_released(p->audio_out), nullptr);

        // Makes each queued record 4096 bytes, so 32768 / 4096 = 8 records fill one buffer.
        p->audio_staging_capacity = 4096;
        // Neighbouring bytes differ and the pattern repeats every 256 bytes: byte 1000 is 7001 mod
        // 256 = 89.
        for (uint32_t i = 0; i < 4096; i++) p->audio_staging[i] = (uint8_t)(i * 7 + 1);
        // Two records more than one buffer takes, so the first fill must leave some waiting.
        for (int k = 0; k < 10; k++) gsys_movie_queue_audio_output(p, k, 0, 0);
        gsys_movie_update(p);
        EXPECT_EQ(p->audio_output.end - p->audio_output.begin, 10) << "no buffer free: the records wait";

        // One buffer back (an empty one plays at once): eight records fill it.
        plt_audio_out_buffer_set(held[1], plt_audio_out_buffer_data(held[1]), kMovieAudioStaging, 0);
        plt_audio_out_append(p->audio_out, held[1]);
        // Read after the empty buffer went in, which adds no frames, so later growth comes from
        // the filled one.
        const uint64_t before = plt_audio_out_played_samples(p->audio_out);
        // The output hands an appended buffer back from its own thread: update until the records move.
        const auto queued = [&] { return p->audio_output.end - p->audio_output.begin; };
        // Returns as soon as the queue's length changes, or after 5000 tries, in which case the
        // caller's check of the length fails.
        const auto update_until_taken = [&] {
            const auto was = queued();
            for (int spin = 0; spin < 5000 && queued() == was; spin++) {
                gsys_movie_update(p);
                if (queued() == was) plat_sleep_ms(1);
            }
        };
        update_until_taken();
        EXPECT_EQ(p->audio_output.end - p->audio_output.begin, 2) << "eight went out";
        EXPECT_EQ(held[1]->size, (uint64_t)kMovieAudioStaging);
        const uint8_t* data = (const uint8_t*)plt_audio_out_buffer_data(held[1]);
        // Samples 33 bytes spread over all eight records. The index is taken modulo 4096 because
        // each record is a copy of the same staging bytes.
        for (uint32_t i = 0; i < kMovieAudioStaging; i += 997) ASSERT_EQ(data[i], (uint8_t)((i % 4096) * 7 + 1)) << i;

        // It is played at 48000 frames a second (8192 frames of 4 bytes), then takes the last two.
        PltAudioOutBuffer* back = nullptr;
        // 8192 frames at 48000 a second take about 171 ms, so the buffer is waited for and not
        // expected at once.
        for (int spin = 0; spin < 5000 && !back; spin++)
            if (!(back = plt_audio_out_get_released(p->audio_out))) plat_sleep_ms(1);
        ASSERT_EQ(back, held[1]);
        EXPECT_GE(plt_audio_out_played_samples(p->audio_out), before + kMovieAudioStaging / 4);
        // The test took the buffer from the output, so the player cannot see it. Emptying and
        // appending it again makes it come back to the player.
        plt_audio_out_buffer_set(back, plt_audio_out_buffer_data(back), kMovieAudioStaging, 0);
        plt_audio_out_append(p->audio_out, back);
        update_until_taken();
        EXPECT_EQ(p->audio_output.end - p->audio_output.begin, 0);
        // Two records go out as 8192 bytes: a buffer is sent partly filled and does not wait for
        // eight records.
        EXPECT_EQ(back->size, 2u * 4096);
        p->ops->stop(p);
    });
}

TEST_F(movie_player, open_failures) {
    struct Case {
        const char* path;
        bool video, audio;
    } cases[] = {
        {"rom:/movie/mono.webm", true, false},    // only 2 channels are played
        {"rom:/movie/44k.webm", true, false},     // only 48 kHz is played
        {"rom:/movie/huge.webm", false, false},   // larger than the staging buffer
        {"rom:/movie/junk.webm", false, false},
        {"rom:/movie/missing.webm", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        engine_test::on_guest([&] {
            // One player opens all five files in turn, so each failure must also leave it fit for
            // the next open.
            p->ops->open(p, c.path, 0);
            EXPECT_EQ(p->video_decoder != nullptr, c.video);
            EXPECT_EQ(p->has_video, c.video);
            EXPECT_EQ(p->audio_decoder, nullptr);
            EXPECT_EQ(p->has_audio, 0);
            EXPECT_EQ(p->audio_decoder_type, 0);
            if (c.video) {
                EXPECT_TRUE(p->ops->is_playing(p));
                // A refused sound track must not count as a stream still to end, or the movie
                // would play on for ever.
                play(20000);
                EXPECT_FALSE(p->ops->is_playing(p)) << "the pictures alone end the movie";
            } else {
                // A movie with no stream that opened has ended before open returns: nothing runs
                // and nothing is held.
                EXPECT_FALSE(p->ops->is_playing(p)) << "no stream: ended at once";
                EXPECT_EQ(p->reader_running + p->pump_running, 0);
                EXPECT_EQ(p->extractor, nullptr);
                EXPECT_EQ(p->audio_out, nullptr);
                EXPECT_EQ(g_memory.range_a.heap.count, 0u) << "no frame plane taken";
                // A frame on a player that has already ended must not start it again.
                frame();
                EXPECT_FALSE(p->ops->is_playing(p));
            }
        });
    }
}

TEST_F(movie_player, stop_during_playback_ends_both_threads) {
    engine_test::on_guest([&] {
        p->ops->open(p, "rom:/movie/sound.webm", 0);
        // Waits for five of the 60 pictures, so the stop falls in the middle of the movie with
        // both threads at work.
        for (int spin = 0; spin < 20000 && luma_made().size() < 5; spin++) {
            frame();
            plat_sleep_ms(1);
        }
        ASSERT_TRUE(p->ops->is_playing(p));
        char obj[32];
        // The log lines carry the player's address, so the counts below cover this player's lines
        // alone.
        snprintf(obj, sizeof obj, "obj=%llx", (unsigned long long)(uintptr_t)p);
        const std::string log = capture_stderr([&] { p->ops->stop(p); });
        EXPECT_EQ(count_of(log, std::string("movie: stop signal ") + obj), 1) << log;
        EXPECT_EQ(count_of(log, std::string("movie: pump exit ") + obj), 1) << log;
        EXPECT_LT(log.find("movie: pump exit"), log.find("movie: D2")) << "the threads end before the decoders go";
        EXPECT_EQ(p->reader_running + p->pump_running, 0);
        EXPECT_EQ(p->reader_thread, nullptr);
        EXPECT_EQ(p->pump_thread, nullptr);
        EXPECT_EQ(p->audio_decoder, nullptr);
        // Equal ends mean an empty queue: records not yet shown or played are dropped by the stop.
        EXPECT_EQ(p->video_output.end, p->video_output.begin);
        EXPECT_EQ(p->audio_output.end, p->audio_output.begin);
        EXPECT_EQ(p->audio_ended + p->video_ended, 0);
    });
    const size_t made = g_made.size();
    engine_test::on_guest([&] {
        for (int i = 0; i < 5; i++) frame();
    });
    EXPECT_EQ(g_made.size(), made) << "nothing is shown after the stop";
}

TEST_F(movie_player, open_while_playing_and_update_while_idle_change_nothing) {
    engine_test::on_guest([&] {
        p->ops->update(p);   // no movie
        p->ops->draw(p);
        EXPECT_TRUE(g_made.empty());
        p->ops->open(p, "rom:/movie/short.webm", 0);
        PltMovieExtractor* x = p->extractor;
        // The second open asks for another file and for looping, so a change to the extractor, the
        // loop flag or the sound would show that it took effect.
        p->ops->open(p, "rom:/movie/sound.webm", 1);
        EXPECT_EQ(p->extractor, x);
        EXPECT_EQ(p->loop, 0);
        EXPECT_EQ(p->has_audio, 0);
        p->ops->stop(p);
        p->ops->stop(p);   // a second stop finds nothing to tear down
        EXPECT_FALSE(p->ops->is_playing(p));
    });
}

// ---------------------------------------------------------------------------------------------
// The platform pieces

TEST(movie_player_platform, multi_wait_takes_holders_in_link_order) {
    engine_test::on_guest([] {
        PltOsEvent a, b, c;
        plt_os_event_init(&a, false, 0);
        plt_os_event_init(&b, false, 0);
        // The last argument tells the kinds apart: a and b keep their signal until they are
        // cleared, while a wait that returns c uses its signal up.
        plt_os_event_init(&c, false, 1);
        PltOsWaitHolder ha, hb, hc;
        plt_os_wait_holder_init(&ha, &a);
        plt_os_wait_holder_init(&hb, &b);
        plt_os_wait_holder_init(&hc, &c);
        PltOsMultiWait m;
        plt_os_multi_wait_init(&m);
        plt_os_wait_holder_link(&m, &ha);
        plt_os_wait_holder_link(&m, &hb);
        plt_os_wait_holder_link(&m, &hc);
        // Signalled in the opposite order to the links, so the result shows which of the two
        // orders decides.
        plt_os_event_signal(&c);
        plt_os_event_signal(&b);
        EXPECT_EQ(plt_os_wait_any(&m), &hb) << "b is linked before c";
        EXPECT_EQ(plt_os_wait_any(&m), &hb) << "a manual event stays signalled";
        // While b stays signalled it hides c, which is linked after it.
        plt_os_event_clear(&b);
        EXPECT_EQ(plt_os_wait_any(&m), &hc);
        EXPECT_EQ(c.signaled, 0u) << "an automatic event is taken by the wait";
        // A signal from another thread wakes the waiter.
        AppThread t;
        app_callable_clear(&t.callable);
        app_thread_start_fn(
            &t, [](void* e) { plt_os_event_signal((PltOsEvent*)e); }, &a, 0x10000, kAppThreadStartNow, "signaller");
        // Works whether the signal comes before or during the wait, since a keeps its signal.
        EXPECT_EQ(plt_os_wait_any(&m), &ha);
        app_thread_join(&t);
        app_thread_destroy(&t);
        // The holders and events live on this stack frame, so they are taken off the list before
        // the multi-wait is finalised.
        for (PltOsWaitHolder* h : {&ha, &hb, &hc}) plt_os_wait_holder_unlink(h);
        EXPECT_EQ(a.owner, nullptr);
        plt_os_multi_wait_finalize(&m);
    });
}

TEST(movie_player_platform, message_queue_is_first_in_first_out_and_waits_when_full) {
    engine_test::on_guest([] {
        // The queue works in the caller's array, which must outlive it.
        uint64_t storage[4];
        PltOsMessageQueue q;
        plt_os_message_queue_init(&q, storage, 4);
        // Fills all four places before the sender starts, so 9 comes last whichever thread runs
        // first.
        for (uint64_t m : {5, 6, 7, 8}) plt_os_message_send(&q, m);
        // A fifth message waits for a receive on another thread.
        AppThread t;
        app_callable_clear(&t.callable);
        app_thread_start_fn(
            &t, [](void* q) { plt_os_message_send((PltOsMessageQueue*)q, 9); }, &q, 0x10000, kAppThreadStartNow,
            "sender");
        std::vector<uint64_t> got;
        for (int i = 0; i < 5; i++) {
            uint64_t m = 0;
            // The first receive frees a place and lets the waiting sender go on.
            plt_os_message_receive(&m, &q);
            got.push_back(m);
        }
        app_thread_join(&t);
        app_thread_destroy(&t);
        EXPECT_EQ(got, (std::vector<uint64_t>{5, 6, 7, 8, 9}));
        plt_os_message_queue_finalize(&q);
    });
}

TEST(movie_player_platform, the_library_allocator_hands_out_aligned_blocks_of_its_memory) {
    // The block is aligned to 256 itself, so the offsets worked out below are the same in every
    // run.
    alignas(256) static uint8_t block[4096];
    PltMemAllocator a;
    plt_mem_allocator_construct(&a);
    EXPECT_FALSE(plt_mem_allocator_is_initialized(&a));
    EXPECT_EQ(plt_mem_allocator_allocate(&a, 16, 16), nullptr);
    plt_mem_allocator_initialize(&a, block, sizeof block);
    EXPECT_TRUE(plt_mem_allocator_is_initialized(&a));
    // Each block is preceded by a 16-byte header: the first 16-aligned block starts at 16.
    uint8_t* x = (uint8_t*)plt_mem_allocator_allocate(&a, 100, 16);
    EXPECT_EQ(x, block + 16);
    uint8_t* y = (uint8_t*)plt_mem_allocator_allocate(&a, 8, 256);
    // The first block ends at 116, and with a header the next could start at 132. The next
    // multiple of 256 is 256, with the header at 240 to 255.
    EXPECT_EQ(y, block + 256);
    EXPECT_EQ(plt_mem_allocator_allocate(&a, 8, 24), nullptr) << "an alignment that is no power of two";
    EXPECT_EQ(plt_mem_allocator_allocate(&a, 4096, 16), nullptr) << "more than is left";
    memset(x, 0x5a, 100);
    uint8_t* z = (uint8_t*)plt_mem_allocator_reallocate(&a, x, 200);
    ASSERT_NE(z, nullptr);
    // y ends at 264, its follower's header takes that to 280, and rounding up to 16 gives 288,
    // which is 32 past y.
    EXPECT_EQ(z, block + 256 + 8 + 8 + 16) << "after y's 8 bytes, 16-aligned behind its header";
    for (int i = 0; i < 100; i++) ASSERT_EQ(z[i], 0x5a) << i;
    plt_mem_allocator_free(&a, y);
    plt_mem_allocator_free(&a, z);
    // x is not freed by name: reallocate must have released it, or the block would not count as
    // empty here.
    EXPECT_EQ(plt_mem_allocator_allocate(&a, 16, 16), block + 16) << "all free: the block starts over";
    plt_mem_allocator_finalize(&a);
    EXPECT_FALSE(plt_mem_allocator_is_initialized(&a));
}

TEST(movie_player_platform, extractor_samples_of_the_selected_tracks_in_file_order) {
    // Six blocks in three tracks, two of them declared. Block times are in milliseconds and the
    // expected sample times in microseconds.
    const std::string file = webm(video_track(1, "V_VP9", 64, 32) + audio_track(2, "A_OPUS", 48000, 2),
                                  simple_block(1, 0, "v0") + simple_block(2, 5, "a0") + simple_block(1, 40, "v1") +
                                      simple_block(3, 50, "other") + simple_block(2, 45, "a1") +
                                      simple_block(1, 80, "v2"));
    PltMovieWebm* w = plt_movie_webm_read((const uint8_t*)file.data(), file.size(), "test");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(plt_movie_webm_samples(w), 5u) << "a block of an unknown track is no sample";
    plt_movie_webm_free(w);

    struct Case {
        std::vector<uint64_t> select;
        // In microseconds: 41000 lies just past "v1" at 40000, so the first sample read is "a1" at
        // 45000.
        int64_t seek;
        std::vector<std::pair<std::string, int64_t>> samples;   // data and time in microseconds
    } cases[] = {
        {{0}, 0, {{"v0", 0}, {"v1", 40000}, {"v2", 80000}}},
        {{1}, 0, {{"a0", 5000}, {"a1", 45000}}},
        {{0, 1}, 0, {{"v0", 0}, {"a0", 5000}, {"v1", 40000}, {"a1", 45000}, {"v2", 80000}}},
        {{0, 1}, 41000, {{"a1", 45000}, {"v2", 80000}}},
        {{}, 0, {}},
    };
    engine_test::on_guest([&] {
        for (const Case& c : cases) {
            PltMovieExtractor x;
            plt_movie_extractor_construct(&x, 1, 6);
            // The file as set_data_source indexes it.
            x.file = plt_movie_webm_read((const uint8_t*)file.data(), file.size(), "test");
            ASSERT_NE(x.file, nullptr);
            uint64_t n = 0;
            plt_movie_extractor_track_count(&x, &n);
            EXPECT_EQ(n, 2u);
            PltMovieFormat f;
            plt_movie_format_construct(&f);
            const char* mime = nullptr;
            int32_t rate = 0, width = 0;
            // The sound track is read first into the same format object, so the missing width
            // below is checked before the picture track sets one.
            plt_movie_extractor_track_format(&x, 1, &f);
            EXPECT_TRUE(plt_movie_format_find_string(&f, kPltMovieKeyMime, &mime));
            EXPECT_STREQ(mime, "audio/opus");
            EXPECT_TRUE(plt_movie_format_find_int(&f, kPltMovieKeySampleRate, &rate));
            EXPECT_EQ(rate, 48000);
            EXPECT_FALSE(plt_movie_format_find_int(&f, kPltMovieKeyWidth, &width));
            plt_movie_extractor_track_format(&x, 0, &f);
            EXPECT_TRUE(plt_movie_format_find_string(&f, kPltMovieKeyMime, &mime));
            EXPECT_STREQ(mime, kPltMovieVp9);
            EXPECT_TRUE(plt_movie_format_find_int(&f, kPltMovieKeyWidth, &width));
            EXPECT_EQ(width, 64);
            // Two tracks have indices 0 and 1, so 2 must give an error.
            EXPECT_NE(plt_movie_extractor_track_format(&x, 2, &f), 0u);
            for (uint64_t t : c.select) plt_movie_extractor_select_track(&x, t);
            plt_movie_extractor_seek_to(&x, c.seek);
            char block[16];
            PltMovieBuffer b;
            plt_movie_buffer_construct(&b);
            plt_movie_buffer_set_data(&b, block, sizeof block);
            std::vector<std::pair<std::string, int64_t>> got;
            uint64_t track = 0;
            while (plt_movie_extractor_sample_track(&x, &track) == 0) {
                int64_t time = -1;
                EXPECT_EQ(plt_movie_extractor_read_sample(&x, &b), 0u);
                plt_movie_extractor_sample_time(&x, &time);
                // The bytes start at the buffer's offset and are copied out, because the next read
                // uses the same block.
                got.emplace_back(std::string(block + b.offset, (size_t)b.size), time);
                // Reading a sample does not move on, which is why its time can be asked for after
                // the read. Without this step the loop would not end.
                plt_movie_extractor_advance(&x);
            }
            EXPECT_EQ(plt_movie_extractor_sample_track(&x, &track), kPltMovieEndOfFile);
            EXPECT_EQ(plt_movie_extractor_read_sample(&x, &b), kPltMovieEndOfFile);
            EXPECT_EQ(got, c.samples);
            // A sample larger than the buffer is refused.
            plt_movie_extractor_seek_to(&x, 0);
            plt_movie_buffer_set_data(&b, block, 1);
            // With no track selected there is no sample to be too large, so the case is left out.
            if (!c.select.empty()) {
                EXPECT_EQ(plt_movie_extractor_read_sample(&x, &b), kPltMovieError);
            }
            plt_movie_extractor_finalize(&x);
        }
    });
}

TEST(movie_player_platform, the_start_holds_samples_before_time_0) {
    const std::string file =
        webm(video_track(1, "V_VP9", 64, 32), simple_block(1, -20, "early") + simple_block(1, 10, "late"));
    PltMovieExtractor x;
    plt_movie_extractor_construct(&x, 1, 6);
    x.file = plt_movie_webm_read((const uint8_t*)file.data(), file.size(), "test");
    ASSERT_NE(x.file, nullptr);
    plt_movie_extractor_select_track(&x, 0);
    int64_t time = 0;
    plt_movie_extractor_seek_to(&x, 0);
    EXPECT_EQ(plt_movie_extractor_sample_time(&x, &time), 0u);
    // The block time of -20 ms is signed and kept as it is, not raised to 0.
    EXPECT_EQ(time, -20000);
    // One microsecond past the start is enough to leave the early sample out, so 0 itself is the
    // special position.
    plt_movie_extractor_seek_to(&x, 1);
    EXPECT_EQ(plt_movie_extractor_sample_time(&x, &time), 0u);
    EXPECT_EQ(time, 10000);
    plt_movie_extractor_finalize(&x);
}

TEST(movie_player_platform, malformed_files_are_refused) {
    const std::string tracks = video_track(1, "V_VP9", 64, 32);
    struct Case {
        const char* name;
        std::string file;
        // Whether the reader returns an index. An empty file gives one, and a laced block is
        // refused only if its track is known. The cut element has 1 + 8 + 6 = 15 bytes, so 12
        // leave half of its data; a block's header is 4 bytes.
        bool read;
    } cases[] = {
        {"a whole file", webm(tracks, simple_block(1, 0, "v")), true},
        {"empty", "", true},
        {"a first byte 0", std::string(1, '\0'), false},
        {"an identifier without its size", std::string("\x1a\x45", 2), false},
        {"an element past the end", el(0xEC, "abcdef").substr(0, 12), false},
        {"a block outside a cluster", el(0x1654AE6B, tracks) + simple_block(1, 0, "v"), false},
        {"a laced block", webm(tracks, simple_block(1, 0, "v", 0x82)), false},
        {"a block shorter than its header", webm(tracks, el(0xA3, "\x81\x00")), false},
        {"a time-code scale of 0", el_u(0x2AD7B1, 0, 3), false},
        {"a laced block of another track", webm(tracks, simple_block(2, 0, "v", 0x82)), true},
    };
    for (const Case& c : cases) {
        PltMovieWebm* w = plt_movie_webm_read((const uint8_t*)c.file.data(), c.file.size(), c.name);
        EXPECT_EQ(w != nullptr, c.read) << c.name;
        // The refused cases pass null here, so the free function must accept it.
        plt_movie_webm_free(w);
    }
    // Every cut of the fixture movie is read whole or refused, never read past its end.
    const std::string file = fixture_movie();
    // An empty file would skip the loop below and test nothing.
    ASSERT_FALSE(file.empty());
    // Steps of 97 bytes make the cuts fall at many different places inside elements without
    // parsing the file once for every byte.
    for (size_t n = 0; n < file.size(); n += 97) {
        PltMovieWebm* w = plt_movie_webm_read((const uint8_t*)file.data(), n, "cut");
        // A refused cut gives null, so the count is asked of null as well. A cut that is read can
        // hold fewer samples than the whole movie, but not more.
        EXPECT_LE(plt_movie_webm_samples(w), (uint64_t)kFrames);
        plt_movie_webm_free(w);
    }
    PltMovieWebm* w = plt_movie_webm_read((const uint8_t*)file.data(), file.size(), "whole");
    EXPECT_EQ(plt_movie_webm_samples(w), (uint64_t)kFrames);
    plt_movie_webm_free(w);
}

}  // namespace
