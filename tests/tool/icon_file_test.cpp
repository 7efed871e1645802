// The icon file a manifest names: read image by image, and every way an
// icon file can be unusable refused as a manifest mistake, with the line.
#include <fmt/format.h>

#include "icons.h"
#include "support.h"
#include "tool/files.h"
#include "tool/icon_file.h"
#include "tool/manifest.h"

namespace tooltest {
namespace {

// The icon key sits on line 12.
const std::string IconManifest = R"([installer]
saver-name = "Aurora"
question = "Install the Aurora screensaver?"
yes = "Install"
no = "Not now"
finish = "Aurora is now your screensaver."
failure = "Aurora could not be installed."
progress = "Installing Aurora..."
show-progress = true
publisher = "The Lumaveil authors"
version = "1.0"
icon = "aurora.ico"
)";

// Fixture: each test starts from a manifest whose icon key names aurora.ico, and Problem writes
// that file's bytes before loading the manifest.
class IconFileTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    WriteFile(dir / "f.bin", TextBytes(100, 1));
    WriteText(dir / "aurora.toml", IconManifest + RequiredTables);
  }
  // The message LoadManifest throws with the icon file holding icon, or "".
  std::string Problem(const Bytes& icon) {
    // The icon file is written over on each call, so the cases of a loop never see one another's
    // bytes.
    WriteFile(dir / "aurora.ico", icon);
    try {
      lumaveil::LoadManifest(dir / "aurora.toml");
      // An empty string stands for a manifest that loaded; GoodIcon is checked against it below.
      return "";
    } catch (const lumaveil::ToolError& e) {
      // Only ToolError is turned into a message; any other exception leaves Problem and fails the
      // test.
      return e.what();
    }
  }
};

