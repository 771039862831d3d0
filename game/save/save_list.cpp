/*
 * Moves the save slots between a compressed file and the job's slot table. Loading reads the file,
 * clears the table, decodes the payload and walks it, and load_record inserts each whole record by
 * slot id. Counting takes the same path without a visitor, so the table stays empty. Storing drops
 * empty entries, writes the layout the walk expects, compresses it and hands header and stream to
 * the job's write_file. Trouble is reported through the job's result, which read_list restores so
 * that a missing file does not count as damage.
 */
#include "game/save/save_list.h"

#include <cstring>

#include "game/foundation/heaps.h"
#include "game/packages/pkg_memory.h"
#include "game/packages/zrcmp.h"
#include "game/save/save_slots.h"
#include "game/services/gsys_data.h"
#include "game/services/gsys_string.h"
#include "game/services/save_job.h"
#include "platform_modules/plt.h"

namespace {

constexpr char kMagic[8] = {'Z', 'R', 'C', 'M', 'P', '_', 'V', '1'};
// These limits follow from the token bit fields: distances less one take 12, 8 and 4 bits, while
// 514 is 9 bits of length plus 3, 33 is 5 bits plus 2, and 4 is 2 bits plus 1. A larger value
// would spill into neighbouring bits.
constexpr uint32_t kLongWindow = 4096, kMediumWindow = 256, kShortWindow = 16;
constexpr uint32_t kLongMax = 514, kMediumMax = 33, kShortMax = 4, kLiteralMax = 127;

uint32_t rd32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// ---------------------------------------------------------------------------------------------
// Encoder

struct Match {
    uint32_t length, distance;
};

// The longest earlier run equal to in[i..] whose source lies within the window before i; the
// farthest one back among equals. The scan jumps past the bytes each candidate compared, and
// scans after the first stop one byte short of i.
Match find_match(const uint8_t* in, uint32_t size, uint32_t i, uint32_t window) {
    Match best = {0, 0};
    uint32_t w = i < window ? i : window;
    uint32_t q = i - w, limit = i;
    while (q < limit) {
        const uint8_t* hit = (const uint8_t*)memchr(in + q, in[i], limit - q);
        if (!hit) break;
        uint32_t j = (uint32_t)(hit - in);
        // The source run must end before i and the compared bytes before the end of the input.
        // Both limits are at least 1 and the first byte already matches, so n is at least 1 and q
        // moves forward on each pass.
        uint32_t room = i - j < size - i ? i - j : size - i;
        uint32_t n = 0;
        while (n < room && in[j + n] == in[i + n]) n++;
        if (n > best.length) best = {n, i - j};
        q = j + n;
        // This cannot wrap: at i = 0 the window is empty and the loop is not entered.
        limit = i - 1;
    }
    return best;
}

struct Candidates {
    Match lng, med, sht;
};

// Each window is searched on its own, because the longest match within 4096 bytes may lie too far
// back for a cheaper token.
Candidates candidates(const uint8_t* in, uint32_t size, uint32_t i) {
    return {find_match(in, size, i, kLongWindow), find_match(in, size, i, kMediumWindow),
            find_match(in, size, i, kShortWindow)};
}

uint32_t min_u(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

// Each round emits one token and advances i by the bytes it covers. For abcabcabc it writes 03 and
// abc as literals, A2 for the match of 3 at distance 3, then A5 for the one at distance 6: six
// bytes. No end marker is written; storing records both sizes in the header.
uint32_t gsys_save_lz_encode(const uint8_t* in, uint32_t size, uint8_t* out, uint32_t capacity) {
    uint32_t i = 0, o = 0;
    while (i < size) {
        Candidates c = candidates(in, size, i);
        // The three-byte token must cover more than a medium one could after its cap: 40 beats a
        // medium match capped at 33, while 20 against 20 goes to the cheaper form.
        if (c.lng.length >= 3 && c.lng.length > min_u(c.med.length, kMediumMax)) {
            if (capacity - o < 3) break;
            // Length 20 at distance 300 gives l = 17 and d = 299, written as E1 11 2B; the middle
            // byte holds the low four bits of l and the top four of d.
            uint32_t len = min_u(c.lng.length, kLongMax), l = len - 3, d = c.lng.distance - 1;
            out[o++] = (uint8_t)(0xE0 | (l >> 4));
            out[o++] = (uint8_t)((l & 15) << 4 | (d >> 8));
            out[o++] = (uint8_t)d;
            i += len;
        } else if (c.med.length >= 2 && c.med.length > min_u(c.sht.length, kShortMax)) {
            if (capacity - o < 2) break;
            uint32_t len = min_u(c.med.length, kMediumMax);
            out[o++] = (uint8_t)(0xC0 | (len - 2));
            out[o++] = (uint8_t)(c.med.distance - 1);
            i += len;
        } else if (c.sht.length >= 1) {
            if (capacity - o < 1) break;
            uint32_t len = min_u(c.sht.length, kShortMax);
            out[o++] = (uint8_t)(0x80 | (len - 1) << 4 | (c.sht.distance - 1));
            i += len;
        } else {
            uint32_t n = 0;
            while (n < kLiteralMax && i + n < size) {
                if (n > 0) {
                    Candidates k = candidates(in, size, i + n);
                    // Each threshold is one above what the main loop accepts, since leaving a
                    // literal run for a minimal match can cost another count byte afterwards.
                    if (k.lng.length > 3 || k.med.length > 2 || k.sht.length > 1) break;
                }
                n++;
            }
            // The run needs its count byte too. At most 127, the count keeps bit 7 clear, which
            // tells it from the match tokens starting at 0x80.
            if (capacity - o < n + 1) break;
            out[o++] = (uint8_t)n;
            plt_memcpy(out + o, in + i, n);
            o += n;
            i += n;
        }
    }
    return o;
}

// ---------------------------------------------------------------------------------------------
// Payload

namespace {

// A text field {length with its NUL, bytes}: false when it runs past the end or holds no NUL.
bool text_field(const uint8_t* p, uint64_t size, uint64_t* at, const char** text, uint32_t* length) {
    // *at never passes size, because each advance is checked first, so these subtractions cannot
    // wrap.
    if (size - *at < 4) return false;
    uint32_t n = rd32(p + *at);
    *at += 4;
    if (n == 0 || size - *at < n) return false;
    const uint8_t* t = p + *at;
    // The length stops at the first NUL but the cursor skips the whole field: five bytes holding
    // ab, NUL and two more give length 2 and advance by 5.
    const void* nul = memchr(t, 0, n);
    if (!nul) return false;
    *text = (const char*)t;
    *length = (uint32_t)((const uint8_t*)nul - t);
    *at += n;
    return true;
}

}  // namespace

// The stored count only bounds the loop, so an inflated one ends at the first failing length
// check. The record's pointers lead into payload and last only as long as it does.
bool gsys_save_list_walk(const uint8_t* payload, uint64_t size, uint32_t* records,
                         void (*visit)(const SaveListRecord& r, uint32_t index, void* ctx), void* ctx) {
    *records = 0;
    if (size < 4) return false;
    uint32_t n = rd32(payload);
    uint64_t at = 4;
    for (uint32_t i = 0; i < n; i++) {
        SaveListRecord r = {};
        if (size - at < 12) return false;
        r.slot_id = rd32(payload + at);
        r.date = rd32(payload + at + 4);
        r.time = rd32(payload + at + 8);
        at += 12;
        if (!text_field(payload, size, &at, &r.title, &r.title_length)) return false;
        if (!text_field(payload, size, &at, &r.description, &r.description_length)) return false;
        if (size - at < 4) return false;
        r.extra_size = rd32(payload + at);
        at += 4;
        if (size - at < r.extra_size) return false;
        r.extra = payload + at;
        at += r.extra_size;
        if (visit) visit(r, i, ctx);
        *records = i + 1;
    }
    return true;
}

uint8_t* gsys_save_list_decode(const uint8_t* file, uint64_t size, const char* name, uint32_t* payload_size) {
    if (size < sizeof kMagic || memcmp(file, kMagic, sizeof kMagic) != 0) {
        plt_log("save: the slot list of %s is not a compressed container; its slots are not read", name);
        return nullptr;
    }
    ZrcmpHeader h;
    uint32_t available = size > 0xffffffffull ? 0xffffffffu : (uint32_t)size;
    void* out = nullptr;
    // The header's size must equal the file's, so a cut or extended file is refused before
    // decoding.
    if (!zrcmp_header(file, available, &h) || h.container_size != size ||
        zrcmp_decode_memory(file, available, &out, payload_size, 0) != 0) {
        plt_log("save: the slot list of %s is damaged (%llu bytes); its slots are not read", name,
                (unsigned long long)size);
        pkg_free(out);
        return nullptr;
    }
    return (uint8_t*)out;
}

void gsys_save_list_path(OwnedString* out, const char* name) { gsys_string_printf(out, gsys_data().save_list_format, name); }

namespace {

// The list file's bytes in a new owned buffer (empty when missing); the job's result is as before.
GsysByteBuffer read_list(SaveJob* job, const char* name) {
    OwnedString path = {};
    gsys_save_list_path(&path, name);
    GsysByteBuffer b = {};
    // The result is saved around the read, so a failed read shows up only as an empty buffer.
    uint32_t before = job->result;
    if (!job->ops->read_file(job, path.text, &b)) b.size = 0;
    gsys_save_set_result(job, before);
    owned_string_free(&path);
    return b;
}

void clear_table(SaveJob* job) {
    SaveSlotTable* t = &job->slots;
    t->selected = 0;
    gsys_slot_vector_resize(&t->entries, job->slot_capacity);
    gsys_slot_vector_clear(&t->entries);
    t->slot_count = job->slot_capacity;
}

// The decoded payload of a list file, or null with result 3.
uint8_t* decode_list(SaveJob* job, const GsysByteBuffer& b, const char* name, uint32_t* size) {
    uint8_t* p = gsys_save_list_decode(b.data, b.size, name, size);
    if (!p) gsys_save_set_result(job, kSaveDamaged);
    return p;
}

struct LoadWalk {
    SaveJob* job;
    uint32_t newest, oldest;
    uint64_t newest_stamp, oldest_stamp;
};

void load_record(const SaveListRecord& r, uint32_t i, void* ctx) {
    LoadWalk* w = (LoadWalk*)ctx;
    SaveJob* job = w->job;
    SaveSlotEntry e;
    gsys_slot_entry_init(&e);
    e.slot_id = r.slot_id;
    e.date = r.date;
    e.time = r.time;
    // The texts are lent from the payload; the insert below makes its own copies, so the payload
    // can be freed after the walk.
    e.title = {(char*)r.title, r.title_length, kStringBorrowed};
    e.description = {(char*)r.description, r.description_length, kStringBorrowed};
    gsys_slot_entry_set_extra(&e, r.extra, r.extra_size);
    // The record's index in the file is compared here, not its slot id. The strict tests below
    // keep the first of several records with equal stamps.
    if (i >= job->request.first_dated_slot) {
        uint64_t stamp = gsys_slot_stamp(e);
        if (stamp > w->newest_stamp) {
            w->newest = i;
            w->newest_stamp = stamp;
        }
        if (stamp < w->oldest_stamp) {
            w->oldest = i;
            w->oldest_stamp = stamp;
        }
    }
    gsys_slot_vector_insert(&job->slots.entries, gsys_slot_lower_bound(&job->slots, e.slot_id), &e);
    gsys_slot_entry_destroy(&e);
}

}  // namespace

void gsys_save_list_load(SaveJob* job) {
    const char* name = job->request.file_name;
    GsysByteBuffer b = read_list(job, name);
    clear_table(job);
    if (b.size == 0) {
        job->count = (int32_t)gsys_slot_count(&job->slots);
        gsys_byte_buffer_free(&b);
        return;
    }
    uint32_t size = 0;
    uint8_t* payload = decode_list(job, b, name, &size);
    gsys_byte_buffer_free(&b);
    if (!payload) return;
    // With these starting stamps the first dated record normally sets both extremes; with no dated
    // record, newest and oldest both stay at index 0.
    LoadWalk w = {job, 0, 0, 0, UINT64_MAX};
    uint32_t records = 0;
    bool whole = gsys_save_list_walk(payload, size, &records, load_record, &w);
    pkg_free(payload);
    // Records read before the damage stay in the table with selection 0, and job->count is not
    // updated on this path.
    if (!whole) {
        plt_log("save: the slot list of %s ends inside a record; %u whole records read", name, records);
        gsys_save_set_result(job, kSaveDamaged);
        return;
    }
    SaveSlotTable* t = &job->slots;
    uint64_t n = gsys_slot_count(t);
    switch (job->request.initial_selection) {
    case kSaveSelectLast: t->selected = n ? (uint32_t)(n - 1) : 0; break;
    case kSaveSelectNewest: t->selected = n ? w.newest : 0; break;
    case kSaveSelectOldest: t->selected = n ? w.oldest : 0; break;
    default: t->selected = 0; break;
    }
    job->count = (int32_t)n;
}

uint32_t gsys_save_list_count(SaveJob* job, const char* name) {
    GsysByteBuffer b = read_list(job, name);
    clear_table(job);
    uint32_t records = 0;
    if (b.size > 0) {
        uint32_t size = 0;
        uint8_t* payload = decode_list(job, b, name, &size);
        if (payload && !gsys_save_list_walk(payload, size, &records, nullptr, nullptr)) {
            plt_log("save: the slot list of %s ends inside a record; %u whole records counted", name, records);
            gsys_save_set_result(job, kSaveDamaged);
        }
        pkg_free(payload);
    }
    gsys_byte_buffer_free(&b);
    return records;
}

void gsys_save_list_store(SaveJob* job) {
    SaveSlotTable* t = &job->slots;
    // Running from the last entry down means an erase shifts only entries already examined.
    for (uint64_t i = gsys_slot_count(t); i-- > 0;)
        if (gsys_slot_empty(t->entries.begin[i])) gsys_slot_vector_erase(&t->entries, i);
    // This sum must match what the loop below writes. One record with a 6-character title, no
    // description and 8 extra bytes takes 4 + 12 + 4 + 7 + 4 + 1 + 4 + 8 = 44 bytes.
    uint64_t size = 4;
    for (const SaveSlotEntry* e = t->entries.begin; e != t->entries.end; e++)
        size += 12 + 4 + e->title.length + 1 + 4 + e->description.length + 1 + 4 + (uint64_t)(e->extra_end - e->extra_begin);
    // The bound keeps 4 * size + kZrcmpHeaderSize within 32 bits, so the casts below lose nothing.
    if (size > (0xffffffffull - kZrcmpHeaderSize) / 4) {
        plt_log("save: the slot list of %s is too large to store (%llu bytes)", job->request.file_name,
                (unsigned long long)size);
        gsys_save_set_result(job, kSaveNotCarriedOut);
        return;
    }
    uint8_t* payload = (uint8_t*)gmem_alloc(size);
    // The stream is at most twice its input, the worst case being one-byte literal runs, so the
    // encoder does not run out of room here.
    uint32_t cap = (uint32_t)(4 * size + kZrcmpHeaderSize);
    uint8_t* out = (uint8_t*)gmem_alloc_aligned(128, cap);
    if (!payload || !out) plt_fatal("save: the game heaps have no room for a slot list of %llu bytes", (unsigned long long)size);
    uint8_t* p = payload;
    wr32(p, (uint32_t)gsys_slot_count(t));
    p += 4;
    auto text = [&](const OwnedString& s) {
        wr32(p, (uint32_t)s.length + 1);
        p += 4;
        if (s.length) plt_memcpy(p, s.text, s.length);
        p[s.length] = 0;
        p += s.length + 1;
    };
    for (const SaveSlotEntry* e = t->entries.begin; e != t->entries.end; e++) {
        wr32(p, e->slot_id);
        wr32(p + 4, e->date);
        wr32(p + 8, e->time);
        p += 12;
        text(e->title);
        text(e->description);
        uint32_t n = (uint32_t)(e->extra_end - e->extra_begin);
        wr32(p, n);
        p += 4;
        if (n) plt_memcpy(p, e->extra_begin, n);
        p += n;
    }
    // Header bytes not set below are left as zero.
    plt_memset(out, 0, cap);
    plt_memcpy(out, kMagic, sizeof kMagic);
    out[8] = kZrcmpLz;
    uint32_t stream = gsys_save_lz_encode(payload, (uint32_t)size, out + kZrcmpHeaderSize, cap - kZrcmpHeaderSize);
    // This must equal the bytes written, as gsys_save_list_decode refuses a file whose header
    // disagrees.
    wr32(out + 12, kZrcmpHeaderSize + stream);
    wr32(out + 16, (uint32_t)size);
    OwnedString path = {};
    gsys_save_list_path(&path, job->request.file_name);
    // The buffer lends out to write_file, sized to the used part and not to cap; out is freed
    // below whether or not the write succeeds.
    GsysByteBuffer b = {0, kZrcmpHeaderSize + stream, out, 1};
    if (!job->ops->write_file(job, path.text, &b)) gsys_save_set_result(job, kSaveNotCarriedOut);
    gmem_free(out);
    gmem_free(payload);
    owned_string_free(&path);
}
