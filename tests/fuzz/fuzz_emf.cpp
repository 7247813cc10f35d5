// EMF bytes played into a form XObject: any record sizes, counts, offsets
// and handles must give a balanced form or a header error, never a read
// outside the buffer, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Common/Exception.h"
#include "EMF2PDF/EMF2PDF_Base.h"
#include "PDF/PDFDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv;
  if (size > (1 << 18)) return 0;
  // A valid header in front of the fuzzed records keeps most inputs past the
  // header checks; inputs that start with a header of their own use it.
  std::vector<UInt8> bytes;
  if (size >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0) {
    bytes.assign(data, data + size);
  } else {
    static const UInt8 kHeader[88] = {
        1, 0, 0, 0, 88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x50, 0x14, 0, 0, 0x28, 0x0A, 0, 0, 0x20, 0x45, 0x4D, 0x46, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE8, 3, 0, 0, 0xE8, 3, 0, 0, 8, 1, 0, 0, 8, 1, 0, 0};
    bytes.assign(kHeader, kHeader + 88);
    bytes.insert(bytes.end(), data, data + size);
  }
  try {
    PDF::PDFDoc doc;
    PDF::EMF::EMF2PDF_Base front(doc);
    PDF::EMF::EMF2PDF_Options options;
    options.m_targetBox = PDF::Rect(0, 0, 1, 1);
    options.m_keepAspectRatio = false;
    front.Convert(nullptr, bytes.data(), bytes.size(), options);
  } catch (const Common::Exception&) {
  }
  return 0;
}
