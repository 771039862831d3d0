// movie::Decoder on the host: every method of the platform's multimedia decoder is a host
// function. Decoders of the AVC, VP9 and AAC types decode on the host (one worker thread each),
// other types become stubs that consume their input and report the end of the stream, or are
// left to the library's own code. Guest code (the Buffer and MediaData methods, SignalEvent, the
// library's definitions) is called only with none of the decoder's locks held.
#include <cstdlib>
#include <cstring>

#include "runtime/audio/movie.h"
#include "runtime/core/cfg.h"
#include "runtime/core/hostfn.h"
#include "runtime/core/memory.h"
#include "runtime/core/rt.h"
#include "runtime/kernel/kernel.h"
#include "runtime/loader/loader.h"

// Each entry point looks its guest object up in g_movies and works on the Movie found there, or
// forwards the untouched registers to the library's code when the object is not listed. The
// constructor creates and lists the Movie, Configure sets up codec and buffers, and Start lets
// input flow. A packet goes from an acquired input index into the pending queue, and its result
// comes back through the decoded and ready queues to an output index the guest must release. State
// changes happen under the Movie's mu, and events owed to the guest are gathered under that lock
// but signalled after it is dropped.
const char* const movie_symbols[MOVIE_ENTRIES] = {
    "_ZN5movie7DecoderC1ENS_11DecoderTypeENS_19DecoderOutputFormatE",
    "_ZN5movie7DecoderD1Ev",
    "_ZN5movie7DecoderD0Ev",
    "_ZN5movie7Decoder9ConfigureEPNS_9MediaDataE",
    "_ZN5movie7Decoder20RegisterClientEventsEPNS_13DecoderEventsE",
    "_ZN5movie7Decoder15GetOutputFormatEPNS_9MediaDataE",
    "_ZN5movie7Decoder5StartEv",
    "_ZN5movie7Decoder4StopEv",
    "_ZN5movie7Decoder5ResetEv",
    "_ZN5movie7Decoder5FlushEv",
    "_ZN5movie7Decoder23AcquireInputBufferIndexEPiS1_",
    "_ZN5movie7Decoder14GetInputBufferEiPNS_6BufferE",
    "_ZN5movie7Decoder24SendInputBufferForDecodeEiiilj",
    "_ZN5movie7Decoder24AcquireOutputBufferIndexEPiPlPjS1_",
    "_ZN5movie7Decoder15GetOutputBufferEiPNS_6BufferE",
    "_ZN5movie7Decoder19GetOutputBufferSizeEPiS1_",
    "_ZN5movie7Decoder24ReleaseOutputBufferIndexEi",
    "_ZN5movie7Decoder12GetLastErrorEv",
    "_ZN5movie7Decoder15GetOutputBufferEiPNS_6BufferEPNS_9MediaDataE",
    "_ZN5movie7Decoder21GetOutputBufferFormatEiPNS_9MediaDataE",
};

// Slots are filled and cleared with g_lock held exclusively and searched with it held shared. A
// null slot is free.
Movie* g_movies[MAX_MOVIES];
PlatMutex g_lock;
// Changed by atomic operations as well as under g_lock, so a reader can load it without taking the
// lock.
int g_count;
MovieGuest g_guest;

