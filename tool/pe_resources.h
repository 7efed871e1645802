// The resources of a 32-bit Windows program: read from its image, and
// written anew into the copy the tool makes of it. The resource section is
// rebuilt as a whole, so it must be the program's last section: it may then
// grow or shrink without moving anything else.
#pragma once
#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumaveil {

inline constexpr uint16_t ResourceIconImage = 3, ResourceIconGroup = 14, ResourceVersion = 16;

// A resource's type or name: a number, or a text of its own.
struct ResourceKey {
  std::u16string name;  // when not empty, the key is this text and id is 0
  uint16_t id = 0;

  // The directory's order: texts first, by their code units, then numbers.
  std::strong_ordering operator<=>(const ResourceKey& other) const {
    if (name.empty() != other.name.empty()) return name.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (!name.empty()) return name <=> other.name;
    return id <=> other.id;
  }
  bool operator==(const ResourceKey& other) const = default;
};

struct Resource {
  ResourceKey type, name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

enum class ResourcesFound { Read, NotProgram, NoResources, Damaged };

// The program's resources in directory order. NotProgram when image is not a
// 32-bit Windows program; Damaged with why in *problem when its resource
// tree points outside the file, loops back on itself or is not three levels
// deep (type, name, language).
ResourcesFound ReadResources(std::span<const uint8_t> image, std::vector<Resource>& resources, std::string* problem);

// The resource section's bytes for resources (in any order), placed at the
// image address sectionAddress: directories, data entries, names, then the
// data, each datum aligned to 8 bytes. The same resources give the same bytes.
std::vector<uint8_t> ResourceSection(const std::vector<Resource>& resources, uint32_t sectionAddress);

// Why ReplaceResources cannot replace the resources of image, or "" when it
// can: no resources, resources that do not begin a section of their own, a
// section that is not the last or that holds other data too, a signature
// that the change would break, or no 32-bit Windows program at all.
std::string ReplaceProblem(std::span<const uint8_t> image);

// The image with its resource section holding resources instead: the
// section's sizes, the image size, the size of initialised data and the
// resource directory entry follow; whatever follows the section in the file
// follows it still. Empty, with why in *problem, for a program whose resources
// cannot be replaced this way (see ReplaceProblem). The checksum is left to
// the caller.
std::vector<uint8_t> ReplaceResources(std::span<const uint8_t> image, const std::vector<Resource>& resources,
                                      std::string* problem);

}  // namespace lumaveil
