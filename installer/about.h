// The optional entry "ABOUT": who made the screensaver, its version and its
// web address, for the uninstall entry. It lives outside the settings record
// because every byte of that record goes into the installed file, where the
// screensaver reads it. One definition of its layout, for the installer that
// reads it and the tool that writes it.
//
// The entry is stored plain (not compressed, no mask) and is exactly
// AboutSize bytes: three fields, each a NUL-terminated text in the
// installer's code page, zero-padded to its width; a text not given is
// empty. An installer without the entry writes none of the three values.
#pragma once
#include <cstdint>

inline constexpr char AboutEntryName[] = "ABOUT";

inline constexpr int32_t AboutPublisherAt = 0, AboutPublisherSize = 64;
inline constexpr int32_t AboutDisplayVersionAt = 64, AboutDisplayVersionSize = 32;
inline constexpr int32_t AboutUrlAt = 96, AboutUrlSize = 256;
inline constexpr int32_t AboutSize = 352;

// The fields in entry order, named as the uninstall entry's values are.
struct AboutField {
  const char* name;
  int32_t at;
  int32_t width;  // bytes, the terminating NUL included
};

inline constexpr AboutField AboutFields[] = {
    {"Publisher", AboutPublisherAt, AboutPublisherSize},
    {"DisplayVersion", AboutDisplayVersionAt, AboutDisplayVersionSize},
    {"URLInfoAbout", AboutUrlAt, AboutUrlSize},
};

static_assert(AboutPublisherAt + AboutPublisherSize == AboutDisplayVersionAt &&
              AboutDisplayVersionAt + AboutDisplayVersionSize == AboutUrlAt && AboutUrlAt + AboutUrlSize == AboutSize);
