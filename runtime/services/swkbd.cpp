// Software keyboard: the request from the game's argument block, the answer from QUIL_SWKBD_ANSWER
// or the text-entry window, the game's filters, and the result in UTF-8 or UTF-16.
#include "runtime/services/swkbd.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

// FreeType draws the window's text when its headers are on the include path; otherwise every
// character is drawn as a box.
#if __has_include(<ft2build.h>)
#include <ft2build.h>
#include FT_FREETYPE_H
// The headers supply only types and constants. The library itself is opened at run time, so text
// may still fall back to boxes when this is defined.
#define SWKBD_FREETYPE 1
#endif

#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/services/ov_system.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/ui/ui_text.h"


namespace {

// Gamepad buttons of input_poll_ui that close the window.
enum : uint64_t { B_A = 1ull << 0, B_B = 1ull << 1, B_PLUS = 1ull << 10 };

// UTF-16 stores a character above U+FFFF as a high surrogate followed by a low one; the code below
// keeps such pairs together.
bool high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

// Control characters are refused whatever the flags say. A character without a flag of its own
// yields 0 and so passes. With digits_only and KB_NO_DIGITS both set, nothing passes.
int swkbd_allowed(uint32_t ch, uint32_t disabled, int digits_only) {
    bool digit = ch >= '0' && ch <= '9';
    if (digits_only && !digit) return 0;
    if (ch < 32 || ch == 127) return 0;
    uint32_t flag = ch == ' '    ? (uint32_t)KB_NO_SPACE
                    : ch == '@'  ? (uint32_t)KB_NO_AT
                    : ch == '%'  ? (uint32_t)KB_NO_PERCENT
                    : ch == '/'  ? (uint32_t)KB_NO_SLASH
                    : ch == '\\' ? (uint32_t)KB_NO_BACKSLASH
                    : digit      ? (uint32_t)KB_NO_DIGITS
                                 : 0u;
    return !(disabled & flag);
}

// Filters in place: w never gets ahead of i, so no unit is overwritten before it is read. Returns
// the new length and writes no terminator.
size_t clean(uint16_t* text, size_t n, size_t max, uint32_t disabled, int digits_only) {
    size_t w = 0;
    for (size_t i = 0; i < n; i++) {
        uint16_t u = text[i];
        if (high_surrogate(u) && i + 1 < n) {
            // A pair is never a digit.
            if (digits_only) {
                i++;
                continue;
            }
            // A pair that does not fit whole ends the text: with max 5 and w 4 the result stays at
            // 4 units.
            if (w + 2 > max) break;
            text[w++] = u;
            text[w++] = text[++i];
            continue;
        }
        if (!swkbd_allowed(u, disabled, digits_only)) continue;
        if (w >= max) break;
        text[w++] = u;
    }
    return w;
}

// With cap above 0 the output is terminated and holds whole characters only; the returned length
// leaves out the terminator. With cap 0 nothing is written.
size_t swkbd_utf16_to_utf8(const uint16_t* text, size_t n, char* out, size_t cap) {
    if (!cap) return 0;
    size_t w = 0;
    for (size_t i = 0; i < n; i++) {
        uint32_t cp = text[i];
        size_t used = 1;
        if (high_surrogate(cp) && i + 1 < n && low_surrogate(text[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            used = 2;
        } else if (high_surrogate(cp) || low_surrogate(cp)) {
            // A surrogate without its partner has no UTF-8 form and becomes the replacement
            // character.
            cp = 0xFFFD;
        }
        size_t len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        // The extra byte is kept for the terminator. Stopping, rather than skipping to a shorter
        // character, makes the output a true prefix of the text.
        if (w + len + 1 > cap) break;
        if (len == 1) {
            out[w++] = (char)cp;
        } else {
            static const uint8_t lead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
            // The lead byte carries the length mark and the top bits, each following byte six more
            // bits: U+20AC has length 3 and becomes E2 82 AC.
            out[w] = (char)(lead[len] | (cp >> (6 * (len - 1))));
            for (size_t k = 1; k < len; k++) out[w + k] = (char)(0x80 | ((cp >> (6 * (len - 1 - k))) & 0x3F));
            w += len;
        }
        i += used - 1;
    }
    out[w] = 0;
    return w;
}

// Returns the number of units and adds no terminator, so a caller that needs one must leave room
// and write it. Null counts as empty text.
size_t swkbd_utf8_to_utf16(const char* text, uint16_t* out, size_t cap) {
    const uint8_t* p = (const uint8_t*)(text ? text : "");
    size_t w = 0;
    while (*p) {
        uint8_t b = *p++;
        uint32_t cp;
        int need;
        if (b < 0x80)
            cp = b, need = 0;
        else if ((b & 0xE0) == 0xC0)
            cp = b & 0x1F, need = 1;
        else if ((b & 0xF0) == 0xE0)
            cp = b & 0x0F, need = 2;
        else if ((b & 0xF8) == 0xF0)
            cp = b & 0x07, need = 3;
        else
            cp = 0xFFFD, need = 0;
        for (int k = 0; k < need; k++) {
            // The offending byte is not consumed, so decoding resumes with it: C3 41 gives U+FFFD
            // and then "A". The final zero fails this test too, which keeps a cut-off sequence
            // from reading past the end.
            if ((*p & 0xC0) != 0x80) {
                cp = 0xFFFD;
                break;
            }
            cp = cp << 6 | (*p++ & 0x3F);
        }
        // Values above the Unicode range and surrogates written as UTF-8 are replaced, so the
        // output has surrogates only in proper pairs.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        size_t units = cp > 0xFFFF ? 2 : 1;
        if (w + units > cap) break;
        if (units == 2) {
            out[w++] = (uint16_t)(0xD800 + ((cp - 0x10000) >> 10));
            out[w++] = (uint16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out[w++] = (uint16_t)cp;
        }
    }
    return w;
}

// ---------------------------------------------------------------------------------------------
// ShowKeyboard

namespace {

// Held for a whole request, so one keyboard runs at a time and g_req, which all calls share, has a
// single user.
PlatMutex g_one;
SwkbdRequest g_req;

// The argument block is a plain byte array without alignment, so its fields are read by copying.
uint32_t arg_u32(const uint8_t* arg, uint32_t off) {
    uint32_t v;
    memcpy(&v, arg + off, sizeof v);
    return v;
}

uint64_t arg_u64(const uint8_t* arg, uint32_t off) {
    uint64_t v;
    memcpy(&v, arg + off, sizeof v);
    return v;
}

// Copies a zero-terminated UTF-16 text of at most max units; returns its length.
size_t copy_units(const uint8_t* src, size_t max, uint16_t* out) {
    // out needs room for max + 1 units, as a text that fills max has its terminator at out[max].
    size_t n = 0;
    for (; n < max; n++) {
        uint16_t u;
        memcpy(&u, src + 2 * n, 2);
        if (!u) break;
        out[n] = u;
    }
    out[n] = 0;
    return n;
}

size_t units_len(const uint16_t* t) {
    size_t n = 0;
    while (t[n]) n++;
    return n;
}

// Turns the game's argument block into a request whose lengths and texts are within bounds. It
// overwrites g_req, so the caller must hold g_one.
void build_request(SwkbdRequest& req, const uint8_t* arg, const char* who) {
    memset(&req, 0, sizeof req);
    int32_t max = (int32_t)arg_u32(arg, KB_MAX_LEN), min = (int32_t)arg_u32(arg, KB_MIN_LEN);
    // A maximum outside 1..500 means 500, so a game that passes 0 gets the full length.
    req.max_len = max >= 1 && max <= 500 ? max : 500;
    // The minimum is held to the maximum; otherwise no answer could pass the length check after
    // entry.
    req.min_len = min < 0 ? 0 : min > req.max_len ? req.max_len : min;
    req.password = arg_u32(arg, KB_PASSWORD) != 0;
    req.numeric = arg_u32(arg, KB_TYPE) == KB_TYPE_NUMPAD;
    req.disabled = arg_u32(arg, KB_DISABLED);

    // The first text that is not empty becomes the prompt: header, then guide, then sub text.
    if (!copy_units(arg + KB_HEADER, 64, req.prompt) && !copy_units(arg + KB_GUIDE, 256, req.prompt))
        copy_units(arg + KB_SUB, 128, req.prompt);

    int64_t off = (int32_t)arg_u32(arg, KB_INIT_OFF), len = (int32_t)arg_u32(arg, KB_INIT_LEN);
    uint64_t work = arg_u64(arg, KB_WORK), size = arg_u64(arg, KB_WORK_SIZE);
    size_t n = 0;
    // The offset and the buffer size are in bytes, the length in UTF-16 units. All are 64-bit here
    // and negatives are refused first, so the sum cannot wrap. Offset 20 and length 10 need a size
    // of at least 40.
    if (off >= 0 && len > 0 && work && size >= (uint64_t)off + 2 * (uint64_t)len) {
        // 500 units fill the 1000 bytes of raw exactly.
        size_t units = len < 500 ? (size_t)len : 500;
        uint8_t raw[1000];
        if (ov_get(who, work + (uint64_t)off, raw, units * 2)) n = copy_units(raw, units, req.initial);
    }
    // Set before the default name is filled in, so it tells a text of the game's from the
    // fallback.
    req.game_initial = n > 0;
    if (!n) n = swkbd_utf8_to_utf16(ui_text(UI_SWKBD_DEFAULT_NAME), req.initial, 500);
    // The starting text goes through the same filter as an answer, so it may end up shorter or
    // even empty.
    n = clean(req.initial, n, (size_t)req.max_len, req.disabled, req.numeric);
    req.initial[n] = 0;
}

// Writes the result to the game's string {buffer, size}.
void write_result(const char* who, const uint64_t str[2], int utf8, const uint16_t* text, size_t n) {
    // With no buffer or a size of zero there is nothing to write to.
    if (!str[0] || !str[1]) return;
    if (utf8) {
        // Room for 1000 units at three bytes each and the terminator; a surrogate pair takes four
        // bytes for its two units, which is less.
        char buf[3001];
        size_t cap = str[1] < sizeof buf ? (size_t)str[1] : sizeof buf;
        size_t b = swkbd_utf16_to_utf8(text, n, buf, cap);
        ov_put(who, str[0], buf, b + 1);
    } else if (str[1] >= 2) {
        // The size is in bytes and one unit is kept for the terminator: 10 bytes hold 4 units of
        // text.
        uint64_t cap = str[1] / 2 - 1;
        size_t k = n < cap ? n : (size_t)cap;
        // A cut between the halves of a pair drops the first half as well.
        if (k < n && k > 0 && high_surrogate(text[k - 1])) k--;
        uint16_t buf[1001];
        memcpy(buf, text, k * 2);
        buf[k] = 0;
        ov_put(who, str[0], buf, (k + 1) * 2);
    }
}

}  // namespace

// Serves one keyboard request from start to end: the arguments are copied from the guest, an
// answer comes from the setting or the window, and both kinds pass the same filter and length
// check before the result is written.
void swkbd_show_keyboard(Cpu* c) {
    const char* who = "nn::swkbd::ShowKeyboard";
    char where[256];
    ov_caller(c, where, sizeof where);
    uint64_t str[2];
    uint8_t arg[KB_ARG_BYTES];
    if (!ov_get(who, c->x[0], str, sizeof str) || !ov_get(who, c->x[1], arg, sizeof arg))
        rt_fatal("nn::swkbd::ShowKeyboard from %s: null argument", where);
    const char* answer = cfg_get("QUIL_SWKBD_ANSWER");
    // Paired with kern_core_back below. The pair encloses the wait for the lock and the window's
    // whole run, both of which can last as long as a user takes to type, so a new return in
    // between would have to call it too.
    int away = kern_core_away();
    plat_mutex_lock(&g_one);
    SwkbdRequest& req = g_req;
    build_request(req, arg, who);

    uint16_t text[1001];
    size_t n = 0;
    // An empty setting counts as not set and opens the window.
    bool from_setting = answer && *answer, cancelled = false;
    if (from_setting) {
        if (!strcmp(answer, "<cancel>")) {
            cancelled = true;
        } else if (!strcmp(answer, "<initial>")) {
            n = units_len(req.initial);
            memcpy(text, req.initial, n * 2);
        } else {
            n = swkbd_utf8_to_utf16(answer, text, 1000);
        }
    } else {
        // The block must end on every way out of the window, so its result is only looked at after
        // input_block(0).
        input_block(1);
        cancelled = !text_entry_run(&req, text, 1000, &n);
        input_block(0);
    }
    if (!cancelled) {
        // The window filters while typing, but an answer from the setting has not been checked
        // against the game's rules until here.
        n = clean(text, n, (size_t)req.max_len, req.disabled, req.numeric);
        // A text below the game's minimum counts as cancelled; the length is in UTF-16 units.
        if ((int)n < req.min_len) cancelled = true;
    }
    if (cancelled) n = 0;
    int utf8 = arg[KB_UTF8] != 0;
    // This runs after a cancel as well, and the game's string then becomes empty.
    write_result(who, str, utf8, text, n);

    // A prompt of 256 units needs at most 769 bytes with its terminator.
    char prompt[772], shown[3001];
    swkbd_utf16_to_utf8(req.prompt, units_len(req.prompt), prompt, sizeof prompt);
    if (req.password)
        snprintf(shown, sizeof shown, "(password, %zu units, not logged)", n);
    else
        swkbd_utf16_to_utf8(text, n, shown, sizeof shown);
    rt_log("swkbd: from %s: \"%s\" (%d-%d units, disabled keys %#x, %s out, %s start)%s -> %s%s%s", where, prompt,
           req.min_len, req.max_len, req.disabled, utf8 ? "UTF-8" : "UTF-16", req.game_initial ? "game" : "default",
           from_setting ? " [QUIL_SWKBD_ANSWER]" : "", cancelled ? "cancelled" : "\"", cancelled ? "" : shown,
           cancelled ? "" : "\"");
    plat_mutex_unlock(&g_one);
    kern_core_back(&away);
    c->x[0] = cancelled ? SWKBD_CANCELED : 0;
}

QUIL_OVERRIDE("_ZN2nn5swkbd12ShowKeyboardEPNS0_6StringERKNS0_15ShowKeyboardArgE", swkbd_show_keyboard);

// ---------------------------------------------------------------------------------------------
// The text-entry window: an SDL2 window (the library is loaded at run time) with a software
// renderer, a prompt, an edit field, a controller hint and OK and Cancel buttons.

namespace {

// One list makes both the fields of SdlApi and the lookups in load_sdl, so the two cannot drift
// apart. A new SDL call needs only its name here.
#define SWKBD_SDL_CALLS(X)                                                                                 \
    X(SetHint) X(WasInit) X(InitSubSystem) X(QuitSubSystem) X(GetError) X(CreateWindow) X(DestroyWindow)    \
    X(GetWindowID) X(GetWindowPosition) X(GetWindowSize) X(SetWindowModalFor) X(RaiseWindow)               \
    X(CreateRenderer) X(DestroyRenderer) X(SetRenderDrawColor) X(RenderClear) X(RenderFillRect)            \
    X(RenderDrawRect) X(RenderPresent) X(RenderSetClipRect) X(CreateTexture) X(UpdateTexture)              \
    X(SetTextureBlendMode) X(SetTextureColorMod) X(RenderCopy) X(DestroyTexture) X(StartTextInput)         \
    X(StopTextInput) X(IsTextInputActive) X(PumpEvents) X(FlushEvents) X(AddEventWatch) X(DelEventWatch)   \
    X(GetClipboardText) X(free) X(ShowWindow)

struct SdlApi {
// decltype takes each function's type from the header without using the function, so the program
// does not have to link against SDL.
#define X(n) decltype(&SDL_##n) n;
    SWKBD_SDL_CALLS(X)
#undef X
};

PlatOnce g_sdl_once;
SdlApi g_sdl;
bool g_sdl_ok;

void load_sdl(void*) {
    void* lib = plat_lib_open("libSDL2-2.0.so.0");
    bool ok = lib != nullptr;
#define X(n)                                                          \
    g_sdl.n = (decltype(g_sdl.n))plat_lib_sym(lib, "SDL_" #n);        \
    ok = ok && g_sdl.n;
    SWKBD_SDL_CALLS(X)
#undef X
    g_sdl_ok = ok;
}

// Null when the library or one of the listed functions is missing. The first outcome is kept;
// there is no second try.
const SdlApi* sdl() {
    plat_once(&g_sdl_once, load_sdl, nullptr);
    return g_sdl_ok ? &g_sdl : nullptr;
}

bool have_display() {
    char buf[256];
    return plat_getenv("DISPLAY", buf, sizeof buf) > 0 || plat_getenv("WAYLAND_DISPLAY", buf, sizeof buf) > 0;
}

// Joins surrogate pairs, so one element is one drawn character. A lone surrogate stays as it is.
std::vector<uint32_t> code_points(const uint16_t* t, size_t n) {
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < n; i++) {
        uint32_t u = t[i];
        if (high_surrogate(u) && i + 1 < n && low_surrogate(t[i + 1]))
            u = 0x10000 + ((u - 0xD800) << 10) + (t[++i] - 0xDC00u);
        cps.push_back(u);
    }
    return cps;
}

std::vector<uint32_t> code_points(const char* utf8) {
    uint16_t units[600];
    // Text beyond 600 units is cut off.
    return code_points(units, swkbd_utf8_to_utf16(utf8, units, 600));
}

#ifdef SWKBD_FREETYPE
#define SWKBD_FT_CALLS(X) \
    X(Init_FreeType) X(New_Face) X(Set_Pixel_Sizes) X(Get_Char_Index) X(Load_Char) X(Done_Face) X(Done_FreeType)
struct FtApi {
#define X(n) decltype(&FT_##n) n;
    SWKBD_FT_CALLS(X)
#undef X
};

const FtApi* freetype() {
    // These are static so that the lambda, which must convert to a plain function pointer and
    // cannot capture, can still set them.
    static PlatOnce once;
    static FtApi api;
    static bool ok;
    plat_once(
        &once,
        [](void*) {
            void* lib = plat_lib_open("libfreetype.so.6");
            ok = lib != nullptr;
#define X(n)                                                   \
    api.n = (decltype(api.n))plat_lib_sym(lib, "FT_" #n);      \
    ok = ok && api.n;
            SWKBD_FT_CALLS(X)
#undef X
        },
        nullptr);
    return ok ? &api : nullptr;
}

// The window's fonts: a Latin font, or for the CJK languages the system's CJK font, first; the
// CJK font also serves the characters the first one lacks.
void font_files(char* first, char* second, size_t cap) {
    first[0] = second[0] = 0;
    const char* lang = ov_language();
    // A language that is neither Korean nor Chinese takes the Japanese font as its CJK font.
    const char* cjk = !strcmp(lang, "ko") ? "ko"
                      : !strcmp(lang, "zh-Hant") || !strcmp(lang, "zh-TW") ? "zh-Hant"
                      : !strncmp(lang, "zh", 2) ? "zh-Hans" : "ja";
    char cjk_path[2048] = "";
    plat_font_path(cjk, cjk_path, sizeof cjk_path);
    static const char* const latin[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",
    };
    const char* lat = nullptr;
    for (const char* p : latin)
        if (!lat && plat_file_exists(p)) lat = p;
    bool cjk_lang = !strcmp(lang, "ja") || !strcmp(lang, "ko") || !strncmp(lang, "zh", 2);
    // A Latin-script language without a Latin font also starts with the CJK path. The second name
    // is empty when the first is already the CJK font, so it is not opened twice.
    const char* a = cjk_lang && cjk_path[0] ? cjk_path : lat ? lat : cjk_path;
    const char* b = a == cjk_path ? "" : cjk_path;
    snprintf(first, cap, "%s", a);
    snprintf(second, cap, "%s", b);
}
#endif

// Sizes are in pixels. tex is null when there is nothing to draw, as for a space, or when no font
// gave an image; advance is set in either case.
struct Glyph {
    SDL_Texture* tex;
    int w, h, left, top, advance;
};

// Text on the window's renderer; boxes stand in for glyphs without FreeType.
struct Painter {
    const SdlApi& s;
    SDL_Renderer* r = nullptr;   // set once the window exists
    int h = 16, ascent = 13;
    // The textures belong to r, so release() must empty this before the renderer is destroyed.
    std::unordered_map<uint32_t, Glyph> cache;
#ifdef SWKBD_FREETYPE
    const FtApi* ft = nullptr;
    FT_Library lib = nullptr;
    FT_Face face = nullptr, extra = nullptr;

    // Opens a font at 15 pixels. Null means an empty path, an unreadable file or a font that does
    // not offer that size; such a face is closed again here.
    FT_Face open(const char* path) {
        FT_Face f = nullptr;
        if (!*path || ft->New_Face(lib, path, 0, &f) != 0) return nullptr;
        if (ft->Set_Pixel_Sizes(f, 0, 15) == 0) return f;
        ft->Done_Face(f);
        return nullptr;
    }
#endif

    explicit Painter(const SdlApi& api) : s(api) {
#ifdef SWKBD_FREETYPE
        char first[2048], second[2048];
        ft = freetype();
        if (ft && ft->Init_FreeType(&lib) == 0) {
            font_files(first, second, sizeof first);
            face = open(first);
            // The second font is opened only when the first one worked, so extra is never set
            // without face.
            extra = face ? open(second) : nullptr;
        }
        if (face) {
            // FreeType gives these in 1/64 pixel and the descender is negative, so subtracting
            // adds it: 896 and -256 give 1152 >> 6 = 18 pixels.
            int height = (int)((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
            h = height < 9 ? 16 : height;
            ascent = (int)(face->size->metrics.ascender >> 6);
        } else {
            rt_log("swkbd: no font for the text-entry window; characters are drawn as boxes");
        }
#endif
    }

    // The glyph textures, before their renderer goes.
    void release() {
        for (auto& kv : cache)
            if (kv.second.tex) s.DestroyTexture(kv.second.tex);
        cache.clear();
    }

    // Each face goes before the library, since closing the library also frees the faces opened
    // from it. Textures are not touched here because the renderer is already gone.
    ~Painter() {
#ifdef SWKBD_FREETYPE
        if (extra) ft->Done_Face(extra);
        if (face) ft->Done_Face(face);
        if (lib) ft->Done_FreeType(lib);
#endif
    }

    // Looks up a character and renders it on first use, so r must be set. The reference stays
    // valid while further glyphs are added, as unordered_map does not move its elements.
    const Glyph& glyph(uint32_t cp) {
        auto it = cache.find(cp);
        if (it != cache.end()) return it->second;
        // These are the values for a character without a font. The entry is cached even then, so a
        // failed load is not tried again on each frame.
        Glyph g = {nullptr, 0, 0, 0, 0, h / 2};
#ifdef SWKBD_FREETYPE
        // Index 0 means the font lacks the character; only then does the second font take over.
        FT_Face f = extra && !ft->Get_Char_Index(face, cp) ? extra : face;
        if (f && ft->Load_Char(f, cp, FT_LOAD_RENDER) == 0) {
            FT_GlyphSlot slot = f->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            g.advance = (int)(slot->advance.x >> 6);
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.w = (int)bm.width;
            g.h = (int)bm.rows;
            if (g.w > 0 && g.h > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
                std::vector<uint32_t> px((size_t)g.w * g.h);
                // Each pixel is white with the glyph's coverage as alpha (coverage 128 gives
                // 0x80FFFFFF), so one texture serves every text colour through SetTextureColorMod.
                // Rows are found through pitch, which may exceed the width.
                for (int y = 0; y < g.h; y++)
                    for (int x = 0; x < g.w; x++)
                        px[(size_t)y * g.w + x] = (uint32_t)bm.buffer[y * bm.pitch + x] << 24 | 0xFFFFFFu;
                g.tex = s.CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, g.w, g.h);
                if (g.tex) {
                    s.UpdateTexture(g.tex, nullptr, px.data(), g.w * 4);
                    s.SetTextureBlendMode(g.tex, SDL_BLENDMODE_BLEND);
                }
            }
        }
#endif
        return cache.emplace(cp, g).first->second;
    }

    int width(const std::vector<uint32_t>& cps, size_t from = 0, size_t to = SIZE_MAX) {
        int w = 0;
        for (size_t i = from; i < cps.size() && i < to; i++) w += glyph(cps[i]).advance;
        return w;
    }

    // Draws cps[from, to) with its top at y; returns the x after the text.
    int text(const std::vector<uint32_t>& cps, int x, int y, SDL_Color c, size_t from = 0, size_t to = SIZE_MAX) {
        for (size_t i = from; i < cps.size() && i < to; i++) {
            const Glyph& g = glyph(cps[i]);
            if (g.tex) {
                // y + ascent is the baseline, and top is the distance from there up to the image's
                // first row.
                SDL_Rect d = {x + g.left, y + ascent - g.top, g.w, g.h};
                s.SetTextureColorMod(g.tex, c.r, c.g, c.b);
                s.RenderCopy(r, g.tex, nullptr, &d);
            } else if (cps[i] != ' ') {
                // The box is two pixels narrower than the advance, so neighbouring boxes stay
                // apart.
                SDL_Rect d = {x + 1, y + h / 4, g.advance - 2, h / 2};
                s.SetRenderDrawColor(r, c.r, c.g, c.b, 255);
                s.RenderDrawRect(r, &d);
            }
            x += g.advance;
        }
        return x;
    }
};

struct Dialog {
    const SwkbdRequest* req;
    const SdlApi* s;
    SDL_Window* wnd = nullptr;
    uint32_t id = 0;
    uint16_t text[1001];
    size_t n = 0;
    int result = 0;       // 0 running, 1 confirmed, -1 cancelled
    // Starts at 0, so a button still held from the game does not count as pressed on the first
    // tick.
    uint64_t armed = 0;   // buttons not held at the previous tick
    int test = 0;         // QUIL_SWKBD_TEST: 1 confirm, -1 cancel
    int focus = 0;        // 0 edit field, 1 OK, 2 Cancel
    bool selected = false;   // the whole text is selected: typing replaces it
    SDL_Rect prompt, edit, hint, ok, cancel;
    // Events of this window, copied by the event watch on whichever thread pumps SDL's events.
    PlatMutex lock = {};
    SDL_Event ring[128];
    // Both counters run on without being reset, and the slot is the counter modulo 128. tail -
    // head is the fill level even after they wrap, as 128 divides the range of unsigned.
    unsigned head = 0, tail = 0;
    int quit = 0;
};

// May run on another thread than the dialog, so it only copies events and leaves the handling to
// run_window. Events of other windows are ignored, and further events are dropped while the ring
// is full. Quit has its own flag and so needs no slot.
int SDLCALL watch(void* user, SDL_Event* e) {
    Dialog* d = (Dialog*)user;
    uint32_t wid = e->type == SDL_WINDOWEVENT                           ? e->window.windowID
                   : e->type == SDL_KEYDOWN                             ? e->key.windowID
                   : e->type == SDL_TEXTINPUT                           ? e->text.windowID
                   : e->type == SDL_MOUSEBUTTONDOWN                     ? e->button.windowID
                                                                        : 0;
    plat_mutex_lock(&d->lock);
    if (e->type == SDL_QUIT)
        d->quit = 1;
    else if (wid && wid == d->id && d->tail - d->head < 128)
        d->ring[d->tail++ % 128] = *e;
    plat_mutex_unlock(&d->lock);
    return 1;
}

// Appends typed or pasted text to the edit field: refused characters are dropped, and nothing
// beyond the length limit is taken.
void type_text(Dialog& d, const char* utf8) {
    uint16_t units[1000];
    size_t k = swkbd_utf8_to_utf16(utf8, units, 1000);
    // The marked text goes before the loop, so the length limit counts from an empty field.
    if (k && d.selected) d.n = 0;
    d.selected = false;
    for (size_t i = 0; i < k; i++) {
        uint32_t cp = units[i];
        size_t len = 1;
        // A pair is tested as one character and copied whole or not at all.
        if (high_surrogate(cp) && i + 1 < k && low_surrogate(units[i + 1]))
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00u), len = 2;
        if (swkbd_allowed(cp, d.req->disabled, d.req->numeric) && d.n + len <= (size_t)d.req->max_len) {
            memcpy(d.text + d.n, units + i, len * 2);
            d.n += len;
        }
        i += len - 1;
    }
}

void key_down(Dialog& d, const SDL_KeyboardEvent& k) {
    SDL_Keycode sym = k.keysym.sym;
    if (sym == SDLK_ESCAPE) {
        d.result = -1;
    } else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
        // Enter confirms from the edit field too; only a focused Cancel button turns it into a
        // cancel.
        d.result = d.focus == 2 ? -1 : 1;
    } else if (sym == SDLK_SPACE && d.focus) {
        d.result = d.focus == 2 ? -1 : 1;
    } else if (sym == SDLK_TAB) {
        // Adding 2 modulo 3 steps backwards: from the edit field (0) to Cancel (2).
        d.focus = (d.focus + ((k.keysym.mod & KMOD_SHIFT) ? 2 : 1)) % 3;
    } else if (sym == SDLK_BACKSPACE && d.focus == 0 && d.n) {
        // Removes the whole text when it is marked, otherwise the last character, which is two
        // units for a surrogate pair.
        d.n = d.selected ? 0 : d.n - (d.n >= 2 && low_surrogate(d.text[d.n - 1]) && high_surrogate(d.text[d.n - 2]) ? 2 : 1);
        d.selected = false;
    } else if (sym == SDLK_LEFT || sym == SDLK_RIGHT || sym == SDLK_HOME || sym == SDLK_END) {
        d.selected = false;
    } else if (sym == SDLK_v && (k.keysym.mod & KMOD_CTRL) && d.focus == 0) {
        if (char* clip = d.s->GetClipboardText()) {
            type_text(d, clip);
            // SDL hands over its clipboard text as an allocation the caller must release with
            // SDL_free.
            d.s->free(clip);
        }
    }
}

// The right and bottom edges lie outside.
bool inside(const SDL_Rect& r, int x, int y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }

void handle(Dialog& d, const SDL_Event& e) {
    if (e.type == SDL_KEYDOWN) {
        key_down(d, e.key);
    } else if (e.type == SDL_TEXTINPUT && d.focus == 0) {
        type_text(d, e.text.text);
    } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
        if (inside(d.ok, e.button.x, e.button.y)) d.result = 1;
        else if (inside(d.cancel, e.button.x, e.button.y)) d.result = -1;
        else if (inside(d.edit, e.button.x, e.button.y)) d.focus = 0, d.selected = false;
    } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
        d.result = -1;
    }
}

void tick(Dialog& d) {
    // A test answer ends the window at its first tick, before the controller is read.
    if (d.test) {
        d.result = d.test;
        return;
    }
    uint64_t buttons = 0;
    int32_t lx, ly, rx, ry;
    input_poll_ui(&buttons, &lx, &ly, &rx, &ry);
    // Down now and up at the previous tick: a button that stays held counts once.
    uint64_t pressed = buttons & d.armed;
    d.armed = ~buttons;
    // Confirming wins when both kinds of button go down in the same tick. The keyboard focus plays
    // no part.
    if (pressed & (B_A | B_PLUS))
        d.result = 1;
    else if (pressed & B_B)
        d.result = -1;
}

void button(Painter& p, const SDL_Rect& r, const char* label, bool focused) {
    const SdlApi& s = p.s;
    s.SetRenderDrawColor(p.r, 225, 225, 225, 255);
    s.RenderFillRect(p.r, &r);
    if (focused)
        s.SetRenderDrawColor(p.r, 0, 120, 215, 255);
    else
        s.SetRenderDrawColor(p.r, 173, 173, 173, 255);
    s.RenderDrawRect(p.r, &r);
    std::vector<uint32_t> cps = code_points(label);
    p.text(cps, r.x + (r.w - p.width(cps)) / 2, r.y + (r.h - p.h) / 2, {0, 0, 0, 255});
}

void draw(Dialog& d, Painter& p, const std::vector<uint32_t>& prompt, const std::vector<uint32_t>& hint) {
    const SdlApi& s = *d.s;
    SDL_Color black = {0, 0, 0, 255};
    s.SetRenderDrawColor(p.r, 240, 240, 240, 255);
    s.RenderClear(p.r);

    // The prompt on at most two lines, broken at the last space that fits when there is one.
    size_t start = 0;
    for (int line = 0; line < 2 && start < prompt.size(); line++) {
        size_t end = start, space = 0;
        int w = 0;
        // Stops at the first character that would pass the width, while space keeps the last
        // possible break.
        while (end < prompt.size() && (w += p.glyph(prompt[end]).advance) <= d.prompt.w) {
            if (prompt[end] == ' ') space = end;
            end++;
        }
        // Only the first line breaks at a space; the second takes what fits and the rest is not
        // shown.
        if (end < prompt.size() && space > start && line == 0) end = space + 1;
        // A character wider than the line is still drawn, as otherwise start would not advance.
        if (end == start) end++;
        p.text(prompt, d.prompt.x, d.prompt.y + line * p.h, black, start, end);
        start = end;
    }

    s.SetRenderDrawColor(p.r, 255, 255, 255, 255);
    s.RenderFillRect(p.r, &d.edit);
    if (d.focus == 0)
        s.SetRenderDrawColor(p.r, 0, 120, 215, 255);
    else
        s.SetRenderDrawColor(p.r, 122, 122, 122, 255);
    s.RenderDrawRect(p.r, &d.edit);
    std::vector<uint32_t> shown = code_points(d.text, d.n);
    // Done after decoding, so a surrogate pair shows as one star.
    if (d.req->password)
        for (uint32_t& c : shown) c = '*';
    SDL_Rect inner = {d.edit.x + 4, d.edit.y + 2, d.edit.w - 8, d.edit.h - 4};
    // Text too wide for the field is moved left to keep its end visible, with two pixels for the
    // caret: inner width 400 and text width 450 give a shift of 398 - 450 = -52.
    int tw = p.width(shown), x = inner.x + (tw > inner.w - 2 ? inner.w - 2 - tw : 0);
    // Must be lifted again before the hint and buttons are drawn, since they lie outside the
    // field.
    s.RenderSetClipRect(p.r, &inner);
    int ty = inner.y + (inner.h - p.h) / 2;
    bool marked = d.selected && d.n && d.focus == 0;
    if (marked) {
        SDL_Rect sel = {x, ty, tw, p.h};
        s.SetRenderDrawColor(p.r, 0, 120, 215, 255);
        s.RenderFillRect(p.r, &sel);
    }
    x = p.text(shown, x, ty, marked ? SDL_Color{255, 255, 255, 255} : black);
    // The caret is visible in every other half second.
    if (d.focus == 0 && !marked && (plat_now_ns() / 500000000ull) % 2 == 0) {
        SDL_Rect caret = {x, ty, 1, p.h};
        s.SetRenderDrawColor(p.r, 0, 0, 0, 255);
        s.RenderFillRect(p.r, &caret);
    }
    s.RenderSetClipRect(p.r, nullptr);

    p.text(hint, d.hint.x, d.hint.y, {90, 90, 90, 255});
    // OK is also highlighted while the edit field has the focus, because Enter confirms there.
    button(p, d.ok, ui_text(UI_SWKBD_OK), d.focus != 2);
    button(p, d.cancel, ui_text(UI_SWKBD_CANCEL), d.focus == 2);
    s.RenderPresent(p.r);
}

// The window's loop; returns with d.result set.
void run_window(Dialog& d) {
    const SdlApi& s = *d.s;
    SDL_Window* game = (SDL_Window*)gfx_window_handle();
    // Without a game window nobody else pumps SDL's events: the window does it itself.
    bool pump = game == nullptr;
    // The fonts are loaded before the window exists, because the window's size follows from the
    // font height.
    Painter p(s);
    int h = p.h;
    // All measures scale with the line height. For h = 16: y1 = 60, e = 28, y2 = 96, y3 = 120, and
    // the window is 448 by 164.
    int y1 = h + h / 4 + 5 * h / 2, e = 9 * h / 5, y2 = y1 + h / 2 + e, y3 = y2 + 3 * h / 2;
    int W = 28 * h, H = y3 + e + h;
    d.prompt = {h, h, 26 * h, 5 * h / 2};
    d.edit = {h, y1, 26 * h, e};
    d.hint = {h, y2, 26 * h, 3 * h / 2};
    d.ok = {15 * h - h / 2, y3, 6 * h, e};
    d.cancel = {21 * h, y3, 6 * h, e};

    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    if (game) {
        int gx, gy, gw, gh;
        s.GetWindowPosition(game, &gx, &gy);
        s.GetWindowSize(game, &gw, &gh);
        x = gx + (gw - W) / 2;
        y = gy + (gh - H) / 2;
    }
    char title[256];
    snprintf(title, sizeof title, "%s", ui_text(UI_SWKBD_TITLE));
    // The software renderer draws into the window's own surface, not through a GL texture.
    s.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Hidden until the renderer, the event watch and the modal link to the game window are set up.
    d.wnd = s.CreateWindow(title, x, y, W, H, SDL_WINDOW_HIDDEN);
    if (!d.wnd) rt_fatal("nn::swkbd::ShowKeyboard: SDL_CreateWindow (%s)", s.GetError());
    p.r = s.CreateRenderer(d.wnd, -1, SDL_RENDERER_SOFTWARE);
    if (!p.r) rt_fatal("nn::swkbd::ShowKeyboard: SDL_CreateRenderer (%s)", s.GetError());
    // The watch compares events with this id, possibly on another thread, so it must be set before
    // the watch is added.
    d.id = s.GetWindowID(d.wnd);
    s.AddEventWatch(watch, &d);
    // Remembers whether the game had text input on, so that closing the window switches it off
    // only if it was off before.
    SDL_bool typing = s.IsTextInputActive();
    s.StartTextInput();
    if (game) s.SetWindowModalFor(d.wnd, game);
    s.ShowWindow(d.wnd);
    s.RaiseWindow(d.wnd);

    std::vector<uint32_t> prompt = code_points(d.req->prompt, units_len(d.req->prompt));
    if (prompt.empty()) prompt = code_points(ui_text(UI_SWKBD_PROMPT));
    std::vector<uint32_t> hint = code_points(ui_text(UI_SWKBD_PAD_HINT));
    uint64_t next_tick = plat_now_ns() + 16000000ull;
    while (!d.result) {
        if (pump) {
            // Pumping runs the watch, which copies this window's events into the ring. The
            // originals are then flushed from SDL's queue, which nobody reads here.
            s.PumpEvents();
            s.FlushEvents(SDL_WINDOWEVENT, SDL_MOUSEWHEEL);
        }
        SDL_Event ev[16];
        int k = 0;
        // The events are copied out under the lock and handled after it, so the pumping thread
        // does not wait for clipboard access or drawing.
        plat_mutex_lock(&d.lock);
        while (k < 16 && d.head != d.tail) ev[k++] = d.ring[d.head++ % 128];
        int quit = d.quit;
        plat_mutex_unlock(&d.lock);
        for (int i = 0; i < k && !d.result; i++) handle(d, ev[i]);
        // Quitting the program cancels the entry, unless an event of this round has already
        // decided it.
        if (quit && !d.result) d.result = -1;
        if (!d.result && plat_now_ns() >= next_tick) {
            next_tick = plat_now_ns() + 16000000ull;
            tick(d);
        }
        if (!d.result) {
            draw(d, p, prompt, hint);
            plat_sleep_ms(8);
        }
    }
    // Removed before anything is torn down: the watch holds a pointer to d, which lives on the
    // caller's stack.
    s.DelEventWatch(watch, &d);
    if (!typing) s.StopTextInput();
    // The order matters: glyph textures, then the renderer that owns them, then its window.
    p.release();
    s.DestroyRenderer(p.r);
    s.DestroyWindow(d.wnd);
    if (pump) {
        // The window's own events, and the quit SDL sends when its last window closes.
        s.PumpEvents();
        s.FlushEvents(SDL_QUIT, SDL_MOUSEWHEEL);
    }
    if (game) s.RaiseWindow(game);
}

}  // namespace

// Returns 1 with the text in out and its length in n, or 0 with a length of 0 when cancelled. out
// gets no terminator. The text is filtered only as it is typed; the caller applies the final
// length check.
int text_entry_run(const SwkbdRequest* req, uint16_t* out, size_t cap, size_t* n) {
    *n = 0;
    Dialog d;
    d.req = req;
    const char* t = cfg_get("QUIL_SWKBD_TEST");
    // "cancel" cancels, and any other text that is not empty confirms the starting text.
    d.test = !t || !*t ? 0 : !strcmp(t, "cancel") ? -1 : 1;
    d.n = units_len(req->initial);
    memcpy(d.text, req->initial, d.n * 2);
    // The starting text is marked, so the first typed character replaces it.
    d.selected = d.n > 0;
    d.s = sdl();
    const uint32_t video = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
    bool up = false;
    if (d.s && have_display()) {
        // SDL reads this hint during initialisation, so it must come first; without it SDL may
        // install its own handlers for interrupt and terminate signals.
        if (!d.s->WasInit(SDL_INIT_VIDEO)) d.s->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // SDL counts these calls per subsystem, so the QuitSubSystem below does not shut down
        // video that the game window still uses.
        up = d.s->InitSubSystem(video) == 0;
    }
    if (!up) {
        const char* why = !d.s ? "SDL2 is not installed" : !have_display() ? "no display" : d.s->GetError();
        // With no window nobody could answer the game, so this is fatal unless a test answer is
        // set.
        if (!d.test) rt_fatal("nn::swkbd::ShowKeyboard: cannot open the text-entry window (%s); set QUIL_SWKBD_ANSWER", why);
        rt_log("swkbd: cannot open the text-entry window (%s); QUIL_SWKBD_TEST answers", why);
        d.result = d.test;
    } else {
        run_window(d);
        d.s->QuitSubSystem(video);
    }
    if (d.result != 1) return 0;
    *n = d.n < cap ? d.n : cap;
    memcpy(out, d.text, *n * 2);
    return 1;
}
