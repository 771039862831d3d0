// zstd decompression offload: host decodes into guest memory, dictionaries, the hand-over to the
// game's decoder and the check mode, with frames made by the zstd library at test time.
#include <gtest/gtest.h>

#include <zdict.h>
#include <zstd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/cfg.h"
#include "runtime/core/dispatch.h"
#include "runtime/fs/zstd_offload.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "platform/plat.h"
#include "tests/common/test_util.h"

namespace {

// Builds zstd frames with the library, copies them into a guest heap and calls the two decoder
// entries through rt_call, then compares the return value, the destination bytes, the counters and
// the captured stderr lines. Two guest functions are registered as the game's decoders, so a call
// that the host hands over lands in guest_decoder, which records the registers and answers
// according to g_guest_mode. Those records, the mode and the offload's counters and dictionaries
// are shared by the whole process, so a test starts by constructing a Guest, which resets them.
// Guest addresses are used directly as host pointers.
constexpr uint64_t kHeapSize = 0x800000;
constexpr uint64_t kGuestMulti = 0x7000000100ull, kGuestDdict = 0x7000000104ull;
// Larger than the 8 MiB heap, so it cannot be mistaken for the size of a real decode in these
// tests.
constexpr uint64_t kGuestMarker = 0x600D0000;

// What the stand-in for the game's own decoder saw, and how it answers: 0 with the marker and no
// decode, 1 with a real decode, 2 with a real decode whose first byte it then spoils.
struct GuestSeen {
    int calls;
    int nargs;
    // Eight registers are copied even for a six-argument call. Entries 6 and 7 are then not
    // arguments, so a comparison has to stop at nargs.
    uint64_t args[8];
} g_seen;
int g_guest_mode;

void guest_decoder(Cpu* c, int nargs) {
    g_seen.calls++;
    g_seen.nargs = nargs;
    memcpy(g_seen.args, c->x, sizeof g_seen.args);
    // Mode 0 returns before it follows a single address, which lets tests pass pointers that
    // cannot be read.
    if (g_guest_mode == 0) {
        c->x[0] = kGuestMarker;
        return;
    }
    void* dst = (void*)c->x[1];
    const void* src = (const void*)c->x[3];
    // The two entries differ after the fifth argument: with six arguments x5 is the DDict, with
    // eight x5 and x6 are a raw dictionary and its size, and x7 is the DDict.
    uint64_t ddict = nargs == 6 ? c->x[5] : c->x[7];
    const void* dict = nargs == 8 ? (const void*)c->x[5] : nullptr;
    size_t dict_size = nargs == 8 ? c->x[6] : 0;
    // A DDict replaces a raw dictionary if both are given. Words 1 and 2 are the content address
    // and size, the layout that Guest::ddict writes.
    if (ddict) {
        dict = (const void*)((const uint64_t*)ddict)[1];
        dict_size = ((const uint64_t*)ddict)[2];
    }
    ZSTD_DCtx* d = ZSTD_createDCtx();
    size_t r = ZSTD_decompress_usingDict(d, dst, c->x[2], src, c->x[4], dict, dict_size);
    ZSTD_freeDCtx(d);
    // An error code is not a length and a result of 0 leaves no byte to spoil, so both skip the
    // change. The returned size stays right in mode 2; only the contents differ.
    if (!ZSTD_isError(r) && r && g_guest_mode == 2) ((uint8_t*)dst)[0] ^= 0xFF;
    c->x[0] = r;
}
void guest_multi(Cpu* c) { guest_decoder(c, 8); }
void guest_ddict(Cpu* c) { guest_decoder(c, 6); }

// Paired with kFns by index, and the 2 in kMods is the length of both arrays, so an added decoder
// needs all three changed. The addresses must lie inside the module's range, which starts at
// 0x7000000000 and is 0x818000 long.
const uint64_t kAddrs[] = {kGuestMulti, kGuestDdict};
const GuestFn kFns[] = {guest_multi, guest_ddict};
const RtModule kMods[] = {{"main", 0x7000000000ull, 0x818000, kAddrs, kFns, 2}};

// Guest memory, a guest heap and the dispatcher with the stand-in decoders, once per process.
[[maybe_unused]] const auto* g_env = add_guest_env([] { setenv("QUIL_APP_POOL", "0x180000000", 0); },
                                                    [] {
                                                        ASSERT_EQ(mem_set_heap_size(kHeapSize, nullptr), 0u);
                                                        rt_linked_modules_set(kMods, 1);
                                                        hostfn_seal();
                                                        // Must name the same addresses that kMods maps, or a
                                                        // hand-over would not reach guest_multi and
                                                        // guest_ddict.
                                                        zstd_test_guest_decoders(kGuestMulti, kGuestDdict);
                                                    });

// Compressible text: words of a small vocabulary in a fixed pseudo-random order.
std::string text(size_t n, uint32_t seed) {
    static const char* const words[] = {"alpha ", "bravo ", "charlie ", "delta ", "echo ", "foxtrot ", "golf ",
                                        "hotel ", "india ", "juliet ", "kilo ", "lima ", "mike ", "november "};
    std::string s;
    while (s.size() < n) {
        seed = seed * 1103515245u + 12345u;
        // The upper half of the generator's state picks the word, because the low bits of such a
        // generator repeat after a short period. The same seed gives the same text, so frames and
        // sizes are repeatable.
        s += words[(seed >> 16) % 14];
    }
    // The loop stops at or past n, so this cuts to the exact length, possibly in the middle of a
    // word.
    s.resize(n);
    return s;
}

std::string compress(const std::string& data, const std::string& dict = {}, bool content_size = true) {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    // With the flag at 0 the frame header carries no content size, so a decoder cannot learn the
    // output length up front.
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, content_size ? 1 : 0);
    // The library detects the kind of dictionary: bytes with the zstd dictionary magic load as a
    // trained one with an id, others serve as plain content without an id.
    if (!dict.empty()) ZSTD_CCtx_loadDictionary(c, dict.data(), dict.size());
    std::string out(ZSTD_compressBound(data.size()), '\0');
    size_t n = ZSTD_compress2(c, &out[0], out.size(), data.data(), data.size());
    ZSTD_freeCCtx(c);
    EXPECT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
    // On failure n is an error code, a huge number as a size. The result becomes an empty string
    // after the recorded failure instead of an enormous resize.
    out.resize(ZSTD_isError(n) ? 0 : n);
    return out;
}

