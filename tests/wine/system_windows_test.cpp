// Closing the Display Properties panel and bringing another window to the
// front, against real windows of lv_windows.exe, a separate process.
#include "system/post_install.h"

#include <vector>

#include "tests/wine/system_support.h"

namespace {
// Sleep, recorded and then really waited: the pauses give the panel its time.
std::vector<DWORD> g_sleeps;
decltype(&Sleep) g_realSleep = nullptr;
// Records each pause, then really waits it out.
void WINAPI RecordingSleep(DWORD ms) {
  g_sleeps.push_back(ms);
  g_realSleep(ms);
}

// Messages of our own queue, taken off in order.
std::vector<UINT> DrainQueue() {
  std::vector<UINT> messages;
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) messages.push_back(message.message);
  return messages;
}

// Clears our queue, then posts WM_APP+1 to WM_APP+3 to this thread. What CloseDisplayProperties
// takes off our queue is measured by how many of the three remain.
void FillQueue() {
  DrainQueue();
  for (UINT m = WM_APP + 1; m <= WM_APP + 3; ++m) PostThreadMessageA(GetCurrentThreadId(), m, 0, 0);
}

// Absent record file: the empty string, because content starts empty and ReadWholeFile leaves it
// so.
std::string Lines(const std::string& path) {
  std::string content;
  ReadWholeFile(path, content);
  return content;
}

void CheckCloseDisplayProperties() {
  // Lives for the whole function, so every case below, Screen Saver Settings included, records its
  // pauses.
  ImportHook sleep("kernel32.dll", "Sleep", reinterpret_cast<void*>(&RecordingSleep));
  CHECK(sleep.installed());
  g_realSleep = reinterpret_cast<decltype(g_realSleep)>(sleep.original());
  const char* boxCaption = "LvCloseTest";

  {
    CASE("no panel: none, at once, and the queue untouched");
    CHECK(FindDisplayProperties() == nullptr);
    FillQueue();
    g_sleeps.clear();
    CHECK(CloseDisplayProperties(boxCaption) == nullptr);
    CHECK(g_sleeps.empty());
    CHECK_EQ(DrainQueue().size(), 3u);
  }

  struct Case {
    const char* what;
    // popupArguments ask lv_windows.exe for a box beside the panel. recorded is the text the
    // helper is expected to write, and sleeps is the exact sequence of pauses.
    const char* popupArguments;  // after "display RECORD"
    const char* recorded;
    std::vector<DWORD> sleeps;
  } cases[] = {
      {"panel alone", "", "quit panel\n", {300}},
      {"panel owning our box", " LvCloseTest", "cancel\nquit panel\n", {100, 300}},
      {"our box not owned by the panel", " LvCloseTest free", "quit panel\n", {300}},
      {"the panel owns a box of another title", " \"Other Box\"", "quit panel\n", {300}},
  };
  const std::string record = TempDirectory() + "lv_windows_record.txt";
  for (const Case& c : cases) {
    CASE(c.what);
    DeleteFileA(record.c_str());
    HANDLE helper = StartHelper("lv_windows.exe", "display \"" + record + "\"" + c.popupArguments);
    HWND panel = WaitForWindow(DisplayPropertiesTitle);
    CHECK(panel != nullptr);
    // A box was asked for, so the test waits until it exists too. Its title is "Other Box" only
    // when the arguments name it.
    if (*c.popupArguments) {
      const char* title = std::strstr(c.popupArguments, "Other") ? "Other Box" : "LvCloseTest";
      CHECK(WaitForWindow(title) != nullptr);
    }
    CHECK(FindDisplayProperties() == panel);

    FillQueue();
    g_sleeps.clear();
    CHECK(CloseDisplayProperties(boxCaption) == panel);
    // The pauses must match exactly: 100 then 300 when the panel owns our box, 300 alone
    // otherwise.
    CHECK(g_sleeps == c.sleeps);
    // One message of our queue is dropped per message sent or posted.
    std::vector<UINT> left = DrainQueue();
    std::vector<UINT> expected;
    // Each pause stands for one message. For sleeps {100, 300}, m starts at WM_APP+3, leaving just
    // that one. For {300} it starts at WM_APP+2, leaving two.
    for (UINT m = WM_APP + 1 + UINT(c.sleeps.size()); m <= WM_APP + 3; ++m) expected.push_back(m);
    CHECK(left == expected);

    // Waited before StopHelper, so the helper's exit shows the panel closed it, rather than
    // StopHelper's TerminateProcess.
    CHECK_EQ(WaitForSingleObject(helper, 5000), WAIT_OBJECT_0);  // the panel's program ended
    StopHelper(helper);
    // "cancel" first means the helper's box was cancelled before the panel was told to quit.
    CHECK_TEXT(Lines(record), c.recorded);
    CHECK(FindDisplayProperties() == nullptr);
  }

  {
    // From Vista on Screen Saver Settings takes Display Properties' place.
    CASE("Screen Saver Settings: closed on the NT family from 6.0 on, left alone before");
    // FakeGetVersionExA reports Windows 98 (4.10) when g_fakeNtVersion is 0, and the NT family of
    // that major version otherwise.
    ImportHook version("kernel32.dll", "GetVersionExA", reinterpret_cast<void*>(&FakeGetVersionExA));
    for (DWORD ntVersion : {0u, 5u, 6u, 10u}) {
      CASE(std::to_string(ntVersion));
      g_fakeNtVersion = ntVersion;
      DeleteFileA(record.c_str());
      HANDLE helper = StartHelper("lv_windows.exe", "settings \"" + record + "\"");
      HWND panel = WaitForWindow(ScreenSaverSettingsTitle);
      CHECK(panel != nullptr);
      // 0 and 5 stay below 6 and are left alone; 6 and 10 are closed.
      const bool closes = ntVersion >= 6;
      CHECK(FindDisplayProperties() == (closes ? panel : nullptr));
      g_sleeps.clear();
      CHECK(CloseDisplayProperties(boxCaption) == (closes ? panel : nullptr));
      if (closes) {
        CHECK_EQ(WaitForSingleObject(helper, 5000), WAIT_OBJECT_0);
        CHECK_TEXT(Lines(record), "quit panel\n");
      } else {
        CHECK(g_sleeps.empty());
        CHECK(IsWindow(panel));
        // The test closes the panel itself, so the helper can end within StopHelper's wait instead
        // of being terminated.
        PostMessageA(panel, WM_CLOSE, 0, 0);
      }
      StopHelper(helper);
    }
  }
  DeleteFileA(record.c_str());
}

