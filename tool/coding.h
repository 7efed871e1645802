// The codec's runs for the commands: content compressed a slice at a time so
// that a progress line can follow it, and a stream expanded from one file
// into another through fixed buffers. Progress is told between the codec's
// calls; the codec itself knows nothing of it.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "compression/codec.h"
#include "platform/file.h"

namespace lumaveil {

// Told the content bytes compressed so far.
using CompressProgress = std::function<void(uint64_t done)>;
// Told the bytes expanded so far and the content's length (0 until block 1
// has been read).
using ExpandProgress = std::function<void(uint64_t done, uint64_t length)>;

// Compresses data into stream (the RC-block stream). False, with the reason
// in LastStreamFailure(codec), when the codec fails.
bool CompressContent(Codec& codec, const std::vector<uint8_t>& data, std::vector<uint8_t>& stream,
                     const CompressProgress& progress = {});

// How an expansion from file to file ended.
enum class ExpandEnd { Done, StreamFailed, WriteFailed };

// Expands the stream read from source (size bytes from its position) into
// sink. StreamFailed leaves the reason in LastStreamFailure(codec).
ExpandEnd ExpandFile(Codec& codec, FileHandle source, int32_t size, FileHandle sink,
                     const ExpandProgress& progress = {});

}  // namespace lumaveil
