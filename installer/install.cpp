#include "installer/install.h"

#include <windows.h>

#include "installer/names.h"
#include "installer/run_state.h"
#include "platform/bytes.h"
#include "platform/system_win32.h"
#include "system/activation.h"
#include "system/paths.h"
#include "system/post_install.h"
#include "system/text.h"
#include "ui/boxes.h"

inline constexpr int32_t SeriesNameCapacity = 64;

static char s_targetPath[PathCapacity];  // the installed file
static char s_buildPath[PathCapacity];   // the new file until it takes the installed file's place
static uint8_t s_patchBuffer[PatchLengthMax];

bool SaverTargetPath(const char* saverFileName, char* path) {
  int32_t nameLength = TextLength(saverFileName);
  if (SaverFileNameProblem(saverFileName) != NameProblem::None) return false;
  // WindowsPath gives an empty path when the whole, with room for " /s", does not fit.
  const char* full = WindowsPath(saverFileName);
  int32_t length = TextLength(full);
  if (length < nameLength + 1 || length + PathSuffixRoom >= PathCapacity) return false;
  CopyText(path, full, PathCapacity);
  return true;
}

static bool LatchSet() { return g_archive.latch.Failed != 0; }

static void CopyOptionalEntry(const char* name) {
  if (EntryStoredSize(g_archive, name) != -1) CopyEntry(g_archive, name, TransferExpand);
}

static void CopyInstalledEntries() {
  Archive& archive = g_archive;
  CopyEntry(archive, "SAVER", TransferExpand | TransferUnmask);
  CopyEntry(archive, "STUB", TransferExpand);
  CopyEntry(archive, "MOVIE", TransferExpand);
  StoreMemoryEntry(archive, g_installInfo, InstallInfoSize, "INFO", TransferCompress);
  CopyOptionalEntry("VERL");
  CopyOptionalEntry("PSSB");
  CopyOptionalEntry("PREVIEWB");
  if (EntryStoredSize(archive, "PREVIEWF") != -1) {
    // A preview that shares the movie's bytes gets an entry pointing at the copied movie.
    if (EntriesShareData(archive, "MOVIE", "PREVIEWF"))
      AliasTargetEntry(archive, "PREVIEWF", "MOVIE");
    else
      CopyEntry(archive, "PREVIEWF", TransferExpand);
  }
  CopyEntry(archive, "ZETT", TransferExpand);
  CopyEntry(archive, "KMDL", TransferExpand);
  CopyAdditionalEntries("ADDTL");
}

// base followed by n in two decimal digits: the series never reaches 100,
// as the target takes at most 32 entries.
static void FormatSeriesName(char* name, const char* base, int n) {
  int32_t at = CopyText(name, base, SeriesNameCapacity - 12);
  name[at] = char('0' + n / 10);
  name[at + 1] = char('0' + n % 10);
  name[at + 2] = 0;
}

int CopyAdditionalEntries(const char* base) {
  // The series is optional: it ends at its first gap and never fails the installation.
  int failed = g_archive.latch.Failed;
  if (CopyEntry(g_archive, base, 0)) {
    char name[SeriesNameCapacity];
    for (int n = 1;; ++n) {
      FormatSeriesName(name, base, n);
      if (!CopyEntry(g_archive, name, 0)) break;
    }
  }
  g_archive.latch.Failed = failed;
  return 0;
}

// The range whose source, target and length fields start at range.
static_assert(PatchTarget1At == PatchSource1At + 4 && PatchLength1At == PatchSource1At + 8 &&
              PatchTarget2At == PatchSource2At + 4 && PatchLength2At == PatchSource2At + 8);
static void CopyPatchRange(FileHandle installer, FileHandle target, const uint8_t* range) {
  const int32_t from = InfoInt(range, 0), to = InfoInt(range, 4), length = InfoInt(range, 8);
  // Only bytes that were really read are written, and never more than the buffer holds.
  if (length <= 0 || length > PatchLengthMax || !FileSeek(installer, from)) return;
  int32_t got = FileRead(installer, s_patchBuffer, length);
  if (got > 0 && FileSeek(target, to)) FileWrite(target, s_patchBuffer, got);
}

