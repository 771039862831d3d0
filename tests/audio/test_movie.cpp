// The movie decoder: the WebM frame index reader on hand-built and fixture files, the fake guest
// of the movie self-test, the movie::Decoder overrides driven as the game's library drives them
// (stub, VP9, H.264 and AAC decoders, their buffer and index rules), pacing and drops under a
// fake clock, the avcC and parameter-set readers, the AAC packet reader and the helper, and
// --probe-movie on the fixture RomFS the build makes. Decoded pictures are compared with the
// pictures the fixture was encoded from, and decoded sound with libavcodec's own decoding of the
// same frames.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/fs/romfs.h"
#include "runtime/audio/movie.h"
#include "runtime/audio/movie_probe.h"
#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/probe.h"
#include "runtime/core/rt.h"
#include "tests/common/test_util.h"
#include "tools/movie_fixture/pattern.h"

namespace {

// Pacing is a setting the tests below choose for themselves through movie_set_pace, so a
// QUIL_MOVIE_PACE or QUIL_TRACE value in the shell that starts the tests must not reach them.
const auto* const g_env = add_guest_env([] {
    plat_setenv("QUIL_TRACE", nullptr);
    plat_setenv("QUIL_MOVIE_PACE", nullptr);
});

// Cuts the program's path at its last slash: /b/quil gives /b/tools/movie_fixture/fixture.
// QUIL_EXE therefore has to hold a slash; without one rfind gives npos and the whole name would be
// taken as the directory.
std::string fixture_dir() {
    const std::string exe = QUIL_EXE;
    return exe.substr(0, exe.rfind('/')) + "/tools/movie_fixture/fixture";
}

// The tests read an empty result as "the build made no such file": the WebM tests fail on it, the
// MP4 tests skip.
std::string fixture_file(const std::string& name) { return read_file(fixture_dir() + "/movies/" + name); }

const uint8_t* bytes(const std::string& s) { return (const uint8_t*)s.data(); }

// ---------------------------------------------------------------------------------------------
// WebM frame index

// EBML pieces for hand-built files.
std::string be(uint64_t v, int n) {
    std::string s;
    // Most significant byte first: be(0x1234, 2) is 12 34. Bits above the n bytes are dropped
    // without notice, so n has to be large enough for v.
    for (int i = n - 1; i >= 0; i--) s.push_back((char)(v >> (8 * i)));
    return s;
}
// An EBML identifier carries its length in its leading bits, so it is written as it stands in the
// fewest bytes that hold it: 0xA3 takes one, 0x4282 two, 0x2AD7B1 three and 0x1A45DFA3 four.
std::string id(uint32_t x) { return be(x, x > 0xFFFFFF ? 4 : x > 0xFFFF ? 3 : x > 0xFF ? 2 : 1); }
// The size takes eight bytes whatever its value: the 01 in front is the length marker and the 56
// bits after it are the count. A payload of "abc" gives 01 00 00 00 00 00 00 03. The header is
// thus the identifier plus eight bytes, which matters to cases that cut an element at a byte
// position.
std::string el(uint32_t x, const std::string& payload) {
    return id(x) + be(payload.size() | 0x0100000000000000ull, 8) + payload;
}
// Here the size is the short one-byte form, marker 0x80 with the count below it, so el_u(0xB0,
// 320, 2) is B0 82 01 40.
std::string el_u(uint32_t x, uint64_t v, int n = 1) { return id(x) + std::string(1, (char)(0x80 | n)) + be(v, n); }
// A master element whose size is not given (eight bytes of ones after the marker).
std::string open_el(uint32_t x) { return id(x) + "\x01\xff\xff\xff\xff\xff\xff\xff"; }
// The track number is a one-byte EBML number, so it has to stay below 127. The relative time is
// signed and goes out as two's complement, -200 as FF 38. Bits 0x06 of the flags select the
// lacing. The default kind is a block directly in a cluster; 0xA1 is the one inside a 0xA0 group.
std::string block(int track, int16_t rel, uint8_t flags, const std::string& data, uint32_t kind = 0xA3) {
    return el(kind, std::string(1, (char)(0x80 | track)) + be((uint16_t)rel, 2) + std::string(1, (char)flags) + data);
}
// Sound tracks get the 320 x 180 picture size too; that keeps the builder simple, and the tests
// choose tracks by their order and codec.
std::string track_entry(int number, const char* codec) {
    return el(0xAE, el_u(0xD7, (uint64_t)number) + el(0x86, codec) + el(0xE0, el_u(0xB0, 320, 2) + el_u(0xBA, 180, 2)));
}

// Runs demux in its constructor and owns the resulting frame array, which it frees even when demux
// reports an error, because frames found before the error are kept. It must not be copied: both
// copies would free the same array. Frames hold offsets into the file and not pointers, so a
// caller needs the file's bytes again to look at a frame's data.
struct Indexed {
    const char* error;
    Track t = {};
    explicit Indexed(const std::string& file) { error = demux(bytes(file), file.size(), &t); }
    ~Indexed() { free(t.f); }
};

TEST(movie_webm, frames_of_the_first_codecs_track_with_their_times) {
    const std::string head = el(0x1A45DFA3, el(0x4282, "webm"));
    const std::string tracks = el(0x1654AE6B, track_entry(2, "V_VP9") + track_entry(3, "A_OPUS"));
    // The segment and the first cluster give no size, so their end has to be found from what
    // follows. The second cluster does have a size and replaces the base time 1000 with 2000.
    // Track 3's block sits between those of track 2 to show that it is left out: five blocks in,
    // four frames indexed.
    const std::string file = head + open_el(0x18538067) + el(0x1549A966, el_u(0x2AD7B1, 1000000, 3)) + tracks +
                             open_el(0x1F43B675) + el_u(0xE7, 1000, 2) + block(2, 0, 0x80, "abc") +
                             block(3, 5, 0, "zz") + block(2, 33, 0, "defg") + el(0xA0, block(2, -200, 0, "h", 0xA1)) +
                             el(0x1F43B675, el_u(0xE7, 2000, 2) + block(2, 0, 0, "ij"));
    Indexed x(file);
    ASSERT_EQ(x.error, nullptr);
    EXPECT_STREQ(x.t.codec, "V_VP9");
    EXPECT_EQ(x.t.w, 320);
    EXPECT_EQ(x.t.h, 180);
    ASSERT_EQ(x.t.n, 4);
    // A tick is 1000000 ns, so base 1000 plus 33 is 1033 ms, or 1033000 us, and 1000 minus 200 is
    // 800000 us. The index keeps the order of the file: the third frame is earlier than the two
    // before it and is not sorted forward.
    const int64_t pts[4] = {1000000, 1033000, 800000, 2000000};   // a negative relative time goes before the cluster
    const char* data[4] = {"abc", "defg", "h", "ij"};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(x.t.f[i].pts, pts[i]) << i;
        EXPECT_EQ(file.substr(x.t.f[i].off, x.t.f[i].size), data[i]) << i;
    }
}

TEST(movie_webm, the_time_code_scale_and_the_track_order_decide) {
    {
        SCOPED_TRACE("an audio track first is the chosen one");
        // The blocks come in the other order than the tracks, video first, so a reader that
        // followed the first block instead of the first track entry would index the one-byte "v"
        // and not the two-byte "aa".
        const std::string file = el(0x1654AE6B, track_entry(1, "A_OPUS") + track_entry(2, "V_VP9")) +
                                 open_el(0x1F43B675) + el_u(0xE7, 0) + block(2, 0, 0, "v") + block(1, 0, 0, "aa");
        Indexed x(file);
        ASSERT_EQ(x.error, nullptr);
        EXPECT_STREQ(x.t.codec, "A_OPUS");
        ASSERT_EQ(x.t.n, 1);
        EXPECT_EQ(x.t.f[0].size, 2u);
    }
    {
        SCOPED_TRACE("a scale of 100 us per tick");
        // 100000 ns per tick, cluster time 30 and relative time 7: 37 ticks of 100 us are 3700 us.
        // The scale, tracks and cluster stand here without a segment around them.
        const std::string file = el_u(0x2AD7B1, 100000, 3) + el(0x1654AE6B, track_entry(1, "V_VP9")) +
                                 open_el(0x1F43B675) + el_u(0xE7, 30) + block(1, 7, 0, "x");
        Indexed x(file);
        ASSERT_EQ(x.error, nullptr);
        ASSERT_EQ(x.t.n, 1);
        EXPECT_EQ(x.t.f[0].pts, 3700);
    }
}

