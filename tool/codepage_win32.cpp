// The system's code page conversions on Windows.
#include <windows.h>

#include <string>

#include "tool/codepage.h"

namespace lumaveil {

// The code point is passed as UTF-16, with a surrogate pair above 0xFFFF; for example, 0x1F600
// leaves 0xF600 after the subtraction and so gives the units 0xD83D and 0xDE00.
std::string EncodeCharacter(char32_t codePoint, int codePage) {
  wchar_t units[2];
  int count = 1;
  if (codePoint >= 0x10000) {
    units[0] = wchar_t(0xD800 + ((codePoint - 0x10000) >> 10));
    units[1] = wchar_t(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    count = 2;
  } else {
    units[0] = wchar_t(codePoint);
  }
  char bytes[8];
  BOOL usedDefault = FALSE;
  // Without best-fit stand-ins: a character the code page lacks fails.
  int length = WideCharToMultiByte(UINT(codePage), WC_NO_BEST_FIT_CHARS, units, count, bytes, sizeof bytes, nullptr,
                                   &usedDefault);
  // A failed conversion and a default character both give an empty result, which ToCodePage counts
  // as a character the code page lacks.
  if (length <= 0 || usedDefault) return {};
  return std::string(bytes, size_t(length));
}

std::u32string DecodeCharacters(std::string_view bytes, int codePage) {
  wchar_t units[16];
  int length = MultiByteToWideChar(UINT(codePage), MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), units, 16);
  std::u32string characters;
  for (int i = 0; i < length; ++i) {
    char32_t c = char32_t(units[i]);
    // A high surrogate followed by another unit becomes one code point. With MB_ERR_INVALID_CHARS,
    // bytes that do not decode give a length of 0 and so an empty result.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(units[++i]) - 0xDC00);
    characters += c;
  }
  return characters;
}

}  // namespace lumaveil
