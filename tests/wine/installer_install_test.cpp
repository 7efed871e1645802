// The installation procedure under Wine: the name checks that keep every
// write inside its directory, the bounds of the patch copy, the series of
// additional entries, and whole runs of installers made from the program
// next to this one with payloads written here, answered from outside.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "installer/install.h"
#include "installer/main.h"
#include "installer/run_state.h"
#include "platform/bytes.h"
#include "system/paths.h"
#include "system/text.h"
#include "tests/wine/check.h"
#include "tests/wine/import_hook.h"
#include "tests/wine/installer_support.h"

namespace {

char g_dir[MAX_PATH];  // this program's directory, with its backslash

// This is plain concatenation, so the directory must already end in its backslash, as g_dir does.
void PathIn(char* path, const char* directory, const char* name) { wsprintfA(path, "%s%s", directory, name); }

bool FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Succeeds only when the file was created and every byte was written; an existing file is
// replaced.
bool WriteWholeFile(const char* path, const void* data, DWORD size) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(file, data, size, &written, nullptr);
  CloseHandle(file);
  return written == size;
}

// Returns 0 both when the file will not open and when it is empty, and never more than capacity,
// so a result equal to capacity may mean the file was cut short.
DWORD ReadWholeFile(const char* path, void* data, DWORD capacity) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD got = 0;
  ReadFile(file, data, capacity, &got, nullptr);
  CloseHandle(file);
  return got;
}

// --- Names ---

void TestPlainFileNames() {
  CASE("plain file names");
  struct Case {
    const char* name;
    bool plain;
  };
  // The table expects device names to be refused whatever follows their first dot ("con.txt.scr",
  // "Nul.txt"), while longer words that begin with one pass ("console.scr", "lpt10.scr");
  // separators, a drive colon, "..", a space before the dot and the empty name are all refused.
  const Case cases[] = {
      {"Aurora.scr", true},   {"readme.txt", true},  {"a", true},        {"con.txt.scr", false},
      {"console.scr", true},  {"com0.scr", false},    {"lpt10.scr", true}, {"", false},
      {"..", false},          {"a..b.scr", false},   {"..\\x.scr", false}, {"sub\\x.scr", false},
      {"sub/x.scr", false},   {"c:x.scr", false},    {"CON", false},      {"con.scr", false},
      {"Nul.txt", false},     {"aux .scr", false},   {"PRN", false},      {"COM1.scr", false},
      {"lpt9", false},
  };
  for (const Case& c : cases) {
    // The name is printed because CHECK_EQ shows only the two booleans, not which case failed.
    if (IsPlainFileName(c.name) != c.plain) std::printf("  name \"%s\"\n", c.name);
    CHECK_EQ(IsPlainFileName(c.name), c.plain);
  }
}

void TestSaverTargetPath() {
  CASE("the installed file's path stays in the Windows directory and leaves room for \" /s\"");
  char path[PathCapacity];
  CHECK(SaverTargetPath("Aurora.scr", path));
  CHECK(std::strcmp(path, WindowsPath("Aurora.scr")) == 0);
  // The extension is matched regardless of case.
  CHECK(SaverTargetPath("aurora.SCR", path));

  // Each of these is refused: a name with nothing before ".scr", names without that extension or
  // with another one, a separator, a drive colon, "..", and a device name.
  const char* refused[] = {".scr", "1", "scr", "Aurora.exe", "..\\Aurora.scr", "c:Aurora.scr", "a/b.scr",
                           "CON.scr", "x..scr"};
  for (const char* name : refused) CHECK(!SaverTargetPath(name, path));

  // The longest name that fits with " /s" behind the path, and one more.
  int32_t room = PathCapacity - 1 - PathSuffixRoom - int32_t(std::strlen(WindowsPath("")));
  static char name[400];
  std::memset(name, 'n', sizeof name);
  // Putting ".scr" at room - 4, with the terminator CopyText writes, gives a name of exactly room
  // characters, the longest accepted.
  CopyText(name + room - 4, ".scr", 5);
  CHECK(SaverTargetPath(name, path));
  // With that name, the path plus the room for " /s" fills exactly PathCapacity - 1 characters,
  // leaving one byte for the terminator.
  CHECK_EQ(std::strlen(path) + PathSuffixRoom, PathCapacity - 1);
  std::memset(name, 'n', sizeof name);
  // One character more, room + 1 in all, must be refused.
  CopyText(name + room - 3, ".scr", 5);
  CHECK(!SaverTargetPath(name, path));
}

