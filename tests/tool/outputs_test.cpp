// What the commands write never costs the user a file: an output is never one
// of the command's inputs, however it is spelled or linked, and extract
// leaves the files it finds alone unless told otherwise, also when it fails.
#include <fmt/format.h>

#include <map>

#include "support.h"

namespace tooltest {
namespace {

const char* const Manifest = R"(stub = "stub.exe"
[installer]
saver-name = "Aurora"
record = "info.bin"
[entry.SAVER]
file = "saver.bin"
[entry.STUB]
file = "note.txt"
[entry.MOVIE]
file = "movie.bin"
[entry.ZETT]
file = "zett.bin"
[entry.KMDL]
file = "credits.txt"
)";

// Every file below a directory with its bytes (a link: where it points).
using Snapshot = std::map<std::string, Bytes>;
Snapshot Take(const fs::path& root) {
  Snapshot files;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(e.path(), root).string();
    if (e.is_symlink()) {
      std::string target = fs::read_symlink(e.path()).string();
      files[name] = Bytes(target.begin(), target.end());
    } else if (e.is_regular_file()) {
      files[name] = ReadFile(e.path());
    } else {
      files[name + "/"] = {};
    }
  }
  return files;
}

class OutputsTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    WriteFile(dir / "stub.exe", RandomBytes(3000, 1));
    WriteFile(dir / "mystub.exe", RandomBytes(2000, 2));
    WriteFile(dir / "info.bin", Bytes(5640, 0));
    WriteFile(dir / "saver.bin", TextBytes(40000, 3));
    WriteFile(dir / "note.txt", TextBytes(50, 4));
    WriteFile(dir / "movie.bin", RandomBytes(20000, 5));
    WriteFile(dir / "zett.bin", TextBytes(3000, 6));
    WriteFile(dir / "credits.txt", TextBytes(150, 7));
    WriteText(dir / "ok.toml", Manifest);
    ASSERT_EQ(Lumaveil({"build", "ok.toml", "-o", "self.exe"}).status, 0);
  }
};

// Each output names an input of its own command: the command stops with
// status 1 before it writes anything.
TEST_F(OutputsTest, NoOutputIsOneOfItsInputs) {
  ASSERT_EQ(Lumaveil({"compress", "credits.txt", "in.rc"}).status, 0);
  fs::create_directory(dir / "sub");
  fs::create_symlink("credits.txt", dir / "link-credits");
  fs::create_symlink(dir / "self.exe", dir / "link-self");
  fs::create_hard_link(dir / "credits.txt", dir / "hard-credits");
  fs::create_hard_link(dir / "self.exe", dir / "sub" / "hard-self");
  fs::create_directory(dir / "named");
  fs::copy_file(dir / "self.exe", dir / "named" / "SAVER");  // an installer named like one of its entries
  const std::string absoluteCredits = (dir / "credits.txt").string();

  struct Case {
    std::vector<std::string> args;
    const char* input;     // as the message names it
    const char* cwd = "";  // where it runs, below the scratch directory
  };
  const Case cases[] = {
      // build: the manifest, its entry files, its stub and record, and --stub.
      {{"build", "ok.toml", "-o", "credits.txt"}, "credits.txt"},
      {{"build", "ok.toml", "-o", "ok.toml"}, "ok.toml"},
      {{"build", "ok.toml", "-o", "sub/../ok.toml"}, "ok.toml"},
      {{"build", "ok.toml", "-o", absoluteCredits}, "credits.txt"},
      {{"build", "ok.toml", "-o", "stub.exe"}, "stub.exe"},
      {{"build", "ok.toml", "-o", "info.bin"}, "info.bin"},
      {{"build", "ok.toml", "--stub", "mystub.exe", "-o", "mystub.exe"}, "mystub.exe"},
      {{"build", "ok.toml", "--stub", "mystub.exe", "-o", "./mystub.exe"}, "mystub.exe"},
      {{"build", "ok.toml", "-o", "link-credits"}, "credits.txt"},
      {{"build", "ok.toml", "-o", "hard-credits"}, "credits.txt"},
      // extract: the archive itself.
      {{"extract", "self.exe", "SAVER", "-o", "self.exe"}, "self.exe"},
      {{"extract", "self.exe", "SAVER", "-o", "sub/../self.exe"}, "self.exe"},
      {{"extract", "self.exe", "SAVER", "-o", "link-self"}, "self.exe"},
      {{"extract", "self.exe", "SAVER", "-o", "sub/hard-self"}, "self.exe"},
      {{"extract", "SAVER", "saver", "--force"}, "SAVER", "named"},
      {{"extract", "named/SAVER", "--all", "-o", "named", "--force"}, "named/SAVER"},
      {{"extract", "named/SAVER", "--all", "-o", "sub/../named", "--force"}, "named/SAVER"},
      // compress and expand.
      {{"compress", "credits.txt", "credits.txt"}, "credits.txt"},
      {{"compress", "credits.txt", "hard-credits"}, "credits.txt"},
      {{"compress", "link-credits", "credits.txt"}, "link-credits"},
      {{"expand", "in.rc", "./in.rc"}, "in.rc"},
  };
  const Snapshot before = Take(dir);
  for (const Case& c : cases) {
    std::string shown;
    for (auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    auto r = tooltest::Run(c.args, dir / c.cwd);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(fmt::format("is the same file as the input {}; choose another output", c.input)),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Take(dir), before);
  }
}

