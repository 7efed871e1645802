// What the installer asks of the running Windows itself: which family it is,
// where its system directory is, and how libraries are looked up. Windows only.
#pragma once
#include <cstdint>

#include <windows.h>

// Keeps the search for libraries loaded by name to the system directories,
// where the running Windows offers that (7 with its update, 8 and later; from
// XP SP1 on the current directory at least is left out). Earlier systems
// keep their search; call before anything is loaded by name.
void RestrictLibrarySearch();
// Loads a library of the system directory: by name where RestrictLibrarySearch
// kept the search there (so that the program's manifest can pick the version,
// as it does for version 6 of the common controls), by full path elsewhere
// (by name, older systems would take a file from the program's own folder).
HMODULE LoadSystemLibrary(const char* name);
// The NT family's major version (4 for NT 4.0, 5 for 2000 and XP, 6 and on
// from Vista on); 0 on Windows 95/98/Me.
int32_t NtVersion();
// True on the NT family (NT 4.0 to Windows 11), false on Windows 95/98/Me.
inline bool RunningOnNt() { return NtVersion() != 0; }
// The system directory, a backslash and name into path (capacity bytes);
// false and an empty path when it does not fit.
bool SystemFilePath(char* path, int32_t capacity, const char* name);