// A bump allocator over the guest heap, reset by every test.
struct Guest {
    uint64_t next = mem_layout()->heap.base;
    CpuBox box;
    // Takes its value from box, so it must stay declared after it: members are initialised in
    // declaration order.
    Cpu* cpu = box.c;

    Guest() {
        zstd_test_reset();
        g_seen = {};
        g_guest_mode = 0;
    }
    uint64_t alloc(uint64_t n) {
        // Rounds up to 64 bytes, so 1 takes 64 and 65 takes 128. A request for 0 bytes does not
        // move next, and the following allocation gets the same address. Running past the heap
        // only records a failure; the address is still returned. Nothing here is locked, so
        // allocate before starting threads.
        uint64_t a = next;
        next += (n + 63) & ~63ull;
        EXPECT_LE(next, mem_layout()->heap.base + kHeapSize);
        return a;
    }
    uint64_t put(const std::string& s) {
        uint64_t a = alloc(s.size());
        memcpy((void*)a, s.data(), s.size());
        return a;
    }
    // The game's prepared dictionary object: content address at byte 8, size at byte 16.
    uint64_t ddict(uint64_t content, uint64_t size) {
        uint64_t a = alloc(64);
        // The first word is a recognisable filler: the hand-over test looks for 1111 in the logged
        // line.
        uint64_t obj[8] = {0x1111, content, size, 0, 0, 0, 0, 0};
        memcpy((void*)a, obj, sizeof obj);
        return a;
    }
    uint64_t multi(uint64_t dst, uint64_t cap, uint64_t src, uint64_t size, uint64_t dict = 0, uint64_t dict_size = 0,
                   uint64_t ddict = 0) {
        // The context argument 0xD0C7 is a mere number, not an object. The decoder above does not
        // follow it, and tests check that it arrives unchanged.
        return rt_call(cpu, ZSTD_ENTRY_MULTIFRAME, 8, 0xD0C7ull, dst, cap, src, size, dict, dict_size, ddict);
    }
    uint64_t using_ddict(uint64_t dst, uint64_t cap, uint64_t src, uint64_t size, uint64_t ddict) {
        return rt_call(cpu, ZSTD_ENTRY_USING_DDICT, 6, 0xD0C7ull, dst, cap, src, size, ddict);
    }
    std::string bytes(uint64_t a, size_t n) const { return std::string((const char*)a, n); }
};

