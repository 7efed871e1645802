#include "archive/cipher.h"

#include "platform/bytes.h"

namespace {

constexpr char DisplayPropertiesText[] = "Rundll32 Shell32.dll,Control_RunDLL Desk.cpl @0,1";
constexpr int32_t DisplayPropertiesLength = sizeof DisplayPropertiesText - 1;

struct TextBlockArea {
  uint8_t bytes[4 + DisplayPropertiesLength];
};

// Tag "AG", signed 16-bit length, then the text enciphered under "Molt".
constexpr TextBlockArea EncipherTextBlocks() {
  TextBlockArea area{};
  area.bytes[0] = 'A';
  area.bytes[1] = 'G';
  area.bytes[2] = uint8_t(DisplayPropertiesLength & 0xFF);
  area.bytes[3] = uint8_t(DisplayPropertiesLength >> 8);
  for (int32_t i = 0; i < DisplayPropertiesLength; ++i) area.bytes[4 + i] = uint8_t(DisplayPropertiesText[i]);
  Pc1Cipher cipher{};
  Pc1SetKey(cipher, TextBlockKey);
  Pc1Crypt(cipher, area.bytes + 4, DisplayPropertiesLength, 1);
  return area;
}

constexpr TextBlockArea TextBlocks = EncipherTextBlocks();

}  // namespace

const uint8_t InstallerTextBlocks[] = {
#define B(i) TextBlocks.bytes[i]
    B(0),  B(1),  B(2),  B(3),  B(4),  B(5),  B(6),  B(7),  B(8),  B(9),  B(10), B(11), B(12),
    B(13), B(14), B(15), B(16), B(17), B(18), B(19), B(20), B(21), B(22), B(23), B(24), B(25),
    B(26), B(27), B(28), B(29), B(30), B(31), B(32), B(33), B(34), B(35), B(36), B(37), B(38),
    B(39), B(40), B(41), B(42), B(43), B(44), B(45), B(46), B(47), B(48), B(49), B(50), B(51),
    B(52),
#undef B
};
const int32_t InstallerTextBlocksSize = sizeof InstallerTextBlocks;
static_assert(sizeof InstallerTextBlocks == sizeof TextBlocks.bytes);

const char* DecipherTextBlock(Pc1Cipher& cipher, TextPool& pool, int32_t offset) {
  return DecipherTextBlockIn(cipher, pool, InstallerTextBlocks, InstallerTextBlocksSize, offset);
}

namespace {

// The length of the block at offset within area (size bytes), or -1 for a
// bad tag, a negative length or a block that runs past the area.
int32_t TextBlockLength(const uint8_t* area, int32_t size, int32_t offset) {
  if (offset < 0 || offset > size - 4) return -1;
  const uint8_t* block = area + offset;
  if (block[0] != 'A' || block[1] != 'G') return -1;
  int32_t length = int16_t(uint16_t(block[2] | (block[3] << 8)));
  return length > size - 4 - offset ? -1 : length;
}

// Deciphers the first count text bytes of the block at offset into text and
// terminates them; the bytes before a place decide its plain byte, so the
// first bytes of a text come out the same whether or not the rest follows.
void DecipherText(Pc1Cipher& cipher, char* text, const uint8_t* area, int32_t offset, int32_t count) {
  CopyBytes(text, area + offset + 4, count);
  Pc1SetKey(cipher, TextBlockKey);
  Pc1Crypt(cipher, reinterpret_cast<uint8_t*>(text), count, 0);
  text[count] = 0;
}

}  // namespace

const char* DecipherTextBlockIn(Pc1Cipher& cipher, TextPool& pool, const uint8_t* area, int32_t size,
                                int32_t offset) {
  if (pool.fill < 0 || pool.fill > int32_t(sizeof pool.text) - 2) pool.fill = 0;  // never point outside the pool
  char* empty = pool.text + pool.fill;
  *empty = 0;
  const int32_t length = TextBlockLength(area, size, offset);
  // Blocks that could never fit the pool are refused too.
  if (length < 0 || length > int32_t(sizeof pool.text) - 3) return empty;
  if (uint32_t(pool.fill) + uint32_t(length) >= sizeof pool.text - 2) pool.fill = 0;
  char* text = pool.text + pool.fill;
  pool.fill += length + 1;
  DecipherText(cipher, text, area, offset, length);
  return text;
}

void DecipherInstallerText(Pc1Cipher& cipher, char* text, int32_t capacity, int32_t offset) {
  int32_t length = TextBlockLength(InstallerTextBlocks, InstallerTextBlocksSize, offset);
  if (length < 0) length = 0;
  DecipherText(cipher, text, InstallerTextBlocks, offset, length < capacity ? length : capacity - 1);
}
