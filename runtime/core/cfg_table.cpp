// Constant tables of the settings store (known keys, the menu's settings rows, the sections new
// keys are written under) and the device profile with its defaults.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "runtime/core/cfg.h"
#include "platform/plat.h"

namespace {

// A row holds the bare key, its default, the values it may take and whether a change works without
// a restart. Values are a list split by bars, a range written low..high, or null for free text. An
// empty default means there is no fixed one; lstick_deadzone, for example, then follows
// stick_deadzone. A default that is not empty has to be one of its row's values, which the
// settings probe checks. Row order is what cfg_meta_at() walks.
const CfgMeta metas[] = {
    {"FULLSCREEN", "0", "0|1", 1},
    {"WINDOW_SIZE", "1920x1080", nullptr, 1},
    {"VK_PRESENT", "mailbox", "mailbox|fifo|immediate", 1},
    {"GPU_INDEX", "", nullptr, 0},
    {"PERF_OVERLAY", "off", "off|fps|full", 1},
    {"OUTPUT_RES", "1280x720", nullptr, 0},
    {"RENDER_SCALE", "game", "game|50|67|75|100", 0},
    {"UPSCALER", "fsr", "fsr|bilinear|dlss", 1},
    {"SHARPNESS", "80", "0..100", 1},
    {"PICTURE_FIT", "keep", "keep|stretch", 1},
    {"FSR3", "0", "0|1", 1},
    {"FSR_VERSION", "auto", "auto|4|3", 1},
    {"FRAME_GEN", "0", "0|1", 1},
    {"DLSS_MODE", "quality", "off|dlaa|quality|balanced|performance|ultraperformance", 1},
    {"REFLEX", "off", "off|on|boost", 0},
    {"DLSS_G", "off", "off|on", 0},
    {"DLSS_NR", "off", "off|on", 0},
    {"DEVICE_PROFILE", "auto", "auto|desktop|deck", 0},
    {"FPS_LIMIT", "60", "30|40|45|60|90|120|144|display", 1},
    {"FPS60", "1", "0|1", 1},
    {"CUTSCENE_30", "1", "1|mixed|0", 0},
    {"REALTIME", "1", "0|1", 0},
    {"CLOTH_REALTIME", "1", "0|1", 0},
    {"HIGHFPS_FIX", "1", "0|1", 0},
    {"LANG", "", "ja|en-US|fr|de|it|es|zh-CN|ko|nl|pt|ru|zh-TW|en-GB|fr-CA|es-419|zh-Hans|zh-Hant|pt-BR", 0},
    {"OPERATION_MODE", "docked", "docked|handheld", 0},
    {"VOLUME", "100", "0..100", 1},
    {"MOTION", "1", "0|1", 1},
    {"RUMBLE_STRENGTH", "130", "0..300", 1},
    {"RUMBLE_CURVE", "0.6", "0.2..1.5", 1},
    {"RUMBLE_TRIGGERS", "0", "0|1", 1},
    {"PAD_LAYOUT", "auto", "auto|nintendo|xbox", 1},
    {"PROMPTS", "auto", "auto|switch|xbox|playstation|keyboard", 0},
    {"STICK_DEADZONE", "8", "0..50", 1},
    {"LSTICK_DEADZONE", "", "0..50", 1},
    {"RSTICK_DEADZONE", "", "0..50", 1},
    {"MOUSE_SENS", "1", "0..10", 1},
    {"WALK_KEY", "none", nullptr, 1},
    {"WALK_SCALE", "0.51", "0.2..0.9", 1},
    {"MENU_LANG", "", "en|ru", 1},
    {"ASYNC_PREEMPT", "1", "0|1|2", 0},
    {"REPLAY_ASYNC", "1", "0|1", 0},
    {"FREE_CORES", "0", "0|1", 0},
    {"CORE_FLOAT", "1", "0|1", 0},
    {"TIMER_1MS", "1", "0|1", 0},
    {"PIPE_WAIT", "default", "default|draw", 0},
    {"PIPE_SKIP", "fullscreen", "strict|any|fullscreen", 0},
    {"LIB_PREBUILD", "1", "0|1", 0},
    {"LIB_PREBUILD_THREADS", "", "1..64", 0},
    {"PIPE_PREBUILD", "1", "0|1", 0},
    {"PREWARM_XLATE", "", "1..64", 0},
    {"GPL", "", "0|1", 0},
    {"ASTC", "auto", "auto|gpu|native|cpu|check", 0},
    {"MEMORY", "auto", "auto|import|mirror|verify", 0},
    {"TEX_ALIAS", "1", "0|1", 0},
    {"ZSTD_NATIVE", "1", "0|1", 0},
    {"ZSTD_CHECK", "0", "0|1", 0},
    {"LOD_GUARD", "1", "0|1", 0},
    {"FEEDBACK_SNAP", "1", "0|1", 0},
    {"SUBMIT_WAIT", "0", "0|1", 0},
    {"FRAME_GUARD", "auto", "auto|0|1", 0},
    {"FIX_C0", "1", "0|1", 0},
    {"FIX_ZERO", "1", "0|1", 0},
    {"BIND_SKIP", "1", "0|1|check", 0},
    {"SHADER_MEMO", "1", "0|1|check", 0},
    {"PIPE_MEMO", "1", "0|1", 0},
    {"TEX_MEMO", "1", "0|1|check", 0},
    {"DESC_TEMPLATE", "1", "0|1", 0},
    {"PUSH_SKIP", "1", "0|1", 0},
    {"SPLIT_DRAWS", "64", "0..1000", 0},
    {"SPLIT_US", "1000", "0..20000", 0},
    {"VK_VALIDATION", "0", "0|1", 0},
    {"VK_DYN_VERTEX", "", "0|1", 0},
    {"VK_DYN_A2C", "", "0|1", 0},
    {"VK_SUBGROUP_PIN", "1", "0|1", 0},
    {"TRACE", "", nullptr, 0},
    {"FLIGHT", "0", "0|1", 0},
    {"FLIGHT_SPIKE_MS", "100", "0..60000", 0},
    {"HID_TRACE", "0", "0|1", 0},
    {"INPUT_RECORD", "", nullptr, 0},
    {"INPUT_FORCE", "0", "0|1", 1},
};
// Adding or removing a row breaks the build until this count is changed too, so no row gets lost
// or doubled unnoticed in an edit.
static_assert(sizeof metas / sizeof metas[0] == 81);

// Keys the settings file may hold; any other key (except CHEAT_...) is reported when read.
const char* const known[] = {
    "AB", "APP_POOL", "ASSUME_FOCUS", "ASTC", "ASTC_TIME", "ASYNC_PREEMPT", "AUDIO", "AUDIO_OFF",
    "AUDIO_PREFILL_MS", "BACKGROUND_WINDOW", "BIND_A", "BIND_B", "BIND_DOWN", "BIND_L", "BIND_LCLICK",
    "BIND_LEFT", "BIND_LSTICK_DOWN", "BIND_LSTICK_LEFT", "BIND_LSTICK_RIGHT", "BIND_LSTICK_UP", "BIND_MINUS",
    "BIND_PLUS", "BIND_R", "BIND_RCLICK", "BIND_RIGHT", "BIND_RSTICK_DOWN", "BIND_RSTICK_LEFT",
    "BIND_RSTICK_RIGHT", "BIND_RSTICK_UP", "BIND_SKIP", "BIND_STATS", "BIND_UP", "BIND_X", "BIND_Y",
    "BIND_ZL", "BIND_ZR", "BLOCK_VIEWS_3D", "CLOTH_REALTIME", "CORE_DIAG", "CORE_FLOAT", "CRIT", "CRIT_OUT",
    "CUTSCENE_30", "DESC_TEMPLATE", "DEVICE_PROFILE", "DLSS_MODE", "DLSS_G", "DLSS_NR", "DRAW_CALLERS",
    "DUMP", "DUMP_BUF", "DUMP_DIR", "DUMP_LOG", "DUMP_MESH", "DUMP_ONLY", "DUMP_PASS", "DUMP_SKIP_RUNS",
    "DUMP_TEX", "DUMP_UBO", "EXEFS", "FEEDBACK", "FEEDBACK_SNAP", "FIX_C0", "FIX_ZERO", "FLIGHT",
    "FLIGHT_AT", "FLIGHT_DIR", "FLIGHT_FRAMES", "FLIGHT_SPIKE_MS", "FLIGHT_THUMBS", "FPS60", "FPS_LIMIT",
    "FRAME_GEN", "FRAME_GUARD", "FREEZE_IDLE", "FREE_CORES", "FSR3", "FSR_VERSION", "FULLSCREEN",
    "GATHER_BIAS", "GLYPH_TRACE", "GLYPH_TRACE_STEP", "GPL", "GPL_DRAW_BUILD", "GPU", "GPU_INDEX", "GPU_NAME",
    "HIGHFPS_FIX", "HID_TRACE",
    "INPUT", "INPUT_FORCE", "INPUT_RECORD", "INPUT_SCRIPT", "JOB_POLL", "LANG", "LIB_PREBUILD",
    "LIB_PREBUILD_KEEP", "LIB_PREBUILD_THREADS", "LOCALE", "LOD_GUARD", "LSTICK_DEADZONE", "MEMORY",
    "MENU_LANG", "MENU_TEST", "MENU_TEST_DIR", "MENU_TEST_SET", "MINIMAL_LAYOUT", "MIRROR_GAP",
    "MIRROR_STAGE", "MODS_DIR", "MODS_DISABLED", "MODS_ORDER", "MOTION", "MOUSE_SENS", "MOVIE_HOST",
    "MOVIE_PACE", "ONE_PER_CORE", "ONLY_PROG", "OPERATION_MODE", "OQ_VISIBLE", "OUTPUT_RES", "PAD_LAYOUT",
    "PATCH_OUTPUT", "PATCH_SCENE", "PERF_OVERLAY", "PERF_SLOW_MS", "PICTURE_FIT", "PIPELINE_CACHE",
    "PIPE_MEMO", "PIPE_PREBUILD", "PIPE_SKIP", "PIPE_SYNC", "PIPE_WAIT", "PREWARM_XLATE", "PROBE_MOVIE",
    "PROBE_MOVIE_SHOT", "PROFILE", "PROFILE_CHAINS", "PROFILE_DIR", "PROFILE_FRAMES", "PROFILE_MAIN",
    "PROFILE_RENDER", "PROMPTS", "PUSH_SKIP", "PUSH_STAGE", "RDOC", "RDOC_DIR", "RDOC_DLL", "REALTIME",
    "REC_END", "REEXEC", "REFLEX", "RENDER_SCALE", "REPLAY_ASYNC", "RES_BUFFER", "REPLAY_CHECK",
    "RESOLVE_CHECK", "ROMFS", "ROMFS_INDEX", "ROMFS_MMAP", "ROMFS_MODS", "ROMFS_PATCHES", "ROMFS_PROOF_DIR",
    "ROMFS_VERIFY", "RSTICK_DEADZONE", "RUMBLE", "RUMBLE_CURVE", "RUMBLE_STRENGTH", "RUMBLE_TRIGGERS",
    "SEA_TOP", "SHADER_CACHE", "SHADER_MEMO", "SHARED_FONTS", "SHARPNESS", "SHOTS", "SHOTS_DIR",
    "SHOTS_FULL", "SPEED_PROBE", "SPIN", "SPIN_HANDOFF_US", "SPLIT_DRAWS", "SUBMIT_WAIT", "SPLIT_US",
    "STICK_DEADZONE", "SWKBD_ANSWER", "SWKBD_TEST", "TEST_PAD", "TEST_PREPARE_SHADERS", "TEX_ALIAS",
    "TEX_MEMO", "TIMER_1MS", "TRACE", "UBO_SNAPSHOT", "UPSCALER", "VK_DYN_A2C", "VK_DYN_VERTEX",
    "VK_NO_FLOAT64", "VK_PRESENT", "VK_RECORDER", "VK_SSBO_ALIGN", "VK_SUBGROUP", "VK_SUBGROUP_PIN",
    "VK_VALIDATION", "VOLUME", "VRAM_HEADROOM", "VRAM_LIMIT", "VS_OUTS", "WALK_KEY", "WALK_SCALE",
    "WINDOW_SIZE", "XLATE", "XLATE_ID", "XLATE_PROCS", "XLATE_TIMEOUT", "ZSTD_CHECK", "ZSTD_NATIVE",
};
// A new setting needs its key in this list even when it already has a row in metas, because
// cfg_known() looks nowhere else.
static_assert(sizeof known / sizeof known[0] == 216);

// Pairs a bare key with the heading its line goes under when a save has to add it to the file.
struct Section {
    const char* key;
    const char* section;
};

// Keys are compared exactly, so they have to be bare and in upper case. Several known keys, such
// as GPU_NAME, have no entry, and cfg_section_of() gives null for them.
const Section sections[] = {
    {"FPS_LIMIT", "frame rate"}, {"FPS60", "frame rate"}, {"CUTSCENE_30", "frame rate"},
    {"REALTIME", "frame rate"}, {"CLOTH_REALTIME", "frame rate"}, {"HIGHFPS_FIX", "frame rate"},
    {"FULLSCREEN", "display"}, {"WINDOW_SIZE", "display"}, {"PERF_OVERLAY", "display"},
    {"VK_PRESENT", "display"}, {"GPU_INDEX", "display"}, {"OUTPUT_RES", "display"},
    {"RENDER_SCALE", "display"}, {"UPSCALER", "display"}, {"SHARPNESS", "display"},
    {"PICTURE_FIT", "display"}, {"FSR3", "display"}, {"FSR_VERSION", "display"}, {"FRAME_GEN", "display"},
    {"DLSS_MODE", "display"}, {"DLSS_G", "display"}, {"REFLEX", "display"}, {"DLSS_NR", "display"},
    {"DEVICE_PROFILE", "display"},
    {"MODS_DIR", "mods"}, {"MODS_ORDER", "mods"}, {"MODS_DISABLED", "mods"},
    {"MENU_LANG", "language"}, {"LANG", "language"}, {"OPERATION_MODE", "language"},
    {"VOLUME", "audio"},
    {"MOTION", "input"}, {"RUMBLE_STRENGTH", "input"}, {"RUMBLE_CURVE", "input"},
    {"RUMBLE_TRIGGERS", "input"}, {"PAD_LAYOUT", "input"}, {"PROMPTS", "input"}, {"STICK_DEADZONE", "input"},
    {"LSTICK_DEADZONE", "input"}, {"RSTICK_DEADZONE", "input"}, {"MOUSE_SENS", "input"},
    {"WALK_KEY", "input"}, {"WALK_SCALE", "input"}, {"INPUT_RECORD", "input"}, {"INPUT_FORCE", "input"},
    {"BIND_A", "input"}, {"BIND_B", "input"}, {"BIND_X", "input"}, {"BIND_Y", "input"},
    {"BIND_LCLICK", "input"}, {"BIND_RCLICK", "input"}, {"BIND_L", "input"}, {"BIND_R", "input"},
    {"BIND_ZL", "input"}, {"BIND_ZR", "input"}, {"BIND_PLUS", "input"}, {"BIND_MINUS", "input"},
    {"BIND_LEFT", "input"}, {"BIND_UP", "input"}, {"BIND_RIGHT", "input"}, {"BIND_DOWN", "input"},
    {"BIND_LSTICK_LEFT", "input"}, {"BIND_LSTICK_UP", "input"}, {"BIND_LSTICK_RIGHT", "input"},
    {"BIND_LSTICK_DOWN", "input"}, {"BIND_RSTICK_LEFT", "input"}, {"BIND_RSTICK_UP", "input"},
    {"BIND_RSTICK_RIGHT", "input"}, {"BIND_RSTICK_DOWN", "input"},
    {"ASYNC_PREEMPT", "performance"}, {"REPLAY_ASYNC", "performance"}, {"FREE_CORES", "performance"},
    {"CORE_FLOAT", "performance"}, {"TIMER_1MS", "performance"}, {"PIPE_WAIT", "performance"},
    {"PIPE_SKIP", "performance"}, {"LIB_PREBUILD", "performance"}, {"LIB_PREBUILD_THREADS", "performance"},
    {"PIPE_PREBUILD", "performance"}, {"PREWARM_XLATE", "performance"}, {"GPL", "performance"},
    {"ASTC", "performance"}, {"MEMORY", "performance"}, {"TEX_ALIAS", "performance"},
    {"LOD_GUARD", "performance"}, {"FEEDBACK_SNAP", "performance"}, {"FIX_C0", "performance"},
    {"FIX_ZERO", "performance"}, {"BIND_SKIP", "performance"}, {"SHADER_MEMO", "performance"},
    {"PIPE_MEMO", "performance"}, {"TEX_MEMO", "performance"}, {"DESC_TEMPLATE", "performance"},
    {"PUSH_SKIP", "performance"}, {"SPLIT_DRAWS", "performance"}, {"SPLIT_US", "performance"},
    {"VK_VALIDATION", "performance"}, {"VK_DYN_VERTEX", "performance"}, {"VK_DYN_A2C", "performance"},
    {"VK_SUBGROUP_PIN", "performance"},
    {"TRACE", "diagnostics"}, {"FLIGHT", "diagnostics"}, {"FLIGHT_SPIKE_MS", "diagnostics"},
};
// Counts single keys and not source lines, since the rows are packed several to a line.
static_assert(sizeof sections / sizeof sections[0] == 103);

// A default that applies to one device profile, kept apart from the general one in metas.
struct ProfileDefault {
    const char* key;
    const char* value;
};

// These differ from the general defaults where the handheld needs it, for example 40 instead of 60
// for FPS_LIMIT and fifo instead of mailbox. OUTPUT_RES and RENDER_SCALE repeat the general value.
const ProfileDefault deck[] = {
    {"FULLSCREEN", "1"}, {"WINDOW_SIZE", "1280x800"}, {"OUTPUT_RES", "1280x720"},
    {"RENDER_SCALE", "game"}, {"VK_PRESENT", "fifo"}, {"FPS_LIMIT", "40"},
};

// Remembers the answer of decide_profile(), so the environment and the board files are not read on
// each call. A profile setting changed later has no effect until this goes back to -1.
std::atomic<int> profile{-1};          // -1 not decided, 0 desktop, 1 Steam Deck
// A plain buffer without a lock, read while the profile is being decided. Tests should change it
// before other threads ask for the profile.
char dmi_dir[1024] = "/sys/class/dmi/id";   // changed only by the test seam

// The first line of a board-identity file (at most 63 characters, line end removed); empty when
// the file is missing.
void dmi_line(const char* name, char* out) {
    // Set first so that each early return below leaves a valid empty string and callers need no
    // error code.
    out[0] = 0;
    char path[1024];
    // snprintf returns the length it wanted to write. A result as large as the buffer means the
    // path was cut off, and a shortened path could name a different file, so it is not opened.
    if ((size_t)snprintf(path, sizeof path, "%s/%s", dmi_dir, name) >= sizeof path) return;
    PlatFile* f = plat_file_open(path);
    if (!f) return;
    // Reads at most 63 bytes so that the NUL still fits. Callers must pass a buffer of at least 64
    // bytes.
    int64_t n = plat_file_pread(f, out, 63, 0);
    plat_file_close(f);
    // A failed read is treated as an empty file, which also keeps the index in the next line from
    // being negative.
    if (n < 0) n = 0;
    out[n] = 0;
    // strcspn gives the position of the first line end, or the length of the text when there is
    // none. "Jupiter\n" becomes "Jupiter", and a text without a line end just has its NUL written
    // again.
    out[strcspn(out, "\r\n")] = 0;
}

int decide_profile() {
    const char* v = cfg_get_stored("QUIL_DEVICE_PROFILE");
    // Any setting other than empty or "auto" decides alone, without looking at the hardware. Only
    // "deck" gives 1; "desktop" or an unknown word gives 0.
    if (v && *v && strcmp(v, "auto") != 0) return strcmp(v, "deck") == 0;
    char env[8];
    // Only the first character is compared, and a value other than 1 does not mean desktop: the
    // search goes on with the board files.
    if (plat_getenv("SteamDeck", env, sizeof env) == 1 && env[0] == '1') return 1;
    char vendor[64], product[64];
    dmi_line("board_vendor", vendor);
    // The maker is checked first, so the same product name on another maker's board does not
    // count. On a system without these files vendor is empty and the answer is desktop.
    if (strcmp(vendor, "Valve") != 0) return 0;
    // Either file may carry the model name, and one match is enough. The product buffer is reused,
    // as dmi_line() clears it on each call.
    for (const char* name : {"product_name", "board_name"}) {
        dmi_line(name, product);
        if (strcmp(product, "Jupiter") == 0 || strcmp(product, "Galileo") == 0) return 1;
    }
    return 0;
}

// The bare key of a name with or without prefix, at most 63 characters, upper case.
const char* bare(const char* key, char* buf) {
    // The limit keeps the copy and its NUL inside the callers' 64-byte buffer. A longer name is
    // cut off, so it would be looked up by its first 63 characters.
    size_t n = strnlen(key, 63);
    memcpy(buf, key, n);
    buf[n] = 0;
    // Treat the result as living in buf: it is good only as long as the caller's buffer is.
    return norm_key(buf);
}

}  // namespace

