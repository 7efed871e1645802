// Finishes the linked installer program: checks that every section has one
// kind of access (nothing both writable and executable; resources last and
// not executable, and made read-only, as the linker marks every data
// section writable) and that the image is marked as the installer needs,
// then writes the image checksum. Run by the build:
//   seal_installer installer_image.exe installer.exe
// On any problem it names it, writes nothing and exits with 1.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/pe_image.h"
#include "platform/bytes.h"

namespace {

bool ReadFile(const char* path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temporary = path + ".part";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  std::remove(temporary.c_str());
  return false;
}

// What the image must be; the first problem found, or empty.
std::string Problem(const std::vector<uint8_t>& image, const PeLayout& layout) {
  if (!(layout.dllCharacteristics & PeTerminalServerAware)) return "not marked terminal-server aware";
  if (layout.timeStamp != 0) return "the link wrote a time stamp (the same sources must give the same bytes)";
  for (int32_t i = 0; i < layout.sectionCount; ++i) {
    PeSection s = PeSectionAt(image.data(), layout, i);
    uint32_t c = s.characteristics;
    if ((c & PeSectionWrite) && (c & PeSectionExecute)) return std::string("section ") + s.name + " is writable and executable";
    if (std::strcmp(s.name, ".rsrc") == 0 && ((c & PeSectionExecute) || i != layout.sectionCount - 1))
      return "the resources are not the last section, or executable";
    if (uint64_t(s.rawOffset) + s.rawSize > image.size()) return std::string("section ") + s.name + " reaches past the file";
  }
  uint32_t at, size;
  if (!PeDirectory(image.data(), layout, PeDirectoryResources, at, size) || size == 0) return "no resources";
  return {};
}

uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The linker marks resources writable like any data, though nothing writes
// them, and leaves the last section's size in the file unaligned.
void FixSectionHeaders(std::vector<uint8_t>& image, const PeLayout& layout) {
  for (int32_t i = 0; i < layout.sectionCount; ++i) {
    PeSection s = PeSectionAt(image.data(), layout, i);
    uint8_t* header = image.data() + layout.sectionTableAt + i * PeSectionHeaderSize;
    if (std::strcmp(s.name, ".rsrc") == 0) PutLe32(header + PeSectionCharacteristicsAt, PeSectionData | PeSectionRead);
    if (s.rawSize) PutLe32(header + PeSectionRawSizeAt, AlignUp(s.rawSize, layout.fileAlignment));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: seal_installer IMAGE OUTPUT\n");
    return 2;
  }
  std::vector<uint8_t> image;
  PeLayout layout;
  std::string problem;
  if (!ReadFile(argv[1], image))
    problem = "cannot be read";
  else if (image.size() > 0x7FFFFFFF || !ReadPeLayout(image.data(), int32_t(image.size()), layout))
    problem = "is not a 32-bit Windows program";
  else if (layout.fileAlignment == 0 || (layout.fileAlignment & (layout.fileAlignment - 1)))
    problem = "has no usable file alignment";
  else
    problem = Problem(image, layout);
  if (!problem.empty()) {
    std::fprintf(stderr, "seal_installer: %s: %s\n", argv[1], problem.c_str());
    return 1;
  }
  FixSectionHeaders(image, layout);
  PutLe32(image.data() + layout.checksumAt, 0);
  uint32_t sum = PeChecksumAdd(0, image.data(), int32_t(image.size()));
  PutLe32(image.data() + layout.checksumAt, PeChecksumEnd(sum, uint32_t(image.size())));
  if (!WriteFile(argv[2], image)) {
    std::fprintf(stderr, "seal_installer: %s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
