// The pipeline cache file and the pipeline key file: their formats, what a later run reads back,
// torn tails, foreign headers, states out of range, files of another device, write failures, the
// autosave step, and no key file without background builds.
#include <sys/stat.h>

#include <fstream>

#include "tests/vk/vk_pipeline_fixture.h"

using namespace pipeline_test;

namespace {

// The header is 16 bytes: 8 of magic, then version and record size as 4-byte words in host order.
// The explicit length 8 keeps the NUL that ends the magic, which a plain C-string constructor
// would drop. The defaults are the pair the parser accepts.
std::string header(uint32_t version = 3, uint32_t rec = 424) {
    std::string h("QVZPKEY\0", 8);
    h.append((const char*)&version, 4);
    h.append((const char*)&rec, 4);
    return h;
}

// Takes the padding along with the fields, so two records compare equal here only if both were
// zeroed before they were filled.
std::string bytes_of(const vkp::KeyRec& r) { return std::string((const char*)&r, sizeof r); }

// A stored record of a plain state: one RGBA8 target, one RGBA32F attribute.
vkp::KeyRec record(uint8_t prim = 4, uint8_t fill = 0) {
    vkp::KeyRec r;
    // Zeroing first gives the padding, the fs id and has_fs known values; the tests compare
    // records byte by byte.
    memset(&r, 0, sizeof r);
    // A fill of 0 stands for the default byte 0x11, so this helper cannot make a record with an
    // all-zero vs id.
    memset(r.vs, fill ? fill : 0x11, 32);
    vk_pipe_state_defaults(&r.s);
    r.s.prim = prim;
    r.s.color_fmt[0] = kRGBA8;
    r.s.vattr[0] = (uint32_t)kRGBA32F;
    r.s.vstream[0].stride = 16;
    return r;
}

// GoogleTest allows one stderr capture at a time: the constructor starts it and take() ends it, so
// take() has to run before another CaptureLog is built.
struct CaptureLog {
    CaptureLog() { testing::internal::CaptureStderr(); }
    std::string take() { return testing::internal::GetCapturedStderr(); }
};

// Gives 0 for a file that is not there. The autosave test compares two results to tell a replaced
// file from one left alone, which size or content might not show.
ino_t inode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class vk_pipeline_files : public PipelineTest {
  protected:
    std::string keys = dir.at("pipeline-keys.bin");

    // A later run: the module set up anew with background builds on; the shader table stays.
    void next_run() {
        // The order matters. The old module state is shut down before its record is reset, and
        // background builds are enabled before ensure_init, because the key file is picked up
        // during init. A failed ASSERT here leaves this helper but not the test that called it.
        vk_pipeline_shutdown();
        vkp::test_reset();
        vk_pipeline_async_enable();
        ASSERT_TRUE(vkp::ensure_init());
    }
    // Goes through the background path and calls idle() before handing back the pipeline, so a
    // caller can look at noted keys and files next. The pending flag is not passed on; callers
    // check the handle.
    VkPipeline build(const VkPipeState& s) {
        int pending = 0;
        VkPipeline p = vk_pipeline_graphics_async(&s, nullptr, &pending, 60000);
        idle();
        return p;
    }
    // Runs even when a test stopped at a failed ASSERT, so QUIL_PIPE_SYNC does not carry over into
    // the next test and switch its background builds off.
    void TearDown() override {
        plat_setenv("QUIL_PIPE_SYNC", nullptr);
        PipelineTest::TearDown();
    }
};

}  // namespace

