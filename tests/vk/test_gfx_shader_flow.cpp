// Lookups end to end with quil_xlate and census shaders: the provisional first translation and
// its move to the proper key, the cache files, one translation for concurrent requests, the disk
// cache, refusals before a key exists, input files, the use-file preload and the background path.
#include <dirent.h>

#include <fstream>
#include <thread>

#include "runtime/nvn/gfx.h"
#include "tests/vk/gfx_shader_fixture.h"

using namespace shader_test;

namespace {

// Drives shader lookups through the cache and the translator, then judges them by the request, hit
// and failure counters, by keys recomputed with gsi::build_key and by the files left in the cache
// folder. Absolute figures such as one request rely on the counters starting at zero in the test.
// restart_with stands for a new run over the same files, with counters back at zero, while
// gfx_shader_drop_memory empties only the memory and lets the counters run on.
class gfx_shader_flow : public ShaderLayer {
  protected:
    // The name is a digest over the translator identity and the code hash, so a path made under
    // one identity does not match under another. It ends in 64 hexadecimal digits and ".use", 68
    // characters that the preload test counts on.
    std::string use_file(const uint8_t code_hash[32]) {
        uint8_t u[32];
        gsi::use_name(code_hash, u);
        return cache + "/" + key_text(u) + ".use";
    }
};

// Copies the words in the host's byte order, so on a little-endian machine u32s({1}) is 01 00 00
// 00, the form in which the files below hold their numbers.
std::vector<uint8_t> u32s(std::initializer_list<uint32_t> v) {
    std::vector<uint8_t> b(v.size() * 4);
    memcpy(b.data(), std::data(v), b.size());
    return b;
}

}  // namespace

TEST_F(gfx_shader_flow, FirstTranslationMovesToItsProperKey) {
    const CensusShader cs = census_shader("f_tex_0");   // queries texture slot 0, writes output 0
    const ShaderProgram p = program_of(cs);
    GfxShaderAnswers a = {};
    a.tex_type[0] = 4;
    a.tex_type[3] = 5;   // a slot the shader never reads
    a.frag_out_type[0] = 1;
    // Built before the lookup, while no use file exists, so r.key is the provisional key. It is
    // kept to show later that no file is left under that name.
    gsi::Req r;
    ASSERT_TRUE(gsi::req_init(&r, p.stage, p.control.data(), p.code.data(), p.code.size(), nullptr, &a));
    ASSERT_FALSE(r.final) << "no use mask is known yet";

    const GfxShader* s = p.get(&a);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(gfx_shader_requests(), 1u);
    // Slot 0 and output 0 only, with no attributes. tex_type[3] lies outside this mask and so must
    // not influence the proper key.
    const gsi::UseMask m{1u << 0, 0, 1u << 0};
    uint8_t key[32], iid[32];
    gsi::build_key(r.code_hash, &a, &m, key, iid);
    EXPECT_EQ(key_text(gfx_shader_key(s)), key_text(key));
    EXPECT_EQ(key_text(gfx_shader_input_id(s)), key_text(iid));
    uint8_t own[32];   // the name the provisional translation's files had before their move
    gsi::request_file_key(&r, own);
    for (const uint8_t* k : {r.key, own}) {
        EXPECT_FALSE(fs::exists(cache_file(k, ".spv")));
        EXPECT_FALSE(fs::exists(cache_file(k, ".res.json")));
    }
    EXPECT_TRUE(fs::exists(cache_file(key, ".spv")));
    EXPECT_TRUE(fs::exists(cache_file(key, ".res.json")));
    // A use file is 20 bytes: the four letters, the word 1, then the slot, attribute and output
    // masks, here 1, 0 and 1.
    std::vector<uint8_t> use = {'P', 'X', 'U', 'M'};
    for (uint8_t b : u32s({1, m.slots, m.attrs, m.fouts})) use.push_back(b);
    EXPECT_EQ(read_file(use_file(r.code_hash)), std::string(use.begin(), use.end()));

    // The input file holds the stage, the answers, the control section, the whole code and c1.
    const std::string in = read_file(cache + "/in/" + key_text(iid) + ".in");
    // 2352 is where the code starts: 24 bytes of header, 152 of answers and 2176 of control
    // section.
    ASSERT_EQ(in.size(), 2352 + p.code.size() + cs.c1.size());
    // The header is four letters and five words. The length 20 is passed explicitly because the
    // words contain zero bytes, at which a plain C string would end.
    EXPECT_EQ(in.substr(0, 24), std::string("PXSI") + std::string((const char*)u32s({1, 4, (uint32_t)p.code.size(),
                                                                                       (uint32_t)cs.c1.size(), 152})
                                                                           .data(),
                                                                   20));
    // The answers are stored as given: slot 3 still holds its 5 here, although the use mask keeps
    // it out of the input identity that names this file.
    EXPECT_EQ(in.substr(24, 4), std::string("\x04\0\0\x05", 4));
    EXPECT_EQ(in.substr(176, 2176), std::string(p.control.begin(), p.control.end()));
    EXPECT_EQ(in.substr(2352, p.code.size()), std::string(p.code.begin(), p.code.end()));
    EXPECT_EQ(in.substr(2352 + p.code.size()), std::string(cs.c1.begin(), cs.c1.end()));

    // Other answers for slots the shader does not use: the same shader, from memory.
    GfxShaderAnswers b = a;
    // Slot 3 is outside the slot mask 1, and attribute 5 is outside the empty attribute mask, so
    // key and input identity stay the same.
    b.tex_type[3] = 9;
    b.attr_type[5] = 2;
    const uint64_t hits = gfx_shader_cache_hits();
    EXPECT_EQ(p.get(&b), s);
    EXPECT_EQ(gfx_shader_requests(), 1u);
    EXPECT_EQ(gfx_shader_cache_hits(), hits + 1);

    // A used slot differs: a translation under its proper key straight away.
    b.tex_type[0] = 5;
    const GfxShader* t = p.get(&b);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t, s);
    EXPECT_EQ(gfx_shader_requests(), 2u);
    // The code hash covers the stage, control section, code and c1 but no answers, so the one in r
    // still serves. Only the answers change, and key and iid are overwritten.
    gsi::build_key(r.code_hash, &b, &m, key, iid);
    EXPECT_EQ(key_text(gfx_shader_key(t)), key_text(key));
    EXPECT_EQ(gfx_shader_failures(), 0u);
}