namespace {

constexpr char kCtor4[] = "_ZN5movie7DecoderC1ENS_11DecoderTypeENS_19DecoderOutputFormatENS_11DecoderModeEi";
constexpr char kDtorBase[] = "_ZN5movie7DecoderD2Ev";

// Guards the one-time filling of g_guest and the text area in g_texts. guest_init and gtext both
// take it, so neither may be called with it held.
PlatMutex g_init;
// Set with release order after g_guest is complete and read with acquire order, so a thread that
// sees 1 also sees the finished table.
int g_ready;

// The order must match the fields of MovieGuest from signal_event onwards, because guest_init
// fills them by position. The last entry, the vtable, lands in vptr.
const char* const kGuestSymbols[11] = {
    "_ZN2nn2os11SignalEventEPNS0_9EventTypeE",
    "_ZN5movie6Buffer8SetRangeEii",
    "_ZN5movie6Buffer18SetDataAndCapacityEPvm",
    "_ZNK5movie6Buffer4BaseEv",
    "_ZNK5movie6Buffer8CapacityEv",
    "_ZNK5movie9MediaData9FindInt32EPKcPi",
    "_ZNK5movie9MediaData10FindStringEPKcPS2_",
    "_ZN5movie9MediaData8SetInt32EPKci",
    "_ZN5movie9MediaData7SetRectEPKciiii",
    "_ZN5movie9MediaData9SetStringEPKcS2_",
    "_ZTVN5movie7DecoderE",
};

// Resolves the guest functions once. The first test avoids the lock on later calls, and the
// second, under the lock, stops two first callers from both adding 16 to vptr.
void guest_init() {
    if (__atomic_load_n(&g_ready, __ATOMIC_ACQUIRE)) return;
    plat_mutex_lock(&g_init);
    if (!g_ready) {
        // Treats the eleven fields starting at signal_event as one array, so they have to stay
        // consecutive uint64_t members.
        uint64_t* f = &g_guest.signal_event;
        for (int i = 0; i < 11; i++) {
            f[i] = ldr_symbol(kGuestSymbols[i]);
            if (!f[i]) rt_fatal("movie: guest symbol %s is not loaded", kGuestSymbols[i]);
        }
        // A vtable symbol points at two 8-byte words, offset-to-top and type information, that
        // precede the first function. An object's vptr points past them, hence 16.
        g_guest.vptr += 16;
        // A missing entry is stored as 0 and tolerated here. It becomes fatal only when pass has
        // to call it.
        for (int i = 0; i < MOVIE_ENTRIES; i++) g_guest.orig[i] = ldr_symbol(movie_symbols[i]);
        // Where the library has the constructor with the two extra arguments, that one is used for
        // forwarding. pass hands over eight registers, so those arguments arrive too.
        if (const uint64_t four = ldr_symbol(kCtor4)) g_guest.orig[MOVIE_CTOR] = four;
        if (!g_guest.orig[MOVIE_D2]) g_guest.orig[MOVIE_D2] = ldr_symbol(kDtorBase);
        __atomic_store_n(&g_ready, 1, __ATOMIC_RELEASE);
    }
    plat_mutex_unlock(&g_init);
}

// Constant texts the guest's MediaData methods read, copied once into the guest kernel region.
struct GuestTexts {
    // Start of a 4096-byte area, allocated at the first gtext call. Texts lie back to back with
    // their terminators, and used counts the bytes taken.
    uint64_t base;
    size_t used;
};
GuestTexts g_texts;

// Returns the guest address of a text, adding it on first use. Texts are never moved or removed,
// so a returned address stays valid. With "mime" stored first at base, it takes 5 bytes and the
// next new text starts at base + 5.
uint64_t gtext(const char* s) {
    plat_mutex_lock(&g_init);
    if (!g_texts.base) g_texts.base = mem_kernel_alloc(4096, 16);
    // Looked up by content: the same few keys come back on every call.
    uint64_t at = g_texts.base;
    while (at < g_texts.base + g_texts.used) {
        const char* t = (const char*)at;
        if (strcmp(t, s) == 0) break;
        at += strlen(t) + 1;
    }
    // The walk ends exactly at the end of the used part only when no stored text matched, which is
    // also where the new one belongs.
    if (at == g_texts.base + g_texts.used) {
        const size_t n = strlen(s) + 1;
        if (g_texts.used + n > 4096) rt_fatal("movie: guest text area full");
        memcpy((void*)at, s, n);
        g_texts.used += n;
    }
    plat_mutex_unlock(&g_init);
    return at;
}

// Searches by guest address rather than through the pointer kept in the object, so it also works
// for objects the library built itself. The lock covers the search only: the result is usable as
// long as nobody destroys that object.
Movie* find(uint64_t object) {
    Movie* m = nullptr;
    plat_mutex_lock_shared(&g_lock);
    for (Movie* x : g_movies)
        if (x && x->guest == object) {
            m = x;
            break;
        }
    plat_mutex_unlock_shared(&g_lock);
    return m;
}

// Calls the library's own definition of an entry with the argument registers as they came.
void pass(Cpu* c, int entry) {
    const uint64_t fn = g_guest.orig[entry];
    if (!fn) rt_fatal("movie: no original code for %s", entry == MOVIE_CTOR ? movie_symbols[0] : movie_symbols[entry]);
    rt_call(c, fn, 8, c->x[0], c->x[1], c->x[2], c->x[3], c->x[4], c->x[5], c->x[6], c->x[7]);
}

// Waits (with mu held) until the worker has finished its job; the calling guest thread gives its
// core away meanwhile. Returns whether it did.
int quiesce(Movie* m) {
    // Advanced even if the worker is idle, so a gen value remembered from before this call no
    // longer matches.
    m->gen++;
    int away = 0, asked = 0;
    while (m->busy) {
        // The core is given away once, and only if there is something to wait for. Repeated
        // wake-ups with busy still set must not give it away again.
        if (!asked) away = kern_core_away(), asked = 1;
        plat_cond_wait(&m->idle, &m->mu);
    }
    return away;
}

// Counterpart of quiesce. The lock is dropped before the core is asked for again, so any wait for
// the core does not happen with mu held.
void unlock_back(Movie* m, int away) {
    plat_mutex_unlock(&m->mu);
    kern_core_back(&away);
}

// A MediaData lookup through the guest's methods; the key and the answer live in guest memory.
struct MdRead {
    uint64_t scratch;
    explicit MdRead() : scratch(mem_kernel_alloc(16, 16)) {}
    ~MdRead() { mem_kernel_free(scratch, 16); }
    // Returns 0 for a missing key, so a stored 0 and an absent value look the same. ov_configure
    // treats anything below 1 as not given.
    int find_int(Cpu* c, uint64_t md, const char* key) {
        memset((void*)scratch, 0, 8);
        if (!rt_call(c, g_guest.md_find_int32, 3, md, gtext(key), scratch)) return 0;
        int v;
        memcpy(&v, (const void*)scratch, sizeof v);
        return v;
    }
    // The string's first characters (at most cap - 1), "" for none; returns whether it was there.
    bool find_string(Cpu* c, uint64_t md, const char* key, char* out, size_t cap) {
        out[0] = 0;
        memset((void*)scratch, 0, 8);
        if (!rt_call(c, g_guest.md_find_string, 3, md, gtext(key), scratch)) return false;
        // The guest method stores a pointer to the characters, not the characters themselves, so
        // the text is fetched in a second step.
        uint64_t p;
        memcpy(&p, (const void*)scratch, sizeof p);
        if (!p) return false;
        size_t n = 0;
        while (n + 1 < cap && plat_mem_read(p + n, &out[n], 1) && out[n]) n++;
        out[n] = 0;
        return true;
    }
};

// The value is sign-extended to fill the 64-bit argument register.
void set_int(Cpu* c, uint64_t md, const char* key, int v) {
    rt_call(c, g_guest.md_set_int32, 3, md, gtext(key), (uint64_t)(int64_t)v);
}

// The video output description.
void set_format(Cpu* c, int w, int h, uint64_t md) {
    rt_call(c, g_guest.md_set_string, 3, md, gtext("mime"), gtext("video/raw"));
    set_int(c, md, "width", w);
    set_int(c, md, "height", h);
    set_int(c, md, "stride", w);
    set_int(c, md, "slice-height", h);
    set_int(c, md, "color-format", 21);
    // The rectangle's right and bottom edges are inclusive, so 1920x1080 gives 0, 0, 1919, 1079.
    rt_call(c, g_guest.md_set_rect, 6, md, gtext("crop"), 0ull, 0ull, (uint64_t)(int64_t)(w - 1),
            (uint64_t)(int64_t)(h - 1));
    set_int(c, md, "crop-width", w);
    set_int(c, md, "crop-height", h);
    set_int(c, md, "nv12-y-stride", w);
    set_int(c, md, "nv12-uv-stride", w);
    set_int(c, md, "nv12-y-offset", 0);
    // The interleaved chroma plane starts right after the luma plane, at byte 2073600 for
    // 1920x1080.
    set_int(c, md, "nv12-uv-offset", w * h);
}

// Overwrites the buffer pointers without freeing what they held, so callers run release_codec
// first. Input buffers come from guest-visible memory because the guest fills them itself. Output
// frames are plain host memory that get_output copies from.
void alloc_buffers(Movie* m, int out_size, int nout) {
    for (int i = 0; i < IN_BUFS; i++) m->in[i] = mem_kernel_alloc(IN_CAP, 4096);
    m->nout = nout;
    for (int i = 0; i < nout; i++) {
        m->out[i] = (uint8_t*)malloc((size_t)out_size);
        if (!m->out[i]) rt_fatal("movie: output buffers");
    }
}

// False when the setting is absent, so each caller's default follows from how it combines the
// result.
bool setting_is(const char* name, const char* value) {
    const char* v = cfg_get(name);
    return v && strcmp(v, value) == 0;
}

// Only the presence of the variable counts, so a value of "0" turns the dump on as well. It is
// read once, at the first call.
bool dump_on() {
    static const int on = cfg_get("QUIL_MOVIE_DUMP") != nullptr;
    return on;
}

// Takes the Movie out of the table first, so no later find can return it, then ends the worker,
// and only then frees codec and memory. Does nothing for an unlisted object.
void destroy(uint64_t object) {
    Movie* m = nullptr;
    plat_mutex_lock(&g_lock);
    for (Movie*& x : g_movies)
        if (x && x->guest == object) {
            m = x;
            x = nullptr;
            __atomic_sub_fetch(&g_count, 1, __ATOMIC_ACQ_REL);
        }
    plat_mutex_unlock(&g_lock);
    if (!m) return;
    plat_mutex_lock(&m->mu);
    m->quit = 1;
    // quit and gen change under mu and are followed by a broadcast, so a worker asleep on the
    // condition wakes up and sees them.
    m->gen++;
    plat_cond_broadcast(&m->work);
    plat_mutex_unlock(&m->mu);
    // Stubs have no worker. For the others the core is given away during the join, which may last
    // as long as the worker's current job.
    if (m->thread) {
        int away = kern_core_away();
        plat_thread_join(m->thread);
        kern_core_back(&away);
    }
    rt_log("movie: decoder %#llx destroyed after %llu frames (%llu dropped to keep time)", (unsigned long long)object,
           (unsigned long long)m->st.frames, (unsigned long long)m->st.dropped);
    plat_mutex_lock(&m->mu);
    release_codec(m);
    plat_mutex_unlock(&m->mu);
    free(m);
    uint64_t* obj = (uint64_t*)object;
    // The object is left with the library's vtable and no pointer to the freed Movie, because
    // ov_d0 hands it to the library's deleting destructor next.
    obj[0] = g_guest.vptr;
    obj[1] = 0;
}

// Runs body under the decoder's lock, then delivers the events it owes; body's result goes to x0.
template <class F>
void with_events(Cpu* c, Movie* m, F body) {
    Signals s = {};
    plat_mutex_lock(&m->mu);
    const uint32_t r = body();
    collect(m, &s);
    plat_mutex_unlock(&m->mu);
    fire(c, &s);
    // Stored last because the guest calls made by fire use the same registers and overwrite x0.
    c->x[0] = r;
}

// ---------------------------------------------------------------------------------------------
// The entry points

void ov_ctor(Cpu* c) {
    const uint64_t object = c->x[0];
    const int type = (int)c->x[1], format = (int)c->x[2];
    guest_init();
    // Both settings are read at the first construction only. With neither set, stubs are on and
    // host decoding is on. QUIL_MOVIE_HOST=0 sends every type to the library, while
    // QUIL_MOVIE_STUB=0 does so just for the types the host cannot decode.
    static const bool stub_on = !setting_is("QUIL_MOVIE_STUB", "0");
    static const bool host_off = setting_is("QUIL_MOVIE_HOST", "0");
    const bool host_type = type == MOVIE_TYPE_AVC || type == MOVIE_TYPE_VP9 || type == MOVIE_TYPE_AAC;
    const bool host = host_type && !host_off, stub = !host_type && stub_on && !host_off;
    if (!host && !stub) {
        rt_log("movie: decoder type %d format %d left to the library%s", type, format,
               host_off ? " (QUIL_MOVIE_HOST=0)" : " (only VP9 runs on the host)");
        pass(c, MOVIE_CTOR);
        return;
    }
    Movie* m = (Movie*)calloc(1, sizeof *m);
    if (!m) rt_fatal("movie: decoder allocation");
    m->guest = object;
    m->format = format;
    m->stub = stub;
    m->mf_is_avc = type == MOVIE_TYPE_AVC && !stub;
    m->mf_is_aac = type == MOVIE_TYPE_AAC && !stub;
    plat_mutex_init(&m->mu);
    plat_cond_init(&m->work);
    plat_cond_init(&m->idle);
    // Needs no lock, as the worker does not exist yet. The zeroed Movie has npending 0, so there
    // are no packet copies to free.
    reset_queues(m);
    if (!stub) {
        m->thread = plat_thread_new(worker, m, "movie");
        if (!m->thread) rt_fatal("movie: cannot start the worker thread");
    }
    plat_mutex_lock(&g_lock);
    int slot = -1;
    for (int i = 0; i < MAX_MOVIES && slot < 0; i++)
        if (!g_movies[i] || g_movies[i]->guest == object) slot = i;
    if (slot < 0) rt_fatal("movie: more than %d live decoders", MAX_MOVIES);
    if (g_movies[slot]) rt_fatal("movie: decoder object %#llx constructed twice", (unsigned long long)object);
    g_movies[slot] = m;
    __atomic_add_fetch(&g_count, 1, __ATOMIC_ACQ_REL);
    plat_mutex_unlock(&g_lock);
    uint64_t* obj = (uint64_t*)object;
    obj[0] = g_guest.vptr;
    obj[1] = (uint64_t)(uintptr_t)m;
    rt_log("movie: %s decoder %#llx on the host (%s), type %d output format %d",
           stub                     ? "stub"
           : type == MOVIE_TYPE_AVC ? "AVC"
           : type == MOVIE_TYPE_AAC ? "AAC"
                                    : "VP9",
           (unsigned long long)object,
           stub                     ? "skipped, no decoding"
           : type == MOVIE_TYPE_AAC ? "aac_srv (ADTS)"
           : type == MOVIE_TYPE_AVC ? "libavcodec"
                                    : vpx_codec_version_str(),
           type, format);
}

// Serves both the complete and the base destructor. An unlisted object belongs to the library and
// is destroyed by its code.
void ov_d2(Cpu* c) {
    rt_log("movie: D2 obj=%llx", (unsigned long long)c->x[0]);
    if (find(c->x[0]))
        destroy(c->x[0]);
    else
        pass(c, MOVIE_D2);
}

// The deleting destructor also has to free the object's memory, which only the library's code can
// do, so it is called even after destroy has handled the host side.
void ov_d0(Cpu* c) {
    rt_log("movie: D0 obj=%llx", (unsigned long long)c->x[0]);
    if (find(c->x[0])) destroy(c->x[0]);
    pass(c, MOVIE_D0);
}

// All guest lookups come before mu is taken, and only the extracted numbers are used under it.
// Then the order is fixed: idle the worker, release the old codec and buffers, build the new ones,
// and reset the queues.
void ov_configure(Cpu* c) {
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_CONFIGURE);
    const uint64_t md = c->x[1];
    if (!md) {
        c->x[0] = ST_NULL;
        return;
    }
    char mime[64];
    MdRead rd;
    if (m->stub || m->mf_is_aac) {
        const bool aac = m->mf_is_aac;
        const bool have_mime = rd.find_string(c, md, "mime", mime, sizeof mime);
        const int a = rd.find_int(c, md, aac ? "sample-rate" : "width");
        const int b = rd.find_int(c, md, aac ? "channel-count" : "height");
        plat_mutex_lock(&m->mu);
        const int away = quiesce(m);
        release_codec(m);
        // Absent or non-positive values fall back to 48000 Hz and 2 channels for AAC, and to 2x2
        // for a stub.
        if (aac) {
            aac_configure(m, a >= 1 ? a : 48000, b >= 1 ? b : 2);
            alloc_buffers(m, AAC_FRAME_BYTES, SOUND_OUT_BUFS);
            m->format_sent = 0;
        } else {
            m->w = a >= 1 ? a : 2;
            m->h = b >= 1 ? b : 2;
            alloc_buffers(m, 16, OUT_BUFS);
            m->format_sent = 1;   // a stub never raises the format event
            m->stub_fed = 0;
        }
        reset_queues(m);
        m->last_error = 0;
        m->configured = 1;
        // Copied while mu is held, because the log line below runs after it has been released.
        const int rate = m->aac.rate, ch = m->aac.ch;
        unlock_back(m, away);
        if (aac)
            rt_log("movie: configured AAC audio %d Hz x%d (mime %s)", rate, ch, have_mime ? mime : "(none)");
        else
            rt_log(
                "movie: stub decoder configured (mime %s %dx%d): the input is consumed, end of stream is reported at "
                "once",
                have_mime ? mime : "(none)", a, b);
        c->x[0] = ST_OK;
        return;
    }
    if (m->format != 3 && m->format != 4) {
        rt_log("movie: output format %d not implemented on the host (NV12 = %d or 4)", m->format, MOVIE_FORMAT_NV12);
        c->x[0] = ST_UNSUPPORTED;
        return;
    }
    const bool have_mime = rd.find_string(c, md, "mime", mime, sizeof mime);
    const int w = rd.find_int(c, md, "width"), h = rd.find_int(c, md, "height");
    const bool avc = have_mime && strcmp(mime, "video/avc") == 0;
    const bool vp9 = have_mime && strcmp(mime, "video/x-vnd.on2.vp9") == 0;
    // Odd sizes are refused because chroma is stored at half the width and height. The upper limit
    // also keeps size arithmetic within int: 8192x8192 needs 100663296 bytes.
    if ((!avc && !vp9) || w < 1 || w > 8192 || h < 1 || h > 8192 || (w & 1) || (h & 1)) {
        rt_log("movie: configure: mime %s %dx%d not supported", have_mime ? mime : "(none)", w, h);
        c->x[0] = ST_UNSUPPORTED;
        return;
    }
    plat_mutex_lock(&m->mu);
    const int away = quiesce(m);
    release_codec(m);
    m->w = w;
    m->h = h;
    // The codec follows the mime text from here on, replacing the choice the constructor made from
    // the decoder type.
    m->mf_is_avc = avc;
    bool hinted = false;
    if (vp9) {
        if (!vpx_open(m)) rt_fatal("movie: libvpx VP9 decoder initialisation");
    } else {
        if (!mf_open(m)) rt_fatal("movie: H.264 decoder creation");
        hinted = mf_hint_avc(m);
    }
    const int bytes = frame_bytes(m);
    alloc_buffers(m, bytes, OUT_BUFS);
    reset_queues(m);
    m->format_sent = 0;
    m->last_error = 0;
    m->configured = 1;
    unlock_back(m, away);
    if (avc && !hinted)
        rt_log("movie: no avcC seen for the open movie yet; the SPS/PPS are collected from the stream instead");
    rt_log("movie: configured %dx%d %s, %d input buffers of %d KiB, %d output frames of %d bytes", w, h,
           avc ? "AVC (libavcodec)" : "VP9", IN_BUFS, IN_CAP / 1024, OUT_BUFS, bytes);
    c->x[0] = ST_OK;
}

