// Stopping and going on: the codec takes its input and gives its output in
// pieces of any size, down to one byte, and makes the run one call makes:
// the same bytes, the same end, the same failure at the same offsets.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/host/codec_support.h"

using namespace codec_test;

namespace {

Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// More room than any content here takes.
constexpr int32_t AllRoom = 1 << 17;

// How a run hands over its input and output room.
struct Pieces {
  const char* name;
  int32_t (*input)(Random&);
  int32_t (*output)(Random&);
};

int32_t One(Random&) { return 1; }
int32_t Whole(Random&) { return AllRoom; }
// Mostly small pieces, now and then one of several blocks.
int32_t AnySize(Random& random) {
  const uint32_t r = random.Next();
  return int32_t(r % 4 == 0 ? 1 + r % 30000 : 1 + r % 23);
}

const Pieces OneCall = {"one call", Whole, Whole};
const Pieces PieceKinds[] = {
    {"one byte in", One, Whole},
    {"one byte out", Whole, One},
    {"one byte each way", One, One},
    {"pieces of any size", AnySize, AnySize},
};

struct CodecRun {
  CodecStatus status = CodecStatus::NeedsInput;
  Bytes output;
  StreamFailure failure = StreamFailure::None;
  int32_t badBlockOffset = 0, totalRead = 0, totalWritten = 0;
};

// Goes on with the run begun on codec over input, handed over as pieces
// says. Each piece has a buffer of its own size, so that a read or write
// past it is a heap overflow under ASan.
CodecRun RunInPieces(Codec& codec, const Bytes& input, const Pieces& pieces, uint64_t seed) {
  Random random(seed);
  CodecRun run;
  size_t at = 0;
  for (int calls = 0;; ++calls) {
    const size_t piece = std::min(input.size() - at, size_t(pieces.input(random)));
    const Bytes in(input.begin() + long(at), input.begin() + long(at + piece));
    Bytes room(size_t(pieces.output(random)));
    int32_t taken = int32_t(piece), made = int32_t(room.size());
    run.status = RunCodec(codec, in.data(), taken, room.data(), made, at + piece == input.size());
    EXPECT_GE(taken, 0);
    EXPECT_LE(taken, int32_t(piece));
    EXPECT_GE(made, 0);
    EXPECT_LE(made, int32_t(room.size()));
    at += size_t(taken);
    run.output.insert(run.output.end(), room.begin(), room.begin() + made);
    if (run.status == CodecStatus::Finished || run.status == CodecStatus::Failed) break;
    if (run.status == CodecStatus::NeedsInput) EXPECT_EQ(taken, int32_t(piece)) << "input left when it asked for more";
    if (run.status == CodecStatus::OutputFull) EXPECT_EQ(made, int32_t(room.size())) << "room left when it was full";
    if (calls > 4 * int(input.size()) + 1000000) {
      ADD_FAILURE() << "no end";
      break;
    }
  }
  run.failure = LastStreamFailure(codec);
  run.badBlockOffset = BadBlockOffset(codec);
  run.totalRead = StreamTotalRead(codec);
  run.totalWritten = StreamTotalWritten(codec);
  return run;
}

CodecRun Expanding(const Bytes& stream, const Pieces& pieces, uint64_t seed = 1) {
  auto codec = NewCodec();
  BeginExpand(*codec);
  return RunInPieces(*codec, stream, pieces, seed);
}

CodecRun Compressing(const Bytes& data, const Pieces& pieces, uint64_t seed = 1) {
  auto codec = NewCodec();
  BeginCompress(*codec, int32_t(data.size()));
  return RunInPieces(*codec, data, pieces, seed);
}

void ExpectSameRun(const CodecRun& run, const CodecRun& expected) {
  EXPECT_EQ(run.status, expected.status);
  EXPECT_TRUE(run.output == expected.output) << run.output.size() << " bytes, not " << expected.output.size();
  EXPECT_EQ(run.failure, expected.failure);
  EXPECT_EQ(run.badBlockOffset, expected.badBlockOffset);
  EXPECT_EQ(run.totalRead, expected.totalRead);
  EXPECT_EQ(run.totalWritten, expected.totalWritten);
}

struct Content {
  const char* name;
  Bytes data;
};

std::vector<Content> Contents() {
  const Bytes boundary = PrefixWithCodeSize(RandomBytes(40000, 21), 10234);
  EXPECT_FALSE(boundary.empty());
  return {
      {"empty", {}},
      {"abc", {'a', 'b', 'c'}},
      {"seven random bytes", RandomBytes(7, 2)},
      {"text of several blocks", Text(30000, 3)},
      {"random bytes of several blocks", RandomBytes(25000, 4)},
      {"structured", Structured(60000, 5)},
      {"code that ends on a block boundary", boundary},
  };
}

TEST(CodecResume, CompressingInPiecesGivesTheSameStream) {
  for (const Content& c : Contents()) {
    const CodecRun whole = Compressing(c.data, OneCall);
    ASSERT_EQ(whole.status, CodecStatus::Finished) << c.name;
    EXPECT_EQ(whole.output, Compress(c.data)) << c.name;
    EXPECT_EQ(whole.totalRead, int32_t(c.data.size()));
    for (const Pieces& pieces : PieceKinds) {
      SCOPED_TRACE(std::string(c.name) + ", " + pieces.name);
      ExpectSameRun(Compressing(c.data, pieces), whole);
    }
  }
}

TEST(CodecResume, ExpandingInPiecesGivesTheSameContent) {
  for (const Content& c : Contents()) {
    const Bytes stream = Compress(c.data);
    const CodecRun whole = Expanding(stream, OneCall);
    ASSERT_EQ(whole.status, CodecStatus::Finished) << c.name;
    EXPECT_TRUE(whole.output == c.data) << c.name;
    for (const Pieces& pieces : PieceKinds) {
      SCOPED_TRACE(std::string(c.name) + ", " + pieces.name);
      ExpectSameRun(Expanding(stream, pieces), whole);
    }
  }
}

// Damaged streams end as they do in one call, wherever the pieces fall.
TEST(CodecResume, DamagedStreamsFailAlikeInPieces) {
  const Bytes good = Compress(RandomBytes(25000, 77));  // blocks at 0, 10, 10250, 20490
  const Bytes text = Compress(Text(30000, 6));
  auto changed = [](Bytes stream, size_t at) {
    stream[at] ^= 0x10;
    return stream;
  };
  auto cut = [](const Bytes& stream, size_t size) { return Bytes(stream.begin(), stream.begin() + long(size)); };
  const Bytes body = Unframe(text);
  const struct {
    const char* name;
    Bytes stream;
    StreamFailure failure;
  } cases[] = {
      {"bad magic", changed(good, 1), StreamFailure::BadBlock},
      {"checksum of block 3", changed(good, 10250 + 500), StreamFailure::BadBlock},
      {"cut inside block 2", cut(good, 5000), StreamFailure::BadBlock},
      {"cut after a full block", cut(good, 20490), StreamFailure::BadBlock},
      {"last block missing its tail", cut(good, good.size() - 1), StreamFailure::BadBlock},
      {"code cut inside sound blocks", Frame(Bytes(body.begin(), body.begin() + long(body.size() / 2))),
       StreamFailure::Truncated},
      {"a length far beyond the code", Frame(Concat(Le32(0x7FFFFFFF), {0xF6, 0xFB, 0xBD, 0xE0})),
       StreamFailure::Truncated},
      {"an impossible length", Frame(Concat(Le32(0x80000000u), {0xF6, 0xFB, 0xBD, 0xE0})), StreamFailure::BadLength},
  };
  for (const auto& c : cases) {
    const CodecRun whole = Expanding(c.stream, OneCall);
    ASSERT_EQ(whole.status, CodecStatus::Failed) << c.name;
    EXPECT_EQ(whole.failure, c.failure) << c.name;
    for (const Pieces& pieces : PieceKinds) {
      SCOPED_TRACE(std::string(c.name) + ", " + pieces.name);
      ExpectSameRun(Expanding(c.stream, pieces), whole);
    }
  }
  // Bytes after the last block are not taken.
  const CodecRun trailing = Expanding(Concat(good, RandomBytes(500, 8)), PieceKinds[3]);
  EXPECT_EQ(trailing.status, CodecStatus::Finished);
  EXPECT_EQ(trailing.totalRead, int32_t(good.size()));
}

// A compression whose input ends short of its length fails, and no more
// output follows.
TEST(CodecResume, CompressingInputThatEndsShortFails) {
  auto codec = NewCodec();
  const Bytes data = Text(20000, 9);
  BeginCompress(*codec, 20001);
  const CodecRun run = RunInPieces(*codec, data, PieceKinds[3], 3);
  EXPECT_EQ(run.status, CodecStatus::Failed);
  EXPECT_EQ(run.failure, StreamFailure::SourceEnded);
  int32_t taken = 1, made = 100;
  const uint8_t more = 'x';
  uint8_t room[100];
  EXPECT_EQ(RunCodec(*codec, &more, taken, room, made, false), CodecStatus::Failed);
  EXPECT_EQ(made, 0);
}

}  // namespace
