// Program 0's title left alone in the default run, on the null back end and unpaced: its menu times
// out after 1,800 frames, the opening clip plays and the title sets its pictures up again. Each time
// the menu opens, the handle keeper's count of puts and the process's resident memory are noted.
// A restart that asks its slots for the pictures they still hold makes no texture and hands none to
// the keeper, so after ten restarts both stand where the second restart left them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "game/app/app.h"
#include "game/foundation/handle_table.h"
#include "game/foundation/worker_pool.h"
#include "game/program0/program0.h"
#include "game/program0/title.h"
#include "game/services/startup.h"
#include "runtime/core/cfg.h"
#include "runtime/nvn/gfx.h"
#include "tests/common/test_util.h"
#include "tests/game/app/app_run_env.h"

namespace {

constexpr int kRestarts = 10;

std::string g_out;
int g_opened = 0;          // times the title's menu opened
bool g_in_menu = false;

#if defined(__SANITIZE_ADDRESS__)
// The address checker holds freed blocks back from reuse (its quarantine, 256 MiB by default), so
// memory the title frees and allocates again each restart would read as growth: before a reading
// the held blocks go back to its allocator and free pages to the system.
extern "C" void __sanitizer_purge_allocator();
void purge() { __sanitizer_purge_allocator(); }
#else
void purge() {}
#endif

uint64_t rss_bytes() {
    purge();
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long size = 0, resident = 0;
    const int n = fscanf(f, "%llu %llu", &size, &resident);
    fclose(f);
    return n == 2 ? resident * (uint64_t)sysconf(_SC_PAGESIZE) : 0;
}

// After each present: a note when the title's menu has just opened (restart 0 is the first time).
void present(RendererContext* ctx) {
    app_run::game_ops()->display_present(ctx);
    app_pool_wait_idle(gsys_main_pool);
    const bool menu = (mode_word == 100 || mode_word == 101) && mode_title_state.state == 4;
    if (menu && !g_in_menu) {
        FILE* f = fopen(g_out.c_str(), "a");
        if (f) {
            fprintf(f, "restart %d keeper %d rss %llu\n", g_opened, (int)handle_table_instance()->count,
                    (unsigned long long)rss_bytes());
            fclose(f);
        }
        if (++g_opened > kRestarts) rt_config()->seconds = 1e-6;
    }
    g_in_menu = menu;
}

[[noreturn]] void idle_run(const TempDir& t) {
    static AppOps ops;
    app_run::game_ops() = app_default_ops();
    ops = *app_run::game_ops();
    ops.display_present = present;
    app_ops_set(&ops);
    nvn_window_unpaced(1);
    // The start-up menu's title, its list, the first game; then nothing.
    t.write("press.txt", "@4000 A 2000\n@9000 A 300\n");
    setenv("QUIL_INPUT_SCRIPT", t.at("press.txt").c_str(), 1);
    app_run::boot(t, app_run::beside_quil("romfs-index.bin"), app_run::beside_quil("romfs"), "null", 1000000, nullptr);
}

struct Note {
    int keeper;
    uint64_t rss;
};

}  // namespace

TEST(p0_title_idle, ten_restarts_leave_the_keeper_and_memory_where_the_second_left_them) {
    if (!app_run::built_for_the_embedded_set()) GTEST_SKIP() << "built for other ExeFS files";
    const TempDir t;
    g_out = t.at("notes.txt");
    EXPECT_EXIT(idle_run(t), ::testing::ExitedWithCode(0), "boot: passed");
    const std::string text = read_file(g_out);
    printf("%s", text.c_str());
    std::map<int, Note> notes;
    std::istringstream in(text);
    std::string w1, w2, w3;
    int r, k;
    unsigned long long rss;
    while (in >> w1 >> r >> w2 >> k >> w3 >> rss) notes[r] = {k, (uint64_t)rss};
    ASSERT_EQ(notes.size(), (size_t)kRestarts + 1) << text;
    // The second restart has every picture made once and every pool the title uses filled.
    const Note second = notes[2], last = notes[kRestarts];
    EXPECT_EQ(last.keeper, second.keeper) << "textures handed to the keeper after the second restart";
    // 4 MiB of slack: one more 1920 x 1080 picture a restart would be 8 MiB each time.
    EXPECT_LE(last.rss, second.rss + (4u << 20)) << "resident memory grew from " << second.rss << " to " << last.rss;
}
