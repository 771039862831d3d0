// Picture slots over no picture file: a slot asked for a picture is ready at once, with none.
#pragma once

#include "game/util/picture_slots.h"

namespace p0_test {

inline const PictureOps kNoPictures = {
    [] { return (PkgLoader*)nullptr; },
    [](PkgLoader*, const char*) { return 0u; },
    [](PkgLoader*, const char*, void** out, int32_t) {
        *out = nullptr;
        return int32_t{-1};
    },
    [](RefHandle*, const char*, const void*, uint64_t) {},
    [](const RefHandle*) {},
    [](RefHandle* target, const RefHandle* source) { target->obj = source ? source->obj : nullptr; },
    [](RefHandle* h) { h->obj = nullptr; },
    [](void*) {},
    [](const RefHandle*, uint32_t*, uint32_t*) { return false; },
};

}  // namespace p0_test
