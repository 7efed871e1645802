#include "tool/pe_resources.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "archive/pe_image.h"
#include "platform/bytes.h"

namespace lumaveil {

namespace {

constexpr uint32_t HighBit = 0x80000000;
constexpr int32_t DirectoryHeaderSize = 16, DirectoryEntrySize = 8, DataEntrySize = 16;
constexpr int32_t DataAlignment = 8;
// Optional header fields the rewrite changes, by offset in that header.
constexpr int32_t SizeOfInitializedDataAt = 8, SectionAlignmentAt = 32, SizeOfImageAt = 56;
// File header: where the COFF symbols lie, when a program still has them.
constexpr int32_t SymbolTableAt = 8;
constexpr int32_t SectionVirtualSizeAt = 8;

uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }
bool PowerOfTwo(uint32_t value) { return value && !(value & (value - 1)); }

// The sections' addresses, as the reader maps them to file offsets.
struct ImageMap {
  std::span<const uint8_t> image;
  std::vector<PeSection> sections;

  // The file offset of size bytes at address, when they lie in one
  // section's bytes in the file, with how many bytes that section has from
  // there on in *available; -1 otherwise.
  int64_t Offset(uint32_t address, uint32_t size, int64_t* available = nullptr) const {
    for (const PeSection& s : sections) {
      if (address < s.virtualAddress) continue;
      const uint64_t into = uint64_t(address) - s.virtualAddress;
      if (into + size > s.rawSize || uint64_t(s.rawOffset) + s.rawSize > image.size()) continue;
      if (available) *available = int64_t(s.rawSize - into);
      return int64_t(s.rawOffset + into);
    }
    return -1;
  }
};

ImageMap MapOf(std::span<const uint8_t> image, const PeLayout& layout) {
  ImageMap map{image, {}};
  for (int32_t i = 0; i < layout.sectionCount; ++i) map.sections.push_back(PeSectionAt(image.data(), layout, i));
  return map;
}

// Walks the resource tree from its root at file offset root, within limit
// bytes; every directory and data entry is visited once.
struct TreeReader {
  const ImageMap& map;
  int64_t root, limit;
  std::vector<Resource>& out;
  std::set<uint32_t> visited;
  ResourceKey language;  // the key being read at the language level
  uint64_t dataBytes = 0;
  std::string problem;

  bool Fail(std::string why) {
    if (problem.empty()) problem = std::move(why);
    return false;
  }

  bool Visit(uint32_t offset, uint32_t size) {
    if (uint64_t(offset) + size > uint64_t(limit)) return Fail(fmt::format("an entry at {} lies outside it", offset));
    if (!visited.insert(offset).second) return Fail(fmt::format("the entry at {} is reached twice", offset));
    return true;
  }

  bool Key(uint32_t field, ResourceKey& key) {
    if (!(field & HighBit)) {
      key = {{}, uint16_t(field)};
      return field <= 0xFFFF || Fail("a number above 65535");
    }
    const uint32_t at = field & ~HighBit;
    if (uint64_t(at) + 2 > uint64_t(limit)) return Fail("a name lies outside it");
    const uint16_t length = GetLe16(map.image.data() + root + at);
    if (length == 0 || uint64_t(at) + 2 + 2 * uint64_t(length) > uint64_t(limit)) return Fail("a name lies outside it");
    key.id = 0;
    key.name.resize(length);
    for (uint16_t i = 0; i < length; ++i) key.name[i] = char16_t(GetLe16(map.image.data() + root + at + 2 + 2 * i));
    return true;
  }

  bool Data(uint32_t at, Resource resource) {
    if (!Visit(at, DataEntrySize)) return false;
    const uint8_t* entry = map.image.data() + root + at;
    const uint32_t address = GetLe32(entry), size = GetLe32(entry + 4);
    resource.codePage = GetLe32(entry + 8);
    const int64_t offset = map.Offset(address, size);
    if (offset < 0) return Fail("a resource's data lies outside the file");
    // Data entries of a tree share no bytes, so all of them fit the file.
    dataBytes += size;
    if (dataBytes > map.image.size()) return Fail("its resources overlap");
    resource.data.assign(map.image.begin() + offset, map.image.begin() + offset + size);
    out.push_back(std::move(resource));
    return true;
  }

