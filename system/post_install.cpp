#include "system/post_install.h"

#include "platform/bytes.h"
#include "platform/system_win32.h"
#include "system/paths.h"
#include "system/restart.h"
#include "system/text.h"

namespace {
struct PostInstallState {
  char RegistryString[RegistryStringCapacity];
  char Expanded[RegistryStringCapacity];
  char CommandLine[CommandLineCapacity];  // the key name first, then the command line
  char Program[MAX_PATH];                 // a bare program's name
  char ProgramPath[MAX_PATH];             // and where it was found
  char Directories[2 * MAX_PATH];         // where a bare program may come from
  char RunLine[CommandLineCapacity];      // the command line with that path
};
PostInstallState s_post;

constexpr char OpenCommandKey[] = "\\shell\\Open\\Command";

// Drops one message of our own queue, undispatched: the panel's reaction
// must not re-enter the installer's window procedure.
void DropOneMessage() {
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
}
}  // namespace

HWND FindDisplayProperties() { return FindWindowA(nullptr, DisplayPropertiesTitle); }

HWND CloseDisplayProperties(const char* boxCaption) {
  HWND panel = FindDisplayProperties();
  if (!panel) return nullptr;
  HWND box = FindWindowA(nullptr, boxCaption);
  if (box && GetParent(box) == panel) {
    SendMessageA(box, WM_COMMAND, IDCANCEL, 0);
    DropOneMessage();
    Sleep(100);
  }
  PostMessageA(panel, WM_QUIT, 0, 0);
  DropOneMessage();
  Sleep(300);
  return panel;
}

BOOL RunPostInstallAction(uint8_t action, const char* displayPropertiesCommand, const char* saverFileName,
                          DocumentState& document) {
  if (action == ActionDisplayProperties) {
    if (!FindDisplayProperties()) RunCommand(displayPropertiesCommand);
  } else if (action == ActionStartSaver) {
    StartScreensaver(saverFileName);
  } else if (action == ActionOpenDocument) {
    if (OpenDocument(document.TempPath)) {
      document.DeletePending = true;
    } else {
      DeleteDocument(document);
    }
  }
  return action == ActionNone;
}

void StartScreensaver(const char* saverFileName) {
  // WindowsPath keeps room for the suffix behind a path it gives.
  char* command = WindowsPath(saverFileName);
  if (command[0] != 0 && AppendText(command, PathCapacity, " /s")) WinExec(command, SW_SHOWNORMAL);
}

BOOL RunCommand(const char* command) {
  PostInstallState& s = s_post;
  if (int32_t length = BareProgramName(command, s.Program, MAX_PATH)) {
    // Looked for in the system directory, then the Windows directory (where
    // Windows 95 keeps RUNDLL32.EXE).
    if (!SystemFilePath(s.Directories, sizeof s.Directories, ";") ||
        !AppendText(s.Directories, sizeof s.Directories, WindowsPath("")))
      return FALSE;
    DWORD found = SearchPathA(s.Directories, s.Program, ".exe", MAX_PATH, s.ProgramPath, nullptr);
    if (found == 0 || found >= MAX_PATH) return FALSE;
    const char* quote = FindTextNoCase(s.ProgramPath, " ") ? "\"" : "";
    if (!JoinTexts(s.RunLine, CommandLineCapacity, quote, s.ProgramPath, quote, command + length)) return FALSE;
    command = s.RunLine;
  }
  return WinExec(command, SW_SHOWNORMAL) >= 32;
}

BOOL OpenDocument(const char* path) {
  if (FindTextNoCase(path, "://")) return OpenWithAssociation(path, ".html");
  const char* extension = nullptr;
  for (const char* p = path; *p; ++p) {
    if (*p == '.') extension = p;
  }
  if (!extension) return FALSE;
  return OpenWithAssociation(path, extension);
}

BOOL OpenWithAssociation(const char* path, const char* extension) {
  PostInstallState& s = s_post;
  const char* typeName = ReadRegistryString(HKEY_CLASSES_ROOT, extension);
  if (!typeName) return FALSE;
  if (!JoinTexts(s.CommandLine, CommandLineCapacity, typeName, OpenCommandKey)) return FALSE;
  const char* command = ReadRegistryString(HKEY_CLASSES_ROOT, s.CommandLine);
  if (!command) return FALSE;
  if (!BuildCommandLine(s.CommandLine, CommandLineCapacity, command, path)) return FALSE;
  return RunCommand(s.CommandLine);
}

const char* ReadRegistryString(HKEY root, const char* keyName) {
  PostInstallState& s = s_post;
  HKEY key;
  if (RegOpenKeyA(root, keyName, &key) != ERROR_SUCCESS) return nullptr;
  DWORD type = 0;
  DWORD size = RegistryStringCapacity;
  LONG status = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(s.RegistryString), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return nullptr;
  // Stored strings need not end in a NUL; one that fills the buffer without
  // it is too long for it.
  if (size == 0 || s.RegistryString[size - 1] != 0) {
    if (size >= DWORD(RegistryStringCapacity)) return nullptr;
    s.RegistryString[size] = 0;
  }
  if (type == REG_EXPAND_SZ) {
    DWORD needed = ExpandEnvironmentStringsA(s.RegistryString, s.Expanded, RegistryStringCapacity);
    if (needed == 0 || needed > DWORD(RegistryStringCapacity)) return nullptr;
    return s.Expanded;
  }
  return s.RegistryString;
}

void FocusAnotherWindow() {
  char title[128];
  HWND window = GetWindow(GetDesktopWindow(), GW_CHILD);
  for (int32_t examined = 0; examined < FocusWindowLimit && window; ++examined) {
    title[0] = 0;
    if (IsWindow(window) && !IsIconic(window) && IsWindowVisible(window) && GetWindowTextA(window, title, sizeof title) > 0 &&
        title[0] != 0 && !(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST)) {
      SetForegroundWindow(window);
      return;
    }
    window = GetWindow(window, GW_HWNDNEXT);
  }
}

void DeleteDocument(const DocumentState& document) {
  DeleteFileA(document.TempPath);
  RemoveDirectoryA(document.Folder);
}

void DeleteDocumentLater(DocumentState& document) {
  if (!document.DeletePending) return;
  document.DeletePending = false;
  Sleep(5000);  // give the application time to open it
  if (DeleteFileA(document.TempPath)) {
    RemoveDirectoryA(document.Folder);
    return;
  }
  RenameAtRestart(document.TempPath, "NUL");
  // NT removes the emptied folder after the document; Windows 95 cannot
  // remove folders at the restart, so there the empty folder stays.
  if (document.Folder[0]) MoveFileExA(document.Folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}
