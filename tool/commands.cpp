/*
 * Carries out the tool's commands on plain files and on installer archives. Compress and expand
 * run the codec through the helpers in coding.h, with a progress line. List, info, extract and
 * verify open the archive through OpenedArchive and read its directory records by index. Info and
 * verify also load the file the way the installer does: SettingsLoadProblem and AboutProblem
 * explain why the installer would fall back, and LoadSettings goes through the installer's own
 * loader. Extraction writes each entry into an OutputFile's temporary path and commits it only
 * once that entry has been written.
 */
#include "tool/commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "archive/archive.h"
#include "archive/pe_image.h"
#include "compression/codec.h"
#include "installer/about.h"
#include "installer/names.h"
#include "installer/settings.h"
#include "platform/bytes.h"
#include "tool/coding.h"
#include "tool/files.h"
#include "tool/identity.h"
#include "tool/image_file.h"
#include "tool/manifest.h"
#include "tool/os.h"
#include "tool/text.h"

namespace lumaveil {

namespace {

// --- Archives ---

// A source archive opened for reading, closed on scope exit.
struct OpenedArchive {
  std::unique_ptr<Archive> archive = std::make_unique<Archive>();
  FileHandle handle = InvalidFile;
  fs::path path;
  std::string shown;

  // InputFileSize throws first when the file is missing or over the size limit. After that, a
  // failed open is split by the reader's stage: StageOpenFailed reports the system's error, and
  // any other stage means the file opened but held no directory.
  explicit OpenedArchive(const fs::path& file) : path(file), shown(Shown(file)) {
    InputFileSize(file);  // missing file and size limit
    ResetArchive(*archive);
    handle = OpenSourceArchive(*archive, NarrowPath(file).c_str());
    if (handle == InvalidFile) {
      if (archive->reader.OpenStage == StageOpenFailed)
        throw ToolError(fmt::format("{}: cannot open: {}", shown, LastErrorText()));
      throw ToolError(fmt::format("{}: no archive directory found: the file is damaged or not an installer", shown));
    }
  }
  // This runs only for a fully constructed object, because the constructor throws before returning
  // on any failed open, so the handle is always the one that was opened.
  ~OpenedArchive() { CloseArchiveFile(*archive, handle); }
  OpenedArchive(const OpenedArchive&) = delete;
  OpenedArchive& operator=(const OpenedArchive&) = delete;

