// The author's identity in built installers: texts stored in the code page
// the manifest names, the entry ABOUT, and the icon and version information
// in the installer program, read back by the tests' own reader
// (read_identity.py) and by icoutils; programs whose resources cannot be
// rewritten are refused with nothing written.
#include <fmt/format.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "archive/pe_image.h"
#include "icons.h"
#include "pe_bytes.h"
#include "platform/bytes.h"
#include "support.h"
#include "tool/builder.h"
#include "tool/files.h"

namespace tooltest {
namespace {

using nlohmann::json;

// A text of info --json back as the bytes it stands for: one code point per byte.
Bytes StoredBytes(const std::string& utf8) {
  Bytes out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto lead = uint8_t(utf8[i]);
    out.push_back(lead < 0x80 ? lead : uint8_t((lead & 0x1F) << 6 | (uint8_t(utf8[++i]) & 0x3F)));
  }
  return out;
}

class IdentityCommandTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    WriteFile(dir / "f.bin", TextBytes(2000, 2));
    WriteFile(dir / "stub.bin", RandomBytes(600, 3));  // no Windows program: written as it is
    WriteFile(dir / "aurora.ico", GoodIcon());
  }

  RunResult Build(const std::string& installer, const std::vector<std::string>& extra = {},
                  const std::string& output = "setup.exe") {
    WriteText(dir / "m.toml", "[installer]\n" + installer + RequiredTables);
    std::vector<std::string> args = {"build", "m.toml", "-o", output};
    args.insert(args.end(), extra.begin(), extra.end());
    return Lumaveil(args);
  }

  // The tests' own reading of the built installer's program.
  json ReadBack(const fs::path& file, const fs::path& iconOut) {
    int status = -1;
    std::string out = RunShell(fmt::format("python3 '{}/tests/tool/read_identity.py' '{}' '{}' 2>&1", LUMAVEIL_SOURCE_DIR,
                                        file.string(), iconOut.string()),
                            &status);
    EXPECT_EQ(status, 0) << out;
    return status == 0 ? json::parse(out) : json();
  }
};

