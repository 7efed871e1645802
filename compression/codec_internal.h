// Operations shared by the block stream, the decoder and the encoder. Not for
// callers outside compression/ (the unit tests drive a few of them directly).
#pragma once
#include "compression/codec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The installer builds the codec with LUMAVEIL_SMALL_CODE: it needs the
// codec's results, not its speed, and every byte of its code counts. There
// the peeking, word-at-a-time and table-driven steps give way to their plain
// forms, and the hot steps are left to the compiler's inlining. Both forms
// code the same bytes; the host tests run against both builds.
#if defined(LUMAVEIL_SMALL_CODE)
inline constexpr bool SmallCode = true;
#define LUMAVEIL_HOT_INLINE inline
#define LUMAVEIL_HOT_LOOP inline
// A step the small form keeps out of its caller: the caller's registers
// are then its own (measured smaller).
#define LUMAVEIL_SMALL_APART [[gnu::noinline]]
#else
inline constexpr bool SmallCode = false;
#define LUMAVEIL_HOT_INLINE [[gnu::always_inline]] inline
// A hot loop kept a function of its own, whose registers the compiler
// allocates for that loop alone (measured: a few per cent).
#define LUMAVEIL_HOT_LOOP [[gnu::noinline]]
#define LUMAVEIL_SMALL_APART
#endif

// --- Block stream (block_stream.cpp) ---
// Expanding, where a block's data lands in BlockStream::block: the bytes
// before it take the last few code bytes of the block before, so that a
// token's code is always in one piece.
inline constexpr int32_t BlockDataAt = 8;
// Code bytes that hold any token and what the bit reader fetches with it
// (a symbol's code of at most 21 bits and an offset's of 14 take at most 6
// bytes): with fewer left in a block, the next block joins them before the
// next token.
inline constexpr int32_t TokenBytes = 8;

// Where a run stands.
inline constexpr uint8_t PhaseStart = 0;      // expanding: block 1 not yet read
inline constexpr uint8_t PhaseBody = 1;       // coding the body
inline constexpr uint8_t PhaseLastBlock = 2;  // compressing: the code is done, its last blocks not yet made
inline constexpr uint8_t PhaseEnded = 3;

// The input of one call, as the coders take it.
struct CodecInput {
  const uint8_t* next;
  const uint8_t* end;
  // Expanding: nothing follows end. Compressing: the input holds the rest
  // of the body.
  bool ends;
};

// The coders' steps under RunCodec.
CodecStatus DecodeSome(Codec& codec, CodecInput& in, uint8_t*& out, uint8_t* outEnd);
CodecStatus EncodeSome(Codec& codec, CodecInput& in, uint8_t*& out, uint8_t* outEnd);
// Clears the state of one run.
void BeginRun(Codec& codec);
// A body's start, either way: the model reset, the ring's spaces and zeros,
// the ring position at WindowStart.
void StartModelAndWindow(Codec& codec);
// Keeps the first failure of a run and ends it.
CodecStatus FailRun(BlockStream& stream, StreamFailure failure, int32_t badBlockOffset);
// Takes the next block's bytes: 1 once it is whole and sound (its data from
// BlockDataAt), 0 when the input ran out first and more may come, -1 for a
// bad block (cut short or missing when the input ends). Block 1 (PhaseStart)
// must be exactly FirstBlockSize long.
int TakeBlock(BlockStream& stream, CodecInput& in);
// Completes the header of the block's first size bytes and gives them next.
void FinishBlock(BlockStream& stream, int32_t size);
// Gives what fits of a finished block; true once all of it is given.
bool GiveBlock(BlockStream& stream, uint8_t*& out, uint8_t* outEnd);
// The slow half of ReadStreamByte.
uint16_t ReadStreamByteAtEnd(Codec& codec);

inline void SetStreamFailure(BlockStream& stream, StreamFailure failure) {
  if (stream.failure == StreamFailure::None) stream.failure = failure;
}

// The decoder's only input: the next code byte, or EndOfInput past the
// last block's data.
inline uint16_t ReadStreamByte(Codec& codec) {
  BlockStream& stream = codec.stream;
  if (stream.readPosition < stream.endPosition) return stream.block[stream.readPosition++];
  return ReadStreamByteAtEnd(codec);
}

// The encoder's only output; a token writes at most 6 bytes past a full
// block, which the next block takes.
inline void WriteStreamByte(Codec& codec, uint8_t byte) {
  BlockStream& stream = codec.stream;
  stream.block[stream.writePosition++] = byte;
}

// --- Model and decoder (lzhuf_decode.cpp) ---
void ResetModel(LzhufModel& model);
// Counts one occurrence of symbol, rebuilding first when the root is full.
// (The coders' loops have faster forms of it below.)
void UpdateModel(LzhufModel& model, int32_t symbol);
// Halves every leaf weight and rebuilds the tree from them.
void RebuildModel(LzhufModel& model);
int32_t ReadCodeBit(Codec& codec);
int32_t ReadCodeByte(Codec& codec);
int32_t DecodeSymbol(Codec& codec);
int32_t DecodeMatchOffset(Codec& codec);