TEST(movie_webm, malformed_files_are_refused_with_their_reason) {
    // A valid track list in front lets a case get as far as the fault it is about, where the fault
    // is not the first byte itself.
    const std::string tracks = el(0x1654AE6B, track_entry(1, "V_VP9"));
    const std::string cluster = open_el(0x1F43B675) + el_u(0xE7, 0);
    // In the "past the end" case the 0xEC element has 9 header bytes and 6 of payload, and the cut
    // at 12 leaves 3 of those 6. An empty file and a file ending in an open master element are not
    // errors; they just have no frames. Lacing is refused on the chosen track only.
    struct Case {
        const char* name;
        std::string file;
        const char* error;
        int frames;   // found before the error
    } cases[] = {
        {"empty", "", nullptr, 0},
        {"a first byte 0", std::string(1, '\0'), "bad element header", 0},
        {"one byte after a whole element", tracks + "\x1a", "bad element header", 0},
        {"an identifier without its size", tracks + "\x42", "bad element header", 0},
        {"an element past the end", tracks + el(0xEC, "abcdef").substr(0, 12), "element past the end of the file", 0},
        {"an unknown size on a plain element", tracks + open_el(0xEC), "element past the end of the file", 0},
        {"a block outside a cluster", tracks + block(1, 0, 0, "x"), "bad block", 0},
        {"an empty block", tracks + cluster + el(0xA3, ""), "bad block", 0},
        {"a block shorter than its header", tracks + cluster + block(1, 0, 0, "a") + el(0xA3, "\x81\x00"), "bad block",
         1},
        {"a track number with a first byte 0", tracks + cluster + el(0xA3, std::string("\x00\x01\x00\x00", 4)),
         "bad block", 0},
        {"Xiph lacing", tracks + cluster + block(1, 0, 0x02, "x"), "laced video block", 0},
        {"EBML lacing", tracks + cluster + block(1, 0, 0x06, "x"), "laced video block", 0},
        {"lacing on another track is not looked at", tracks + cluster + block(2, 0, 0x06, "x"), nullptr, 0},
        {"a master element ending the file", tracks + open_el(0x1F43B675), nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Indexed x(c.file);
        if (c.error)
            EXPECT_STREQ(x.error, c.error);
        else
            EXPECT_EQ(x.error, nullptr) << x.error;
        // Checked for refused files as well: a good block in front of a bad one stays in the
        // index, which is why one case expects an error and one frame.
        EXPECT_EQ(x.t.n, c.frames);
    }
}

// The fixture movie (made by the build with libvpx): every frame in time order, and every cut
// short of the whole file either indexes a prefix of its frames or is refused.
TEST(movie_webm, fixture_movie_and_every_truncation) {
    const std::string file = fixture_file("m02_short.webm");
    // The WebM movies are required, so a missing one fails here instead of skipping.
    ASSERT_FALSE(file.empty()) << fixture_dir();
    Indexed whole(file);
    ASSERT_EQ(whole.error, nullptr);
    EXPECT_STREQ(whole.t.codec, "V_VP9");
    EXPECT_EQ(whole.t.w, 128);
    EXPECT_EQ(whole.t.h, 72);
    ASSERT_EQ(whole.t.n, 60);
    // The container keeps whole milliseconds, so the division has to truncate before the step to
    // microseconds: frame 1 is at 33000 and not 33333, frame 2 at 66000, frame 3 at 100000.
    for (int i = 0; i < 60; i++) EXPECT_EQ(whole.t.f[i].pts, (int64_t)(i * 1000 / 30) * 1000) << i;
    int refused = 0;
    // Cuts at 1, 8, 15 and so on bytes, a sample of the possible lengths that keeps the run short.
    for (size_t n = 1; n < file.size(); n += 7) {
        // The shortened string is gone after this statement. The checks below use only counts,
        // offsets and sizes, so they do not need it.
        Indexed cut(file.substr(0, n));
        refused += cut.error != nullptr;
        ASSERT_LE(cut.t.n, 60);
        for (int i = 0; i < cut.t.n; i++) {
            // The same offset at the same position makes the cut file's index a prefix of the
            // whole one; the next check makes sure that no indexed frame reaches past the bytes
            // that were given.
            ASSERT_EQ(cut.t.f[i].off, whole.t.f[i].off) << n;
            ASSERT_LE((size_t)cut.t.f[i].off + cut.t.f[i].size, n) << n;
        }
    }
    EXPECT_GT(refused, 0);
}

// ---------------------------------------------------------------------------------------------
// The decoder, driven through its overrides with the fake guest

class DecoderTest : public ::testing::Test {
  public:
    // One fake guest and one table of overrides serve all the test suites in the process; E is
    // indexed by the MOVIE_ numbers, in the order of movie_symbols.
    static inline MovieGuest g;
    static inline GuestFn E[MOVIE_ENTRIES];
    CpuBox box{65536};
    // Taken from box, which has to be declared first because members are initialised in the order
    // of their declaration.
    Cpu* c = box.c;
    // The memory of the guest's decoder object. The constructor puts the vtable pointer in word 0
    // and something other than zero in word 1; word 1 is zero again after destruction, and
    // TearDown relies on that to tell whether a decoder is still alive.
    uint64_t obj[2] = {};
    // The fake guest's events are plain counters: signalling one adds 1 to the int at its address.
    // Tests read how often the format, output and error events were raised from here.
    int ev[4] = {};
    uint64_t events[4] = {};

    // The fake guest goes into the host-function window once per process, which is then sealed.
    static void SetUpTestSuite() {
        // Each suite derived from this class runs this function, but the function window can be
        // sealed only after the overrides are in and takes none later. The static makes the work
        // happen on the first run alone. The order matters: fill the guest, look up the overrides,
        // seal, then give the guest to the decoder code.
        static const bool once = [] {
            movie_fake_guest(&g);
            for (int i = 0; i < MOVIE_ENTRIES; i++) E[i] = hostfn_override(movie_symbols[i]);
            hostfn_seal();
            movie_set_guest(&g);
            return true;
        }();
        (void)once;
    }
    void SetUp() override {
        // The decoder takes a table of event addresses, and the counters have a new address in
        // each test because the fixture object is new.
        for (int i = 0; i < 4; i++) events[i] = (uint64_t)(uintptr_t)&ev[i];
    }
    void TearDown() override {
        // A test may end, or stop at a failed assertion, with a live decoder. It is destroyed here
        // while its object memory still exists, and before the clock it may be using is taken
        // away.
        if (obj[1]) call(MOVIE_D2);
        // Clock and pacing belong to the process and not to a decoder, so a test that changes them
        // would otherwise change the next one.
        movie_set_clock(nullptr);
        movie_set_pace(1);
    }
    uint64_t call(int which, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0, uint64_t a5 = 0) {
        // Follows the AArch64 calling convention: the object in x0, arguments from x1 on, and the
        // result back in x0. Arguments not given are written as 0, so a value left over from the
        // previous call cannot slip in.
        c->x[0] = (uint64_t)(uintptr_t)obj;
        c->x[1] = a1, c->x[2] = a2, c->x[3] = a3, c->x[4] = a4, c->x[5] = a5;
        E[which](c);
        return c->x[0];
    }
    static uint64_t P(const void* p) { return (uint64_t)(uintptr_t)p; }
    void make(int type, bool with_events = true) {
        // Only constructs; configure and start are left to the test. A live decoder in obj makes a
        // second construction fatal, so MOVIE_D2 has to come between two calls of make. A failed
        // assertion in here returns from make and not from the test.
        call(MOVIE_CTOR, (uint64_t)type, MOVIE_FORMAT_NV12);
        if (with_events) {
            ASSERT_EQ(call(MOVIE_REGISTER_EVENTS, P(events)), ST_OK);
        }
    }
    static void md_string(PMd* md, const char* key, const char* v) {
        // Appends without looking for the key, so a key set twice would have two entries. Kind 2
        // marks a string and kind 1 an integer, the same kinds the fake guest's own setters and
        // finders use.
        PMdEntry& e = md->e[md->n++];
        snprintf(e.key, sizeof e.key, "%s", key);
        e.kind = 2;
        snprintf(e.s, sizeof e.s, "%s", v);
    }
    static void md_set(PMd* md, const char* key, int v) {
        PMdEntry& e = md->e[md->n++];
        snprintf(e.key, sizeof e.key, "%s", key);
        e.kind = 1;
        e.i = v;
    }
    uint32_t configure(const char* mime, int w, int h) {
        PMd md = {};
        // A null mime leaves the key out altogether, which is how the case of metadata without a
        // type is made.
        if (mime) md_string(&md, "mime", mime);
        md_set(&md, "width", w);
        md_set(&md, "height", h);
        return (uint32_t)call(MOVIE_CONFIGURE, P(&md));
    }
    // An AAC decoder of 48 kHz stereo, configured and started.
    void start_aac() {
        make(MOVIE_TYPE_AAC);
        PMd md = {};
        md_string(&md, "mime", "audio/mp4a-latm");
        md_set(&md, "sample-rate", 48000);
        md_set(&md, "channel-count", 2);
        ASSERT_EQ(call(MOVIE_CONFIGURE, P(&md)), ST_OK);
        ASSERT_EQ(call(MOVIE_START), ST_OK);
    }
    int acquire_input() {
        // A result of -1 means that no input buffer is free at the moment, or that the decoder is
        // not started. The feeding loops below stop on it and try again after draining output.
        int index = -1, count = 0;
        return call(MOVIE_ACQUIRE_INPUT, P(&index), P(&count)) == ST_OK ? index : -1;
    }
    // Copies a packet into an acquired input buffer and sends it.
    uint32_t send(int index, const std::string& data, int64_t time, unsigned flags = 0) {
        // The decoder fills in where the input buffer lies. If it refuses the index, nothing is
        // copied or sent and ST_ERROR comes back. The copy is not checked against the capacity, so
        // data has to fit. Empty data with the end flag is how the end of a stream is sent.
        PBuf b = {};
        if (call(MOVIE_GET_INPUT, (uint64_t)index, P(&b)) != ST_OK) return ST_ERROR;
        memcpy((void*)b.base, data.data(), data.size());
        return (uint32_t)call(MOVIE_SEND_INPUT, (uint64_t)index, 0, data.size(), (uint64_t)time, flags);
    }
    void wait_quiet() {
        // Decoding goes on apart from the calls, so tests wait for it before a tick or a look at
        // the counts. It gives up after 5000 sleeps of 1 ms without saying so; the checks that
        // follow then fail.
        for (int i = 0; i < 5000 && !movie_quiet(P(obj)); i++) plat_sleep_ms(1);
    }
    // What MOVIE_ACQUIRE_OUTPUT reports for one entry: its index, time in microseconds, flags, and
    // in rest how many ready entries are left behind it.
    struct Out {
        int index = -1;
        int64_t time = 0;
        unsigned flags = 0;
        int rest = 0;
    };
    bool acquire_output(Out* o) {
        return call(MOVIE_ACQUIRE_OUTPUT, P(&o->index), P(&o->time), P(&o->flags), P(&o->rest)) == ST_OK;
    }
};

// The derived classes add nothing but a suite name, so that the tests can be listed and filtered
// by topic while they share one fixture.
class movie_guest : public DecoderTest {};
class movie_decoder : public DecoderTest {};
class movie_pacing : public DecoderTest {};
class movie_h264 : public DecoderTest {};
class movie_aac : public DecoderTest {};

TEST_F(movie_guest, media_data_keeps_32_keys_of_up_to_31_characters_by_kind) {
    PMd md = {};
    char key[40];
    for (int i = 0; i < 33; i++) {
        snprintf(key, sizeof key, "k%02d", i);
        // Key i gets the value 10 * i, so k31, the 32nd key, reads back as 310. A lookup that
        // fails gives -1, which is no value stored here.
        rt_call(c, g.md_set_int32, 3, P(&md), P(key), (uint64_t)(i * 10));
    }
    EXPECT_EQ(md.n, 32);
    EXPECT_EQ(md_int(&md, "k31"), 310);
    EXPECT_EQ(md_int(&md, "k32"), -1);   // the 33rd key is not stored
    PMd small = {};
    // 31 characters and the closing zero fill the key field, so a key of 32 is not stored rather
    // than cut short. Only mime and crop count towards the two entries expected below.
    const std::string long_key(32, 'x');
    rt_call(c, g.md_set_int32, 3, P(&small), P(long_key.c_str()), 5);
    rt_call(c, g.md_set_string, 3, P(&small), P("mime"), P("video/x-vnd.on2.vp9"));
    rt_call(c, g.md_set_rect, 6, P(&small), P("crop"), 1, 2, 3, 4);
    EXPECT_EQ(small.n, 2);
    int v = 7;
    const char* str = nullptr;
    // v starts at 7 to show that a failed lookup leaves the caller's variable alone.
    EXPECT_EQ(rt_call(c, g.md_find_int32, 3, P(&small), P("mime"), P(&v)), 0u);   // a string is not an integer
    EXPECT_EQ(v, 7);
    EXPECT_EQ(md_int(&small, "mime"), -1);
    EXPECT_EQ(rt_call(c, g.md_find_string, 3, P(&small), P("mime"), P(&str)), 1u);
    EXPECT_STREQ(str, "video/x-vnd.on2.vp9");
    EXPECT_EQ(small.e[1].r[3], 4);
    // Setting a key again changes its kind and value.
    rt_call(c, g.md_set_int32, 3, P(&small), P("mime"), 9);
    EXPECT_EQ(md_int(&small, "mime"), 9);
    EXPECT_EQ(small.n, 2);
}

TEST_F(movie_guest, buffers_events_and_destructors) {
    PBuf b = {};
    rt_call(c, g.buf_set_data, 3, P(&b), 0x1234, 4096);
    rt_call(c, g.buf_set_range, 3, P(&b), 16, 0x100000020ull);   // the size is the low 32 bits
    // The base stays the address that was set: the range's offset of 16 is kept beside it and not
    // added.
    EXPECT_EQ(rt_call(c, g.buf_base, 1, P(&b)), 0x1234u);
    EXPECT_EQ(rt_call(c, g.buf_capacity, 1, P(&b)), 4096u);
    EXPECT_EQ(b.off, 16);
    EXPECT_EQ(b.size, 32);
    int counter = 0;
    rt_call(c, g.signal_event, 1, P(&counter));
    rt_call(c, g.signal_event, 1, P(&counter));
    EXPECT_EQ(counter, 2);
    // These counts run for the whole process and other tests destroy decoders too, so they are
    // compared with their values just before.
    const int d0 = movie_fake_d0(), d2 = movie_fake_d2();
    rt_call(c, g.orig[MOVIE_D0], 1, 0);
    rt_call(c, g.orig[MOVIE_D2], 1, 0);
    EXPECT_EQ(movie_fake_d0(), d0 + 1);
    EXPECT_EQ(movie_fake_d2(), d2 + 1);
    // The fake guest has no library code for the constructor. That zero is what leads to the "no
    // original code" message when a decoder is left to the library.
    EXPECT_EQ(g.orig[MOVIE_CTOR], 0u);
    EXPECT_FATAL(rt_call(c, g.vptr, 1, 0), "FATAL: probe-movie: the decoder vtable was called");
}

TEST_F(movie_decoder, a_stub_consumes_its_input_and_ends_at_once) {
    make(2);
    EXPECT_EQ(obj[0], g.vptr);
    EXPECT_NE(obj[1], 0u);
    EXPECT_EQ(movie_playing(), 1);
    PMd md = {};
    EXPECT_EQ(call(MOVIE_CONFIGURE, P(&md)), ST_OK);   // any metadata
    PMd fmt = {};
    EXPECT_EQ(call(MOVIE_GET_OUTPUT_FORMAT, P(&fmt)), ST_OK);
    EXPECT_EQ(md_int(&fmt, "width"), 2);
    EXPECT_EQ(md_int(&fmt, "height"), 2);
    EXPECT_EQ(call(MOVIE_START), ST_OK);
    Out o;
    // Output is looked for before each packet, so the last look comes after three packets and
    // still finds nothing. The fourth packet makes the end of stream ready with no tick and no
    // waiting, and the end carries that packet's time, 3000.
    for (int i = 0; i < 4; i++) {
        EXPECT_FALSE(acquire_output(&o)) << i;
        const int index = acquire_input();
        ASSERT_GE(index, 0);
        EXPECT_EQ(send(index, "packet", 1000 * i), ST_OK);
    }
    ASSERT_TRUE(acquire_output(&o));
    EXPECT_EQ(o.index, 0);
    EXPECT_EQ(o.time, 3000);
    EXPECT_EQ(o.flags, MOVIE_FLAG_EOS);
    EXPECT_EQ(ev[MOVIE_EV_FORMAT], 0);   // a stub never raises the format event
    EXPECT_GE(ev[MOVIE_EV_OUTPUT], 1);
    call(MOVIE_D0);
    // Both marks of a live decoder have to go: the object's own word and the process-wide count of
    // playing movies.
    EXPECT_EQ(obj[1], 0u);
    EXPECT_EQ(movie_playing(), 0);
}

TEST_F(movie_decoder, decodes_the_fixture_movie_into_nv12_pictures) {
    const std::string file = fixture_file("m02_short.webm");
    Indexed x(file);
    ASSERT_EQ(x.error, nullptr);
    make(MOVIE_TYPE_VP9);
    ASSERT_EQ(configure("video/x-vnd.on2.vp9", 128, 72), ST_OK);
    int size = 0, count = 0;
    EXPECT_EQ(call(MOVIE_GET_OUTPUT_SIZE, P(&size), P(&count)), ST_OK);
    // NV12 is a full luma plane and half as many chroma bytes: 9216 + 4608 = 13824.
    EXPECT_EQ(size, 128 * 72 * 3 / 2);
    EXPECT_EQ(count, 1);
    movie_set_pace(0);
    ASSERT_EQ(call(MOVIE_START), ST_OK);
    std::vector<uint8_t> frame((size_t)size);
    int sent = 0, got = 0;
    double worst_y = 99, worst_uv = 99;
    bool end = false;
    // A bound of 20000 rounds with a 1 ms sleep, so a decoder that hangs fails the test after some
    // twenty seconds instead of blocking the run.
    for (int spin = 0; spin < 20000 && !end; spin++) {
        // One step more than there are frames: the extra packet is the empty one with the end
        // flag, so 61 are sent. The loop has to break when no input is free, because the decoder
        // can go on only once its output is drained below.
        while (sent <= x.t.n) {
            const int index = acquire_input();
            if (index < 0) break;
            if (sent == x.t.n) {
                ASSERT_EQ(send(index, "", x.t.f[sent - 1].pts, MOVIE_FLAG_EOS), ST_OK);
            } else {
                const Frame& f = x.t.f[sent];
                ASSERT_EQ(send(index, file.substr(f.off, f.size), f.pts), ST_OK);
            }
            sent++;
        }
        // Decoded frames are held back until a tick makes them ready, so without this call the
        // loop below would find nothing.
        movie_tick(c);
        Out o;
        while (acquire_output(&o)) {
            if (o.flags & MOVIE_FLAG_EOS) {
                end = true;
            } else {
                // got counts the pictures handed so far. It doubles as the number of the expected
                // frame, which works only because pictures have to come out in order and without
                // gaps.
                EXPECT_EQ(o.time, x.t.f[got].pts);
                PBuf b = {P(frame.data()), frame.size(), 0, 0};
                ASSERT_EQ(call(MOVIE_GET_OUTPUT, (uint64_t)o.index, P(&b)), ST_OK);
                EXPECT_EQ(b.size, size);
                // Against the picture the movie was encoded from: luma, then U and V from the
                // interleaved chroma rows.
                const Picture p = fixture_picture(128, 72, got);
                // Keeps the lowest value, so one bad picture fails the test however good the
                // others are.
                worst_y = std::min(worst_y, fixture_psnr(frame.data(), p.y.data(), p.y.size()));
                std::vector<uint8_t> u, v;
                for (size_t k = 0; k < p.u.size(); k++) {
                    // The chroma plane begins after 128 * 72 = 9216 luma bytes and alternates U
                    // and V: for k = 1, U is at 9218 and V at 9219.
                    u.push_back(frame[128 * 72 + 2 * k]);
                    v.push_back(frame[128 * 72 + 2 * k + 1]);
                }
                worst_uv = std::min({worst_uv, fixture_psnr(u.data(), p.u.data(), u.size()),
                                     fixture_psnr(v.data(), p.v.data(), v.size())});
                got++;
            }
            // An index stays in use until it is released. The movie has far more frames than there
            // are output entries, so decoding would stall without this. The end-of-stream entry is
            // released in the same way.
            EXPECT_EQ(call(MOVIE_RELEASE_OUTPUT, (uint64_t)o.index), ST_OK);
        }
        plat_sleep_ms(1);
    }
    EXPECT_TRUE(end);
    EXPECT_EQ(got, 60);
    // VP9 at the fixture's settings loses detail, so the pictures are held to a signal-to-noise
    // floor and not to equal bytes.
    EXPECT_GT(worst_y, 30.0);
    EXPECT_GT(worst_uv, 30.0);
    EXPECT_EQ(ev[MOVIE_EV_FORMAT], 1);
    EXPECT_EQ(ev[MOVIE_EV_ERROR], 0);
    MovieStats st;
    ASSERT_TRUE(movie_stats(P(obj), &st));
    EXPECT_EQ(st.frames, 60u);
    EXPECT_EQ(st.handed, 61u);   // and the end of stream
}

// A movie whose pictures differ from its configured size is a bad file: the movie ends with
// decode errors, the process goes on.
TEST_F(movie_decoder, pictures_of_another_size_end_the_movie_not_the_process) {
    const std::string file = fixture_file("m01_intro.webm");   // 160 x 90
    Indexed x(file);
    ASSERT_EQ(x.error, nullptr);
    make(MOVIE_TYPE_VP9);
    ASSERT_EQ(configure("video/x-vnd.on2.vp9", 128, 72), ST_OK);
    ASSERT_EQ(call(MOVIE_START), ST_OK);
    const std::string err = capture_stderr([&] {
        for (int i = 0; i < 3; i++) {
            // The loop stays within the movie's first three packets, and each is waited for before
            // the next, so the count of three errors below has one per packet.
            ASSERT_EQ(send(acquire_input(), file.substr(x.t.f[i].off, x.t.f[i].size), x.t.f[i].pts), ST_OK);
            wait_quiet();
        }
        movie_tick(c);
    });
    EXPECT_NE(err.find("movie: VP9 frame layout differs from the configured 128x72 I420"), std::string::npos) << err;
    MovieStats st;
    ASSERT_TRUE(movie_stats(P(obj), &st));
    EXPECT_EQ(st.frames, 0u);
    EXPECT_EQ(st.errors, 3u);
    EXPECT_EQ(call(MOVIE_GET_LAST_ERROR), ST_ERROR);
    EXPECT_GE(ev[MOVIE_EV_ERROR], 1);
    Out o;
    EXPECT_FALSE(acquire_output(&o));
}

TEST_F(movie_decoder, configure_refuses_what_the_host_cannot_decode) {
    make(MOVIE_TYPE_VP9);
    struct Case {
        const char* mime;
        int w, h;
        uint32_t want;
    } cases[] = {
        {"video/x-vnd.on2.vp9", 1920, 1081, ST_UNSUPPORTED}, {"video/x-vnd.on2.vp9", 9000, 720, ST_UNSUPPORTED},
        {"video/mp4v-es", 640, 360, ST_UNSUPPORTED},         {nullptr, 640, 360, ST_UNSUPPORTED},
        {"video/x-vnd.on2.vp9", 0, 360, ST_UNSUPPORTED},     {"video/x-vnd.on2.vp9", 1280, 720, ST_OK},
    };
    // The cases share one decoder, which shows that a refusal does not spoil a later configure.
    // The accepted case has to stay last, because the size read after the loop is its: 1280 * 720
    // * 3 / 2 = 1382400.
    for (const Case& k : cases)
        EXPECT_EQ(configure(k.mime, k.w, k.h), k.want) << (k.mime ? k.mime : "none") << " " << k.w;
    EXPECT_EQ(call(MOVIE_CONFIGURE, 0), ST_NULL);
    int size = 0, count = 0;
    EXPECT_EQ(call(MOVIE_GET_OUTPUT_SIZE, P(&size), P(&count)), ST_OK);
    EXPECT_EQ(size, 1382400);
    // Needed before the next construction in the same object, which would otherwise be fatal.
    call(MOVIE_D2);
    // An output format other than NV12 (3 or 4) is refused before the metadata is read.
    call(MOVIE_CTOR, MOVIE_TYPE_VP9, 5);
    EXPECT_EQ(configure("video/x-vnd.on2.vp9", 640, 360), ST_UNSUPPORTED);
    call(MOVIE_D2);
    make(MOVIE_TYPE_AAC);
    PMd md = {};
    // Unlike video, sound takes metadata with nothing in it; the format read below then shows the
    // values assumed, 48000 Hz and 2 channels. The output size of 32768 bytes has room for 8192
    // stereo samples of 16 bits.
    EXPECT_EQ(call(MOVIE_CONFIGURE, P(&md)), ST_OK);
    EXPECT_EQ(call(MOVIE_GET_OUTPUT_SIZE, P(&size), P(&count)), ST_OK);
    EXPECT_EQ(size, 32768);
    PMd fmt = {};
    EXPECT_EQ(call(MOVIE_GET_OUTPUT_FORMAT, P(&fmt)), ST_OK);
    EXPECT_EQ(md_int(&fmt, "sample-rate"), 48000);
    EXPECT_EQ(md_int(&fmt, "channel-count"), 2);
    EXPECT_EQ(md_int(&fmt, "pcm-encoding"), 2);
}

TEST_F(movie_decoder, input_and_output_indices_follow_their_lives) {
    make(MOVIE_TYPE_VP9, false);   // no events registered: owed events are dropped
    ASSERT_EQ(configure("video/x-vnd.on2.vp9", 128, 72), ST_OK);
    // Both start at 5 so that the -1 can be seen to be written. No input is given out before the
    // decoder is started, even when it is configured.
    int index = 5, count = 5;
    EXPECT_EQ(call(MOVIE_ACQUIRE_INPUT, P(&index), P(&count)), ST_NO_INPUT);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(call(MOVIE_ACQUIRE_INPUT, 0, P(&count)), ST_NULL);
    ASSERT_EQ(call(MOVIE_START), ST_OK);
    // A started decoder has four input buffers, given out in order; count tells how many are still
    // free, so it goes 3, 2, 1, 0.
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(call(MOVIE_ACQUIRE_INPUT, P(&index), P(&count)), ST_OK);
        EXPECT_EQ(index, i);
        EXPECT_EQ(count, 3 - i);
    }
    EXPECT_EQ(call(MOVIE_ACQUIRE_INPUT, P(&index), P(&count)), ST_NO_INPUT);
    // Offset and size add up to 2097153, one byte more than 2 MiB, and the packet is refused.
    // Index 1 is still acquired at this point, so the range is what the call is refused for; the
    // next line tries an index beyond the four.
    EXPECT_EQ(call(MOVIE_SEND_INPUT, 1, 1048576, 1048577, 0, 0), ST_ERROR);
    EXPECT_EQ(call(MOVIE_SEND_INPUT, 4, 0, 16, 0, 0), ST_ERROR);
    EXPECT_EQ(call(MOVIE_SEND_INPUT, 2, 0, 0, 0, MOVIE_FLAG_EOS), ST_OK);
    EXPECT_EQ(call(MOVIE_SEND_INPUT, 2, 0, 0, 0, MOVIE_FLAG_EOS), ST_ERROR);   // pending or back in the free list
    // The worker has to have taken the end of stream first, or the packet on index 3 would be
    // queued instead of dropped.
    wait_quiet();
    // The end of stream has been taken: later packets go straight back to the free list.
    EXPECT_EQ(call(MOVIE_SEND_INPUT, 3, 0, 100, 0, 0), ST_OK);
    EXPECT_EQ(call(MOVIE_SEND_INPUT, 3, 0, 100, 0, 0), ST_ERROR);
    movie_set_pace(0);
    movie_tick(c);
    Out o;
    // The end-of-stream entry is ready; its frame cannot be released before it is acquired.
    EXPECT_EQ(call(MOVIE_RELEASE_OUTPUT, 0), ST_ERROR);
    ASSERT_TRUE(acquire_output(&o));
    EXPECT_EQ(o.flags, MOVIE_FLAG_EOS);
    PBuf b = {};
    EXPECT_EQ(call(MOVIE_GET_OUTPUT, (uint64_t)o.index, P(&b)), ST_OK);   // an empty frame
    EXPECT_EQ(b.size, 0);
    EXPECT_EQ(call(MOVIE_RELEASE_OUTPUT, (uint64_t)o.index), ST_OK);
    // A release gives the entry back, so releasing it again is an error, and so is index 8, which
    // is out of range.
    EXPECT_EQ(call(MOVIE_RELEASE_OUTPUT, (uint64_t)o.index), ST_ERROR);
    EXPECT_EQ(call(MOVIE_RELEASE_OUTPUT, 8), ST_ERROR);
    EXPECT_EQ(call(MOVIE_STOP), ST_OK);
    // Stopping forgets the configuration: a new start needs a new configure, and then the same
    // object works again.
    EXPECT_EQ(call(MOVIE_START), ST_NOT_CONFIGURED);
    ASSERT_EQ(configure("video/x-vnd.on2.vp9", 128, 72), ST_OK);
    EXPECT_EQ(call(MOVIE_START), ST_OK);
}

