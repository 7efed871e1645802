// Fuzz paths over the portable core: the directory reader, the expander, the
// settings loader and the checks behind the tool's verify and list.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "installer/settings.h"
#include "tests/fuzz/fuzz_paths.h"
#include "tests/fuzz/plain_directory.h"
#include "tests/fuzz/scratch_file.h"

namespace fuzzpaths {
namespace {

// The state is large; one instance serves every input, reset each time.
Archive& SharedArchive() {
  // Created on the first call and kept for the rest of the process. Every call resets the same
  // object, so a caller must not count on anything a previous input left in it.
  static Archive* archive = new Archive;
  ResetArchive(*archive);
  return *archive;
}

// A buffer of exactly size bytes on the heap, so that the address sanitizer
// reports the first byte written past it.
struct ExactBuffer {
  // The bytes are not initialised; each caller copies or writes into them before reading them.
  explicit ExactBuffer(size_t size) : bytes(static_cast<uint8_t*>(std::malloc(size))), size(size) {}
  ~ExactBuffer() { std::free(bytes); }
  // Copying is refused because the destructor frees the block, and two owners would free it twice.
  ExactBuffer(const ExactBuffer&) = delete;
  ExactBuffer& operator=(const ExactBuffer&) = delete;
  uint8_t* bytes;
  size_t size;
};

// One directory serves the whole run. It is made on the first call, and VerifyAnyFile reuses the
// single path "entry" inside it for every extraction.
const std::string& OutputDirectory() {
  static const TemporaryDirectory dir("/tmp/lumaveil-fuzz-XXXXXX");
  return dir.path;
}

// Used after a failed extraction, where any file at the output path counts as left behind.
bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Reads four bytes little-endian and reinterprets them as signed. For example, 01 00 00 80 gives
// 0x80000001, a negative number, so callers that want the unsigned value cast back.
int32_t Le32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

}  // namespace

namespace {

const char* ReadArchiveFile(const uint8_t* data, size_t size) {
  ScratchFile file(data, size);
  // A scratch file that cannot be made is not a finding, so the input passes.
  if (!file.ok()) return nullptr;
  Archive& archive = SharedArchive();
  FileHandle source = OpenSourceArchive(archive, file.path());
  if (source == InvalidFile) {
    // A failed open must stop at StageNoDirectory and leave SourceCount untouched. The latch is
    // then armed to check the latched path on the same bytes.
    if (archive.reader.OpenStage != StageNoDirectory) return "a readable file without a directory must reach stage 3";
    if (archive.reader.SourceCount != 0) return "a failed open changed SourceCount";
    // Armed, the same failure latches, and the next open does nothing.
    ArmFailureLatch(archive, 1);
    // The first armed open must fail and set the latch. The next open must then return at
    // StageLatched without reading anything.
    if (OpenSourceArchive(archive, file.path()) != InvalidFile || !archive.latch.Failed)
      return "an armed failed open did not latch";
    if (OpenSourceArchive(archive, file.path()) != InvalidFile || archive.reader.OpenStage != StageLatched)
      return "an open while latched did not stop at stage 0";
    return nullptr;
  }

  int32_t count = archive.reader.SourceCount;
  // The directory has to fit in the file: count records of EntryRecordSize bytes each may not
  // exceed size. The product is taken in size_t, so a large count cannot overflow int32.
  if (count < 1 || count > MaxEntries || size_t(count) * EntryRecordSize > size)
    return "directory count out of range";
  const uint8_t* first = SourceEntry(archive, 0);
  // The lead byte is a uint8_t, so it can only equal a count from 0 to 255.
  if (!first || first[EntryLeadByteAt] != count || uint32_t(Le32(first + EntryMagicAt)) != EntryMagic)
    return "entry 0 does not carry the count and the magic";
  // Index -1 and index count lie just outside 0..count-1, so both must give null.
  if (SourceEntry(archive, -1) || SourceEntry(archive, count)) return "SourceEntry outside the directory";

  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* record = SourceEntry(archive, i);
    if (!record) return "SourceEntry missing inside the directory";
    char name[EntryNameSize + 1];
    RecordName(record, name);
    // With duplicate names, the lookup may return an earlier record of the same name. The loop
    // below therefore accepts any record from 0 to i, not only record i.
    const uint8_t* found = FindEntry(archive, name, FindRegular | FindInline);
    bool earlier = false;
    for (int32_t j = 0; j <= i; ++j) earlier = earlier || found == SourceEntry(archive, j);
    if (!earlier) return "FindEntry missed a record's own name";
    const uint8_t* regular = FindEntry(archive, name, FindRegular);
    // EntryStoredSize answers -1 for a miss. Otherwise it must match the field of the record that
    // FindEntry(FindRegular) returned, which can be an earlier duplicate.
    int32_t stored = EntryStoredSize(archive, name);
    if (!regular && stored != -1) return "EntryStoredSize found what FindEntry did not";
    if (regular && stored != Le32(regular + EntryStoredSizeAt)) return "EntryStoredSize is not the record's";
    if (regular && EntryOriginalSize(archive, name) != Le32(regular + EntryOriginalSizeAt))
      return "EntryOriginalSize is not the record's";
    if (regular && !EntriesShareData(archive, name, name)) return "an entry does not share data with itself";
    uint8_t inlineData[InlineDataMax];
    // This runs on every record, regular ones too, and only the reported length is checked.
    int32_t length = ReadInlineEntry(record, inlineData);
    if (length < 0 || length > InlineDataMax) return "inline length out of range";
  }
  // Both a null name and a name not in the directory must miss.
  if (FindEntry(archive, nullptr, 3) || EntryStoredSize(archive, "NO SUCH ENTRY") != -1)
    return "a missing name was found";

