#include "office_b2x/Spreadsheet/XlsFileFormat/DataExtraction/Extractor.h"

#include <cstring>

#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

Extractor::Extractor(BiffStream* stream) : StreamReader(stream) {
  if (!stream)
    throw ExtractorException(msg::kNullPointer, 20, "office_b2x/Spreadsheet/XlsFileFormat/DataExtraction/Extractor",
                             "kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Extractor::Extractor", 2);
}

double DecodeRK(UInt32 rk) {
  double value;
  if (rk & 0x02) {
    value = static_cast<double>(static_cast<Int32>(rk) >> 2);
  } else {
    const UInt64 bits = static_cast<UInt64>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&value, &bits, 8);
  }
  if (rk & 0x01) value /= 100;
  return value;
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
