/*
 * Holds extra references to resources in a lazily created table, so a resource put there outlives
 * its other holders. handle_keeper_put works on its own counted copy, which it gives up on both
 * paths; the entry's lasting reference is the one handle_table_keep adds.
 */
#include "game/foundation/handle_table.h"

#include "platform_modules/plt.h"

namespace {

HandleTable* g_table;

}  // namespace

HandleTable* handle_table_instance() {
    if (!g_table) {
        HandleTable* t = (HandleTable*)plt_operator_new(sizeof(HandleTable));
        handle_table_construct(t);
        g_table = t;
    }
    return g_table;
}

void handle_table_construct(HandleTable* t) {
    // The storage comes raw from operator new, so the handles must be null before the reset, whose
    // assignments release whatever they held.
    for (HandleTableEntry& e : t->entries) handle_init_null(&e.handle);
    handle_table_reset(t);
}

void handle_table_reset(HandleTable* t) {
    for (HandleTableEntry& e : t->entries) handle_assign_raw(&e.handle, nullptr);
    plt_memset(t->entries, 0, sizeof t->entries);
    t->count = 0;
}

bool handle_table_same(const RefHandle* a, const RefHandle* b) { return a->obj == b->obj; }

int handle_table_first_free(const HandleTable* t) {
    for (int i = 0; i < kHandleTableEntries; i++)
        if (!t->entries[i].handle.obj) return i;
    return 0;
}

bool handle_table_keep(HandleTable* t, const RefHandle* h, uint32_t value) {
    // A null handle equals a free entry, so it is refused while one exists.
    for (const HandleTableEntry& e : t->entries)
        if (handle_table_same(&e.handle, h)) return false;
    HandleTableEntry& e = t->entries[handle_table_first_free(t)];
    handle_assign(&e.handle, h);
    e.value = value;
    t->count++;
    return true;
}

// Releases the caller's handle; the table's entries are untouched.
bool handle_table_drop(HandleTable*, RefHandle* h) {
    handle_release(h);
    return true;
}

bool handle_keeper_put(HandleTable* t, const RefHandle* h, uint32_t value) {
    RefHandle copy;
    handle_copy(&copy, h);
    if (value == 0) return handle_table_drop(t, &copy);
    bool kept = handle_table_keep(t, &copy, value);
    handle_release(&copy);
    return kept;
}
