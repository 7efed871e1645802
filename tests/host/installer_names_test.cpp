// The name rules of the installed screensaver file and the document: the
// installer applies them at run time, the tool when it builds and verifies.
#include <gtest/gtest.h>

#include <cstring>

#include "installer/names.h"
#include "installer/settings.h"

namespace {

using P = NameProblem;

TEST(FileNameProblem, TheRulesAndWhereTheProblemLies) {
  struct Case {
    const char* name;
    NameProblem problem;
    int32_t at;  // for a problem: the character, or a device's base length
  } cases[] = {
      {"Aurora.scr", P::None, 0},
      {"readme.txt", P::None, 0},
      {"a", P::None, 0},
      {".hidden", P::None, 0},       // a single dot leads nowhere
      {"Caf\xE9.scr", P::None, 0},   // single-byte letters are fine
      {" lead.txt", P::None, 0},     // only the end is trimmed by Windows
      {"", P::Empty, 0},
      // Anything that names another directory, a drive or a stream.
      {"sub\\x.scr", P::Character, 3},
      {"sub/x.scr", P::Character, 3},
      {"c:x.scr", P::Character, 1},
      {"x.scr:stream", P::Character, 5},
      {"..", P::DoubleDot, 0},
      {"..\\x.scr", P::DoubleDot, 0},  // the first problem counts
      {"a..b.scr", P::DoubleDot, 1},
      {"Aur..ora.scr", P::DoubleDot, 3},
      {"x..scr", P::DoubleDot, 1},
      // What Windows does not allow in a name.
      {"a<b", P::Character, 1},
      {"a>b", P::Character, 1},
      {"a\"b", P::Character, 1},
      {"a|b", P::Character, 1},
      {"a?b.txt", P::Character, 1},
      {"*.scr", P::Character, 0},
      {"tab\there", P::Character, 3},
      {"\x1F", P::Character, 0},
      {".", P::TrailingDotOrSpace, 0},
      {"readme.txt.", P::TrailingDotOrSpace, 10},
      {"readme ", P::TrailingDotOrSpace, 6},
      // Devices, with any extension and letter case; blanks before the dot do not count.
      {"CON", P::Device, 3},
      {"con.scr", P::Device, 3},
      {"con.txt.scr", P::Device, 3},
      {"Nul.txt", P::Device, 3},
      {"aux .scr", P::Device, 3},
      {"PRN", P::Device, 3},
      {"COM1.scr", P::Device, 4},
      {"lpt9", P::Device, 4},
      {"com0.scr", P::Device, 4},  // reserved by Microsoft's rules, though NT opens a file
      {"LPT0", P::Device, 4},
      {"COM\xB9.scr", P::Device, 4},  // superscript one, two, three
      {"lpt\xB2", P::Device, 4},
      {"LPT\xB3.txt", P::Device, 4},
      {"console.scr", P::None, 0},
      {"com10.scr", P::None, 0},
      {"lpt10.scr", P::None, 0},
      {"COM.scr", P::None, 0},
      {"conx.scr", P::None, 0},
      {"com\xB4.scr", P::None, 0},  // an acute accent is no digit
      {"nul-", P::None, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t at = -1;
    EXPECT_EQ(FileNameProblem(c.name, &at), c.problem);
    if (c.problem != P::None) EXPECT_EQ(at, c.at);
    EXPECT_EQ(IsPlainFileName(c.name), c.problem == P::None);
  }
}

TEST(SaverFileNameProblem, ANamedScrFileThatIsPlain) {
  struct Case {
    const char* saverFileName;
    NameProblem problem;
  } cases[] = {
      {"Aurora.scr", P::None},   {"aurora.SCR", P::None},      {"x.scr", P::None},
      {".scr", P::NotScreensaver}, {"scr", P::NotScreensaver}, {"1", P::NotScreensaver},
      {"Aurora.exe", P::NotScreensaver}, {"", P::NotScreensaver},
      {"..\\Aurora.scr", P::DoubleDot}, {"c:Aurora.scr", P::Character}, {"a/b.scr", P::Character},
      {"CON.scr", P::Device},    {"COM0.scr", P::Device},      {"Aur..ora.scr", P::DoubleDot},
      {"Aurora..scr", P::DoubleDot},  // a saver-name ending in a dot
      {"Aurora .scr", P::None},  // a saver-name ending in a blank: the file name does not
  };
  for (const Case& c : cases) EXPECT_EQ(SaverFileNameProblem(c.saverFileName), c.problem) << c.saverFileName;
}

TEST(DocumentFileName, ThePartAfterTheLastBackslash) {
  struct Case {
    const char* documentPath;
    const char* part;  // null: the field is not terminated
    bool usable;
  } cases[] = {
      {"C:\\Docs\\Aurora\\readme.txt", "readme.txt", true},
      {"readme.txt", "readme.txt", true},
      {"\\readme.txt", "readme.txt", true},
      {"C:\\Docs\\", "", false},
      {"", "", false},
      {"C:\\Docs\\..", "..", false},
      {"notes/../../escape.txt", "notes/../../escape.txt", false},
      {"C:readme.txt", "C:readme.txt", false},
      {"C:\\Docs\\NUL.txt", "NUL.txt", false},
      {"C:\\Docs\\COM0.txt", "COM0.txt", false},
      {"C:\\Docs\\read..me.txt", "read..me.txt", false},
      {"C:\\Docs\\readme.txt ", "readme.txt ", false},
      {"http://example.org/x.html", "http://example.org/x.html", false},
  };
  uint8_t field[DocumentPathSize];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.documentPath);
    std::memset(field, 0, sizeof field);
    std::memcpy(field, c.documentPath, std::strlen(c.documentPath));
    ASSERT_NE(DocumentNamePart(field), nullptr);
    EXPECT_STREQ(DocumentNamePart(field), c.part);
    const char* name = DocumentFileName(field);
    if (c.usable)
      EXPECT_STREQ(name, c.part);
    else
      EXPECT_EQ(name, nullptr);
  }
  // A path that fills its field without a terminating zero is not read past it.
  std::memset(field, 'a', sizeof field);
  EXPECT_EQ(DocumentNamePart(field), nullptr);
  EXPECT_EQ(DocumentFileName(field), nullptr);
  field[DocumentPathSize - 1] = 0;
  EXPECT_NE(DocumentFileName(field), nullptr);
}

}  // namespace
