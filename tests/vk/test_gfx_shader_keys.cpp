// Names in the shader cache: the translator identity, code hashes, input identities, cache and
// provisional keys, packed answers, host options; and the pieces of the request line (JSON
// escaping, transform-feedback words, the whole line).
#include "tests/vk/gfx_shader_fixture.h"

using namespace shader_test;

namespace {

// Rebuilds cache names by hand from their byte layouts and compares the digests with what gsi
// produces, so that a changed field, width or order shows up as a failure. The chain runs from
// code hash to input identity to cache key, with the translator identity mixed in only at the last
// step; provisional keys skip the input identity. Most tests fix that identity through
// QUIL_XLATE_ID first, since the expected digests depend on it. The remaining tests compare
// request text and transform-feedback words literally.
std::vector<uint8_t> digest(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> d(32);
    sha256(bytes.data(), bytes.size(), d.data());
    return d;
}

// Appends the object's own bytes, so the type at the call decides the layout: a size cast to
// uint64_t adds eight bytes, one cast to uint32_t adds four. The byte order is the host's.
template <class T>
void append(std::vector<uint8_t>& v, const T& x) {
    const uint8_t* p = (const uint8_t*)&x;
    v.insert(v.end(), p, p + sizeof x);
}

void append(std::vector<uint8_t>& v, const void* p, size_t n) {
    v.insert(v.end(), (const uint8_t*)p, (const uint8_t*)p + n);
}

// The identity bytes 0x00, 0x11, ... 0xff, 0x00, ... as 64 hexadecimal digits.
std::vector<uint8_t> id_bytes() {
    std::vector<uint8_t> id(32);
    // The cast keeps the low eight bits: i = 15 gives 0xff, i = 16 gives 0x110 and is stored as
    // 0x10, and the last byte is 0x0f.
    for (int i = 0; i < 32; i++) id[i] = (uint8_t)(i * 0x11);
    return id;
}

// The arrays get different patterns, so that two of them swapped in the packing would be noticed.
// Slot 2, for example, has texture type 3, image type 8 and attribute type 2.
GfxShaderAnswers sample_answers() {
    GfxShaderAnswers a = {};
    for (int i = 0; i < 32; i++) {
        a.tex_type[i] = (uint8_t)(1 + i % 10);
        a.img_type[i] = (uint8_t)(10 - i % 10);
        a.img_format[i] = (uint8_t)(1 + i);
        a.attr_type[i] = (uint8_t)(i % 3);
    }
    for (int i = 0; i < 8; i++) a.frag_out_type[i] = (uint8_t)(1 + i % 2);
    // The bytes within these numbers all differ, which makes the byte order visible: 0x0102 must
    // be packed as 02 01.
    a.local[0] = 0x0102, a.local[1] = 0x0304, a.local[2] = 0x0506;
    a.shared_bytes = 0x0a0b0c0d;
    a.depth_minus_w = 1;
    a.a2c_dither = 1;
    return a;
}

class gfx_shader_keys : public ShaderLayer {
  protected:
    // With the identity fixed here, keys can be predicted without a translator. gsi::paths has to
    // follow the setting, as it is what reads it.
    void SetUp() override {
        ShaderLayer::SetUp();
        plat_setenv("QUIL_XLATE_ID", hex(id_bytes().data(), 32).c_str());
        gsi::paths();
    }
};

}  // namespace

TEST_F(gfx_shader_keys, IdentityFromTheSetting) {
    struct Case {
        std::string value;
        bool bytes;   // the value's digits are the identity; otherwise its SHA-256 is
    };
    const std::string h = hex(id_bytes().data(), 32);
    std::string upper = h;
    for (char& c : upper) c = (char)toupper(c);
    // White space at the end is dropped and the case of the digits is ignored. Anything else that
    // is not exactly 64 digits, such as 63 digits or a further character, is hashed as a whole.
    const Case cases[] = {
        {h + "\n", true}, {h + " \t\r\n", true}, {upper, true}, {h.substr(0, 63), false}, {h + "x", false}, {h + " 1", false},
    };
    for (const Case& c : cases) {
        restart_with("QUIL_XLATE_ID", c.value.c_str());
        const std::string log = capture_stderr([] { gsi::paths(); });
        std::vector<uint8_t> want = c.bytes ? id_bytes() : digest({c.value.begin(), c.value.end()});
        EXPECT_EQ(std::vector<uint8_t>(gsi::xlate_id, gsi::xlate_id + 32), want) << c.value;
        // The log shows just the first 8 of the 32 bytes, that is 16 digits.
        EXPECT_NE(log.find("gfx_shader: translator identity " + hex(want.data(), 8) + " (QUIL_XLATE_ID)"),
                  std::string::npos)
            << log;
    }
}

