// Programs built together with the tool and carried inside it. Each is empty
// when the tool was built without the Windows build.
#pragma once
#include <cstdint>
#include <span>

// The installer program, used by `build` when neither --stub nor the
// manifest names one.
std::span<const uint8_t> EmbeddedStub();
// The example screensaver Aurora, which `new` puts into a new folder as its
// screensaver program.
std::span<const uint8_t> EmbeddedSaver();
