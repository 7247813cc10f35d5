#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "Filters/Filter.h"
#include "SDF/Obj.h"

// A page's content streams, decoded whole by a quick look at the page, lent
// on this thread to the reading that follows it: the reader takes the bytes
// of a lent stream instead of decoding it again. A loan holds one page's
// bytes at most and lasts until it is ended; a stream not lent (or changed
// since) is decoded as ever.
namespace kyv::PDF {

// Lends the first `length` bytes of `bytes` as the decoded data of `stream`.
void LendDecodedStream(SDF::Obj* stream, std::shared_ptr<const std::string> bytes, size_t length);
// Ends every loan of this thread.
void EndDecodedStreamLoans();
// The stream's decoded data: its lent bytes, or its decoded stream.
std::unique_ptr<Filters::Filter> OpenDecodedStream(SDF::Obj* stream);
// The bytes a filter OpenDecodedStream gave from a loan reads, or null for
// any other filter: a reading may keep them past the loan's end.
std::shared_ptr<const std::string> LentBytesOf(const Filters::Filter* filter);
// Appends the stream's decoded data to `out`, a Flate stream inflated in
// one step where it allows; false when its filters fail or more than
// `limit` bytes would be appended.
bool ReadDecodedStream(SDF::Obj* stream, std::string* out, size_t limit);

}  // namespace kyv::PDF
