// System queries: random bytes, system fonts, the clipboard, the OS version, the user's language
// and locale, and memory use.
#include "platform/plat_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <initializer_list>
#include <mutex>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>


// Reads a small text file whole (the files of /proc and /sys report no size) into buf,
// zero-terminated, truncated to cap - 1 bytes; its length, or -1 when it cannot be read.
long plat_read_text(const char* path, char* buf, size_t cap) {
    if (!buf || cap == 0) return -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t n = 0;
    while (n < cap - 1) {
        ssize_t r = read(fd, buf + n, cap - 1 - n);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            close(fd);
            return -1;
        }
        if (r == 0) break;
        n += (size_t)r;
    }
    close(fd);
    buf[n] = 0;
    return (long)n;
}

// Fields are separated by single spaces; the name in field 2 may hold spaces and parentheses,
// so they are counted from its last ')'.
const char* plat_stat_field(const char* text, int n) {
    const char* p = strrchr(text, ')');
    if (!p || n < 3) return nullptr;
    for (int field = 2; field < n; field++) {
        p = strchr(p + 1, ' ');
        if (!p) return nullptr;
    }
    return p + 1;
}

int plat_random(void* out, size_t n) {
    if (!out && n) return 0;
    char* p = (char*)out;
    while (n > 0) {
        ssize_t r = getrandom(p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return 0;
        p += r;
        n -= (size_t)r;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// System fonts

namespace {

constexpr int k_font_choices = 3;

// Fonts that cover each language, best first.
struct FontRow {
    const char* lang;
    const char* files[k_font_choices];
};

const FontRow k_fonts[] = {
    {"ui", {"DejaVuSans.ttf", "LiberationSans-Regular.ttf", "FreeSans.ttf"}},
    {"ja", {"NotoSansCJK-Regular.ttc", "SourceHanSans-Regular.ttc", "ipag.ttf"}},
    {"ko", {"NotoSansCJK-Regular.ttc", "UnDotum.ttf", "NanumGothic.ttf"}},
    {"zh-Hans", {"NotoSansCJK-Regular.ttc", "wqy-microhei.ttc", "wqy-zenhei.ttc"}},
    {"zh-Hant", {"NotoSansCJK-Regular.ttc", "uming.ttc", "ukai.ttc"}},
};

// Records in found[i] the first file named files[i] below dir. Links to folders are not
// followed, so a loop of links cannot trap the walk.
void find_fonts(const std::string& dir, int depth, const char* const* files, std::string* found) {
    if (depth > 16 || !found[0].empty()) return;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        const char* name = e->d_name;
        if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            find_fonts(path, depth + 1, files, found);
            continue;
        }
        if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        for (int i = 0; i < k_font_choices; i++)
            if (found[i].empty() && !strcmp(name, files[i])) found[i] = path;
    }
    closedir(d);
}

}  // namespace

// plat_font_path over the given font folders (searched recursively).
int plat_font_path_in(const char* lang, const char* const* dirs, size_t ndirs, char* out, size_t cap) {
    if (!lang) return 0;
    for (const FontRow& row : k_fonts) {
        if (strcmp(row.lang, lang) != 0) continue;
        std::string found[k_font_choices];
        for (size_t i = 0; i < ndirs; i++)
            if (dirs[i] && *dirs[i]) find_fonts(dirs[i], 0, row.files, found);
        for (const std::string& path : found)
            if (!path.empty()) return plat_copy_out(path.c_str(), 2047, out, cap);
        return 0;
    }
    return 0;
}

int plat_font_path(const char* lang, char* out, size_t cap) {
    char home[2048];
    std::string user = plat_getenv("HOME", home, sizeof home) ? std::string(home) + "/.local/share/fonts" : "";
    const char* dirs[] = {"/usr/share/fonts", "/usr/local/share/fonts", user.c_str()};
    return plat_font_path_in(lang, dirs, 3, out, cap);
}

// ---------------------------------------------------------------------------------------------
// Clipboard

int plat_clipboard_set(const char* text) {
    if (!text || plat_utf16_units(text) < 0 || !plat_display()) return 0;
    void* sdl = plat_sdl();
    if (!sdl) return 0;
    auto init = (int (*)(uint32_t))dlsym(sdl, "SDL_InitSubSystem");
    auto set = (int (*)(const char*))dlsym(sdl, "SDL_SetClipboardText");
    if (!init || !set) return 0;
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    // The video subsystem stays up: on X11 the text lives only as long as its owner.
    const uint32_t video = 0x20;
    static const bool up = init(video) == 0;
    return up && set(text) == 0;
}

// ---------------------------------------------------------------------------------------------
// OS version

// The PRETTY_NAME value of an os-release text (quotes and backslash escapes removed, control
// characters dropped); 1 when present and not empty.
int plat_os_release_name(const char* text, char* out, size_t cap) {
    if (!text) return 0;
    for (const char* line = text; *line;) {
        const char* end = strchr(line, '\n');
        if (!end) end = line + strlen(line);
        if (!strncmp(line, "PRETTY_NAME=", 12)) {
            std::string v;
            const char* p = line + 12;
            char quote = (*p == '"' || *p == '\'') ? *p++ : 0;
            for (; p < end && *p != quote; p++) {
                if (*p == '\\' && quote != '\'' && p + 1 < end) p++;
                if ((unsigned char)*p >= 0x20 && *p != 0x7f) v += *p;
            }
            while (!v.empty() && v.back() == ' ') v.pop_back();
            return !v.empty() && plat_copy_out(v.c_str(), SIZE_MAX, out, cap);
        }
        line = *end ? end + 1 : end;
    }
    return 0;
}

int plat_os_version(char* out, size_t cap) {
    struct utsname u;
    if (uname(&u) != 0) return 0;
    std::string s = std::string("Linux ") + u.release;
    char text[8192], pretty[256];
    if ((plat_read_text("/etc/os-release", text, sizeof text) > 0 ||
         plat_read_text("/usr/lib/os-release", text, sizeof text) > 0) &&
        plat_os_release_name(text, pretty, sizeof pretty))
        s += std::string(" (") + pretty + ")";
    return plat_copy_out(s.c_str(), SIZE_MAX, out, cap);
}

// ---------------------------------------------------------------------------------------------
// Language and locale

// A POSIX locale name as a locale tag: "en_US.UTF-8" becomes "en-US" (codeset and modifier
// dropped); "C" and "POSIX" give "". Characters are copied while in 1..127, at most 84. Returns
// the length.
size_t plat_locale_tag(const char* posix, char* out, size_t cap) {
    if (!out || cap == 0) return 0;
    size_t n = 0;
    for (const char* p = posix; p && *p && *p != '.' && *p != '@' && n < 84 && n + 1 < cap; p++) {
        if ((unsigned char)*p > 127) break;
        out[n++] = *p == '_' ? '-' : *p;
    }
    out[n] = 0;
    if (!strcmp(out, "C") || !strcmp(out, "POSIX")) out[n = 0] = 0;
    return n;
}

namespace {

// The tag of the first of the variables that is set and not empty, computed once.
struct LocaleText {
    char text[85] = "";
    LocaleText(const char* first, const char* second, const char* third) {
        char value[2048];
        for (const char* var : {first, second, third})
            if (plat_getenv(var, value, sizeof value)) {
                plat_locale_tag(value, text, sizeof text);
                return;
            }
    }
};

}  // namespace

const char* plat_ui_language() {
    static const LocaleText t("LC_ALL", "LC_MESSAGES", "LANG");
    return t.text;
}

const char* plat_user_locale() {
    static const LocaleText t("LC_ALL", "LC_CTYPE", "LANG");
    return t.text;
}

// ---------------------------------------------------------------------------------------------
// Memory

// The number after "key:" in a /proc text such as /proc/meminfo; -1 when absent.
static double proc_field(const char* text, const char* key) {
    size_t kl = strlen(key);
    for (const char* line = text; line && *line;) {
        if (!strncmp(line, key, kl) && line[kl] == ':') {
            char* end = nullptr;
            double v = strtod(line + kl + 1, &end);
            return end != line + kl + 1 && v >= 0 ? v : -1;
        }
        line = strchr(line, '\n');
        if (line) line++;
    }
    return -1;
}

float plat_mem_info(float* used_mib, float* total_mib, float* process_mib) {
    float used = -1, total = -1, process = -1;
    char text[8192];
    if (plat_read_text("/proc/meminfo", text, sizeof text) > 0) {
        double t = proc_field(text, "MemTotal"), a = proc_field(text, "MemAvailable");
        if (t > 0) total = (float)(t / 1024);
        if (t > 0 && a >= 0 && a <= t) used = (float)((t - a) / 1024);
    }
    if (plat_read_text("/proc/self/status", text, sizeof text) > 0) {
        double rss = proc_field(text, "VmRSS");
        if (rss >= 0) process = (float)(rss / 1024);
    }
    if (used_mib) *used_mib = used;
    if (total_mib) *total_mib = total;
    if (process_mib) *process_mib = process;
    return process >= 0 ? process : 0;
}

uint64_t plat_process_memory(uint64_t* resident, uint64_t* priv) {
    if (resident) *resident = 0;
    if (priv) *priv = 0;
    // statm: size resident shared text lib data (data: private writable memory, our commit).
    char text[256];
    unsigned long long f[6];
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || plat_read_text("/proc/self/statm", text, sizeof text) <= 0 ||
        sscanf(text, "%llu %llu %llu %llu %llu %llu", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) != 6)
        return 0;
    if (resident) *resident = f[1] * (uint64_t)page;
    if (priv) *priv = f[5] * (uint64_t)page;
    return f[1] * (uint64_t)page;
}
