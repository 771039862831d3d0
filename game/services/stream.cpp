/*
 * Handles the last steps of a streamed resource's life and the decoding of compressed reads. A
 * waiter queues a callable behind the stream's work and sleeps on an event that the callable
 * signals. For a finished read, gsys_stream_read_copy picks the layout (bare container, single
 * entry or chunk table) and decode_entry sends each entry to the IMY or the container decoder.
 * Chunks share one static scratch buffer behind a spin lock, while whole entries get a heap block.
 * A decoder's false travels back up and ends as an error code in the stream's result.
 */
#include "game/services/stream.h"

#include <cstring>

#include "game/foundation/spin_lock.h"
#include "game/packages/pkg_bytes.h"
#include "game/packages/pkg_memory.h"
#include "game/packages/zrcmp.h"
#include "game/services/gsys_data.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Waiting: the completion signals an event that it and the waiter share.

struct SignalCall {
    const AppCallableOps* ops;
    PltEvent* event;
};
// Signal first, drop second: the drop gives up the callable's own share, after which the event may
// be gone. The waiter drops the other share itself.
uint64_t run_signal(SignalCall* o, void*) {
    PltEvent* e = o->event;
    gsys_stream_signal_event(e);
    pkg_wait_event_drop(e);
    return 0;
}
using SignalKind = AppCallableKind<SignalCall, run_signal>;

// ---------------------------------------------------------------------------------------------
// Chunked reads

uint8_t gsys_chunk_buffer[kGsysChunkMax];
uint32_t g_chunk_lock;

constexpr uint8_t kImyMagic[4] = {'I', 'M', 'Y', 0};

uint16_t rd16(const uint8_t* p) { return pkg_rd16(p); }
uint32_t rd32(const uint8_t* p) { return pkg_rd32(p); }

bool bad(const char* what, uint64_t at) {
    plt_log("gsys: a chunked stream read is refused: %s (at byte %llu of its data)", what, (unsigned long long)at);
    return false;
}

bool is_imy(const uint8_t* e, uint64_t available) { return available >= 4 && memcmp(e, kImyMagic, 4) == 0; }

// The decoded size of an entry; false when it is neither an IMY picture nor a container.
bool entry_decoded_size(const uint8_t* e, uint64_t available, uint64_t* size) {
    if (is_imy(e, available)) {
        if (available < kImyHeaderSize) return false;
        *size = (uint64_t)rd16(e + 12) * gsys_imy_row_size(e);
        return true;
    }
    ZrcmpHeader h;
    uint32_t avail32 = available > kZrcmpUnbounded ? kZrcmpUnbounded : (uint32_t)available;
    if (!zrcmp_header(e, avail32, &h)) return false;
    *size = h.decoded_size;
    return true;
}

// Decodes an entry into out (room bytes); the decoded bytes in *produced.
bool decode_entry(const uint8_t* e, uint64_t available, uint8_t* out, uint64_t room, uint64_t* produced) {
    if (is_imy(e, available)) {
        if (available < kImyHeaderSize) return bad("an IMY header is cut short", 0);
        uint32_t row = gsys_imy_row_size(e), rows = rd16(e + 12);
        if (!gsys_imy_decode(out, room, e, available, row, rows)) return bad("an IMY picture does not decode", 0);
        *produced = (uint64_t)rows * row;
        return true;
    }
    ZrcmpContext c = {available > kZrcmpUnbounded ? kZrcmpUnbounded : (uint32_t)available, nullptr, 0, (void*)e};
    if (!zrcmp_header(e, c.size, nullptr)) return bad("an entry is neither an IMY picture nor a container", 0);
    bool ok = zrcmp_decode(&c, out, room > kZrcmpUnbounded ? kZrcmpUnbounded : (uint32_t)room);
    *produced = c.size;
    zrcmp_release(&c);
    return ok ? true : bad("a container does not decode", 0);
}

// The entry at table slot k of the data: its offset, checked against the data.
bool entry_at(const uint8_t* d, uint64_t n, uint64_t k, uint64_t* offset) {
    // The table follows the 8-byte header and holds 4-byte offsets counted from the start of the
    // data, so slot 2 is read at byte 16.
    uint64_t at = 8 + 4 * k;
    if (at + 4 > n) return bad("the chunk table ends before the chunk", at);
    int32_t off = (int32_t)rd32(d + at);
    if (off < 0 || (uint64_t)off >= n) return bad("a chunk offset lies outside the data", at);
    *offset = (uint64_t)off;
    return true;
}

