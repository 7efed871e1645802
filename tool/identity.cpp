/*
 * Writes the manifest's identity into an installer program's resources and reads it back.
 * StampInstallerProgram reads the stub's resources with ReadResources and swaps in the icon
 * through ReplaceIcon. It then replaces every version resource with one built by VersionOf and
 * writes the list back with ReplaceResources. GroupEntries decodes an icon group's directory for
 * both ReplaceIcon and ReadProgramIdentity. Only numbered resources take part: a resource keyed by
 * a name never counts as the installer's icon group or as an icon image.
 */
#include "tool/identity.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "platform/bytes.h"
#include "tool/codepage.h"
#include "tool/files.h"
#include "tool/pe_resources.h"
#include "tool/text.h"

namespace lumaveil {

namespace {

// An icon group: a 6-byte header, then 14 bytes per image, the last two the
// image's resource number.
constexpr int32_t GroupHeaderSize = 6, GroupEntrySize = 14;
constexpr uint16_t NeutralLanguage = 0;

// A key with a non-empty name never matches, whatever its id holds.
bool IsKey(const ResourceKey& key, uint16_t id) { return key.name.empty() && key.id == id; }

// One image as a group lists it.
struct GroupEntry {
  int32_t width, height;
  uint16_t bitCount, id;
};

std::vector<GroupEntry> GroupEntries(const Resource& group) {
  std::vector<GroupEntry> entries;
  const std::vector<uint8_t>& d = group.data;
  // The count is the 16-bit word at offset 4; entries past the data's end are dropped, so a count
  // of 5 in 6 + 2 * 14 bytes yields 2 entries, and data shorter than the header yields none.
  const size_t count = d.size() >= GroupHeaderSize ? GetLe16(d.data() + 4) : 0;
  for (size_t i = 0; i < count && GroupHeaderSize + (i + 1) * GroupEntrySize <= d.size(); ++i) {
    const uint8_t* e = d.data() + GroupHeaderSize + i * GroupEntrySize;
    entries.push_back({IconSide(e[0]), IconSide(e[1]), GetLe16(e + 6), GetLe16(e + 12)});
  }
  return entries;
}

// The program's icon group replaced by the icon's images, each under a
// number no other icon image has; the language stays the old group's.
void ReplaceIcon(std::vector<Resource>& resources, const std::vector<IconImage>& images) {
  auto isGroup = [](const Resource& r) { return IsKey(r.type, ResourceIconGroup) && IsKey(r.name, InstallerIconGroup); };
  uint16_t language = NeutralLanguage;
  // replaced holds the image numbers shown by the installer's group, kept holds those shown by any
  // other icon group, and taken holds every icon image number still in use after the removal.
  std::set<uint16_t> replaced, kept, taken;
  for (const Resource& r : resources) {
    if (!IsKey(r.type, ResourceIconGroup)) continue;
    for (const GroupEntry& e : GroupEntries(r)) (isGroup(r) ? replaced : kept).insert(e.id);
    // When the installer's group exists in several languages, the last one seen gives the
    // language.
    if (isGroup(r)) language = r.language;
  }
  // An image another group still shows stays.
  std::erase_if(resources, [&](const Resource& r) {
    // This removes the installer's group in every language together with its images, except images
    // that another group also lists: with the installer's group on images 1 and 2 and another
    // group on 2, only image 1 goes.
    return isGroup(r) || (IsKey(r.type, ResourceIconImage) && r.name.name.empty() && replaced.count(r.name.id) &&
                          !kept.count(r.name.id));
  });
  for (const Resource& r : resources)
    if (IsKey(r.type, ResourceIconImage) && r.name.name.empty()) taken.insert(r.name.id);

  Resource group{{{}, ResourceIconGroup}, {{}, InstallerIconGroup}, language, 0, {}};
  group.data.assign(GroupHeaderSize, 0);
  PutLe16(group.data.data() + 2, 1);  // an icon, not a cursor
  PutLe16(group.data.data() + 4, uint16_t(images.size()));
  // New images take the lowest free numbers from 1 up: with 1, 2 and 5 taken, three images get 3,
  // 4 and 6.
  uint16_t next = 1;
  for (const IconImage& image : images) {
    while (taken.count(next)) ++next;
    taken.insert(next);
    resources.push_back({{{}, ResourceIconImage}, {{}, next}, language, 0, image.data});
    // The 14-byte group entry repeats the icon file's directory entry, except that the image's
    // 16-bit resource number takes the place of its 32-bit file offset.
    uint8_t entry[GroupEntrySize] = {image.width, image.height, image.colorCount, image.reserved};
    PutLe16(entry + 4, image.planes);
    PutLe16(entry + 6, image.bitCount);
    PutLe32(entry + 8, uint32_t(image.data.size()));
    PutLe16(entry + 12, next);
    group.data.insert(group.data.end(), entry, entry + GroupEntrySize);
  }
  resources.push_back(std::move(group));
}

// The version information the manifest gives, for the file named fileName.
VersionInfo VersionOf(const Identity& identity, const std::u16string& fileName) {
  // The pointer is used unchecked, so identity.codePage must be a number FindCodePage knows;
  // ReadCodePage stores only such numbers.
  const CodePage* codePage = FindCodePage(identity.codePage);
  VersionInfo info;
  info.language = codePage->language;
  info.codePage = uint16_t(codePage->number);
  if (identity.version) info.fileVersion = info.productVersion = *identity.version;
  // Empty texts are left out, whereas OriginalFilename is always added, holding the output's file
  // name.
  auto add = [&](const char16_t* name, const std::string& text) {
    if (!text.empty()) info.strings.emplace_back(name, Utf16(text));
  };
  add(u"CompanyName", identity.publisher);
  add(u"FileDescription", identity.description);
  add(u"FileVersion", identity.versionText);
  add(u"LegalCopyright", identity.copyright);
  info.strings.emplace_back(u"OriginalFilename", fileName);
  add(u"ProductName", identity.product);
  add(u"ProductVersion", identity.versionText);
  return info;
}

}  // namespace

std::vector<uint8_t> StampInstallerProgram(const std::vector<uint8_t>& stub, const Manifest& manifest,
                                           const std::filesystem::path& output, const std::string& shownStub) {
  const Identity& identity = manifest.identity;
  auto refuse = [&](const std::string& why) {
    return ToolError(fmt::format("{}: cannot take the installer's {}: {}", shownStub,
                                 identity.icon ? "icon and version information" : "version information", why));
  };
  std::vector<Resource> resources;
  std::string problem;
  const ResourcesFound found = ReadResources(stub, resources, &problem);
  // A stub that is not a 32-bit program cannot be stamped and comes back unchanged; when an icon
  // was asked for it is refused instead, so that the icon is not dropped without a word.
  if (found == ResourcesFound::NotProgram) {
    if (identity.icon) throw refuse("it is not a 32-bit Windows program");
    return stub;
  }
  // Whether the section can be rewritten at all says more than what it holds.
  if (std::string why = ReplaceProblem(stub); !why.empty()) throw refuse(why);
  if (found != ResourcesFound::Read) throw refuse(problem);
  // The version information names the file in the texts' code page too.
  const std::u8string name = output.filename().u8string();
  const std::string fileName(name.begin(), name.end());
  char32_t bad = 0;
  if (!ToCodePage(fileName, *FindCodePage(identity.codePage), &bad, nullptr))
    throw ToolError(fmt::format("{}: the file name has U+{:04X}, which code page {} of the installer's texts lacks; "
                                "its version information names the file (choose another name)",
                                Shown(output), uint32_t(bad), identity.codePage));
  if (identity.icon) ReplaceIcon(resources, identity.iconImages);
  // Every version resource goes, whatever its number or language, so exactly one remains: number
  // 1, in the code page's language.
  std::erase_if(resources, [](const Resource& r) { return IsKey(r.type, ResourceVersion); });
  const VersionInfo version = VersionOf(identity, Utf16(fileName));
  resources.push_back({{{}, ResourceVersion}, {{}, 1}, version.language, 0, VersionResource(version)});

  // An empty result means ReplaceResources failed and filled in problem.
  std::vector<uint8_t> stamped = ReplaceResources(stub, resources, &problem);
  if (stamped.empty()) throw refuse(problem);
  return stamped;
}

std::optional<ProgramIdentity> ReadProgramIdentity(std::span<const uint8_t> image) {
  std::vector<Resource> resources;
  std::string problem;
  if (ReadResources(image, resources, &problem) != ResourcesFound::Read) return std::nullopt;
  ProgramIdentity identity;
  for (const Resource& r : resources) {
    // The icon comes from the first installer group that lists any image, and the version from the
    // first version resource that yields one.
    if (IsKey(r.type, ResourceIconGroup) && IsKey(r.name, InstallerIconGroup) && identity.icon.empty())
      for (const GroupEntry& e : GroupEntries(r)) identity.icon.push_back({e.width, e.height, e.bitCount});
    if (IsKey(r.type, ResourceVersion) && !identity.version) identity.version = ReadVersionResource(r.data);
  }
  return identity;
}

}  // namespace lumaveil
