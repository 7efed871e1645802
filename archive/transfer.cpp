// Entry transfer: every move of entry bytes (source archive to target, memory
// to target, source archive to memory or to a file of its own) goes through
// TransferData, which copies plainly or runs the codec.
#include "archive/internal.h"
#include "platform/bytes.h"

namespace {

// Positions the source at a regular entry's stored bytes, which must lie
// within the file.
bool SeekEntry(Archive& archive, const uint8_t* record) {
  return EntryWithinSource(archive, record) && FileSeek(archive.reader.source, RecordInt(record, EntryDataOffsetAt));
}

TransferSource FromSourceArchive(const Archive& archive) { return {archive.reader.source, nullptr}; }
TransferSink ToFile(FileHandle file) { return {file, nullptr, 0}; }

// The transfer that reads a regular entry back as its content: expanded when
// compressed, unmasked when plain.
uint32_t ContentFlags(const uint8_t* record) {
  return RecordStorage(record) != StoragePlain ? TransferExpand : record[EntryXorByteAt];
}

void Tick(Archive& archive) {
  if (archive.hooks.onTick) archive.hooks.onTick(archive.hooks.context);
}

// Reads count source bytes into buffer; returns the number read. Out of
// line: the installer's code is smaller so (measured).
[[gnu::noinline]] int32_t ReadSource(TransferSource& source, uint8_t* buffer, int32_t count, uint32_t flags) {
  if (!(flags & TransferMemorySource)) return FileRead(source.file, buffer, count);
  CopyBytes(buffer, source.memory, count);
  source.memory += count;
  return count;
}

// Hands count bytes to the sink, which has taken done bytes of this transfer
// before them; a memory sink takes what fits of them. Returns the bytes it
// took. The sink itself stays as the caller gave it.
int32_t WriteSink(const TransferSink& sink, int32_t done, const uint8_t* data, int32_t count, uint32_t flags) {
  if (!(flags & TransferMemoryDestination)) return FileWrite(sink.file, data, count);
  const int32_t room = sink.room - done;
  const int32_t taken = count <= room ? count : (room > 0 ? room : 0);
  CopyBytes(sink.memory + done, data, taken);
  return taken;
}

// A coded transfer: the codec between source and sink, the source read a
// block at a time into the chunk's first half, the codec's output gathered
// in its second half and handed to the sink a block at a time (so the sink
// sees the compressed stream's blocks as they are cut).
int CodedCopy(Archive& archive, TransferSource source, const TransferSink& sink, int32_t& count, uint32_t flags) {
  Codec& codec = archive.codec;
  TransferHooks& hooks = archive.hooks;
  const bool expanding = (flags & TransferExpand) != 0;
  int32_t left = count;
  count = 0;
  int32_t readSize = CodedChunkSize, blockSize = FirstBlockSize;
  if (expanding) {
    BeginExpand(codec);
    readSize = FirstBlockSize;
    blockSize = CodedChunkSize;
  } else {
    if (!CodecCompresses) return 0;  // a program built without the encoder
    BeginCompress(codec, left);
  }
  const uint8_t* input = archive.chunk;
  int32_t inputSize = 0, gathered = 0;
  bool ended = false;
  for (;;) {
    int32_t taken = inputSize, made = blockSize - gathered;
    const CodecStatus status = RunCodec(codec, input, taken, archive.chunk + CodedChunkSize + gathered, made, ended);
    input += taken;
    inputSize -= taken;
    gathered += made;
    for (hooks.byteTicks += taken + made; hooks.byteTicks >= 1024; hooks.byteTicks -= 1024) Tick(archive);
    if (status == CodecStatus::NeedsInput) {
      if (readSize > left) readSize = left;
      input = archive.chunk;
      inputSize = ReadSource(source, archive.chunk, readSize, flags);
      Tick(archive);
      left -= inputSize;
      ended = inputSize == 0 || left == 0;
      if (!expanding) XorBuffer(archive.chunk, inputSize, int(flags & TransferXorMask));
      readSize = CodedChunkSize;
      continue;
    }
    // A memory sink too small for the content fails before it takes a byte.
    if (expanding && (flags & TransferMemoryDestination) && ExpandedLength(codec) > uint32_t(sink.room)) return 0;
    Tick(archive);
    const int32_t written = WriteSink(sink, count, archive.chunk + CodedChunkSize, gathered, flags);
    count += written;
    if (hooks.onBytesWritten) hooks.onBytesWritten(hooks.context, written);
    if (written != gathered) return 0;
    gathered = 0;
    blockSize = CodedChunkSize;
    if (status != CodecStatus::OutputFull) return status == CodecStatus::Finished;
  }
}

// Appends count source bytes to the target and records them as the entry
// name (recorded: the flags its record takes); latches the result.
int AppendEntry(Archive& archive, TransferSource source, int32_t count, uint32_t transfer, const char* name,
                uint32_t recorded, int32_t originalSize, int32_t markerOffset) {
  ArchiveWriter& writer = archive.writer;
  const int32_t start = writer.AppendPosition;
  const int result = TransferData(archive, source, ToFile(writer.target), count, transfer);
  writer.AppendPosition += count;
  if (result) AddTargetEntry(archive, name, recorded, count, originalSize, start, markerOffset);
  return LatchResult(archive, result);
}

}  // namespace

void SetTransferHooks(Archive& archive, BytesWrittenHook onBytesWritten, TickHook onTick, void* context) {
  archive.hooks.onBytesWritten = onBytesWritten;
  archive.hooks.onTick = onTick;
  archive.hooks.context = context;
}

