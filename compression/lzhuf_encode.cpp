// The LZHUF encoder: finds the longest earlier occurrence of the next bytes
// with 256 binary search trees over the window (one per first byte) and sends
// each step as a literal or a match, coded with the model the decoder keeps.
#include <type_traits>

#include "compression/codec_internal.h"
#include "platform/bytes.h"

// Strings are compared a machine word at a time.
using Word = uintptr_t;

void InitMatchTrees(MatchTrees& trees) {
  for (int32_t i = RingSize + 1; i <= RingSize + 256; ++i) trees.link[i][TreeRight] = NoNode;
  for (int32_t i = 0; i < RingSize; ++i) trees.treeParent[i] = NoNode;
}

namespace {

// Which link of its parent holds p.
inline int32_t SideOf(const MatchTrees& trees, int32_t parent, int32_t p) {
  return trees.link[parent][TreeRight] == p ? TreeRight : TreeLeft;
}

// Node q takes p's place under p's parent; p leaves its tree.
LUMAVEIL_HOT_INLINE void TakePlace(MatchTrees& trees, int32_t p, int32_t q) {
  const int32_t above = trees.treeParent[p];
  trees.treeParent[q] = int16_t(above);
  trees.link[above][SideOf(trees, above, p)] = int16_t(q);
  trees.treeParent[p] = NoNode;
}

// A full match: r takes the older node p's place, subtrees and all, so no
// tree holds the same string twice.
void ReplaceMatchNode(MatchTrees& trees, int32_t p, int32_t r) {
  trees.link[r][TreeLeft] = trees.link[p][TreeLeft];
  trees.link[r][TreeRight] = trees.link[p][TreeRight];
  trees.treeParent[trees.link[p][TreeLeft]] = int16_t(r);
  trees.treeParent[trees.link[p][TreeRight]] = int16_t(r);
  TakePlace(trees, p, r);
}

// Leaves the insert's match for the encoder, from the best rank: the
// longest match and, of equally long ones, the nearest. A length of
// MatchThreshold or less is no match.
inline void KeepBestMatch(MatchTrees& trees, uint32_t best) {
  trees.matchLength = int32_t(best >> 12);
  trees.matchOffset = RingSize - 1 - int32_t(best & (RingSize - 1));
}

// Picks above if key sorts after node, else below, by a conditional move
// straight after the comparison: in a search tree the direction is a coin
// toss, and the compiler would branch on it (or keep it in a register and
// test it again), which costs each level of the descent.
inline intptr_t PickBySort(Word key, Word node, intptr_t above, intptr_t below) {
// CMOV came with the Pentium Pro; a build for an older processor compares.
#if defined(__x86_64__) || defined(__i686__)
  asm("cmp %[node], %[key]\n\tcmova %[above], %[below]"
      : [below] "+r"(below)
      : [above] "r"(above), [key] "r"(key), [node] "r"(node)
      : "cc");
  return below;
#else
  return key > node ? above : below;
#endif
}

// InsertMatchNode, inlined into the encoder's loop.
LUMAVEIL_HOT_INLINE void InsertNode(Codec& codec, int32_t r) {
  MatchTrees& trees = codec.trees;
  const uint8_t* window = codec.window;
  const uint8_t* key = window + r;
  trees.link[r][TreeLeft] = trees.link[r][TreeRight] = NoNode;
  intptr_t p = RingSize + 1 + key[0];
  bool greater = true;  // a tree hangs from its root slot's right link
  // Each node is ranked by one number, its shared length above the
  // distance's complement: the largest is the longest match and, of equally
  // long ones, the nearest.
  uint32_t best = 0;
  if constexpr (SmallCode) {
    for (intptr_t next; (next = trees.link[p][greater ? TreeRight : TreeLeft]) != NoNode;) {
      p = next;
      int32_t shared = 1;
      while (shared < MaxMatch && key[shared] == window[p + shared]) ++shared;
      // Past a full match (the window's slack is readable) it does not matter.
      greater = key[shared] > window[p + shared];
      const uint32_t rank = uint32_t(shared) << 12 | uint32_t((int32_t(p) - r) & (RingSize - 1));
      best = rank > best ? rank : best;
      if (shared >= MaxMatch) {
        ReplaceMatchNode(trees, int32_t(p), r);
        KeepBestMatch(trees, best);
        return;
      }
    }
  } else {
    // A node's links load while its string is compared, and the next node is
    // picked as soon as the first words differ. Strings are compared from
    // their second byte (a tree's strings share the first), a word at a time.
    // In a register of its own, strings + p is an address the processor
    // forms a cycle sooner than window + 1 + p (the empty asm keeps the
    // compiler from folding the 1 back into the address).
    const uint8_t* strings = window + 1;
    asm("" : "+r"(strings));
    const Word keyStart = LoadBigEndian<Word>(key + 1);
    intptr_t next = trees.link[p][TreeRight];
    while (next != NoNode) {
      p = next;
      uint32_t links;
      __builtin_memcpy(&links, trees.link[p], sizeof links);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      const intptr_t left = int16_t(links), right = int16_t(links >> 16);
#else
      const intptr_t left = int16_t(links >> 16), right = int16_t(links);
#endif
      const Word nodeStart = LoadBigEndian<Word>(strings + p);
      int32_t shared;
      if (keyStart != nodeStart) {
        next = PickBySort(keyStart, nodeStart, right, left);
        greater = keyStart > nodeStart;
        shared = 1 + LeadingZeroBytes(keyStart ^ nodeStart);
      } else {
        shared = CompareRest<Word>(key, window + p, greater);
        next = greater ? right : left;
      }
      const uint32_t rank = uint32_t(shared) << 12 | uint32_t((int32_t(p) - r) & (RingSize - 1));
      best = rank > best ? rank : best;
      if (shared >= MaxMatch) {
        ReplaceMatchNode(trees, int32_t(p), r);
        KeepBestMatch(trees, best);
        return;
      }
    }
  }
  trees.link[p][greater ? TreeRight : TreeLeft] = int16_t(r);
  trees.treeParent[r] = int16_t(p);
  KeepBestMatch(trees, best);
}

// DeleteMatchNode, inlined into the encoder's loop.
LUMAVEIL_SMALL_APART LUMAVEIL_HOT_INLINE void DeleteNode(MatchTrees& trees, int32_t p) {
  if (trees.treeParent[p] == NoNode) return;
  const int32_t left = trees.link[p][TreeLeft];
  const int32_t right = trees.link[p][TreeRight];
  int32_t q;
  if (right == NoNode) {
    q = left;
  } else if (left == NoNode) {
    q = right;
  } else {
    // Two children: the rightmost node of the left subtree replaces p.
    q = left;
    if (trees.link[q][TreeRight] != NoNode) {
      do {
        q = trees.link[q][TreeRight];
      } while (trees.link[q][TreeRight] != NoNode);
      const int32_t above = trees.treeParent[q];
      trees.link[above][TreeRight] = trees.link[q][TreeLeft];
      trees.treeParent[trees.link[q][TreeLeft]] = int16_t(above);
      trees.link[q][TreeLeft] = int16_t(left);
      trees.treeParent[left] = int16_t(q);
    }
    trees.link[q][TreeRight] = int16_t(right);
    trees.treeParent[right] = int16_t(q);
  }
  TakePlace(trees, p, q);
}

}  // namespace