TEST_F(movie_decoder, construction_limits_and_the_library_path) {
    // The fatal cases end the process they run in, so they run in a child. Objects constructed and
    // environment variables set there do not reach the tests or the cases that follow.
    expect_fatal(
        [&] {
            make(MOVIE_TYPE_VP9);
            make(MOVIE_TYPE_VP9);
        },
        "FATAL: movie: decoder object 0x[0-9a-f]+ constructed twice");
    expect_fatal(
        [&] {
            // One object more than the limit of 16, so the 17th construction is the fatal one.
            // Each needs memory of its own, since a second construction in the same object would
            // fail for another reason.
            static uint64_t objs[17][2];
            for (auto& o : objs) {
                c->x[0] = P(o), c->x[1] = MOVIE_TYPE_VP9, c->x[2] = MOVIE_FORMAT_NV12;
                E[MOVIE_CTOR](c);
            }
        },
        "FATAL: movie: more than 16 live decoders");
    // Left to the library, whose code the fake guest does not have.
    expect_fatal(
        [&] {
            setenv("QUIL_MOVIE_HOST", "0", 1);
            make(MOVIE_TYPE_VP9);
        },
        "movie: decoder type 3 format 3 left to the library \\(QUIL_MOVIE_HOST=0\\)(.|\n)*FATAL: movie: no original "
        "code for _ZN5movie7DecoderC1ENS_11DecoderTypeENS_19DecoderOutputFormatE");
    expect_fatal(
        [&] {
            setenv("QUIL_MOVIE_STUB", "0", 1);
            make(2);
        },
        "left to the library \\(only VP9 runs on the host\\)");
    // A method of an object without a host decoder goes to the library too.
    expect_fatal([&] { call(MOVIE_START); }, "FATAL: movie: no original code for _ZN5movie7Decoder5StartEv");
}

