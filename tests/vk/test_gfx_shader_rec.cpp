// Answers met in play: the two list files beside the pipeline keys (torn tails, other formats,
// record layouts, flushing), the warm list, seed preparation and the boot prewarm.
#include <cstdio>

#include "platform/plat.h"
#include "tests/vk/gfx_shader_fixture.h"

using namespace shader_test;

namespace {

// Makes the 16 bytes both list files start with: eight of magic, a word of 1, then the record
// size. The magic literals have seven letters, so the eighth byte copied is their terminating NUL.
// Program files pass a size of 0, as their records vary in length.
std::string header(const char* magic, uint32_t rec_size) {
    std::string h(magic, 8);
    const uint32_t v[2] = {1, rec_size};
    h.append((const char*)v, 8);
    return h;
}

std::string u32(uint32_t v) { return std::string((const char*)&v, 4); }

// An answer record with the given identity prefix byte, stage and category.
std::string answer_record(uint8_t id, uint32_t stage = 4, uint8_t category = 0, uint8_t hash = 0) {
    // Layout of the 216 bytes: stage at 0, code hash at 4, input identity at 36, the answers from
    // 68, category at 215. Hash and identity are 32 bytes each, and setting their first byte is
    // enough to tell records apart.
    std::string r(216, 0);
    memcpy(r.data(), &stage, 4);
    r[4] = (char)hash;
    r[36] = (char)id;
    r[215] = (char)category;
    return r;
}

// The fixed part takes 12 + 32 + 2176 = 2220 bytes, then come the code and the c1 bytes. A record
// made with (100, 10) is therefore 2330 bytes long.
std::string program_record(uint32_t length, uint32_t c1_len) {
    std::string r = u32(4) + u32(length) + u32(c1_len) + std::string(32, '\x01') + std::string(2176, 0);
    return r + std::string(length + c1_len, 'c');
}

// Recording is given only the path of the pipeline key file and places its own files in the same
// folder under fixed names. The key file itself is never written by these tests.
class gfx_shader_rec : public ShaderLayer {
  protected:
    std::string keys = dir.at("pipeline-keys.bin");
    std::string answers = dir.at("shader-answers.bin");
    std::string programs = dir.at("shader-programs.bin");

    // Goes through the normal translation path, so with recording on the call also leaves a pair
    // to record. ASSERT cannot be used in a function that returns a value, so after a failure the
    // caller still receives null.
    const GfxShader* get(const char* name, const GfxShaderAnswers* a = nullptr) {
        const GfxShader* s = program_of(census_shader(name)).get(a);
        EXPECT_NE(s, nullptr) << name;
        return s;
    }
};

}  // namespace

TEST_F(gfx_shader_rec, TornTailsAreCutWhenRecordingStarts) {
    // Three whole records end at 16 + 3 * 216 = 664; the 100 bytes after them are less than a
    // record and must go.
    write_file(answers, header("QVZSANS", 216) + answer_record(1) + answer_record(2) + answer_record(3) +
                            std::string(100, 'x'));
    // The fixed part is complete, 12 + 2208 = 2220 bytes, but it claims 67,108,865 bytes of code
    // that do not follow. The cut thus falls after the first record, at 16 + 2330 = 2346.
    std::string huge = u32(4) + u32(0x4000001) + u32(0) + std::string(2208, 0);
    write_file(programs, header("QVZSPRG", 0) + program_record(100, 10) + huge);
    const std::string log = capture_stderr([&] { gfx_shader_record_at(keys.c_str()); });
    EXPECT_NE(log.find("gfx_shader: " + answers + " had a torn tail; cut to 664 bytes"), std::string::npos) << log;
    EXPECT_NE(log.find("gfx_shader: " + programs + " had a torn tail; cut to 2346 bytes"), std::string::npos) << log;
    EXPECT_NE(log.find("gfx_shader: recording answers met in play to " + answers +
                       " (3 records, 1 programs recorded before)"),
              std::string::npos)
        << log;
    EXPECT_EQ(fs::file_size(answers), 664u);
    EXPECT_EQ(fs::file_size(programs), 2346u);
}