TEST(vk_pipeline_keyfile, ParseHeadersRecordsAndTornTails) {
    // The three records are equal on purpose: the parser counts them by size and does not merge
    // duplicates. With the 100-byte tail the file holds 16 + 1272 + 100 bytes, which gives three
    // records and a remainder of 100, hence torn.
    const std::string r = bytes_of(record()), three = r + r + r;
    struct Case {
        const char* what;
        std::string file;
        // A want of -1 means the header was refused, and torn is then not compared. 0 is a valid
        // result: a good header with no whole record behind it.
        long want;
        int torn;
    } cases[] = {
        {"three records and a torn tail", header() + three + std::string(100, 'x'), 3, 1},
        {"three whole records", header() + three, 3, 0},
        {"a header alone", header(), 0, 0},
        {"a header and part of a record", header() + r.substr(0, 423), 0, 1},
        {"version 2", header(2) + three, -1, 0},
        {"another record size", header(3, 423) + three, -1, 0},
        {"another magic", "QVZPKEX" + header().substr(7) + three, -1, 0},
        {"shorter than a header", header().substr(0, 15), -1, 0},
    };
    for (const Case& c : cases) {
        vkp::KeyRec* recs = nullptr;
        // Starts at a value no case expects, so a parser that accepts a file without setting torn
        // fails the check.
        int torn = -1;
        const long n = vkp::key_file_parse((const uint8_t*)c.file.data(), c.file.size(), &recs, &torn);
        EXPECT_EQ(n, c.want) << c.what;
        if (n >= 0) {
            EXPECT_EQ(torn, c.torn) << c.what;
        }
        for (long i = 0; i < n; i++) EXPECT_EQ(bytes_of(recs[i]), r) << c.what;
        // The caller owns the array. For a refused file the pointer still has its null start value
        // unless the parser set it, and free accepts null.
        free(recs);
    }
}

TEST(vk_pipeline_keyfile, RecordHashIsFnv1aOfTheWholeRecord) {
    // Worked out apart (Python integers).
    vkp::KeyRec r;
    memset(&r, 0, sizeof r);
    // FNV-1a multiplies after each byte, so zero bytes change the hash as well. A version that
    // skipped them or stopped early would miss this value.
    EXPECT_EQ(vkp::rec_hash(&r), 0x270a4d483a097a45ull);
    // Fills the first 256 bytes with 0 to 255 and leaves the other 168 of the 424 at zero, so byte
    // order and full length both count.
    for (int i = 0; i < 256; i++) ((uint8_t*)&r)[i] = (uint8_t)i;
    EXPECT_EQ(vkp::rec_hash(&r), 0x1b9544b306b45945ull);
}

TEST(vk_pipeline_keyfile, TheSeenSetGrowsAndKeepsEveryHash) {
    // The multiplier is odd, so the products are distinct modulo 2^64 and none is zero. The first
    // pass must report each hash as new, the second as known, also across the growth steps in
    // between.
    for (uint64_t i = 1; i <= 10000; i++) ASSERT_TRUE(vkp::seen_add(i * 0x9E3779B97F4A7C15ull)) << i;
    for (uint64_t i = 1; i <= 10000; i++) ASSERT_FALSE(vkp::seen_add(i * 0x9E3779B97F4A7C15ull)) << i;
    EXPECT_EQ(vkp::K.seen_n, 10000u);
    // At least twice the entries plus two, here 20002, so the table stays at most half full. With
    // the power-of-two check below, the smallest capacity that passes is 32768.
    EXPECT_GE(vkp::K.seen_cap, 2 * 10000u + 2);
    EXPECT_EQ(vkp::K.seen_cap & (vkp::K.seen_cap - 1), 0u);
    // This test has no fixture to tidy up, so it drops the 10000 hashes itself; they would
    // otherwise stay in the module's global set.
    vkp::test_reset();
}