  int32_t count() const { return archive->reader.SourceCount; }
  // The index runs from 0 to count() - 1.
  const uint8_t* record(int32_t index) const { return SourceEntry(*archive, index); }
};

std::string NameOf(const uint8_t* record) {
  char name[EntryNameSize + 1];
  RecordName(record, name);
  return name;
}

const char* StorageName(uint8_t storage) {
  if (storage == StoragePlain) return "plain";
  if (storage == StorageInline) return "inline";
  return "lzhuf";  // readers expand every other value
}

// Length of an inline entry as the reader takes it.
int32_t InlineLength(const uint8_t* record) {
  // The lead byte is read as signed, so 0xC8 becomes -56 and gives 0, and so does any length above
  // InlineDataMax.
  auto length = int8_t(record[EntryLeadByteAt]);
  return length < 0 || length > InlineDataMax ? 0 : length;
}

// A NUL-terminated text in a fixed field.
std::string FieldText(const uint8_t* data, int32_t size) {
  // Stops at the first NUL or after size bytes. A field with no NUL at all therefore gives a text
  // exactly size bytes long, which AboutProblem uses to detect a missing terminator.
  int32_t n = 0;
  while (n < size && data[n]) ++n;
  return std::string(reinterpret_cast<const char*>(data), size_t(n));
}

// An empty result means the entry is sound, and every caller tests for that. Truncated compares
// the bytes that were decoded with the original size recorded in the directory.
std::string ProblemText(const EntryCheck& check, const uint8_t* record) {
  switch (check.problem) {
    case EntryProblem::None:
      return {};
    case EntryProblem::OutsideFile:
      return fmt::format("the stored bytes lie outside the file (offset {}, {} bytes)",
                         RecordInt(record, EntryDataOffsetAt), RecordInt(record, EntryStoredSizeAt));
    case EntryProblem::BadBlock:
      return fmt::format("bad block (offset {})", check.badBlockOffset);
    case EntryProblem::BadLength:
      return fmt::format("impossible length: the stream's first block (offset {}) gives more than 2 GiB - 1 bytes",
                         check.badBlockOffset);
    case EntryProblem::Truncated:
      return fmt::format("the compressed stream ends before its content is complete, after {} of {} bytes (offset {})",
                         check.expandedSize, RecordInt(record, EntryOriginalSizeAt), check.streamEnd);
    case EntryProblem::SizeMismatch:
      return fmt::format("expands to {} bytes; the directory says {} (offset {})", check.expandedSize,
                         RecordInt(record, EntryOriginalSizeAt), RecordInt(record, EntryDataOffsetAt));
    case EntryProblem::BadInline:
      return fmt::format("inline length {} is outside 0..{}", int(int8_t(record[EntryLeadByteAt])), InlineDataMax);
  }
  // Reached only for a value that no case above lists.
  return "unknown problem";
}

std::string StreamFailureText(const Codec& codec) {
  // None falls through to the general "damaged stream" text, the same as a value the switch does
  // not list.
  switch (LastStreamFailure(codec)) {
    case StreamFailure::BadBlock:
      return fmt::format("damaged stream: bad block at offset {}", BadBlockOffset(codec));
    case StreamFailure::BadLength:
      return fmt::format("damaged stream: impossible length: the first block (offset {}) gives more than 2 GiB - 1 "
                         "bytes",
                         BadBlockOffset(codec));
    case StreamFailure::Truncated:
      return fmt::format("damaged stream: it ends at offset {} before the content is complete ({} bytes decoded)",
                         StreamTotalRead(codec), StreamTotalWritten(codec));
    case StreamFailure::SinkFull:
      return "the content does not fit";
    case StreamFailure::SourceEnded:
      return "read error";
    case StreamFailure::None:
      break;
  }
  return "damaged stream";
}

}  // namespace

int CompressCommand(const fs::path& in, const fs::path& out) {
  // The whole stream in memory first: one pass, and write errors are ours to see.
  std::vector<uint8_t> data = ReadWholeFile(in);
  // A non-positive bound means the input is too large; it is checked before the output file or the
  // codec is set up.
  if (CompressedSizeBound(int32_t(data.size())) <= 0) throw ToolError(fmt::format("{}: too large to compress", Shown(in)));
  OutputFile output(out, {in});

  auto codec = std::make_unique<Codec>();
  Progress progress("compressing " + Shown(in), uint64_t(data.size()));
  std::vector<uint8_t> stored;
  if (!CompressContent(*codec, data, stored, [&](uint64_t done) { progress.Show(done); }))
    throw ToolError(fmt::format("{}: {}", Shown(in), StreamFailureText(*codec)));

  // The output is opened only after the compression has succeeded. Commit comes after the write,
  // so a throw from Write skips it.
  output.Open();
  output.Write(stored.data(), stored.size());
  output.Commit();
  return 0;
}

// The progress line first takes the input's size as its work. The callback then sets the content
// length on each call, which is 0 until the first block has been read.
int ExpandCommand(const fs::path& in, const fs::path& out) {
  InputFile input(in);
  OutputFile output(out, {in});
  FileHandle sink = output.Open();

  auto codec = std::make_unique<Codec>();
  Progress progress("expanding " + Shown(in), uint64_t(input.size));
  const ExpandEnd end = ExpandFile(*codec, input.handle, input.size, sink, [&](uint64_t done, uint64_t length) {
    progress.SetWorkSize(length);  // known after the first block
    progress.Show(done);
  });
  // A write failure names the output file and a stream failure names the input. Commit is reached
  // only when the expansion ended Done.
  if (end == ExpandEnd::WriteFailed) throw ToolError(fmt::format("{}: write error", Shown(out)));
  if (end == ExpandEnd::StreamFailed) throw ToolError(fmt::format("{}: {}", Shown(in), StreamFailureText(*codec)));
  output.Commit();
  return 0;
}

// The JSON and text forms give the same columns in the same order. An inline entry has no offset
// or marker, and its stored and original sizes are both its inline length.
int ListCommand(const fs::path& file, bool json) {
  OpenedArchive a(file);
  if (json) {
    auto list = nlohmann::ordered_json::array();
    for (int32_t i = 0; i < a.count(); ++i) {
      const uint8_t* r = a.record(i);
      bool isInline = RecordStorage(r) == StorageInline;
      nlohmann::ordered_json e;
      e["index"] = i;
      e["name"] = BytesAsCodePoints(NameOf(r));
      e["storage"] = StorageName(RecordStorage(r));
      e["xor"] = r[EntryXorByteAt];
      if (isInline) {
        e["offset"] = nullptr;
        e["stored"] = InlineLength(r);
        e["original"] = InlineLength(r);
        e["marker"] = nullptr;
      } else {
        e["offset"] = RecordInt(r, EntryDataOffsetAt);
        e["stored"] = RecordInt(r, EntryStoredSizeAt);
        e["original"] = RecordInt(r, EntryOriginalSizeAt);
        e["marker"] = RecordInt(r, EntryMarkerOffsetAt);
      }
      list.push_back(e);
    }
    // With ensure_ascii set, the dump escapes every non-ASCII character, so each name byte of 128
    // or more, turned into a code point by BytesAsCodePoints, appears as an escape.
    fmt::print("{}\n", list.dump(2, ' ', true));
    return 0;
  }
  fmt::print("{}: {} entries\n", a.shown, a.count());
  fmt::print("{:>5}  {:<15}  {:<7}  {:>3}  {:>10}  {:>10}  {:>10}  {:>10}\n", "index", "name", "storage", "xor",
             "offset", "stored", "original", "marker");
  for (int32_t i = 0; i < a.count(); ++i) {
    const uint8_t* r = a.record(i);
    if (RecordStorage(r) == StorageInline) {
      fmt::print("{:>5}  {:<15}  {:<7}  {:>3}  {:>10}  {:>10}  {:>10}  {:>10}\n", i, Printable(NameOf(r)), "inline",
                 r[EntryXorByteAt], "-", InlineLength(r), InlineLength(r), "-");
    } else {
      fmt::print("{:>5}  {:<15}  {:<7}  {:>3}  {:>10}  {:>10}  {:>10}  {:>10}\n", i, Printable(NameOf(r)),
                 StorageName(RecordStorage(r)), r[EntryXorByteAt], RecordInt(r, EntryDataOffsetAt),
                 RecordInt(r, EntryStoredSizeAt), RecordInt(r, EntryOriginalSizeAt),
                 RecordInt(r, EntryMarkerOffsetAt));
    }
  }
  return 0;
}

namespace {

// Why the installer cannot load the settings record of the open archive, or
// "" when it can: it reads a stored INFO into its 5640-byte record (a longer
// plain one cut there) and gives up on anything else.
std::string SettingsLoadProblem(Archive& archive) {
  // Extraction is tried first, so CheckEntry runs only when the installer's own read of INFO
  // fails. It then separates a damaged entry from a sound one that is too large.
  const uint8_t* info = FindEntry(archive, "INFO", FindRegular);
  if (!info) return "missing: the file carries no installer settings, and the installer fails without them";
  std::vector<uint8_t> record(InstallInfoSize, 0);
  if (ExtractEntryToMemory(archive, "INFO", record.data(), InstallInfoSize)) return {};
  EntryCheck check = CheckEntry(archive, info);
  if (check.problem != EntryProblem::None) return "cannot be read: " + ProblemText(check, info);
  // Sound, yet larger than the record: only a compressed record is refused for that.
  return fmt::format("expands to {} bytes; the installer takes a compressed record of at most {} bytes",
                     check.expandedSize, InstallInfoSize);
}

// The settings record and the table of texts, loaded as the installer loads them.
struct LoadedSettings {
  // Zero-filled to InstallInfoSize, the size of the record the installer loads into.
  std::vector<uint8_t> record = std::vector<uint8_t>(InstallInfoSize, 0);
  std::unique_ptr<InstallerTexts> texts = std::make_unique<InstallerTexts>();
};

// Opens the file again by path with an Archive of its own, separate from any OpenedArchive, and
// fills the record and the text table through the installer's loader.
LoadedSettings LoadSettings(const fs::path& file) {
  LoadedSettings loaded;
  auto archive = std::make_unique<Archive>();
  ResetArchive(*archive);
  ResetInstallerTexts(*loaded.texts);
  LoadInstallerSettings(*archive, NarrowPath(file).c_str(), loaded.record.data(), *loaded.texts);
  return loaded;
}

}  // namespace

namespace {

using Field = std::pair<std::string, nlohmann::json>;

// The table of texts and settings, as the installer fills it.
std::vector<Field> TextTableFields(const InstallerTexts& texts) {
  // Each text is cut at its field's capacity, so a field with no NUL shows all of its bytes.
  auto text = [](const char* t, int32_t size) { return FieldText(reinterpret_cast<const uint8_t*>(t), size); };
  return {
      {"SaverFileName", text(texts.SaverFileName, TextCapacity)},
      {"QuestionText", text(texts.QuestionText, TextCapacity)},
      {"FinishText", text(texts.FinishText, TextCapacity)},
      {"FailureText", text(texts.FailureText, TextCapacity)},
      {"ProgressText", text(texts.ProgressText, TextCapacity)},
      {"YesText", text(texts.YesText, LabelCapacity)},
      {"NoText", text(texts.NoText, LabelCapacity)},
      {"ShowProgress", texts.ShowProgress},
      {"PostInstallAction", texts.PostInstallAction},
      {"DisplayPropertiesCommand", text(texts.DisplayPropertiesCommand, CommandCapacity)},
      {"ProgressTotal", texts.ProgressTotal},
  };
}

// The settings record's fields, in the order of the record.
std::vector<Field> RecordFields(const uint8_t* record) {
  std::vector<Field> fields;
  for (const InfoField& f : InfoFields) {
    const uint8_t* bytes = record + f.at;
    nlohmann::json value;
    // Integer reads the value at the field's offset, and Text runs up to the first NUL within the
    // width. Presence shows a one-byte field as a number and a wider one as an array of its bytes;
    // for example, a width of 3 gives [b0, b1, b2].
    switch (f.kind) {
      case InfoKind::Integer:
        value = InfoInt(record, f.at);
        break;
      case InfoKind::Text:
        value = FieldText(bytes, f.width);
        break;
      case InfoKind::Presence:
        value = f.width == 1 ? nlohmann::json(bytes[0]) : nlohmann::json(std::vector<int>(bytes, bytes + f.width));
        break;
    }
    fields.emplace_back(f.name, std::move(value));
  }
  return fields;
}

// Whether the file carries a signature, and where the region it signs ends.
std::vector<Field> SignatureFields(const ImageSignature& signature) {
  // An unsigned file gives only the Signed field.
  if (!signature.present) return {{"Signed", false}};
  return {{"Signed", true}, {"SignedRegionEnd", signature.signedEnd}, {"CertificateTableSize", signature.tableSize}};
}

// Texts are single bytes: in JSON each becomes the code point of its value,
// so the ASCII-only output shows a byte of 128 or more as \u00NN.
nlohmann::ordered_json JsonObject(const std::vector<Field>& fields) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  for (auto& [key, value] : fields)
    o[key] = value.is_string() ? nlohmann::ordered_json(BytesAsCodePoints(value.get<std::string>()))
                               : nlohmann::ordered_json::parse(value.dump());
  return o;
}

void PrintFields(const char* title, const std::vector<Field>& fields) {
  fmt::print("{}\n", title);
  // Strings are quoted after Printable, arrays are joined with spaces (for example [1,0,1] prints
  // as 1 0 1), and anything else prints as its JSON dump.
  for (auto& [key, value] : fields) {
    std::string shown;
    if (value.is_string())
      shown = fmt::format("\"{}\"", Printable(value.get<std::string>()));
    else if (value.is_array())
      for (auto& v : value) shown += fmt::format("{}{}", shown.empty() ? "" : " ", v.dump());
    else
      shown = value.dump();
    fmt::print("  {:<25} {}\n", key, shown);
  }
}

}  // namespace