  // Reading the same file again finds the same directory.
  std::vector<uint8_t> directory(archive.reader.directory, archive.reader.directory + sizeof archive.reader.directory);
  // The directory was copied first. An armed reopen must then succeed without latching and read
  // the same count and the same bytes.
  ArmFailureLatch(archive, 1);
  if (OpenSourceArchive(archive, file.path()) == InvalidFile || archive.latch.Failed) return "a second open failed";
  if (archive.reader.SourceCount != count ||
      std::memcmp(directory.data(), archive.reader.directory, directory.size()) != 0)
    return "a second open read another directory";
  // Closing resets the handle field to InvalidFile, which the check relies on.
  CloseArchiveFile(archive, archive.reader.source);
  if (archive.reader.source != InvalidFile) return "CloseArchiveFile left the source open";
  return nullptr;
}

}  // namespace

// The bytes as they are, and again with a plain directory enciphered, so that
// mutated record fields reach the look-ups too.
const char* ReadArchive(const uint8_t* data, size_t size) {
  // The raw bytes go first; a finding there ends the run.
  if (const char* broken = ReadArchiveFile(data, size)) return broken;
  std::vector<uint8_t> enciphered = WithEncipheredDirectory(data, size);
  // The second pass runs only when enciphering changed any of the first size bytes. An empty input
  // skips it.
  if (size && std::memcmp(enciphered.data(), data, size) != 0) return ReadArchiveFile(enciphered.data(), size);
  return nullptr;
}

namespace {

// Runs the codec over input with the input and the output room handed over
// in pieces whose sizes come from the input's own bytes, from seed on: the
// run as one call would make it, or a line saying how it differed.
struct PiecewiseRun {
  // The status starts as NeedsInput, and output collects what every turn produced, in order.
  CodecStatus status = CodecStatus::NeedsInput;
  std::vector<uint8_t> output;
};
// Each turn offers the unread input and fresh output room. Both come from exact heap buffers, so a
// read or write past either is seen. The loop ends at Finished or Failed, or with a contract
// finding.
const char* RunInPieces(Codec& codec, const uint8_t* input, size_t size, size_t seed, PiecewiseRun& run) {
  size_t at = 0;
  for (size_t turn = 0;; ++turn) {
    // Sizes come from the input bytes, cycling from seed. An empty input uses the turn number
    // instead.
    const size_t pick = size ? input[(seed + turn) % size] : turn;
    // A piece has 1 to 61 bytes, or 0 once all input is used. For example, pick 130 gives piece 1
    // + 130 % 61 = 9 and room 1 + 32 % 37 = 33.
    const size_t piece = std::min(size - at, 1 + pick % 61);
    // A zero piece still gets a one-byte buffer, so the codec is handed a real pointer.
    ExactBuffer in(piece ? piece : 1), room(1 + (pick >> 2) % 37);
    if (piece) std::memcpy(in.bytes, input + at, piece);
    // taken and made go in as the offered sizes and come back as the counts actually used.
    int32_t taken = int32_t(piece), made = int32_t(room.size);
    // The last flag is raised only on the turn whose piece reaches the end of the input.
    run.status = RunCodec(codec, in.bytes, taken, room.bytes, made, at + piece == size);
    if (taken < 0 || size_t(taken) > piece || made < 0 || size_t(made) > room.size) return "a count outside its buffer";
    at += size_t(taken);
    run.output.insert(run.output.end(), room.bytes, room.bytes + made);
    if (run.status == CodecStatus::Finished || run.status == CodecStatus::Failed) return nullptr;
    // NeedsInput promises the whole piece was taken, and OutputFull promises the whole room was
    // filled.
    if (run.status == CodecStatus::NeedsInput && size_t(taken) != piece) return "input left when it asked for more";
    if (run.status == CodecStatus::OutputFull && size_t(made) != room.size) return "room left when it said full";
    // This bound turns a codec that never finishes into a finding instead of a hang.
    if (turn > 8 * size + 100000) return "no end";
  }
}

}  // namespace

