// Sound data: the pooled record of one sound file, asked for by stream, file name, memory image or
// text; its header read decides how much of the body is read and where (a streamed head, the
// whole body, or per-channel ADPCM blocks in audio memory); the last release returns it to the
// pool, later when a read may still land in it.
#include <cstring>

#include "game/foundation/heaps.h"
#include "game/services/gsys_data.h"
#include "game/services/stream.h"
#include "game/sound/sound.h"

namespace {

// The format of a file whose header was refused: no player gets voices for it.
constexpr uint32_t kSoundRefused = 0xffffffffu;
// With this bound, a body plus the 288 extra bytes fits in 32 bits, and the file offsets cast to
// int32_t for the reads stay positive.
constexpr uint64_t kMaxBody = 0x10000000;   // 256 MiB

struct DataCall {
    const AppCallableOps* ops;
    SoundData* data;
};
// The header call and a streamed file's body call hold no reference: the record counts them, and
// its destruction keeps it while one has not run out.
void call_queued(SoundData* d) { __atomic_add_fetch(&d->calls_pending, (uint8_t)1, __ATOMIC_ACQ_REL); }
// The release pairs with the acquire in calls_pending: a thread that sees zero also sees what the
// finished call wrote into the record.
void call_done(SoundData* d) { __atomic_sub_fetch(&d->calls_pending, (uint8_t)1, __ATOMIC_RELEASE); }
bool calls_pending(const SoundData* d) { return __atomic_load_n(&d->calls_pending, __ATOMIC_ACQUIRE) != 0; }

uint64_t run_header(DataCall* o, void*) {
    gsys_sound_data_on_header(o->data);
    // This has to come last, since at zero the record may be destroyed and reused. A body call
    // queued by the header handler has already raised the count, so it does not touch zero between
    // the two.
    call_done(o->data);
    return 0;
}
uint64_t run_stream_body(DataCall* o, void*) {
    gsys_sound_data_on_body(o->data);
    call_done(o->data);
    return 0;
}
// A format-8 read: its reference is the record's until the last one has landed.
uint64_t run_body(DataCall* o, void*) {
    // The last of these calls drops the reads' reference inside the handler, so the record must
    // not be touched after it returns.
    gsys_sound_data_on_body(o->data);
    return 0;
}
using HeaderCall = AppCallableKind<DataCall, run_header>;
using StreamBodyCall = AppCallableKind<DataCall, run_stream_body>;
using BodyCall = AppCallableKind<DataCall, run_body>;

// It carries the bare block and not the record, because the record is back in the pool by the time
// a queued free runs.
struct FreeCall {
    const AppCallableOps* ops;
    void* block;
};
uint64_t run_free(FreeCall* o, void*) {
    gsys_sound_data_free_block(o->block);
    return 0;
}
using FreeKind = AppCallableKind<FreeCall, run_free>;

uint32_t channels_of(const SoundFileHeader& h) { return h.stereo ? 2 : 1; }

bool deferred_work(PackageFileSystem* fs) { return fs && fs->ops->has_work(fs); }

// Any non-zero state counts, so destruction still compares with kStreamReady to choose between
// freeing now and queuing the free.
bool stream_busy(const SoundData* d) { return d->stream && __atomic_load_n(&d->stream->state, __ATOMIC_ACQUIRE) != 0; }

void set_loaded(SoundData* d) { __atomic_store_n(&d->loaded, (uint8_t)1, __ATOMIC_RELEASE); }

// A refused file ends loaded, with nothing to play.
void refuse(SoundData* d) {
    // The loaded flag goes up last, so a thread that sees it also sees the refused format and the
    // zeroed sizes and sample counts.
    memset(&d->header, 0, sizeof d->header);
    d->header.format = kSoundRefused;
    gsys_load_state_set(d, kLoadWhole);
    set_loaded(d);
}

// The returned handle owns one reference. It is null when the pool has no record to give or hands
// out one whose count is not zero, so callers check obj first.
SysHandleB take(SoundSystem* s) {
    SysHandleB h = {nullptr};
    SoundData* d = s->ops->data_take(s);
    if (!d || __atomic_load_n(&d->refs, __ATOMIC_ACQUIRE) != 0) return h;
    gsys_sound_data_add_ref(d);
    h.obj = d;
    return h;
}

void* heap_block(uint64_t size, uint64_t alignment) { return gmem_alloc_aligned(alignment, size ? size : 1); }

// The per-channel pieces of a format-8 sample block; false when the block cannot hold them.
bool carve_channels(SoundData* d) {
    // Header and sample bytes are covered by the body size itself. Stereo takes 2 x 128 = 256 of
    // the 288 extra bytes for the info blocks, which leaves 32, plus the 4 KiB rounding, for
    // alignment.
    const uint32_t c = channels_of(d->header);
    for (uint32_t i = 0; i < c; i++) {
        SoundChannel& ch = d->channels[i];
        ch.info = (uint8_t*)gsys_audio_buffer_alloc(d->sample_block, kSoundChannelInfo, 64);
        ch.samples = (uint8_t*)gsys_audio_buffer_alloc(d->sample_block, (uint64_t)d->channel_size, 64);
        ch.header = (uint8_t*)gsys_audio_buffer_alloc(d->sample_block, kSoundChannelHeader, 4);
        if (!ch.info || !ch.samples || !ch.header) return false;
    }
    return true;
}

// The sample block of a format-8 sound of body size bytes; false when it cannot be carved.
bool make_sample_block(SoundSystem* s, SoundData* d, uint32_t body) {
    __atomic_fetch_or(&gmem_heaps.force_large, (uint8_t)1, __ATOMIC_RELAXED);
    AudioBuffer* b = gsys_audio_buffer_new(s, (uint64_t)body + kSoundSampleExtra);
    __atomic_fetch_and(&gmem_heaps.force_large, (uint8_t)~1, __ATOMIC_RELAXED);
    // The new buffer brings its own reference, so none is released here.
    gsys_audio_buffer_assign(&d->sample_block, b);
    d->loaded_size = body + kSoundSampleExtra;
    // This must be set before carving, which sizes the sample pieces by it.
    d->channel_size = gsys_sound_channel_size(d->header);
    return carve_channels(d);
}

bool owns_memory(const SoundData* d) { return d->memory && !d->image_body; }

}  // namespace