namespace {

// Why the entry ABOUT cannot be read as the installer reads it, or "" when
// it can (into about) or the file has none.
std::string AboutProblem(Archive& archive, std::vector<uint8_t>* about = nullptr) {
  // No ABOUT entry gives "" and leaves about untouched, so a caller must also check whether bytes
  // arrived. The checks run in order: plain storage with no mask, both sizes equal to AboutSize, a
  // successful read, then a terminator in every field. about is filled only when all of them pass.
  const uint8_t* record = FindEntry(archive, AboutEntryName, FindRegular);
  if (!record) return {};
  if (RecordStorage(record) != StoragePlain || record[EntryXorByteAt] != 0)
    return "is compressed or masked; the installer reads an ABOUT entry stored plain";
  const int32_t size = RecordInt(record, EntryOriginalSizeAt);
  if (size != AboutSize || RecordInt(record, EntryStoredSizeAt) != AboutSize)
    return fmt::format("is {} bytes; an ABOUT entry is exactly {}", size, AboutSize);
  std::vector<uint8_t> bytes(AboutSize, 0);
  if (!ExtractEntryToMemory(archive, AboutEntryName, bytes.data(), AboutSize)) return "cannot be read";
  for (const AboutField& f : AboutFields)
    if (FieldText(bytes.data() + f.at, f.width).size() == size_t(f.width))
      return fmt::format("its {} has no terminating zero within its {} bytes", f.name, f.width);
  if (about) *about = std::move(bytes);
  return {};
}

// The program in front of the archive: its headers say where its sections
// end. Programs larger than any installer program are not looked into.
std::vector<uint8_t> ProgramPart(const fs::path& file) {
  // Reads the first 4096 bytes and returns them unchanged when they are not a PE image. Otherwise
  // the end is the furthest end of any section's raw data; for example, a section at 0x400 with
  // 0x2000 raw bytes gives 0x2400, or 9216 bytes, which is then read in full.
  constexpr int64_t HeadersRead = 4096, LargestProgram = 64 << 20;
  std::vector<uint8_t> head = ReadFileStart(file, HeadersRead);
  PeLayout layout;
  if (!ReadPeLayout(head.data(), int32_t(head.size()), layout)) return head;
  int64_t end = 0;
  for (int32_t i = 0; i < layout.sectionCount; ++i) {
    PeSection s = PeSectionAt(head.data(), layout, i);
    end = std::max<int64_t>(end, int64_t(s.rawOffset) + s.rawSize);
  }
  // An end within the bytes already read, or one beyond 64 MiB, keeps just the head.
  return end <= int64_t(head.size()) || end > LargestProgram ? head : ReadFileStart(file, end);
}

// The program's icon and version information: text output.
void PrintProgram(const ProgramIdentity& program) {
  fmt::print("Program\n");
  std::string sizes;
  // The sizes are joined with commas, for example "32x32 8-bit, 16x16 4-bit".
  for (auto& image : program.icon)
    sizes += fmt::format("{}{}x{} {}-bit", sizes.empty() ? "" : ", ", image.width, image.height, image.bitCount);
  fmt::print("  {:<25} {}\n", "IconImages", sizes.empty() ? "none" : sizes);
  // Without version information, only the icon line is printed.
  if (!program.version) return;
  const VersionInfo& v = *program.version;
  fmt::print("  {:<25} {}\n", "FileVersionNumber", VersionText(v.fileVersion));
  fmt::print("  {:<25} {}\n", "ProductVersionNumber", VersionText(v.productVersion));
  fmt::print("  {:<25} 0x{:04X}\n", "Language", v.language);
  fmt::print("  {:<25} {}\n", "CodePage", v.codePage);
  for (auto& [name, text] : v.strings) fmt::print("  {:<25} \"{}\"\n", Printable(name), Printable(text));
}

nlohmann::ordered_json ProgramJson(const ProgramIdentity& program) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  // IconImages is always present, even as an empty array, and Version is null when the program has
  // no version information.
  o["IconImages"] = nlohmann::ordered_json::array();
  for (auto& image : program.icon)
    o["IconImages"].push_back({{"width", image.width}, {"height", image.height}, {"bits", image.bitCount}});
  if (!program.version) {
    o["Version"] = nullptr;
    return o;
  }
  const VersionInfo& v = *program.version;
  nlohmann::ordered_json version;
  version["FileVersionNumber"] = VersionText(v.fileVersion);
  version["ProductVersionNumber"] = VersionText(v.productVersion);
  version["Language"] = v.language;
  version["CodePage"] = v.codePage;
  nlohmann::ordered_json strings = nlohmann::ordered_json::object();
  for (auto& [name, text] : v.strings) strings[Utf8(name)] = Utf8(text);
  version["Strings"] = strings;
  o["Version"] = version;
  return o;
}

}  // namespace

