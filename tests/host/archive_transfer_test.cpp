// Entry transfer: the plain copy, CopyEntry's choice of transfer and record,
// the stores and extractions, the latch, damaged entries, entry checks.
#include "tests/host/archive_fixture.h"
#include "tests/host/codec_support.h"

namespace {

using namespace archive_test;

// An RC-block stream of data, each byte XORed with mask before coding, as a
// compressing transfer with that mask stores it.
Bytes Compressed(const Bytes& data, uint8_t mask = 0) {
  // A fresh codec, so no state of the archive under test shapes the stream; the output buffer is
  // sized by CompressedSizeBound and then cut to the bytes written.
  auto codec = std::make_unique<Codec>();
  const Bytes content = Xored(data, mask);
  Bytes out(size_t(CompressedSizeBound(int32_t(content.size()))));
  int32_t written = 0;
  EXPECT_TRUE(
      CompressBuffer(*codec, content.data(), int32_t(content.size()), out.data(), int32_t(out.size()), written));
  out.resize(size_t(written));
  return out;
}

// Each test gets its own directory with a source and a target path; the 64-byte stub stands in
// front of every entry MakeSource writes, so entry data starts at offset 64 in the source.
struct Transfer : testing::Test {
  ScratchDir dir;
  std::unique_ptr<Archive> archive = NewArchive();
  std::string source = dir / "source.bin";
  std::string target = dir / "target.bin";
  Bytes stub = Pattern(64, 99);

  // Writes the source archive: the stub, then whatever add stores.
  template <typename Add>
  void MakeSource(Add add) {
    auto writer = NewArchive();
    // Armed so that any failing store leaves Failed set, which the check before closing catches.
    ArmFailureLatch(*writer, 1);
    ASSERT_NE(CreateTargetArchive(*writer, source.c_str()), InvalidFile);
    ASSERT_TRUE(AppendTargetBytes(*writer, stub.data(), int32_t(stub.size())));
    add(*writer);
    ASSERT_EQ(writer->latch.Failed, 0);
    // Closing writes the directory; the source has no readable entries until then.
    CloseArchiveFile(*writer, writer->writer.target);
  }
  // A source archive from hand-made records behind body bytes.
  void MakeRawSource(const Bytes& body, const std::vector<Bytes>& records) {
    // Hand-made records go into an enciphered directory behind the body, so tests can place
    // offsets, sizes and lead bytes the writer would never produce.
    WriteAll(source, Concat({body, EncipherDirectory(records)}));
  }
  void OpenBoth() {
    ASSERT_NE(OpenSourceArchive(*archive, source.c_str()), InvalidFile);
    ASSERT_NE(CreateTargetArchive(*archive, target.c_str()), InvalidFile);
  }
  // Closes the target and opens it as the source of a second archive state.
  std::unique_ptr<Archive> ReopenTarget() {
    // Closing the target writes its directory, so the new state can read back what this one
    // stored.
    CloseArchiveFile(*archive, archive->writer.target);
    auto reader = NewArchive();
    EXPECT_NE(OpenSourceArchive(*reader, target.c_str()), InvalidFile);
    return reader;
  }
  // Cuts the entry's stored bytes out of the target file by the record's data offset and stored
  // size; a name not found gives an empty result.
  Bytes StoredBytes(const Archive& reader, const char* name) {
    const uint8_t* record = FindEntry(reader, name, FindRegular);
    if (!record) return {};
    Bytes file = ReadAll(target);
    auto at = file.begin() + RecordInt(record, EntryDataOffsetAt);
    return Bytes(at, at + RecordInt(record, EntryStoredSizeAt));
  }
};

// --- The plain copy ---

TEST_F(Transfer, PlainCopyMovesSixteenKilobyteChunks) {
  Bytes data = Pattern(40000);
  WriteAll(source, data);
  FileHandle in = FileOpenRead(source.c_str());
  FileHandle out = FileCreate(target.c_str());
  int32_t count = 40000;
  // With flags 0 the copy is byte for byte, and count comes back as the bytes written: 40000 as
  // 16384, 16384 and 7232.
  EXPECT_TRUE(PlainCopy(*archive, {in, nullptr}, {out, nullptr, 0}, count, 0));
  EXPECT_EQ(count, 40000);
  FileClose(in);
  FileClose(out);
  EXPECT_EQ(ReadAll(target), data);
  // The buffer shows the chunks: 7232 bytes of the third over the second's tail.
  EXPECT_TRUE(std::equal(archive->chunk, archive->chunk + 7232, data.begin() + 32768));
  EXPECT_TRUE(std::equal(archive->chunk + 7232, archive->chunk + ChunkSize, data.begin() + 16384 + 7232));
}

// Count is cut to the whole chunks written before the short one: of 39999 bytes two chunks make
// 32768 and the third wants 7232 but finds 7231; of 16484 the second finds only 100, leaving
// 16384; of 100 even the first falls short, leaving 0.
TEST_F(Transfer, PlainCopyStopsAtTheChunkThatFallsShort) {
  struct Case {
    size_t available;
    int32_t written;
  } cases[] = {{39999, 32768}, {16484, 16384}, {100, 0}};
  for (const auto& c : cases) {
    WriteAll(source, Pattern(c.available));
    FileHandle in = FileOpenRead(source.c_str());
    FileHandle out = FileCreate(target.c_str());
    int32_t count = 40000;
    EXPECT_FALSE(PlainCopy(*archive, {in, nullptr}, {out, nullptr, 0}, count, 0));
    EXPECT_EQ(count, c.written) << c.available;
    FileClose(in);
    FileClose(out);
    // The short chunk's bytes never reach the target: the file is exactly as long as the count.
    EXPECT_EQ(ReadAll(target).size(), size_t(c.written));
  }
}

// The low byte of the flags XORs each copied byte with 0x5A. With room for all 20000 bytes the
// copy succeeds and the byte after them stays 0xEE.
TEST_F(Transfer, PlainCopyBetweenMemoryBlocksAppliesTheMaskAndKeepsToTheRoom) {
  Bytes data = Pattern(20000);
  Bytes out(20010, 0xEE);
  int32_t count = 20000;
  uint32_t flags = TransferMemorySource | TransferMemoryDestination | 0x5A;
  EXPECT_TRUE(PlainCopy(*archive, {InvalidFile, data.data()}, {InvalidFile, out.data(), 20000}, count, flags));
  EXPECT_EQ(count, 20000);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 20000), Xored(data, 0x5A));
  EXPECT_EQ(out[20000], 0xEE);

  // With room for only 17000 the copy fails after exactly 17000 masked bytes, and count reports
  // that.
  std::fill(out.begin(), out.end(), 0xEE);
  count = 20000;
  EXPECT_FALSE(PlainCopy(*archive, {InvalidFile, data.data()}, {InvalidFile, out.data(), 17000}, count, flags));
  EXPECT_EQ(count, 17000);
  EXPECT_EQ(out[16999], data[16999] ^ 0x5A);
  EXPECT_EQ(out[17000], 0xEE);

  // A negative count fails at once and comes back as 0.
  count = -1;
  EXPECT_FALSE(PlainCopy(*archive, {InvalidFile, data.data()}, {InvalidFile, out.data(), 17000}, count, flags));
  EXPECT_EQ(count, 0);
}

