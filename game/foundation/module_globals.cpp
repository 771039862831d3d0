/*
 * Prepares the module's globals during static initialisation and registers each one's cleanup
 * alongside. Exit functions run newest first, so the thread-local slot goes before the callables,
 * and the resource handle goes last.
 */
#include "game/foundation/module_globals.h"

#include "game/foundation/module_exit.h"
#include "platform_modules/plt.h"

RefHandle app_module_resource;
AppCallable app_module_callables[2];
uint32_t app_module_tls_slot;

namespace {

void release_refs(void* p) {
    const ModuleRefs* t = (const ModuleRefs*)p;
    // Testing before decrementing suits an unsigned index: a count of 3 visits 2, 1, 0, and a
    // count of 0 visits nothing.
    for (uint32_t k = t->count; k-- > 0;) {
        counted_ref_release(&t->refs[k]);
        // The release leaves the pointer in place, so the slot is nulled here.
        t->refs[k].obj = nullptr;
    }
}

bool start() {
    guest_atexit([](void*) { handle_release(&app_module_resource); }, nullptr, nullptr);
    for (AppCallable& c : app_module_callables) {
        app_callable_clear(&c);
        guest_atexit([](void* p) { app_callable_destroy((AppCallable*)p); }, &c, nullptr);
    }
    if (!plt_tls_alloc(&app_module_tls_slot)) plt_fatal("module start: no thread-local slot is left");
    guest_atexit([](void*) { plt_tls_free(app_module_tls_slot); }, nullptr, nullptr);
    return true;
}

[[maybe_unused]] const bool g_started = start();

}  // namespace

bool module_refs_register(const ModuleRefs* t) {
    guest_atexit(release_refs, (void*)t, nullptr);
    return true;
}
