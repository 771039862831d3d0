// The effect file's check: before a loader trusts an image it walks every part that the loader,
// the objects and the instance builder read, and every reference between them.
#include <initializer_list>

#include "game/effects/fx.h"
#include "game/foundation/fail_reason.h"

namespace {

// Validates an effect image by reading its raw bytes at computed offsets, stopping at the first
// failure and leaving one reason in the caller's buffer. fx_file_check builds a Check for one call
// of run, which settles the header, the index size, the object count and the relocation base
// before the parts that depend on them. It then sends each record to the routine for its kind and
// finishes with the image entries. Effects go deeper, from effect to clips to one tree walk per
// clip, and those walks share a table of visited nodes. Offsets are widened to 64 bits and pass
// through span before the bytes behind them are read.
class Check {
  public:
    Check(const uint8_t* d, uint64_t n, char* why, size_t why_size) : d_(d), n_(n), why_(why), why_size_(why_size) {}
    ~Check() {
        // The table is allocated by the first tree walk, so it is still null here when no clip was
        // reached.
        if (seen_) plt_operator_delete(seen_);
    }
    // A copy would hold the same seen_ pointer and delete it a second time.
    Check(const Check&) = delete;
    Check& operator=(const Check&) = delete;

    // The checks return this result as their own, so app_fail_reason has to return false for a
    // failure to stop the run. Arguments reach a printf-style format, hence the ull casts on
    // 64-bit values.
    template <class... A>
    bool fail(const char* fmt, A... a) {
        return app_fail_reason(why_, why_size_, fmt, a...);
    }
    // Whether [at, at + len) lies within the image.
    bool span(uint64_t at, uint64_t len) const { return at <= n_ && len <= n_ - at; }
    // These readers test no bounds, so a span covering the bytes must have succeeded first. Span
    // compares len with n_ - at rather than adding the two, so a huge length cannot wrap round and
    // pass.
    uint32_t u32(uint64_t at) const { return fx_rd32(d_ + at); }
    uint16_t u16(uint64_t at) const { return fx_rd16(d_ + at); }
    uint64_t u64(uint64_t at) const { return fx_rd64(d_ + at); }

    bool run() {
        if (n_ < kFxHeaderBytes) return fail("its %llu bytes are shorter than the 64-byte header", ull(n_));
        // The counts are 32-bit fields held in 64 bits, so the sums below cannot wrap.
        const uint64_t c1 = u32(4), c2 = u32(8), images = u32(12), c3 = u32(16), programs = u32(20), c4 = u32(24);
        const uint64_t others = c1 + c2 + c3 + c4, records = others + programs;
        // References number the objects without the program sets, so the limit that ref applies is
        // smaller than the number of index entries whenever the image has program sets.
        objects_ = others + images;
        // Dividing the space left, instead of multiplying the count, keeps the test free of
        // overflow. Once it passes, each index entry can be read without a further span.
        if (records + images > (n_ - kFxHeaderBytes) / kFxIndexEntryBytes)
            return fail("its header counts %llu index entries, past its %llu bytes", ull(records + images), ull(n_));
        base_ = u32(48);
        // Later code subtracts base_ from n_, which would wrap to a huge limit if base_ were
        // larger.
        if (base_ > n_) return fail("its relocation area at %llu lies past its %llu bytes", ull(base_), ull(n_));
        uint64_t seen_programs = 0;
        for (uint64_t t = 0; t < records; t++) {
            const uint64_t r = u32(kFxHeaderBytes + kFxIndexEntryBytes * t + 16);
            // This proves the common record header only. Each kind's routine spans its own longer
            // fixed part before reading past it.
            if (!span(r, kFxRecordHeaderBytes)) return fail("record %llu at %llu lies past the image", ull(t), ull(r));
            // The 64-bit offset is compared with the room after the base, not added to it. With
            // 1000 bytes and a base of 900, an offset of 100 passes and 101 fails.
            if (u64(r + 16) > n_ - base_)
                return fail("record %llu relocates to %llu, past the image", ull(t), ull(base_ + u64(r + 16)));
            const uint32_t kind = u32(r + 12);
            bool ok = false;
            switch (kind) {
            case kFxKindRefList: ok = ref_list(t, r); break;
            case kFxKindEffect: ok = effect(t, r); break;
            case kFxKindItemSet: ok = item_set(t, r); break;
            case kFxKindProgramSet: ok = program_set(t, r); break;
            case kFxKindTextTable: ok = text_table(t, r); break;
            default: return fail("record %llu has kind %u, outside 1 to 5", ull(t), kind);
            }
            if (!ok) return false;
            seen_programs += kind == kFxKindProgramSet;
        }
        // The object count leaves out the number of program sets the header claims, so that number
        // has to agree with the kinds actually found.
        if (seen_programs != programs)
            return fail("%llu of its records are program sets where its header counts %llu", ull(seen_programs),
                        ull(programs));
        // Image entries follow the records in the same index, so t carries on from the last
        // record.
        for (uint64_t t = records; t < records + images; t++)
            if (!image(t)) return false;
        return true;
    }

