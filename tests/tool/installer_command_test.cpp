// build, list, info, extract and verify on installers made from a manifest
// with a stand-in stub, and on damaged copies of them.
#include <fmt/format.h>

#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "archive/archive.h"
#include "installer/about.h"
#include "installer/settings.h"
#include "platform/bytes.h"
#include "support.h"
#include "tool/builder.h"
#include "tool/files.h"

namespace tooltest {
namespace {

using nlohmann::json;

const char* const AuroraManifest = R"(stub = "stub.exe"
[installer]
saver-name = "Aurora"
question = "Install the Aurora screensaver?"
finish = "Aurora is now your screensaver."
failure = "Aurora could not be installed."
progress = "Installing Aurora..."
yes = "Install"
no = "Not now"
show-progress = true
after-install = "open-document"
document = "Aurora\\readme.txt"
activate = false
widen-special-char = true
[[installer.patch]]
source = 16
target = 512
length = 64
[[installer.patch]]
source = 4
target = 0
length = 2
[entry.SAVER]
file = "aurora.scr"
[entry.STUB]
file = "stub-entry.bin"
compression = "none"
xor = 90
marker = 3
[entry.MOVIE]
file = "movie.bin"
[entry.PREVIEWF]
same-as = "MOVIE"
[entry.PREVIEWB]
same-as = "zett"
[entry.ZETT]
file = "zett.bin"
compression = "lzhuf"
[entry.KMDL]
file = "empty.bin"
[entry.TAG]
inline = "hello"
[entry.LESMI]
file = "readme.txt"
)";

// Fixture: each test writes every input file and the Aurora manifest into its own scratch
// directory, and keeps the inputs in files so that extracted bytes can be compared against them.
class InstallerCommandTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // The stub and MOVIE are random bytes and the others are text; list expects MOVIE to be stored
    // plain while the text entries are stored compressed.
    files = {
        {"stub.exe", RandomBytes(3000, 1)},      {"aurora.scr", TextBytes(300000, 2)},
        {"stub-entry.bin", TextBytes(40, 3)},    {"movie.bin", RandomBytes(50000, 4)},
        {"zett.bin", TextBytes(20000, 5)},       {"empty.bin", {}},
        {"readme.txt", TextBytes(500, 6)},
    };
    for (auto& [name, data] : files) WriteFile(dir / name, data);
    WriteText(dir / "aurora.toml", AuroraManifest);
  }

  // Without -o, the output name comes from saver-name, here Aurora-setup.exe.
  void Build() {
    auto r = Lumaveil({"build", "aurora.toml"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir / "Aurora-setup.exe"));
  }

  // The content each entry must extract to.
  std::map<std::string, Bytes> Contents() {
    // An alias must extract to its target's bytes (PREVIEWF to movie.bin, PREVIEWB to zett.bin),
    // and the inline TAG to its literal text; INFO is absent because no input file holds it.
    return {{"SAVER", files["aurora.scr"]},    {"STUB", files["stub-entry.bin"]}, {"MOVIE", files["movie.bin"]},
            {"PREVIEWF", files["movie.bin"]},  {"PREVIEWB", files["zett.bin"]},   {"ZETT", files["zett.bin"]},
            {"KMDL", files["empty.bin"]},      {"TAG", Bytes{'h', 'e', 'l', 'l', 'o'}},
            {"LESMI", files["readme.txt"]}};
  }

  std::map<std::string, Bytes> files;
};

