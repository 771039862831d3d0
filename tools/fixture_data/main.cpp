// fixture_data OUT_DIR MOVIE_DIR FONT BOLD_FONT BASE_CFG OUT_CFG: writes the fixture game data set
// (fixture_content.h) as OUT_DIR/romfs-index.bin and OUT_DIR/romfs/romfs.bin, with the movies of
// MOVIE_DIR under stream/movie/ and the script programs assembled from the sources of
// tools/fixture_data/scripts/ (the main game's first program from its boot script and its story),
// and OUT_CFG: the configuration text BASE_CFG with its romfs line replaced by the one that
// describes this RomFS. OUT_DIR/fixture-cells.txt lists what the pictures show a reader: for each
// picture its name and size ("I NAME W H", then "opaque" when every texel is and "repeat" when it is
// drawn tiled), then its words ("W L T R B TEXT"), its opaque and clear regions ("S L T R B",
// "C L T R B"), its regions of one opaque colour ("F L T R B RRGGBBAA") and its pieces by kind
// ("M KIND L T R B"), in texels; the movies MOVIE_DIR's
// test-pieces.txt names, as test pieces ("I stream/movie/NAME W H test", one picture); then the two
// font pages ("N NAME CELL_W CELL_H") with each glyph's box and ink in its cell, a one-byte glyph's
// half of it ("J CODE_POINT BOX_L BOX_R INK_L INK_T INK_R INK_B", in texels, its ink the texels of a
// coverage of 16 or more).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/fixture_data/fixture_content.h"
#include "tools/script_asm/script_asm.h"

namespace {

[[noreturn]] void die(const std::string& what) {
    fprintf(stderr, "fixture_data: %s\n", what.c_str());
    exit(1);
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) die("cannot read " + p.string());
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (!romfs_build_write_file(path, bytes)) die("cannot write " + path);
}

