// The rules for the names of the files the installer creates.
#include "installer/names.h"

#include "installer/settings.h"
#include "platform/bytes.h"

namespace {

// Characters Windows does not allow in file names (control characters
// besides): the separators, ':' for drives and streams, and the wildcards
// and redirections.
constexpr char ForbiddenCharacters[] = "\\/:<>\"|?*";

// Device names, three letters each: Windows opens the device, whatever
// extension follows, for the first four as they are and for the last two
// with one digit behind them. The NT family takes COM1-9 and LPT1-9 and the
// superscripts 1, 2 and 3 (bytes 0xB9, 0xB2, 0xB3 in the installer's code
// page) as devices; Microsoft's naming rules reserve COM0 and LPT0 as well,
// so they are refused too.
constexpr char DeviceNames[] = "conprnauxnulcomlpt";
constexpr int32_t PlainDevices = 4, AllDevices = 6;

bool IsDeviceDigit(char c) {
  return (c >= '0' && c <= '9') || c == char(0xB9) || c == char(0xB2) || c == char(0xB3);
}

// The length of name's base name when it names a device, else 0. The base
// name ends at the first dot; blanks at its end do not count.
int32_t DeviceBaseLength(const char* name) {
  int32_t n = 0;
  while (name[n] && name[n] != '.') ++n;
  while (n && name[n - 1] == ' ') --n;
  for (int32_t i = 0; i < AllDevices; ++i) {
    // Stops at the name's end, which no device name's letter matches.
    int32_t k = 0;
    while (k < 3 && AsciiLower(name[k]) == DeviceNames[3 * i + k]) ++k;
    if (k == 3 && (i < PlainDevices ? n == 3 : n == 4 && IsDeviceDigit(name[3]))) return n;
  }
  return 0;
}

bool IsForbiddenCharacter(char c) {
  if (uint8_t(c) < 0x20) return true;
  for (const char* f = ForbiddenCharacters; *f; ++f)
    if (*f == c) return true;
  return false;
}

}  // namespace

NameProblem FileNameProblem(const char* name, int32_t* at) {
  int32_t where = 0;
  NameProblem problem = NameProblem::None;
  if (!name[0]) {
    problem = NameProblem::Empty;
  } else {
    for (; name[where]; ++where) {
      if (IsForbiddenCharacter(name[where])) {
        problem = NameProblem::Character;
        break;
      }
      if (name[where] == '.' && name[where + 1] == '.') {
        problem = NameProblem::DoubleDot;
        break;
      }
    }
    if (problem == NameProblem::None) {
      char last = name[where - 1];
      if (last == '.' || last == ' ') {
        problem = NameProblem::TrailingDotOrSpace;
        --where;
      } else if ((where = DeviceBaseLength(name)) != 0) {
        problem = NameProblem::Device;
      }
    }
  }
  if (at) *at = where;
  return problem;
}

bool IsPlainFileName(const char* name) { return FileNameProblem(name) == NameProblem::None; }

NameProblem SaverFileNameProblem(const char* saverFileName, int32_t* at) {
  int32_t length = TextLength(saverFileName);
  if (length <= 4 || !EqualNoCase(saverFileName + length - 4, ".scr")) {
    if (at) *at = 0;
    return NameProblem::NotScreensaver;
  }
  return FileNameProblem(saverFileName, at);
}

const char* DocumentNamePart(const uint8_t* documentPathField) {
  const char* path = reinterpret_cast<const char*>(documentPathField);
  const char* name = path;
  int32_t length = 0;
  for (; length < DocumentPathSize && path[length]; ++length)
    if (path[length] == '\\') name = path + length + 1;
  return length == DocumentPathSize ? nullptr : name;
}

const char* DocumentFileName(const uint8_t* documentPathField) {
  const char* name = DocumentNamePart(documentPathField);
  return name && IsPlainFileName(name) ? name : nullptr;
}
