/*
 * Turns a TOML manifest into a Manifest: the installer's settings record as bytes, the identity
 * for the program's resources, and the payload's entries. LoadManifest parses the file, and the
 * Reader's helpers then read each key, adding every problem to a shared Problems list instead of
 * stopping. ReadInstaller's steps write their fields into installInfo in a fixed order: the record
 * template first, since it replaces the bytes, then the code page before any text, and the saver
 * name before the identity texts that default to it. Entries are read last and checked against
 * each other, and only the problem on the earliest line is thrown.
 */
#include "tool/manifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "installer/about.h"
#include "installer/names.h"
#include "installer/settings.h"
#include "platform/bytes.h"
#include "tool/codepage.h"
#include "tool/files.h"
#include "tool/os.h"
#include "tool/text.h"
#include "tool/toml.h"

namespace lumaveil {

// A line of 0 or less, used for something missing rather than wrong, drops the line number and
// gives "path: key: what".
std::string ManifestMessage(const Manifest& manifest, int line, const std::string& key, const std::string& what) {
  if (line > 0) return fmt::format("{}:{}: {}: {}", Shown(manifest.path), line, key, what);
  return fmt::format("{}: {}: {}", Shown(manifest.path), key, what);
}

// The manifest comes first, then the stub, record and icon when they are named, then each file
// entry's file in entry order; same-as and inline entries name no file.
std::vector<fs::path> ManifestFiles(const Manifest& manifest) {
  std::vector<fs::path> files = {manifest.path};
  if (manifest.stub) files.push_back(*manifest.stub);
  if (manifest.record) files.push_back(*manifest.record);
  if (manifest.identity.icon) files.push_back(*manifest.identity.icon);
  for (const ManifestEntry& e : manifest.entries)
    if (e.kind == EntryKind::File) files.push_back(e.file);
  return files;
}

namespace {

// The installer's table slots, terminating NUL included (see settings.h).
constexpr int32_t MaxTextLength = TextCapacity - 1;
constexpr int32_t MaxLabelLength = LabelCapacity - 1;
// SaverFileName holds the name and ".scr" in 63 characters.
constexpr int32_t MaxSaverNameLength = TextCapacity - 1 - 4;
// One byte of the document field is kept for the terminator.
constexpr int32_t MaxDocumentLength = FieldOf(Info::DocumentPath).width - 1;
// The record holds two triples of source, target and length.
constexpr size_t MaxPatchRanges = 2;
// The version information's texts: no field limits them, this keeps them
// to what Explorer shows in one line.
constexpr int32_t MaxVersionTextLength = 255;

// toml++ counts lines from 1, so a real position never equals the 0 used for missing things.
int LineOf(const toml::node& node) { return int(node.source().begin.line); }

// Collects every problem, so that the one reported is the first in the
// file, not the first that the checks happen to reach.
struct Problems {
  struct Problem {
    int line;
    std::string key, what;
  };
  // Problems are kept in the order found; LoadManifest picks the earliest line, and among equal
  // lines the one added first.
  std::vector<Problem> list;
  void Add(int line, std::string key, std::string what) { list.push_back({line, std::move(key), std::move(what)}); }
};

// Why utf8 cannot be a text in codePage of at most maxLength stored bytes,
// or "" when it can; text receives it. holder ends the message of a text too
// long: "<noun> is N characters; <holder> at most M".
std::string StoredTextProblem(std::string_view utf8, const CodePage& codePage, int32_t maxLength, const char* noun,
                              const char* holder, StoredText& text) {
  char32_t bad = 0;
  Unstorable why = Unstorable::None;
  // On failure, bad receives the character and why says whether it is a control character or one
  // the code page lacks.
  auto stored = ToCodePage(utf8, codePage, &bad, &why);
  if (!stored)
    return why == Unstorable::Control
               ? fmt::format("contains the control character U+{:04X}", uint32_t(bad))
               : fmt::format("U+{:04X} has no character in code page {}, which the installer's texts are stored in "
                             "(installer.codepage)",
                             uint32_t(bad), codePage.number);
  const int32_t length = int32_t(stored->bytes.size());
  // The length counts stored bytes: in a double-byte code page, three double-byte and two
  // single-byte characters make 8 bytes but 5 characters, and the longer message explains that
  // count.
  if (length > maxLength)
    return length == stored->characters
               ? fmt::format("{} is {} characters; {} at most {}", noun, length, holder, maxLength)
               : fmt::format("{} is {} bytes in code page {} ({} characters, a double-byte one counting two); {} at "
                             "most {}",
                             noun, length, codePage.number, stored->characters, holder, maxLength);
  // text is written only on success.
  text = std::move(*stored);
  return {};
}

// In a double-byte code page a character's second byte may be the byte of
// a character that file names cannot hold: the installer, which reads names
// byte by byte, refuses the name, or for a backslash cuts the path there.
// Says so, naming the character, or "" when no such byte is in text.
std::string SecondByteProblem(const StoredText& text, int codePage) {
  for (size_t i = 0; i < text.bytes.size(); ++i) {
    const char c = text.bytes[i];
    // Only bytes flagged as a character's second byte are checked; the zero test is needed because
    // strchr finds the terminator when asked for 0.
    if (!text.secondByte[i] || c == 0 || !std::strchr("\\/:<>\"|?*", c)) continue;
    // The lead byte at i - 1 is printed beside the second byte.
    return fmt::format("has U+{:04X}, stored in code page {} as {:02X} {:02X}; the installer reads names byte by "
                       "byte and takes its second byte for '{}' (choose another character)",
                       uint32_t(text.characterOf[i]), codePage, uint8_t(text.bytes[i - 1]), uint8_t(c), c);
  }
  return {};
}

struct Reader {
  Manifest& manifest;
  Problems& problems;
  // The code page of the texts; null when the manifest names one that cannot be used.
  const CodePage* codePage = FindCodePage(DefaultCodePage);

