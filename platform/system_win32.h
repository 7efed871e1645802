// What the installer asks of the running Windows itself: which family it is,
// where its system directory is, and how libraries are looked up. Windows only.
#pragma once
#include <cstdint>

// Keeps the search for libraries loaded by name to the system directories,
// where the running Windows offers that (7 with its update, 8 and later; from
// XP SP1 on the current directory at least is left out). Earlier systems
// keep their search; call before anything is loaded by name.
void RestrictLibrarySearch();
// True on the NT family (NT 4.0 to Windows 11), false on Windows 95/98/Me.
bool RunningOnNt();
// The system directory, a backslash and name into path (capacity bytes);
// false and an empty path when it does not fit.
bool SystemFilePath(char* path, int32_t capacity, const char* name);