ZstdStats stats() {
    ZstdStats s;
    zstd_stats(&s);
    return s;
}

size_t count(const std::string& log, const std::string& what) {
    size_t n = 0;
    for (size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1)) n++;
    return n;
}

TEST(zstd, frame_sequences_decode_on_the_host_into_guest_memory) {
    Guest g;
    const std::string a = text(100000, 1), b = text(3000, 2);
    // The explicit length 12 is needed because the literal contains zero bytes. It is a skippable
    // frame: 4 bytes of magic, the length 4 in little-endian order, then 4 bytes that must add
    // nothing to the output.
    const std::string skippable = std::string("\x50\x2A\x4D\x18\x04\x00\x00\x00junk", 12);
    // Three frames in one source cover a frame with a content size, one to skip and one without a
    // content size.
    const std::string frames = compress(a) + skippable + compress(b, {}, false);
    uint64_t src = g.put(frames), dst = g.alloc(a.size() + b.size() + 100);
    testing::internal::CaptureStderr();
    uint64_t r = g.multi(dst, a.size() + b.size() + 100, src, frames.size());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, a.size() + b.size());
    EXPECT_TRUE(g.bytes(dst, r) == a + b);
    EXPECT_EQ(g_seen.calls, 0);
    ZstdStats s = stats();
    // One call is counted for the whole sequence, not one per frame, and the input total includes
    // the skipped frame.
    EXPECT_EQ(s.calls, 1u);
    EXPECT_EQ(s.in, frames.size());
    EXPECT_EQ(s.out, r);
    EXPECT_EQ(s.fallbacks, 0u);
    // The 103000 bytes decoded are about 0.098 MiB, printed as 0.1; the compressed input is small
    // enough to round to 0.0.
    EXPECT_NE(log.find("zstd: 1 calls on the host, 0.0 MiB in, 0.1 MiB out"), std::string::npos) << log;
    // A second call logs no statistics; an empty destination takes an empty frame.
    uint64_t empty = g.put(compress(""));
    testing::internal::CaptureStderr();
    // An empty text still makes a frame with a header, so the source size is not 0 while the
    // destination is null with capacity 0. The call must count as a host decode, not as refused
    // input.
    EXPECT_EQ(g.multi(0, 0, empty, compress("").size()), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(stats().calls, 2u);
}

TEST(zstd, legacy_frames_decode_on_the_host) {
    Guest g;
    // A format 0.7 frame: single segment of 9 bytes, a raw block "hello", an RLE block of four '!'.
    const std::string v07("\x27\xB5\x2F\xFD\x20\x09\x40\x00\x05hello\x80\x00\x04!\xC0\x00\x00", 21);
    uint64_t src = g.put(v07), dst = g.alloc(64);
    EXPECT_EQ(g.multi(dst, 64, src, v07.size()), 9u);
    EXPECT_EQ(g.bytes(dst, 9), "hello!!!!");
    EXPECT_EQ(g_seen.calls, 0);
}

