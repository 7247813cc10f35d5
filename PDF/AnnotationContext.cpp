/*
 * Counts the entries in which an incoming annotation differs from one already in the document;
 * zero means they match. Both contexts fill two tables of rules and pass them to one shared
 * counter: rules of the first table see the two values, rules of the second see both dictionaries
 * because they need neighbouring or inherited entries. Plain keys have to be deeply equal, and
 * keys found nowhere are ignored. Argument order matters throughout: the document's side comes
 * first, and several rules treat the two sides differently. Action chains are compared separately,
 * and widget fonts are matched to the form's resources.
 */
#include "PDF/NumberValues.h"
#include "PDF/AnnotationContext.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Common/Warn.h"
#include "Expat/XMLParser.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "PDF/Action.h"
#include "PDF/ActionCompare.h"
#include "PDF/AnnotNameGenerator.h"
#include "PDF/Destination.h"
#include "PDF/Field.h"
#include "PDF/LiveEntries.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "SDF/FieldTree.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

// Values that differ by less than this are equal. Rounding to two decimals moves a number by at
// most 0.005, so rounded coordinates still match.
constexpr double kTolerance = 0.006;
constexpr double kTiny = 0.000001;

using LiveEntries::DeepEqual;
using LiveEntries::Entry;
using LiveEntries::Live;

// Names and strings with the same text compare equal through this. Other kinds of object give an
// empty string, so test the kind first where that matters.
std::string NameOrText(SDF::Obj* o) {
  if (!o) return std::string();
  if (o->IsName()) return o->GetName();
  if (o->IsString()) return GetTextAsUTF8(o);
  return std::string();
}

// An annotation without a subtype yields an empty string, which selects none of the rules tied to
// a subtype.
std::string SubtypeOf(SDF::Obj* annot) {
  SDF::Obj* s = Entry(annot, "Subtype");
  return s && s->IsName() ? s->GetName() : std::string();
}

// A flag word; a value that is no number or out of the 32-bit range counts
// as missing.
bool ReadFlags(SDF::Obj* o, long long& out) {
  if (!o || !o->IsNumber()) return false;
  const double v = std::round(o->GetNumber());
  // The range covers a 32-bit word written either signed or unsigned. Rejecting the rest also
  // keeps the cast below defined.
  if (!std::isfinite(v) || v < -2147483648.0 || v > 4294967295.0) return false;
  out = static_cast<long long>(v);
  return true;
}

bool NumberNear(SDF::Obj* o, double value, double tolerance) {
  return o && o->IsNumber() && std::fabs(o->GetNumber() - value) < tolerance;
}

bool IsEmptyArray(SDF::Obj* o) { return o && o->IsArray() && o->Size() == 0; }

// A missing object is not empty text; callers handle absence themselves and ask this about the
// side that is present.
bool IsEmptyText(SDF::Obj* o) {
  if (!o) return false;
  if (o->IsString() || o->IsName()) return NameOrText(o).empty();
  return IsEmptyArray(o);
}

bool ReadRect(SDF::Obj* o, double r[4]) {
  if (!o || !o->IsArray() || o->Size() < 4) return false;
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* v = o->GetAt(i);
    if (!v || !v->IsNumber()) return false;
    r[i] = v->GetNumber();
  }
  // Corners may be stored in either order, so they are sorted before widths and shifts are taken
  // from them. The array is meaningful just when the function returns true.
  if (r[0] > r[2]) std::swap(r[0], r[2]);
  if (r[1] > r[3]) std::swap(r[1], r[3]);
  return true;
}

// How far the incoming annotation has moved, taken from the lower left corners. If either
// rectangle cannot be read the shift is zero and points are compared where they stand.
void RectShift(SDF::Obj* existing, SDF::Obj* incoming, double& dx, double& dy) {
  double a[4], b[4];
  dx = dy = 0;
  if (ReadRect(Entry(existing, "Rect"), a) && ReadRect(Entry(incoming, "Rect"), b)) {
    dx = b[0] - a[0];
    dy = b[1] - a[1];
  }
}

// Compares two point lists after moving the first by the shift between the annotations, so a moved
// shape still matches: with dx 10, an x of 5 matches 15.
bool CompareShiftedPoints(SDF::Obj* a, SDF::Obj* b, double dx, double dy) {
  if (!a && !b) return true;
  if (!a || !b || !a->IsArray() || !b->IsArray()) return false;
  // Equal numbers settle the matter just when nothing moved. If the rectangle moved and the points
  // did not, the shape sits differently inside it.
  if (DeepEqual(a, b) && std::fabs(dx) < kTolerance && std::fabs(dy) < kTolerance) return true;
  if (a->Size() != b->Size()) return false;
  for (int i = 0; i + 1 < a->Size(); i += 2) {
    SDF::Obj *x = a->GetAt(i), *y = a->GetAt(i + 1), *u = b->GetAt(i), *v = b->GetAt(i + 1);
    if (!x->IsNumber() || !y->IsNumber() || !u->IsNumber() || !v->IsNumber()) return false;
    if (std::fabs(x->GetNumber() + dx - u->GetNumber()) >= kTolerance) return false;
    if (std::fabs(y->GetNumber() + dy - v->GetNumber()) >= kTolerance) return false;
  }
  return true;
}

// A missing entry means no line endings, so it equals a None name or a pair of None names.
bool IsDefaultLineEndings(SDF::Obj* o) {
  if (!o) return true;
  if (o->IsName()) return std::strcmp(o->GetName(), "None") == 0;
  if (o->IsArray() && o->Size() >= 2) {
    SDF::Obj *a = o->GetAt(0), *b = o->GetAt(1);
    return a->IsName() && b->IsName() && std::strcmp(a->GetName(), "None") == 0 &&
           std::strcmp(b->GetName(), "None") == 0;
  }
  return false;
}