// The archive is opened in a block of its own and closed before LoadSettings reopens the file. A
// settings record the installer could not load stops the command there, so the fields shown
// afterwards are the ones actually loaded. The JSON form gives null for a missing About or
// Program, while the text form leaves those sections out.
int InfoCommand(const fs::path& file, bool json) {
  std::vector<Field> about;
  bool hasAbout = false;
  {
    // The reasons the installer would fall back to its defaults, told plainly.
    OpenedArchive a(file);
    std::string problem = SettingsLoadProblem(*a.archive);
    if (!problem.empty()) throw ToolError(fmt::format("{}: INFO: {}", a.shown, problem));
    std::vector<uint8_t> bytes;
    // AboutProblem also returns "" when there is no ABOUT entry, leaving bytes empty, hence the
    // second test.
    if (AboutProblem(*a.archive, &bytes).empty() && !bytes.empty()) {
      hasAbout = true;
      for (const AboutField& f : AboutFields) about.emplace_back(f.name, FieldText(bytes.data() + f.at, f.width));
    }
  }
  LoadedSettings loaded = LoadSettings(file);
  std::vector<Field> table = TextTableFields(*loaded.texts), raw = RecordFields(loaded.record.data());
  // Only the program part in front of the archive is searched for the icon and version
  // information.
  const std::optional<ProgramIdentity> program = ReadProgramIdentity(ProgramPart(file));
  std::vector<Field> signature = SignatureFields(ReadImageSignature(file));
  if (json) {
    nlohmann::ordered_json out;
    out["InstallerTexts"] = JsonObject(table);
    out["InstallInfo"] = JsonObject(raw);
    out["About"] = hasAbout ? JsonObject(about) : nlohmann::ordered_json(nullptr);
    out["Program"] = program ? ProgramJson(*program) : nlohmann::ordered_json(nullptr);
    out["Signature"] = JsonObject(signature);
    fmt::print("{}\n", out.dump(2, ' ', true));
  } else {
    PrintFields("InstallerTexts", table);
    PrintFields("InstallInfo", raw);
    if (hasAbout) PrintFields("About", about);
    if (program) PrintProgram(*program);
    PrintFields("Signature", signature);
  }
  return 0;
}

