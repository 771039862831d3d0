// Graphics bring-up overrides: the graphics driver's allocators and work memory, the display
// service's display, layer and native window handles, the vsync event and nvnBootstrapLoader.
#include <cerrno>
#include <cstring>

#include "runtime/core/hostfn.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/nvn/nvn.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"
#include "runtime/core/run_hooks.h"

namespace {

// Overrides take their arguments from the x registers of Cpu and put a result, where they have
// one, in x[0]. vi_initialize allocates three small blocks whose addresses serve as the display,
// layer and window handles, and the later display calls compare the handle they are given with the
// stored one. The allocator and work-memory calls record their arguments in nv, which ov_nv_state
// exposes. bootstrap answers from the procedure table, which a constructor fills at program start.
constexpr uint32_t kViFailed = 0xF601;

PlatMutex lock;
OvNvState nv;
uint64_t display, layer, window;
int vi_ready;
int first_bootstrap = 1;

// vi_initialize sets the flag after the handles and under the same lock, so a true result means
// that all three have been assigned.
bool ready() {
    plat_mutex_lock_shared(&lock);
    bool r = vi_ready != 0;
    plat_mutex_unlock_shared(&lock);
    return r;
}

void set_allocator(OvNvAllocator* a, const Cpu* c) {
    plat_mutex_lock(&lock);
    *a = {c->x[0], c->x[1], c->x[2], c->x[3]};
    plat_mutex_unlock(&lock);
}

void set_graphics_allocator(Cpu* c) { set_allocator(&nv.graphics, c); }
void set_devtools_allocator(Cpu* c) { set_allocator(&nv.devtools, c); }

void initialize_graphics(Cpu* c) {
    uint64_t mem = c->x[0], size = c->x[1];
    if (!mem || !size)
        rt_fatal("nv::InitializeGraphics: no graphics work memory (%#llx, %#llx)", (unsigned long long)mem,
                 (unsigned long long)size);
    plat_mutex_lock(&lock);
    nv.memory = mem;
    nv.memory_size = size;
    nv.initialized = 1;
    plat_mutex_unlock(&lock);
    rt_log("nv: graphics work memory %#llx+%#llx recorded", (unsigned long long)mem, (unsigned long long)size);
}

void vi_initialize(Cpu*) {
    plat_mutex_lock(&lock);
    // A repeated call keeps the first blocks, so handles the game already holds still compare
    // equal.
    if (!display) {
        display = mem_kernel_alloc(64, 16);
        layer = mem_kernel_alloc(64, 16);
        window = mem_kernel_alloc(64, 16);
    }
    vi_ready = 1;
    plat_mutex_unlock(&lock);
}

// Writes the handle through the game's pointer when the call is valid.
void hand_out(Cpu* c, bool valid, uint64_t handle) {
    // ready() is needed besides valid: before vi_initialize the handles are 0, so create_layer
    // with a null display would find x[1] equal to display.
    if (!c->x[0] || !valid || !ready()) {
        c->x[0] = kViFailed;
        return;
    }
    *(uint64_t*)c->x[0] = handle;
    // x[0] is the out pointer on entry and the result on return, so it may be overwritten only
    // after the handle is stored.
    c->x[0] = 0;
}

void open_default_display(Cpu* c) { hand_out(c, true, display); }
void create_layer(Cpu* c) { hand_out(c, c->x[1] == display, layer); }
void get_native_window(Cpu* c) { hand_out(c, c->x[1] == layer, window); }

void set_layer_scaling_mode(Cpu* c) {
    if (ready() && c->x[0] != layer) rt_fatal("nn::vi::SetLayerScalingMode: not the open layer");
}

void get_display_vsync_event(Cpu* c) {
    uint64_t ev = c->x[0];
    if (!ev || !ready() || c->x[1] != display) {
        c->x[0] = kViFailed;
        return;
    }
    kern_bind_system_event(c, ev, 1);
    gfx_vsync_bind(ev);
    c->x[0] = 0;
}

void bootstrap(Cpu* c) {
    // A null name becomes text that matches no table entry, so nvn_proc_address logs it and
    // returns 0.
    const char* name = c->x[0] ? (const char*)c->x[0] : "(null)";
    // The exchange yields 1 to a single caller, so the boot event is reported once even when
    // threads race here. With boot off the flag is left alone.
    if (rt_config()->boot && __atomic_exchange_n(&first_bootstrap, 0, __ATOMIC_ACQ_REL)) rt_boot_event("nvn", c, name);
    c->x[0] = nvn_proc_address(name);
}

}  // namespace

const OvNvState* ov_nv_state() { return &nv; }

void ov_nvn_procs_register() { nvn_procs_register(); }

__attribute__((constructor)) static void nvn_procs_at_start() {
    ov_nvn_procs_register();
}

QUIL_OVERRIDE("_ZN2nv20SetGraphicsAllocatorEPFPvmmS0_EPFvS0_S0_EPFS0_S0_mS0_ES0_", set_graphics_allocator);
QUIL_OVERRIDE("_ZN2nv28SetGraphicsDevtoolsAllocatorEPFPvmmS0_EPFvS0_S0_EPFS0_S0_mS0_ES0_", set_devtools_allocator);
QUIL_OVERRIDE("_ZN2nv18InitializeGraphicsEPvm", initialize_graphics);
QUIL_OVERRIDE("_ZN2nn2vi10InitializeEv", vi_initialize);
QUIL_OVERRIDE("_ZN2nn2vi18OpenDefaultDisplayEPPNS0_7DisplayE", open_default_display);
QUIL_OVERRIDE("_ZN2nn2vi11CreateLayerEPPNS0_5LayerEPNS0_7DisplayE", create_layer);
QUIL_OVERRIDE("_ZN2nn2vi15GetNativeWindowEPPvPNS0_5LayerE", get_native_window);
QUIL_OVERRIDE("_ZN2nn2vi19SetLayerScalingModeEPNS0_5LayerENS0_11ScalingModeE", set_layer_scaling_mode);
QUIL_OVERRIDE("_ZN2nn2vi20GetDisplayVsyncEventEPNS_2os15SystemEventTypeEPNS0_7DisplayE", get_display_vsync_event);
QUIL_OVERRIDE("nvnBootstrapLoader", bootstrap);
