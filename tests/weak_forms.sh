#!/usr/bin/env bash
# The weak definitions the linked quil takes from game/ and platform_modules/: every one must be
# in the allow-list below with its reason. Inline and template instantiations (and the lambdas of
# inline tables) are weak too; only the game's own plain functions and variables from its .cpp
# files count. The check is tried first on a probe program, so that a filter that finds nothing
# fails instead of passing.
# Usage: weak_forms.sh QUIL
set -euo pipefail
exe=$1

# symbol|reason
allow='
mode_save_enter()|seam: the mode machine and flow suites stand in for it; the linked body is the save screen'"'"'s
mode_save_update()|seam: the mode machine suites stand in for it; the linked body is the save screen'"'"'s
mode_save_prepare_boot()|seam: the flow and save suites stand in for it; the linked body is the real one
mode_chart_boot_clear()|seam: the flow suite stands in for it to see the boot hook'"'"'s earlier steps
mode_music_select_enter()|seam: the mode machine suites stand in for it; the linked body is the screen'"'"'s
mode_music_select_update()|seam: the mode machine suites stand in for it; the linked body is the screen'"'"'s
gutil_snd_aux_ready()|seam: the screens suites stand in for the music player'"'"'s end; the linked body asks the music player
gutil_font_table()|seam: the font and screen suites stand in for the main font table; the linked body is the table
gutil_font_draw_text(FontTable*, FontTextRecord const*)|seam: as gutil_font_table
gutil_font_flush(FontTable*)|seam: as gutil_font_table
flow_boot_group_load(int, LoadTask*)|seam: the flow suite stands in for the boot group loads
engb_part_reset_task_record()|no Part gives it a body: Engine B'"'"'s reset calls it, the Part of the task records leaves it out
cscene_anim_reset()|no Part gives Engine C'"'"'s scene animation keeper a body
cscene_anim_clear()|as cscene_anim_reset
cscene_anim_set_data(int, void*, unsigned long)|as cscene_anim_reset
cscene_anim_index_data()|as cscene_anim_reset
cscene_anim_set_mode(int)|as cscene_anim_reset
cscene_anim_step(int)|as cscene_anim_reset
cscene_panel_draw(unsigned char const*, int, int)|no Part gives Engine C'"'"'s menu panel a body
gutil_request_state()|no Part gives the request service'"'"'s state a body: it answers done
rdr_device_vsync(GfxDevice*)|no Part gives the device'"'"'s vertical-sync, resize and frame operations a body: they do nothing
rdr_device_frame(GfxDevice*)|as rdr_device_vsync
rdr_device_resize(GfxDevice*)|as rdr_device_vsync
rdr_pool_node_acquire(EngineResource**, TextureSystem*, RenderTarget* const*, unsigned int, unsigned int, char const*)|seam: the draw suites stand in for the target pool
gtex_font_load(GameFont*, StreamHandle const*)|seam: the font suites stand in for the font loader
gtex_text_draw(GlyphRenderer*, unsigned int, char const*, float, float, float)|seam: the text and save dialog suites record the drawn texts
'

# The game's weak plain symbols of a binary, one "name" per line.
weak_game_symbols() {
    nm -l "$1" | awk -F'\t' '
        { split($1, f, " "); if (f[2] != "W" && f[2] != "V") next; file = $2; sub(/:[0-9]+$/, "", file) }
        file ~ /\/(game|platform_modules)\/[^\t]*\.(cpp|cc)$/ { print f[3] }' | c++filt |
        grep -v -e '<' -e '::' | sort -u
}

# The probe: an explicit weak function and variable are found, an inline function, a template
# instance and a lambda of an inline table are not.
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
int main(int argc, char**) {
    volatile auto f = kProbeOps.f;
    return probe_weak(argc) + probe_inline(argc) + probe_template(argc) + f(argc) + probe_weak_value;
}
EOF
c++ -g -O0 -o "$probe/probe" "$probe/game/probe.cpp"
found=$(weak_game_symbols "$probe/probe" | tr '\n' ' ')
if [ "$found" != "probe_weak(int) probe_weak_value " ]; then
    echo "weak_forms: the filter finds \"$found\" in the probe, not its two weak definitions"
    exit 1
fi

listed=$(printf '%s\n' "$allow" | sed -n 's/|.*//p' | sort -u)
actual=$(weak_game_symbols "$exe")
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
