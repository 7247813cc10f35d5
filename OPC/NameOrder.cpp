#include "OPC/NameOrder.h"

#include <cstring>

#include "Common/XorShiftRandom.h"

namespace kyv {
namespace OPC {

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline signed char Fold(char c) {
  return static_cast<signed char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

}  // namespace

int NaturalCompare(StringRef a, StringRef b, bool fold_case) {
  const UInt32 na = a.Size(), nb = b.Size();
  UInt32 i = 0;
  while (i < na && i < nb) {
    if (IsDigit(a[i]) && IsDigit(b[i])) {
      UInt32 ea = i, eb = i;
      while (ea < na && IsDigit(a[ea])) ++ea;
      while (eb < nb && IsDigit(b[eb])) ++eb;
      UInt32 za = i, zb = i;
      while (za < ea && a[za] == '0') ++za;
      while (zb < eb && b[zb] == '0') ++zb;
      const UInt32 la = ea - za, lb = eb - zb;
      if (la != lb) return la < lb ? -1 : 1;
      if (la != 0) {
        const int c = std::memcmp(a.Data() + za, b.Data() + zb, la);
        if (c != 0) return c < 0 ? -1 : 1;
      }
      // Equal values: the run with more leading zeros first.
      if (ea != eb) return ea > eb ? -1 : 1;
      i = ea;
      continue;
    }
    const signed char ca = fold_case ? Fold(a[i]) : static_cast<signed char>(a[i]);
    const signed char cb = fold_case ? Fold(b[i]) : static_cast<signed char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
  }
  if (na == nb) return 0;
  return na < nb ? -1 : 1;
}

bool LessNoCase(StringRef a, StringRef b) {
  const UInt32 n = a.Size() < b.Size() ? a.Size() : b.Size();
  for (UInt32 i = 0; i < n; ++i) {
    const signed char ca = Fold(a[i]), cb = Fold(b[i]);
    if (ca != cb) return ca < cb;
  }
  return a.Size() < b.Size();
}

bool EqualsNoCase(StringRef a, StringRef b) {
  if (a.Size() != b.Size()) return false;
  for (UInt32 i = 0; i < a.Size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

bool StartsWithNoCase(StringRef text, StringRef prefix) {
  return text.Size() >= prefix.Size() && EqualsNoCase(text.SubStr(0, prefix.Size()), prefix);
}

int ParseTargetMode(StringRef text) {
  if (text.Equals(StringRef("External"))) return 1;
  if (text.Equals(StringRef("Internal"))) return 2;
  return 0;
}

Guid NewGuidFromSeed(UInt32 seed) {
  Common::XorShiftRandom random(seed);
  Guid guid{};
  for (size_t i = 0; i < guid.size(); i += 4) {
    const UInt32 v = random.Next();
    for (size_t k = 0; k < 4; ++k) guid[i + k] = static_cast<UInt8>(v >> (8 * k));
  }
  return guid;
}

std::string GuidToText(const Guid& guid, bool upper_case, bool with_braces) {
  const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  text.reserve(38);
  if (with_braces) text += '{';
  for (size_t i = 0; i < guid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[guid[i] >> 4];
    text += digits[guid[i] & 15];
  }
  if (with_braces) text += '}';
  return text;
}

}  // namespace OPC
}  // namespace kyv