TEST_F(gfx_shader_keys, IdentityFromTheIdFileOrTheTranslatorItself) {
    const std::string exe = script("quil_xlate", "exit 0\n");
    // SetUp has set QUIL_XLATE_ID, which would supply the identity itself, so it is removed to let
    // the other sources be seen.
    restart_with("QUIL_XLATE_ID", nullptr);
    plat_setenv("QUIL_XLATE", exe.c_str());
    std::string log = capture_stderr([] { gsi::paths(); });
    // Read back from the file because the digest covers every byte of it, including whatever
    // script() puts around the given body.
    const std::string body = read_file(exe);
    std::vector<uint8_t> want = digest({body.begin(), body.end()});
    EXPECT_EQ(std::vector<uint8_t>(gsi::xlate_id, gsi::xlate_id + 32), want);
    EXPECT_NE(log.find("(sha256 of the exe; a quil_xlate.id file beside it names the identity)"), std::string::npos) << log;

    // An id file beside it in upper case wins.
    std::string upper = hex(id_bytes().data(), 32);
    for (char& c : upper) c = (char)toupper(c);
    dir.write("quil_xlate.id", upper + "\n");
    restart_with("QUIL_XLATE", exe.c_str());
    log = capture_stderr([] { gsi::paths(); });
    EXPECT_EQ(std::vector<uint8_t>(gsi::xlate_id, gsi::xlate_id + 32), id_bytes());
    EXPECT_NE(log.find("(quil_xlate.id)"), std::string::npos) << log;

    // No translator: no identity.
    restart_with("QUIL_XLATE", dir.at("missing").c_str());
    // The id file goes as well, leaving neither source of an identity. The result is then 32 zero
    // bytes rather than an error.
    unlink(dir.at("quil_xlate.id").c_str());
    log = capture_stderr([] { gsi::paths(); });
    EXPECT_EQ(std::vector<uint8_t>(gsi::xlate_id, gsi::xlate_id + 32), std::vector<uint8_t>(32, 0));
    EXPECT_NE(log.find("(none: no translator)"), std::string::npos) << log;
}

