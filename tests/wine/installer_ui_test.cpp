// The installer's user interaction under Wine: command-line and title rules,
// dialog placement, the resources as the program carries them, the progress
// pump, and every box answered from outside the way another program would.
#include <windows.h>
#include <commctrl.h>

#include <cstring>

#include "installer/main.h"
#include "installer/run_state.h"
#include "platform/runtime_win32.h"
#include "tests/wine/check.h"
#include "tests/wine/installer_support.h"
#include "ui/boxes.h"
#include "ui/progress.h"

namespace {

// --- Command line and title ---

void TestCommandLine() {
  // Each row also names itself through CASE, so a failing check points at the command line that
  // broke it.
  CASE("the command line: -test and /S");
  // One row gives a whole command line, the tail SkipProgramName must return for it, and the two
  // flags ParseArguments must derive from that tail.
  struct Case {
    const char* commandLine;
    const char* arguments;
    bool test, silent;
  };
  // By this table, -test counts only as the whole tail or beside /S, with nothing after it, not
  // even a blank, and only in lower case. /S must be upper case, stands alone as a word, and may
  // come anywhere. A quoted program name ends at its closing quote even with no blank after it,
  // and an unterminated quote leaves an empty tail.
  const Case cases[] = {
      {"installer.exe -test", "-test", true, false},
      {"\"C:\\Program Files\\setup.exe\" -test", "-test", true, false},
      {"installer.exe \t  -test", "-test", true, false},
      {"\"setup.exe\"-test", "-test", true, false},
      {"installer.exe -test ", "-test ", false, false},
      {"installer.exe -test x", "-test x", false, false},
      {"installer.exe -TEST", "-TEST", false, false},
      {"installer.exe -tes", "-tes", false, false},
      {"installer.exe", "", false, false},
      {"\"unterminated -test", "", false, false},
      {"installer.exe /S", "/S", false, true},
      {"installer.exe /S -test", "/S -test", true, true},
      {"installer.exe -test /S", "-test /S", true, true},
      {"installer.exe /S  -test", "/S  -test", true, true},
      {"installer.exe /s", "/s", false, false},  // exactly /S
      {"installer.exe /SS", "/SS", false, false},
      {"installer.exe /S -test x", "/S -test x", false, true},
      {"installer.exe x /S", "x /S", false, true},
  };
  for (const Case& c : cases) {
    CASE(c.commandLine);
    // SkipProgramName returns a pointer into the same string, so the tail is compared by content.
    const char* arguments = SkipProgramName(c.commandLine);
    CHECK(std::strcmp(arguments, c.arguments) == 0);
    // The flags are parsed from the tail, not from the whole line, as the installer itself does
    // after skipping the program name.
    const Arguments parsed = ParseArguments(arguments);
    CHECK_EQ(parsed.test, c.test);
    CHECK_EQ(parsed.silent, c.silent);
  }
  // WinMain itself skips further blanks.
  CHECK(ParseArguments("   -test").test);
}

void TestInstallerTitle() {
  CASE("the title is the file name without .scr");
  struct Case {
    const char* saverFileName;
    const char* title;
  };
  // By these rows the title is the name less its last four characters, and a name of four
  // characters or fewer gives an empty title.
  const Case cases[] = {
      {"Aurora.scr", "Aurora"}, {"A.scr", "A"}, {".scr", ""}, {"1", ""}, {"", ""}, {"abcd", ""},
  };
  char title[TextCapacity];
  for (const Case& c : cases) {
    // The buffer is filled with 'x' first, so a title left without its terminator fails the
    // comparison instead of passing by chance.
    std::memset(title, 'x', sizeof title);
    SetInstallerTitle(title, c.saverFileName);
    CHECK(std::strcmp(title, c.title) == 0);
  }
  // A name of TextCapacity - 1 characters is the longest the text buffers hold, so the title must
  // come out exactly four characters shorter.
  char longest[TextCapacity];
  std::memset(longest, 'n', sizeof longest - 1);
  longest[sizeof longest - 1] = 0;
  SetInstallerTitle(title, longest);
  // For example, a TextCapacity of 256 would give a 255-character name and a title of 251
  // characters.
  CHECK_EQ(std::strlen(title), TextCapacity - 1 - 4);
}

// --- Placement ---

void TestPlacement() {
  CASE("dialogs centred on the desktop");
  struct Case {
    RECT desktop, window;
    Placement centred, progress;
  };
  // In row one the desktop is 1024 x 768 and the window 300 x 100. Centred gives x = (1024 - 301)
  // / 2 = 361 and y = (768 - 101) / 2 = 333. Progress gives (1024 - 300) / 2 = 362 and (768 - 100)
  // / 2 = 334. In row two, centred adds the corner: -100 + 361 = 261. In row three, (100 - 301) /
  // 2 = -100 after truncation.
  const Case cases[] = {
      // Both grow the window by one pixel each way.
      {{0, 0, 1024, 768}, {10, 20, 310, 120}, {361, 333, 301, 101}, {362, 334, 301, 101}},
      // A desktop that does not start at 0: only CentreOnDesktop adds its corner.
      {{-100, -50, 924, 718}, {0, 0, 300, 100}, {261, 283, 301, 101}, {362, 334, 301, 101}},
      // A window larger than the desktop: the divisions truncate toward zero.
      {{0, 0, 100, 100}, {0, 0, 300, 300}, {-100, -100, 301, 301}, {-100, -100, 301, 301}},
  };
  for (const Case& c : cases) {
    // Both functions get the same inputs, so each row shows how the two differ.
    Placement a = CentredOnDesktop(c.desktop, c.window);
    CHECK_EQ(a.x, c.centred.x);
    CHECK_EQ(a.y, c.centred.y);
    CHECK_EQ(a.width, c.centred.width);
    CHECK_EQ(a.height, c.centred.height);
    Placement b = ProgressPlacement(c.desktop, c.window);
    CHECK_EQ(b.x, c.progress.x);
    CHECK_EQ(b.y, c.progress.y);
    CHECK_EQ(b.width, c.progress.width);
    CHECK_EQ(b.height, c.progress.height);
  }
}

void TestProgressRange() {
  CASE("the progress bar's range in KiB");
  // The upper limit is the byte count divided by 1024, rounded down and kept to 16 bits. So 70 *
  // 1024 + 1023 gives 70, and 65541 KiB wraps to 5.
  CHECK_EQ(ProgressRangeUpper(0), 0);
  CHECK_EQ(ProgressRangeUpper(70 * 1024 + 1023), 70);
  CHECK_EQ(ProgressRangeUpper(65535 * 1024), 65535);
  CHECK_EQ(ProgressRangeUpper(67108864), 0);  // 65536 KiB: only 16 bits stay
  CHECK_EQ(ProgressRangeUpper(67108864 + 5 * 1024), 5);
}

// --- Resources ---

// Reads a dialog template item by item.
struct TemplateReader {
  // Cursor into the template. Every read advances it, so the header and items must be read in the
  // order the checks below use.
  const BYTE* p;
  WORD Word() {
    // Bytes are put together low byte first, as resources store them, so the reads do not depend
    // on alignment.
    WORD w = WORD(p[0] | p[1] << 8);
    p += 2;
    return w;
  }
  DWORD Dword() {
    DWORD lo = Word();
    // The low word comes first in the data, so it is read before the high word.
    return lo | DWORD(Word()) << 16;
  }
  short Short() { return short(Word()); }
  // A name or ordinal: "#n" for an ordinal, else the text.
  void Text(char* out, int size) {
    // 0xFFFF means an ordinal follows. Otherwise the text is UTF-16 up to a zero character, and
    // each character is cut down to its low byte.
    WORD first = Word();
    if (first == 0xFFFF) {
      wsprintfA(out, "#%u", Word());
      return;
    }
    int n = 0;
    // Characters past size - 1 are still read but dropped, so the cursor always reaches the end of
    // the text. A first word of zero gives an empty string.
    for (WORD c = first; c; c = Word())
      if (n < size - 1) out[n++] = char(c);
    out[n] = 0;
  }
  // Each item starts on a four-byte boundary counted from the template's start, so the cursor is
  // padded before every item.
  void AlignDword(const BYTE* base) {
    while ((p - base) % 4) ++p;
  }
};

struct ExpectedItem {
  // The fields follow the order of an item in the template, so CheckDialog can compare them one by
  // one as it reads.
  DWORD style;
  short x, y, cx, cy;
  WORD id;
  const char* className;  // "#128" button, "#130" static
  const char* text;
};

void CheckDialog(const char* name, int resource, DWORD style, short cx, short cy, const ExpectedItem* items,
                 int count) {
  CASE(name);
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(resource), MAKEINTRESOURCEA(5));  // RT_DIALOG
  CHECK(found != nullptr);
  if (!found) return;
  // The header is read in its stored order: style, extended style, item count, x, y, width,
  // height, then the menu, class and caption texts. Because the expected styles include DS_SETFONT
  // (0x40), the point size and the font name follow.
  const BYTE* base = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
  TemplateReader r{base};
  char text[64];
  CHECK_EQ(r.Dword(), style);
  CHECK_EQ(r.Dword(), 0u);  // extended style
  // The item count must equal the count passed in, because the loop below reads exactly that many
  // items.
  CHECK_EQ(r.Word(), count);
  CHECK_EQ(r.Short(), 0);
  CHECK_EQ(r.Short(), 0);
  CHECK_EQ(r.Short(), cx);
  CHECK_EQ(r.Short(), cy);
  r.Text(text, sizeof text);  // menu
  CHECK(text[0] == 0);
  r.Text(text, sizeof text);  // class
  CHECK(text[0] == 0);
  r.Text(text, sizeof text);  // caption
  CHECK(text[0] == 0);
  CHECK_EQ(r.Word(), 8);      // points
  r.Text(text, sizeof text);
  CHECK(std::strcmp(text, "MS Sans Serif") == 0);
  for (int i = 0; i < count; ++i) {
    const ExpectedItem& e = items[i];
    // Padding is skipped before each item, including the first one after the font name.
    r.AlignDword(base);
    CHECK_EQ(r.Dword(), e.style);
    CHECK_EQ(r.Dword(), 0u);
    CHECK_EQ(r.Short(), e.x);
    CHECK_EQ(r.Short(), e.y);
    CHECK_EQ(r.Short(), e.cx);
    CHECK_EQ(r.Short(), e.cy);
    CHECK_EQ(r.Word(), e.id);
    r.Text(text, sizeof text);
    // The class name is compared without regard to case, since it may be stored as a name rather
    // than as an ordinal such as "#130".
    CHECK(lstrcmpiA(text, e.className) == 0);
    r.Text(text, sizeof text);
    CHECK(std::strcmp(text, e.text) == 0);
    // After the text comes a word giving the size of creation data, and it must be zero.
    CHECK_EQ(r.Word(), 0);  // no creation data
  }
}

