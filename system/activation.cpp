/*
 * Makes the installed file the active screensaver through system.ini, and writes its uninstall key
 * under HKEY_LOCAL_MACHINE. All text is built in the one static ActivationState, so WidenPath's
 * result lasts only until its next call. RegisterUninstall gets three of its values by cutting its
 * command buffer in place. Any step that fails or does not fit just returns.
 */
#include "system/activation.h"

#include "platform/bytes.h"
#include "platform/system_win32.h"
#include "system/paths.h"

namespace {
struct ActivationState {
  WCHAR WidePath[WidePathCapacity];
  char KeyName[128];
  char DisplayName[128];
  char UninstallCommand[UninstallCommandCapacity];
};
ActivationState s_activation;

constexpr uint8_t SpecialByte = 166;
constexpr WCHAR SpecialWide = 0x258C;
}  // namespace

void ActivateScreensaver(const char* fileName, int32_t widenSpecialChar) {
  const char* path = ShortWindowsPath(fileName);
  if (path[0] != 0) {
    if (RunningOnNt()) {
      const WCHAR* wide = WidenPath(path, widenSpecialChar);
      if (wide) WritePrivateProfileStringW(L"boot", L"SCRNSAVE.EXE", wide, L"system.ini");
    } else {
      WritePrivateProfileStringA("boot", "SCRNSAVE.EXE", path, "system.ini");
    }
  }
  // Runs even when the path was empty, so screen saving is switched on whatever was written.
  SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 1, nullptr, SPIF_UPDATEINIFILE);
}

const WCHAR* WidenPath(const char* text, int32_t widenSpecialChar) {
  WCHAR* wide = s_activation.WidePath;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  int32_t n = 0;
  for (; bytes[n]; ++n) {
    // Checked before each write, so index 255 always stays free for the NUL: a 255-character text
    // fits, and a 256th character gives null.
    if (n == WidePathCapacity - 1) return nullptr;
    // Read as unsigned bytes so that 166 can match; every other byte becomes the code unit of the
    // same value.
    wide[n] = (widenSpecialChar != 0 && bytes[n] == SpecialByte) ? SpecialWide : WCHAR(bytes[n]);
  }
  wide[n] = 0;
  return wide;
}

namespace {
// Stores text as the REG_SZ name, handed over without its NUL: the registry
// (as NT does) adds one when the byte behind the data is a NUL, so every text
// stored here ends at one.
void StoreText(HKEY key, const char* name, const char* text) {
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(TextLength(text)));
}
void StoreNumber(HKEY key, const char* name, uint32_t number) {
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}
}  // namespace

void RegisterUninstall(const char* saverFileName, uint32_t sizeKiB, const RegistryText* more, int32_t moreCount) {
  ActivationState& s = s_activation;
  if (!JoinTexts(s.KeyName, sizeof s.KeyName, UninstallKeyPrefix, saverFileName)) return;

  // Cuts the last four characters, whatever they are: "Stars.scr" (9) becomes "Stars", which holds
  // neither word, so it ends as "Stars screensaver". A name that would overflow keeps no suffix.
  int32_t length = CopyText(s.DisplayName, saverFileName, sizeof s.DisplayName);
  if (length > 4) s.DisplayName[length - 4] = 0;  // drop ".scr"
  if (FindTextNoCase(s.DisplayName, "screensaver") == 0 && FindTextNoCase(s.DisplayName, "screen saver") == 0) {
    AppendText(s.DisplayName, sizeof s.DisplayName, " screensaver");
  }

  // An entry whose command is cut would uninstall nothing: leave it out.
  const char* path = WindowsPath(saverFileName);
  if (path[0] == 0) return;
  char* command = s.UninstallCommand;
  const int32_t commandLength = JoinTexts(command, sizeof s.UninstallCommand, path, " -U");
  if (!commandLength) return;

  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, s.KeyName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return;
  StoreText(key, "DisplayName", s.DisplayName);
  StoreText(key, "UninstallString", command);
  // With "C:\WINDOWS\Stars.scr -U" (23 characters), cutting at 20 leaves the file. Cutting at 23 -
  // 4 - 9 = 10 leaves "C:\WINDOWS", the 4 being " -U" and the backslash.
  command[commandLength - 3] = 0;  // without " -U": the installed file
  StoreText(key, "DisplayIcon", command);
  command[commandLength - 4 - TextLength(saverFileName)] = 0;  // without "\<name>": the Windows directory
  StoreText(key, "InstallLocation", command);
  StoreNumber(key, "EstimatedSize", sizeKiB);
  StoreNumber(key, "NoModify", 1);
  StoreNumber(key, "NoRepair", 1);
  for (int32_t i = 0; i < moreCount; ++i)
    if (more[i].text[0]) StoreText(key, more[i].name, more[i].text);
  RegCloseKey(key);
}
