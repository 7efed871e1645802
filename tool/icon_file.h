// Windows icon files (.ico): a directory of images, each a bitmap (a DIB
// with its mask) or a PNG image, read from bytes the user hands the tool.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumaveil {

inline constexpr int32_t MaxIconImages = 64;
inline constexpr int32_t MaxIconSide = 256;

// One image with its directory entry, whose fields an icon group repeats.
struct IconImage {
  uint8_t width = 0, height = 0;  // 0 stands for 256
  uint8_t colorCount = 0, reserved = 0;
  uint16_t planes = 0, bitCount = 0;
  std::vector<uint8_t> data;  // the image itself
};

// The images of an icon file, in its order. Empty with the problem in
// *problem when the bytes are not a usable icon: a bad header, no image or
// more than MaxIconImages, an image of size 0, one that runs past the end of
// the file or starts inside its directory, one that is neither a bitmap nor
// a PNG image, larger than 256 x 256, shorter than its pixels need, or of
// another size than its directory entry says.
std::vector<IconImage> ReadIconFile(std::span<const uint8_t> bytes, std::string* problem);

// The side an icon directory's byte gives: 0 stands for 256.
inline int32_t IconSide(uint8_t side) { return side ? side : 256; }

}  // namespace lumaveil