TEST(zstd, raw_and_prepared_dictionaries_are_prepared_once) {
    Guest g;
    const std::string raw = text(4096, 7), data = text(20000, 8);
    // A trained dictionary in the zstd format, with an id.
    std::string samples;
    std::vector<size_t> sizes;
    for (uint32_t i = 0; i < 400; i++) {
        std::string s = "{\"name\": \"" + text(20, i) + "\", \"value\": " + std::to_string(i * 37) + ", \"tag\": \"" +
                        text(12, i + 1000) + "\"}";
        samples += s;
        sizes.push_back(s.size());
    }
    std::string trained(2048, '\0');
    size_t tn = ZDICT_trainFromBuffer(&trained[0], trained.size(), samples.data(), sizes.data(), (unsigned)sizes.size());
    ASSERT_FALSE(ZDICT_isError(tn)) << ZDICT_getErrorName(tn);
    // Training may return less than the 2048 bytes offered, and the unused tail must not become
    // part of the dictionary.
    trained.resize(tn);
    // The first two samples joined: short data like that used for training, which the trained
    // dictionary helps to compress.
    const std::string record = samples.substr(0, sizes[0] + sizes[1]);

    uint64_t raw_at = g.put(raw), trained_at = g.put(trained);
    uint64_t dd_raw = g.ddict(raw_at, raw.size()), dd_trained = g.ddict(trained_at, trained.size());
    const std::string with_raw = compress(data, raw), with_trained = compress(record, trained);
    uint64_t src_raw = g.put(with_raw), src_trained = g.put(with_trained), dst = g.alloc(data.size());
    testing::internal::CaptureStderr();
    // The second round repeats the same three calls, so a dictionary prepared again would show up
    // in the count and in the log.
    for (int round = 0; round < 2; round++) {
        memset((void*)dst, 0, data.size());
        EXPECT_EQ(g.multi(dst, data.size(), src_raw, with_raw.size(), raw_at, raw.size()), data.size());
        EXPECT_TRUE(g.bytes(dst, data.size()) == data);
        EXPECT_EQ(g.multi(dst, data.size(), src_raw, with_raw.size(), 0, 0, dd_raw), data.size());
        EXPECT_TRUE(g.bytes(dst, data.size()) == data);
        EXPECT_EQ(g.using_ddict(dst, data.size(), src_trained, with_trained.size(), dd_trained), record.size());
        EXPECT_TRUE(g.bytes(dst, record.size()) == record);
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_seen.calls, 0);
    // The same raw bytes count twice, once given as a raw dictionary and once through a DDict; the
    // trained one is the third. Numbers follow first use, so the trained one is dictionary 2 in
    // the log line below.
    EXPECT_EQ(zstd_dict_count(), 3);
    char line[160];
    snprintf(line, sizeof line, "zstd: host dictionary 0 for raw dict %#llx: 4096 bytes at %#llx, id 0",
             (unsigned long long)raw_at, (unsigned long long)raw_at);
    EXPECT_NE(log.find(line), std::string::npos) << log;
    snprintf(line, sizeof line, "zstd: host dictionary 2 for DDict %#llx: %zu bytes at %#llx, id %u",
             (unsigned long long)dd_trained, trained.size(), (unsigned long long)trained_at,
             ZDICT_getDictID(trained.data(), trained.size()));
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(count(log, "host dictionary"), 3u);
}

// New bytes at the same place and of the same size are another dictionary, wherever they
// differ.
TEST(zstd, a_dictionary_is_known_by_its_whole_content) {
    Guest g;
    // Noise, with the data made of one stretch of it: only matches into the dictionary shrink it.
    std::string dict(4096, '\0');
    uint32_t seed = 11;
    // Takes the top 8 bits of each state, the best mixed ones of this generator.
    for (char& c : dict) c = (char)((seed = seed * 1103515245u + 12345u) >> 24);
    auto data_of = [](const std::string& d) {
        std::string s;
        // Each turn adds 800 dictionary bytes and 100 of text, so the data is 18000 bytes for both
        // dictionaries and the one destination fits both.
        for (int i = 0; i < 20; i++) s += d.substr(1000, 800) + text(100, (uint32_t)i);
        return s;
    };
    std::string data = data_of(dict);
    uint64_t at = g.put(dict), dd = g.ddict(at, dict.size()), dst = g.alloc(data.size());
    std::string frame = compress(data, dict);
    uint64_t src = g.put(frame);
    // An ASSERT, since the rest only means something once the first dictionary has been prepared
    // and used.
    ASSERT_EQ(g.using_ddict(dst, data.size(), src, frame.size(), dd), data.size());
    ASSERT_TRUE(g.bytes(dst, data.size()) == data);
    // New bytes away from the dictionary's start, middle and end.
    for (size_t i = 1000; i < 1800; i++) dict[i] = (char)~dict[i];
    memcpy((void*)at, dict.data(), dict.size());
    data = data_of(dict);
    frame = compress(data, dict);
    src = g.put(frame);
    memset((void*)dst, 0, data.size());
    // The DDict object, content address and size are those of the first call, so only the content
    // can tell the two dictionaries apart. The earlier one stays counted, which makes two.
    EXPECT_EQ(g.using_ddict(dst, data.size(), src, frame.size(), dd), data.size());
    EXPECT_TRUE(g.bytes(dst, data.size()) == data);
    EXPECT_EQ(zstd_dict_count(), 2);
}

