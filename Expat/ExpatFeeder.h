#pragma once
#include <expat.h>

#include "Common/Types.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace XML {

// The longest single token (a start tag with its attributes, a comment, a
// processing instruction, a name) a document may hold.
constexpr UInt64 kMaxXmlTokenBytes = UInt64(64) << 20;

// Feeds a filter's bytes to an Expat parser in chunks that double from
// 64 KiB to 256 KiB, which Expat's buffer then takes again and again in the
// same memory: a small part keeps a small buffer, a large one does not grow
// a buffer of its size. Expat before 2.6 rescans an unfinished token from
// its start on every call, so while a long token is pending the next chunk
// is twice its bytes so far (up to 16 MiB): the rescans stay linear in its
// length. (Expat 2.6 and later also defer
// the rescans by default.) A token still unfinished past the token cap at a
// chunk border is reported rather than buffered on: tokens up to the cap
// always parse, tokens half as long again never do.
class ExpatFeeder {
public:
  enum class Result { kMore, kDone, kError, kTokenTooLong };

  ExpatFeeder(XML_Parser parser, Filters::Filter& input, UInt64 max_token_bytes = kMaxXmlTokenBytes)
      : m_parser(parser), m_input(&input), m_max_token(max_token_bytes) {}

  // Reads the next chunk (at least `at_least` bytes when given and the input
  // holds them) into the parser and parses it; the last call, with no bytes
  // left, finishes the document. kError leaves Expat's error (or a
  // handler's stop) to the caller; kDone also follows a suspension.
  Result FeedNext(UInt64 at_least = 0);
  UInt64 BytesFed() const { return m_fed; }

private:
  Result Feed(UInt64 at_least);

  XML_Parser m_parser;
  Filters::Filter* m_input;
  UInt64 m_max_token;
  UInt64 m_fed = 0;
  UInt32 m_chunk = kFirstChunk;
  bool m_ended = false;
  Result m_end = Result::kMore;

  static constexpr UInt32 kFirstChunk = 64u << 10;
  static constexpr UInt32 kSteadyChunk = 256u << 10;
  static constexpr UInt32 kLargestChunk = 16u << 20;
};

}  // namespace XML
}  // namespace kyv
