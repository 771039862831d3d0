// The game window: its size setting, the refresh rate and focus it reports, settings applied
// while it runs, closing it from outside (xdotool) and --probe-window end to end.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat.h"
#include "runtime/core/cfg.h"
#include "runtime/present/present.h"
#include "runtime/present/win_msg.h"
#include "tests/common/test_util.h"
#include "tests/present/present_test_util.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

TEST(window_settings, size_out_of_range_or_unreadable_is_the_default) {
    struct Case {
        const char* text;
        int w, h;
    } cases[] = {
        {"1280x720", 1280, 720},   {"640x360", 640, 360},     {"7680x4320", 7680, 4320}, {"639x480", 1920, 1080},
        {"8000x4320", 1920, 1080}, {"7680x4321", 1920, 1080}, {"640x359", 1920, 1080},   {"1280", 1920, 1080},
        {"wide", 1920, 1080},      {"", 1920, 1080},
    };
    for (const Case& c : cases) {
        StoredSetting s("QUIL_WINDOW_SIZE", c.text);
        int w = 0, h = 0;
        gfx_cfg_window_size(&w, &h);
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
    }
}

TEST(window_state, the_refresh_rate_is_logged_when_it_changes) {
    std::string log = capture_stderr([] {
        gfx_window_set_refresh(59.94);
        gfx_window_set_refresh(59.9401);   // the same in millihertz
        gfx_window_set_refresh(144);
        gfx_window_set_refresh(0);
    });
    EXPECT_EQ(count_of(log, "gfx: monitor refresh rate"), 3) << log;
    EXPECT_NE(log.find("gfx: monitor refresh rate 59.940 Hz"), std::string::npos) << log;
    EXPECT_NE(log.find("gfx: monitor refresh rate 144.000 Hz"), std::string::npos) << log;
    EXPECT_EQ(gfx_window_refresh_hz(), 0.0) << "0: not measured";
    gfx_window_set_refresh(59.94);
    EXPECT_DOUBLE_EQ(gfx_window_refresh_hz(), 59.94);
}

TEST(window_state, every_focus_change_counts) {
    EXPECT_EQ(gfx_window_focused(), 1) << "focused until told otherwise";
    uint32_t before = gfx_window_focus_messages();
    gfx_window_focus_changed(0);
    EXPECT_EQ(gfx_window_focused(), 0);
    gfx_window_focus_changed(0);
    gfx_window_focus_changed(1);
    EXPECT_EQ(gfx_window_focused(), 1);
    EXPECT_EQ(gfx_window_focus_messages() - before, 3u);
}

// Waits (at most 5 s) until the client area has the size.
bool client_becomes(int w, int h) {
    for (int i = 0; i < 500; i++) {
        int cw = 0, ch = 0;
        wsys_client_size(&cw, &ch);
        if (cw == w && ch == h) return true;
        plat_sleep_ms(10);
    }
    return false;
}

TEST(window, a_changed_size_setting_resizes_the_window_when_applied) {
    plat_setenv("QUIL_VK_VALIDATION", "1");
    StoredSetting start("QUIL_WINDOW_SIZE", "800x600");
    gfx_window_start();
    EXPECT_TRUE(client_becomes(800, 600));
    {
        StoredSetting smaller("QUIL_WINDOW_SIZE", "640x480");
        gfx_window_apply_settings();
        EXPECT_TRUE(client_becomes(640, 480));
    }
    // The setting is gone: the table's default.
    gfx_window_apply_settings();
    EXPECT_TRUE(client_becomes(1920, 1080));
}

// F11 pressed on the game window; the log of it, once the window thread handled the key.
std::string press_f11() {
    SDL_Event down = {};
    down.type = SDL_KEYDOWN;
    down.key.windowID = SDL_GetWindowID((SDL_Window*)gfx_window_handle());
    down.key.keysym.scancode = SDL_SCANCODE_F11;
    down.key.state = SDL_PRESSED;
    SDL_Event up = down;
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    return capture_stderr([&] {
        for (SDL_Event e : {down, up}) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        int w, h;
        gfx_window_monitor_size(&w, &h);   // returns once the window thread handled both
    });
}

