/*
 * Searches the bytes already in the window first, then a fresh read of the head, then compares
 * signatures of other formats, and seeks to the tail last. Because the header search precedes the
 * signatures, data starting with "PK" still counts as PDF if "%PDF" follows within the first
 * kilobyte.
 */
#include "PDF/PDFInputDetection.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Common/StringRef.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace PDF {

namespace {

constexpr UInt32 kHeadBytes = 1024;
constexpr UInt32 kTailBytes = 1028;

StringRef View(const UChar* data, UInt32 size) {
  return StringRef(reinterpret_cast<const char*>(data), size);
}

bool HasHeader(StringRef head) { return head.Size() >= 4 && head.Find("%PDF") != StringRef::npos; }

}  // namespace

bool IsLikelyPDF(Filters::Filter& input) {
  const UChar* window = input.Begin();
  const UInt32 window_size = window ? input.Size() : 0;
  if (window_size >= 4 && HasHeader(View(window, std::min(window_size, kHeadBytes)))) return true;

  std::vector<UChar> buffer;
  std::unique_ptr<Filters::Filter> reader;
  StringRef data = View(window, window_size);
  // A window of 200 bytes, say, may end before the header, so the head is read anew.
  if (window_size < kHeadBytes) {
    reader = input.CreateInputIterator();
    buffer.resize(kHeadBytes);
    Filters::FilterReader head(*reader);
    const UInt32 n = head.Read(buffer.data(), kHeadBytes);
    data = View(buffer.data(), n);
    if (HasHeader(data)) return true;
  }

  if (data.Size() != 0) {
    static const char kPngSignature[] = {'\x89', 'P', 'N', 'G'};
    if (data.StartsWith("PK") || data.StartsWith("%PNG") ||
        data.StartsWith(StringRef(kPngSignature, 4)) ||
        data.SubStr(0, 16).Find("JFIF") != StringRef::npos) {
      return false;
    }
  }

  if (!reader) reader = input.CreateInputIterator();
  if (!reader->CanSeek()) return true;
  reader->Seek(0, Filters::e_end);
  const Int64 total = reader->Tell();
  // Keeps the backward seek within short data: 300 bytes give k = 300, 5,000 give 1,028.
  const UInt32 k = static_cast<UInt32>(std::clamp<Int64>(total, 0, kTailBytes));
  // Resizing may move the storage `data` points into, so `data` must not be used from here on.
  buffer.resize(kTailBytes);
  reader->Seek(-static_cast<Int64>(k), Filters::e_end);
  Filters::FilterReader tail(*reader);
  const UInt32 n = tail.Read(buffer.data(), k);
  return View(buffer.data(), n).Find("startxref") != StringRef::npos;
}

}  // namespace PDF
}  // namespace kyv
