// Host threads on pthreads with stacks of our own (a MAP_NORESERVE reservation with a guard page
// below), names, affinity, priorities as nice values, CPU time and the processor topology.
#include "platform/plat_internal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <link.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr size_t kDefaultStack = 16u << 20;
constexpr size_t kStackGranule = 64u << 10;   // reservations are made in 64 KiB steps
constexpr size_t kMaxName = 15;               // bytes the kernel keeps of a thread name

// The record handed out as PlatThread*, with what only this file needs.
struct ThreadRec {
    PlatThread pub;
    pthread_t pt;
    void* map;          // stack mapping, guard page included
    size_t map_size;
    char name[kMaxName + 1];
    int free_rec;       // spawned: the record goes with the reaped thread
    int ending;         // set (atomically) by plat_thread_ending
    int let_go;         // detached for good at the end of the process: never joined
    ThreadRec* next;    // in g_detached, then in g_retired
};

thread_local ThreadRec* tl_rec;   // the calling thread's record, for threads started here

// Detached threads stay joinable underneath so that their stacks can be unmapped once they end.
// The records of threads that were detached (not spawned) stay with their callers for good.
pthread_mutex_t g_reap_lock = PTHREAD_MUTEX_INITIALIZER;
ThreadRec* g_detached;
ThreadRec* g_retired;
int g_process_ending;   // set by plat_thread_process_end: detaching is for good from then on

// Under g_reap_lock. Nobody joins r from now on; its record stays listed (and its stack mapped)
// until the process ends.
void let_go(ThreadRec* r) {
    if (r->let_go) return;
    pthread_detach(r->pt);
    r->let_go = 1;
}

size_t page_size() {
    static const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    return page;
}

// The C library keeps a thread's static TLS at the top of its stack; reservations get room for it
// on top of what the caller asked for. The modules' TLS segments, plus a margin for the library's
// own reserve.
size_t tls_room() {
    static const size_t room = [] {
        size_t tls = 0;
        dl_iterate_phdr([](dl_phdr_info* info, size_t, void* p) {
            for (int i = 0; i < info->dlpi_phnum; i++) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                size_t align = ph.p_align ? ph.p_align : 1;
                if (ph.p_type == PT_TLS) *(size_t*)p += (ph.p_memsz + align - 1) / align * align;
            }
            return 0;
        }, &tls);
        return (tls + (128u << 10) + kStackGranule - 1) & ~(kStackGranule - 1);
    }();
    return room;
}

void release(ThreadRec* r) {
#if defined(__SANITIZE_ADDRESS__)
    // Frames abandoned on the stack (a thread that ended from deep inside) keep their poison,
    // which would stay with whatever is mapped here next.
    __asan_unpoison_memory_region(r->map, r->map_size);
#endif
    munmap(r->map, r->map_size);
    r->map = nullptr;
    r->pub.h = 0;
}

// Joins every detached thread that has ended; they no longer touch their stacks. wait_ms > 0
// also gives threads whose entry has returned that long to finish.
void reap_detached(int wait_ms = 0) {
    pthread_mutex_lock(&g_reap_lock);
    for (ThreadRec** p = &g_detached; *p;) {
        ThreadRec* r = *p;
        int rc;
        if (r->let_go) {
            p = &r->next;
            continue;
        }
        if (wait_ms > 0 &&
            (__atomic_load_n(&r->pub.done, __ATOMIC_ACQUIRE) || __atomic_load_n(&r->ending, __ATOMIC_ACQUIRE))) {
            timespec at;
            clock_gettime(CLOCK_REALTIME, &at);
            at.tv_nsec += wait_ms * 1000000L;
            at.tv_sec += at.tv_nsec / 1000000000L;
            at.tv_nsec %= 1000000000L;
            rc = pthread_timedjoin_np(r->pt, nullptr, &at);
        } else {
            rc = pthread_tryjoin_np(r->pt, nullptr);
        }
        if (rc != 0) {
            p = &r->next;
            continue;
        }
        *p = r->next;
        release(r);
        if (r->free_rec) {
            free(r);
        } else {
            r->next = g_retired;
            g_retired = r;
        }
    }
    pthread_mutex_unlock(&g_reap_lock);
}

