#!/usr/bin/env bash
# The tree's layers call one way: a file may include files of its own layer and of the layers below
# it, never above. Layers, lowest first:
#   platform < runtime < platform_modules < game < tools < tests
# and inside runtime/ its areas, lowest first:
#   core < kernel < loader < services < fs < nvn < vk < present < audio < input < ui
# An area's probe (runtime/<area>/*_probe.cpp) checks its area through the others and may include any
# runtime area. The includes listed below are the known exceptions, each with its reason; any other
# include that reaches up fails, and so does a listed exception that no longer occurs.
# Usage: layout_layers.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: layout_layers.sh SOURCE_DIR}"

exceptions='
runtime/core/hostfn.h runtime/kernel/kernel.h | host functions run on guest threads, whose records the kernel keeps
runtime/core/crash.cpp runtime/kernel/kernel.h | the crash report names the guest thread that faulted
runtime/core/memory.cpp runtime/kernel/kernel.h | guest memory queries answer for the kernel'"'"'s thread stacks and regions
runtime/core/memory.cpp runtime/loader/loader.h | guest memory queries answer for the loaded modules'"'"' segments
runtime/core/run_hooks.cpp runtime/kernel/kernel.h | the run hooks stop the guest threads at exit and dump them when hung
runtime/core/run_hooks.cpp runtime/kernel/svc.h | the boot check reads where a supervisor call came from
runtime/core/run_hooks.cpp runtime/loader/loader.h | the boot check names the module a return address lies in
runtime/kernel/svc.cpp runtime/services/ipc.h | supervisor calls on sessions are carried to the IPC layer
runtime/loader/boot.cpp runtime/fs/cheats.h | the boot sequence starts the cheat engine once the modules are loaded
runtime/loader/boot.cpp runtime/fs/mods.h | the boot sequence switches the mods'"'"' ExeFS patch sets once the modules are loaded
runtime/services/ov_misc.cpp runtime/fs/fs_host.h | the add-on content overrides list what the file-system host mounted
runtime/services/ov_account.cpp runtime/fs/fs_host.h | the account keeps its identity in the profile folder, whose stops the file-system host words
runtime/services/swkbd.cpp runtime/ui/ui_text.h | the text-entry window takes its translated texts from the menu'"'"'s text table
runtime/services/ov_probe.cpp platform_modules/service_imports.h | the services self-test calls each override through the embedded modules'"'"' imports
runtime/nvn/gfx.h runtime/present/perf.h | the back end'"'"'s users count GPU time through the performance counters
runtime/fs/romfs_overlay.cpp runtime/present/present.h | serving the heap-definition document is reported to the output resolution
'

find platform runtime platform_modules game tools tests -type f \
     \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' -o -name '*.S' \) -print0 |
  xargs -0 grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
  sed 's/^\([^:]*\):[^"]*"\([^"]*\)".*/\1 \2/' |
  awk -v exceptions="$exceptions" '
    function layer(p,   top) {
      top = p; sub(/\/.*/, "", top)
      return (top in rank) ? rank[top] : -1
    }
    function area(p,   a) {
      a = p; sub(/^runtime\//, "", a); sub(/\/.*/, "", a)
      return (a in arank) ? arank[a] : 99
    }
    BEGIN {
      n = split("platform runtime platform_modules game tools tests", t, " ")
      for (i = 1; i <= n; i++) rank[t[i]] = i
      n = split("core kernel loader services fs nvn vk present audio input ui", t, " ")
      for (i = 1; i <= n; i++) arank[t[i]] = i
      n = split(exceptions, lines, "\n")
      for (i = 1; i <= n; i++) {
        if (lines[i] == "") continue
        split(lines[i], kv, " [|] ")
        listed[kv[1]] = kv[2]
      }
    }
    {
      f = $1; inc = $2
      lf = layer(f); li = layer(inc)
      if (lf < 0 || li < 0) next
      up = li > lf
      if (!up && lf == rank["runtime"] && li == lf && area(inc) > area(f) && f !~ /_probe\.cpp$/) up = 1
      if (!up) next
      key = f " " inc
      if (key in listed) { seen[key] = 1; next }
      printf "layout_layers: %s includes %s, which lies above it\n", f, inc
      fails++
    }
    END {
      for (key in listed) {
        count++
        if (!(key in seen)) {
          printf "layout_layers: the listed exception \"%s\" no longer occurs: take it off the list\n", key
          fails++
        }
      }
      if (fails) { printf "layout_layers: %d include(s) against the layers\n", fails; exit 1 }
      printf "layout_layers: every include goes down or stays in its layer (%d listed exceptions)\n", count
    }'