// The first letter decides, and a missing or unknown style reads as S, the PDF default. The width
// below defaults to 1 in the same way.
char BorderStyleLetter(SDF::Obj* bs) {
  SDF::Obj* s = Entry(bs, "S");
  if (s && s->IsName()) {
    const char c = s->GetName()[0];
    if (c == 'B' || c == 'I' || c == 'U' || c == 'D') return c;
  }
  return 'S';
}

double BorderWidth(SDF::Obj* bs) {
  SDF::Obj* w = Entry(bs, "W");
  return w && w->IsNumber() ? w->GetNumber() : 1;
}

// One colour as RGB: gray and CMYK turned into RGB, three or more taken as is.
std::vector<double> AsRGB(SDF::Obj* c) {
  std::vector<double> v;
  for (int i = 0; i < c->Size(); ++i) v.push_back(c->GetAt(i)->IsNumber() ? c->GetAt(i)->GetNumber() : 0);
  if (v.size() == 1) return {v[0], v[0], v[0]};
  // Black is added to each ink and the sum capped at 1: CMYK 0, 0.5, 0, 0.5 gives RGB 0.5, 0, 0.5.
  if (v.size() == 4)
    return {1 - std::min(1.0, v[0] + v[3]), 1 - std::min(1.0, v[1] + v[3]), 1 - std::min(1.0, v[2] + v[3])};
  // Two components are padded with a zero, and more than four are cut to the first three.
  v.resize(3, 0);
  return v;
}

bool ColorRule(SDF::Obj* a, SDF::Obj* b) {
  if (!a || !b) return IsEmptyArray(a ? a : b);
  if (DeepEqual(a, b)) return true;
  // Conversion goes one way: the incoming colour must already have three components, and the
  // document's is turned into RGB to meet it. A document gray of 0.5 matches an incoming 0.5 0.5
  // 0.5, but not the other way round.
  if (!a->IsArray() || !b->IsArray() || b->Size() != 3 || a->Size() == 0) return false;
  const std::vector<double> rgb = AsRGB(a);
  for (int i = 0; i < 3; ++i)
    if (!b->GetAt(i)->IsNumber() || std::fabs(rgb[size_t(i)] - b->GetAt(i)->GetNumber()) >= kTolerance)
      return false;
  return true;
}

// Rich text without the XML declaration and the root's namespace attributes.
// Rich text read as XML and written back in one spelling: character
// references decoded, attribute quoting and blanks inside tags gone, the
// root's namespace declarations and prefixed attributes left out. Empty when
// the text is not well-formed.
class RichTextCanon : public XML::XMLParser {
public:
  explicit RichTextCanon(Filters::FilterReader* reader) : XMLParser(reader, false) {}
  void HandleStartElement(const char* name, const char** attributes) override {
    // The depth is zero just for the root, since the increment follows the test and the end
    // handler undoes it.
    const bool root = m_open++ == 0;
    m_out += '<';
    m_out += name;
    for (int i = 0; attributes && attributes[i]; i += 2) {
      // The root's prefixed attributes (xfa:APIVersion, xfa:spec) name the
      // writer, not the text.
      if (root && std::strchr(attributes[i], '@')) continue;
      // Attributes are written in the order the parser reports them, so the same attributes in
      // another order still give a different text.
      m_out += ' ';
      m_out += attributes[i];
      m_out += "=\"";
      m_out += attributes[i + 1];
      m_out += '"';
    }
    m_out += '>';
  }
  void HandleEndElement(const char* name) override {
    --m_open;
    m_out += "</";
    m_out += name;
    m_out += '>';
  }
  void HandleCharacterData(const char* text, Int32 length) override {
    // Decoded text goes out without being escaped again. The result serves for comparison and is
    // not fit to be stored as rich text.
    if (length > 0) m_out.append(text, size_t(length));
  }
  std::string m_out;

private:
  int m_open = 0;
};

std::string CanonicalRichText(const std::string& text) {
  // The filter takes a 32-bit length, so longer text is refused instead of being cut. An empty
  // result stands for no canonical form, and callers must not compare two of them as equal.
  if (text.empty() || text.size() > 0xFFFFFFFFu) return std::string();
  try {
    Filters::ExtBufInputFilter input(text.data(), UInt32(text.size()));
    Filters::FilterReader reader(&input);
    RichTextCanon canon(&reader);
    canon.ParseToEnd();
    return canon.m_out;
  } catch (const Common::Exception&) {
    return std::string();
  }
}