bool gsys_sound_file_valid(const SoundFileHeader& h, uint64_t file_size, const char* name) {
    const char* why = nullptr;
    // The first failing check gives the reason. The file size is compared with 24 before the
    // subtraction, which would otherwise wrap for a 10-byte file. For format 8, a stereo body of
    // 208 bytes gives 104 per channel and passes, while 207 gives 103 and is refused.
    if (h.body_size > kMaxBody)
        why = "its body is larger than 256 MiB";
    else if (file_size != UINT64_MAX && (file_size < kSoundFileHeader || h.body_size > file_size - kSoundFileHeader))
        why = "its body reaches past the end of the file";
    else if (h.format == kSoundMemory && (h.body_size >> (channels_of(h) - 1)) < kSoundChannelHeader + 8)
        why = "a channel block is shorter than its header and one frame";
    if (!why) return true;
    plt_log("gsys: the sound file %s is refused: %s (format %u, body %u bytes, file %llu bytes)", name ? name : "",
            why, h.format, h.body_size, (unsigned long long)file_size);
    return false;
}

int64_t gsys_sound_channel_size(const SoundFileHeader& h) {
    // A stereo body of 20192 bytes gives 10096 per channel and 10000 of samples. A block shorter
    // than 96 bytes would come out negative, so the header has to pass gsys_sound_file_valid
    // first.
    return (int64_t)(h.body_size >> (channels_of(h) - 1)) - (int64_t)kSoundChannelHeader;
}