// --- Coded transfers ---

TEST(TransferMask, XorBufferMasksInPlace) {
  // 0x15A acts as 0x5A: 0x00 becomes 0x5A, 0x5A becomes 0x00, 0xFF becomes 0xA5. A zero mask then
  // leaves the bytes as they are.
  Bytes data = {0x00, 0x5A, 0xFF};
  XorBuffer(data.data(), 3, 0x15A);  // only the low 8 bits count
  EXPECT_EQ(data, (Bytes{0x5A, 0x00, 0xA5}));
  XorBuffer(data.data(), 3, 0);
  EXPECT_EQ(data, (Bytes{0x5A, 0x00, 0xA5}));
}

// Compressing, the low byte of the flags masks the content first; expanding
// leaves it alone (expansion never removes a mask).
TEST_F(Transfer, CodedTransfersAndTheMask) {
  // Compressed with mask 0x5A, the stream equals what the helper builds from the masked content,
  // and count returns as the stream's length.
  const Bytes data = codec_test::Text(30000, 3);
  FileHandle out = FileCreate(target.c_str());
  int32_t count = int32_t(data.size());
  ASSERT_TRUE(TransferData(*archive, {InvalidFile, data.data()}, {out, nullptr, 0}, count,
                           TransferCompress | TransferMemorySource | 0x5A));
  FileClose(out);
  const Bytes stream = ReadAll(target);
  EXPECT_EQ(count, int32_t(stream.size()));
  EXPECT_EQ(stream, Compressed(data, 0x5A));

  // Expanding with the same mask byte yields the masked content, not the original; count goes in
  // as the stream length and comes back as the expanded length.
  Bytes back(data.size());
  count = int32_t(stream.size());
  ASSERT_TRUE(TransferData(*archive, {InvalidFile, stream.data()}, {InvalidFile, back.data(), int32_t(back.size())},
                           count, TransferExpand | TransferMemorySource | TransferMemoryDestination | 0x5A));
  EXPECT_EQ(count, int32_t(data.size()));
  EXPECT_EQ(back, Xored(data, 0x5A));
}

// File to file both ways, from the middle of a file: an expansion reads
// exactly the stream's bytes and leaves what follows for the next reader.
TEST_F(Transfer, CodedTransfersReadFromTheSourcesPosition) {
  // Both transfers start at offset 4 of their files, just after "HEAD".
  const Bytes data = codec_test::Structured(60000, 1);
  const Bytes before = {'H', 'E', 'A', 'D'}, after = {'N', 'E', 'X', 'T', ' ', 'E', 'N', 'T', 'R', 'Y'};
  const std::string plainPath = dir / "plain", packedPath = dir / "packed", outPath = dir / "out";
  WriteAll(plainPath, Concat({before, data}));

  FileHandle plain = FileOpenRead(plainPath.c_str());
  FileHandle packed = FileCreate(packedPath.c_str());
  FileWrite(packed, before.data(), 4);
  FileSeek(plain, 4);
  int32_t stored = int32_t(data.size());
  // stored comes back as the stream's length, which then serves as the count for the expansion
  // below.
  ASSERT_TRUE(TransferData(*archive, {plain, nullptr}, {packed, nullptr, 0}, stored, TransferCompress));
  FileWrite(packed, after.data(), int32_t(after.size()));
  FileClose(plain);
  FileClose(packed);
  const Bytes written = ReadAll(packedPath);
  EXPECT_EQ(Bytes(written.begin() + 4, written.end() - long(after.size())), Compressed(data));

  packed = FileOpenRead(packedPath.c_str());
  FileHandle out = FileCreate(outPath.c_str());
  // The expansion starts at the stream; afterwards the file position sits at "NEXT ENTRY", so no
  // byte past the stream was taken.
  FileSeek(packed, 4);
  int32_t count = stored;
  ASSERT_TRUE(TransferData(*archive, {packed, nullptr}, {out, nullptr, 0}, count, TransferExpand));
  EXPECT_EQ(count, int32_t(data.size()));
  uint8_t next[10];
  EXPECT_EQ(FileRead(packed, next, 10), 10);
  EXPECT_EQ(Bytes(next, next + 10), after);
  FileClose(packed);
  FileClose(out);
  EXPECT_EQ(ReadAll(outPath), data);
}

// The source holds 5000 of the 8000 bytes asked for, so the codec reports SourceEnded.
TEST_F(Transfer, CompressingASourceShorterThanTheCountFails) {
  WriteAll(source, codec_test::Text(5000, 2));
  FileHandle in = FileOpenRead(source.c_str());
  FileHandle out = FileCreate(target.c_str());
  int32_t count = 8000;
  EXPECT_FALSE(TransferData(*archive, {in, nullptr}, {out, nullptr, 0}, count, TransferCompress));
  EXPECT_EQ(LastStreamFailure(archive->codec), StreamFailure::SourceEnded);
  // A negative count fails and returns as 0, as with the plain copy.
  count = -1;
  EXPECT_FALSE(TransferData(*archive, {in, nullptr}, {out, nullptr, 0}, count, TransferCompress));
  EXPECT_EQ(count, 0);
  FileClose(in);
  FileClose(out);
}

// A handle opened for reading takes no writes; both directions fail and report 0 bytes written.
TEST_F(Transfer, ASinkThatRefusesBytesFailsTheTransfer) {
  WriteAll(target, {'x'});
  const Bytes data = codec_test::Text(30000, 3);
  FileHandle readOnly = FileOpenRead(target.c_str());
  int32_t count = int32_t(data.size());
  EXPECT_FALSE(TransferData(*archive, {InvalidFile, data.data()}, {readOnly, nullptr, 0}, count,
                            TransferCompress | TransferMemorySource));
  EXPECT_EQ(count, 0);
  const Bytes stream = Compressed(data);
  count = int32_t(stream.size());
  EXPECT_FALSE(TransferData(*archive, {InvalidFile, stream.data()}, {readOnly, nullptr, 0}, count,
                            TransferExpand | TransferMemorySource));
  EXPECT_EQ(count, 0);
  FileClose(readOnly);
}

// --- Progress hooks ---

struct HookLog {
  // written holds each count given to the write hook, ticks counts tick calls, events records both
  // in call order.
  std::vector<int32_t> written;
  int ticks = 0;
  std::vector<std::string> events;
};

void OnWritten(void* context, int32_t count) {
  auto* log = static_cast<HookLog*>(context);
  log->written.push_back(count);
  log->events.push_back("write " + std::to_string(count));
}

void OnTick(void* context) {
  auto* log = static_cast<HookLog*>(context);
  ++log->ticks;
  log->events.push_back("tick");
}