TEST_F(vk_pipeline_files, StatesOutOfRangeAreRefused) {
    vkp::KeyLimits lim;
    vkp::key_limits(&lim);
    ASSERT_TRUE(lim.have_device);
    const vkp::KeyRec good = record();
    // Null means accepted; otherwise the result is the text of the reason. This control shows that
    // the refusals below come from the one field each case changes.
    EXPECT_EQ(vkp::key_rec_check(&good, &lim), nullptr);
    // Each case spoils one field of a fresh good record and pins the exact reason. The offset case
    // sets all 19 offset bits, so it reads 524287 (2^19 - 1) while the format below it stays 46.
    struct Case {
        const char* what;
        void (*apply)(vkp::KeyRec*);
        const char* why;
    } cases[] = {
        {"3 samples", [](vkp::KeyRec* r) { r->s.samples = 3; }, "sample count 3"},
        {"128 samples", [](vkp::KeyRec* r) { r->s.samples = 128; }, "sample count 128"},
        {"primitive 20", [](vkp::KeyRec* r) { r->s.prim = 20; }, "primitive 20"},
        {"feedback bits", [](vkp::KeyRec* r) { r->s.feedback = 4; }, "feedback bits 0x4"},
        {"no NVN format", [](vkp::KeyRec* r) { r->s.color_fmt[1] = 200; }, "colour target 1 format 200"},
        {"a compressed colour target", [](vkp::KeyRec* r) { r->s.color_fmt[0] = 65; }, "colour target 0 format 65"},
        {"a depth format as colour", [](vkp::KeyRec* r) { r->s.color_fmt[0] = 52; }, "colour target 0 format 52"},
        {"a colour format as depth", [](vkp::KeyRec* r) { r->s.depth_fmt = kRGBA8; }, "depth target format 37"},
        {"a negative depth format", [](vkp::KeyRec* r) { r->s.depth_fmt = -5; }, "depth target format -5"},
        {"an attribute format", [](vkp::KeyRec* r) { r->s.vattr[2] = 250; }, "vertex attribute 2 (format 250, offset 0)"},
        {"an attribute offset", [](vkp::KeyRec* r) { r->s.vattr[0] |= 0x7FFFFu << 8; },
         "vertex attribute 0 (format 46, offset 524287)"},
        {"a stride", [](vkp::KeyRec* r) { r->s.vstream[3].stride = 0xFFFFFFFFu; }, "vertex stream 3 stride 4294967295"},
        {"has_fs", [](vkp::KeyRec* r) { r->has_fs = 2; }, "has_fs 2"},
    };
    for (const Case& c : cases) {
        vkp::KeyRec r = record();
        c.apply(&r);
        const char* why = vkp::key_rec_check(&r, &lim);
        ASSERT_NE(why, nullptr) << c.what;
        EXPECT_STREQ(why, c.why) << c.what;
    }
    // In range: a depth target, every sample count the device has, a primitive of each class.
    vkp::KeyRec r = record();
    r.s.depth_fmt = 54;
    // Vulkan's sample-count bits equal the counts themselves, so n serves both as the value and as
    // the mask. The check works both ways: a count the device lacks has to be refused.
    for (unsigned n = 1; n <= 64; n *= 2) {
        r.s.samples = (uint8_t)n;
        EXPECT_EQ(vkp::key_rec_check(&r, &lim) == nullptr, (lim.samples & n) != 0) << n;
    }
    // A sample count of 0 passes as well. The four primitives stand for points, lines, triangles
    // and patches, in that order.
    r.s.samples = 0;
    for (uint8_t p : {0, 1, 4, 14}) {
        r.s.prim = p;
        EXPECT_EQ(vkp::key_rec_check(&r, &lim), nullptr) << (int)p;
    }
}

