// The adaptive Huffman model shared by both coders, the offset code, and the
// LZHUF decoder. Symbols 0..255 are literal bytes, 256..313 matches of 3..60
// bytes; a match's offset follows its symbol: a prefix code for the high 6
// bits, then the low 6 bits as they are.
#include <type_traits>

#include "compression/codec_internal.h"
#include "platform/bytes.h"

namespace {

// The tables of the offset code, from the number of codes of each length.
constexpr OffsetCode MakeOffsetCode() {
  OffsetCode table{};
  int32_t high = 0;
  uint32_t code = 0;
  for (int32_t length = 3; length <= 8; ++length) {
    for (int32_t n = 0; n < OffsetCodesOfLength[length]; ++n, ++high, ++code) {
      const uint32_t prefix = code << (8 - length);
      table.highLength[high] = uint8_t(length);
      table.highCode[high] = uint8_t(prefix);
      for (uint32_t rest = 0; rest < (1u << (8 - length)); ++rest) {
        table.highByPrefix[prefix + rest] = uint8_t(high);
        table.lengthByPrefix[prefix + rest] = uint8_t(length);
      }
    }
    code <<= 1;
  }
  return table;
}

// Pulls code bytes until more than 8 bits wait, as the format's reader does;
// past the end of the body the bytes read as zero.
inline void FillCodeBits(Codec& codec) {
  BlockStream& stream = codec.stream;
  while (stream.inBitCount <= 8) {
    uint32_t byte = ReadStreamByte(codec);
    if (byte == EndOfInput) {
      byte = 0;
      ++stream.padBytes;
    }
    stream.inBits |= byte << (24 - stream.inBitCount);
    stream.inBitCount += 8;
  }
}

// True when the decoder has used bits that lie past the body's last byte.
// The fast form tests the count of zero bytes first: its loop then waits
// for nothing the bit reader has just worked out (measured: 6 per cent).
inline bool UsedPadding(const BlockStream& stream) {
  return (SmallCode || stream.padBytes != 0) && 8 * stream.padBytes > stream.inBitCount;
}

// Whether most of the weight sits in leaves as heavy as the slot above
// them: on random data nine tenths, on text a twentieth.
bool MostWeightOnMovingLeaves(const LzhufModel& model) {
  uint32_t moving = 0;
  for (int32_t s = 0; s < RootNode; ++s) {
    if (model.child[s] >= NodeCount && model.weight[s] == model.weight[s + 1]) moving += model.weight[s];
  }
  return 2 * moving > model.weight[RootNode];
}

// Fills the grandchild table from the tree (the fast form keeps one). Below
// a leaf's slot there is nothing; its entries are never read.
void SetGrandchildren(LzhufModel& model) {
  for (int32_t s = 0; s < NodeCount; ++s) {
    const int32_t c = model.child[s];
    model.grandchild[s][0] = c < NodeCount ? model.child[c] : int16_t(c);
    model.grandchild[s][1] = c < NodeCount ? model.child[c + 1] : int16_t(c);
  }
}

}  // namespace

constinit const OffsetCode offsetCode = MakeOffsetCode();

namespace {

// Builds the tree over the leaves that wait in the top SymbolCount slots,
// sorted by weight: joins the two lightest pending nodes, slots 2n and
// 2n + 1 for the n-th joined node, and places it after every node of equal
// weight. Joined weights never decrease, so the slots fill in one pass that
// takes from the leaves or the joined nodes, whichever is lighter (a leaf on
// a tie). A joined node can take a slot only after both its halves have one;
// a slot written never holds a leaf still to be taken, which lie above it.
void JoinLeaves(LzhufModel& model) {
  uint16_t* weight = model.weight;
  int16_t* child = model.child;
  for (int32_t slot = 0, leaf = NodeCount - SymbolCount, joined = 0; slot < NodeCount; ++slot) {
    const int32_t halves = 2 * joined;
    const uint32_t sum = halves + 1 < slot ? uint32_t(weight[halves] + weight[halves + 1]) : 0x10000u;
    if (leaf < NodeCount && weight[leaf] <= sum) {
      weight[slot] = weight[leaf];
      child[slot] = child[leaf];
      ++leaf;
    } else {
      weight[slot] = uint16_t(sum);
      child[slot] = int16_t(halves);
      ++joined;
    }
  }
  for (int32_t i = 0; i < NodeCount; ++i) {
    const int32_t k = child[i];
    model.parent[k] = int16_t(i);
    if (k < NodeCount) model.parent[k + 1] = int16_t(i);
  }
  if constexpr (!SmallCode) {
    SetGrandchildren(model);
    model.leavesMoveOften = MostWeightOnMovingLeaves(model);
  }
}

}  // namespace

