// Platform layer: every call the runtime makes to the host operating system goes through here.
// Functions never log and never stop the program (plat_reexec excepted); failure is reported
// through the result: 0, NULL, -1 or a PLAT_FS_ code. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// ---------------------------------------------------------------------------------------------
// Threads, thread interruption and fibers

typedef void (*PlatThreadFn)(void* arg);

// One host thread. Heap-allocated by plat_thread_new_ex; join frees it, detach does not.
struct PlatThread {
    uint64_t h;       // pthread_t of the thread, 0 once detached or joined
    PlatThreadFn fn;
    void* arg;
    uint32_t tid;     // kernel thread id, published by the thread when it starts
    int started;      // set (atomically) once tid is valid
    int done;         // set (atomically) when fn returned
};

// Interruption record of one thread (asynchronous redirection). Opaque.
struct PlatIntr;

// A fiber. Each thread has one thread-local PlatFiber that stands for the thread once converted.
struct PlatFiber {
    void* h;          // saved context (stack pointer of the suspended fiber)
    void (*fn)(void*);
    void* arg;
    void* stack;      // mapping of a created fiber's stack, NULL for a converted thread
    size_t stack_size;
};

// Thread priorities as plat_thread_priority takes them.
enum {
    PLAT_PRIO_IDLE = -15,
    PLAT_PRIO_LOWEST = -2,
    PLAT_PRIO_BELOW_NORMAL = -1,
    PLAT_PRIO_NORMAL = 0,
    PLAT_PRIO_ABOVE_NORMAL = 1,
    PLAT_PRIO_HIGHEST = 2,
    PLAT_PRIO_TIME_CRITICAL = 15,
};

PlatThread* plat_thread_new(PlatThreadFn fn, void* arg, const char* name);
PlatThread* plat_thread_new_ex(PlatThreadFn fn, void* arg, const char* name, size_t stack);
int plat_thread_spawn(PlatThreadFn fn, void* arg, const char* name, size_t stack);
void plat_thread_join(PlatThread* t);
int plat_thread_join_ns(PlatThread* t, uint64_t ns);
int plat_thread_detach(PlatThread* t);
// The calling thread (one of plat_thread_new's) is about to return from its function, whoever
// waits for its end learning it first: the end-of-process reaping waits for it as for one whose
// function has returned.
void plat_thread_ending();
// Joins the detached threads that have ended, giving those whose entry has returned (or that
// called plat_thread_ending) a moment to finish; at exit, and in plat_exit before the process ends.
void plat_thread_reap_ended();
uint64_t plat_thread_affinity(PlatThread* t, uint64_t mask);   // t NULL: calling thread
int plat_thread_priority(int prio);
int plat_thread_set_priority(PlatThread* t, int prio);
int plat_thread_priority_get();
uint32_t plat_thread_id();
uint64_t plat_thread_cpu_ns(uint32_t tid);
// Time a thread of this process (tid 0: the calling thread) has spent ready to run but waiting
// for a CPU; 0 when the system does not count it.
uint64_t plat_thread_wait_ns(uint32_t tid);
// The same, summed over the threads of this process that are alive now.
uint64_t plat_process_wait_ns();
int plat_yield();
int plat_cpu_count();
int plat_cpu_cores(uint64_t* all, uint64_t* first);
int plat_process_affinity(uint64_t mask);

PlatIntr* plat_intr_self();
int plat_intr_stop(PlatIntr* r, uint64_t* rip, uint64_t* rsp);
int plat_intr_resume(PlatIntr* r, uint64_t to);
void plat_intr_free(PlatIntr* r);

PlatFiber* plat_fiber_self();
void plat_fiber_unself();
PlatFiber* plat_fiber_new(size_t stack, void (*fn)(void*), void* arg);
void plat_fiber_switch(PlatFiber* to);
void plat_fiber_free(PlatFiber* f);

// ---------------------------------------------------------------------------------------------
// Locks, once, events, clocks and sleep