  // An unknown key is reported at its own line under its full dotted name, such as
  // installer.colour.
  void CheckKeys(const toml::table& table, const std::string& prefix, std::initializer_list<std::string_view> known) {
    for (auto&& [key, node] : table) {
      if (std::find(known.begin(), known.end(), key.str()) == known.end())
        problems.Add(LineOf(node), prefix + std::string(key.str()), "unknown key");
    }
  }

  const toml::node* Find(const toml::table& table, std::string_view key) { return table.get(key); }

  // An absent key gives nullopt with no problem, and a key of the wrong type gives nullopt with a
  // problem, so callers report neither case themselves.
  std::optional<std::string> String(const toml::table& table, std::string_view key, const std::string& shown) {
    const toml::node* node = Find(table, key);
    if (!node) return std::nullopt;
    if (!node->is_string()) {
      problems.Add(LineOf(*node), shown, "expected a text in quotes");
      return std::nullopt;
    }
    return node->value<std::string>();
  }

  std::optional<bool> Bool(const toml::table& table, std::string_view key, const std::string& shown) {
    const toml::node* node = Find(table, key);
    if (!node) return std::nullopt;
    if (!node->is_boolean()) {
      problems.Add(LineOf(*node), shown, "expected true or false");
      return std::nullopt;
    }
    return node->value<bool>();
  }

  // An integer within [low, high].
  std::optional<int64_t> Integer(const toml::table& table, std::string_view key, const std::string& shown, int64_t low,
                                 int64_t high) {
    // The bounds are inclusive; a value outside them is reported together with the bounds and
    // gives nullopt, so the caller keeps its default.
    const toml::node* node = Find(table, key);
    if (!node) return std::nullopt;
    if (!node->is_integer()) {
      problems.Add(LineOf(*node), shown, "expected a whole number");
      return std::nullopt;
    }
    int64_t value = *node->value<int64_t>();
    if (value < low || value > high) {
      problems.Add(LineOf(*node), shown, fmt::format("{} is outside {}..{}", value, low, high));
      return std::nullopt;
    }
    return value;
  }

  // A problem about an absent key points at its table's line instead.
  int Line(const toml::table& table, std::string_view key) {
    const toml::node* node = Find(table, key);
    return node ? LineOf(*node) : LineOf(table);
  }

  // A text in the installer's code page of at most maxLength stored bytes;
  // nullopt (and a problem) when it cannot be, and also when the code page
  // itself is not usable (that problem is reported at its key).
  std::optional<StoredText> Text(const toml::table& table, std::string_view key, int32_t maxLength,
                                 const char* noun, const char* holder = "the installer shows") {
    std::string shown = "installer." + std::string(key);
    auto utf8 = String(table, key, shown);
    // A null code page already has its problem at installer.codepage, so no second problem is
    // added for each text.
    if (!utf8 || !codePage) return std::nullopt;
    StoredText text;
    std::string problem = StoredTextProblem(*utf8, *codePage, maxLength, noun, holder, text);
    if (!problem.empty()) {
      problems.Add(Line(table, key), shown, problem);
      return std::nullopt;
    }
    return text;
  }

  // The same for one of the installer's texts, as its bytes.
  std::optional<std::string> InstallerText(const toml::table& table, std::string_view key, int32_t maxLength,
                                           const char* noun) {
    auto text = Text(table, key, maxLength, noun);
    return text ? std::optional(text->bytes) : std::nullopt;
  }

  // A text of the installer's identity: like Text, and never empty.
  std::optional<StoredText> IdentityText(const toml::table& table, std::string_view key, int32_t maxLength) {
    // The noun and holder produce messages such as "text is 300 characters; its field holds at
    // most 255".
    auto text = Text(table, key, maxLength, "text", "its field holds");
    // An empty text stores nothing, so the key must be left out instead.
    if (text && text->bytes.empty()) {
      problems.Add(Line(table, key), "installer." + std::string(key), "the text is empty; leave the key out instead");
      return std::nullopt;
    }
    return text;
  }

