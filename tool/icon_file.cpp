/*
 * Reads a Windows icon file from bytes into IconImage values, checking the header, each directory
 * entry and each image before copying it. ReadIconFile walks the directory and hands each image's
 * bytes to ImageProblem. ImageProblem tells a PNG from a bitmap by its signature, gets the pixel
 * size from PngSize or BitmapSize, and then compares that size with the directory entry. The first
 * problem found ends the read: the result is an empty vector, and *problem holds the reason,
 * prefixed by which image it is.
 */
#include "tool/icon_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace lumaveil {

namespace {

// The header holds reserved, type and count, 2 bytes each, and each directory entry is 16 bytes,
// so a file of 3 images ends its directory at 6 + 3 * 16 = 54.
constexpr int32_t HeaderSize = 6, EntrySize = 16;
constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t BitmapInfoSize = 40;  // BITMAPINFOHEADER; later versions are longer
constexpr uint32_t CompressionNone = 0, CompressionBitfields = 3;

uint32_t GetBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct Size {
  int64_t width = 0, height = 0;
};

// A PNG image's size from its header chunk; "" or why it is not one.
std::string PngSize(std::span<const uint8_t> image, Size& size) {
  // The signature, then the IHDR chunk: length 13, its type, width, height.
  if (image.size() < 8 + 8 + 13) return "is a PNG image cut short before its header chunk";
  if (GetBe32(image.data() + 8) != 13 || std::memcmp(image.data() + 12, "IHDR", 4) != 0)
    return "is a PNG image without its header chunk";
  size = {GetBe32(image.data() + 16), GetBe32(image.data() + 20)};
  return {};
}

// A bitmap's size and what its pixels and mask need; "" or why it is not a usable one.
std::string BitmapSize(std::span<const uint8_t> image, Size& size) {
  const uint8_t* h = image.data();
  const uint32_t headerSize = GetLe32(h);
  if (headerSize < BitmapInfoSize || headerSize > image.size()) return "is neither a bitmap nor a PNG image";
  // These are read as signed 32-bit values, so a negative width stays negative and is refused
  // later, and so does a top-down, negative height.
  const int64_t width = int32_t(GetLe32(h + 4)), height = int32_t(GetLe32(h + 8));
  const uint16_t planes = GetLe16(h + 12), bits = GetLe16(h + 14);
  const uint32_t compression = GetLe32(h + 16), colorsUsed = GetLe32(h + 32);
  if (planes != 1) return fmt::format("is a bitmap of {} planes; icons have 1", planes);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return fmt::format("is a bitmap of {} bits per pixel", bits);
  // Bitfields is accepted only with 16 or 32 bits per pixel, and any other compression value is
  // refused, so 24 bits with bitfields is refused.
  if (compression != CompressionNone && !(compression == CompressionBitfields && (bits == 16 || bits == 32)))
    return "is a compressed bitmap, which icons cannot hold";
  // The height covers the colour rows and the mask rows.
  if (height <= 0 || height % 2 != 0) return fmt::format("is a bitmap of height {}; an icon's counts its mask too", height);
  size = {width, height / 2};
  // A side out of range returns no problem but leaves size set, so that ImageProblem reports it in
  // its own words; the byte count below is never computed for such a side.
  if (width < 1 || width > MaxIconSide || size.height > MaxIconSide) return {};  // the caller says why
  // Up to 8 bits the palette has 2^bits entries, or fewer when colorsUsed gives a smaller nonzero
  // count: 4 bits with colorsUsed 0 gives 16 entries, which is 64 bytes.
  int64_t palette = bits <= 8 ? (colorsUsed && colorsUsed < (1u << bits) ? colorsUsed : (1u << bits)) : 0;
  if (compression == CompressionBitfields && headerSize == BitmapInfoSize) palette = 3;
  // Rows are padded to whole 32-bit words: 32 pixels of 24 bits take (768 + 31) / 32 * 4 = 96
  // bytes, and a 1-bit mask row of 32 pixels takes 4.
  auto rowBytes = [](int64_t pixels, int64_t bitsPerPixel) { return (pixels * bitsPerPixel + 31) / 32 * 4; };
  // For example, a 32 x 32 bitmap of 24 bits with a 40-byte header needs 40 + 0 + (96 + 4) * 32 =
  // 3240 bytes.
  const int64_t needed = headerSize + palette * 4 + (rowBytes(width, bits) + rowBytes(width, 1)) * size.height;
  if (needed > int64_t(image.size()))
    return fmt::format("is a {} x {} bitmap of {} bits per pixel, which needs {} bytes; the file gives it {}", width,
                       size.height, bits, needed, image.size());
  return {};
}

// Why image (entry number of the file) is not usable, or "".
std::string ImageProblem(std::span<const uint8_t> image, const IconImage& entry) {
  Size size;
  // Anything of at least 4 bytes that lacks the 8-byte PNG signature is tried as a bitmap, whose
  // header size is its first 4 bytes.
  std::string problem = image.size() >= sizeof PngSignature && std::equal(PngSignature, PngSignature + 8, image.data())
                            ? PngSize(image, size)
                            : image.size() >= 4 ? BitmapSize(image, size) : "is neither a bitmap nor a PNG image";
  if (!problem.empty()) return problem;
  if (size.width < 1 || size.height < 1 || size.width > MaxIconSide || size.height > MaxIconSide)
    return fmt::format("is {} x {} pixels; icon images are 1 to {} pixels on each side", size.width, size.height,
                       MaxIconSide);
  // A directory byte of 0 stands for 256 through IconSide, so a 256 x 256 image matches an entry
  // of 0 x 0.
  if (size.width != IconSide(entry.width) || size.height != IconSide(entry.height))
    return fmt::format("is {} x {} pixels, but the icon's directory says {} x {}", size.width, size.height,
                       IconSide(entry.width), IconSide(entry.height));
  return {};
}

}  // namespace

