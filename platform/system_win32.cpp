#include "platform/system_win32.h"

#include <windows.h>

#include "platform/bytes.h"

namespace {
bool s_searchRestricted;  // RestrictLibrarySearch kept the search to the system directory
}  // namespace

void RestrictLibrarySearch() {
  // Looked up, not imported: Windows 95 and NT 4.0 would refuse to load a
  // program that imports them.
  HMODULE kernel = GetModuleHandleA("KERNEL32");
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  using SetDirectory = BOOL(WINAPI*)(LPCSTR);
  if (auto set = reinterpret_cast<SetDirectories>(
          reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")))) {
    s_searchRestricted = set(LOAD_LIBRARY_SEARCH_SYSTEM32) != 0;
  } else if (auto drop = reinterpret_cast<SetDirectory>(
                 reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")))) {
    drop("");  // leaves the current directory out of the search
  }
}

HMODULE LoadSystemLibrary(const char* name) {
  if (s_searchRestricted) return LoadLibraryA(name);
  char path[MAX_PATH];
  return SystemFilePath(path, MAX_PATH, name) ? LoadLibraryA(path) : nullptr;
}

int32_t NtVersion() {
  OSVERSIONINFOA version;
  FillBytes(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  return version.dwPlatformId == VER_PLATFORM_WIN32_NT ? int32_t(version.dwMajorVersion) : 0;
}

bool SystemFilePath(char* path, int32_t capacity, const char* name) {
  UINT length = GetSystemDirectoryA(path, UINT(capacity));
  int32_t nameLength = TextLength(name);
  // The directory, a backslash, the name and the NUL.
  if (length == 0 || int32_t(length) + 2 + nameLength > capacity) {
    path[0] = 0;
    return false;
  }
  if (path[length - 1] != '\\') path[length++] = '\\';
  CopyText(path + length, name, capacity - int32_t(length));
  return true;
}