  // A path relative to the manifest's directory that must name a readable file.
  std::optional<std::pair<fs::path, int32_t>> InputFile(const toml::table& table, std::string_view key,
                                                        const std::string& shown) {
    auto text = String(table, key, shown);
    if (!text) return std::nullopt;
    if (text->empty()) {
      problems.Add(Line(table, key), shown, "the file name is empty");
      return std::nullopt;
    }
    // A relative path is taken from the manifest's folder; an absolute one replaces that folder,
    // as fs::path's / operator does.
    fs::path path = manifest.directory / PathFromUtf8(*text);
    try {
      lumaveil::InputFile probe(path);  // opens it: existence, size limit and permission in one
      // The size comes back with the path, so callers can check it without opening the file again.
      return std::pair{path, probe.size};
    } catch (const ToolError& e) {
      problems.Add(Line(table, key), shown, fmt::format("cannot use the file: {}", e.what()));
      return std::nullopt;
    }
  }
};

// The settings template, when named: the record starts from its bytes.
void ReadRecordTemplate(Reader& r, const toml::table& t) {
  auto record = r.InputFile(t, "record", "installer.record");
  if (!record) return;
  // The template must be exactly one record's size, because its bytes become installInfo whole.
  if (record->second != InstallInfoSize) {
    r.problems.Add(r.Line(t, "record"), "installer.record",
                   fmt::format("the template is {} bytes; a settings record is exactly {}", record->second,
                               InstallInfoSize));
    return;
  }
  r.manifest.record = record->first;
  // Later steps write their own fields over these bytes; ReadPatches zeroes its fields first, so
  // no range from the template survives.
  r.manifest.installInfo = ReadWholeFile(record->first);
}

// Saver name: the installed file is <name>.scr in the Windows directory,
// under the rules the installer applies to it.
void ReadSaverName(Reader& r, const toml::table& t) {
  Manifest& m = r.manifest;
  auto utf8 = r.String(t, "saver-name", "installer.saver-name");
  if (!utf8) {
    // A key of another type was already reported by String, so only a missing key is reported
    // here, at the table's line.
    if (!t.get("saver-name"))
      r.problems.Add(LineOf(t), "installer.saver-name", "missing: the installed file's name is required");
    return;
  }
  // Without a usable code page the name cannot be converted, and installer.codepage already
  // carries the problem.
  if (!r.codePage) return;
  // SaverNameProblem converts the name to the code page, checks it as a file name and, on success,
  // stores its bytes in m.saverName.
  std::string problem = SaverNameProblem(*utf8, &m.saverName, r.codePage->number);
  if (!problem.empty()) {
    r.problems.Add(r.Line(t, "saver-name"), "installer.saver-name", problem);
    return;
  }
  // The UTF-8 form is kept because ReadIdentity builds the description and product from it.
  m.saverNameText = *utf8;
  SetInfoText(m.installInfo.data(), FieldOf(Info::SaverName), m.saverName.c_str());
}

// Texts: a present text sets its presence byte; an absent one is cleared.
void ReadTexts(Reader& r, const toml::table& t) {
  struct TextKey {
    const char* key;
    Info field;
    int32_t maxLength;
    const char* noun;
  };
  // The four messages share MaxTextLength, while the yes and no button labels have the shorter
  // label slot.
  static constexpr TextKey keys[] = {
      {"question", Info::QuestionText, MaxTextLength, "text"}, {"finish", Info::FinishText, MaxTextLength, "text"},
      {"failure", Info::FailureText, MaxTextLength, "text"},   {"progress", Info::ProgressText, MaxTextLength, "text"},
      {"yes", Info::YesText, MaxLabelLength, "label"},         {"no", Info::NoText, MaxLabelLength, "label"},
  };
  uint8_t* info = r.manifest.installInfo.data();
  for (const TextKey& k : keys) {
    auto text = r.InstallerText(t, k.key, k.maxLength, k.noun);
    const InfoField& field = FieldOf(k.field);
    // An absent or refused text writes an empty field and a presence byte of 0.
    SetInfoText(info, field, text.value_or("").c_str());
    info[field.presentAt] = text ? 1 : 0;
  }
}

// The switches: each sets an integer field to 1 or 0.
void ReadSwitches(Reader& r, const toml::table& t) {
  struct SwitchKey {
    const char* key;
    Info field;
    bool byDefault;
    bool inverted;  // the field holds the opposite of the key
  };
  // activate defaults to true and is stored inverted: when it is left out or true, DoNotActivate
  // is 0, and false writes 1.
  static constexpr SwitchKey keys[] = {
      {"show-progress", Info::ShowProgress, false, false},
      {"activate", Info::DoNotActivate, true, true},
      {"widen-special-char", Info::WidenSpecialChar, false, false},
  };
  for (const SwitchKey& k : keys) {
    bool on = r.Bool(t, k.key, std::string("installer.") + k.key).value_or(k.byDefault);
    // on != inverted flips only the inverted key, so show-progress = true writes 1 and activate =
    // true writes 0.
    SetInfoInt(r.manifest.installInfo.data(), FieldOf(k.field).at, on != k.inverted ? 1 : 0);
  }
}

// The action after installing; returns its code.
int32_t ReadAction(Reader& r, const toml::table& t) {
  int32_t action = ActionNone;
  if (auto text = r.String(t, "after-install", "installer.after-install")) {
    static constexpr std::pair<std::string_view, int32_t> actions[] = {{"none", ActionNone},
                                                                       {"display-properties", ActionDisplayProperties},
                                                                       {"start-saver", ActionStartSaver},
                                                                       {"open-document", ActionOpenDocument}};
    // The match is exact and letter case counts, so "None" is refused.
    auto it = std::find_if(std::begin(actions), std::end(actions), [&](auto& a) { return a.first == *text; });
    if (it == std::end(actions))
      r.problems.Add(r.Line(t, "after-install"), "installer.after-install",
                     fmt::format("\"{}\" is not one of none, display-properties, start-saver, open-document", *text));
    else
      action = it->second;
  }
  // The action is always written, ActionNone when the key is absent or unknown; LoadManifest later
  // reads it back from the record for ReadEntries.
  SetInfoInt(r.manifest.installInfo.data(), PostInstallActionAt, action);
  return action;
}

// The document: the installer extracts LESMI under the name after the last backslash.
void ReadDocument(Reader& r, const toml::table& t, int32_t action) {
  uint8_t* info = r.manifest.installInfo.data();
  auto stored = r.Text(t, "document", MaxDocumentLength, "path");
  // The field is written first, empty when the key is absent or refused, because the name part is
  // then taken from the stored bytes just as the installer will read them.
  SetInfoText(info, FieldOf(Info::DocumentPath), stored ? stored->bytes.c_str() : "");
  const char* namePart = DocumentNamePart(info + DocumentPathAt);  // 255 characters at most: terminated
  std::string documentName = namePart ? namePart : "";
  if (stored) {
    // A value in stored means the code page is usable, since Text gives nullopt without one.
    std::string problem = SecondByteProblem(*stored, r.codePage->number);
    // The second-byte check comes first, because a second byte that is a backslash would move
    // where the name part begins.
    if (!problem.empty())
      r.problems.Add(r.Line(t, "document"), "installer.document",
                     fmt::format("the path \"{}\" {}", Printable(stored->bytes), problem));
    else if (!documentName.empty() && !(problem = FileNameProblemText(documentName)).empty())
      r.problems.Add(r.Line(t, "document"), "installer.document",
                     fmt::format("the file name \"{}\" {}", Printable(documentName), problem));
  }
  // For example, document = "docs\\" leaves an empty name part and is reported; a document key
  // that was already refused is not reported a second time, and a missing key is reported at the
  // table's line.
  if (action == ActionOpenDocument && documentName.empty() && !(t.get("document") && !stored))
    r.problems.Add(r.Line(t, "document"), "installer.document",
                   "open-document needs a document file name (the part after the last backslash is empty)");
}

// One [[installer.patch]] table; nullopt when it is incomplete.
std::optional<PatchRange> ReadPatchRange(Reader& r, const toml::table& p, size_t index) {
  // Keys number the ranges from 1, as in installer.patch[1].source.
  std::string prefix = fmt::format("installer.patch[{}].", index + 1);
  r.CheckKeys(p, prefix, {"source", "target", "length"});
  PatchRange range;
  range.line = LineOf(p);
  bool complete = true;
  // Each of the three keys is reported when missing, while Integer reports a wrong type or a value
  // out of range; any of these makes the range incomplete.
  for (auto [key, field, high] : {std::tuple{"source", &range.source, int64_t(INT32_MAX)},
                                  std::tuple{"target", &range.target, int64_t(INT32_MAX)},
                                  std::tuple{"length", &range.length, int64_t(PatchLengthMax)}}) {
    if (!p.get(key)) {
      r.problems.Add(range.line, prefix + key, "missing (a range needs source, target and length)");
      complete = false;
    } else if (auto v = r.Integer(p, key, prefix + key, 0, high)) {
      *field = int32_t(*v);
    } else {
      complete = false;
    }
  }
  if (!complete) return std::nullopt;
  // The sums are done in 64 bits: source 2147483000 with length 1000 ends past INT32_MAX and is
  // reported.
  if (int64_t(range.source) + range.length > INT32_MAX || int64_t(range.target) + range.length > INT32_MAX)
    r.problems.Add(range.line, prefix + "length", "the range ends beyond 2 GiB");
  // The installer skips the first range when its target is 0.
  if (index == 0 && range.target == 0 && range.length > 0)
    r.problems.Add(r.Line(p, "target"), prefix + "target",
                   "the installer never applies a first range whose target is 0; list it second");
  // A range with either of these two problems is still returned, since any problem stops
  // LoadManifest anyway.
  return range;
}

// Patch ranges: the fields of the ranges given, the others 0.
void ReadPatches(Reader& r, const toml::table& t) {
  Manifest& m = r.manifest;
  uint8_t* info = m.installInfo.data();
  // All seven fields are zeroed first, so neither a template's values nor an unused slot survive
  // when fewer ranges are given.
  for (Info field : {Info::PatchEnabled, Info::PatchSource1, Info::PatchTarget1, Info::PatchLength1,
                     Info::PatchSource2, Info::PatchTarget2, Info::PatchLength2})
    SetInfoInt(info, FieldOf(field).at, 0);
  const toml::node* patches = t.get("patch");
  if (!patches) return;
  const toml::array* list = patches->as_array();
  // A patch key that is not an array of tables, such as patch = 1, is refused before any range is
  // read.
  if (!list || !list->is_array_of_tables()) {
    r.problems.Add(LineOf(*patches), "installer.patch", "expected [[installer.patch]] tables");
    return;
  }
  if (list->size() > MaxPatchRanges) {
    // The problem is reported at the third table's line, the first range too many.
    r.problems.Add(LineOf(*list->get(MaxPatchRanges)), "installer.patch",
                   fmt::format("{} ranges; the installer copies at most {}", list->size(), MaxPatchRanges));
    return;
  }
  for (size_t i = 0; i < list->size(); ++i)
    if (auto range = ReadPatchRange(r, *list->get(i)->as_table(), i)) m.patches.push_back(*range);
  if (m.patches.empty()) return;
  // Patching is enabled only when at least one range is complete.
  SetInfoInt(info, PatchEnabledAt, 1);
  const Info slots[MaxPatchRanges][3] = {{Info::PatchSource1, Info::PatchTarget1, Info::PatchLength1},
                                         {Info::PatchSource2, Info::PatchTarget2, Info::PatchLength2}};
  // Complete ranges fill the slots in order, so when the first range is incomplete, the second
  // takes slot 1.
  for (size_t i = 0; i < m.patches.size(); ++i) {
    SetInfoInt(info, FieldOf(slots[i][0]).at, m.patches[i].source);
    SetInfoInt(info, FieldOf(slots[i][1]).at, m.patches[i].target);
    SetInfoInt(info, FieldOf(slots[i][2]).at, m.patches[i].length);
  }
}

// The code page of every text; the texts are read in it, so it comes first.
void ReadCodePage(Reader& r, const toml::table& t) {
  // Without the key, the default code page stays.
  if (!t.get("codepage")) return;
  auto number = r.Integer(t, "codepage", "installer.codepage", 0, INT32_MAX);
  // A wrong type or a value out of range also leaves the code page null, which makes every text
  // read skip its check; this key's own problem stands for all of them.
  r.codePage = number ? FindCodePage(int(*number)) : nullptr;
  if (number && !r.codePage)
    r.problems.Add(r.Line(t, "codepage"), "installer.codepage",
                   fmt::format("{} is not one of the code pages the installer's texts can be stored in: {}", *number,
                               CodePageNumbers()));
  // identity.codePage is set only to a number that FindCodePage knows.
  if (r.codePage) r.manifest.identity.codePage = r.codePage->number;
}

// "1" to "1.2.3.4", each number 0 to 65535, the missing ones 0; nullopt
// with why in *why for any other form.
std::optional<std::array<uint16_t, 4>> ParseVersion(const std::string& text, std::string* why) {
  // For example, "1.2" gives 1, 2, 0, 0; "1." and "1..2" fail at an empty number, and "1.2.3.4.5"
  // fails at the fifth number.
  std::array<uint16_t, 4> numbers{};
  size_t count = 0, at = 0;
  auto fail = [&](std::string detail) {
    *why = fmt::format("\"{}\" is not a version: {}", Printable(text), detail);
    return std::nullopt;
  };
  const char* form = "give 1 to 4 numbers separated by dots, each 0 to 65535 (\"1\", \"1.2\", \"1.2.3\" or \"1.2.3.4\")";
  while (true) {
    size_t digits = 0;
    uint32_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6) value = value * 10 + uint32_t(text[at++] - '0'), ++digits;
    if (digits == 0 || count == 4) return fail(form);
    if (value > 65535 || digits > 5) return fail(fmt::format("{} is above 65535", text.substr(at - digits, digits)));
    numbers[count++] = uint16_t(value);
    // The only way to succeed is for the text to end right after a number.
    if (at == text.size()) return numbers;
    // Any character other than a dot after a number is refused.
    if (text[at++] != '.') return fail(form);
  }
}

// The version information's texts and the entry ABOUT.
void ReadIdentity(Reader& r, const toml::table& t) {
  Identity& id = r.manifest.identity;
  auto utf8 = [&](std::string_view key) { return r.String(t, key, "installer." + std::string(key)).value_or(""); };
  // A version of another type was already reported by String and leaves the version unset.
  if (t.get("version") && r.String(t, "version", "installer.version")) {
    std::string why;
    // The text is kept as written for the version strings; a failed parse adds a problem, which
    // stops the load.
    id.versionText = utf8("version");
    id.version = ParseVersion(id.versionText, &why);
    if (!id.version) r.problems.Add(r.Line(t, "version"), "installer.version", why);
  }
  // Publisher and url are checked in the code page against the sizes of ABOUT's slots; the version
  // information gets the UTF-8 original, and ABOUT gets the stored bytes.
  auto publisher = r.IdentityText(t, "publisher", AboutPublisherSize - 1);
  auto url = r.IdentityText(t, "url", AboutUrlSize - 1);
  if (publisher) id.publisher = utf8("publisher");
  // These defaults come from the saver name's UTF-8 text, which is empty when saver-name was
  // refused: saver-name "Aurora" gives "Aurora Setup" and "Aurora".
  id.description = r.manifest.saverNameText + " Setup";
  id.product = r.manifest.saverNameText;
  // A given text replaces its default only when it passes IdentityText.
  for (auto [key, text] : {std::pair{"description", &id.description}, std::pair{"product", &id.product},
                           std::pair{"copyright", &id.copyright}})
    if (r.IdentityText(t, key, MaxVersionTextLength)) *text = utf8(key);

  // ABOUT is written when any of its three keys is present, even a refused one; each slot then
  // holds its text or stays empty.
  if (t.contains("publisher") || t.contains("version") || t.contains("url")) {
    id.about.assign(AboutSize, 0);
    auto put = [&](int32_t at, int32_t width, const std::string& bytes) {
      // CopyText bounds each copy by its slot's width.
      CopyText(reinterpret_cast<char*>(id.about.data() + at), bytes.c_str(), width);
    };
    put(AboutPublisherAt, AboutPublisherSize, publisher ? publisher->bytes : "");
    put(AboutDisplayVersionAt, AboutDisplayVersionSize, id.version ? id.versionText : "");
    put(AboutUrlAt, AboutUrlSize, url ? url->bytes : "");
  }
}

// The icon file: its images replace the installer program's icon.
void ReadIcon(Reader& r, const toml::table& t) {
  auto icon = r.InputFile(t, "icon", "installer.icon");
  if (!icon) return;
  std::string problem;
  try {
    // Reading the file may throw ToolError, whose message then becomes the problem.
    r.manifest.identity.iconImages = ReadIconFile(ReadWholeFile(icon->first), &problem);
  } catch (const ToolError& e) {
    problem = fmt::format("cannot use the file: {}", e.what());
  }
  // ReadIconFile returns no images exactly when it fails, so emptiness alone decides; the path is
  // kept only for a usable icon.
  if (r.manifest.identity.iconImages.empty())
    r.problems.Add(r.Line(t, "icon"), "installer.icon", problem);
  else
    r.manifest.identity.icon = icon->first;
}

void ReadInstaller(Reader& r, const toml::table& root) {
  const toml::node* node = root.get("installer");
  if (!node) {
    r.problems.Add(0, "installer", "the [installer] table is missing (it needs at least saver-name)");
    return;
  }
  if (!node->is_table()) {
    r.problems.Add(LineOf(*node), "installer", "expected a table [installer]");
    return;
  }
  const toml::table& t = *node->as_table();
  r.CheckKeys(t, "installer.",
              {"saver-name", "question", "finish", "failure", "progress", "yes", "no", "show-progress", "after-install",
               "document", "activate", "widen-special-char", "record", "patch", "codepage", "icon", "publisher",
               "version", "url", "description", "product", "copyright"});
  // The order matters: the template replaces installInfo before anything is written, the code page
  // precedes every text, the saver name precedes the identity, and the action decides whether the
  // document is required.
  ReadRecordTemplate(r, t);
  ReadCodePage(r, t);
  ReadSaverName(r, t);
  ReadTexts(r, t);
  ReadSwitches(r, t);
  ReadDocument(r, t, ReadAction(r, t));
  ReadPatches(r, t);
  ReadIdentity(r, t);
  ReadIcon(r, t);
}

std::string Folded(std::string_view name) {
  std::string out(name);
  // Only ASCII letters are lowered, which is enough for entry names, as they must be printable
  // ASCII.
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// The keys of a file entry: its file, how it is stored, its marker.
void ReadFileEntry(Reader& r, const toml::table& t, const std::string& key, ManifestEntry& e) {
  // e.file stays empty when the file cannot be used, and the marker check below relies on that.
  if (auto file = r.InputFile(t, "file", key + ".file")) {
    e.file = file->first;
    e.size = file->second;
  }
  // Without the key, the entry keeps ManifestEntry's default compression.
  if (auto text = r.String(t, "compression", key + ".compression")) {
    if (*text == "auto")
      e.compression = Compression::Auto;
    else if (*text == "lzhuf")
      e.compression = Compression::Lzhuf;
    else if (*text == "none")
      e.compression = Compression::None;
    else
      r.problems.Add(r.Line(t, "compression"), key + ".compression",
                     fmt::format("\"{}\" is not one of auto, lzhuf, none", *text));
  }
  if (auto v = r.Integer(t, "xor", key + ".xor", 0, 255)) {
    e.xorByte = uint8_t(*v);
    // This check runs after compression is read, so compression = "none" satisfies it wherever it
    // appears in the table.
    if (e.xorByte != 0 && e.compression != Compression::None)
      r.problems.Add(r.Line(t, "xor"), key + ".xor", "masks only uncompressed entries; add compression = \"none\"");
  }
  // The marker may be -1 or a positive offset: for a 10-byte file, markers 1 to 9 fit and 10 is
  // refused.
  if (auto v = r.Integer(t, "marker", key + ".marker", -1, INT32_MAX)) {
    e.marker = int32_t(*v);
    // The directory records 0 and offsets past the content as "none".
    if (e.marker == 0)
      r.problems.Add(r.Line(t, "marker"), key + ".marker", "offset 0 cannot be recorded; -1 means none");
    else if (e.marker > 0 && !e.file.empty() && e.marker >= e.size)
      r.problems.Add(r.Line(t, "marker"), key + ".marker",
                     fmt::format("offset {} lies beyond the entry's {} bytes", e.marker, e.size));
  }
}

// The problems of an entry's name: empty, too long, not plain ASCII, INFO, or
// the name of an earlier entry.
void CheckEntryName(Reader& r, const std::string& name, int line) {
  const std::string key = "entry." + name;
  if (name.empty()) r.problems.Add(line, key, "the entry name is empty");
  // The name's slot keeps a terminator, so a name must be shorter than EntryNameSize.
  if (name.size() >= size_t(EntryNameSize))
    r.problems.Add(line, key,
                   fmt::format("the name is {} characters; entry names have at most {}", name.size(),
                               EntryNameSize - 1));
  // Bytes from 0x21 to 0x7E only: no space, control byte or non-ASCII byte.
  if (std::any_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x21 || uint8_t(c) > 0x7E; }))
    r.problems.Add(line, key, "entry names are printable ASCII without spaces");
  if (Folded(name) == "info")
    r.problems.Add(line, key, "INFO is written by the tool from [installer]; remove this table");
  if (Folded(name) == "about")
    r.problems.Add(line, key,
                   "ABOUT is written by the tool from [installer] publisher, version and url, and the installer reads "
                   "it; remove this table");
  // A name is compared only with earlier entries, so a repeated name is reported once, at its
  // later table.
  for (const ManifestEntry& earlier : r.manifest.entries)
    if (Folded(earlier.name) == Folded(name))
      r.problems.Add(line, key,
                     fmt::format("the name repeats entry {} of line {} (names ignore letter case)", earlier.name,
                                 earlier.line));
}

