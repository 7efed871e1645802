// A program's headers in its bytes, for tests that change them.
#pragma once
#include <cstring>

#include "platform/bytes.h"
#include "support.h"

namespace tooltest {

// The section header named name, or null.
inline uint8_t* SectionHeader(Bytes& file, const char* name) {
  const uint32_t pe = GetLe32(file.data() + 0x3C);
  const uint32_t count = GetLe16(file.data() + pe + 6);
  const uint32_t table = pe + 24 + GetLe16(file.data() + pe + 20);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* header = file.data() + table + 40 * i;
    if (std::strncmp(reinterpret_cast<const char*>(header), name, 8) == 0) return header;
  }
  return nullptr;
}

// Data directory entry index: its address, then its size.
inline uint8_t* DirectoryEntry(Bytes& file, int index) {
  const uint32_t pe = GetLe32(file.data() + 0x3C);
  return file.data() + pe + 24 + 96 + 8 * index;
}

}  // namespace tooltest