void XorBuffer(uint8_t* buffer, int32_t length, int value) {
  const uint8_t mask = uint8_t(value);
  if (mask == 0) return;
  for (int32_t i = 0; i < length; ++i) buffer[i] ^= mask;
}

int PlainCopy(Archive& archive, TransferSource source, const TransferSink& sink, int32_t& count, uint32_t flags) {
  int32_t remaining = count;
  count = 0;
  if (remaining < 0) return 0;
  if (((flags & TransferMemorySource) && !source.memory) || ((flags & TransferMemoryDestination) && !sink.memory))
    return remaining == 0;
  while (remaining != 0) {
    int32_t chunk = remaining <= ChunkSize ? remaining : ChunkSize;
    remaining -= chunk;
    if (ReadSource(source, archive.chunk, chunk, flags) != chunk) return 0;
    XorBuffer(archive.chunk, chunk, int(flags & TransferXorMask));
    int32_t written = WriteSink(sink, count, archive.chunk, chunk, flags);
    count += written;
    if (written != chunk) return 0;
  }
  return 1;
}

int TransferData(Archive& archive, TransferSource source, const TransferSink& sink, int32_t& count, uint32_t flags) {
  if (!(flags & (TransferCompress | TransferExpand))) return PlainCopy(archive, source, sink, count, flags);
  if (count < 0 || ((flags & TransferMemorySource) && !source.memory && count > 0) ||
      ((flags & TransferMemoryDestination) && !sink.memory)) {
    count = 0;
    return 0;
  }
  return CodedCopy(archive, source, sink, count, flags);
}

int CopyEntry(Archive& archive, const char* name, uint32_t flags) {
  if (archive.latch.Failed) return 0;
  ArchiveWriter& writer = archive.writer;
  const uint8_t* record = FindEntry(archive, name, FindRegular);
  // SeekEntry fails as well when no source is open.
  if (writer.target == InvalidFile || !NextTargetSlot(archive) || !record || !SeekEntry(archive, record))
    return LatchResult(archive, 0);

  // Expansion applies to compressed entries and never removes a mask; Unmask
  // applies to plain entries only. The record keeps the entry's own Storage
  // and XorByte exactly when the stored bytes are copied unchanged.
  uint8_t mask = record[EntryXorByteAt];
  bool compressed = RecordStorage(record) != StoragePlain;
  uint32_t transfer, recorded;
  if (compressed && (flags & TransferExpand)) {
    transfer = TransferExpand;
    recorded = 0;
  } else if (!compressed && (flags & TransferUnmask)) {
    transfer = mask;
    recorded = 0;
  } else {
    transfer = 0;
    recorded = (compressed ? TransferCompress : 0) | mask;
  }

  return AppendEntry(archive, FromSourceArchive(archive), RecordInt(record, EntryStoredSizeAt), transfer, name,
                     recorded, RecordInt(record, EntryOriginalSizeAt), RecordInt(record, EntryMarkerOffsetAt));
}

int StoreMemoryEntry(Archive& archive, const uint8_t* data, int32_t size, const char* name, uint32_t flags) {
  if (archive.latch.Failed || archive.writer.target == InvalidFile || !NextTargetSlot(archive)) return 0;
  // A count below 0 fails the transfer without moving a byte.
  const int32_t count = (data || size == 0) && name && size >= 0 ? size : -1;
  return AppendEntry(archive, {InvalidFile, data}, count, flags | TransferMemorySource, name, flags, size, 0);
}

int ExtractEntryToMemory(Archive& archive, const char* name, uint8_t* buffer, int32_t limit) {
  if (archive.latch.Failed) return 0;
  const uint8_t* record = FindEntry(archive, name, FindRegular);
  int result = 0;
  if (record && buffer && limit >= 0 && SeekEntry(archive, record)) {
    uint32_t flags = ContentFlags(record) | TransferMemoryDestination;
    int32_t count = RecordInt(record, EntryStoredSizeAt);
    // A compressed entry reads its whole stored size; the sink's room keeps
    // its expansion inside the buffer.
    if (!(flags & TransferExpand) && count > limit) count = limit;
    result = TransferData(archive, FromSourceArchive(archive), {InvalidFile, buffer, limit}, count, flags);
  }
  return LatchResult(archive, result);
}

int ExtractEntryToFile(Archive& archive, const char* name, const char* path) {
  if (archive.latch.Failed) return 0;
  const uint8_t* record = FindEntry(archive, name, FindRegular | FindInline);
  bool isInline = record && RecordStorage(record) == StorageInline;
  // Everything is checked before the file is created, so a missing or
  // damaged entry leaves no file behind.
  if (!record || !path || (!isInline && !SeekEntry(archive, record)) || archive.reader.source == InvalidFile)
    return LatchResult(archive, 0);
  FileHandle output = CreateOutputFile(path);
  if (output == InvalidFile) return LatchResult(archive, 0);
  int result;
  if (isInline) {
    uint8_t data[InlineDataMax];
    int32_t length = ReadInlineEntry(record, data);
    result = length == 0 || FileWrite(output, data, length) == length;
  } else {
    int32_t count = RecordInt(record, EntryStoredSizeAt);
    result = TransferData(archive, FromSourceArchive(archive), ToFile(output), count, ContentFlags(record));
  }
  FileClose(output);
  if (!result) FileDelete(path);
  return LatchResult(archive, result);
}