// A cheaper cleanup that works on the text alone and so also serves rich text that does not parse.
// It drops the XML declaration, whatever precedes the first tag, and the namespace attributes of
// that tag; the remainder stays byte for byte.
std::string NormaliseRichText(std::string text) {
  if (text.compare(0, 5, "<?xml") == 0) {
    const size_t end = text.find("?>");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  const size_t open = text.find('<');
  const size_t close = text.find('>', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return text;
  std::string tag = text.substr(open, close - open);
  for (const char* prefix : {" xmlns", " xfa:"}) {
    for (size_t p = tag.find(prefix); p != std::string::npos; p = tag.find(prefix)) {
      // Removes from the prefix through the closing double quote. Without a pair of quotes the
      // rest of the tag goes, which also guarantees that the search loop ends.
      size_t q = tag.find('"', p);
      q = q == std::string::npos ? std::string::npos : tag.find('"', q + 1);
      tag.erase(p, q == std::string::npos ? std::string::npos : q + 1 - p);
    }
  }
  return tag + text.substr(close);
}

bool CompareReplyTargets(SDF::Obj* existing, SDF::Obj* incoming) {
  existing = Live(existing);
  incoming = Live(incoming);
  if (!existing || !incoming) return false;
  if (incoming->IsDict()) {
    // A target given as a dictionary is compared like any other annotation, including its own
    // reply target, so this recurses up the reply chain.
    AnnotationContext context(1);
    return context.GetNumAnnotationDifferences(existing, incoming) == 0;
  }
  if (incoming->IsString()) {
    if (existing->IsDict()) {
      SDF::Obj* nm = Entry(existing, "NM");
      // An incoming string names its target. It is held against the target's NM, or, for a target
      // without one, against the name that would be generated for it, which needs an object
      // number.
      if (nm && nm->IsString()) return DeepEqual(nm, incoming);
      if (existing->IsIndirect() || existing->GetIndirect())
        return GetTextAsUTF8(incoming) == AnnotNameGenerator::GenerateName(existing, false, false);
      return false;
    }
    if (existing->IsString()) return DeepEqual(existing, incoming);
  }
  return false;
}

bool NameRule(SDF::Obj* existing, SDF::Obj* incoming, SDF::Obj* existing_annot) {
  if (!incoming) return false;
  if (existing) return DeepEqual(existing, incoming);
  if (!incoming->IsString()) return false;
  const std::string text = GetTextAsUTF8(incoming);
  // The document's annotation has no name, but the incoming one may have been given a generated
  // one. Both seeds are tried, with and without the file identifier. If no name can be generated,
  // the entry counts as different.
  try {
    return text == AnnotNameGenerator::GenerateName(existing_annot, false, false) ||
           text == AnnotNameGenerator::GenerateName(existing_annot, false, true);
  } catch (const Common::Exception&) {
    return false;
  }
}

// Just the size has to agree: 10 10 30 20 matches 50 50 70 60. Moving an annotation is therefore
// no difference under this rule, and the point rules allow for the same shift.
bool RectRule(SDF::Obj* a, SDF::Obj* b) {
  if (!a || !b) return false;
  if (DeepEqual(a, b)) return true;
  double r[4], s[4];
  if (!ReadRect(a, r) || !ReadRect(b, s)) return false;
  return std::fabs((r[2] - r[0]) - (s[2] - s[0])) < kTolerance &&
         std::fabs((r[3] - r[1]) - (s[3] - s[1])) < kTolerance;
}

bool BorderStyleRule(SDF::Obj* e, SDF::Obj* i) {
  SDF::Obj *ebs = Entry(e, "BS"), *ibs = Entry(i, "BS");
  // If one side describes its border in the older Border entry alone, the comparison is left to
  // BorderRule.
  if ((!ebs && Entry(e, "Border")) || (!ibs && Entry(i, "Border"))) return true;
  if (std::fabs(BorderWidth(ebs) - BorderWidth(ibs)) >= kTolerance) return false;
  if (BorderStyleLetter(ebs) != BorderStyleLetter(ibs)) return false;
  SDF::Obj *ed = Entry(ebs, "D"), *id = Entry(ibs, "D");
  if (ed && id) return DeepEqual(ed, id);
  SDF::Obj* one = ed ? ed : id;
  if (!one) return true;
  if (IsEmptyArray(one)) return true;
  // A dash array on one side alone matches if it is empty or is the single number 3, the PDF
  // default.
  return one->IsArray() && one->Size() == 1 && NumberNear(one->GetAt(0), 3, kTolerance);
}

bool IsDefaultBorderArray(SDF::Obj* b) {
  return b && b->IsArray() && b->Size() == 3 && NumberNear(b->GetAt(2), 1, kTiny);
}

bool BorderArrayMatchesBorderStyle(SDF::Obj* border, SDF::Obj* bs) {
  const double w = BorderWidth(bs);
  SDF::Obj* s = Entry(bs, "S");
  // A Border array is matched against a solid style alone, so any other style letter is a
  // difference whatever the widths are.
  if (s && s->IsName() && s->GetName()[0] != 'S') return false;
  if (border && border->IsArray() && border->Size() >= 3 && border->GetAt(2)->IsNumber())
    return std::fabs(w - border->GetAt(2)->GetNumber()) < kTiny;
  return std::fabs(w - 1) < kTiny;
}

bool BorderRule(SDF::Obj* e, SDF::Obj* i) {
  SDF::Obj *ebs = Entry(e, "BS"), *ibs = Entry(i, "BS");
  SDF::Obj *eb = Entry(e, "Border"), *ib = Entry(i, "Border");
  if (!ebs && !ibs) {
    if (!eb && !ib) return true;
    if (!eb || !ib) return IsDefaultBorderArray(eb ? eb : ib);
    if (!eb->IsArray() || !ib->IsArray() || eb->Size() < 3 || ib->Size() < 3) return false;
    // Element 2 is the width; the corner radii before it and a dash array after it are not
    // compared.
    return DeepEqual(eb->GetAt(2), ib->GetAt(2));
  }
  // With BS on both sides BorderStyleRule compares them, and reporting here as well would count
  // one change twice.
  if (ebs && ibs) return true;
  return ebs ? BorderArrayMatchesBorderStyle(ib, ebs) : BorderArrayMatchesBorderStyle(eb, ibs);
}

bool BorderEffectRule(SDF::Obj* e, SDF::Obj* i) {
  SDF::Obj *ebe = Entry(e, "BE"), *ibe = Entry(i, "BE");
  // A missing style and the style S both mean no effect, so an effect entry on one side alone can
  // still match.
  auto is_default = [](SDF::Obj* be) {
    SDF::Obj* s = Entry(be, "S");
    return !s || (s->IsName() && std::strcmp(s->GetName(), "S") == 0);
  };
  if (!ebe && !ibe) return true;
  if (!ebe || !ibe) return is_default(ebe ? ebe : ibe);
  if (!DeepEqual(Entry(ebe, "I"), Entry(ibe, "I"))) return false;
  SDF::Obj *es = Entry(ebe, "S"), *is = Entry(ibe, "S");
  if (!es) return !is;
  return is ? DeepEqual(es, is) : true;
}

bool AppearanceRule(SDF::Obj* e, SDF::Obj* i) {
  SDF::Obj *eap = Entry(e, "AP"), *iap = Entry(i, "AP");
  if (eap) {
    if (Entry(i, "Aprefs")) return true;
    // An incoming annotation without appearance gets one generated from its
    // entries, which the other rules compare; one with an appearance must
    // carry the same.
    return !iap || DeepEqual(eap, iap);
  }
  // When the document's annotation has no appearance, an incoming AP is not a difference, while an
  // Aprefs entry is.
  return !Entry(i, "Aprefs");
}

bool InkListRule(SDF::Obj* e, SDF::Obj* i) {
  SDF::Obj *a = Entry(e, "InkList"), *b = Entry(i, "InkList");
  if (!a && !b) return true;
  if (!a || !b || !a->IsArray() || !b->IsArray() || a->Size() != b->Size()) return false;
  double dx, dy;
  // The shift comes from the annotations' rectangles once and applies to each path; paths are
  // paired by index, so their order counts.
  RectShift(e, i, dx, dy);
  for (int k = 0; k < a->Size(); ++k)
    if (!CompareShiftedPoints(Live(a->GetAt(k)), Live(b->GetAt(k)), dx, dy)) return false;
  return true;
}

AnnotCompareFn Shifted(const char* key) {
  // The lambda keeps the pointer and not a copy of the text, so the key has to outlive the table,
  // as a string literal does.
  return [key](SDF::Obj* e, SDF::Obj* i) {
    double dx, dy;
    RectShift(e, i, dx, dy);
    return CompareShiftedPoints(Entry(e, key), Entry(i, key), dx, dy);
  };
}

// Splits a rule in two: `both` gets two present values and may use them without null checks, `one`
// gets the single present value and says whether it equals the default that absence stands for.
AnnotCompareFn OneSided(std::function<bool(SDF::Obj*, SDF::Obj*)> both,
                        std::function<bool(SDF::Obj*)> one) {
  return [both, one](SDF::Obj* a, SDF::Obj* b) {
    if (a && b) return both(a, b);
    if (!a && !b) return true;
    return one(a ? a : b);
  };
}

// Compares the bits in `keep_mask` that are not in `ignore_mask`, with a missing word read as 0.
// When 7 is ignored, 4 matches a missing entry and 8 does not.
bool FlagRule(SDF::Obj* a, SDF::Obj* b, long long ignore_mask, long long keep_mask) {
  long long x = 0, y = 0;
  const bool ha = ReadFlags(a, x), hb = ReadFlags(b, y);
  if (ha && hb) return ((x ^ y) & keep_mask & ~ignore_mask) == 0;
  if (!ha && !hb) return true;
  const long long v = ha ? x : y;
  return (v & keep_mask & ~ignore_mask) == 0;
}

bool LineEndingRule(SDF::Obj* a, SDF::Obj* b) {
  if (!a || !b) return IsDefaultLineEndings(a ? a : b);
  if (a->IsArray() && b->IsArray() && a->Size() >= 2 && b->Size() >= 2)
    return DeepEqual(a->GetAt(0), b->GetAt(0));
  if (a->IsArray() && a->Size() >= 1 && b->IsName()) return DeepEqual(a->GetAt(0), b);
  return DeepEqual(a, b);
}

// The list is tried last, so a key that also has a rule, such as NM, follows its rule. It is
// loaded into a set, which makes repeated keys harmless, and the loop reading it needs the closing
// nullptr.
const char* const kAnnotPlainKeys[] = {
    "CreationDate", "Subj", "State", "StateModel", "BS3", "I",   "AA",  "NM",        "M",
    "DA",           "UF",   "Size",  "Filter",     "Subtype", "CreationDate", "ModDate", "CL",
    "L1",           "L2",   "LE1",   "LE2",        "BS1", "BS2", "QuadPoints", "RT", "D",
    "DL",           "S",    "W",     "Cap",        "LL",  "LLE", "OverlayText", "Repeat", "3DB",
    "3DD",          "3DV",  "3DA",   "3DI",        "CO",  "CP",  "LLO", "Sy", nullptr};
const char* const kWidgetPlainKeys[] = {"Subtype", "M", "Lock", nullptr};

}  // namespace

// A missing object and an empty string both give an empty result here; test the object itself
// where the difference matters.
std::string GetTextAsUTF8(SDF::Obj* obj) {
  obj = Live(obj);
  if (obj && obj->IsIndirect()) obj = obj->GetDirect(true);
  if (!obj || !obj->IsString()) return std::string();
  return obj->GetAsPDFText();
}

// Strings also match when they differ just in line endings: CR and CR LF are both turned into LF
// first. Values that are not both strings have to be deeply equal.
bool TextEntriesMatch(SDF::Obj* a, SDF::Obj* b) {
  if (!a || !b || !a->IsString() || !b->IsString()) return DeepEqual(a, b);
  auto norm = [](std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\r') {
        out.push_back('\n');
        if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      } else {
        out.push_back(s[i]);
      }
    }
    return out;
  };
  const std::string x = GetTextAsUTF8(a), y = GetTextAsUTF8(b);
  return x == y || norm(x) == norm(y);
}

