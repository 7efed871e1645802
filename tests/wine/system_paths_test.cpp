// WindowsPath and ShortWindowsPath against the prefix's real Windows
// directory and file system; a redirected GetWindowsDirectoryA stands in for
// directories the prefix does not have (failing, a root, too long).
#include "system/paths.h"

#include "system/text.h"
#include "tests/wine/system_support.h"

namespace {
// Counters bumped by the redirected FindFirstFileA and FindClose. Each case zeroes them, then
// compares how many searches ShortWindowsPath opened and how many it closed.
int g_searches = 0, g_closes = 0;
// When set, every successful search reports an empty 8.3 alternate name, so a real long file looks
// as if the file system gave none.
bool g_dropAlternateName = false;
// Filled from ImportHook::original() in main before any hooked call is made, because the wrappers
// call through them without checking.
decltype(&FindFirstFileA) g_realFindFirst = nullptr;
decltype(&FindClose) g_realFindClose = nullptr;

// Counts every search and passes it to the real call. Only on success may it blank
// cAlternateFileName, as g_dropAlternateName asks.
HANDLE WINAPI CountingFindFirstFile(LPCSTR path, LPWIN32_FIND_DATAA found) {
  ++g_searches;
  HANDLE search = g_realFindFirst(path, found);
  if (search != INVALID_HANDLE_VALUE && g_dropAlternateName) found->cAlternateFileName[0] = 0;
  return search;
}
BOOL WINAPI CountingFindClose(HANDLE search) {
  ++g_closes;
  return g_realFindClose(search);
}

// What the redirected GetWindowsDirectoryA copies out (null: nothing) and what it returns, set
// apart so that a case can report failure (0), a root, or a length larger than any buffer.
const char* g_fakeDirectory = nullptr;
UINT g_fakeResult = 0;
UINT WINAPI FakeWindowsDirectory(LPSTR buffer, UINT size) {
  if (g_fakeDirectory) lstrcpynA(buffer, g_fakeDirectory, int(size));
  return g_fakeResult;
}

// What the real file system says about a name in the Windows directory:
// its 8.3 alternate name, or "" (also when the file is absent).
std::string AlternateNameOf(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  // An absent file gives "", the same as a file without an alternate name; the caller then expects
  // the long path.
  if (search == INVALID_HANDLE_VALUE) return "";
  FindClose(search);
  return found.cAlternateFileName;
}
}  // namespace

