#pragma once
#include <cstddef>
#include <ctime>

// PDF date texts ("D:YYYYMMDDHHmmSS" with an optional offset "+HH'mm'").
namespace kyv::Qestra {

// Parses a date into universal time (the offset applied and the fields
// normalised); 0, or -1 when fewer than 14 digits lead or a field is out of
// range (month 13, minute 75, an offset of 24 hours or more). The work
// buffer, when given, holds 200 bytes.
int yzvParsePdfDate(std::tm* time, const char* date, char* work);
// The date formatted with strftime; the destination holds 199 bytes.
// Status: 0, 10 for a null argument, 89 when the date does not parse.
int pdDate2Str(char* destination, const char* format, const char* date);
// The time as a PDF date with its offset from universal time,
// "D:YYYYMMDDHHmmSS+HH'mm'" ("-" west of it, "Z00'00'" on it); 10 for
// no destination or one of fewer than 24 bytes.
int yzvPdfDateFormat(char* destination, size_t size, const std::tm& local, long offset_seconds);
// The current local time as such a date, in storage of the calling thread;
// empty when the clock cannot be read.
const char* yzvPdfDateNow();
const char* yzvDateString();

}  // namespace kyv::Qestra
