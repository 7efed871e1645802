// A program's resources written anew and read back: the directory's order,
// named types and names, languages, the headers that follow the section's
// size, and resource trees that must not be trusted.
#include <fmt/format.h>

#include <algorithm>

#include "archive/pe_image.h"
#include "icons.h"
#include "platform/bytes.h"
#include "support.h"
#include "tool/files.h"
#include "tool/identity.h"
#include "tool/pe_resources.h"
#include "tool/version_info.h"

namespace tooltest {
namespace {

using lumaveil::Resource;
using lumaveil::ResourceKey;

constexpr uint32_t FileAlignment = 0x200, SectionAlignment = 0x1000;
constexpr uint32_t TextAddress = 0x1000, ResourceAddress = 0x2000;

// A 32-bit program of two sections, code and resources, the resource
// section holding section (the directory entry covers all of it), then
// overlay bytes behind the sections.
Bytes MinimalProgram(const Bytes& section, const Bytes& overlay = {}) {
  Bytes p(0x400, 0);
  p[0] = 'M';
  p[1] = 'Z';
  PutLe32(p.data() + 0x3C, 0x40);
  std::memcpy(p.data() + 0x40, "PE\0\0", 4);
  uint8_t* file = p.data() + 0x44;
  PutLe16(file, 0x14C);
  PutLe16(file + 2, 2);
  PutLe16(file + 16, 224);
  uint8_t* optional = file + 20;
  PutLe16(optional, 0x10B);
  const uint32_t rawSize = uint32_t((section.size() + FileAlignment - 1) / FileAlignment * FileAlignment);
  PutLe32(optional + 8, rawSize);  // initialised data
  PutLe32(optional + 32, SectionAlignment);
  PutLe32(optional + 36, FileAlignment);
  PutLe32(optional + 56, ResourceAddress + SectionAlignment);
  PutLe32(optional + 60, 0x400);
  PutLe32(optional + 92, 16);
  PutLe32(optional + 96 + 8 * 2, ResourceAddress);
  PutLe32(optional + 96 + 8 * 2 + 4, uint32_t(section.size()));
  uint8_t* sections = optional + 224;
  std::memcpy(sections, ".text", 5);
  PutLe32(sections + 8, 0x10);
  PutLe32(sections + 12, TextAddress);
  PutLe32(sections + 16, FileAlignment);
  PutLe32(sections + 20, 0x200);
  PutLe32(sections + 36, 0x60000020);
  std::memcpy(sections + 40, ".rsrc", 5);
  PutLe32(sections + 48, uint32_t(section.size()));
  PutLe32(sections + 52, ResourceAddress);
  PutLe32(sections + 56, rawSize);
  PutLe32(sections + 60, 0x400);
  PutLe32(sections + 76, 0x40000040);
  p.resize(0x400 + rawSize, 0);
  std::copy(section.begin(), section.end(), p.begin() + 0x400);
  if (!overlay.empty()) p.insert(p.end(), overlay.begin(), overlay.end());
  return p;
}

Resource Make(ResourceKey type, ResourceKey name, uint16_t language, Bytes data) {
  return {std::move(type), std::move(name), language, 0, std::move(data)};
}

std::vector<Resource> Read(const Bytes& program, std::string* problem = nullptr) {
  std::vector<Resource> resources;
  std::string why;
  EXPECT_EQ(lumaveil::ReadResources(program, resources, &why), lumaveil::ResourcesFound::Read) << why;
  if (problem) *problem = why;
  return resources;
}

TEST(ProgramResources, WrittenInTheDirectorysOrderAndReadBack) {
  const std::vector<Resource> resources = {
      Make({{}, 16}, {{}, 1}, 0x409, {1, 2, 3}),
      Make({u"MYTYPE", 0}, {{}, 7}, 0, {4}),
      Make({{}, 5}, {u"ZDIALOG", 0}, 0x415, TextBytes(300, 1)),
      Make({{}, 5}, {u"ADIALOG", 0}, 0x409, {5, 6}),
      Make({{}, 5}, {u"ADIALOG", 0}, 0x407, {}),
      Make({{}, 3}, {{}, 2}, 0x409, {7}),
  };
  const Bytes program = MinimalProgram(lumaveil::ResourceSection({}, ResourceAddress), {'O', 'V', 'E', 'R'});
  std::string problem;
  const Bytes rewritten = lumaveil::ReplaceResources(program, resources, &problem);
  ASSERT_FALSE(rewritten.empty()) << problem;
  std::vector<Resource> back = Read(rewritten);
  // Named types first, then numbers; within a type the same; then languages.
  const std::vector<std::tuple<ResourceKey, ResourceKey, uint16_t>> order = {
      {{u"MYTYPE", 0}, {{}, 7}, 0},          {{{}, 3}, {{}, 2}, 0x409},
      {{{}, 5}, {u"ADIALOG", 0}, 0x407},     {{{}, 5}, {u"ADIALOG", 0}, 0x409},
      {{{}, 5}, {u"ZDIALOG", 0}, 0x415},     {{{}, 16}, {{}, 1}, 0x409},
  };
  ASSERT_EQ(back.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back[i].type, std::get<0>(order[i]));
    EXPECT_EQ(back[i].name, std::get<1>(order[i]));
    EXPECT_EQ(back[i].language, std::get<2>(order[i]));
    auto source = std::find_if(resources.begin(), resources.end(), [&](const Resource& r) {
      return r.type == back[i].type && r.name == back[i].name && r.language == back[i].language;
    });
    EXPECT_EQ(back[i].data, source->data);
  }
  // The same resources in another order: the same bytes.
  std::vector<Resource> reversed(resources.rbegin(), resources.rend());
  EXPECT_EQ(lumaveil::ReplaceResources(program, reversed, &problem), rewritten);

