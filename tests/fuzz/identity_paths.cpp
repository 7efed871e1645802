// Fuzz paths over what the tool reads to put the author's identity into an
// installer: icon files, and the resources of a program given as the stub
// (and of any file info is run on).
#include <array>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_paths.h"
#include "tool/files.h"
#include "tool/icon_file.h"
#include "tool/identity.h"
#include "tool/pe_resources.h"
#include "tool/version_info.h"

namespace fuzzpaths {

const char* ReadAnyIconFile(const uint8_t* data, size_t size) {
  std::string problem;
  const std::vector<lumaveil::IconImage> images = lumaveil::ReadIconFile({data, size}, &problem);
  if (images.empty()) return problem.empty() ? "an icon refused without a reason" : nullptr;
  if (images.size() > size_t(lumaveil::MaxIconImages)) return "more images than an icon may hold";
  // Images may share bytes, but each lies within the file.
  for (const lumaveil::IconImage& image : images)
    if (image.data.empty() || image.data.size() > size) return "an image of no bytes or larger than the file";
  return nullptr;
}

namespace {

// A small icon of one 1 x 1 bitmap, to put into any program that takes one.
std::vector<lumaveil::IconImage> TinyIcon() {
  lumaveil::IconImage image;
  image.width = image.height = 1;
  image.planes = 1;
  image.bitCount = 32;
  image.data = {40, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0};
  image.data.resize(40 + 4 + 4, 0);
  return {image};
}

}  // namespace

const char* RewriteAnyProgram(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> program(data, data + size);
  try {
    (void)lumaveil::ReadProgramIdentity(program);  // what info shows
    std::vector<lumaveil::Resource> resources;
    std::string problem;
    if (lumaveil::ReadResources(program, resources, &problem) != lumaveil::ResourcesFound::Read) return nullptr;
    for (const lumaveil::Resource& r : resources)
      if (r.type.name.empty() && r.type.id == lumaveil::ResourceVersion) (void)lumaveil::ReadVersionResource(r.data);

    // The same resources written anew read back the same, when they can be.
    std::vector<uint8_t> rewritten = lumaveil::ReplaceResources(program, resources, &problem);
    if (rewritten.empty()) return problem.empty() ? "a program refused without a reason" : nullptr;
    std::vector<lumaveil::Resource> back;
    if (lumaveil::ReadResources(rewritten, back, &problem) != lumaveil::ResourcesFound::Read)
      return "rewritten resources do not read back";
    if (back.size() != resources.size()) return "rewritten resources differ in number";
    for (const lumaveil::Resource& r : back) {
      bool found = false;
      for (const lumaveil::Resource& s : resources)
        found = found || (s.type == r.type && s.name == r.name && s.language == r.language && s.data == r.data);
      if (!found) return "a rewritten resource differs";
    }

    // The author's icon and version information go in and come out again:
    // a program whose resources can be rewritten takes them.
    lumaveil::Manifest manifest;
    manifest.identity.icon = "tiny.ico";
    manifest.identity.iconImages = TinyIcon();
    manifest.identity.description = "Fuzz Setup";
    manifest.identity.product = "Fuzz";
    manifest.identity.version = std::array<uint16_t, 4>{1, 2, 3, 4};
    manifest.identity.versionText = "1.2.3.4";
    const std::vector<uint8_t> stamped = lumaveil::StampInstallerProgram(program, manifest, "setup.exe", "stub");
    auto identity = lumaveil::ReadProgramIdentity(stamped);
    if (!identity || identity->icon.size() != 1 || !identity->version) return "the identity does not read back";
    if (identity->version->fileVersion != *manifest.identity.version) return "the version numbers differ";
  } catch (const std::exception& e) {
    static char line[256];
    std::snprintf(line, sizeof line, "a program whose resources were rewritten failed: %s", e.what());
    return line;
  }
  return nullptr;
}

}  // namespace fuzzpaths