TEST_F(vk_pipeline_files, KeysOfBuiltPipelinesReachTheNextRun) {
    vk_pipeline_async_enable();
    ASSERT_TRUE(vkp::ensure_init());
    EXPECT_EQ(std::string(vkp::K.path), keys);
    EXPECT_FALSE(fs::exists(keys)) << "no file until something is noted";
    const GfxShader* vs = census("v_plain_0");
    const GfxShader* fs = census("f_plain_0");
    // b is copied before a gets prim_restart, so the two states differ in the depth target and in
    // that flag.
    VkPipeState a = draw_state(vs, fs), b = a;
    b.depth_fmt = 54;   // a depth target: another pipeline
    a.prim_restart = 1;
    ASSERT_NE(build(a), VK_NULL_HANDLE);
    ASSERT_NE(build(b), VK_NULL_HANDLE);
    vk_pipeline_save();
    const std::string file = read_file(keys);
    // 16 bytes of header and two records of 424 make 864. The memcpy into got below relies on
    // KeyRec having exactly that size.
    ASSERT_EQ(file.size(), 16u + 2 * 424u);
    EXPECT_EQ(file.substr(0, 16), header());
    vkp::KeyRec got[2];
    memcpy(got, file.data() + 16, sizeof got);
    vkp::KeyRec want;
    memset(&want, 0, sizeof want);
    memcpy(want.vs, gfx_shader_input_id(vs), 32);
    memcpy(want.fs, gfx_shader_input_id(fs), 32);
    want.has_fs = 1;
    want.s = a;
    // Shader pointers mean nothing in a later run. A record names its shaders by their 32-byte
    // input ids and stores the pointers as null.
    want.s.vs = want.s.fs = nullptr;
    want.s.prim_restart = 0;
    // Accepts the two records in either order. If neither matches a, a_first is false and the
    // comparison below fails with the bytes shown.
    const bool a_first = memcmp(&got[0], &want, sizeof want) == 0;
    EXPECT_EQ(bytes_of(a_first ? got[0] : got[1]), bytes_of(want));
    // Assigning b brings its shader pointers back, so they are nulled again; the ids and has_fs
    // set above still hold.
    want.s = b;
    want.s.vs = want.s.fs = nullptr;
    EXPECT_EQ(bytes_of(a_first ? got[1] : got[0]), bytes_of(want));
    EXPECT_TRUE(fs::exists(pcache));

    // The next run knows both records: building them again appends nothing.
    CaptureLog log;
    next_run();
    const std::string text = log.take();
    EXPECT_NE(text.find("vk_pipeline: prebuild off (no boot prewarm); 2 records not built"), std::string::npos) << text;
    EXPECT_EQ(vkp::K.header_ok, 1);
    // a was first built with restart on. Restart is not part of a record, so the state without it
    // is already known and the file must stay the same to the byte.
    a.prim_restart = 0;
    ASSERT_NE(build(a), VK_NULL_HANDLE);
    vk_pipeline_save();
    EXPECT_EQ(read_file(keys), file);
}

TEST_F(vk_pipeline_files, AStateNotedTwiceIsOneRecord) {
    vk_pipeline_async_enable();
    ASSERT_TRUE(vkp::ensure_init());
    VkPipeState s = draw_state(census("v_plain_1"), census("f_plain_1"));
    // keys_note is called with the module lock held, and the pending count is read under it too.
    // The first and third calls add a record, the second does not.
    plat_mutex_lock(&vkp::P.lock);
    vkp::keys_note(&s);
    s.prim_restart = 1;
    vkp::keys_note(&s);
    s.y_flip = 1;
    vkp::keys_note(&s);
    const uint32_t pending = vkp::K.pend_n;
    plat_mutex_unlock(&vkp::P.lock);
    EXPECT_EQ(pending, 2u) << "primitive restart is not stored; the flip flag is";
}