  private:
    static unsigned long long ull(uint64_t v) { return v; }

    bool ref(uint64_t t, int32_t idx) {
        // A negative index passes as no reference. With 12 objects, 11 is the last index accepted.
        if (idx < 0 || (uint64_t)idx < objects_) return true;
        return fail("record %llu refers to object %d of %llu", ull(t), idx, ull(objects_));
    }

    bool ref_list(uint64_t t, uint64_t r) {
        if (!span(r, 40)) return fail("reference list %llu is cut short", ull(t));
        const uint64_t n = u32(r + 32);
        if (!span(r + 40, 16 * n)) return fail("reference list %llu's %llu entries lie past the image", ull(t), ull(n));
        for (uint64_t j = 0; j < n; j++)
            if (!ref(t, (int32_t)u32(r + 40 + 16 * j + 8))) return false;
        return true;
    }

    bool effect(uint64_t t, uint64_t r) {
        if (!span(r, 100)) return fail("effect %llu is cut short", ull(t));
        // These offsets count from the start of the record. A zero length proves only that a table
        // starts inside the image or exactly at its end; the tables walked later have their
        // extents checked there.
        for (uint32_t at : {56u, 60u, 64u, 68u, 76u, 80u, 92u, 96u})
            if (!span(r + u32(r + at), 0))
                return fail("effect %llu's table at record offset %u lies past the image", ull(t), at);
        const uint64_t children = u16(r + 52), table = r + u32(r + 96);
        if (!span(table, 4 * children)) return fail("effect %llu's %llu children lie past the image", ull(t), ull(children));
        for (uint64_t j = 0; j < children; j++)
            if (!ref(t, (int32_t)u32(table + 4 * j))) return false;
        return clips(t, r);
    }

    // The clip table (table 0) and the key runs of its clips in the key array (table 2).
    bool clips(uint64_t t, uint64_t r) {
        const uint64_t table = r + u32(r + 56), keys = r + u32(r + 60);
        // The alignment tested is that of the offset within the image, so it holds for pointers
        // only when the image itself starts on such a boundary.
        if (table % 4 || keys % 4) return fail("effect %llu's clip or key table is not 4-byte aligned", ull(t));
        if (!span(table, kFxClipTableHeaderBytes)) return fail("effect %llu's clip table is cut short", ull(t));
        const uint64_t n = u16(table);
        if (!span(table + kFxClipTableHeaderBytes, sizeof(FxClip) * n))
            return fail("effect %llu's %llu clips lie past the image", ull(t), ull(n));
        for (uint64_t c = 0; c < n; c++) {
            const uint64_t clip = table + kFxClipTableHeaderBytes + sizeof(FxClip) * c;
            const uint64_t count = u16(clip + 2), first = keys + sizeof(FxCurveKey) * u16(clip + 4);
            // Ids must rise strictly, which also rules out duplicates: 3, 7, 9 passes, while 3, 7,
            // 7 fails at clip 2. The first clip has nothing before it to compare with.
            if (c && u16(clip) <= u16(clip - sizeof(FxClip)))
                return fail("clip %llu of effect %llu has id %u, not above the one before it", ull(c), ull(t),
                            u16(clip));
            if (!span(first, sizeof(FxCurveKey) * count))
                return fail("clip %llu of effect %llu has %llu keys past the image", ull(c), ull(t), ull(count));
            if (!tree(t, r, c, u16(clip + 6))) return false;
            for (uint64_t k = 0; k < count; k++) {
                const uint64_t key = first + sizeof(FxCurveKey) * k;
                if (const uint32_t label = u16(key + 10); label >= kFxKeyLabels)
                    return fail("key %llu of clip %llu of effect %llu has label %u, past 7", ull(k), ull(c), ull(t),
                                label);
                // Positions are compared as signed values and may repeat: 0, 10, 10 passes, 0, 10,
                // 9 does not.
                if (k && (int32_t)u32(key) < (int32_t)u32(key - sizeof(FxCurveKey)))
                    return fail("key %llu of clip %llu of effect %llu lies before the key before it", ull(k), ull(c),
                                ull(t));
            }
        }
        return true;
    }

