// A program's version information (the resource Explorer shows under
// Properties > Details): the version numbers, one table of texts under a
// language and code page, and the translation that names them.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace lumaveil {

struct VersionInfo {
  std::array<uint16_t, 4> fileVersion{}, productVersion{};
  uint16_t language = 0, codePage = 0;
  std::vector<std::pair<std::u16string, std::u16string>> strings;  // name and text, in this order
};

// The resource's bytes (as a 32-bit program holds it: UTF-16 texts): an
// application for 32-bit Windows without a date, so the same information
// gives the same bytes.
std::vector<uint8_t> VersionResource(const VersionInfo& info);
// The numbers and the first table of texts of such a resource; nullopt when
// the bytes do not hold one.
std::optional<VersionInfo> ReadVersionResource(std::span<const uint8_t> data);

// "1.2.3.4".
std::string VersionText(const std::array<uint16_t, 4>& numbers);

}  // namespace lumaveil