class ExtractAllTest : public OutputsTest {
 protected:
  void SetUp() override {
    OutputsTest::SetUp();
    // A copy with a bad block in SAVER, the first entry after INFO.
    Bytes damaged = ReadFile(dir / "self.exe");
    damaged[3000 + 2000] ^= 0x55;
    WriteFile(dir / "damaged.exe", damaged);
    fs::create_directory(dir / "out");
    WriteText(dir / "out" / "INFO", "my own notes\n");
  }
  const std::string notes = "my own notes\n";
};

// The user's file named like an entry survives every way extract --all can
// end but the one they asked for; a failure takes back only what the run made.
TEST_F(ExtractAllTest, FilesTheDirectoryHeldStay) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string fragment;    // in stderr
    bool notesKept;          // out/INFO still holds the notes
    size_t filesInOut;       // what out holds afterwards
  };
  const Case cases[] = {
      {"an entry's name is taken", {"extract", "self.exe", "--all", "-o", "out"}, 1,
       "lumaveil: " + Joined("out", "INFO") + ": already exists; give --force to replace it", true, 1},
      {"taken, and a later entry is damaged", {"extract", "damaged.exe", "--all", "-o", "out"}, 1,
       "lumaveil: " + Joined("out", "INFO") + ": already exists", true, 1},
      {"--force, but a later entry is damaged", {"extract", "damaged.exe", "--all", "-o", "out", "--force"}, 1,
       "entry SAVER cannot be extracted: bad block", true, 1},
      {"--force", {"extract", "self.exe", "--all", "-o", "out", "--force"}, 0, "", false, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Lumaveil(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    EXPECT_EQ(ReadText(dir / "out" / "INFO") == notes, c.notesKept);
    EXPECT_EQ(Listing(dir / "out").size(), c.filesInOut);  // no temporary file left either
  }
  EXPECT_EQ(ReadFile(dir / "out" / "SAVER"), ReadFile(dir / "saver.bin"));
  EXPECT_EQ(ReadFile(dir / "out" / "INFO").size(), 5640u);
}

TEST_F(ExtractAllTest, AFailureRemovesOnlyWhatTheRunMade) {
  // A directory the run created goes again; one that was there stays, empty.
  auto r = Lumaveil({"extract", "damaged.exe", "--all", "-o", "new"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir / "new"));
  fs::create_directory(dir / "empty");
  r = Lumaveil({"extract", "damaged.exe", "--all", "-o", "empty"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fs::is_directory(dir / "empty"));
  EXPECT_TRUE(fs::is_empty(dir / "empty"));
  // A directory in an entry's place is never replaced.
  fs::create_directory(dir / "out" / "SAVER");
  r = Lumaveil({"extract", "self.exe", "--all", "-o", "out", "--force"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lumaveil: " + Joined("out", "SAVER") + ": is a directory"), std::string::npos) << r.err;
  EXPECT_EQ(Listing(dir / "out"), (std::vector<std::string>{"INFO", "SAVER"}));
  EXPECT_EQ(ReadText(dir / "out" / "INFO"), notes);
}

// Without -o, extract writes the entry's name; a file of that name is the
// user's until --force. With -o the user named the output: it is replaced.
TEST_F(ExtractAllTest, ExtractKeepsAFileThatHasTheEntrysName) {
  const fs::path out = dir / "out";
  auto r = tooltest::Run({"extract", "../self.exe", "info"}, out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lumaveil: INFO: already exists; give --force to replace it"), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(out / "INFO"), notes);
  EXPECT_EQ(tooltest::Run({"extract", "../self.exe", "info", "--force"}, out).status, 0);
  EXPECT_EQ(ReadFile(out / "INFO").size(), 5640u);

  WriteText(out / "notes.txt", notes);
  EXPECT_EQ(tooltest::Run({"extract", "../self.exe", "KMDL", "-o", "notes.txt"}, out).status, 0);
  EXPECT_EQ(ReadFile(out / "notes.txt"), ReadFile(dir / "credits.txt"));
}

}  // namespace
}  // namespace tooltest
