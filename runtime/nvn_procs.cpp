// The NVN procedure table: default bodies, registration in the host-function window, and the
// lookups of nvnBootstrapLoader and nvnDeviceGetProcAddress.
#include <cstdlib>
#include <cstring>

#include "hostfn.h"
#include "nvn.h"
#include "plat.h"
#include "rt.h"

// Default bodies: a fatal stop naming the procedure. Each is a weak alias of its stop, so that a
// strong definition of the body anywhere replaces it, and the row can tell whether it did.
#define NVN_DEFAULT_BODY(name)                                                         \
    extern "C" void nvn_stub_##name(Cpu*) { rt_fatal("%s", "NVN " #name " is not implemented"); } \
    void nvnp_##name(Cpu*) __attribute__((weak, alias("nvn_stub_" #name)));
NVN_PROCS(NVN_DEFAULT_BODY)
#undef NVN_DEFAULT_BODY

namespace {

struct Registration {
    const char* host_name;   // "nvn:" followed by the procedure name
    NvnProcRow row;
};

#define NVN_REGISTRATION(name) {"nvn:" #name, {#name, nvnp_##name, nvn_stub_##name}},
const Registration kList[] = {NVN_PROCS(NVN_REGISTRATION)};
#undef NVN_REGISTRATION
static_assert(sizeof kList / sizeof kList[0] == NVN_NPROCS);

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

NvnProcRow g_rows[NVN_NPROCS];

}  // namespace

const NvnProcRow* nvn_proc_rows() {
    for (int i = 0; i < NVN_NPROCS; i++) g_rows[i] = kList[i].row;
    return g_rows;
}

void nvn_procs_register() {
    if (nprocs) return;
    for (const Registration& r : kList) procs[nprocs++] = {r.row.name, hostfn_register(r.host_name, r.row.fn)};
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
