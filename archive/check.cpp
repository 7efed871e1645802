// Entry checks for the tool's verify: where an entry's bytes lie, whether its
// blocks are sound and what it expands to.
#include "archive/internal.h"

namespace {

// Expansion only counts here; its output goes to the null device.
#ifdef _WIN32
constexpr char NullDevice[] = "NUL";
#else
constexpr char NullDevice[] = "/dev/null";
#endif

}  // namespace

EntryCheck CheckEntry(Archive& archive, const uint8_t* record) {
  // Offsets stay -1 and expandedSize 0 unless a case below sets them.
  EntryCheck check{EntryProblem::None, -1, 0, -1};
  if (RecordStorage(record) == StorageInline) {
    // LeadByte is read signed, so any byte from 0x80 up is negative and, like 17 or more, counts
    // as BadInline.
    int32_t length = int8_t(record[EntryLeadByteAt]);
    if (length < 0 || length > InlineDataMax) check.problem = EntryProblem::BadInline;
    else check.expandedSize = length;
    return check;
  }
  int32_t offset = RecordInt(record, EntryDataOffsetAt);
  int32_t stored = RecordInt(record, EntryStoredSizeAt);
  int32_t original = RecordInt(record, EntryOriginalSizeAt);
  // With no source open EntryWithinSource is false. The seek leaves the source at the entry's
  // data, where the expansion starts reading.
  if (!EntryWithinSource(archive, record) || !FileSeek(archive.reader.source, offset)) {
    check.problem = EntryProblem::OutsideFile;
    return check;
  }
  if (RecordStorage(record) == StoragePlain) {
    // Plain bytes are not read; SizeMismatch below follows when StoredSize differs from
    // OriginalSize.
    check.expandedSize = stored;
  } else {
    FileHandle discard = FileCreate(NullDevice);
    int32_t count = stored;
    int ok = TransferData(archive, {archive.reader.source, nullptr}, {discard, nullptr, 0}, count, TransferExpand);
    FileClose(discard);
    // Taken even on failure, so a broken entry reports how far it expanded.
    check.expandedSize = StreamTotalWritten(archive.codec);
    if (!ok) {
      StreamFailure failure = LastStreamFailure(archive.codec);
      check.problem = failure == StreamFailure::Truncated   ? EntryProblem::Truncated
                      : failure == StreamFailure::BadLength ? EntryProblem::BadLength
                                                            : EntryProblem::BadBlock;
      // The codec's offsets count from the entry's start; DataOffset 5000 with a bad block at 10
      // gives 5010.
      if (BadBlockOffset(archive.codec) >= 0) check.badBlockOffset = offset + BadBlockOffset(archive.codec);
      if (failure == StreamFailure::Truncated) check.streamEnd = offset + StreamTotalRead(archive.codec);
      return check;
    }
  }
  if (check.expandedSize != original) check.problem = EntryProblem::SizeMismatch;
  return check;
}