TEST_F(vk_pipeline_files, ATornTailIsCutAndTheWholeRecordsKept) {
    // Three different primitives make the records distinct, so none can drop out as a duplicate.
    const std::string old = header() + bytes_of(record(4)) + bytes_of(record(5)) + bytes_of(record(1));
    write_file(keys, old + std::string(100, 'x'));
    CaptureLog log;
    vkp::K.warm = 1;   // as the prewarm: the records stay loaded
    vk_pipeline_async_enable();
    ASSERT_TRUE(vkp::ensure_init());
    const std::string text = log.take();
    EXPECT_NE(text.find("pipeline-keys.bin had a torn tail; its whole records are kept"), std::string::npos) << text;
    EXPECT_EQ(vkp::K.file_n, 3u);
    // A torn file does not count as ready for appending: a record put behind the 100 stray bytes
    // would not sit on a 424-byte boundary. The save has to write header and whole records anew,
    // then the new key.
    EXPECT_EQ(vkp::K.header_ok, 0);
    ASSERT_NE(build(draw_state(census("v_plain_2"), census("f_tex_0"))), VK_NULL_HANDLE);
    vk_pipeline_save();
    const std::string now = read_file(keys);
    ASSERT_EQ(now.size(), old.size() + 424);
    EXPECT_EQ(now.substr(0, old.size()), old);
}

TEST_F(vk_pipeline_files, AForeignHeaderIsRewrittenFromScratch) {
    write_file(keys, header(2) + bytes_of(record()) + bytes_of(record(1)));
    CaptureLog log;
    // With the records kept loaded, a file_n of 0 below shows that they were refused and not
    // merely released after init.
    vkp::K.warm = 1;
    vk_pipeline_async_enable();
    ASSERT_TRUE(vkp::ensure_init());
    const std::string text = log.take();
    EXPECT_NE(text.find("pipeline-keys.bin has another format or version; it is rewritten"), std::string::npos) << text;
    EXPECT_EQ(vkp::K.file_n, 0u);
    ASSERT_NE(build(draw_state(census("v_plain_3"), census("f_tex_1"))), VK_NULL_HANDLE);
    vk_pipeline_save();
    const std::string now = read_file(keys);
    // One record is left, the one just built. The two under the version 2 header are not carried
    // over, since their layout cannot be relied on.
    ASSERT_EQ(now.size(), 16u + 424u);
    EXPECT_EQ(now.substr(0, 16), header());
}

TEST_F(vk_pipeline_files, AKeyFileThatCannotBeReadIsLeftAlone) {
    // Larger than a whole-file read takes (sparse: no disk space used).
    write_file(keys, header());
    // One byte more than 1 GiB. Growing the file keeps the 16 header bytes in front, so the size
    // stops the read and not a bad header.
    fs::resize_file(keys, 0x40000001ull);
    CaptureLog log;
    vk_pipeline_async_enable();
    ASSERT_TRUE(vkp::ensure_init());
    const std::string text = log.take();
    EXPECT_NE(text.find("vk_pipeline: cannot read " + keys + "; it is left as it is and new keys are not kept"),
              std::string::npos)
        << text;
    ASSERT_NE(build(draw_state(census("v_plain_4"), census("f_tex_2"))), VK_NULL_HANDLE);
    vk_pipeline_save();
    EXPECT_EQ(fs::file_size(keys), 0x40000001ull);
    std::ifstream f(keys, std::ios::binary);
    // Reads back just the header instead of the whole gigabyte, enough to show that the save did
    // not write over the start.
    char head[16] = {};
    f.read(head, 16);
    EXPECT_EQ(std::string(head, 16), header());
}

TEST_F(vk_pipeline_files, StoredStatesOutOfRangeAreDroppedWithALogLine) {
    vkp::KeyRec bad = record(), worse = record();
    bad.s.samples = 3;
    worse.s.color_fmt[2] = 66;
    write_file(keys, header() + bytes_of(record()) + bytes_of(bad) + bytes_of(record(1)) + bytes_of(worse));
    CaptureLog log;
    vkp::K.warm = 1;
    vk_pipeline_async_enable();
    ASSERT_TRUE(vkp::ensure_init());
    const std::string text = log.take();
    // The number in the message is the record's place in the file, counted from 0 with dropped
    // records included. The loaded array closes the gaps, so file record 2 ends up as K.file[1].
    EXPECT_NE(text.find("pipeline-keys.bin: record 1 dropped: sample count 3 out of range"), std::string::npos) << text;
    EXPECT_NE(text.find("pipeline-keys.bin: record 3 dropped: colour target 2 format 66 out of range"), std::string::npos)
        << text;
    ASSERT_EQ(vkp::K.file_n, 2u);
    EXPECT_EQ(bytes_of(vkp::K.file[1]), bytes_of(record(1)));
    EXPECT_EQ(vkp::K.header_ok, 1) << "the file itself is sound; it keeps growing by appends";
}

