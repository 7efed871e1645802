#include "tool/coding.h"

#include <algorithm>

namespace lumaveil {

namespace {

// Content taken per call while compressing: some milliseconds of work, so
// that the progress line moves smoothly.
constexpr int32_t CompressSlice = 1 << 18;
// The buffers of an expansion from file to file.
constexpr int32_t ExpandBufferSize = 1 << 16;

}  // namespace

bool CompressContent(Codec& codec, const std::vector<uint8_t>& data, std::vector<uint8_t>& stream,
                     const CompressProgress& progress) {
  const int32_t size = int32_t(data.size());
  stream.resize(size_t(CompressedSizeBound(size)));
  BeginCompress(codec, size);
  int32_t taken = 0, written = 0;
  for (;;) {
    int32_t slice = std::min(size - taken, CompressSlice);
    int32_t room = int32_t(stream.size()) - written;
    const bool last = slice == size - taken;
    const CodecStatus status = RunCodec(codec, data.data() + taken, slice, stream.data() + written, room, last);
    taken += slice;
    written += room;
    if (progress) progress(uint64_t(taken));
    if (status != CodecStatus::NeedsInput) {
      stream.resize(size_t(written));
      return status == CodecStatus::Finished;
    }
  }
}

ExpandEnd ExpandFile(Codec& codec, FileHandle source, int32_t size, FileHandle sink, const ExpandProgress& progress) {
  std::vector<uint8_t> input(ExpandBufferSize), output(ExpandBufferSize);
  BeginExpand(codec);
  int32_t left = size, at = 0, waiting = 0;
  uint64_t done = 0;
  bool ended = false;
  for (;;) {
    int32_t taken = waiting, made = ExpandBufferSize;
    const CodecStatus status = RunCodec(codec, input.data() + at, taken, output.data(), made, ended);
    at += taken;
    waiting -= taken;
    if (made > 0 && FileWrite(sink, output.data(), made) != made) return ExpandEnd::WriteFailed;
    done += uint64_t(made);
    if (progress) progress(done, ExpandedLength(codec));
    if (status == CodecStatus::Finished) return ExpandEnd::Done;
    if (status == CodecStatus::Failed) return ExpandEnd::StreamFailed;
    if (status == CodecStatus::NeedsInput) {
      // A read that brings nothing ends the input: the stream is cut short.
      waiting = FileRead(source, input.data(), std::min(left, ExpandBufferSize));
      left -= waiting;
      at = 0;
      ended = waiting == 0 || left == 0;
    }
  }
}

}  // namespace lumaveil