TEST_F(gfx_shader_rec, AFileOfAnotherFormatIsStartedAfresh) {
    // The two files fail on different fields: this one carries the other file's magic, the next
    // one has the right magic but a record size of 7 in place of 0.
    write_file(answers, header("QVZSPRG", 0) + program_record(10, 0));
    write_file(programs, header("QVZSPRG", 7));
    const std::string log = capture_stderr([&] { gfx_shader_record_at(keys.c_str()); });
    EXPECT_NE(log.find("gfx_shader: " + answers + " has another format or version; it is rewritten"), std::string::npos)
        << log;
    EXPECT_NE(log.find("gfx_shader: " + programs + " has another format or version; it is rewritten"),
              std::string::npos)
        << log;
    // Starting to record only removes the old files. New ones, with their headers, appear at the
    // first flush that has something to write.
    EXPECT_FALSE(fs::exists(answers));
    EXPECT_FALSE(fs::exists(programs));
    EXPECT_NE(log.find("(0 records, 0 programs recorded before)"), std::string::npos) << log;
}

TEST_F(gfx_shader_rec, EachPairIsRecordedOnceAndEachProgramOnce) {
    gfx_shader_record_flush(1);   // recording is off: nothing
    EXPECT_FALSE(fs::exists(answers));
    capture_stderr([&] { gfx_shader_record_at(keys.c_str()); });
    const CensusShader cs = census_shader("f_tex_2");
    const ShaderProgram p = program_of(cs);
    // Zeroed first, then four fields are set to values that can be found again at their offsets in
    // the record below.
    GfxShaderAnswers a = {};
    a.tex_type[0] = 4;
    a.frag_out_type[0] = 1;
    a.depth_minus_w = 1;
    a.a2c_dither = 1;
    const GfxShader* s1 = p.get(&a);
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(p.get(&a), s1);   // met again: no new record
    // Differs from `a` in a single answer, which makes a second pair of the same program: two
    // answer records but one program record are expected.
    GfxShaderAnswers b = a;
    b.tex_type[0] = 9;
    const GfxShader* s2 = p.get(&b);
    ASSERT_NE(s2, nullptr);

    const uint64_t before_first = plat_now_ns();
    std::string log = capture_stderr([] { gfx_shader_record_flush(0); });   // the first unforced one writes
    EXPECT_NE(log.find("gfx_shader: answers: 2 new records appended (2 new this run, 2 recorded)"), std::string::npos)
        << log;
    const std::string ans = read_file(answers), prg = read_file(programs);
    ASSERT_EQ(ans.size(), 16u + 2 * 216);
    EXPECT_EQ(ans.substr(0, 16), header("QVZSANS", 216));
    ASSERT_EQ(prg.size(), 16u + 2220 + p.code.size() + cs.c1.size());
    EXPECT_EQ(prg.substr(0, 16), header("QVZSPRG", 0));

    gsi::Req r;
    // Builds the request from the same parts, so the expected code hash is computed here and not
    // copied out of the file being checked.
    ASSERT_TRUE(gsi::req_init(&r, p.stage, p.control.data(), p.code.data(), p.code.size(), nullptr, &a));
    const std::string rec = ans.substr(16, 216);
    EXPECT_EQ(rec.substr(0, 4), u32(4));
    EXPECT_EQ(rec.substr(4, 32), std::string((const char*)r.code_hash, 32));
    EXPECT_EQ(rec.substr(36, 32), std::string((const char*)gfx_shader_input_id(s1), 32));
    EXPECT_EQ((uint8_t)rec[68], 4);        // tex_type[0]
    EXPECT_EQ((uint8_t)rec[68 + 128], 1);  // frag_out_type[0]
    // Two flags share the byte: 1 | 1 << 1 = 3.
    EXPECT_EQ((uint8_t)rec[214], 3);       // depth_minus_w | a2c_dither << 1
    EXPECT_EQ((uint8_t)rec[215], 0);
    // The second record starts at 16 + 216 = 232 and its identity 36 bytes later, at 268.
    EXPECT_EQ(ans.substr(16 + 216 + 36, 32), std::string((const char*)gfx_shader_input_id(s2), 32));
    // Offsets in the program file: three words at 16, the hash at 28, the control section at 60,
    // and from 60 + 2176 = 2236 the code with the c1 bytes right behind it.
    EXPECT_EQ(prg.substr(16, 12), u32(4) + u32((uint32_t)p.code.size()) + u32((uint32_t)cs.c1.size()));
    EXPECT_EQ(prg.substr(28, 32), std::string((const char*)r.code_hash, 32));
    EXPECT_EQ(prg.substr(60, 2176), std::string(p.control.begin(), p.control.end()));
    EXPECT_EQ(prg.substr(2236), std::string(p.code.begin(), p.code.end()) + std::string(cs.c1.begin(), cs.c1.end()));

    // Unforced flushes come at most every two seconds.
    ASSERT_NE(get("v_plain_4"), nullptr);
    // The two vertex shaders add two pairs and two programs, which is where the later totals of 4
    // records and 3 programs come from.
    ASSERT_NE(get("v_plain_5"), nullptr);
    // The time since the first flush is at most this; a slow translation can take the whole gap.
    if (plat_now_ns() - before_first < 2000000000ull) {
        gfx_shader_record_flush(0);
        EXPECT_EQ(fs::file_size(answers), 16u + 2 * 216) << "too soon after the last one";
    } else {
        std::printf("skipped: the check of a flush too soon after the last one (the translations took 2 s)\n");
    }
    // A forced flush ignores the two-second gap, so the file holds all four pairs whichever branch
    // was taken above.
    gfx_shader_record_flush(1);
    EXPECT_EQ(fs::file_size(answers), 16u + 4 * 216);

    // The next run starts from what is recorded and adds nothing for the same pairs.
    restart_with("QUIL_SHADER_CACHE", cache.c_str());
    log = capture_stderr([&] { gfx_shader_record_at(keys.c_str()); });
    EXPECT_NE(log.find("(4 records, 3 programs recorded before)"), std::string::npos) << log;
    // Meets a pair that is already in the file. The size must stay at 16 + 4 * 216 = 880, which
    // shows that old records are read back and compared.
    EXPECT_EQ(p.get(&a), p.get(&a));
    gfx_shader_record_flush(1);
    EXPECT_EQ(fs::file_size(answers), 16u + 4 * 216);
}