// The hooks are installed on the fixture's archive with the log as their context, before any
// transfer runs.
struct Hooks : Transfer {
  HookLog log;
  void SetUp() override { SetTransferHooks(*archive, OnWritten, OnTick, &log); }
  // Compresses data from memory into a file; the stream.
  Bytes CompressToFile(const Bytes& data) {
    FileHandle out = FileCreate(target.c_str());
    int32_t count = int32_t(data.size());
    EXPECT_TRUE(TransferData(*archive, {InvalidFile, data.data()}, {out, nullptr, 0}, count,
                             TransferCompress | TransferMemorySource));
    FileClose(out);
    return ReadAll(target);
  }
  // Expands a stream from a file into memory of room bytes; the result.
  int ExpandFromFile(const Bytes& stream, int32_t room) {
    WriteAll(source, stream);
    FileHandle in = FileOpenRead(source.c_str());
    // One byte more than the room, so data() is a real pointer even when room is 0; the transfer
    // is told only room.
    Bytes out(static_cast<size_t>(room) + 1);  // a pointer even for no room
    int32_t count = int32_t(stream.size());
    const int result =
        TransferData(*archive, {in, nullptr}, {InvalidFile, out.data(), room}, count,
                     TransferExpand | TransferMemoryDestination);
    FileClose(in);
    return result;
  }
};

// A tick after every source read and before every block the sink takes;
// the count of each block after it.
TEST_F(Hooks, SmallestBodiesCallThemAtTheListedPoints) {
  // Empty content codes to 16 bytes, a 10-byte first block and a 6-byte last one; the log holds
  // one tick before each block.
  const Bytes empty = CompressToFile({});
  EXPECT_EQ(empty.size(), 16u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"tick", "write 10", "tick", "write 6"}));

  log = {};
  // Three bytes code to two 10-byte blocks; the first tick is the source read.
  const Bytes abc = CompressToFile({'a', 'b', 'c'});
  // The source read, block 1, the last block.
  EXPECT_EQ(log.events, (std::vector<std::string>{"tick", "tick", "write 10", "tick", "write 10"}));

  log = {};
  // Expanding gives a tick for each of the two block reads and one before the 3 content bytes go
  // out.
  EXPECT_TRUE(ExpandFromFile(abc, 3));
  // Block 1 read, block 2 read, the content.
  EXPECT_EQ(log.events, (std::vector<std::string>{"tick", "tick", "tick", "write 3"}));

  log = {};
  // The empty stream expands with two block reads and a write of 0 bytes.
  EXPECT_TRUE(ExpandFromFile(empty, 0));
  EXPECT_EQ(log.events, (std::vector<std::string>{"tick", "tick", "write 0"}));
}

// Changing the first byte to 'X' spoils block 1, yet the write hook still gets a count of 0, after
// one read tick and one write tick.
TEST_F(Hooks, ABadFirstBlockStillHandsOverTheEmptyOutput) {
  Bytes stream = Compressed({'a', 'b', 'c'});
  stream[0] = 'X';
  EXPECT_FALSE(ExpandFromFile(stream, 3));
  EXPECT_EQ(log.written, (std::vector<int32_t>{0}));
  EXPECT_EQ(log.ticks, 2);  // the read, the write
}

// Expanding, the sink takes whole 10240-byte blocks and then the rest.
TEST_F(Hooks, ExpandingWritesWholeBlocksThenTheRest) {
  // 25000 bytes go out as 10240, 10240 and 4520; 20480 bytes as exactly two blocks, with no
  // trailing write of 0.
  for (size_t size : {size_t(25000), size_t(20480)}) {
    const Bytes data = codec_test::Text(size, 3);
    log = {};
    EXPECT_TRUE(ExpandFromFile(Compressed(data), int32_t(size)));
    std::vector<int32_t> blocks = {10240, 10240};
    if (size > 20480) blocks.push_back(int32_t(size) - 20480);
    EXPECT_EQ(log.written, blocks) << size;
  }
}

// Besides one tick per source read and per block, one per 1024 bytes the
// codec moved (taken and given).
TEST_F(Hooks, TicksFollowTheBytesMoved) {
  // Compressing 200000 bytes, the first block is 10 bytes, the middle ones 10240, and the counts
  // add up to the stream's length.
  const Bytes data = codec_test::Text(200000, 8);
  const Bytes stream = CompressToFile(data);
  const int blocks = int(log.written.size());
  ASSERT_EQ(blocks, 2 + int((stream.size() - 16) / 10240));
  EXPECT_EQ(log.written.front(), 10);
  for (int i = 1; i < blocks - 1; ++i) EXPECT_EQ(log.written[size_t(i)], 10240);
  int32_t sum = 0;
  for (int32_t n : log.written) sum += n;
  EXPECT_EQ(sum, int32_t(stream.size()));
  const int moved = int(data.size() + stream.size());
  // Source reads take up to 10240 bytes, so 200000 bytes need 20; the tick total adds one per 1024
  // of the bytes taken plus the bytes given.
  const int reads = int((data.size() + 10239) / 10240);
  EXPECT_EQ(log.ticks, blocks + reads + moved / 1024);

  // A fresh archive, so that no bytes moved before count.
  archive = NewArchive();
  SetTransferHooks(*archive, OnWritten, OnTick, &log);
  log = {};
  EXPECT_TRUE(ExpandFromFile(stream, int32_t(data.size())));
  // Expanding reads block 1's 10 bytes first and then the rest in reads of up to 10240 bytes.
  const int expandReads = 1 + int((stream.size() - 10 + 10239) / 10240);
  EXPECT_EQ(log.ticks, expandReads + int(log.written.size()) + moved / 1024);
}

// A null write hook is skipped while ticks still arrive, three for "abc"; with every hook null, a
// 50000-byte round trip adds no ticks.
TEST_F(Hooks, NullHooksAreSkipped) {
  SetTransferHooks(*archive, nullptr, OnTick, &log);
  CompressToFile({'a', 'b', 'c'});
  EXPECT_EQ(log.ticks, 3);
  EXPECT_TRUE(log.written.empty());
  SetTransferHooks(*archive, nullptr, nullptr, nullptr);
  const Bytes data = codec_test::Text(50000, 1);
  EXPECT_TRUE(ExpandFromFile(CompressToFile(data), 50000));
  EXPECT_EQ(log.ticks, 3);
}

// --- CopyEntry ---