TEST_F(gfx_shader_keys, HashesFollowTheirByteLayouts) {
    std::vector<uint8_t> control(GFX_SHADER_CONTROL_SIZE), code(300), c1(20);
    for (size_t i = 0; i < control.size(); i++) control[i] = (uint8_t)(i * 7);
    for (size_t i = 0; i < code.size(); i++) code[i] = (uint8_t)(i * 13 + 1);
    for (size_t i = 0; i < c1.size(); i++) c1[i] = (uint8_t)(0xc0 + i);

    std::vector<uint8_t> b;
    // Order and widths matter: stage in 4 bytes, control section, code length in 8, code, c1
    // length in 4, c1. Without the lengths, a byte moved from the end of the code to the start of
    // c1 would give the same hash.
    append(b, (int32_t)GFX_STAGE_FS);
    append(b, control.data(), control.size());
    append(b, (uint64_t)code.size());
    append(b, code.data(), code.size());
    append(b, (uint32_t)c1.size());
    append(b, c1.data(), c1.size());
    uint8_t ch[32];
    gsi::build_code_hash(GFX_STAGE_FS, control.data(), code.size(), code.data(), (uint32_t)c1.size(), c1.data(), ch);
    ASSERT_EQ(std::vector<uint8_t>(ch, ch + 32), digest(b));

    // The translator identity is part of the name, so a mask recorded under one translator is not
    // found under another.
    b.assign({'P', 'X', 'S', 'U'});
    append(b, id_bytes().data(), 32);
    append(b, ch, 32);
    uint8_t name[32];
    gsi::use_name(ch, name);
    EXPECT_EQ(std::vector<uint8_t>(name, name + 32), digest(b));

    // Packed answers: the four arrays, the outputs, local, shared bytes, flags.
    const GfxShaderAnswers a = sample_answers();
    std::vector<uint8_t> packed;
    append(packed, a.tex_type, 32);
    append(packed, a.img_type, 32);
    append(packed, a.img_format, 32);
    append(packed, a.attr_type, 32);
    append(packed, a.frag_out_type, 8);
    // Local sizes in two bytes each, 01 02 reversed to 02 01 and so on, then the shared bytes in
    // four. The last byte holds the flags: 1 for depth_minus_w plus 2 for a2c_dither makes 3. In
    // all 4 * 32 + 8 + 6 + 4 + 1 = 147 bytes.
    packed.insert(packed.end(), {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x0d, 0x0c, 0x0b, 0x0a, 0x03});
    uint8_t got[147];
    gsi::pack_answers(&a, got);
    ASSERT_EQ(std::vector<uint8_t>(got, got + 147), packed);
    GfxShaderAnswers back;
    gsi::unpack_answers(got, &back);
    // The length takes in everything up to depth_minus_w and the byte after it. What follows in
    // the struct is not compared, since back was never initialised as a whole.
    EXPECT_EQ(memcmp(&back.tex_type, &a.tex_type, offsetof(GfxShaderAnswers, depth_minus_w) + 2), 0);

    // Provisional key: the answers unmasked, depth_minus_w in the flags.
    b.assign({'P', 'X', 'S', 'P', 4, 0, 0, 0});
    append(b, id_bytes().data(), 32);
    append(b, ch, 32);
    append(b, packed.data(), packed.size());
    uint8_t key[32], iid[32] = {};
    gsi::build_key(ch, &a, nullptr, key, iid);
    EXPECT_EQ(std::vector<uint8_t>(key, key + 32), digest(b));
    EXPECT_EQ(std::vector<uint8_t>(iid, iid + 32), std::vector<uint8_t>(32, 0)) << "no identity for a provisional key";

    // Input identity with a use mask, then the cache key from it.
    const gsi::UseMask m{0x5, 0x2, 0x1};   // slots 0 and 2, attribute 1, output 0
    std::vector<uint8_t> masked(147, 0);
    // A slot bit governs three arrays at once. Slot 2 keeps bytes 2, 34 and 66: its texture type,
    // image type and image format.
    for (int s : {0, 2}) masked[s] = a.tex_type[s], masked[32 + s] = a.img_type[s], masked[64 + s] = a.img_format[s];
    masked[96 + 1] = a.attr_type[1];
    masked[128] = a.frag_out_type[0];
    // Bytes 136 to 145, the local size and shared bytes, have no mask bit and are kept whatever
    // the mask says.
    memcpy(masked.data() + 136, packed.data() + 136, 10);
    // The packed flags are 3. The bit for depth_minus_w is cleared, so shaders differing only in
    // that share one identity.
    masked[146] = 2;   // a2c_dither only
    // No translator identity goes in here, so the input identity stays the same when the
    // translator changes; only the cache key made from it differs.
    b.assign({'P', 'X', 'S', 'I', 1, 0, 0, 0});
    append(b, ch, 32);
    append(b, masked.data(), masked.size());
    gsi::build_key(ch, &a, &m, key, iid);
    const std::vector<uint8_t> want_iid = digest(b);
    EXPECT_EQ(std::vector<uint8_t>(iid, iid + 32), want_iid);
    b.assign({'P', 'X', 'S', 'K', 4, 0, 0, 0});
    append(b, id_bytes().data(), 32);
    append(b, want_iid.data(), 32);
    EXPECT_EQ(std::vector<uint8_t>(key, key + 32), digest(b));
}

