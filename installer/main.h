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

// True when the arguments, after leading blanks, are exactly "-test".
inline bool IsTestArgument(const char* arguments) {
  while (*arguments == ' ') ++arguments;
  return EqualText(arguments, "-test");
}

// SaverFileName without its last four characters (".scr") into the
// 64-byte title; empty for a shorter name.
void SetInstallerTitle(char* title, const char* saverFileName);

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int showState);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The run sequence; returns 0.
int RunInstaller();
// Arms the failure latch and opens the installer's own file as the source
// archive, which stays open until the installation is over; false when the
// file is damaged (the damaged-file text has been shown) and the run must
// stop. A file that does not open at all is left to the installation, whose
// first failure it is.
bool ArchiveCheck();
// The progress dialog's work: the installation, with the dialog's hooks on
// the block stream (argument unused).
void InstallWithProgress(void* argument);
