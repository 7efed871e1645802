// The author's identity in the installer program the tool writes: the
// manifest's icon in place of the program's own and the version information,
// put into the program's resources; and read back from a program for info.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tool/manifest.h"
#include "tool/version_info.h"

namespace lumaveil {

// The icon group the installer shows in its boxes and Explorer shows for the
// file (resources/installer.rc).
inline constexpr uint16_t InstallerIconGroup = 200;

// The program stub with the manifest's icon (when it names one) and its
// version information, for the installer file output (whose name the
// version information gives). Throws ToolError naming shownStub when the
// program's resources cannot be rewritten, and naming output when its name
// has a character the code page lacks. A stub that is no Windows program at
// all (a stand-in of the tests) comes back as it is, unless the manifest
// names an icon for it.
std::vector<uint8_t> StampInstallerProgram(const std::vector<uint8_t>& stub, const Manifest& manifest,
                                           const std::filesystem::path& output, const std::string& shownStub);

// What a program's resources say of it.
struct ProgramIdentity {
  struct IconImageSize {
    int32_t width, height;
    uint16_t bitCount;
  };
  std::vector<IconImageSize> icon;  // of InstallerIconGroup, in its order
  std::optional<VersionInfo> version;
};
// nullopt when image does not begin with a 32-bit Windows program whose
// resources can be read.
std::optional<ProgramIdentity> ReadProgramIdentity(std::span<const uint8_t> image);

}  // namespace lumaveil