void TestResources() {
  // The static control with text "#200" shows icon ordinal 200, the icon group checked below.
  const ExpectedItem progress[] = {
      {0x50020000, 12, 10, 130, 10, 1001, "#130", "Installing screensaver..."},
      {0x50800001, 11, 24, 133, 10, 1000, "msctls_progress32", "Progress1"},
  };
  CheckDialog("the progress dialog's template", 1010, 0x800000C0, 150, 42, progress, 2);
  const ExpectedItem question[] = {
      {0x50000003, 5, 6, 20, 20, 200, "#130", "#200"},
      {0x50010001, 30, 29, 48, 14, 6, "#128", ""},
      {0x50010000, 90, 29, 48, 14, 7, "#128", ""},
      {0x50020001, 34, 7, 123, 19, 1031, "#130", ""},
  };
  CheckDialog("the question dialog's template", 1030, 0x80C800C0, 170, 47, question, 4);

  CASE("one icon group, 200, with one 32 x 32 image of 8 bits per pixel; no icon 201");
  HRSRC group = FindResourceA(nullptr, MAKEINTRESOURCEA(200), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
  CHECK(group != nullptr);
  if (group) {
    const BYTE* g = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, group)));
    // The group header holds three words; the image count is the third, at offset 4. The first
    // entry starts at offset 6 with width, height, colour count, reserved, planes, bit count, byte
    // size at 14 and image id at 18.
    CHECK_EQ(g[4] | g[5] << 8, 1);  // images
    CHECK_EQ(g[6], 32);
    CHECK_EQ(g[7], 32);
    CHECK_EQ(g[12] | g[13] << 8, 8);  // bits per pixel
    WORD image = WORD(g[18] | g[19] << 8);
    // The entry's id names the RT_ICON resource holding the image itself.
    HRSRC icon = FindResourceA(nullptr, MAKEINTRESOURCEA(image), MAKEINTRESOURCEA(3));  // RT_ICON
    CHECK(icon != nullptr);
    if (icon) {
      auto* header = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(nullptr, icon)));
      CHECK_EQ(header->biWidth, 32);
      CHECK_EQ(header->biHeight, 64);  // colours and mask
      CHECK_EQ(header->biBitCount, 8);
      // The byte size recorded in the group entry must match the stored image exactly.
      CHECK_EQ(SizeofResource(nullptr, icon), g[14] | g[15] << 8 | g[16] << 16 | g[17] << 24);
    }
  }
  // Loading through the system checks that the group and image form an icon it can build.
  CHECK(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(200)) != nullptr);
  // There is no icon 201: boxes in icon mode 2 fall back to icon 200.
  CHECK(FindResourceA(nullptr, MAKEINTRESOURCEA(201), MAKEINTRESOURCEA(14)) == nullptr);
  // With mode 0 and with mode 2 the box icon must be 200. The mode is set back to 0 afterwards,
  // because the boxes tested later share g_run.Boxes.
  SetIconMode(g_run.Boxes, 0);
  CHECK_EQ(BoxIcon(), 200);
  SetIconMode(g_run.Boxes, 2);
  CHECK_EQ(BoxIcon(), 200);
  SetIconMode(g_run.Boxes, 0);
}