int main() {
  // Read before GetWindowsDirectoryA is redirected, so every expected path is built on the
  // prefix's real directory.
  const std::string windows = RealWindowsDirectory();
  ImportHook findFirst("kernel32.dll", "FindFirstFileA", reinterpret_cast<void*>(&CountingFindFirstFile));
  ImportHook findClose("kernel32.dll", "FindClose", reinterpret_cast<void*>(&CountingFindClose));
  CHECK(findFirst.installed() && findClose.installed());
  g_realFindFirst = reinterpret_cast<decltype(g_realFindFirst)>(findFirst.original());
  g_realFindClose = reinterpret_cast<decltype(g_realFindClose)>(findClose.original());

  {
    CASE("the real Windows directory, one backslash, the name; one shared buffer");
    char* first = WindowsPath("ABCDEFGH.scr");
    CHECK_TEXT(first, windows + "\\ABCDEFGH.scr");
    char* second = WindowsPath("other.scr");
    CHECK(first == second);
    CHECK_TEXT(first, windows + "\\other.scr");
    CHECK(ShortWindowsPath("x.scr") == first);
  }
  {
    CASE("8.3 names are used as they are, without a search");
    g_searches = g_closes = 0;
    // Each name fits 8.3: "ABCDEFGH.SCR" is eight plus three, "a" has no extension, and "ab_c.s"
    // has a one-letter one.
    for (const char* name : {"ABCDEFGH.SCR", "saver.scr", "a", "ab_c.s"}) {
      CHECK_TEXT(ShortWindowsPath(name), windows + "\\" + name);
    }
    CHECK_EQ(g_searches, 0);
  }
  {
    CASE("names that are not 8.3, with no such file: a search, and the long path");
    // Each name fails 8.3 a different way: a nine-letter base, a space, two dots, a byte above
    // 0x7F, a tilde, a four-letter extension, a trailing dot, a trailing space.
    for (const char* name : {"ABCDEFGHI.scr", "my saver.scr", "a.b.scr", "caf\xE9.scr", "ab~1.scr", "abc.scrx",
                             "abc.scr.", "abc.scr "}) {
      g_searches = g_closes = 0;
      CHECK_TEXT(ShortWindowsPath(name), windows + "\\" + name);
      CHECK_EQ(g_searches, 1);
      CHECK_EQ(g_closes, 0);  // nothing was opened
    }
  }

  const char* longName = "Lumaveil Long Name Saver.scr";
  const std::string longPath = windows + "\\" + longName;
  // Written into the real Windows directory so the file system can assign it an alternate name. It
  // is deleted after the last case that uses it.
  CHECK(WriteWholeFile(longPath, "saver"));
  {
    // The search is closed either way.
    CASE("a real file with a long name: its 8.3 alternate name when the file system gives one");
    const std::string alternate = AlternateNameOf(longPath);
    std::printf("alternate name of \"%s\": \"%s\"\n", longName, alternate.c_str());
    // Reset only after AlternateNameOf, whose own FindFirstFileA and FindClose go through the same
    // hooks.
    g_searches = g_closes = 0;
    CHECK_TEXT(ShortWindowsPath(longName), alternate.empty() ? longPath : windows + "\\" + alternate);
    CHECK_EQ(g_searches, 1);
    CHECK_EQ(g_closes, 1);
    if (!alternate.empty()) {
      // 12 is eight letters, the dot and three letters. A generated name may carry '~', which our
      // own 8.3 test rejects.
      CHECK(alternate.size() <= 12);
      CHECK(IsShortFileName(alternate.c_str()) || alternate.find('~') != std::string::npos);
      CHECK(FileExists(windows + "\\" + alternate));  // the short path names the same file
    }
  }
  {
    // The hyphen is allowed there, not in our 8.3 test.
    CASE("a name the file system already takes as short: found, without an alternate name");
    const std::string hyphenPath = windows + "\\lv-saver.scr";
    CHECK(WriteWholeFile(hyphenPath, "saver"));
    CHECK_TEXT(AlternateNameOf(hyphenPath), "");
    g_searches = g_closes = 0;
    // Our test rejects '-', so ShortWindowsPath searches. The search finds the file with no
    // alternate name, so the long path comes back and the handle is still closed.
    CHECK_TEXT(ShortWindowsPath("lv-saver.scr"), hyphenPath);
    CHECK_EQ(g_searches, 1);
    CHECK_EQ(g_closes, 1);
    DeleteFileA(hyphenPath.c_str());
  }
  {
    CASE("the long file seen without an alternate name: the long path, still closed");
    g_dropAlternateName = true;
    g_searches = g_closes = 0;
    CHECK_TEXT(ShortWindowsPath(longName), longPath);
    CHECK_EQ(g_closes, 1);
    g_dropAlternateName = false;
  }
  DeleteFileA(longPath.c_str());

  {
    CASE("a name that cannot fit the buffer gives an empty path and no search");
    std::string hugeName(300, 'n');
    g_searches = 0;
    CHECK_TEXT(WindowsPath(hugeName.c_str()), "");
    // The space makes the name not 8.3. A search would follow if the length were not refused
    // first.
    CHECK_TEXT(ShortWindowsPath((hugeName + " x").c_str()), "");
    CHECK_EQ(g_searches, 0);
  }
  {
    CASE("directories the prefix does not have: failing, a root, too long");
    {
      // Scoped hook: its destructor restores the real import before the check after this block.
      ImportHook directory("kernel32.dll", "GetWindowsDirectoryA", reinterpret_cast<void*>(&FakeWindowsDirectory));
      CHECK(directory.installed());

      g_fakeDirectory = nullptr;
      g_fakeResult = 0;  // failure
      // A failed call (0) falls back to "c:\winnt" rather than giving an empty path.
      CHECK_TEXT(WindowsPath("saver.scr"), "c:\\winnt\\saver.scr");

      g_fakeDirectory = "D:\\";
      g_fakeResult = 3;  // a root already ends in a backslash
      CHECK_TEXT(WindowsPath("saver.scr"), "D:\\saver.scr");

      // 3 + 197 = 200 characters.
      std::string longDirectory = "D:\\" + std::string(197, 'd');  // 200 characters
      g_fakeDirectory = longDirectory.c_str();
      g_fakeResult = 200;
      std::string fits(55, 'n');  // 200 + 1 + 55 = 256: room left for " /s"
      char* path = WindowsPath(fits.c_str());
      CHECK_TEXT(path, longDirectory + "\\" + fits);
      CHECK(AppendText(path, PathCapacity, " /s"));
      // At 200 + 1 + 56 = 257 characters, WindowsPath gives an empty path.
      CHECK_TEXT(WindowsPath((fits + "n").c_str()), "");
      CHECK_TEXT(ShortWindowsPath((fits + " ").c_str()), "");

      g_fakeDirectory = nullptr;
      // A length above what the buffer holds counts as unusable: the result is empty, not the
      // "c:\winnt" fallback.
      g_fakeResult = 300;  // the directory does not fit the buffer at all
      CHECK_TEXT(WindowsPath("saver.scr"), "");
    }
    CHECK_TEXT(WindowsPath("saver.scr"), windows + "\\saver.scr");  // the real one again
  }

  return CheckSummary("system_paths_test");
}
