// Windows program files as the tool finishes them: what the PE headers say
// about the whole file once the payload is behind the program.
#pragma once
#include <cstdint>
#include <filesystem>

namespace lumaveil {

// Writes the image checksum over the whole file into its PE headers, as
// Windows' own tools compute it; a file that is not a 32-bit Windows
// program is left as it is.
void UpdateImageChecksum(const std::filesystem::path& path);

// An Authenticode signature at the end of a program: the signed region
// (everything the signature covers, with the archive) ends where its
// certificate table begins.
struct ImageSignature {
  bool present = false;
  uint32_t signedEnd = 0;   // where the certificate table begins
  uint32_t tableSize = 0;
};
ImageSignature ReadImageSignature(const std::filesystem::path& path);

}  // namespace lumaveil