TEST_F(vk_pipeline_files, ACacheFileOfAnotherDeviceIsReplaced) {
    std::string foreign(64, '\0');
    // The start of a Vulkan pipeline cache: header size, header version, vendor and device,
    // followed by a 16-byte UUID. Size and version are valid here, so the refusal comes from the
    // device identity.
    const uint32_t head[4] = {32, 1, 0x1234, 0x5678};
    memcpy(foreign.data(), head, 16);
    write_file(pcache, foreign);
    CaptureLog log;
    ASSERT_TRUE(vkp::ensure_init());
    const std::string text = log.take();
    EXPECT_NE(text.find("pipeline-cache.bin was written by another device or driver; starting empty"), std::string::npos)
        << text;
    ASSERT_NE(vkp::P.cache, VK_NULL_HANDLE);
    // Refusing the file leaves a working empty cache. Building a pipeline in it gives the save
    // something to write over the foreign file.
    ASSERT_NE(vk_pipeline_compute(census("c_buf_1"), nullptr), VK_NULL_HANDLE);
    vk_pipeline_save();
    const std::string now = read_file(pcache);
    EXPECT_TRUE(vkp::cache_header_ok((const uint8_t*)now.data(), now.size(), &vk->props));
    uint32_t h[4];
    ASSERT_GE(now.size(), 32u);
    memcpy(h, now.data(), 16);
    EXPECT_EQ(h[1], 1u);
    EXPECT_EQ(h[2], vk->props.vendorID);
    EXPECT_EQ(h[3], vk->props.deviceID);
    EXPECT_EQ(memcmp(now.data() + 16, vk->props.pipelineCacheUUID, 16), 0);

    // The next run takes it without a word.
    CaptureLog again;
    vk_pipeline_shutdown();
    vkp::test_reset();
    ASSERT_TRUE(vkp::ensure_init());
    EXPECT_EQ(again.take().find("another device"), std::string::npos);
}

TEST(vk_pipeline_cachefile, HeaderChecks) {
    VkPhysicalDeviceProperties props{};
    props.vendorID = 0x10005;
    props.deviceID = 7;
    for (int i = 0; i < 16; i++) props.pipelineCacheUUID[i] = (uint8_t)(i * 3);
    uint8_t good[40] = {};
    const uint32_t head[4] = {32, 1, 0x10005, 7};
    memcpy(good, head, 16);
    memcpy(good + 16, props.pipelineCacheUUID, 16);
    EXPECT_TRUE(vkp::cache_header_ok(good, sizeof good, &props));
    // 31 bytes is one short of the 32-byte header, so the length must be checked before the UUID
    // is compared.
    EXPECT_FALSE(vkp::cache_header_ok(good, 31, &props));
    // word counts 4-byte words into the header: 1 is the version, 2 the vendor, 3 the device. Each
    // case changes one and must be refused.
    struct Case {
        int word;
        uint32_t value;
    } cases[] = {{1, 2}, {2, 0x10de}, {3, 8}};
    for (const Case& c : cases) {
        uint8_t bad[40];
        memcpy(bad, good, sizeof bad);
        memcpy(bad + 4 * c.word, &c.value, 4);
        EXPECT_FALSE(vkp::cache_header_ok(bad, sizeof bad, &props)) << c.word;
    }
    uint8_t uuid[40];
    memcpy(uuid, good, sizeof uuid);
    // Byte 31 is the last one of the UUID, so a comparison that stopped early would let this
    // through.
    uuid[31] ^= 1;
    EXPECT_FALSE(vkp::cache_header_ok(uuid, sizeof uuid, &props));
    uint8_t size[40];
    memcpy(size, good, sizeof size);
    size[0] = 99;   // the header size field is not checked
    EXPECT_TRUE(vkp::cache_header_ok(size, sizeof size, &props));
}