  // level 0: types, 1: names, 2: languages.
  bool Directory(uint32_t at, int level, Resource resource) {
    if (!Visit(at, DirectoryHeaderSize)) return false;
    const uint8_t* header = map.image.data() + root + at;
    const uint32_t count = uint32_t(GetLe16(header + 12)) + GetLe16(header + 14);
    if (uint64_t(at) + DirectoryHeaderSize + uint64_t(count) * DirectoryEntrySize > uint64_t(limit))
      return Fail(fmt::format("the directory at {} lies outside it", at));
    // A key twice in one directory would leave one resource unreachable.
    std::set<ResourceKey> keys;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* entry = header + DirectoryHeaderSize + i * DirectoryEntrySize;
      const uint32_t name = GetLe32(entry), target = GetLe32(entry + 4);
      const bool isDirectory = target & HighBit;
      if (isDirectory != (level < 2)) return Fail("it is not three levels deep");
      ResourceKey& key = level == 0 ? resource.type : level == 1 ? resource.name : language;
      if (level == 2 && (name & HighBit)) return Fail("a language is given by a name");
      if (!Key(name, key)) return false;
      if (!keys.insert(key).second) return Fail(fmt::format("the directory at {} names one resource twice", at));
      if (level == 2) {
        resource.language = key.id;
        if (!Data(target, resource)) return false;
      } else if (!Directory(target & ~HighBit, level + 1, resource)) {
        return false;
      }
    }
    return true;
  }
};

// Offsets in the section being written, handed out in order.
struct SectionLayout {
  uint32_t size = 0;
  uint32_t Take(uint32_t bytes, uint32_t alignment = 1) {
    size = AlignUp(size, alignment);
    uint32_t at = size;
    size += bytes;
    return at;
  }
};

uint32_t DirectorySize(size_t entries) { return uint32_t(DirectoryHeaderSize + entries * DirectoryEntrySize); }

// A directory's header and its entries: each entry's name field (a number,
// or a name's offset) and target (a subdirectory's or a data entry's offset).
void PutDirectory(uint8_t* at, uint16_t named, const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
  PutLe16(at + 12, named);
  PutLe16(at + 14, uint16_t(entries.size() - named));
  for (size_t i = 0; i < entries.size(); ++i) {
    PutLe32(at + DirectoryHeaderSize + i * DirectoryEntrySize, entries[i].first);
    PutLe32(at + DirectoryHeaderSize + i * DirectoryEntrySize + 4, entries[i].second);
  }
}

}  // namespace

ResourcesFound ReadResources(std::span<const uint8_t> image, std::vector<Resource>& resources, std::string* problem) {
  resources.clear();
  PeLayout layout;
  if (image.size() > uint64_t(INT32_MAX) || !ReadPeLayout(image.data(), int32_t(image.size()), layout))
    return ResourcesFound::NotProgram;
  uint32_t address = 0, size = 0;
  if (!PeDirectory(image.data(), layout, PeDirectoryResources, address, size) || address == 0 || size == 0)
    return ResourcesFound::NoResources;
  const ImageMap map = MapOf(image, layout);
  // The tree may reach anywhere in its section: the directory entry's size
  // only counts what the linker put there.
  int64_t limit = 0;
  const int64_t root = map.Offset(address, DirectoryHeaderSize, &limit);
  TreeReader reader{map, root, limit, resources, {}, {}, 0, {}};
  if (root < 0 || !reader.Directory(0, 0, {})) {
    *problem = "its resource tree is damaged: " + (root < 0 ? std::string("it lies outside the file") : reader.problem);
    resources.clear();
    return ResourcesFound::Damaged;
  }
  return ResourcesFound::Read;
}

