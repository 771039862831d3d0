// The embedded module set: main, subsdk0 and sdk as NSO writers at the real layout, with the
// guest code that platform_modules/ translates, and main.npdm.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/nso_writer.h"

struct EmbeddedSet {
    std::vector<std::string> names;                   // layout order: main, subsdk0, sdk
    std::vector<std::unique_ptr<nso::Writer>> mods;   // the same order
    std::vector<uint8_t> npdm;
};

EmbeddedSet embedded_set();