// Reader/writer lock on a futex word; all-zero is unlocked. Not recursive.
struct PlatMutex {
    uint32_t state;   // readers count, writer bit, waiter bits (private to plat_sync)
    uint32_t wake;    // futex sequence for waiters
};

// Condition variable used with a PlatMutex held exclusively; all-zero is valid.
struct PlatCond {
    uint32_t seq;
    uint32_t waiters;
};

struct PlatRMutex {
    PlatMutex m;
    uint32_t owner;   // thread id of the holder, 0 when free
    uint32_t depth;
};

struct PlatOnce {
    uint32_t state;   // 0 not run, 1 running, 2 done (atomic)
};

struct PlatEvent {
    PlatMutex m;
    PlatCond c;
    int set;
    int manual;
};

void plat_mutex_init(PlatMutex* m);
void plat_mutex_lock(PlatMutex* m);
void plat_mutex_unlock(PlatMutex* m);
int plat_mutex_trylock(PlatMutex* m);
void plat_mutex_lock_shared(PlatMutex* m);
void plat_mutex_unlock_shared(PlatMutex* m);
int plat_mutex_trylock_shared(PlatMutex* m);
void plat_rmutex_lock(PlatRMutex* m);
void plat_rmutex_unlock(PlatRMutex* m);
void plat_cond_init(PlatCond* c);
int plat_cond_wait(PlatCond* c, PlatMutex* m);
int plat_cond_wait_ns(PlatCond* c, PlatMutex* m, uint64_t ns);
void plat_cond_signal(PlatCond* c);
void plat_cond_broadcast(PlatCond* c);
void plat_once(PlatOnce* o, void (*fn)(void*), void* arg);
void plat_event_init(PlatEvent* e, int manual, int initially_set);
void plat_event_set(PlatEvent* e);
void plat_event_reset(PlatEvent* e);
void plat_event_wait(PlatEvent* e);
int plat_event_wait_ns(PlatEvent* e, uint64_t ns);

uint64_t plat_counter();
uint64_t plat_counter_hz();
uint64_t plat_now_ns();
int plat_timer_1ms();
void plat_sleep_ms(uint32_t ms);
void plat_wait_ns(uint64_t ns);
void plat_sleep_ns(uint64_t ns);
uint64_t plat_unix_time_ns();
void plat_local_time(struct tm* out);
int plat_localtime(int64_t secs, struct tm* out);
int plat_gmtime(int64_t secs, struct tm* out);
int plat_tz_west();
uint64_t plat_process_cpu_ns();
uint64_t plat_process_uptime_ns();   // since this program started (its exec, not its fork)

// ---------------------------------------------------------------------------------------------
// Files, paths, mappings and memory

struct PlatFile;   // opaque open-file handle

struct PlatFileId {
    uint64_t volume;
    uint64_t file_id;
    uint64_t size;
    uint64_t write_time;   // ns since 1970
    uint64_t create_time;  // ns since 1970 (0 when the file system keeps none)
    uint64_t change_time;  // ns since 1970: the last change of the bytes or of the file's information
};

enum {
    PLAT_FS_MISSING = -1,
    PLAT_FS_FILE = 0,
    PLAT_FS_DIR = 1,
    PLAT_FS_LINK = 2,
};

enum {
    PLAT_FS_OK = 0,
    PLAT_FS_NOT_FOUND = 1,
    PLAT_FS_EXISTS = 2,
    PLAT_FS_NOT_EMPTY = 3,
    PLAT_FS_BUSY = 4,
    PLAT_FS_ERROR = 5,
};

enum {
    PLAT_PROT_NONE = 0,
    PLAT_PROT_READ = 1,
    PLAT_PROT_RW = 2,
    PLAT_MEM_RESERVED = -1,
    PLAT_MEM_FREE = -2,
};

