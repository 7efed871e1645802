// lumaveil new: the folder it starts, what it refuses, and the manifest it
// writes, which must name every key that docs/manifest.md documents.
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "icons.h"
#include "support.h"
#include "tool/builder.h"
#include "tool/commands.h"
#include "tool/new_folder.h"

namespace tooltest {
namespace {

const std::vector<std::string> StarterNames = {"Nightfall.toml", "kmdl.txt",  "movie.txt", "readme.txt",
                                               "saver.scr",      "stub.txt",  "zett.txt"};

fs::path Utf8Path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using NewCommandTest = ScratchTest;

// The folder builds and verifies at once; its SAVER is the example Aurora
// when the tool carries it. A name outside ASCII goes into the manifest as
// UTF-8 and into the installer as the installer's single byte.
TEST_F(NewCommandTest, StartsAFolderThatBuildsAndVerifies) {
  for (std::string name : {"Nightfall", "Café Noir"}) {
    SCOPED_TRACE(name);
    auto r = Lumaveil({"new", name});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const fs::path folder = dir / Utf8Path(name);
    EXPECT_TRUE(fs::exists(folder / Utf8Path(name + ".toml")));
#ifdef LUMAVEIL_WIN32_DIR
    EXPECT_EQ(ReadFile(folder / "saver.scr"), ReadFile(fs::path(LUMAVEIL_WIN32_DIR) / "aurora.scr"));
#else
    EXPECT_NE(ReadText(folder / "saver.scr").find("This is a placeholder, not a program."), std::string::npos);
#endif

    const std::string manifest = name + "/" + name + ".toml", installer = name + "/" + name + "-setup.exe";
#ifdef LUMAVEIL_WIN32_DIR
    r = Lumaveil({"build", manifest});
#else
    // A tool built without the Windows programs has no installer program either.
    WriteText(dir / "stub.exe", std::string(4000, 'M'));
    r = Lumaveil({"build", manifest, "--stub", "stub.exe"});
#endif
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" bytes, 7 entries\n"), std::string::npos) << r.out;
    r = Lumaveil({"verify", installer});
    EXPECT_EQ(r.status, 0) << r.out;
    r = Lumaveil({"info", installer, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = name == "Nightfall" ? "Nightfall.scr" : "Caf\u00e9 Noir.scr";
    EXPECT_EQ(nlohmann::json::parse(r.out)["InstallerTexts"]["SaverFileName"], expected);
  }
}

// A name the installer would refuse for the installed file stops new before
// it writes anything.
TEST_F(NewCommandTest, RefusesWhatTheInstallerRefuses) {
  const struct {
    std::string name, says;
  } cases[] = {
      {"", "the name is empty"},
      {"CON", "the installed file name \"CON.scr\" is the reserved device name CON"},
      {"Aur..ora", "contains \"..\""},
      {"Dusk.", "\"Dusk..scr\" contains \"..\""},
      {"a/b", "path separator"},
      {std::string(60, 'n'), "name is 60 characters; the installer shows at most 59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Lumaveil({"new", c.name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("not a name the installer takes (saver-name): "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(Listing(dir), std::vector<std::string>{});
  }
}

// A folder that is there and holds anything stays as it is unless --force;
// with --force the starter files replace their namesakes and the rest stays.
// An empty folder and a DIR of another name are fine; a file, or a folder
// whose parent is missing, is not.
TEST_F(NewCommandTest, WritesIntoAFolderOnlyWhenEmptyOrAsked) {
  fs::create_directory(dir / "Nightfall");
  WriteText(dir / "Nightfall" / "mine.txt", "the author's");
  WriteText(dir / "Nightfall" / "saver.scr", "the author's program");
  auto r = Lumaveil({"new", "Nightfall"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lumaveil: Nightfall: the folder is not empty; give --force to write into it\n");
  EXPECT_EQ(Listing(dir / "Nightfall"), (std::vector<std::string>{"mine.txt", "saver.scr"}));
  EXPECT_EQ(ReadText(dir / "Nightfall" / "saver.scr"), "the author's program");

  r = Lumaveil({"new", "Nightfall", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Build it in that folder with: lumaveil build Nightfall.toml\n"), std::string::npos) << r.out;
  std::vector<std::string> expected = StarterNames;
  expected.push_back("mine.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(dir / "Nightfall"), expected);
  EXPECT_EQ(ReadText(dir / "Nightfall" / "mine.txt"), "the author's");
  EXPECT_NE(ReadText(dir / "Nightfall" / "saver.scr"), "the author's program");

  fs::create_directory(dir / "empty");
  r = Lumaveil({"new", "Nightfall", "empty"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Listing(dir / "empty"), StarterNames);

  WriteText(dir / "a-file", "x");
  r = Lumaveil({"new", "Nightfall", "a-file"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lumaveil: a-file: is not a folder\n");
  r = Lumaveil({"new", "Nightfall", "missing/sub"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing/sub: cannot create the directory"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// With --force, a starter file's name that is taken by a folder stops the
// whole run before anything is written.
TEST_F(NewCommandTest, ChecksEveryFileBeforeWritingAny) {
  fs::create_directories(dir / "Nightfall" / "stub.txt");
  WriteText(dir / "Nightfall" / "saver.scr", "the author's program");
  auto r = Lumaveil({"new", "Nightfall", "--force"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(Joined("Nightfall", "stub.txt") + ": is a directory"), std::string::npos) << r.err;
  EXPECT_EQ(Listing(dir / "Nightfall"), (std::vector<std::string>{"saver.scr", "stub.txt"}));
  EXPECT_EQ(ReadText(dir / "Nightfall" / "saver.scr"), "the author's program");
}

// --- The manifest it writes ---

const fs::path ManifestPage = fs::path(LUMAVEIL_SOURCE_DIR) / "docs" / "manifest.md";

// Every key docs/manifest.md documents: the first column of each table headed
// "Key", and the tables named in headings ([[installer.patch]]).
std::vector<std::string> DocumentedKeys() {
  std::vector<std::string> keys;
  bool inKeyTable = false;
  const std::regex firstCell(R"(^\| `([^`]+)` \|)"), heading(R"(^#+ `(\[[^`]+\])`)");
  for (const std::string& line : LinesOf(ReadText(ManifestPage))) {
    std::smatch m;
    if (line.rfind("| Key |", 0) == 0) inKeyTable = true;
    else if (line.rfind("|", 0) != 0) inKeyTable = false;
    if ((inKeyTable && std::regex_search(line, m, firstCell)) || std::regex_search(line, m, heading))
      keys.push_back(m[1]);
  }
  return keys;
}

// A key as the template has it, in use or commented out: "key = ..." or a
// table header, NAME standing for any entry.
bool TemplateHas(const std::string& manifest, const std::string& key) {
  std::string pattern;
  if (key.front() == '[') {
    pattern = std::regex_replace(key, std::regex(R"([\[\]\.])"), R"(\$&)");
    pattern = std::regex_replace(pattern, std::regex("NAME"), "[A-Z]+");
  } else {
    pattern = key + " = ";
  }
  return std::regex_search(manifest, std::regex("(^|\n)(# )?" + pattern));
}

TEST(StarterManifest, HasEveryKeyTheManifestPageDocuments) {
  const std::vector<std::string> keys = DocumentedKeys();
  // The page's tables as they are today, so that a change of its layout
  // cannot make this test pass on nothing.
  for (const char* known : {"stub", "[installer]", "[entry.NAME]", "saver-name", "record", "[[installer.patch]]",
                            "length", "file", "inline"})
    EXPECT_NE(std::find(keys.begin(), keys.end(), known), keys.end()) << known;
  const std::string manifest = lumaveil::StarterManifest("Nightfall");
  for (const std::string& key : keys) EXPECT_TRUE(TemplateHas(manifest, key)) << "the template lacks " << key;
}

using StarterFolderTest = ScratchTest;

// Every example value the template comments out is one the build takes, for
// a short name and for the longest one (whose texts fall back to shorter
// ones); the files a tool without the Windows build writes build too.
TEST_F(StarterFolderTest, EveryCommentedExampleBuilds) {
  for (std::string name : {std::string("Nightfall"), std::string(59, 'N')}) {
    SCOPED_TRACE(name);
    const fs::path folder = dir / name;
    fs::create_directory(folder);
    for (const lumaveil::StarterFile& f : lumaveil::StarterFiles(name, {})) WriteFile(folder / f.name, f.content);
    WriteFile(folder / "settings.bin", Bytes(5640, 0));
    WriteFile(folder / "icon.ico", GoodIcon());
    const fs::path manifest = folder / (name + ".toml");
    std::string text = ReadText(manifest);
    text = std::regex_replace(text, std::regex(R"((^|\n)# ((\[|[a-z-]+ = )))"), "$1$2");
#ifdef LUMAVEIL_WIN32_DIR
    fs::copy_file(fs::path(LUMAVEIL_WIN32_DIR) / "installer.exe", folder / "installer.exe");
#else
    // No installer program to put an icon into: a stand-in stub, written as it is.
    WriteText(folder / "installer.exe", std::string(4000, 'M'));
    text = std::regex_replace(text, std::regex("\nicon = [^\n]*"), "");
#endif
    WriteText(manifest, text);
    EXPECT_EQ(text.find("\n# stub ="), std::string::npos);

    auto result = lumaveil::BuildInstaller({manifest, folder / "setup.exe", std::nullopt, {}, 1});
    EXPECT_EQ(result.entries, 10);  // INFO, ABOUT, the six files' entries, PREVIEWF and VERSION
    testing::internal::CaptureStdout();
    EXPECT_EQ(lumaveil::VerifyCommand(folder / "setup.exe"), 0);
    testing::internal::GetCapturedStdout();
  }
}

// Without the example screensaver (a tool built without the Windows build),
// saver.scr is a note that says what to put there; with it, the program.
TEST(StarterFiles, SaverIsTheProgramAtHandOrANote) {
  const Bytes program = RandomBytes(3000, 1);
  auto with = lumaveil::StarterFiles("Nightfall", program);
  auto without = lumaveil::StarterFiles("Nightfall", {});
  ASSERT_EQ(with[1].name, "saver.scr");
  EXPECT_EQ(with[1].content, program);
  std::string note(without[1].content.begin(), without[1].content.end());
  EXPECT_NE(note.find("Put the screensaver program of Nightfall here"), std::string::npos) << note;
  for (size_t i = 2; i < with.size(); ++i) EXPECT_EQ(with[i].content, without[i].content) << with[i].name;
}

}  // namespace
}  // namespace tooltest