// Every symbol's leaf weighs 1: joined in order, they make the tree of 8-
// and 9-bit codes every body starts with.
void ResetModel(LzhufModel& model) {
  for (int32_t s = 0; s < SymbolCount; ++s) {
    model.weight[NodeCount - SymbolCount + s] = 1;
    model.child[NodeCount - SymbolCount + s] = int16_t(NodeCount + s);
  }
  for (int32_t i = NodeCount; i < NodeCount + 16; ++i) model.weight[i] = 0xFFFF;
  model.parent[RootNode] = 0;
  JoinLeaves(model);
}

void RebuildModel(LzhufModel& model) {
  uint16_t* weight = model.weight;
  int16_t* child = model.child;
  // The leaves, halved, in their previous order (which is by weight), moved
  // to the top slots.
  for (int32_t i = NodeCount - 1, j = NodeCount - 1; i >= 0; --i) {
    if (child[i] >= NodeCount) {
      weight[j] = uint16_t((weight[i] + 1) / 2);
      child[j] = child[i];
      --j;
    }
  }
  JoinLeaves(model);
}

void UpdateModel(LzhufModel& model, int32_t symbol) {
  if (model.weight[RootNode] == WeightLimit) RebuildModel(model);
  CountUpFrom<!SmallCode>(model, model.parent[NodeCount + symbol]);
}


int32_t ReadCodeBit(Codec& codec) {
  FillCodeBits(codec);
  BlockStream& stream = codec.stream;
  const int32_t bit = int32_t(stream.inBits >> 31);
  stream.inBits <<= 1;
  stream.inBitCount -= 1;
  return bit;
}

int32_t ReadCodeByte(Codec& codec) {
  FillCodeBits(codec);
  BlockStream& stream = codec.stream;
  const int32_t byte = int32_t(stream.inBits >> 24);
  stream.inBits <<= 8;
  stream.inBitCount -= 8;
  return byte;
}

namespace {

// DecodeSymbol, inlined into the decoder's loop. LeavesMoveOften picks how
// the leaf is counted; a rebuild that calls for the other form sets
// stretchEnd to 0, which ends the loop after this symbol.
template <bool LeavesMoveOften>
LUMAVEIL_HOT_INLINE int32_t NextSymbol(Codec& codec, uint32_t& stretchEnd) {
  const int16_t* child = codec.model.child;
  if constexpr (SmallCode) {
    // One bit at a time; the model counts up from the leaf by its parent links.
    int32_t c = child[RootNode];
    while (c < NodeCount) c = child[c + ReadCodeBit(codec)];
    UpdateModel(codec.model, c - NodeCount);
    return c - NodeCount;
  }
  // The walk down keeps only the leaf's slot, from which the count goes up
  // by parent links: recording the path cost more than it saved, on every
  // kind of data (on random data six leaves in seven move, and above a leaf
  // that moves the path is of no use).
  int32_t c = child[RootNode];
  int32_t leafSlot;
  if (CanPeekCodeBits(codec.stream)) {
    // Two levels per step: the node two bits down comes from the grandchild
    // table in one load, while the child between them (in case it is the
    // leaf) loads beside it. The two bits pick the row before the node
    // arrives, so that each step waits for that one load alone (the empty
    // asm keeps the compiler from folding the bit back into the node's
    // index). Pointer-sized slots spare the walk a sign extension.
    const uint64_t peeked = PeekCodeBits(codec.stream);
    const int16_t* grandchildren = &codec.model.grandchild[0][0];  // [2 * slot + second]
    uint64_t bits = peeked;
    intptr_t node = c;
    int32_t depth = 0;
    for (;;) {
      const intptr_t first = intptr_t(bits >> 63);
      const intptr_t second = intptr_t(bits >> 62) & 1;
      const intptr_t slot = node + first;
      const intptr_t middle = child[slot];
      const int16_t* row = grandchildren + 2 * first + second;
      asm("" : "+r"(row));
      node = row[2 * node];
      if (middle >= NodeCount) {
        node = middle;
        leafSlot = int32_t(slot);
        depth += 1;
        break;
      }
      bits <<= 2;
      depth += 2;
      if (node >= NodeCount) {
        leafSlot = int32_t(middle + second);
        break;
      }
    }
    c = int32_t(node);
    TakePeekedBits(codec, peeked, depth, depth - 1);
  } else {
    do {
      leafSlot = c + ReadCodeBit(codec);
      c = child[leafSlot];
    } while (c < NodeCount);
  }
  const int32_t symbol = c - NodeCount;
  LzhufModel& model = codec.model;
  if (model.weight[RootNode] == WeightLimit) {
    RebuildModel(model);
    leafSlot = model.parent[c];
    if (model.leavesMoveOften != LeavesMoveOften) stretchEnd = 0;
  }
  if constexpr (LeavesMoveOften) {
    CountUpFromMovingLeaf<true>(model, leafSlot);
  } else {
    CountUpFrom<true>(model, leafSlot);
  }
  return symbol;
}

}  // namespace

