#include "Qestra/xqd/xqtllist.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Qestra/global/ErrorRecord.h"
#include "SDF/Obj.h"

namespace kyv::Qestra {
namespace {

const ichar kTemplates[4][4] = {u"(i)", u"9.", u"a.", u"i."};
const ichar kBullets[3] = {0x2022, 0x25E6, 0x25A0};

bool IsNumberElement(ichar c) { return c == u'9' || c == u'i' || c == u'I' || c == u'a' || c == u'A'; }
bool IsLetter(ichar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsBlank(ichar c) { return c == u' ' || c == u'\t' || c == 0xA0 || c == 0xE501; }

std::string Roman(int32_t value) {
  // Digit letters for 1, 5, 10, 50 ... 1,000,000: the upper-case ones
  // stand for the thousands.
  static const char kDigits[] = "ivxlcdmVXLCDM";
  if (value <= 0 || value > 3999999) return "";
  std::string out;
  int power = 6;  // 10^6 is kDigits[12]
  for (int32_t scale = 1000000; scale >= 1; scale /= 10, --power) {
    const int d = int(value / scale % 10);
    const char one = kDigits[2 * power];
    const char five = power < 6 ? kDigits[2 * power + 1] : 0;
    const char ten = power < 6 ? kDigits[2 * power + 2] : 0;
    if (d == 9 && ten) {
      out += one;
      out += ten;
    } else if (d >= 5 && five) {
      out += five;
      out.append(size_t(d - 5), one);
    } else if (d == 4 && five) {
      out += one;
      out += five;
    } else {
      out.append(size_t(d), one);
    }
  }
  return out;
}

// The roman numeral from 1 to 50 spelt at the text, its value and length.
bool RomanAt(const ichar* at, int32_t* value, int* length) {
  int best = 0;
  int32_t best_value = 0;
  for (int32_t v = 1; v <= 50; ++v) {
    const std::string r = Roman(v);
    int n = 0;
    while (n < int(r.size()) && at[n] && std::tolower(int(at[n])) == r[size_t(n)]) ++n;
    if (n == int(r.size()) && !IsLetter(at[n]) && n > best) {
      best = n;
      best_value = v;
    }
  }
  if (!best) return false;
  *value = best_value;
  *length = best;
  return true;
}

ichar* Copy(const std::u16string& s) {
  auto* out = static_cast<ichar*>(std::malloc(sizeof(ichar) * (s.size() + 1)));
  if (!out) {
    YZV_REPORT(4, "Out of memory (%s)", "xqTLList");
    return nullptr;
  }
  std::memcpy(out, s.data(), sizeof(ichar) * s.size());
  out[s.size()] = 0;
  return out;
}

int32_t Int(SDF::Obj* dict, const char* key, int32_t fallback) {
  SDF::Obj* v = dict && dict->IsDict() ? dict->FindObj(key) : nullptr;
  return v && v->IsNumber() ? int32_t(v->GetNumber()) : fallback;
}

}  // namespace

const ichar* xqTLListDefaultTemplate(int levelIndex) { return kTemplates[((levelIndex % 4) + 4) % 4]; }

ichar xqTLListDefaultBullet(int levelIndex) { return kBullets[((levelIndex % 3) + 3) % 3]; }

int xqTLListCountLevels(const ichar* t) {
  if (!t || !t[0]) return 0;
  int levels = 1;
  for (const ichar* at = t; *at; ++at) {
    if (*at != u'.') continue;
    while (at[1] == u' ') ++at;
    if (at[1]) ++levels;
  }
  // A trailing part counts: "9." is one level, "9.9" two.
  return levels;
}

ichar* xqTLListFormatNumber(const ichar* t, const int32_t* values, int count) {
  std::u16string out;
  int used = 0;
  for (const ichar* at = t; at && *at && int(out.size()) < kXQMaxTemplate; ++at) {
    const ichar c = *at;
    if (!IsNumberElement(c) || used >= count || !values) {
      out += c;
      continue;
    }
    const int32_t v = values[used++];
    if (c == u'9') {
      const std::string d = std::to_string(v);
      out.append(d.begin(), d.end());
    } else if (c == u'i' || c == u'I') {
      std::string r = Roman(v);
      if (c == u'I') {
        for (char& ch : r) ch = char(std::toupper(ch));
      }
      out.append(r.begin(), r.end());
    } else {
      ichar letter = ichar(v & 0xFF);
      if (c == u'A' && letter >= u'a' && letter <= u'z') letter = ichar(letter - 32);
      out += letter;
    }
  }
  if (int(out.size()) > kXQMaxTemplate) out.resize(kXQMaxTemplate);
  return Copy(out);
}

ichar* xqTLListParseLabelText(const ichar* text, int32_t* values, int* count) {
  const int capacity = count ? *count : 0;
  if (count) *count = 0;
  if (!text) return nullptr;
  const ichar* at = text;
  while (IsBlank(*at)) ++at;
  const ichar* end = at;
  while (*end && !IsBlank(*end)) ++end;
  // A label ends with ")" or "." and holds letters or digits, not both.
  if (end == at || (end[-1] != u')' && end[-1] != u'.')) return nullptr;
  bool digits = false, letters = false;
  for (const ichar* p = at; p < end; ++p) {
    digits = digits || (*p >= u'0' && *p <= u'9');
    letters = letters || IsLetter(*p);
  }
  if (digits == letters) return nullptr;
  std::u16string t;
  int n = 0;
  int32_t running = 0;
  bool in_number = false;
  auto store = [&](int32_t v) {
    if (n < capacity && values) values[n] = v;
    if (n < kXQMaxListValues) ++n;
  };
  auto put = [&](ichar c) {
    if (!t.empty() && t.back() == c && IsNumberElement(c)) return true;
    if (!t.empty() && IsNumberElement(c) && IsNumberElement(t.back())) return false;
    t += c;
    return true;
  };
  for (const ichar* p = at; p < end;) {
    if (*p >= u'0' && *p <= u'9') {
      running = running * 10 + int32_t(*p - u'0');
      in_number = true;
      if (!put(u'9')) return nullptr;
      ++p;
      continue;
    }
    if (in_number) {
      store(running);
      running = 0;
      in_number = false;
    }
    int32_t roman = 0;
    int length = 0;
    if (IsLetter(*p) && RomanAt(p, &roman, &length) && p + length <= end) {
      if (!put(*p >= u'a' ? u'i' : u'I')) return nullptr;
      store(roman);
      p += length;
      continue;
    }
    if (IsLetter(*p)) {
      if (!put(u'a')) return nullptr;
      store(int32_t(*p));
      ++p;
      continue;
    }
    t += *p++;
  }
  if (in_number) store(running);
  if (n == 0) return nullptr;
  if (count) *count = std::min(n, capacity);
  return Copy(t);
}

void xqTLListAssignItemCountsIn(SDF::Obj* const* paras, int n) {
  int32_t item = 0;
  for (int i = 0; i < n; ++i) {
    SDF::Obj* p = paras[i];
    if (!p || !p->IsDict()) continue;
    item = Int(p, "ListCountReset", item);
    p->PutNumber("ItemCount", item);
    ++item;
  }
}

void xqTLListDetectCountResetsIn(SDF::Obj* const* paras, const ichar* const* labels, int n, int32_t offset) {
  bool have = false;
  int32_t previous = 0;
  for (int i = 0; i < n; ++i) {
    int32_t values[kXQMaxListValues] = {};
    int count = kXQMaxListValues;
    ichar* t = xqTLListParseLabelText(labels[i], values, &count);
    std::free(t);
    if (!t || count == 0) continue;
    const int32_t value = values[count - 1];
    if (have && value != previous + 1 && paras[i] && paras[i]->IsDict()) {
      // Stored as the count the item has, which counting reads back.
      paras[i]->PutNumber("ListCountReset", value - offset);
    }
    previous = value;
    have = true;
  }
}

}  // namespace kyv::Qestra