TEST(zstd, overlapping_buffers_go_to_the_game_decoder) {
    Guest g;
    const std::string data = text(5000, 3), frame = compress(data);
    uint64_t dst = g.alloc(data.size() + 64);
    // Both ranges end at the same address, the layout of in-place decoding: 5000 bytes of output
    // in a 5064-byte buffer whose tail holds the frame. Output written from the front can run into
    // input not yet read.
    uint64_t src = dst + data.size() + 64 - frame.size();   // the source at the end of the destination
    memcpy((void*)src, frame.data(), frame.size());
    g_guest_mode = 0;
    EXPECT_EQ(g.multi(dst, data.size() + 64, src, frame.size()), kGuestMarker);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.nargs, 8);
    const uint64_t want[8] = {0xD0C7ull, dst, data.size() + 64, src, frame.size(), 0, 0, 0};
    EXPECT_EQ(memcmp(g_seen.args, want, sizeof want), 0);
    // Overlap has its own counter and is not a host call.
    EXPECT_EQ(stats().inplace, 1u);
    EXPECT_EQ(stats().calls, 0u);
}

TEST(zstd, what_the_host_cannot_take_goes_to_the_game_decoder_unchanged) {
    Guest g;
    const std::string data = text(4000, 4), frame = compress(data);
    std::string bad = frame;
    bad[0] ^= 0x55;   // not a frame
    // 1 MiB past the end of the test heap, where nothing has been allocated.
    const uint64_t free_memory = mem_layout()->heap.base + kHeapSize + 0x100000;
    uint64_t src = g.put(frame), bad_src = g.put(bad), dst = g.alloc(data.size());
    uint64_t dict = g.put(text(512, 5));
    // dd_huge points at content that exists, so its size, one byte over the limit, is the reason
    // for refusal.
    uint64_t dd_gone = g.ddict(free_memory, 4096), dd_huge = g.ddict(dict, ZSTD_DICT_MAX_BYTES + 1);
    struct {
        const char* name;
        int entry;   // 8 or 6 arguments
        uint64_t args[8];
        const char* logged;
    } cases[] = {
        {"corrupt frame", 8, {0xD0C7, dst, data.size(), bad_src, bad.size(), 0, 0, 0}, "go to the guest decoder: "},
        {"destination past the guest space", 8, {0xD0C7, MEM_GUEST_TOP - 16, 64, src, frame.size(), 0, 0, 0},
         "go to the guest decoder: inputs not taken"},
        {"no source", 8, {0xD0C7, dst, data.size(), 0, frame.size(), 0, 0, 0}, "inputs not taken"},
        {"raw dictionary in free memory", 8, {0xD0C7, dst, data.size(), src, frame.size(), free_memory, 4096, 0},
         "inputs not taken"},
        {"DDict content in free memory", 6, {0xD0C7, dst, data.size(), src, frame.size(), dd_gone, 0, 0},
         "not taken: 1111 "},
        {"DDict content too large", 8, {0xD0C7, dst, data.size(), src, frame.size(), 0, 0, dd_huge}, "not taken: 1111 "},
        {"DDict object at the top", 6, {0xD0C7, dst, data.size(), src, frame.size(), MEM_GUEST_TOP - 24, 0, 0},
         "inputs not taken"},
    };
    int n = 0;
    for (const auto& k : cases) {
        // Cleared for each case, whereas the offload's statistics keep running, so the expected
        // fallbacks rise from 1 to 7.
        g_seen = {};
        testing::internal::CaptureStderr();
        const uint64_t* a = k.args;
        uint64_t r = rt_call(g.cpu, k.entry == 8 ? ZSTD_ENTRY_MULTIFRAME : ZSTD_ENTRY_USING_DDICT, k.entry, a[0], a[1],
                             a[2], a[3], a[4], a[5], a[6], a[7]);
        std::string log = testing::internal::GetCapturedStderr();
        n++;
        EXPECT_EQ(r, kGuestMarker) << k.name;
        EXPECT_EQ(g_seen.calls, 1) << k.name;
        // Compares 48 bytes for the six-argument entry and 64 for the other, so the unused values
        // at the end of a row do not matter.
        EXPECT_EQ(memcmp(g_seen.args, a, (size_t)k.entry * 8), 0) << k.name;
        EXPECT_NE(log.find(k.logged), std::string::npos) << k.name << ": " << log;
        EXPECT_EQ(stats().fallbacks, (uint64_t)n) << k.name;
    }
    EXPECT_EQ(stats().calls, 0u);
    // The hand-over line is written at most 8 times a run.
    testing::internal::CaptureStderr();
    // The seven cases above used seven of the eight lines, so of these three calls only the first
    // logs. Adding or removing a case changes the count expected here.
    for (int i = 0; i < 3; i++) g.multi(dst, data.size(), bad_src, bad.size());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(log, "go to the guest decoder"), 1u) << log;
}