const CfgMeta* cfg_meta(const char* key) {
    // Null is accepted here, unlike in cfg_known() and cfg_section_of(), which pass the key
    // straight to a string comparison.
    if (!key) return nullptr;
    char buf[64];
    const char* k = bare(key, buf);
    // The row returned is part of a constant table, so callers may keep the pointer and must not
    // free it.
    for (const CfgMeta& m : metas)
        if (strcmp(m.key, k) == 0) return &m;
    return nullptr;
}

const CfgMeta* cfg_meta_at(int i) {
    // An index out of range gives null, which lets callers count up from 0 until they get null,
    // without knowing the table's size.
    return i >= 0 && i < (int)(sizeof metas / sizeof metas[0]) ? &metas[i] : nullptr;
}

// Expects the bare key in upper case; a prefix or lower case is not found. CHEAT_ keys are not in
// the list, so the caller has to let them through itself.
int cfg_known(const char* key) {
    for (const char* k : known)
        if (strcmp(k, key) == 0) return 1;
    return 0;
}

int cfg_known_count() {
    return (int)(sizeof known / sizeof known[0]);
}

const char* cfg_known_at(int i) {
    // Null past the end, as in cfg_meta_at(), so both tables can be walked the same way.
    return i >= 0 && i < cfg_known_count() ? known[i] : nullptr;
}

