// The RC block framing and the runs' bookkeeping. A body is cut into blocks
// of a 6-byte header (magic, checksum, length) and data: block 1 holds the
// 4-byte expanded length, the blocks after it hold 10234 code bytes each,
// and the last one is shorter than 10240 bytes (empty when the code ends on
// a block boundary). A block's bytes are used only once all of them are in
// and sound, so the codec gathers each block in its own buffer, whatever
// pieces the input comes in.
#include "compression/codec_internal.h"
#include "platform/bytes.h"

namespace {

// Out of line, as are FailRun and the coders' steps: the installer's code
// is smaller so (measured).
[[gnu::noinline]] uint16_t BlockChecksum(const uint8_t* data, int32_t count) {
  uint32_t sum = ChecksumSeed;
  for (int32_t i = 0; i < count; ++i) sum += data[i];
  return uint16_t(sum);
}

}  // namespace

LUMAVEIL_SMALL_APART void BeginRun(Codec& codec) {
  // The state of one run (up to the block buffer) starts from zero.
  BlockStream& stream = codec.stream;
  FillBytes(&stream, 0, int32_t(stream.block - reinterpret_cast<uint8_t*>(&stream)));
  stream.badBlockOffset = -1;
}

void BeginExpand(Codec& codec) { BeginRun(codec); }

void StartModelAndWindow(Codec& codec) {
  ResetModel(codec.model);
  uint8_t* window = codec.window;
  FillBytes(window, ' ', WindowStart);
  // The rest is zero for every body: a damaged body may refer to ring
  // bytes not yet written, and what lies past a body's end takes part in
  // the encoder's comparisons once its input has ended, so the same input
  // always gives the same output.
  FillBytes(window + WindowStart, 0, int32_t(sizeof codec.window) - WindowStart);
  codec.stream.ring = WindowStart;
}

CodecStatus RunCodec(Codec& codec, const uint8_t* input, int32_t& inputSize, uint8_t* output, int32_t& outputSize,
                     bool inputEnds) {
  BlockStream& stream = codec.stream;
  CodecInput in{input, input + inputSize, inputEnds};
  uint8_t* out = output;
  uint8_t* const outEnd = output + outputSize;
  const CodecStatus status =
      stream.compressing ? EncodeSome(codec, in, out, outEnd) : DecodeSome(codec, in, out, outEnd);
  inputSize = int32_t(in.next - input);
  outputSize = int32_t(out - output);
  stream.totalWritten += outputSize;
  return status;
}

[[gnu::noinline]] CodecStatus FailRun(BlockStream& stream, StreamFailure failure, int32_t badBlockOffset) {
  if (stream.failure == StreamFailure::None) {
    stream.failure = failure;
    stream.badBlockOffset = badBlockOffset;
  }
  // Nothing more is given.
  stream.givePosition = stream.giveEnd = 0;
  stream.phase = PhaseEnded;
  return CodecStatus::Failed;
}

int TakeBlock(BlockStream& stream, CodecInput& in) {
  if (stream.blockTaken == 0) stream.blockStart = stream.totalRead;
  while (stream.blockTaken < BlockHeaderSize) {
    if (in.next == in.end) return in.ends ? -1 : 0;
    stream.header[stream.blockTaken++] = *in.next++;
  }
  const int32_t length = GetLe16(stream.header + 4);
  // Block 1 is exactly the header and the 4 length bytes.
  if (GetLe16(stream.header) != BlockMagic || length < BlockHeaderSize || length > FullBlockSize ||
      (stream.phase == PhaseStart && length != FirstBlockSize))
    return -1;
  int32_t count = length - stream.blockTaken;
  if (count > in.end - in.next) count = int32_t(in.end - in.next);
  CopyBytes(stream.block + BlockDataAt + stream.blockTaken - BlockHeaderSize, in.next, count);
  in.next += count;
  stream.blockTaken += count;
  if (stream.blockTaken < length) return in.ends ? -1 : 0;
  // The total counts whole blocks, all that matters once the run has ended.
  stream.totalRead += length;
  stream.blockTaken = 0;
  return BlockChecksum(stream.block + BlockDataAt, length - BlockHeaderSize) == GetLe16(stream.header + 2) ? 1 : -1;
}

