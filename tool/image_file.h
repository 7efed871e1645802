// Windows program files as the tool finishes them: what the PE headers say
// about the whole file once the payload is behind the program.
#pragma once
#include <filesystem>

namespace lumaveil {

// Writes the image checksum over the whole file into its PE headers, as
// Windows' own tools compute it; a file that is not a 32-bit Windows
// program is left as it is.
void UpdateImageChecksum(const std::filesystem::path& path);

}  // namespace lumaveil