std::vector<uint8_t> ResourceSection(const std::vector<Resource>& resources, uint32_t sectionAddress) {
  // type -> name -> language -> the resource, each level in the directory's order.
  using Languages = std::map<uint16_t, const Resource*>;
  using Names = std::map<ResourceKey, Languages>;
  std::map<ResourceKey, Names> tree;
  for (const Resource& r : resources) tree[r.type][r.name][r.language] = &r;

  // Every directory first, breadth first; then the data entries, the names
  // and the data.
  SectionLayout layout;
  const uint32_t rootAt = layout.Take(DirectorySize(tree.size()));
  std::map<const Names*, uint32_t> typeAt;
  std::map<const Languages*, uint32_t> nameAt;
  std::vector<const Resource*> ordered;  // in the tree's order
  std::map<const Resource*, uint32_t> entryAt, dataAt;
  std::map<const std::u16string*, uint32_t> textAt;
  for (auto& [type, names] : tree) typeAt[&names] = layout.Take(DirectorySize(names.size()));
  for (auto& [type, names] : tree)
    for (auto& [name, languages] : names) nameAt[&languages] = layout.Take(DirectorySize(languages.size()));
  for (auto& [type, names] : tree)
    for (auto& [name, languages] : names)
      for (auto& [language, resource] : languages) {
        ordered.push_back(resource);
        entryAt[resource] = layout.Take(DataEntrySize);
      }
  auto takeText = [&](const ResourceKey& key) {
    if (!key.name.empty()) textAt[&key.name] = layout.Take(uint32_t(2 + 2 * key.name.size()));
  };
  for (auto& [type, names] : tree) {
    takeText(type);
    for (auto& [name, languages] : names) takeText(name);
  }
  for (const Resource* resource : ordered) dataAt[resource] = layout.Take(uint32_t(resource->data.size()), DataAlignment);

  std::vector<uint8_t> out(layout.size, 0);
  auto keyField = [&](const ResourceKey& key) { return key.name.empty() ? key.id : HighBit | textAt[&key.name]; };
  auto countNamed = [](auto& level) {
    return uint16_t(std::count_if(level.begin(), level.end(), [](auto& item) { return !item.first.name.empty(); }));
  };
  std::vector<std::pair<uint32_t, uint32_t>> rootEntries;
  for (auto& [type, names] : tree) {
    rootEntries.emplace_back(keyField(type), HighBit | typeAt[&names]);
    std::vector<std::pair<uint32_t, uint32_t>> nameEntries;
    for (auto& [name, languages] : names) {
      nameEntries.emplace_back(keyField(name), HighBit | nameAt[&languages]);
      std::vector<std::pair<uint32_t, uint32_t>> languageEntries;
      for (auto& [language, resource] : languages) languageEntries.emplace_back(language, entryAt[resource]);
      PutDirectory(out.data() + nameAt[&languages], 0, languageEntries);
    }
    PutDirectory(out.data() + typeAt[&names], countNamed(names), nameEntries);
  }
  PutDirectory(out.data() + rootAt, countNamed(tree), rootEntries);
  for (auto& [text, at] : textAt) {
    PutLe16(out.data() + at, uint16_t(text->size()));
    for (size_t i = 0; i < text->size(); ++i) PutLe16(out.data() + at + 2 + 2 * i, uint16_t((*text)[i]));
  }
  for (auto& [resource, at] : entryAt) {
    PutLe32(out.data() + at, sectionAddress + dataAt[resource]);
    PutLe32(out.data() + at + 4, uint32_t(resource->data.size()));
    PutLe32(out.data() + at + 8, resource->codePage);
    std::copy(resource->data.begin(), resource->data.end(), out.begin() + dataAt[resource]);
  }
  return out;
}

