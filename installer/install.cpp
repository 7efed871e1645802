#include "installer/install.h"

#include <windows.h>

#include "installer/main.h"
#include "installer/names.h"
#include "installer/run_state.h"
#include "platform/bytes.h"
#include "platform/system_win32.h"
#include "system/activation.h"
#include "system/paths.h"
#include "system/post_install.h"
#include "system/text.h"
#include "ui/boxes.h"
#include "ui/progress.h"

inline constexpr int32_t SeriesNameCapacity = 64;

bool SaverTargetPath(const char* saverFileName, char* path) {
  if (SaverFileNameProblem(saverFileName) != NameProblem::None) return false;
  // WindowsPath gives an empty path when the whole, with room for " /s", does not fit.
  const char* full = WindowsPath(saverFileName);
  if (!full[0]) return false;
  CopyText(path, full, PathCapacity);
  return true;
}

static void CopyOptionalEntry(const char* name) {
  if (EntryStoredSize(g_run.Payload, name) != -1) CopyEntry(g_run.Payload, name, TransferExpand);
}

static void CopyInstalledEntries() {
  Archive& archive = g_run.Payload;
  CopyEntry(archive, "SAVER", TransferExpand | TransferUnmask);
  CopyEntry(archive, "STUB", TransferExpand);
  CopyEntry(archive, "MOVIE", TransferExpand);
  // The settings entry as the payload stores it: lumaveil build compresses
  // the same record with the same coder, so these are the bytes a new
  // compression would give, and the installer needs no encoder.
  CopyEntry(archive, "INFO", 0);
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
  Archive& archive = g_run.Payload;
  // The series is optional: it ends at its first gap and never fails the installation.
  int latch = SaveLatch(archive);
  if (CopyEntry(archive, base, 0)) {
    char name[SeriesNameCapacity];
    for (int n = 1;; ++n) {
      FormatSeriesName(name, base, n);
      if (!CopyEntry(archive, name, 0)) break;
    }
  }
  RestoreLatch(archive, latch);
  return 0;
}

// The range whose source, target and length fields start at range.
static_assert(PatchTarget1At == PatchSource1At + 4 && PatchLength1At == PatchSource1At + 8 &&
              PatchTarget2At == PatchSource2At + 4 && PatchLength2At == PatchSource2At + 8);
static void CopyPatchRange(FileHandle installer, FileHandle target, const uint8_t* range) {
  const int32_t from = InfoInt(range, 0), to = InfoInt(range, 4), length = InfoInt(range, 8);
  // Only bytes that were really read are written, and never more than the buffer holds.
  if (length <= 0 || length > PatchLengthMax || !FileSeek(installer, from)) return;
  uint8_t* buffer = g_run.PatchBuffer;
  int32_t got = FileRead(installer, buffer, length);
  if (got > 0 && FileSeek(target, to)) FileWrite(target, buffer, got);
}

void CopyPatchRanges(FileHandle installer, FileHandle target) {
  const uint8_t* info = g_run.InstallInfo;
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
  DocumentState& document = g_run.Document;
  char* path = document.TempPath;
  const char* name = DocumentFileName(g_run.InstallInfo + DocumentPathAt);
  DWORD length = GetTempPathA(PathCapacity, path);
  if (name && length > 0 && length < DWORD(PathCapacity) && CreateFreshName(document.Folder, path, true)) {
    // Room for the folder, a backslash, the name and the terminating zero.
    if (JoinTexts(path, PathCapacity, document.Folder, "\\", name)) {
      ExtractEntryToFile(g_run.Payload, "LESMI", path);
      if (!LatchIsSet(g_run.Payload)) return;
      ClearLatch(g_run.Payload);
    }
    DeleteDocument(document);
  }
  path[0] = 0;
  g_run.Texts.PostInstallAction = ActionNone;
}