const char* ExpandAnyStream(const uint8_t* data, size_t size) {
  ScratchFile source(data, size), sink;
  if (!source.ok() || !sink.ok()) return nullptr;
  // The input size is the cap on bytes read; the check below compares StreamTotalRead against it.
  int32_t limit = int32_t(size);
  Archive& archive = SharedArchive();
  Codec& codec = archive.codec;

  // Through the archive's transfer, from a file into a file.
  int32_t count = limit;
  int fileResult = TransferData(archive, {source.handle(), nullptr}, {sink.handle(), nullptr, 0}, count, TransferExpand);
  StreamFailure fileFailure = LastStreamFailure(codec);
  // These are the file transfer's results. The memory runs and the piecewise run must reproduce
  // them exactly.
  const int32_t fileBadBlock = BadBlockOffset(codec), fileRead = StreamTotalRead(codec);
  std::vector<uint8_t> expanded = sink.Contents();
  if (count != int32_t(expanded.size())) return "the count is not what the sink got";
  if (StreamTotalWritten(codec) != count) return "StreamTotalWritten is not what the sink got";
  if (fileResult && fileFailure != StreamFailure::None) return "success with a failure reason";
  if (!fileResult && fileFailure == StreamFailure::None) return "failure without a reason";
  // For inputs of 10 bytes or more, bytes 6 to 9 hold the stated expanded length, and a success
  // must produce exactly that.
  if (fileResult && size >= 10 && expanded.size() != uint32_t(Le32(data + 6)))
    return "a successful expansion did not produce the stated length";
  if (fileRead > limit) return "read past the stream";

  // In one call from memory, with room for the stated length (less room
  // refuses before writing anything): the same run, and never a read past
  // the input. A stated length too large to hold here must fail.
  {
    // A stated length counts as held only up to 1 << 22 (4 MiB).
    size_t stated = size >= 10 ? size_t(uint32_t(Le32(data + 6))) : 0;
    bool held = stated <= (size_t(1) << 22);
    // Room is the stated length when that is held and larger than the transfer's output; otherwise
    // it is the output's own size. For example, with 50 bytes expanded, a stated 80 gives room 80,
    // while a stated 10 MiB gives room 50, and that run must fail.
    size_t room = held && stated > expanded.size() ? stated : expanded.size();
    ExactBuffer input(size ? size : 1), out(room ? room : 1);
    if (size) std::memcpy(input.bytes, data, size);
    int32_t written = -1;
    int result = ExpandBuffer(codec, input.bytes, limit, out.bytes, int32_t(room), written);
    if (!held && result) return "an output smaller than the stated length took the content";
    // Only held runs are compared, because an unheld run was refused for lack of room.
    if (held && (result != fileResult || LastStreamFailure(codec) != fileFailure ||
                 BadBlockOffset(codec) != fileBadBlock || StreamTotalRead(codec) != fileRead))
      return "one call from memory ended otherwise than the transfer";
    if (held && (written != int32_t(expanded.size()) ||
                 (!expanded.empty() && std::memcmp(out.bytes, expanded.data(), expanded.size()) != 0)))
      return "one call from memory gave other bytes than the transfer";
  }

  // In pieces of every size: the same run.
  {
    // BeginExpand readies the codec for a new run, so nothing from the memory run carries into
    // this one.
    BeginExpand(codec);
    PiecewiseRun run;
    if (const char* broken = RunInPieces(codec, data, size, 0, run)) return broken;
    // Finished must go with the file transfer's success, and every other outcome with its failure.
    if ((run.status == CodecStatus::Finished) != (fileResult != 0) || LastStreamFailure(codec) != fileFailure ||
        BadBlockOffset(codec) != fileBadBlock || StreamTotalRead(codec) != fileRead)
      return "expanding in pieces ended otherwise than in one go";
    if (run.output != expanded) return "expanding in pieces gave other bytes";
  }

  // Into memory one byte too small: must fail, and the sanitizer watches
  // the buffer's end.
  if (!expanded.empty()) {
    // A content of one byte leaves zero room. A one-byte buffer is still allocated, but the sink
    // is declared with room 0.
    size_t room = expanded.size() - 1;
    ExactBuffer out(room ? room : 1);
    // The source is rewound and the count reset, because the first transfer consumed both.
    source.Rewind();
    count = limit;
    int result = TransferData(archive, {source.handle(), nullptr}, {InvalidFile, out.bytes, int32_t(room)}, count,
                              TransferExpand | TransferMemoryDestination);
    // Only input that expanded successfully must be refused here. Input that already failed may
    // fail in any way, as long as it stays within its room.
    if (fileResult && result) return "a memory sink one byte too small took the content";
    if (count > int32_t(room)) return "a memory sink took more than its room";
  }
  return nullptr;
}