void ov_register_events(Cpu* c) {
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_REGISTER_EVENTS);
    plat_mutex_lock(&m->mu);
    // Only the address is kept. collect reads the table behind it each time events are due, so the
    // guest's table must outlive its registration.
    m->events = c->x[1];
    plat_mutex_unlock(&m->mu);
    c->x[0] = ST_OK;
}

void ov_get_output_format(Cpu* c) {
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_GET_OUTPUT_FORMAT);
    const uint64_t md = c->x[1];
    if (!md) {
        c->x[0] = ST_NULL;
        return;
    }
    plat_mutex_lock_shared(&m->mu);
    // One consistent snapshot, taken so that the guest methods below can run without the lock.
    const int w = m->w, h = m->h, aac = m->mf_is_aac, rate = m->aac.rate, ch = m->aac.ch, configured = m->configured;
    plat_mutex_unlock_shared(&m->mu);
    if (!configured) {
        c->x[0] = ST_ERROR;
        return;
    }
    if (aac) {
        rt_call(c, g_guest.md_set_string, 3, md, gtext("mime"), gtext("audio/raw"));
        set_int(c, md, "sample-rate", rate);
        set_int(c, md, "channel-count", ch);
        set_int(c, md, "pcm-encoding", 2);
    } else {
        set_format(c, w, h, md);
    }
    c->x[0] = ST_OK;
}

