// The PE header fields the tools rewrite: the layout read from a program's
// first bytes, and the image checksum, fed whole or in pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archive/pe_image.h"
#include "platform/bytes.h"

namespace {

// A minimal 32-bit image: DOS header, "PE\0\0" at 0x80, the file header,
// a 224-byte optional header with 16 data directories, two sections.
std::vector<uint8_t> MinimalImage() {
  std::vector<uint8_t> image(1024, 0);
  uint8_t* b = image.data();
  b[0] = 'M';
  b[1] = 'Z';
  PutLe32(b + 0x3C, 0x80);
  std::memcpy(b + 0x80, "PE\0\0", 4);
  PutLe16(b + 0x84, 0x14C);       // i386
  PutLe16(b + 0x86, 2);           // sections
  PutLe32(b + 0x88, 0x12345678);  // time stamp
  PutLe16(b + 0x94, 224);         // optional header size
  uint8_t* o = b + 0x98;
  PutLe16(o, 0x10B);
  PutLe32(o + 36, 0x200);  // file alignment
  PutLe16(o + 70, 0x8100);
  PutLe32(o + 92, 16);
  PutLe32(o + 96 + 8 * 4, 0x300);  // security directory
  PutLe32(o + 96 + 8 * 4 + 4, 0x40);
  uint8_t* t = o + 224;
  std::memcpy(t, ".text", 5);
  PutLe32(t + 16, 0x200);
  PutLe32(t + 20, 0x200);
  PutLe32(t + 36, 0x60000020);
  std::memcpy(t + 40, ".rsrc", 5);
  PutLe32(t + 40 + 36, 0x40000040);
  return image;
}

// The checksum as the sum of all 16-bit words, the field taken as zero,
// folded once at the end: the same value as folding after every word.
uint32_t SlowChecksum(std::vector<uint8_t> file, size_t fieldAt) {
  for (size_t i = fieldAt; i < fieldAt + 4; ++i) file.at(i) = 0;
  uint32_t size = uint32_t(file.size());
  if (file.size() % 2) file.push_back(0);
  uint64_t total = 0;
  for (size_t i = 0; i < file.size(); i += 2) total += GetLe16(file.data() + i);
  while (total >> 16) total = (total & 0xFFFF) + (total >> 16);
  return uint32_t(total) + size;
}

}  // namespace

TEST(PeLayout, ReadsTheFieldsToolsRewrite) {
  std::vector<uint8_t> image = MinimalImage();
  PeLayout layout;
  ASSERT_TRUE(ReadPeLayout(image.data(), int32_t(image.size()), layout));
  EXPECT_EQ(layout.header, 0x80);
  EXPECT_EQ(layout.checksumAt, 0x98 + 64);
  EXPECT_EQ(layout.sectionCount, 2);
  EXPECT_EQ(layout.sectionTableAt, 0x98 + 224);
  EXPECT_EQ(layout.timeStamp, 0x12345678u);
  EXPECT_EQ(layout.fileAlignment, 0x200u);
  EXPECT_EQ(layout.dllCharacteristics, PeTerminalServerAware | PeNxCompatible);
  uint32_t at = 0, size = 0;
  ASSERT_TRUE(PeDirectory(image.data(), layout, PeDirectorySecurity, at, size));
  EXPECT_EQ(at, 0x300u);
  EXPECT_EQ(size, 0x40u);
  EXPECT_FALSE(PeDirectory(image.data(), layout, 16, at, size));
  PeSection text = PeSectionAt(image.data(), layout, 0);
  EXPECT_STREQ(text.name, ".text");
  EXPECT_EQ(text.rawOffset, 0x200u);
  EXPECT_EQ(text.characteristics, 0x60000020u);
}

