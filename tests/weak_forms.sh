#!/usr/bin/env bash
# The weak definitions the linked quil takes from game/ and platform_modules/: every one must be
# in the allow-list below with its reason. Only the definitions made weak by hand count, in a
# namespace or a class too: those of an object file's own sections. Inline functions, template
# instances and the lambdas of tables are weak as well, but each lies in a section group of its
# own (a COMDAT group), which is how they are told apart. The check is tried first on a probe
# program, so that a filter that finds nothing, or finds the inline forms, fails instead of passing.
# Usage: weak_forms.sh QUIL ARCHIVE... (the game's and the platform modules' static libraries)
set -euo pipefail
exe=$1
shift
archives=("$@")

# symbol|reason
allow='
mode_save_enter()|a test seam: the mode machine and flow suites define their own; quil takes the save screen'"'"'s
mode_save_update()|a test seam: the mode machine suites define their own; quil takes the save screen'"'"'s
mode_save_prepare_boot()|a test seam: the flow and save suites define their own; quil takes this one
mode_chart_boot_clear()|a test seam: the flow suite defines its own to see the boot hook'"'"'s earlier steps
mode_music_select_enter()|a test seam: the mode machine suites define their own; quil takes the screen'"'"'s
mode_music_select_update()|a test seam: the mode machine suites define their own; quil takes the screen'"'"'s
gutil_snd_aux_ready()|a test seam: the screens suites end the music on their own; quil asks the music player
gutil_snd_music_frames()|a test seam: the screens suites give a tune their own length; quil reads it from the tune
gutil_font_table()|a test seam: the font and screen suites define their own font table; quil takes the main one
gutil_font_draw_text(FontTable*, FontTextRecord const*)|a test seam, as gutil_font_table
gutil_font_flush(FontTable*)|a test seam, as gutil_font_table
flow_boot_group_load(int, LoadTask*)|a test seam: the flow suite defines its own boot group loads
engb_part_reset_task_record()|Engine B keeps no task record of its own: its reset has nothing to clear
cscene_anim_reset()|Engine C has no animation scene: its keeper holds the data block handed over and draws nothing
cscene_anim_clear()|as cscene_anim_reset
cscene_anim_set_data(int, void*, unsigned long)|as cscene_anim_reset
cscene_anim_index_data()|as cscene_anim_reset
cscene_anim_set_mode(int)|as cscene_anim_reset
cscene_anim_step(int)|as cscene_anim_reset
cscene_panel_draw(unsigned char const*, int, int)|Engine C'"'"'s list menu has no companion panel: it draws nothing
gutil_request_state()|the system request keeps no state word: a started request reads as finished; tests hold it
rdr_device_vsync(GfxDevice*)|the renderer has no vertical-sync, resize or frame work of its own: they do nothing
rdr_device_frame(GfxDevice*)|as rdr_device_vsync
rdr_device_resize(GfxDevice*)|as rdr_device_vsync
rdr_pool_node_acquire(EngineResource**, TextureSystem*, RenderTarget* const*, unsigned int, unsigned int, char const*)|a test seam: the draw suites define their own target pool
gtex_font_load(GameFont*, StreamHandle const*)|a test seam: the font suites define their own font loader
gtex_text_draw(GlyphRenderer*, unsigned int, char const*, float, float, float)|a test seam: the text and save dialog suites record the drawn texts
'

# The symbols made weak by hand in object files or archives: weak, defined, and in a section that
# belongs to no section group. One mangled name per line.
explicit_weak() {
    readelf -sSW "$@" | awk '
        /^File: / { delete grouped; next }
        /^ *\[ *[0-9]+\] / {
            idx = $0; sub(/^ *\[ */, "", idx); sub(/\].*/, "", idx)
            rest = $0; sub(/^ *\[ *[0-9]+\] */, "", rest); n = split(rest, c, " ")
            # The flags stand before the link, info and alignment columns; without flags that
            # column holds the entry size, two hex digits.
            grouped[idx] = n >= 4 && c[n - 3] !~ /^[0-9a-f][0-9a-f]$/ && c[n - 3] ~ /G/
            next
        }
        $1 ~ /^[0-9]+:$/ && NF >= 8 && $5 == "WEAK" && $7 ~ /^[0-9]+$/ && !grouped[$7] { print $8 }' | LC_ALL=C sort -u
}