std::vector<IconImage> ReadIconFile(std::span<const uint8_t> bytes, std::string* problem) {
  // Every failure goes through here: the reason goes into *problem, which must not be null, and
  // the result is an empty vector, so emptiness alone tells failure.
  auto fail = [&](std::string why) {
    *problem = std::move(why);
    return std::vector<IconImage>{};
  };
  const int64_t fileSize = int64_t(bytes.size());
  if (fileSize < HeaderSize) return fail(fmt::format("not an icon file: {} bytes, fewer than an icon's header", fileSize));
  const uint16_t reserved = GetLe16(bytes.data()), type = GetLe16(bytes.data() + 2), count = GetLe16(bytes.data() + 4);
  // Type 2 with reserved 0 is a cursor's header and gets its own message; any other mismatch is
  // reported as not an icon file.
  if (reserved != 0 || type != 1)
    return fail(type == 2 && reserved == 0 ? "a cursor file, not an icon"
                                           : "not an icon file: its header does not begin with 00 00 01 00");
  if (count == 0) return fail("the icon file holds no image");
  if (count > MaxIconImages) return fail(fmt::format("the icon file holds {} images; at most {}", count, MaxIconImages));
  const int64_t directoryEnd = HeaderSize + int64_t(count) * EntrySize;
  if (directoryEnd > fileSize)
    return fail(fmt::format("the directory of {} images runs past the end of the file ({} bytes)", count, fileSize));

  std::vector<IconImage> images;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* e = bytes.data() + HeaderSize + i * EntrySize;
    IconImage image;
    image.width = e[0];
    image.height = e[1];
    image.colorCount = e[2];
    image.reserved = e[3];
    image.planes = GetLe16(e + 4);
    image.bitCount = GetLe16(e + 6);
    // Both values are unsigned 32-bit fields widened to int64, so offset + size cannot wrap even
    // at 0xFFFFFFFF + 0xFFFFFFFF.
    const int64_t size = GetLe32(e + 8), offset = GetLe32(e + 12);
    const std::string which = fmt::format("image {} of {}", i + 1, count);
    if (size == 0) return fail(which + " has a size of 0");
    if (offset + size > fileSize)
      return fail(fmt::format("{} (bytes {} to {}) runs past the end of the file ({} bytes)", which, offset,
                              offset + size, fileSize));
    if (offset < directoryEnd) return fail(which + " starts inside the icon's directory");
    std::span<const uint8_t> data = bytes.subspan(size_t(offset), size_t(size));
    if (std::string why = ImageProblem(data, image); !why.empty()) return fail(which + " " + why);
    // The image's bytes are copied, so the returned images do not depend on the input span.
    image.data.assign(data.begin(), data.end());
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace lumaveil
