// The game's door to the console's system software: exactly the calls the game makes, each carried
// to the runtime's services (supervisor calls, the nn:: overrides) with the calling guest thread's
// Cpu record, the way translated code reaches them. Results are the console's 32-bit codes
// (0 = success) unless noted.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/core/cpu.h"

// ---------------------------------------------------------------------------------------------
// C library

void* plt_memset(void* dst, int value, size_t n);
void* plt_memcpy(void* dst, const void* src, size_t n);
size_t plt_strlen(const char* s);
int plt_strcmp(const char* a, const char* b);
// The first n characters compared (0 when equal).
int plt_strncmp_b(const char* a, const char* b, size_t n);
void* plt_memmove(void* dst, const void* src, size_t n);
// The absolute value (the most negative value stays itself, as the C library's would wrap).
inline int32_t plt_abs(int32_t v) { return v < 0 ? (int32_t)(0u - (uint32_t)v) : v; }
int plt_memcmp(const void* a, const void* b, size_t n);
char* plt_strcpy(char* dst, const char* src);
int plt_snprintf(char* out, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int plt_vsnprintf(char* out, size_t size, const char* fmt, va_list ap);
// The guest C library's errno of the calling thread (not the host's).
int* plt_errno_location();
int64_t plt_time(int64_t* out);
// The C library's pseudo-random generator and its seeding.
void plt_srand(uint32_t seed);
int plt_rand();
// Object new and delete: memory from the allocator callbacks handed over with
// plt_set_allocator_callbacks; before that they stop the program.
void* plt_operator_new(uint64_t size);
void plt_operator_delete(void* p);
void plt_operator_delete_array(void* p);
// The platform's abort and assertion report: the message as a fatal log line, then the end.
[[noreturn]] void plt_fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The end of the program for a failed result the game does not handle.
[[noreturn]] void plt_abort_on_result(uint32_t result);
// One line of the platform's diagnostic output (the runtime's log).
void plt_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Counts one draw the game dropped in the run's graphics figures.
void plt_note_dropped_draw();
// A run setting's value (QUIL_<KEY> in the environment or the settings file), null when unset.
const char* plt_setting(const char* key);

// ---------------------------------------------------------------------------------------------
// Memory

// Seven figures; the first two are the program's memory total and the part already in use.
struct PltMemoryInfo {
    uint64_t total;
    uint64_t used;
    uint64_t heap_size;        // the memory heap as set
    uint64_t heap_allocated;   // bytes of it handed out as blocks
    uint64_t program;
    uint64_t stacks;
    uint64_t threads;
};
static_assert(sizeof(PltMemoryInfo) == 56);

void plt_query_memory_info(PltMemoryInfo* out);
// size: a multiple of 2 MiB. Refused while blocks reach beyond the new size.
uint32_t plt_set_memory_heap_size(uint64_t size);
// A block of size bytes (rounded up to 4 KiB) from the memory heap; blocks are never returned.
uint32_t plt_alloc_memory_block(uint64_t* addr, uint64_t size);

typedef void* (*PltAllocFn)(uint64_t size, uint64_t alignment);
typedef void (*PltFreeFn)(void* p);
// The pair the platform uses for memory of its own from then on, from any thread.
void plt_set_allocator_callbacks(PltAllocFn alloc, PltFreeFn free);
// Guest entries of the pair (x0 size, x1 alignment; x0 pointer), as the platform calls them.
void plt_allocator_alloc_entry(Cpu* c);
void plt_allocator_free_entry(Cpu* c);

// ---------------------------------------------------------------------------------------------
// Files (nn::fs)

enum : int { PLT_FS_READ = 1, PLT_FS_WRITE = 2, PLT_FS_APPEND = 4 };

uint32_t plt_fs_open_file(uint64_t* handle, const char* path, int mode);
uint32_t plt_fs_get_file_size(int64_t* size, uint64_t handle);
uint32_t plt_fs_read_file(uint64_t* read, uint64_t handle, int64_t offset, void* buffer, uint64_t size);
void plt_fs_close_file(uint64_t handle);
// option bit 0: flush after the write.
uint32_t plt_fs_write_file(uint64_t handle, int64_t offset, const void* buffer, uint64_t size, uint32_t option);
uint32_t plt_fs_set_file_size(uint64_t handle, int64_t size);
uint32_t plt_fs_create_file(const char* path, int64_t size);
uint32_t plt_fs_delete_file(const char* path);
uint32_t plt_fs_query_mount_rom_cache_size(uint64_t* size);
uint32_t plt_fs_mount_rom(const char* name, void* cache, uint64_t cache_size);
void plt_fs_unmount(const char* name);
// Save data of a user: made when missing, mounted under a name, committed, and the entry type of
// a path (kPltEntryFile for a file). Commit returns once the commit has ended: 0 when what was
// written under the mount is permanent, else the failure (the changes wait for the next commit).
struct PltUserId;
enum : int { kPltEntryDirectory = 0, kPltEntryFile = 1 };
uint32_t plt_fs_ensure_save_data(const PltUserId* user);
uint32_t plt_fs_mount_save_data(const char* name, const PltUserId* user);
uint32_t plt_fs_commit_save_data(const char* name);
uint32_t plt_fs_get_entry_type(int* type, const char* path);
// The platform's guard around a save write; nothing to guard on this platform.
void plt_save_guard_begin();
void plt_save_guard_end();
// The allocator pair of the platform's file-system library.
void plt_set_allocator(void* (*alloc)(uint64_t size), void (*free)(void* p, uint64_t size));

// ---------------------------------------------------------------------------------------------
// Dynamic modules. This platform loads none: registration and loading answer kPltNoModules.

constexpr uint32_t kPltNoModules = 0x4a0d;   // module loading is not available

struct PltModule {
    uint64_t reserved;
    uint32_t state;   // 1 once loaded
    uint32_t unused;
    uint8_t rest[64];
};
struct PltModuleRegistration {
    uint8_t bytes[32];
};

uint32_t plt_module_register(PltModuleRegistration* r, const void* data);
void plt_module_unregister(PltModuleRegistration* r);
uint32_t plt_module_buffer_size(uint64_t* size, const void* image);
uint32_t plt_module_load(PltModule* m, const void* image, void* buffer, uint64_t size, uint32_t flag);
uint32_t plt_module_lookup(uint64_t* address, const PltModule* m, const char* name);

// ---------------------------------------------------------------------------------------------
// Operation environment, clock and user accounts

// Notifications of the operation mode; pop takes the oldest queued message.
void plt_notify_enable(bool on);
void plt_notify_action_a();   // reads the operation mode again
void plt_notify_action_b();   // reads the focus state again
bool plt_notify_pop(uint32_t* message);
// Start-up of the applet, performance and clock services.
void plt_system_init_a();
void plt_system_init_b();
void plt_system_init_c();

// Seconds since 1970 by the user's clock, and its calendar form (year, month, day, hour,
// minute, second); the additional record (24 bytes) may be null.
struct PltCalendar {
    int16_t year;
    int8_t month, day, hour, minute, second, pad;
};
static_assert(sizeof(PltCalendar) == 8);
uint32_t plt_clock_now(int64_t* posix);
uint32_t plt_clock_to_calendar(PltCalendar* out, void* info, const int64_t* posix);

struct PltUserHandle {
    uint8_t bytes[24];
};
struct PltUserId {
    uint64_t lo, hi;
};
struct PltNickname {
    char text[33];
};
void plt_user_service_init();
void plt_user_service_init_b();
bool plt_user_try_open_preselected(PltUserHandle* out);
uint32_t plt_user_get_id(PltUserId* out, const PltUserHandle* user);
// The user selector: with one user on this platform it answers that user at once.
uint32_t plt_user_show_selector(PltUserId* out, const void* settings);
uint32_t plt_user_open(PltUserHandle* out, const PltUserId* id);
uint32_t plt_user_get_nickname(PltNickname* out, const PltUserId* id);

// ---------------------------------------------------------------------------------------------
// Two blocking platform requests with their argument records. This platform has nothing to
// show for them: a run ends once it has been traced.

constexpr size_t kPltRequestABytes = 8196, kPltRequestBBytes = 4112, kPltRequestBuffer = 8192;
void plt_service_object_init(void* record_a);
void plt_service_object_init_b(void* record_b);
void plt_request_a_prepare(void* buffer);
void plt_request_b_prepare(void* buffer);
void plt_request_a_run(void* record_a, const void* buffer);
void plt_request_b_run(void* record_b, const void* buffer);

// ---------------------------------------------------------------------------------------------
// The text-entry dialog: an argument record of kPltTextEntryArgBytes, a work buffer and a result
// buffer {address, size} that receives the entered text as UTF-8.

constexpr size_t kPltTextEntryArgBytes = 1248;
constexpr uint32_t kPltTextEntryCancelled = 671;
struct PltTextEntryResult {
    uint64_t address, size;
};
void plt_text_entry_arg_init(void* record, uint32_t preset);
// The guide text above the field, and the text the field starts with (in the work buffer).
void plt_text_entry_set_second_text(void* record, const char* text);
void plt_text_entry_set_first_text(void* record, const char* text);
uint64_t plt_text_entry_work_size(uint32_t flags);
uint64_t plt_text_entry_result_size();
// Blocks until the dialog closes: 0 entered, kPltTextEntryCancelled in the low 22 bits cancelled.
uint32_t plt_text_entry_show(const PltTextEntryResult* result, const void* record);

// ---------------------------------------------------------------------------------------------
// Thread-local slots

// False when every slot is taken.
bool plt_tls_alloc(uint32_t* slot);
void plt_tls_free(uint32_t slot);
void* plt_tls_get(uint32_t slot);
void plt_tls_set(uint32_t slot, void* value);

// ---------------------------------------------------------------------------------------------
// Controllers, vibration and the touch screen

// A controller's state as the readers fill it: sticks -32768..32767, y positive upwards.
struct PltNpadState {
    int64_t sampling;
    uint64_t buttons;
    int32_t lx, ly, rx, ry;
    uint32_t attributes;
    uint32_t pad;
};
static_assert(sizeof(PltNpadState) == 40);
struct PltVibrationValue {
    float amp_low, freq_low, amp_high, freq_high;
};
constexpr uint64_t kPltTouchStateBytes = 656;   // sampling, count at 8, 16 entries of 40 from 16
constexpr uint64_t kPltConnectArgBytes = 64;    // the connection screen's parameter record

// Style sets are bit sets: 1 full controller, 2 handheld, 4 dual, 8 left-only, 16 right-only.
void plt_hid_initialize_npad();
void plt_hid_set_supported_npad_style_set(uint32_t styles);
void plt_hid_set_supported_npad_id_type(const uint32_t* ids, uint64_t count);
uint32_t plt_hid_get_npad_style_set(const uint32_t* id);
void plt_hid_get_npad_state_fullkey(PltNpadState* out, const uint32_t* id);
void plt_hid_get_npad_state_joydual(PltNpadState* out, const uint32_t* id);
void plt_hid_get_npad_state_handheld(PltNpadState* out, const uint32_t* id);
void plt_hid_get_npad_state_joyright(PltNpadState* out, const uint32_t* id);
void plt_hid_get_npad_state_joyleft(PltNpadState* out, const uint32_t* id);
// The number of handles written to out (at most max).
int32_t plt_hid_get_vibration_device_handles(uint32_t* out, int32_t max, const uint32_t* id, uint32_t styles);
void plt_hid_initialize_vibration_device(const uint32_t* handle);
void plt_hid_send_vibration_value(const uint32_t* handle, const PltVibrationValue* value);
void plt_hid_initialize_touch_screen();
void plt_hid_get_touch_screen_state(void* out);   // kPltTouchStateBytes
void plt_hid_set_pad_mode(int32_t mode);
void plt_hid_connect_arg_init(void* record);   // kPltConnectArgBytes of defaults
uint32_t plt_hid_show_connect_screen(const void* record);

// Tests: a stand-in that answers every controller call above in place of the platform (null:
// the platform again).
struct PltHidDouble {
    void (*initialize_npad)();
    void (*set_supported_styles)(uint32_t styles);
    void (*set_supported_ids)(const uint32_t* ids, uint64_t count);
    uint32_t (*style_set)(uint32_t id);
    void (*state)(uint32_t style, PltNpadState* out, uint32_t id);   // style: the reader's one bit
    int32_t (*vibration_handles)(uint32_t* out, int32_t max, uint32_t id, uint32_t styles);
    void (*initialize_vibration)(uint32_t handle);
    void (*send_vibration)(uint32_t handle, const PltVibrationValue* value);
    void (*initialize_touch)();
    void (*touch_state)(void* out);
    void (*set_pad_mode)(int32_t mode);
    uint32_t (*show_connect_screen)(const void* record);
};
void plt_hid_test_install(const PltHidDouble* stand_in);

// ---------------------------------------------------------------------------------------------
// Time and threads

// The system tick (19.2 MHz) and its conversion to nanoseconds and back.
constexpr uint64_t kPltTickFrequency = 19200000;
uint64_t plt_get_system_tick();
int64_t plt_tick_to_nanoseconds(uint64_t tick);
uint64_t plt_time_to_ticks(int64_t ns);
// On a guest thread these are the kernel's sleep and yield; a host thread sleeps and yields
// through the host platform.
void plt_sleep_thread(int64_t ns);
void plt_yield_thread();
// hook(arg) runs when the calling thread ends, in reverse order of registration.
void plt_thread_atexit(void (*hook)(void*), void* arg, void* dso);
// Runs the calling thread's exit hooks now (the thread's own exit path calls it).
void plt_thread_exit_hooks_run();

// ---------------------------------------------------------------------------------------------
// Threads (guest threads of the kernel)

// The platform's thread object; the game treats it as 448 opaque bytes.
struct PltThread {
    uint32_t handle;   // kernel handle, 0 while there is no thread
    uint32_t state;    // kPltThread*
    void (*entry)(void*);
    void* arg;
    uint64_t stack, stack_size;
    int32_t priority;
    uint32_t cancel;   // set when the object is destroyed before the thread ran: it ends at once
    const char* name_ptr;
    char name[32];
    uint8_t reserved[360];
};
static_assert(sizeof(PltThread) == 448);

enum : uint32_t { kPltThreadNone = 0, kPltThreadCreated = 1, kPltThreadStarted = 2 };

// The cores a thread of this program may run on.
uint64_t plt_thread_available_core_mask();
// A thread that runs entry(arg) on the stack [stack, stack + stack_size) once started; priority
// 0 (highest) to 31. The thread ends when entry returns, after the hooks it registered with
// plt_thread_atexit.
uint32_t plt_thread_create(PltThread* t, void (*entry)(void*), void* arg, void* stack, uint64_t stack_size,
                           int32_t priority);
// ideal_core -1: no preferred core.
uint32_t plt_thread_set_core_mask(PltThread* t, int32_t ideal_core, uint64_t mask);
void plt_thread_set_name(PltThread* t, const char* name);
uint32_t plt_thread_set_priority(PltThread* t, int32_t priority);
void plt_thread_start(PltThread* t);
// Returns once the thread has ended (at once for an object without a thread).
void plt_thread_wait(PltThread* t);
// Waits for a started thread to end, ends a never-started one without running it, and frees
// the kernel's thread.
void plt_thread_destroy(PltThread* t);
// A stored callable without a target was called: the end of the program.
[[noreturn]] void plt_throw_bad_function_call();

// ---------------------------------------------------------------------------------------------
// Events, system events and mutexes. Waits give the virtual core away. Event and mutex waits on
// a host thread that is no guest thread poll; system-event waits need a guest thread.

// A light event between the game's own threads: a word the kernel's address arbiter waits on.
struct PltEvent {
    uint32_t signaled;
    uint32_t clear_mode;   // 0 manual, 1 automatic (a wait consumes the signal)
    uint32_t waiters;
};
static_assert(sizeof(PltEvent) == 12);

void plt_event_init(PltEvent* e, bool signaled, uint32_t clear_mode);
void plt_event_finalize(PltEvent* e);
void plt_event_signal(PltEvent* e);
void plt_event_clear(PltEvent* e);
void plt_event_wait(PltEvent* e);
bool plt_event_try_wait(PltEvent* e);
// True when the event was signalled within ns nanoseconds.
bool plt_timed_wait(PltEvent* e, int64_t ns);

// A kernel event that host code can signal (the kernel binds it through the two entries below).
struct PltSystemEvent {
    uint32_t readable;
    uint32_t writable;
    uint32_t clear_mode;
    uint32_t live;
};
static_assert(sizeof(PltSystemEvent) == 16);

uint32_t plt_system_event_create(PltSystemEvent* e, uint32_t clear_mode);
void plt_system_event_destroy(PltSystemEvent* e);
void plt_system_event_signal(PltSystemEvent* e);
void plt_system_event_clear(PltSystemEvent* e);
void plt_system_event_wait(PltSystemEvent* e);
bool plt_system_event_try_wait(PltSystemEvent* e);
// Guest entries the kernel calls to bind an event: (x0 event, x1 clear mode, x2 interprocess)
// -> x0 result, and (x0 event) -> x0 its writable handle.
void plt_system_event_create_entry(Cpu* c);
void plt_system_event_writable_entry(Cpu* c);

struct PltMutex {
    uint32_t word;        // 0 free, 1 taken, 2 taken with waiters
    uint32_t recursive;
    uint32_t owner;       // host thread id of the holder
    uint32_t depth;
    uint32_t lock_level;
    uint32_t live;
    uint64_t reserved;
};
static_assert(sizeof(PltMutex) == 32);

void plt_mutex_init(PltMutex* m, bool recursive, uint32_t lock_level);
void plt_mutex_finalize(PltMutex* m);
void plt_mutex_lock(PltMutex* m);
bool plt_mutex_try_lock(PltMutex* m);
void plt_mutex_unlock(PltMutex* m);

// A counting semaphore between the game's own threads, a word like the light event.
struct PltSemaphore {
    int32_t count;
    int32_t max;
    uint32_t waiters;
    uint32_t live;
};
static_assert(sizeof(PltSemaphore) == 16);

void plt_semaphore_init(PltSemaphore* s, int32_t initial, int32_t max);
void plt_semaphore_acquire(PltSemaphore* s);
bool plt_semaphore_try_acquire(PltSemaphore* s);
// A release beyond the maximum count stops the program.
void plt_semaphore_release(PltSemaphore* s);
void plt_sync_member_finalize(PltSemaphore* s);

// A condition variable over a PltMutex: waiters sleep on a sequence word that a notify moves.
struct PltCondVar {
    uint32_t seq;
    uint32_t waiters;
};
void plt_condvar_init(PltCondVar* c);
// Unlocks m (held once by the caller), sleeps until a notify (or wakes early: callers test their
// condition again) and locks m again.
void plt_condvar_wait(PltCondVar* c, PltMutex* m);
void plt_condvar_notify_all(PltCondVar* c);
// Stops the program when a thread still waits.
void plt_condvar_finalize(PltCondVar* c);

// ---------------------------------------------------------------------------------------------
// Inside the layer

// One supervisor call on the calling thread's register record: x0..x7 from regs, x0..x7 back
// into it; the record's own registers and sp are as before afterwards.
void plt_svc(const char* call, uint32_t number, uint64_t regs[8]);

// ---------------------------------------------------------------------------------------------
// Tests

// The register record plt_ calls use on the calling host thread, which is no guest thread; its
// sp must point into guest memory. Null unbinds.
void plt_test_bind_cpu(Cpu* cpu);
// A recorder that receives every traced call of the layer with a detail text (a name, a path, the
// byte count of a file read or write), on the calling thread; null stops the recording. Traced:
// thread starts, semaphore creation, the file-system mount, write and read calls and the calls of
// the system services above. For the clock, the user selector, file writes and file reads, and
// the save-data ensure, mount and commit, a non-zero answer of the recorder is the call's failed
// result, and the runtime is not reached.
typedef uint32_t (*PltTraceFn)(const char* call, const char* detail, void* context);
void plt_test_trace(PltTraceFn fn, void* context);
// Inside the layer: one traced call; the recorder's answer (0 without a recorder).
uint32_t plt_trace(const char* call, const char* detail);

// ---------------------------------------------------------------------------------------------
// Graphics: the graphics driver's set-up, the display service and NVN

// Scratch memory on the calling guest thread's stack, as a translated function's frame holds its
// locals (builders and small NVN objects): zeroed, 16-aligned, given back when the frame ends.
// Frames nest; calls made meanwhile use the stack below them.
class PltFrame {
  public:
    PltFrame();
    ~PltFrame();
    PltFrame(const PltFrame&) = delete;
    PltFrame& operator=(const PltFrame&) = delete;
    void* alloc(size_t n);
    template <class T>
    T* make() {
        return (T*)alloc(sizeof(T));
    }

  private:
    Cpu* c_;
    uint64_t sp_;
};

typedef void* (*PltGfxAllocFn)(uint64_t size, uint64_t alignment, void* user);
typedef void (*PltGfxFreeFn)(void* p, void* user);
typedef void* (*PltGfxReallocFn)(void* p, uint64_t size, void* user);
// nv::SetGraphicsAllocator: the three routines the graphics driver allocates its own memory with,
// called from any thread with user as their last argument.
void plt_nv_set_graphics_allocator(PltGfxAllocFn alloc, PltGfxFreeFn free, PltGfxReallocFn realloc, void* user);
// nv::InitializeGraphics: the driver's work memory.
void plt_nv_initialize_graphics(void* memory, uint64_t size);

// The display service (nn::vi); results are its codes (0xF601 before the service is set up or
// for a handle that is not the open one).
void plt_vi_initialize();
uint32_t plt_vi_open_default_display(uint64_t* display);
uint32_t plt_vi_create_layer(uint64_t* layer, uint64_t display);
uint32_t plt_vi_get_native_window(uint64_t* window, uint64_t layer);
// Binds the event to the display's vsync.
uint32_t plt_vi_get_display_vsync_event(PltSystemEvent* event, uint64_t display);

// The C++ library's shared-ownership control block: its class, then the count of owners and the
// count of weak references, each stored as the count minus one (-1: none left).
struct PltSharedCount;
struct PltSharedCountOps {
    void (*dtor)(PltSharedCount* self);
    void (*destroy)(PltSharedCount* self);
    void (*zero_shared)(PltSharedCount* self);   // the last owner went: the object goes
    void (*zero_weak)(PltSharedCount* self);     // the last weak reference went: the block goes
};
struct PltSharedCount {
    const PltSharedCountOps* ops;
    int64_t owners;
    int64_t weak;
};
// Drops one weak reference; the last one gives the block up through its zero_weak.
void plt_shared_release_weak(PltSharedCount* control);

// The display's default resolution (nn::oe), and the event it signals when that changes, bound
// into event.
void plt_display_resolution_get(int32_t* width, int32_t* height);
void plt_display_resolution_change_event_get(PltSystemEvent* event);

// nvnBootstrapLoader, called from the game's call site in main: the procedure's guest address, or
// 0 for a name the NVN layer does not know.
uint64_t plt_nvn_bootstrap_loader(const char* name);
// Calls the guest procedure at address with integers and pointers in x0.. and floats in v0..
// (at most eight of each); the result is x0.
uint64_t plt_proc_call(uint64_t address, const uint64_t* x, int nx, const float* f, int nf);

// Gives a memory block that plt_alloc_memory_block handed out back to the memory heap, which
// hands it out again.
void plt_pool_storage_release(uint64_t size, uint64_t address);

// ---------------------------------------------------------------------------------------------
// Audio renderer: the renderer is opened, started and updated through the sdk's client (audren:u);
// the configuration (memory pools, mixes, the device sink, voices, effects) is kept in the
// configuration's work buffer and sent whole with each update. Nothing here takes a lock: the
// caller serialises every call that names one configuration or one of its objects, updates
// included. Objects are 8-byte handles whose word is 0 while they do not exist.

// The renderer's parameter record.
struct PltAudioParams {
    int32_t sample_rate;
    int32_t sample_count;        // samples per update
    int32_t mix_buffer_count;
    int32_t submix_count;
    int32_t voice_count;
    int32_t sink_count;
    int32_t effect_count;
    int32_t performance_frames;
    uint8_t flags[4];
    int32_t splitter_count;
    int32_t splitter_destinations;
    int32_t external_context;
    int32_t reserved48;
    uint32_t revision;
};
static_assert(sizeof(PltAudioParams) == 56);

struct PltAudioRenderer {
    uint64_t words[2];
};

struct PltAudioScene;   // inside the configuration's work buffer
struct PltAudioConfig {
    uint8_t client[40];   // the sdk's record of the update exchange
    PltAudioScene* scene;
};

struct PltAudioPool {
    uint64_t state;
};
struct PltAudioMix {
    uint64_t state;
};
struct PltAudioSink {
    uint64_t state;
};
struct PltAudioVoice {
    uint64_t state;
};
struct PltAudioEffect {
    uint64_t state;
};

// A wave buffer as a voice queues it: samples [start, end) of the data, for ADPCM with a 6-byte
// decoder context {predictor and scale, two history samples}.
struct PltWaveBuffer {
    uint64_t address;
    uint64_t size;
    int32_t start;
    int32_t end;
    uint8_t loop;
    uint8_t end_of_stream;
    uint8_t pad26[6];
    uint64_t context_address;
    uint64_t context_size;
};
static_assert(sizeof(PltWaveBuffer) == 48);

// Sample formats and play states.
enum : int32_t { kPltAudioPcm16 = 2, kPltAudioAdpcm = 6 };
enum : uint32_t { kPltVoicePlay = 0, kPltVoiceStop = 1, kPltVoicePause = 2 };
// Memory pool states.
enum : uint32_t { kPltPoolNew = 0, kPltPoolAttached = 1, kPltPoolDetaching = 2, kPltPoolDetached = 3 };

// The defaults: 48000 Hz, 240 samples per update, one mix buffer, one voice, one sink.
void plt_audio_param_init(PltAudioParams* p);
uint64_t plt_audio_work_buffer_size(const PltAudioParams* p);
// buffer: 4 KiB-aligned, size from plt_audio_work_buffer_size; the event is signalled after
// every update the renderer has consumed.
uint32_t plt_audio_renderer_open(PltAudioRenderer* r, PltSystemEvent* event, const PltAudioParams* p, void* buffer,
                                 uint64_t size);
uint64_t plt_audio_config_buffer_size(const PltAudioParams* p);
void plt_audio_config_init(PltAudioConfig* c, const PltAudioParams* p, void* buffer, uint64_t size);
uint32_t plt_audio_renderer_start(PltAudioRenderer r);
// Sends the configuration and takes in what the renderer answers (pool states, played samples,
// wave buffers given back, effect states).
uint32_t plt_audio_renderer_request_update(PltAudioRenderer r, PltAudioConfig* c);

// Memory the renderer reads must lie in a pool it has attached.
bool plt_audio_pool_add(PltAudioConfig* c, PltAudioPool* pool, void* address, uint64_t size);
void plt_audio_pool_request_attach(PltAudioPool* pool);
void plt_audio_pool_request_detach(PltAudioPool* pool);
// True from the attachment until the renderer has detached it.
bool plt_audio_pool_is_attached(const PltAudioPool* pool);
uint32_t plt_audio_pool_get_state(const PltAudioPool* pool);
void plt_audio_pool_remove(PltAudioConfig* c, PltAudioPool* pool);
// Copies into the pool's memory; a range outside the pool stops the program.
void plt_audio_pool_write(PltAudioPool* pool, void* dst, const void* src, uint64_t size);

// Mixes: the final mix feeds the device sink; a sub-mix feeds the final mix or another sub-mix.
// A mix is refused when the renderer's mix buffers or sub-mixes are used up.
bool plt_audio_final_mix_add(PltAudioConfig* c, PltAudioMix* mix, int32_t buffers);
bool plt_audio_device_sink_add(PltAudioConfig* c, PltAudioSink* sink, PltAudioMix* final_mix, const uint8_t* inputs,
                               int32_t count, const char* device);
bool plt_audio_submix_add(PltAudioConfig* c, PltAudioMix* mix, int32_t sample_rate, int32_t buffers);
void plt_audio_submix_set_destination(PltAudioConfig* c, PltAudioMix* mix, PltAudioMix* destination);
// The gain from the sub-mix's buffer src into its destination's buffer dst.
void plt_audio_submix_set_mix_volume(PltAudioMix* mix, PltAudioMix* destination, float gain, int32_t src, int32_t dst);
void plt_audio_submix_set_volume(PltAudioMix* mix, float gain);
void plt_audio_submix_remove(PltAudioConfig* c, PltAudioMix* mix);

// Voices: one voice plays channels of one sample format; each queues at most four wave buffers.
bool plt_audio_voice_acquire(PltAudioConfig* c, PltAudioVoice* v, int32_t sample_rate, int32_t channels,
                             int32_t format, int32_t priority, const void* param, uint64_t param_size);
void plt_audio_voice_release(PltAudioConfig* c, PltAudioVoice* v);
bool plt_audio_voice_is_valid(const PltAudioVoice* v);
void plt_audio_voice_set_destination(PltAudioConfig* c, PltAudioVoice* v, PltAudioMix* destination);
void plt_audio_voice_set_mix_volume(PltAudioVoice* v, PltAudioMix* destination, float gain, int32_t channel,
                                    int32_t buffer);
void plt_audio_set_voice_play_state(PltAudioVoice* v, uint32_t state);
uint32_t plt_audio_voice_get_play_state(const PltAudioVoice* v);
void plt_audio_voice_set_pitch(PltAudioVoice* v, float ratio);
// False when four buffers are queued. The record is read until the voice gives it back.
bool plt_audio_voice_append_wave_buffer(PltAudioVoice* v, const PltWaveBuffer* b);
// The oldest buffer the renderer has given back and nobody has taken yet, or null.
const PltWaveBuffer* plt_audio_voice_get_released_wave_buffer(PltAudioVoice* v);
// Buffers queued and not yet given back.
int32_t plt_audio_voice_wave_buffer_count(const PltAudioVoice* v);
uint64_t plt_audio_voice_played_samples(const PltAudioVoice* v);
// The 128-byte information block of one ADPCM channel from its 96-byte header: the coefficients
// (bytes 0..31, the voice's parameter block), the decoder context at the loop start (64..69), the
// sample count (72), the loop start (84) and the end of the loop (88). False, with a block that
// plays nothing, when the header does not describe a playable channel of data_size bytes.
bool plt_audio_parse_channel_header(void* info, const void* header, uint64_t size, uint64_t data_size);

// Effects on a mix: the I3DL2 reverb, the delay, and the auxiliary send and return through two
// rings of 32-bit samples the caller reads and writes.
uint64_t plt_audio_reverb_buffer_size(int32_t sample_rate, int32_t channels);
bool plt_audio_reverb_add(PltAudioConfig* c, PltAudioEffect* e, void* buffer, uint64_t size, PltAudioMix* mix,
                          int32_t channels);
// The I3DL2 set: room level, room high-frequency level, decay time, decay high-frequency ratio,
// reflections level, reflections delay, reverb level, reverb delay, diffusion, density,
// high-frequency reference, dry level.
void plt_audio_reverb_set_params(PltAudioEffect* e, const float params[12]);
uint64_t plt_audio_delay_buffer_size(int64_t max_ns, int32_t sample_rate, int32_t channels);
bool plt_audio_delay_add(PltAudioConfig* c, PltAudioEffect* e, void* buffer, uint64_t size, PltAudioMix* mix,
                         int64_t max_ns, int32_t channels);
void plt_audio_delay_set_time(PltAudioEffect* e, int64_t ns);
int64_t plt_audio_delay_get_time(const PltAudioEffect* e);
// The delay's levels: p0 the dry level, p1 the delayed level, p2 the feedback, p4 the input level.
void plt_audio_delay_set_p0(PltAudioEffect* e, float v);
void plt_audio_delay_set_p1(PltAudioEffect* e, float v);
void plt_audio_delay_set_p2(PltAudioEffect* e, float v);
void plt_audio_delay_set_p4(PltAudioEffect* e, float v);
// Bytes of one ring of frames updates of channels.
uint64_t plt_audio_aux_buffer_size(const PltAudioParams* p, int32_t frames, int32_t channels);
bool plt_audio_aux_add(PltAudioConfig* c, PltAudioEffect* e, PltAudioMix* mix, void* send, void* ret, uint64_t size);
// Samples the renderer has sent and the caller not read; read and write move them.
int32_t plt_audio_aux_available(PltAudioEffect* e);
int32_t plt_audio_aux_read(PltAudioEffect* e, int32_t* out, int32_t count);
int32_t plt_audio_aux_write(PltAudioEffect* e, const int32_t* in, int32_t count);
// Which buffers of its mix an effect reads and writes (count at most 6 for reverb and delay).
void plt_audio_effect_set_io(PltAudioEffect* e, const uint8_t* inputs, const uint8_t* outputs, int32_t count);
void plt_audio_effect_set_enabled(PltAudioEffect* e, bool on);
// True once the renderer has seen the effect switched off.
bool plt_audio_effect_is_removable(const PltAudioEffect* e);
void plt_audio_effect_remove(PltAudioConfig* c, PltAudioEffect* e, PltAudioMix* mix);

// The hardware Opus decoder: a 48-byte object with its table of operations. Blocks are an 8-byte
// header (big-endian payload size and final range) and the packet.
struct PltAudioDecoder;
struct PltAudioDecoderOps {
    void (*dtor)(PltAudioDecoder* d);
    void (*destroy)(PltAudioDecoder* d);   // dtor, then plt_operator_delete
    uint64_t (*work_size)(PltAudioDecoder* d, int32_t sample_rate, int32_t channels);
    void* unused3;
    uint32_t (*initialize)(PltAudioDecoder* d, int32_t sample_rate, int32_t channels, void* work, uint64_t size);
    uint32_t (*reset)(PltAudioDecoder* d);
    void* unused6[3];
    // Decodes one block of in: the bytes it used and the frames it wrote into out.
    uint32_t (*decode)(PltAudioDecoder* d, uint64_t* consumed, uint32_t* frames, void* out, uint64_t capacity,
                       const void* in, uint64_t size);
};
struct PltAudioDecoder {
    const PltAudioDecoderOps* ops;
    uint64_t key;   // the decoder's identity with the codec service
    uint8_t initialized;
    uint8_t rest[31];
};
static_assert(sizeof(PltAudioDecoder) == 48);
// d: 48 bytes of guest memory (operator new).
void plt_audio_decoder_construct(PltAudioDecoder* d);

// ---------------------------------------------------------------------------------------------
// Events, multi-waits and message queues of the operating system's library, between the game's
// own threads. A waiting thread gives its virtual core away.

struct PltOsMultiWait;
struct PltOsEvent {
    uint32_t signaled;
    uint32_t clear_mode;     // 0 manual (the waiter clears it), 1 automatic
    PltOsMultiWait* owner;   // the multi-wait a holder of the event is linked to, or null
    uint32_t live;
    uint32_t pad;
};
static_assert(sizeof(PltOsEvent) == 24);

struct PltOsWaitHolder {
    PltOsEvent* event;
    PltOsMultiWait* owner;   // null while unlinked
    PltOsWaitHolder* next;
};

struct PltOsMultiWait {
    PltEvent wake;   // signalled by every linked event
    uint32_t pad;
    PltOsWaitHolder* first;
};

void plt_os_event_init(PltOsEvent* e, bool signaled, uint32_t clear_mode);
void plt_os_event_finalize(PltOsEvent* e);
void plt_os_event_signal(PltOsEvent* e);
void plt_os_event_clear(PltOsEvent* e);
void plt_os_wait_holder_init(PltOsWaitHolder* h, PltOsEvent* e);
void plt_os_wait_holder_finalize(PltOsWaitHolder* h);
void plt_os_multi_wait_init(PltOsMultiWait* m);
void plt_os_multi_wait_finalize(PltOsMultiWait* m);
// Holders are tested in the order they were linked.
void plt_os_wait_holder_link(PltOsMultiWait* m, PltOsWaitHolder* h);
void plt_os_wait_holder_unlink(PltOsWaitHolder* h);
// The first linked holder whose event is signalled, waiting until one is (an automatic event is
// cleared by being chosen).
PltOsWaitHolder* plt_os_wait_any(PltOsMultiWait* m);

// A queue of 64-bit messages in the caller's storage of capacity entries.
struct PltOsMessageQueue {
    uint64_t* storage;
    int32_t capacity, count, head;
    uint32_t live;
    PltMutex lock;
    PltEvent not_empty, not_full;   // automatic
    uint32_t pad;
};

void plt_os_message_queue_init(PltOsMessageQueue* q, uint64_t* storage, int32_t capacity);
void plt_os_message_queue_finalize(PltOsMessageQueue* q);
// Both wait: send while the queue is full, receive while it is empty.
void plt_os_message_send(PltOsMessageQueue* q, uint64_t message);
void plt_os_message_receive(uint64_t* message, PltOsMessageQueue* q);
// The messages queued now.
int32_t plt_os_message_count(PltOsMessageQueue* q);

// ---------------------------------------------------------------------------------------------
// A heap allocator over a caller's block (the multimedia library's memory).

struct PltMemAllocator {
    uint8_t* base;
    uint64_t size, used;
    uint32_t live_blocks;
    uint32_t initialized;
};

void plt_mem_allocator_construct(PltMemAllocator* a);
void plt_mem_allocator_initialize(PltMemAllocator* a, void* block, uint64_t size);
void plt_mem_allocator_finalize(PltMemAllocator* a);
bool plt_mem_allocator_is_initialized(const PltMemAllocator* a);
// Null when the block has no room. Blocks are taken in order; the block starts over once every
// block handed out is free again.
void* plt_mem_allocator_allocate(PltMemAllocator* a, uint64_t size, uint64_t alignment);
void plt_mem_allocator_free(PltMemAllocator* a, void* p);
void* plt_mem_allocator_reallocate(PltMemAllocator* a, void* p, uint64_t size);

// ---------------------------------------------------------------------------------------------
// The multimedia library: an extractor that splits a WebM movie file into its tracks' samples,
// decoders (the runtime's movie decoders, reached through their guest entry points), buffer
// descriptors and media format records. Statuses are 0 on success.

constexpr uint32_t kPltMovieEndOfFile = 8192;
constexpr uint32_t kPltMovieError = 0x1000;
constexpr unsigned kPltMovieEndOfStream = 4;   // buffer flag

// Keys of a media format record, and the MIME types the extractor gives its tracks.
inline constexpr char kPltMovieKeyMime[] = "mime";
inline constexpr char kPltMovieKeyWidth[] = "width";
inline constexpr char kPltMovieKeyHeight[] = "height";
inline constexpr char kPltMovieKeySampleRate[] = "sample-rate";
inline constexpr char kPltMovieKeyChannels[] = "channel-count";
inline constexpr char kPltMovieVideoPrefix[] = "video/";
inline constexpr char kPltMovieAudioPrefix[] = "audio/";
inline constexpr char kPltMovieAvc[] = "video/avc";
inline constexpr char kPltMovieVp8[] = "video/x-vnd.on2.vp8";
inline constexpr char kPltMovieVp9[] = "video/x-vnd.on2.vp9";
inline constexpr char kPltMovieAac[] = "audio/mp4a-latm";
inline constexpr char kPltMovieVorbis[] = "audio/vorbis";
inline constexpr char kPltMovieOpus[] = "audio/opus";

// A view of bytes: [base + offset, base + offset + size) inside a block of capacity bytes.
struct PltMovieBuffer {
    uint64_t base;
    uint64_t capacity;
    int32_t offset;
    int32_t size;
};
static_assert(sizeof(PltMovieBuffer) == 24);

void plt_movie_buffer_construct(PltMovieBuffer* b);
void plt_movie_buffer_destroy(PltMovieBuffer* b);
void plt_movie_buffer_set_data(PltMovieBuffer* b, void* data, uint64_t capacity);
void plt_movie_buffer_set_range(PltMovieBuffer* b, int32_t offset, int32_t size);
int32_t plt_movie_buffer_size(const PltMovieBuffer* b);
int32_t plt_movie_buffer_offset(const PltMovieBuffer* b);

// A media format record: up to 32 keys of up to 31 characters, each an integer or a text.
struct PltMovieFormat {
    alignas(8) uint8_t bytes[3848];
};

void plt_movie_format_construct(PltMovieFormat* f);
void plt_movie_format_destroy(PltMovieFormat* f);
void plt_movie_format_clear(PltMovieFormat* f);
void plt_movie_format_set_string(PltMovieFormat* f, const char* key, const char* value);
void plt_movie_format_set_int(PltMovieFormat* f, const char* key, int32_t value);
// False, with *out untouched, when the key is missing or holds the other kind.
bool plt_movie_format_find_string(const PltMovieFormat* f, const char* key, const char** out);
bool plt_movie_format_find_int(const PltMovieFormat* f, const char* key, int32_t* out);

// The library's memory callbacks; its decoders run on the host and take nothing from them.
void plt_movie_set_allocator(PltGfxAllocFn alloc, PltGfxFreeFn free, PltGfxReallocFn realloc, void* user);

struct PltMovieWebm;
struct PltMovieExtractor {
    PltMovieWebm* file;   // the indexed file, null before a data source is set
    uint64_t selected;    // bit t: track t is selected
    uint64_t at;          // the current sample's position in the file's sample list
    uint32_t mode_a, mode_b;
};

void plt_movie_extractor_construct(PltMovieExtractor* e, uint32_t a, uint32_t b);
void plt_movie_extractor_finalize(PltMovieExtractor* e);
// Reads and indexes a file of the game's file system; refused with a log line when it is no
// WebM file the extractor can read.
uint32_t plt_movie_extractor_set_data_source(PltMovieExtractor* e, const char* path);
uint32_t plt_movie_extractor_track_count(PltMovieExtractor* e, uint64_t* count);
uint32_t plt_movie_extractor_track_format(PltMovieExtractor* e, uint64_t track, PltMovieFormat* format);
uint32_t plt_movie_extractor_select_track(PltMovieExtractor* e, uint64_t track);
// Goes to the first sample of a selected track at or after time (microseconds); time 0 or less
// goes to the first one.
uint32_t plt_movie_extractor_seek_to(PltMovieExtractor* e, int64_t time);
// kPltMovieEndOfFile past the last sample.
uint32_t plt_movie_extractor_sample_track(PltMovieExtractor* e, uint64_t* track);
// Copies the current sample to the buffer's base and sets its range; kPltMovieError when it does
// not fit the buffer's capacity.
uint32_t plt_movie_extractor_read_sample(PltMovieExtractor* e, PltMovieBuffer* b);
uint32_t plt_movie_extractor_advance(PltMovieExtractor* e);
uint32_t plt_movie_extractor_sample_time(PltMovieExtractor* e, int64_t* time);

// The WebM reader on its own: null for bytes it cannot read (the reason is logged under name).
PltMovieWebm* plt_movie_webm_read(const uint8_t* bytes, uint64_t size, const char* name);
void plt_movie_webm_free(PltMovieWebm* w);
uint64_t plt_movie_webm_samples(const PltMovieWebm* w);

// A decoder: the runtime's movie decoder behind the object's first two words.
struct PltMovieDecoder {
    uint64_t words[2];
};

// The decoder constructor's last argument.
int32_t plt_movie_decoder_param();
void plt_movie_decoder_construct(PltMovieDecoder* d, int32_t type, int32_t output_format, int32_t mode, int32_t value);
void plt_movie_decoder_finalize(PltMovieDecoder* d);
// The four events are signalled when input buffers are free, output is ready, the output format
// is known, and on an error.
uint32_t plt_movie_decoder_register_events(PltMovieDecoder* d, PltOsEvent* const events[4]);
uint32_t plt_movie_decoder_configure(PltMovieDecoder* d, const PltMovieFormat* format);
uint32_t plt_movie_decoder_start(PltMovieDecoder* d);
uint32_t plt_movie_decoder_stop(PltMovieDecoder* d);
uint32_t plt_movie_decoder_flush(PltMovieDecoder* d);
uint32_t plt_movie_decoder_reset(PltMovieDecoder* d);
uint32_t plt_movie_decoder_acquire_input(PltMovieDecoder* d, int32_t* index, int32_t* further);
uint32_t plt_movie_decoder_get_input(PltMovieDecoder* d, int32_t index, PltMovieBuffer* b);
uint32_t plt_movie_decoder_send_input(PltMovieDecoder* d, int32_t index, int32_t offset, int32_t size, int64_t time,
                                      uint32_t flags);
uint32_t plt_movie_decoder_acquire_output(PltMovieDecoder* d, int32_t* index, int64_t* time, uint32_t* flags,
                                          int32_t* further);
// Copies the output into the buffer's block and sets its range.
uint32_t plt_movie_decoder_get_output(PltMovieDecoder* d, int32_t index, PltMovieBuffer* b);
uint32_t plt_movie_decoder_release_output(PltMovieDecoder* d, int32_t index);
uint32_t plt_movie_decoder_last_error(PltMovieDecoder* d);

// ---------------------------------------------------------------------------------------------
// The default audio output: the system's audio output at 48000 Hz (played into the runtime's mix
// of the game's sound while that runs). A buffer appended to a started output is handed back, in
// order, once its samples have been played; buffer records and their data lie in the game's memory.

struct PltAudioOutParams {
    uint32_t sample_rate;
    uint16_t channels;
    uint16_t reserved;
};

struct PltAudioOutBuffer {
    PltAudioOutBuffer* next;
    void* data;
    uint64_t capacity;
    uint64_t size;
    uint64_t offset;
};

// The system's output object (only its address is the system's) and what the platform keeps of it:
// the parameters it was opened with (read by the system from here).
struct PltAudioOut {
    uint64_t system[4];
    PltAudioOutParams params;
    uint32_t sample_rate;
    uint16_t channels;
    uint8_t open, started;
};

void plt_audio_out_param_init(PltAudioOutParams* p);
uint32_t plt_audio_out_open_default(PltAudioOut* out, const PltAudioOutParams* p);
uint32_t plt_audio_out_start(PltAudioOut* out);
void plt_audio_out_stop(PltAudioOut* out);
void plt_audio_out_close(PltAudioOut* out);
void plt_audio_out_buffer_set(PltAudioOutBuffer* b, void* data, uint64_t capacity, uint64_t size);
void* plt_audio_out_buffer_data(const PltAudioOutBuffer* b);
bool plt_audio_out_append(PltAudioOut* out, PltAudioOutBuffer* b);
// The oldest played buffer, or null.
PltAudioOutBuffer* plt_audio_out_get_released(PltAudioOut* out);
// The frames played since the output was opened.
uint64_t plt_audio_out_played_samples(PltAudioOut* out);