void InsertMatchNode(Codec& codec, int32_t r) { InsertNode(codec, r); }

void DeleteMatchNode(MatchTrees& trees, int32_t p) { DeleteNode(trees, p); }

void PutCodeBits(Codec& codec, int32_t count, uint32_t bits) {
  // bits are left-aligned; at most 7 bits wait between calls, so up to 25
  // new ones fit the register.
  BlockStream& stream = codec.stream;
  stream.outBits |= bits >> stream.outBitCount;
  stream.outBitCount += count;
  while (stream.outBitCount >= 8) {
    WriteStreamByte(codec, uint8_t(stream.outBits >> 24));
    stream.outBits <<= 8;
    stream.outBitCount -= 8;
  }
}

// Seven zero bits push out the last partial byte, if any, padded with
// zeros; what they leave in the register is never written.
void FlushCodeBits(Codec& codec) { PutCodeBits(codec, 7, 0); }

namespace {

// EncodeSymbol, inlined into the encoder's loop.
LUMAVEIL_HOT_INLINE void SendSymbol(Codec& codec, int32_t symbol) {
  const int16_t* parent = codec.model.parent;
  // Walk up from the leaf; each level's bit pushes the ones below it down,
  // so the code ends left-aligned with the root's bit on top. The register
  // holds 32 levels, more than any tree the model can grow (21), and
  // PutCodeBits takes 21 bits in one piece.
  int16_t path[SymbolCount];
  uint32_t code = 0;
  int32_t length = 0;
  intptr_t k = parent[NodeCount + symbol];
  do {
    path[length] = int16_t(k);
    code = (code >> 1) | (uint32_t(k & 1) << 31);
    ++length;
    k = parent[k];
  } while (k != RootNode);
  PutCodeBits(codec, length, code);
  if constexpr (SmallCode) {
    UpdateModel(codec.model, symbol);
  } else {
    UpdateModelAlong(codec.model, symbol, path, length);
  }
}

}  // namespace

void EncodeSymbol(Codec& codec, int32_t symbol) { SendSymbol(codec, symbol); }

void EncodeMatchOffset(Codec& codec, int32_t offset) {
  if constexpr (SmallCode) {
    // The high part's code worked out from the number of codes of each
    // length, as the decoder's plain form reads it.
    int32_t high = offset >> 6, first = 0, length = 1;
    for (; high >= OffsetCodesOfLength[length]; ++length) {
      high -= OffsetCodesOfLength[length];
      first = 2 * (first + OffsetCodesOfLength[length]);
    }
    PutCodeBits(codec, length + 6, uint32_t((first + high) << 6 | (offset & 63)) << (26 - length));
    return;
  }
  const int32_t high = offset >> 6;
  const int32_t length = offsetCode.highLength[high];
  const uint32_t bits = (uint32_t(offsetCode.highCode[high]) << 24) | (uint32_t(offset & 63) << (26 - length));
  PutCodeBits(codec, length + 6, bits);
}