// A glyph's ink in its cell: the columns and rows of the texels that show (a coverage of 16 or more,
// the alpha a reader sees), right and bottom past the last.
struct Ink {
    int l, t, r, b;
};
Ink ink_of(const fixture_draw::GlyphCell& c) {
    Ink k{c.w, c.h, 0, 0};
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++)
            if (c.at(x, y) >= 16) k.l = std::min(k.l, x), k.t = std::min(k.t, y), k.r = std::max(k.r, x + 1), k.b = std::max(k.b, y + 1);
    return k;
}
// The code point of a font code (its UTF-8 bytes read as one number).
uint32_t code_point(uint64_t code) {
    if (code < 0x80) return (uint32_t)code;
    if (code < 0x10000) return (uint32_t)((code >> 8 & 0x1F) << 6 | (code & 0x3F));
    return (uint32_t)((code >> 16 & 0x0F) << 12 | (code >> 8 & 0x3F) << 6 | (code & 0x3F));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: %s OUT_DIR MOVIE_DIR FONT BOLD_FONT BASE_CFG OUT_CFG\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    fixture_content::Inputs in;
    in.font = argv[3];
    in.font_bold = argv[4];
    std::vector<std::filesystem::path> movies;
    for (const auto& e : std::filesystem::directory_iterator(argv[2]))
        if (e.path().extension() == ".webm" || e.path().extension() == ".mp4") movies.push_back(e.path());
    std::sort(movies.begin(), movies.end());
    for (const auto& m : movies) in.movies.push_back({"stream/movie/" + m.filename().string(), read_file(m)});
    for (int k = 0; k < 2; k++) {
        const std::string src = std::string(QUIL_FIXTURE_SCRIPTS) + "/" + fixture_content::kEngbScriptSources[k];
        std::string err;
        if (!script_assemble(script_dialect_p1(), read_file(src), &in.engb_scripts[k], &err)) die(src + ": " + err);
    }
    // The first program holds the boot script, the story, which the first scenario starts, and the
    // tour; the second the story alone, for the scene replay.
    std::string p0_sources[3];
    for (int k = 0; k < 3; k++)
        p0_sources[k] = read_file(std::string(QUIL_FIXTURE_SCRIPTS) + "/" +
                                  (k < 2 ? fixture_content::kP0ScriptSources[k] : fixture_content::kP0TourSource));
    for (const std::string& text : {p0_sources[0] + "\n" + p0_sources[1] + "\n" + p0_sources[2], p0_sources[1]}) {
        std::string image, err;
        if (!script_assemble(script_dialect_p0(), text, &image, &err)) die(std::string("the main game's scripts: ") + err);
        in.p0_scripts.push_back(image);
    }
    {
        std::string err;
        const std::string path = std::string(QUIL_FIXTURE_SCRIPTS) + "/" + fixture_content::kEngcScriptSource;
        if (!script_assemble(script_dialect_p2(), read_file(path), &in.engc_script, &err)) die(path + ": " + err);
        const std::string path_b = std::string(QUIL_FIXTURE_SCRIPTS) + "/" + fixture_content::kEngcScriptBSource;
        if (!script_assemble(script_dialect_p2(), read_file(path_b), &in.engc_script_b, &err)) die(path_b + ": " + err);
        const std::string path_s = std::string(QUIL_FIXTURE_SCRIPTS) + "/" + fixture_content::kEngcScenarioSource;
        if (!script_assemble(script_dialect_p2(), read_file(path_s), &in.engc_scenario, &err)) die(path_s + ": " + err);
        const std::string path_t = std::string(QUIL_FIXTURE_SCRIPTS) + "/" + fixture_content::kEngcStorySource;
        if (!script_assemble(script_dialect_p2(), read_file(path_t), &in.engc_story, &err)) die(path_t + ": " + err);
    }

    std::vector<RomfsBuildEntry> entries;
    std::vector<fixture_content::NamedPicture> pictures;
    std::string image, err;
    try {
        if (!romfs_build_layout(fixture_content::files(in, &pictures), &entries, &image, &err)) die(err);
    } catch (const std::exception& e) {
        die(e.what());
    }
    std::string cells = "# quil fixture cells 1\n";
    for (const fixture_content::NamedPicture& p : pictures) {
        cells += "I " + p.name + " " + std::to_string(p.shows.w) + " " + std::to_string(p.shows.h) +
                 (p.shows.opaque ? " opaque" : "") + (p.shows.repeats ? " repeat" : "") + "\n";
        for (const fixture_draw::CanvasWord& w : p.shows.words)
            cells += "W " + std::to_string(w.l) + " " + std::to_string(w.t) + " " + std::to_string(w.r) + " " +
                     std::to_string(w.b) + " " + w.text + "\n";
        for (const fixture_draw::CanvasMark& m : p.shows.solid)
            cells += "S " + std::to_string(m.l) + " " + std::to_string(m.t) + " " + std::to_string(m.r) + " " +
                     std::to_string(m.b) + "\n";
        for (const fixture_draw::CanvasMark& m : p.shows.clear)
            cells += "C " + std::to_string(m.l) + " " + std::to_string(m.t) + " " + std::to_string(m.r) + " " +
                     std::to_string(m.b) + "\n";
        for (const fixture_draw::CanvasFlat& m : p.shows.flat) {
            char colour[16];
            snprintf(colour, sizeof colour, "%02x%02x%02x%02x", m.colour.r, m.colour.g, m.colour.b, m.colour.a);
            cells += "F " + std::to_string(m.l) + " " + std::to_string(m.t) + " " + std::to_string(m.r) + " " +
                     std::to_string(m.b) + " " + colour + "\n";
        }
        for (const fixture_draw::CanvasMark& m : p.shows.marks)
            cells += "M " + m.kind + " " + std::to_string(m.l) + " " + std::to_string(m.t) + " " + std::to_string(m.r) +
                     " " + std::to_string(m.b) + "\n";
    }
    // The movies of the test pattern (the movie fixture's list): test pieces, which no screen shows.
    {
        std::istringstream pieces(read_file(std::string(argv[2]) + "/test-pieces.txt"));
        std::string name;
        int w = 0, h = 0;
        while (pieces >> name >> w >> h) {
            if (w <= 0 || h <= 0) die("test-pieces.txt: " + name + " has no size");
            cells += "I stream/movie/" + name + " " + std::to_string(w) + " " + std::to_string(h) + " test\n";
            cells += "M picture 0 0 " + std::to_string(w) + " " + std::to_string(h) + "\n";
        }
    }
    // The font pages: each glyph's box and its ink, for a reader that measures a letter by its pixels.
    const auto font_page = [&](const char* name, int cell_w, int cell_h, auto cell_of) {
        cells += "N " + std::string(name) + " " + std::to_string(cell_w) + " " + std::to_string(cell_h) + "\n";
        for (const fixture_draw::FontGlyph& g : fixture_font::glyphs()) {
            const fixture_draw::GlyphCell c = cell_of(g);
            const Ink k = ink_of(c);
            if (k.r <= k.l) continue;
            cells += "J " + std::to_string(code_point(g.code)) + " " + std::to_string(c.x) + " " +
                     std::to_string(c.x + c.width) + " " + std::to_string(k.l) + " " + std::to_string(k.t) + " " +
                     std::to_string(k.r) + " " + std::to_string(k.b) + "\n";
        }
    };
    const fixture_font::Faces& shared = fixture_font::faces_of(in.font);
    font_page("shared", fixture_font::kCellW, fixture_font::kCellH, [&](const fixture_draw::FontGlyph& g) {
        return fixture_font::shared_cell(shared, g);
    });
    const fixture_font::UnitFaces& unit = fixture_font::unit_faces_of(in.font);
    font_page("unit", fixture_font::kUnitCellW, fixture_font::kUnitCellH,
              [&](const fixture_draw::FontGlyph& g) { return fixture_font::unit_cell(unit, g); });
    write(out + "/fixture-cells.txt", cells);
    const std::string index = romfs_build_index(entries);
    write(out + "/romfs-index.bin", index);
    write(out + "/romfs/romfs.bin", image);

    std::istringstream base(read_file(argv[5]));
    std::string cfg, line;
    while (std::getline(base, line)) {
        const size_t at = line.find_first_not_of(" \t");
        if (at != std::string::npos && line.compare(at, 6, "romfs ") == 0) continue;
        if (line.find("No RomFS of its own") != std::string::npos) continue;
        cfg += line + "\n";
    }
    cfg += "# The fixture game data set of tools/fixture_data.\nromfs index_sha256 " + romfs_build_sha256(index) +
           " count " + std::to_string(entries.size()) + " image_size " + std::to_string(image.size()) +
           " image_sha256 " + romfs_build_sha256(image) + "\n";
    write(argv[6], cfg);
    printf("fixture_data: %zu files, %zu bytes\n", entries.size(), image.size());
    return 0;
}
