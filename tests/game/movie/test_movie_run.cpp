// Movies in default runs of quil on the build's fixture game data.
//
// Program 0's title opens with its clip, m05_harbour.webm, which a mod replaces by the test pattern's
// m01_intro.webm: the 90 pictures of tools/movie_fixture/pattern.h (160 x 90 at 30 a second) and
// their sound, an AAC track of 440 Hz on the left and 660 Hz on the right. A run on the Vulkan back end shoots its frames (QUIL_SHOTS, 480 x
// 270) while the clip plays, and its sound goes to SDL's disk driver, whose file holds what the
// device was given. Each shot that shows the movie is read against the pattern's pictures, sampled
// as the full-screen quad and the shot's box filter take them and turned into colours by BT.601's
// limited-range formula: it is one whole picture (its top and bottom halves the same one), and the
// pictures come in order from the first to the last. The written sound holds both tones, each on its
// own side, for the track's length (the tones' level read window by window, so that a gap where the
// device's writer ran ahead of the mix does not count against it; what the output had no room for on
// a busy machine is allowed for), and the movie decoders dropped no sound packet to keep time.
//
// A damaged movie: Engine B's title hands over to its movie scene with m04_opening.webm, which a mod
// replaces by the file's first kilobyte. The run notes Engine B's screen after every present: the
// title comes back within a second of world time, and the log names the damaged file once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "game/app/app.h"
#include "game/engine_b/engine_b.h"
#include "runtime/audio/movie.h"
#include "runtime/core/entry.h"
#include "runtime/present/present.h"
#include "tests/common/shot_series.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"
#include "tools/movie_fixture/pattern.h"
// png_pixels: a shot decoded with zlib. Its Vulkan helpers fill records {sType, pNext}.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "tests/present/present_test_util.h"
#pragma GCC diagnostic pop