TEST_F(gfx_shader_rec, WarmListPutsVariantsMetInPlayFirst) {
    GfxWarmEnt* list = nullptr;
    EXPECT_EQ(gfx_shader_warm_list(&list), 0u) << "recording is off";
    capture_stderr([&] { gfx_shader_record_at(keys.c_str()); });
    const GfxShader* vs = get("v_c1_0");
    const GfxShader* cs = get("c_buf_0");
    gfx_shader_record_flush(1);
    // A prepared record has 36 bytes: stage, category, two zero bytes and the 32 bytes of the
    // identity.
    std::string prepared = header("QVZSPRP", 36);
    auto prp = [](uint8_t stage, uint8_t cat, const uint8_t* iid) {
        // A brace list keeps the zero bytes; a string made from a plain literal would end at the
        // first one.
        std::string r = {(char)stage, (char)cat, 0, 0};
        return r + std::string((const char*)iid, 32);
    };
    uint8_t fresh[32];
    memset(fresh, 0x77, 32);
    // The vertex shader is also met in play, so it must appear once and with the priority of a
    // played one, not with its prepared category. Two played and two prepared minus one in common
    // give the three variants expected.
    prepared += prp(0, 1, gfx_shader_input_id(vs)) + prp(5, 7, fresh) + std::string(10, 'x');
    write_file(dir.at("shader-prepared.bin"), prepared);
    std::string log = capture_stderr([&] {
        const size_t n = gfx_shader_warm_list(&list);
        // ASSERT returns from the lambda only. It keeps a short list from being indexed, while the
        // log checks after the lambda still run.
        ASSERT_EQ(n, 3u);
        EXPECT_EQ(key_text(list[0].iid), key_text(gfx_shader_input_id(vs)));
        EXPECT_EQ(list[0].stage, 0);
        EXPECT_EQ(list[0].prio, 0);
        EXPECT_EQ(key_text(list[1].iid), key_text(gfx_shader_input_id(cs)));
        EXPECT_EQ(list[1].stage, 5);
        EXPECT_EQ(list[1].prio, 0);
        EXPECT_EQ(key_text(list[2].iid), key_text(fresh));
        EXPECT_EQ(list[2].prio, 3) << "category 7 counts as other";
        // The list comes from the C allocator and belongs to the caller.
        free(list);
    });
    // The counts in brackets are taken before merging, so they add up to 4 although the list has 3
    // entries.
    EXPECT_NE(log.find("gfx_shader: warm list: 3 variants (2 met in play, 2 prepared)"), std::string::npos) << log;
    EXPECT_NE(log.find("had a torn tail; its last 10 bytes are left out"), std::string::npos) << log;
}

