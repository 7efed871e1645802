// Icon files for the tests, written byte by byte: bitmaps with their masks,
// the head of a PNG image, and the directory in front of them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "support.h"

namespace tooltest {

inline void PutLe(Bytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// A bitmap as icon files hold it: the header (its height counts the mask),
// a palette for 8 bits or fewer, the pixels filled with fill, the mask.
inline Bytes Bitmap(int side, int bits, uint8_t fill = 0x5A, uint32_t compression = 0) {
  Bytes out;
  for (uint32_t v : {40u, uint32_t(side), uint32_t(2 * side)}) PutLe(out, v, 4);
  PutLe(out, 1, 2);
  PutLe(out, uint32_t(bits), 2);
  PutLe(out, compression, 4);
  for (int i = 0; i < 5; ++i) PutLe(out, 0, 4);
  if (bits <= 8)
    for (int i = 0; i < (1 << bits); ++i) PutLe(out, uint32_t(i * 0x010203), 4);
  auto stride = [](int pixels, int perPixel) { return (pixels * perPixel + 31) / 32 * 4; };
  out.insert(out.end(), size_t(stride(side, bits) * side), fill);
  out.insert(out.end(), size_t(stride(side, 1) * side), 0);
  return out;
}

// A complete PNG image of width x height pixels in red, green, blue and
// alpha, every pixel the same; its data deflated as stored blocks.
inline Bytes Png(uint32_t width, uint32_t height) {
  auto putBe = [](Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
  };
  auto crc = [](const uint8_t* data, size_t size) {
    uint32_t c = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
      c ^= data[i];
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    }
    return ~c;
  };
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* kind, const Bytes& data) {
    putBe(out, uint32_t(data.size()));
    Bytes body(kind, kind + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    putBe(out, crc(body.data(), body.size()));
  };
  Bytes header;
  putBe(header, width);
  putBe(header, height);
  for (uint8_t b : {8, 6, 0, 0, 0}) header.push_back(b);
  chunk("IHDR", header);
  Bytes raw;
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (uint32_t x = 0; x < width; ++x)
      for (uint8_t b : {0x20, 0x60, 0xC0, 0xFF}) raw.push_back(b);
  }
  Bytes deflated = {0x78, 0x01};
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    deflated.push_back(at + n >= raw.size() ? 1 : 0);
    PutLe(deflated, uint32_t(n), 2);
    PutLe(deflated, uint32_t(~n & 0xFFFF), 2);
    deflated.insert(deflated.end(), raw.begin() + long(at), raw.begin() + long(at + n));
  }
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  putBe(deflated, b << 16 | a);
  chunk("IDAT", deflated);
  chunk("IEND", {});
  return out;
}

struct IconEntry {
  int width, height, bits;  // as the directory gives them
  Bytes data;
  int64_t size = -1, offset = -1;  // the directory's, when not the data's own
};

// The directory, then the images in its order.
inline Bytes IconFile(const std::vector<IconEntry>& entries, uint16_t type = 1) {
  Bytes out;
  PutLe(out, 0, 2);
  PutLe(out, type, 2);
  PutLe(out, uint32_t(entries.size()), 2);
  uint32_t offset = uint32_t(6 + 16 * entries.size());
  for (const IconEntry& e : entries) {
    out.push_back(uint8_t(e.width));
    out.push_back(uint8_t(e.height));
    PutLe(out, 0, 2);
    PutLe(out, 1, 2);
    PutLe(out, uint32_t(e.bits), 2);
    PutLe(out, uint32_t(e.size >= 0 ? e.size : int64_t(e.data.size())), 4);
    PutLe(out, uint32_t(e.offset >= 0 ? e.offset : offset), 4);
    offset += uint32_t(e.data.size());
  }
  for (const IconEntry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

// A good icon: a 16-pixel bitmap of 8 bits, a 32-pixel one of 32 bits and a
// 256-pixel PNG image.
inline Bytes GoodIcon() {
  return IconFile({{16, 16, 8, Bitmap(16, 8, 7)}, {32, 32, 32, Bitmap(32, 32, 0x33)}, {0, 0, 32, Png(256, 256)}});
}

}  // namespace tooltest