// One [entry.NAME] table, appended to the manifest's entries.
void ReadEntry(Reader& r, const std::string& name, const toml::node& value) {
  std::string key = "entry." + name;
  int line = LineOf(value);
  // A value under entry that is not a table gets no further check and adds no entry.
  if (!value.is_table()) {
    r.problems.Add(line, key, "expected a table [entry." + name + "]");
    return;
  }
  const toml::table& t = *value.as_table();
  r.CheckKeys(t, key + ".", {"file", "compression", "xor", "marker", "same-as", "inline"});
  CheckEntryName(r, name, line);

  ManifestEntry e;
  e.name = name;
  e.line = line;
  // Exactly one of the three keys decides the kind; none, or more than one, is a single problem,
  // and the entry keeps its default kind.
  int kinds = int(t.contains("file")) + int(t.contains("same-as")) + int(t.contains("inline"));
  if (kinds != 1) {
    r.problems.Add(line, key,
                   kinds == 0 ? "needs one of file, same-as or inline" : "file, same-as and inline exclude each other");
  } else if (t.contains("file")) {
    ReadFileEntry(r, t, key, e);
  } else {
    e.kind = t.contains("same-as") ? EntryKind::Alias : EntryKind::Inline;
    // These keys belong to file entries only.
    for (const char* k : {"compression", "xor", "marker"})
      if (t.contains(k))
        r.problems.Add(
            r.Line(t, k), key + "." + k,
            fmt::format("has no meaning for {} entry", e.kind == EntryKind::Alias ? "a same-as" : "an inline"));
    if (e.kind == EntryKind::Alias) {
      e.sameAs = r.String(t, "same-as", key + ".same-as").value_or("");
    } else {
      e.inlineData = r.String(t, "inline", key + ".inline").value_or("");
      // The limit counts the bytes of the UTF-8 text.
      if (e.inlineData.size() > size_t(InlineDataMax))
        r.problems.Add(r.Line(t, "inline"), key + ".inline",
                       fmt::format("inline data is {} bytes; at most {}", e.inlineData.size(), InlineDataMax));
    }
  }
  // The entry is pushed even when it has problems, so the later duplicate and same-as checks can
  // find it.
  r.manifest.entries.push_back(e);
}