void gsys_sound_data_add_ref(SoundData* d) {
    if (d) __atomic_add_fetch(&d->refs, 1, __ATOMIC_ACQ_REL);
}

void gsys_sound_data_release(SoundData* d) {
    // Only the call that takes the count from 1 to 0 destroys the record.
    if (d && __atomic_sub_fetch(&d->refs, 1, __ATOMIC_ACQ_REL) == 0) gsys_sound_data_destroy(d);
}

void gsys_sound_data_free_block(void* block) {
    if (block) gmem_free(block);
}

// ---------------------------------------------------------------------------------------------
// Loading

void gsys_sound_data_on_header(SoundData* d) {
    SoundSystem* s = gsys_sound_system;
    StreamObject* st = d->stream;
    const SoundFileHeader& h = d->header;
    const uint32_t f = h.format, size = h.body_size;
    if (!s || !st || !gsys_sound_file_valid(h, st->size, st->name)) {
        refuse(d);
        return;
    }
    // These five formats are loaded whole whatever the caller asked for. For the others, such as
    // 9, load_whole decides.
    const bool whole = d->load_whole || f == 1 || f == 3 || f == 5 || f == 8 || f == 10;
    // Heap memory serves all streamed heads, and whole bodies except those of formats 8, 10 and
    // 11. Format 11 therefore gets its head read when it is not asked for whole, and nothing
    // otherwise.
    if (!whole || (f != 10 && f != 11 && f != kSoundMemory)) {
        // A streamed body of 1,000,000 bytes keeps its first 147,456 (0x24000); one of 100,000 is
        // kept in full.
        const uint32_t n = whole ? size : (size < kSoundHeadBytes ? size : kSoundHeadBytes);
        gsys_load_state_set(d, whole ? kLoadWhole : kLoadHead);
        d->loaded_size = n;
        d->memory = (uint8_t*)heap_block(n, 256);
        if (!d->memory) {
            plt_log("gsys: the game heaps have no %u bytes for the sound %s", n, st->name);
            refuse(d);
            return;
        }
        memset(d->memory, 0, n);
        if (n) pkg_read(st, d->memory, (int32_t)kSoundFileHeader, n, kSubmitAppend, nullptr, 0, 1);
        // A stream that is already ready has its body handled right here; otherwise the handler is
        // queued to run after the stream's work.
        if (__atomic_load_n(&st->state, __ATOMIC_ACQUIRE) == kStreamReady) {
            gsys_sound_data_on_body(d);
        } else {
            AppCallable c;
            app_callable_clear(&c);
            StreamBodyCall::store(&c, {nullptr, d});
            // Counted before it is queued, as the call may run on another thread before
            // gsys_stream_after returns.
            call_queued(d);
            gsys_stream_after(st, &c);
            app_callable_destroy(&c);
        }
        // Tells destruction that a stream read may still write into the memory, so that the block
        // is freed behind the stream's work.
        __atomic_store_n(&d->buffers_made, (uint8_t)1, __ATOMIC_RELEASE);
        return;
    }
    gsys_load_state_set(d, kLoadWhole);
    if (f != kSoundMemory) return;   // formats 10 and 11: nothing is read
    if (!make_sample_block(s, d, size)) {
        plt_log("gsys: the sample block of the sound %s cannot hold its channels", st->name);
        refuse(d);
        return;
    }
    const uint32_t c = channels_of(h);
    // One header read and one sample read per channel: 2 for mono, 4 for stereo. It is set before
    // the first read is queued because each finished read compares against it.
    d->reads_expected = (uint8_t)(2 * c);
    __atomic_store_n(&d->reads_done, (uint8_t)0, __ATOMIC_RELEASE);
    // One reference stands for all the reads together, and the last one to land drops it. These
    // calls are not in calls_pending, so this reference is what keeps the record alive.
    gsys_sound_data_add_ref(d);
    AppCallable body;
    app_callable_clear(&body);
    BodyCall::store(&body, {nullptr, d});
    // Each channel's header is followed by its samples. With a channel size of 10000, a stereo
    // file is read at offsets 24, 120, 10120 and 10216.
    uint64_t at = kSoundFileHeader;
    for (uint32_t i = 0; i < c; i++) {
        // Each read counts one use; these together leave the count as it was.
        __atomic_sub_fetch(&st->use_count, 1, __ATOMIC_RELAXED);
        pkg_read(st, d->channels[i].header, (int32_t)at, (uint32_t)kSoundChannelHeader, kSubmitFront, &body, 0, 0);
        at += kSoundChannelHeader;
        __atomic_sub_fetch(&st->use_count, 1, __ATOMIC_RELAXED);
        pkg_read(st, d->channels[i].samples, (int32_t)at, (uint32_t)d->channel_size, kSubmitFront, &body, 0, 0);
        at += (uint64_t)d->channel_size;
    }
    app_callable_destroy(&body);
    __atomic_store_n(&d->buffers_made, (uint8_t)1, __ATOMIC_RELEASE);
}

