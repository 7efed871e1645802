#include "tool/codepage.h"

#include <fmt/format.h>

#include "tool/text.h"

namespace lumaveil {

namespace {

// Each code page with the language its version information is given in: the
// one language of the code page, or for a code page that serves several the
// one with the most speakers.
constexpr CodePage CodePages[] = {
    {874, false, 0x041E},   // Thai
    {932, true, 0x0411},    // Japanese
    {936, true, 0x0804},    // Chinese (simplified, PRC)
    {949, true, 0x0412},    // Korean
    {950, true, 0x0404},    // Chinese (traditional, Taiwan)
    {1250, false, 0x0415},  // Central European: Polish
    {1251, false, 0x0419},  // Cyrillic: Russian
    {1252, false, 0x0409},  // Western European: English (United States)
    {1253, false, 0x0408},  // Greek
    {1254, false, 0x041F},  // Turkish
    {1255, false, 0x040D},  // Hebrew
    {1256, false, 0x0401},  // Arabic (Saudi Arabia)
    {1257, false, 0x0427},  // Baltic: Lithuanian
    {1258, false, 0x042A},  // Vietnamese
};

Unstorable WhyUnstorable(char32_t c) {
  if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x80 && c <= 0x9F)) return Unstorable::Control;
  if (c >= 0xE000 && c <= 0xF8FF) return Unstorable::Missing;
  return Unstorable::None;
}

}  // namespace

const CodePage* FindCodePage(int number) {
  for (const CodePage& c : CodePages)
    if (c.number == number) return &c;
  return nullptr;
}

std::string CodePageNumbers() { return "874, 932, 936, 949, 950, 1250 to 1258"; }

std::optional<StoredText> ToCodePage(std::string_view utf8, const CodePage& codePage, char32_t* bad,
                                     Unstorable* why) {
  StoredText text;
  for (size_t at = 0; at < utf8.size();) {
    const char32_t c = NextCodePoint(utf8, at);
    Unstorable problem = WhyUnstorable(c);
    std::string bytes;
    if (problem == Unstorable::None) {
      bytes = c < 0x80 ? std::string(1, char(c)) : EncodeCharacter(c, codePage.number);
      // One character in its bytes, and exactly that character back from
      // them: no best-fit stand-ins, no characters decomposed into two.
      const size_t most = codePage.doubleByte ? 2 : 1;
      if (bytes.empty() || bytes.size() > most || DecodeCharacters(bytes, codePage.number) != std::u32string(1, c))
        problem = Unstorable::Missing;
    }
    if (problem != Unstorable::None) {
      if (bad) *bad = c;
      if (why) *why = problem;
      return std::nullopt;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
      text.bytes += bytes[i];
      text.characterOf.push_back(c);
      text.secondByte.push_back(i > 0);
    }
    ++text.characters;
  }
  return text;
}

}  // namespace lumaveil