void TestDocumentFileName() {
  CASE("the document's name");
  struct Case {
    const char* documentPath;
    const char* name;  // null: no document can be provided
  };
  const Case cases[] = {
      {"C:\\Docs\\Aurora\\readme.txt", "readme.txt"},
      {"readme.txt", "readme.txt"},
      {"\\readme.txt", "readme.txt"},
      {"C:\\Docs\\", nullptr},
      {"", nullptr},
      {"C:\\Docs\\..", nullptr},
      {"notes/../../escape.txt", nullptr},
      {"C:readme.txt", nullptr},
      {"C:\\Docs\\NUL.txt", nullptr},
      {"http://example.org/x.html", nullptr},
  };
  // The field is static and cleared for each case, so each path ends in a zero from the memset;
  // the memcpy copies no terminator.
  static uint8_t field[DocumentPathSize];
  for (const Case& c : cases) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, c.documentPath, std::strlen(c.documentPath));
    // Per the table, only the last component is returned; a path that ends in a separator, uses
    // "..", names a drive-relative file or a device, or holds a URL gives null.
    const char* name = DocumentFileName(field);
    if (!c.name) {
      CHECK(name == nullptr);
    } else {
      CHECK(name && std::strcmp(name, c.name) == 0);
    }
  }
  // A path that fills its field without a terminating zero is not read past it.
  std::memset(field, 'a', sizeof field);
  // With every byte nonzero, the function must stop at DocumentPathSize and refuse.
  CHECK(DocumentFileName(field) == nullptr);
  field[DocumentPathSize - 1] = 0;
  // With its last byte zero, the same field holds a name of DocumentPathSize - 1 letters and is
  // accepted.
  CHECK(DocumentFileName(field) != nullptr);
}

// --- Patch ranges ---

constexpr int32_t SourceSize = 20000;
constexpr int32_t TargetSize = 12000;
// g_result has room beyond the largest expected result, TargetSize + 120 from the case that grows
// the file.
uint8_t g_source[SourceSize], g_target[TargetSize], g_result[40000];

struct PatchCase {
  const char* what;
  int32_t enabled, source1, target1, length1, source2, target2, length2;
};