TEST_F(InstallerCommandTest, BuildThenListShowsTheDirectoryInManifestOrder) {
  Build();
  auto r = Lumaveil({"list", "Aurora-setup.exe", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  json list = json::parse(r.out);
  // Nine manifest entries plus the INFO settings record that the build adds.
  ASSERT_EQ(list.size(), 10u);

  struct Expected {
    const char* name;
    const char* storage;
    int xorByte, marker;
  };
  // INFO first; the alias of ZETT waits until ZETT is written.
  const Expected expected[] = {
      {"INFO", "lzhuf", 0, -1},  {"SAVER", "lzhuf", 0, -1},    {"STUB", "plain", 90, 3},
      {"MOVIE", "plain", 0, -1}, {"PREVIEWF", "plain", 0, -1}, {"ZETT", "lzhuf", 0, -1},
      {"PREVIEWB", "lzhuf", 0, -1}, {"KMDL", "plain", 0, -1},  {"TAG", "inline", 0, 0},
      {"LESMI", "lzhuf", 0, -1},
  };
  auto contents = Contents();
  for (size_t i = 0; i < list.size(); ++i) {
    const json& e = list[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(e["index"], i);
    EXPECT_EQ(e["name"], expected[i].name);
    EXPECT_EQ(e["storage"], expected[i].storage);
    EXPECT_EQ(e["xor"], expected[i].xorByte);
    // An inline entry has no place in the file, so list gives neither an offset nor a marker for
    // it.
    if (e["storage"] == "inline") {
      EXPECT_TRUE(e["offset"].is_null());
      EXPECT_TRUE(e["marker"].is_null());
    } else {
      EXPECT_EQ(e["marker"], expected[i].marker);
    }
    // Entry 0 is INFO, whose original size is checked on its own below.
    if (i > 0) EXPECT_EQ(e["original"], contents[expected[i].name].size());
  }
  // The stub is 3000 bytes and is written first, so INFO starts at byte 3000.
  EXPECT_EQ(list[0]["offset"], 3000);  // right behind the stub
  // INFO's original size is the full settings record, 5640 bytes.
  EXPECT_EQ(list[0]["original"], 5640);
  // An alias stores no bytes of its own; it points at its target's offset.
  EXPECT_EQ(list[4]["offset"], list[3]["offset"]);  // PREVIEWF shares MOVIE's bytes
  EXPECT_EQ(list[6]["offset"], list[5]["offset"]);
  // 300000 bytes of text must compress to under a quarter of their size.
  EXPECT_LT(list[1]["stored"].get<int>(), 300000 / 4);

  r = Lumaveil({"list", "Aurora-setup.exe"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Aurora-setup.exe: 10 entries"), std::string::npos) << r.out;
  for (const Expected& e : expected) EXPECT_NE(r.out.find(e.name), std::string::npos) << e.name;
  // Ten entry lines and two more lines: any extra output line fails this.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 12) << r.out;
}

TEST_F(InstallerCommandTest, InfoShowsWhatTheManifestSaid) {
  Build();
  auto r = Lumaveil({"info", "Aurora-setup.exe", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  json info = json::parse(r.out);
  const json& t = info["InstallerTexts"];
  EXPECT_EQ(t["SaverFileName"], "Aurora.scr");
  EXPECT_EQ(t["QuestionText"], "Install the Aurora screensaver?");
  EXPECT_EQ(t["FinishText"], "Aurora is now your screensaver.");
  EXPECT_EQ(t["FailureText"], "Aurora could not be installed.");
  EXPECT_EQ(t["ProgressText"], "Installing Aurora...");
  EXPECT_EQ(t["YesText"], "Install");
  EXPECT_EQ(t["NoText"], "Not now");
  EXPECT_EQ(t["ShowProgress"], 1);
  // after-install = "open-document" is stored as action 3.
  EXPECT_EQ(t["PostInstallAction"], 3);
  EXPECT_FALSE(t["DisplayPropertiesCommand"].get<std::string>().empty());
  // Compressed entries of the progress list count with their original size
  // (SAVER, ZETT, LESMI); PREVIEWB shares ZETT's compressed bytes and counts again.
  EXPECT_EQ(t["ProgressTotal"], 300000 + 2 * 20000 + 500);

  const json& i = info["InstallInfo"];
  EXPECT_EQ(i["QuestionText"], "Install the Aurora screensaver?");
  EXPECT_EQ(i["YesText"], "Install");
  EXPECT_EQ(i["NoText"], "Not now");
  // One flag each for the question, finish, failure and progress texts, all four given.
  EXPECT_EQ(i["TextPresent"], json::array({1, 1, 1, 1}));
  EXPECT_EQ(i["YesTextPresent"], 1);
  EXPECT_EQ(i["NoTextPresent"], 1);
  EXPECT_EQ(i["DocumentPath"], "Aurora\\readme.txt");
  EXPECT_EQ(i["PostInstallAction"], 3);
  EXPECT_EQ(i["ShowProgress"], 1);
  EXPECT_EQ(i["SaverName"], "Aurora");
  // activate = false is stored as DoNotActivate = 1.
  EXPECT_EQ(i["DoNotActivate"], 1);
  // The two patch tables are stored in manifest order as patch 1 and patch 2.
  EXPECT_EQ(i["PatchEnabled"], 1);
  EXPECT_EQ(i["PatchSource1"], 16);
  EXPECT_EQ(i["PatchTarget1"], 512);
  EXPECT_EQ(i["PatchLength1"], 64);
  EXPECT_EQ(i["PatchSource2"], 4);
  EXPECT_EQ(i["PatchTarget2"], 0);
  EXPECT_EQ(i["PatchLength2"], 2);
  EXPECT_EQ(i["WidenSpecialChar"], 1);

  r = Lumaveil({"info", "Aurora-setup.exe"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("SaverFileName             \"Aurora.scr\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TextPresent               1 1 1 1"), std::string::npos) << r.out;
}

// A manifest with no optional installer keys and no aliases: info must show the defaults, and
// texts of one byte per character.
TEST_F(InstallerCommandTest, DefaultsAndSingleByteTextsInInfo) {
  WriteText(dir / "aurora.toml", R"(stub = "stub.exe"
[installer]
saver-name = "Café"
question = "Prix: 5 € — d’accord?"
[entry.SAVER]
file = "aurora.scr"
[entry.STUB]
file = "stub-entry.bin"
[entry.MOVIE]
file = "movie.bin"
[entry.ZETT]
file = "zett.bin"
[entry.KMDL]
file = "empty.bin"
)");
  auto r = Lumaveil({"build", "aurora.toml"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The saver name, with its non-ASCII letter, also names the output file.
  ASSERT_TRUE(fs::exists(dir / "Café-setup.exe"));
  r = Lumaveil({"info", "Café-setup.exe", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each stored byte of 128 or more is written as \u00NN of its value.
  EXPECT_NE(r.out.find(R"("SaverFileName": "Caf\u00e9.scr")"), std::string::npos) << r.out;
  // The euro sign, the dash and the curly apostrophe each come back as the single byte stored for
  // them.
  EXPECT_NE(r.out.find(R"("QuestionText": "Prix: 5 \u0080 \u0097 d\u0092accord?")"), std::string::npos) << r.out;
  json info = json::parse(r.out);
  // Without yes and no keys, the buttons read "Yes" and "No".
  EXPECT_EQ(info["InstallerTexts"]["YesText"], "Yes");
  EXPECT_EQ(info["InstallerTexts"]["NoText"], "No");
  EXPECT_EQ(info["InstallerTexts"]["FinishText"], "");
  EXPECT_EQ(info["InstallerTexts"]["ShowProgress"], 0);
  EXPECT_EQ(info["InstallerTexts"]["PostInstallAction"], 0);
  // Only the question was given, so only the first of the four flags is set.
  EXPECT_EQ(info["InstallInfo"]["TextPresent"], json::array({1, 0, 0, 0}));
  EXPECT_EQ(info["InstallInfo"]["DoNotActivate"], 0);
  EXPECT_EQ(info["InstallInfo"]["PatchEnabled"], 0);
  r = Lumaveil({"info", "Café-setup.exe"});
  EXPECT_NE(r.out.find("\"Caf\\xE9.scr\""), std::string::npos) << r.out;
}

TEST_F(InstallerCommandTest, EveryEntryExtractsToItsInput) {
  Build();
  for (auto& [name, content] : Contents()) {
    SCOPED_TRACE(name);
    auto r = Lumaveil({"extract", "Aurora-setup.exe", name, "-o", "one.out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "one.out"), content);
  }
  // Without -o the entry's own name, in the current directory; names ignore case.
  auto r = Lumaveil({"extract", "Aurora-setup.exe", "lesmi"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "LESMI"), files["readme.txt"]);

  r = Lumaveil({"extract", "Aurora-setup.exe", "--all", "-o", "all"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto contents = Contents();
  // One file for each entry of Contents, plus INFO.
  EXPECT_EQ(Listing(dir / "all").size(), contents.size() + 1);
  for (auto& [name, content] : contents) EXPECT_EQ(ReadFile(dir / "all" / name), content) << name;
  EXPECT_EQ(ReadFile(dir / "all" / "INFO").size(), 5640u);

  // An unknown name is an error, and no output file is left behind.
  r = Lumaveil({"extract", "Aurora-setup.exe", "NOPE", "-o", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lumaveil: Aurora-setup.exe: no entry NOPE"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST_F(InstallerCommandTest, VerifyPassesAndBuildsAreDeterministic) {
  Build();
  auto r = Lumaveil({"verify", "Aurora-setup.exe"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Aurora-setup.exe: 10 entries, all good\n");
  Bytes first = ReadFile(dir / "Aurora-setup.exe");
  // The stub is copied into the installer unchanged and comes first.
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 3000), files["stub.exe"]);

  // A second build to another name gives the same bytes, so the output's name is not part of the
  // content.
  r = Lumaveil({"build", "aurora.toml", "-o", "again.exe"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "again.exe"), first);
  // One thread or several: the same bytes.
  for (int threads : {1, 3}) {
    lumaveil::BuildOptions options;
    options.manifest = dir / "aurora.toml";
    options.output = dir / "threads.exe";
    options.threads = threads;
    lumaveil::BuildInstaller(options);
    EXPECT_EQ(ReadFile(dir / "threads.exe"), first) << threads;
  }
}

// A signing tool appends a certificate table behind the installer and
// records it in the program's headers: info tells so, and list and verify
// read the signed file as the unsigned one. Built installers are a multiple
// of 8 bytes long, so that the signing tool need not pad them.
TEST_F(InstallerCommandTest, SignedInstallersReadAsUnsignedOnes) {
  // A program whose headers name no certificate table yet.
  Bytes stub(3000, 0);
  // e_lfanew at 0x3C points to the PE signature at 0x80; the optional header then starts at 0x80 +
  // 4 + 20 = 0x98, and 0x10B there marks a 32-bit image.
  stub[0] = 'M', stub[1] = 'Z', stub[0x3C] = 0x80;
  stub[0x80] = 'P', stub[0x81] = 'E', stub[0x98] = 0x0B, stub[0x99] = 0x01;
  // Offset 92 of a 32-bit optional header is the count of data directories: all 16 are present.
  stub[0x98 + 92] = 16;
  WriteFile(dir / "stub.exe", stub);
  Build();
  Bytes unsigned_ = ReadFile(dir / "Aurora-setup.exe");
  // The padding to a multiple of 8 applies to the built file itself.
  EXPECT_EQ(unsigned_.size() % 8, 0u);
  auto r = Lumaveil({"info", "Aurora-setup.exe", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["Signature"], json::parse(R"({"Signed": false})"));

  Bytes signed_ = unsigned_;
  Bytes table = RandomBytes(1488, 7);
  signed_.insert(signed_.end(), table.begin(), table.end());
  // Data directories start at offset 96 of the optional header, 8 bytes each; entry 4 is the
  // certificate table, whose file offset is the unsigned end and whose size is the table's length.
  PutLe32(signed_.data() + 0x98 + 96 + 8 * 4, uint32_t(unsigned_.size()));
  PutLe32(signed_.data() + 0x98 + 96 + 8 * 4 + 4, uint32_t(table.size()));
  WriteFile(dir / "signed.exe", signed_);
  r = Lumaveil({"info", "signed.exe", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["Signature"],
            json({{"Signed", true}, {"SignedRegionEnd", unsigned_.size()}, {"CertificateTableSize", 1488}}));
  r = Lumaveil({"info", "signed.exe"});
  EXPECT_NE(r.out.find("SignedRegionEnd           " + std::to_string(unsigned_.size())), std::string::npos) << r.out;
  r = Lumaveil({"verify", "signed.exe"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  auto listed = Lumaveil({"list", "signed.exe"}), listedUnsigned = Lumaveil({"list", "Aurora-setup.exe"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // The first line names the file, so only the lines after it are compared.
  EXPECT_EQ(listed.out.substr(listed.out.find('\n')), listedUnsigned.out.substr(listedUnsigned.out.find('\n')));
  // Every entry reads back from the signed file.
  for (auto& [name, content] : Contents()) {
    // --force lets each pass write over the got.bin left by the one before.
    r = Lumaveil({"extract", "signed.exe", name, "-o", "got.bin", "--force"});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_EQ(ReadFile(dir / "got.bin"), content) << name;
  }
}

TEST_F(InstallerCommandTest, StubComesFromTheCommandLineTheManifestOrTheTool) {
  WriteFile(dir / "other-stub.exe", RandomBytes(100, 9));
  // A --stub on the command line takes the place of the manifest's stub.exe.
  auto r = Lumaveil({"build", "aurora.toml", "--stub", "other-stub.exe", "-o", "out.exe"});
  ASSERT_EQ(r.status, 0) << r.err;
  Bytes built = ReadFile(dir / "out.exe");
  EXPECT_EQ(Bytes(built.begin(), built.begin() + 100), RandomBytes(100, 9));

  // No stub anywhere: a clear error, no output.
  std::string manifest = AuroraManifest;
  // Drops the first line, the stub key, so that neither the manifest nor the options name a stub.
  WriteText(dir / "nostub.toml", manifest.substr(manifest.find('\n') + 1));
  lumaveil::BuildOptions options;
  options.manifest = dir / "nostub.toml";
  try {
    lumaveil::BuildInstaller(options);
    ADD_FAILURE() << "built without a stub";
  } catch (const lumaveil::ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("no installer stub"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("--stub"), std::string::npos) << e.what();
  }
  // A build that fails must not create the default output file.
  EXPECT_FALSE(fs::exists(dir / "Aurora-setup.exe"));
  const uint8_t builtIn[] = {'M', 'Z', 1, 2};
  // With defaultStub set, the same options build; byte 2 of the output shows that builtIn was
  // used.
  options.defaultStub = builtIn;
  lumaveil::BuildInstaller(options);
  EXPECT_EQ(ReadFile(dir / "Aurora-setup.exe")[2], 1);
}

TEST_F(InstallerCommandTest, FailedBuildsLeaveNoOutput) {
  const auto before = Listing(dir);
  std::string manifest = AuroraManifest;
  // Each call replaces in a fresh copy of the good manifest, so the cases never pile up.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = manifest;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* what;
    std::string manifest;
    const char* fragment;
  };
  const Case cases[] = {
      {"an entry file missing", replaced("file = \"zett.bin\"", "file = \"gone.bin\""),
       "aurora.toml:37: entry.ZETT.file: cannot use the file: "},
      // The installer reads its patch ranges out of its own file.
      {"a patch range beyond the installer", replaced("source = 16", "source = 2000000"),
       "aurora.toml:15: installer.patch[1].source: bytes 2000000..2000064 lie beyond the installer's "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(dir / "aurora.toml", c.manifest);
    auto r = Lumaveil({"build", "aurora.toml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    // aurora.toml is only rewritten, so the listing keeps the same names; anything a failed build
    // created would show here.
    EXPECT_EQ(Listing(dir), before);
  }

  // A folder its user cannot write in: Wine runs only as the owner of its
  // prefix, here root, whom no permission stops.
  if (UnderWine()) return;
  WriteText(dir / "aurora.toml", manifest);
  fs::create_directory(dir / "locked");
  // No write permission for anyone, so the tool cannot create a file in locked.
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  auto r = Lumaveil({"build", "aurora.toml", "-o", "locked/setup.exe"}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lumaveil: locked/setup.exe: cannot write in locked"), std::string::npos) << r.err;
  // Not even a temporary file may be left in the folder.
  EXPECT_TRUE(fs::is_empty(dir / "locked"));
}

TEST_F(InstallerCommandTest, DamagedInstallersFailVerifyAndList) {
  Build();
  Bytes good = ReadFile(dir / "Aurora-setup.exe");
  json list = json::parse(Lumaveil({"list", "Aurora-setup.exe", "--json"}).out);
  // SAVER and MOVIE are entries 1 and 3 in the directory.
  int saverAt = list[1]["offset"];
  int movieAt = list[3]["offset"];

  // A byte of SAVER's second block: the directory is intact, the entry is not.
  Bytes flipped = good;
  // The flipped byte lies 510 bytes into SAVER's stored bytes; verify must name the block that
  // begins 10 bytes in.
  flipped[size_t(saverAt + 10 + 500)] ^= 0x55;
  WriteFile(dir / "flipped.exe", flipped);
  auto r = Lumaveil({"verify", "flipped.exe"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, fmt::format("flipped.exe: SAVER: bad block (offset {})\n", saverAt + 10));
  // list reads only the directory, so damage inside an entry does not stop it.
  EXPECT_EQ(Lumaveil({"list", "flipped.exe"}).status, 0);
  r = Lumaveil({"extract", "flipped.exe", "SAVER", "-o", "saver.out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(fmt::format("entry SAVER cannot be extracted: bad block (offset {})", saverAt + 10)),
            std::string::npos)
      << r.err;
  // One bad entry makes --all fail as a whole, leaving neither the folder nor any file.
  r = Lumaveil({"extract", "flipped.exe", "--all", "-o", "all"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir / "all"));
  EXPECT_FALSE(fs::exists(dir / "saver.out"));

  // Bytes cut out of the middle: the directory points past the end.
  Bytes holed(good.begin(), good.begin() + movieAt);
  // Keeps everything before MOVIE and the last 10 * 40 bytes, so list and verify still find a
  // directory, while entries from MOVIE on point past the end.
  holed.insert(holed.end(), good.end() - 10 * 40, good.end());
  WriteFile(dir / "holed.exe", holed);
  r = Lumaveil({"verify", "holed.exe"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("holed.exe: MOVIE: the stored bytes lie outside the file"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("holed.exe: ZETT: the stored bytes lie outside the file"), std::string::npos) << r.out;
  // SAVER lies before the cut and TAG has no stored bytes, so neither may be reported.
  EXPECT_EQ(r.out.find("SAVER"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("TAG"), std::string::npos) << r.out;

  // The directory cut off, or a file that never had one.
  const std::string noDirectory = "no archive directory found: the file is damaged or not an installer";
  // Seven bytes off the end are enough for no directory to be found.
  WriteFile(dir / "cut.exe", Bytes(good.begin(), good.end() - 7));
  WriteFile(dir / "plain.txt", TextBytes(5000, 10));
  for (const char* file : {"cut.exe", "plain.txt"}) {
    SCOPED_TRACE(file);
    for (const char* command : {"list", "info", "verify"}) {
      r = Lumaveil({command, file});
      EXPECT_EQ(r.status, 1);
      // verify writes its findings to standard output; list and info write the error to standard
      // error.
      EXPECT_NE((std::string(command) == "verify" ? r.out : r.err).find(std::string(file) + ": " + noDirectory),
                std::string::npos)
          << command << r.out << r.err;
    }
  }
}

// Entry names come from the file: extract --all writes nothing for an
// archive whose names are not plain file names.
TEST_F(InstallerCommandTest, ExtractAllRefusesNamesThatAreNoFileNames) {
  // Each name is one that extract --all must refuse; TWICE is refused together with "twice", a
  // second entry whose name differs only in case.
  const char* names[] = {"..", "../evil", "a/b", "x\\y", "CON", "c:d", "dot.", "TWICE"};
  const auto before = Listing(dir);
  for (const char* bad : names) {
    SCOPED_TRACE(bad);
    auto archive = std::make_unique<Archive>();
    ResetArchive(*archive);
    ArmFailureLatch(*archive, 1);
    std::string path = (dir / "evil.exe").string();
    FileHandle target = CreateTargetArchive(*archive, path.c_str());
    const uint8_t data[] = {'d', 'a', 't', 'a'};
    // A good entry is stored first, so --all has something it could write before it meets the bad
    // name.
    ASSERT_TRUE(StorePreparedEntry(*archive, "GOOD", data, 4, 4, StoragePlain, 0, -1));
    ASSERT_TRUE(StorePreparedEntry(*archive, bad, data, 4, 4, StoragePlain, 0, -1));
    if (std::string(bad) == "TWICE") ASSERT_TRUE(StorePreparedEntry(*archive, "twice", data, 4, 4, StoragePlain, 0, -1));
    CloseArchiveFile(*archive, target);
    // The latch records any failure in the library calls above; the archive must be complete
    // before it is read.
    ASSERT_FALSE(archive->latch.Failed);

    auto r = Lumaveil({"extract", "evil.exe", "--all", "-o", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("lumaveil: evil.exe: entry "), std::string::npos) << r.err;
    // Only evil.exe may be new: no out folder and no file from any entry.
    auto after = before;
    after.insert(std::lower_bound(after.begin(), after.end(), "evil.exe"), "evil.exe");
    EXPECT_EQ(Listing(dir), after);
    r = Lumaveil({"extract", "evil.exe", bad});
    // A bad name cannot serve as an output file name; TWICE alone is a plain name, so no refusal
    // is checked for it.
    if (std::string(bad) != "TWICE") {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("give -o FILE"), std::string::npos) << r.err;
    }
    // With -o, any entry extracts, whatever its name.
    EXPECT_EQ(Lumaveil({"extract", "evil.exe", bad, "-o", "fine.out"}).status, 0);
    EXPECT_EQ(ReadFile(dir / "fine.out"), Bytes(data, data + 4));
    // Removes everything this pass added, so the next pass starts from the first listing.
    for (auto& name : Listing(dir))
      if (!std::binary_search(before.begin(), before.end(), name)) fs::remove_all(dir / name);
  }
  // Checks that nothing was written through "../evil" into the parent of the scratch directory.
  EXPECT_FALSE(fs::exists(dir.parent_path() / "evil"));
}

// An archive written entry by entry with the library: stored as given, so
// that a test can hold what no build would make.
struct Stored {
  // Plain and Stream store the bytes as given; Compress has the library compress them; Inline
  // keeps them in the directory.
  enum Kind { Plain, Compress, Stream, Inline };
  std::string name;
  Bytes data;
  Kind kind = Compress;
  int32_t original = -1;  // Stream: the directory's original size
};

// Writes a 4-byte "MZ" stub and then each entry in order, and fails the calling test if any step
// or the latch fails.
void WriteArchive(const fs::path& path, const std::vector<Stored>& entries) {
  auto archive = std::make_unique<Archive>();
  ResetArchive(*archive);
  ArmFailureLatch(*archive, 1);
  FileHandle target = CreateTargetArchive(*archive, path.string().c_str());
  const uint8_t stub[] = {'M', 'Z', 0, 0};
  ASSERT_TRUE(AppendTargetBytes(*archive, stub, 4));
  for (const Stored& e : entries) {
    const int32_t size = int32_t(e.data.size());
    static const uint8_t nothing = 0;
    // An empty entry still gets a valid pointer, to a static zero byte.
    const uint8_t* data = e.data.empty() ? &nothing : e.data.data();
    switch (e.kind) {
      case Stored::Plain:
        ASSERT_TRUE(StorePreparedEntry(*archive, e.name.c_str(), data, size, size, StoragePlain, 0, -1));
        break;
      case Stored::Compress:
        ASSERT_TRUE(StoreMemoryEntry(*archive, data, size, e.name.c_str(), TransferCompress));
        break;
      case Stored::Stream:
        // The bytes are stored as an existing compressed stream, with e.original as the
        // directory's original size; they are not checked against it.
        ASSERT_TRUE(StorePreparedEntry(*archive, e.name.c_str(), data, size, e.original, StorageCompressed, 0, -1));
        break;
      case Stored::Inline:
        ASSERT_TRUE(StoreInlineEntry(*archive, e.name.c_str(), data, size));
        break;
    }
  }
  CloseArchiveFile(*archive, target);
  ASSERT_FALSE(archive->latch.Failed);
}

// A settings record of size bytes with these fields.
Bytes Record(const std::string& saverName, int32_t action = 0, const std::string& document = "",
             size_t size = InstallInfoSize) {
  // Fields that do not fit are left out, so a record of 2000 bytes carries no saver name and
  // verify sees the bare name ".scr".
  Bytes record(size, 0);
  auto put = [&](int32_t at, const std::string& text) {
    if (size_t(at) + text.size() <= size) std::memcpy(&record[size_t(at)], text.data(), text.size());
  };
  put(SaverNameAt, saverName);
  put(DocumentPathAt, document);
  // The action is written only when all four of its bytes fit.
  if (size_t(PostInstallActionAt) + 4 <= size) SetInfoInt(record.data(), PostInstallActionAt, action);
  return record;
}

// An ABOUT entry: a publisher and a version, and the address's field filled with url.
Bytes About(const std::string& url = "https://example.org") {
  Bytes about(AboutSize, 0);
  std::memcpy(about.data() + AboutPublisherAt, "Someone", 7);
  std::memcpy(about.data() + AboutDisplayVersionAt, "1.0", 3);
  // The address is cut at the field's size; one as long as the field leaves it with no terminating
  // zero.
  std::memcpy(about.data() + AboutUrlAt, url.data(), std::min<size_t>(url.size(), AboutUrlSize));
  return about;
}

std::vector<Stored> WithRequired(std::vector<Stored> entries) {
  // The five entries every installer needs, each 300 bytes of text and compressed, appended after
  // the caller's entries.
  for (const char* name : {"SAVER", "STUB", "MOVIE", "ZETT", "KMDL"}) entries.push_back({name, TextBytes(300, 1)});
  return entries;
}

// verify reads the file as the installer would: the settings record it
// loads (a plain one cut at 5640 bytes), the names it refuses in it, and the
// entries it cannot do without.
TEST_F(InstallerCommandTest, VerifyReportsWhatTheInstallerRefuses) {
  struct Case {
    const char* what;
    std::vector<Stored> entries;
    const char* message;  // "" for a file that is all good
  };
  // A plain record may be longer than 5640 bytes, since the installer reads only the start; a
  // compressed one must expand to no more than 5640. An action of 259 is treated as 3, and a bad
  // document name is reported only when an action reads it.
  const Case cases[] = {
      {"a sound record", WithRequired({{"INFO", Record("Aurora")}}), ""},
      {"a plain record longer than the installer reads",
       WithRequired({{"INFO", Record("Aurora", 0, "", 6000), Stored::Plain}}), ""},
      {"a short record: no name", WithRequired({{"INFO", Record("Aurora", 0, "", 2000)}}),
       "INFO: the installed file name \".scr\" has no name before \".scr\"; the installation fails"},
      {"a compressed record too long to load", WithRequired({{"INFO", Record("Aurora", 0, "", 6000)}}),
       "INFO: expands to 6000 bytes; the installer takes a compressed record of at most 5640 bytes"},
      {"a name that climbs out", WithRequired({{"INFO", Record("..\\Evil")}}),
       "INFO: the installed file name \"..\\Evil.scr\" contains \"..\", which the installer refuses in a file name"},
      {"a name with .. inside", WithRequired({{"INFO", Record("Aur..ora")}}),
       "INFO: the installed file name \"Aur..ora.scr\" contains \"..\""},
      {"a device name", WithRequired({{"INFO", Record("COM0")}}),
       "INFO: the installed file name \"COM0.scr\" is the reserved device name COM0; the installation fails"},
      {"a document name the installer refuses",
       WithRequired({{"INFO", Record("Aurora", ActionOpenDocument, "C:\\docs\\read..me.txt")}}),
       "INFO: the document name \"read..me.txt\" contains \"..\", which the installer refuses in a file name; the "
       "installer opens no document"},
      {"an empty document name, action 259 acting as 3", WithRequired({{"INFO", Record("Aurora", 259, "C:\\docs\\")}}),
       "INFO: the document name \"\" is empty; the installer opens no document"},
      {"a bad document name that no action reads",
       WithRequired({{"INFO", Record("Aurora", 2, "C:\\docs\\read..me.txt")}}), ""},
      {"no settings record", WithRequired({}), "INFO: missing: the file carries no installer settings"},
      {"no ZETT", {{"INFO", Record("Aurora")}, {"SAVER", {1}}, {"STUB", {1}}, {"MOVIE", {1}}, {"KMDL", {1}}},
       "ZETT: missing: every installer needs it, and the installation fails without it"},
      {"KMDL inline", {{"INFO", Record("Aurora")}, {"SAVER", {1}}, {"STUB", {1}}, {"MOVIE", {1}}, {"ZETT", {1}},
                      {"KMDL", {1}, Stored::Inline}},
       "KMDL: missing: every installer needs it"},
      // The entry ABOUT, when there is one, as the installer reads it.
      {"a sound ABOUT", WithRequired({{"INFO", Record("Aurora")}, {"ABOUT", About(), Stored::Plain}}), ""},
      {"ABOUT compressed", WithRequired({{"INFO", Record("Aurora")}, {"ABOUT", About()}}),
       "ABOUT: is compressed or masked; the installer reads an ABOUT entry stored plain"},
      {"ABOUT too short", WithRequired({{"INFO", Record("Aurora")}, {"ABOUT", Bytes(100, 0), Stored::Plain}}),
       "ABOUT: is 100 bytes; an ABOUT entry is exactly 352"},
      {"ABOUT with an address without its end",
       WithRequired({{"INFO", Record("Aurora")}, {"ABOUT", About(std::string(256, 'u')), Stored::Plain}}),
       "ABOUT: its URLInfoAbout has no terminating zero within its 256 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteArchive(dir / "settings.exe", c.entries);
    auto r = Lumaveil({"verify", "settings.exe"});
    if (std::string(c.message).empty()) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, fmt::format("settings.exe: {} entries, all good\n", c.entries.size()));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.out.find(std::string("settings.exe: ") + c.message), std::string::npos) << r.out;
      // Exactly one line: each case must cause only the problem it describes.
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
  }
}

// A stream whose length outruns its code is reported where its blocks end;
// a length no content can have, as such, at its first block.
TEST_F(InstallerCommandTest, VerifyAndExpandGiveTheOffsetOfAStreamsProblem) {
  WriteFile(dir / "in.bin", TextBytes(3000, 11));
  // The compress command makes a real stream, whose header is then edited.
  ASSERT_EQ(Lumaveil({"compress", "in.bin", "in.rc"}).status, 0);
  const Bytes stream = ReadFile(dir / "in.rc");
  // Writes the length little-endian into bytes 6 to 9, then recomputes the 16-bit sum in bytes 2
  // and 3 from those four bytes, so the header stays consistent and only the length is wrong.
  auto withLength = [&](uint32_t length) {
    Bytes b = stream;
    for (int i = 0; i < 4; ++i) b[size_t(6 + i)] = uint8_t(length >> (8 * i));
    uint32_t sum = 0x68A5u + b[6] + b[7] + b[8] + b[9];
    b[2] = uint8_t(sum);
    b[3] = uint8_t(sum >> 8);
    return b;
  };
  // The code holds 3000 bytes: 4000 claims more than it holds, and 0x80000000 is more than 2 GiB -
  // 1.
  const Bytes outrun = withLength(4000), impossible = withLength(0x80000000u);
  WriteArchive(dir / "streams.exe", WithRequired({{"INFO", Record("Aurora")},
                                                  {"OUTRUN", outrun, Stored::Stream, 4000},
                                                  {"HUGE", impossible, Stored::Stream, 3000}}));
  json list = json::parse(Lumaveil({"list", "streams.exe", "--json"}).out);
  const int outrunAt = list[1]["offset"], hugeAt = list[2]["offset"];
  auto r = Lumaveil({"verify", "streams.exe"});
  EXPECT_EQ(r.status, 1);
  // OUTRUN is reported where its stored bytes end, its offset plus the stream's size; HUGE is
  // reported at its first block, its entry's offset.
  EXPECT_EQ(r.out,
            fmt::format("streams.exe: OUTRUN: the compressed stream ends before its content is complete, after 3000 of "
                        "4000 bytes (offset {})\n"
                        "streams.exe: HUGE: impossible length: the stream's first block (offset {}) gives more than "
                        "2 GiB - 1 bytes\n",
                        outrunAt + int(outrun.size()), hugeAt));

  struct Case {
    const char* what;
    const Bytes& bytes;
    std::string message;
  };
  const Case cases[] = {
      {"length beyond the code", outrun,
       fmt::format("lumaveil: bad.rc: damaged stream: it ends at offset {} before the content is complete",
                   outrun.size())},
      {"impossible length", impossible,
       "lumaveil: bad.rc: damaged stream: impossible length: the first block (offset 0) gives more than 2 GiB - 1 "
       "bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "bad.rc", c.bytes);
    // The stand-alone expand command must report the same two problems, with offsets counted from
    // the start of the .rc file, and leave no output file.
    r = Lumaveil({"expand", "bad.rc", "out.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
  }
}

}  // namespace
}  // namespace tooltest