// A stand-in for a window manager on the test's display: it carries out the requests to change a
// window's size and the fullscreen requests sent to the root window, setting
// _NET_WM_STATE_FULLSCREEN and giving the window the screen, or clearing it and giving the window
// its size from before.
struct FakeWindowManager {
    Display* d = nullptr;
    std::thread loop;
    std::atomic<bool> stop{false};

    FakeWindowManager() {
        d = XOpenDisplay(nullptr);
        if (!d) return;
        XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(d, False);
        loop = std::thread([this] { run(); });
    }
    ~FakeWindowManager() {
        stop = true;
        if (loop.joinable()) loop.join();
        if (d) XCloseDisplay(d);
    }
    void run() {
        const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
        const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
        XWindowAttributes before = {};
        while (!stop) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == ConfigureRequest) {
                    const XConfigureRequestEvent& r = e.xconfigurerequest;
                    XWindowChanges c = {r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
                    XConfigureWindow(d, r.window, (unsigned)r.value_mask, &c);
                } else if (e.type == MapRequest) {
                    XMapWindow(d, e.xmaprequest.window);
                } else if (e.type == ClientMessage && e.xclient.message_type == state &&
                           ((Atom)e.xclient.data.l[1] == full || (Atom)e.xclient.data.l[2] == full)) {
                    const Window w = e.xclient.window;
                    if (e.xclient.data.l[0] == 1) {   // add
                        XGetWindowAttributes(d, w, &before);
                        XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, (const unsigned char*)&full, 1);
                        XMoveResizeWindow(d, w, 0, 0, (unsigned)DisplayWidth(d, DefaultScreen(d)),
                                          (unsigned)DisplayHeight(d, DefaultScreen(d)));
                    } else if (e.xclient.data.l[0] == 0 && before.width > 0) {   // remove
                        XDeleteProperty(d, w, state);
                        XMoveResizeWindow(d, w, before.x, before.y, (unsigned)before.width, (unsigned)before.height);
                    }
                }
                XFlush(d);
            }
            plat_sleep_ms(2);
        }
    }
};

// F11 on this display, at 800x600 and at the screen's own size: where no window manager carries
// out a fullscreen request, the window keeps its size and the setting written is what the screen
// shows (fullscreen stays off); where one does, F11 turns fullscreen on and off again, a window as
// large as the screen included.
TEST(window, f11_writes_the_fullscreen_state_that_was_obtained) {
    char dir[1024];
    ASSERT_GT(cfg_exe_folder(dir, sizeof dir), 0u);
    const std::string ini = std::string(dir) + "quil.ini";   // where the save after F11 goes
    const bool had_ini = access(ini.c_str(), F_OK) == 0;
    StoredSetting start("QUIL_WINDOW_SIZE", "800x600");
    gfx_window_start();
    ASSERT_TRUE(client_becomes(800, 600));
    int sw = 0, sh = 0;
    ASSERT_TRUE(gfx_window_monitor_size(&sw, &sh));
    const std::string screen = std::to_string(sw) + "x" + std::to_string(sh);
    for (const std::string& size : {std::string("800x600"), screen}) {
        SCOPED_TRACE(size + " on a screen of " + screen);
        StoredSetting windowed("QUIL_WINDOW_SIZE", size.c_str());
        gfx_window_apply_settings();
        const int w = atoi(size.c_str()), h = atoi(size.c_str() + size.find('x') + 1);
        ASSERT_TRUE(client_becomes(w, h));
        std::string log = press_f11();
        EXPECT_STREQ(cfg_get("QUIL_FULLSCREEN"), "0") << log;
        EXPECT_NE(log.find("gfx: F11: the window did not fill the screen (no window manager carried it out); "
                           "fullscreen = 0 is kept"),
                  std::string::npos)
            << log;
        EXPECT_TRUE(client_becomes(w, h)) << "SDL's state is the screen's again";

        FakeWindowManager wm;
        ASSERT_NE(wm.d, nullptr);
        log = press_f11();
        EXPECT_STREQ(cfg_get("QUIL_FULLSCREEN"), "1") << log;
        EXPECT_EQ(log.find("gfx: F11:"), std::string::npos) << log;
        EXPECT_TRUE(client_becomes(sw, sh));
        log = press_f11();
        EXPECT_STREQ(cfg_get("QUIL_FULLSCREEN"), "0") << log;
        EXPECT_EQ(log.find("gfx: F11:"), std::string::npos) << log;
        EXPECT_TRUE(client_becomes(w, h));
    }
    if (!had_ini) unlink(ini.c_str());
    const char* k = "QUIL_FULLSCREEN";
    cfg_reset(&k, 1);
}

