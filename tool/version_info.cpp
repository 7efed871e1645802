/*
 * Builds and parses a Windows version resource as a tree of blocks. Each block is a length, a
 * value length, a type, a UTF-16 key ending in zero, a value, then child blocks, with key end and
 * each child aligned to 4 bytes. VersionResource assembles the root with its fixed information,
 * one string table and the translation. Write then lays the tree out depth first, patching each
 * block's length once its children are in place. ReadVersionResource goes the other way: ReadBlock
 * checks every length against the enclosing block, and only the numbers and the first string table
 * are kept.
 */
#include "tool/version_info.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/bytes.h"

namespace lumaveil {

namespace {

// The fixed information opens with this signature and structure version; ReadVersionResource
// refuses a root whose value lacks the signature.
constexpr uint32_t FixedSignature = 0xFEEF04BD, FixedStructVersion = 0x00010000;
// Written as the flags mask, the operating system and the file type of the fixed information.
constexpr uint32_t FlagsMask = 0x3F, Windows32 = 0x4, Application = 0x1;
constexpr uint16_t FixedInfoSize = 52;
constexpr uint16_t BinaryValue = 0, TextValue = 1;
// Length, value length and type, two bytes each.
constexpr int32_t BlockHeaderSize = 6;

// One block of the resource: its key, its value and the blocks inside it.
struct Block {
  std::u16string key;
  uint16_t type = TextValue;
  uint16_t valueLength = 0;  // in bytes for binary values, in UTF-16 units for texts
  std::vector<uint8_t> value;
  std::vector<Block> children;
};

// Pads with zeros to the next multiple of 4: a size of 38 becomes 40.
void Align4(std::vector<uint8_t>& out) { out.resize((out.size() + 3) & ~size_t(3), 0); }

void Put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(uint8_t(value));
  out.push_back(uint8_t(value >> 8));
}

void Write(std::vector<uint8_t>& out, const Block& block) {
  const size_t start = out.size();
  Put16(out, 0);  // the length, once known
  Put16(out, block.valueLength);
  Put16(out, block.type);
  for (char16_t c : block.key) Put16(out, uint16_t(c));
  Put16(out, 0);
  Align4(out);
  out.insert(out.end(), block.value.begin(), block.value.end());
  for (const Block& child : block.children) {
    Align4(out);
    Write(out, child);
  }
  // The length runs from the block's start to the end of its last child. Padding before a
  // following sibling is added by the parent's loop and is not counted here.
  PutLe16(out.data() + start, uint16_t(out.size() - start));
}

Block TextBlock(const std::u16string& key, const std::u16string& text) {
  // A text's value length counts UTF-16 units including the closing zero, so "abc" gives 4 units,
  // or 8 bytes.
  Block b{key, TextValue, uint16_t(text.size() + 1), {}, {}};
  for (char16_t c : text) Put16(b.value, uint16_t(c));
  Put16(b.value, 0);
  return b;
}

std::vector<uint8_t> FixedInfo(const VersionInfo& info) {
  std::vector<uint8_t> fixed(FixedInfoSize, 0);
  auto put = [&](int32_t at, uint32_t value) { PutLe32(fixed.data() + at, value); };
  auto high = [](const std::array<uint16_t, 4>& v) { return uint32_t(v[0]) << 16 | v[1]; };
  auto low = [](const std::array<uint16_t, 4>& v) { return uint32_t(v[2]) << 16 | v[3]; };
  put(0, FixedSignature);
  put(4, FixedStructVersion);
  put(8, high(info.fileVersion));
  put(12, low(info.fileVersion));
  put(16, high(info.productVersion));
  put(20, low(info.productVersion));
  put(24, FlagsMask);
  put(32, Windows32);
  put(36, Application);
  return fixed;
}

// The block at data[at], within end; nullopt when it is not a sound one.
// Depth stops blocks nested deeper than a version resource has.
std::optional<Block> ReadBlock(std::span<const uint8_t> data, size_t at, size_t end, int depth, size_t* next) {
  // Depth 0 is the root and depth 3 a text inside a string table; anything deeper is refused,
  // which also bounds the recursion.
  if (depth > 3 || at + BlockHeaderSize > end) return std::nullopt;
  const uint16_t length = GetLe16(data.data() + at);
  if (length < BlockHeaderSize || at + length > end) return std::nullopt;
  // From here on, the key, value and children can reach only as far as this block's own length.
  end = at + length;
  Block block;
  block.valueLength = GetLe16(data.data() + at + 2);
  block.type = GetLe16(data.data() + at + 4);
  size_t p = at + BlockHeaderSize;
  for (;; p += 2) {
    if (p + 2 > end) return std::nullopt;
    const char16_t c = char16_t(GetLe16(data.data() + p));
    if (!c) break;
    block.key += c;
  }
  // The value starts at the next multiple of 4 after the key's zero unit, but never past the
  // block's end.
  p = std::min((p + 2 + 3) & ~size_t(3), end);
  // Text values count UTF-16 units, so their byte size is twice the value length.
  const size_t valueBytes = block.type == TextValue ? 2 * size_t(block.valueLength) : block.valueLength;
  if (p + valueBytes > end) return std::nullopt;
  block.value.assign(data.begin() + p, data.begin() + p + valueBytes);
  p += valueBytes;
  // Children continue while an aligned header still fits; trailing bytes shorter than a header are
  // skipped.
  while (((p + 3) & ~size_t(3)) + BlockHeaderSize <= end) {
    size_t after = 0;
    auto child = ReadBlock(data, (p + 3) & ~size_t(3), end, depth + 1, &after);
    if (!child) return std::nullopt;
    block.children.push_back(std::move(*child));
    p = after;
  }
  *next = end;
  return block;
}

std::u16string ValueText(const Block& block) {
  std::u16string text;
  // An odd trailing byte is dropped, and the text stops at the first zero unit.
  for (size_t i = 0; i + 1 < block.value.size(); i += 2) {
    const char16_t c = char16_t(GetLe16(block.value.data() + i));
    if (!c) break;
    text += c;
  }
  return text;
}

std::optional<uint32_t> HexNumber(const std::u16string& text) {
  // Exactly eight hex digits of either case: "12345678" gives 0x12345678, read as language 0x1234
  // and code page 0x5678.
  if (text.size() != 8) return std::nullopt;
  uint32_t value = 0;
  for (char16_t c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | uint32_t(digit);
  }
  return value;
}

}  // namespace

