#!/usr/bin/env bash
# Every name the README and the docs pages give a reader must exist in the tree: each path (a file or
# folder of the source tree; a path under build/ that the build writes, named in a CMake file or a
# script; a file name the code opens at run time), each command-line mode (`--name`, which quil, a
# script or a tool of ours takes) and each QUIL_ setting (a key of the settings table or a name the
# code, the scripts or the build read). The options of the outside programs the pages show are listed
# below. Usage: docs_names.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: docs_names.sh SOURCE_DIR}"

pages=(README.md docs/*.md)
# Where a name may be defined: everything but the pages themselves.
code=(platform runtime platform_modules game tools tests scripts cmake CMakeLists.txt .ci)

# Options of ctest, cmake and the other outside programs the pages show.
outside=' --output-on-failure --target --build --test-dir '

defined() {   # is the literal text "$1" anywhere in the code?
    grep -rqF -- "$1" "${code[@]}" 2>/dev/null
}

fail=0
bad() {
    echo "$1"
    fail=1
}

# Inline code spans and the lines of indented code blocks.
spans() {
    for p in "${pages[@]}"; do
        grep -o '`[^`]*`' "$p" | tr -d '`' | sed "s|^|$p: |"
        grep -E '^    ' "$p" | sed "s|^|$p: |"
    done
}

checked=0
while IFS= read -r line; do
    page=${line%%: *}
    text=${line#*: }
    for word in $text; do
        word=${word%[,.;:)]}
        word=${word#[(]}
        case $word in
        --[a-z]*)
            mode=${word%%=*}
            mode=${mode%%[^a-z0-9-]*}
            checked=$((checked + 1))
            [[ $outside == *" $mode "* ]] || defined "\"$mode\"" || defined " $mode" ||
                bad "$page: the mode $mode is taken by nothing in the tree"
            ;;
        esac
    done
done < <(spans)

# QUIL_ names anywhere in the pages; a name followed by <, or ending in _, is a family.
while IFS=: read -r page name; do
    checked=$((checked + 1))
    key=${name#QUIL_}
    grep -qF "\"$key\"" runtime/core/cfg_table.cpp || defined "$name" ||
        bad "$page: $name is neither a setting nor read by the code"
done < <(for p in "${pages[@]}"; do grep -oE 'QUIL_[A-Z0-9_]*[A-Z0-9]' "$p" | sort -u | sed "s|^|$p:|"; done)

# Paths: code spans and link targets that hold a slash, or a file name with an extension.
while IFS= read -r line; do
    page=${line%%: *}
    word=${line#*: }
    case $word in
    *'<'* | *'*'* | *...* | *://* | *' '* | rom:* | /*) continue ;;
    esac
    checked=$((checked + 1))
    path=${word%/}
    if [ -e "$path" ] || [ -e "docs/$path" ]; then continue; fi
    base=${path##*/}
    case $path in
    build/* | build-*/*)
        # made by the build: its last part is named by a CMake file or a script
        defined "$base" || bad "$page: $word is not made by the build"
        ;;
    build-*)
        # a sanitizer build's folder, build-<name>: the name is one the build takes
        defined "${path#build-}" || bad "$page: $word is not a build folder"
        ;;
    *)
        # a run-time file or a RomFS name: named by the code
        defined "$base" || bad "$page: $word names nothing in the tree"
        ;;
    esac
done < <(for p in "${pages[@]}"; do
    grep -o '`[^` ]*`' "$p" | tr -d '`' | grep -E '/|^[A-Za-z0-9_.-]+\.[a-z]{1,5}$' | sed "s|^|$p: |"
    grep -oE '\]\([^)#]+\)' "$p" | sed -E 's/^\]\(|\)$//g' | sed "s|^|$p: |"
done | sort -u)

# Sections that the program's messages send a reader to ("see \"NAME\" in the README", or in
# docs/PAGE.md): each must be a heading of that page.
product=(platform runtime platform_modules game tools scripts)
sections=0
while IFS= read -r quote; do
    name=$(sed -E 's/^\\?"([^"\\]+)\\?" in .*/\1/' <<<"$quote")
    case $quote in
    *' in the README') page=README.md ;;
    *) page=${quote##* in } ;;
    esac
    sections=$((sections + 1))
    checked=$((checked + 1))
    grep -qxF "## $name" "$page" 2>/dev/null || bad "a message sends the reader to \"$name\" in $page, which has no such section"
done < <(grep -rhoE '\\?"[A-Z][^"\\]*\\?" in (the README|docs/[a-z0-9-]+\.md)' "${product[@]}" | sort -u)
[ "$sections" -gt 0 ] || bad "no message names a section of the README: the search for them found nothing"

echo "docs_names: $checked names checked in ${#pages[@]} pages"
exit $fail
