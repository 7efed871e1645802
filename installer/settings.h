// The settings record that travels in the payload as the entry "INFO", and the
// in-memory table of texts and settings filled from it. One definition of the
// record's layout, used by the installer and by the tool that writes it.
#pragma once
#include <cstdint>

#include "archive/archive.h"
#include "system/actions.h"  // the PostInstallAction codes

inline constexpr int32_t InstallInfoSize = 5640;

// The fields of the record that the installer reads, each defined once here:
// the installer's loader takes their offsets at compile time, the tool writes
// the record from a manifest and lists it field by field from this table.
// Every other byte is carried through unread.
enum class InfoKind : uint8_t {
  Integer,   // 32-bit little-endian
  Text,      // single-byte text, NUL-terminated inside the field
  Presence,  // one byte per text; nonzero: the text is used
};

// The fields in record order; InfoFields[int(id)] describes id.
enum class Info : uint8_t {
  QuestionText, FinishText, FailureText, ProgressText, YesText, NoText,
  TextPresent, YesTextPresent, NoTextPresent,
  DocumentPath, PostInstallAction, ShowProgress, SaverName, DoNotActivate,
  PatchEnabled, PatchSource1, PatchTarget1, PatchLength1, PatchSource2, PatchTarget2, PatchLength2,
  WidenSpecialChar,
};

struct InfoField {
  Info id;
  const char* name;  // as the format's documentation and `lumaveil info` name it
  int32_t at;
  int32_t width;     // bytes
  InfoKind kind;
  int32_t presentAt;  // a text slot's presence byte, else -1
};

// The texts are slots of one array of eight, each with a presence byte in a
// second array; slots 4 and 5 and their presence bytes are not read.
inline constexpr int32_t TextSlotsAt = 2060;
inline constexpr int32_t TextSlotSize = 80;
inline constexpr int32_t TextPresentAt = 2700;

constexpr InfoField TextSlotField(Info id, const char* name, int32_t slot) {
  return {id, name, TextSlotsAt + slot * TextSlotSize, TextSlotSize, InfoKind::Text, TextPresentAt + slot};
}

inline constexpr InfoField InfoFields[] = {
    TextSlotField(Info::QuestionText, "QuestionText", 0),
    TextSlotField(Info::FinishText, "FinishText", 1),
    TextSlotField(Info::FailureText, "FailureText", 2),
    TextSlotField(Info::ProgressText, "ProgressText", 3),
    TextSlotField(Info::YesText, "YesText", 6),
    TextSlotField(Info::NoText, "NoText", 7),
    {Info::TextPresent, "TextPresent", TextPresentAt, 4, InfoKind::Presence, -1},  // slots 0 to 3
    {Info::YesTextPresent, "YesTextPresent", TextPresentAt + 6, 1, InfoKind::Presence, -1},
    {Info::NoTextPresent, "NoTextPresent", TextPresentAt + 7, 1, InfoKind::Presence, -1},
    {Info::DocumentPath, "DocumentPath", 2728, 256, InfoKind::Text, -1},
    {Info::PostInstallAction, "PostInstallAction", 2984, 4, InfoKind::Integer, -1},
    {Info::ShowProgress, "ShowProgress", 2992, 4, InfoKind::Integer, -1},
    {Info::SaverName, "SaverName", 3292, 256, InfoKind::Text, -1},
    {Info::DoNotActivate, "DoNotActivate", 3548, 4, InfoKind::Integer, -1},
    {Info::PatchEnabled, "PatchEnabled", 3848, 4, InfoKind::Integer, -1},
    {Info::PatchSource1, "PatchSource1", 3852, 4, InfoKind::Integer, -1},
    {Info::PatchTarget1, "PatchTarget1", 3856, 4, InfoKind::Integer, -1},
    {Info::PatchLength1, "PatchLength1", 3860, 4, InfoKind::Integer, -1},
    {Info::PatchSource2, "PatchSource2", 3864, 4, InfoKind::Integer, -1},
    {Info::PatchTarget2, "PatchTarget2", 3868, 4, InfoKind::Integer, -1},
    {Info::PatchLength2, "PatchLength2", 3872, 4, InfoKind::Integer, -1},
    {Info::WidenSpecialChar, "WidenSpecialChar", 4040, 4, InfoKind::Integer, -1},
};

constexpr const InfoField& FieldOf(Info id) { return InfoFields[int(id)]; }

// Each row sits at its id, inside the record, after the one before it.
constexpr bool InfoFieldsInOrder() {
  int32_t end = 0;
  for (int32_t i = 0; i < int32_t(sizeof InfoFields / sizeof InfoFields[0]); ++i) {
    const InfoField& f = InfoFields[i];
    if (int32_t(f.id) != i || f.at < end || f.width <= 0 || f.at + f.width > InstallInfoSize) return false;
    if (f.kind == InfoKind::Integer && f.width != 4) return false;
    end = f.at + f.width;
  }
  return true;
}
static_assert(InfoFieldsInOrder());

