// The names of the fixture game data set (fixture_content.h builds it): its package images, the
// files inside them and the sound ids of each program's lists. Apart from the builder, so that
// tests read them without its drawing and encoding libraries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fixture_content {

constexpr int kPrograms = 4;
constexpr int kGroups = 6;
inline const char* const kProgramNames[kPrograms] = {"game", "engine_b", "engine_c", "menu"};
inline const char* const kGroupNames[kGroups] = {"sound0", "sound1", "image", "data", "picture", "scene"};
constexpr int kMenuProgram = 3;
constexpr int kMenuImages = 16;

// The name of the image of group g of program p (the loaders' image-path format makes the path).
inline std::string package_name(int g, int p) { return std::string(kProgramNames[p]) + "/" + kGroupNames[g]; }
inline bool package_exists(int g, int p) { return g < 4 || p != kMenuProgram; }

// The start-up menu's image i inside its group-2 package.
inline std::string menu_image_name(int i) {
    char n[32];
    snprintf(n, sizeof n, "menu%02d.tex", i);
    return n;
}

// The main game's numbered pictures 1..kGamePictures inside its group-4 package.
constexpr int kGamePictures = 3;
inline std::string game_picture_name(int n) {
    char name[32];
    snprintf(name, sizeof name, "pic%04d.tex", n);
    return name;
}

// Sound-bank names of program p (the file layer's embedded tables: "bgm<p>_0001", "se<p>_0001").
inline std::string sound_name(bool effect, int p, int i) {
    char n[32];
    snprintf(n, sizeof n, "%s%d_%04d", effect ? "se" : "bgm", p, i + 1);
    return n;
}
inline std::string sound_path(bool effect, int p, int i) {
    return std::string("sound/") + (effect ? "se" : "bgm") + std::to_string(p) + "/" + sound_name(effect, p, i) + ".snd";
}
// Music and effects of each program's lists: the menu plays music 22 and effects 2, 4 and 10.
inline std::vector<uint32_t> sound_ids(bool effect, int p) {
    if (p == kMenuProgram) return effect ? std::vector<uint32_t>{2, 4, 10} : std::vector<uint32_t>{22};
    return effect ? std::vector<uint32_t>{1, 2} : std::vector<uint32_t>{1};
}
// The two table files each program's start-up builds again: the music list, then the effect list.
inline const char* const kMusicTable = "table/sound_groups.tbl";
inline const char* const kEffectTable = "table/sound_names.tbl";
inline const char* const kFontFile = "font/fixture.fnt";
inline const char* const kSplashPictures[] = {"splash00.qwpl", "splash01.qwpl", "splash02.qwpl"};
inline const char* const kLoadingPicture = "loading.dds";
inline const char* const kLabelPicture = "label.tga";
// Each game program's effect file, in its group-2 package.
inline const char* const kEffectFile = "effect/boot.fxr";

}  // namespace fixture_content
