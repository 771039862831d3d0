// The graphics-resource base part of shader programs: seven sorted name tables in each of three
// stage reflections and seventeen text slots, all owned on the game heaps; the tables' search
// and insertion.
#include "game/foundation/heaps.h"
#include "game/gfx/gfx_program.h"
#include "platform_modules/plt.h"

// Keeps the name tables as arrays sorted by strcmp, so that rdr_binding_table_lower_bound can
// search by halving and an insertion goes where the search ended. Entries own copies of their
// names unless the name is borrowed, and external marks an array the table must not free.
// gdev_release_tree tears an object down in a fixed order: member records first, while the table
// still lists them, then the texts, then the tables' names and arrays.
const char gdev_empty_text[1] = "";

namespace {

constexpr int kMemberTable = 6;   // table 7, whose values are owned UniformMember blocks

void text_free(OwnedString* s) {
    if (s->owned == kTextOwned && s->text) gmem_free(s->text);
}

// An owned copy of a text of length n.
char* text_copy(const char* text, uint64_t n) {
    char* c = (char*)gmem_alloc(n + 1);
    if (!c) plt_fatal("gdev: the game heaps have no %llu bytes for a name", (unsigned long long)n + 1);
    plt_memcpy(c, text, n);
    c[n] = 0;
    return c;
}

// Leaves the entries counted but with null texts, so the count has to drop to 0 before the table
// is searched again.
void free_names(BindingTable* t) {
    for (int64_t i = 0; i < t->count; i++) {
        OwnedString& n = t->entries[i].name;
        if (n.owned == kTextOwned && n.text) {
            gmem_free(n.text);
            n.text = nullptr;
        }
    }
}

// Moves the table into a new array of capacity entries (at least its count): borrowed names keep
// their pointers, the others are copied and the old copies freed.
void table_reallocate(BindingTable* t, int64_t capacity, const char* who) {
    BindingTableEntry* a = (BindingTableEntry*)gmem_alloc((uint64_t)capacity * sizeof(BindingTableEntry));
    if (!a) plt_fatal("%s: the game heaps have no room for %lld names", who, (long long)capacity);
    for (int64_t i = 0; i < t->count; i++) {
        const BindingTableEntry& e = t->entries[i];
        a[i].value = e.value;
        if (e.name.owned == kTextBorrowed)
            a[i].name = e.name;
        else
            a[i].name = {text_copy(e.name.text, e.name.length), e.name.length, kTextOwned};
    }
    // Old names go only after every copy is made, since text_copy reads them; text_free passes
    // over the borrowed ones, which the new array still uses.
    for (int64_t i = 0; i < t->count; i++) text_free(&t->entries[i].name);
    if (!t->external) gmem_free(t->entries);
    t->entries = a;
    t->capacity = capacity;
    t->external = 0;
}

void list_clear(BindingTable* t) {
    t->count = 0;
    if (t->capacity == 0) return;
    if (!t->external) {
        gmem_free(t->entries);
        t->entries = nullptr;
    }
    t->capacity = 0;
}

void base_dtor(ShaderProgram* p) { gdev_release_tree(&p->base); }
void base_delete(ShaderProgram* p) {
    gdev_release_tree(&p->base);
    plt_operator_delete(p);
}
void base_complete(ShaderProgram* p) { gdev_resource_trap(&p->base); }
uint64_t base_kind(ShaderProgram* p) { return gdev_resource_zero(&p->base); }
const char* base_set_name(ShaderProgram* p, const char* text) { return gdev_resource_set_name(&p->base, text); }

}  // namespace

// The last two operations are null: the base class has none, so an object must carry another
// class's table before they are called.
const ShaderProgramOps gdev_resource_base_class = {base_dtor,     base_delete, base_complete, base_kind,
                                                   base_set_name, nullptr,     nullptr};

BindingTable* gdev_reflection_table(ShaderStageReflection* r, int i) {
    BindingTable* const tables[kReflectionTables] = {&r->textures,  &r->images,   &r->samplers, &r->storage_b,
                                                     &r->storage_a, &r->uniforms, &r->members};
    if (i < 0 || i >= kReflectionTables) plt_fatal("gdev_reflection_table: table %d of %d", i + 1, kReflectionTables);
    return tables[i];
}

// Writes over the tables and texts without freeing anything, so it is for fresh memory only. Slot
// counts and matrix_binding get their starting values in gdev_program_reflection_reset.
void gdev_resource_base_init(GraphicsResourceBase* o) {
    o->ops = &gdev_resource_base_class;
    o->refs = 0;
    o->kind = 0;
    for (ShaderStageReflection& r : o->stages)
        for (int i = 0; i < kReflectionTables; i++) *gdev_reflection_table(&r, i) = {};
    for (OwnedString& s : o->texts) s = {(char*)gdev_empty_text, 0, kTextShared};
}

