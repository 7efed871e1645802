// compress and expand: byte-exact with the library, damaged streams refused
// without output, and the general rules every command follows (usage,
// version, missing input, unwritable output, size limit).
#include <algorithm>
#include <csignal>
#include <memory>
#include <regex>

#include "compression/codec.h"
#include "platform/file.h"
#include "support.h"
#include "tool/coding.h"

namespace tooltest {
namespace {

// What the library writes for data, in one call.
Bytes LibraryCompress(const Bytes& data) {
  auto codec = std::make_unique<Codec>();
  Bytes out(size_t(CompressedSizeBound(int32_t(data.size()))));
  int32_t written = 0;
  EXPECT_EQ(CompressBuffer(*codec, data.data(), int32_t(data.size()), out.data(), int32_t(out.size()), written), 1);
  out.resize(size_t(written));
  return out;
}

using StreamCommandTest = ScratchTest;

TEST_F(StreamCommandTest, RoundTripsAreByteExactWithTheLibrary) {
  struct Case {
    const char* what;
    Bytes data;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"seven bytes", TextBytes(7, 1)},
      {"one block of code less one", TextBytes(10233, 2)},
      {"random, one block and more", RandomBytes(10235, 3)},
      {"text over several blocks", TextBytes(200000, 4)},
      {"random over several blocks", RandomBytes(60000, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "in.bin", c.data);
    auto r = Lumaveil({"compress", "in.bin", "in.rc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir / "in.rc"), LibraryCompress(c.data));
    r = Lumaveil({"expand", "in.rc", "out.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out.bin"), c.data);
  }
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"in.bin", "in.rc", "out.bin"}));
}

TEST_F(StreamCommandTest, DamagedStreamsAreRefusedWithTheOffsetAndNoOutput) {
  // Random data keeps its size: blocks start at 0, 10, 10250 and 20490.
  const Bytes good = LibraryCompress(RandomBytes(25000, 7));
  ASSERT_GT(good.size(), 20490u);
  struct Case {
    const char* what;
    Bytes stream;
    const char* fragment;
  };
  auto changed = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  auto cut = [&](size_t size) { return Bytes(good.begin(), good.begin() + long(size)); };
  const Case cases[] = {
      {"bad magic", changed(0, 'X'), "bad block at offset 0"},
      {"checksum of block 2", changed(10 + 100, uint8_t(good[110] ^ 1)), "bad block at offset 10"},
      {"length of block 3 beyond the block", changed(10250 + 5, 0x7F), "bad block at offset 10250"},
      {"cut inside block 3", cut(15000), "offset 10250"},
      {"cut before the last block", cut(20490), "offset 20490"},
      {"cut inside block 1", cut(5), "bad block at offset 0"},
      {"empty", {}, "bad block at offset 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir / "bad.rc", c.stream);
    auto r = Lumaveil({"expand", "bad.rc", "out.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("lumaveil: bad.rc: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"bad.rc"});
  }
}

TEST_F(StreamCommandTest, FailuresNameTheFileAndLeaveNothing) {
  WriteFile(dir / "in.bin", TextBytes(1000, 8));
  fs::create_directory(dir / "sub");
  struct Case {
    std::vector<std::string> args;
    const char* fragment;
  };
  const Case cases[] = {
      {{"compress", "missing.bin", "out.rc"}, "lumaveil: missing.bin: no such file"},
      {{"expand", "missing.rc", "out.bin"}, "lumaveil: missing.rc: no such file"},
      {{"compress", "sub", "out.rc"}, "lumaveil: sub: not a regular file"},
      {{"compress", "in.bin", "nodir/out.rc"}, "lumaveil: nodir/out.rc: the directory nodir does not exist"},
      {{"compress", "in.bin", "sub"}, "lumaveil: sub: is a directory"},
      {{"compress", "in.bin"}, "OUT is required"},
      {{"frobnicate"}, "frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.fragment);
    auto r = Lumaveil(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"in.bin", "sub"}));
    EXPECT_TRUE(fs::is_empty(dir / "sub"));
  }
}

TEST_F(StreamCommandTest, UnwritableOutputDirectoryLeavesNoTemporaryFile) {
  if (UnderWine()) GTEST_SKIP() << "Wine runs only as the owner of its prefix, whom no permission stops";
  WriteFile(dir / "in.bin", TextBytes(30000, 9));
  fs::create_directory(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  for (const char* command : {"compress", "expand"}) {
    SCOPED_TRACE(command);
    if (std::string(command) == "expand") ASSERT_EQ(Lumaveil({"compress", "in.bin", "in.rc"}).status, 0);
    auto r = Lumaveil({command, std::string(command) == "expand" ? "in.rc" : "in.bin", "locked/out"}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("lumaveil: locked/out: cannot write in locked"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
  }
}

TEST_F(StreamCommandTest, InputsOverTwoGibibytesAreRefused) {
  // A sparse file: nothing of it is read.
  {
    std::ofstream big(dir / "big.bin", std::ios::binary);
  }
  fs::resize_file(dir / "big.bin", uint64_t(1) << 31);
  for (const char* command : {"compress", "expand", "list", "verify"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, "big.bin"};
    if (std::string(command) == "compress" || std::string(command) == "expand") args.push_back("out");
    auto r = Lumaveil(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("lumaveil: big.bin: 2147483648 bytes is too large (at most 2 GiB - 1 bytes)"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"big.bin"});
}

TEST_F(StreamCommandTest, UsageAndVersion) {
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"--help"}}) {
    auto r = Lumaveil(args);
    EXPECT_EQ(r.status, 0);
    for (const char* command : {"new", "compress", "expand", "build", "list", "info", "extract", "verify"})
      EXPECT_NE(r.out.find(command), std::string::npos) << command;
  }
  // The revision: git's commit, or what stands for it without git.
  auto r = Lumaveil({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(std::regex_match(r.out, std::regex("lumaveil " LUMAVEIL_VERSION
                                                 " \\(source revision ([0-9a-f]{12}(-dirty)?|unknown: not built "
                                                 "from a git checkout)\\)\n")))
      << r.out;
}

// Ctrl-C or SIGTERM while the output is written: the temporary file goes,
// nothing is left, and the process ends by the signal. compress writes its
// output at the end, build all along: the file is open when the interrupt
// comes. Under Wine, Ctrl-C reaches the Windows tool as its console event and
// ends it with the status Windows gives (STATUS_CONTROL_C_EXIT); Windows has
// no SIGTERM.
TEST_F(StreamCommandTest, AnInterruptLeavesNoTemporaryFile) {
  WriteFile(dir / "in.bin", RandomBytes(48 << 20, 11));
  WriteFile(dir / "small.bin", TextBytes(100, 12));
  WriteText(dir / "big.toml", R"(stub = "small.bin"
[installer]
saver-name = "Big"
[entry.SAVER]
file = "in.bin"
[entry.STUB]
file = "small.bin"
[entry.MOVIE]
file = "small.bin"
[entry.ZETT]
file = "small.bin"
[entry.KMDL]
file = "small.bin"
)");
  const auto before = Listing(dir);
  struct Case {
    std::vector<std::string> args;
    const char* temporary;  // the start of its name
  };
  const Case cases[] = {
      {{"compress", "in.bin", "out.rc"}, ".out.rc."},
      {{"build", "big.toml", "-o", "out.exe"}, ".out.exe."},
  };
  std::vector<int> signals = {SIGINT};
  if (!UnderWine()) signals.push_back(SIGTERM);
  const std::string program = Program();
  for (const Case& c : cases) {
    for (int signal : signals) {
      SCOPED_TRACE(c.args[0] + " " + std::to_string(signal));
      // A group of its own, which the interrupt goes to, as a terminal's Ctrl-C
      // goes to the foreground group (under Wine: the script and the program).
      pid_t pid = fork();
      if (pid == 0) {
        if (setpgid(0, 0) != 0 || chdir(dir.c_str()) != 0 || !freopen("/dev/null", "w", stderr)) _exit(127);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
      }
      // Waits until the temporary file is there, then interrupts.
      bool writing = false;
      for (int wait = 0; wait < 4000 && !writing; ++wait) {
        for (auto& name : Listing(dir)) writing |= name.rfind(c.temporary, 0) == 0;
        if (!writing) usleep(5000);
      }
      EXPECT_TRUE(writing);
      usleep(300000);  // build opens the file it made, then compresses for seconds
      kill(-pid, signal);
      int status = 0;
      waitpid(pid, &status, 0);
      if (UnderWine())
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (0xC000013A & 0xFF)) << status;
      else
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
      EXPECT_EQ(Listing(dir), before);
    }
  }
}

TEST_F(StreamCommandTest, NoProgressWhenStderrIsNotATerminal) {
  WriteFile(dir / "in.bin", TextBytes(3 << 20, 10));
  auto r = Lumaveil({"compress", "in.bin", "in.rc"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  r = Lumaveil({"expand", "in.rc", "out.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// The coding layer under compress, expand and build: compressing in slices
// gives the library's one-call stream and tells the progress up to the end;
// expanding from file to file tells a damaged stream from a sink that takes
// nothing.
TEST_F(StreamCommandTest, CodingLayerTellsProgressAndWhatFailed) {
  auto codec = std::make_unique<Codec>();
  const Bytes data = TextBytes(700000, 5);  // more than two slices
  std::vector<uint64_t> told;
  Bytes stream;
  ASSERT_TRUE(lumaveil::CompressContent(*codec, data, stream, [&](uint64_t done) { told.push_back(done); }));
  EXPECT_EQ(stream, LibraryCompress(data));
  ASSERT_GE(told.size(), 3u);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(told.back(), data.size());

  Bytes damaged = stream;
  damaged[10 + 100] ^= 1;  // block 2's data
  WriteFile(dir / "good.rc", stream);
  WriteFile(dir / "damaged.rc", damaged);
  auto expand = [&](const char* in, const std::string& out, uint64_t& length) {
    FileHandle source = FileOpenRead((dir / in).string().c_str());
    FileHandle sink = FileCreate(out.c_str());
    const lumaveil::ExpandEnd end = lumaveil::ExpandFile(*codec, source, int32_t(stream.size()), sink,
                                                          [&](uint64_t, uint64_t total) { length = total; });
    FileClose(source);
    FileClose(sink);
    return end;
  };
  uint64_t length = 0;
  EXPECT_EQ(expand("good.rc", (dir / "out.bin").string(), length), lumaveil::ExpandEnd::Done);
  EXPECT_EQ(ReadFile(dir / "out.bin"), data);
  EXPECT_EQ(length, data.size());
  EXPECT_EQ(expand("damaged.rc", (dir / "out.bin").string(), length), lumaveil::ExpandEnd::StreamFailed);
  EXPECT_EQ(LastStreamFailure(*codec), StreamFailure::BadBlock);
  EXPECT_EQ(BadBlockOffset(*codec), 10);
  if (fs::exists("/dev/full")) EXPECT_EQ(expand("good.rc", "/dev/full", length), lumaveil::ExpandEnd::WriteFailed);
}

}  // namespace
}  // namespace tooltest