const char* RoundTripAnyBytes(const uint8_t* data, size_t size) {
  // The first byte is the mask, so at least one byte is needed. Inputs over 1 MiB are skipped.
  if (size < 1 || size > (1u << 20)) return nullptr;
  uint8_t xorByte = data[0];
  int32_t length = int32_t(size - 1);
  ExactBuffer input{size_t(length ? length : 1)};
  if (length) std::memcpy(input.bytes, data + 1, size_t(length));
  Archive& archive = SharedArchive();
  Codec& codec = archive.codec;

  // Compressed by the transfer from memory into a file, masked first.
  ScratchFile stream;
  if (!stream.ok()) return nullptr;
  int32_t count = length;
  // The mask byte is ORed into the transfer flags. The transfer masks the content and then
  // compresses it.
  if (!TransferData(archive, {InvalidFile, input.bytes}, {stream.handle(), nullptr, 0}, count,
                    TransferCompress | TransferMemorySource | xorByte))
    return "compression failed";
  std::vector<uint8_t> compressed = stream.Contents();
  if (count != int32_t(compressed.size())) return "the count is not what the file got";
  int32_t bound = CompressedSizeBound(length);
  if (int32_t(compressed.size()) > bound) return "the stream is larger than CompressedSizeBound";

  // The masked content in one call into exactly the bound, and in pieces:
  // the same stream.
  std::vector<uint8_t> masked(input.bytes, input.bytes + length);
  // This copy is masked by hand, so that direct compression of it can be held to the transfer's
  // stream.
  for (auto& b : masked) b ^= xorByte;
  {
    // The output is exactly the bound, so a stream larger than CompressedSizeBound would write
    // past the buffer.
    ExactBuffer out{size_t(bound)};
    int32_t written = -1;
    if (!CompressBuffer(codec, masked.data(), length, out.bytes, bound, written) ||
        written != int32_t(compressed.size()) || std::memcmp(out.bytes, compressed.data(), compressed.size()) != 0)
      return "compression in one call differs from the transfer's";
  }
  {
    // BeginCompress is given the total length in advance. Seed 1 makes the piece sizes differ from
    // ExpandAnyStream's.
    BeginCompress(codec, length);
    PiecewiseRun run;
    if (const char* broken = RunInPieces(codec, masked.data(), masked.size(), 1, run)) return broken;
    if (run.status != CodecStatus::Finished || run.output != compressed)
      return "compression in pieces differs from compression in one go";
  }

  // Expanded from a file that ends right behind the stream, into exactly
  // the room of the content: the input, masked.
  ExactBuffer out{size_t(length ? length : 1)};
  stream.Rewind();
  // The count limits the read to the stream's own length, and the file ends right there.
  count = int32_t(compressed.size());
  if (!TransferData(archive, {stream.handle(), nullptr}, {InvalidFile, out.bytes, length}, count,
                    TransferExpand | TransferMemoryDestination))
    return "a compressed stream did not expand";
  // On success, the count comes back as the number of bytes written into memory.
  if (count != length) return "a compressed stream expanded to another length";
  if (length && std::memcmp(out.bytes, masked.data(), size_t(length)) != 0)
    return "a compressed stream expanded to other bytes";
  return nullptr;
}