TEST_F(Transfer, CopyEntryChoosesTransferAndRecordByFlagsAndStorage) {
  // Rows pair copy flags and the stored kind with the new record's stored bytes, storage and xor
  // byte. Expanding a compressed entry leaves the mask in the bytes while recording xor byte 0;
  // Unmask removes the mask only from plain bytes; flags 0 copy stored bytes and record as they
  // are.
  const Bytes content = Pattern(30000, 5);  // three blocks of code
  const uint8_t k = 0x5A;
  const Bytes plainStored = Xored(content, k);
  const Bytes compressedStored = Compressed(content, k);
  enum Stored { Plain, Packed };
  struct Row {
    uint32_t flags;
    Stored entry;
    Bytes expected;
    uint8_t storage, xorByte;
  } rows[] = {
      {TransferExpand | TransferUnmask, Plain, content, StoragePlain, 0},
      {TransferExpand | TransferUnmask, Packed, Xored(content, k), StoragePlain, 0},
      {TransferExpand, Plain, plainStored, StoragePlain, k},
      {TransferExpand, Packed, Xored(content, k), StoragePlain, 0},
      {0, Plain, plainStored, StoragePlain, k},
      {0, Packed, compressedStored, StorageCompressed, k},
      // Unmask never touches the code of a compressed entry.
      {TransferUnmask, Packed, compressedStored, StorageCompressed, k},
      {TransferUnmask, Plain, content, StoragePlain, 0},
  };
  // Marker offsets 77 and 88 show that each record's marker field travels with its entry.
  MakeSource([&](Archive& w) {
    ASSERT_TRUE(StorePreparedEntry(w, "PLAIN", plainStored.data(), int32_t(plainStored.size()), 30000, StoragePlain,
                                   k, 77));
    ASSERT_TRUE(StorePreparedEntry(w, "PACKED", compressedStored.data(), int32_t(compressedStored.size()), 30000,
                                   StorageCompressed, k, 88));
  });
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "flags " << std::hex << row.flags << (row.entry == Plain ? " plain" : " packed"));
    // Each row starts from a reset state with the latch armed, so a failure in one row cannot skip
    // the next.
    ResetArchive(*archive);
    ArmFailureLatch(*archive, 1);
    OpenBoth();
    // Ten stub bytes in front, so the copied entry's data offset is 10.
    ASSERT_TRUE(AppendTargetBytes(*archive, stub.data(), 10));
    // Lower-case names still find the upper-case entries.
    const char* name = row.entry == Plain ? "plain" : "packed";
    ASSERT_TRUE(CopyEntry(*archive, name, row.flags));
    // The append position moves by exactly the stored bytes written.
    EXPECT_EQ(archive->writer.AppendPosition, int32_t(10 + row.expected.size()));
    auto reader = ReopenTarget();
    const uint8_t* record = FindEntry(*reader, name, FindRegular);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(StoredBytes(*reader, name), row.expected);
    EXPECT_EQ(RecordInt(record, EntryDataOffsetAt), 10);
    EXPECT_EQ(RecordInt(record, EntryStoredSizeAt), int32_t(row.expected.size()));
    EXPECT_EQ(RecordInt(record, EntryOriginalSizeAt), 30000);
    EXPECT_EQ(RecordInt(record, EntryMarkerOffsetAt), row.entry == Plain ? 77 : 88);
    EXPECT_EQ(record[EntryStorageAt], row.storage);
    EXPECT_EQ(record[EntryXorByteAt], row.xorByte);
  }
}

// The empty entry appends nothing, so the 40-byte target holds only the directory.
TEST_F(Transfer, CopyEntryOfAnEmptyEntry) {
  MakeSource([&](Archive& w) { ASSERT_TRUE(StorePreparedEntry(w, "EMPTY", stub.data(), 0, 0, StoragePlain, 0, -1)); });
  OpenBoth();
  ASSERT_TRUE(CopyEntry(*archive, "EMPTY", TransferExpand));
  EXPECT_EQ(archive->writer.AppendPosition, 0);
  auto reader = ReopenTarget();
  EXPECT_EQ(EntryStoredSize(*reader, "EMPTY"), 0);
  EXPECT_EQ(ReadAll(target).size(), 40u);
}

// Each missing requirement latches: nothing open, no such entry, and a directory that already
// holds MaxEntries records. The successful copies add 5 bytes each; the refused one adds none.
TEST_F(Transfer, CopyEntryNeedsSourceTargetSlotAndEntry) {
  MakeSource([&](Archive& w) { ASSERT_TRUE(StorePreparedEntry(w, "ZETT", stub.data(), 5, 5, StoragePlain, 0, -1)); });
  ArmFailureLatch(*archive, 1);
  EXPECT_FALSE(CopyEntry(*archive, "ZETT", 0));  // nothing open
  // 0x7FFF is what the armed latch sets on a failure.
  EXPECT_EQ(archive->latch.Failed, 0x7FFF);

  ArmFailureLatch(*archive, 1);
  OpenBoth();
  EXPECT_FALSE(CopyEntry(*archive, "KMDL", TransferExpand));  // missing
  EXPECT_EQ(archive->latch.Failed, 0x7FFF);

  ArmFailureLatch(*archive, 1);
  for (int i = 0; i < MaxEntries; ++i) ASSERT_TRUE(CopyEntry(*archive, "ZETT", 0));
  EXPECT_FALSE(CopyEntry(*archive, "ZETT", 0));  // directory full
  EXPECT_EQ(archive->latch.Failed, 0x7FFF);
  EXPECT_EQ(archive->writer.AppendPosition, 5 * MaxEntries);
}

// Writes to /dev/full fail, so the copy fails with no record added and the append position left at
// 0.
TEST_F(Transfer, ShortWriteFailsTheCopyAndRecordsNothing) {
  if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Bytes data = Pattern(1000);
  MakeSource([&](Archive& w) { ASSERT_TRUE(StorePreparedEntry(w, "SAVER", data.data(), 1000, 1000, StoragePlain, 0, -1)); });
  ArmFailureLatch(*archive, 1);
  ASSERT_NE(OpenSourceArchive(*archive, source.c_str()), InvalidFile);
  ASSERT_NE(CreateTargetArchive(*archive, "/dev/full"), InvalidFile);
  EXPECT_FALSE(CopyEntry(*archive, "SAVER", TransferExpand | TransferUnmask));
  EXPECT_EQ(archive->latch.Failed, 0x7FFF);
  EXPECT_EQ(archive->writer.TargetCount, 0);
  EXPECT_EQ(archive->writer.AppendPosition, 0);
}

// --- StoreMemoryEntry ---

TEST_F(Transfer, StoreMemoryEntryCompressesTheSettingsRecord) {
  // Mostly zeros, so the compressed record comes out smaller than its 5640 bytes.
  Bytes info = Pattern(5640, 3);
  std::fill(info.begin() + 100, info.begin() + 3000, 0);  // mostly empty, as a settings record is
  MakeSource([&](Archive& w) { ASSERT_TRUE(StorePreparedEntry(w, "SAVER", stub.data(), 9, 9, StoragePlain, 0, -1)); });
  OpenBoth();
  ASSERT_TRUE(CopyEntry(*archive, "SAVER", TransferExpand | TransferUnmask));
  ASSERT_TRUE(StoreMemoryEntry(*archive, info.data(), 5640, "INFO", TransferCompress));
  // INFO's stored bytes are everything appended after SAVER's 9.
  int32_t written = archive->writer.AppendPosition - 9;
  auto reader = ReopenTarget();
  const uint8_t* record = FindEntry(*reader, "INFO", FindRegular);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record[EntryStorageAt], StorageCompressed);
  EXPECT_EQ(record[EntryXorByteAt], 0);
  EXPECT_EQ(RecordInt(record, EntryDataOffsetAt), 9);
  EXPECT_EQ(RecordInt(record, EntryStoredSizeAt), written);
  EXPECT_LT(written, 5640);
  EXPECT_EQ(RecordInt(record, EntryOriginalSizeAt), 5640);
  // A stored memory entry gets -1 as its marker offset.
  EXPECT_EQ(RecordInt(record, EntryMarkerOffsetAt), -1);
  Bytes back(5640);
  ASSERT_TRUE(ExtractEntryToMemory(*reader, "INFO", back.data(), 5640));
  EXPECT_EQ(back, info);
}

