#include "installer/main.h"

#include "installer/install.h"
#include "installer/run_state.h"
#include "system/post_install.h"
#include "ui/boxes.h"
#include "ui/progress.h"

void SetInstallerTitle(char* title, const char* saverFileName) {
  int32_t length = TextLength(saverFileName) - 4;
  if (length < 0) length = 0;
  if (length > TextCapacity - 1) length = TextCapacity - 1;
  CopyText(title, saverFileName, length + 1);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR arguments, int) {
  // The state starts zeroed (InstallSucceeded false, no document); these
  // parts start otherwise.
  const Arguments parsed = ParseArguments(arguments);
  g_run.TestMode = parsed.test;
  g_run.Silent = parsed.silent;
  ResetInstallerTexts(g_run.Texts);
  ResetArchive(g_run.Payload);
  ResetBoxState(g_run.Boxes);
  g_run.Boxes.Instance = instance;
  ResetProgressState(g_run.Progress);

  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IconResource));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = MainWindowName;
  windowClass.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IconResource), IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                      LR_DEFAULTCOLOR));
  RegisterClassExA(&windowClass);
  // Never shown: it starts the run, owns the boxes and receives MsgAnswerBox.
  // Without it no message would ever end the loop below.
  if (!CreateWindowExA(0, MainWindowName, MainWindowName, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr))
    return ExitFailed;

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return int(message.wParam);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      g_run.Boxes.Owner = window;
      // The run takes place inside the message loop, so that boxes and
      // dialogs work and outside messages are handled meanwhile.
      PostMessageA(window, MsgRunInstaller, 0, 0);
      return 1;
    case MsgRunInstaller:
      g_run.ExitCode = RunInstaller();
      DestroyWindow(window);
      break;
    case MsgAnswerBox:
      AnswerOpenBox(g_run.Boxes);
      break;
    case WM_DESTROY:
      PostQuitMessage(g_run.ExitCode);
      return 1;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool ArchiveCheck() {
  // Armed from here on: a file that does not open, or settings that cannot
  // be read from it, are the installation's first failures.
  ArmFailureLatch(g_run.Payload, 1);
  g_run.Source = OpenSourceArchive(g_run.Payload, nullptr);
  // Read but without a directory: damaged. Anything else the installation
  // meets and reports itself.
  if (g_run.Source == InvalidFile && g_run.Payload.reader.OpenStage == StageNoDirectory) {
    ShowMessage(DamagedInstallerText);
    return false;
  }
  return true;
}

void ShowMessage(const char* text) {
  if (!g_run.Silent) ShowText(g_run.Boxes, g_run.Progress, text, g_run.InstallerTitle);
}

void InstallWithProgress(void*) {
  SetTransferHooks(g_run.Payload, OnBytesWritten, OnTick, &g_run.Progress);
  InstallScreensaver();
}

// Offers to start the installed screensaver at once; false when declined.
static bool OfferTest() {
  SetIconMode(g_run.Boxes, 2);
  if (ShowAnsweredBox(g_run.Boxes, TestBoxText, TestBoxCaption, MB_OKCANCEL, IDCANCEL) != IDOK) return false;
  Sleep(50);
  // The installation checked that the path fits.
  StartScreensaver(g_run.Texts.SaverFileName);
  return true;
}

// Kept out of MainWindowProc: inlined there, it would make the procedure
// copy its arguments around the run for the call of DefWindowProcA.
[[gnu::noinline]] int RunInstaller() {
  InstallerTexts& texts = g_run.Texts;
  if (!ArchiveCheck()) return ExitDamaged;
  ReadInstallerSettings(g_run.Payload, g_run.InstallInfo, texts);
  SetInstallerTitle(g_run.InstallerTitle, texts.SaverFileName);
  // A file that would not open, or settings it does not hold, fail the
  // installation from the start.
  const bool unreadable = LatchIsSet(g_run.Payload);
  const bool silent = g_run.Silent;
  // Silent: the question counts as accepted, and nothing is done afterwards.
  if (silent) texts.PostInstallAction = ActionNone;

  bool goOn = true;
  if (texts.QuestionText[0] && !silent)
    goOn = AskQuestion(g_run.Boxes, g_run.InstallerTitle, texts.QuestionText, texts.YesText, texts.NoText);
  if (goOn) {
    if (texts.ShowProgress && texts.ProgressText[0] && !silent)
      RunProgressDialog(g_run.Progress, g_run.Boxes, g_run.InstallerTitle, texts.ProgressText, texts.ProgressTotal,
                        InstallWithProgress, nullptr);
    // Without the dialog (none asked for, or it could not be made) the
    // installation runs on its own.
    if (g_run.Progress.StartPending) {
      InstallScreensaver();
      Sleep(50);
    }
  }
  CloseArchiveFile(g_run.Payload, g_run.Source);
  int exitCode = ExitInstalled;
  if (!goOn)
    exitCode = ExitDeclined;
  else if (!g_run.InstallSucceeded)
    exitCode = unreadable ? ExitDamaged : ExitFailed;
  if (silent) return exitCode;

  bool noActionTaken = true;
  if (g_run.InstallSucceeded)
    noActionTaken = RunPostInstallAction(texts.PostInstallAction, texts.DisplayPropertiesCommand, texts.SaverFileName,
                                         g_run.Document);
  if (g_run.TestMode && g_run.InstallSucceeded && texts.PostInstallAction == ActionNone) {
    if (!OfferTest()) FocusAnotherWindow();
  } else if (noActionTaken) {
    FocusAnotherWindow();
  }
  DeleteDocumentLater(g_run.Document);
  return exitCode;
}