// Another process on the same cache translating the same code at the same time: its provisional
// files stand under the provisional key's name until it moves them. Ours must neither overwrite
// nor take them (before, both processes wrote and moved the same two files, and the slower one
// found its translation gone: "translator output missing or malformed").
TEST_F(gfx_shader_flow, AProvisionalTranslationLeavesAnotherProcesssFilesAlone) {
    const CensusShader cs = census_shader("f_tex_0");
    const ShaderProgram p = program_of(cs);
    GfxShaderAnswers a = {};
    a.tex_type[0] = 4;
    a.frag_out_type[0] = 1;
    gsi::Req r;
    ASSERT_TRUE(gsi::req_init(&r, p.stage, p.control.data(), p.code.data(), p.code.size(), nullptr, &a));
    ASSERT_FALSE(r.final);
    const std::string rival_spv = cache_file(r.key, ".spv"), rival_res = cache_file(r.key, ".res.json");
    fs::create_directories(cache);
    // The files stand under r.key, exactly where a provisional translation would be named without
    // a part of its own. The text is nothing a translation would contain, so an overwritten file
    // reads differently below.
    for (const std::string& f : {rival_spv, rival_res}) std::ofstream(f, std::ios::binary) << "the other process's";

    ASSERT_NE(p.get(&a), nullptr);
    EXPECT_EQ(gfx_shader_failures(), 0u);
    EXPECT_EQ(read_file(rival_spv), "the other process's");
    EXPECT_EQ(read_file(rival_res), "the other process's");
}

