#include "ui/progress.h"

#include <commctrl.h>

#include "platform/system_win32.h"

namespace {

// What the open dialog shows and runs. Windows hands a dialog procedure its
// caller's argument only with WM_INITDIALOG, and the program imports nothing
// that would keep it with the window, so this pointer keeps it while
// RunProgressDialog waits for the dialog.
struct ProgressDialog {
  ProgressState* progress;
  const char* caption;
  const char* text;
  int32_t total;
  ProgressWork work;
  void* argument;
};
const ProgressDialog* s_dialog;

}  // namespace

void ResetProgressState(ProgressState& progress) {
  progress = ProgressState{};
  progress.StartPending = true;
}

void RunProgressDialog(ProgressState& progress, const BoxState& boxes, const char* caption, const char* text,
                       int32_t total, ProgressWork work, void* argument) {
  // COMCTL32 is loaded at run time so that the program imports only the
  // three system libraries; without it the dialog still runs, without a bar.
  // By its full path: by name, Windows before 7 would take a file of that
  // name from the installer's own folder first.
  using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  char path[MAX_PATH];
  HMODULE comctl = SystemFilePath(path, MAX_PATH, "COMCTL32.DLL") ? LoadLibraryA(path) : nullptr;
  if (comctl) {
    auto init = reinterpret_cast<InitFunction>(reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
    if (init) {
      INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_PROGRESS_CLASS};
      init(&classes);
    }
  }
  const ProgressDialog shown = {&progress, caption, text, total, work, argument};
  s_dialog = &shown;
  DialogBoxParamA(boxes.Instance, MAKEINTRESOURCEA(ProgressDialogResource), boxes.Owner, ProgressDialogProc, 0);
}

void CloseProgressDialog(ProgressState& progress) {
  HWND dialog = progress.Dialog;
  if (!dialog) return;
  SetForegroundWindow(dialog);
  Sleep(500);
  EndDialog(dialog, IDOK);
  progress.Dialog = nullptr;
}

Placement ProgressPlacement(const RECT& desktop, const RECT& dialog) {
  return CentredOnDesktop(DesktopFromOrigin(desktop), dialog);
}

static void InitProgressDialog(HWND dialog, const ProgressDialog& shown) {
  shown.progress->Dialog = dialog;
  CentreOnDesktop(dialog, true);  // where ProgressPlacement puts it
  SetDlgItemTextA(dialog, ProgressTextControl, shown.text);
  SendDlgItemMessageA(dialog, ProgressBarControl, PBM_SETRANGE, 0, MAKELPARAM(0, ProgressRangeUpper(shown.total)));
  SetWindowTextA(dialog, shown.caption);
}

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  const ProgressDialog& shown = *s_dialog;
  switch (message) {
    case WM_INITDIALOG:
      InitProgressDialog(dialog, shown);
      return TRUE;
    case WM_PAINT:
      PostMessageA(dialog, MsgStartInstall, 0, 0);
      break;
    case MsgStartInstall:
      // Paints go on arriving during the work; only the first starts it.
      if (shown.progress->StartPending) {
        shown.progress->StartPending = false;
        Sleep(300);
        shown.work(shown.argument);
      }
      break;
  }
  return FALSE;
}

void OnBytesWritten(void* context, int32_t count) {
  ProgressState& progress = *static_cast<ProgressState*>(context);
  progress.BytesWrittenTotal = int32_t(uint32_t(progress.BytesWrittenTotal) + uint32_t(count));
  if (HWND dialog = progress.Dialog)
    SendDlgItemMessageA(dialog, ProgressBarControl, PBM_SETPOS, WPARAM(progress.BytesWrittenTotal / 1024), 0);
}

void OnTick(void* context) {
  ProgressState& progress = *static_cast<ProgressState*>(context);
  progress.TickCount = int32_t(uint32_t(progress.TickCount) + 1);
  if (progress.TickCount & (TicksPerPump - 1)) return;
  PumpMessages(progress);
}

void PumpMessages(ProgressState& progress) {
  // A paint that is taken but not dispatched stays pending, so a window that
  // keeps asking to be painted would hold the pump forever: three paints in a
  // row end it.
  int paints = 0;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_PAINT) {
      if (++paints == 3) return;
    } else {
      if (paints) progress.TickCount = TicksPerPump - 1;
      paints = 0;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}