TEST_F(vk_pipeline_files, WithoutBackgroundBuildsNoKeyFileIsKept) {
    // Set before the enable call, which then has no effect: the key path stays empty and no keys
    // are collected. The pipeline cache file is independent of this and is still written.
    plat_setenv("QUIL_PIPE_SYNC", "1");
    vk_pipeline_async_enable();
    ASSERT_TRUE(vkp::ensure_init());
    EXPECT_EQ(vkp::K.path[0], 0);
    const VkPipeState s = draw_state(census("v_c1_1"), census("f_c1_1"));
    ASSERT_NE(vk_pipeline_graphics(&s, nullptr), VK_NULL_HANDLE);
    vk_pipeline_save();
    EXPECT_FALSE(fs::exists(keys));
    EXPECT_TRUE(fs::exists(pcache));
}

TEST_F(vk_pipeline_files, WriteFailuresAreLogged) {
    const std::string missing = dir.at("no/such/folder/pipeline-cache.bin");
    // Has to be set before init, where the paths are fixed. The key file goes in the same folder
    // as the cache, so one missing folder makes both writes fail.
    plat_setenv("QUIL_PIPELINE_CACHE", missing.c_str());
    vk_pipeline_async_enable();
    ASSERT_TRUE(vkp::ensure_init());
    ASSERT_NE(build(draw_state(census("v_c1_2"), census("f_c1_2"))), VK_NULL_HANDLE);
    CaptureLog log;
    vk_pipeline_save();
    const std::string text = log.take();
    EXPECT_NE(text.find("vk_pipeline: cannot write " + missing), std::string::npos) << text;
    EXPECT_NE(text.find("vk_pipeline: cannot write " + dir.at("no/such/folder/pipeline-keys.bin")), std::string::npos)
        << text;
}

TEST_F(vk_pipeline_files, TheAutosaveStepSavesOnlyNewWork) {
    vk_pipeline_async_enable();
    ASSERT_TRUE(vkp::ensure_init());
    ASSERT_NE(vk_pipeline_compute(census("c_buf_2"), nullptr), VK_NULL_HANDLE);
    // The clock is an argument, in milliseconds, so the test steps through time without sleeping.
    const uint64_t t = 1000000;
    EXPECT_EQ(vkp::autosave_tick(t), 1);
    const ino_t first = inode(pcache);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(vkp::autosave_tick(t + 30000), 0) << "no new pipelines";
    EXPECT_EQ(inode(pcache), first) << "the file is not rewritten";
    ASSERT_NE(vk_pipeline_compute(census("c_buf_3"), nullptr), VK_NULL_HANDLE);
    // Earlier than the tick before it, but the distance counts from the last save at t. The tick
    // at t + 30000 saved nothing and did not move that point.
    EXPECT_EQ(vkp::autosave_tick(t + 10000), 0) << "less than 20 s since the last save";
    EXPECT_EQ(vkp::autosave_tick(t + 40000), 1);
    // A new inode means that the save put a new file in place of the old one.
    EXPECT_NE(inode(pcache), first);
    // Noted keys are flushed on a tick that comes 2 s after the last flush.
    ASSERT_NE(build(draw_state(census("v_c1_3"), census("f_tex_c1_0"))), VK_NULL_HANDLE);
    EXPECT_FALSE(fs::exists(keys));
    // One second after the last cache save, well short of its 20 s, yet the key is written: keys
    // have their own, shorter interval. The build alone had not created the file.
    vkp::autosave_tick(t + 41000);
    EXPECT_EQ(read_file(keys).size(), 16u + 424u);
}
