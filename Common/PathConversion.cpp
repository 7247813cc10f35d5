/*
 * Converts between native UTF-8 paths and UTF-16 strings, and derives names and keys from paths. A
 * key is the safe name of the text before the first zero unit, and that name is hashed only when
 * it is too long.
 */
#include "Common/PathConversion.h"

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>
#include <cstdio>
#include <locale>

namespace fs = boost::filesystem;

namespace kyv {

namespace {
// Native paths are UTF-8 on this platform; UString keeps UTF-16.
std::string UnitsUpToZero(const UString& text) {
  const Unicode* units = text.GetBuffer();
  UInt32 n = 0;
  while (n < text.GetLength() && units[n] != 0) ++n;
  return UString(units, static_cast<Int32>(n)).ConvertToUtf8();
}
}  // namespace

UString ConvertPathToUString(const fs::path& path) { return UString(path.string(), TextEncoding::kUTF8); }

fs::path ConvertUStringToPath(const UString& text) { return fs::path(UnitsUpToZero(text)); }

UString ConvertPathToSafeName(const std::string& path) {
  static const boost::regex unsafe_run("[?%*:|\"<>. \\\\/]+");
  fs::path native(path);
  fs::path full;
  boost::system::error_code ec;
  fs::file_status status = fs::status(native, ec);
  if (!ec && status.type() != fs::file_not_found) {
    // canonical resolves symbolic links, so a link and its target get the same name. If it throws,
    // full stays empty and the absolute path is used instead.
    try {
      full = fs::canonical(native, fs::current_path());
    } catch (const std::exception&) {
    }
  }
  if (full.empty()) full = fs::absolute(native, fs::current_path());
  // "/tmp/My File.pdf" becomes "_tmp_My_File_pdf" here and "_tmp_my_file_pdf" after the
  // lower-casing.
  std::string safe = boost::regex_replace(full.string(), unsafe_run, "_");
  const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
  ctype.tolower(&safe[0], &safe[0] + safe.size());
  return UString(safe, TextEncoding::kUTF8);
}

UString ConvertPathToKey(const UString& path) {
  UString key = ConvertPathToSafeName(UnitsUpToZero(path));
  if (key.GetLength() <= 100) return key;
  UInt64 h = 1125899906842597ULL;
  // Unsigned arithmetic wraps modulo 2^64, so overflow is well defined.
  for (UInt32 i = 0; i < key.GetLength(); ++i) h = 31 * h + key.GetBuffer()[i];
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(h));
  return UString(text, -1, TextEncoding::kAscii);
}

}  // namespace kyv