  // The headers follow the section's new size; the bytes behind it move along.
  PeLayout layout;
  ASSERT_TRUE(ReadPeLayout(rewritten.data(), int32_t(rewritten.size()), layout));
  PeSection rsrc = PeSectionAt(rewritten.data(), layout, 1);
  uint32_t address = 0, size = 0;
  ASSERT_TRUE(PeDirectory(rewritten.data(), layout, PeDirectoryResources, address, size));
  EXPECT_EQ(address, ResourceAddress);
  EXPECT_EQ(size, rsrc.virtualSize);
  EXPECT_EQ(rsrc.rawSize % FileAlignment, 0u);
  EXPECT_GE(rsrc.rawSize, rsrc.virtualSize);
  EXPECT_EQ(rsrc.rawOffset + rsrc.rawSize + 4, rewritten.size());
  EXPECT_EQ(Bytes(rewritten.end() - 4, rewritten.end()), (Bytes{'O', 'V', 'E', 'R'}));
  const uint8_t* optional = rewritten.data() + layout.optional;
  EXPECT_EQ(GetLe32(optional + 56), (ResourceAddress + rsrc.virtualSize + SectionAlignment - 1) / SectionAlignment *
                                        SectionAlignment);
  EXPECT_EQ(GetLe32(optional + 8), rsrc.rawSize);
}

// Trees that point outside the file or back into themselves, or of another
// depth, are refused before anything is read from them.
TEST(ProgramResources, DamagedTreesAreRefused) {
  // A directory of one entry at 0; the cases fill in the rest of the bytes.
  auto tree = [](std::initializer_list<std::pair<uint32_t, uint32_t>> words) {
    Bytes section(256, 0);
    for (auto [at, value] : words) PutLe32(section.data() + at, value);
    return section;
  };
  constexpr uint32_t Dir = 0x80000000;
  struct Case {
    const char* what;
    Bytes section;
    const char* why;
  };
  const Case cases[] = {
      {"a directory that holds itself", tree({{12, 1 << 16}, {16, 3}, {20, Dir | 0}}), "is reached twice"},
      {"a directory beyond the section", tree({{12, 1 << 16}, {16, 3}, {20, Dir | 0x1000}}), "lies outside it"},
      {"a name beyond the section", tree({{12, 1}, {16, Dir | 0x900}, {20, Dir | 24}}), "a name lies outside it"},
      {"data one level up", tree({{12, 1 << 16}, {16, 3}, {20, 24}}), "it is not three levels deep"},
      {"a type given twice", tree({{12, 2 << 16}, {16, 3}, {20, Dir | 32}, {24, 3}, {28, Dir | 64}}),
       "the directory at 0 names one resource twice"},
      {"data outside the file",
       tree({{12, 1 << 16}, {16, 3}, {20, Dir | 24}, {36, 1 << 16}, {40, 1}, {44, Dir | 48}, {60, 1 << 16},
             {64, 0x409}, {68, 72}, {72, 0x9000}, {76, 16}}),
       "a resource's data lies outside the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Resource> resources;
    std::string problem;
    EXPECT_EQ(lumaveil::ReadResources(MinimalProgram(c.section), resources, &problem),
              lumaveil::ResourcesFound::Damaged);
    EXPECT_NE(problem.find(c.why), std::string::npos) << problem;
    EXPECT_TRUE(resources.empty());
  }
}

// The author's icon replaces icon group 200 and the images only it shows;
// an image another group shows stays, and the new ones take numbers of their
// own. The version information replaces the program's.
TEST(ProgramResources, TheIconReplacesOnlyWhatItsGroupAloneShows) {
  auto group = [](std::initializer_list<uint16_t> ids) {
    Bytes g = {0, 0, 1, 0, uint8_t(ids.size()), 0};
    for (uint16_t id : ids) {
      Bytes entry(14, 0);
      entry[0] = entry[1] = 16;
      PutLe16(entry.data() + 12, id);
      g.insert(g.end(), entry.begin(), entry.end());
    }
    return g;
  };
  const std::vector<Resource> own = {
      Make({{}, 3}, {{}, 1}, 0x409, {1}),       Make({{}, 3}, {{}, 2}, 0x409, {2}),
      Make({{}, 3}, {{}, 5}, 0x409, {5}),       Make({{}, 14}, {{}, 200}, 0x409, group({1, 5})),
      Make({{}, 14}, {{}, 300}, 0x409, group({1, 2})), Make({{}, 16}, {{}, 1}, 0x409, {9, 9, 9}),
  };
  std::string problem;
  const Bytes program = lumaveil::ReplaceResources(MinimalProgram(lumaveil::ResourceSection({}, ResourceAddress)), own,
                                                   &problem);
  ASSERT_FALSE(program.empty()) << problem;

  lumaveil::Manifest m;
  m.identity.codePage = 932;
  m.identity.icon = "aurora.ico";
  m.identity.iconImages = lumaveil::ReadIconFile(GoodIcon(), &problem);
  m.identity.description = "Setup";
  m.identity.product = "Saver";
  const Bytes stamped = lumaveil::StampInstallerProgram(program, m, "setup.exe", "stub");
  std::map<std::pair<uint16_t, uint16_t>, Resource> byKey;
  for (Resource& r : Read(stamped)) byKey[{r.type.id, r.name.id}] = r;
  auto at = [&](uint16_t type, uint16_t name) -> const Resource& { return byKey[{type, name}]; };
  // Images 1 and 2 stay for group 300, 5 goes; the three new ones are 3, 4 and 5.
  std::vector<std::pair<uint16_t, uint16_t>> keys;
  for (auto& [key, r] : byKey) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::pair<uint16_t, uint16_t>>{
                      {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {14, 200}, {14, 300}, {16, 1}}));
  EXPECT_EQ(at(14, 300).data, group({1, 2}));
  const Bytes& newGroup = at(14, 200).data;
  ASSERT_EQ(newGroup.size(), 6u + 3 * 14);
  EXPECT_EQ(at(14, 200).language, 0x409);
  EXPECT_EQ(GetLe16(newGroup.data() + 6 + 12), 3);
  EXPECT_EQ(GetLe16(newGroup.data() + 6 + 14 + 12), 4);
  EXPECT_EQ(GetLe16(newGroup.data() + 6 + 28 + 12), 5);
  EXPECT_EQ(at(3, 5).data, Png(256, 256));
  // The version information is in the code page's language.
  EXPECT_EQ(at(16, 1).language, 0x411);
  auto version = lumaveil::ReadVersionResource(at(16, 1).data);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->codePage, 932);
  EXPECT_EQ(version->strings.size(), 3u);  // FileDescription, OriginalFilename, ProductName
}

}  // namespace
}  // namespace tooltest
