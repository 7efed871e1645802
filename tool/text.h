// Text rules of the tool: UTF-8 and UTF-16, why a name cannot be a file
// name, and how stored bytes are shown.
#pragma once
#include <string>
#include <string_view>

namespace lumaveil {

// The code point of valid UTF-8 at text[at], moving at past it (toml++
// hands over nothing else); an invalid lead byte comes back as U+FFFD.
char32_t NextCodePoint(std::string_view text, size_t& at);
// UTF-8 as UTF-16, for the version information's texts, and back (a lone
// surrogate as U+FFFD).
std::u16string Utf16(std::string_view utf8);
std::string Utf8(std::u16string_view utf16);

// Why name cannot name a file of its own in a directory, under the
// installer's own rules (installer/names.h), or "" when it can. The text
// follows "the name ...": "contains ':', which Windows does not allow ...".
std::string FileNameProblemText(std::string_view name);
// The same for the installed file's name: SaverName followed by ".scr".
std::string SaverFileNameProblemText(std::string_view saverFileName);

// A stored text for a terminal: printable ASCII as is, anything else as \xNN.
std::string Printable(std::string_view bytes);

// A UTF-16 text for a terminal: printable ASCII as is, any other unit as \uNNNN.
std::string Printable(std::u16string_view units);

// A stored text as UTF-8 for JSON: each byte stands for the code point of its
// value, so that the JSON writer's ASCII escaping gives \u00NN per byte.
std::string BytesAsCodePoints(std::string_view bytes);

}  // namespace lumaveil