// The uninstall entry, with what the optional entry "ABOUT" adds to it (an
// entry that cannot be read adds nothing and fails nothing).
static void RegisterInstallation(uint32_t installedSize) {
  Archive& archive = g_run.Payload;
  uint8_t* about = g_run.About;
  const int latch = SaveLatch(archive);
  if (!ExtractEntryToMemory(archive, AboutEntryName, about, AboutSize)) FillBytes(about, 0, AboutSize);
  RestoreLatch(archive, latch);
  constexpr int32_t count = int32_t(sizeof AboutFields / sizeof AboutFields[0]);
  RegistryText texts[count];
  for (int32_t i = 0; i < count; ++i) {
    const AboutField& field = AboutFields[i];
    about[field.at + field.width - 1] = 0;  // a text never runs past its field
    texts[i] = {field.name, reinterpret_cast<const char*>(about + field.at)};
  }
  RegisterUninstall(g_run.Texts.SaverFileName, (installedSize + 1023) / 1024, texts, count);
}

// Puts the finished new file in the installed file's place: on the NT family
// in one replacing move; Windows 95/98 have none, so the old file is deleted
// first. A screensaver file still open in Display Properties' preview or its
// settings box cannot be replaced: the panel is closed and the move tried
// once more, and if it still fails the old file stays as it was.
static bool PutNewFileInPlace() {
  const char* built = g_run.BuildPath;
  const char* target = g_run.TargetPath;
  for (int attempt = 0;; ++attempt) {
    if (RunningOnNt()) {
      if (MoveFileExA(built, target, MOVEFILE_REPLACE_EXISTING)) return true;
    } else {
      DeleteFileA(target);
      if (MoveFileA(built, target)) return true;
    }
    if (attempt) return false;
    CloseDisplayProperties(g_run.InstallerTitle);
    Sleep(500);
  }
}

// Everything between reading the settings and closing the source: the new
// file, its activation, the document, the uninstall entry, the finish text.
// The new file is built under a name of its own and takes the installed
// file's place only when complete, so a failure leaves an installed
// screensaver exactly as it was.
static void BuildScreensaverFile(FileHandle source) {
  Archive& archive = g_run.Payload;
  CloseDisplayProperties(g_run.InstallerTitle);
  FileHandle target = InvalidFile;
  if (CreateFreshName(g_run.BuildPath, WindowsPath(""), false)) target = CreateTargetArchive(archive, g_run.BuildPath);
  if (target == InvalidFile) SetLatch(archive);
  CopyInstalledEntries();
  if (!LatchIsSet(archive)) CopyPatchRanges(source, target);
  const uint32_t installedSize = uint32_t(archive.writer.AppendPosition + archive.writer.TargetCount * EntryRecordSize);
  CloseArchiveFile(archive, target);
  if (!LatchIsSet(archive) && !PutNewFileInPlace()) SetLatch(archive);
  if (LatchIsSet(archive)) {
    // Only the file this run made is removed.
    DeleteFileA(g_run.BuildPath);
    return;
  }
  if (!InfoInt(g_run.InstallInfo, DoNotActivateAt))
    ActivateScreensaver(g_run.Texts.SaverFileName, InfoInt(g_run.InstallInfo, WidenSpecialCharAt));
  if (g_run.Texts.PostInstallAction == ActionOpenDocument) ProvideDocument();
  RegisterInstallation(installedSize);
  ShowMessage(g_run.Texts.FinishText);
}

void InstallScreensaver() {
  Archive& archive = g_run.Payload;
  // The latch holds the failures of the first check and of reading the
  // settings, which leave nothing to install. A name that would put the file
  // anywhere but directly in the Windows directory fails it too, before
  // anything is written.
  if (!SaverTargetPath(g_run.Texts.SaverFileName, g_run.TargetPath)) SetLatch(archive);
  if (!LatchIsSet(archive)) BuildScreensaverFile(g_run.Source);
  CloseProgressDialog(g_run.Progress);
  if (LatchIsSet(archive)) ShowMessage(g_run.Texts.FailureText);
  g_run.InstallSucceeded = !LatchIsSet(archive);
}