void ov_start(Cpu* c) {
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_START);
    with_events(c, m, [&] {
        if (!m->configured) return ST_NOT_CONFIGURED;
        m->started = 1;
        // Announces free input buffers, which prompts a player that waits for events to begin
        // feeding.
        m->owed |= 1u << MOVIE_EV_INPUT;
        plat_cond_signal(&m->work);
        return ST_OK;
    });
}

void ov_stop(Cpu* c) {
    rt_log("movie: Stop");
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_STOP);
    plat_mutex_lock(&m->mu);
    const int away = quiesce(m);
    // The statistics are copied and logged before the codec is released. The average is guarded
    // against zero frames: 300000000 ns over 100 frames prints as 3.00 ms.
    const MovieStats st = m->st;
    rt_log("movie: stop after %llu frames (%llu dropped to keep time; decode %.2f ms per frame, max %.2f)",
           (unsigned long long)st.frames, (unsigned long long)st.dropped,
           st.frames ? (double)st.decode_ns / 1e6 / (double)st.frames : 0.0, (double)st.max_ns / 1e6);
    release_codec(m);
    unlock_back(m, away);
    c->x[0] = ST_OK;
}

// Like Stop, but it also clears the last error and prints no statistics.
void ov_reset(Cpu* c) {
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_RESET);
    plat_mutex_lock(&m->mu);
    const int away = quiesce(m);
    release_codec(m);
    m->last_error = 0;
    unlock_back(m, away);
    c->x[0] = ST_OK;
}