// Splits at single blanks and looks for the Tf operator. In "/Helv 12 Tf 0 g" the tokens start at
// 0, 6 and 9; the one before Tf gives size 12, and the name runs from after the slash to before
// the blank at 5, giving Helv. Without Tf `size` is left as it was, so callers set it beforehand.
std::string ParseDAFontNameAndSize(SDF::Obj* da, double& size) {
  const std::string text = GetTextAsUTF8(da);
  std::vector<std::pair<size_t, std::string>> tokens;  // start offset, token
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t sp = text.find(' ', pos);
    const size_t end = sp == std::string::npos ? text.size() : sp;
    tokens.emplace_back(pos, text.substr(pos, end - pos));
    if (sp == std::string::npos) break;
    pos = sp + 1;
  }
  for (size_t i = 1; i < tokens.size(); ++i) {
    if (tokens[i].second != "Tf") continue;
    size = std::atof(tokens[i - 1].second.c_str());
    const size_t slash = text.find('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t stop = tokens[i - 1].first > 0 ? tokens[i - 1].first - 1 : 0;
    return stop > start ? text.substr(start, stop - start) : std::string();
  }
  return std::string();
}

Int32 CountAnnotationDifferences(SDF::Obj* existing, SDF::Obj* incoming,
                                 const char* const* plain_keys, const AnnotCompareTable& values,
                                 const AnnotCompareTable& dicts) {
  std::set<std::string> plain;
  for (const char* const* k = plain_keys; k && *k; ++k) plain.insert(*k);
  auto known = [&](const std::string& k) {
    return plain.count(k) || values.count(k) || dicts.count(k);
  };
  Int32 count = 0;
  for (auto it = existing->DictBegin(); it != existing->DictEnd(); ++it) {
    const std::string key = it->first->GetName();
    // Unknown keys are skipped on both sides, so private or unsupported entries do not make
    // annotations differ.
    if (!known(key)) continue;
    SDF::Obj* mine = Live(it->second);
    SDF::Obj* theirs = Entry(incoming, key.c_str());
    if (auto v = values.find(key); v != values.end()) {
      if (!v->second(mine, theirs)) ++count;
    } else if (auto d = dicts.find(key); d != dicts.end()) {
      if (!d->second(existing, incoming)) ++count;
    } else if (!theirs || !DeepEqual(mine, theirs)) {
      ++count;
    }
  }
  for (auto it = incoming->DictBegin(); it != incoming->DictEnd(); ++it) {
    const std::string key = it->first->GetName();
    // The first pass walked the document's keys; this one takes just the keys its annotation
    // lacks. Rules on values then get null as their first argument and must accept it.
    if (!known(key) || Entry(existing, key.c_str())) continue;
    if (auto v = values.find(key); v != values.end()) {
      if (!v->second(nullptr, Live(it->second))) ++count;
    } else if (auto d = dicts.find(key); d != dicts.end()) {
      if (!d->second(existing, incoming)) ++count;
    } else {
      ++count;
    }
  }
  return count;
}

