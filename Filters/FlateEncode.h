#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {

// The process-wide default compression level (-1: zlib's default, level 6).
Int32 GetDefaultCompression();

// The level of the streams documents make themselves (page contents, object
// streams). Level 5 searches a quarter as many matches as zlib's default:
// deflate takes about a fifth less time for under 1 % more bytes on pages
// of text and on structure elements.
constexpr Int32 kDocumentStreamCompression = 5;

// The level an encoder asked for `level` uses: the default for one below
// 0, at most 9.
Int32 FlateLevel(Int32 level);

// Whether a FlateEncode of `level` compresses `size` bytes in one piece
// that depends on nothing but the bytes and the level (no cache of recent
// inputs, no streaming): such input gives the same stream through
// FlateCompressWhole, on any thread.
bool FlateCompressesWhole(size_t size, Int32 level);
// The zlib stream a FlateEncode of `level` writes for `size` bytes of
// `data` that FlateCompressesWhole, into `out` (which holds only it). Uses
// no state another thread shares; throws as the encoder's Flush does.
void FlateCompressWhole(const UChar* data, size_t size, Int32 level, std::vector<UChar>& out);

// For tests: the largest stream compressed whole (see FlateEncode); returns
// the cap it replaces.
size_t SetFlateWholeInputCapForTests(size_t cap);

// Deflates the bytes written to it into its sink as a zlib stream or, with
// `raw`, raw deflate data. Only Flush ends the compressed data; an encoder
// destroyed unflushed leaves its sink without the end of the stream.
//
// The bytes are held and compressed in one piece when the encoder is
// flushed, so the sink gets nothing before then; a stream that grows past
// 4 MiB goes on through zlib's streaming encoder from there.
class FlateEncode : public BufFilter {
public:
  // A level below 0 takes the process-wide default, above 9 is taken as 9.
  // `three_byte_matches` asks for a tuning for pixel data that zlib does not
  // offer; the output is a valid stream either way.
  FlateEncode(std::unique_ptr<Filter> sink, Int32 level, UInt32 buffer_size, bool raw,
              bool three_byte_matches);
  ~FlateEncode() override;

  const char* GetName() const override;
  const char* GetDecodeName() const override;
  // Finishes the stream and flushes the sink; the encoder takes no more bytes.
  void Flush() override;
  UInt32 Process() override;

private:
  // Feeds `size` bytes to the streaming encoder, to the end of the stream
  // with `finish`.
  void Deflate(const UChar* data, size_t size, bool finish);
  // Moves from holding the stream to streaming it.
  void StartStreaming();
  // Compresses the held stream in one piece and writes it to the sink.
  void WriteWhole();

  struct ZState;
  std::unique_ptr<ZState> m_z;
  bool m_finished = false;
};

}  // namespace Filters
}  // namespace kyv