TEST_F(IconFileTest, UnusableIconFilesAreManifestMistakes) {
  // Sixty-five entries, one more than the 64 that ImagesAreReadWithTheirDirectoryEntries shows the
  // reader accepting.
  std::vector<IconEntry> many(65, {16, 16, 8, Bitmap(16, 8)});
  Bytes cutDirectory = IconFile({{16, 16, 8, Bitmap(16, 8)}});
  // In IconFile's layout byte 4 is the low byte of the image count, after two reserved bytes and
  // two type bytes; the file now claims 3 images but holds one entry.
  cutDirectory[4] = 3;  // three images, one entry
  // 6 header bytes plus one 16-byte entry gives 22 bytes, short of the 6 + 3 * 16 = 54 the count
  // needs, and the image data is cut away too.
  cutDirectory.resize(6 + 16);
  // Built once, so that their sizes can be used both in the cases' bytes and in the expected
  // messages.
  const Bytes bitmap32 = Bitmap(32, 32), png256 = Png(256, 256);
  struct Case {
    const char* what;
    Bytes icon;
    std::string fragment;
  };
  const Case cases[] = {
      {"a bad header", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "not an icon file: its header does not begin"},
      {"a cursor", IconFile({{16, 16, 8, Bitmap(16, 8)}}, 2), "a cursor file, not an icon"},
      {"shorter than the header", Bytes{0, 0, 1, 0}, "not an icon file: 4 bytes, fewer than an icon's header"},
      {"no image", IconFile({}), "the icon file holds no image"},
      {"more than 64 images", IconFile(many), "the icon file holds 65 images; at most 64"},
      {"a directory past the end", cutDirectory, "the directory of 3 images runs past the end of the file (22 bytes)"},
      {"an image past the end", IconFile({{32, 32, 32, bitmap32, int64_t(bitmap32.size()) + 1}}),
       fmt::format("image 1 of 1 (bytes 22 to {}) runs past the end of the file ({} bytes)", 22 + bitmap32.size() + 1,
                   22 + bitmap32.size())},
      {"a size of 0", IconFile({{16, 16, 8, Bitmap(16, 8)}, {32, 32, 32, bitmap32, 0}}), "image 2 of 2 has a size of 0"},
      {"an image inside the directory", IconFile({{16, 16, 8, Bitmap(16, 8), -1, 6}}),
       "image 1 of 1 starts inside the icon's directory"},
      {"neither bitmap nor PNG", IconFile({{16, 16, 8, TextBytes(200, 2)}}),
       "image 1 of 1 is neither a bitmap nor a PNG image"},
      {"a bitmap cut short", IconFile({{32, 32, 32, Bytes(bitmap32.begin(), bitmap32.begin() + 1000)}}),
       "image 1 of 1 is a 32 x 32 bitmap of 32 bits per pixel, which needs 4264 bytes; the file gives it 1000"},
      {"a bitmap of 3 bits", IconFile({{16, 16, 3, Bitmap(16, 3)}}), "image 1 of 1 is a bitmap of 3 bits per pixel"},
      {"a compressed bitmap", IconFile({{16, 16, 8, Bitmap(16, 8, 1, 1)}}), "image 1 of 1 is a compressed bitmap"},
      {"a PNG image of 300 pixels", IconFile({{0, 0, 32, Png(300, 300)}}),
       "image 1 of 1 is 300 x 300 pixels; icon images are 1 to 256 pixels on each side"},
      {"a PNG image without its header", IconFile({{0, 0, 32, Bytes(png256.begin(), png256.begin() + 20)}}),
       "image 1 of 1 is a PNG image cut short before its header chunk"},
      {"a directory that disagrees", IconFile({{16, 16, 32, bitmap32}}),
       "image 1 of 1 is 32 x 32 pixels, but the icon's directory says 16 x 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string message = Problem(c.icon);
    // rfind with a start of 0 can only match at position 0, so this checks for a prefix.
    EXPECT_EQ(message.rfind((dir / "aurora.toml").string() + ":12: installer.icon: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
  }
  // A directory in the icon file's place must be refused with the same line and key, not with an
  // icon format message.
  fs::remove(dir / "aurora.ico");
  fs::create_directory(dir / "aurora.ico");
  EXPECT_NE(Problem({}).find(":12: installer.icon: cannot use the file: "), std::string::npos);
}

TEST_F(IconFileTest, ImagesAreReadWithTheirDirectoryEntries) {
  std::string problem;
  const Bytes icon = GoodIcon();
  // ReadIconFile reports a failure through problem; streaming it after the size check shows the
  // reason whenever the count is wrong.
  auto images = lumaveil::ReadIconFile(icon, &problem);
  ASSERT_EQ(images.size(), 3u) << problem;
  // The fill byte 7 sets these bytes apart from the other bitmaps, so this shows that each image's
  // data comes back whole.
  EXPECT_EQ(images[0].data, Bitmap(16, 8, 7));
  EXPECT_EQ(images[0].bitCount, 8);
  EXPECT_EQ(images[1].width, 32);
  // A side of 256 pixels is stored as 0 in the directory's one-byte field, and the read entry
  // keeps that 0.
  EXPECT_EQ(images[2].width, 0);  // 256
  EXPECT_EQ(images[2].data, Png(256, 256));

  // 64 images, the most an icon may have; sides of 1 and 256 pixels.
  std::vector<IconEntry> many(62, {16, 16, 8, Bitmap(16, 8)});
  many.push_back({1, 1, 1, Bitmap(1, 1)});
  // The 256-pixel bitmap is given as 0 x 0, the way the directory writes 256, next to the 1 x 1
  // bitmap of 1 bit per pixel.
  many.push_back({0, 0, 32, Bitmap(256, 32)});
  // 62 + 2 = 64 images: the largest count, with both extreme sides, must read without a problem.
  EXPECT_EQ(lumaveil::ReadIconFile(IconFile(many), &problem).size(), 64u) << problem;
  EXPECT_EQ(Problem(GoodIcon()), "");
  lumaveil::Manifest m = lumaveil::LoadManifest(dir / "aurora.toml");
  EXPECT_EQ(m.identity.iconImages.size(), 3u);
  // The icon file is an input: no build may write over it.
  auto files = lumaveil::ManifestFiles(m);
  EXPECT_NE(std::find(files.begin(), files.end(), dir / "aurora.ico"), files.end());
}

}  // namespace
}  // namespace tooltest
