// Manifest checks: each mistake is reported with the manifest, the line and
// the key; a good manifest fills the settings record as the installer reads it.
#include <fmt/format.h>

#include "installer/settings.h"
#include "support.h"
#include "tool/files.h"
#include "tool/manifest.h"

namespace tooltest {
namespace {

// RequiredTables (support.h) is appended to cases that are not about the
// required entries; it comes last, so that it moves no line number.
const std::string Head = "[installer]\nsaver-name = \"A\"\n";  // lines 1 and 2

// Concatenates text the given number of times, so zero or a negative count gives an empty string;
// the double-byte case repeats one character 32 times, which the expected message counts as 64
// bytes in code page 932, one over the limit of 63.
std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Fixture for the manifest cases: every manifest is written to m.toml in the scratch directory
// dir, next to the files that its entries and record keys name by relative path.
class ManifestTest : public ScratchTest {
 protected:
  void SetUp() override {
    // The base setup runs before the writes below, which all go under dir.
    ScratchTest::SetUp();
    // f.bin is 100 bytes long, and the marker case depends on that: marker = 100 is refused as
    // lying beyond the entry's 100 bytes. Many cases also need some existing file to name with
    // file = "f.bin".
    WriteFile(dir / "f.bin", TextBytes(100, 1));
    // A template of 100 bytes, so the wrong-size case expects "the template is 100 bytes; a
    // settings record is exactly 5640".
    WriteFile(dir / "short-record.bin", Bytes(100, 0));
    // A directory that a file key can name, so that "cannot use the file" covers a path that
    // exists but is not a regular file, as well as a missing path.
    fs::create_directory(dir / "folder");
  }