// Flags 0x33, without TransferCompress, store the bytes masked with 0x33 and record 0x33 as the
// xor byte; extraction takes the mask off again.
TEST_F(Transfer, StoreMemoryEntryPlainKeepsTheMask) {
  Bytes data = Pattern(300);
  ASSERT_NE(CreateTargetArchive(*archive, target.c_str()), InvalidFile);
  ASSERT_TRUE(StoreMemoryEntry(*archive, data.data(), 300, "NOTE", 0x33));
  auto reader = ReopenTarget();
  EXPECT_EQ(StoredBytes(*reader, "NOTE"), Xored(data, 0x33));
  EXPECT_EQ(FindEntry(*reader, "NOTE", FindRegular)[EntryXorByteAt], 0x33);
  Bytes back(300);
  ASSERT_TRUE(ExtractEntryToMemory(*reader, "NOTE", back.data(), 300));
  EXPECT_EQ(back, data);
}

// Without a target, and again with a full directory, the store fails but does not latch; the
// append position shows the refused store wrote nothing.
TEST_F(Transfer, StoreMemoryEntryWithoutTargetOrSlotDoesNotLatch) {
  Bytes data = Pattern(10);
  ArmFailureLatch(*archive, 1);
  EXPECT_FALSE(StoreMemoryEntry(*archive, data.data(), 10, "INFO", TransferCompress));
  EXPECT_EQ(archive->latch.Failed, 0);
  ASSERT_NE(CreateTargetArchive(*archive, target.c_str()), InvalidFile);
  for (int i = 0; i < MaxEntries; ++i) ASSERT_TRUE(StoreMemoryEntry(*archive, data.data(), 10, "X", 0));
  EXPECT_FALSE(StoreMemoryEntry(*archive, data.data(), 10, "INFO", 0));
  EXPECT_EQ(archive->latch.Failed, 0);
  EXPECT_EQ(archive->writer.AppendPosition, 10 * MaxEntries);
}

// --- Extraction ---

struct Extract : Transfer {
  // HUNDRED is plain and masked with 0x5A, PACKED compressed without a mask, SMALL inline with 5
  // bytes.
  Bytes content = Pattern(30000, 8);
  Bytes hundred = Pattern(100, 9);
  void SetUp() override {
    MakeSource([&](Archive& w) {
      Bytes masked = Xored(hundred, 0x5A);
      ASSERT_TRUE(StorePreparedEntry(w, "HUNDRED", masked.data(), 100, 100, StoragePlain, 0x5A, -1));
      Bytes packed = Compressed(content);
      ASSERT_TRUE(StorePreparedEntry(w, "PACKED", packed.data(), int32_t(packed.size()), 30000, StorageCompressed,
                                     0, -1));
      ASSERT_TRUE(StoreInlineEntry(w, "SMALL", hundred.data(), 5));
    });
    ArmFailureLatch(*archive, 1);
    ASSERT_NE(OpenSourceArchive(*archive, source.c_str()), InvalidFile);
  }
};

// A limit of 60 cuts the 100-byte entry and leaves byte 60 untouched; a negative limit fails.
TEST_F(Extract, PlainEntryToMemoryIsCutAtTheLimit) {
  Bytes buffer(100, 0xEE);
  ASSERT_TRUE(ExtractEntryToMemory(*archive, "HUNDRED", buffer.data(), 60));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 60), Bytes(hundred.begin(), hundred.begin() + 60));
  EXPECT_EQ(buffer[60], 0xEE);
  ASSERT_TRUE(ExtractEntryToMemory(*archive, "hundred", buffer.data(), 100));
  EXPECT_EQ(buffer, hundred);
  EXPECT_FALSE(ExtractEntryToMemory(*archive, "HUNDRED", buffer.data(), -1));
}

// With room for exactly the 30000 bytes, the expansion writes nothing past them.
TEST_F(Extract, CompressedEntryToMemoryNeverPassesTheBuffer) {
  Bytes buffer(30016, 0xEE);
  ASSERT_TRUE(ExtractEntryToMemory(*archive, "PACKED", buffer.data(), 30000));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 30000), content);
  EXPECT_EQ(buffer[30000], 0xEE);

  std::fill(buffer.begin(), buffer.end(), 0xEE);
  // One byte less than the original size fails and latches, and nothing from byte 29999 on is
  // written.
  EXPECT_FALSE(ExtractEntryToMemory(*archive, "PACKED", buffer.data(), 29999));
  EXPECT_EQ(archive->latch.Failed, 0x7FFF);
  EXPECT_TRUE(std::all_of(buffer.begin() + 29999, buffer.end(), [](uint8_t b) { return b == 0xEE; }));
}

// An inline entry cannot go to memory; the latch is armed again so that failure does not block the
// file extraction.
TEST_F(Extract, InlineEntriesAreReadOnlyIntoFiles) {
  Bytes buffer(16);
  EXPECT_FALSE(ExtractEntryToMemory(*archive, "SMALL", buffer.data(), 16));
  ArmFailureLatch(*archive, 1);
  std::string out = dir / "small.txt";
  ASSERT_TRUE(ExtractEntryToFile(*archive, "small", out.c_str()));
  EXPECT_EQ(ReadAll(out), Bytes(hundred.begin(), hundred.begin() + 5));
}

TEST_F(Extract, EntriesToFilesHoldTheirContent) {
  std::string out = dir / "out.bin";
  ASSERT_TRUE(ExtractEntryToFile(*archive, "PACKED", out.c_str()));
  EXPECT_EQ(ReadAll(out), content);
  // An existing longer file is replaced, not overwritten in place: 5000 bytes become 100.
  WriteAll(out, Pattern(5000));  // an existing file is replaced
  ASSERT_TRUE(ExtractEntryToFile(*archive, "HUNDRED", out.c_str()));
  EXPECT_EQ(ReadAll(out), hundred);
}

// A missing entry and a null path both latch, and the missing entry leaves no file behind.
TEST_F(Extract, MissingEntryCreatesNoFile) {
  std::string out = dir / "LESMI.txt";
  EXPECT_FALSE(ExtractEntryToFile(*archive, "LESMI", out.c_str()));
  EXPECT_FALSE(Exists(out));
  EXPECT_EQ(archive->latch.Failed, 0x7FFF);
  ArmFailureLatch(*archive, 1);
  EXPECT_FALSE(ExtractEntryToFile(*archive, "HUNDRED", nullptr));
  EXPECT_EQ(archive->latch.Failed, 0x7FFF);
}

// Flips a byte three before the end of PACKED's data; the reopened source reads the damaged file.
TEST_F(Extract, FailedExpansionRemovesThePartlyWrittenFile) {
  // Damage the last block of the body: the first blocks expand and are written.
  Bytes file = ReadAll(source);
  const uint8_t* record = FindEntry(*archive, "PACKED", FindRegular);
  int32_t end = RecordInt(record, EntryDataOffsetAt) + RecordInt(record, EntryStoredSizeAt);
  file[size_t(end - 3)] ^= 0xFF;
  WriteAll(source, file);
  ASSERT_NE(OpenSourceArchive(*archive, source.c_str()), InvalidFile);
  std::string out = dir / "out.bin";
  EXPECT_FALSE(ExtractEntryToFile(*archive, "PACKED", out.c_str()));
  EXPECT_FALSE(Exists(out));
  EXPECT_EQ(archive->latch.Failed, 0x7FFF);
}

