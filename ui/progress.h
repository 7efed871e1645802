// The progress dialog 1010: a line of text and a progress bar. The dialog
// runs the work it is handed on its first paint; two hooks for the block
// stream move the bar and keep the thread's messages flowing meanwhile. The
// caller owns the ProgressState and hands it to every operation; the hooks
// receive it as their context.
#pragma once
#include <windows.h>

#include <cstdint>

#include "ui/boxes.h"

inline constexpr int ProgressDialogResource = 1010;
inline constexpr int ProgressBarControl = 1000;
inline constexpr int ProgressTextControl = 1001;
inline constexpr int32_t TicksPerPump = 128;

// The dialog posts it to itself on a paint; the first one starts the work.
inline constexpr UINT MsgStartInstall = WM_USER + 3;

// The work the dialog runs: a function and the argument it is given.
using ProgressWork = void (*)(void* argument);

struct ProgressState {
  bool StartPending;          // the dialog has not yet started its work
  int32_t BytesWrittenTotal;  // sum of the counts given to OnBytesWritten
  int32_t TickCount;          // calls of OnTick; the pump may set it back
  HWND Dialog;                // dialog 1010 while it is open
};
// The work not yet started, nothing counted, no dialog. Set at start-up.
void ResetProgressState(ProgressState& progress);

// Loads the progress bar class and runs dialog 1010, owned by boxes.Owner,
// with caption, text and a bar for total bytes; on its first paint it runs
// work(argument) once. Returns when the dialog has ended.
void RunProgressDialog(ProgressState& progress, const BoxState& boxes, const char* caption, const char* text,
                       int32_t total, ProgressWork work, void* argument);
// Ends the dialog when it is open (the work it runs goes on to its end).
void CloseProgressDialog(ProgressState& progress);
INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The dialog's own centring: on DesktopFromOrigin (the desktop's left and top are not added).
Placement ProgressPlacement(const RECT& desktop, const RECT& dialog);

// The bar's upper end for a total in bytes: KiB, of which the bar keeps 16 bits.
inline WORD ProgressRangeUpper(int32_t total) { return WORD(total / 1024); }

// Block stream hooks, context the ProgressState: the bar follows the bytes
// written; every 128th tick pumps messages.
void OnBytesWritten(void* context, int32_t count);
void OnTick(void* context);
// Dispatches the thread's waiting messages; a run of three paints ends it
// (and sets the tick count so that the next tick pumps again).
void PumpMessages(ProgressState& progress);
