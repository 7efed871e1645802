// `lumaveil new`: a folder to start an installer from. It holds a manifest
// that names every key a manifest can have (the optional ones commented out)
// and a small placeholder for each entry it names, so that it builds as it
// stands and the author replaces the files one by one.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumaveil {

struct StarterFile {
  std::string name;  // in the folder, UTF-8
  std::string role;  // what it is, for the listing
  std::vector<uint8_t> content;
};

// The manifest of a new installer for the screensaver name (UTF-8, a name
// that SaverNameProblem takes).
std::string StarterManifest(std::string_view name);

// The folder's files, the manifest <name>.toml first. saver is the
// screensaver program to carry; without one, saver.scr is a note that says
// what to put there.
std::vector<StarterFile> StarterFiles(std::string_view name, std::span<const uint8_t> saver);

// Writes the starter files into directory (default: a folder called name),
// all of them or none. Refuses a name the installer would refuse, and a
// folder that is there and not empty unless force; with force, files of the
// same names are replaced and the others stay.
int NewCommand(const std::string& name, const std::optional<std::filesystem::path>& directory, bool force,
               std::span<const uint8_t> saver);

}  // namespace lumaveil
