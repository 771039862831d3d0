// Shader program reflection: the reflection block every compiled stage carries (read only after
// every offset, count and name in it is known to lie inside it), the seven tables of each stage
// built from it, the matrix block's members and the member writes by name.

#include "game/foundation/fail_reason.h"
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_data.h"
#include "game/gfx/gfx_geometry.h"
#include "game/gfx/gfx_program.h"
#include "platform_modules/plt.h"

namespace {

// Reads the reflection block of each shader stage, turns it into lookup tables and uses those to
// write matrix-block members by name. One walk drives everything: Block checks the bounds of what
// is read, and walk hands what it finds to a sink. rdr_reflection_check and the first pass of
// rdr_program_reflect use NoSink, so a faulty block is found before its tables are filled; the
// second pass uses TableSink. The member records made there are what gtex_name_lookup passes on
// when a value is written by name.
constexpr uint32_t kUniformRecord = 20, kMemberRecord = 16, kAttributeRecord = 16;

// The block as read: words and names at offsets checked against its size.
class Block {
  public:
    Block(const uint8_t* b, uint64_t size, char* why, size_t why_size)
        : b_(b), size_(size), why_(why), why_size_(why_size) {}

    template <class... A>
    bool fail(const char* fmt, A... a) {
        return app_fail_reason(why_, why_size_, fmt, a...);
    }
    // The value at off; false (with the reason) when it does not lie inside the block.
    template <class T>
    bool read(uint64_t off, T* v, const char* what) {
        // off is compared first so that size_ - off cannot wrap, and off + sizeof(T) is never
        // formed. In a 100-byte block a 4-byte read at 98 fails, as only 2 bytes are left; at 96
        // it passes.
        if (off > size_ || size_ - off < sizeof(T))
            return fail("%s at %llu lies outside the %llu-byte block", what, (unsigned long long)off,
                        (unsigned long long)size_);
        // Copied bytewise because an offset from the block need not be aligned for T.
        plt_memcpy(v, b_ + off, sizeof(T));
        return true;
    }
    bool word(uint64_t off, uint32_t* v, const char* what) { return read(off, v, what); }
    // The name at off in the string area: it must end inside the block.
    bool name(uint64_t off, const char** text, uint64_t* length, const char* what) {
        // off counts from the string area, so set_area has to run first. The sum is 64 bits wide
        // and cannot wrap for the 32-bit offsets walk passes.
        const uint64_t at = area_ + off;
        if (at >= size_)
            return fail("the name of %s at %llu lies outside the %llu-byte block", what, (unsigned long long)at,
                        (unsigned long long)size_);
        // at < size_ holds here, so at least one byte is searched. The text handed out points into
        // the block and lives only as long as it does; the length leaves out the closing zero.
        const uint8_t* end = (const uint8_t*)__builtin_memchr(b_ + at, 0, size_ - at);
        if (!end) return fail("the name of %s at %llu runs past the block's end", what, (unsigned long long)at);
        *text = (const char*)(b_ + at);
        *length = (uint64_t)(end - (b_ + at));
        return true;
    }
    uint64_t size() const { return size_; }
    void set_area(uint32_t area) { area_ = area; }

