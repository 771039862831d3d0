// Module globals that no other file keeps: tables of counted references released at the module's
// exit, and the resource handle, function objects and thread-local slot of the module's own code.
#pragma once

#include <cstdint>

#include "game/foundation/app_callable.h"
#include "game/foundation/handles.h"

struct ModuleRefs {
    CountedRef* refs;
    uint32_t count;
};
// Registers the release of a table of references for the module's exit (t lives for the run):
// the last is dropped first, each slot left null; true.
bool module_refs_register(const ModuleRefs* t);

extern RefHandle app_module_resource;        // empty at start, released at exit
extern AppCallable app_module_callables[2];  // empty at start, destroyed at exit
extern uint32_t app_module_tls_slot;         // allocated at start, freed at exit