void RunPatchCase(const PatchCase& c, const char* sourcePath, const char* targetPath) {
  // Each case starts from a fresh copy of the target bytes.
  WriteWholeFile(targetPath, g_target, TargetSize);
  // CopyPatchRanges takes only the two files, so the ranges go into g_run.InstallInfo, where it
  // reads them.
  uint8_t* info = g_run.InstallInfo;
  SetInfoInt(info, PatchEnabledAt, c.enabled);
  SetInfoInt(info, PatchSource1At, c.source1);
  SetInfoInt(info, PatchTarget1At, c.target1);
  SetInfoInt(info, PatchLength1At, c.length1);
  SetInfoInt(info, PatchSource2At, c.source2);
  SetInfoInt(info, PatchTarget2At, c.target2);
  SetInfoInt(info, PatchLength2At, c.length2);
  FileHandle installer = FileOpenRead(sourcePath);
  // The target is opened for reading and writing with no sharing, and the raw HANDLE is passed on
  // as a FileHandle.
  HANDLE target = CreateFileA(targetPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  CopyPatchRanges(installer, reinterpret_cast<FileHandle>(target));
  // Enabled, the new file is left at its end, where its directory will go.
  DWORD position = SetFilePointer(target, 0, nullptr, FILE_CURRENT);
  DWORD size = GetFileSize(target, nullptr);
  if (c.enabled) CHECK_EQ(position, size);
  CloseHandle(target);
  FileClose(installer);
}

// What the target must hold after a case: the original bytes with the
// ranges copied over it, each only as far as the source has bytes.
int32_t ExpectedPatch(const PatchCase& c, uint8_t* expected) {
  std::memcpy(expected, g_target, TargetSize);
  int32_t size = TargetSize;
  auto apply = [&](int32_t from, int32_t to, int32_t length) {
    // A range does nothing when patching is off, or when its length or an offset is out of bounds,
    // as in the cases below.
    if (!c.enabled || length <= 0 || length > PatchLengthMax || from < 0 || to < 0) return;
    // A range is cut to the bytes the source has: from = SourceSize - 10 with length 100 copies 10
    // bytes, and a from past the end copies none.
    int32_t available = from < SourceSize ? SourceSize - from : 0;
    int32_t n = length < available ? length : available;
    if (n <= 0) return;
    // A target past the end leaves a zero-filled gap: target TargetSize + 100 with 20 bytes gives
    // 100 zeros, then the bytes, for a size of TargetSize + 120.
    if (to > size) std::memset(expected + size, 0, to - size);
    std::memcpy(expected + to, g_source + from, n);
    if (to + n > size) size = to + n;
  };
  // A first target of 0 switches the first range off, while the second range may still write at
  // offset 0.
  if (c.target1) apply(c.source1, c.target1, c.length1);
  apply(c.source2, c.target2, c.length2);
  return size;
}

void TestPatchRanges() {
  CASE("patch ranges");
  char sourcePath[MAX_PATH], targetPath[MAX_PATH];
  PathIn(sourcePath, g_dir, "lv_patch_source.bin");
  PathIn(targetPath, g_dir, "lv_patch_target.bin");
  // Source and target hold different patterns, so copied bytes differ from the bytes they replace.
  for (int32_t i = 0; i < SourceSize; ++i) g_source[i] = uint8_t(i * 7 + 3);
  for (int32_t i = 0; i < TargetSize; ++i) g_target[i] = uint8_t(0xA0 ^ i);
  WriteWholeFile(sourcePath, g_source, SourceSize);

  const PatchCase cases[] = {
      {"both ranges", 1, 100, 10, 50, 5000, 2000, 300},
      {"disabled", 0, 100, 10, 50, 5000, 2000, 300},
      {"first target 0 turns the first range off", 1, 100, 0, 50, 5000, 2000, 300},
      {"second range to offset 0", 1, 100, 10, 50, 7000, 0, 16},
      {"the longest range", 1, 0, 100, PatchLengthMax, 1, 9000, 1},
      {"a range over the buffer is skipped", 1, 0, 100, PatchLengthMax + 1, 1, 9000, 1},
      {"a negative length is skipped", 1, 0, 100, -5, 1, 9000, 1},
      {"a short read writes only what was read", 1, SourceSize - 10, 40, 100, 3, 3000, 5},
      {"a source past its end writes nothing", 1, SourceSize + 50, 40, 100, 3, 3000, 5},
      {"a negative source is skipped", 1, -1, 40, 100, 3, 3000, 5},
      {"a target past the end grows the file", 1, 10, TargetSize + 100, 20, 3, 3000, 5},
      {"a negative target is skipped", 1, 10, -40, 20, 3, 3000, 5},
  };
  static uint8_t expected[40000];
  for (const PatchCase& c : cases) {
    // This case is nested in "patch ranges", so each one prints as "patch ranges / <what>".
    CASE(c.what);
    RunPatchCase(c, sourcePath, targetPath);
    int32_t expectedSize = ExpectedPatch(c, expected);
    DWORD got = ReadWholeFile(targetPath, g_result, sizeof g_result);
    bool same = int32_t(got) == expectedSize && std::memcmp(g_result, expected, got) == 0;
    if (!same) std::printf("  patch case: %s (size %lu, expected %ld)\n", c.what, got, long(expectedSize));
    CHECK(same);
  }
  DeleteFileA(sourcePath);
  DeleteFileA(targetPath);
  // Clearing the patch fields means later code reading g_run.InstallInfo starts from zeros.
  std::memset(g_run.InstallInfo, 0, InstallInfoSize);
}

// --- Additional entries ---

Archive g_builder;

// A source archive holding the named plain entries, each a few bytes.
bool WriteSourceArchive(const char* path, const char* const* names, int count) {
  // g_builder is shared with WriteInstaller and is reset before each archive.
  ResetArchive(g_builder);
  FileHandle file = CreateTargetArchive(g_builder, path);
  if (file == InvalidFile) return false;
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  bool stored = true;
  // The store is called before the &&, so every entry is attempted even after one fails; the
  // result is false if any store failed.
  for (int i = 0; i < count; ++i) stored = StorePreparedEntry(g_builder, names[i], data, 5, 5, StoragePlain, 0, -1) && stored;
  CloseArchiveFile(g_builder, file);
  return stored;
}

void TestAdditionalEntries() {
  CASE("the additional entries");
  char sourcePath[MAX_PATH], targetPath[MAX_PATH];
  PathIn(sourcePath, g_dir, "lv_series_source.bin");
  PathIn(targetPath, g_dir, "lv_series_target.bin");

  struct Case {
    const char* what;
    const char* entries[6];
    int count;
    int latchBefore;
    const char* copied[4];
    int copiedCount;
  };
  // A series is the base name followed by numbered names from 01 up; the first missing number ends
  // it, a missing base means no copies, and a latch already set stops all copying.
  const Case cases[] = {
      {"a gap ends the series", {"SAVER", "ADDTL", "ADDTL01", "ADDTL03"}, 4, 0, {"ADDTL", "ADDTL01"}, 2},
      {"no base, nothing copied", {"SAVER", "ADDTL01", "ADDTL02"}, 3, 0, {}, 0},
      {"a whole series", {"ADDTL", "ADDTL01", "ADDTL02", "ADDTL03"}, 4, 0, {"ADDTL", "ADDTL01", "ADDTL02", "ADDTL03"}, 4},
      {"a set latch copies nothing and stays set", {"ADDTL", "ADDTL01"}, 2, 1, {}, 0},
  };
  // CopyAdditionalEntries takes only the base name, so it works on g_run.Payload, which is set up
  // here with the source open and a fresh target.
  Archive& archive = g_run.Payload;
  for (const Case& c : cases) {
    CASE(c.what);
    CHECK(WriteSourceArchive(sourcePath, c.entries, c.count));
    ResetArchive(archive);
    ArmFailureLatch(archive, 1);
    FileHandle source = OpenSourceArchive(archive, sourcePath);
    FileHandle target = CreateTargetArchive(archive, targetPath);
    CHECK(source != InvalidFile && target != InvalidFile);
    // The latch is set after the opens, so only the copying sees it already set.
    if (c.latchBefore) SetLatch(archive);
    CopyAdditionalEntries("ADDTL");
    // In every case the copying leaves the latch as it found it.
    CHECK_EQ(LatchIsSet(archive), c.latchBefore != 0);
    CHECK_EQ(archive.writer.TargetCount, c.copiedCount);
    // The loop is also bounded by TargetCount, so a short result never reads records that were not
    // written.
    for (int i = 0; i < c.copiedCount && i < archive.writer.TargetCount; ++i) {
      char name[17];
      RecordName(archive.writer.directory + i * EntryRecordSize, name);
      if (std::strcmp(name, c.copied[i])) std::printf("  %s: entry %d is %s\n", c.what, i, name);
      CHECK(std::strcmp(name, c.copied[i]) == 0);
    }
    CloseArchiveFile(archive, target);
    CloseArchiveFile(archive, source);
  }
  DeleteFileA(sourcePath);
  DeleteFileA(targetPath);
}

// --- Whole installations ---

uint8_t g_stub[1 << 20];  // the installer program, or this one
// A size of zero or of the full buffer means the file read was missing or may be cut short; the
// tests that read it then return early.
DWORD g_stubSize;
uint8_t g_info[InstallInfoSize];

void SetText(int32_t slot, const char* text) {
  // Text slots lie TextSlotSize apart from TextSlotsAt, and a slot only counts once its flag at
  // TextPresentAt + slot is set.
  CopyText(reinterpret_cast<char*>(g_info + TextSlotsAt + slot * TextSlotSize), text, TextSlotSize);
  g_info[TextPresentAt + slot] = 1;
}

void SetField(int32_t at, int32_t size, const char* text) {
  // The field is cleared first so no bytes of an earlier, longer value remain behind the new one.
  std::memset(g_info + at, 0, size);
  CopyText(reinterpret_cast<char*>(g_info + at), text, size);
}

// The record every run starts from: no question, a finish and a failure
// text, nothing activated, no action.
void BaseInfo(const char* saverName) {
  std::memset(g_info, 0, sizeof g_info);
  SetText(1, "Installed.");
  SetText(2, "Could not install.");
  SetField(SaverNameAt, SaverNameSize, saverName);
  SetInfoInt(g_info, DoNotActivateAt, 1);
}

// The stub next to this program with a payload: the required entries, the
// record, and optionally the document.
bool WriteInstaller(const char* path, bool withDocument) {
  ResetArchive(g_builder);
  FileHandle file = CreateTargetArchive(g_builder, path);
  if (file == InvalidFile) return false;
  // Unlike WriteSourceArchive, each step here runs only while all steps before it succeeded, so
  // the first failure skips the rest.
  bool ok = AppendTargetBytes(g_builder, g_stub, int32_t(g_stubSize));
  static const uint8_t saver[] = "MZ the screensaver program";
  static const uint8_t content[] = "content";
  // sizeof includes the terminating zero, so SAVER holds 27 bytes.
  ok = ok && StorePreparedEntry(g_builder, "SAVER", saver, sizeof saver, sizeof saver, StoragePlain, 0, -1);
  for (const char* name : {"STUB", "MOVIE", "ZETT", "KMDL"})
    ok = ok && StorePreparedEntry(g_builder, name, content, sizeof content, sizeof content, StoragePlain, 0, -1);
  if (withDocument) {
    static const uint8_t document[] = "Read me.";
    ok = ok && StorePreparedEntry(g_builder, "LESMI", document, 8, 8, StoragePlain, 0, -1);
  }
  // The record goes in last and compressed, so its stored size, and with it the file's size,
  // depends on its contents; the patch case below works around this.
  ok = ok && StoreMemoryEntry(g_builder, g_info, InstallInfoSize, "INFO", TransferCompress);
  CloseArchiveFile(g_builder, file);
  return ok;
}

struct RunResult {
  bool exited;
  int boxes;
  // These are the texts of the first four boxes; boxes counts every box.
  char texts[4][128];
};

BOOL CALLBACK FindBoxOf(HWND window, LPARAM lParam) {
  auto* found = reinterpret_cast<HWND*>(lParam);
  char className[64];
  GetClassNameA(window, className, sizeof className);
  // This skips any window that is not a visible window of the dialog class whose GetParent is the
  // installer window held in found[0].
  if (std::strcmp(className, "#32770") || GetParent(window) != found[0] || !IsWindowVisible(window)) return TRUE;
  found[1] = window;
  // Returning FALSE ends EnumWindows at the first box found.
  return FALSE;
}

// Runs an installer and answers each of its boxes through the answer
// message, noting their texts, until it exits.
RunResult RunInstallerFile(const char* path) {
  RunResult result = {};
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  char commandLine[MAX_PATH + 2];
  // The path is quoted so that spaces in it keep it one argument.
  wsprintfA(commandLine, "\"%s\"", path);
  if (!CreateProcessA(path, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return result;
  HWND lastBox = nullptr;
  // The loop polls in 50 ms steps for at most 20 seconds, looking for a new box between waits.
  for (int waited = 0; waited < 20000; waited += 50) {
    if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) {
      result.exited = true;
      break;
    }
    HWND found[2] = {FindWindowA("LumaveilsaverInstaller", nullptr), nullptr};
    if (!found[0]) continue;
    EnumWindows(FindBoxOf, reinterpret_cast<LPARAM>(found));
    // A handle equal to the last one is the box already answered and still open, so it is not
    // counted again.
    if (!found[1] || found[1] == lastBox) continue;
    lastBox = found[1];
    if (result.boxes < 4) GetDlgItemTextA(found[1], 0xFFFF, result.texts[result.boxes], 128);
    ++result.boxes;
    DWORD_PTR answer = 0;
    // The box is answered through the installer's window; SMTO_ABORTIFHUNG and the 5 second limit
    // keep a stuck installer from blocking the loop.
    SendMessageTimeoutA(found[0], MsgAnswerBox, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
  }
  // A process still running after the time limit is ended, so the next case can rewrite its file.
  if (!result.exited) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

void UninstallKeyName(char* keyName, const char* saverFileName) {
  // The uninstall key is named after the installed file, extension included.
  wsprintfA(keyName, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\%s", saverFileName);
}

bool UninstallKeyExists(const char* saverFileName) {
  char keyName[300];
  UninstallKeyName(keyName, saverFileName);
  HKEY key;
  if (RegOpenKeyA(HKEY_LOCAL_MACHINE, keyName, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// What an earlier run may have left: the file in the Windows directory
// (path) and the uninstall key.
void ForgetInstallation(const char* path, const char* saverFileName) {
  char keyName[300];
  UninstallKeyName(keyName, saverFileName);
  // Failures are ignored, because a key or file that is not there is the state wanted.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyName);
  DeleteFileA(path);
}

void CheckOneBox(const RunResult& run, const char* text) {
  CHECK(run.exited);
  CHECK_EQ(run.boxes, 1);
  if (run.boxes >= 1) {
    if (std::strcmp(run.texts[0], text)) std::printf("  box said: %s\n", run.texts[0]);
    CHECK(std::strcmp(run.texts[0], text) == 0);
  }
}

void TestInstallations() {
  CASE("whole installations");
  char stubPath[MAX_PATH], installer[MAX_PATH], windows[MAX_PATH], path[MAX_PATH];
  PathIn(stubPath, g_dir, "installer.exe");
  g_stubSize = ReadWholeFile(stubPath, g_stub, sizeof g_stub);
  CHECK(g_stubSize > 0 && g_stubSize < sizeof g_stub);
  if (!g_stubSize || g_stubSize == sizeof g_stub) return;
  PathIn(installer, g_dir, "lv_install_case.exe");
  GetWindowsDirectoryA(windows, MAX_PATH);

  {
    CASE("a name that would leave the Windows directory fails before anything is written");
    // The saver name climbs out of the Windows directory; this is where its file would land.
    wsprintfA(path, "%s\\..\\LvEscape.scr", windows);
    ForgetInstallation(path, "..\\LvEscape.scr");
    // BaseInfo takes the name without ".scr"; the file and key names carry it, as in
    // "..\\LvEscape.scr".
    BaseInfo("..\\LvEscape");
    CHECK(WriteInstaller(installer, false));
    CheckOneBox(RunInstallerFile(installer), "Could not install.");
    CHECK(!FileExists(path));
    CHECK(!UninstallKeyExists("..\\LvEscape.scr"));
  }
  {
    CASE("so does a device name, and an empty name");
    // The empty path only forgets the key, since no file by this name can have been written.
    ForgetInstallation("", "COM1.scr");
    BaseInfo("COM1");
    CHECK(WriteInstaller(installer, false));
    CheckOneBox(RunInstallerFile(installer), "Could not install.");
    CHECK(!UninstallKeyExists("COM1.scr"));
    ForgetInstallation("", ".scr");
    BaseInfo("");
    CHECK(WriteInstaller(installer, false));
    CheckOneBox(RunInstallerFile(installer), "Could not install.");
    CHECK(!UninstallKeyExists(".scr"));
  }
  {
    CASE("a document whose name would leave the temporary directory is not provided; the installation succeeds");
    char temp[MAX_PATH], escaped[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // This is where the document would land if "notes/../../" were followed from the temporary
    // directory.
    wsprintfA(escaped, "%s..\\lv_escape.txt", temp);
    DeleteFileA(escaped);
    wsprintfA(path, "%s\\LvDocName.scr", windows);
    ForgetInstallation(path, "LvDocName.scr");
    BaseInfo("LvDocName");
    SetInfoInt(g_info, PostInstallActionAt, ActionOpenDocument);
    // The installer must not write the document there, yet the installation itself must still
    // report success.
    SetField(DocumentPathAt, DocumentPathSize, "notes/../../lv_escape.txt");
    CHECK(WriteInstaller(installer, true));
    CheckOneBox(RunInstallerFile(installer), "Installed.");
    wsprintfA(path, "%s\\LvDocName.scr", windows);
    CHECK(FileExists(path));
    CHECK(!FileExists(escaped));
    CHECK(UninstallKeyExists("LvDocName.scr"));
    DeleteFileA(path);
  }
  {
    // One range longer than the buffer is skipped; the second starts a few
    // bytes before the end of the installer file, whose size moves a little
    // with the record that names the range.
    CASE("a patch range reaching past the end of the installer file copies only the bytes that are there");
    BaseInfo("LvPatch");
    SetInfoInt(g_info, PatchEnabledAt, 1);
    SetInfoInt(g_info, PatchSource1At, 0);
    SetInfoInt(g_info, PatchTarget1At, 4);
    SetInfoInt(g_info, PatchLength1At, PatchLengthMax + 1);
    CHECK(WriteInstaller(installer, false));
    static uint8_t built[70000];
    SetInfoInt(g_info, PatchTarget2At, 10);
    SetInfoInt(g_info, PatchLength2At, 100);
    // This size comes from a build whose record does not yet hold the second range's source.
    int32_t size = int32_t(ReadWholeFile(installer, built, sizeof built));
    int32_t source2 = 0, available = 0;
    // Setting source2 = size - 6 changes the record, and compressing it can change the file's
    // size, so the build repeats up to 8 times until 1 to 12 bytes lie past source2. For example,
    // 50000 bytes gives a source2 of 49994, and a rebuild of 50003 bytes leaves 9.
    for (int attempt = 0; attempt < 8 && (available <= 0 || available > 12); ++attempt) {
      source2 = size - 6;
      SetInfoInt(g_info, PatchSource2At, source2);
      CHECK(WriteInstaller(installer, false));
      size = int32_t(ReadWholeFile(installer, built, sizeof built));
      available = size - source2;
    }
    CHECK(available > 0 && available <= 12);
    CheckOneBox(RunInstallerFile(installer), "Installed.");
    wsprintfA(path, "%s\\LvPatch.scr", windows);
    static uint8_t installed[4096];
    DWORD installedSize = ReadWholeFile(path, installed, sizeof installed);
    static const uint8_t saver[] = "MZ the screensaver program";
    CHECK(installedSize > 40);
    // The first 10 bytes are SAVER's own: range 1 was too long and skipped, and range 2 starts at
    // offset 10.
    CHECK(std::memcmp(installed, saver, 10) == 0);  // range 1 skipped
    // Next come exactly the bytes the installer file had past source2.
    CHECK(std::memcmp(installed + 10, built + source2, available) == 0);
    // The rest of SAVER is untouched, because the short read wrote only the available bytes.
    CHECK(std::memcmp(installed + 10 + available, saver + 10 + available, sizeof saver - 10 - available) == 0);
    DeleteFileA(path);
  }
  {
    CASE("a screensaver file that cannot be replaced is kept as it was");
    wsprintfA(path, "%s\\LvBusy.scr", windows);
    ForgetInstallation(path, "LvBusy.scr");
    CHECK(WriteWholeFile(path, "old", 3));
    // Sharing only deletion keeps others from opening the file for writing while this handle is
    // open, so the installer cannot replace it.
    HANDLE busy = CreateFileA(path, GENERIC_READ, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(busy != INVALID_HANDLE_VALUE);
    BaseInfo("LvBusy");
    CHECK(WriteInstaller(installer, false));
    CheckOneBox(RunInstallerFile(installer), "Could not install.");
    // The handle is closed only after the run, so the file stays busy throughout.
    CloseHandle(busy);
    // The buffer is zeroed so the three bytes read form a string for strcmp.
    char kept[8] = {};
    CHECK_EQ(ReadWholeFile(path, kept, sizeof kept), 3u);
    CHECK(std::strcmp(kept, "old") == 0);
    CHECK(!UninstallKeyExists("LvBusy.scr"));
    DeleteFileA(path);
  }

  DeleteFileA(installer);
}

// --- One run, one open ---

// The opens of the program's own file, counted on their way to the system.
char g_ownPath[MAX_PATH];
int g_ownOpens = 0;
decltype(&CreateFileA) g_realCreateFile = nullptr;
// Every call is forwarded to the real CreateFileA; only calls naming this program's own file,
// compared without case, are counted.
HANDLE WINAPI CountingCreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (path && lstrcmpiA(path, g_ownPath) == 0) ++g_ownOpens;
  return g_realCreateFile(path, access, share, security, disposition, flags, templateFile);
}

constexpr char RunSequenceArgument[] = "run-sequence";

// Started as a copy of this program with a payload behind it: the run
// sequence itself, without a window (the payload asks nothing and shows no
// text), counting the opens of the program's own file. The exit status is
// that count, plus 100 when the installation failed.
int RunSequenceCountingOpens() {
  GetModuleFileNameA(nullptr, g_ownPath, MAX_PATH);
  ImportHook open("kernel32.dll", "CreateFileA", reinterpret_cast<void*>(&CountingCreateFile));
  // A status of 99 tells the parent that the hook was not installed, so nothing could be counted.
  if (!open.installed()) return 99;
  // This is the slot's value before the swap; calling through it skips the redirected slot, so the
  // counter never calls itself.
  g_realCreateFile = reinterpret_cast<decltype(g_realCreateFile)>(open.original());
  // These are the same resets main does, since this process returns from main before reaching
  // them.
  ResetInstallerTexts(g_run.Texts);
  ResetArchive(g_run.Payload);
  ResetBoxState(g_run.Boxes);
  ResetProgressState(g_run.Progress);
  RunInstaller();
  // The parent expects 1 here: one open and a successful installation.
  return g_ownOpens + (g_run.InstallSucceeded ? 0 : 100);
}

DWORD RunToEnd(const char* program, const char* argument) {
  char commandLine[2 * MAX_PATH];
  wsprintfA(commandLine, "\"%s\" %s", program, argument);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return DWORD(-1);
  // The status stays -2 when the process does not end within 20 seconds; -1 above means it could
  // not start.
  DWORD status = DWORD(-2);
  if (WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &status);
  else TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

void TestOneOpenPerRun() {
  CASE("one run opens the installer file once, and installs with the settings read from it");
  char self[MAX_PATH], copy[MAX_PATH], windows[MAX_PATH], path[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  // This program itself becomes the stub, so the copy's main sees RunSequenceArgument and runs
  // RunSequenceCountingOpens.
  g_stubSize = ReadWholeFile(self, g_stub, sizeof g_stub);
  CHECK(g_stubSize > 0 && g_stubSize < sizeof g_stub);
  if (!g_stubSize || g_stubSize == sizeof g_stub) return;
  GetWindowsDirectoryA(windows, MAX_PATH);
  wsprintfA(path, "%s\\LvOneOpen.scr", windows);
  ForgetInstallation(path, "LvOneOpen.scr");
  BaseInfo("LvOneOpen");
  g_info[TextPresentAt + 1] = g_info[TextPresentAt + 2] = 0;  // no finish or failure text: no box
  PathIn(copy, g_dir, "lv_one_open.exe");
  CHECK(WriteInstaller(copy, false));
  // The copy must report one open of its own file and no failure.
  CHECK_EQ(RunToEnd(copy, RunSequenceArgument), 1u);
  CHECK(FileExists(path));
  ForgetInstallation(path, "LvOneOpen.scr");
  DeleteFileA(copy);
}

}  // namespace

int main(int argc, char** argv) {
  // A copy started by TestOneOpenPerRun takes this branch and runs nothing else.
  if (argc > 1 && std::strcmp(argv[1], RunSequenceArgument) == 0) return RunSequenceCountingOpens();
  UnmanagedWindows("lv_install_case.exe");
  // g_dir keeps the path up to and including its last backslash.
  GetModuleFileNameA(nullptr, g_dir, MAX_PATH);
  *(std::strrchr(g_dir, '\\') + 1) = 0;
  // g_run is reset before any test uses it.
  ResetInstallerTexts(g_run.Texts);
  ResetArchive(g_run.Payload);
  TestPlainFileNames();
  TestSaverTargetPath();
  TestDocumentFileName();
  TestPatchRanges();
  TestAdditionalEntries();
  TestInstallations();
  TestOneOpenPerRun();
  return CheckSummary("installer_install_test");
}