void gsys_sound_data_on_body(SoundData* d) {
    if (d->header.format != kSoundMemory) {
        set_loaded(d);
        return;
    }
    // The reads may land in any order. The atomic count lets exactly one call past this line, the
    // one that completes the set, and only then are headers and samples all present to be parsed.
    if (__atomic_add_fetch(&d->reads_done, (uint8_t)1, __ATOMIC_ACQ_REL) != d->reads_expected) return;
    for (uint32_t i = 0; i < channels_of(d->header); i++)
        plt_audio_parse_channel_header(d->channels[i].info, d->channels[i].header, kSoundChannelHeader,
                                       (uint64_t)d->channel_size);
    // Loaded before the reads' reference goes: the last release may hand the record to a new user.
    set_loaded(d);
    gsys_sound_data_release(d);
}

// ---------------------------------------------------------------------------------------------
// Requests

SysHandleB gsys_sound_data_load(SoundSystem* s, const StreamHandle* stream, bool load_whole) {
    SysHandleB h = {nullptr};
    // Checked before a record is taken, so a failed open costs nothing from the pool.
    if (!stream->obj) return h;
    h = take(s);
    SoundData* d = h.obj;
    if (!d) return h;
    __atomic_store_n(&d->loaded, (uint8_t)0, __ATOMIC_RELEASE);
    // The new reference is taken before the old stream is released, which keeps the object alive
    // if both are the same.
    pkg_stream_add_ref(stream->obj);
    StreamObject* old = d->stream;
    d->stream = stream->obj;
    if (old) gsys_stream_release(old);
    gsys_load_state_set(d, kLoadAsked);
    d->load_whole = load_whole ? 1 : 0;
    AppCallable c;
    app_callable_clear(&c);
    HeaderCall::store(&c, {nullptr, d});
    call_queued(d);
    // The count went up before the read because the header call may run at once; when the read is
    // not accepted, it is taken back here. The handle is returned without waiting, so the header
    // may still be unread.
    if (!pkg_read(d->stream, &d->header, 0, (uint32_t)kSoundFileHeader, kSubmitAppend, &c, 0, 0)) call_done(d);
    app_callable_destroy(&c);
    return h;
}

SysHandleB gsys_sound_data_open(SoundSystem* s, const char* name, uint32_t flags) {
    StreamHandle st = {nullptr};
    PackageFileSystem* fs = pkg_file_system;
    if (fs) fs->ops->open(fs, &st, name, kPkgKindDefault, 1, 0, 1);
    // Only bit 0 of flags is used, and it asks for the whole body. Without a file system the
    // stream handle is null and the result is a null handle. The record takes its own stream
    // reference, so the local one is released below.
    SysHandleB h = s->ops->data_load(s, &st, (flags & 1) != 0);
    handle_stream_release(&st);
    return h;
}