namespace {

// Writes one entry's content into output's temporary file; throws naming the entry.
void ExtractInto(OpenedArchive& a, const uint8_t* record, OutputFile& output) {
  std::string name = NameOf(record);
  // On failure, CheckEntry looks for the reason. An entry that checks as sound is reported as a
  // read error.
  if (!ExtractEntryToFile(*a.archive, name.c_str(), NarrowPath(output.TemporaryPath()).c_str())) {
    std::string why = ProblemText(CheckEntry(*a.archive, record), record);
    throw ToolError(fmt::format("{}: entry {} cannot be extracted: {}", a.shown, Printable(name),
                                why.empty() ? "read error" : why));
  }
}

// The file name an entry is extracted to; throws when its name cannot be
// one, with the entry named by which.
std::string EntryFileName(OpenedArchive& a, const uint8_t* record, const std::string& which, const char* advice) {
  std::string name = NameOf(record);
  // A non-empty problem text means the name cannot be used as a file name. The message then names
  // the entry by which and ends with advice.
  std::string problem = FileNameProblemText(name);
  if (!problem.empty())
    throw ToolError(fmt::format("{}: {} \"{}\" {}; {}", a.shown, which, Printable(name), problem, advice));
  return name;
}

}  // namespace

int ExtractCommand(const fs::path& file, const std::string& entry, const std::optional<fs::path>& out, bool force) {
  OpenedArchive a(file);
  // Inline entries can be extracted as well as regular ones.
  const uint8_t* record = FindEntry(*a.archive, entry.c_str(), FindRegular | FindInline);
  if (!record) throw ToolError(fmt::format("{}: no entry {}", a.shown, Printable(entry)));
  // An output the user named may be replaced; a file that merely has the
  // entry's name is kept unless asked.
  fs::path path = out ? *out : fs::path(EntryFileName(a, record, "the entry name", "give -o FILE"));
  OutputFile output(path, {file}, out || force ? Existing::Replace : Existing::Keep);
  ExtractInto(a, record, output);
  output.Commit();
  return 0;
}