int plat_file_exists(const char* path);
int plat_dir_exists(const char* path);
int plat_fs_kind(const char* path);
int64_t plat_file_size(const char* path);
void* plat_file_read(const char* path, size_t* size);   // free() the result
int plat_file_write(const char* path, const void* data, size_t n);
int plat_file_write_atomic(const char* path, const void* data, size_t n);
// Removes the temporary files ("PATH.<pid>.<tid>.tmp") that plat_file_write_atomic of path left
// behind in processes that ended before their rename, and this process's own: the caller makes sure
// that none of its threads writes path meanwhile. Returns how many it removed.
int plat_file_clean_temps(const char* path);
int plat_file_replace(const char* from, const char* to);
int plat_file_flush(const char* path);
int plat_file_delete(const char* path);
int plat_file_truncate(const char* path, uint64_t size);
int plat_file_set_readonly(const char* path, int on);
int plat_file_mkdir_p(const char* path);
int plat_file_list(const char* folder, const char* suffix, int (*cb)(const char* name, void* ctx), void* ctx);
PlatFile* plat_append_open(const char* path);
int plat_append_write(PlatFile* f, const void* data, size_t n);
int plat_file_sync(FILE* stream);

PlatFile* plat_file_open(const char* path);
PlatFile* plat_file_open_unbuffered(const char* path);
PlatFile* plat_fs_open(const char* path, int write, int* err);
PlatFile* plat_fs_create(const char* path, int* err);
void plat_file_close(PlatFile* f);
int64_t plat_file_pread(PlatFile* f, void* buf, uint32_t n, uint64_t offset);
int64_t plat_file_pwrite(PlatFile* f, const void* buf, uint32_t n, uint64_t offset);
int plat_file_set_size(PlatFile* f, uint64_t size);
int plat_file_fsync(PlatFile* f);
int plat_file_id(PlatFile* f, PlatFileId* id);
const void* plat_file_map(PlatFile* f);

int plat_fs_mkdir(const char* path);
int plat_fs_rmdir(const char* path);
int plat_fs_unlink(const char* path);
int plat_fs_rename(const char* from, const char* to, int durable);
int plat_fs_link(const char* existing, const char* path);
int plat_fs_links(const char* path);
int plat_fs_sync_dir(const char* path);
int plat_fs_list(const char* folder, int (*cb)(const char* name, int kind, uint64_t size, void* ctx), void* ctx);
int plat_full_path(const char* path, char* out, size_t cap);
int plat_temp_dir(char* out, size_t cap);
int plat_exe_path(char* out, size_t cap);
uint64_t plat_exe_base();
int plat_module_of(uint64_t addr, char* name, size_t cap, uint64_t* base);
int plat_stderr_path(char* out, size_t cap);

int plat_mem_reserve(uint64_t addr, uint64_t n, int watch);
void* plat_mem_alloc(size_t n);
int plat_mem_commit(uint64_t addr, uint64_t n);
int plat_mem_decommit(uint64_t addr, uint64_t n);
int plat_mem_protect(uint64_t addr, uint64_t n, int prot);
int plat_mem_state(uint64_t addr, uint64_t limit, uint64_t* end);
uint64_t plat_mem_written(uint64_t addr, uint64_t n, uint64_t* pages, uint64_t max, int reset);
void plat_mem_fault_hook(int (*fn)(uint64_t addr));
int plat_mem_read(uint64_t addr, void* out, size_t n);
int plat_mem_readable(uint64_t addr, size_t n);
// Faults the pages of [addr, addr + n) in for reading without reading them (the system does it);
// 1 when every page is in, 0 when the system cannot or a page is not readable.
int plat_mem_prefault(uint64_t addr, uint64_t n);
void* plat_aligned_alloc(size_t size, size_t alignment);
void plat_aligned_free(void* p);

// ---------------------------------------------------------------------------------------------
// Faults: one signal dispatcher (SEGV, BUS, ILL, FPE on an alternate stack) with ordered handlers.
// Exception codes are reported with the console-neutral numbers the logs print.

enum : uint32_t {
    PLAT_EXC_ACCESS_VIOLATION = 0xC0000005u,
    PLAT_EXC_IN_PAGE_ERROR = 0xC0000006u,
    PLAT_EXC_ILLEGAL_INSTRUCTION = 0xC000001Du,
    PLAT_EXC_INT_DIVIDE_BY_ZERO = 0xC0000094u,
    PLAT_EXC_PRIVILEGED_INSTRUCTION = 0xC0000096u,
    PLAT_EXC_STACK_OVERFLOW = 0xC00000FDu,
};

