#include "SDF/Number.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Common/NumberLexer.h"
#include "Filters/FilterWriter.h"
#include "SDF/ObjVisitor.h"
#include "SDF/WriteOptions.h"

namespace kyv {
namespace SDF {

namespace {

// The shortest plain decimal of 7 to 10 significant digits that reads back
// as the value, into buf; false when none does. A number the file wrote
// with more digits than the short form keeps must keep them: a pattern's
// matrix or a form's box a few thousandths off moves what it draws.
// Values computed in floating point need more digits still and are written
// short, as before.
bool ExactText(double v, char* buf, int size) {
  const double a = std::fabs(v);
  if (!(a >= 1e-10 && a < 1e10)) return false;
  const int e = static_cast<int>(std::floor(std::log10(a)));
  for (int digits = 7; digits <= 10; ++digits) {
    const int decimals = digits - 1 - e;
    if (decimals < 0) continue;
    if (decimals > 20) return false;
    const int n = std::snprintf(buf, static_cast<size_t>(size), "%.*f", decimals, v);
    if (n <= 0 || n >= size) return false;
    int end = n;
    if (std::memchr(buf, '.', static_cast<size_t>(n))) {
      while (end > 1 && buf[end - 1] == '0') --end;
      if (buf[end - 1] == '.') --end;
    }
    buf[end] = '\0';
    double back = 0;
    if (Filters::detail::LexNumberHook(buf, &back) && back == v) return true;
  }
  return false;
}

}  // namespace

void Number::Accept(ObjVisitor& visitor) { visitor.VisitNumber(*this); }

Obj* Number::Clone() const { return new Number(m_value); }

void Number::Write(Filters::FilterWriter& out, const WriteOptions* options) const {
  if (options && options->m_keep_number_text) {
    StringRef text;
    if (options->m_number_strings.GetOriginalNumberString(this, text)) {
      out.WriteBuffer(text.Data(), text.size());
      return;
    }
  }
  // The short form, unless it would change a value the library's own
  // formatter cannot hold in it.
  if (Filters::detail::FormatNumberHook == &Filters::detail::FormatNumber &&
      Filters::detail::LexNumberHook == &Filters::detail::LexNumber && m_value != std::floor(m_value)) {
    char buf[64];
    const char* text = Filters::detail::FormatNumber(m_value, buf, sizeof buf);
    double back = 0;
    char exact[64];
    // A value that is exactly a single-precision number came from the
    // library's own arithmetic (the short form is what it always wrote),
    // except beyond 10^5, where six digits no longer hold the whole part.
    const bool single = std::fabs(m_value) < 1e5 && static_cast<double>(static_cast<float>(m_value)) == m_value;
    if (text && !single && !(Filters::detail::LexNumber(text, &back) && back == m_value) &&
        ExactText(m_value, exact, sizeof exact)) {
      out.WriteString(exact);
      return;
    }
  }
  out.WriteReal(m_value);
}

void Number::SetNumber(double value) {
  // A NaN compares unequal to everything, itself included, so it always marks.
  if (value == m_value) return;
  m_value = value;
  SetDirty(true, nullptr);
}

}  // namespace SDF
}  // namespace kyv