  private:
    const uint8_t* b_;
    uint64_t size_;
    uint64_t area_ = 0;
    char* why_;
    size_t why_size_;
};

// What the walk finds, in the order the tables are filled. The check passes a sink that keeps
// nothing.
struct NoSink {
    void uniform(const char*, uint64_t, uint32_t, uint32_t, bool) {}
    void member(const char*, uint64_t, uint16_t, uint16_t, uint32_t) {}
    void storage(const char*, uint64_t, uint32_t, bool) {}
    void texture(const char*, uint64_t, uint32_t) {}
    void image(const char*, uint64_t, uint32_t) {}
    void attribute_count(uint32_t) {}
    void attribute(const char*, uint64_t, uint32_t) {}
};

// Walks the block: uniform blocks (with the matrix block's members), storage, texture and image
// slots, and for the vertex stage its attributes. Stops at the first fault.
template <class Sink>
bool walk(Block& k, bool vertex_stage, uint16_t version, const char* matrix_name, Sink& sink) {
    // The words at fixed positions below (slots, string offset, attribute count and table) rely on
    // this one check, which is why the results of those k.word calls are not tested.
    if (k.size() < kReflSlotTableBytes)
        return k.fail("the block of %llu bytes is shorter than its %u-byte slot table",
                      (unsigned long long)k.size(), kReflSlotTableBytes);
    uint32_t area;
    k.word(4 * kReflStringWord, &area, "the string area's offset");
    if (area >= k.size()) return k.fail("the string area at %u lies outside the block", area);
    k.set_area(area);
    const char* text = "";
    uint64_t length = 0;
    bool matrix_seen = false;
    uint32_t matrix_size = 0;
    uint32_t binding_sizes[kReflUniformSlots];
    bool binding_seen[kReflUniformSlots] = {};
    for (uint32_t slot = 0; slot < kReflUniformSlots; slot++) {
        uint32_t r, name, size, members, binding;
        k.word(4 * slot, &r, "a uniform-block slot");
        if (r == kReflEmptySlot) continue;
        // The record at r gives name, size, member count and binding at +4, +8, +12 and +16. The
        // ull sums stay in 64 bits: in 32 bits, r = 0xFFFFFFF0 plus 16 would wrap to 0 and pass
        // the bounds check.
        if (!k.word(r + 4ull, &name, "a uniform-block record") || !k.word(r + 8ull, &size, "a uniform-block record") ||
            !k.word(r + 12ull, &members, "a uniform-block record") ||
            !k.word(r + 16ull, &binding, "a uniform-block record") || !k.name(name, &text, &length, "a uniform block"))
            return false;
        if (binding >= kReflUniformSlots)
            return k.fail("uniform block \"%s\" has binding %u; a stage has %u", text, binding, kReflUniformSlots);
        // A binding is bound with one size: that of the data kept for it.
        if (binding_seen[binding] && binding_sizes[binding] != size)
            return k.fail("binding %u has blocks of %u and %u bytes", binding, binding_sizes[binding], size);
        binding_seen[binding] = true;
        binding_sizes[binding] = size;
        // With a null matrix_name no block counts as the matrix block and no members are read.
        const bool matrix = matrix_name && plt_strcmp(text, matrix_name) == 0;
        // Members are checked against their block, which must keep its size where it is listed again.
        if (matrix && matrix_seen && size != matrix_size)
            return k.fail("the matrix block is listed with %u and with %u bytes", matrix_size, size);
        sink.uniform(text, length, binding, size, matrix);
        if (!matrix) continue;
        matrix_seen = true;
        matrix_size = size;
        const uint64_t first = r + (uint64_t)kUniformRecord;
        // Members follow the 20-byte record directly. With r = 100 in a 200-byte block, first is
        // 120 and 80 / 16 allows 5 members. Once this holds, the fixed-size member reads below
        // cannot fail, so their results are ignored.
        if (first > k.size() || members > (k.size() - first) / kMemberRecord)
            return k.fail("the matrix block's %u members run past the block's end", members);
        for (uint32_t m = 0; m < members; m++) {
            const uint64_t at = first + (uint64_t)kMemberRecord * m;
            uint32_t member_name, offset;
            uint16_t count, unit;
            k.word(at, &member_name, "a member record");
            k.word(at + 4, &offset, "a member record");
            k.read(at + 12, &count, "a member record");
            k.read(at + 14, &unit, "a member record");
            if (!k.name(member_name, &text, &length, "a matrix-block member")) return false;
            const uint32_t bytes = (uint32_t)count * unit;
            // Only the low 16 bits of offset are used, matching the uint16_t handed to the sink.
            // In a 128-byte block, 64 bytes at offset 64 just fit; at 68 they are refused.
            if ((offset & 0xFFFF) + (uint64_t)bytes > size)
                return k.fail("member \"%s\" (%u bytes at %u) lies outside its %u-byte block", text, bytes,
                              offset & 0xFFFF, size);
            sink.member(text, length, unit, (uint16_t)offset, bytes);
        }
    }
    for (uint32_t slot = 0; slot < kReflStorageSlots; slot++) {
        uint32_t w;
        k.word(4 * (kReflStorageWord + slot), &w, "a storage slot");
        if (w == kReflEmptySlot) continue;
        // The flag bit is stripped to get the name's offset and is passed on to choose between
        // storage A and B.
        if (!k.name(w & ~kReflStorageB, &text, &length, "a storage buffer")) return false;
        sink.storage(text, length, slot, (w & kReflStorageB) != 0);
    }
    for (uint32_t slot = 0; slot < kReflTextureSlots; slot++) {
        uint32_t w;
        k.word(4 * (kReflTextureWord + slot), &w, "a texture slot");
        if (w == kReflEmptySlot) continue;
        if (!k.name(w, &text, &length, "a texture")) return false;
        sink.texture(text, length, slot);
    }
    for (uint32_t slot = 0; slot < kReflImageSlots; slot++) {
        uint32_t w;
        k.word(4 * (kReflImageWord + slot), &w, "an image slot");
        if (w == kReflEmptySlot) continue;
        if (!k.name(w, &text, &length, "an image")) return false;
        sink.image(text, length, slot);
    }
    if (!vertex_stage) return true;
    uint32_t count, table;
    k.word(4 * kReflAttributeCountWord, &count, "the attribute count");
    k.word(4 * kReflAttributeTableWord, &table, "the attribute table's offset");
    if (count > kReflAttributes)
        return k.fail("%u vertex attributes; a program has at most %u", count, kReflAttributes);
    sink.attribute_count(count);
    // Before this version only the count is taken; the records, and so the names, are not read.
    if (version < kReflNamesFromVersion) return true;
    for (uint32_t i = 0; i < count; i++) {
        const uint64_t at = table + (uint64_t)kAttributeRecord * i;
        uint32_t name, location;
        if (at > k.size() || k.size() - at < kAttributeRecord)
            return k.fail("vertex attribute record %u at %llu lies outside the block", i, (unsigned long long)at);
        k.word(at, &name, "an attribute record");
        k.word(at + 4, &location, "an attribute record");
        // A record without a location takes its own index: record 3 gets location 3. That passes
        // the next check because i < count <= kReflAttributes.
        if (location == kReflEmptySlot) location = i;
        if (location >= kReflAttributes)
            return k.fail("vertex attribute %u has location %u; a program has %u", i, location, kReflAttributes);
        if (!k.name(name, &text, &length, "a vertex attribute")) return false;
        sink.attribute(text, length, location);
    }
    return true;
}

// Counts here are the highest slot in use plus one, not the number of names: slots 0 and 5 give 6,
// and a later slot 2 leaves it at 6.
uint32_t raise(uint32_t count, uint32_t v) { return v + 1 > count ? v + 1 : count; }

// Fills one stage's tables (and, for slot 0, the program's attribute names).
class TableSink {
  public:
    TableSink(ShaderProgram* p, ShaderStageReflection* r) : p_(p), r_(r) {}

