// seal_installer on the win32 build's image, and on images it must refuse.
#include <cstring>

#include "pe_bytes.h"
#include "platform/bytes.h"
#include "support.h"

#ifdef LUMAVEIL_WIN32_DIR
namespace {

using namespace tooltest;

// The tool's exit status, or -1 when it did not exit normally, and the text it wrote on stderr.
struct SealResult {
  int status;
  std::string err;
};

// Runs seal_installer through the shell with both paths in single quotes, discards stdout and
// sends stderr to seal.err beside the output, which is read back. The file stays behind, so later
// listings of the directory include it.
SealResult Seal(const fs::path& input, const fs::path& output) {
  const fs::path err = output.parent_path() / "seal.err";
  const std::string command = std::string(SEAL_INSTALLER_BINARY) + " '" + input.string() + "' '" + output.string() +
                              "' >/dev/null 2>'" + err.string() + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(err)};
}

class SealInstaller : public ScratchTest {
 protected:
  // The linked image is the input; the build's own sealed file is the byte-for-byte reference.
  const fs::path image = fs::path(LUMAVEIL_WIN32_DIR) / "installer_image.exe";
  const fs::path sealed = fs::path(LUMAVEIL_WIN32_DIR) / "installer.exe";
};

TEST_F(SealInstaller, SealsTheImageAsTheBuildDid) {
  const SealResult result = Seal(image, dir / "out.exe");
  ASSERT_EQ(result.status, 0) << result.err;
  Bytes out = ReadFile(dir / "out.exe");
  EXPECT_EQ(out, ReadFile(sealed));
  // The linker's writable resources come out read-only.
  Bytes linked = ReadFile(image);
  ASSERT_TRUE(SectionHeader(linked, ".rsrc") && SectionHeader(out, ".rsrc"));
  // Offset 36 of a section header is its characteristics; bit 0x80000000 marks the section
  // writable.
  EXPECT_NE(GetLe32(SectionHeader(linked, ".rsrc") + 36) & 0x80000000u, 0u);
  EXPECT_EQ(GetLe32(SectionHeader(out, ".rsrc") + 36), 0x40000040u);
}

TEST_F(SealInstaller, RefusesWhatAScannerWouldDistrustAndWritesNothing) {
  struct Case {
    const char* what;
    void (*change)(Bytes&);
    const char* message;
  };
  const Case cases[] = {
      {"writable code",
       [](Bytes& b) { PutLe32(SectionHeader(b, ".text") + 36, GetLe32(SectionHeader(b, ".text") + 36) | 0x80000000u); },
       "section .text is writable and executable"},
      {"executable resources",
       [](Bytes& b) { PutLe32(SectionHeader(b, ".rsrc") + 36, GetLe32(SectionHeader(b, ".rsrc") + 36) | 0x20000000u); },
       "section .rsrc is writable and executable"},
      {"a time stamp", [](Bytes& b) { PutLe32(b.data() + GetLe32(b.data() + 0x3C) + 8, 0x5F000000); }, "time stamp"},
      {"not terminal-server aware",
       [](Bytes& b) {
         // The optional header starts 24 bytes past the PE signature, and its DllCharacteristics
         // word is at 70 within it; clearing 0x8000 drops terminal-server awareness.
         uint8_t* flags = b.data() + GetLe32(b.data() + 0x3C) + 24 + 70;
         PutLe16(flags, uint16_t(GetLe16(flags) & ~0x8000));
       },
       "terminal-server aware"},
      {"cut short", [](Bytes& b) { b.resize(b.size() / 2); }, "reaches past the file"},
      {"not a program", [](Bytes& b) { b.assign(100, 'x'); }, "not a 32-bit Windows program"},
  };
  // Each case changes a fresh copy of the image and reuses in.exe and out.exe, so out.exe must be
  // absent after every refusal.
  for (const Case& c : cases) {
    Bytes bytes = ReadFile(image);
    c.change(bytes);
    WriteFile(dir / "in.exe", bytes);
    const SealResult result = Seal(dir / "in.exe", dir / "out.exe");
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
    EXPECT_FALSE(fs::exists(dir / "out.exe")) << c.what;
  }
  const SealResult missing = Seal(dir / "missing.exe", dir / "out.exe");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot be read"), std::string::npos) << missing.err;
  // After the missing input, only the last case's in.exe and seal.err remain: no refusal left an
  // output or temporary file.
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"in.exe", "seal.err"}));
}

}  // namespace
#endif
