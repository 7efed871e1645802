// The installer's spine: the entry point, the hidden main window and the run
// sequence from the first check of the installer file to the clean-up.
#pragma once
#include <windows.h>

#include "platform/bytes.h"

// Posted by the main window to itself while it is created: starts the run.
inline constexpr UINT MsgRunInstaller = WM_USER + 1;

inline constexpr char MainWindowName[] = "LumaveilsaverInstaller";
inline constexpr char DamagedInstallerText[] = "The installer file appears to be damaged. Please get a fresh copy.";
inline constexpr char TestBoxText[] = "Ready to test the screensaver.\nPress OK, then stop moving the mouse.";
inline constexpr char TestBoxCaption[] = "Lumaveil";

// The process's exit code, for scripts and package managers.
enum ExitCode : int {
  ExitInstalled = 0,  // installed (with -test: and the test box answered)
  ExitFailed = 1,     // the installation failed
  ExitDamaged = 2,    // the installer file is damaged or cannot be read
  ExitDeclined = 3,   // the user declined the question
};

// The command line after the program's name: "/S" (silent: no window at
// all) before or after the rest, and "-test" as the whole of that rest.
struct Arguments {
  bool test;
  bool silent;
};
inline Arguments ParseArguments(const char* arguments) {
  Arguments parsed = {false, false};
  while (*arguments == ' ') ++arguments;
  const int32_t length = TextLength(arguments);
  if (arguments[0] == '/' && arguments[1] == 'S' && (arguments[2] == 0 || arguments[2] == ' ')) {
    parsed.silent = true;
    for (arguments += 2; *arguments == ' ';) ++arguments;
  } else if (length >= 3 && EqualText(arguments + length - 3, " /S")) {
    parsed.silent = true;
    parsed.test = EqualText(arguments, "-test /S");
    return parsed;
  }
  parsed.test = EqualText(arguments, "-test");
  return parsed;
}

// SaverFileName without its last four characters (".scr") into the
// 64-byte title; empty for a shorter name.
void SetInstallerTitle(char* title, const char* saverFileName);

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int showState);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The run sequence; returns the exit code.
int RunInstaller();
// Arms the failure latch and opens the installer's own file as the source
// archive, which stays open until the installation is over; false when the
// file is damaged (the damaged-file text has been shown) and the run must
// stop. A file that does not open at all is left to the installation, whose
// first failure it is.
bool ArchiveCheck();
// Shows text in an OK box, unless the run is silent.
void ShowMessage(const char* text);
// The progress dialog's work: the installation, with the dialog's hooks on
// the block stream (argument unused).
void InstallWithProgress(void* argument);
