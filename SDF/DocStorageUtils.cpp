#include "SDF/DocStorageUtils.h"

#include <exception>

#include "Common/NumberLexer.h"
#include "Common/PDFDocEncodingCheck.h"
#include "Common/UString.h"

namespace kyv {
namespace SDF {

bool ReadLeadingNumber(const UChar* cur, const UChar* end, double* out) {
  char buffer[16];
  int n = 0;
  while (cur < end && n < 15 && *cur >= '0' && *cur <= '9') buffer[n++] = static_cast<char>(*cur++);
  buffer[n] = '\0';
  return Filters::detail::LexNumber(buffer, out);
}

int XRefFieldWidth(UInt32 value, bool force_four) {
  if (force_four) return 4;
  if (value < 0xFFu) return 1;
  if (value < 0xFFFFu) return 2;
  if (value < 0xFFFFFFu) return 3;
  return 4;
}

bool ProcessPassword(int revision, const UString& password, std::vector<UInt8>& out) {
  out.clear();
  if (password.Empty()) return true;
  if (revision > 6) return false;
  try {
    if (revision >= 5) {
      const std::string utf8 = password.ConvertToUtf8();
      out.assign(utf8.begin(), utf8.end());
      return true;
    }
    if (!IsPDFDocEncodable(password.GetBuffer(), password.GetLength())) return false;
    char bytes[32];
    const Int32 n = password.ConvertToPDFText(bytes, static_cast<Int32>(sizeof(bytes)));
    if (n < 0) return false;
    out.assign(bytes, bytes + n);
    return true;
  } catch (const std::exception&) {
    out.clear();
    return false;
  }
}

}  // namespace SDF
}  // namespace kyv