namespace {

// Why the resources of image (whose layout is given) cannot be replaced, or
// "", with the index of their section in *section.
std::string ReplaceProblemOf(std::span<const uint8_t> image, const PeLayout& layout, int32_t* section) {
  uint32_t address = 0, size = 0;
  if (!PeDirectory(image.data(), layout, PeDirectoryResources, address, size) || address == 0 || size == 0)
    return "it has no resources";
  uint32_t certificate = 0, certificateSize = 0;
  if (PeDirectory(image.data(), layout, PeDirectorySecurity, certificate, certificateSize) && certificateSize != 0)
    return "it is signed, and new resources would break its signature (give the unsigned program and sign the "
           "installer once it is built)";
  const uint32_t fileAlignment = layout.fileAlignment;
  const uint32_t sectionAlignment = GetLe32(image.data() + layout.optional + SectionAlignmentAt);
  if (!PowerOfTwo(fileAlignment) || !PowerOfTwo(sectionAlignment)) return "its headers give no usable alignment";
  *section = -1;
  for (int32_t i = 0; i < layout.sectionCount; ++i)
    if (PeSectionAt(image.data(), layout, i).virtualAddress == address) *section = i;
  if (*section < 0) return "its resources do not begin a section of their own";
  const PeSection rsrc = PeSectionAt(image.data(), layout, *section);
  if (rsrc.rawSize == 0 || uint64_t(rsrc.rawOffset) + rsrc.rawSize > image.size())
    return "its resource section is not in the file";
  for (int32_t i = 0; i < layout.sectionCount; ++i) {
    const PeSection s = PeSectionAt(image.data(), layout, i);
    if (i == *section) continue;
    if (s.virtualAddress >= rsrc.virtualAddress || (s.rawSize != 0 && s.rawOffset >= rsrc.rawOffset))
      return fmt::format("its resources are not its last section ({} follows them), so they cannot change size "
                         "without moving the sections after them",
                         s.name);
  }
  for (int32_t i = 0; i < layout.directoryCount; ++i) {
    uint32_t at = 0, length = 0;
    if (i == PeDirectoryResources || i == PeDirectorySecurity || !PeDirectory(image.data(), layout, i, at, length) ||
        length == 0)
      continue;
    if (at >= rsrc.virtualAddress) return fmt::format("its resource section also holds other data (directory {})", i);
  }
  return {};
}

}  // namespace

std::string ReplaceProblem(std::span<const uint8_t> image) {
  PeLayout layout;
  if (image.size() > uint64_t(INT32_MAX) || !ReadPeLayout(image.data(), int32_t(image.size()), layout))
    return "it is not a 32-bit Windows program";
  int32_t section = -1;
  return ReplaceProblemOf(image, layout, &section);
}

std::vector<uint8_t> ReplaceResources(std::span<const uint8_t> image, const std::vector<Resource>& resources,
                                      std::string* problem) {
  PeLayout layout;
  if (image.size() > uint64_t(INT32_MAX) || !ReadPeLayout(image.data(), int32_t(image.size()), layout)) {
    *problem = "it is not a 32-bit Windows program";
    return {};
  }
  int32_t index = -1;
  if (std::string why = ReplaceProblemOf(image, layout, &index); !why.empty()) {
    *problem = std::move(why);
    return {};
  }
  const PeSection rsrc = PeSectionAt(image.data(), layout, index);
  const std::vector<uint8_t> section = ResourceSection(resources, rsrc.virtualAddress);
  const uint32_t oldEnd = rsrc.rawOffset + rsrc.rawSize;
  const uint32_t rawSize = AlignUp(uint32_t(section.size()), layout.fileAlignment);
  if (uint64_t(rsrc.virtualAddress) + rawSize > INT32_MAX) {
    *problem = "its resources would be too large";
    return {};
  }

  std::vector<uint8_t> out(image.begin(), image.begin() + rsrc.rawOffset);
  out.insert(out.end(), section.begin(), section.end());
  out.resize(rsrc.rawOffset + rawSize, 0);
  out.insert(out.end(), image.begin() + oldEnd, image.end());

  uint8_t* header = out.data() + layout.sectionTableAt + index * PeSectionHeaderSize;
  PutLe32(header + SectionVirtualSizeAt, uint32_t(section.size()));
  PutLe32(header + PeSectionRawSizeAt, rawSize);
  uint8_t* optional = out.data() + layout.optional;
  const uint32_t sectionAlignment = GetLe32(optional + SectionAlignmentAt);
  PutLe32(optional + SizeOfImageAt, AlignUp(rsrc.virtualAddress + uint32_t(section.size()), sectionAlignment));
  if (rsrc.characteristics & PeSectionData)
    PutLe32(optional + SizeOfInitializedDataAt, GetLe32(optional + SizeOfInitializedDataAt) + rawSize - rsrc.rawSize);
  PutLe32(out.data() + layout.directoriesAt + 8 * PeDirectoryResources + 4, uint32_t(section.size()));
  // Symbols a program was not stripped of follow its sections: they move along.
  uint8_t* symbols = out.data() + layout.header + 4 + SymbolTableAt;
  if (GetLe32(symbols) >= oldEnd) PutLe32(symbols, GetLe32(symbols) + rawSize - rsrc.rawSize);
  return out;
}

}  // namespace lumaveil