// Works without any file read and returns a loaded record. Except on the format 8 path, which
// copies into audio memory, the record points into the image, so the caller must keep it in place
// for as long as the sound is used. The image's length is not known here, so it must really hold
// the body its header states.
SysHandleB gsys_sound_data_from_memory(SoundSystem* s, const uint8_t* image) {
    SysHandleB h = take(s);
    SoundData* d = h.obj;
    if (!d) return h;
    gsys_load_state_set(d, kLoadAsked);
    d->load_whole = 1;
    memcpy(&d->header, image, sizeof d->header);
    const SoundFileHeader& hd = d->header;
    const uint32_t f = hd.format;
    uint32_t g = f;
    if (!gsys_sound_file_valid(hd, UINT64_MAX, "(an image in memory)")) {
        refuse(d);
        return h;
    }
    if (f == 1 || f == 3 || f == 5 || f == 8) {
        // Formats 1, 3, 5 and 8 pick entries 0 to 3 of the data table. The result g only chooses
        // the path below; the header keeps the file's own format.
        static const uint8_t kIndex[9] = {0, 0, 0, 1, 0, 2, 0, 0, 3};
        gsys_load_state_set(d, kLoadWhole);
        g = gsys_data().sound_memory_formats[kIndex[f]];
    } else {
        gsys_load_state_set(d, kLoadHead);
        PackageFileSystem* fs = pkg_file_system;
        // A stream object is laid over the image so that it can be read like a file. It does not
        // own the bytes, its single reference goes to the record, and the ready state is stored
        // last, after the fields it covers. If none can be had, the record goes on without a
        // stream.
        if (StreamObject* st = fs ? pkg_stream_take(fs) : nullptr) {
            st->data = (void*)image;
            st->owns_data = 0;
            st->size = (uint32_t)kSoundFileHeader + hd.body_size;
            st->refs = 1;
            st->recycle = 0;
            __atomic_store_n(&st->state, kStreamReady, __ATOMIC_RELEASE);
            StreamObject* old = d->stream;
            d->stream = st;
            if (old) gsys_stream_release(old);
        }
    }
    if (g == kSoundMemory) {
        if (!make_sample_block(s, d, hd.body_size)) {
            refuse(d);
            return h;
        }
        AudioMemoryPool* pool = d->sample_block->pool;
        const uint8_t* at = image + kSoundFileHeader;
        plt_mutex_lock(&pool->mutex);
        for (uint32_t i = 0; i < channels_of(hd); i++) {
            plt_audio_pool_write(&pool->record, d->channels[i].header, at, kSoundChannelHeader);
            at += kSoundChannelHeader;
            plt_audio_pool_write(&pool->record, d->channels[i].samples, at, (uint64_t)d->channel_size);
            at += d->channel_size;
        }
        plt_mutex_unlock(&pool->mutex);
        for (uint32_t i = 0; i < channels_of(hd); i++)
            plt_audio_parse_channel_header(d->channels[i].info, d->channels[i].header, kSoundChannelHeader,
                                           (uint64_t)d->channel_size);
        d->memory = nullptr;
    } else if (g != 10 && g != 11) {
        d->loaded_size = hd.body_size;
        d->memory = (uint8_t*)image + kSoundFileHeader;
    }
    // Marks the memory as the caller's, so destruction leaves it alone. On the format 8 path the
    // pointer is null and the mark stays 0.
    d->image_body = d->memory != nullptr;
    set_loaded(d);
    __atomic_store_n(&d->buffers_made, (uint8_t)0, __ATOMIC_RELEASE);
    return h;
}