    void uniform(const char* text, uint64_t length, uint32_t binding, uint32_t size, bool matrix) {
        *insert(&r_->uniforms, text, length) = binding;
        r_->uniform_count = raise(r_->uniform_count, binding);
        r_->block_sizes[binding] = size;
        if (matrix) {
            r_->matrix_binding = (int32_t)binding;
            r_->matrix_size = size;
        }
    }
    void member(const char* text, uint64_t length, uint16_t unit, uint16_t offset, uint32_t size) {
        // The table value is the record's address. gdev_release_tree deletes it with
        // plt_operator_delete, so it has to come from plt_operator_new.
        UniformMember* m = (UniformMember*)plt_operator_new(sizeof(UniformMember));
        *m = {0, unit, offset, size};
        uint64_t* v = insert(&r_->members, text, length);
        // A name listed twice keeps the later record; no cached field can hold the earlier one yet.
        if (*v) plt_operator_delete((void*)(uintptr_t)*v);
        *v = (uint64_t)(uintptr_t)m;
    }
    void storage(const char* text, uint64_t length, uint32_t slot, bool b) {
        *insert(b ? &r_->storage_b : &r_->storage_a, text, length) = slot;
        uint32_t& count = b ? r_->storage_b_count : r_->storage_a_count;
        count = raise(count, slot);
    }
    void texture(const char* text, uint64_t length, uint32_t slot) {
        *insert(&r_->textures, text, length) = slot;
        r_->texture_count = raise(r_->texture_count, slot);
    }
    void image(const char* text, uint64_t length, uint32_t slot) {
        *insert(&r_->images, text, length) = slot;
        r_->image_count = raise(r_->image_count, slot);
    }
    void attribute_count(uint32_t n) { p_->base.attribute_count = n; }
    void attribute(const char* text, uint64_t length, uint32_t location) {
        // Frees the name left by an earlier reflection, or by a record with the same location,
        // before the slot is overwritten.
        OwnedString& s = p_->base.texts[location];
        owned_string_free(&s);
        char* copy = (char*)gmem_alloc(length + 1);
        if (!copy) plt_fatal("rdr_program_reflect: the game heaps have no room for an attribute name");
        plt_memcpy(copy, text, length);
        copy[length] = 0;
        s = {copy, length, kTextOwned};
    }