    // The node tree of clip c from its root: every node, key run, grid and secondary record it
    // reaches lies within the image, no node is reached twice (the walk would not end) and the
    // tree stays within the nodes one clip may have.
    bool tree(uint64_t t, uint64_t r, uint64_t c, uint16_t root) {
        const uint64_t nodes = r + u32(r + 64), keys = r + u32(r + 68), grids = r + u32(r + 80),
                       secondary = r + u32(r + 76);
        if (nodes % alignof(FxNodeRecord) || keys % alignof(FxNodeKey))
            return fail("effect %llu's node or node key table is not aligned", ull(t));
        // One table serves all the trees of the image. A 16-bit root and non-negative 16-bit links
        // cannot exceed 65535, so 65536 entries cover any index, even before the node's own span
        // is checked.
        if (!seen_) {
            seen_ = (uint32_t*)plt_operator_new(sizeof(uint32_t) * 65536);
            if (!seen_) return fail("%s", "no memory to check the node trees");
            plt_memset(seen_, 0, sizeof(uint32_t) * 65536);
        }
        // A fresh stamp per tree makes older marks stale without clearing the table. Two clips may
        // therefore share a node, while a repeat within one clip is caught.
        const uint32_t stamp = ++stamp_;
        // The root is an unsigned index; children and siblings are signed, -1 for none.
        int32_t stack[kFxMaxTreeNodes * 2 + 2];
        int depth = 0, reached = 0;
        stack[depth++] = root;
        while (depth) {
            const int32_t idx = stack[--depth];
            if (idx < 0) continue;
            if (seen_[idx] == stamp)
                return fail("node %d of clip %llu of effect %llu is reached twice", idx, ull(c), ull(t));
            seen_[idx] = stamp;
            // This also bounds the stack. Each node takes one entry off and puts two on, so after
            // k nodes at most k + 1 are waiting, and the walk stops here before a node over the
            // limit can push.
            if (++reached > kFxMaxTreeNodes)
                return fail("clip %llu of effect %llu has more than %d nodes", ull(c), ull(t), kFxMaxTreeNodes);
            const uint64_t node = nodes + sizeof(FxNodeRecord) * (uint64_t)idx;
            if (!span(node, sizeof(FxNodeRecord)))
                return fail("node %d of clip %llu of effect %llu lies past the image", idx, ull(c), ull(t));
            const int32_t count = (int16_t)u16(node + 12), first = (int32_t)u32(node + 16);
            // A count of zero or less means no keys: first is then not examined and the loop below
            // does not run.
            if (count > 0 && (first < 0 || !span(keys + kFxNodeKeyBytes * (uint64_t)first, kFxNodeKeyBytes * (uint64_t)count)))
                return fail("the %d keys of node %d of effect %llu lie past the image", count, idx, ull(t));
            for (int32_t k = 0; k < count; k++) {
                const uint64_t key = keys + kFxNodeKeyBytes * ((uint64_t)first + (uint64_t)k);
                if (const int32_t g = (int32_t)u32(key + 144); g >= 0) {
                    const uint64_t grid = grids + kFxMeshBytes * (uint64_t)g;
                    if (!span(grid, kFxMeshBytes)) return fail("grid %d of effect %llu lies past the image", g, ull(t));
                    const int64_t m = (int32_t)u32(grid + kFxMeshColumns), n = (int32_t)u32(grid + kFxMeshRows);
                    // A grid needs (m + 1) * (n + 1) points plus one per cell. At 3 rows, 5
                    // columns take 24 + 15 = 39 and fit, while 6 take 28 + 18 = 46 and fail. The
                    // 64-bit operands keep a huge column count from overflowing the product.
                    if (m < 0 || n < 0 || n > 3 || (m + 1) * (n + 1) + m * n > kFxMeshPoints)
                        return fail("grid %d of effect %llu has %lld columns and %lld rows, past its 41 points", g,
                                    ull(t), (long long)m, (long long)n);
                }
                if (const int32_t a = (int32_t)u32(key + 148);
                    a >= 0 && !span(secondary + kFxSecondaryBytes * (uint64_t)a, kFxSecondaryBytes))
                    return fail("secondary image %d of effect %llu lies past the image", a, ull(t));
            }
            // Negative links are pushed too and dropped when popped, which is why the stack has
            // room for two entries per node.
            stack[depth++] = (int16_t)u16(node + 10);
            stack[depth++] = (int16_t)u16(node + 8);
        }
        return true;
    }