int32_t DecodeSymbol(Codec& codec) {
  uint32_t stretchEnd = 0;
  return NextSymbol<false>(codec, stretchEnd);
}

LUMAVEIL_SMALL_APART int32_t DecodeMatchOffset(Codec& codec) {
  if constexpr (SmallCode) {
    // Bit by bit, without the tables: the codes of each length start where
    // those of the length before ended, doubled.
    int32_t code = 0, first = 0, high = 0;
    for (int32_t length = 1;; ++length) {
      code = 2 * code + ReadCodeBit(codec);
      const int32_t count = OffsetCodesOfLength[length];
      if (code - first < count) {
        high += code - first;
        break;
      }
      high += count;
      first = 2 * (first + count);
    }
    int32_t low = 0;
    for (int32_t n = 0; n < 6; ++n) low = 2 * low + ReadCodeBit(codec);
    return high * 64 + low;
  }
  // The first byte holds the high part's code and the first low bits; the
  // rest of the low bits follow one by one.
  if (CanPeekCodeBits(codec.stream)) {
    const uint64_t peeked = PeekCodeBits(codec.stream);
    const uint32_t first = uint32_t(peeked >> 56);
    const int32_t length = offsetCode.lengthByPrefix[first];
    TakePeekedBits(codec, peeked, length + 6, length + 5);
    return offsetCode.highByPrefix[first] * 64 + int32_t((peeked >> (58 - length)) & 63);
  }
  uint32_t bits = uint32_t(ReadCodeByte(codec));
  const int32_t high = offsetCode.highByPrefix[bits];
  const int32_t length = offsetCode.lengthByPrefix[bits];
  for (int32_t n = length - 2; n > 0; --n) bits = (bits << 1) + uint32_t(ReadCodeBit(codec));
  return high * 64 + int32_t(bits & 63);
}