void ov_flush(Cpu* c) {
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_FLUSH);
    plat_mutex_lock(&m->mu);
    const int away = quiesce(m);
    if (m->configured) {
        if (m->vpx_live) vpx_codec_destroy(&m->vpx);
        m->vpx_live = 0;
        if (!vpx_open(m)) rt_fatal("movie: libvpx VP9 decoder re-initialisation");
        // Every input index becomes free and no output frame counts as held, so indices the guest
        // acquired before the flush are no longer valid.
        reset_queues(m);
    }
    unlock_back(m, away);
    c->x[0] = ST_OK;
}

// Hands out the oldest free index and reports how many remain. With in_free holding 2, 0, 1 the
// guest gets index 2 and count 2. A failed call still leaves -1 and 0 in the outputs.
void ov_acquire_input(Cpu* c) {
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_ACQUIRE_INPUT);
    int* index = (int*)c->x[1];
    int* count = (int*)c->x[2];
    if (!index || !count) {
        c->x[0] = ST_NULL;
        return;
    }
    with_events(c, m, [&] {
        *index = -1;
        *count = 0;
        if (!m->started || m->nin_free == 0) return ST_NO_INPUT;
        *index = m->in_free[0];
        memmove(m->in_free, m->in_free + 1, sizeof(int) * (size_t)(m->nin_free - 1));
        m->nin_free--;
        *count = m->nin_free;
        return ST_OK;
    });
}

// Points the guest's Buffer at the input memory, so the guest writes packets there directly. A bad
// index, or one without memory yet, gives an empty buffer at address 0 along with ST_ERROR.
void ov_get_input(Cpu* c) {
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_GET_INPUT);
    const int index = (int)c->x[1];
    const uint64_t buffer = c->x[2];
    if (!buffer) {
        c->x[0] = ST_NULL;
        return;
    }
    plat_mutex_lock_shared(&m->mu);
    const uint64_t addr = index >= 0 && index < IN_BUFS ? m->in[index] : 0;
    plat_mutex_unlock_shared(&m->mu);
    const uint64_t size = addr ? IN_CAP : 0;
    rt_call(c, g_guest.buf_set_range, 3, buffer, 0ull, size);
    rt_call(c, g_guest.buf_set_data, 3, buffer, addr, size);
    c->x[0] = addr ? ST_OK : ST_ERROR;
}

bool in_list(const int* list, int n, int v) {
    for (int i = 0; i < n; i++)
        if (list[i] == v) return true;
    return false;
}

