/*
 * Answers one request line at a time: the line is parsed and checked, the code file it names is
 * read, and the SHA-256 of those bytes selects a shader from the built-in table. The stage and the
 * c1 bytes must then agree with that shader and code before anything is written. The module, with
 * its work-group size replaced if the request asks for it, and the reflection text go into the out
 * folder under the request's key. Failures travel back as a reason string that becomes the "fail"
 * reply. No state is kept between requests.
 */
#include "tools/quil_xlate/xlate_serve.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/core/sha256.h"
#include "tools/quil_xlate/xlate_json.h"

namespace {

constexpr size_t kMaxKey = 128;
constexpr uint64_t kMaxCode = 64ull << 20;

const char* stage_name(int stage) { return stage == 0 ? "vs" : stage == 4 ? "ps" : "cs"; }

// The whole regular file at path, at most kMaxCode bytes; false with the reason otherwise.
bool read_code(const std::string& path, std::vector<uint8_t>* out, std::string* reason) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The fstat below then refuses both, and it looks
    // at the opened file itself, not at the path a second time.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *reason = "cannot open the code file " + path + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (uint64_t)st.st_size <= kMaxCode;
    if (!ok) {
        *reason = "the code file " + path + " is not a regular file of at most 64 MiB";
    } else {
        out->resize((size_t)st.st_size);
        size_t got = 0;
        // read may return less than asked, so the loop goes on until the size from fstat is
        // reached. An end of file before that, as when the file shrinks meanwhile, counts as a
        // failure.
        while (got < out->size()) {
            ssize_t n = read(fd, out->data() + got, out->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += (size_t)n;
        }
        ok = got == out->size();
        if (!ok) *reason = "cannot read the code file " + path;
    }
    close(fd);
    return ok;
}

// Writes data as dir/name: a fresh temporary file beside it (mkstemp), then a rename.
bool write_result(const std::string& dir, const std::string& name, const void* data, size_t n) {
    // The temporary file lies in the target folder so that the rename stays within one file system
    // and replaces an older result in one step; a reader never sees a half-written file under the
    // final name.
    std::string tmp = dir + "/." + name + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    const char* p = (const char*)data;
    size_t left = n;
    bool ok = true;
    while (left > 0) {
        ssize_t w = write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        p += w;
        left -= (size_t)w;
    }
    // mkstemp creates the file for its owner alone, so the mode is widened here. The sync comes
    // before the rename, so the final name is not given to data still unwritten. ok stands last in
    // both lines so that close runs even after a failed write.
    ok = fchmod(fd, 0644) == 0 && fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), (dir + "/" + name).c_str()) == 0) return true;
    unlink(tmp.c_str());
    return false;
}

}  // namespace