int ExtractAllCommand(const fs::path& file, const fs::path& directory, bool force) {
  OpenedArchive a(file);
  // Every name is checked before anything is written: an entry name comes
  // from the file and must never lead outside the directory.
  std::vector<fs::path> names;
  std::set<std::string> seen;
  // Names are compared after ASCII lowering, so for example "Saver.scr" and "SAVER.SCR" count as
  // the same name and stop the command.
  for (int32_t i = 0; i < a.count(); ++i) {
    std::string name = EntryFileName(a, a.record(i), fmt::format("entry {}: the name", i), "nothing was written");
    std::string folded = name;
    for (char& c : folded) c = AsciiLower(c);
    if (!seen.insert(folded).second)
      throw ToolError(fmt::format("{}: entry {}: the name {} occurs twice", a.shown, i, Printable(name)));
    names.push_back(name);
  }
  // names were added in record order, so the callback's index i is also the index of the entry's
  // record.
  WriteFileSet(directory, names, {file}, force ? Existing::Replace : Existing::Keep,
               [&](size_t i, OutputFile& output) { ExtractInto(a, a.record(int32_t(i)), output); });
  return 0;
}

namespace {

// What the installer would refuse in settings it can load, one line each:
// an installed file's name it does not create, a document it does not open.
std::vector<std::string> SettingsProblems(const fs::path& file) {
  // Loads the file again through the installer's loader. The document name is checked only when
  // the post-install action opens a document, and a null DocumentNamePart means the path has no
  // terminator in its field.
  LoadedSettings loaded = LoadSettings(file);
  std::vector<std::string> problems;
  const char* saverFileName = loaded.texts->SaverFileName;
  std::string problem = SaverFileNameProblemText(saverFileName);
  if (!problem.empty())
    problems.push_back(fmt::format("the installed file name \"{}\" {}; the installation fails",
                                   Printable(saverFileName), problem));
  if (loaded.texts->PostInstallAction == ActionOpenDocument) {
    const char* document = DocumentNamePart(loaded.record.data() + DocumentPathAt);
    problem = document ? FileNameProblemText(document) : "is not terminated in its field";
    if (!problem.empty())
      problems.push_back(fmt::format("the document name \"{}\" {}; the installer opens no document",
                                     Printable(document ? document : ""), problem));
  }
  return problems;
}

}  // namespace