// Shrinks the array to fit: 5 entries in room for 16 move to an array of 5, and an empty table
// gives its array up. Pointers to entries taken earlier become invalid.
void gdev_named_list_compact(BindingTable* t) {
    if (t->capacity == t->count) return;
    if (t->count == 0) {
        if (!t->external) {
            gmem_free(t->entries);
            t->entries = nullptr;
        }
        t->capacity = 0;
        return;
    }
    table_reallocate(t, t->count, "gdev_named_list_compact");
}

// The table must be sorted. The result is the first position whose name is not below name, which
// is also where to insert it: with "a" and "c" listed, a search for "b" narrows 0..2 to 0..1, then
// ends at 1 with found false.
int64_t rdr_binding_table_lower_bound(const BindingTable* t, const char* name, uint64_t length, bool* found) {
    int64_t lo = 0, hi = t->count;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (plt_strcmp(t->entries[mid].name.text, name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < t->count && t->entries[lo].name.length == length &&
             plt_memcmp(t->entries[lo].name.text, name, length) == 0;
    return lo;
}

// The returned pointer is good only until the next insertion, which may shift or move the entries.
// A new entry's value is 0, which is how TableSink::member tells it from a filled one.
uint64_t* rdr_binding_table_find_or_insert(BindingTable* t, const OwnedString* key) {
    bool found;
    const int64_t at = rdr_binding_table_lower_bound(t, key->text, key->length, &found);
    if (found) return &t->entries[at].value;
    // Room grows 16, 32, 64 and so on. The position at stays right because the move keeps the
    // order, but e has to be taken afterwards.
    if (t->count == t->capacity) table_reallocate(t, t->count ? 2 * t->count : 16, "rdr_binding_table_find_or_insert");
    BindingTableEntry* e = &t->entries[at];
    if (at < t->count) plt_memmove(e + 1, e, (uint64_t)(t->count - at) * sizeof *e);
    t->count++;
    if (key->owned == kTextBorrowed)
        e->name = *key;
    else
        e->name = {text_copy(key->text, key->length), key->length, kTextOwned};
    e->value = 0;
    return &e->value;
}

uint64_t* rdr_name_table_find_or_add(BindingTable* t, const char* name) {
    const OwnedString key = {(char*)name, plt_strlen(name), kTextShared};
    return rdr_binding_table_find_or_insert(t, &key);
}

// Frees names and arrays but not the member records, which gdev_release_tree deletes beforehand.
void gdev_program_reflection_destroy(ShaderStageReflection* r) {
    BindingTable* members = gdev_reflection_table(r, kMemberTable);
    free_names(members);
    list_clear(members);
    for (int i = kMemberTable - 1; i >= 0; i--) {
        BindingTable* t = gdev_reflection_table(r, i);
        free_names(t);
        t->count = 0;
        gdev_named_list_compact(t);
    }
}

// The arrays and their capacity are kept for refilling; an insertion writes over the old entries.
void gdev_program_reflection_reset(ShaderStageReflection* r) {
    for (int i = 0; i < kReflectionTables; i++) {
        BindingTable* t = gdev_reflection_table(r, i);
        free_names(t);
        t->count = 0;
    }
    r->texture_count = r->image_count = r->sampler_count = 0;
    plt_memset(r->texture_used, 0, sizeof r->texture_used);
    plt_memset(r->image_used, 0, sizeof r->image_used);
    plt_memset(r->sampler_used, 0, sizeof r->sampler_used);
    plt_memset(r->storage_b_data, 0, sizeof r->storage_b_data);
    r->storage_b_count = 0;
    plt_memset(r->storage_a_data, 0, sizeof r->storage_a_data);
    r->storage_a_count = 0;
    plt_memset(r->uniform_data, 0, sizeof r->uniform_data);
    r->uniform_count = 0;
    plt_memset(r->block_sizes, 0, sizeof r->block_sizes);
    // 0 is a valid binding, so -1 stands for no matrix block; rdr_resource_set_bind tests b >= 0.
    r->matrix_binding = -1;
    r->matrix_size = 0;
}

void gdev_release_tree(GraphicsResourceBase* o) {
    o->ops = &gdev_resource_base_class;
    for (ShaderStageReflection& r : o->stages) {
        BindingTable* members = gdev_reflection_table(&r, kMemberTable);
        for (int64_t i = 0; i < members->count; i++)
            if (void* block = (void*)(uintptr_t)members->entries[i].value) plt_operator_delete(block);
    }
    for (int i = kResourceTexts - 1; i >= 0; i--) text_free(&o->texts[i]);
    for (int s = 2; s >= 0; s--) gdev_program_reflection_destroy(&o->stages[s]);
}

void gdev_resource_trap(GraphicsResourceBase*) { app_trap(); }

uint64_t gdev_resource_zero(GraphicsResourceBase*) { return 0; }

// Returns the text as stored in the last slot, not the argument.
const char* gdev_resource_set_name(GraphicsResourceBase* o, const char* text) {
    OwnedString& n = o->texts[kResourceTexts - 1];
    owned_string_assign(&n, text);
    return n.text;
}
