#pragma once
// Joining raw deflate streams that were compressed independently (for
// instance on several threads by a compressor that only makes whole
// streams) into one stream that decodes to the concatenation of their data.
#include <cstddef>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Filters {

// Where the last block of a complete raw deflate stream starts and where its
// end-of-block code ends, in bits from the start of the stream (bits counted
// from the least significant bit of each byte, as deflate packs them).
struct DeflateTail {
  UInt64 final_header_bit = 0;
  UInt64 end_bit = 0;
  // The blocks of the stream.
  UInt32 blocks = 0;
  // What the blocks code: literals, matches, and matches of 3 or 4 bytes.
  UInt64 literals = 0;
  UInt64 matches = 0;
  UInt64 short_matches = 0;
};

// Walks the blocks of a complete raw deflate stream (headers and Huffman
// codes, producing no output) to find its tail. False when the stream is
// damaged or ends before its final block does.
bool FindDeflateTail(const UChar* data, size_t size, DeflateTail& tail);

// Makes the complete raw deflate stream in `data` (`size` bytes, with room
// for kDeflateContinueRoom more) one that the next stream can follow: the
// final block loses its final flag, and an empty stored block ends the data
// on a byte boundary, as a sync flush would. Returns the new size, or 0 when
// the stream could not be walked (the bytes are then left unchanged).
// `walked`, when given, receives what the walk found (blocks and symbols).
constexpr size_t kDeflateContinueRoom = 5;
size_t ContinueDeflateStream(UChar* data, size_t size, DeflateTail* walked = nullptr);

// Codes the complete raw deflate stream in `data` again, symbol for symbol,
// with neighbouring blocks under one Huffman code wherever that is shorter
// (and a fixed code where that is), dropping the empty stored blocks that
// joins leave. Compressors that end a block every few hundred KiB pay a code
// table per block, which on highly compressible data (a blank page) is a
// large part of the stream. Returns the new stream only when it is smaller;
// empty when it is not, or the stream holds stored data or cannot be walked.
std::vector<UChar> RecodeDeflateBlocks(const UChar* data, size_t size);

// Codes `size` bytes as raw deflate of literals and runs of the byte before
// (matches at distance 1), much as zlib's run-length strategy does, in one
// pass and one block: the final one when `last`, else one that the next
// stream can follow, as ContinueDeflateStream leaves it. On blank and nearly
// blank rows it is smaller than a hash-chain compressor's stream, whose
// matches a row back pay a distance's extra bits. Empty unless it comes
// under `limit` bytes, which also bounds the work.
std::vector<UChar> DeflateRuns(const UChar* data, size_t size, bool last, size_t limit);

}  // namespace Filters
}  // namespace kyv