void ov_send_input(Cpu* c) {
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_SEND_INPUT);
    const int index = (int)c->x[1], offset = (int)c->x[2], size = (int)c->x[3];
    const int64_t time = (int64_t)c->x[4];
    const unsigned flags = (unsigned)c->x[5];
    // The sum is made in 64 bits, because offset 2147483647 plus size 1 would overflow an int and
    // could slip past the limit.
    if (index < 0 || index >= IN_BUFS || offset < 0 || size < 0 || (int64_t)offset + size > IN_CAP) {
        c->x[0] = ST_ERROR;
        return;
    }
    with_events(c, m, [&] {
        uint32_t r = ST_OK;
        const uint8_t* data = m->in[index] ? (const uint8_t*)m->in[index] + offset : nullptr;
        if (m->stub) {
            if (dump_on() && m->stub_fed < 4 && size >= 8 && data)
                rt_log("movie: dump pkt%d size=%d time=%lld flags=%u: %02x %02x %02x %02x %02x %02x %02x %02x",
                       m->stub_fed, size, (long long)time, flags, data[0], data[1], data[2], data[3], data[4], data[5],
                       data[6], data[7]);
            // A stub returns the index at once. The list check keeps an index sent twice from
            // being entered twice.
            if (!in_list(m->in_free, m->nin_free, index) && m->nin_free < IN_BUFS) m->in_free[m->nin_free++] = index;
            m->owed |= 1u << MOVIE_EV_INPUT;
            if (!(flags & MOVIE_FLAG_EOS)) m->stub_fed++;
            // The stream ends at the first packet flagged as its end or at the fourth one without
            // the flag, whichever comes first. eos_in then stops a second end entry from being
            // queued.
            if (!m->eos_in && ((flags & MOVIE_FLAG_EOS) || m->stub_fed >= 4) && m->nready < OUT_BUFS) {
                m->eos_in = 1;
                m->ready[m->nready++] = {0, MOVIE_FLAG_EOS, time};
                m->owed |= 1u << MOVIE_EV_OUTPUT;
                rt_log("movie: stub decoder reached end of stream after %d input packets", m->stub_fed);
            }
        } else {
            if (dump_on() && m->mf_is_aac && m->aac_dump_n < 6 && data) {
                if (size >= 8)
                    rt_log("movie: AAC in#%d size=%d time=%lld flags=%u: %02x %02x %02x %02x %02x %02x %02x %02x",
                           m->aac_dump_n, size, (long long)time, flags, data[0], data[1], data[2], data[3], data[4],
                           data[5], data[6], data[7]);
                else
                    rt_log("movie: AAC in#%d size=%d time=%lld flags=%u (short)", m->aac_dump_n, size, (long long)time,
                           flags);
                m->aac_dump_n++;
            }
            // An index in neither list is one the guest acquired and has not sent back yet.
            // Accepting any other would put the same index into a list twice.
            const bool held = !in_list(m->in_free, m->nin_free, index) && !in_list(m->in_back, m->nin_back, index);
            if (!m->started || !held) {
                r = ST_ERROR;
            } else if (m->eos_in) {
                // Past the end of the stream the index goes back unannounced: a player that answers
                // each offered input with another end of stream would otherwise go round for good.
                m->in_free[m->nin_free++] = index;
            } else {
                // The packet is copied so that its input buffer can be refilled while the data
                // still waits. An empty packet is queued with a null copy, since its flags may
                // carry the end of the stream.
                uint8_t* copy = size > 0 ? (uint8_t*)malloc((size_t)size) : nullptr;
                if (size > 0 && !copy) rt_fatal("movie: a %d-byte packet's copy", size);
                if (copy) {
                    if (data) memcpy(copy, data, (size_t)size);
                    else memset(copy, 0, (size_t)size);
                }
                m->pending[m->npending++] = {index, copy, size, time, flags};
                m->fed_in++;
                // Normally the index is free again immediately. Once more than PENDING_MAX packets
                // wait, it goes to in_back with no input event, so a guest that feeds faster than
                // decoding runs out of indices.
                if (m->npending <= PENDING_MAX) {
                    m->in_free[m->nin_free++] = index;
                    m->owed |= 1u << MOVIE_EV_INPUT;
                } else {
                    m->in_back[m->nin_back++] = index;
                }
                plat_cond_signal(&m->work);
            }
        }
        return r;
    });
}

void ov_acquire_output(Cpu* c) {
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_ACQUIRE_OUTPUT);
    int* index = (int*)c->x[1];
    int64_t* time = (int64_t*)c->x[2];
    unsigned* flags = (unsigned*)c->x[3];
    int* count = (int*)c->x[4];
    if (!index || !time || !flags || !count) {
        c->x[0] = ST_NULL;
        return;
    }
    // One counter for all decoders. Their calls run under different mu locks, hence the atomic
    // increment.
    static int polls;
    with_events(c, m, [&] {
        uint32_t r = ST_NO_OUTPUT;
        *index = -1;
        *time = 0;
        *flags = 0;
        *count = 0;
        // An end-of-stream entry at the head of the decoded queue is moved over here when nothing
        // else is ready, so a polling guest receives it in this same call. Ordinary frames in that
        // queue are left alone.
        if (m->nready == 0 && m->ndecoded > 0 && (m->decoded[0].flags & MOVIE_FLAG_EOS)) {
            m->ready[m->nready++] = m->decoded[0];
            memmove(m->decoded, m->decoded + 1, sizeof(Ready) * (size_t)(m->ndecoded - 1));
            m->ndecoded--;
            m->st.handed++;
            m->owed |= 1u << MOVIE_EV_OUTPUT;
            rt_log("movie: EOS drained via acquire (handed=%llu)", (unsigned long long)m->st.handed);
        }
        if (m->nready > 0) {
            const Ready e = m->ready[0];
            memmove(m->ready, m->ready + 1, sizeof(Ready) * (size_t)(m->nready - 1));
            m->nready--;
            *index = e.index;
            *time = e.time;
            *flags = e.flags;
            *count = m->nready;
            // count, reported above, is what remains after this entry was taken, so the last ready
            // frame comes with 0.
            if (e.flags & MOVIE_FLAG_EOS)
                rt_log("movie: game acquired EOS frame (index=%d, remaining=%d)", e.index, m->nready);
            r = ST_OK;
        }
        if (m->eos_in) {
            const int n = __atomic_add_fetch(&polls, 1, __ATOMIC_RELAXED);
            if (n % 600 == 0)
                rt_log("movie: %d output polls since EOS (ready=%d, held0=%d)", n, m->nready, m->out_held[0]);
        }
        return r;
    });
}