  // The message LoadManifest throws for text, or "" when it loads.
  std::string Problem(const std::string& text) {
    // Each call overwrites the same m.toml, so one case's text never carries into the next, and
    // every message names the same path.
    WriteText(dir / "m.toml", text);
    try {
      // The loaded Manifest is discarded; only whether loading throws matters here.
      lumaveil::LoadManifest(dir / "m.toml");
      // Returning "" cannot be mistaken for a failure, because the loop checks that each real
      // message begins with the manifest's path.
      return "";
    } catch (const lumaveil::ToolError& e) {
      // Only ToolError is caught; any other exception leaves Problem and fails the test instead of
      // being read as a message.
      return e.what();
    }
  }
};

// One table-driven case: a manifest text and a part of the message it must produce.
struct Case {
  // Label passed to SCOPED_TRACE, so that a failure names its case.
  const char* what;
  std::string text;
  // Matched as a substring. Cases that end at "cannot use the file: " therefore leave the system's
  // reason unchecked, and a few fragments omit the line number altogether.
  const char* fragment;  // expected in the message, which starts with the manifest's path
};

// Every case must fail with a one-line message that starts with the manifest's path and contains
// its fragment; a baseline manifest must load.
TEST_F(ManifestTest, EveryMistakeNamesLineAndKey) {
  // Each string is one character over its limit: 64 against the 63 for question, progress and
  // publisher, 32 against the 31 for a label, and 60 against the 59 for saver-name.
  const std::string longText(64, 'x'), longLabel(32, 'y'), longName(60, 'n');
  const Case cases[] = {
      {"toml syntax", Head + "question = \"unclosed\n" + RequiredTables, "m.toml:3: "},
      {"unknown top-level key", "colour = 1\n" + Head + RequiredTables, "m.toml:1: colour: unknown key"},
      {"unknown installer key", Head + "colour = \"red\"\n" + RequiredTables, "m.toml:3: installer.colour: unknown key"},
      {"unknown entry key", Head + "[entry.X]\nfile = \"f.bin\"\nsize = 3\n" + RequiredTables,
       "m.toml:5: entry.X.size: unknown key"},
      {"unknown patch key", Head + "[[installer.patch]]\nsource = 1\ntarget = 2\nlength = 3\nextra = 4\n" + RequiredTables,
       "m.toml:7: installer.patch[1].extra: unknown key"},
      {"wrong type", Head + "question = 5\n" + RequiredTables, "m.toml:3: installer.question: expected a text"},
      {"wrong type of flag", Head + "show-progress = \"yes\"\n" + RequiredTables,
       "m.toml:3: installer.show-progress: expected true or false"},
      {"no installer table", RequiredTables, "m.toml: installer: the [installer] table is missing"},
      {"no saver-name", "[installer]\nquestion = \"Q\"\n" + RequiredTables,
       "m.toml:1: installer.saver-name: missing"},
      // Texts that do not fit the installer's table.
      {"question too long", Head + "question = \"" + longText + "\"\n" + RequiredTables,
       "m.toml:3: installer.question: text is 64 characters; the installer shows at most 63"},
      {"progress too long", Head + "progress = \"" + longText + "\"\n" + RequiredTables,
       "m.toml:3: installer.progress: text is 64 characters; the installer shows at most 63"},
      {"label too long", Head + "no = \"" + longLabel + "\"\n" + RequiredTables,
       "m.toml:3: installer.no: label is 32 characters; the installer shows at most 31"},
      {"saver-name too long", "[installer]\nsaver-name = \"" + longName + "\"\n" + RequiredTables,
       "m.toml:2: installer.saver-name: name is 60 characters; the installer shows at most 59"},
      {"character outside the code page", Head + "finish = \"Done \u2192 ok\"\n" + RequiredTables,
       "m.toml:3: installer.finish: U+2192 has no character"},
      {"control character", Head + "failure = \"bell\\u0007\"\n" + RequiredTables,
       "m.toml:3: installer.failure: contains the control character U+0007"},
      // Names the installer refuses for the installed file <saver-name>.scr
      // and for the document: the rules it applies at run time.
      {"saver-name with a colon", "[installer]\nsaver-name = \"Au:rora\"\n" + RequiredTables,
       "m.toml:2: installer.saver-name: the installed file name \"Au:rora.scr\" contains ':'"},
      {"saver-name with a separator", "[installer]\nsaver-name = \"sub\\\\Aurora\"\n" + RequiredTables,
       "m.toml:2: installer.saver-name: the installed file name \"sub\\Aurora.scr\" contains the path separator '\\'"},
      {"saver-name with a slash", "[installer]\nsaver-name = \"a/b\"\n" + RequiredTables,
       "m.toml:2: installer.saver-name: the installed file name \"a/b.scr\" contains the path separator '/'"},
      {"saver-name climbing out", "[installer]\nsaver-name = \"..\\\\Aurora\"\n" + RequiredTables,
       "m.toml:2: installer.saver-name: the installed file name \"..\\Aurora.scr\" contains \"..\""},
      {"saver-name ..", "[installer]\nsaver-name = \"..\"\n" + RequiredTables,
       "m.toml:2: installer.saver-name: the installed file name \"...scr\" contains \"..\""},
      {"saver-name with .. inside", "[installer]\nsaver-name = \"Aur..ora\"\n" + RequiredTables,
       "m.toml:2: installer.saver-name: the installed file name \"Aur..ora.scr\" contains \"..\", which the installer "
       "refuses"},
      {"saver-name trailing dot", "[installer]\nsaver-name = \"Aurora.\"\n" + RequiredTables,
       "m.toml:2: installer.saver-name: the installed file name \"Aurora..scr\" contains \"..\""},
      {"saver-name with a question mark", "[installer]\nsaver-name = \"Why?\"\n" + RequiredTables,
       "m.toml:2: installer.saver-name: the installed file name \"Why?.scr\" contains '?', which Windows does not "
       "allow"},
      {"saver-name device", "[installer]\nsaver-name = \"com1\"\n" + RequiredTables,
       "m.toml:2: installer.saver-name: the installed file name \"com1.scr\" is the reserved device name COM1"},
      {"saver-name device COM0", "[installer]\nsaver-name = \"COM0\"\n" + RequiredTables,
       "m.toml:2: installer.saver-name: the installed file name \"COM0.scr\" is the reserved device name COM0"},
      {"saver-name device with a superscript", "[installer]\nsaver-name = \"LPT\u00B9\"\n" + RequiredTables,
       "m.toml:2: installer.saver-name: the installed file name \"LPT\\xB9.scr\" is the reserved device name LPT\\xB9"},
      {"saver-name empty", "[installer]\nsaver-name = \"\"\n" + RequiredTables,
       "m.toml:2: installer.saver-name: the name is empty"},
      {"document name with a question mark", Head + "document = \"dir\\\\a?b.txt\"\n" + RequiredTables,
       "m.toml:3: installer.document: the file name \"a?b.txt\" contains '?'"},
      {"document name reserved", Head + "document = \"dir\\\\nul.txt\"\n" + RequiredTables,
       "m.toml:3: installer.document: the file name \"nul.txt\" is the reserved device name NUL"},
      {"document name with .. inside", Head + "document = \"dir\\\\read..me.txt\"\n" + RequiredTables,
       "m.toml:3: installer.document: the file name \"read..me.txt\" contains \"..\""},
      {"document name with a trailing dot", Head + "document = \"dir\\\\readme.txt.\"\n" + RequiredTables,
       "m.toml:3: installer.document: the file name \"readme.txt.\" ends in a dot or a space"},
      {"open-document without a name", Head + "after-install = \"open-document\"\ndocument = \"docs\\\\\"\n" +
                                           RequiredTables + "[entry.LESMI]\nfile = \"f.bin\"\n",
       "m.toml:4: installer.document: open-document needs a document file name"},
      {"open-document without a document", Head + "after-install = \"open-document\"\n" + RequiredTables +
                                               "[entry.LESMI]\nfile = \"f.bin\"\n",
       "m.toml:1: installer.document: open-document needs a document file name"},
      {"open-document without LESMI", Head + "after-install = \"open-document\"\ndocument = \"a.txt\"\n" +
                                          RequiredTables,
       "m.toml:6: entry.LESMI: missing"},
      {"unknown action", Head + "after-install = \"reboot\"\n" + RequiredTables,
       "m.toml:3: installer.after-install: \"reboot\" is not one of none, display-properties, start-saver, "
       "open-document"},
      // Patch ranges.
      {"patch too long", Head + "[[installer.patch]]\nsource = 0\ntarget = 9\nlength = 8193\n" + RequiredTables,
       "m.toml:6: installer.patch[1].length: 8193 is outside 0..8192"},
      {"patch negative", Head + "[[installer.patch]]\nsource = -1\ntarget = 9\nlength = 1\n" + RequiredTables,
       "m.toml:4: installer.patch[1].source: -1 is outside 0..2147483647"},
      {"patch incomplete", Head + "[[installer.patch]]\nsource = 1\nlength = 1\n" + RequiredTables,
       "m.toml:3: installer.patch[1].target: missing"},
      {"three patches",
       Head + "[[installer.patch]]\nsource = 0\ntarget = 1\nlength = 1\n[[installer.patch]]\nsource = 0\ntarget = "
              "1\nlength = 1\n[[installer.patch]]\nsource = 0\ntarget = 1\nlength = 1\n" +
           RequiredTables,
       "m.toml:11: installer.patch: 3 ranges; the installer copies at most 2"},
      {"first patch at target 0", Head + "[[installer.patch]]\nsource = 5\ntarget = 0\nlength = 4\n" + RequiredTables,
       "m.toml:5: installer.patch[1].target: the installer never applies a first range whose target is 0"},
      {"patch as a plain table", Head + "[installer.patch]\nsource = 1\n" + RequiredTables,
       "installer.patch: expected [[installer.patch]] tables"},
      // The settings template.
      {"record of the wrong size", Head + "record = \"short-record.bin\"\n" + RequiredTables,
       "m.toml:3: installer.record: the template is 100 bytes; a settings record is exactly 5640"},
      {"record missing", Head + "record = \"nowhere.bin\"\n" + RequiredTables,
       "m.toml:3: installer.record: cannot use the file: "},
      // Entries.
      {"missing SAVER",
       Head + "[entry.STUB]\nfile = \"f.bin\"\n[entry.MOVIE]\nfile = \"f.bin\"\n[entry.ZETT]\nfile = "
              "\"f.bin\"\n[entry.KMDL]\nfile = \"f.bin\"\n",
       "entry.SAVER: missing: every installer needs SAVER, STUB, MOVIE, ZETT and KMDL"},
      {"required entry inline",
       Head + "[entry.SAVER]\nfile = \"f.bin\"\n[entry.STUB]\nfile = \"f.bin\"\n[entry.MOVIE]\nfile = "
              "\"f.bin\"\n[entry.ZETT]\ninline = \"z\"\n[entry.KMDL]\nfile = \"f.bin\"\n",
       "m.toml:9: entry.ZETT: the installer copies this entry; it cannot be inline"},
      {"INFO given", Head + "[entry.info]\nfile = \"f.bin\"\n" + RequiredTables,
       "m.toml:3: entry.info: INFO is written by the tool from [installer]"},
      {"duplicate name", Head + "[entry.saver]\nfile = \"f.bin\"\n" + RequiredTables,
       "entry.SAVER: the name repeats entry saver of line 3"},
      {"name of 16 characters", Head + "[entry.ABCDEFGHIJKLMNOP]\nfile = \"f.bin\"\n" + RequiredTables,
       "m.toml:3: entry.ABCDEFGHIJKLMNOP: the name is 16 characters; entry names have at most 15"},
      {"empty name", Head + "[entry.\"\"]\nfile = \"f.bin\"\n" + RequiredTables,
       "m.toml:3: entry.: the entry name is empty"},
      {"name with a space", Head + "[entry.\"MY ENTRY\"]\nfile = \"f.bin\"\n" + RequiredTables,
       "m.toml:3: entry.MY ENTRY: entry names are printable ASCII without spaces"},
      {"no content", Head + "[entry.X]\ncompression = \"none\"\n" + RequiredTables,
       "m.toml:3: entry.X: needs one of file, same-as or inline"},
      {"two contents", Head + "[entry.X]\nfile = \"f.bin\"\ninline = \"x\"\n" + RequiredTables,
       "m.toml:3: entry.X: file, same-as and inline exclude each other"},
      {"file missing", Head + "[entry.X]\nfile = \"nowhere.bin\"\n" + RequiredTables,
       "m.toml:4: entry.X.file: cannot use the file: "},
      {"file is a directory", Head + "[entry.X]\nfile = \"folder\"\n" + RequiredTables,
       "m.toml:4: entry.X.file: cannot use the file: "},
      {"inline too long", Head + "[entry.X]\ninline = \"12345678901234567\"\n" + RequiredTables,
       "m.toml:4: entry.X.inline: inline data is 17 bytes; at most 16"},
      {"same-as nowhere", Head + "[entry.X]\nsame-as = \"NOPE\"\n" + RequiredTables,
       "m.toml:3: entry.X.same-as: there is no entry NOPE"},
      {"same-as an alias", Head + "[entry.X]\nsame-as = \"MOVIE\"\n[entry.Y]\nsame-as = \"X\"\n" + RequiredTables,
       "m.toml:5: entry.Y.same-as: X is a same-as entry; same-as needs an entry with a file"},
      {"same-as an inline entry", Head + "[entry.X]\ninline = \"x\"\n[entry.Y]\nsame-as = \"x\"\n" + RequiredTables,
       "m.toml:5: entry.Y.same-as: X is an inline entry"},
      {"same-as itself", Head + "[entry.X]\nsame-as = \"X\"\n" + RequiredTables,
       "m.toml:3: entry.X.same-as: an entry cannot share its own bytes"},
      {"compression with same-as", Head + "[entry.X]\nsame-as = \"MOVIE\"\ncompression = \"none\"\n" + RequiredTables,
       "m.toml:5: entry.X.compression: has no meaning for a same-as entry"},
      {"xor on a compressed entry", Head + "[entry.X]\nfile = \"f.bin\"\nxor = 5\n" + RequiredTables,
       "m.toml:5: entry.X.xor: masks only uncompressed entries"},
      {"xor too large", Head + "[entry.X]\nfile = \"f.bin\"\ncompression = \"none\"\nxor = 256\n" + RequiredTables,
       "m.toml:6: entry.X.xor: 256 is outside 0..255"},
      {"unknown compression", Head + "[entry.X]\nfile = \"f.bin\"\ncompression = \"zip\"\n" + RequiredTables,
       "m.toml:5: entry.X.compression: \"zip\" is not one of auto, lzhuf, none"},
      {"marker 0", Head + "[entry.X]\nfile = \"f.bin\"\nmarker = 0\n" + RequiredTables,
       "m.toml:5: entry.X.marker: offset 0 cannot be recorded"},
      {"marker past the content", Head + "[entry.X]\nfile = \"f.bin\"\nmarker = 100\n" + RequiredTables,
       "m.toml:5: entry.X.marker: offset 100 lies beyond the entry's 100 bytes"},
      {"stub missing", "stub = \"nowhere.exe\"\n" + Head + RequiredTables, "m.toml:1: stub: cannot use the file: "},
      // The code page of the texts, and the texts in it.
      {"code page the installer's texts cannot be in", Head + "codepage = 1200\n" + RequiredTables,
       "m.toml:3: installer.codepage: 1200 is not one of the code pages the installer's texts can be stored in: 874, "
       "932, 936, 949, 950, 1250 to 1258"},
      {"code page as a text", Head + "codepage = \"1250\"\n" + RequiredTables,
       "m.toml:3: installer.codepage: expected a whole number"},
      {"a character of another code page", Head + "codepage = 1250\nfinish = \"Se\u00f1or\"\n" + RequiredTables,
       "m.toml:4: installer.finish: U+00F1 has no character in code page 1250, which the installer's texts are stored "
       "in (installer.codepage)"},
      {"a character the code page holds only decomposed", Head + "codepage = 1258\nfinish = \"Vi\u1ec7t\"\n" + RequiredTables,
       "m.toml:4: installer.finish: U+1EC7 has no character in code page 1258"},
      {"a yen sign that code page 932 would store as a backslash", Head + "codepage = 932\nfinish = \"5 \u00a5\"\n" +
                                                                      RequiredTables,
       "m.toml:4: installer.finish: U+00A5 has no character in code page 932"},
      {"a wave dash that 932 only approximates", Head + "codepage = 932\nfinish = \"a\u301cb\"\n" + RequiredTables,
       "m.toml:4: installer.finish: U+301C has no character in code page 932"},
      {"a C1 control character", Head + "question = \"next\u0085line\"\n" + RequiredTables,
       "m.toml:3: installer.question: contains the control character U+0085"},
      {"a private use character", Head + "question = \"logo \ue000\"\n" + RequiredTables,
       "m.toml:3: installer.question: U+E000 has no character in code page 1252"},
      {"double-byte text too long", Head + "codepage = 932\nquestion = \"" + Repeated("\u3042", 32) + "\"\n" +
                                        RequiredTables,
       "m.toml:4: installer.question: text is 64 bytes in code page 932 (32 characters, a double-byte one counting "
       "two); the installer shows at most 63"},
      {"a saver name whose character ends in a backslash byte",
       "[installer]\ncodepage = 932\nsaver-name = \"\u8868\u793a\"\n" + RequiredTables,
       "m.toml:3: installer.saver-name: the installed file name \"\\x95\\\\x8E\\xA6.scr\" has U+8868, stored in code "
       "page 932 as 95 5C; the installer reads names byte by byte and takes its second byte for '\\'"},
      {"a document path cut inside a character",
       Head + "codepage = 932\ndocument = \"C:\\\\docs\\\\\u8868.txt\"\n" + RequiredTables,
       "m.toml:4: installer.document: the path \"C:\\docs\\\\x95\\.txt\" has U+8868, stored in code page 932 as 95 "
       "5C"},
      // The identity: the version and the texts of the version information and ABOUT.
      {"version with five numbers", Head + "version = \"1.2.3.4.5\"\n" + RequiredTables,
       "m.toml:3: installer.version: \"1.2.3.4.5\" is not a version: give 1 to 4 numbers separated by dots, each 0 to "
       "65535 (\"1\", \"1.2\", \"1.2.3\" or \"1.2.3.4\")"},
      {"version with a number above 65535", Head + "version = \"1.65536\"\n" + RequiredTables,
       "m.toml:3: installer.version: \"1.65536\" is not a version: 65536 is above 65535"},
      {"version with a word", Head + "version = \"1.2-beta\"\n" + RequiredTables,
       "m.toml:3: installer.version: \"1.2-beta\" is not a version: give 1 to 4 numbers"},
      {"version with an empty number", Head + "version = \"1..2\"\n" + RequiredTables,
       "m.toml:3: installer.version: \"1..2\" is not a version"},
      {"version empty", Head + "version = \"\"\n" + RequiredTables, "m.toml:3: installer.version: \"\" is not a version"},
      {"version as a number", Head + "version = 1.2\n" + RequiredTables, "m.toml:3: installer.version: expected a text"},
      {"publisher too long", Head + "publisher = \"" + longText + "\"\n" + RequiredTables,
       "m.toml:3: installer.publisher: text is 64 characters; its field holds at most 63"},
      {"url too long", Head + "url = \"https://" + std::string(248, 'u') + "\"\n" + RequiredTables,
       "m.toml:3: installer.url: text is 256 characters; its field holds at most 255"},
      {"description too long", Head + "description = \"" + std::string(256, 'd') + "\"\n" + RequiredTables,
       "m.toml:3: installer.description: text is 256 characters; its field holds at most 255"},
      {"product empty", Head + "product = \"\"\n" + RequiredTables,
       "m.toml:3: installer.product: the text is empty; leave the key out instead"},
      {"copyright outside the code page", Head + "copyright = \"\u24b8 Me\"\n" + RequiredTables,
       "m.toml:3: installer.copyright: U+24B8 has no character in code page 1252"},
      {"ABOUT given", Head + "[entry.About]\nfile = \"f.bin\"\n" + RequiredTables,
       "m.toml:3: entry.About: ABOUT is written by the tool from [installer] publisher, version and url"},
  };
  for (const Case& c : cases) {
    // The trace stays active for the rest of this iteration, so every expectation below reports
    // which case failed.
    SCOPED_TRACE(c.what);
    // Each case gets a fresh m.toml through Problem; a text that loads gives "", and the fragment
    // check below then fails.
    std::string message = Problem(c.text);
    // find rather than equality, so a fragment may be a prefix or a middle part of the message,
    // and the reason text after it is free to vary.
    EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
    // rfind with start position 0 can only match at index 0, so this is a starts-with test for the
    // manifest's path.
    EXPECT_EQ(message.rfind((dir / "m.toml").string(), 0), 0u) << message;
    // Messages must fit on one line, even for the TOML syntax error.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
  // Baseline: Head plus RequiredTables loads, so each case above fails because of its own addition
  // and not because of the shared parts.
  EXPECT_EQ(Problem(Head + RequiredTables), "");
}

TEST_F(ManifestTest, AtMostThirtyTwoEntriesCountingInfo) {
  // The tool adds INFO, so 26 more entries make 32, the archive's maximum, and must still load.
  std::string text = Head + RequiredTables;  // 5 entries, INFO makes 6
  // Inline entries need no file; each adds two lines, a header and an inline key.
  for (int i = 0; i < 26; ++i) text += "[entry.E" + std::to_string(i) + "]\ninline = \"x\"\n";
  EXPECT_EQ(Problem(text), "");
  // A 33rd place (32 entries and INFO) must be refused.
  text += "[entry.LAST]\ninline = \"x\"\n";
  // The text ends in a newline, so its newline count N is its number of lines; the last line is
  // LAST's inline key, and N - 1 is its [entry.LAST] header, where the error is expected.
  int lastLine = int(std::count(text.begin(), text.end(), '\n')) - 1;
  std::string message = Problem(text);
  // The message counts the entries from the manifest and INFO separately from each other.
  EXPECT_NE(message.find(fmt::format("m.toml:{}: entry: 32 entries and INFO; an archive holds at most 32", lastLine)),
            std::string::npos)
      << message;

  // The entry ABOUT takes a place too: 30 entries are then the most.
  std::string withAbout = Head + "url = \"https://example.org\"\n" + RequiredTables;  // 5 entries
  // Giving url makes the tool write ABOUT as well, so 5 required entries, 25 more, INFO and ABOUT
  // fill the 32 places exactly.
  for (int i = 0; i < 25; ++i) withAbout += "[entry.E" + std::to_string(i) + "]\ninline = \"x\"\n";
  EXPECT_EQ(Problem(withAbout), "");
  // LAST makes 31 entries from the manifest, plus INFO and ABOUT: 33 places, one too many.
  withAbout += "[entry.LAST]\ninline = \"x\"\n";
  // Computed the same way as above: the line of the [entry.LAST] header.
  lastLine = int(std::count(withAbout.begin(), withAbout.end(), '\n')) - 1;
  message = Problem(withAbout);
  EXPECT_NE(message.find(fmt::format("m.toml:{}: entry: 31 entries and INFO and ABOUT; an archive holds at most 32",
                                     lastLine)),
            std::string::npos)
      << message;
}

// A file of exactly 2^31 bytes, one byte more than 2147483647, must be refused when the manifest
// is loaded.
TEST_F(ManifestTest, FilesOverTwoGibibytesAreRefused) {
  {
    // The inner scope closes the stream, so the file exists and is closed before it is resized.
    std::ofstream big(dir / "big.bin", std::ios::binary);
  }
  // Resizing a fresh, empty file avoids writing 2 GiB of data; 1 << 31 is 2147483648, the number
  // that the expected message quotes.
  fs::resize_file(dir / "big.bin", uint64_t(1) << 31);
  std::string message = Problem(Head + "[entry.X]\nfile = \"big.bin\"\n" + RequiredTables);
  EXPECT_NE(message.find("m.toml:4: entry.X.file: cannot use the file: "), std::string::npos) << message;
  EXPECT_NE(message.find("2147483648 bytes is too large"), std::string::npos) << message;
}

// A template record with a distinct byte pattern must come back with the manifest's fields written
// into it and every other byte unchanged.
TEST_F(ManifestTest, FillsTheRecordAndKeepsTheTemplateBytes) {
  Bytes record(InstallInfoSize);
  // Byte i is (i * 7 + 3) mod 256; for example, byte 100 is 703 mod 256 = 191. Neighbouring bytes
  // differ by 7, so no two in a row are zero, and a multi-byte field that reads as 0 must have
  // been written by the tool.
  for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i * 7 + 3);
  WriteFile(dir / "info.bin", record);
  // The template sets yes, the post-install action and one patch range; RequiredTables follows, so
  // it moves no line numbers.
  WriteText(dir / "m.toml", "[installer]\nsaver-name = \"Aurora\"\nrecord = \"info.bin\"\nyes = \"Go\"\n"
                            "after-install = \"start-saver\"\n[[installer.patch]]\nsource = 10\ntarget = 20\n"
                            "length = 30\n" +
                                RequiredTables);
  lumaveil::Manifest m = lumaveil::LoadManifest(dir / "m.toml");
  const uint8_t* info = m.installInfo.data();
  // ASSERT stops the test here, so a record of the wrong size is never read at the offsets below.
  ASSERT_EQ(m.installInfo.size(), size_t(InstallInfoSize));
  // Interpreted fields as the manifest says.
  EXPECT_STREQ(reinterpret_cast<const char*>(info + SaverNameAt), "Aurora");
  EXPECT_STREQ(reinterpret_cast<const char*>(info + YesTextAt), "Go");
  // The presence flag follows the key: yes is given and reads 1, no is left out and reads 0 rather
  // than the template byte.
  EXPECT_EQ(info[YesTextPresentAt], 1);
  EXPECT_EQ(info[NoTextPresentAt], 0);
  // Slots whose keys are absent are cleared instead of being kept from the template.
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(info[TextPresentAt + slot], 0) << slot;
  // A leading zero byte: the question is an empty text because the manifest leaves it out.
  EXPECT_EQ(info[QuestionTextAt], 0);
  // start-saver is stored as 2, its position counting from 0 in the list none, display-properties,
  // start-saver, open-document.
  EXPECT_EQ(InfoInt(info, PostInstallActionAt), 2);
  EXPECT_EQ(InfoInt(info, ShowProgressAt), 0);
  EXPECT_EQ(InfoInt(info, DoNotActivateAt), 0);
  // One [[installer.patch]] table is enough to switch patching on, and its source, target and
  // length land in the first range.
  EXPECT_EQ(InfoInt(info, PatchEnabledAt), 1);
  EXPECT_EQ(InfoInt(info, PatchSource1At), 10);
  EXPECT_EQ(InfoInt(info, PatchTarget1At), 20);
  EXPECT_EQ(InfoInt(info, PatchLength1At), 30);
  // The second range stays at length 0 because only one range was given.
  EXPECT_EQ(InfoInt(info, PatchLength2At), 0);
  // Bytes the installer does not read come from the template.
  for (int32_t at : {0, 100, 2059, 2380, 2539, 2704, 2705, 2708, 2727, 2988, 3000, 3291, 3552, 3847, 3876, 4039, 4044,
                     5639})
    EXPECT_EQ(info[at], record[size_t(at)]) << at;
  // Entries in manifest order.
  ASSERT_EQ(m.entries.size(), 5u);
  // m.entries holds the five required entries in manifest order; INFO, which the tool writes
  // itself, is not among them.
  EXPECT_EQ(m.entries[0].name, "SAVER");
  EXPECT_EQ(m.entries[4].name, "KMDL");
}

}  // namespace
}  // namespace tooltest