pthread_once_t g_reap_exit_once = PTHREAD_ONCE_INIT;

// The name the kernel keeps: the first 15 bytes, cut at a character boundary. Names that are not
// UTF-8 or longer than 63 UTF-16 units get none.
void thread_name(const char* name, char* out) {
    out[0] = 0;
    if (!name || !*name) return;
    long units = plat_utf16_units(name);
    if (units < 0 || units > 63) return;
    size_t n = strnlen(name, kMaxName + 1);
    if (n > kMaxName) {
        n = kMaxName;
        while (n > 0 && ((unsigned char)name[n] & 0xC0) == 0x80) n--;
    }
    memcpy(out, name, n);
    out[n] = 0;
}

long futex(uint32_t* word, int op, uint32_t val) {
    return syscall(SYS_futex, word, op | FUTEX_PRIVATE_FLAG, val, nullptr, nullptr, 0);
}

void* thread_main(void* p) {
    ThreadRec* r = (ThreadRec*)p;
    tl_rec = r;
    plat_fault_thread_init();
    if (r->name[0]) pthread_setname_np(pthread_self(), r->name);
    __atomic_store_n(&r->pub.tid, (uint32_t)gettid(), __ATOMIC_RELAXED);
    __atomic_store_n(&r->pub.started, 1, __ATOMIC_RELEASE);
    futex((uint32_t*)&r->pub.started, FUTEX_WAKE, INT_MAX);
    PlatThreadFn fn = r->pub.fn;
    void* arg = r->pub.arg;
    fn(arg);
    __atomic_store_n(&r->pub.done, 1, __ATOMIC_RELEASE);
    return nullptr;
}

// Kernel thread id of t, waiting for the thread to publish it; 0 (the calling thread) for NULL,
// -1 once t was joined or detached.
pid_t thread_tid(PlatThread* t) {
    if (!t) return 0;
    if (!t->h) return -1;
    while (!__atomic_load_n(&t->started, __ATOMIC_ACQUIRE)) futex((uint32_t*)&t->started, FUTEX_WAIT, 0);
    return (pid_t)t->tid;
}

uint64_t mask_of(const cpu_set_t* set) {
    uint64_t m = 0;
    for (int c = 0; c < 64; c++)
        if (CPU_ISSET(c, set)) m |= 1ull << c;
    return m;
}

void set_of(uint64_t mask, cpu_set_t* set) {
    CPU_ZERO(set);
    for (int c = 0; c < 64; c++)
        if (mask >> c & 1) CPU_SET(c, set);
}

// Priorities are the host's thread priority numbers (-15 idle ... 0 normal ... 15 time critical),
// kept as nice values. The seven named levels map back exactly.
const int kNamedPrio[] = {-15, -2, -1, 0, 1, 2, 15};

int nice_of(int prio) {
    if (prio < -2) return 10 + (-prio - 2) * 9 / 13;
    if (prio > 2) return -10 - (prio - 2) * 10 / 13;
    return -5 * prio;
}

int prio_of(int nice) {
    int best = 0;
    for (int p : kNamedPrio) {
        int d = abs(nice_of(p) - nice), bd = abs(nice_of(best) - nice);
        if (d < bd || (d == bd && abs(p) < abs(best))) best = p;
    }
    return best;
}

int set_nice(pid_t tid, int prio) {
    if (tid < 0 || prio < -15 || prio > 15) return 0;
    return setpriority(PRIO_PROCESS, (id_t)tid, nice_of(prio)) == 0;
}

// CPU list of sysfs ("0-3,8") as a mask of CPUs 0..63; 0 when unreadable.
uint64_t read_cpu_list(const char* path) {
    char buf[256];
    if (plat_read_text(path, buf, sizeof buf) < 0) return 0;
    uint64_t m = 0;
    for (char* p = buf; *p >= '0' && *p <= '9';) {
        long lo = strtol(p, &p, 10), hi = lo;
        if (*p == '-') hi = strtol(p + 1, &p, 10);
        for (long c = lo; c <= hi && c < 64; c++) m |= 1ull << c;
        if (*p != ',') break;
        p++;
    }
    return m;
}

}  // namespace