  private:
    static uint64_t* insert(BindingTable* t, const char* text, uint64_t length) {
        // Marked shared, so the table makes its own zero-ended copy and keeps no pointer into the
        // block.
        const OwnedString key = {(char*)text, length, kTextShared};
        return rdr_binding_table_find_or_insert(t, &key);
    }
    ShaderProgram* p_;
    ShaderStageReflection* r_;
};

// The entry named name (strcmp order, then exact length and bytes), or null.
const BindingTableEntry* entry_named(const BindingTable* t, const char* name) {
    bool found;
    const int64_t at = rdr_binding_table_lower_bound(t, name, plt_strlen(name), &found);
    return found ? &t->entries[at] : nullptr;
}

void mark_used(BindingTable* t, uint32_t* count, uint8_t* used, uint32_t slots) {
    // A value at or past slots still raises count but is not flagged, which keeps the write inside
    // used.
    for (int64_t i = 0; i < t->count; i++) {
        const uint32_t v = (uint32_t)t->entries[i].value;
        *count = raise(*count, v);
        if (v < slots) used[v] = 1;
    }
}

}  // namespace

bool rdr_reflection_check(const uint8_t* block, uint64_t size, bool vertex_stage, uint16_t version, char* why,
                          size_t why_size) {
    Block k(block, size, why, why_size);
    NoSink none;
    return walk(k, vertex_stage, version, gfx_data().matrix_block_name, none);
}

