/*
 * Reads selected fields of a 32-bit PE image's headers out of the caller's copy of its first
 * bytes, and computes the image checksum. Each offset is checked against size before it is read.
 * ReadPeLayout must succeed before PeDirectory and PeSectionAt are used, since both index from the
 * offsets it stored. PeCertificateTable stands alone and reads only enough to reach the security
 * directory entry. The checksum is built piece by piece with PeChecksumAdd, then finished by
 * PeChecksumEnd.
 */
#include "archive/pe_image.h"

#include "platform/bytes.h"

namespace {
constexpr uint32_t PeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t Optional32Magic = 0x10B;
constexpr int32_t FileHeaderSize = 20;
}  // namespace

bool ReadPeLayout(const uint8_t* bytes, int32_t size, PeLayout& layout) {
  // 64 bytes cover the DOS header through the header offset stored at 0x3C.
  if (size < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  const uint32_t header = GetLe32(bytes + 0x3C);
  // The signature, the file header and the optional header's fixed part.
  if (int64_t(header) + 4 + FileHeaderSize + 96 > size || GetLe32(bytes + header) != PeSignature) return false;
  layout.header = int32_t(header);
  layout.optional = layout.header + 4 + FileHeaderSize;
  // SizeOfOptionalHeader sits 16 bytes into the file header, which starts after the 4-byte
  // signature.
  const int32_t optionalSize = GetLe16(bytes + layout.header + 20);
  // 96 bytes is the fixed part of a PE32 optional header, ahead of the data directories.
  if (GetLe16(bytes + layout.optional) != Optional32Magic || optionalSize < 96) return false;
  layout.sectionCount = GetLe16(bytes + layout.header + 6);
  layout.timeStamp = GetLe32(bytes + layout.header + 8);
  layout.fileAlignment = GetLe32(bytes + layout.optional + 36);
  layout.checksumAt = layout.optional + 64;
  layout.dllCharacteristics = GetLe16(bytes + layout.optional + 70);
  layout.directoriesAt = layout.optional + 96;
  const uint32_t declared = GetLe32(bytes + layout.optional + 92);
  // The declared directory count is capped by the room optionalSize leaves; optionalSize 224 gives
  // (224-96)/8 = 16, so a declared 20 reads as 16.
  const uint32_t room = uint32_t(optionalSize - 96) / 8;
  layout.directoryCount = int32_t(declared < room ? declared : room);
  layout.sectionTableAt = layout.optional + optionalSize;
  return int64_t(layout.sectionTableAt) + int64_t(layout.sectionCount) * PeSectionHeaderSize <= size;
}

bool PeDirectory(const uint8_t* bytes, const PeLayout& layout, int32_t index, uint32_t& address, uint32_t& size) {
  if (index < 0 || index >= layout.directoryCount) return false;
  const uint8_t* entry = bytes + layout.directoriesAt + 8 * index;
  address = GetLe32(entry);
  size = GetLe32(entry + 4);
  return true;
}

bool PeCertificateTable(const uint8_t* bytes, int32_t size, uint32_t& offset, uint32_t& length) {
  // The security entry is the fifth data directory of the optional header.
  constexpr int32_t EntryAt = 4 + FileHeaderSize + 96 + 8 * PeDirectorySecurity;
  if (size < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  const uint32_t header = GetLe32(bytes + 0x3C);
  // The declared directory count must exceed 4 so that the security slot exists;
  // SizeOfOptionalHeader is not consulted here.
  if (int64_t(header) + EntryAt + 8 > size || GetLe32(bytes + header) != PeSignature ||
      GetLe16(bytes + header + 4 + FileHeaderSize) != Optional32Magic ||
      GetLe32(bytes + header + 4 + FileHeaderSize + 92) <= uint32_t(PeDirectorySecurity))
    return false;
  offset = GetLe32(bytes + header + EntryAt);
  length = GetLe32(bytes + header + EntryAt + 4);
  return true;
}

PeSection PeSectionAt(const uint8_t* bytes, const PeLayout& layout, int32_t index) {
  // index must be below sectionCount, whose table ReadPeLayout proved lies within size.
  const uint8_t* h = bytes + layout.sectionTableAt + index * PeSectionHeaderSize;
  PeSection s;
  CopyBytes(s.name, h, 8);
  s.name[8] = 0;
  s.virtualSize = GetLe32(h + 8);
  s.virtualAddress = GetLe32(h + 12);
  s.rawSize = GetLe32(h + PeSectionRawSizeAt);
  s.rawOffset = GetLe32(h + PeSectionRawOffsetAt);
  s.characteristics = GetLe32(h + PeSectionCharacteristicsAt);
  return s;
}

uint32_t PeChecksumAdd(uint32_t sum, const uint8_t* data, int32_t count) {
  // 16-bit words added with the carry folded back in; an odd last byte is a
  // word of its own.
  int32_t i = 0;
  for (; i + 1 < count; i += 2) {
    sum += GetLe16(data + i);
    // The carry is folded back after every add, so sum never exceeds 17 bits; 0xFFFF + 0x0002
    // becomes 0x0001 + 0x0001 = 0x0002.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  if (i < count) {
    sum += data[i];
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum;
}

// A last fold, then the file length; 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF before fileSize is added.
uint32_t PeChecksumEnd(uint32_t sum, uint32_t fileSize) { return ((sum & 0xFFFF) + (sum >> 16) + fileSize); }
