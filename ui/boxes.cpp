#include "ui/boxes.h"

#include "platform/bytes.h"
#include "ui/progress.h"

namespace {

// What the question dialog shows and where it notes itself. Windows hands a
// dialog procedure its caller's argument only with WM_INITDIALOG, and the
// program imports nothing that would keep it with the window, so this
// pointer keeps it while AskQuestion waits for the dialog.
struct Question {
  BoxState* boxes;
  const char* caption;
  const char* text;
  const char* yes;
  const char* no;
};
const Question* s_question;

}  // namespace

void ResetBoxState(BoxState& boxes) {
  boxes = BoxState{};
  boxes.PendingAnswer = NoAnswer;
}

int BoxIcon() {
  // Icon mode 2 asks for icon 201, which the installer's resources do not
  // hold (they are fixed at build time); the box would show no icon at all,
  // so every box shows icon 200.
  return IconResource;
}

int ShowBox(const BoxState& boxes, const char* text, const char* caption, UINT style) {
  MSGBOXPARAMSA box = {};
  box.cbSize = sizeof box;
  box.hwndOwner = boxes.Owner;
  box.hInstance = boxes.Instance;
  box.lpszText = text;
  box.lpszCaption = caption;
  box.dwStyle = style | MB_USERICON;
  box.lpszIcon = MAKEINTRESOURCEA(BoxIcon());
  return MessageBoxIndirectA(&box);
}

[[gnu::noinline]] int ShowAnsweredBox(BoxState& boxes, const char* text, const char* caption, UINT style, int answer) {
  boxes.PendingAnswer = answer;
  int result = ShowBox(boxes, text, caption, style);
  boxes.PendingAnswer = NoAnswer;
  return result;
}

void SetIconMode(BoxState& boxes, int mode) { boxes.IconMode = mode; }

void ShowText(BoxState& boxes, ProgressState& progress, const char* text, const char* caption) {
  if (!text[0]) return;
  CloseProgressDialog(progress);
  ShowAnsweredBox(boxes, text, caption, MB_OK, IDOK);
}

bool AskQuestion(BoxState& boxes, const char* caption, const char* question, const char* yes, const char* no) {
  if (!EqualText(yes, "Yes") || !EqualText(no, "No")) {
    const Question shown = {&boxes, caption, question, yes, no};
    s_question = &shown;
    return DialogBoxParamA(boxes.Instance, MAKEINTRESOURCEA(QuestionDialogResource), nullptr, QuestionDialogProc,
                           0) == IDYES;
  }
  return ShowAnsweredBox(boxes, question, caption, MB_YESNO, IDNO) == IDYES;
}

Placement CentredOnDesktop(const RECT& desktop, const RECT& window) {
  // One more than the window's size in each direction, as the dialogs have
  // always been placed.
  Placement p;
  p.width = window.right - window.left + 1;
  p.height = window.bottom - window.top + 1;
  p.x = desktop.left + (desktop.right - desktop.left - p.width) / 2;
  p.y = desktop.top + (desktop.bottom - desktop.top - p.height) / 2;
  return p;
}

RECT DesktopFromOrigin(const RECT& desktop) {
  return {0, 0, desktop.right - desktop.left + 1, desktop.bottom - desktop.top + 1};
}

void CentreOnDesktop(HWND window, bool fromOrigin) {
  RECT desktop, own;
  GetWindowRect(GetDesktopWindow(), &desktop);
  GetWindowRect(window, &own);
  if (fromOrigin) desktop = DesktopFromOrigin(desktop);
  Placement p = CentredOnDesktop(desktop, own);
  MoveWindow(window, p.x, p.y, p.width, p.height, TRUE);
}

INT_PTR CALLBACK QuestionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  const Question& question = *s_question;
  BoxState& boxes = *question.boxes;
  if (message == WM_INITDIALOG) {
    CentreOnDesktop(dialog);
    SetWindowTextA(dialog, question.caption);
    SetDlgItemTextA(dialog, QuestionTextControl, question.text);
    SetDlgItemTextA(dialog, IDYES, question.yes);
    SetDlgItemTextA(dialog, IDNO, question.no);
    boxes.QuestionDialog = dialog;
    boxes.PendingAnswer = IDCANCEL;
    return TRUE;
  }
  if (message == WM_COMMAND) {
    boxes.QuestionDialog = nullptr;
    boxes.PendingAnswer = NoAnswer;
    WORD command = LOWORD(wParam);
    if (command == IDCANCEL || command == IDYES || command == IDNO) EndDialog(dialog, command);
  }
  return FALSE;
}

void AnswerOpenBox(BoxState& boxes) {
  if (boxes.PendingAnswer == NoAnswer) return;
  if (boxes.QuestionDialog) {
    PostMessageA(boxes.QuestionDialog, WM_COMMAND, WPARAM(boxes.PendingAnswer), 0);
    PostMessageA(boxes.QuestionDialog, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  AnswerOwnedBoxes(boxes);
}

// Takes one message off the thread's queue and drops it.
static void DropOneMessage() {
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
}

static BOOL CALLBACK AnswerOwnedBox(HWND window, LPARAM state) {
  const BoxState& boxes = *reinterpret_cast<const BoxState*>(state);
  char className[64];
  if (!GetClassNameA(window, className, sizeof className) || !EqualText(className, "#32770")) return TRUE;
  if (GetParent(window) != boxes.Owner) return TRUE;
  // The posted answer may be the very message dropped next; the sent
  // commands close the standard boxes: OK on 2, Yes/No on 7, OK/Cancel on 2.
  PostMessageA(window, WM_COMMAND, WPARAM(boxes.PendingAnswer), 0);
  DropOneMessage();
  SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
  DropOneMessage();
  SendMessageA(window, WM_COMMAND, IDNO, 0);
  DropOneMessage();
  // An ended box goes away only when its modal loop takes its next message,
  // and the drops above may have taken the one that would have woken it.
  PostMessageA(window, WM_NULL, 0, 0);
  return TRUE;
}

void AnswerOwnedBoxes(const BoxState& boxes) { EnumWindows(AnswerOwnedBox, reinterpret_cast<LPARAM>(&boxes)); }
