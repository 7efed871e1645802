// The compressed-entry codec: RC block framing around LZHUF code (LZSS over a
// 4096-byte window with an adaptive Huffman code), as a pure buffer coder.
// One Codec holds the whole state of one run; the caller owns it and the
// buffers. Each call takes what input it is given and fills what output room
// it is given, stops when either runs out, and goes on where it stopped on
// the next call: a body of any size streams through buffers of any size,
// down to one byte each way. Nothing here reads or writes files, allocates,
// or keeps state outside Codec.
#pragma once
#include <cstdint>

// Format constants shared by encoder and decoder.
inline constexpr int32_t RingSize = 4096;
inline constexpr int32_t MaxMatch = 60;
inline constexpr int32_t MatchThreshold = 2;
inline constexpr int32_t SymbolCount = 314;
inline constexpr int32_t NodeCount = 2 * SymbolCount - 1;
inline constexpr int32_t RootNode = NodeCount - 1;
inline constexpr uint16_t WeightLimit = 0x8000;
inline constexpr int32_t NoNode = RingSize;
inline constexpr int32_t WindowStart = RingSize - MaxMatch;  // where a body's first byte goes
inline constexpr uint16_t BlockMagic = 0x4352;                // "RC"
inline constexpr uint16_t ChecksumSeed = 0x68A5;
inline constexpr int32_t BlockHeaderSize = 6;
inline constexpr int32_t FullBlockSize = 10240;
inline constexpr int32_t FirstBlockSize = 10;
inline constexpr uint16_t EndOfInput = 0xFFFF;

// Why a call stopped.
enum class CodecStatus : uint8_t {
  NeedsInput,  // it took all the input it was given: call again with more
  OutputFull,  // it filled the output room: call again with more
  Finished,    // the body is complete and all of its output given
  Failed,      // the run ended without completing the body: LastStreamFailure says why
};

// Why a run failed.
enum class StreamFailure : uint8_t {
  None,
  BadBlock,     // wrong magic, length or checksum, or a block cut short or missing
  BadLength,    // block 1 gives a content length beyond the largest size (2 GiB - 1)
  Truncated,    // the blocks ended before the code of every byte
  SinkFull,     // the one-call helpers: the output does not fit the buffer
  SourceEnded,  // compressing: the input ended before the length given
};

// The adaptive code tree: slots 2m and 2m+1 are siblings, weights never
// decrease with the slot. Leaves hold 627 + symbol in child; parent[627 + s]
// is the slot of symbol s's leaf.
struct LzhufModel {
  // [NodeCount] and the slack after it hold 0xFFFF: a sentinel for the
  // search upward, which reads sixteen weights at a time.
  uint16_t weight[NodeCount + 16];
  int16_t child[NodeCount];
  int16_t parent[NodeCount + SymbolCount];
  // grandchild[s][b] = child[child[s] + b]: where two code bits lead from
  // slot s, so that the decoder's walk down waits for one load per two
  // levels. The encoder's own loop leaves it stale (it never walks down),
  // and the installer's small form does without it.
  int16_t grandchild[NodeCount][2];
  // Set whenever the tree is built, in the fast form: most of the weight
  // sits in leaves that weigh as much as the slot above them, as when all
  // bytes are about equally frequent. A counted leaf then usually changes
  // places, and the coders move it without checking first.
  bool leavesMoveOften;
};

// The encoder's 256 binary search trees of window strings, one per first
// byte, ordered by the string's bytes 1..59. Node p is the string at ring
// position p; NoNode is the empty link, and entry NoNode absorbs writes made
// through one.
inline constexpr int32_t TreeLeft = 0, TreeRight = 1;
struct MatchTrees {
  int16_t link[RingSize + 257][2];  // [p][TreeLeft], [p][TreeRight]; [4097 + b][TreeRight] is tree b's root
  int16_t treeParent[RingSize + 1];
  int32_t matchLength;
  int32_t matchOffset;  // distance back minus 1
};

// Where the blocks of an expansion's input have got to.
inline constexpr uint8_t InputMore = 0;    // a block may follow the one being read
inline constexpr uint8_t InputEnded = 1;   // the last block has been taken
inline constexpr uint8_t InputBroken = 2;  // the block that follows is bad or missing