// The source is cut to the stub plus 20000 bytes after opening, so the plain copy of BIG meets a
// short chunk.
TEST_F(Extract, FailedPlainCopyRemovesThePartlyWrittenFile) {
  Bytes big = Pattern(40000);
  MakeSource([&](Archive& w) { ASSERT_TRUE(StorePreparedEntry(w, "BIG", big.data(), 40000, 40000, StoragePlain, 0, -1)); });
  ASSERT_NE(OpenSourceArchive(*archive, source.c_str()), InvalidFile);
  std::filesystem::resize_file(source, 64 + 20000);  // the file shrinks after it was opened
  std::string out = dir / "big.bin";
  EXPECT_FALSE(ExtractEntryToFile(*archive, "BIG", out.c_str()));
  EXPECT_FALSE(Exists(out));
}

// Inline entries with lengths that are no lengths write empty files.
TEST_F(Transfer, InlineLengthOutsideZeroToSixteenGivesAnEmptyFile) {
  // SAVER is a stored record with no data; each inline record has lead byte 0, 20 or 0x80 and 12
  // bytes of 'x' in its data.
  std::vector<Bytes> records = {MakeRecord({.name = "SAVER", .storedSize = 0, .leadByte = 4})};
  for (uint8_t lead : {0, 20, 0x80}) {
    Bytes inlineRecord = MakeRecord({.name = "DOC" + std::to_string(lead), .storage = StorageInline, .leadByte = lead});
    std::fill(inlineRecord.begin() + InlineDataAt, inlineRecord.begin() + InlineDataAt + 12, 'x');
    records.push_back(inlineRecord);
  }
  MakeRawSource({}, records);
  ArmFailureLatch(*archive, 1);
  ASSERT_NE(OpenSourceArchive(*archive, source.c_str()), InvalidFile);
  // Each extraction succeeds with an empty file and latches nothing.
  for (const char* name : {"DOC0", "DOC20", "DOC128"}) {
    std::string out = dir / name;
    EXPECT_TRUE(ExtractEntryToFile(*archive, name, out.c_str())) << name;
    EXPECT_TRUE(Exists(out));
    EXPECT_EQ(ReadAll(out).size(), 0u);
  }
  EXPECT_EQ(archive->latch.Failed, 0);
}

// --- Damaged records ---

TEST_F(Transfer, EntriesOutsideTheFileFailCleanly) {
  // Offsets and sizes that leave the 1000-byte body: a negative offset, a negative size, 900 + 500
  // past 1000, and 0x7FFFFFF0 + 0x100, past the int32 range.
  Bytes body = Pattern(1000);
  struct Case {
    const char* name;
    int32_t offset, size;
  } cases[] = {
      {"NEGOFFSET", -10, 20}, {"NEGSIZE", 10, -20}, {"PASTEND", 900, 500}, {"WRAPS", 0x7FFFFFF0, 0x100},
  };
  // GOOD is a valid entry, so the directory holds at least one sound record beside the damaged
  // ones.
  std::vector<Bytes> records = {MakeRecord({.name = "GOOD", .dataOffset = 0, .storedSize = 10, .originalSize = 10,
                                            .leadByte = 5})};
  for (const auto& c : cases)
    records.push_back(MakeRecord({.name = c.name, .dataOffset = c.offset, .storedSize = c.size, .originalSize = 1}));
  MakeRawSource(body, records);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint8_t storage : {StoragePlain, StorageCompressed}) {
      ResetArchive(*archive);
      ArmFailureLatch(*archive, 1);
      OpenBoth();
      // The record as found, with the storage under test.
      uint8_t* record = const_cast<uint8_t*>(FindEntry(*archive, c.name, FindRegular));
      ASSERT_NE(record, nullptr);
      record[EntryStorageAt] = storage;
      // The copy, the extraction to memory and the extraction to file all fail, latch, and leave
      // the target, the buffer and the output path untouched.
      EXPECT_FALSE(CopyEntry(*archive, c.name, TransferExpand));
      EXPECT_EQ(archive->latch.Failed, 0x7FFF);
      EXPECT_EQ(archive->writer.AppendPosition, 0);
      EXPECT_EQ(archive->writer.TargetCount, 0);

      ArmFailureLatch(*archive, 1);
      Bytes buffer(64, 0xEE);
      EXPECT_FALSE(ExtractEntryToMemory(*archive, c.name, buffer.data(), 64));
      EXPECT_EQ(archive->latch.Failed, 0x7FFF);
      EXPECT_EQ(buffer, Bytes(64, 0xEE));

      ArmFailureLatch(*archive, 1);
      std::string out = dir / "out.bin";
      EXPECT_FALSE(ExtractEntryToFile(*archive, c.name, out.c_str()));
      EXPECT_FALSE(Exists(out));
      EXPECT_EQ(archive->latch.Failed, 0x7FFF);

      // CheckEntry names the same fault for every case and storage.
      EXPECT_EQ(CheckEntry(*archive, record).problem, EntryProblem::OutsideFile);
      // Closing the target each round lets OpenBoth create it afresh.
      CloseArchiveFile(*archive, archive->writer.target);
    }
  }
}

// CUT's record is 10 bytes shorter than its stream though those 10 bytes follow in the file; the
// expansion keeps within the stored size and fails, while WHOLE, the same stream with its full
// size, succeeds.
TEST_F(Transfer, ExpansionReadsNoFurtherThanTheStoredSize) {
  Bytes content = Pattern(25000, 4);
  Bytes packed = Compressed(content);
  // The whole stream is in the file, but the record claims 10 bytes less.
  MakeSource([&](Archive& w) {
    ASSERT_TRUE(StorePreparedEntry(w, "CUT", packed.data(), int32_t(packed.size()) - 10, 25000, StorageCompressed, 0,
                                   -1));
    ASSERT_TRUE(AppendTargetBytes(w, packed.data() + packed.size() - 10, 10));
    ASSERT_TRUE(StorePreparedEntry(w, "WHOLE", packed.data(), int32_t(packed.size()), 25000, StorageCompressed, 0, -1));
  });
  ArmFailureLatch(*archive, 1);
  ASSERT_NE(OpenSourceArchive(*archive, source.c_str()), InvalidFile);
  Bytes buffer(25000);
  EXPECT_FALSE(ExtractEntryToMemory(*archive, "CUT", buffer.data(), 25000));
  ArmFailureLatch(*archive, 1);
  EXPECT_TRUE(ExtractEntryToMemory(*archive, "WHOLE", buffer.data(), 25000));
  EXPECT_EQ(buffer, content);
  EXPECT_NE(CheckEntry(*archive, FindEntry(*archive, "CUT", FindRegular)).problem, EntryProblem::None);
}

// --- The latch ---