// ---------------------------------------------------------------------------------------------
// Pacing

// A VP9 decoder with the fixture's first frames decoded and waiting to be handed out.
struct Feeder {
    // file has to stay in front of x: x is built from it, and its offsets are only of use together
    // with these bytes.
    std::string file = fixture_file("m02_short.webm");
    Indexed x{file};
};

TEST_F(movie_pacing, frames_reach_the_game_by_the_movie_clock) {
    // Static because a lambda without captures is given as the clock, and such a lambda can read
    // only variables that outlive the call.
    static uint64_t now;
    movie_set_clock([] { return now; });
    movie_set_pace(1);
    Feeder f;
    ASSERT_EQ(f.x.error, nullptr);
    make(MOVIE_TYPE_VP9);
    ASSERT_EQ(configure("video/x-vnd.on2.vp9", 128, 72), ST_OK);
    ASSERT_EQ(call(MOVIE_START), ST_OK);
    struct Step {
        uint64_t at_ms;   // the clock at this tick, from the first tick
        std::vector<int64_t> handed;
    };
    // Frames at 0, 33, 66 and 100 ms (the container's millisecond times). The first tick starts
    // the clock; a tick 150 ms on drops the frames of 33 and 66 ms (each more than 1.5 frame gaps
    // late while its successor is due) and hands the one of 100 ms.
    const Step steps[] = {{0, {0}}, {16, {}}, {150, {100000}}, {160, {}}};
    // All four input buffers are filled before the first tick, so the frame times 0, 33, 66 and
    // 100 ms are known to the decoder when it first has to decide.
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(send(acquire_input(), f.file.substr(f.x.t.f[i].off, f.x.t.f[i].size), f.x.t.f[i].pts), ST_OK);
    // Starting far from zero shows that only the time since the first tick counts.
    const uint64_t t0 = 5000000000ull;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at_ms);
        // Without this a frame still being decoded would be missing at the tick, and which frames
        // are dropped would depend on the speed of the machine.
        wait_quiet();
        // The clock counts nanoseconds. At 150 ms the frame of 33 ms is 117 ms late and that of 66
        // ms is 84 ms late, both beyond 1.5 gaps of about 33 ms, so both go. The frame of 100 ms
        // has no successor waiting and is handed.
        now = t0 + s.at_ms * 1000000;
        movie_tick(c);
        Out o;
        std::vector<int64_t> got;
        while (acquire_output(&o)) {
            got.push_back(o.time);
            call(MOVIE_RELEASE_OUTPUT, (uint64_t)o.index);
        }
        EXPECT_EQ(got, s.handed);
    }
    MovieStats st;
    ASSERT_TRUE(movie_stats(P(obj), &st));
    // Two dropped and two handed account for the four frames sent.
    EXPECT_EQ(st.dropped, 2u);
    EXPECT_EQ(st.handed, 2u);
}