// Returns the first entry whose name matches ignoring ASCII letter case, or null.
const ManifestEntry* FindManifestEntry(const Manifest& m, std::string_view name) {
  for (const ManifestEntry& e : m.entries)
    if (Folded(e.name) == Folded(name)) return &e;
  return nullptr;
}

// Each same-as names another entry that has a file.
void CheckAliases(Reader& r) {
  for (const ManifestEntry& e : r.manifest.entries) {
    // Entries without a same-as text are skipped.
    if (e.kind != EntryKind::Alias || e.sameAs.empty()) continue;
    const ManifestEntry* target = FindManifestEntry(r.manifest, e.sameAs);
    std::string key = "entry." + e.name + ".same-as";
    if (!target)
      r.problems.Add(e.line, key, fmt::format("there is no entry {}", e.sameAs));
    else if (target == &e)
      r.problems.Add(e.line, key, "an entry cannot share its own bytes");
    else if (target->kind != EntryKind::File)
      r.problems.Add(e.line, key,
                     fmt::format("{} is {} entry; same-as needs an entry with a file", target->name,
                                 target->kind == EntryKind::Alias ? "a same-as" : "an inline"));
  }
}

// The entries the installer needs are there, and they fit one archive.
void CheckPayload(Reader& r, int entriesLine, int32_t action, int lineOfEntryPastLimit) {
  const Manifest& m = r.manifest;
  // Required names are found ignoring letter case, so an entry named saver satisfies SAVER.
  for (const char* required : RequiredEntries) {
    const ManifestEntry* e = FindManifestEntry(m, required);
    if (!e)
      r.problems.Add(entriesLine, fmt::format("entry.{}", required),
                     "missing: every installer needs SAVER, STUB, MOVIE, ZETT and KMDL");
    else if (e->kind == EntryKind::Inline)
      r.problems.Add(e->line, "entry." + e->name, "the installer copies this entry; it cannot be inline");
  }
  if (action == ActionOpenDocument && !FindManifestEntry(m, "LESMI"))
    r.problems.Add(entriesLine, "entry.LESMI", "missing: after-install = \"open-document\" opens this entry's file");
  const bool about = !m.identity.about.empty();
  // The tool always adds INFO, and adds ABOUT when it has bytes, so both count against MaxEntries.
  if (m.entries.size() + 1 + about > size_t(MaxEntries))
    r.problems.Add(lineOfEntryPastLimit, "entry",
                   fmt::format("{} entries and INFO{}; an archive holds at most {}", m.entries.size(),
                               about ? " and ABOUT" : "", MaxEntries));
}