TEST_F(gfx_shader_flow, WhatTheShaderTellsOfItself) {
    struct Case {
        const char* name;
        uint32_t in_mask, out_mask, slots;
        uint8_t out0_type;
        uint32_t local[3];
    };
    // The masks have one bit per location: 0x7 is inputs 0 to 2, and 0x3 is locations 0 and 1.
    // Compute shaders have neither inputs nor outputs, and graphics shaders report a local size of
    // 1, 1, 1.
    const Case cases[] = {
        {"v_plain_3", 0x7, 0x3, 0, GFX_TYPE_FLOAT, {1, 1, 1}},
        {"v_c1_1", 0x3, 0x3, 0, GFX_TYPE_FLOAT, {1, 1, 1}},
        {"f_plain_2", 0x3, 0x1, 0, GFX_TYPE_UINT, {1, 1, 1}},
        {"f_tex_c1_1", 0x3, 0x1, 0x1, GFX_TYPE_FLOAT, {1, 1, 1}},
        {"c_img_0", 0, 0, 0x1, 0, {8, 8, 1}},
        {"c_shared_1", 0, 0, 0, 0, {8, 4, 2}},
    };
    for (const Case& c : cases) {
        // The program is a temporary that ends with this statement, while the shader is used on
        // below: it belongs to the cache and not to the program that asked for it.
        const GfxShader* s = program_of(census_shader(c.name)).get();
        ASSERT_NE(s, nullptr) << c.name;
        GfxShaderIo out[32];
        EXPECT_EQ(gfx_shader_inputs(s, nullptr), c.in_mask) << c.name;
        EXPECT_EQ(gfx_shader_outputs(s, out), c.out_mask) << c.name;
        // out is not initialised, so it is read only where the mask says that there are outputs.
        // The nonzero masks in the table all have bit 0 set, which makes out[0] valid.
        if (c.out_mask) {
            EXPECT_EQ(out[0].type, c.out0_type) << c.name;
            EXPECT_EQ(out[0].comps, 4) << c.name;
        }
        EXPECT_EQ(gfx_shader_slot_mask(s), c.slots) << c.name;
        uint32_t local[3];
        gfx_shader_local_size(s, local);
        EXPECT_EQ(std::vector<uint32_t>(local, local + 3), std::vector<uint32_t>(c.local, c.local + 3)) << c.name;
    }
}

TEST_F(gfx_shader_flow, ConcurrentRequestsTranslateOnce) {
    const ShaderProgram p = program_of(census_shader("v_c1_4"));
    const GfxShader* got[4] = {};
    std::vector<std::thread> t;
    // g refers to an element of got, so each thread writes its own result and no lock is needed.
    // The joins must come before the results are read.
    for (auto& g : got) t.emplace_back([&] { g = p.get(); });
    for (auto& th : t) th.join();
    ASSERT_NE(got[0], nullptr);
    for (auto* g : got) EXPECT_EQ(g, got[0]);
    EXPECT_EQ(gfx_shader_requests(), 1u);
    uint64_t keys, translated;
    gfx_shader_counts(&keys, &translated);
    // Four callers, yet one key and one translation: the threads that did not translate were given
    // the result of the one that did.
    EXPECT_EQ(keys, 1u);
    EXPECT_EQ(translated, 1u);
}

TEST_F(gfx_shader_flow, TheDiskCacheServesALaterRun) {
    const char* earlier[] = {"v_plain_1", "f_c1_0"};
    const char* later[] = {"c_buf_3", "f_plain_1", "v_c1_5"};
    for (const char* n : earlier) ASSERT_NE(program_of(census_shader(n)).get(), nullptr);

    // A new run over the same folder: two from disk, three translated.
    restart_with("QUIL_SHADER_CACHE", cache.c_str());
    for (const char* n : earlier) ASSERT_NE(program_of(census_shader(n)).get(), nullptr);
    EXPECT_EQ(gfx_shader_requests(), 0u);
    for (const char* n : later) ASSERT_NE(program_of(census_shader(n)).get(), nullptr);
    uint64_t keys, translated;
    gfx_shader_counts(&keys, &translated);
    // Two keys found on disk and three translated make five. Only the two from disk count as hits.
    EXPECT_EQ(keys, 5u);
    EXPECT_EQ(translated, 3u);
    EXPECT_EQ(gfx_shader_cache_hits(), 2u);

    // Dropped from memory: every one comes back from the files without a request.
    gfx_shader_drop_memory();
    for (const char* n : later) {
        const GfxShader* s = program_of(census_shader(n)).get();
        ASSERT_NE(s, nullptr);
        uint64_t w = 0;
        // 0x07230203 is the SPIR-V magic number. A module's header is five words long, so more
        // than five means that instructions follow it.
        EXPECT_EQ(gfx_shader_spirv(s, &w)[0], 0x07230203u);
        EXPECT_GT(w, 5u);
    }
    // The drop leaves the counters alone: still the three requests from before, and the two
    // earlier hits plus three new ones make five.
    EXPECT_EQ(gfx_shader_requests(), 3u);
    EXPECT_EQ(gfx_shader_cache_hits(), 5u);
}