// Each code page stores a text as Windows does; both tools agree on it.
TEST_F(IdentityCommandTest, TextsAreStoredInTheManifestsCodePage) {
  struct Case {
    int codePage;
    const char* text;
    Bytes bytes;
  };
  const Case cases[] = {
      {1250, "Zażółć gęślą jaźń",
       {0x5a, 0x61, 0xbf, 0xf3, 0xb3, 0xe6, 0x20, 0x67, 0xea, 0x9c, 0x6c, 0xb9, 0x20, 0x6a, 0x61, 0x9f, 0xf1}},
      {1251, "Привет, мир", {0xcf, 0xf0, 0xe8, 0xe2, 0xe5, 0xf2, 0x2c, 0x20, 0xec, 0xe8, 0xf0}},
      {1252, "Café €", {0x43, 0x61, 0x66, 0xe9, 0x20, 0x80}},
      {1253, "Καλημέρα", {0xca, 0xe1, 0xeb, 0xe7, 0xec, 0xdd, 0xf1, 0xe1}},
      {1254, "Günaydın", {0x47, 0xfc, 0x6e, 0x61, 0x79, 0x64, 0xfd, 0x6e}},
      {1255, "שלום", {0xf9, 0xec, 0xe5, 0xed}},
      {1256, "مرحبا", {0xe3, 0xd1, 0xcd, 0xc8, 0xc7}},
      {1257, "ąčę", {0xe0, 0xe8, 0xe6}},
      {1258, "Đơn ₫", {0xd0, 0xf5, 0x6e, 0x20, 0xfe}},
      {874, "สวัสดี", {0xca, 0xc7, 0xd1, 0xca, 0xb4, 0xd5}},
      {932, "日本語テキスト", {0x93, 0xfa, 0x96, 0x7b, 0x8c, 0xea, 0x83, 0x65, 0x83, 0x4c, 0x83, 0x58, 0x83, 0x67}},
      {936, "中文文本", {0xd6, 0xd0, 0xce, 0xc4, 0xce, 0xc4, 0xb1, 0xbe}},
      {949, "한국어", {0xc7, 0xd1, 0xb1, 0xb9, 0xbe, 0xee}},
      // A box-drawing character that Windows stores in its own rows of 950.
      {950, "中文═", {0xa4, 0xa4, 0xa4, 0xe5, 0xf9, 0xf9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    auto r = Build(fmt::format("saver-name = \"Saver\"\ncodepage = {}\nquestion = \"{}\"\n", c.codePage, c.text),
                   {"--stub", "stub.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Lumaveil({"info", "setup.exe", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(StoredBytes(json::parse(r.out)["InstallInfo"]["QuestionText"]), c.bytes);
  }
}

// ABOUT follows INFO, stored plain: three zero-padded texts in the code page.
TEST_F(IdentityCommandTest, AboutHoldsPublisherVersionAndAddress) {
  auto r = Build("saver-name = \"Saver\"\ncodepage = 1250\npublisher = \"Łukasz\"\nversion = \"1.20\"\n",
                 {"--stub", "stub.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  json list = json::parse(Lumaveil({"list", "setup.exe", "--json"}).out);
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[1]["name"], "ABOUT");
  EXPECT_EQ(list[1]["storage"], "plain");
  EXPECT_EQ(list[1]["xor"], 0);
  EXPECT_EQ(list[1]["stored"], 352);
  EXPECT_EQ(list[1]["offset"], 600 + list[0]["stored"].get<int>());  // right behind INFO
  ASSERT_EQ(Lumaveil({"extract", "setup.exe", "ABOUT", "-o", "about.bin"}).status, 0);
  Bytes expected(352, 0);
  const Bytes publisher = {0xa3, 'u', 'k', 'a', 's', 'z'};  // Ł in code page 1250
  std::copy(publisher.begin(), publisher.end(), expected.begin());
  std::memcpy(expected.data() + 64, "1.20", 4);
  EXPECT_EQ(ReadFile(dir / "about.bin"), expected);

  r = Lumaveil({"info", "setup.exe", "--json"});
  json about = json::parse(r.out)["About"];
  EXPECT_EQ(StoredBytes(about["Publisher"]), publisher);
  EXPECT_EQ(about["DisplayVersion"], "1.20");
  EXPECT_EQ(about["URLInfoAbout"], "");
  r = Lumaveil({"info", "setup.exe"});
  EXPECT_NE(r.out.find("About\n  Publisher                 \"\\xA3ukasz\"\n  DisplayVersion            \"1.20\"\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Lumaveil({"verify", "setup.exe"}).status, 0);

  // Without any of the three keys there is no ABOUT.
  ASSERT_EQ(Build("saver-name = \"Saver\"\ndescription = \"Saver setup\"\n", {"--stub", "stub.bin"}).status, 0);
  list = json::parse(Lumaveil({"list", "setup.exe", "--json"}).out);
  for (auto& e : list) EXPECT_NE(e["name"], "ABOUT");
  EXPECT_TRUE(json::parse(Lumaveil({"info", "setup.exe", "--json"}).out)["About"].is_null());
}

#ifdef LUMAVEIL_WIN32_DIR

const fs::path InstallerProgram = fs::path(LUMAVEIL_WIN32_DIR) / "installer.exe";

// The icon's images and every version text and number, as the tests' own
// reader and icoutils find them in the file.
TEST_F(IdentityCommandTest, TheInstallerProgramCarriesTheAuthorsIconAndVersion) {
  auto r = Build(R"(saver-name = "Zorza"
codepage = 1250
question = "Zainstalować?"
icon = "aurora.ico"
description = "Instalator wygaszacza Zorza"
product = "Zorza – zorza polarna"
publisher = "Łukasz Źdźbło"
version = "2.5.1"
url = "https://example.org/zorza"
copyright = "© Łukasz Źdźbło"
)");
  ASSERT_EQ(r.status, 0) << r.err;
  json got = ReadBack(dir / "setup.exe", dir / "back.ico");
  EXPECT_EQ(ReadFile(dir / "back.ico"), GoodIcon());
  EXPECT_EQ(got["icon"], json::parse("[[16, 16, 8], [32, 32, 32], [256, 256, 32]]"));
  const json& version = got["version"];
  EXPECT_EQ(version["fixed"]["file"], json::parse("[2, 5, 1, 0]"));
  EXPECT_EQ(version["fixed"]["product"], json::parse("[2, 5, 1, 0]"));
  EXPECT_EQ(version["fixed"]["type"], 1);  // an application
  EXPECT_EQ(version["fixed"]["date"], json::parse("[0, 0]"));
  EXPECT_EQ(version["translations"], json::parse("[[1045, 1250]]"));  // Polish
  EXPECT_EQ(version["tables"], json::parse(R"({"041504E2": {
    "CompanyName": "Łukasz Źdźbło", "FileDescription": "Instalator wygaszacza Zorza", "FileVersion": "2.5.1",
    "LegalCopyright": "© Łukasz Źdźbło", "OriginalFilename": "setup.exe", "ProductName": "Zorza – zorza polarna",
    "ProductVersion": "2.5.1"}})"));
  EXPECT_EQ(got["languages"]["version"], 1045);
  EXPECT_EQ(got["languages"]["icon"], 1033);  // the program's own icon's

  // icoutils: the group's images and their sizes.
  std::string sizes = RunShell(fmt::format("wrestool -x -t 14 -n 200 '{0}/setup.exe' -o '{0}/group.ico' && icotool -l "
                                        "'{0}/group.ico'",
                                        dir.string()));
  EXPECT_EQ(sizes,
            "--icon --index=1 --width=16 --height=16 --bit-depth=8 --palette-size=256\n"
            "--icon --index=2 --width=32 --height=32 --bit-depth=32 --palette-size=0\n"
            "--icon --index=3 --width=256 --height=256 --bit-depth=32 --palette-size=0\n");

  // The rewritten program is sound: sections, flags, checksum, manifest.
  int status = -1;
  std::string image = RunShell(fmt::format("python3 '{}/tests/wine/installer_image.py' '{}/setup.exe' 2>&1",
                                        LUMAVEIL_SOURCE_DIR, dir.string()),
                            &status);
  EXPECT_EQ(status, 0) << image;
  EXPECT_EQ(Lumaveil({"verify", "setup.exe"}).status, 0);

  // info says the same.
  r = Lumaveil({"info", "setup.exe", "--json"});
  json program = json::parse(r.out)["Program"];
  EXPECT_EQ(program["IconImages"], json::parse(R"([{"width": 16, "height": 16, "bits": 8},
    {"width": 32, "height": 32, "bits": 32}, {"width": 256, "height": 256, "bits": 32}])"));
  EXPECT_EQ(program["Version"]["FileVersionNumber"], "2.5.1.0");
  EXPECT_EQ(program["Version"]["Language"], 1045);
  EXPECT_EQ(program["Version"]["CodePage"], 1250);
  EXPECT_EQ(program["Version"]["Strings"], version["tables"]["041504E2"]);
  r = Lumaveil({"info", "setup.exe"});
  EXPECT_NE(r.out.find("Program\n  IconImages                16x16 8-bit, 32x32 32-bit, 256x256 32-bit\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  ProductName               \"Zorza \\u2013 zorza polarna\"\n"), std::string::npos) << r.out;
}

// Without the keys: the program's own icon, and version information from
// the saver's name and the file's.
TEST_F(IdentityCommandTest, WithoutTheKeysTheProgramKeepsItsIcon) {
  ASSERT_EQ(Build("saver-name = \"Plain\"\n").status, 0);
  json got = ReadBack(dir / "setup.exe", dir / "back.ico");
  json own = ReadBack(InstallerProgram, dir / "own.ico");
  EXPECT_EQ(ReadFile(dir / "back.ico"), ReadFile(dir / "own.ico"));
  EXPECT_EQ(got["icon"], own["icon"]);
  EXPECT_EQ(got["version"]["fixed"]["file"], json::parse("[0, 0, 0, 0]"));
  EXPECT_EQ(got["version"]["translations"], json::parse("[[1033, 1252]]"));
  EXPECT_EQ(got["version"]["tables"], json::parse(R"({"040904E4": {"FileDescription": "Plain Setup",
    "OriginalFilename": "setup.exe", "ProductName": "Plain"}})"));

  // The file's name is one of the texts: in the code page too.
  const auto before = Listing(dir);
  auto r = Build("saver-name = \"Plain\"\ncodepage = 1251\n", {}, "Café.exe");
  EXPECT_EQ(r.status, 1);
  // (lumaveil.exe shows the name in its ANSI code page.)
  EXPECT_EQ(r.err.rfind("lumaveil: Caf", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(".exe: the file name has U+00E9, which code page 1251 of the installer's texts lacks; its "
                       "version information names the file (choose another name)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Listing(dir), before);
}

// The same manifest gives the same bytes every time, from this tool and from
// the library in the test (under Wine: lumaveil.exe's conversions and the
// host's).
TEST_F(IdentityCommandTest, BuildsAreTheSameBytesEveryTime) {
  fs::copy_file(InstallerProgram, dir / "installer.exe");
  const std::string installer = R"(saver-name = "オーロラ"
codepage = 932
question = "インストールしますか?"
icon = "aurora.ico"
publisher = "山田太郎"
version = "3.1.4.1"
)";
  WriteText(dir / "m.toml", "stub = \"installer.exe\"\n[installer]\n" + installer + RequiredTables);
  ASSERT_EQ(Lumaveil({"build", "m.toml", "-o", "setup.exe"}).status, 0);
  const Bytes first = ReadFile(dir / "setup.exe");
  ASSERT_EQ(Lumaveil({"build", "m.toml", "-o", "setup.exe"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "setup.exe"), first);
  fs::create_directory(dir / "library");
  lumaveil::BuildOptions options;
  options.manifest = dir / "m.toml";
  options.output = dir / "library" / "setup.exe";
  lumaveil::BuildInstaller(options);
  EXPECT_EQ(ReadFile(dir / "library" / "setup.exe"), first);
}

// A program whose resources the tool cannot rewrite is refused, with the
// reason, and nothing is written.
TEST_F(IdentityCommandTest, ProgramsThatCannotTakeTheIdentityAreRefused) {
  struct Case {
    const char* what;
    void (*change)(Bytes&);
    const char* why;
  };
  const Case cases[] = {
      {"resources before another section",
       [](Bytes& p) { PutLe32(SectionHeader(p, ".bss") + 12, GetLe32(SectionHeader(p, ".rsrc") + 12) + 0x1000); },
       "its resources are not its last section (.bss follows them), so they cannot change size without moving the "
       "sections after them"},
      {"no resources", [](Bytes& p) { PutLe32(DirectoryEntry(p, PeDirectoryResources) + 4, 0); }, "it has no resources"},
      {"a signature", [](Bytes& p) { PutLe32(DirectoryEntry(p, PeDirectorySecurity) + 4, 8); },
       "it is signed, and new resources would break its signature"},
      {"resources inside their section",
       [](Bytes& p) { PutLe32(DirectoryEntry(p, PeDirectoryResources), GetLe32(DirectoryEntry(p, PeDirectoryResources)) + 16); },
       "its resources do not begin a section of their own"},
      {"a damaged resource tree",
       [](Bytes& p) { PutLe16(p.data() + GetLe32(SectionHeader(p, ".rsrc") + 20) + 14, 0x7000); },
       "its resource tree is damaged: "},
      {"no Windows program", [](Bytes& p) { p = RandomBytes(4000, 8); }, "it is not a 32-bit Windows program"},
  };
  const auto before = Listing(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes program = ReadFile(InstallerProgram);
    c.change(program);
    WriteFile(dir / "odd.exe", program);
    auto r = Build("saver-name = \"Odd\"\nicon = \"aurora.ico\"\n", {"--stub", "odd.exe"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(std::string("lumaveil: odd.exe: cannot take the installer's icon and version information: ") +
                              c.why,
                          0),
              0u)
        << r.err;
    auto after = Listing(dir);
    std::erase(after, "m.toml");
    std::erase(after, "odd.exe");
    EXPECT_EQ(after, before);
  }
}

#endif  // LUMAVEIL_WIN32_DIR

}  // namespace
}  // namespace tooltest
