// The NVN procedure table: default bodies, registration in the host-function window, and the
// lookups of nvnBootstrapLoader and nvnDeviceGetProcAddress.
#include <cstdlib>
#include <cstring>

#include "runtime/core/hostfn.h"
#include "runtime/nvn/nvn.h"
#include "platform/plat.h"
#include "runtime/core/rt.h"

// Default bodies: a fatal stop naming the procedure. Each is a weak alias of its stop, so that a
// strong definition of the body anywhere replaces it, and the row can tell whether it did.
#define NVN_DEFAULT_BODY(name)                                                         \
    extern "C" void nvn_stub_##name(Cpu*) { rt_fatal("%s", "NVN " #name " is not implemented"); } \
    void nvnp_##name(Cpu*) __attribute__((weak, alias("nvn_stub_" #name)));
NVN_PROCS(NVN_DEFAULT_BODY)
#undef NVN_DEFAULT_BODY

namespace {

#define NVN_ROW(name) {#name, nvnp_##name, nvn_stub_##name},
const NvnProcRow kRows[] = {NVN_PROCS(NVN_ROW)};
#undef NVN_ROW
static_assert(sizeof kRows / sizeof kRows[0] == NVN_NPROCS);

// Host-function names: "nvn:" followed by the procedure name, in list order.
#define NVN_HOST_NAME(name) "nvn:" #name,
const char* const kHostNames[] = {NVN_PROCS(NVN_HOST_NAME)};
#undef NVN_HOST_NAME

struct Proc {
    const char* name;
    uint64_t addr;
};

Proc procs[NVN_NPROCS];
int nprocs;

int by_name(const void* a, const void* b) { return strcmp(((const Proc*)a)->name, ((const Proc*)b)->name); }

// Unresolved names, each logged once (the first 32 distinct ones).
PlatMutex seen_lock;
char seen[32][96];
int nseen;

}  // namespace

const NvnProcRow* nvn_proc_rows() { return kRows; }

void nvn_procs_register() {
    if (nprocs) return;
    for (int i = 0; i < NVN_NPROCS; i++) procs[nprocs++] = {kRows[i].name, hostfn_register(kHostNames[i], kRows[i].fn)};
    qsort(procs, nprocs, sizeof procs[0], by_name);
}

uint64_t nvn_proc_address(const char* name) {
    if (!name) return 0;
    Proc key = {name, 0};
    if (const Proc* p = (const Proc*)bsearch(&key, procs, nprocs, sizeof procs[0], by_name)) return p->addr;
    plat_mutex_lock(&seen_lock);
    bool known = nseen == 32;
    for (int i = 0; i < nseen && !known; i++) known = strncmp(seen[i], name, 95) == 0;
    if (!known) {
        strncpy(seen[nseen], name, 95);
        seen[nseen++][95] = 0;
    }
    plat_mutex_unlock(&seen_lock);
    if (!known) rt_log("nvn: no such proc \"%s\", returning NULL", name);
    return 0;
}