// Runs a program found through PATH with args; its exit status.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back((char*)a.c_str());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

TEST(window, closing_it_from_outside_ends_the_program_cleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            plat_setenv("QUIL_VK_VALIDATION", "1");
            gfx_window_start();
            std::string pid = std::to_string(getpid());
            // No window manager here: xdotool destroys the window. It dies when another program's
            // window vanishes while it walks the window tree (other tests share the display): it
            // is tried again then.
            int status = -1;
            for (int i = 0; i < 20 && status != 0; i++)
                status = run({"xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid", pid, "--name",
                              "Quillmere", "windowclose"});
            if (status != 0) {
                fprintf(stderr, "xdotool failed: status %d\n", status);
                exit(4);
            }
            for (int i = 0; i < 300; i++) plat_sleep_ms(100);
            fprintf(stderr, "the window is still open\n");
            exit(3);
        },
        ::testing::ExitedWithCode(0), "gfx: window closed; exiting");
}

TEST(window, probe_passes_on_this_machine) {
    ProgramRun r = run_program(QUIL_EXE, {"--probe-window"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 7u) << r.out << r.err;
    EXPECT_EQ(out[0].rfind("probe-window: 300 presents, readback ", 0), 0u) << out[0];
    EXPECT_EQ(out[1], "probe-window: focus off/on pushed 2 messages (15)");
    EXPECT_EQ(out[2], "probe-window: cursor released by Esc and title bar activation, recaptured by a click");
    EXPECT_EQ(out[3], "probe-window: resized to 1280x720, presents still exact");
    EXPECT_EQ(out[4].rfind("probe-window: vsync ", 0), 0u) << out[4];
    EXPECT_EQ(out[5], "probe-window: synchronization validation on, 0 hazards");
    EXPECT_EQ(out[6].rfind("probe-window: passed (300 frames, 0 validation errors, vsync ", 0), 0u) << out[6];
}

TEST(window, without_a_display_the_window_cannot_open) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ProgramRun r = run_program(QUIL_EXE, {"--probe-window"});
    EXPECT_EQ(r.code, 70) << r.out << r.err;
    EXPECT_NE(r.err.find("the device is created headless"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("FATAL: gfx: window creation failed: there is no display (DISPLAY is not set); on a machine "
                         "without one, run quil under xvfb-run -a"),
              std::string::npos)
        << r.err;
}

// A program that returns from main with the window open: the window thread stops before the
// libraries' teardown, and a thread still calling into the window gets a refusal, not a hang.
std::atomic<int> g_refused;

void calls_end_after_the_stop() {
    for (int i = 0; i < 500 && !g_refused.load(); i++) plat_sleep_ms(10);
    fprintf(stderr, g_refused.load() ? "window calls refused after the stop\n" : "window calls still taken\n");
}

TEST(window, at_exit_the_window_thread_stops_and_later_calls_are_refused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            atexit(calls_end_after_the_stop);   // runs after the window's own exit handler
            StoredSetting start("QUIL_WINDOW_SIZE", "640x360");
            gfx_window_start();
            if (!client_becomes(640, 360)) exit(3);
            std::thread([] {
                int w, h;
                while (gfx_window_monitor_size(&w, &h)) gfx_window_post(WMSG_CURSOR_UPDATE);
                g_refused.store(1);
            }).detach();
            plat_sleep_ms(50);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "window calls refused after the stop");
}

}  // namespace