TEST(PeLayout, RefusesWhatIsNoWhole32BitImage) {
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
  } cases[] = {
      {"no MZ", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
      {"no PE signature", [](std::vector<uint8_t>& b) { b[0x81] = 'X'; }},
      {"header offset past the end", [](std::vector<uint8_t>& b) { PutLe32(b.data() + 0x3C, 0xFFFFFFF0); }},
      {"64-bit image", [](std::vector<uint8_t>& b) { PutLe16(b.data() + 0x98, 0x20B); }},
      {"optional header too short", [](std::vector<uint8_t>& b) { PutLe16(b.data() + 0x94, 64); }},
      {"section table past the end", [](std::vector<uint8_t>& b) { PutLe16(b.data() + 0x86, 40); }},
      {"cut short", [](std::vector<uint8_t>& b) { b.resize(0x100); }},
      {"too short for a DOS header", [](std::vector<uint8_t>& b) { b.resize(40); }},
      // Fewer bytes than the headers need once the DOS header's offset is read:
      // nothing past them may be read.
      {"too short for the headers",
       [](std::vector<uint8_t>& b) {
         PutLe32(b.data() + 0x3C, 0x40);
         std::memcpy(b.data() + 0x40, "PE\0\0", 4);
         b = std::vector<uint8_t>(b.begin(), b.begin() + 100);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = MinimalImage();
    c.damage(image);
    PeLayout layout;
    EXPECT_FALSE(ReadPeLayout(image.data(), int32_t(image.size()), layout)) << c.what;
  }
}

// The security directory of the minimal image, and of its first bytes only:
// a file that ends before the entry is no signed image, and nothing past its
// end is read (the sanitizer build checks that: each copy is exactly as long
// as the bytes it holds).
TEST(PeCertificate, ReadsTheSecurityEntryWithinTheBytesGiven) {
  const std::vector<uint8_t> image = MinimalImage();
  const int32_t entryEnd = 0x98 + 96 + 8 * 4 + 8;
  for (int32_t size = 0; size <= int32_t(image.size()); ++size) {
    const std::vector<uint8_t> first(image.begin(), image.begin() + size);
    uint32_t at = 0, length = 0;
    const bool found = PeCertificateTable(first.data(), size, at, length);
    EXPECT_EQ(found, size >= entryEnd) << size;
    if (found) {
      EXPECT_EQ(at, 0x300u);
      EXPECT_EQ(length, 0x40u);
    }
  }
}

TEST(PeLayout, DirectoryCountIsBoundByTheOptionalHeader) {
  std::vector<uint8_t> image = MinimalImage();
  PutLe32(image.data() + 0x98 + 92, 1000);  // claims more entries than the header holds
  PeLayout layout;
  ASSERT_TRUE(ReadPeLayout(image.data(), int32_t(image.size()), layout));
  EXPECT_EQ(layout.directoryCount, 16);
}

TEST(PeChecksum, PiecesGiveTheWholeFilesSum) {
  for (size_t size : {size_t(1024), size_t(1025), size_t(70001)}) {
    std::vector<uint8_t> file = MinimalImage();
    file.resize(size);
    for (size_t i = 1024; i < size; ++i) file[i] = uint8_t(i * 131 + (i >> 7));
    std::memset(file.data() + 0x100, 0xFF, 200);  // words that carry
    const int32_t fieldAt = 0x98 + 64;
    PutLe32(file.data() + fieldAt, 0xDEADBEEF);
    const uint32_t expected = SlowChecksum(file, fieldAt);
    std::vector<uint8_t> zeroed = file;
    std::memset(zeroed.data() + fieldAt, 0, 4);
    uint32_t whole = PeChecksumEnd(PeChecksumAdd(0, zeroed.data(), int32_t(size)), uint32_t(size));
    EXPECT_EQ(whole, expected) << size;
    uint32_t sum = 0;
    size_t at = 0;
    for (size_t piece : {size_t(2), size_t(100), size_t(512)}) {
      sum = PeChecksumAdd(sum, zeroed.data() + at, int32_t(piece));
      at += piece;
    }
    sum = PeChecksumAdd(sum, zeroed.data() + at, int32_t(size - at));
    EXPECT_EQ(PeChecksumEnd(sum, uint32_t(size)), expected) << size;
  }
}