TEST_F(gfx_shader_flow, RequestsRefusedBeforeAKeyExists) {
    const ShaderProgram good = program_of(census_shader("v_plain_2"));
    struct Case {
        const char* what;
        int stage;
        uint32_t length, c1_at;
        size_t code_size;
        const char* reason;
    };
    const uint32_t n = (uint32_t)good.code.size();
    // This figure covers the whole test run and may already be above zero, so only its growth is
    // compared. gfx_shader_failures below is compared as an absolute count.
    const uint64_t run_failures = gfx_stats().shader_failures;
    // A case is meant to fail for one reason only. The unsupported stages therefore get a valid
    // length and c1 position, and "more code than given" states n bytes while passing n - 1.
    const Case cases[] = {
        {"geometry", GFX_STAGE_GS, n, n - 16, n, "stage is not translated"},
        {"tessellation", GFX_STAGE_TCS, n, n - 16, n, "stage is not translated"},
        {"48-byte vertex code", GFX_STAGE_VS, 48, 48, n, "bad control section"},
        {"more code than given", GFX_STAGE_VS, n, n - 16, n - 1, "bad control section"},
        {"c1 past the end", GFX_STAGE_VS, n, n + 1, n, "bad control section"},
        {"empty compute code", GFX_STAGE_CS, 0, 0, n, "bad control section"},
    };
    for (const Case& c : cases) {
        ShaderProgram p = good;
        p.stage = c.stage;
        // In the control section the code length stands at byte 1796 and the position of c1 at
        // 1792.
        p.put(1796, c.length);
        p.put(1792, c.c1_at);
        const std::string log = capture_stderr([&] {
            EXPECT_EQ(gfx_shader_get(p.stage, p.control.data(), p.code.data(), c.code_size, nullptr, nullptr), nullptr);
        });
        // The dash stands where the key would be: these requests are refused before a key is made,
        // which is also why the request counter stays at zero.
        EXPECT_NE(log.find(std::string("gfx_shader: translation failed (-): ") + c.reason), std::string::npos)
            << c.what << "\n" << log;
    }
    EXPECT_EQ(gfx_shader_failures(), sizeof cases / sizeof cases[0]);
    EXPECT_EQ(gfx_stats().shader_failures - run_failures, sizeof cases / sizeof cases[0]) << "the run's figure";
    EXPECT_EQ(gfx_shader_requests(), 0u);

    // Four bytes of compute code are a request (that the translator does not know).
    ShaderProgram tiny;
    tiny.stage = GFX_STAGE_CS;
    tiny.code = {1, 2, 3, 4};
    // c1 begins at 4, exactly at the end of the four bytes. That is allowed and leaves c1 empty,
    // whereas one byte further was refused above.
    tiny.put(1792, 4);
    tiny.put(1796, 4);
    const std::string log = capture_stderr([&] { EXPECT_EQ(tiny.get(), nullptr); });
    // The search starts at the closing parenthesis, so the key printed before it is not pinned.
    // The reason itself is the translator's reply, unlike the refusals above.
    EXPECT_NE(log.find("): fail unknown shader code"), std::string::npos) << log;
    EXPECT_EQ(gfx_shader_requests(), 1u);
}

