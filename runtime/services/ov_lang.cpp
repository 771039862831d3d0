// The game's language: QUIL_LANG, else a locale tag mapped to one of the console's 18 codes.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/services/ov_system.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

namespace {

// Eight zero-padded bytes per code, the form copied to the game as it stands; the longest, such as
// zh-Hans, fills seven.
const char kLanguages[18][8] = {"ja", "en-US", "fr", "de", "it", "es", "zh-CN", "ko", "nl",
                                "pt", "ru", "zh-TW", "en-GB", "fr-CA", "es-419", "zh-Hans", "zh-Hant", "pt-BR"};

struct Tag {
    char language[8];
    char region[4];
    char script[5];
};

bool is_sep(char c) { return c == '-' || c == '_'; }

// Splits at - and _. The first part is the language, and later parts are told apart by length: two
// letters or three characters starting with a digit are the region, four the script. zh_Hant-TW
// gives zh, Hant and TW.
Tag parse(const char* s) {
    Tag t = {};
    bool first = true, have_script = false;
    while (*s) {
        while (is_sep(*s)) s++;
        size_t n = 0;
        while (s[n] && !is_sep(s[n])) n++;
        if (!n) break;
        const char* p = s;
        s += n;
        if (first) {
            first = false;
            // A longer first part leaves the language empty, which ov_language_of_tag turns into
            // en-US.
            if (n <= 7)
                for (size_t i = 0; i < n; i++) t.language[i] = (char)tolower((unsigned char)p[i]);
        } else if (n == 2 && isalpha((unsigned char)p[0]) && isalpha((unsigned char)p[1])) {
            t.region[0] = (char)toupper((unsigned char)p[0]);
            t.region[1] = (char)toupper((unsigned char)p[1]);
            t.region[2] = 0;
        } else if (n == 3 && isdigit((unsigned char)p[0])) {
            memcpy(t.region, p, 3);
            t.region[3] = 0;
        } else if (n == 4 && !have_script) {
            have_script = true;
            t.script[0] = (char)toupper((unsigned char)p[0]);
            for (int i = 1; i < 4; i++) t.script[i] = (char)tolower((unsigned char)p[i]);
        }
    }
    return t;
}

// An absent region is an empty string, which matches no entry of the lists used here.
bool region_in(const Tag& t, const char* const* list) {
    for (; *list; list++)
        if (!strcmp(t.region, *list)) return true;
    return false;
}

}  // namespace

// Returns string literals, so nothing is to be freed; null or an unknown language gives en-US.
const char* ov_language_of_tag(const char* tag) {
    Tag t = parse(tag ? tag : "");
    const char* l = t.language;
    for (const char* same : {"ja", "de", "it", "nl", "ru", "ko", "pt"})
        if (!strcmp(l, same)) return same;
    if (!strcmp(l, "fr")) return !strcmp(t.region, "CA") ? "fr-CA" : "fr";
    // es and es-ES give es, while es-MX and es-419 give es-419.
    if (!strcmp(l, "es")) return !t.region[0] || !strcmp(t.region, "ES") ? "es" : "es-419";
    if (!strcmp(l, "zh")) {
        static const char* const trad[] = {"TW", "HK", "MO", nullptr};
        return !strcmp(t.script, "Hant") || region_in(t, trad) ? "zh-Hant" : "zh-Hans";
    }
    if (!strcmp(l, "en")) {
        static const char* const gb[] = {"GB", "IE", "AU", "NZ", nullptr};
        return region_in(t, gb) ? "en-GB" : "en-US";
    }
    return "en-US";
}

// QUIL_LANG wins and must match a code exactly, case included; then comes QUIL_LOCALE, then the
// user's locale.
const char* ov_language() {
    const char* lang = cfg_get("QUIL_LANG");
    if (lang && *lang) {
        for (const char* code : kLanguages)
            if (!strcmp(code, lang)) return code;
        rt_fatal("QUIL_LANG '%s' is not a console language code", lang);
    }
    const char* locale = cfg_get("QUIL_LOCALE");
    if (locale && *locale) return ov_language_of_tag(locale);
    char buf[85] = "";
    // A null locale leaves buf empty, and the next line then falls back to en-US.
    if (const char* user = plat_user_locale()) snprintf(buf, sizeof buf, "%s", user);
    return ov_language_of_tag(buf[0] ? buf : "en-US");
}

namespace {

void get_available_language_code_count(Cpu* c) { c->x[0] = 18; }

void get_available_language_codes(Cpu* c) {
    int32_t count = (int32_t)c->x[1];
    // A count of 20 becomes 18, and zero or less becomes 0, which skips the write.
    uint64_t n = count > 18 ? 18 : count > 0 ? (uint64_t)count : 0;
    c->x[0] = n && ov_put("nn::settings::GetAvailableLanguageCodes", c->x[0], kLanguages, n * 8) ? n : 0;
}

void get_desired_language(Cpu* c) {
    const char* lang = ov_language();
    uint64_t v = 0;
    // Packs the code into x0 from the low byte up, with zeros after it: ja gives 0x616A.
    memcpy(&v, lang, strnlen(lang, sizeof v));
    c->x[0] = v;
}

}  // namespace

QUIL_OVERRIDE("_ZN2nn8settings29GetAvailableLanguageCodeCountEv", get_available_language_code_count);
QUIL_OVERRIDE("_ZN2nn8settings25GetAvailableLanguageCodesEPNS0_12LanguageCodeEi", get_available_language_codes);
QUIL_OVERRIDE("_ZN2nn2oe18GetDesiredLanguageEv", get_desired_language);