const char* cfg_section_of(const char* key) {
    // Cheat keys are open-ended and cannot be listed, so the prefix alone decides. CHEAT_ANYTHING
    // goes under [cheats].
    if (strncmp(key, "CHEAT_", 6) == 0) return "cheats";
    for (const Section& s : sections)
        if (strcmp(s.key, key) == 0) return s.section;
    // Null means the table names no section, and the caller has to choose where the line goes.
    return nullptr;
}

// Ignores case but does not remove a prefix: fps_limit gives "40", while QUIL_FPS_LIMIT gives
// null. It does not look at the current profile either, so the caller has to ask for that first.
const char* cfg_deck_default(const char* key) {
    for (const ProfileDefault& d : deck)
        if (strcasecmp(d.key, key) == 0) return d.value;
    return nullptr;
}

int profile_of() {
    // Two threads may both see -1 and decide at the same time. No lock is needed for that, because
    // each stores a complete answer and both work from the same setting and files.
    int p = profile.load(std::memory_order_acquire);
    if (p < 0) {
        p = decide_profile();
        profile.store(p, std::memory_order_release);
    }
    return p;
}

const char* cfg_device_profile() {
    // Both names are string literals, so the pointer stays valid for the whole run and can be
    // compared with the values of DEVICE_PROFILE.
    return profile_of() ? "deck" : "desktop";
}

void cfg_test_reset_profile() {
    // The next profile_of() decides again from the setting, the environment and the board files.
    profile.store(-1);
}

void cfg_test_dmi_dir(const char* dir) {
    // Null brings back the system's own folder. The remembered profile is not touched, so
    // cfg_test_reset_profile() has to be called as well before a new folder has any effect.
    snprintf(dmi_dir, sizeof dmi_dir, "%s", dir ? dir : "/sys/class/dmi/id");
}
