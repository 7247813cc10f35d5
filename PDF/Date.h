#pragma once
// A PDF date (D:YYYYMMDDHHmmSS followed by Z or an offset from universal
// time): its fields, the current time, the date string, writing it into a
// string object and the XMP toolkit's date-time record.
#include <string>

#include "Common/Types.h"

struct _XmpDateTime;

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class Date {
public:
  // The current time in UTC, written with 'Z'; bound to no object. Throws
  // "could not convert calendar time to UTC time" when the clock cannot be
  // read as UTC.
  Date();
  // The given time with UT 'Z'.
  Date(UInt16 year, Int8 month, Int8 day, Int8 hour, Int8 minute, Int8 second);

  // "D:YYYYMMDDHHmmSS" then "Z", or "+HH'mm'" / "-HH'mm'" when UT is '+' or
  // '-'. Values outside their ranges are written as they are.
  std::string ToPDFString() const;
  // Writes the date string into `str` and remembers it; false, and nothing
  // done, for null.
  bool Update(SDF::Obj* str);
  // The XMP toolkit's record: offsets clamped to their ranges, and a zero
  // offset counted as UTC.
  _XmpDateTime ToXMPDateTime() const;

  SDF::Obj* GetSDFObj() const noexcept { return mp_obj; }

  UInt16 year = 0;
  Int8 month = 1;
  Int8 day = 1;
  Int8 hour = 0;
  Int8 minute = 0;
  Int8 second = 0;
  char UT = 0;
  Int8 UT_hour = 0;
  Int8 UT_minutes = 0;

private:
  SDF::Obj* mp_obj = nullptr;
};

}  // namespace PDF
}  // namespace kyv