int VerifyCommand(const fs::path& file) {
  // A missing file or a file over the size limit throws here, outside the try. Only a failure to
  // open the archive is printed and returned as 1.
  InputFileSize(file);
  std::unique_ptr<OpenedArchive> a;
  try {
    a = std::make_unique<OpenedArchive>(file);
  } catch (const ToolError& e) {
    fmt::print("{}\n", e.what());
    return 1;
  }
  int problems = 0;
  auto report = [&](const std::string& entry, const std::string& what) {
    fmt::print("{}: {}: {}\n", a->shown, Printable(entry), what);
    ++problems;
  };
  const uint8_t* info = FindEntry(*a->archive, "INFO", FindRegular);
  bool infoDamaged = false;
  for (int32_t i = 0; i < a->count(); ++i) {
    const uint8_t* record = a->record(i);
    std::string what = ProblemText(CheckEntry(*a->archive, record), record);
    if (what.empty()) continue;
    report(NameOf(record), what);
    // Only damage to the record that FindEntry returned for INFO skips the settings checks below,
    // so that record is not reported twice.
    infoDamaged |= record == info;
  }
  // As the installer would use the file: its settings, then the entries it
  // cannot do without. A damaged record was reported above.
  if (!infoDamaged) {
    std::string problem = SettingsLoadProblem(*a->archive);
    if (!problem.empty()) report("INFO", problem);
    else
      for (const std::string& p : SettingsProblems(file)) report("INFO", p);
  }
  // Each missing required entry is reported separately, after the settings.
  for (const char* required : RequiredEntries)
    if (!FindEntry(*a->archive, required, FindRegular))
      report(required, "missing: every installer needs it, and the installation fails without it");
  // A file without an ABOUT entry gets no report here, because AboutProblem returns "" for it.
  if (std::string problem = AboutProblem(*a->archive); !problem.empty()) report(AboutEntryName, problem);
  // Every problem has already been printed. The exit status is 1 when any was found.
  if (problems) return 1;
  fmt::print("{}: {} entries, all good\n", a->shown, a->count());
  return 0;
}

}  // namespace lumaveil