void rdr_program_reflect(ShaderProgram* p) {
    // All three stages are reset first, so a stage without a buffer or with a bad block ends up
    // with empty tables and no matrix binding instead of old entries.
    for (ShaderStageReflection& r : p->base.stages) gdev_program_reflection_reset(&r);
    const char* matrix = gfx_data().matrix_block_name;
    for (int s = 0; s < 3; s++) {
        const ShaderStage& st = p->stages[s];
        if (!st.buffer) continue;
        const uint8_t* b = (const uint8_t*)st.reflection;
        char why[256];
        // A first pass that stores nothing: a fault halfway through must not leave partly filled
        // tables.
        Block check(b, st.header.reflection_size, why, sizeof why);
        NoSink none;
        if (!walk(check, s == 0, st.header.kept44, matrix, none)) {
            plt_log("gdev: stage %d of a shader program has a bad reflection block (%s); it binds nothing", s, why);
            continue;
        }
        Block k(b, st.header.reflection_size, nullptr, 0);
        TableSink sink(p, &p->base.stages[s]);
        walk(k, s == 0, st.header.kept44, matrix, sink);
        // The walk reports no samplers; the stage gets as many sampler slots as texture slots.
        p->base.stages[s].sampler_count = p->base.stages[s].texture_count;
    }
    for (ShaderStageReflection& r : p->base.stages) {
        // These pointers refer to records held by the members table. They are taken after the
        // walk, when no duplicate name can replace a record any more.
        UniformMember** const cached[4] = {&r.projection, &r.view, &r.world, &r.view_projection};
        static const char* const kNames[4] = {"ProjectionMtx", "ViewMtx", "WorldMtx", "ViewProjectionMtx"};
        for (int i = 0; i < 4; i++)
            if (const BindingTableEntry* e = entry_named(&r.members, kNames[i]))
                *cached[i] = (UniformMember*)(uintptr_t)e->value;
        mark_used(&r.textures, &r.texture_count, r.texture_used, sizeof r.texture_used);
        mark_used(&r.images, &r.image_count, r.image_used, sizeof r.image_used);
        mark_used(&r.samplers, &r.sampler_count, r.sampler_used, sizeof r.sampler_used);
    }
    const OwnedString& name = p->base.texts[kResourceTexts - 1];
    if (name.owned == kTextBorrowed) {
        gdev_program_ops(p)->set_name(p, name.text);
        return;
    }
    // A text that is not borrowed goes to set_name as a separate copy, since the base class's
    // set_name assigns to the very slot this text came from. The copy is freed after the call, so
    // set_name must not keep the pointer.
    char* copy = (char*)gmem_alloc(name.length + 1);
    if (!copy) plt_fatal("rdr_program_reflect: the game heaps have no room for the program's name");
    plt_memcpy(copy, name.text, name.length);
    copy[name.length] = 0;
    gdev_program_ops(p)->set_name(p, copy);
    gmem_free(copy);
}

void rdr_program_forward_nvn(ShaderProgram* p, uint64_t a, uint64_t b) {
    gdev_nvn(NvnSlot::ProgramSetShadersExt, &p->program, a, b);
}

void rdr_uniform_member_write(ShaderProgram*, uint8_t* base, const UniformMember* m, uint32_t first, uint32_t count,
                              const uint32_t* source) {
    // Works in 4-byte words and clamps to the member: a 64-byte member has 16 words, so first 12
    // with count 8 writes 4 words, starting 48 bytes into it. A first at or past the end writes
    // nothing.
    const uint32_t words = m->size / 4;
    if (first >= words) return;
    if (count > words - first) count = words - first;
    plt_memcpy(base + m->offset + 4ull * first, source, 4ull * count);
}

// Writes a member of one stage's matrix block by name. A stage without matrix data, or a name it
// does not list, is skipped without a message, while a stage number above 2 is fatal. The set must
// be sized for this program, because the program's offsets are applied to the set's data.
void gtex_name_lookup(ShaderProgram* program, ResourceSet* set, const char* name, uint32_t count,
                      const uint32_t* source, uint32_t stage) {
    if (stage > 2) plt_fatal("gtex_name_lookup: stage %u of a program of three", stage);
    uint8_t* data = set->stages[stage].matrix_data;
    if (!data) return;
    const BindingTableEntry* e = entry_named(&program->base.stages[stage].members, name);
    if (!e || !e->value) return;
    gdev_program_ops(program)->member_write(program, data, (const UniformMember*)(uintptr_t)e->value, 0, count,
                                            source);
}
