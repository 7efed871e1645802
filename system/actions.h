// The post-install action codes, as the settings record stores them and
// RunPostInstallAction carries them out. Portable: the tool writes them too.
#pragma once
#include <cstdint>

inline constexpr uint8_t ActionNone = 0;
inline constexpr uint8_t ActionDisplayProperties = 1;
inline constexpr uint8_t ActionStartSaver = 2;
inline constexpr uint8_t ActionOpenDocument = 3;