void FinishBlock(BlockStream& stream, int32_t size) {
  uint8_t* block = stream.block;
  PutLe16(block, BlockMagic);
  PutLe16(block + 2, BlockChecksum(block + BlockHeaderSize, size - BlockHeaderSize));
  PutLe16(block + 4, uint16_t(size));
  stream.givePosition = 0;
  stream.giveEnd = size;
}

bool GiveBlock(BlockStream& stream, uint8_t*& out, uint8_t* outEnd) {
  int32_t count = stream.giveEnd - stream.givePosition;
  if (count > outEnd - out) count = int32_t(outEnd - out);
  CopyBytes(out, stream.block + stream.givePosition, count);
  out += count;
  stream.givePosition += count;
  if (stream.givePosition < stream.giveEnd) return false;
  // What the last token wrote past the block begins the next one.
  MoveBytes(stream.block + BlockHeaderSize, stream.block + stream.giveEnd, stream.writePosition - stream.giveEnd);
  stream.writePosition -= stream.giveEnd - BlockHeaderSize;
  stream.givePosition = stream.giveEnd = 0;
  return true;
}

uint16_t ReadStreamByteAtEnd(Codec& codec) {
  BlockStream& stream = codec.stream;
  // The code is used up. A bad or missing block after it is the run's
  // failure once the reader looks past the good bytes: the token being read
  // is completed from zero bits, and the decoder stops after it.
  if (stream.inputEnd == InputBroken) {
    stream.failure = StreamFailure::BadBlock;
    stream.badBlockOffset = stream.blockStart;
    stream.readLimit = -1;
  }
  return EndOfInput;
}

int CompressBuffer(Codec& codec, const uint8_t* input, int32_t size, uint8_t* output, int32_t capacity,
                   int32_t& written) {
  BeginCompress(codec, size);
  int32_t taken = size > 0 ? size : 0;
  written = capacity > 0 ? capacity : 0;
  const CodecStatus status = RunCodec(codec, input, taken, output, written, true);
  if (status == CodecStatus::OutputFull) FailRun(codec.stream, StreamFailure::SinkFull, -1);
  return status == CodecStatus::Finished;
}

int ExpandBuffer(Codec& codec, const uint8_t* input, int32_t size, uint8_t* output, int32_t capacity,
                 int32_t& written) {
  BeginExpand(codec);
  // Block 1 alone first, without room: a content longer than the buffer
  // fails before a byte is written.
  if (size < 0) size = 0;
  if (capacity < 0) capacity = 0;
  int32_t taken = size;
  written = 0;
  CodecStatus status = RunCodec(codec, input, taken, output, written, true);
  if (status != CodecStatus::OutputFull) return status == CodecStatus::Finished;
  if (codec.stream.expandedLength > uint32_t(capacity)) {
    FailRun(codec.stream, StreamFailure::SinkFull, -1);
    return 0;
  }
  int32_t rest = size - taken;
  written = capacity;
  status = RunCodec(codec, input + taken, rest, output, written, true);
  return status == CodecStatus::Finished;
}

int32_t CompressedSizeBound(int32_t length) {
  if (length <= 0) return FirstBlockSize + BlockHeaderSize;
  // A code tree whose root weighs at most 0x8000 is at most 21 levels deep
  // (a deeper one needs the weight of a Fibonacci number beyond it), so no
  // token costs more than 21 bits per byte it covers: a literal at most 21
  // bits, a match of 3 or more bytes at most 21 + 8 + 6.
  if (length > 0x7FFFFFFF / 3) return 0x7FFFFFFF;
  const uint32_t n = uint32_t(length);
  const uint32_t codeBytes = 2 * n + (5 * n + 7) / 8;
  const uint32_t blocks = codeBytes / (FullBlockSize - BlockHeaderSize) + 1;
  return int32_t(FirstBlockSize + codeBytes + blocks * BlockHeaderSize);
}

StreamFailure LastStreamFailure(const Codec& codec) { return codec.stream.failure; }

int32_t BadBlockOffset(const Codec& codec) { return codec.stream.badBlockOffset; }

int32_t StreamTotalRead(const Codec& codec) {
  return codec.stream.compressing ? int32_t(codec.stream.bodyDone) : codec.stream.totalRead;
}

int32_t StreamTotalWritten(const Codec& codec) { return codec.stream.totalWritten; }

uint32_t ExpandedLength(const Codec& codec) { return codec.stream.expandedLength; }