bool xlate_parse_request(std::string_view line, XlateRequest* r, std::string* reason) {
    JsonValue v;
    std::string err;
    if (!json_parse(line, &v, &err)) {
        *reason = "malformed request: " + err;
        return false;
    }
    const JsonValue* job = v.get("job");
    if (!job || job->kind != JsonValue::OBJECT) {
        *reason = "request without a job object";
        return false;
    }
    const JsonValue* key = job->get("key");
    if (!key || key->kind != JsonValue::STRING || key->text.empty()) {
        *reason = "job without key";
        return false;
    }
    if (key->text.size() > kMaxKey) {
        *reason = "key longer than 128 characters";
        return false;
    }
    // The key becomes part of the result file names; allowing hexadecimal digits alone keeps
    // slashes and dots out of them.
    for (char c : key->text) {
        if (json_hex_digit(c) < 0) {
            *reason = "key is not hexadecimal";
            return false;
        }
    }
    // Fields are stored as they pass, so after a failure r may be partly filled.
    r->key = key->text;

    const JsonValue* stage = job->get("stage");
    if (!stage || stage->kind != JsonValue::STRING ||
        (stage->text != "vs" && stage->text != "ps" && stage->text != "cs")) {
        *reason = "job without a stage of vs, ps or cs";
        return false;
    }
    r->stage = stage->text == "vs" ? 0 : stage->text == "ps" ? 4 : 5;

    const JsonValue* code = job->get("code");
    // A zero byte, which a JSON string can hold, would cut the path short when it is passed to
    // open.
    if (!code || code->kind != JsonValue::STRING || code->text.empty() || code->text.find('\0') != std::string::npos) {
        *reason = "job without a code file";
        return false;
    }
    r->code = code->text;

    r->c1.clear();
    if (const JsonValue* c1 = job->get("c1")) {
        if (c1->kind != JsonValue::STRING || c1->text.size() % 2) {
            *reason = "c1 is not hexadecimal bytes";
            return false;
        }
        // Two digits make a byte: "0aff" gives 0x0a and 0xff. A missing or empty c1 leaves the
        // vector empty, and serving then skips the comparison.
        for (size_t i = 0; i < c1->text.size(); i += 2) {
            int hi = json_hex_digit(c1->text[i]), lo = json_hex_digit(c1->text[i + 1]);
            if (hi < 0 || lo < 0) {
                *reason = "c1 is not hexadecimal bytes";
                return false;
            }
            r->c1.push_back((uint8_t)(hi * 16 + lo));
        }
    }

    r->has_local = false;
    if (const JsonValue* local = job->get("local")) {
        if (local->kind != JsonValue::ARRAY || local->items.size() != 3) {
            *reason = "local is not three numbers";
            return false;
        }
        for (int i = 0; i < 3; i++) {
            const JsonValue& n = local->items[i];
            // The range is tested before the cast, which is undefined for values that do not fit.
            // 8.5 fails because the cast gives 8. Zero passes here, but xlate_module then keeps
            // the shader's own size.
            if (n.kind != JsonValue::NUMBER || !(n.number >= 0 && n.number <= 65535) || n.number != (uint32_t)n.number) {
                *reason = "local is not three numbers";
                return false;
            }
            r->local[i] = (uint32_t)n.number;
        }
        r->has_local = true;
    }

    const JsonValue* out = v.get("out");
    if (!out || out->kind != JsonValue::STRING || out->text.empty() || out->text.find('\0') != std::string::npos) {
        *reason = "request without an out folder";
        return false;
    }
    r->out = out->text;
    return true;
}

const XlateShader* xlate_find(const void* code, size_t n) {
    uint8_t h[32];
    sha256(code, n, h);
    for (int i = 0; i < xlate_shader_count; i++)
        if (memcmp(xlate_shaders[i].code_hash, h, 32) == 0) return &xlate_shaders[i];
    return nullptr;
}

std::vector<uint32_t> xlate_module(const XlateShader& s, const XlateRequest& r) {
    std::vector<uint32_t> w(s.spirv, s.spirv + s.words);
    if (s.stage != 5 || !r.has_local || !r.local[0] || !r.local[1] || !r.local[2]) return w;
    for (size_t i = 5; i < w.size();) {
        uint32_t op = w[i] & 0xffff, n = w[i] >> 16;
        if (n == 0 || i + n > w.size()) break;
        if (op == 16 && n >= 6 && w[i + 2] == 17) {   // OpExecutionMode LocalSize
            // The sizes are overwritten in place, so the word count stays that of the table entry.
            w[i + 3] = r.local[0];
            w[i + 4] = r.local[1];
            w[i + 5] = r.local[2];
        }
        i += n;
    }
    return w;
}

std::string xlate_serve_line(std::string_view line) {
    XlateRequest r;
    std::string reason;
    if (!xlate_parse_request(line, &r, &reason)) return "fail " + reason;

    std::vector<uint8_t> code;
    if (!read_code(r.code, &code, &reason)) return "fail " + reason;
    const XlateShader* s = xlate_find(code.data(), code.size());
    if (!s) return "fail unknown shader code";
    if (s->stage != r.stage)
        return std::string("fail stage ") + stage_name(r.stage) + " asked for a " + stage_name(s->stage) + " shader";
    // The size test must come first: with a c1 longer than the code, the subtraction would wrap
    // round.
    if (r.c1.size() > code.size() ||
        (!r.c1.empty() && memcmp(code.data() + code.size() - r.c1.size(), r.c1.data(), r.c1.size()) != 0))
        return "fail c1 is not the end of the code";

    struct stat st;
    if (stat(r.out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "fail the out folder does not exist";
    std::vector<uint32_t> words = xlate_module(*s, r);
    // The module is written first; if the reflection then fails, the new .spv file stays in the
    // folder.
    if (!write_result(r.out, r.key + ".spv", words.data(), words.size() * 4) ||
        !write_result(r.out, r.key + ".res.json", s->reflection, strlen(s->reflection)))
        return "fail cannot write the result files: " + std::string(strerror(errno));
    return std::string("ok ") + s->name + " " + std::to_string(words.size()) + " words";
}