SysHandleB gsys_sound_data_from_text(SoundSystem* s, const char* text) {
    if (!text || !*text) text = gsys_data().sound_default_text;
    SysHandleB h = take(s);
    SoundData* d = h.obj;
    if (!d) return h;
    const size_t n = strlen(text);
    // The copy is followed by 32 zero bytes, the first of which ends the string.
    uint8_t* copy = (uint8_t*)gmem_alloc(n + 32);
    if (!copy) {
        plt_log("gsys: the game heaps have no %zu bytes for a text sound", n + 32);
        refuse(d);
        return h;
    }
    memset(copy, 0, n + 32);
    // Only a to z are changed, 'q' (113) becoming 'Q' (81); digits, signs and bytes above 127 pass
    // through.
    for (size_t i = 0; i < n; i++) copy[i] = text[i] >= 'a' && text[i] <= 'z' ? (uint8_t)(text[i] - 32) : (uint8_t)text[i];
    gsys_load_state_set(d, kLoadWhole);
    memset(&d->header, 0, sizeof d->header);
    d->header.format = 4;
    d->header.sample_rate = (uint16_t)kSoundTextRate;
    d->header.sample_count = kSoundTextRate;
    // The copy belongs to the record and image_body is still 0 from the last reset, so destruction
    // frees it.
    d->memory = copy;
    set_loaded(d);
    return h;
}

// ---------------------------------------------------------------------------------------------
// Destruction

void gsys_sound_data_destroy(SoundData* d) {
    SoundSystem* s = gsys_sound_system;
    if (!s) return;
    s->ops->data_unlink(s, d);
    SoundData* chained = d->chained;
    // Cleared before the release, so a second pass over a kept record does not release the chained
    // sound twice.
    d->chained = nullptr;
    gsys_sound_data_release(chained);
    PackageFileSystem* fs = pkg_file_system;
    // A body still on its way: a load was asked for, it has not finished, the stream is in use and
    // the file system has work left.
    const bool reading =
        !__atomic_load_n(&d->loaded, __ATOMIC_ACQUIRE) && gsys_load_state(d) && stream_busy(d) && deferred_work(fs);
    if (reading || calls_pending(d)) {
        // A read or its call may still land in the record: the keep-alive table holds it for a
        // later pass.
        __atomic_store_n(&d->refs, 1, __ATOMIC_RELEASE);
        SysHandleB h = {d};
        s->ops->data_keep(s, &h);
        // The 1 stored above is this function's own reference. If the count is still above zero
        // once it is dropped, the table holds the record, and the table's later release runs the
        // destruction again from the top.
        if (__atomic_sub_fetch(&d->refs, 1, __ATOMIC_ACQ_REL) != 0) return;
        // A full table: destroyed now.
    }
    gsys_audio_buffer_assign(&d->sample_block, nullptr);
    memset(&d->header, 0, sizeof d->header);
    // The free waits behind the stream's remaining work, because a read could still write into the
    // block. A caller's image never comes this way, as its buffers_made is 0.
    if (__atomic_load_n(&d->buffers_made, __ATOMIC_ACQUIRE) && stream_busy(d) && deferred_work(fs)) {
        AppCallable c;
        app_callable_clear(&c);
        FreeKind::store(&c, {nullptr, d->memory});
        if (__atomic_load_n(&d->stream->state, __ATOMIC_ACQUIRE) == kStreamReady)
            app_callable_invoke(&c, nullptr);
        else
            gsys_stream_after(d->stream, &c);
        app_callable_destroy(&c);
    } else if (owns_memory(d)) {
        gmem_free(d->memory);
    }
    d->memory = nullptr;
    StreamObject* st = d->stream;
    d->stream = nullptr;
    // Released only after the free has been queued on it.
    if (st) gsys_stream_release(st);
    // The fields are reset here because take() hands records out as they are; a stale image_body
    // or memory pointer would mislead the next user's destruction.
    gsys_load_state_set(d, 0);
    __atomic_store_n(&d->loaded, (uint8_t)0, __ATOMIC_RELEASE);
    __atomic_store_n(&d->buffers_made, (uint8_t)0, __ATOMIC_RELEASE);
    d->image_body = 0;
    d->loaded_size = 0;
    d->channel_size = 0;
    memset(d->channels, 0, sizeof d->channels);
    // Must stay last: from here on another thread may take the record.
    s->ops->data_free(s, d);
}