TEST_F(gfx_shader_rec, SeedVariantsArePrepared) {
    capture_stderr([&] { gfx_shader_record_at(keys.c_str()); });
    // The identities are kept as plain bytes, so the comparison after the restart does not depend
    // on shaders of the earlier run.
    const std::string a = std::string((const char*)gfx_shader_input_id(get("f_plain_0")), 32);
    const std::string b = std::string((const char*)gfx_shader_input_id(get("v_plain_0")), 32);
    gfx_shader_record_flush(1);
    std::string ans = read_file(answers);
    ASSERT_EQ(ans.size(), 16u + 2 * 216);
    // 16 + 215 is the category byte of the first record. In the second record 16 + 216 is the low
    // byte of the stage and 16 + 216 + 215 the category.
    ans[16 + 215] = 0;             // title
    ans[16 + 216] = 9;             // a stage byte no stage has
    ans[16 + 216 + 215] = 7;       // other
    // Its code hash begins with 0xee and matches neither program, so it counts as a seed record
    // without a program and must be missing from the prepared file.
    ans += answer_record(0x42, 4, 1, 0xee);   // a pair whose program is not in the seed
    const std::string seed = dir.at("seed");
    write_file(seed + "/seed-answers.bin", ans);
    // Answer records name a program only by its hash; the code to translate comes from this file.
    // The copy has to follow the write above, which creates the seed folder, because copy_file
    // makes no folders.
    fs::copy_file(programs, seed + "/seed-programs.bin");

    // A new run with an empty cache: both are translated again.
    TempDir other;
    restart_with("QUIL_SHADER_CACHE", other.at("cache").c_str());
    std::string log = capture_stderr([&] { EXPECT_EQ(gfx_shader_prepare_seed(seed.c_str(), 0, 1), 0); });
    EXPECT_NE(log.find("gfx_shader: prepare: 3 seed variants of 2 programs: 2 translated, 0 failed, 1 without a "
                       "program, the rest cached;"),
              std::string::npos)
        << log;
    // The record with stage byte 9 is counted as a vertex shader here, in line with the 0 stored
    // for it.
    EXPECT_NE(log.find("gfx_shader: prepared 2 shader variants (vertex 1, fragment 1, compute 0; title 1, warm-up 0, "
                       "other 1) from 3 seed records, 0 translations failed, in "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("; wrote " + seed + "/shader-prepared.bin"), std::string::npos) << log;
    // The length is given because the literal contains zero bytes, at which a plain conversion
    // would stop.
    std::string want = header("QVZSPRP", 36);
    want += std::string("\x04\x00\x00\x00", 4) + a;
    want += std::string("\x00\x02\x00\x00", 4) + b;   // stage 9 is stored as 0, category 7 as 2
    EXPECT_EQ(read_file(seed + "/shader-prepared.bin"), want);

    // Returns 1 where the folder holds no seed file; the successful call above returned 0.
    log = capture_stderr([&] { EXPECT_EQ(gfx_shader_prepare_seed(dir.at("nothing").c_str(), 4, 4), 1); });
    EXPECT_NE(log.find("gfx_shader: prepare: no seed variants (" + dir.at("nothing") + "/seed-answers.bin)"),
              std::string::npos)
        << log;
}

TEST_F(gfx_shader_rec, RecordedPairsArePreparedWhenAsked) {
    // With recording off there is no file to read, so the call only logs and comes back.
    std::string log = capture_stderr([] { gfx_shader_prepare_recorded(2, 1); });
    EXPECT_NE(log.find("gfx_shader: prepare: no recorded answers (not recording)"), std::string::npos) << log;
    capture_stderr([&] { gfx_shader_record_at(keys.c_str()); });
    get("c_shared_0");
    get("f_c1_1");
    gfx_shader_record_flush(1);
    // Emptying the table leaves the cache folder alone. Both pairs are then reported as cached, so
    // the results on disk are enough and no translation is run.
    gfx_shader_drop_memory();
    log = capture_stderr([] { gfx_shader_prepare_recorded(2, 1); });
    EXPECT_NE(log.find("gfx_shader: prepare: 2 recorded pairs of 2 programs: 0 translated, 0 failed, 0 without a "
                       "program, the rest cached;"),
              std::string::npos)
        << log;
}

TEST_F(gfx_shader_rec, PrewarmLoadsNamedShadersAndOtherStoredInputs) {
    const GfxShader* named = get("v_plain_2");
    get("f_plain_1");   // stays cached
    // Its result file is deleted below while its stored input stays, so prewarm has what it needs
    // to translate it again.
    const GfxShader* gone = get("c_buf_1");
    uint8_t iids[2][32];
    memcpy(iids[0], gfx_shader_input_id(named), 32);
    memset(iids[1], 0x99, 32);   // named by a pipeline key, but never stored
    uint8_t gone_key[32];
    // Cache files are named by the key and not by the input identity, so both are needed: the key
    // to find the file, the identity to ask for a shader.
    memcpy(gone_key, gfx_shader_key(gone), 32);

    restart_with("QUIL_SHADER_CACHE", cache.c_str());
    unlink(cache_file(gone_key, ".spv").c_str());
    // Filled with a value that is neither null nor a real shader, so the checks show that prewarm
    // writes both entries, the unavailable one as null.
    const GfxShader* out[2] = {(const GfxShader*)1, (const GfxShader*)1};
    // Allows 16 threads and 2 translators. There are two named shaders and two other inputs, hence
    // the 4 threads in the log. Of the others one is still cached and one is translated.
    std::string log = capture_stderr([&] { gfx_shader_prewarm(iids, 2, out, 16, 2); });
    ASSERT_NE(out[0], nullptr);
    EXPECT_EQ(key_text(gfx_shader_input_id(out[0])), key_text(iids[0]));
    EXPECT_EQ(out[1], nullptr);
    EXPECT_NE(log.find("gfx_shader: prewarm: 2 shaders named by pipeline keys (1 not available), 2 other stored inputs "
                       "(1 cached); 1 translated, 0 failed, with up to 2 translators and 4 threads, in "),
              std::string::npos)
        << log;
    EXPECT_TRUE(fs::exists(cache_file(gone_key, ".spv"))) << "translated again from its stored input";

    // Never more threads than items: one named, two others.
    restart_with("QUIL_SHADER_CACHE", cache.c_str());
    // Passes one identity only, so the one never stored is not asked for, and all three results
    // are on disk by now. The work comes to 1 + 2 = 3 items, which holds the threads at 3.
    log = capture_stderr([&] { gfx_shader_prewarm(iids, 1, out, 16, 3); });
    EXPECT_NE(log.find("(0 not available), 2 other stored inputs (2 cached); 0 translated, 0 failed, with up to 3 "
                       "translators and 3 threads"),
              std::string::npos)
        << log;
}
