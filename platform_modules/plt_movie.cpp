// The operating system library's events, multi-waits and message queues; the multimedia
// library's heap allocator, WebM extractor, buffer descriptors, media format records and decoders
// (the runtime's movie decoders, called through their guest entry points); the default audio
// output.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform_modules/plt.h"
#include "platform_modules/plt_internal.h"
#include "runtime/audio/movie.h"
#include "runtime/audio/movie_probe.h"
#include "runtime/core/rt.h"

using plt_internal::Call;
using plt_internal::cpu_for;
using plt_internal::override_fn;

// ---------------------------------------------------------------------------------------------
// Events and multi-waits

namespace {

// Takes the signal of an automatic event; tells whether a manual one is signalled.
bool event_taken(PltOsEvent* e) {
    // Mode 1 is the automatic kind. The exchange from 1 to 0 lets one caller win a signal when
    // several look at once; the others see 0 and get false. Any other mode is read without being
    // changed.
    if (e->clear_mode == 1) {
        uint32_t one = 1;
        return __atomic_compare_exchange_n(&e->signaled, &one, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    }
    return __atomic_load_n(&e->signaled, __ATOMIC_ACQUIRE) != 0;
}

}   // namespace

// Plain stores, so the event must not be in use by another thread yet. It starts with no
// multi-wait to wake.
void plt_os_event_init(PltOsEvent* e, bool signaled, uint32_t clear_mode) {
    e->signaled = signaled;
    e->clear_mode = clear_mode;
    e->owner = nullptr;
    e->live = 1;
    e->pad = 0;
}

void plt_os_event_finalize(PltOsEvent* e) {
    // Detached from its multi-wait, a later signal no longer touches that multi-wait's wake event.
    __atomic_store_n(&e->owner, nullptr, __ATOMIC_RELEASE);
    e->live = 0;
}

// The flag is set before the wake, so a thread woken in plt_os_wait_any finds it on its next pass
// over the holders.
void plt_os_event_signal(PltOsEvent* e) {
    __atomic_store_n(&e->signaled, 1u, __ATOMIC_RELEASE);
    if (PltOsMultiWait* m = __atomic_load_n(&e->owner, __ATOMIC_ACQUIRE)) plt_event_signal(&m->wake);
}

void plt_os_event_clear(PltOsEvent* e) { __atomic_store_n(&e->signaled, 0u, __ATOMIC_RELEASE); }

void plt_os_wait_holder_init(PltOsWaitHolder* h, PltOsEvent* e) {
    h->event = e;
    h->owner = nullptr;
    h->next = nullptr;
}

// A linked holder is still reachable from its multi-wait's list, so it has to be unlinked before
// its memory goes away.
void plt_os_wait_holder_finalize(PltOsWaitHolder* h) {
    if (h->owner) plt_fatal("plt_os_wait_holder_finalize: the holder is still linked");
    h->event = nullptr;
}

void plt_os_multi_wait_init(PltOsMultiWait* m) {
    plt_event_init(&m->wake, false, 1);
    m->pad = 0;
    m->first = nullptr;
}

// Linked holders point back at this multi-wait and so do their events, so the list has to be empty
// first.
void plt_os_multi_wait_finalize(PltOsMultiWait* m) {
    if (m->first) plt_fatal("plt_os_multi_wait_finalize: holders are still linked");
    plt_event_finalize(&m->wake);
}

// Appends at the tail, which makes link order the order plt_os_wait_any checks. The list has no
// lock, so linking and unlinking must not overlap a wait on the same multi-wait. An event has one
// owner field, so it wakes the multi-wait it was linked to last.
void plt_os_wait_holder_link(PltOsMultiWait* m, PltOsWaitHolder* h) {
    if (h->owner) plt_fatal("plt_os_wait_holder_link: the holder is linked already");
    h->owner = m;
    h->next = nullptr;
    // Points at the link to fill rather than at a holder, so an empty list and a longer one take
    // the same path.
    PltOsWaitHolder** tail = &m->first;
    while (*tail) tail = &(*tail)->next;
    *tail = h;
    __atomic_store_n(&h->event->owner, m, __ATOMIC_RELEASE);
    // An event signalled before it had an owner woke nobody, so the wake is made up for here.
    if (__atomic_load_n(&h->event->signaled, __ATOMIC_ACQUIRE)) plt_event_signal(&m->wake);
}

// Does nothing for a holder that is not linked, so it may be called twice. Afterwards the holder
// can be linked again or finalized.
void plt_os_wait_holder_unlink(PltOsWaitHolder* h) {
    PltOsMultiWait* m = h->owner;
    if (!m) return;
    for (PltOsWaitHolder** p = &m->first; *p; p = &(*p)->next)
        if (*p == h) {
            *p = h->next;
            break;
        }
    // The event must stop pointing at the multi-wait, which may be finalized once its list is
    // empty.
    __atomic_store_n(&h->event->owner, nullptr, __ATOMIC_RELEASE);
    h->owner = nullptr;
    h->next = nullptr;
}

// Returns the first holder in link order whose event is signalled, taking the signal if the event
// is automatic. A manual event stays signalled, so the same holder comes back on the next call
// until the event is cleared.
PltOsWaitHolder* plt_os_wait_any(PltOsMultiWait* m) {
    if (!m->first) plt_fatal("plt_os_wait_any: nothing is linked");
    // A wake says that something may have happened, not which event it was, so the whole list is
    // checked again after each one.
    for (;;) {
        // An event signalled after this pass also signals the wake event, which the wait then
        // takes at once.
        for (PltOsWaitHolder* h = m->first; h; h = h->next)
            if (event_taken(h->event)) return h;
        plt_event_wait(&m->wake);
    }
}

// ---------------------------------------------------------------------------------------------
// Message queues

void plt_os_message_queue_init(PltOsMessageQueue* q, uint64_t* storage, int32_t capacity) {
    // A capacity of 0 would make the index arithmetic in send and receive divide by zero. The
    // storage stays the caller's: it must hold capacity entries and outlive the queue, and
    // finalize does not free it.
    if (!storage || capacity < 1) plt_fatal("plt_os_message_queue_init: no storage");
    q->storage = storage;
    q->capacity = capacity;
    q->count = q->head = 0;
    q->live = 1;
    plt_mutex_init(&q->lock, false, 0);
    plt_event_init(&q->not_empty, false, 1);
    plt_event_init(&q->not_full, false, 1);
    q->pad = 0;
}

void plt_os_message_queue_finalize(PltOsMessageQueue* q) {
    // Makes a second finalize harmless. Messages still queued are dropped without notice.
    if (!q->live) return;
    plt_event_finalize(&q->not_full);
    plt_event_finalize(&q->not_empty);
    plt_mutex_finalize(&q->lock);
    q->live = 0;
}

// Blocks while the queue is full. The space test is repeated after a wait, since another sender
// may have filled the free place first.
void plt_os_message_send(PltOsMessageQueue* q, uint64_t message) {
    for (;;) {
        plt_mutex_lock(&q->lock);
        if (q->count < q->capacity) {
            // The oldest message is at head and the rest follow it around the ring. With capacity
            // 4, head 3 and count 2, the new message goes to (3 + 2) % 4 = 1.
            q->storage[(q->head + q->count) % q->capacity] = message;
            q->count++;
            plt_mutex_unlock(&q->lock);
            plt_event_signal(&q->not_empty);
            return;
        }
        // The lock is let go before waiting, or no receiver could get in to make room.
        plt_mutex_unlock(&q->lock);
        plt_event_wait(&q->not_full);
    }
}

// Blocks while the queue is empty and takes messages in the order they were sent. As in send, the
// count is tested again after a wait because another receiver may have been quicker.
void plt_os_message_receive(uint64_t* message, PltOsMessageQueue* q) {
    for (;;) {
        plt_mutex_lock(&q->lock);
        if (q->count > 0) {
            *message = q->storage[q->head];
            // Moves to the next oldest message, from the last slot back to 0. The count drops
            // under the same lock, so a sender sees both changes together.
            q->head = (q->head + 1) % q->capacity;
            q->count--;
            plt_mutex_unlock(&q->lock);
            plt_event_signal(&q->not_full);
            return;
        }
        plt_mutex_unlock(&q->lock);
        plt_event_wait(&q->not_empty);
    }
}

// A snapshot: other threads may send or receive before the caller uses the number.
int32_t plt_os_message_count(PltOsMessageQueue* q) {
    plt_mutex_lock(&q->lock);
    const int32_t n = q->count;
    plt_mutex_unlock(&q->lock);
    return n;
}

// ---------------------------------------------------------------------------------------------
// The heap allocator

namespace {

// Each block is preceded by its size.
constexpr uint64_t kBlockHeader = 16;

}   // namespace

// All zeros is the uninitialized state, in which allocate returns null.
void plt_mem_allocator_construct(PltMemAllocator* a) { memset(a, 0, sizeof *a); }

// The block stays the caller's and nothing here frees it. A null block leaves the allocator
// uninitialized with size 0, whatever size was given.
void plt_mem_allocator_initialize(PltMemAllocator* a, void* block, uint64_t size) {
    a->base = (uint8_t*)block;
    a->size = block ? size : 0;
    a->used = 0;
    a->live_blocks = 0;
    a->initialized = block != nullptr;
}

void plt_mem_allocator_finalize(PltMemAllocator* a) {
    // Left-over blocks are reported but do not stop the finalize; their pointers still lead into
    // the caller's block.
    if (a->live_blocks) plt_log("plt_mem_allocator_finalize: %u blocks were not freed", a->live_blocks);
    memset(a, 0, sizeof *a);
}

bool plt_mem_allocator_is_initialized(const PltMemAllocator* a) { return a->initialized != 0; }

// Hands out memory from the front of the block upwards and never fills gaps. Null means
// uninitialized, a bad alignment or no room.
void* plt_mem_allocator_allocate(PltMemAllocator* a, uint64_t size, uint64_t alignment) {
    if (!a->initialized) return nullptr;
    // The minimum of 16 also covers an alignment of 0, which would otherwise pass the power-of-two
    // test below.
    if (alignment < kBlockHeader) alignment = kBlockHeader;
    if (alignment & (alignment - 1)) return nullptr;
    const uint64_t start = (uint64_t)(uintptr_t)a->base;
    // Leaves room for the header, then rounds up. With the base at 0x1000 and nothing used, the
    // first block is at 0x1010; if it takes 20 bytes, used becomes 36 and the next block is at
    // 0x1040, its header at 0x1030.
    const uint64_t at = (start + a->used + kBlockHeader + alignment - 1) & ~(alignment - 1);
    // The first test keeps the subtraction in the second from going below zero, and comparing size
    // with what is left avoids adding a large size to an address.
    if (at - start > a->size || size > a->size - (at - start)) return nullptr;
    memcpy((void*)(uintptr_t)(at - kBlockHeader), &size, sizeof size);
    a->used = at - start + size;
    a->live_blocks++;
    return (void*)(uintptr_t)at;
}

// Counts the block as gone but gives back no space until the last live block is freed, when the
// whole heap starts over. The count is the only record kept, so a block must be freed once and by
// the allocator it came from.
void plt_mem_allocator_free(PltMemAllocator* a, void* p) {
    if (!p || !a->live_blocks) return;
    if (--a->live_blocks == 0) a->used = 0;
}

// Always moves to a new block with 16-byte alignment, so the heap needs room for the old and the
// new one together. If that fails the old block is still valid and still the caller's.
void* plt_mem_allocator_reallocate(PltMemAllocator* a, void* p, uint64_t size) {
    if (!p) return plt_mem_allocator_allocate(a, size, kBlockHeader);
    uint64_t old;
    memcpy(&old, (const uint8_t*)p - kBlockHeader, sizeof old);
    void* q = plt_mem_allocator_allocate(a, size, kBlockHeader);
    if (!q) return nullptr;
    // Copies the smaller size: going from 100 bytes to 40 copies 40, and going from 40 to 100
    // leaves the last 60 unset.
    memcpy(q, p, old < size ? old : size);
    // The new block is already counted, so this free cannot bring the count to 0 and reset the
    // heap under it.
    plt_mem_allocator_free(a, p);
    return q;
}

// ---------------------------------------------------------------------------------------------
// The library's guest functions: buffer and media-format methods, and the event signal the
// decoders call.

namespace {

// The decoders get a PltMovieBuffer's address and work on it as their own PBuf, so these fields
// must sit at the same offsets.
static_assert(sizeof(PltMovieBuffer) == sizeof(PBuf) && offsetof(PltMovieBuffer, offset) == offsetof(PBuf, off) &&
              offsetof(PltMovieBuffer, size) == offsetof(PBuf, size) &&
              offsetof(PltMovieBuffer, capacity) == offsetof(PBuf, cap));
// The format functions pass a PltMovieFormat's storage to the runtime, which keeps a PMd in it, so
// the record must fit.
static_assert(sizeof(PMd) <= sizeof(PltMovieFormat));

// The guest-callable form of plt_os_event_signal: the event's address arrives in x0.
void signal_entry(Cpu* c) { plt_os_event_signal((PltOsEvent*)(uintptr_t)c->x[0]); }

// Builds the table on the first call and returns the same one afterwards. The signal entry
// replaces whatever the fake guest supplied, so decoder signals reach the events of this layer.
const MovieGuest& guest() {
    static const MovieGuest g = [] {
        MovieGuest m;
        movie_fake_guest(&m);
        m.signal_event = hostfn_register("<plt movie signal event>", signal_entry);
        return m;
    }();
    return g;
}

// Registered before the host-function window is sealed; handed to the decoders with the first one.
const MovieGuest& g_guest_at_start = guest();

// A host pointer as a register value; guest code uses the same addresses.
uint64_t A(const void* p) { return (uint64_t)(uintptr_t)p; }

}   // namespace

void plt_movie_buffer_construct(PltMovieBuffer* b) { memset(b, 0, sizeof *b); }
void plt_movie_buffer_destroy(PltMovieBuffer* b) { memset(b, 0, sizeof *b); }
// Stores the address without taking ownership, so destroying the buffer leaves the data alone. The
// range set earlier is kept.
void plt_movie_buffer_set_data(PltMovieBuffer* b, void* data, uint64_t capacity) {
    b->base = A(data);
    b->capacity = capacity;
}
// Stored as given, with no check against the capacity.
void plt_movie_buffer_set_range(PltMovieBuffer* b, int32_t offset, int32_t size) {
    b->offset = offset;
    b->size = size;
}
int32_t plt_movie_buffer_size(const PltMovieBuffer* b) { return b->size; }
int32_t plt_movie_buffer_offset(const PltMovieBuffer* b) { return b->offset; }

void plt_movie_format_construct(PltMovieFormat* f) { memset(f, 0, sizeof *f); }
void plt_movie_format_destroy(PltMovieFormat* f) { memset(f, 0, sizeof *f); }
void plt_movie_format_clear(PltMovieFormat* f) { memset(f, 0, sizeof *f); }

void plt_movie_format_set_string(PltMovieFormat* f, const char* key, const char* value) {
    rt_call(cpu_for("plt_movie_format_set_string"), g_guest_at_start.md_set_string, 3, A(f), A(key), A(value));
}

void plt_movie_format_set_int(PltMovieFormat* f, const char* key, int32_t value) {
    // The cast through int64_t keeps the sign when the value is widened to a register.
    rt_call(cpu_for("plt_movie_format_set_int"), g_guest_at_start.md_set_int32, 3, A(f), A(key),
            (uint64_t)(int64_t)value);
}

// Tells whether the key was found; when it was not, out keeps its old value.
bool plt_movie_format_find_string(const PltMovieFormat* f, const char* key, const char** out) {
    const char* s = nullptr;
    if (!rt_call(cpu_for("plt_movie_format_find_string"), g_guest_at_start.md_find_string, 3, A(f), A(key), A(&s)))
        return false;
    *out = s;
    return true;
}

// The same contract as the string form: out changes only on success.
bool plt_movie_format_find_int(const PltMovieFormat* f, const char* key, int32_t* out) {
    int v = 0;
    if (!rt_call(cpu_for("plt_movie_format_find_int"), g_guest_at_start.md_find_int32, 3, A(f), A(key), A(&v)))
        return false;
    *out = v;
    return true;
}

// Accepts the functions and ignores them.
void plt_movie_set_allocator(PltGfxAllocFn, PltGfxFreeFn, PltGfxReallocFn, void*) {}

// ---------------------------------------------------------------------------------------------
// The WebM reader

struct PltMovieTrack {
    // The number the file's blocks use to name the track. It need not match the index in the track
    // list, which is what samples and callers use.
    uint64_t number;
    // Ends in a 0 byte because entries start zeroed and index_file copies names shorter than the
    // array.
    char codec[32];
    int32_t width, height;
    int32_t sample_rate, channels;
};

// Describes one block's payload; the bytes stay in the file image. The size leaves out the block's
// own header.
struct PltMovieSample {
    uint32_t track;   // index in the track list
    uint32_t size;
    uint64_t offset;
    int64_t time;   // microseconds
};

// Owns a full copy of the file, so sample offsets stay good until it is freed. Samples are in file
// order, which need not be time order.
struct PltMovieWebm {
    std::vector<uint8_t> bytes;
    std::vector<PltMovieTrack> tracks;
    std::vector<PltMovieSample> samples;
};

namespace {

// The extractor keeps its selected tracks as bits and shifts a 64-bit one by the track index, so
// an index may not exceed 63.
constexpr size_t kMaxTracks = 64;
// 1 GiB, which also lets a sample's size fit its 32-bit field and a buffer's signed range.
constexpr uint64_t kMaxFile = 1ull << 30;

// The ids keep their length marker bits, as index_file reads them: 0x1F starts with three zero
// bits, so the cluster id takes four bytes.
enum : uint32_t {
    kEbmlSegment = 0x18538067,
    kEbmlInfo = 0x1549A966,
    kEbmlTracks = 0x1654AE6B,
    kEbmlTrackEntry = 0xAE,
    kEbmlVideo = 0xE0,
    kEbmlAudio = 0xE1,
    kEbmlCluster = 0x1F43B675,
    kEbmlBlockGroup = 0xA0,
    kEbmlTrackNumber = 0xD7,
    kEbmlCodecId = 0x86,
    kEbmlPixelWidth = 0xB0,
    kEbmlPixelHeight = 0xBA,
    kEbmlSamplingFrequency = 0xB5,
    kEbmlChannels = 0x9F,
    kEbmlTimecodeScale = 0x2AD7B1,
    kEbmlTimecode = 0xE7,
    kEbmlSimpleBlock = 0xA3,
    kEbmlBlock = 0xA1,
};

// The length of a variable-length number from its first byte; 0 for a first byte 0.
int vint_length(uint8_t b) {
    // The position of the first set bit gives the length: 0x81 gives 1, 0x40 gives 2 and 0x1F
    // gives 4.
    for (int n = 1; n <= 8; n++)
        if (b & (0x80 >> (n - 1))) return n;
    return 0;
}

// Big-endian, and 0 for no bytes. More than eight bytes would push the first ones out, so callers
// check the length beforehand.
uint64_t unsigned_value(const uint8_t* p, uint64_t n) {
    uint64_t v = 0;
    for (uint64_t i = 0; i < n; i++) v = v << 8 | p[i];
    return v;
}

// Reads big-endian 4-byte and 8-byte floats by copying their bits. Other lengths give 0, which
// index_file stores as no sample rate.
double float_value(const uint8_t* p, uint64_t n) {
    if (n == 4) {
        const uint32_t u = (uint32_t)unsigned_value(p, 4);
        float f;
        memcpy(&f, &u, 4);
        return f;
    }
    if (n == 8) {
        const uint64_t u = unsigned_value(p, 8);
        double d;
        memcpy(&d, &u, 8);
        return d;
    }
    return 0;
}

// Larger values stop at the largest int32_t instead of turning negative.
int32_t clamp_int(uint64_t v) { return v > 0x7fffffffull ? 0x7fffffff : (int32_t)v; }

// Reads one block's header into a sample of the known track it names; null when it was taken
// or skipped, else the reason the file is refused.
const char* read_block(PltMovieWebm* w, uint64_t at, uint64_t size, bool in_cluster, uint64_t scale,
                       uint64_t cluster_time) {
    // The size test must come before the first byte is read.
    if (!in_cluster || size == 0) return "a block outside a cluster";
    const uint8_t* p = w->bytes.data() + at;
    const int tl = vint_length(p[0]);
    // After the track number come two bytes of relative time and one of flags, so a one-byte
    // number makes a header of four bytes.
    if (tl == 0 || (uint64_t)tl + 3 > size) return "a block shorter than its header";
    // Removes the length marker: 0x81 has length 1, and masking with 0x7F leaves track 1.
    uint64_t number = p[0] & (0xFF >> tl);
    for (int i = 1; i < tl; i++) number = number << 8 | p[i];
    // Signed, since a block may lie before its cluster's time: the bytes FF F6 give -10.
    const int16_t rel = (int16_t)(p[tl] << 8 | p[tl + 1]);
    const uint8_t flags = p[tl + 2];
    // Only tracks already listed can match, so a track's entry must come before its blocks in the
    // file. Blocks of an unlisted track are skipped without an error.
    for (uint32_t t = 0; t < w->tracks.size(); t++) {
        if (w->tracks[t].number != number) continue;
        // Several frames packed in one block are not split up, so the file is refused; this is
        // tested for known tracks only.
        if (flags & 0x06) return "a laced block";
        // The scale is in nanoseconds a tick, and dividing by 1000 gives microseconds. With scale
        // 1000000, cluster time 2000 and relative time 40 the sample is at 2040000. The 128-bit
        // product cannot overflow, whatever scale the file gives.
        const __int128 when = (__int128)scale * ((__int128)rel + (__int128)cluster_time) / 1000;
        const uint64_t data = at + (uint64_t)tl + 3;
        w->samples.push_back({t, (uint32_t)(size - (uint64_t)tl - 3), data, (int64_t)when});
        return nullptr;
    }
    return nullptr;
}

// Walks the file once as a flat list of elements. Containers are entered by reading on after their
// header, so there is no nesting to track and their sizes are not used. Returns null on success,
// also for a file with no tracks or samples, else the reason for refusing it.
const char* index_file(PltMovieWebm* w) {
    const uint8_t* data = w->bytes.data();
    const uint64_t size = w->bytes.size();
    // The default scale, one millisecond a tick, holds until the file gives its own.
    uint64_t scale = 1000000, cluster_time = 0, at = 0;
    bool in_cluster = false;
    PltMovieTrack* track = nullptr;
    while (at < size) {
        const int il = vint_length(data[at]);
        // Ids are at most four bytes. Equality is refused too, because at least one size byte must
        // follow the id.
        if (il == 0 || il > 4 || at + (uint64_t)il >= size) return "a bad element header";
        const uint64_t id = unsigned_value(data + at, (uint64_t)il);
        at += (uint64_t)il;
        const int sl = vint_length(data[at]);
        if (sl == 0 || at + (uint64_t)sl > size) return "a bad element size";
        uint64_t len = data[at] & (0xFF >> sl);
        for (int i = 1; i < sl; i++) len = len << 8 | data[at + (uint64_t)i];
        // All value bits set means the size is not known: in one byte that is 0xFF, giving 127,
        // which equals (1 << 7) - 1.
        const bool unknown = len == (1ull << (7 * sl)) - 1;
        at += (uint64_t)sl;
        // Containers are dealt with before the size check below, so one of unknown size is
        // accepted. The continue statements go on with the outer loop at the first child.
        switch (id) {
        case kEbmlCluster: in_cluster = true; [[fallthrough]];
        case kEbmlSegment:
        case kEbmlInfo:
        case kEbmlTracks:
        case kEbmlVideo:
        case kEbmlAudio:
        case kEbmlBlockGroup: continue;   // their children follow
        case kEbmlTrackEntry:
            if (w->tracks.size() >= kMaxTracks) return "too many tracks";
            w->tracks.push_back({});
            // Adding a track may move the list, so the pointer is taken again after each addition.
            // Fields found later go to this newest track.
            track = &w->tracks.back();
            continue;
        default: break;
        }
        // From here on the element is skipped or read as a whole, so its size must be known and
        // fit. Since at is not past size, the subtraction cannot wrap.
        if (unknown || len > size - at) return "an element past the end of the file";
        const uint8_t* p = data + at;
        const bool small = len <= 8;
        switch (id) {
        case kEbmlTimecodeScale:
            // An empty element reads as 0 and is refused as well. A new scale applies to the
            // blocks that follow it.
            if (!small || unsigned_value(p, len) == 0) return "a bad time code scale";
            scale = unsigned_value(p, len);
            break;
        case kEbmlTimecode:
            if (!small) return "a bad cluster time";
            // Keeps the low 47 bits, so the time stays small enough for the sum and product in
            // read_block.
            cluster_time = unsigned_value(p, len) & 0x7fffffffffffull;
            break;
        case kEbmlSimpleBlock:
        case kEbmlBlock:
            if (const char* e = read_block(w, at, len, in_cluster, scale, cluster_time)) return e;
            break;
        default:
            // Elements before the first track entry, and those not named below, are passed over by
            // their size.
            if (!track) break;
            if (id == kEbmlTrackNumber && small) track->number = unsigned_value(p, len);
            // The strict comparison leaves at least one 0 byte at the end; a name of 32 bytes or
            // more is not stored.
            if (id == kEbmlCodecId && len < sizeof track->codec) memcpy(track->codec, p, len);
            if (id == kEbmlPixelWidth && small) track->width = clamp_int(unsigned_value(p, len));
            if (id == kEbmlPixelHeight && small) track->height = clamp_int(unsigned_value(p, len));
            if (id == kEbmlChannels && small) track->channels = clamp_int(unsigned_value(p, len));
            if (id == kEbmlSamplingFrequency) {
                const double f = float_value(p, len);
                // The range is tested before the conversion, which is undefined for values that do
                // not fit. A NaN fails the comparison and gives 0.
                track->sample_rate = f > 0 && f < 1e7 ? (int32_t)f : 0;
            }
            break;
        }
        at += len;
    }
    return nullptr;
}

// Needs an exact match. Null for an unknown codec lets the track stay listed while its format
// carries no type.
const char* mime_of(const char* codec) {
    static const struct {
        const char* codec;
        const char* mime;
    } kTypes[] = {
        {"V_VP9", kPltMovieVp9}, {"V_VP8", kPltMovieVp8},       {"V_MPEG4/ISO/AVC", kPltMovieAvc},
        {"A_AAC", kPltMovieAac}, {"A_VORBIS", kPltMovieVorbis}, {"A_OPUS", kPltMovieOpus},
    };
    for (const auto& t : kTypes)
        if (strcmp(codec, t.codec) == 0) return t.mime;
    return nullptr;
}

}   // namespace

// Copies the bytes, so the caller may drop its own at once. The result is the caller's to free
// with plt_movie_webm_free; null means the file was refused and the reason logged. The name is
// used in the log alone.
PltMovieWebm* plt_movie_webm_read(const uint8_t* bytes, uint64_t size, const char* name) {
    if (size > kMaxFile) {
        plt_log("movie: %s: %llu bytes is more than a movie file may have", name, (unsigned long long)size);
        return nullptr;
    }
    PltMovieWebm* w = new PltMovieWebm;
    w->bytes.assign(bytes, bytes + size);
    if (const char* e = index_file(w)) {
        plt_log("movie: %s is no WebM file the extractor reads: %s", name, e);
        delete w;
        return nullptr;
    }
    return w;
}

void plt_movie_webm_free(PltMovieWebm* w) { delete w; }
uint64_t plt_movie_webm_samples(const PltMovieWebm* w) { return w ? w->samples.size() : 0; }

// ---------------------------------------------------------------------------------------------
// The extractor

namespace {

// Bit n stands for track index n: a mask of binary 1000 selects track 3.
bool selected(const PltMovieExtractor* e, const PltMovieSample& s) { return e->selected >> s.track & 1; }

// The first selected sample at or after position at.
uint64_t next_selected(const PltMovieExtractor* e, uint64_t at) {
    // Gives the number of samples when no further one is selected, which current() treats as the
    // end.
    const auto& s = e->file->samples;
    while (at < s.size() && !selected(e, s[at])) at++;
    return at;
}

// Null without a file or past the last sample, so callers report both as end of file.
const PltMovieSample* current(const PltMovieExtractor* e) {
    if (!e->file || e->at >= e->file->samples.size()) return nullptr;
    return &e->file->samples[e->at];
}

}   // namespace

// Writes over the whole record without freeing, so it is meant for fresh memory and not for an
// extractor that holds a file.
void plt_movie_extractor_construct(PltMovieExtractor* e, uint32_t a, uint32_t b) {
    memset(e, 0, sizeof *e);
    e->mode_a = a;
    e->mode_b = b;
}

// Freeing null is harmless, so this also works with no file loaded and when called twice.
void plt_movie_extractor_finalize(PltMovieExtractor* e) {
    plt_movie_webm_free(e->file);
    e->file = nullptr;
}

// Reads the whole file into memory and indexes it. On failure the extractor keeps its former file,
// selection and position.
uint32_t plt_movie_extractor_set_data_source(PltMovieExtractor* e, const char* path) {
    uint64_t h = 0;
    int64_t size = 0;
    if (plt_fs_open_file(&h, path, PLT_FS_READ) != 0) {
        plt_log("movie: cannot open %s", path);
        return kPltMovieError;
    }
    std::vector<uint8_t> bytes;
    uint32_t r = plt_fs_get_file_size(&size, h);
    // Checked before the resize, so a negative or huge size never turns into an allocation.
    if (r == 0 && (size < 0 || (uint64_t)size > kMaxFile)) r = kPltMovieError;
    if (r == 0) {
        bytes.resize((size_t)size);
        uint64_t got = 0;
        r = plt_fs_read_file(&got, h, 0, bytes.data(), (uint64_t)size);
        // A short read counts as a failure, or the index would run over the zeros left at the end.
        if (r == 0 && got != (uint64_t)size) r = kPltMovieError;
    }
    // Reached after success and failure alike, so the handle is closed once on either path.
    plt_fs_close_file(h);
    if (r != 0) {
        plt_log("movie: cannot read %s", path);
        return kPltMovieError;
    }
    PltMovieWebm* w = plt_movie_webm_read(bytes.data(), bytes.size(), path);
    if (!w) return kPltMovieError;
    // The old file goes only now that the new one has been accepted.
    plt_movie_webm_free(e->file);
    e->file = w;
    // The bits name tracks of the old file, so tracks must be selected again before samples can be
    // read.
    e->selected = 0;
    e->at = 0;
    return 0;
}

uint32_t plt_movie_extractor_track_count(PltMovieExtractor* e, uint64_t* count) {
    *count = e->file ? e->file->tracks.size() : 0;
    return 0;
}

uint32_t plt_movie_extractor_track_format(PltMovieExtractor* e, uint64_t track, PltMovieFormat* format) {
    if (!e->file || track >= e->file->tracks.size()) return kPltMovieError;
    const PltMovieTrack& t = e->file->tracks[track];
    // Removes entries from an earlier use, since the keys below are set just for values the file
    // gave.
    plt_movie_format_clear(format);
    if (const char* mime = mime_of(t.codec)) plt_movie_format_set_string(format, kPltMovieKeyMime, mime);
    if (t.width) plt_movie_format_set_int(format, kPltMovieKeyWidth, t.width);
    if (t.height) plt_movie_format_set_int(format, kPltMovieKeyHeight, t.height);
    if (t.sample_rate) plt_movie_format_set_int(format, kPltMovieKeySampleRate, t.sample_rate);
    if (t.channels) plt_movie_format_set_int(format, kPltMovieKeyChannels, t.channels);
    return 0;
}

// Adds to the selection; tracks chosen before stay chosen.
uint32_t plt_movie_extractor_select_track(PltMovieExtractor* e, uint64_t track) {
    if (!e->file || track >= e->file->tracks.size()) return kPltMovieError;
    e->selected |= 1ull << track;
    // Goes back to the first selected sample, so selecting a track after reading has begun starts
    // over.
    e->at = next_selected(e, 0);
    return 0;
}

// Stops at the first selected sample, in file order, whose time is not below the one asked for.
// With samples at 0, 33000 and 66000, seeking to 40000 lands on 66000; past the last one the
// position is the end, and the call still returns 0.
uint32_t plt_movie_extractor_seek_to(PltMovieExtractor* e, int64_t time) {
    if (!e->file) return kPltMovieError;
    // Time 0 and before is the start, samples of earlier times included.
    uint64_t at = next_selected(e, 0);
    const auto& s = e->file->samples;
    while (time > 0 && at < s.size() && s[at].time < time) at = next_selected(e, at + 1);
    e->at = at;
    return 0;
}

uint32_t plt_movie_extractor_sample_track(PltMovieExtractor* e, uint64_t* track) {
    const PltMovieSample* s = current(e);
    if (!s) return kPltMovieEndOfFile;
    *track = s->track;
    return 0;
}

// Copies the current sample to the start of the buffer's memory and sets its range to match. The
// position does not move, so advance has to be called before the next read.
uint32_t plt_movie_extractor_read_sample(PltMovieExtractor* e, PltMovieBuffer* b) {
    const PltMovieSample* s = current(e);
    if (!s) return kPltMovieEndOfFile;
    // Refused before anything is written, so the buffer keeps its contents and range.
    if (!b->base || s->size > b->capacity) {
        plt_log("movie: a sample of %u bytes does not fit an input buffer of %llu", s->size,
                (unsigned long long)b->capacity);
        return kPltMovieError;
    }
    memcpy((void*)(uintptr_t)b->base, e->file->bytes.data() + s->offset, s->size);
    plt_movie_buffer_set_range(b, 0, (int32_t)s->size);
    return 0;
}

// Stepping off the last sample still returns 0; end of file is reported by the next call that
// needs a sample.
uint32_t plt_movie_extractor_advance(PltMovieExtractor* e) {
    if (!current(e)) return kPltMovieEndOfFile;
    e->at = next_selected(e, e->at + 1);
    return 0;
}

uint32_t plt_movie_extractor_sample_time(PltMovieExtractor* e, int64_t* time) {
    const PltMovieSample* s = current(e);
    if (!s) return kPltMovieEndOfFile;
    *time = s->time;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Decoders

namespace {

// The first call looks up all decoder entry points and hands over the guest table; later calls
// just index the array. Both are done before an entry is returned, so no decoder runs without the
// table. A missing override is fatal here, whichever entry was asked for.
GuestFn entry(int which) {
    static GuestFn fns[MOVIE_ENTRIES];
    static const bool once = [] {
        for (int i = 0; i < MOVIE_ENTRIES; i++)
            fns[i] = plt_internal::override_fn(movie_symbols[i], "plt_movie_decoder");
        movie_set_guest(&guest());
        return true;
    }();
    (void)once;
    return fns[which];
}

// Passes pointers as they are, without stack copies, so the decoder reads and writes the caller's
// own records. Unused argument registers are set to 0. Pass blocking as true for calls that may
// wait, so that the core is given away meanwhile.
uint64_t decoder_call(const char* name, int which, PltMovieDecoder* d, bool blocking, uint64_t a1 = 0,
                      uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0, uint64_t a5 = 0) {
    const GuestFn fn = entry(which);
    Call k(name);
    k.x(0) = A(d);
    k.x(1) = a1, k.x(2) = a2, k.x(3) = a3, k.x(4) = a4, k.x(5) = a5;
    k.host(fn, blocking);
    return k.x(0);
}

}   // namespace

int32_t plt_movie_decoder_param() { return 0; }

// The last two parameters are accepted and not passed on.
void plt_movie_decoder_construct(PltMovieDecoder* d, int32_t type, int32_t output_format, int32_t, int32_t) {
    decoder_call("plt_movie_decoder_construct", MOVIE_CTOR, d, false, (uint64_t)(int64_t)type,
                 (uint64_t)(int64_t)output_format);
}

void plt_movie_decoder_finalize(PltMovieDecoder* d) { decoder_call("plt_movie_decoder_finalize", MOVIE_D2, d, true); }

// The decoder signals these events through signal_entry, so they must stay initialized for as long
// as it may signal.
uint32_t plt_movie_decoder_register_events(PltMovieDecoder* d, PltOsEvent* const events[4]) {
    return (uint32_t)decoder_call("plt_movie_decoder_register_events", MOVIE_REGISTER_EVENTS, d, false, A(events));
}

uint32_t plt_movie_decoder_configure(PltMovieDecoder* d, const PltMovieFormat* format) {
    return (uint32_t)decoder_call("plt_movie_decoder_configure", MOVIE_CONFIGURE, d, true, A(format));
}

uint32_t plt_movie_decoder_start(PltMovieDecoder* d) {
    return (uint32_t)decoder_call("plt_movie_decoder_start", MOVIE_START, d, true);
}
uint32_t plt_movie_decoder_stop(PltMovieDecoder* d) {
    return (uint32_t)decoder_call("plt_movie_decoder_stop", MOVIE_STOP, d, true);
}
uint32_t plt_movie_decoder_flush(PltMovieDecoder* d) {
    return (uint32_t)decoder_call("plt_movie_decoder_flush", MOVIE_FLUSH, d, true);
}
uint32_t plt_movie_decoder_reset(PltMovieDecoder* d) {
    return (uint32_t)decoder_call("plt_movie_decoder_reset", MOVIE_RESET, d, true);
}

uint32_t plt_movie_decoder_acquire_input(PltMovieDecoder* d, int32_t* index, int32_t* further) {
    return (uint32_t)decoder_call("plt_movie_decoder_acquire_input", MOVIE_ACQUIRE_INPUT, d, false, A(index),
                                  A(further));
}

// The runtime handles the buffer as a PBuf, which the layout checks above make possible.
uint32_t plt_movie_decoder_get_input(PltMovieDecoder* d, int32_t index, PltMovieBuffer* b) {
    return (uint32_t)decoder_call("plt_movie_decoder_get_input", MOVIE_GET_INPUT, d, false, (uint64_t)(int64_t)index,
                                  A(b));
}

// Index, offset and size are widened with their sign, so a negative value arrives as the same
// negative number.
uint32_t plt_movie_decoder_send_input(PltMovieDecoder* d, int32_t index, int32_t offset, int32_t size, int64_t time,
                                      uint32_t flags) {
    return (uint32_t)decoder_call("plt_movie_decoder_send_input", MOVIE_SEND_INPUT, d, false,
                                  (uint64_t)(int64_t)index, (uint64_t)(int64_t)offset, (uint64_t)(int64_t)size,
                                  (uint64_t)time, flags);
}

uint32_t plt_movie_decoder_acquire_output(PltMovieDecoder* d, int32_t* index, int64_t* time, uint32_t* flags,
                                          int32_t* further) {
    return (uint32_t)decoder_call("plt_movie_decoder_acquire_output", MOVIE_ACQUIRE_OUTPUT, d, false, A(index),
                                  A(time), A(flags), A(further));
}

uint32_t plt_movie_decoder_get_output(PltMovieDecoder* d, int32_t index, PltMovieBuffer* b) {
    return (uint32_t)decoder_call("plt_movie_decoder_get_output", MOVIE_GET_OUTPUT, d, false,
                                  (uint64_t)(int64_t)index, A(b));
}

uint32_t plt_movie_decoder_release_output(PltMovieDecoder* d, int32_t index) {
    return (uint32_t)decoder_call("plt_movie_decoder_release_output", MOVIE_RELEASE_OUTPUT, d, false,
                                  (uint64_t)(int64_t)index);
}

uint32_t plt_movie_decoder_last_error(PltMovieDecoder* d) {
    return (uint32_t)decoder_call("plt_movie_decoder_last_error", MOVIE_GET_LAST_ERROR, d, false);
}

// ---------------------------------------------------------------------------------------------
// The default audio output: the system's audio output (nn::audio's AudioOut, the runtime's
// override), whose buffers the runtime plays into the audio renderer's output while one runs; a
// buffer is handed back once its samples have been taken.

namespace {

// Mangled names of the guest functions, looked up when a call is made; a name without an override
// is fatal.
constexpr const char* kOpen = "_ZN2nn5audio19OpenDefaultAudioOutEPNS0_8AudioOutERKNS0_17AudioOutParameterE";
constexpr const char* kClose = "_ZN2nn5audio13CloseAudioOutEPNS0_8AudioOutE";
constexpr const char* kStart = "_ZN2nn5audio13StartAudioOutEPNS0_8AudioOutE";
constexpr const char* kStop = "_ZN2nn5audio12StopAudioOutEPNS0_8AudioOutE";
constexpr const char* kAppend = "_ZN2nn5audio20AppendAudioOutBufferEPNS0_8AudioOutEPNS0_14AudioOutBufferE";
constexpr const char* kReleased = "_ZN2nn5audio25GetReleasedAudioOutBufferEPNS0_8AudioOutE";
constexpr const char* kPlayed = "_ZN2nn5audio28GetAudioOutPlayedSampleCountEPKNS0_8AudioOutE";

// One call of the system's audio output with the output and one more argument.
uint64_t audio_out_call(const char* name, const char* sym, PltAudioOut* out, uint64_t a1 = 0) {
    // The runtime reads the caller's buffer record in place, so these offsets may not move when
    // PltAudioOutBuffer changes.
    static_assert(offsetof(PltAudioOutBuffer, data) == 8 && offsetof(PltAudioOutBuffer, size) == 24,
                  "the system's buffer record");
    Call k(name);
    k.x(0) = A(out);
    k.x(1) = a1;
    k.host(override_fn(sym, name), false);
    return k.x(0);
}

}   // namespace

void plt_audio_out_param_init(PltAudioOutParams* p) {
    // Zeros are resolved in plt_audio_out_open_default, to 48000 and 2.
    p->sample_rate = 0;   // the output's own rate
    p->channels = 0;      // the output's own channel count
    p->reserved = 0;
}

uint32_t plt_audio_out_open_default(PltAudioOut* out, const PltAudioOutParams* p) {
    // Leaves open at 0 until the end, so after a failed open the other calls refuse this output.
    memset(out, 0, sizeof *out);
    out->sample_rate = p->sample_rate ? p->sample_rate : 48000;
    out->channels = p->channels ? p->channels : 2;
    // Another rate is turned down before the runtime is asked; nothing here resamples.
    if (out->sample_rate != 48000) return kPltMovieError;
    // The runtime gets the address of this copy, with zeros still in it; the resolved values stay
    // in the output's own fields.
    out->params = *p;
    if (audio_out_call("plt_audio_out_open_default", kOpen, out, A(&out->params)) != 0) return kPltMovieError;
    out->open = 1;
    return 0;
}

uint32_t plt_audio_out_start(PltAudioOut* out) {
    if (!out->open) return kPltMovieError;
    out->started = 1;
    return (uint32_t)audio_out_call("plt_audio_out_start", kStart, out);
}

void plt_audio_out_stop(PltAudioOut* out) {
    // Stopping an output that is closed or not started does nothing, so stop may be called twice.
    if (!out->open || !out->started) return;
    out->started = 0;
    audio_out_call("plt_audio_out_stop", kStop, out);
}

void plt_audio_out_close(PltAudioOut* out) {
    // Close may be called on an output that is already closed. It does not call stop first.
    if (!out->open) return;
    audio_out_call("plt_audio_out_close", kClose, out);
    out->open = 0;
}

// Records the memory without taking it over. The size is what will be played and may not exceed
// the capacity, which append checks.
void plt_audio_out_buffer_set(PltAudioOutBuffer* b, void* data, uint64_t capacity, uint64_t size) {
    b->next = nullptr;
    b->data = data;
    b->capacity = capacity;
    b->size = size;
    b->offset = 0;
}

void* plt_audio_out_buffer_data(const PltAudioOutBuffer* b) { return b->data; }

// The runtime gets the record's address, so record and samples must stay in place until
// plt_audio_out_get_released returns the buffer. False means closed, too large or turned down by
// the runtime.
bool plt_audio_out_append(PltAudioOut* out, PltAudioOutBuffer* b) {
    if (!out->open || b->size > b->capacity) return false;
    return audio_out_call("plt_audio_out_append", kAppend, out, A(b)) != 0;
}

// Gives back the address of a buffer appended earlier, ready to be filled and appended again; null
// when the output is closed.
PltAudioOutBuffer* plt_audio_out_get_released(PltAudioOut* out) {
    if (!out->open) return nullptr;
    return (PltAudioOutBuffer*)(uintptr_t)audio_out_call("plt_audio_out_get_released", kReleased, out);
}

// A closed output counts as 0 without asking the runtime.
uint64_t plt_audio_out_played_samples(PltAudioOut* out) {
    if (!out->open) return 0;
    return audio_out_call("plt_audio_out_played_samples", kPlayed, out);
}