PlatThread* plat_thread_new(PlatThreadFn fn, void* arg, const char* name) {
    return plat_thread_new_ex(fn, arg, name, 0);
}

PlatThread* plat_thread_new_ex(PlatThreadFn fn, void* arg, const char* name, size_t stack) {
    reap_detached();
    if (!stack) stack = kDefaultStack;
    if (stack > ((size_t)1 << 40)) return nullptr;
    stack = ((stack + kStackGranule - 1) & ~(kStackGranule - 1)) + tls_room();
    ThreadRec* r = (ThreadRec*)calloc(1, sizeof(ThreadRec));
    if (!r) return nullptr;
    r->pub.fn = fn;
    r->pub.arg = arg;
    thread_name(name, r->name);
    size_t guard = page_size();
    r->map_size = stack + guard;
    r->map = mmap(nullptr, r->map_size, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (r->map == MAP_FAILED) {
        free(r);
        return nullptr;
    }
    pthread_attr_t attr;
    int ok = mprotect(r->map, guard, PROT_NONE) == 0 && pthread_attr_init(&attr) == 0;
    if (ok) {
        ok = pthread_attr_setstack(&attr, (char*)r->map + guard, stack) == 0 &&
             pthread_create(&r->pt, &attr, thread_main, r) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!ok) {
        munmap(r->map, r->map_size);
        free(r);
        return nullptr;
    }
    r->pub.h = (uint64_t)r->pt;
    return &r->pub;
}

int plat_thread_spawn(PlatThreadFn fn, void* arg, const char* name, size_t stack) {
    PlatThread* t = plat_thread_new_ex(fn, arg, name, stack);
    if (!t) return 0;
    ((ThreadRec*)t)->free_rec = 1;
    return plat_thread_detach(t);
}

void plat_thread_join(PlatThread* t) {
    ThreadRec* r = (ThreadRec*)t;
    if (!r || !r->pub.h || pthread_join(r->pt, nullptr) != 0) return;
    release(r);
    free(r);
}

int plat_thread_join_ns(PlatThread* t, uint64_t ns) {
    ThreadRec* r = (ThreadRec*)t;
    if (!r || !r->pub.h) return 0;
    uint64_t ms = ns / 1000000 + (ns % 1000000 != 0);
    if (ms > 4294967294ull) ms = 4294967294ull;
    uint64_t deadline = plat_now_ns() + ms * 1000000ull;
    // The join waits on the wall clock; the monotonic deadline decides when to give up.
    for (;;) {
        int rc;
        uint64_t mono = plat_now_ns();
        if (mono >= deadline) {
            rc = pthread_tryjoin_np(r->pt, nullptr);
        } else {
            timespec at;
            clock_gettime(CLOCK_REALTIME, &at);
            uint64_t left = deadline - mono;
            at.tv_sec += (time_t)(left / 1000000000ull);
            at.tv_nsec += (long)(left % 1000000000ull);
            if (at.tv_nsec >= 1000000000L) {
                at.tv_sec++;
                at.tv_nsec -= 1000000000L;
            }
            rc = pthread_timedjoin_np(r->pt, nullptr, &at);
            if (rc == ETIMEDOUT) continue;
        }
        if (rc != 0) return 0;
        release(r);
        free(r);
        return 1;
    }
}

void plat_thread_reap_ended() { reap_detached(100); }

void plat_thread_process_end() {
    reap_detached(100);
    // The rest still run, and they and the threads detached from now on may end before the
    // process does, when nobody would join them.
    pthread_mutex_lock(&g_reap_lock);
    g_process_ending = 1;
    for (ThreadRec* r = g_detached; r; r = r->next) let_go(r);
    pthread_mutex_unlock(&g_reap_lock);
}

void plat_thread_ending() {
    if (tl_rec) __atomic_store_n(&tl_rec->ending, 1, __ATOMIC_RELEASE);
}

int plat_thread_detach(PlatThread* t) {
    ThreadRec* r = (ThreadRec*)t;
    if (!r || !r->pub.h) return 0;
    r->pub.h = 0;
    pthread_once(&g_reap_exit_once, [] { atexit(plat_thread_process_end); });
    pthread_mutex_lock(&g_reap_lock);
    r->next = g_detached;
    g_detached = r;
    if (g_process_ending) let_go(r);
    pthread_mutex_unlock(&g_reap_lock);
    reap_detached();
    return 1;
}

uint64_t plat_thread_affinity(PlatThread* t, uint64_t mask) {
    pid_t tid = thread_tid(t);
    cpu_set_t old, set;
    if (tid < 0 || sched_getaffinity(tid, sizeof old, &old) != 0) return 0;
    set_of(mask, &set);
    if (sched_setaffinity(tid, sizeof set, &set) != 0) return 0;
    return mask_of(&old);
}

int plat_thread_priority(int prio) {
    return set_nice(0, prio);
}

int plat_thread_set_priority(PlatThread* t, int prio) {
    return t ? set_nice(thread_tid(t), prio) : 0;
}

int plat_thread_priority_get() {
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);
    return errno ? 0 : prio_of(nice);
}

