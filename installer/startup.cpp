// The process starts here: the program links without the C runtime, so this
// does the little it would have done before WinMain.
#include <windows.h>

#include "installer/main.h"
#include "platform/runtime_win32.h"
#include "platform/system_win32.h"

extern "C" {

extern IMAGE_DOS_HEADER __ImageBase;  // the program's image: its instance handle

// Named by the link (-e).
void RuntimeStart() {
  // Installers are run from download folders, where anyone may have left a
  // DLL named like a system one: keep the library search to the system
  // directories before anything is loaded by name.
  RestrictLibrarySearch();
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(&__ImageBase);
  char* arguments = const_cast<char*>(SkipProgramName(GetCommandLineA()));
  ExitProcess(UINT(WinMain(instance, nullptr, arguments, SW_SHOWDEFAULT)));
}

}  // extern "C"