namespace {

// Codes tokens until the block is full or the body is done (true), or the
// input runs out short of the body's end (false). Between calls it keeps
// its place in the token whose bytes it was taking in.
LUMAVEIL_SMALL_APART bool EncodeTokens(Codec& codec, CodecInput& in) {
  BlockStream& stream = codec.stream;
  MatchTrees& trees = codec.trees;
  uint8_t* window = codec.window;
  // The fast form reads the input through in itself: copies in registers
  // would crowd out the loop's own values (measured slower). The small
  // form's code is smaller with the copies.
  using Position = std::conditional_t<SmallCode, const uint8_t*, const uint8_t*&>;
  const uint8_t* const first = in.next;
  Position next = in.next;
  Position end = in.end;
  // The look-ahead and the token's end change seldom: the small form works
  // on the stream's own fields for them (measured smaller).
  using Kept = std::conditional_t<SmallCode, int32_t&, int32_t>;
  int32_t s = stream.oldest, r = stream.ring, i = stream.step;
  Kept len = stream.lookAhead, last = stream.stepEnd;
  bool stopped = false;
  if (!stream.started) {
    while (len < MaxMatch && next != end) window[r + len++] = *next++;
    if (len < MaxMatch && !in.ends) goto keep;
    for (int32_t k = 1; k <= MaxMatch; ++k) InsertMatchNode(codec, r - k);
    InsertMatchNode(codec, r);
    stream.started = true;
  }
  for (;;) {
    // The current token's bytes come in, each string entering the trees;
    // once the input has ended, the look-ahead shrinks instead.
    for (; i < last; ++i) {
      if (next == end && !in.ends) goto keep;
      DeleteNode(trees, s);
      if (next != end) {
        const uint8_t c = *next++;
        window[s] = c;
        if (s < MaxMatch - 1) window[s + RingSize] = c;
      } else {
        --len;
      }
      s = (s + 1) & (RingSize - 1);
      r = (r + 1) & (RingSize - 1);
      if (len) InsertNode(codec, r);
    }
    if (len == 0) {
      FlushCodeBits(codec);
      stream.phase = PhaseLastBlock;
      break;
    }
    if (stream.writePosition >= FullBlockSize) break;
    if (trees.matchLength > len) trees.matchLength = len;
    if (trees.matchLength <= MatchThreshold) {
      trees.matchLength = 1;
      SendSymbol(codec, window[r]);
    } else {
      SendSymbol(codec, trees.matchLength + 256 - MatchThreshold - 1);
      EncodeMatchOffset(codec, trees.matchOffset);
    }
    last = trees.matchLength;
    i = 0;
  }
  stopped = true;
keep:
  stream.oldest = s;
  stream.ring = r;
  stream.lookAhead = len;
  stream.step = i;
  stream.stepEnd = last;
  stream.bodyDone += uint32_t(next - first);
  in.next = next;
  return stopped;
}

}  // namespace

[[gnu::noinline]] CodecStatus EncodeSome(Codec& codec, CodecInput& in, uint8_t*& out, uint8_t* outEnd) {
  BlockStream& stream = codec.stream;
  // Only the body's bytes are taken; input that ends short of them fails.
  const uint32_t wanted = stream.expandedLength - stream.bodyDone;
  if (uint32_t(in.end - in.next) >= wanted) {
    in.end = in.next + wanted;
    in.ends = true;
  } else if (in.ends) {
    return FailRun(stream, StreamFailure::SourceEnded, -1);
  }
  for (;;) {
    if (stream.giveEnd != 0 && !GiveBlock(stream, out, outEnd)) return CodecStatus::OutputFull;
    if (stream.phase == PhaseEnded) {
      return stream.failure == StreamFailure::None ? CodecStatus::Finished : CodecStatus::Failed;
    } else if (stream.writePosition >= FullBlockSize) {
      // A full block goes first.
      FinishBlock(stream, FullBlockSize);
    } else if (stream.phase == PhaseLastBlock) {
      // The last block is shorter than a full one, empty when the code ends
      // on a block boundary.
      FinishBlock(stream, stream.writePosition);
      stream.phase = PhaseEnded;
    } else if (!EncodeTokens(codec, in)) {
      return CodecStatus::NeedsInput;
    }
  }
}

void BeginCompress(Codec& codec, int32_t length) {
  BeginRun(codec);
  BlockStream& stream = codec.stream;
  stream.compressing = true;
  if (length < 0) {
    FailRun(stream, StreamFailure::SourceEnded, -1);
    return;
  }
  // Block 1: the length, before any content byte is taken.
  stream.expandedLength = uint32_t(length);
  PutLe32(stream.block + BlockHeaderSize, uint32_t(length));
  stream.writePosition = FirstBlockSize;
  FinishBlock(stream, FirstBlockSize);
  // Empty content takes the same way: no token, no code byte.
  stream.phase = PhaseBody;
  StartModelAndWindow(codec);
  InitMatchTrees(codec.trees);
}