TEST_F(gfx_shader_keys, UseMaskDecidesWhichAnswersNameAShader) {
    uint8_t ch[32];
    memset(ch, 0x5a, 32);
    const gsi::UseMask m{0x1, 0x1, 0x1};
    GfxShaderAnswers a = sample_answers(), b = a;
    // Each value really differs from the sample: texture type 7 goes from 8 to 9, format 31 from
    // 32 to 2, attribute 4 from 1 to 2 and output 3 from 2 to 1. Otherwise the equal keys would
    // prove nothing.
    b.tex_type[7] = 9, b.img_format[31] = 2, b.attr_type[4] = 2, b.frag_out_type[3] = 1;   // outside the mask
    b.depth_minus_w = 0;                                                                  // not in the identity
    uint8_t ka[32], ia[32], kb[32], ib[32];
    gsi::build_key(ch, &a, &m, ka, ia);
    gsi::build_key(ch, &b, &m, kb, ib);
    EXPECT_EQ(memcmp(ia, ib, 32), 0);
    EXPECT_EQ(memcmp(ka, kb, 32), 0);

    uint8_t pa[32], pb[32], unused[32];
    gsi::build_key(ch, &a, nullptr, pa, unused);
    gsi::build_key(ch, &b, nullptr, pb, unused);
    EXPECT_NE(memcmp(pa, pb, 32), 0) << "provisional keys see every answer";
    EXPECT_NE(memcmp(pa, ka, 32), 0) << "known and unknown use masks give different keys";

    // Starts again from a, so the texture type of slot 0, changed from 1 to 3, is the only
    // difference left.
    b = a;
    b.tex_type[0] = 3;   // inside the mask
    gsi::build_key(ch, &b, &m, kb, ib);
    EXPECT_NE(memcmp(ia, ib, 32), 0);
}

TEST_F(gfx_shader_keys, HostOptionsFoldIntoTheIdentityOnce) {
    // Together with 1, 0 and 0 in the call, these are the values that leave the identity as it
    // was, so existing cache keys stay valid on such a host.
    const uint32_t same[3] = {32, 32, 32};
    std::string log = capture_stderr([&] { gfx_shader_set_host(1, 0, same, 0); });
    EXPECT_EQ(std::vector<uint8_t>(gsi::xlate_id, gsi::xlate_id + 32), id_bytes());
    EXPECT_EQ(log.find("host options"), std::string::npos);
    const uint32_t other[3] = {32, 64, 16};
    // The earlier call settled the options even though it changed nothing, so these different
    // values must be ignored.
    capture_stderr([&] { gfx_shader_set_host(0, 64, other, 8); });
    EXPECT_EQ(std::vector<uint8_t>(gsi::xlate_id, gsi::xlate_id + 32), id_bytes()) << "only the first call counts";

    // A new run is needed before other options can take effect.
    restart_with("QUIL_XLATE_ID", hex(id_bytes().data(), 32).c_str());
    log = capture_stderr([&] { gfx_shader_set_host(0, 64, other, 8); });
    const std::string text = "PXHO f64=0 sbuf=64 sg=32,64,16 gather=8";
    // The new identity is the digest of the 32 old bytes followed by the option text without a
    // terminating zero. Keys made from it therefore differ from those of a host with other
    // options.
    std::vector<uint8_t> b = id_bytes();
    b.insert(b.end(), text.begin(), text.end());
    EXPECT_EQ(std::vector<uint8_t>(gsi::xlate_id, gsi::xlate_id + 32), digest(b));
    EXPECT_NE(log.find("gfx_shader: host options f64=0 sbuf=64 sg=32,64,16 gather=8: own shader cache keys"),
              std::string::npos)
        << log;
    EXPECT_EQ(gsi::host_f64, 0);
    EXPECT_EQ(gsi::host_sg[2], 16u);
}