// The offsets by name, for code that reads or writes one field.
inline constexpr int32_t QuestionTextAt = FieldOf(Info::QuestionText).at;
inline constexpr int32_t FinishTextAt = FieldOf(Info::FinishText).at;
inline constexpr int32_t FailureTextAt = FieldOf(Info::FailureText).at;
inline constexpr int32_t ProgressTextAt = FieldOf(Info::ProgressText).at;
inline constexpr int32_t YesTextAt = FieldOf(Info::YesText).at;
inline constexpr int32_t NoTextAt = FieldOf(Info::NoText).at;
inline constexpr int32_t YesTextPresentAt = FieldOf(Info::YesTextPresent).at;
inline constexpr int32_t NoTextPresentAt = FieldOf(Info::NoTextPresent).at;
inline constexpr int32_t DocumentPathAt = FieldOf(Info::DocumentPath).at;
inline constexpr int32_t DocumentPathSize = FieldOf(Info::DocumentPath).width;
inline constexpr int32_t PostInstallActionAt = FieldOf(Info::PostInstallAction).at;
inline constexpr int32_t ShowProgressAt = FieldOf(Info::ShowProgress).at;
inline constexpr int32_t SaverNameAt = FieldOf(Info::SaverName).at;
inline constexpr int32_t SaverNameSize = FieldOf(Info::SaverName).width;
inline constexpr int32_t DoNotActivateAt = FieldOf(Info::DoNotActivate).at;
inline constexpr int32_t PatchEnabledAt = FieldOf(Info::PatchEnabled).at;
inline constexpr int32_t PatchSource1At = FieldOf(Info::PatchSource1).at;
inline constexpr int32_t PatchTarget1At = FieldOf(Info::PatchTarget1).at;
inline constexpr int32_t PatchLength1At = FieldOf(Info::PatchLength1).at;
inline constexpr int32_t PatchSource2At = FieldOf(Info::PatchSource2).at;
inline constexpr int32_t PatchTarget2At = FieldOf(Info::PatchTarget2).at;
inline constexpr int32_t PatchLength2At = FieldOf(Info::PatchLength2).at;
inline constexpr int32_t WidenSpecialCharAt = FieldOf(Info::WidenSpecialChar).at;
// The longest patch range the installer copies.
inline constexpr int32_t PatchLengthMax = 8192;

// Table capacities, terminating NUL included.
inline constexpr int32_t TextCapacity = 64;
inline constexpr int32_t LabelCapacity = 32;
inline constexpr int32_t CommandCapacity = 52;

struct InstallerTexts {
  char SaverFileName[TextCapacity];
  char QuestionText[TextCapacity];
  char FinishText[TextCapacity];
  char FailureText[TextCapacity];
  char ProgressText[TextCapacity];
  char YesText[LabelCapacity];
  char NoText[LabelCapacity];
  uint8_t ShowProgress;
  uint8_t PostInstallAction;
  char DisplayPropertiesCommand[CommandCapacity];
  int32_t ProgressTotal;
};

// Record fields.
int32_t InfoInt(const uint8_t* installInfo, int32_t at);
void SetInfoInt(uint8_t* installInfo, int32_t at, int32_t value);
// Writes text into a text field: cut to fit with its NUL, the rest zeroed.
void SetInfoText(uint8_t* installInfo, const InfoField& field, const char* text);

// The table as it stands before any settings are loaded.
void ResetInstallerTexts(InstallerTexts& texts);

// Reads "INFO" from the archive at path (null: the running program) into the
// 5640-byte installInfo record (a shorter record leaves the rest zero) and
// fills the table; leaves the table as it was when the record cannot be read.
// Texts longer than their slot are cut (63 characters, labels 31); SaverName
// is cut to 59 so that ".scr" always fits. The command is the installer's
// text block at offset 0, deciphered straight into the table.
void LoadInstallerSettings(Archive& archive, const char* path, uint8_t* installInfo, InstallerTexts& texts);
// The same from the archive's open source, which stays open; false, and the
// table as it was, when "INFO" cannot be read (also when no source is open).
bool ReadInstallerSettings(Archive& archive, uint8_t* installInfo, InstallerTexts& texts);
// Sum of EntryProgressSize over the entries the progress bar counts; 0 when
// the archive does not open.
int32_t ComputeProgressTotal(Archive& archive, const char* path);
// The same over the open source's directory.
int32_t SumProgressSizes(const Archive& archive);
// Original size of a compressed entry, else 0 (also for a missing entry or a
// negative size). The total is capped at the largest int32_t.
int32_t EntryProgressSize(const Archive& archive, const char* name);
