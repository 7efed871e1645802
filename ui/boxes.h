// Every text the installer shows: the message box with the installer's icon,
// the OK box of ShowText, the opening question (a standard Yes/No box or the
// question dialog 1030), and the answer given to an open box when another
// program sends MsgAnswerBox to the window that owns the boxes. The caller
// owns the BoxState and hands it to every operation.
#pragma once
#include <windows.h>

struct ProgressState;

inline constexpr int IconResource = 200;
inline constexpr int TestIconResource = 201;  // icon mode 2's icon; not in the resources
inline constexpr int QuestionDialogResource = 1030;
inline constexpr int QuestionTextControl = 1031;
inline constexpr int NoAnswer = -1;

// Sent by another program to the owner of the boxes, which hands it to
// AnswerOpenBox; the installer never sends it itself.
inline constexpr UINT MsgAnswerBox = WM_USER + 10;

struct BoxState {
  HINSTANCE Instance;   // the program whose icon and dialog templates the boxes use
  HWND Owner;           // the window that owns every box and the progress dialog
  int PendingAnswer;    // command that answers the open box; NoAnswer when none is open
  int IconMode;         // 2 from the test offer on (icon 201 is not in the resources)
  HWND QuestionDialog;  // dialog 1030 while it is open
};
// No owner, no box open, icon mode 0, no dialog. Set at start-up rather
// than as an initialiser: the program then carries no initialised data
// section. The caller sets Instance and Owner before the first box.
void ResetBoxState(BoxState& boxes);

// Shows a message box owned by boxes.Owner; returns the button that ended it.
int ShowBox(const BoxState& boxes, const char* text, const char* caption, UINT style);
// ShowBox with PendingAnswer set to answer while the box is open.
int ShowAnsweredBox(BoxState& boxes, const char* text, const char* caption, UINT style, int answer);
// The icon resource a box asks for: 200. Icon mode 2 would ask for 201, which
// the resources do not hold.
int BoxIcon();
void SetIconMode(BoxState& boxes, int mode);
// Closes the progress dialog, then shows text in an OK box; nothing for an empty text.
void ShowText(BoxState& boxes, ProgressState& progress, const char* text, const char* caption);
// Asks question; true when the user chose to go on. Labels other than "Yes"
// and "No" take the question dialog, which has no owner.
bool AskQuestion(BoxState& boxes, const char* caption, const char* question, const char* yes, const char* no);

// Where a window of the given rectangle goes to be centred on the desktop.
struct Placement {
  int x, y, width, height;
};
Placement CentredOnDesktop(const RECT& desktop, const RECT& window);
// The desktop moved to the origin and one pixel larger each way, as the
// progress dialog is centred on it.
RECT DesktopFromOrigin(const RECT& desktop);
// Moves window to its place centred on the desktop, or with fromOrigin on
// DesktopFromOrigin of it.
void CentreOnDesktop(HWND window, bool fromOrigin = false);
INT_PTR CALLBACK QuestionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// MsgAnswerBox: answers the open box with its declining or dismissing answer.
void AnswerOpenBox(BoxState& boxes);
// Answers every dialog-class window that boxes.Owner owns.
void AnswerOwnedBoxes(const BoxState& boxes);