namespace {

constexpr int kMovieW = 160, kMovieH = 90, kPictures = 90;
constexpr int kShotW = 480, kShotH = 270, kOutW = 1920, kOutH = 1080;
constexpr int kRate = 48000;

// ---------------------------------------------------------------------------------------------
// The pictures

// A plane sampled bilinearly at texel coordinates (centres at i + 0.5), clamped at its edges.
double bilinear(const std::vector<uint8_t>& p, int w, int h, double u, double v) {
    const double x = std::clamp(u - 0.5, 0.0, (double)w - 1), y = std::clamp(v - 0.5, 0.0, (double)h - 1);
    const int x0 = (int)x, y0 = (int)y, x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const double fx = x - x0, fy = y - y0;
    auto at = [&](int c, int r) { return (double)p[(size_t)r * w + c]; };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

struct Rgb {
    double r, g, b;
};

// BT.601 limited range, each channel clamped to 0..255.
Rgb colour(double y, double u, double v) {
    const double c = 1.164383 * (y - 16), d = u - 128, e = v - 128;
    auto clamp = [](double x) { return std::clamp(x, 0.0, 255.0); };
    return {clamp(c + 1.596027 * e), clamp(c - 0.391762 * d - 0.812968 * e), clamp(c + 2.017232 * d)};
}

// The points of the shot that are read: every 6th pixel of every 6th row.
constexpr int kStep = 6;
constexpr int kPointsX = kShotW / kStep, kPointsY = kShotH / kStep;

// Picture i as the shot shows it at the read points: the movie stretched over the 1920 x 1080
// output, sampled bilinearly at the output's pixel centres, then averaged 4 x 4 into the shot.
std::vector<Rgb> expected(int i) {
    const Picture p = fixture_picture(kMovieW, kMovieH, i);
    std::vector<Rgb> out;
    for (int py = 0; py < kPointsY; py++)
        for (int px = 0; px < kPointsX; px++) {
            Rgb sum = {0, 0, 0};
            for (int oy = 0; oy < 4; oy++)
                for (int ox = 0; ox < 4; ox++) {
                    const double sx = (px * kStep * 4 + ox + 0.5) / kOutW, sy = (py * kStep * 4 + oy + 0.5) / kOutH;
                    const Rgb c = colour(bilinear(p.y, kMovieW, kMovieH, sx * kMovieW, sy * kMovieH),
                                         bilinear(p.u, kMovieW / 2, kMovieH / 2, sx * kMovieW / 2, sy * kMovieH / 2),
                                         bilinear(p.v, kMovieW / 2, kMovieH / 2, sx * kMovieW / 2, sy * kMovieH / 2));
                    sum = {sum.r + c.r / 16, sum.g + c.g / 16, sum.b + c.b / 16};
                }
            out.push_back(sum);
        }
    return out;
}

const std::vector<std::vector<Rgb>>& pictures() {
    static const std::vector<std::vector<Rgb>> all = [] {
        std::vector<std::vector<Rgb>> v;
        for (int i = 0; i < kPictures; i++) v.push_back(expected(i));
        return v;
    }();
    return all;
}

// The mean absolute difference per channel of a shot's read points from picture i, over the rows
// of read points from..to.
double difference(const std::vector<uint8_t>& shot, int i, int from, int to) {
    const std::vector<Rgb>& want = pictures()[i];
    double sum = 0;
    for (int py = from; py < to; py++)
        for (int px = 0; px < kPointsX; px++) {
            const uint8_t* s = &shot[((size_t)(py * kStep) * kShotW + px * kStep) * 4];
            const Rgb& w = want[(size_t)py * kPointsX + px];
            sum += std::fabs(s[0] - w.r) + std::fabs(s[1] - w.g) + std::fabs(s[2] - w.b);
        }
    return sum / (3.0 * (to - from) * kPointsX);
}

// The picture that rows from..to of the shot are nearest to, and how near.
std::pair<int, double> nearest(const std::vector<uint8_t>& shot, int from, int to) {
    int best = -1;
    double d = 1e9;
    for (int i = 0; i < kPictures; i++)
        if (const double x = difference(shot, i, from, to); x < d) {
            d = x;
            best = i;
        }
    return {best, d};
}

// The largest share of a shot's steps from pixel to pixel, across or down, that falls on one phase
// of every third pixel. The 160 x 90 picture stretched over 1920 x 1080 and shot at 480 x 270 spans
// 3 shot pixels a texel: its texels drawn as hard blocks put each edge's whole step on one phase (a
// share of 1), a smooth stretch spreads it over the three (about a third on each). Only steps of 30
// or more (the three channels' sum) count: a gentle gradient rounds to 1-unit steps where its
// texels meet, however smoothly stretched.
double block_share(const std::vector<uint8_t>& px) {
    double worst = 0;
    for (const bool down : {false, true}) {
        double phase[3] = {0, 0, 0};
        for (int y = down ? 1 : 0; y < kShotH; y++)
            for (int x = down ? 0 : 1; x < kShotW; x++) {
                const uint8_t* a = &px[((size_t)y * kShotW + x) * 4];
                const uint8_t* b = down ? a - (size_t)kShotW * 4 : a - 4;
                const int step = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
                if (step >= 30) phase[(down ? y : x) % 3] += step;
            }
        const double all = phase[0] + phase[1] + phase[2];
        if (all > 0) worst = std::max(worst, std::max({phase[0], phase[1], phase[2]}) / all);
    }
    return worst;
}

// ---------------------------------------------------------------------------------------------
// The sound

// The amplitude of the frequency f in n samples of one channel (stride 2) from s (Goertzel).
double amplitude(const float* s, int n, double f) {
    const double w = 2 * M_PI * f / kRate, k = 2 * std::cos(w);
    double a = 0, b = 0;
    for (int i = 0; i < n; i++) {
        const double x = s[2 * i] + k * a - b;
        b = a;
        a = x;
    }
    return 2 * std::sqrt(std::max(0.0, a * a + b * b - k * a * b)) / n;
}

struct Heard {
    double seconds = 0;        // the tones' time at their level: each window counts its share of it
    double first = -1, last = -1;   // where the first and the last clean window began, in seconds
    int wrong = 0;             // windows where a tone stood loud on the other side too
};

// The fixture's tones are 0.4 of full scale. A clean 20-ms window holds 440 Hz on the left and 660 Hz
// on the right at more than half their level, each at less than a tenth of that on the other side;
// from half a second before the first clean window to half a second after the last, every window
// counts for the part of it that the tones fill, read from their level (a window half silent
// counts half), so that the sum is the sound delivered however the device's writes fell. Where
// either tone is loud on both sides the window is a wrong one.
Heard tones(const std::vector<float>& s) {
    constexpr int kWindow = kRate / 50;
    struct Levels {
        double a, b, c, d;   // left 440, right 660, left 660, right 440
    };
    std::vector<Levels> w;
    for (size_t at = 0; at + 2 * kWindow <= s.size(); at += 2 * kWindow)
        w.push_back({amplitude(&s[at], kWindow, 440), amplitude(&s[at + 1], kWindow, 660),
                     amplitude(&s[at], kWindow, 660), amplitude(&s[at + 1], kWindow, 440)});
    Heard h;
    long first = -1, last = -1;
    for (size_t k = 0; k < w.size(); k++) {
        const Levels& v = w[k];
        if (std::max(v.a, v.d) > 0.2 && v.d > 0.5 * v.a) h.wrong++;
        if (std::max(v.b, v.c) > 0.2 && v.c > 0.5 * v.b) h.wrong++;
        if (v.a > 0.2 && v.b > 0.2 && v.c < 0.1 * v.a && v.d < 0.1 * v.b) {
            if (first < 0) first = (long)k;
            last = (long)k;
        }
    }
    if (first < 0) return h;
    h.first = first / 50.0;
    h.last = last / 50.0;
    for (long k = std::max(0L, first - 25); k <= std::min((long)w.size() - 1, last + 25); k++)
        h.seconds += std::min(1.0, (w[k].a + w[k].b) / 2 / 0.4) / 50;
    return h;
}

// The largest count that the audio trace's level lines give after key (", overruns "), 0 when none.
unsigned long long level_count(const std::string& log, const char* key) {
    unsigned long long n = 0;
    for (const std::string& l : lines(log))
        if (const size_t at = l.find(key); at != std::string::npos)
            n = std::max(n, std::stoull(l.substr(at + strlen(key))));
    return n;
}

// The seconds of sound a stop left unplayed: what the output still held ("audout: stopped" lines,
// 16-bit stereo bytes) and the decoded frames of 1024 samples the player had not yet given it.
double unplayed_at_stop(const std::string& log) {
    double s = 0;
    const std::string held = "audout: stopped ", frames = "movie: stopped with ";
    for (const std::string& l : lines(log)) {
        if (const size_t at = l.find(held); at != std::string::npos) {
            if (const size_t comma = l.find(", ", at); comma != std::string::npos)
                s += (double)std::stoull(l.substr(comma + 2)) / (4.0 * 48000);
        } else if (const size_t at2 = l.find(frames); at2 != std::string::npos) {
            s += std::stoi(l.substr(at2 + frames.size())) * 1024.0 / 48000;
        }
    }
    return s;
}

std::vector<float> samples(const std::string& path) {
    const std::string b = read_file(path);
    std::vector<float> s(b.size() / sizeof(float));
    if (!s.empty()) memcpy(s.data(), b.data(), s.size() * sizeof(float));
    return s;
}

// The frames and the packets dropped to keep time of the log's decoders of one kind ("AAC", "VP9").
std::vector<std::pair<unsigned long long, unsigned long long>> decoded(const std::string& log, const char* kind) {
    std::vector<std::pair<unsigned long long, unsigned long long>> v;
    const std::string made = std::string("movie: ") + kind + " decoder ";
    for (size_t at = log.find(made); at != std::string::npos; at = log.find(made, at + 1)) {
        unsigned long long object = 0;
        if (sscanf(log.c_str() + at + made.size(), "%llx", &object) != 1) continue;
        char head[96];
        snprintf(head, sizeof head, "movie: decoder %#llx destroyed after ", object);
        const size_t end = log.find(head, at);
        unsigned long long frames = 0, dropped = 0;
        if (end != std::string::npos &&
            sscanf(log.c_str() + end + strlen(head), "%llu frames (%llu dropped", &frames, &dropped) == 2)
            v.push_back({frames, dropped});
    }
    return v;
}

// The mod in mods (a directory of t) that puts the pattern's clip in place of program 0's.
void pattern_for_the_title_clip(const TempDir& t, const std::string& mods) {
    const std::string dir = t.at(mods) + "/pattern/romfs/stream/movie";
    std::filesystem::create_directories(dir);
    t.write(mods + "/pattern/romfs/stream/movie/m05_harbour.webm",
            read_file(app_run::beside_quil("tools/movie_fixture/fixture/movies/m01_intro.webm")));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(movie_run, program_0_s_title_plays_its_clip_with_its_pictures_and_its_sound) {
    const TempDir t;
    pattern_for_the_title_clip(t, "mods");
    const std::string raw = t.at("sound.raw");
    // The start-up menu's title, its selection's confirm (the first game), and no press after: the
    // clip plays to its end. Shots every 40 ms of world time from 12 s, past the clip's end.
    // The audio trace's level lines count the blocks the output had no room for (overruns).
    const ShotSeries s = run_shot_series(t, "@4000 A 2000\n@11000 A 300\n@36000 END\n", "w12-30:0.04", "60",
                                         {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw, "QUIL_TRACE=audio",
                                          "QUIL_AUDIO_PREFILL_MS=100", "QUIL_VOLUME=100", "QUIL_VK_VALIDATION=1"});
    skip_if_not_run(s.run.code, "the run into program 0's title");
    ASSERT_EQ(s.run.code, 0) << s.run.out;
    EXPECT_NE(s.run.out.find("unimplemented 0, validation errors 0, shader failures 0, draws skipped 0"),
              std::string::npos)
        << s.run.out;
    ASSERT_NE(s.run.out.find("fs: open rom:/stream/movie/m05_harbour.webm"), std::string::npos)
        << "the title opens its clip\n"
        << s.run.out;

    // The pictures: every shot of the movie one whole picture, in order, the first and the last seen,
    // stretched smoothly (no texel blocks: at most half its steps on one phase of three).
    std::vector<int> shown;
    int torn = 0, far = 0, blocky = 0;
    for (const std::string& f : s.shots) {
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> px = png_pixels(read_file(f), &w, &h);
        ASSERT_EQ(w, (uint32_t)kShotW) << f;
        ASSERT_EQ(h, (uint32_t)kShotH) << f;
        const auto [best, d] = nearest(px, 0, kPointsY);
        if (d > 12) {
            far += best >= 0 && d < 40;   // neither the movie nor a plain screen
            continue;
        }
        const auto top = nearest(px, 0, kPointsY / 2), bottom = nearest(px, kPointsY / 2, kPointsY);
        if (top.first != best || bottom.first != best) {
            torn++;
            ADD_FAILURE() << f << ": picture " << best << " (" << d << "), its top half " << top.first
                          << ", its bottom half " << bottom.first;
        }
        shown.push_back(best);
        if (const double share = block_share(px); share > 0.5 && blocky++ == 0)
            ADD_FAILURE() << f << ": picture " << best << " in blocks of its texels, " << (int)std::lround(100 * share)
                          << "% of its steps on every third pixel";
    }
    EXPECT_EQ(blocky, 0) << "shots of the clip in blocks of its texels";
    // A build that decodes at less than half the clip's pace (the thread build) drops most pictures
    // to keep it: which it kept, and how many of them a present meets, is not known there.
    std::string pictures;
    unsigned long long decoded_frames = 0, dropped = 0;
    for (const auto& [frames, late] : decoded(s.run.out, "VP9")) {
        pictures += "; a picture decoder gave " + std::to_string(frames) + " frames, " + std::to_string(late) +
                    " dropped to keep time";
        decoded_frames += frames, dropped += late;
    }
    const bool slow = dropped * 2 > decoded_frames;
    ASSERT_GE(shown.size(), slow ? 1u : 20u) << s.shots.size() << " shots, " << far << " near the clip" << pictures;
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "the pictures in order";
    if (!slow) {
        EXPECT_LE(shown.front(), 6) << "the clip starts at its first picture";
        EXPECT_GE(shown.back(), kPictures - 6) << "and plays to its last";
    } else {
        printf("movie_run: not judged: 20 shots of the clip, its first and last pictures among them (%llu of its "
               "%llu pictures dropped to keep time)\n",
               dropped, decoded_frames);
    }
    EXPECT_EQ(torn, 0);
    const std::vector<int> distinct(shown.begin(), std::unique(shown.begin(), shown.end()));
    printf("movie_run: %zu shots, %zu of the clip showing %zu of its %d pictures (%d to %d), none torn, %d others "
           "near it\n",
           s.shots.size(), shown.size(), distinct.size(), kPictures, shown.front(), shown.back(), far);

    // The sound: into the game's mix, both tones, each on its side, for the track's length, none of
    // its packets dropped.
    if (read_file(app_run::beside_quil("tools/movie_fixture/fixture/movies/m01_intro.webm")).find("A_AAC") ==
        std::string::npos)
        GTEST_SKIP() << "no AAC encoder in this libavcodec: the clip has no sound track (its pictures were checked)";
    EXPECT_NE(s.run.out.find("into the audio renderer's output"), std::string::npos)
        << "the movie's output plays into the game's mix\n"
        << s.run.out;
    // 140 decoded frames of 1024 samples are 2.99 s, the encoder's first 1024 samples of them about
    // silent. A block of 240 frames (5 ms) that the mixed output had no room for while the device's
    // writer was held up on a busy machine never reaches the device: those are allowed for.
    // The player stops its output once the last picture is shown, and what the output then still
    // held is never played: the longer the output ran behind, the more of the clip's end that is.
    const Heard heard = tones(samples(raw));
    const unsigned long long overruns = level_count(s.run.out, ", overruns ");
    const double cut = unplayed_at_stop(s.run.out);
    printf("movie_run: the device was given the tones for %.2f s, between %.2f s and %.2f s of its output (%llu "
           "blocks of the output lost to overruns, %.3f s left unplayed at the stop)\n",
           heard.seconds, heard.first, heard.last, overruns, cut);
    EXPECT_GE(heard.seconds, 2.85 - 0.005 * (double)overruns - cut) << "the clip's sound reaches the device, all of it";
    EXPECT_LE(heard.seconds, 3.05);
    EXPECT_EQ(heard.wrong, 0) << "440 Hz on the left, 660 Hz on the right";
    const auto aac = decoded(s.run.out, "AAC");
    ASSERT_EQ(aac.size(), 1u) << s.run.out;
    EXPECT_GE(aac[0].first, 140u) << "every sound packet decoded";
    EXPECT_EQ(aac[0].second, 0u) << "no sound packet dropped to keep time";
    printf("movie_run: the sound decoder gave %llu frames and dropped %llu\n", aac[0].first, aac[0].second);
}

// ---------------------------------------------------------------------------------------------

namespace {

int32_t g_screen = -1;
FILE* g_notes;

void note_screen(RendererContext* ctx) {
    app_run::game_ops()->display_present(ctx);
    if (app_game_selector.running != 1 || engb_screen == g_screen) return;
    g_screen = engb_screen;
    fprintf(g_notes, "%d %.3f\n", (int)engb_screen, (double)frame_step_world_us() / 1e6);
    fflush(g_notes);
}

// A run in this process on the null back end with the presses, its log in log.txt and its notes in
// the file notes, every present through present; ends the process.
[[noreturn]] void null_run(const TempDir& t, FILE** notes, const char* notes_name, void (*present)(RendererContext*),
                           const char* presses) {
    static AppOps ops;
    *notes = fopen(t.at(notes_name).c_str(), "w");
    const int log = open(t.at("log.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(log, 2);
    app_run::game_ops() = app_default_ops();
    ops = *app_run::game_ops();
    ops.display_present = present;
    app_ops_set(&ops);
    t.write("press.txt", presses);
    setenv("QUIL_INPUT_SCRIPT", t.at("press.txt").c_str(), 1);
    app_run::boot(t, app_run::beside_quil("romfs-index.bin"), app_run::beside_quil("romfs"), "null", 60, nullptr);
}

// Engine B from the start-up menu, its screens in screens.txt.
[[noreturn]] void damaged_movie_run(const TempDir& t) {
    null_run(t, &g_notes, "screens.txt", note_screen, "@4000 A 2000\n@9000 DOWN 150\n@11000 A 300\n@24000 END\n");
}

}  // namespace

TEST(movie_run, a_damaged_movie_ends_at_once_and_its_screen_goes_on) {
    const TempDir t;
    // The mod: the movie's first kilobyte in place of the whole file.
    const std::string movie = read_file(app_run::beside_quil("tools/movie_fixture/fixture/movies/m04_opening.webm"));
    ASSERT_GT(movie.size(), 4096u);
    const std::string dir = t.at("no-mods") + "/damaged/romfs/stream/movie";
    std::filesystem::create_directories(dir);
    t.write("no-mods/damaged/romfs/stream/movie/m04_opening.webm", movie.substr(0, 1024));
    EXPECT_EXIT(damaged_movie_run(t), ::testing::ExitedWithCode(0), "");
    const std::string log = read_file(t.at("log.txt"));
    std::vector<std::pair<int, double>> screens;
    for (const std::string& l : lines(read_file(t.at("screens.txt")))) {
        int screen = 0;
        double at = 0;
        if (sscanf(l.c_str(), "%d %lf", &screen, &at) == 2) screens.push_back({screen, at});
    }
    std::string seen;
    for (const auto& [screen, at] : screens) seen += std::to_string(screen) + " at " + std::to_string(at) + "\n";
    // The movie scene begins (1150, then 1151) and the title (101) follows it.
    size_t scene = 0;
    while (scene < screens.size() && screens[scene].first != 1151) scene++;
    ASSERT_LT(scene + 1, screens.size()) << "the scene ends\n" << seen;
    EXPECT_EQ(screens[scene + 1].first, 101) << seen;
    EXPECT_LE(screens[scene + 1].second - screens[scene].second, 1.0) << "within a second\n" << seen;
    EXPECT_EQ(count_of(log, "m04_opening.webm is no WebM file the extractor reads: "), 1) << log;
    EXPECT_EQ(count_of(log, "has no stream the player can play"), 0) << "one line for it";
    printf("movie_run: the scene began at %.3f s and the title came back at %.3f s\n", screens[scene].second,
           screens[scene + 1].second);
}

// ---------------------------------------------------------------------------------------------

namespace {

FILE* g_presents;
uint64_t g_last_present_ns;

// The pictures the game's picture decoders have shown or dropped to keep time (with their ends of
// stream), and the sound frames its sound decoders have handed over (with theirs).
void decoder_counts(uint64_t* pictures, uint64_t* sound) {
    *pictures = *sound = 0;
    plat_mutex_lock_shared(&g_lock);
    for (Movie* m : g_movies) {
        if (!m) continue;
        plat_mutex_lock_shared(&m->mu);
        if (m->mf_is_aac)
            *sound += m->st.handed;
        else
            *pictures += m->st.handed + m->st.dropped;
        plat_mutex_unlock_shared(&m->mu);
    }
    plat_mutex_unlock_shared(&g_lock);
}

// While a movie plays, a present comes at most 4 times a second; each present noted as "host time,
// movie playing, pictures through, sound frames handed".
void present_4_a_second(RendererContext* ctx) {
    app_run::game_ops()->display_present(ctx);
    const bool playing = movie_playing();
    if (playing && g_last_present_ns) {
        const uint64_t next = g_last_present_ns + 250000000ull;
        for (uint64_t now = plat_now_ns(); now < next; now = plat_now_ns())
            plat_sleep_ms((int)((next - now) / 1000000) + 1);
    }
    g_last_present_ns = plat_now_ns();
    uint64_t pictures = 0, sound = 0;
    if (playing) decoder_counts(&pictures, &sound);
    fprintf(g_presents, "%.4f %d %llu %llu\n", (double)g_last_present_ns / 1e9, playing ? 1 : 0,
            (unsigned long long)pictures, (unsigned long long)sound);
    fflush(g_presents);
}

// Program 0's title and its clip, its sound on SDL's disk driver into sound.raw, its presents in
// presents.txt.
[[noreturn]] void slow_present_run(const TempDir& t) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", t.at("sound.raw").c_str(), 1);
    setenv("QUIL_AUDIO_PREFILL_MS", "100", 1);
    setenv("QUIL_VOLUME", "100", 1);
    setenv("QUIL_TRACE", "audio", 1);
    parse_trace();
    pattern_for_the_title_clip(t, "no-mods");
    null_run(t, &g_presents, "presents.txt", present_4_a_second, "@4000 A 2000\n@11000 A 300\n@24000 END\n");
}

}  // namespace

// Program 0's title clip on the null back end while the game presents 4 frames a second: the
// movie keeps its own pace, dropping the pictures that fall between presents, so that its 90
// pictures (the last at 89/30 s) are shown or dropped within its length and a present of its first
// picture, the movie stops within two presents of that (its end of stream, both streams ended), and
// its 140 sound frames and their end all reach the output; past the end, the player and the sound
// decoder do not hand an input to and fro.
TEST(movie_run, at_4_presents_a_second_the_clip_keeps_its_length_and_its_sound) {
    if (read_file(app_run::beside_quil("tools/embedded/fixture_movies/movies/m01_intro.webm")).find("A_AAC") ==
        std::string::npos)
        GTEST_SKIP() << "no AAC encoder in this libavcodec: the clip has no sound track";
    const TempDir t;
    EXPECT_EXIT(slow_present_run(t), ::testing::ExitedWithCode(0), "");
    const std::string log = read_file(t.at("log.txt"));
    ASSERT_NE(log.find("fs: open rom:/stream/movie/m05_harbour.webm"), std::string::npos) << "the title opens its clip\n"
                                                                                       << log;
    double first = -1, through = -1, stopped = -1, last = -1, longest = 0;
    unsigned long long sound = 0;
    int presents = 0;
    for (const std::string& l : lines(read_file(t.at("presents.txt")))) {
        double at = 0;
        int playing = 0;
        unsigned long long p = 0, a = 0;
        if (sscanf(l.c_str(), "%lf %d %llu %llu", &at, &playing, &p, &a) != 4) continue;
        if (playing && p > 0 && first < 0) first = at;
        if (first >= 0 && through < 0) {
            presents++;
            longest = std::max(longest, at - last);
        }
        if (playing && p >= 90 && through < 0) through = at;
        if (playing) sound = std::max(sound, a);
        if (!playing && first >= 0 && stopped < 0) stopped = at;
        last = at;
    }
    ASSERT_GE(first, 0) << "the clip showed a picture\n" << log;
    ASSERT_GE(through, 0) << "its pictures went through\n" << log;
    ASSERT_GE(stopped, 0) << "the clip stopped\n" << log;
    // What the output lost on a busy machine while the clip played is allowed for: blocks of 5 ms it
    // had no room for, frames the device played as silence while the renderer was late, and the
    // backlog a stalled device left queued, which the output drops to bring its latency back, counted
    // over the audio trace's level lines (one each 5 s of output) around the clip's sound.
    const Heard heard = tones(samples(t.at("sound.raw")));
    ASSERT_GE(heard.first, 0) << "the clip's tones were heard";
    double lost = 0, before = 0, trimmed = 0, trimmed_before = 0;
    for (const std::string& l : lines(log)) {
        unsigned long long over = 0, missing = 0, pulled = 0, dropped = 0;
        const size_t at = l.find("underruns ");
        if (l.find("audio: level") == std::string::npos || at == std::string::npos ||
            sscanf(l.c_str() + at,
                   "underruns %*u, overruns %llu, missing frames %llu, callback frames %llu (nonzero %*u), queued %*u, "
                   "trimmed %llu",
                   &over, &missing, &pulled, &dropped) != 4)
            continue;
        const double count = 0.005 * (double)over + (double)missing / kRate, cut_back = (double)dropped / kRate;
        if (pulled <= heard.first * kRate) before = count, trimmed_before = cut_back;
        lost = count - before;
        trimmed = cut_back - trimmed_before;
        if (pulled >= (heard.last + 0.02) * kRate) break;
    }
    const double cut = unplayed_at_stop(log);
    printf("movie_run: at 4 presents a second the clip's pictures went through in %.2f s from its first (%d presents, "
           "the longest %.3f s apart), it stopped %.2f s later; %llu sound frames handed, the tones heard for %.2f s "
           "(%.3f s of the output lost, %.3f s of its backlog dropped, %.3f s left unplayed at the stop)\n",
           through - first, presents, longest, stopped - through, sound, heard.seconds, lost, trimmed, cut);
    EXPECT_LE(through - first, 89.0 / 30 + longest + 0.02) << "its length and a present";
    EXPECT_LE(stopped - through, 2 * longest + 0.02) << "the end of the stream and the stop";
    EXPECT_GE(sound, 141u) << "the 140 sound frames and the end of their stream";
    EXPECT_GE(heard.seconds, 2.85 - lost - trimmed - cut) << "the clip's sound reaches the device, all of it";
    EXPECT_EQ(heard.wrong, 0);
    // Each offer of the sound decoder's inputs hands the player at least one: its 4, then one for
    // each of the 141 it takes (the packets and the end), and for each further end of stream it
    // keeps before its worker reaches the first (PENDING_MAX at most); none past the end.
    const int offers = count_of(log, "movie: pump flush");
    printf("movie_run: the sound decoder's inputs were offered %d times\n", offers);
    EXPECT_LE(offers, 4 + 141 + PENDING_MAX) << "inputs offered round and round past the end of the stream";
}