# The weak symbols that a binary takes from the game's .cpp files and that its objects made weak
# by hand (the objects or archives after it), demangled, one per line.
weak_game_symbols() {
    local bin=$1
    shift
    nm -l "$bin" | awk -F'\t' '
        { split($1, f, " "); if (f[2] != "W" && f[2] != "V") next; file = $2; sub(/:[0-9]+$/, "", file) }
        file ~ /\/(game|platform_modules)\/[^\t]*\.(cpp|cc)$/ { print f[3] }' | LC_ALL=C sort -u |
        LC_ALL=C comm -12 - <(explicit_weak "$@") | c++filt | LC_ALL=C sort -u
}

# The probe: explicit weak functions and a variable are found, in a namespace and a class too; an
# inline function, a class's inline member, a template instance and the lambdas of tables are not.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
mkdir -p "$probe/game"
cat > "$probe/game/probe.h" <<'EOF'
inline int probe_inline(int x) { return x * 3; }
template <class T> T probe_template(T x) { return x + 1; }
struct ProbeOps { int (*f)(int); };
inline constexpr ProbeOps kProbeOps = {[](int x) { return x - 1; }};
EOF
cat > "$probe/game/probe.cpp" <<'EOF'
#include "probe.h"
__attribute__((weak)) int probe_weak(int x) { return x + 7; }
__attribute__((weak)) int probe_weak_value = 5;
namespace probe_ns {
__attribute__((weak)) int probe_weak_ns(int x) { return x + 2; }
struct Probe {
    int inline_member(int x) { return x * 5; }
    static int weak_member(int x);
};
__attribute__((weak)) int Probe::weak_member(int x) { return x - 4; }
template <class T> T cpp_template(T x) { return x * 2; }
}  // namespace probe_ns
extern const ProbeOps kProbeCppOps;
const ProbeOps kProbeCppOps = {[](int x) { return x * 7; }};
int main(int argc, char**) {
    volatile auto f = kProbeOps.f, g = kProbeCppOps.f;
    probe_ns::Probe p;
    return probe_weak(argc) + probe_inline(argc) + probe_template(argc) + f(argc) + g(argc) + probe_weak_value +
           probe_ns::probe_weak_ns(argc) + p.inline_member(argc) + probe_ns::Probe::weak_member(argc) +
           probe_ns::cpp_template(argc);
}
EOF
c++ -g -O0 -c -o "$probe/probe.o" "$probe/game/probe.cpp"
c++ -g -O0 -o "$probe/probe" "$probe/probe.o"
found=$(weak_game_symbols "$probe/probe" "$probe/probe.o" | tr '\n' ' ')
want="probe_ns::Probe::weak_member(int) probe_ns::probe_weak_ns(int) probe_weak(int) probe_weak_value "
if [ "$found" != "$want" ]; then
    echo "weak_forms: the filter finds \"$found\" in the probe, not its four weak definitions"
    exit 1
fi

[ ${#archives[@]} -gt 0 ] || { echo "weak_forms: give the game's archives after quil"; exit 1; }
listed=$(printf '%s\n' "$allow" | sed -n 's/|.*//p' | sort -u)
actual=$(weak_game_symbols "$exe" "${archives[@]}")
if [ -z "$actual" ] && ! nm -l "$exe" | grep -q '/game/'; then
    echo "weak_forms: $exe has no line information: build it with debug information"
    exit 1
fi
fail=0
while IFS= read -r s; do
    [ -z "$s" ] && continue
    if ! grep -qxF -- "$s" <<< "$listed"; then
        echo "weak_forms: $s is a weak definition of the game that the allow-list does not give a reason for"
        fail=1
    fi
done <<< "$actual"
# Entries whose symbol is no longer weak: the list keeps only what is.
while IFS= read -r s; do
    [ -z "$s" ] && continue
    grep -qxF -- "$s" <<< "$actual" || echo "weak_forms: note: $s is in the allow-list but no longer weak"
done <<< "$listed"
n=$(grep -c . <<< "$actual" || true)
[ $fail = 0 ] && echo "weak_forms: $n weak definitions of the game, each with its reason"
exit $fail