TEST(zstd, the_33rd_dictionary_decodes_in_the_game_decoder) {
    Guest g;
    const std::string data = text(3000, 9);
    uint64_t dst = g.alloc(data.size());
    testing::internal::CaptureStderr();
    // Fills the table with dictionaries of different content, as each seed gives another text; the
    // ASSERT stops the test if one is not decoded by the host.
    for (int i = 0; i < ZSTD_DICTS_MAX; i++) {
        std::string dict = text(1024, 100 + i), frame = compress(data, dict);
        uint64_t at = g.put(dict), src = g.put(frame);
        ASSERT_EQ(g.multi(dst, data.size(), src, frame.size(), at, dict.size()), data.size()) << i;
    }
    std::string dict = text(1024, 999), frame = compress(data, dict);
    uint64_t at = g.put(dict), src = g.put(frame);
    // Repeats the call to show that the refusal lasts: both calls reach the game's decoder, the
    // count stays at the limit, and the message appears once per call. The number 32 in that
    // message is literal text here and must follow ZSTD_DICTS_MAX.
    for (int i = 0; i < 2; i++) EXPECT_EQ(g.multi(dst, data.size(), src, frame.size(), at, dict.size()), kGuestMarker);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_seen.calls, 2);
    EXPECT_EQ(zstd_dict_count(), ZSTD_DICTS_MAX);
    EXPECT_EQ(count(log, "zstd: more than 32 dictionaries: further ones decode in the guest"), 2u) << log;
}

