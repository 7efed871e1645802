/*
 * Converts between UTF-8 and UTF-16 one code point at a time, turns the installer's name rules
 * into readable reasons, and renders stored bytes for a terminal or for JSON. Utf16 takes code
 * points from NextCodePoint and splits those above U+FFFF into surrogate pairs. Utf8 joins pairs
 * back and encodes each code point in one to four bytes. The name checks pass a copy of the name
 * to a rule from installer/names.h, then map the problem it returns, with the position it reports,
 * to a phrase.
 */
#include "tool/text.h"

#include <fmt/format.h>

#include <cstdint>

#include "installer/names.h"

namespace lumaveil {

char32_t NextCodePoint(std::string_view text, size_t& at) {
  // A byte past the end of text reads as 0, so a sequence cut short at the end still yields a
  // value instead of reading out of range.
  auto byte = [&](size_t i) { return uint8_t(i < text.size() ? text[i] : 0); };
  uint8_t lead = byte(at);
  // The lead byte alone gives the count of continuation bytes. A continuation byte (0x80 to 0xBF)
  // in lead position gives -1 and comes back as U+FFFD, moving on by one byte.
  int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0) {
    ++at;
    return 0xFFFD;
  }
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three extra bytes.
  // For C3 A9, cp starts as 0x03 and becomes 0x03 << 6 | 0x29 = 0xE9.
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) cp = (cp << 6) | (byte(at + i) & 0x3F);
  at += size_t(extra) + 1;
  return cp;
}

std::u16string Utf16(std::string_view utf8) {
  std::u16string out;
  for (size_t at = 0; at < utf8.size();) {
    char32_t c = NextCodePoint(utf8, at);
    // Above the basic plane the value is split. U+1F600 leaves 0xF600: its top ten bits, 0x3D,
    // give D83D and its low ten bits, 0x200, give DE00.
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

std::string Utf8(std::u16string_view utf16) {
  std::string out;
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // A high surrogate joins the low one right after it; a surrogate without its partner becomes
    // U+FFFD, so no surrogate reaches the UTF-8 output.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(utf16[++i]) - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {
// The text for a problem that the installer's name rules found in name.
std::string NameProblemText(NameProblem problem, const std::string& name, int32_t at) {
  switch (problem) {
    case NameProblem::None:
      return {};
    case NameProblem::Empty:
      return "is empty";
    case NameProblem::Character: {
      // For a Character problem, at is the index of the refused byte in the name.
      char c = name[size_t(at)];
      if (c == '/' || c == '\\') return fmt::format("contains the path separator '{}'", c);
      if (uint8_t(c) < 0x20) return fmt::format("contains the control character U+{:04X}", unsigned(uint8_t(c)));
      return fmt::format("contains '{}', which Windows does not allow in file names", c);
    }
    case NameProblem::DoubleDot:
      return "contains \"..\", which the installer refuses in a file name";
    case NameProblem::TrailingDotOrSpace:
      return "ends in a dot or a space, which Windows drops";
    case NameProblem::Device: {
      // For a Device problem, at is the length of the reserved base name, which is shown in
      // capitals whatever the name's case.
      std::string base = name.substr(0, size_t(at));
      for (char& c : base)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
      return fmt::format("is the reserved device name {}", Printable(base));
    }
    case NameProblem::NotScreensaver:
      return "has no name before \".scr\"";
  }
  // Reached only for a problem value outside the cases above.
  return "is not a usable file name";
}

std::string ProblemText(std::string_view name, NameProblem (*rule)(const char*, int32_t*)) {
  // The rules read up to a NUL, so one inside the name is refused here.
  std::string text(name);
  if (text.find('\0') != std::string::npos) return "contains the control character U+0000";
  int32_t at = 0;
  NameProblem problem = rule(text.c_str(), &at);
  return NameProblemText(problem, text, at);
}
}  // namespace

std::string FileNameProblemText(std::string_view name) { return ProblemText(name, FileNameProblem); }

std::string SaverFileNameProblemText(std::string_view saverFileName) {
  return ProblemText(saverFileName, SaverFileNameProblem);
}

// Each byte outside 0x20 to 0x7E becomes four characters, including every byte of a multi-byte
// UTF-8 sequence, so é shows as \xC3\xA9.
std::string Printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F)
      out += c;
    else
      out += fmt::format("\\x{:02X}", uint8_t(c));
  }
  return out;
}

std::string Printable(std::u16string_view units) {
  std::string out;
  for (char16_t c : units) {
    if (c >= 0x20 && c < 0x7F)
      out += char(c);
    else
      out += fmt::format("\\u{:04X}", uint16_t(c));
  }
  return out;
}

std::string BytesAsCodePoints(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = uint8_t(c);
    if (b < 0x80) {
      out += char(b);
    } else {
      out += char(0xC0 | (b >> 6));
      out += char(0x80 | (b & 0x3F));
    }
  }
  return out;
}

}  // namespace lumaveil