// The fast way to read code: while four more bytes of the block wait, the
// register and those bytes are peeked at as one 64-bit window of at least 33
// bits, and the bytes are taken afterwards exactly as the byte-wise reader
// would have taken them. No code needs more: the tree is at most 21 levels
// deep, an offset 14 bits long.
inline bool CanPeekCodeBits(const BlockStream& stream) { return stream.endPosition - stream.readPosition >= 4; }

inline uint64_t PeekCodeBits(const BlockStream& stream) {
  const uint8_t* next = stream.block + stream.readPosition;
  const uint32_t bytes = uint32_t(next[0]) << 24 | uint32_t(next[1]) << 16 | uint32_t(next[2]) << 8 | next[3];
  return uint64_t(stream.inBits) << 32 | uint64_t(bytes) << (32 - stream.inBitCount);
}

// Uses the first used bits of a peeked window. The byte-wise reader fetches
// whenever 8 or fewer bits wait before a read, so when its last read starts
// (lastReadAt bits in) it has fetched just enough bytes to hold 9 or more.
inline void TakePeekedBits(Codec& codec, uint64_t peeked, int32_t used, int32_t lastReadAt) {
  BlockStream& stream = codec.stream;
  int32_t fetched = (lastReadAt + 9 - stream.inBitCount + 7) >> 3;
  if (fetched < 0) fetched = 0;
  stream.readPosition += fetched;
  stream.inBitCount += 8 * fetched - used;
  stream.inBits = uint32_t((peeked << used) >> 32) & ~(0xFFFFFFFFu >> stream.inBitCount);
}

// The fixed prefix code of an offset's high 6 bits. It is canonical: codes
// in increasing order of the high part, each the previous plus one, zeros
// appended when the length grows; so the number of codes of each length
// (1 to 8 bits) describes it whole.
inline constexpr uint8_t OffsetCodesOfLength[9] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
struct OffsetCode {
  uint8_t highLength[64];      // code length of each high part
  uint8_t highCode[64];        // its code, left-aligned in a byte
  uint8_t highByPrefix[256];   // the high part whose code starts the byte
  uint8_t lengthByPrefix[256]; // and that code's length
};
extern const OffsetCode offsetCode;

// --- Encoder (lzhuf_encode.cpp) ---
void InitMatchTrees(MatchTrees& trees);
void InsertMatchNode(Codec& codec, int32_t r);
void DeleteMatchNode(MatchTrees& trees, int32_t p);
void PutCodeBits(Codec& codec, int32_t count, uint32_t bits);
void FlushCodeBits(Codec& codec);
void EncodeSymbol(Codec& codec, int32_t symbol);
void EncodeMatchOffset(Codec& codec, int32_t offset);

// --- Inline steps of the hot loops ---
// Where a word or vector form is used, a plain form stands beside it; the
// tests hold them to agree, so that every build codes the same bytes.

// The highest slot at or above from whose weight is below k, given that
// from's is; the 0xFFFF sentinels after the last node stop the search.
inline int32_t HighestSlotBelowPlain(const uint16_t* weight, int32_t from, uint32_t k) {
  int32_t at = from + 1;
  while (weight[at] < k) ++at;
  return at - 1;
}

#if defined(__SSE2__)
// Equal weights can form long runs (every leaf starts at 1): sixteen at a
// time. from holds k - 1 and no slot after it less, so the run ends at the
// first slot that differs from from's; the value to compare with is taken
// from the loaded weights themselves rather than waited for from k.
inline int32_t HighestSlotBelowSse2(const uint16_t* weight, int32_t from, [[maybe_unused]] uint32_t k) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + from));
  const __m128i run = _mm_shuffle_epi32(_mm_shufflelo_epi16(first, 0), 0);
  __m128i low = first;
  for (int32_t at = from;; at += 16) {
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + at + 8));
    const uint32_t same =
        uint32_t(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(low, run), _mm_cmpeq_epi16(high, run))));
    if (same != 0xFFFF) return at + __builtin_ctz(~same) - 1;
    low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + at + 16));
  }
}
#endif

inline int32_t HighestSlotBelow(const uint16_t* weight, int32_t from, uint32_t k) {
#if defined(__SSE2__)
  return HighestSlotBelowSse2(weight, from, k);
#else
  return HighestSlotBelowPlain(weight, from, k);
#endif
}