uint32_t plat_thread_id() {
    return (uint32_t)gettid();
}

uint64_t plat_thread_cpu_ns(uint32_t tid) {
    if (tid == 0 || tid > INT_MAX) return 0;
    // The per-thread scheduler clock of a thread of this process.
    clockid_t clock = (clockid_t)((~(unsigned)tid << 3) | 6);
    timespec ts;
    if (clock_gettime(clock, &ts) != 0) return 0;
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// The second field of the scheduler's per-thread statistics: nanoseconds on a run queue.
uint64_t plat_thread_wait_ns(uint32_t tid) {
    if (tid > INT_MAX) return 0;
    char path[64], text[128];
    if (tid)
        snprintf(path, sizeof path, "/proc/self/task/%u/schedstat", tid);
    else
        snprintf(path, sizeof path, "/proc/thread-self/schedstat");
    if (plat_read_text(path, text, sizeof text) <= 0) return 0;
    unsigned long long on_cpu, waited;
    return sscanf(text, "%llu %llu", &on_cpu, &waited) == 2 ? waited : 0;
}

uint64_t plat_process_wait_ns() {
    DIR* d = opendir("/proc/self/task");
    if (!d) return 0;
    uint64_t sum = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] >= '1' && e->d_name[0] <= '9') sum += plat_thread_wait_ns((uint32_t)strtoul(e->d_name, nullptr, 10));
    closedir(d);
    return sum;
}

int plat_yield() {
    // Another thread ran when the yield counted an involuntary switch.
    rusage before, after;
    if (getrusage(RUSAGE_THREAD, &before) != 0) return sched_yield() == 0;
    sched_yield();
    if (getrusage(RUSAGE_THREAD, &after) != 0) return 1;
    return after.ru_nivcsw != before.ru_nivcsw;
}

int plat_cpu_count() {
    // The CPUs this process may run on, which a restricted affinity mask makes fewer than are online.
    cpu_set_t set;
    if (sched_getaffinity(getpid(), sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? (int)n : 1;
}

int plat_cpu_cores(uint64_t* all, uint64_t* first) {
    *all = 0;
    *first = 0;
    cpu_set_t set;
    if (sched_getaffinity(getpid(), sizeof set, &set) != 0) return 0;
    uint64_t mask = mask_of(&set), seen = 0;
    *all = mask;
    int cores = 0;
    // CPUs in ascending order: the first CPU of a core met here is its lowest one in the mask.
    for (int c = 0; c < 64; c++) {
        if (!(mask >> c & 1) || (seen >> c & 1)) continue;
        char path[96];
        snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/topology/thread_siblings_list", c);
        seen |= read_cpu_list(path) | 1ull << c;
        *first |= 1ull << c;
        cores++;
    }
    return cores;
}

int plat_process_affinity(uint64_t mask) {
    cpu_set_t set;
    set_of(mask, &set);
    // Threads take their creator's mask: set it here first, then on every other thread.
    if (sched_setaffinity(0, sizeof set, &set) != 0) return 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return 0;
    int ok = 1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        if (sched_setaffinity((pid_t)atoi(e->d_name), sizeof set, &set) != 0 && errno != ESRCH) ok = 0;
    }
    closedir(d);
    return ok;
}
