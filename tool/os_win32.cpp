// The commands' operating-system needs on Windows.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <clocale>
#include <cstdint>
#include <cstdio>

#include "tool/os.h"

namespace lumaveil {

void PrepareProcess() {
  // The output is the same bytes as on other systems: lines end in LF alone.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Narrow file names are in the ANSI code page, as the platform layer's
  // Win32 calls and the command line have them; the C++ library converts
  // paths by the C locale's character type.
  std::setlocale(LC_CTYPE, "");
}

std::string NarrowPath(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(size_t(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

namespace {
// The file's volume and index, through a handle that asks for no access to
// its data, so that neither sharing nor a directory stands in the way.
bool FileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION& identity) {
  HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileInformationByHandle(file, &identity);
  CloseHandle(file);
  return known;
}

bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}
}  // namespace

// The C++ library compares what stat says, which on Windows has no file
// index; the system's own identity tells links apart.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  BY_HANDLE_FILE_INFORMATION first, second;
  return FileIdentity(NarrowPath(a).c_str(), first) && FileIdentity(NarrowPath(b).c_str(), second) &&
         SameIdentity(first, second);
}

int ProcessId() { return int(GetCurrentProcessId()); }

bool StderrIsTerminal() {
  // A console that understands the progress line's control sequences; a
  // redirection or the NUL device is none.
  HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
         SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

std::string LastErrorText() {
  DWORD error = GetLastError();
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                sizeof text, nullptr);
  // The system's sentence, without its full stop and line end.
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ' ||
                        text[length - 1] == '.'))
    --length;
  if (length == 0) return "error " + std::to_string(error);
  return std::string(text, length);
}

namespace {
bool NameTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }
}  // namespace

FileOutcome CreateNewFile(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return NameTaken(GetLastError()) ? FileOutcome::Exists : FileOutcome::Failed;
  CloseHandle(file);
  return FileOutcome::Done;
}

FileOutcome MoveWithoutReplacing(const char* from, const char* to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
  if (MoveFileExA(from, to, 0)) return FileOutcome::Done;
  return NameTaken(GetLastError()) ? FileOutcome::Exists : FileOutcome::Failed;
}

namespace {
void (*removeAllPending)() = nullptr;
volatile LONG interrupted = 0;

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  InterlockedExchange(&interrupted, 1);
  removeAllPending();
  // As the system's own handler ends the process.
  ExitProcess(STATUS_CONTROL_C_EXIT);
}
}  // namespace

void OnInterrupt(void (*removeAll)()) {
  removeAllPending = removeAll;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void RemoveFileNow(const char* path) {
  if (DeleteFileA(path) || GetLastError() != ERROR_SHARING_VIOLATION) return;
  // The file is open for writing, without sharing, by this process: its
  // handles are closed first.
  BY_HANDLE_FILE_INFORMATION wanted;
  if (!FileIdentity(path, wanted)) return;
  // Handle values are multiples of four, and this process has far fewer
  // than these.
  for (uintptr_t value = 4; value < 0x10000; value += 4) {
    HANDLE handle = reinterpret_cast<HANDLE>(value);
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) continue;
    if (SameIdentity(info, wanted)) CloseHandle(handle);
  }
  DeleteFileA(path);
}

void StopIfInterrupted() {
  if (InterlockedCompareExchange(&interrupted, 0, 0)) Sleep(INFINITE);
}

}  // namespace lumaveil