TEST_F(Transfer, EverythingIsANoOpWhileFailedIsSet) {
  // Failed is set by hand; every operation after it returns false and changes nothing.
  Bytes data = Pattern(100);
  MakeSource([&](Archive& w) {
    ASSERT_TRUE(StorePreparedEntry(w, "SAVER", data.data(), 100, 100, StoragePlain, 0, -1));
    ASSERT_TRUE(StoreInlineEntry(w, "DOC", data.data(), 3));
  });
  ArmFailureLatch(*archive, 1);
  OpenBoth();
  ASSERT_TRUE(CopyEntry(*archive, "SAVER", 0));
  archive->latch.Failed = 0x7FFF;
  Bytes before(archive->writer.directory, archive->writer.directory + sizeof archive->writer.directory);
  Bytes buffer(100, 0xEE);
  std::string out = dir / "out.bin";

  EXPECT_FALSE(CopyEntry(*archive, "SAVER", TransferExpand));
  EXPECT_FALSE(StoreMemoryEntry(*archive, data.data(), 100, "INFO", TransferCompress));
  EXPECT_FALSE(ExtractEntryToMemory(*archive, "SAVER", buffer.data(), 100));
  EXPECT_FALSE(ExtractEntryToFile(*archive, "SAVER", out.c_str()));
  EXPECT_FALSE(ExtractEntryToFile(*archive, "DOC", out.c_str()));
  EXPECT_FALSE(AliasTargetEntry(*archive, "PREVIEWF", "SAVER"));
  EXPECT_FALSE(AppendTargetBytes(*archive, data.data(), 10));
  EXPECT_FALSE(StorePreparedEntry(*archive, "P", data.data(), 10, 10, StoragePlain, 0, -1));
  EXPECT_FALSE(StoreInlineEntry(*archive, "I", data.data(), 3));

  EXPECT_EQ(archive->latch.Failed, 0x7FFF);
  // The state is as after the one copy: 100 bytes appended, one entry, the same directory bytes.
  EXPECT_EQ(archive->writer.AppendPosition, 100);
  EXPECT_EQ(archive->writer.TargetCount, 1);
  EXPECT_EQ(Bytes(archive->writer.directory, archive->writer.directory + sizeof archive->writer.directory), before);
  EXPECT_EQ(buffer, Bytes(100, 0xEE));
  EXPECT_FALSE(Exists(out));
  // Look-ups and closing still work.
  EXPECT_EQ(EntryStoredSize(*archive, "SAVER"), 100);
  CloseArchiveFile(*archive, archive->writer.target);
  // 100 data bytes plus the 40-byte directory of the one entry.
  EXPECT_EQ(ReadAll(target).size(), 140u);
}

// Unarmed, failures return false without latching and the next copy runs. Arming sets LatchMask to
// 0x7FFF, arming again clears Failed, and arming with 0 clears the mask.
TEST_F(Transfer, FailuresLatchOnlyWhileArmed) {
  MakeSource([&](Archive& w) { ASSERT_TRUE(StorePreparedEntry(w, "SAVER", stub.data(), 10, 10, StoragePlain, 0, -1)); });
  OpenBoth();
  Bytes buffer(10);
  std::string out = dir / "out.bin";
  EXPECT_FALSE(CopyEntry(*archive, "ZETT", 0));
  EXPECT_FALSE(ExtractEntryToMemory(*archive, "ZETT", buffer.data(), 10));
  EXPECT_FALSE(ExtractEntryToFile(*archive, "ZETT", out.c_str()));
  EXPECT_EQ(archive->latch.Failed, 0);
  EXPECT_TRUE(CopyEntry(*archive, "SAVER", 0));  // nothing latched, so the next copy runs

  ArmFailureLatch(*archive, 1);
  EXPECT_EQ(archive->latch.LatchMask, 0x7FFF);
  EXPECT_FALSE(CopyEntry(*archive, "ZETT", 0));
  EXPECT_EQ(archive->latch.Failed, 0x7FFF);
  EXPECT_FALSE(CopyEntry(*archive, "SAVER", 0));  // latched: skipped
  ArmFailureLatch(*archive, 1);                  // clears Failed, stays armed
  EXPECT_EQ(archive->latch.Failed, 0);
  EXPECT_TRUE(CopyEntry(*archive, "SAVER", 0));
  ArmFailureLatch(*archive, 0);
  EXPECT_EQ(archive->latch.LatchMask, 0);
  EXPECT_FALSE(CopyEntry(*archive, "ZETT", 0));
  EXPECT_EQ(archive->latch.Failed, 0);
}

// --- Entry checks ---

TEST_F(Transfer, CheckEntryFindsEachProblem) {
  Bytes content = Pattern(25000, 6);
  Bytes packed = Compressed(content);
  Bytes damaged = packed;
  // Byte 116 lies inside block 2, which starts right after the 10-byte block 1.
  damaged[10 + 6 + 100] ^= 0x01;  // inside block 2
  Bytes truncated(packed.begin(), packed.end() - 200);
  // Block 1 with another length, its checksum made to match.
  auto withLength = [&](uint32_t length) {
    Bytes stream = packed;
    for (int i = 0; i < 4; ++i) stream[size_t(6 + i)] = uint8_t(length >> (8 * i));
    uint32_t sum = 0x68A5 + stream[6] + stream[7] + stream[8] + stream[9];
    stream[2] = uint8_t(sum);
    stream[3] = uint8_t(sum >> 8);
    return stream;
  };
  // 26000 is more than the blocks hold; 0x80000000 does not fit an int32.
  Bytes outrun = withLength(26000), impossible = withLength(0x80000000u);
  MakeSource([&](Archive& w) {
    ASSERT_TRUE(StorePreparedEntry(w, "GOOD", packed.data(), int32_t(packed.size()), 25000, StorageCompressed, 0, -1));
    ASSERT_TRUE(StorePreparedEntry(w, "BAD", damaged.data(), int32_t(damaged.size()), 25000, StorageCompressed, 0, -1));
    ASSERT_TRUE(StorePreparedEntry(w, "CUT", truncated.data(), int32_t(truncated.size()), 25000, StorageCompressed,
                                   0, -1));
    ASSERT_TRUE(StorePreparedEntry(w, "SIZE", packed.data(), int32_t(packed.size()), 24999, StorageCompressed, 0, -1));
    ASSERT_TRUE(StorePreparedEntry(w, "PLAIN", content.data(), 100, 100, StoragePlain, 0, -1));
    ASSERT_TRUE(StorePreparedEntry(w, "PLAINSIZE", content.data(), 100, 101, StoragePlain, 0, -1));
    ASSERT_TRUE(StoreInlineEntry(w, "INLINE", content.data(), 7));
    ASSERT_TRUE(StorePreparedEntry(w, "OUTRUN", outrun.data(), int32_t(outrun.size()), 26000, StorageCompressed, 0,
                                   -1));
    ASSERT_TRUE(StorePreparedEntry(w, "HUGE", impossible.data(), int32_t(impossible.size()), 25000,
                                   StorageCompressed, 0, -1));
  });
  ASSERT_NE(OpenSourceArchive(*archive, source.c_str()), InvalidFile);
  auto check = [&](const char* name) { return CheckEntry(*archive, FindEntry(*archive, name, 3)); };
  auto start = [&](const char* name) { return RecordInt(FindEntry(*archive, name, 1), EntryDataOffsetAt); };

  EntryCheck good = check("GOOD");
  EXPECT_EQ(good.problem, EntryProblem::None);
  EXPECT_EQ(good.expandedSize, 25000);
  EXPECT_EQ(good.badBlockOffset, -1);

  EntryCheck bad = check("BAD");
  EXPECT_EQ(bad.problem, EntryProblem::BadBlock);
  EXPECT_EQ(bad.badBlockOffset, start("BAD") + 10);  // block 2 starts behind the 10-byte block 1

  // A length beyond the code: the problem lies where the blocks end.
  EntryCheck outran = check("OUTRUN");
  // OUTRUN reports streamEnd at the end of its stored bytes and the 25000 bytes the blocks did
  // hold.
  EXPECT_EQ(outran.problem, EntryProblem::Truncated);
  EXPECT_EQ(outran.streamEnd, start("OUTRUN") + int32_t(outrun.size()));
  EXPECT_EQ(outran.expandedSize, 25000);
  EntryCheck huge = check("HUGE");
  // HUGE's bad length is reported at the stream's start; a sound entry reports streamEnd -1.
  EXPECT_EQ(huge.problem, EntryProblem::BadLength);
  EXPECT_EQ(huge.badBlockOffset, start("HUGE"));
  EXPECT_EQ(good.streamEnd, -1);

  EXPECT_NE(check("CUT").problem, EntryProblem::None);
  // An original size that differs from what the data holds gives SizeMismatch, compressed (24999)
  // or plain (101).
  EXPECT_EQ(check("SIZE").problem, EntryProblem::SizeMismatch);
  EXPECT_EQ(check("SIZE").expandedSize, 25000);
  EXPECT_EQ(check("PLAIN").problem, EntryProblem::None);
  EXPECT_EQ(check("PLAINSIZE").problem, EntryProblem::SizeMismatch);
  EXPECT_EQ(check("INLINE").problem, EntryProblem::None);
  EXPECT_EQ(check("INLINE").expandedSize, 7);

  // Lead bytes 17 and 0xFF are both refused as inline lengths.
  Bytes badInline = MakeRecord({.name = "X", .storage = StorageInline, .leadByte = 17});
  EXPECT_EQ(CheckEntry(*archive, badInline.data()).problem, EntryProblem::BadInline);
  badInline[EntryLeadByteAt] = 0xFF;
  EXPECT_EQ(CheckEntry(*archive, badInline.data()).problem, EntryProblem::BadInline);
}

