// The few fields of a 32-bit Windows program's headers that tools rewrite
// after the link: the checksum, the section table and the data directories.
// Pure functions over the caller's copy of the headers; nothing is read or
// allocated here.
#pragma once
#include <cstdint>

inline constexpr int32_t PeSectionHeaderSize = 40;
// Section characteristics.
inline constexpr uint32_t PeSectionCode = 0x20, PeSectionData = 0x40, PeSectionZeroed = 0x80;
inline constexpr uint32_t PeSectionExecute = 0x20000000, PeSectionRead = 0x40000000, PeSectionWrite = 0x80000000;
// Data directory entries.
inline constexpr int32_t PeDirectoryImports = 1, PeDirectoryResources = 2, PeDirectorySecurity = 4;
// DllCharacteristics bits.
inline constexpr uint16_t PeNxCompatible = 0x0100, PeTerminalServerAware = 0x8000;

struct PeLayout {
  int32_t header;          // "PE\0\0"
  int32_t optional;        // the optional header
  int32_t checksumAt;      // CheckSum, in the optional header
  int32_t directoriesAt;   // the data directories, 8 bytes each
  int32_t directoryCount;
  int32_t sectionTableAt;
  int32_t sectionCount;
  uint32_t timeStamp;
  uint32_t fileAlignment;
  uint16_t dllCharacteristics;
};

// Reads the layout of a 32-bit PE image from its first size bytes; false
// when they are not one, or its headers reach past them.
bool ReadPeLayout(const uint8_t* bytes, int32_t size, PeLayout& layout);
// Data directory entry index (file offset or address, and size); false when
// the image has no such entry.
bool PeDirectory(const uint8_t* bytes, const PeLayout& layout, int32_t index, uint32_t& address, uint32_t& size);

// Field offsets within a section header.
inline constexpr int32_t PeSectionRawSizeAt = 16, PeSectionRawOffsetAt = 20, PeSectionCharacteristicsAt = 36;
// The certificate table a signature appends (the security directory: a
// file offset and a size), from a program's first size bytes; false when
// they hold no 32-bit image or it has none. Reads nothing past the headers
// it needs, so a reader can call it on any file's start.
bool PeCertificateTable(const uint8_t* bytes, int32_t size, uint32_t& offset, uint32_t& length);

struct PeSection {
  char name[9];
  uint32_t virtualSize, virtualAddress, rawSize, rawOffset, characteristics;
};
PeSection PeSectionAt(const uint8_t* bytes, const PeLayout& layout, int32_t index);

// The image checksum over a whole file, fed in pieces in file order: every
// piece but the last has an even length, and the checksum field itself
// reads as zero. PeChecksumEnd adds the file's length.
uint32_t PeChecksumAdd(uint32_t sum, const uint8_t* data, int32_t count);
uint32_t PeChecksumEnd(uint32_t sum, uint32_t fileSize);