// --- The progress pump ---

constexpr UINT MsgCounted = WM_USER + 5;
// Posted by the pump window after each proper paint. It shows whether a message after a paint is
// dispatched in the same pump.
constexpr UINT MsgAfterPaint = WM_USER + 6;

struct PumpWindow {
  HWND window;
  // These counts are set back to zero by each test before it checks them.
  int counted, afterPaint, paints;
  bool validatePaint;  // paint properly and post MsgAfterPaint; else leave it invalid
};
PumpWindow g_pump;

// When validatePaint is false, WM_PAINT returns without BeginPaint. The window then stays invalid
// and the system keeps producing paint messages.
LRESULT CALLBACK PumpWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == MsgCounted) ++g_pump.counted;
  if (message == MsgAfterPaint) ++g_pump.afterPaint;
  if (message == WM_PAINT) {
    ++g_pump.paints;
    if (!g_pump.validatePaint) return 0;
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    PostMessageA(window, MsgAfterPaint, 0, 0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Dispatches everything queued for this thread, so the next case starts with an empty queue.
void DrainQueue() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

void TestPump() {
  WNDCLASSA pumpClass = {};
  pumpClass.lpfnWndProc = PumpWindowProc;
  pumpClass.hInstance = GetModuleHandleA(nullptr);
  pumpClass.lpszClassName = "InstallerPumpTest";
  RegisterClassA(&pumpClass);
  g_pump.validatePaint = true;
  // The window is visible so that it gets paint messages.
  g_pump.window = CreateWindowExA(0, "InstallerPumpTest", "pump", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  // UpdateWindow and the drain use up the first paint. The counts then start from what the cases
  // below cause.
  UpdateWindow(g_pump.window);
  DrainQueue();

  ProgressState& progress = g_run.Progress;
  {
    CASE("only every 128th tick pumps");
    // Starting from 0, 127 ticks only count. The 128th tick pumps and so dispatches the three
    // messages posted before.
    progress.TickCount = 0;
    for (int i = 0; i < 3; ++i) PostMessageA(g_pump.window, MsgCounted, 0, 0);
    for (int i = 0; i < 127; ++i) OnTick(&progress);
    CHECK_EQ(g_pump.counted, 0);
    OnTick(&progress);
    CHECK_EQ(g_pump.counted, 3);
    CHECK_EQ(progress.TickCount, 128);
  }

  // A window that stays invalid: the paint is taken again and again,
  // undispatched. A paint followed by another message ends the run of paints.
  struct PaintCase {
    const char* what;
    bool validatePaint;
    int paints, afterPaint;
    int32_t tickCount;  // after the pump
  };
  const PaintCase paintCases[] = {
      {"a window that stays invalid: the third paint in a row ends the pump", false, 2, 0, 128},
      {"a paint followed by another message: the next tick pumps again", true, 1, 1, 127},
  };
  for (const PaintCase& c : paintCases) {
    CASE(c.what);
    // Each case starts at TickCount 127, so its single OnTick is the 128th and pumps.
    g_pump.paints = g_pump.afterPaint = 0;
    g_pump.validatePaint = c.validatePaint;
    // The whole client area is marked invalid without erasing, which queues one WM_PAINT.
    InvalidateRect(g_pump.window, nullptr, FALSE);
    progress.TickCount = 127;
    OnTick(&progress);
    CHECK_EQ(g_pump.paints, c.paints);
    CHECK_EQ(g_pump.afterPaint, c.afterPaint);
    // With the window left invalid, the pump sees two paints and leaves the count at 128. After a
    // proper paint and its MsgAfterPaint, the pump sets the count back to 127, so the next tick
    // pumps again.
    CHECK_EQ(progress.TickCount, c.tickCount);
    // The window is made valid so no paint left over reaches the next case or the drain below.
    ValidateRect(g_pump.window, nullptr);
  }

  // The window is destroyed and the queue drained, so no message of it reaches the boxes' modal
  // loops later.
  DestroyWindow(g_pump.window);
  DrainQueue();

  {
    CASE("without a progress dialog the bytes still count");
    // With no dialog set, OnBytesWritten must still add the bytes: 5000 + 240 = 5240.
    progress.Dialog = nullptr;
    progress.BytesWrittenTotal = 0;
    OnBytesWritten(&progress, 5000);
    OnBytesWritten(&progress, 240);
    CHECK_EQ(progress.BytesWrittenTotal, 5240);
  }
}

// --- Boxes answered from outside ---

// What the answering timer saw while a box was open.
struct Snapshot {
  // Kept across AnswerSoon's reset, so it counts every box answered during the run.
  int boxes;                // answers given
  // The box state's pending answer, as it was while the box was open.
  int pendingAnswer;
  bool questionDialog;
  char boxText[128];
  char caption[64];
  char question[64], yes[32], no[32];
  char progressText[64], progressCaption[64];
  // The progress bar's upper limit, read while the box was open.
  LRESULT progressUpper;
  bool progressVisible;
};
Snapshot g_seen;

struct FindOwned {
  HWND found;
  // If nonzero, the dialog must contain this control. If zero, the dialog must only be visible.
  int control;  // a control the window must have; 0: any
};

// Picks out standard dialogs, class "#32770", whose parent is the boxes' owner window. Returning
// FALSE stops the search at the first match.
BOOL CALLBACK FindOwnedDialog(HWND window, LPARAM lParam) {
  auto* find = reinterpret_cast<FindOwned*>(lParam);
  char className[64];
  GetClassNameA(window, className, sizeof className);
  if (std::strcmp(className, "#32770") || GetParent(window) != g_run.Boxes.Owner) return TRUE;
  if (find->control ? !GetDlgItem(window, find->control) : !IsWindowVisible(window)) return TRUE;
  find->found = window;
  return FALSE;
}

HWND OwnedDialog(int control) {
  FindOwned find = {nullptr, control};
  EnumWindows(FindOwnedDialog, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

// Runs from the open box's modal loop: notes what is shown, then asks the
// main window to answer, as another program would.
void CALLBACK AnswerLater(HWND, UINT, UINT_PTR timer, DWORD) {
  // The timer is killed first, so each AnswerSoon gives exactly one answer.
  KillTimer(nullptr, timer);
  Snapshot& s = g_seen;
  s.pendingAnswer = g_run.Boxes.PendingAnswer;
  s.questionDialog = g_run.Boxes.QuestionDialog != nullptr;
  // The question dialog is read through its controls. Otherwise the first visible owned dialog is
  // taken as the open box.
  if (HWND question = g_run.Boxes.QuestionDialog) {
    GetWindowTextA(question, s.caption, sizeof s.caption);
    GetDlgItemTextA(question, QuestionTextControl, s.question, sizeof s.question);
    GetDlgItemTextA(question, IDYES, s.yes, sizeof s.yes);
    GetDlgItemTextA(question, IDNO, s.no, sizeof s.no);
  } else if (HWND box = OwnedDialog(0)) {
    GetWindowTextA(box, s.caption, sizeof s.caption);
    GetDlgItemTextA(box, 0xFFFF, s.boxText, sizeof s.boxText);
  }
  // The progress dialog is found by its bar, whether visible or not, so the snapshot also shows
  // whether it was hidden.
  if (HWND progress = OwnedDialog(ProgressBarControl)) {
    GetWindowTextA(progress, s.progressCaption, sizeof s.progressCaption);
    GetDlgItemTextA(progress, ProgressTextControl, s.progressText, sizeof s.progressText);
    // With wParam FALSE, PBM_GETRANGE returns the upper limit.
    s.progressUpper = SendDlgItemMessageA(progress, ProgressBarControl, PBM_GETRANGE, FALSE, 0);
    s.progressVisible = IsWindowVisible(progress);
  }
  ++s.boxes;
  // The answer goes through the owner's window procedure to AnswerOpenBox, the same path a message
  // from another program takes.
  PostMessageA(g_run.Boxes.Owner, MsgAnswerBox, 0, 0);
}

void AnswerSoon() {
  // The count of boxes survives the reset. All the other fields are cleared, so a box that was not
  // seen leaves them empty.
  int boxes = g_seen.boxes;
  g_seen = Snapshot{};
  g_seen.boxes = boxes;
  // A timer with no window gets an id from the system. The callback receives that id and kills it.
  SetTimer(nullptr, 0, 300, AnswerLater);
}

LRESULT CALLBACK TestMainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // DefWindowProcA still receives every message, including MsgAnswerBox.
  if (message == MsgAnswerBox) AnswerOpenBox(g_run.Boxes);
  return DefWindowProcA(window, message, wParam, lParam);
}

void SetLabels(const char* yes, const char* no) {
  CopyText(g_run.Texts.YesText, yes, LabelCapacity);
  CopyText(g_run.Texts.NoText, no, LabelCapacity);
}

bool AskTheQuestion() {
  InstallerTexts& texts = g_run.Texts;
  return AskQuestion(g_run.Boxes, g_run.InstallerTitle, texts.QuestionText, texts.YesText, texts.NoText);
}

void ShowTheText(const char* text) { ShowText(g_run.Boxes, g_run.Progress, text, g_run.InstallerTitle); }

// A work for the progress dialog that notes how it was run, then ends the
// dialog as the installation does.
struct WorkRecord {
  int runs;
  void* argument;
  bool dialogOpen;
};
WorkRecord g_work;

void RecordWork(void* argument) {
  ++g_work.runs;
  g_work.argument = argument;
  // The dialog counts as open only if it exists and is visible while the work runs.
  g_work.dialogOpen = g_run.Progress.Dialog && IsWindowVisible(g_run.Progress.Dialog);
  // Ending the dialog from inside the work is what lets RunProgressDialog return.
  CloseProgressDialog(g_run.Progress);
}

void TestAnsweredBoxes() {
  BoxState& boxes = g_run.Boxes;
  InstallerTexts& texts = g_run.Texts;
  WNDCLASSA mainClass = {};
  mainClass.lpfnWndProc = TestMainWindowProc;
  mainClass.hInstance = GetModuleHandleA(nullptr);
  mainClass.lpszClassName = "InstallerUiTestMain";
  RegisterClassA(&mainClass);
  boxes.Instance = GetModuleHandleA(nullptr);
  // The owner is never shown. It only receives MsgAnswerBox and owns the boxes.
  boxes.Owner = CreateWindowExA(0, "InstallerUiTestMain", "main", WS_CAPTION, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, boxes.Instance, nullptr);
  CopyText(g_run.InstallerTitle, "Aurora", TextCapacity);
  CopyText(texts.QuestionText, "Install Aurora?", TextCapacity);

  {
    CASE("no box open: the answer message changes nothing");
    CHECK_EQ(boxes.PendingAnswer, NoAnswer);
    // A marker is posted first. Finding it still queued afterwards shows AnswerOpenBox neither
    // pumped nor emptied the queue.
    PostMessageA(boxes.Owner, MsgCounted, 0, 0);
    AnswerOpenBox(boxes);
    MSG marker;
    CHECK(PeekMessageA(&marker, boxes.Owner, MsgCounted, MsgCounted, PM_REMOVE));
  }
  {
    CASE("an empty text shows nothing; a text is answered with OK");
    // No timer is set here; an empty text must return at once without opening a box.
    ShowTheText("");
    CHECK_EQ(g_seen.boxes, 0);

    AnswerSoon();
    ShowTheText("Aurora is installed.");
    CHECK_EQ(g_seen.boxes, 1);
    // While the box was open its pending answer was IDOK, and after it closes it goes back to
    // NoAnswer.
    CHECK_EQ(g_seen.pendingAnswer, IDOK);
    CHECK(std::strcmp(g_seen.boxText, "Aurora is installed.") == 0);
    CHECK(std::strcmp(g_seen.caption, "Aurora") == 0);
    CHECK_EQ(boxes.PendingAnswer, NoAnswer);
  }
  {
    CASE("the standard question, declined from outside");
    SetLabels("Yes", "No");
    AnswerSoon();
    // With the standard labels the question is a plain box, not dialog 1030. Answered with IDNO,
    // it returns false.
    CHECK(!AskTheQuestion());
    CHECK_EQ(g_seen.boxes, 2);
    CHECK_EQ(g_seen.pendingAnswer, IDNO);
    CHECK(!g_seen.questionDialog);
    CHECK(std::strcmp(g_seen.boxText, "Install Aurora?") == 0);
    CHECK_EQ(boxes.PendingAnswer, NoAnswer);
  }
  {
    CASE("labels of its own, even one differing only in case, give dialog 1030");
    // Labels other than exactly "Yes" and "No", where case matters, open dialog 1030. Its answer
    // from outside is IDCANCEL, which counts as no.
    const char* labels[][2] = {{"Install", "Not now"}, {"yes", "No"}, {"Yes", "NO"}};
    for (auto& label : labels) {
      SetLabels(label[0], label[1]);
      AnswerSoon();
      CHECK(!AskTheQuestion());
      CHECK(g_seen.questionDialog);
      CHECK_EQ(g_seen.pendingAnswer, IDCANCEL);
      CHECK(std::strcmp(g_seen.caption, "Aurora") == 0);
      CHECK(std::strcmp(g_seen.question, "Install Aurora?") == 0);
      CHECK(std::strcmp(g_seen.yes, label[0]) == 0);
      CHECK(std::strcmp(g_seen.no, label[1]) == 0);
      CHECK(boxes.QuestionDialog == nullptr);
      CHECK_EQ(boxes.PendingAnswer, NoAnswer);
    }
    // The standard question was the second box, and these three make five.
    CHECK_EQ(g_seen.boxes, 5);
  }
  {
    // Wine's box ends on any standard command, so the last one sent, 7, is
    // its result.
    CASE("the test offer's OK/Cancel box is answered, never with OK");
    SetIconMode(boxes, 2);
    // The pending answer is set to IDCANCEL before the box opens, so the answer from outside
    // cannot be OK.
    boxes.PendingAnswer = IDCANCEL;
    AnswerSoon();
    int answer = ShowBox(boxes, TestBoxText, TestBoxCaption, MB_OKCANCEL);
    CHECK(answer == IDCANCEL || answer == IDNO);
    // The pending answer is cleared by hand, since ShowBox is called directly here.
    boxes.PendingAnswer = NoAnswer;
    CHECK(std::strcmp(g_seen.caption, TestBoxCaption) == 0);
    SetIconMode(boxes, 0);
  }
  {
    CASE("this program carries no payload: the first check shows the damaged-file text and stops");
    int before = g_seen.boxes;
    AnswerSoon();
    // The check fails, shows the damaged-file text once, marks the source as InvalidFile and sets
    // the payload's latch.
    CHECK(!ArchiveCheck());
    CHECK_EQ(g_seen.boxes, before + 1);
    CHECK(std::strcmp(g_seen.boxText, DamagedInstallerText) == 0);
    CHECK(g_run.Source == InvalidFile);
    CHECK(LatchIsSet(g_run.Payload));
    // The archive is reset so the latch does not carry over into the progress cases.
    ResetArchive(g_run.Payload);
  }
  CopyText(texts.ProgressText, "Copying Aurora...", TextCapacity);
  // This total is 70 KiB and 300 bytes, so the bar's upper limit is 70, as checked below.
  texts.ProgressTotal = 70 * 1024 + 300;
  {
    CASE("the progress dialog runs its work once, on its paints, with its argument");
    // The progress state is reset, so StartPending and Dialog start fresh for this case.
    ResetProgressState(g_run.Progress);
    int argument = 0;
    RunProgressDialog(g_run.Progress, boxes, g_run.InstallerTitle, texts.ProgressText, texts.ProgressTotal,
                      RecordWork, &argument);
    CHECK_EQ(g_work.runs, 1);
    CHECK(g_work.argument == &argument);
    CHECK(g_work.dialogOpen);
    // After the run, no start is pending and no dialog is left.
    CHECK(!g_run.Progress.StartPending);
    CHECK(g_run.Progress.Dialog == nullptr);
  }
  {
    // As when the installer file did not open: the installation fails, and
    // its failure text is shown after the dialog was closed.
    CASE("the installer's work runs in the progress dialog with the dialog's hooks");
    ResetProgressState(g_run.Progress);
    // The failure latch is armed and set before the run, so the installation fails at once and
    // shows FailureText.
    ArmFailureLatch(g_run.Payload, 1);
    SetLatch(g_run.Payload);
    CopyText(texts.FailureText, "Aurora could not be installed.", TextCapacity);
    int before = g_seen.boxes;
    AnswerSoon();
    RunProgressDialog(g_run.Progress, boxes, g_run.InstallerTitle, texts.ProgressText, texts.ProgressTotal,
                      InstallWithProgress, nullptr);
    CHECK_EQ(g_seen.boxes, before + 1);
    CHECK(std::strcmp(g_seen.boxText, "Aurora could not be installed.") == 0);
    CHECK(std::strcmp(g_seen.progressText, "Copying Aurora...") == 0);
    CHECK(std::strcmp(g_seen.progressCaption, "Aurora") == 0);
    CHECK_EQ(g_seen.progressUpper, 70);
    // The snapshot was taken while the failure box was open. The progress dialog still existed but
    // was hidden.
    CHECK(!g_seen.progressVisible);  // ended before the text was shown
    CHECK(!g_run.Progress.StartPending);
    CHECK(g_run.Progress.Dialog == nullptr);
    CHECK(!g_run.InstallSucceeded);
    // The hooks show the installation reported its ticks and bytes to this progress state.
    const TransferHooks& hooks = g_run.Payload.hooks;
    CHECK(hooks.onTick == OnTick);
    CHECK(hooks.onBytesWritten == OnBytesWritten);
    CHECK(hooks.context == &g_run.Progress);
  }

  // The owner is destroyed only after every box it owned has closed.
  DestroyWindow(boxes.Owner);
}

}  // namespace

int main() {
  // The run state is reset before any test, because all the tests share g_run. The order matters:
  // TestAnsweredBoxes relies on the icon mode and pump window left clean by the tests before it.
  UnmanagedWindows("installer_ui_test.exe");
  ResetInstallerTexts(g_run.Texts);
  ResetArchive(g_run.Payload);
  ResetBoxState(g_run.Boxes);
  ResetProgressState(g_run.Progress);
  TestCommandLine();
  TestInstallerTitle();
  TestPlacement();
  TestProgressRange();
  TestResources();
  TestPump();
  TestAnsweredBoxes();
  return CheckSummary("installer_ui_test");
}