void CopyPatchRanges(FileHandle installer, FileHandle target) {
  const uint8_t* info = g_installInfo;
  if (!InfoInt(info, PatchEnabledAt)) return;
  if (InfoInt(info, PatchTarget1At)) CopyPatchRange(installer, target, info + PatchSource1At);
  CopyPatchRange(installer, target, info + PatchSource2At);
  // The directory that closing the file writes goes behind everything else.
  FileSeekEnd(target);
}

// Extracts "LESMI" under the document's own name into a folder of its own
// in the temporary directory, so that no file the user keeps there is
// touched; a document that cannot be provided cancels the post-install
// action but not the installation.
static void ProvideDocument() {
  char* path = g_run.DocumentTempPath;
  char* folder = g_run.DocumentFolder;
  const char* name = DocumentFileName(g_installInfo + DocumentPathAt);
  DWORD length = GetTempPathA(PathCapacity, path);
  if (name && length > 0 && length < DWORD(PathCapacity) && CreateFreshName(folder, path, true)) {
    // Room for the folder, a backslash, the name and the terminating zero.
    if (JoinTexts(path, PathCapacity, folder, "\\", name)) {
      ExtractEntryToFile(g_archive, "LESMI", path);
      if (!LatchSet()) return;
      g_archive.latch.Failed = 0;
    }
    DeleteDocument();
  }
  path[0] = 0;
  g_texts.PostInstallAction = ActionNone;
}

// Puts the finished new file in the installed file's place: on the NT family
// in one replacing move; Windows 95/98 have none, so the old file is deleted
// first. A screensaver file still open in Display Properties' preview or its
// settings box cannot be replaced: the panel is closed and the move tried
// once more, and if it still fails the old file stays as it was.
static bool PutNewFileInPlace() {
  for (int attempt = 0;; ++attempt) {
    if (RunningOnNt()) {
      if (MoveFileExA(s_buildPath, s_targetPath, MOVEFILE_REPLACE_EXISTING)) return true;
    } else {
      DeleteFileA(s_targetPath);
      if (MoveFileA(s_buildPath, s_targetPath)) return true;
    }
    if (attempt) return false;
    CloseDisplayProperties();
    Sleep(500);
  }
}

// Everything between reading the settings and closing the source: the new
// file, its activation, the document, the uninstall entry, the finish text.
// The new file is built under a name of its own and takes the installed
// file's place only when complete, so a failure leaves an installed
// screensaver exactly as it was.
static void BuildScreensaverFile(FileHandle source) {
  Archive& archive = g_archive;
  CloseDisplayProperties();
  FileHandle target = InvalidFile;
  if (CreateFreshName(s_buildPath, WindowsPath(""), false))
    target = CreateTargetArchive(archive, s_buildPath);
  if (target == InvalidFile) archive.latch.Failed = 1;
  CopyInstalledEntries();
  if (!LatchSet()) CopyPatchRanges(source, target);
  CloseArchiveFile(archive, target);
  if (!LatchSet() && !PutNewFileInPlace()) archive.latch.Failed = 1;
  if (LatchSet()) {
    // Only the file this run made is removed.
    DeleteFileA(s_buildPath);
    return;
  }
  if (!InfoInt(g_installInfo, DoNotActivateAt)) ActivateScreensaver(g_texts.SaverFileName);
  if (g_texts.PostInstallAction == ActionOpenDocument) ProvideDocument();
  RegisterUninstall();
  ShowText(g_texts.FinishText);
}

int InstallScreensaver() {
  Archive& archive = g_archive;
  bool targetUsable = SaverTargetPath(g_texts.SaverFileName, s_targetPath);
  ArmFailureLatch(archive, 1);
  FileHandle source = OpenSourceArchive(archive, nullptr);
  if (source == InvalidFile && archive.reader.OpenStage == StageNoDirectory) {
    ShowText(DamagedInstallerText);
    return 0;
  }
  ExtractEntryToMemory(archive, "INFO", g_installInfo, InstallInfoSize);  // nothing once latched
  // A name that would put the file anywhere but directly in the Windows
  // directory fails the installation before anything is written.
  if (!LatchSet() && !targetUsable) archive.latch.Failed = 1;
  if (!LatchSet()) BuildScreensaverFile(source);
  CloseArchiveFile(archive, source);
  CloseProgressDialog();
  if (LatchSet()) ShowText(g_texts.FailureText);
  g_run.InstallSucceeded = !LatchSet();
  return 0;
}