// Zero is also the answer when a side is missing or is no dictionary, so a caller that needs to
// tell that from a match has to check beforehand.
Int32 AnnotationContext::GetNumAnnotationDifferences(SDF::Obj* existing, SDF::Obj* incoming) {
  existing = Live(existing);
  incoming = Live(incoming);
  if (!existing || !incoming || !existing->IsDict() || !incoming->IsDict()) return 0;
  const std::string type = SubtypeOf(existing);
  AnnotCompareTable values, dicts;
  values["RC"] = OneSided(
      [](SDF::Obj* a, SDF::Obj* b) {
        // The tests run from cheap to costly: text with equal line endings, then text without
        // declaration and namespaces, then parsed XML. The check for an empty result matters, as
        // two texts that fail to parse would otherwise look alike.
        if (TextEntriesMatch(a, b)) return true;
        const std::string ta = GetTextAsUTF8(a), tb = GetTextAsUTF8(b);
        if (NormaliseRichText(ta) == NormaliseRichText(tb)) return true;
        const std::string ca = CanonicalRichText(ta);
        return !ca.empty() && ca == CanonicalRichText(tb);
      },
      [](SDF::Obj*) { return false; });
  // For Text annotations the three lowest flag bits are left out of the comparison; the others
  // compare the whole word.
  if (type == "Text") values["F"] = [](SDF::Obj* a, SDF::Obj* b) { return FlagRule(a, b, 7, ~0ll); };
  else values["F"] = [](SDF::Obj* a, SDF::Obj* b) { return FlagRule(a, b, 0, ~0ll); };
  values["Contents"] = OneSided(TextEntriesMatch, [](SDF::Obj* o) { return o->IsString() && IsEmptyText(o); });
  for (const char* k : {"IT", "Name"})
    values[k] = OneSided([](SDF::Obj* a, SDF::Obj* b) {
      return (a->IsName() || a->IsString()) && (b->IsName() || b->IsString()) && NameOrText(a) == NameOrText(b);
    }, [](SDF::Obj*) { return false; });
  // As in the rules around it, the second function names the default: a missing opacity equals 1,
  // missing RD equals four zeros, missing Rotate equals 0.
  values["CA"] = OneSided(DeepEqual, [](SDF::Obj* o) { return IsNumberOne(o); });
  values["T"] = OneSided(TextEntriesMatch, [](SDF::Obj*) { return false; });
  values["IRT"] = OneSided(CompareReplyTargets, [](SDF::Obj*) { return false; });
  values["RD"] = OneSided(DeepEqual, [](SDF::Obj* o) {
    if (!o->IsArray() || o->Size() != 4) return false;
    for (int i = 0; i < 4; ++i)
      if (!NumberNear(o->GetAt(i), 0, kTiny)) return false;
    return true;
  });
  values["Rotate"] = OneSided(DeepEqual, [](SDF::Obj* o) { return IsNumberZero(o); });
  // A redaction gets no rule for C, and C is not a plain key either, so it goes uncompared there.
  // LE, IC, Q and Border are limited to their subtypes in the same way.
  if (type != "Redact") values["C"] = ColorRule;
  SDF::Obj* it_entry = Entry(existing, "IT");
  if (type == "Line" || type == "PolyLine" ||
      (type == "FreeText" && it_entry && it_entry->IsName() &&
       std::strcmp(it_entry->GetName(), "FreeTextCallout") == 0))
    values["LE"] = LineEndingRule;
  const auto plain_color = OneSided(DeepEqual, [](SDF::Obj* o) { return IsEmptyArray(o); });
  if (type == "Line" || type == "Square" || type == "Circle" || type == "Polygon" ||
      type == "PolyLine" || type == "Redact")
    values["IC"] = plain_color;
  if (type == "Popup") values["Open"] = OneSided(DeepEqual, [](SDF::Obj* o) { return o->IsBool() && !o->GetBool(); });
  const auto q_rule = OneSided(DeepEqual, [](SDF::Obj* o) {
    return o->IsNumber() && std::fabs(o->GetNumber()) < 1;
  });
  if (type == "Redact") {
    values["AFC"] = plain_color;
    values["Q"] = q_rule;
  }
  if (type == "FreeText") values["Q"] = q_rule;

  dicts["BE"] = BorderEffectRule;
  dicts["DS"] = [](SDF::Obj* e, SDF::Obj* i) {
    SDF::Obj *a = Entry(e, "DS"), *b = Entry(i, "DS");
    return DeepEqual(a, b) || GetTextAsUTF8(a) == GetTextAsUTF8(b);
  };
  dicts["Rect"] = [](SDF::Obj* e, SDF::Obj* i) { return RectRule(Entry(e, "Rect"), Entry(i, "Rect")); };
  dicts["AP"] = AppearanceRule;
  // This needs the whole annotation and not just its NM, because the generated name is derived
  // from the object number.
  dicts["NM"] = [](SDF::Obj* e, SDF::Obj* i) { return NameRule(Entry(e, "NM"), Entry(i, "NM"), e); };
  if (type == "Text" || type == "Link" || type == "FreeText" || type == "Line" || type == "Square" ||
      type == "Circle" || type == "Polygon" || type == "PolyLine" || type == "Widget") {
    dicts["Border"] = BorderRule;
    dicts["BS"] = BorderStyleRule;
  }
  if (type == "Link") {
    // A link's target may be stored in Dest on one side and in A on the other, so the two rules
    // look at both entries and share the work.
    dicts["Dest"] = DestEntriesMatch;
    dicts["A"] = ActionEntriesMatch;
  }
  if (type == "Line") dicts["L"] = Shifted("L");
  if (type == "Polygon" || type == "PolyLine") dicts["Vertices"] = Shifted("Vertices");
  if (type == "Ink") dicts["InkList"] = InkListRule;
  (void)m_level;
  return CountAnnotationDifferences(existing, incoming, kAnnotPlainKeys, values, dicts);
}