void ReadEntries(Reader& r, const toml::table& root, int32_t action) {
  const toml::node* node = root.get("entry");
  if (!node || !node->is_table()) {
    r.problems.Add(node ? LineOf(*node) : 0, "entry",
                   node ? "expected [entry.NAME] tables" : "no [entry.NAME] tables: the payload is empty");
    return;
  }
  const toml::table& entries = *node->as_table();

  // toml++ keeps keys sorted; the manifest's order is the order of the tables in the file.
  std::vector<std::pair<std::string, const toml::node*>> ordered;
  for (auto&& [key, value] : entries) ordered.emplace_back(std::string(key.str()), &value);
  // Entries are sorted by the line, then the column, where each table starts, and the sort is
  // stable for equal positions.
  std::stable_sort(ordered.begin(), ordered.end(), [](auto& a, auto& b) {
    auto sa = a.second->source().begin, sb = b.second->source().begin;
    return sa.line != sb.line ? sa.line < sb.line : sa.column < sb.column;
  });
  for (auto& [name, value] : ordered) ReadEntry(r, name, *value);

  CheckAliases(r);
  int entriesLine = LineOf(entries);
  // The tool writes INFO, and ABOUT when it has something to say.
  const size_t room = size_t(MaxEntries - 1) - (r.manifest.identity.about.empty() ? 0 : 1);
  CheckPayload(r, entriesLine, action,
               ordered.size() > room ? LineOf(*ordered[room].second) : entriesLine);
}

}  // namespace