TEST_F(movie_pacing, presents_at_60_and_30_hz) {
    static uint64_t now;
    movie_set_clock([] { return now; });
    movie_set_pace(1);
    Feeder f;
    ASSERT_EQ(f.x.error, nullptr);
    for (uint64_t period : {16666666ull, 33333333ull}) {
        SCOPED_TRACE(period);
        make(MOVIE_TYPE_VP9);
        ASSERT_EQ(configure("video/x-vnd.on2.vp9", 128, 72), ST_OK);
        ASSERT_EQ(call(MOVIE_START), ST_OK);
        now = 1000000000ull;
        int sent = 0, ticks = 0, shown = 0, most = 0;
        while (shown < 30 && ticks < 1000) {
            // Tops up the inputs before each tick, so the decoder never runs dry; a late packet
            // would otherwise look like a pacing fault. The loop also ends once 30 frames are
            // sent, and no end of stream follows them.
            for (int index; sent < 30 && (index = acquire_input()) >= 0; sent++)
                ASSERT_EQ(send(index, f.file.substr(f.x.t.f[sent].off, f.x.t.f[sent].size), f.x.t.f[sent].pts), ST_OK);
            wait_quiet();
            // Time moves before the tick, so the first tick, which starts the movie clock, falls
            // one period after the value set above.
            now += period;
            ticks++;
            movie_tick(c);
            Out o;
            int here = 0;
            while (acquire_output(&o)) {
                here++;
                call(MOVIE_RELEASE_OUTPUT, (uint64_t)o.index);
            }
            shown += here;
            // The largest number of frames handed in one tick: at both rates the frames have to
            // come singly and not in bursts.
            most = std::max(most, here);
        }
        MovieStats st;
        ASSERT_TRUE(movie_stats(P(obj), &st));
        EXPECT_EQ(shown, 30);
        EXPECT_EQ(st.dropped, 0u);
        EXPECT_EQ(most, 1);
        // 30 frames of a 30 fps movie (the last at 966 ms): about 59 ticks at 60 Hz, 30 at 30 Hz.
        const int want = period < 20000000 ? 59 : 30;
        EXPECT_GE(ticks, want - 1);
        EXPECT_LE(ticks, want + 2);
        call(MOVIE_D2);
    }
}

TEST_F(movie_pacing, the_end_of_stream_is_handed_at_once_and_nothing_is_dropped_across_it) {
    static uint64_t now;
    movie_set_clock([] { return now; });
    movie_set_pace(1);
    Feeder f;
    make(MOVIE_TYPE_VP9);
    ASSERT_EQ(configure("video/x-vnd.on2.vp9", 128, 72), ST_OK);
    ASSERT_EQ(call(MOVIE_START), ST_OK);
    now = 1000000000ull;
    ASSERT_EQ(send(acquire_input(), f.file.substr(f.x.t.f[0].off, f.x.t.f[0].size), 0), ST_OK);
    // The end flag sits on the packet of a real frame, so this one packet gives two entries: the
    // picture and then the end of stream.
    ASSERT_EQ(send(acquire_input(), f.file.substr(f.x.t.f[1].off, f.x.t.f[1].size), 33000, MOVIE_FLAG_EOS), ST_OK);
    wait_quiet();
    movie_tick(c);   // starts the clock with frame 0
    Out o;
    ASSERT_TRUE(acquire_output(&o));
    EXPECT_EQ(o.time, 0);
    call(MOVIE_RELEASE_OUTPUT, (uint64_t)o.index);
    now += 10000000000ull;   // ten seconds late: frame 1 is not dropped, its successor is the end
    movie_tick(c);
    ASSERT_TRUE(acquire_output(&o));
    EXPECT_EQ(o.time, 33000);
    call(MOVIE_RELEASE_OUTPUT, (uint64_t)o.index);
    // The clock has not moved since the last tick, so the end of stream does not wait for a time
    // of its own.
    movie_tick(c);
    ASSERT_TRUE(acquire_output(&o));
    EXPECT_EQ(o.flags, MOVIE_FLAG_EOS);
    MovieStats st;
    ASSERT_TRUE(movie_stats(P(obj), &st));
    EXPECT_EQ(st.dropped, 0u);
}

TEST_F(movie_pacing, without_pacing_every_decoded_frame_is_ready_at_the_next_tick) {
    movie_set_pace(0);
    Feeder f;
    make(MOVIE_TYPE_VP9);
    ASSERT_EQ(configure("video/x-vnd.on2.vp9", 128, 72), ST_OK);
    ASSERT_EQ(call(MOVIE_START), ST_OK);
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(send(acquire_input(), f.file.substr(f.x.t.f[i].off, f.x.t.f[i].size), f.x.t.f[i].pts), ST_OK);
    wait_quiet();
    Out o;
    // Turning pacing off does not bypass the tick: frames that are already decoded stay hidden
    // until it comes.
    EXPECT_FALSE(acquire_output(&o));
    movie_tick(c);
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(acquire_output(&o)) << i;
        // One tick made all four ready, so rest counts down 3, 2, 1, 0 as they are acquired.
        EXPECT_EQ(o.rest, 3 - i);
    }
    EXPECT_EQ(ev[MOVIE_EV_FORMAT], 1);
}

// ---------------------------------------------------------------------------------------------
// avcC and H.264 parameter sets

std::string u16(size_t v) { return be(v, 2); }

// An avcC box of the given SPS and PPS lists; version and the counts can be set apart.
std::string avcc(const std::vector<std::string>& sps, const std::vector<std::string>& pps, int version = 1,
                 int sps_count = -1) {
    // Writes the avcC layout: version, three profile and level bytes, a byte whose low two bits
    // say that NAL lengths take 4 bytes, then the SPS count in the low five bits under three set
    // bits. A negative sps_count means the true number; any other value lets a test announce more
    // sets than follow.
    std::string r = std::string(1, (char)version) + std::string("\x64\x00\x1f\xff", 4) +
                    std::string(1, (char)(0xE0 | (sps_count < 0 ? sps.size() : (size_t)sps_count)));
    for (const std::string& x : sps) r += u16(x.size()) + x;
    r += std::string(1, (char)pps.size());
    for (const std::string& x : pps) r += u16(x.size()) + x;
    // A box's size field counts its own 8 header bytes, hence the 8 added here.
    return be(r.size() + 8, 4) + "avcC" + r;
}

std::string annexb(const std::vector<std::string>& nals) {
    std::string s;
    // The length of 4 is given because a plain literal would end at its first zero byte.
    for (const std::string& n : nals) s += std::string("\0\0\0\1", 4) + n;
    return s;
}