// Copies output frame index into the guest's buffer.
uint32_t get_output(Cpu* c, Movie* m, int index, uint64_t buffer) {
    rt_call(c, g_guest.buf_set_range, 3, buffer, 0ull, 0ull);
    const uint64_t base = rt_call(c, g_guest.buf_base, 1, buffer);
    const uint64_t cap = rt_call(c, g_guest.buf_capacity, 1, buffer);
    plat_mutex_lock_shared(&m->mu);
    if (index < 0 || index >= m->nout || !m->out_held[index]) {
        plat_mutex_unlock_shared(&m->mu);
        return ST_ERROR;
    }
    const int bytes = m->out_bytes[index];
    // An entry without data, such as a bare end of stream, succeeds and leaves the range empty.
    if (bytes == 0) {
        plat_mutex_unlock_shared(&m->mu);
        return ST_OK;
    }
    if (!base || cap < (uint64_t)bytes) {
        plat_mutex_unlock_shared(&m->mu);
        rt_log("movie: output buffer of %llu bytes for a %d-byte frame", (unsigned long long)cap, bytes);
        return ST_ERROR;
    }
    mem_thaw(base, (uint64_t)bytes);
    // Copied under the shared lock, so ReleaseOutputBufferIndex, which needs it exclusively,
    // cannot free the frame for reuse halfway through.
    memcpy((void*)base, m->out[index], (size_t)bytes);
    plat_mutex_unlock_shared(&m->mu);
    rt_call(c, g_guest.buf_set_range, 3, buffer, 0ull, (uint64_t)bytes);
    return ST_OK;
}

void ov_get_output(Cpu* c) {
    rt_log("movie: GetOutputBuffer(%d)", (int)c->x[1]);
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_GET_OUTPUT);
    c->x[0] = c->x[2] ? get_output(c, m, (int)c->x[1], c->x[2]) : ST_NULL;
}

void ov_get_output_size(Cpu* c) {
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_GET_OUTPUT_SIZE);
    int* size = (int*)c->x[1];
    int* count = (int*)c->x[2];
    if (!size || !count) {
        c->x[0] = ST_NULL;
        return;
    }
    plat_mutex_lock_shared(&m->mu);
    *count = 1;
    *size = m->configured ? frame_bytes(m) : 0;
    plat_mutex_unlock_shared(&m->mu);
    c->x[0] = ST_OK;
}

void ov_release_output(Cpu* c) {
    const int index = (int)c->x[1];
    rt_log("movie: ReleaseOutputBufferIndex(%d)", index);
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_RELEASE_OUTPUT);
    with_events(c, m, [&] {
        bool listed = false;
        // A frame is marked held from the moment it is taken for decoding, so that mark alone does
        // not show the guest has it. If frame 2 still sits in a queue, releasing it fails; once
        // acquired it is off the lists and can be released.
        for (int i = 0; i < m->nready; i++) listed = listed || m->ready[i].index == index;
        for (int i = 0; i < m->ndecoded; i++) listed = listed || m->decoded[i].index == index;
        if (index < 0 || index >= m->nout || !m->out_held[index] || listed) return ST_ERROR;
        m->out_held[index] = 0;
        // The worker may be waiting for a free output frame.
        plat_cond_signal(&m->work);
        return ST_OK;
    });
}

void ov_get_last_error(Cpu* c) {
    rt_log("movie: GetLastError");
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_GET_LAST_ERROR);
    plat_mutex_lock_shared(&m->mu);
    // Going through uint32_t keeps the upper half of x0 zero even for a value with its top bit
    // set.
    c->x[0] = (uint64_t)(uint32_t)m->last_error;
    plat_mutex_unlock_shared(&m->mu);
}

// Returns the dimensions along with the answer, so both come from the same moment. The lock is
// gone on return, which is why get_output tests the hold again.
bool frame_held(Movie* m, int index, int* w, int* h) {
    plat_mutex_lock_shared(&m->mu);
    const bool held = index >= 0 && index < m->nout && m->out_held[index];
    *w = m->w;
    *h = m->h;
    plat_mutex_unlock_shared(&m->mu);
    return held;
}

// Either the buffer or the description may be null, but not both. The description is written
// first, and if the frame is not held the buffer is not touched.
void ov_get_output_md(Cpu* c) {
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_GET_OUTPUT_MD);
    // The arguments are read before set_format, whose guest calls reuse the same registers.
    const int index = (int)c->x[1];
    const uint64_t buffer = c->x[2], md = c->x[3];
    if (!buffer && !md) {
        c->x[0] = ST_NULL;
        return;
    }
    if (md) {
        int w, h;
        if (!frame_held(m, index, &w, &h)) {
            c->x[0] = ST_ERROR;
            return;
        }
        set_format(c, w, h, md);
    }
    c->x[0] = buffer ? get_output(c, m, index, buffer) : ST_OK;
}

void ov_get_output_buffer_format(Cpu* c) {
    Movie* m = find(c->x[0]);
    if (!m) return pass(c, MOVIE_GET_OUTPUT_BUFFER_FORMAT);
    const int index = (int)c->x[1];
    const uint64_t md = c->x[2];
    int w, h;
    if (!md) {
        c->x[0] = ST_NULL;
    } else if (!frame_held(m, index, &w, &h)) {
        c->x[0] = ST_ERROR;
    } else {
        set_format(c, w, h, md);
        c->x[0] = ST_OK;
    }
}

}   // namespace

// ---------------------------------------------------------------------------------------------
// Shared with the worker and the pacing step

void reset_queues(Movie* m) {
    m->nin_free = IN_BUFS;
    for (int i = 0; i < IN_BUFS; i++) m->in_free[i] = i;
    m->nin_back = 0;
    memset(m->out_held, 0, sizeof m->out_held);
    // Pending entries own their packet copies, so these are freed before npending is cleared.
    for (int i = 0; i < m->npending; i++) free(m->pending[i].data);
    m->ndecoded = m->nready = m->npending = 0;
    m->in_decoding = -1;
    m->eos_in = 0;
    m->t0 = 0;
}

