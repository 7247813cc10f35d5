// Feeds arbitrary bytes to the text decoders, the Unicode converters and the
// encoding detector: they may throw the library's exceptions but must never
// read or write out of bounds, and bytes kept in the name form must come back
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/StringRef.h"
#include "Common/StringStream.h"
#include "Common/TextEncoding.h"
#include "Common/UnicodeUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv;
  if (size > 4096) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  const UInt32 len = static_cast<UInt32>(size);

  std::u16string text;
  for (Int32 enc = 0; enc <= 8; ++enc) {
    try {
      DecodeText(text, bytes, static_cast<Int32>(len), static_cast<TextEncoding>(enc));
      StdStringStream sink;
      EncodePDFText(reinterpret_cast<const Unicode*>(text.data()), Int32(text.size()), nullptr, 0,
                    false);
      std::string out(text.size() * 6 + 1, '\0');
      EncodeAscii(reinterpret_cast<const Unicode*>(text.data()), Int32(text.size()), out.data(),
                  Int32(out.size()), true, false);
      WriteUtf8(sink, reinterpret_cast<const Unicode*>(text.data()), UInt32(text.size()));
    } catch (const Common::Exception&) {
    }
  }

  // The name form rebuilds the exact bytes.
  DecodeText(text, bytes, static_cast<Int32>(len), TextEncoding::kName);
  StdStringStream sink;
  const StringRef back =
      ConvertToName(reinterpret_cast<const Unicode*>(text.data()), UInt32(text.size()), sink);
  if (back.Size() != len || std::string(back.Data(), back.Size()) != std::string(bytes, len))
    std::abort();

  Uni::DetectEncoding(data, len);
  UInt32 cp = 0, used = 0;
  try {
    Uni::CodePoint_from_UTF8_Back(bytes, len, &cp, &used);
  } catch (const Common::Exception&) {
  }
  const std::vector<Unicode> units(reinterpret_cast<const Unicode*>(data),
                                   reinterpret_cast<const Unicode*>(data) + size / 2);
  std::string utf8;
  for (bool swapped : {false, true}) {
    try {
      Uni::FromUTF16(units.data(), UInt32(units.size()), utf8, swapped);
    } catch (const Common::Exception&) {
    }
  }
  return 0;
}