TEST(movie_avcc, parameter_sets_of_the_first_avcc_box) {
    const std::string sps(25, '\x67'), pps = "\x68\xce\x3c\x80", big(1100, '\x67');
    const std::string moov = std::string(20, 'm');
    // The good box is 48 bytes long, so the case cut at 30 ends inside the SPS. In the case of two
    // boxes the first is a bare 8-byte header and the valid one behind it is not tried. Anything
    // wrong with the box gives no output at all, never a part of the sets.
    struct Case {
        const char* name;
        std::string bytes;
        std::string want;   // empty: nothing found
    } cases[] = {
        {"one SPS of 25 bytes and one PPS of 4", moov + avcc({sps}, {pps}) + "tail", annexb({sps, pps})},
        {"two of each", avcc({sps, "\x67\x01"}, {pps, "\x68\x02"}), annexb({sps, "\x67\x01", pps, "\x68\x02"})},
        {"configuration version 0", avcc({sps}, {pps}, 0), ""},
        {"no SPS", avcc({}, {pps}), ""},
        {"a PPS of length 0", avcc({sps}, {""}), ""},
        {"no PPS", avcc({sps}, {}), ""},
        {"an SPS of one byte", avcc({"\x67"}, {pps}), ""},
        {"more than 1024 bytes", avcc({big}, {pps}), ""},
        {"two SPS announced, one there", avcc({sps}, {pps}, 1, 2), ""},
        {"the box runs past the bytes", avcc({sps}, {pps}).substr(0, 30), ""},
        {"only the first box counts",
         std::string("\0\0\0\x08"
                     "avcC",
                     8) +
             avcc({sps}, {pps}),
         ""},
        {"nothing", moov, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[HINT_MAX];
        const size_t n = mf_avcc_to_annexb(bytes(c.bytes), c.bytes.size(), out);
        // A result of length 0 becomes an empty string, so "nothing found" and a converted
        // sequence are checked by the same comparison.
        EXPECT_EQ(std::string((const char*)out, n), c.want);
    }
    // Two start codes of 4 bytes, 25 bytes of SPS and 4 of PPS.
    EXPECT_EQ(annexb({sps, pps}).size(), 37u);
}

// The sample list the fixture tool writes beside its MP4.
struct Samples {
    struct S {
        uint32_t off, size;
        int64_t time;
        int key;
    };
    std::vector<S> video, audio;
    uint32_t avcc_off = 0, avcc_size = 0;
    explicit Samples(const std::string& text) {
        std::istringstream in(text);
        std::string kind;
        // The text is read as words: "avcc" with offset and size, "video" with offset, size, time
        // and a key flag, and any other word as sound with offset, size and time. Empty text gives
        // empty lists.
        while (in >> kind) {
            S x = {};
            if (kind == "avcc") {
                in >> avcc_off >> avcc_size;
            } else if (kind == "video") {
                in >> x.off >> x.size >> x.time >> x.key;
                video.push_back(x);
            } else {
                in >> x.off >> x.size >> x.time;
                audio.push_back(x);
            }
        }
    }
};

// The SPS and PPS of the fixture's avcC box, read by hand: one of each.
void fixture_parameter_sets(const std::string& file, const Samples& s, std::string* sps, std::string* pps) {
    // r points behind the box's 8 header bytes. Bytes 6 and 7 there are the length of the first
    // SPS, whose data starts at 8. Byte 8 + sl is the PPS count, so the PPS length is one further
    // on. With an SPS of 25 bytes that is byte 34, and the PPS starts at 36. This holds for a box
    // with a single SPS.
    const uint8_t* r = bytes(file) + s.avcc_off + 8;
    const size_t sl = (size_t)r[6] << 8 | r[7];
    *sps = file.substr(s.avcc_off + 8 + 8, sl);
    const size_t at = 8 + sl + 1;
    const size_t pl = (size_t)r[at] << 8 | r[at + 1];
    *pps = file.substr(s.avcc_off + 8 + at + 2, pl);
}

TEST(movie_avcc, the_fixture_mp4s_avcc) {
    const std::string file = fixture_file("m03_scene.mp4");
    if (file.empty()) GTEST_SKIP() << "no H.264 encoder in this libavcodec: the build made no MP4";
    const Samples s(fixture_file("m03_scene.samples"));
    std::string sps, pps;
    fixture_parameter_sets(file, s, &sps, &pps);
    // The low five bits of the first byte are the NAL unit type: 7 is an SPS and 8 a PPS. This
    // checks the hand reading above before it is used to judge the converter.
    EXPECT_EQ((uint8_t)sps[0] & 0x1F, 7);
    EXPECT_EQ((uint8_t)pps[0] & 0x1F, 8);
    uint8_t out[HINT_MAX];
    // The converter gets the whole file and has to find the box by itself, without the offset from
    // the sample list.
    const size_t n = mf_avcc_to_annexb(bytes(file), file.size(), out);
    EXPECT_EQ(std::string((const char*)out, n), annexb({sps, pps}));
}

TEST(movie_h264_params, parameter_sets_are_collected_from_start_codes) {
    H264Params p = {};
    const std::string sps = "\x67\x42\x00\x1e", pps = "\x68\xce";
    // A 3-byte start code, trailing zeros, an access-unit delimiter, an SPS too long to take.
    const std::string first = std::string("\0\0\1\x09\x10", 5) + std::string("\0\0\0\1", 4) + sps +
                              std::string("\0\0", 2) + std::string("\0\0\1", 3) + "\x67" + std::string(300, 'x');
    mf_collect_seq(&p, bytes(first), first.size());
    EXPECT_EQ(std::string((const char*)p.seq, p.len), annexb({sps}));
    EXPECT_EQ(p.have_sps, 1);
    EXPECT_EQ(p.have_pps, 0);
    // The next packet's SPS is not taken again; its PPS is.
    const std::string second = std::string("\0\0\1", 3) + "\x67\x99" + std::string("\0\0\1", 3) + pps + "\x00";
    // The collected sequence carries over from packet to packet, so sets that arrive apart end up
    // behind one another in it.
    mf_collect_seq(&p, bytes(second), second.size());
    EXPECT_EQ(std::string((const char*)p.seq, p.len), annexb({sps, pps}));
    EXPECT_EQ(p.have_pps, 1);
    h264_params_free(&p);
    // A start code at the very end is not one (p + 3 < size).
    H264Params q = {};
    // Three bytes: at position 0 the condition 0 + 3 < 3 does not hold, so there is no unit behind
    // the code to look at.
    const std::string end = std::string("\0\0\1", 3);
    mf_collect_seq(&q, bytes(end), end.size());
    EXPECT_EQ(q.len, 0u);
}

// The fixture's H.264 samples in Annex B form (its MP4 holds them with 4-byte lengths).
std::vector<std::string> fixture_h264(const std::string& file, const Samples& s) {
    std::vector<std::string> out;
    for (const Samples::S& v : s.video) {
        std::string a;
        // A sample can hold several NAL units, each behind a 4-byte length with the highest byte
        // first. Each length is replaced by a start code of the same size. Fewer than 4 bytes left
        // at the end stop the loop.
        for (uint32_t at = v.off; at + 4 <= v.off + v.size;) {
            // The step through uint8_t is needed because char may be signed: a byte 0x90 would
            // otherwise widen to FFFFFF90 and spoil the length.
            const uint32_t n = (uint32_t)(uint8_t)file[at] << 24 | (uint32_t)(uint8_t)file[at + 1] << 16 |
                               (uint32_t)(uint8_t)file[at + 2] << 8 | (uint8_t)file[at + 3];
            a += std::string("\0\0\0\1", 4) + file.substr(at + 4, n);
            at += 4 + n;
        }
        out.push_back(a);
    }
    return out;
}

// Decodes packets through an AVC decoder; the pictures' worst luma PSNR against the fixture's.
struct AvcRun {
    int frames = 0, errors = 0;
    // Stays at 99 when no picture comes out, so it says something only together with frames.
    double worst = 99;
};

AvcRun run_avc(DecoderTest* t, const std::vector<std::string>& packets, const std::vector<int64_t>& times) {
    AvcRun r;
    std::vector<uint8_t> frame(128 * 72 * 3 / 2);
    size_t sent = 0;
    bool end = false;
    for (int spin = 0; spin < 20000 && !end; spin++) {
        // Sends one empty packet with the end flag after the last real one, as the VP9 test does.
        // The results of send are not looked at; a packet that went wrong shows in the picture and
        // error counts.
        for (int index; sent <= packets.size() && (index = t->acquire_input()) >= 0; sent++)
            t->send(index, sent < packets.size() ? packets[sent] : "", sent < packets.size() ? times[sent] : 0,
                    sent < packets.size() ? 0 : MOVIE_FLAG_EOS);
        movie_tick(t->c);
        DecoderTest::Out o;
        while (t->acquire_output(&o)) {
            if (o.flags & MOVIE_FLAG_EOS) {
                end = true;
            } else {
                PBuf b = {DecoderTest::P(frame.data()), frame.size(), 0, 0};
                t->call(MOVIE_GET_OUTPUT, (uint64_t)o.index, DecoderTest::P(&b));
                // Takes the n-th picture handed to be the n-th one encoded, so a lost or reordered
                // picture shows up as a poor PSNR.
                const Picture p = fixture_picture(128, 72, r.frames);
                r.worst = std::min(r.worst, fixture_psnr(frame.data(), p.y.data(), p.y.size()));
                r.frames++;
            }
            t->call(MOVIE_RELEASE_OUTPUT, (uint64_t)o.index);
        }
        plat_sleep_ms(1);
    }
    MovieStats st = {};
    movie_stats(DecoderTest::P(t->obj), &st);
    r.errors = (int)st.errors;
    return r;
}

TEST_F(movie_h264, decodes_the_fixture_mp4_from_its_avcc_or_its_stream) {
    const std::string file = fixture_file("m03_scene.mp4");
    if (file.empty()) GTEST_SKIP() << "no H.264 encoder in this libavcodec: the build made no MP4";
    const Samples s(fixture_file("m03_scene.samples"));
    std::vector<std::string> packets = fixture_h264(file, s);
    std::vector<int64_t> times;
    for (const Samples::S& v : s.video) times.push_back(v.time);
    ASSERT_EQ(packets.size(), 30u);
    std::string sps, pps;
    fixture_parameter_sets(file, s, &sps, &pps);
    movie_set_pace(0);
    struct Case {
        const char* name;
        bool note_file;   // the file system saw the MP4 first
        bool in_stream;   // the first packet carries the parameter sets
        const char* log;
        int frames;
    } cases[] = {
        {"from the opened file's avcC", true, false, "H.264 decoding 128x72 (with SPS/PPS sequence header)", 30},
        {"from the stream", false, true, "H.264 decoding 128x72 (with SPS/PPS sequence header)", 30},
        {"none: the packets are consumed", false, false, "no avcC seen for the open movie yet", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The remembered sequence lasts for the process: each case runs in a child.
        in_child([&] {
            // Must come before the decoder is made: it stands for the game opening the file, and
            // the result 1 says that parameter sets were found in it.
            if (c.note_file) {
                ASSERT_EQ(movie_note_media_bytes(file.data(), file.size()), 1);
            }
            std::vector<std::string> p = packets;
            // Changes a copy, so the sets do not get into the packets of the other cases.
            if (c.in_stream) p[0] = annexb({sps, pps}) + p[0];
            AvcRun r;
            const std::string err = capture_stderr([&] {
                make(MOVIE_TYPE_AVC);
                ASSERT_EQ(configure("video/avc", 128, 72), ST_OK);
                ASSERT_EQ(call(MOVIE_START), ST_OK);
                r = run_avc(this, p, times);
            });
            EXPECT_NE(err.find(c.log), std::string::npos) << err;
            // In the last case the packets are used up without pictures and without errors, and
            // the stream still reaches its end. The PSNR is looked at only where pictures are
            // expected.
            EXPECT_EQ(r.frames, c.frames);
            EXPECT_EQ(r.errors, 0);
            if (c.frames) {
                EXPECT_GT(r.worst, 28.0);
            }
        });
    }
}

TEST_F(movie_h264, without_parameter_sets_it_is_set_up_on_the_64th_packet) {
    // A child again, because parameter sets remembered from another test would let the decoder
    // start on the first packet.
    in_child([&] {
        const std::string aud("\0\0\1\x09\xf0", 5);   // an access-unit delimiter
        auto feed = [&](int n) {
            for (int i = 0; i < n; i++) {
                int index = -1;
                // There are four input buffers and up to 63 packets in a row, so this has to wait
                // until the decoder gives one back, for at most about five seconds.
                for (int spin = 0; spin < 5000 && (index = acquire_input()) < 0; spin++) plat_sleep_ms(1);
                ASSERT_GE(index, 0);
                ASSERT_EQ(send(index, aud, 0), ST_OK);
            }
            wait_quiet();
        };
        const std::string err = capture_stderr([&] {
            make(MOVIE_TYPE_AVC);
            ASSERT_EQ(configure("video/avc", 128, 72), ST_OK);
            ASSERT_EQ(call(MOVIE_START), ST_OK);
            // One packet short of the limit: the checks below make sure that the decoder has not
            // been set up yet, and the single packet fed after them has to do it.
            feed(63);
        });
        EXPECT_EQ(err.find("H.264 decoding"), std::string::npos) << err;
        MovieStats st = {};
        ASSERT_TRUE(movie_stats(P(obj), &st));
        EXPECT_EQ(st.frames, 0u);
        EXPECT_EQ(st.errors, 0u);   // consumed without output and without error
        const std::string more = capture_stderr([&] { feed(1); });
        EXPECT_NE(more.find("movie: H.264 decoding 128x72 (without SPS/PPS sequence header)"), std::string::npos)
            << more;
    });
}

// ---------------------------------------------------------------------------------------------
// AAC

TEST(movie_aac_stream, packets_lose_their_loas_and_mux_framing) {
    // Framing that does not add up is left in place: the packet comes out as it went in and
    // nothing is skipped. In LOAS the length is the 13 bits after the sync word, so 56 E0 05
    // announces 5 bytes. In 16 90 the index bits are 1101, which is 13, beyond the last frequency.
    struct Case {
        const char* name;
        bool configured;   // a mux configuration was read before
        std::string in;
        std::string out;
        int skip;
    } cases[] = {
        {"LOAS", false, std::string("\x56\xe0\x05", 3) + "abcde", "abcde", 0},
        {"LOAS longer than the packet", false, std::string("\x56\xe0\x09", 3) + "abcde",
         std::string("\x56\xe0\x09", 3) + "abcde", 0},
        {"LOAS of length 0", false, std::string("\x56\xe0\x00", 3) + "ab", std::string("\x56\xe0\x00", 3) + "ab", 0},
        {"LOAS of nothing", false, std::string("\x56\xe0\x00", 3), std::string("\x56\xe0\x00", 3), 0},
        {"short mux element", true, std::string("\x40\x01", 2) + "xyz", "xyz", 0},
        {"short mux element before a configuration", false, std::string("\x40\x01", 2) + "xyz",
         std::string("\x40\x01", 2) + "xyz", 0},
        // Object type 2, index 3, 2 channels, three flags 0: 00010 0011 0010 000 -> 0x11 0x90.
        {"mux configuration", false, std::string("\x40\x00\x11\x90", 4) + "pq", "pq", 0},
        {"mux configuration and nothing after it", false, std::string("\x40\x00\x11\x90", 4), "", 1},
        {"a frequency index of 13", false, std::string("\x40\x00\x16\x90", 4) + "pq",
         std::string("\x40\x00\x16\x90", 4) + "pq", 0},
        {"a configuration cut short", false, std::string("\x40\x00\x11", 3), std::string("\x40\x00\x11", 3), 0},
        {"empty", false, "", "", 1},
        {"plain", false, "\x21\x10\x04", "\x21\x10\x04", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as 44100 Hz mono so that a configuration read from the packet, 48000 Hz with 2
        // channels, can be told from the starting values.
        AacStream a = {44100, 1, 2, aac_freq_index(44100), c.configured};
        // 99 and 9 are values the function does not return here, so an output it forgot to set
        // would be noticed.
        size_t n = 99;
        int skip = 9;
        const uint8_t* p = aac_reframe(&a, bytes(c.in), c.in.size(), &n, &skip);
        EXPECT_EQ(skip, c.skip);
        if (!skip) {
            EXPECT_EQ(std::string((const char*)p, n), c.out);
        }
        // Only this case has a configuration that is complete and followed by data. Its values
        // have to be stored, since later packets with the short element rely on them.
        if (std::string(c.name) == "mux configuration") {
            EXPECT_EQ(a.smc_done, 1);
            EXPECT_EQ(a.rate, 48000);
            EXPECT_EQ(a.ch, 2);
            EXPECT_EQ(a.profile, 2);
            EXPECT_EQ(a.freq_idx, 3);
        }
    }
}

TEST(movie_aac_stream, adts_header_and_the_nearest_frequency) {
    AacStream a = {48000, 2, 2, 3, 0};
    uint8_t h[7];
    aac_adts_header(a, 100, h);
    // The length counts the header: 100 + 7 = 107. Its bits 3 to 10 are 13, or 0x0D, and its low
    // three bits, 3, give 0x60, which with five set bits makes 0x7F. 0x4C is the profile less one
    // in the top two bits and index 3 below it; 0x80 holds the low two channel bits.
    const uint8_t want[7] = {0xFF, 0xF1, 0x4C, 0x80, 0x0D, 0x7F, 0xFC};
    EXPECT_EQ(memcmp(h, want, 7), 0);
    a = {22050, 0, 4, 7, 1};   // after a mux configuration: its profile (4) and index; 0 channels count as 2
    aac_adts_header(a, 5, h);
    EXPECT_EQ(h[2], (uint8_t)(3 << 6 | 7 << 2));
    EXPECT_EQ(h[3] >> 6, 2);
    // Puts the 13-bit length together again from the three bytes it is spread over: 5 bytes of
    // data and 7 of header.
    EXPECT_EQ(((h[3] & 3) << 11 | h[4] << 3 | h[5] >> 5), 12);
    struct Case {
        // A rate halfway between two entries takes the higher one: 46050 lies midway between 48000
        // and 44100 and gives index 3, while 46049 gives 4. In the same way 7675 is midway between
        // 8000 and 7350. Rates outside the table take its nearest end.
        int rate, index;
    } cases[] = {{48000, 3}, {46050, 3}, {46049, 4}, {100000, 0}, {8000, 11}, {1, 12}, {7675, 11}, {7674, 12}};
    for (const Case& c : cases) EXPECT_EQ(aac_freq_index(c.rate), c.index) << c.rate;
}

// The fixture's AAC frames from `from` on decoded by libavcodec here, as 16-bit interleaved samples.
std::vector<int16_t> reference_pcm(const std::string& file, const Samples& s, const std::string& asc, size_t from = 0) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    // Allocated with libavutil because avcodec_free_context frees it, and with the zeroed padding
    // that libavcodec requires behind its input.
    ctx->extradata = (uint8_t*)av_mallocz(asc.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    memcpy(ctx->extradata, asc.data(), asc.size());
    ctx->extradata_size = (int)asc.size();
    EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    std::vector<int16_t> out;
    for (size_t i = from; i < s.audio.size(); i++) {
        const Samples::S& a = s.audio[i];
        av_new_packet(pkt, (int)a.size);
        memcpy(pkt->data, file.data() + a.off, a.size);
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        // A packet may give no frame or more than one, so frames are taken until the decoder has
        // none left. No flush packet is sent at the end.
        while (avcodec_receive_frame(ctx, f) == 0) {
            for (int n = 0; n < f->nb_samples; n++)
                for (int ch = 0; ch < f->ch_layout.nb_channels; ch++) {
                    // libavcodec's AAC decoder gives floats with a plane for each channel; the
                    // loops interleave them. The clamp is needed because a sample of 1.0 scales to
                    // 32768, one more than 16 bits can hold.
                    const float x = ((const float*)f->extended_data[ch])[n] * 32768.0f;
                    out.push_back((int16_t)std::lrint(std::min(32767.0f, std::max(-32768.0f, x))));
                }
            av_frame_unref(f);
        }
    }
    av_frame_free(&f);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

// The AudioSpecificConfig in the fixture MP4's esds box.
std::string fixture_asc(const std::string& file) {
    const size_t at = file.find("esds");
    // The search begins 26 bytes after the start of the box's name, so that an earlier byte 5 is
    // passed over. The length is read from the single byte behind the tag, which is right for
    // lengths below 128.
    const size_t dsi = file.find('\x05', at + 8 + 3 + 2 + 13);   // the decoder-specific info's tag
    return file.substr(dsi + 2, (uint8_t)file[dsi + 1]);
}

int max_difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    int worst = 0;
    // Compares only the part both have, so two outputs of different lengths can still give 0; the
    // caller has to compare the sizes as well.
    for (size_t k = 0; k < std::min(a.size(), b.size()); k++) worst = std::max(worst, std::abs(a[k] - b[k]));
    return worst;
}

// Two streams one after the other, each on a decoder of its own: the second decodes as the first
// (the helper starts afresh for it).
TEST_F(movie_aac, decodes_the_fixture_sound_through_the_helper) {
    const std::string file = fixture_file("m03_scene.mp4");
    if (file.empty()) GTEST_SKIP() << "no AAC encoder in this libavcodec: the build made no MP4";
    const Samples s(fixture_file("m03_scene.samples"));
    // The encoder's first frame carries its name ("Lavc") in a fill element: the decoder does not
    // send it to the helper, so the helper's decoding starts with the second frame.
    ASSERT_EQ(file.compare(s.audio[0].off, 7, std::string("\xde\x02\x00Lavc", 7)), 0);
    // The last argument leaves out frame 0. The decoder carries state from one frame to the next,
    // so the reference has to start where the helper starts or the first samples would differ.
    const std::vector<int16_t> want = reference_pcm(file, s, fixture_asc(file), 1);
    ASSERT_FALSE(want.empty());
    movie_set_pace(0);
    for (int stream = 0; stream < 2; stream++) {
        SCOPED_TRACE(stream);
        start_aac();
        std::vector<int16_t> got;
        std::vector<uint8_t> frame(32768);
        size_t sent = 0;
        bool end = false;
        for (int spin = 0; spin < 20000 && !end; spin++) {
            for (int index; sent <= s.audio.size() && (index = acquire_input()) >= 0; sent++) {
                if (sent == s.audio.size()) {
                    ASSERT_EQ(send(index, "", 0, MOVIE_FLAG_EOS), ST_OK);
                } else {
                    ASSERT_EQ(send(index, file.substr(s.audio[sent].off, s.audio[sent].size), s.audio[sent].time),
                              ST_OK);
                }
            }
            movie_tick(c);
            Out o;
            while (acquire_output(&o)) {
                if (o.flags & MOVIE_FLAG_EOS) {
                    end = true;
                } else {
                    PBuf b = {P(frame.data()), frame.size(), 0, 0};
                    ASSERT_EQ(call(MOVIE_GET_OUTPUT, (uint64_t)o.index, P(&b)), ST_OK);
                    const int16_t* pcm = (const int16_t*)frame.data();
                    // size is in bytes and a sample is two, so the number of 16-bit samples is
                    // half of it.
                    got.insert(got.end(), pcm, pcm + b.size / 2);
                }
                call(MOVIE_RELEASE_OUTPUT, (uint64_t)o.index);
            }
            plat_sleep_ms(1);
        }
        EXPECT_TRUE(end);
        EXPECT_EQ(got.size(), want.size());
        // Both sides round from floating point to 16 bits, so the last digit may differ by one;
        // the equal sizes checked above make this cover all samples.
        EXPECT_LE(max_difference(got, want), 1);
        EXPECT_EQ(ev[MOVIE_EV_ERROR], 0);
        // Frees obj for the second round, whose start_aac constructs in the same memory.
        call(MOVIE_D2);
    }
}

// A sound decoder is not paced by the presents: with pacing on and presents 200 ms apart (every
// sound frame hopelessly late by the movie clock) each tick hands every decoded frame, and none is
// dropped; the audio output that plays them keeps their time.
TEST_F(movie_pacing, a_sound_decoder_hands_every_frame_however_late_and_drops_none) {
    const std::string file = fixture_file("m03_scene.mp4");
    if (file.empty()) GTEST_SKIP() << "no AAC encoder in this libavcodec: the build made no MP4";
    const Samples s(fixture_file("m03_scene.samples"));
    static uint64_t now;
    movie_set_clock([] { return now; });
    movie_set_pace(1);
    now = 1000000000ull;
    start_aac();
    size_t sent = 0;
    int frames = 0, most = 0;
    bool end = false;
    for (int tick = 0; tick < 2000 && !end; tick++) {
        for (int index; sent <= s.audio.size() && (index = acquire_input()) >= 0; sent++) {
            if (sent == s.audio.size())
                ASSERT_EQ(send(index, "", 0, MOVIE_FLAG_EOS), ST_OK);
            else
                ASSERT_EQ(send(index, file.substr(s.audio[sent].off, s.audio[sent].size), s.audio[sent].time), ST_OK);
        }
        wait_quiet();
        // A sound frame of 1024 samples at 48 kHz lasts about 21 ms, so one step of 200 ms passes
        // some nine of them. Paced like a picture, most would be dropped.
        now += 200000000ull;
        movie_tick(c);
        Out o;
        int here = 0;
        while (acquire_output(&o)) {
            if (o.flags & MOVIE_FLAG_EOS)
                end = true;
            else
                here++;
            call(MOVIE_RELEASE_OUTPUT, (uint64_t)o.index);
        }
        frames += here;
        most = std::max(most, here);
    }
    EXPECT_TRUE(end);
    MovieStats st;
    ASSERT_TRUE(movie_stats(P(obj), &st));
    EXPECT_EQ(st.dropped, 0u);
    // The end of stream is left out of frames, so this compares decoded sound with handed sound
    // alone.
    EXPECT_EQ((uint64_t)frames, st.frames) << "every decoded frame handed";
    EXPECT_GT(most, 1) << "more than one a tick";
}

TEST(movie_aac_helper, answers_every_request_and_a_reset_with_nothing) {
    const std::string exe = QUIL_EXE;
    const std::string helper = exe.substr(0, exe.rfind('/')) + "/aac_srv";
    uint32_t err = 0;
    PlatChild* h = plat_child_start(helper.c_str(), nullptr, &err);
    ASSERT_NE(h, nullptr) << helper << " " << err;
    // One exchange with the helper: a 4-byte length and that many bytes go out, then a 4-byte
    // count and that many bytes of PCM come back. A bad frame has to be answered with a count of 0
    // too, or each later reply would belong to the wrong request.
    auto request = [&](const std::string& frame) {
        const uint32_t n = (uint32_t)frame.size();
        EXPECT_TRUE(plat_child_write(h, &n, 4));
        if (n) {
            EXPECT_TRUE(plat_child_write(h, frame.data(), n));
        }
        uint32_t p = ~0u;
        std::string pcm;
        uint8_t* at = (uint8_t*)&p;
        // A read may bring fewer bytes than asked for, so both parts are gathered in a loop. The
        // end of the pipe or a failed read returns a text that matches no expectation, instead of
        // waiting on.
        for (size_t got = 0; got < 4;) {
            const int k = plat_child_read(h, at + got, 4 - got);
            if (k <= 0) return std::string("no reply");
            got += (size_t)k;
        }
        pcm.resize(p);
        for (size_t got = 0; got < p;) {
            const int k = plat_child_read(h, pcm.data() + got, p - got);
            if (k <= 0) return std::string("short reply");
            got += (size_t)k;
        }
        return pcm;
    };
    EXPECT_EQ(request(""), "");                                                         // reset
    EXPECT_EQ(request("not an ADTS frame"), "");                                        // no sync word
    EXPECT_EQ(request(std::string("\xff\xf1\x4c\x80\x0d\x7f\xfc", 7) + "short"), "");   // a length beyond the bytes
    EXPECT_EQ(request(std::string(9000, '\xff')), "");                                  // longer than any ADTS frame
    const std::string file = fixture_file("m03_scene.mp4");
    if (!file.empty()) {
        const Samples s(fixture_file("m03_scene.samples"));
        size_t total = 0;
        for (const Samples::S& a : s.audio) {
            // The ADTS header by hand: AAC LC, 48 kHz (index 3), 2 channels.
            const size_t L = a.size + 7;
            const std::string head = {'\xff',
                                      '\xf1',
                                      '\x4c',
                                      (char)(0x80 | (L >> 11)),
                                      (char)((L >> 3) & 0xff),
                                      (char)(((L & 7) << 5) | 0x1f),
                                      '\xfc'};
            total += request(head + file.substr(a.off, a.size)).size();
        }
        // Here the frames go straight to the helper, the first one included, so the reference is
        // taken from frame 0 on. It counts 16-bit samples, the replies count bytes.
        EXPECT_EQ(total, reference_pcm(file, s, fixture_asc(file)).size() * 2);
    }
    plat_child_stop(h);
}

// ---------------------------------------------------------------------------------------------
// --probe-movie

struct FixtureRomfs {
    std::string index_sha, image_sha;
    // Holds pointers into the two strings above, so the object must not be copied or moved once
    // loaded and has to live as long as the build is in use.
    RomfsBuild build = {};
    bool load() {
        std::istringstream cfg(read_file(fixture_dir() + "/romfs.cfg"));
        std::string word;
        uint64_t count = 0, size = 0;
        // Each word that is a known key is followed by its value; other words are passed over.
        // build is filled in after the loop, when the strings no longer change and their pointers
        // stay good.
        while (cfg >> word) {
            if (word == "index_sha256") cfg >> index_sha;
            if (word == "image_sha256") cfg >> image_sha;
            if (word == "count") cfg >> count;
            if (word == "image_size") cfg >> size;
        }
        build = {index_sha.c_str(), count, size, image_sha.c_str(), ""};
        // A missing or incomplete romfs.cfg leaves a zero here and makes the load fail.
        return count && size;
    }
};

// Points the run at the fixture RomFS through the build-configuration seam and runs the probe;
// exits with its result.
[[noreturn]] void probe_on_fixture() {
    // The exit tests match what the child writes to standard error, so standard output is sent
    // there too.
    dup2(2, 1);
    static FixtureRomfs f;
    // Any code other than 0 will do; it lets a broken fixture fail the test instead of passing as
    // a skipped probe.
    if (!f.load()) exit(3);
    romfs_set_build(&f.build);
    // The configuration is given bare character pointers, so the strings are static and last until
    // the process exits.
    static const std::string index = fixture_dir() + "/romfs-index.bin", romfs = fixture_dir() + "/romfs";
    static const std::string proof = make_temp_dir();   // the RomFS proof file goes there
    cfg_set("QUIL_ROMFS_INDEX", index.c_str());
    cfg_set("QUIL_ROMFS_PROOF_DIR", proof.c_str());
    cfg_set("QUIL_MODS_DIR", (proof + "/mods").c_str());
    rt_config()->romfs = romfs.c_str();
    exit(probe_movie());
}

TEST(movie_probe, passes_on_the_fixture_romfs) {
    // The last of the 60 frames is at 1966 ms, shown as 1.97 s. At 15 Hz only half the movie's
    // rate is presented, so frames have to be dropped, and how many are shown is left open in the
    // pattern.
    EXPECT_EXIT(probe_on_fixture(), testing::ExitedWithCode(0),
                "probe-movie: 4 movies in stream/movie/; decoding stream/movie/m02_short.webm(.|\n)*"
                "probe-movie: WebM V_VP9 128x72, 60 frames, 1.97 s, first PTS 0 us\n"
                "probe-movie: unpaced: 60 frames, 128x72 NV12, PTS in order(.|\n)*"
                "probe-movie: paced at 60 Hz: 60 frames in(.|\n)*"
                "probe-movie: paced at 15 Hz: [0-9]+ shown, [0-9]+ dropped of 60(.|\n)*"
                "probe-movie: passed\n");
}

TEST(movie_probe, chooses_by_name_and_skips_what_is_not_there) {
    // Set in the parent and inherited by the child that runs the probe. It has to be removed at
    // the end, or later probe tests in this process would look for the same movie.
    setenv("QUIL_PROBE_MOVIE", "intro", 1);
    EXPECT_EXIT(probe_on_fixture(), testing::ExitedWithCode(0),
                "decoding stream/movie/m01_intro.webm(.|\n)*WebM V_VP9 160x90, 90 frames(.|\n)*probe-movie: passed\n");
    // No fixture movie has this name. The probe then exits with 0, as a skip, and still reports
    // how many movies it saw.
    setenv("QUIL_PROBE_MOVIE", "credits", 1);
    EXPECT_EXIT(probe_on_fixture(), testing::ExitedWithCode(0),
                "probe-movie: skipped: no stream/movie/\\*.webm matching credits in the RomFS index \\(4 movies\\)\n");
    unsetenv("QUIL_PROBE_MOVIE");
}

TEST(movie_probe, quil_without_a_romfs_skips) {
    // Runs the real program and not just the probe function, so this also covers the option
    // parsing. Its standard output is compared as a whole, which means that nothing else may be
    // printed there.
    const ProgramRun r = run_program(QUIL_EXE, {"--probe-movie", "--romfs", "/nonexistent/romfs"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out,
              "probe-movie: skipped: no RomFS image at /nonexistent/romfs/romfs.bin (game data absent; see "
              "\"Your own game files\" in the README)\n");
}

}   // namespace