namespace {

// A screensaver program stand-in whose compressed size differs from its
// original size, so that it counts toward the progress total.
constexpr int32_t SaverSize = 300;

// Builds a target archive: a 64-byte stub starting with "MZ", a compressed SAVER entry, and INFO.
// INFO is either compressed as given, or masked here and stored plain with the mask recorded, so
// the loader must unmask it. Returns false when the latch is set.
bool BuildSettingsArchive(Archive& archive, const ScratchFile& file, const uint8_t* record, int32_t length,
                          bool compressed, uint8_t xorByte) {
  static const uint8_t stub[64] = {'M', 'Z'};
  uint8_t saver[SaverSize];
  // A repeating pattern of 0 to 6, so that SAVER's compressed size differs from its 300 bytes.
  for (int32_t i = 0; i < SaverSize; ++i) saver[i] = uint8_t(i % 7);
  if (CreateTargetArchive(archive, file.path()) == InvalidFile) return false;
  AppendTargetBytes(archive, stub, sizeof stub);
  StoreMemoryEntry(archive, saver, SaverSize, "SAVER", TransferCompress);
  if (compressed) {
    StoreMemoryEntry(archive, record, length, "INFO", TransferCompress);
  } else {
    std::vector<uint8_t> stored(record, record + length);
    for (uint8_t& b : stored) b ^= xorByte;
    // An empty vector's data() may be null, so the record pointer is passed when length is 0.
    StorePreparedEntry(archive, "INFO", length ? stored.data() : record, length, length, StoragePlain, xorByte, -1);
  }
  CloseArchiveFile(archive, archive.writer.target);
  return !archive.latch.Failed;
}

// True when a zero byte appears within the first capacity bytes.
bool Terminated(const char* text, size_t capacity) { return std::memchr(text, 0, capacity) != nullptr; }

}  // namespace

const char* LoadAnySettings(const uint8_t* data, size_t size) {
  if (size < 2) return nullptr;
  // Bit 0 of the first byte chooses compressed storage, the second byte is the mask, and
  // everything after them is the record.
  bool compressed = data[0] & 1;
  uint8_t xorByte = data[1];
  const uint8_t* record = data + 2;
  int32_t length = int32_t(size - 2);

  ScratchFile file;
  if (!file.ok()) return nullptr;
  Archive& archive = SharedArchive();
  // The latch is armed before building, so any failure while writing the archive shows in
  // BuildSettingsArchive's result.
  ArmFailureLatch(archive, 1);
  if (!BuildSettingsArchive(archive, file, record, length, compressed, xorByte)) return "the test archive was not built";

  // The reset clears the writer's state before the archive is read back as the installer reads it.
  ResetArchive(archive);
  ExactBuffer info(InstallInfoSize);
  // 0xCC marks bytes the loader never wrote, so the zero check below catches a short record left
  // unpadded.
  std::memset(info.bytes, 0xCC, InstallInfoSize);
  static InstallerTexts texts, before;
  ResetInstallerTexts(texts);
  // A snapshot of the reset table, compared against the loaded table below.
  before = texts;
  LoadInstallerSettings(archive, file.path(), info.bytes, texts);

  const char* slots[] = {texts.SaverFileName, texts.QuestionText, texts.FinishText, texts.FailureText,
                         texts.ProgressText};
  for (const char* slot : slots)
    if (!Terminated(slot, TextCapacity)) return "a text of the table is not terminated in its slot";
  if (!Terminated(texts.YesText, LabelCapacity) || !Terminated(texts.NoText, LabelCapacity) ||
      !Terminated(texts.DisplayPropertiesCommand, CommandCapacity))
    return "a label or the command is not terminated in its slot";

  // A compressed INFO larger than InstallInfoSize must leave the table exactly as reset. A plain
  // oversized one goes on and is truncated.
  if (compressed && length > InstallInfoSize) {
    if (std::memcmp(&texts, &before, sizeof texts) != 0) return "an oversized INFO changed the table";
    return nullptr;
  }
  // Loaded: the record as stored, mask removed, zeros behind a short one.
  int32_t kept = length < InstallInfoSize ? length : InstallInfoSize;
  if (std::memcmp(info.bytes, record, size_t(kept)) != 0) return "InstallInfo differs from the stored record";
  for (int32_t i = kept; i < InstallInfoSize; ++i)
    if (info.bytes[i] != 0) return "InstallInfo is not zero behind a short record";
  // If both labels still equal their reset values, the record had no effect.
  if (std::strcmp(texts.NoText, before.NoText) == 0 && std::strcmp(texts.YesText, before.YesText) == 0)
    return "a readable record left the table as it was";
  // With progress shown, the total must equal SaverSize, the SAVER entry's original size.
  if (InfoInt(info.bytes, ShowProgressAt) != 0 && texts.ProgressTotal != SaverSize)
    return "ProgressTotal is not the compressed entries' original size";
  // Each one-byte setting must equal the single byte at its offset in the record.
  if (texts.ShowProgress != info.bytes[ShowProgressAt] || texts.PostInstallAction != info.bytes[PostInstallActionAt])
    return "the one-byte settings are not the low bytes of the record's";
  return nullptr;
}