// Where window sits among the desktop's children, counted from the top.
int ZPosition(HWND window) {
  // Counts from 0 at the desktop's first child, the top of the Z order; -1 when the window is not
  // a child of the desktop.
  int position = 0;
  for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT), ++position) {
    if (w == window) return position;
  }
  return -1;
}

// Diagnostic for a failed focus check: title, visibility, minimised state and extended style of
// the top windows.
void PrintTopWindows(int count) {
  int position = 0;
  for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w && position < count; w = GetWindow(w, GW_HWNDNEXT), ++position) {
    char title[128] = "";
    GetWindowTextA(w, title, sizeof title);
    std::printf("    %2d %p \"%s\" visible %d iconic %d exstyle %08lx\n", position, (void*)w, title, IsWindowVisible(w),
                IsIconic(w), GetWindowLongA(w, GWL_EXSTYLE));
  }
}

// The foreground window once a change asked of another process's window has
// had time to arrive (Wine hands it to that window's thread).
HWND ForegroundAfter(HWND expected) {
  // Polls up to 50 times, 20 ms apart (about one second). It returns whatever is in front then,
  // even if it is not expected.
  for (int i = 0; i < 50 && GetForegroundWindow() != expected; ++i) Sleep(20);
  return GetForegroundWindow();
}

void CheckFocusAnotherWindow() {
  CASE("minimised, invisible, untitled and always-on-top windows are passed over");
  HANDLE helper = StartHelper("lv_windows.exe", "focus");
  HWND target = WaitForWindow("LV Target");
  HWND topmost = WaitForWindow("LV Topmost");
  CHECK(target && topmost);
  // Without this pause the helper's last activation could arrive after the check below.
  Sleep(200);  // let the last window's activation settle
  CHECK(GetForegroundWindow() != target);
  FocusAnotherWindow();
  HWND chosen = ForegroundAfter(target);
  CHECK(chosen == target);
  if (chosen != target) PrintTopWindows(10);
  PostMessageA(target, WM_CLOSE, 0, 0);
  StopHelper(helper);
}

void CheckFocusWindowLimit() {
  CASE("at most 64 windows are examined: a qualifying window 65th from the top is not chosen, 64th it is");
  HANDLE helper = StartHelper("lv_windows.exe", "deep 70");
  HWND target = WaitForWindow("LV Deep Target");
  HWND decoy = WaitForWindow("LV Decoy");
  CHECK(target && decoy);
  Sleep(200);
  // Closes fillers one at a time until the target sits at position 64, the 65th window from the
  // top. It stops early when no filler is left.
  while (ZPosition(target) > 64) {
    HWND filler = FindWindowA(nullptr, "LV Filler");
    if (!filler) break;  // other programs' windows crowd the top
    SendMessageA(filler, WM_CLOSE, 0, 0);
  }
  CHECK_EQ(ZPosition(target), 64);
  HWND before = GetForegroundWindow();
  CHECK(before != target);
  FocusAnotherWindow();
  // Out of reach, the target is not chosen and the foreground stays as it was.
  CHECK(ForegroundAfter(target) == before);
  // SendMessageA returns only after the filler has handled WM_CLOSE, so the target has moved up to
  // 63, the 64th window, before the next check.
  SendMessageA(FindWindowA(nullptr, "LV Filler"), WM_CLOSE, 0, 0);
  CHECK_EQ(ZPosition(target), 63);
  FocusAnotherWindow();
  CHECK(ForegroundAfter(target) == target);
  PostMessageA(target, WM_CLOSE, 0, 0);
  StopHelper(helper);
}
}  // namespace

int main() {
  CheckCloseDisplayProperties();
  CheckFocusAnotherWindow();
  CheckFocusWindowLimit();
  return CheckSummary("system_windows_test");
}