TEST(gfx_shader_json, EscapesToValidJsonText) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"plain /path/x.code", "plain /path/x.code"},
        {"q\"b\\s", "q\\\"b\\\\s"},
        {"\n\t\x01\x7f", "\\u000a\\u0009\\u0001\\u007f"},
        {"\xc3\xa9", "\\u00e9"},                       // two-byte character
        {"\xe2\x82\xac", "\\u20ac"},                   // three-byte character
        {"\xf0\x9f\x98\x80", "\\ud83d\\ude00"},        // above the basic plane: a surrogate pair
        {"\xff", "\\ufffd"},                           // never a UTF-8 byte
        {"\xe2\x82x", "\\ufffd\\ufffdx"},              // cut short: each byte stands alone
        {"\xc0\xaf", "\\ufffd\\ufffd"},                // overlong
        {"\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},     // an encoded surrogate
        {"\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},   // above U+10FFFF
        {"\x80z", "\\ufffdz"},                         // a lone continuation byte
    };
    for (const Case& c : cases) {
        char buf[128];
        char* o = buf;
        // json_esc moves o past what it wrote, and the length is taken from there, so the check
        // does not depend on a terminating zero.
        gsi::json_esc(&o, c.in);
        EXPECT_EQ(std::string(buf, o), c.out) << c.in;
    }
}

