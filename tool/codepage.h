// The Windows ANSI code pages the installer's texts are stored in, and the
// conversion of a manifest's UTF-8 texts into one of them. The conversion
// itself is the system's (codepage_posix.cpp: iconv; codepage_win32.cpp:
// WideCharToMultiByte), one character at a time, so that both tools refuse
// the same characters and know where every stored character begins.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumaveil {

struct CodePage {
  int number;
  bool doubleByte;    // a character takes one or two bytes
  uint16_t language;  // the version information's language for texts in it
};

inline constexpr int DefaultCodePage = 1252;

// The code page numbered number, or null when the installer's texts cannot be in it.
const CodePage* FindCodePage(int number);
// The numbers FindCodePage knows, for messages: "874, 932, ..., 1250 to 1258".
std::string CodePageNumbers();

// A text as the installer stores it: its bytes and, for each byte, the
// character it belongs to.
struct StoredText {
  std::string bytes;
  std::vector<char32_t> characterOf;  // per byte
  std::vector<bool> secondByte;       // per byte: the second of a double-byte character
  int32_t characters = 0;
};

// Why a code point cannot be in a stored text.
enum class Unstorable { None, Control, Missing };

// The UTF-8 text in codePage; nullopt with the first code point that cannot
// be stored in *bad and why in *why. Control characters other than tab, CR
// and LF are refused, and so is any character that the code page lacks or
// only approximates (its bytes must give it back exactly) and the private
// use area, whose meaning no code page fixes.
std::optional<StoredText> ToCodePage(std::string_view utf8, const CodePage& codePage, char32_t* bad,
                                     Unstorable* why);

// The system's bytes for one character in codePage, and the characters the
// system reads from bytes in it; both empty when it has none. Per target.
std::string EncodeCharacter(char32_t codePoint, int codePage);
std::u32string DecodeCharacters(std::string_view bytes, int codePage);

}  // namespace lumaveil