    bool item_set(uint64_t t, uint64_t r) {
        if (!span(r, 60)) return fail("item set %llu is cut short", ull(t));
        // The item offset counts from 32 bytes into the record, unlike an effect's table offsets,
        // which count from its start.
        const uint64_t n = u16(r + 40), items = r + 32 + u32(r + 48);
        if (!span(items, kFxItemBytes * n)) return fail("item set %llu's %llu items lie past the image", ull(t), ull(n));
        for (uint64_t i = 0; i < n; i++) {
            const uint64_t item = items + kFxItemBytes * i;
            const uint64_t v = u64(item + 8);
            // Zero means no reference; otherwise the low 32 bits are the object index, read as
            // signed.
            if (v && !ref(t, (int32_t)(uint32_t)v)) return false;
            const int8_t texture = (int8_t)d_[item + 74];
            // The byte is signed, so negative values pass as naming no shared texture.
            if (texture >= kFxSharedTextures)
                return fail("item %llu of item set %llu names shared texture %d of %d", ull(i), ull(t), texture,
                            kFxSharedTextures);
        }
        return true;
    }

    bool program_set(uint64_t t, uint64_t r) {
        if (!span(r, 48)) return fail("program set %llu is cut short", ull(t));
        if (u16(r + 36) > 255) return fail("program set %llu names program row %u, past 255", ull(t), u16(r + 36));
        return true;
    }

    bool text_table(uint64_t t, uint64_t r) {
        if (!span(r, 52)) return fail("text table %llu is cut short", ull(t));
        const uint64_t n = u16(r + 38);
        // Texts vary in size, so each one is found only by walking those before it. A text whose
        // strings are 3, 0, 0, 0 and 0 bytes long takes 16 + 5 * 4 + 3 = 39 bytes, and the next
        // follows without padding.
        uint64_t at = r + 32 + u32(r + 48);
        for (uint64_t j = 0; j < n; j++) {
            if (!span(at, 16)) return fail("text %llu of text table %llu lies past the image", ull(j), ull(t));
            at += 16;
            for (int s = 0; s < 5; s++) {
                if (!span(at, 4)) return fail("text %llu of text table %llu is cut short", ull(j), ull(t));
                const int32_t len = (int32_t)u32(at);
                // The sign test comes first because a negative length cast to 64 bits would no
                // longer be recognisable as one in the message.
                if (len < 0 || !span(at + 4, (uint64_t)len))
                    return fail("string %d of text %llu of text table %llu has %d bytes, outside the image", s + 1,
                                ull(j), ull(t), len);
                at += 4 + (uint64_t)len;
            }
        }
        return true;
    }

    bool image(uint64_t t) {
        const uint64_t e = kFxHeaderBytes + kFxIndexEntryBytes * t;
        if (const uint32_t kind = u32(e + 12)) return fail("image entry %llu has kind %u, not 0", ull(t), kind);
        const uint64_t block = u32(e + 8), at = u32(e + 16);
        // The minimum size also keeps the subtraction in the stored-bytes test below from wrapping
        // under zero.
        if (block < kFxImageSkipBytes + kFxImageDescBytes || !span(at, block))
            return fail("image entry %llu's block of %llu bytes at %llu lies outside the image", ull(t), ull(block),
                        ull(at));
        const uint64_t stored = u32(at + kFxImageSkipBytes);
        if (stored > block - kFxImageSkipBytes - kFxImageDescBytes)
            return fail("image entry %llu's %llu stored bytes overrun its %llu-byte block", ull(t), ull(stored),
                        ull(block));
        // The entry's offset is signed and may point back before the base. Signed 64-bit
        // arithmetic keeps a bad result visible: base 100 with offset -120 gives -20 and is
        // refused.
        const int64_t rel = (int64_t)base_ + (int32_t)u32(e + 20);
        if (rel < 0 || (uint64_t)rel > n_) return fail("image entry %llu relocates to %lld, outside the image", ull(t), (long long)rel);
        return true;
    }

    // The image and the reason buffer are borrowed and must outlive the Check; only seen_ is
    // owned.
    const uint8_t* d_;
    uint64_t n_;
    char* why_;
    size_t why_size_;
    uint64_t objects_ = 0, base_ = 0;
    uint32_t* seen_ = nullptr;   // per node index: the stamp of the last tree that reached it
    uint32_t stamp_ = 0;
};

}  // namespace

// Takes no size, so the caller must hold at least the first 28 bytes of a header. The last value
// is the object count that references are checked against, without the program sets.
FxFileCounts fx_file_counts(const uint8_t* d) {
    const uint32_t others = fx_rd32(d + 4) + fx_rd32(d + 8) + fx_rd32(d + 16) + fx_rd32(d + 24);
    const uint32_t programs = fx_rd32(d + 20), images = fx_rd32(d + 12);
    return {others + programs, programs, images, others + images};
}

bool fx_file_check(const uint8_t* data, uint64_t size, char* why, size_t why_size) {
    // Clearing the buffer first leaves an empty reason when the check passes.
    if (why && why_size) why[0] = 0;
    if (!data) {
        if (why && why_size) plt_snprintf(why, why_size, "it has no data");
        return false;
    }
    return Check(data, size, why, why_size).run();
}