Int32 WidgetContext::GetNumAnnotationDifferences(SDF::Obj* existing, SDF::Obj* incoming) {
  existing = Live(existing);
  incoming = Live(incoming);
  if (!existing || !incoming || !existing->IsDict() || !incoming->IsDict()) return 0;
  try {
    // A field without a type cannot be compared.
    const int field_type = GetWidgetField(existing).GetType();
    AnnotCompareTable values, dicts;
    // The mask leaves out the bit of value 64 and those above 512, so changes in them are no
    // difference for a widget.
    values["F"] = [](SDF::Obj* a, SDF::Obj* b) { return FlagRule(a, b, 0, 0x3BF); };
    values["MK"] = [](SDF::Obj* a, SDF::Obj* b) {
      if (!a || !b || !a->IsDict() || !b->IsDict()) return true;
      for (const char* k : {"BC", "BG"})
        if (!ColorRule(Entry(a, k), Entry(b, k))) return false;
      for (const char* k : {"CA", "RC", "AC"}) {
        SDF::Obj *x = Entry(a, k), *y = Entry(b, k);
        if (x && y ? !DeepEqual(x, y) : ((x || y) && !IsEmptyText(x ? x : y))) return false;
      }
      return true;
    };
    // The document may keep a value on a field above the widget, while the incoming dictionary
    // carries its entries directly. Rules therefore use this for the first side and a plain lookup
    // for the second.
    auto inherited = [](SDF::Obj* node, const char* key) -> SDF::Obj* {
      SDF::Obj* holder = node;
      return Live(acroforms::FindInheritableAttribute(holder, key));
    };
    dicts["BS"] = BorderStyleRule;
    dicts["Rect"] = [](SDF::Obj* e, SDF::Obj* i) { return RectRule(Entry(e, "Rect"), Entry(i, "Rect")); };
    dicts["AP"] = [](SDF::Obj* e, SDF::Obj* i) {
      if (!Entry(e, "AP")) return true;
      SDF::Obj* hint = Entry(i, "OnState");
      // The appearance itself is not compared. What counts is the on-state name, and just when the
      // incoming widget states one.
      if (!hint) return true;
      return acroforms::GetOnState(e) == NameOrText(hint);
    };
    dicts["Q"] = [inherited](SDF::Obj* e, SDF::Obj* i) {
      SDF::Obj *a = inherited(e, "Q"), *b = Entry(i, "Q");
      if (a && b) return DeepEqual(a, b);
      SDF::Obj* one = a ? a : b;
      return !one || (one->IsNumber() && std::fabs(one->GetNumber()) < 1);
    };
    dicts["FT"] = [inherited](SDF::Obj* e, SDF::Obj* i) {
      SDF::Obj *a = inherited(e, "FT"), *b = Entry(i, "FT");
      if (!a) return !b;
      return b && DeepEqual(a, b);
    };
    dicts["T"] = [](SDF::Obj* e, SDF::Obj* i) {
      SDF::Obj* b = Entry(i, "T");
      // The incoming T is held against the name the field reports, not against the widget's own T.
      // An unnamed field matches a missing or empty T.
      const UString name = GetWidgetField(e).IsValid() ? GetWidgetField(e).GetName() : UString();
      if (!name.Empty()) return b && b->IsString() && GetTextAsUTF8(b) == name.ConvertToUtf8();
      return !b || (b->IsString() && IsEmptyText(b));
    };
    for (const char* key : {"TU", "DV"}) {
      dicts[key] = [key](SDF::Obj* e, SDF::Obj* i) {
        SDF::Obj *a = Live(FindFieldAttribute(e, key)), *b = Entry(i, key);
        if (a && b) return TextEntriesMatch(a, b) || NameOrText(a) == NameOrText(b);
        if (!a && !b) return true;
        return IsEmptyText(a ? a : b);
      };
    }
    dicts["Ff"] = [inherited](SDF::Obj* e, SDF::Obj* i) {
      SDF::Obj *a = Live(FindFieldAttribute(e, "Ff")), *b = Entry(i, "Ff");
      SDF::Obj* ft = inherited(e, "FT");
      const std::string type = ft && ft->IsName() ? ft->GetName() : "";
      // Each field type compares its own set of flag bits. For Sig the mask is 7, so a value of 8
      // matches a missing entry, which reads as 0. For any other type the rule holds if neither
      // side has flags.
      long long mask = 0;
      if (type == "Btn") mask = 0x201C007;
      else if (type == "Tx") mask = 0x3D03007;
      else if (type == "Ch") mask = 0x46E007;
      else if (type == "Sig") mask = 7;
      else return !a && !b;
      long long x = 0, y = 0;
      ReadFlags(a, x);
      ReadFlags(b, y);
      return ((x ^ y) & mask) == 0;
    };
    for (const char* key : {"AA", "A"}) {
      dicts[key] = [inherited, key](SDF::Obj* e, SDF::Obj* i) {
        SDF::Obj *a = inherited(e, key), *b = Entry(i, key);
        if (!a && !b) return true;
        return a && b && DeepEqual(a, b);
      };
    }
    dicts["DA"] = [inherited](SDF::Obj* e, SDF::Obj* i) {
      SDF::Obj *a = inherited(e, "DA"), *b = Entry(i, "DA");
      if (!a || !b) return !a && !b;
      double sa = 0, sb = 0;
      const std::string fa = ParseDAFontNameAndSize(a, sa), fb = ParseDAFontNameAndSize(b, sb);
      // Font and size decide; other operators in the string, such as the colour, do not.
      return fa == fb && std::fabs(sa - sb) < kTolerance;
    };
    dicts["MaxLen"] = [field_type](SDF::Obj* e, SDF::Obj* i) {
      if (field_type != Field::e_text) return true;
      return DeepEqual(Live(FindFieldAttribute(e, "MaxLen")), Entry(i, "MaxLen"));
    };
    dicts["Opt"] = [field_type](SDF::Obj* e, SDF::Obj* i) {
      if (field_type != Field::e_check && field_type != Field::e_radio && field_type != Field::e_choice)
        return true;
      SDF::Obj *a = Live(FindFieldAttribute(e, "Opt")), *b = Entry(i, "Opt");
      if (!a) return !b || IsEmptyArray(b);
      if (!b) return IsEmptyArray(a);
      return DeepEqual(a, b);
    };
    Int32 count = CountAnnotationDifferences(existing, incoming, kWidgetPlainKeys, values, dicts);
    if (count == 0) {
      // Inherited values are no keys of the widget, so the counter misses them when the incoming
      // side lacks them too. With Q 2 on the parent and no Q in either dictionary, neither pass
      // runs the rule; here it compares 2 with the default 0 and counts one. This runs just for a
      // count of zero, so a result above zero is not a full tally.
      for (const char* key : {"Ff", "AA", "DA", "Q", "Opt", "MaxLen"}) {
        if (Entry(incoming, key) || !inherited(existing, key)) continue;
        auto rule = dicts.find(key);
        if (rule == dicts.end() || !rule->second(existing, incoming)) ++count;
      }
    }
    return count;
  } catch (const Common::Exception& e) {
    Common::Warn("false", __LINE__, "PDF/AnnotationContext",
                 "kyv::PDF::WidgetContext::GetNumAnnotationDifferences", e.GetMessage());
    // A comparison that failed must not pass for a match, so the result is a fixed count above
    // zero.
    return 6;
  }
}