// --- Round trip ---

TEST_F(Transfer, ArchiveCopiedEntryByEntryReadsBackIdentically) {
  // The source holds a masked plain SAVER, a masked compressed MOVIE, PREVIEWF aliasing it, a
  // compressed INFO, an empty EMPTY and an inline LESMI.
  Bytes saver = Pattern(50000, 11), movie = Pattern(12345, 12), info = Pattern(5640, 13), empty;
  Bytes packedMovie = Compressed(movie, 0x11);
  MakeSource([&](Archive& w) {
    Bytes maskedSaver = Xored(saver, 0x5A);
    ASSERT_TRUE(StorePreparedEntry(w, "SAVER", maskedSaver.data(), 50000, 50000, StoragePlain, 0x5A, 1000));
    ASSERT_TRUE(StorePreparedEntry(w, "MOVIE", packedMovie.data(), int32_t(packedMovie.size()), 12345,
                                   StorageCompressed, 0x11, 44));
    ASSERT_TRUE(AliasTargetEntry(w, "PREVIEWF", "MOVIE"));
    ASSERT_TRUE(StoreMemoryEntry(w, info.data(), 5640, "INFO", TransferCompress));
    ASSERT_TRUE(StoreMemoryEntry(w, empty.data(), 0, "EMPTY", 0));
    ASSERT_TRUE(StoreInlineEntry(w, "LESMI", info.data(), 9));
  });
  ArmFailureLatch(*archive, 1);
  OpenBoth();
  // Entries are copied in directory order, each by its own kind: inline ones stored again, the
  // alias made again, the rest copied with flags 0 so their stored bytes stay as they are.
  for (int32_t i = 0; i < archive->reader.SourceCount; ++i) {
    const uint8_t* record = SourceEntry(*archive, i);
    std::string name = NameOf(record);
    if (RecordStorage(record) == StorageInline) {
      uint8_t data[16];
      int32_t length = ReadInlineEntry(record, data);
      ASSERT_TRUE(StoreInlineEntry(*archive, name.c_str(), data, length));
    } else if (name == "PREVIEWF") {
      ASSERT_TRUE(AliasTargetEntry(*archive, "PREVIEWF", "MOVIE"));
    } else {
      ASSERT_TRUE(CopyEntry(*archive, name.c_str(), 0)) << name;
    }
  }
  Bytes sourceFile = ReadAll(source);
  auto copy = ReopenTarget();
  Bytes copyFile = ReadAll(target);
  // Same directory, same stored bytes (the stub aside).
  auto first = NewArchive();
  ASSERT_NE(OpenSourceArchive(*first, source.c_str()), InvalidFile);
  ASSERT_EQ(copy->reader.SourceCount, first->reader.SourceCount);
  for (int32_t i = 0; i < first->reader.SourceCount; ++i) {
    Bytes a(SourceEntry(*first, i), SourceEntry(*first, i) + EntryRecordSize);
    Bytes b(SourceEntry(*copy, i), SourceEntry(*copy, i) + EntryRecordSize);
    // Source data offsets sit 64 higher because of the stub; lowering them lets the records
    // compare equal.
    if (a[EntryStorageAt] != StorageInline) PutInt(a.data(), EntryDataOffsetAt, RecordInt(a.data(), EntryDataOffsetAt) - 64);
    EXPECT_EQ(a, b) << NameOf(a.data());
  }
  // The data bytes match once the 64-byte stub and the 240-byte directory of six 40-byte records
  // are left out.
  EXPECT_EQ(Bytes(sourceFile.begin() + 64, sourceFile.end() - 240), Bytes(copyFile.begin(), copyFile.end() - 240));
  // And the content comes back.
  Bytes buffer(50000);
  ASSERT_TRUE(ExtractEntryToMemory(*copy, "SAVER", buffer.data(), 50000));
  EXPECT_EQ(buffer, saver);
  buffer.assign(12345, 0);
  ASSERT_TRUE(ExtractEntryToMemory(*copy, "PREVIEWF", buffer.data(), 12345));
  // PREVIEWF reads MOVIE's data, which expansion leaves masked with 0x11.
  EXPECT_EQ(buffer, Xored(movie, 0x11));
  buffer.assign(5640, 0);
  ASSERT_TRUE(ExtractEntryToMemory(*copy, "INFO", buffer.data(), 5640));
  EXPECT_EQ(buffer, info);
  for (int32_t i = 0; i < copy->reader.SourceCount; ++i)
    EXPECT_EQ(CheckEntry(*copy, SourceEntry(*copy, i)).problem, EntryProblem::None) << i;
}

}  // namespace
