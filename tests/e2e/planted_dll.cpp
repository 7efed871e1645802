// A library planted beside the installer under a system library's name
// (comctl32.dll): when loaded it appends "loaded PATH" to the log named by
// E2E_RECORD, so a test sees that it ran. It exports nothing the installer
// could use.
#include <windows.h>

#include <cstdio>
#include <cstring>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char logPath[MAX_PATH], self[MAX_PATH], line[MAX_PATH + 16];
  if (!GetEnvironmentVariableA("E2E_RECORD", logPath, sizeof logPath)) return TRUE;
  GetModuleFileNameA(instance, self, sizeof self);
  std::snprintf(line, sizeof line, "loaded %s\n", self);
  HANDLE log = CreateFileA(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(log, line, DWORD(std::strlen(line)), &written, nullptr);
    CloseHandle(log);
  }
  return TRUE;
}
