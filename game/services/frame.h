// The object registry (objects updated once per frame, higher priority first) and the per-frame
// services: one system notification, the registry's updates, the hand-over of the pending-release
// list to a poll job on the main worker pool, and the calendar time of the frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/sound/sound.h"
#include "platform_modules/plt.h"

struct RegisteredObject;

struct RegisteredObjectOps {
    void (*dtor)(RegisteredObject* self);
    void (*destroy)(RegisteredObject* self);
    void (*update)(RegisteredObject* self);   // once per frame
};

struct RegisteredObject {
    const RegisteredObjectOps* ops;
    uint16_t priority;   // 0x8000 as registered; higher first
};
static_assert(offsetof(RegisteredObject, priority) == 8);

constexpr uint32_t kRegistrySlots = 8192;
constexpr uint16_t kRegistryPriority = 0x8000;

struct ObjectRegistry {
    RegisteredObject* slots[kRegistrySlots];   // 0 .. count-1 live, the rest null
    uint32_t count;
    PltMutex* mutex;   // recursive: updates may register and remove on the main thread
};

extern ObjectRegistry* gsys_registry;

// Registration; a full registry stops the program with a message naming the caller.
void gsys_registry_add(ObjectRegistry* r, RegisteredObject* o, const char* caller);
void gsys_registry_remove(ObjectRegistry* r, RegisteredObject* o);
// The base destructor of registered objects: leaves the registry.
void gsys_registered_object_dtor(RegisteredObject* o);

// Notification messages the frame step answers.
enum : uint32_t { kGsysNotifyFocus = 15, kGsysNotifyMode = 30 };

void gsys_frame_services();
// The sound system's per-frame operation (slot 9), once it exists.
void gsys_sound_frame();