// A whole entry (a single entry, or a bare container) decoded into a block of its own, and the
// wanted range copied out.
bool copy_whole(StreamReadRequest* r, const uint8_t* e, uint64_t available) {
    uint64_t size;
    if (!entry_decoded_size(e, available, &size)) return bad("an entry is neither an IMY picture nor a container", 0);
    if ((uint64_t)r->position + r->length > size) return bad("the range lies past the decoded entry", 0);
    uint8_t* block = (uint8_t*)pkg_alloc(size ? size : 1, 32);
    if (!block) return bad("the game heaps have no room for the decoded entry", 0);
    uint64_t produced = 0;
    bool ok = decode_entry(e, available, block, size, &produced) && produced >= (uint64_t)r->position + r->length;
    if (ok) memcpy(r->destination, block + r->position, r->length);
    pkg_free(block);
    return ok;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// References and waiting

void gsys_stream_release(StreamObject* s) {
    if (!s) return;
    uint32_t v = __atomic_load_n(&s->refs, __ATOMIC_ACQUIRE);
    do {
        // A count already at 0 stays there, so a surplus release cannot wrap it to 4294967295.
        if (v == 0) return;
    } while (!__atomic_compare_exchange_n(&s->refs, &v, v - 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    if (v != 1) return;
    uint32_t state = __atomic_load_n(&s->state, __ATOMIC_ACQUIRE);
    if (state == kStreamNone || state == kStreamReady) {
        __atomic_store_n(&s->recycle, (uint8_t)1, __ATOMIC_RELEASE);
        return;
    }
    if (state == kStreamClosing) return;
    // The count goes back from 0 to 1 so that close receives a handle with a live reference. If
    // close leaves the handle filled, that reference is dropped below.
    __atomic_add_fetch(&s->refs, 1u, __ATOMIC_ACQ_REL);
    StreamHandle local = {s};
    PackageFileSystem* fs = pkg_file_system;
    fs->ops->close(fs, &local, 0);
    if (local.obj) gsys_stream_release(local.obj);
}

// The local handle owns a reference of its own while the call is queued. Whatever queue_call
// leaves in the handle is released afterwards, so the count balances whether or not the reference
// was taken over.
void gsys_stream_after(StreamObject* s, const AppCallable* done) {
    __atomic_add_fetch(&s->refs, 1u, __ATOMIC_ACQ_REL);
    StreamHandle local = {s};
    PackageFileSystem* fs = pkg_file_system;
    fs->ops->queue_call(fs, &local, kSubmitAfterStream, done, 0, 1);
    if (local.obj) gsys_stream_release(local.obj);
}

PltEvent* gsys_stream_notify(StreamObject* s) {
    PltEvent* e = pkg_wait_event_new();
    AppCallable signal;
    app_callable_clear(&signal);
    SignalKind::store(&signal, {nullptr, e});
    gsys_stream_after(s, &signal);
    app_callable_destroy(&signal);
    return e;
}

void gsys_stream_wait(StreamObject* s) {
    if (__atomic_load_n(&s->state, __ATOMIC_ACQUIRE) == kStreamNone) return;
    __atomic_add_fetch(&s->hold, 1, __ATOMIC_ACQ_REL);
    PltEvent* e = gsys_stream_notify(s);
    plt_event_wait(e);
    pkg_wait_event_drop(e);
    __atomic_sub_fetch(&s->hold, 1, __ATOMIC_ACQ_REL);
}

void gsys_stream_signal_event(PltEvent* e) { plt_event_signal(e); }

// ---------------------------------------------------------------------------------------------
// Chunked reads

bool gsys_stream_read_copy(StreamReadRequest* r) {
    const uint8_t* d = (const uint8_t*)r->data;
    uint64_t n = r->data_size;
    if (!d) return bad("no data was read", 0);
    // A bare container has no chunk header, so it is recognised by its first eight bytes before
    // the word at byte 4 is taken for a chunk size.
    if (n >= 8 && pkg_rd64(d) == kZrcmpMagicWord) return copy_whole(r, d, n);
    if (n < 8) return bad("the data is shorter than its header", 0);
    uint32_t chunk = rd32(d + 4);
    if (chunk == kGsysSingleEntry) {
        uint64_t off;
        return entry_at(d, n, 0, &off) && copy_whole(r, d + off, n - off);
    }
    if (chunk == 0 || chunk > kGsysChunkMax) return bad("the chunk size is outside 1 to 131072", 4);
    // gsys_chunk_buffer is shared by all callers, so the lock is held from the first decode until
    // the last copy out of it.
    AppSpinGuard g(&g_chunk_lock);
    uint64_t position = r->position, left = r->length, done = 0;
    while (left) {
        // Each pass decodes a whole chunk and copies the part in range. With 65536-byte chunks,
        // position 70000 and length 100000, the first pass takes chunk 1 from offset 4464 for
        // 61072 bytes, and the second takes chunk 2 from offset 0 for the remaining 38928.
        uint64_t k = position / chunk, off, produced = 0;
        if (!entry_at(d, n, k, &off)) return false;
        if (!decode_entry(d + off, n - off, gsys_chunk_buffer, sizeof gsys_chunk_buffer, &produced)) return false;
        uint64_t o = position - k * chunk, c = chunk - o < left ? chunk - o : left;
        // A short final chunk is accepted as long as the wanted range ends within what it decoded
        // to.
        if (o + c > produced) return bad("a chunk decodes to fewer bytes than its range", off);
        memcpy((uint8_t*)r->destination + done, gsys_chunk_buffer + o, c);
        left -= c;
        position += c;
        done += c;
    }
    return true;
}

void gsys_stream_read_complete(StreamReadRequest* r) {
    if (!r) return;
    bool ok = gsys_stream_read_copy(r);
    StreamObject* s = r->stream;
    if (s) {
        AppSpinGuard g(&s->lock);
        StreamReadList& l = s->decodes;
        uint64_t kept = 0;
        for (uint64_t i = 0; i < l.count; i++)
            if (l.items[i] != r) l.items[kept++] = l.items[i];
        l.count = kept;
    }
    // Written while the request's reference still holds the stream; after the release below, s
    // must not be touched.
    if (!ok && s) __atomic_store_n(&s->result, (int64_t)kPkgReadFailed, __ATOMIC_RELEASE);
    r->stream = nullptr;
    gsys_stream_release(s);
    pkg_free(r->data);
    plt_operator_delete(r);
}

// ---------------------------------------------------------------------------------------------
// IMY pictures

uint32_t gsys_imy_row_size(const uint8_t* h) {
    // Turns the stored row size into a count for the depth code (a stored 256 at code 4 gives p =
    // 512), then into bytes with the bits the table lists for that code. Adding 7 before the
    // division rounds a partial byte up.
    uint32_t w = rd16(h + 8), d = h[11], p;
    if (d < 1 || d > 32) return 0;
    if (d <= 1)
        p = w * 8;
    else if (d == 2)
        p = w * 4;
    else if (d <= 4)
        p = w * 2;
    else if (d <= 8)
        p = w;
    else if (d <= 16)
        p = w / 2;
    else if (d <= 24)
        p = w / 3;
    else
        p = w / 4;
    return (uint32_t)(((uint64_t)p * gsys_data().imy_bits[d - 1] + 7) / 8);
}

bool gsys_imy_decode(uint8_t* dest, uint64_t room, const uint8_t* h, uint64_t available, uint32_t row_size,
                     uint32_t max_rows) {
    if (available < kImyHeaderSize || memcmp(h, kImyMagic, 4) != 0) return false;
    uint32_t rows = rd16(h + 12);
    // decode_entry passes the size computed by gsys_imy_row_size, so a picture whose stored row
    // size disagrees with its depth code is refused here.
    if (rd16(h + 8) != row_size || rows > max_rows) return false;
    const uint64_t total = (uint64_t)max_rows * row_size;
    if (total > room) return false;
    // Two blocks of variable size may follow the header: with h[15] = 1 and h[14] = 16 the data
    // begins at 32 + 1024 + 64 = 1120.
    uint64_t at = kImyHeaderSize + 1024ull * h[15] + 4ull * h[14];
    uint8_t flags = h[10];
    if (flags & 1) {
        if (at + total > available) return false;
        memcpy(dest, h + at, total);
        return true;
    }
    const uint64_t u = flags & 2 ? 4 : 2;
    if (at + 2 > available) return false;
    uint64_t len = rd16(h + at);
    at += 2;
    // A 16-bit length of 0 means that the real length follows in 32 bits. It counts the control
    // bytes; the literal bytes start right after them.
    if (len == 0) {
        if (at + 4 > available) return false;
        len = rd32(h + at);
        at += 4;
    }
    uint64_t ctrl = at, lit = at + len;
    const uint64_t lit_start = lit;
    if (lit > available) return false;
    // Back-reference distances: left, up, up-left, up-right.
    const uint64_t back[4] = {u, row_size, (uint64_t)row_size + u, row_size > u ? row_size - u : 0};
    uint64_t out = 0;
    while (out < total) {
        if (ctrl >= lit_start) return false;
        uint8_t v = h[ctrl++];
        // 0 to 15: copy v + 1 new units from the literals. With 2-byte units, v = 3 copies 8
        // bytes.
        if (v < 16) {
            uint64_t k = (v + 1) * u;
            if (lit + k > available || out + k > total) return false;
            memcpy(dest + out, h + lit, k);
            lit += k;
            out += k;
        } else if (v < 192) {
            // 16 to 191: repeat one unit already passed in the literals, v - 15 units before the
            // current literal position, which does not move. 16 names the latest unit, 191 the one
            // 176 units back.
            uint64_t b = (uint64_t)(v - 15) * u;
            if (lit - lit_start < b || out + u > total) return false;
            memcpy(dest + out, h + lit - b, u);
            out += u;
        } else {
            // 192 to 255: bits 4 and 5 pick the direction, the low four bits the length. With
            // 2-byte units, 0xd3 copies 8 bytes from one row above.
            uint64_t dist = back[(v >> 4) & 3], k = ((uint64_t)(v & 15) + 1) * u;
            // The distance is 0 for an up-right reference when a row is no wider than one unit; a
            // distance above out would read before dest.
            if (dist == 0 || dist > out || out + k > total) return false;
            // Byte by byte because source and target may overlap: a left reference with distance 2
            // and length 8 repeats the last two bytes four times, which memcpy does not guarantee.
            for (uint64_t i = 0; i < k; i++) dest[out + i] = dest[out + i - dist];
            out += k;
        }
    }
    return true;
}
