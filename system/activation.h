// Making the installed file the active screensaver and registering its
// uninstall entry. Every failure here is silent: the install stays a success.
#pragma once
#include <windows.h>

#include <cstdint>

#include "system/text.h"  // FindTextNoCase

inline constexpr int32_t WidePathCapacity = 256;  // UTF-16 units, NUL included
inline constexpr int32_t UninstallCommandCapacity = 256;
inline constexpr char UninstallKeyPrefix[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\";

// Records fileName's short path in system.ini [boot] SCRNSAVE.EXE (the wide
// interface on NT, through WidenPath with widenSpecialChar) and switches
// screen saving on. A path that does not fit is not written.
void ActivateScreensaver(const char* fileName, int32_t widenSpecialChar);
// Widens text byte by byte (166 -> U+258C when widenSpecialChar is nonzero)
// into a static buffer; null when text has more than 255 characters.
const WCHAR* WidenPath(const char* text, int32_t widenSpecialChar);
// A text value to store: its name and the text (an empty text is left out).
struct RegistryText {
  const char* name;
  const char* text;
};
// Writes the uninstall key of saverFileName, the installed file in the
// Windows directory: "DisplayName", "UninstallString" (the file's path and
// " -U"), "DisplayIcon" (the file), "InstallLocation" (the Windows
// directory), "EstimatedSize" (sizeKiB), "NoModify" and "NoRepair" (1), and
// the non-empty texts of more. Writes nothing when the command would not fit
// its buffer.
void RegisterUninstall(const char* saverFileName, uint32_t sizeKiB, const RegistryText* more, int32_t moreCount);