// One full luma plane plus two quarter-size chroma planes: 1920x1080 gives 2073600 + 2 * 960 * 540
// = 3110400 bytes. AAC has a fixed size.
int frame_bytes(const Movie* m) { return m->mf_is_aac ? AAC_FRAME_BYTES : m->w * m->h + 2 * (m->w / 2) * (m->h / 2); }

// Call with mu held. Turns the owed bits into event addresses read from the guest's table of
// 8-byte pointers, where bit 2 selects the one at offset 16. Null entries are skipped.
void collect(Movie* m, Signals* s) {
    for (int bit = MOVIE_EV_INPUT; bit <= MOVIE_EV_ERROR; bit++) {
        if (!(m->owed & (1u << bit)) || !m->events || s->n >= 64) continue;
        uint64_t ev = 0;
        memcpy(&ev, (const void*)(m->events + 8 * (uint64_t)bit), sizeof ev);
        if (ev) s->ev[s->n++] = ev;
    }
    // Cleared even when no table is registered, so events owed before registration are dropped and
    // not delivered late.
    m->owed = 0;
}

// Runs guest code, so mu must be released. It uses only the addresses collect copied and does not
// touch the Movie.
void fire(Cpu* cpu, const Signals* s) {
    for (int i = 0; i < s->n; i++) rt_call(cpu, g_guest.signal_event, 1, s->ev[i]);
}

// Marks the lowest free frame as held and returns it, or -1 when none is left. The test and the
// mark belong together, so the caller must hold mu exclusively.
int take_free_frame(Movie* m) {
    for (int i = 0; i < m->nout; i++)
        if (!m->out_held[i]) {
            m->out_held[i] = 1;
            return i;
        }
    return -1;
}

int free_frames(const Movie* m) {
    int n = 0;
    for (int i = 0; i < m->nout; i++) n += !m->out_held[i];
    return n;
}

// One frame for data and one for the first end of stream. A 500-byte packet with the end flag
// needs 2, an empty one with the flag 1, and once eos_in is set the flag adds nothing.
int packet_need(const Movie* m, const Pending& p) { return (p.size > 0) + ((p.flags & MOVIE_FLAG_EOS) && !m->eos_in); }

// AAC counts from construction on, while the video codecs count only while open. A stub has none.
int has_codec(const Movie* m) { return m->vpx_live || m->mf_live || m->mf_is_aac; }

// Installs a ready-made table in place of the symbol lookup, and guest_init then returns at once.
// vptr is stored as given, so it must already include the 16-byte step past the vtable header.
void movie_set_guest(const MovieGuest* g) {
    plat_mutex_lock(&g_init);
    g_guest = *g;
    __atomic_store_n(&g_ready, 1, __ATOMIC_RELEASE);
    plat_mutex_unlock(&g_init);
}

// The complete (C1) and base (C2) constructors share one handler, as do D1 and D2. D0 has its own
// because it also frees the object. For a hosted decoder the two extra constructor arguments are
// ignored.
QUIL_OVERRIDE("_ZN5movie7DecoderC1ENS_11DecoderTypeENS_19DecoderOutputFormatE", ov_ctor);
QUIL_OVERRIDE("_ZN5movie7DecoderC2ENS_11DecoderTypeENS_19DecoderOutputFormatE", ov_ctor);
QUIL_OVERRIDE("_ZN5movie7DecoderC1ENS_11DecoderTypeENS_19DecoderOutputFormatENS_11DecoderModeEi", ov_ctor);
QUIL_OVERRIDE("_ZN5movie7DecoderC2ENS_11DecoderTypeENS_19DecoderOutputFormatENS_11DecoderModeEi", ov_ctor);
QUIL_OVERRIDE("_ZN5movie7DecoderD1Ev", ov_d2);
QUIL_OVERRIDE("_ZN5movie7DecoderD2Ev", ov_d2);
QUIL_OVERRIDE("_ZN5movie7DecoderD0Ev", ov_d0);
QUIL_OVERRIDE("_ZN5movie7Decoder9ConfigureEPNS_9MediaDataE", ov_configure);
QUIL_OVERRIDE("_ZN5movie7Decoder20RegisterClientEventsEPNS_13DecoderEventsE", ov_register_events);
QUIL_OVERRIDE("_ZN5movie7Decoder15GetOutputFormatEPNS_9MediaDataE", ov_get_output_format);
QUIL_OVERRIDE("_ZN5movie7Decoder5StartEv", ov_start);
QUIL_OVERRIDE("_ZN5movie7Decoder4StopEv", ov_stop);
QUIL_OVERRIDE("_ZN5movie7Decoder5ResetEv", ov_reset);
QUIL_OVERRIDE("_ZN5movie7Decoder5FlushEv", ov_flush);
QUIL_OVERRIDE("_ZN5movie7Decoder23AcquireInputBufferIndexEPiS1_", ov_acquire_input);
QUIL_OVERRIDE("_ZN5movie7Decoder14GetInputBufferEiPNS_6BufferE", ov_get_input);
QUIL_OVERRIDE("_ZN5movie7Decoder24SendInputBufferForDecodeEiiilj", ov_send_input);
QUIL_OVERRIDE("_ZN5movie7Decoder24AcquireOutputBufferIndexEPiPlPjS1_", ov_acquire_output);
QUIL_OVERRIDE("_ZN5movie7Decoder15GetOutputBufferEiPNS_6BufferE", ov_get_output);
QUIL_OVERRIDE("_ZN5movie7Decoder19GetOutputBufferSizeEPiS1_", ov_get_output_size);
QUIL_OVERRIDE("_ZN5movie7Decoder24ReleaseOutputBufferIndexEi", ov_release_output);
QUIL_OVERRIDE("_ZN5movie7Decoder12GetLastErrorEv", ov_get_last_error);
QUIL_OVERRIDE("_ZN5movie7Decoder15GetOutputBufferEiPNS_6BufferEPNS_9MediaDataE", ov_get_output_md);
QUIL_OVERRIDE("_ZN5movie7Decoder21GetOutputBufferFormatEiPNS_9MediaDataE", ov_get_output_buffer_format);