// The block framing and where the run stands between calls.
struct BlockStream {
  // From here to block: the state of one run, which BeginExpand and
  // BeginCompress clear.
  bool compressing;
  uint8_t phase;
  StreamFailure failure;
  uint8_t inputEnd;            // expanding: InputMore, InputEnded or InputBroken
  int32_t totalRead;           // expanding: the stream's bytes taken
  int32_t totalWritten;        // output bytes the run gave, block headers included
  int32_t badBlockOffset;      // -1, or where the bad block starts in the input
  uint32_t expandedLength;     // the body's length (block 1)
  uint32_t bodyDone;           // body bytes decoded, or taken to compress
  int32_t ring;                // the window position of the next body byte
  // Expanding: the block being taken in, and the code read from the blocks.
  int32_t blockStart;          // where it starts in the input
  int32_t blockTaken;          // its bytes taken so far, header included
  uint8_t header[BlockHeaderSize];
  int32_t readPosition, endPosition;  // deliverable code in block
  int32_t readLimit;           // the last position a token may start at before the next block joins
  uint32_t inBits;             // pending bits, left-aligned
  int32_t inBitCount;
  int32_t padBytes;            // zero bytes the bit reader took past the end
  int32_t copyFrom, copyLeft;  // a match's bytes not yet given for want of room
  // Compressing: the encoder's place, and the block being filled and given.
  int32_t oldest;              // the ring position whose string leaves the trees next
  int32_t lookAhead;           // bytes ahead of ring in the window, up to MaxMatch
  int32_t step, stepEnd;       // bytes of the current token taken in
  bool started;                // the look-ahead is loaded and the trees hold it
  int32_t writePosition;       // next code byte in block, header included
  int32_t givePosition, giveEnd;  // a finished block's bytes still to give
  uint32_t outBits;            // pending bits, left-aligned
  int32_t outBitCount;
  // Expanding, a block's data from BlockDataAt, with room before it for the
  // last few bytes of the block before; compressing, the block being filled
  // (header at 0) and the few bytes a token writes past its end.
  uint8_t block[FullBlockSize + 8];
};

struct Codec {
  BlockStream stream;
  LzhufModel model;
  MatchTrees trees;
  // The ring, the mirror of its first MaxMatch - 1 bytes, and slack for
  // comparing strings eight bytes at a time.
  uint8_t window[RingSize + MaxMatch - 1 + 8];
};

// --- Runs of the codec ---
// Starts the expansion of one RC block stream: RunCodec then takes the
// stream and writes the content.
void BeginExpand(Codec& codec);
// Starts the compression of length content bytes: RunCodec then takes the
// content and writes the stream (block 1, which holds the length, first).
void BeginCompress(Codec& codec, int32_t length);
// A program that only expands (the installer) is built with
// LUMAVEIL_EXPAND_ONLY, which leaves the encoder out of it.
#ifdef LUMAVEIL_EXPAND_ONLY
inline constexpr bool CodecCompresses = false;
#else
inline constexpr bool CodecCompresses = true;
#endif
// Goes on with the run: takes up to inputSize bytes and writes up to
// outputSize bytes (neither below 0); on return they hold the bytes taken
// and written.
// inputEnds: nothing follows the input given. Expanding, a block cut short
// or missing is then a bad block; compressing, content short of the length
// fails (SourceEnded). Never takes input past the stream's last block or the
// content's length, never writes past the content's length.
CodecStatus RunCodec(Codec& codec, const uint8_t* input, int32_t& inputSize, uint8_t* output, int32_t& outputSize,
                     bool inputEnds);

// --- One call for a whole buffer ---
// Compresses size bytes into output (capacity bytes); written gets the
// stream's length. 1 on success; 0 when the stream does not fit (SinkFull:
// output then holds its first capacity bytes).
int CompressBuffer(Codec& codec, const uint8_t* input, int32_t size, uint8_t* output, int32_t capacity,
                   int32_t& written);
// Expands the stream in input (size bytes) into output; written gets the
// bytes written. 1 on success; 0 with the reason in LastStreamFailure. A
// content longer than capacity fails before a byte is written (SinkFull).
int ExpandBuffer(Codec& codec, const uint8_t* input, int32_t size, uint8_t* output, int32_t capacity,
                 int32_t& written);
// Upper bound of a compressed stream's size for length content bytes.
int32_t CompressedSizeBound(int32_t length);

// --- How the run went ---
StreamFailure LastStreamFailure(const Codec& codec);
// Offset in the input of the bad block (BadBlock, BadLength); -1 when none.
int32_t BadBlockOffset(const Codec& codec);
// Input bytes the run took: for an expansion whose code ran out (Truncated),
// the offset where its last block ends.
int32_t StreamTotalRead(const Codec& codec);
// Output bytes the run gave, block headers included.
int32_t StreamTotalWritten(const Codec& codec);
// The content's length: compressing, as given; expanding, once block 1 has
// been read (0 before).
uint32_t ExpandedLength(const Codec& codec);