// Makes the font named in the widget's DA resolve in the form's default resources. A resource of
// that name is kept as it is; failing that, DA is rewritten to a resource whose BaseFont has the
// name; failing that, a new font is added. Without a font dictionary in the form's resources
// nothing changes.
void WidgetContext::FindOrAddFontInDR(SDF::Obj* widget, SDF::SDFDoc* doc) {
  SDF::Obj* da = Entry(widget, "DA");
  if (!da) return;
  double size = 0;
  const std::string font = ParseDAFontNameAndSize(da, size);
  if (font.empty()) return;
  SDF::Obj* fonts = Entry(Entry(GetAcroForm(doc), "DR"), "Font");
  if (!fonts || !fonts->IsDict()) return;
  if (Entry(fonts, font.c_str())) return;
  for (auto it = fonts->DictBegin(); it != fonts->DictEnd(); ++it) {
    SDF::Obj* base = Entry(Live(it->second), "BaseFont");
    if (base && base->IsName() && font == base->GetName()) {
      std::string text = GetTextAsUTF8(da);
      const size_t at = text.find(font);
      if (at != std::string::npos) text.replace(at, font.size(), it->first->GetName());
      widget->PutText("DA", UString(StringRef(text)));
      return;
    }
  }
  static const std::set<std::string> kStandard = {
      "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Helvetica",
      "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman", "Times-Bold",
      "Times-Italic", "Times-BoldItalic", "Symbol", "ZapfDingbats"};
  SDF::Obj* dict = doc->CreateIndirectDict();
  if (kStandard.count(font)) {
    dict->PutName("BaseFont", font.c_str());
    dict->PutName("Name", font.c_str());
    dict->PutName("Subtype", "TrueType");
  } else {
    // A font outside the standard set is entered under its own name but drawn with Helvetica, so
    // DA can stay as it is.
    dict->PutName("BaseFont", "Helvetica");
    dict->PutName("Name", "Helv");
    dict->PutName("Subtype", "Type1");
  }
  dict->PutName("Type", "Font");
  fonts->Put(SDF::Name(font.c_str()), dict);
}