// One fault as the handlers see it; valid during the call. Handlers run in signal context and
// may only do async-signal-safe work.
struct PlatFault {
    const char* what;   // exception name, NULL for codes outside the list above
    uint32_t code;      // PLAT_EXC_ code, 0 for others
    int sig;            // the signal number
    uint64_t rip;       // faulting host instruction
    uint64_t rsp;
    int access;         // 0 read, 1 write, 8 execute; -1 when the fault has no data address
    uint64_t addr;      // data address of an access fault, else 0
    void* uctx;         // the ucontext_t of the fault (registers may be rewritten)
};

enum { PLAT_FAULT_CONTINUE_SEARCH = 0, PLAT_FAULT_CONTINUE_EXECUTION = 1 };

// Adds a handler at the front (first != 0) or the back of the chain; returns 1 on success.
int plat_fault_handler_add(int (*fn)(PlatFault* f), int first);
// Installs the alternate signal stack for the calling thread (threads of plat_thread_new have one).
int plat_fault_thread_init();

// ---------------------------------------------------------------------------------------------
// Crash hook, processes, child pipes, system queries and load counters

struct PlatCrash {
    const char* what;
    uint32_t code;
    uint64_t rip;
    uint64_t offset;   // rip minus the executable's load address
    int access;        // 0 read, 1 write, 8 execute; -1 otherwise
    uint64_t addr;
};

struct PlatChild {
    int pid;
    int in;    // write end of the child's standard input
    int out;   // read end of the child's standard output
};

struct PlatLoad;   // opaque load-counter state

void plat_crash_hook(void (*fn)(PlatCrash* c));
[[noreturn]] void plat_reexec();
[[noreturn]] void plat_exit(int code);
// SIGINT and SIGTERM: the first calls on_stop(signal) on a thread of its own; a second one ends
// the process at once by its default action. The calling thread, and the threads it starts from
// then on, block both and leave them to that thread. Once per process; 1 when installed.
int plat_stop_signals(void (*on_stop)(int sig));
int plat_run_self(const char* name, const char* value, char* out, size_t cap, uint32_t timeout_ms);
PlatChild* plat_child_start(const char* exe, const char* arg, uint32_t* err);
int plat_child_write(PlatChild* c, const void* data, size_t n);
int plat_child_read(PlatChild* c, void* buf, size_t cap);
// Waits at most ns nanoseconds for the child's output: 1 when a read will not block (data, or
// the pipe ended), 0 on time-out, -1 on error.
int plat_child_readable(PlatChild* c, uint64_t ns);
void plat_child_stop(PlatChild* c);
int plat_setenv(const char* name, const char* value);
size_t plat_getenv(const char* name, char* out, size_t cap);
uint32_t plat_process_id();
void* plat_lib_open(const char* name);
void* plat_lib_sym(void* lib, const char* name);
int plat_open_folder(const char* path);
void plat_fatal_notice(const char* text);
int plat_random(void* out, size_t n);
// A system font for a language ("ja", "ko", "zh-Hans", "zh-Hant"), or "ui" for a Latin and Cyrillic
// one for the menu; 1 with its path.
int plat_font_path(const char* lang, char* out, size_t cap);
int plat_clipboard_set(const char* text);
int plat_os_version(char* out, size_t cap);
const char* plat_ui_language();
const char* plat_user_locale();
float plat_mem_info(float* used_mib, float* total_mib, float* process_mib);
uint64_t plat_process_memory(uint64_t* resident, uint64_t* priv);
PlatLoad* plat_load_open(const void* adapter_luid);
void plat_load_close(PlatLoad* l);
void plat_cpu_load(PlatLoad* l, float* total_pct, float* process_pct, float* temp_c);
void plat_gpu_load(PlatLoad* l, float* load_pct, float* dedicated_mib);
