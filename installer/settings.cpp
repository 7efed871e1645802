// The settings record "INFO" and the table of texts filled from it.
#include "installer/settings.h"

#include "platform/bytes.h"

namespace {

constexpr char SaverSuffix[] = ".scr";
constexpr int32_t SaverSuffixLength = sizeof SaverSuffix - 1;

// Entries whose expansion the progress bar counts.
constexpr const char* ProgressEntries[] = {"SAVER",    "STUB",     "MOVIE", "ZETT", "LESMI",
                                           "PREVIEWB", "PREVIEWF", "VERL",  "ADDL", "PSSB"};
constexpr int32_t ProgressEntryCount = sizeof ProgressEntries / sizeof ProgressEntries[0];
constexpr int32_t NumberedProgressEntries = 16;  // ADDL0 .. ADDL15

// Copies a record field of fieldSize bytes, which need not hold a NUL, into a
// table slot of capacity bytes: cut to fit, always terminated. Returns the
// length copied.
int32_t CopyField(char* to, int32_t capacity, const uint8_t* field, int32_t fieldSize) {
  int32_t n = 0;
  while (n < capacity - 1 && n < fieldSize && field[n]) {
    to[n] = char(field[n]);
    ++n;
  }
  to[n] = 0;
  return n;
}

bool Present(const uint8_t* installInfo, int32_t at) { return installInfo[at] != 0; }

// A text in place of a record field; CopyField stops at its NUL.
const uint8_t* Text(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

}  // namespace

int32_t InfoInt(const uint8_t* installInfo, int32_t at) { return int32_t(GetLe32(installInfo + at)); }

void SetInfoInt(uint8_t* installInfo, int32_t at, int32_t value) { PutLe32(installInfo + at, uint32_t(value)); }

void SetInfoText(uint8_t* installInfo, const InfoField& field, const char* text) {
  FillBytes(installInfo + field.at, 0, field.width);
  CopyText(reinterpret_cast<char*>(installInfo + field.at), text, field.width);
}

void ResetInstallerTexts(InstallerTexts& texts) {
  FillBytes(&texts, 0, int32_t(sizeof texts));
  // One-character texts on the zeroed table.
  texts.SaverFileName[0] = '1';
  texts.QuestionText[0] = '-';
  texts.FinishText[0] = '-';
  texts.FailureText[0] = '-';
  texts.ProgressText[0] = '-';
  texts.YesText[0] = '-';
  texts.NoText[0] = '-';
  texts.ShowProgress = 9;
  texts.PostInstallAction = 1;
  // The command the installer carries, as loading the settings gives it.
  Pc1Cipher cipher;
  DecipherInstallerText(cipher, texts.DisplayPropertiesCommand, CommandCapacity, 0);
  texts.ProgressTotal = 7;
}

void LoadInstallerSettings(Archive& archive, const char* path, uint8_t* installInfo, InstallerTexts& texts) {
  FileHandle source = OpenSourceArchive(archive, path);
  if (source == InvalidFile) return;
  ReadInstallerSettings(archive, installInfo, texts);
  CloseArchiveFile(archive, source);
}

bool ReadInstallerSettings(Archive& archive, uint8_t* installInfo, InstallerTexts& texts) {
  FillBytes(installInfo, 0, InstallInfoSize);
  if (!ExtractEntryToMemory(archive, "INFO", installInfo, InstallInfoSize)) return false;

  // An absent text is copied from an empty one.
  static constexpr char (InstallerTexts::*slots[])[TextCapacity] = {
      &InstallerTexts::QuestionText, &InstallerTexts::FinishText, &InstallerTexts::FailureText,
      &InstallerTexts::ProgressText};
  for (int32_t i = 0; i < 4; ++i) {
    const uint8_t* slot = installInfo + TextSlotsAt + i * TextSlotSize;
    CopyField(texts.*slots[i], TextCapacity, Present(installInfo, TextPresentAt + i) ? slot : Text(""), TextSlotSize);
  }

  // The name is cut so that ".scr" always fits behind it.
  int32_t nameLength = CopyField(texts.SaverFileName, TextCapacity - SaverSuffixLength, installInfo + SaverNameAt,
                                 SaverNameSize);
  CopyText(texts.SaverFileName + nameLength, SaverSuffix, SaverSuffixLength + 1);

  texts.ShowProgress = uint8_t(InfoInt(installInfo, ShowProgressAt));
  texts.PostInstallAction = uint8_t(InfoInt(installInfo, PostInstallActionAt));
  DecipherInstallerText(archive.cipher, texts.DisplayPropertiesCommand, CommandCapacity, 0);
  if (InfoInt(installInfo, ShowProgressAt) != 0) texts.ProgressTotal = SumProgressSizes(archive);

  // The labels that are not given keep their defaults.
  CopyField(texts.YesText, LabelCapacity, Present(installInfo, YesTextPresentAt) ? installInfo + YesTextAt : Text("Yes"),
            TextSlotSize);
  CopyField(texts.NoText, LabelCapacity, Present(installInfo, NoTextPresentAt) ? installInfo + NoTextAt : Text("No"),
            TextSlotSize);
  return true;
}

int32_t ComputeProgressTotal(Archive& archive, const char* path) {
  FileHandle source = OpenSourceArchive(archive, path);
  if (source == InvalidFile) return 0;
  int32_t total = SumProgressSizes(archive);
  CloseArchiveFile(archive, source);
  return total;
}

int32_t SumProgressSizes(const Archive& archive) {
  // Summed with a cap, so a damaged directory cannot wrap the total.
  int32_t total = 0;
  char numbered[8] = {'A', 'D', 'D', 'L'};
  for (int32_t i = 0; i < ProgressEntryCount + NumberedProgressEntries; ++i) {
    const char* name = numbered;
    if (i < ProgressEntryCount) {
      name = ProgressEntries[i];
    } else {
      const int32_t n = i - ProgressEntryCount;
      int32_t at = 4;
      if (n >= 10) numbered[at++] = char('0' + n / 10);
      numbered[at++] = char('0' + n % 10);
      numbered[at] = 0;
    }
    const int32_t size = EntryProgressSize(archive, name);  // never negative
    total = size > 0x7FFFFFFF - total ? 0x7FFFFFFF : total + size;
  }
  return total;
}

int32_t EntryProgressSize(const Archive& archive, const char* name) {
  // Both sizes from one look-up.
  const uint8_t* record = FindEntry(archive, name, FindRegular);
  if (!record) return 0;
  int32_t original = RecordInt(record, EntryOriginalSizeAt);
  // A negative size can only come from a damaged record; it counts nothing.
  if (original < 0 || original == RecordInt(record, EntryStoredSizeAt)) return 0;
  return original;
}
