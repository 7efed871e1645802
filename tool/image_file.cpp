/*
 * Finishes a written program file. UpdateImageChecksum recomputes the PE checksum over the whole
 * file in 1 MiB pieces and writes the result back in place. ReadImageSignature says whether a
 * certificate table follows the archive, judging by where ArchiveEnd says the archive ends.
 */
#include "tool/image_file.h"

#include <fmt/format.h>

#include <fstream>
#include <vector>

#include "archive/archive.h"
#include "archive/pe_image.h"
#include "platform/bytes.h"
#include "tool/files.h"
#include "tool/os.h"

namespace lumaveil {

void UpdateImageChecksum(const fs::path& path) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) throw ToolError(fmt::format("{}: cannot be opened", Shown(path)));
  // Pieces of an even length, so that the 16-bit words of the sum line up.
  std::vector<uint8_t> piece(1 << 20);
  file.read(reinterpret_cast<char*>(piece.data()), std::streamsize(piece.size()));
  int32_t got = int32_t(file.gcount());
  PeLayout layout;
  // The PE headers must lie within the first piece; otherwise the file is left as it is.
  if (!ReadPeLayout(piece.data(), got, layout)) return;
  // The checksum field is summed as 0, so the old value does not enter the new one.
  PutLe32(piece.data() + layout.checksumAt, 0);
  uint32_t sum = 0;
  uint64_t size = 0;
  while (got > 0) {
    sum = PeChecksumAdd(sum, piece.data(), got);
    size += uint64_t(got);
    file.read(reinterpret_cast<char*>(piece.data()), std::streamsize(piece.size()));
    got = int32_t(file.gcount());
  }
  // Reading to the end set the eof and fail bits, which would make the seek and the write fail.
  file.clear();
  uint8_t field[4];
  PutLe32(field, PeChecksumEnd(sum, uint32_t(size)));
  file.seekp(layout.checksumAt);
  file.write(reinterpret_cast<const char*>(field), sizeof field);
  file.flush();
  if (!file) throw ToolError(fmt::format("{}: write error", Shown(path)));
}

ImageSignature ReadImageSignature(const fs::path& path) {
  ImageSignature signature;
  InputFile file(path);
  uint8_t scratch[ArchiveEndScratch];
  uint32_t end = ArchiveEnd(file.handle, uint32_t(file.size), scratch);
  // Whatever lies between the archive's end and the file's end is taken as the certificate table.
  if (end != uint32_t(file.size)) {
    signature.present = true;
    signature.signedEnd = end;
    signature.tableSize = uint32_t(file.size) - end;
  }
  return signature;
}

}  // namespace lumaveil