// ---- Actions ----

bool IsUnsupportedActionType(SDF::Obj* action) {
  action = Live(action);
  if (!action) return true;
  if (!action->IsDict()) return false;  // a bare destination counts as a go-to
  switch (IMPL_KYV_ActionGetType(action)) {
    case Action::e_GoTo: {
      // A page of another document (or none) cannot be carried.
      try {
        SDF::Obj* dest = Action(action).GetDest();
        SDF::Obj* d = Live(IMPL_KYV_DestinationGetExplicitDestObj(dest));
        // Page numbers count from 1, so anything below means the target is no page of this
        // document.
        if (d && d->IsArray() && d->Size() > 0) return GetDestinationPageNumber(dest) < 1;
        return false;
      } catch (const Common::Exception& e) {
        Common::Warn(e.GetCondition(), e.GetLineNumber(), e.GetFileName(), e.GetFunction(), e.GetMessage());
        return true;
      }
    }
    case Action::e_GoToR:
    case Action::e_GoToE: {
      SDF::Obj* d = Entry(action, "D");
      if (d && (d->IsString() || d->IsName())) return false;
      // Here the page is an index from 0: index 0 gives 1 and is accepted, -1 gives 0 and is
      // unsupported. Named destinations pass without being looked up.
      if (d && d->IsArray() && d->Size() > 0 && d->GetAt(0)->IsNumber())
        return d->GetAt(0)->GetNumber() + 1 <= 0;
      return true;
    }
    case Action::e_URI:
      return Entry(action, "URI") == nullptr;
    case Action::e_Hide:
    case Action::e_Named:
    case Action::e_SubmitForm:
    case Action::e_ResetForm:
    case Action::e_JavaScript:
      return false;
    default:
      return true;
  }
}

namespace {

bool ChainsEquivalent(SDF::Obj* first, SDF::Obj* second, bool follow_next, std::set<SDF::Obj*>& seen) {
  first = Live(first);
  second = Live(second);
  for (;;) {
    if (!first) return !second;
    // A reference and the object it leads to must give the same key, or a loop in the chain would
    // go unnoticed.
    SDF::Obj* key = first->IsIndirect() ? first : first->GetDirect(false);
    if (!seen.insert(key).second) return true;  // a loop: everything so far matched
    if (!IsUnsupportedActionType(first)) break;
    if (!first->IsDict()) return !second;
    // Actions that cannot be carried are skipped in the first chain alone, as the incoming one
    // would not contain them. After a skip the following actions are compared even if the caller
    // did not ask for it.
    first = Entry(first, "Next");
    follow_next = true;
  }
  if (!second) return false;
  const Int32 type = IMPL_KYV_ActionGetType(first);
  if (type != IMPL_KYV_ActionGetType(second)) return false;
  bool same = false;
  try {
    same = CompareActions(first, second, type);
  } catch (const Common::Exception&) {
    // An action of the document that cannot be read (a go-to without a
    // usable destination) differs from whatever comes in; the merge goes on.
    same = false;
  }
  SDF::Obj *fn = Entry(first, "Next"), *sn = Entry(second, "Next");
  // The rest of the chain is compared if both sides continue, and just when this pair matched. The
  // shared set ends the recursion on a loop.
  if (first->IsDict() && fn && sn && follow_next) return same && ChainsEquivalent(fn, sn, true, seen);
  return same;
}

}  // namespace

bool AreActionChainsEquivalent(SDF::Obj* first, SDF::Obj* second, bool follow_next) {
  std::set<SDF::Obj*> seen;
  return ChainsEquivalent(first, second, follow_next, seen);
}

bool DestEntriesMatch(SDF::Obj* annotation, SDF::Obj* other) {
  if (SDF::Obj* dest = Entry(annotation, "Dest")) {
    // The destination as a go-to action.
    return AreActionChainsEquivalent(dest, Entry(other, "A"), true);
  }
  // With no Dest on the document's side this rule checks just that both have an action; whether
  // the actions agree is left to ActionEntriesMatch.
  if (Entry(other, "A")) return Entry(annotation, "A") != nullptr;
  return true;
}

bool ActionEntriesMatch(SDF::Obj* annotation, SDF::Obj* other) {
  // The Dest rule has already compared this destination with the incoming action. Reporting it
  // here as well would count one changed target twice.
  if (Entry(annotation, "Dest")) return true;
  if (SDF::Obj* a = Entry(annotation, "A")) return AreActionChainsEquivalent(a, Entry(other, "A"), true);
  return Entry(other, "A") == nullptr;
}

}  // namespace PDF
}  // namespace kyv