std::vector<uint8_t> VersionResource(const VersionInfo& info) {
  // The table key is the language and code page as eight upper-case hex digits, the form HexNumber
  // reads back; being ASCII, each byte widens to one UTF-16 unit.
  const std::string tableKey = fmt::format("{:04X}{:04X}", info.language, info.codePage);
  Block table{std::u16string(tableKey.begin(), tableKey.end()), TextValue, 0, {}, {}};
  for (auto& [name, text] : info.strings) table.children.push_back(TextBlock(name, text));
  // Four bytes: the language, then the code page, each little-endian.
  Block translation{u"Translation", BinaryValue, 4, {}, {}};
  Put16(translation.value, info.language);
  Put16(translation.value, info.codePage);

  Block root{u"VS_VERSION_INFO", BinaryValue, FixedInfoSize, FixedInfo(info), {}};
  // These containers carry no value; their length comes from their children alone.
  root.children.push_back({u"StringFileInfo", TextValue, 0, {}, {table}});
  root.children.push_back({u"VarFileInfo", TextValue, 0, {}, {translation}});
  std::vector<uint8_t> out;
  Write(out, root);
  return out;
}

std::optional<VersionInfo> ReadVersionResource(std::span<const uint8_t> data) {
  size_t next = 0;
  auto root = ReadBlock(data, 0, data.size(), 0, &next);
  if (!root || root->key != u"VS_VERSION_INFO" || root->value.size() != FixedInfoSize ||
      GetLe32(root->value.data()) != FixedSignature)
    return std::nullopt;
  VersionInfo info;
  const uint8_t* fixed = root->value.data();
  // Each version is read back as two 32-bit words, high half first, the reverse of FixedInfo.
  auto numbers = [&](int32_t at) {
    return std::array<uint16_t, 4>{uint16_t(GetLe32(fixed + at) >> 16), uint16_t(GetLe32(fixed + at)),
                                   uint16_t(GetLe32(fixed + at + 4) >> 16), uint16_t(GetLe32(fixed + at + 4))};
  };
  info.fileVersion = numbers(8);
  info.productVersion = numbers(16);
  // Only the first StringFileInfo with children counts, and in it only the first table. Without
  // one, language and code page stay 0 and the texts stay empty.
  for (const Block& child : root->children) {
    if (child.key != u"StringFileInfo" || child.children.empty()) continue;
    const Block& table = child.children.front();
    auto key = HexNumber(table.key);
    // A table whose key is not eight hex digits rejects the whole resource.
    if (!key) return std::nullopt;
    info.language = uint16_t(*key >> 16);
    info.codePage = uint16_t(*key);
    for (const Block& text : table.children) info.strings.emplace_back(text.key, ValueText(text));
    break;
  }
  return info;
}

std::string VersionText(const std::array<uint16_t, 4>& numbers) {
  return fmt::format("{}.{}.{}.{}", numbers[0], numbers[1], numbers[2], numbers[3]);
}

}  // namespace lumaveil