std::string SaverNameProblem(std::string_view utf8, std::string* bytes, int codePage) {
  StoredText name;
  // codePage must be a number FindCodePage knows, since its result is used unchecked.
  std::string problem =
      StoredTextProblem(utf8, *FindCodePage(codePage), MaxSaverNameLength, "name", "the installer shows", name);
  if (!problem.empty()) return problem;
  // Emptiness is checked on the stored bytes, after the conversion has succeeded.
  if (name.bytes.empty()) return "the name is empty";
  std::string fileName = name.bytes + ".scr";
  // Second bytes are checked on the name alone, and the file-name rules on the name with ".scr",
  // as it is installed.
  problem = SecondByteProblem(name, codePage);
  if (problem.empty()) problem = SaverFileNameProblemText(fileName);
  if (!problem.empty()) return fmt::format("the installed file name \"{}\" {}", Printable(fileName), problem);
  // bytes may be null when only a check is wanted, and it is written only on success.
  if (bytes) *bytes = std::move(name.bytes);
  return {};
}

Manifest LoadManifest(const fs::path& path) {
  Manifest m;
  m.path = path;
  m.directory = path.parent_path();
  // The record is zeroed to full size, so a field that no step writes stays 0 unless a template
  // replaces it.
  m.installInfo.assign(InstallInfoSize, 0);

  // Read here rather than by the parser, which on Windows takes a file name
  // as UTF-8 and so misses one that the ANSI code page spells otherwise.
  const std::vector<uint8_t> text = ReadWholeFile(path);
  toml::table root;
  try {
    root = toml::parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  } catch (const toml::parse_error& e) {
    // A syntax error stops the load at once, with its line, since no key can be read.
    throw ToolError(fmt::format("{}:{}: {}", Shown(path), e.source().begin.line, e.description()));
  }

  Problems problems;
  Reader r{m, problems};
  r.CheckKeys(root, "", {"stub", "installer", "entry"});
  if (auto stub = r.InputFile(root, "stub", "stub")) m.stub = stub->first;
  ReadInstaller(r, root);
  // The action is read back from the record: the value ReadAction wrote, or 0 when [installer] was
  // missing or not a table.
  ReadEntries(r, root, InfoInt(m.installInfo.data(), PostInstallActionAt));

  if (!problems.list.empty()) {
    // Problems in the file come first; those of something missing (line 0) after them.
    auto order = [](const Problems::Problem& p) { return p.line > 0 ? p.line : INT32_MAX; };
    // min_element keeps the first of equal lines, so a tie goes to the problem added first.
    auto first = std::min_element(problems.list.begin(), problems.list.end(),
                                  [&](auto& a, auto& b) { return order(a) < order(b); });
    throw ToolError(ManifestMessage(m, first->line, first->key, first->what));
  }
  return m;
}

}  // namespace lumaveil