const char* VerifyAnyFile(const uint8_t* plain, size_t size) {
  // The fuzzed directory is plain; it is enciphered first, so that mutated fields reach the
  // checks.
  std::vector<uint8_t> bytes = WithEncipheredDirectory(plain, size);
  const uint8_t* data = bytes.data();
  ScratchFile file(data, size);
  if (!file.ok()) return nullptr;
  Archive& archive = SharedArchive();
  // Bytes that do not open as an archive are not a finding.
  if (OpenSourceArchive(archive, file.path()) == InvalidFile) return nullptr;
  const std::string outPath = OutputDirectory() + "/entry";

  for (int32_t i = 0; i < archive.reader.SourceCount; ++i) {
    const uint8_t* record = SourceEntry(archive, i);
    EntryCheck check = CheckEntry(archive, record);
    // Checking an entry must never set the failure latch, even for a broken one.
    if (archive.latch.Failed) return "CheckEntry set the latch";
    if (check.problem == EntryProblem::None && check.badBlockOffset != -1) return "a sound entry with a bad block";
    // A block missing at the end of the file is reported where it would
    // begin: the file's size at most.
    if ((check.problem == EntryProblem::BadBlock || check.problem == EntryProblem::BadLength) &&
        (check.badBlockOffset < 0 || size_t(check.badBlockOffset) > size))
      return "a bad block outside the file";
    if (check.problem == EntryProblem::Truncated && (check.streamEnd < 0 || size_t(check.streamEnd) > size))
      return "a stream that ends outside the file";

    char name[EntryNameSize + 1];
    RecordName(record, name);
    bool regular = RecordStorage(record) != StorageInline;
    // Only the record that a lookup by name returns is extracted, because both extractions below
    // go by name.
    if (FindEntry(archive, name, FindRegular | FindInline) != record) continue;  // shadowed by an earlier record

    // Extraction agrees with the check, and writes only what it was given room for.
    if (regular) {
      int32_t original = Le32(record + EntryOriginalSizeAt);
      // Room is the original size clamped to between 0 and 4 MiB. Only when no clamping happened
      // must a sound entry extract.
      int32_t room = original < 0 ? 0 : original > (1 << 22) ? (1 << 22) : original;
      ExactBuffer out{size_t(room)};
      ArmFailureLatch(archive, 1);
      int extracted = ExtractEntryToMemory(archive, name, out.bytes, room);
      if (check.problem == EntryProblem::None && room == original && !extracted)
        return "a sound entry did not extract to memory";
      // On success the latch must stay clear, and on failure it must hold exactly the armed mask.
      // The latch is disarmed afterwards so the file extraction runs unarmed.
      if (archive.latch.Failed != (extracted ? 0 : archive.latch.LatchMask)) return "extraction latched wrongly";
      ArmFailureLatch(archive, 0);
    }
    // Sound regular entries over 4 MiB skip the file extraction.
    if (check.problem == EntryProblem::None && regular && Le32(record + EntryOriginalSizeAt) > (1 << 22)) continue;
    ::unlink(outPath.c_str());
    int written = ExtractEntryToFile(archive, name, outPath.c_str());
    // Whatever the check said, a failed write must leave no file at the output path.
    if (check.problem == EntryProblem::None && !written) return "a sound entry did not extract to a file";
    if (!written && FileExists(outPath)) return "a failed extraction left a file behind";
    ::unlink(outPath.c_str());
  }
  CloseArchiveFile(archive, archive.reader.source);
  return nullptr;
}

}  // namespace fuzzpaths
