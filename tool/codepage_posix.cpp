// The system's code page conversions on POSIX systems: iconv.
#include <iconv.h>

#include <cerrno>
#include <string>

#include "tool/codepage.h"

namespace lumaveil {

namespace {

// One conversion descriptor, opened for the call and closed after it.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != iconv_t(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // All of input converted, the converter's pending state included; empty
  // when any of it has no conversion.
  std::string Run(std::string_view input) {
    if (cd_ == iconv_t(-1)) return {};
    char out[64];
    char* inPointer = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* outPointer = out;
    size_t outLeft = sizeof out;
    if (iconv(cd_, &inPointer, &inLeft, &outPointer, &outLeft) == size_t(-1) || inLeft != 0) return {};
    if (iconv(cd_, nullptr, nullptr, &outPointer, &outLeft) == size_t(-1)) return {};
    return std::string(out, size_t(outPointer - out));
  }

 private:
  iconv_t cd_;
};

std::string IconvName(int codePage) { return "CP" + std::to_string(codePage); }

}  // namespace

std::string EncodeCharacter(char32_t codePoint, int codePage) {
  // glibc's CP950 writes these four box-drawing characters as their
  // duplicates in the symbol rows; Windows writes them as below. Either
  // reads back as the same character, but both tools write the same bytes.
  if (codePage == 950) {
    switch (codePoint) {
      case 0x2550: return "\xF9\xF9";
      case 0x255E: return "\xF9\xE9";
      case 0x2561: return "\xF9\xEB";
      case 0x256A: return "\xF9\xEA";
    }
  }
  const char32_t units[1] = {codePoint};
  Converter converter(IconvName(codePage).c_str(), "UTF-32LE");
  return converter.Run(std::string_view(reinterpret_cast<const char*>(units), sizeof units));
}

std::u32string DecodeCharacters(std::string_view bytes, int codePage) {
  Converter converter("UTF-32LE", IconvName(codePage).c_str());
  std::string out = converter.Run(bytes);
  std::u32string characters(out.size() / 4, U'\0');
  for (size_t i = 0; i < characters.size(); ++i)
    characters[i] = char32_t(uint8_t(out[4 * i])) | char32_t(uint8_t(out[4 * i + 1])) << 8 |
                    char32_t(uint8_t(out[4 * i + 2])) << 16 | char32_t(uint8_t(out[4 * i + 3])) << 24;
  return characters;
}

}  // namespace lumaveil