TEST(gfx_shader_json, TransformFeedbackWords) {
    struct Case {
        int n;
        uint32_t stride;
        std::vector<uint8_t> varyings, comps;
        std::vector<uint8_t> words;   // empty: none
    };
    // Varying v starts at word 4 * v - 96, and its components take the words that follow: 32 with
    // four gives 32 to 35, 33 with two gives 36 and 37. These six words need a stride of 6 * 4 =
    // 24 bytes, which is why 28 yields nothing.
    const Case cases[] = {
        {2, 24, {32, 33}, {4, 2}, {32, 33, 34, 35, 36, 37}},
        {2, 28, {32, 33}, {4, 2}, {}},   // the stride disagrees with the words
        {1, 16, {63}, {4}, {156, 157, 158, 159}},
        {1, 16, {31}, {4}, {}},           // not a varying
        {1, 20, {40}, {5}, {}},           // five components
        {0, 16, {}, {}, {}},
        {2, 0, {32, 33}, {4, 2}, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> control(GFX_SHADER_CONTROL_SIZE, 0);
        // The entry count stands at byte 1768 of the control section and the stride at 1756. The
        // varyings are read from byte 220 on and their component counts from 1244 on, one byte per
        // entry.
        memcpy(control.data() + 1768, &c.n, 4);
        memcpy(control.data() + 1756, &c.stride, 4);
        for (size_t i = 0; i < c.varyings.size(); i++) control[220 + i] = c.varyings[i], control[1244 + i] = c.comps[i];
        uint8_t words[128];
        const uint32_t stride = gfx_shader_xfb(control.data(), words);
        EXPECT_EQ(stride, c.words.empty() ? 0 : c.stride);
        // A result of 0 means no transform feedback, and words is then not read. Otherwise there
        // is one word per four bytes of stride.
        if (stride) {
            EXPECT_EQ(std::vector<uint8_t>(words, words + stride / 4), c.words);
        }
    }
    // 128 entries of one component each fill the word list exactly; one more component does not fit.
    std::vector<uint8_t> control(GFX_SHADER_CONTROL_SIZE, 0);
    uint32_t n = 128, stride = 512;
    memcpy(control.data() + 1768, &n, 4);
    memcpy(control.data() + 1756, &stride, 4);
    // i % 32 keeps the varyings within 32 to 63. 128 components of four bytes make the stride of
    // 512.
    for (int i = 0; i < 128; i++) control[220 + i] = (uint8_t)(32 + i % 32), control[1244 + i] = 1;
    uint8_t words[128];
    EXPECT_EQ(gfx_shader_xfb(control.data(), words), 512u);
    control[1244 + 127] = 2;
    // The stride is raised along with the component, 129 * 4 = 516, so that it still agrees. The
    // refusal then comes from the limit of 128 words alone.
    stride = 516;
    memcpy(control.data() + 1756, &stride, 4);
    EXPECT_EQ(gfx_shader_xfb(control.data(), words), 0u);
}

TEST_F(gfx_shader_keys, RequestLineCarriesTheAnswersAndOptions) {
    uint8_t key[32];
    for (int i = 0; i < 32; i++) key[i] = (uint8_t)i;
    const uint8_t c1[] = {0x0a, 0xff};
    // Filled in by hand instead of through req_init, so the expected line depends only on the
    // fields set here. c1 appears in it as hexadecimal text, "0aff".
    gsi::Req r = {};
    r.stage_name = "cs";
    r.c1 = c1;
    r.c1_len = 2;
    memcpy(r.key, key, 32);
    std::vector<uint8_t> control(GFX_SHADER_CONTROL_SIZE, 0);
    const uint32_t local[3] = {8, 4, 2};
    // The local size in the control section, three words from byte 1864. It is used because the
    // first answers below leave their own local size at zero.
    memcpy(control.data() + 1864, local, 12);

    GfxShaderAnswers a = {};
    // Entries are written only for slots with a known type, so slot 6 is missing from the line
    // altogether.
    a.tex_type[0] = 4, a.tex_type[5] = 9, a.tex_type[6] = 11;   // 11: none
    a.img_type[1] = 5, a.img_format[1] = 10;
    a.img_type[2] = 8, a.img_format[2] = 40;                   // unknown format: the default
    // Unlike an unknown texture type, the unknown attribute type 7 is not left out but written as
    // "float".
    a.attr_type[0] = 1, a.attr_type[3] = 7;
    a.frag_out_type[1] = 2;
    a.shared_bytes = 64;
    const std::string k = hex(key, 32);
    // The quotes in the path show that it passes through the JSON escaping; unescaped, they would
    // end the string early and spoil the request.
    char* line = gsi::build_request(&r, GFX_STAGE_CS, control.data(), &a, "/c/\"x\".code");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line), "{\"job\":{\"key\":\"" + k +
                                     "\",\"stage\":\"cs\",\"debug\":false,\"code\":\"/c/\\\"x\\\".code\",\"c1\":\"0aff\","
                                     "\"tex\":{\"0\":\"2d\",\"5\":\"cube\"},"
                                     "\"img\":{\"1\":{\"type\":\"2darray\",\"fmt\":\"R32Float\"},"
                                     "\"2\":{\"type\":\"3d\",\"fmt\":\"R8G8B8A8Unorm\"}},"
                                     "\"attr\":{\"0\":\"sint\",\"3\":\"float\"},\"fout\":{\"1\":\"uint\"},\"shared\":64,"
                                     "\"local\":[8,4,2]},\"out\":\"" +
                                     cache + "\"}");
    // build_request hands over an allocated string, which the caller has to free.
    free(line);

    // Compute answers with a local size win over the control section's.
    a = {};
    a.local[0] = 16, a.local[1] = 1, a.local[2] = 1;
    line = gsi::build_request(&r, GFX_STAGE_CS, control.data(), &a, "/c.code");
    EXPECT_NE(std::string(line).find(",\"shared\":0,\"local\":[16,1,1]}"), std::string::npos) << line;
    free(line);

    // A fragment shader without answers: early fragment tests; host options at the end.
    const uint32_t sg[3] = {32, 64, 32};
    // Set only now, because from here on the options appear in request lines and the two lines
    // above are expected without them. No f64 becomes "softfloat64", 16 the buffer alignment, 4
    // the gather bias, and the middle entry of sg, 64, the subgroup size.
    gfx_shader_set_host(0, 16, sg, 4);
    // This byte of the control section turns into "early_fragment_tests":true.
    control[1816] = 1;
    r.stage_name = "ps";
    // r.c1 still points at the two bytes, but the length decides: the line carries an empty "c1".
    r.c1_len = 0;
    line = gsi::build_request(&r, GFX_STAGE_FS, control.data(), nullptr, "/c.code");
    EXPECT_EQ(std::string(line), "{\"job\":{\"key\":\"" + k +
                                     "\",\"stage\":\"ps\",\"debug\":false,\"code\":\"/c.code\",\"c1\":\"\","
                                     "\"early_fragment_tests\":true,\"softfloat64\":true,\"sbuf_align\":16,"
                                     "\"subgroup\":64,\"gather_bias\":4},\"out\":\"" +
                                     cache + "\"}");
    free(line);
}