namespace {

// Gives the bytes of a match that wait for room, each also into the ring.
void GiveCopy(Codec& codec, uint8_t*& out, uint8_t* outEnd) {
  BlockStream& stream = codec.stream;
  uint8_t* window = codec.window;
  while (stream.copyLeft != 0 && out != outEnd) {
    const uint8_t byte = window[stream.copyFrom++ & (RingSize - 1)];
    *out++ = byte;
    window[stream.ring] = byte;
    stream.ring = (stream.ring + 1) & (RingSize - 1);
    --stream.copyLeft;
  }
}

// Decodes until the body is decoded, the output room or the joined code
// runs out, a rebuild calls for the other form of the leaf's count, or the
// run fails. The two forms get a loop each, so that neither pays for the
// other.
template <bool LeavesMoveOften>
LUMAVEIL_HOT_LOOP void DecodeStretch(Codec& codec, uint8_t*& outAt, uint8_t* outEnd) {
  BlockStream& stream = codec.stream;
  uint8_t* window = codec.window;
  const uint32_t length = stream.expandedLength;
  uint32_t stretchEnd = length;
  // The small form, one token a call, works on the ring position and the
  // output position in place (measured smaller).
  std::conditional_t<SmallCode, int32_t&, int32_t> r = stream.ring;
  uint32_t count = stream.bodyDone;
  std::conditional_t<SmallCode, uint8_t*&, uint8_t*> out = outAt;
  // The caller has checked the conditions for the first token; the small
  // form leaves them to it for every token.
  do {
    const int32_t symbol = NextSymbol<LeavesMoveOften>(codec, stretchEnd);
    int32_t from = 0;
    if (symbol >= 256) from = r - DecodeMatchOffset(codec) - 1;
    if (UsedPadding(stream)) {
      SetStreamFailure(stream, StreamFailure::Truncated);
      break;
    }
    uint32_t n = 1;
    if (symbol >= 256) {
      // A damaged body's last match is cut at the length.
      n = uint32_t(symbol - 256 + MatchThreshold + 1);
      if (n > length - count) n = length - count;
    } else if (SmallCode) {
      // A literal goes through the copy below as a match of its own byte.
      window[r] = uint8_t(symbol);
      from = r;
    } else {
      *out++ = uint8_t(symbol);
      window[r] = uint8_t(symbol);
      r = (r + 1) & (RingSize - 1);
      ++count;
      continue;
    }
    count += n;
    if (SmallCode || int32_t(n) > outEnd - out) {
      // What does not fit waits for the next call. The small form leaves
      // all of it to DecodeSome, which gives it before anything else.
      stream.ring = r;
      stream.copyFrom = from;
      stream.copyLeft = int32_t(n);
      if constexpr (!SmallCode) {
        GiveCopy(codec, out, outEnd);
        r = stream.ring;
      }
      continue;
    }
    for (uint32_t k = 0; k < n; ++k) {
      const uint8_t byte = window[(from + int32_t(k)) & (RingSize - 1)];
      out[k] = byte;
      window[r] = byte;
      r = (r + 1) & (RingSize - 1);
    }
    out += n;
    // Past the read limit a token may need the next block (a bad block
    // found past the code sets it to -1).
  } while (!SmallCode && count < stretchEnd && out != outEnd && stream.readPosition <= stream.readLimit);
  stream.ring = r;
  stream.bodyDone = count;
  outAt = out;
}

// Block 1 is in: the body's length, and the decoder set up for it.
void StartBody(Codec& codec) {
  BlockStream& stream = codec.stream;
  const uint32_t length = GetLe32(stream.block + BlockDataAt);
  // Sizes are signed 32-bit everywhere; no writer makes such a body.
  if (length > 0x7FFFFFFF) {
    FailRun(stream, StreamFailure::BadLength, 0);
    return;
  }
  stream.expandedLength = length;
  stream.phase = PhaseBody;
  StartModelAndWindow(codec);
  stream.readLimit = -1;  // block 2 joins at once
}

// Fewer than TokenBytes code bytes wait, and a block may follow: its data
// joins them. False when the input ran out first.
bool JoinNextBlock(Codec& codec, CodecInput& in) {
  BlockStream& stream = codec.stream;
  if (stream.blockTaken == 0) {
    const int32_t waiting = stream.endPosition - stream.readPosition;
    MoveBytes(stream.block + BlockDataAt - waiting, stream.block + stream.readPosition, waiting);
    stream.readPosition = BlockDataAt - waiting;
    stream.endPosition = BlockDataAt;
    stream.readLimit = -1;  // until the block is in, should it come in pieces
  }
  const int taken = TakeBlock(stream, in);
  if (taken == 0) return false;
  const int32_t length = GetLe16(stream.header + 4);
  if (taken < 0) {
    stream.inputEnd = InputBroken;
  } else {
    stream.endPosition = BlockDataAt + length - BlockHeaderSize;
    // After a short block nothing more belongs to the body.
    if (length < FullBlockSize) stream.inputEnd = InputEnded;
  }
  stream.readLimit = stream.inputEnd == InputMore ? stream.endPosition - TokenBytes : 0x7FFFFFFF;
  return true;
}

}  // namespace

[[gnu::noinline]] CodecStatus DecodeSome(Codec& codec, CodecInput& in, uint8_t*& out, uint8_t* outEnd) {
  BlockStream& stream = codec.stream;
  if (stream.phase == PhaseStart) {
    const int taken = TakeBlock(stream, in);
    if (taken == 0) return CodecStatus::NeedsInput;
    if (taken < 0) return FailRun(stream, StreamFailure::BadBlock, 0);
    StartBody(codec);
  }
  for (;;) {
    GiveCopy(codec, out, outEnd);
    if (stream.copyLeft != 0) return CodecStatus::OutputFull;
    if (stream.failure != StreamFailure::None) return CodecStatus::Failed;
    if (stream.bodyDone == stream.expandedLength) return CodecStatus::Finished;
    if (out == outEnd) return CodecStatus::OutputFull;
    if (stream.readPosition > stream.readLimit) {
      if (!JoinNextBlock(codec, in)) return CodecStatus::NeedsInput;
      continue;
    }
    if (!SmallCode && codec.model.leavesMoveOften) {
      DecodeStretch<true>(codec, out, outEnd);
    } else {
      DecodeStretch<false>(codec, out, outEnd);
    }
  }
}
