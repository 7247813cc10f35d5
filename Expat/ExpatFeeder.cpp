#include "Expat/ExpatFeeder.h"

#include <algorithm>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace XML {

ExpatFeeder::Result ExpatFeeder::FeedNext(UInt64 at_least) {
  // A parse that ended stays ended: a caller that asks again gets the same answer.
  if (m_ended) return m_end;
  m_end = Feed(at_least);
  m_ended = m_end != Result::kMore;
  return m_end;
}

ExpatFeeder::Result ExpatFeeder::Feed(UInt64 at_least) {
  // Chunks of at most half the token cap put a chunk border inside every
  // token half as long again as the cap, where it is seen unfinished.
  const UInt64 largest = std::min<UInt64>(kLargestChunk, std::max<UInt64>(kFirstChunk, m_max_token / 2));
  const UInt32 want = static_cast<UInt32>(std::min<UInt64>(std::max<UInt64>(m_chunk, at_least), largest));
  void* buffer = XML_GetBuffer(m_parser, static_cast<int>(want));
  if (!buffer) {
    throw Common::Exception("buffer", __LINE__, "Expat/ExpatFeeder", "kyv::XML::ExpatFeeder::FeedNext", "%s",
                            "could not allocate buffer to hold XML data");
  }
  // Reading may throw; no Expat frame is active here.
  Filters::FilterReader reader(m_input);
  const UInt32 count = reader.Read(static_cast<char*>(buffer), want);
  m_fed += count;
  const XML_Status status = XML_ParseBuffer(m_parser, static_cast<int>(count), count == 0);
  if (status == XML_STATUS_ERROR) return Result::kError;
  if (status == XML_STATUS_SUSPENDED || count == 0) return Result::kDone;
  // Between calls Expat's current position is the start of the token it
  // could not finish; text is handed out as it comes and never waits.
  const XML_Index at = XML_GetCurrentByteIndex(m_parser);
  const UInt64 pending = at < 0 ? m_fed : m_fed - std::min<UInt64>(static_cast<UInt64>(at), m_fed);
  if (pending > m_max_token) return Result::kTokenTooLong;
  const UInt64 steady = std::min<UInt64>(UInt64(m_chunk) * 2, kSteadyChunk);
  m_chunk = static_cast<UInt32>(std::min<UInt64>(std::max<UInt64>(steady, pending * 2), kLargestChunk));
  return Result::kMore;
}

}  // namespace XML
}  // namespace kyv