TEST_F(gfx_shader_flow, StoredInputsAreTranslatedAgainWhenAsked) {
    const ShaderProgram p = program_of(census_shader("f_c1_2"));
    const GfxShader* s = p.get();
    ASSERT_NE(s, nullptr);
    uint8_t iid[32], key[32];
    // Copied out because the drop below discards the shader that these pointers come from.
    memcpy(iid, gfx_shader_input_id(s), 32);
    memcpy(key, gfx_shader_key(s), 32);

    // From the files, privately: not put into the table.
    gfx_shader_drop_memory();
    int owned = -1;
    // owned tells whether the caller must release the shader. Loaded from files it is 1, and
    // gfx_shader_release_private has to follow; when the table already holds the shader, that one
    // is returned with 0 and must not be released.
    const GfxShader* priv = gfx_shader_load_private(iid, &owned);
    ASSERT_NE(priv, nullptr);
    EXPECT_EQ(owned, 1);
    gfx_shader_release_private(priv);
    const GfxShader* in_table = gfx_shader_load_input(iid, 0);
    ASSERT_NE(in_table, nullptr);
    EXPECT_EQ(gfx_shader_load_private(iid, &owned), in_table);
    EXPECT_EQ(owned, 0);

    // Results gone: only the stored input brings the shader back, through the translator.
    gfx_shader_drop_memory();
    // Removing the .spv alone is enough to make the result unusable, although the .res.json stays.
    // With 0 as the second argument, and in the private load, a missing result means null and
    // never a request.
    unlink(cache_file(key, ".spv").c_str());
    EXPECT_EQ(gfx_shader_load_input(iid, 0), nullptr);
    EXPECT_EQ(gfx_shader_load_private(iid, &owned), nullptr);
    const uint64_t r0 = gfx_shader_requests();
    // The 1 permits translation. The stored answers, control section and code must lead to the
    // same key as the first lookup.
    const GfxShader* again = gfx_shader_load_input(iid, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(key_text(gfx_shader_key(again)), key_text(key));
    EXPECT_EQ(gfx_shader_requests(), r0 + 1);

    // An input file one byte short is not used.
    gfx_shader_drop_memory();
    // The translation just made wrote the .spv again, so memory and file both have to be cleared
    // once more before the input file is needed.
    unlink(cache_file(key, ".spv").c_str());
    const std::string in_path = cache + "/in/" + key_text(iid) + ".in";
    std::string in = read_file(in_path);
    // The unchanged request count below shows that the cut file is refused before the translator
    // is asked.
    write_file(in_path, in.substr(0, in.size() - 1));
    EXPECT_EQ(gfx_shader_load_input(iid, 1), nullptr);
    EXPECT_EQ(gfx_shader_requests(), r0 + 1);
}

TEST_F(gfx_shader_flow, UseFilesArePreloadedInTheBackground) {
    // Use file names contain the translator identity, so it is fixed before any name is made. 64
    // hexadecimal digits are taken directly as the 32 identity bytes.
    plat_setenv("QUIL_XLATE_ID", std::string(64, 'c').c_str());
    gsi::paths();
    uint8_t hashes[3][32];
    // No shader is needed here: any 32 bytes can act as a code hash.
    for (int i = 0; i < 3; i++) memset(hashes[i], 0x10 + i, 32);
    std::vector<uint8_t> mask = {'P', 'X', 'U', 'M'};
    for (uint8_t b : u32s({1, 0x5, 0x3, 0x1})) mask.push_back(b);
    write_file(use_file(hashes[0]), mask);
    std::string upper = use_file(hashes[1]);
    // Turns just the 64 digits before ".use" into upper case. The preload counts such a name as
    // unreadable, as it does the 21-byte file and the name that is too short, which makes three.
    for (size_t i = upper.size() - 68; i < upper.size() - 4; i++) upper[i] = (char)toupper(upper[i]);
    write_file(upper, mask);
    std::vector<uint8_t> longer = mask;
    longer.push_back(0);
    write_file(use_file(hashes[2]), longer);
    write_file(cache + "/short.use", mask);

    restart_with("QUIL_SHADER_CACHE", cache.c_str());
    const std::string log = capture_stderr([] {
        gsi::paths();
        // The preload runs on its own thread, so its log line is certain to be captured only after
        // this wait.
        gsi::use_preload_wait();
    });
    EXPECT_NE(log.find("gfx_shader: 1 use masks read in "), std::string::npos) << log;
    EXPECT_NE(log.find(" ms on a background thread (3 unreadable)"), std::string::npos) << log;
    gsi::UseMask m{};
    EXPECT_TRUE(gsi::use_find(hashes[0], &m));
    EXPECT_EQ(m.slots, 0x5u);
    EXPECT_EQ(m.attrs, 0x3u);
    EXPECT_EQ(m.fouts, 0x1u);
    EXPECT_FALSE(gsi::use_find(hashes[2], &m)) << "21 bytes";
    // Once looked up, a missing mask is remembered: a file written afterwards is not seen.
    write_file(use_file(hashes[2]), mask);
    EXPECT_FALSE(gsi::use_find(hashes[2], &m));
    gfx_shader_drop_memory();
    EXPECT_TRUE(gsi::use_find(hashes[2], &m)) << "after the drop, masks come from their files again";
}

TEST_F(gfx_shader_flow, BackgroundTranslationAndAwaiting) {
    const ShaderProgram p = program_of(census_shader("c_buf_1"));
    GfxShaderAnswers a = {};
    // Starts at -1, which is neither of the expected values, so a call that leaves pending unset
    // is noticed.
    int pending = -1;
    EXPECT_EQ(gfx_shader_get_async(p.stage, p.control.data(), p.code.data(), p.code.size(), &a, &pending), nullptr);
    EXPECT_EQ(pending, 1);
    // Joins the translation already under way and waits for it. The single request at the end
    // shows that awaiting did not start a second one.
    const GfxShader* s = gfx_shader_await(p.stage, p.control.data(), p.code.data(), p.code.size(), &a);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(gfx_shader_async_done(), 1u);
    EXPECT_EQ(gfx_shader_get_async(p.stage, p.control.data(), p.code.data(), p.code.size(), &a, &pending), s);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(gfx_shader_requests(), 1u);
}

TEST_F(gfx_shader_flow, AFailedBackgroundTranslationIsNotTriedAgainThatWay) {
    restart_with("QUIL_XLATE", script("no.sh", "while read l; do echo 'fail not today'; done\n").c_str());
    const ShaderProgram p = program_of(census_shader("c_buf_4"));
    GfxShaderAnswers a = {};
    int pending = -1;
    EXPECT_EQ(gfx_shader_get_async(p.stage, p.control.data(), p.code.data(), p.code.size(), &a, &pending), nullptr);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(gfx_shader_await(p.stage, p.control.data(), p.code.data(), p.code.size(), &a), nullptr);
    const uint64_t r0 = gfx_shader_requests();
    EXPECT_EQ(gfx_shader_get_async(p.stage, p.control.data(), p.code.data(), p.code.size(), &a, &pending), nullptr);
    // Null with pending 1 means that a result may still come; null with pending 0 means that the
    // failure is remembered and there is nothing to wait for.
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(gfx_shader_await(p.stage, p.control.data(), p.code.data(), p.code.size(), &a), nullptr);
    EXPECT_EQ(gfx_shader_requests(), r0) << "neither call asked the translator";
    EXPECT_EQ(p.get(), nullptr) << "the synchronous path tries again";
    EXPECT_EQ(gfx_shader_requests(), r0 + 1);
    // Only successful background translations are counted, so the failure leaves this at zero.
    EXPECT_EQ(gfx_shader_async_done(), 0u);
}

// The worker threads start once per process, so this runs in a fresh one.
TEST_F(gfx_shader_flow, WorkersStartOnTheFirstBackgroundMiss) {
    // In this style GoogleTest runs the test binary again for the child instead of only forking,
    // so the child has no workers from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    in_child([&] {
        // Must come before the first background miss, because the workers are started then and
        // their number does not change afterwards.
        restart_with("QUIL_XLATE_PROCS", "3");
        const ShaderProgram p = program_of(census_shader("c_img_2"));
        GfxShaderAnswers a = {};
        int pending = 0;
        const std::string log = capture_stderr([&] {
            gfx_shader_get_async(p.stage, p.control.data(), p.code.data(), p.code.size(), &a, &pending);
            EXPECT_NE(gfx_shader_await(p.stage, p.control.data(), p.code.data(), p.code.size(), &a), nullptr);
            // A second miss on another shader uses the workers already there, so the start message
            // must still appear exactly once.
            const ShaderProgram q = program_of(census_shader("c_img_3"));
            gfx_shader_get_async(q.stage, q.control.data(), q.code.data(), q.code.size(), &a, &pending);
            EXPECT_NE(gfx_shader_await(q.stage, q.control.data(), q.code.data(), q.code.size(), &a), nullptr);
        });
        EXPECT_EQ(count_of(log, "gfx_shader: graphics shaders are translated by 3 background workers (QUIL_XLATE_PROCS)"),
                  1)
            << log;
        int workers = 0;
        if (DIR* d = opendir("/proc/self/task")) {
            // Linux lists one folder per thread here. Its comm file holds the thread name and a
            // newline, hence the comparison with "xlate\n"; the test on the dot skips "." and
            // "..".
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.')
                    workers += read_file(std::string("/proc/self/task/") + e->d_name + "/comm") == "xlate\n";
            closedir(d);
        }
        EXPECT_EQ(workers, 3);
        EXPECT_EQ(gfx_shader_async_done(), 2u);
    });
}
