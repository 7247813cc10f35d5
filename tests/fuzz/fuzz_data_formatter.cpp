// Formats fuzzed values with fuzzed format codes: the formatter may throw the
// library's exceptions but must never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Common/DataFormatter/DataFormatter.h"
#include "Common/Exception.h"
#include "Common/NumberFormat.h"

// Bytes 0 to 7 are the value, byte 8 the kind, byte 9 the flags and the rest the format code,
// which is empty when size is 10.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv::Common;
  if (size < 10 || size > 2048) return 0;
  double value = 0;
  // Copied because data may be unaligned; any bit pattern can come out, NaN and infinities
  // included.
  std::memcpy(&value, data, sizeof value);
  const int kind = data[8] % 4;
  const bool separators = (data[9] & 1) != 0;
  const std::string code(reinterpret_cast<const char*>(data) + 10, size - 10);
  DataFormatter formatter;
  if (separators) {
    LocaleData de;
    de.Load(8);
    formatter.SetLocaleData(de.m_decimal_separator.ToStringRef(),
                            de.m_thousands_separator.ToStringRef(), de.month_day_names);
  }
  const char* locale = (data[9] & 2) != 0 ? "fr-CH" : "";
  // Each text has its own try, so one refused text does not keep the others from being formatted.
  for (const std::string& text : {kyv::FormatDouble(value, -1), std::to_string(value),
                                  std::string("45000.75"), std::string("abc")}) {
    try {
      formatter.Format(text, kind, code, locale);
    } catch (const Exception&) {
    }
  }
  try {
    // The overload taking a double runs with kind fixed at 1, whatever byte 8 says.
    formatter.Format(value, 1, code);
  } catch (const Exception&) {
  }
  return 0;
}