TEST(zstd, check_mode_runs_both_decoders_and_reports_differences) {
    Guest g;
    const char* key[] = {"ZSTD_CHECK"};
    // Set after Guest has reset the offload and before the first decode.
    cfg_set("QUIL_ZSTD_CHECK", "1");
    const std::string data = text(6000, 21), frame = compress(data);
    std::string bad = frame;
    bad[0] ^= 0x55;
    uint64_t src = g.put(frame), bad_src = g.put(bad), dst = g.alloc(data.size());
    // Mode 1 really decodes, so both sides agree and nothing may be reported. The host call is
    // counted although the game's decoder ran as well.
    g_guest_mode = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(g.multi(dst, data.size(), src, frame.size()), data.size());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_TRUE(g.bytes(dst, data.size()) == data);
    EXPECT_EQ(log.find("MISMATCH"), std::string::npos) << log;
    EXPECT_EQ(stats().calls, 1u);
    EXPECT_EQ(stats().out, data.size());

    // The game's decoder gives other bytes: reported, and the game keeps its own result.
    g_guest_mode = 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(g.multi(dst, data.size(), src, frame.size()), data.size());
    log = testing::internal::GetCapturedStderr();
    // Mode 2 inverted the first byte, and finding it still inverted shows that the host's bytes do
    // not replace the game's.
    EXPECT_NE((uint8_t)g.bytes(dst, 1)[0], (uint8_t)data[0]);
    char want[200];
    snprintf(want, sizeof want, "zstd check: MISMATCH %zu bytes from %#llx (cap %zu, first frame %zu bytes, content %zu, magic fd2fb528",
             frame.size(), (unsigned long long)src, data.size(), frame.size(), data.size());
    EXPECT_NE(log.find(want), std::string::npos) << log;
    snprintf(want, sizeof want, "the host decoded %zu bytes, the guest %zu (other contents); a fresh context without a dictionary: decodes",
             data.size(), data.size());
    EXPECT_NE(log.find(want), std::string::npos) << log;

    // The host fails where the game's decoder answers.
    g_guest_mode = 0;
    testing::internal::CaptureStderr();
    // The host rejects the bad magic while mode 0 returns the marker without decoding. The caller
    // gets the game's answer, and the report prints it in decimal beside the arguments.
    EXPECT_EQ(g.multi(dst, data.size(), bad_src, bad.size()), kGuestMarker);
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("zstd check: host "), std::string::npos) << log;
    snprintf(want, sizeof want, ", guest %llu; dctx 0xd0c7 dst %#llx cap %zu src %#llx size %zu dict 0/0 ddict 0",
             (unsigned long long)kGuestMarker, (unsigned long long)dst, data.size(), (unsigned long long)bad_src, bad.size());
    EXPECT_NE(log.find(want), std::string::npos) << log;
    EXPECT_EQ(g_seen.calls, 3);
    // In check mode the failed host decode is counted too, unlike an ordinary hand-over, which
    // leaves calls at 0.
    EXPECT_EQ(stats().calls, 3u);
    // The checks above are all EXPECTs, so a failure still gets here. An ASSERT would return early
    // and leave check mode on for later tests.
    cfg_reset(key, 1);
    zstd_test_reset();
}

TEST(zstd, threads_share_one_dictionary) {
    Guest g;
    const std::string dict = text(8192, 31);
    uint64_t at = g.put(dict), dd = g.ddict(at, dict.size());
    struct Job {
        std::string data, frame;
        uint64_t src, dst;
    } jobs[4];
    // Prepares the frames and destinations before a thread starts, because Guest's allocator is
    // not synchronised.
    for (int t = 0; t < 4; t++) {
        jobs[t].data = text(50000 + t * 1000, 40 + t);
        jobs[t].frame = compress(jobs[t].data, dict);
        jobs[t].src = g.put(jobs[t].frame);
        jobs[t].dst = g.alloc(jobs[t].data.size());
    }
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    int good[4] = {};
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            // Each thread needs its own Cpu, as arguments and results travel in its registers. The
            // loop index is captured by value because the loop goes on changing it.
            CpuBox box;
            Cpu* cpu = box.c;
            const Job& j = jobs[t];
            for (int i = 0; i < 20; i++) {
                memset((void*)j.dst, 0, j.data.size());
                uint64_t r = rt_call(cpu, ZSTD_ENTRY_USING_DDICT, 6, 0ull, j.dst, (uint64_t)j.data.size(), j.src,
                                     (uint64_t)j.frame.size(), dd);
                // The comparison runs only if the size matches; otherwise r could be an error
                // code, a huge length for memcmp. Each thread writes its own element of good, read
                // after the join.
                good[t] += r == j.data.size() && !memcmp((const void*)j.dst, j.data.data(), r);
            }
        });
    for (auto& t : threads) t.join();
    std::string log = testing::internal::GetCapturedStderr();
    for (int t = 0; t < 4; t++) EXPECT_EQ(good[t], 20) << t;
    // The threads may all meet the dictionary for the first time at once, yet it must be prepared
    // and logged once.
    EXPECT_EQ(zstd_dict_count(), 1);
    EXPECT_EQ(count(log, "host dictionary"), 1u) << log;
    // 4 threads with 20 decodes each; a call handed to the game's decoder would be missing from
    // this total.
    EXPECT_EQ(stats().calls, 80u);
}

}  // namespace