// Nodes c and l trade places, subtrees and all. The decoder also keeps its
// grandchild table (KeepGrandchildren); the encoder, which never walks down,
// does not. c and l may be the same slot.
template <bool KeepGrandchildren>
inline void TradePlaces(LzhufModel& model, int32_t c, int32_t l) {
  int16_t* child = model.child;
  int16_t* parent = model.parent;
  // A leaf's entry has no sibling entry after it: the second store of a
  // pair lands on the first again instead of branching.
  const intptr_t i = child[c];
  const intptr_t j = child[l];
  parent[i] = int16_t(l);
  parent[i + (i < NodeCount)] = int16_t(l);
  child[l] = int16_t(i);
  parent[j] = int16_t(c);
  parent[j + (j < NodeCount)] = int16_t(c);
  child[c] = int16_t(j);
  if constexpr (KeepGrandchildren && !SmallCode) {
    // The grandchildren travel with their subtrees; the slots above c and l
    // now reach other nodes through them.
    int16_t(*grandchild)[2] = model.grandchild;
    uint32_t atC, atL;
    __builtin_memcpy(&atC, grandchild[c], sizeof atC);
    __builtin_memcpy(&atL, grandchild[l], sizeof atL);
    __builtin_memcpy(grandchild[c], &atL, sizeof atL);
    __builtin_memcpy(grandchild[l], &atC, sizeof atC);
    grandchild[parent[c]][c & 1] = int16_t(j);
    grandchild[parent[l]][l & 1] = int16_t(i);
  }
}

// Node c has just grown to weight k, above the node after it: to keep the
// weights sorted it trades places with the last node still lighter than k.
// Returns c's new slot.
template <bool KeepGrandchildren>
inline int32_t MoveUp(LzhufModel& model, int32_t c, uint32_t k) {
  uint16_t* weight = model.weight;
  const int32_t l = HighestSlotBelow(weight, c + 1, k);
  weight[c] = weight[l];
  weight[l] = uint16_t(k);
  TradePlaces<KeepGrandchildren>(model, c, l);
  return l;
}

// Counts one more occurrence in node c and every node above it.
template <bool KeepGrandchildren = false>
inline void CountUpFrom(LzhufModel& model, intptr_t c) {
  uint16_t* weight = model.weight;
  do {
    const uint32_t k = ++weight[c];
    if (k > weight[c + 1]) c = MoveUp<KeepGrandchildren>(model, int32_t(c), k);
    c = model.parent[c];
  } while (c != 0);
}

// The count for a tree whose leaves usually move (leavesMoveOften): the
// leaf in slot c trades places with the last slot of its weight, which is c
// itself when it is the last, without checking first: on random data six
// leaves in seven move, and a branch on it would guess wrong too often.
// Counts as CountUpFrom does.
template <bool KeepGrandchildren>
inline void CountUpFromMovingLeaf(LzhufModel& model, int32_t c) {
  uint16_t* weight = model.weight;
  const uint32_t w = weight[c];
  const int32_t l = HighestSlotBelow(weight, c, w + 1);
  weight[l] = uint16_t(w + 1);  // the slots from c to l all weigh w
  TradePlaces<KeepGrandchildren>(model, c, l);
  CountUpFrom<KeepGrandchildren>(model, model.parent[l]);
}

// The encoder's count of one occurrence of symbol, given the slots from its
// leaf up to the root's child (count of them) as it has just walked them.
LUMAVEIL_HOT_INLINE void UpdateModelAlong(LzhufModel& model, int32_t symbol, const int16_t* path, int32_t count) {
  if (model.weight[RootNode] == WeightLimit) {
    RebuildModel(model);
    CountUpFrom(model, model.parent[NodeCount + symbol]);
    return;
  }
  if (model.leavesMoveOften) {
    CountUpFromMovingLeaf<false>(model, path[0]);
    return;
  }
  // Until a node moves, its parent is the next slot of the path, so the
  // weights along it can be fetched without waiting for each parent link.
  uint16_t* weight = model.weight;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t c = path[i];
    const uint32_t k = ++weight[c];
    if (k > weight[c + 1]) {
      CountUpFrom(model, model.parent[MoveUp<false>(model, c, k)]);
      return;
    }
  }
  ++weight[RootNode];
}

// Window strings are compared a word at a time (32 or 64 bits), loaded most
// significant byte first so that comparing the words orders the strings.
template <typename Word>
inline Word LoadBigEndian(const uint8_t* p) {
  Word value;
  __builtin_memcpy(&value, p, sizeof value);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if constexpr (sizeof(Word) == 8) {
    value = Word(__builtin_bswap64(uint64_t(value)));
  } else {
    value = Word(__builtin_bswap32(uint32_t(value)));
  }
#endif
  return value;
}

template <typename Word>
inline int32_t LeadingZeroBytes(Word difference) {
  if constexpr (sizeof(Word) == 8) {
    return __builtin_clzll(uint64_t(difference)) >> 3;
  } else {
    return __builtin_clz(uint32_t(difference)) >> 3;
  }
}

// How many leading bytes the 60-byte strings at key and node share, given
// that their first bytes and first word (bytes 1..) are equal, and whether
// key sorts after node. Reads up to 8 bytes past the strings.
template <typename Word>
inline int32_t CompareRest(const uint8_t* key, const uint8_t* node, bool& greater) {
  for (int32_t i = 1 + int32_t(sizeof(Word)); i < MaxMatch; i += int32_t(sizeof(Word))) {
    const Word a = LoadBigEndian<Word>(key + i);
    const Word b = LoadBigEndian<Word>(node + i);
    if (a != b) {
      greater = a > b;
      const int32_t at = i + LeadingZeroBytes(a ^ b);
      return at < MaxMatch ? at : MaxMatch;
    }
  }
  greater = false;
  return MaxMatch;
}
