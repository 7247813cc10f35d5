/*
 * Decides by action type number which entries of two actions matter and compares those, answering
 * false at a difference. CompareActions brings both objects to their live form and hands them to
 * the function for the type. Go-to types meet in CompareDestinations, which settles the page
 * number before it looks at the five numbers of the view, and form and hide actions share
 * CompareFieldLists. The two sides are not interchangeable: the first is the existing action, the
 * second the incoming one, and several tests are looser for one side. Nothing is kept between
 * calls.
 */
#include "PDF/ActionCompare.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/Action.h"
#include "PDF/AnnotationContext.h"
#include "PDF/Destination.h"
#include "PDF/Field.h"
#include "PDF/LiveEntries.h"
#include "PDF/Page.h"
#include "PDF/PDFDoc.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/FieldTree.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"

namespace kyv {
namespace PDF {

namespace {

constexpr double kTolerance = 0.006;

using LiveEntries::DeepEqual;
using LiveEntries::Entry;
using LiveEntries::Live;

// Absent against absent or empty; present against present by `both`.
template <typename Fn>
bool PresentOrEmpty(SDF::Obj* a, SDF::Obj* b, Fn both) {
  // The absent cases are settled first, so `both` is called with two non-null objects and needs no
  // null test of its own.
  if (!a) return !b || IsEmptyValue(b);
  if (!b) return IsEmptyValue(a);
  return both(a, b);
}

// Text of a string or the bytes of a name.
std::string PlainText(SDF::Obj* o) {
  if (!o) return std::string();
  if (o->IsName()) return o->GetName();
  if (o->IsString()) return GetTextAsUTF8(o);
  return std::string();
}

// "a\r\nb\rc" becomes "a\nb\nc". The result is never longer than the input, so the one reserve is
// enough.
std::string NormaliseBreaks(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      // Steps over the LF of a CR LF pair, which would otherwise come out as a second line break.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// A script stream's text, capped so that a hostile stream cannot grow
// without bound here.
std::string StreamText(SDF::Obj* stream) {
  // The filter is owned here and declared before the reader that borrows it, so it is destroyed
  // after the reader.
  std::unique_ptr<Filters::Filter> f = stream->GetDecodedStream();
  if (!f) return std::string();
  Filters::FilterReader reader(f.get());
  std::string bytes;
  char buf[4096];
  for (;;) {
    const UInt32 n = reader.Read(buf, UInt32(sizeof buf));
    if (n == 0) break;
    bytes.append(buf, n);
    // The limit is 64 MiB, tested after each block of at most 4096 bytes, so the buffer passes it
    // by no more than one block before the throw. A script over the limit therefore ends the
    // comparison with an exception, not with an answer.
    if (bytes.size() > (64u << 20)) KYV_THROW("size", "Script too large to compare");
  }
  // The bytes are wrapped in a string object so that they go through the same text decoding as a
  // script stored as a string; the two forms can then be compared.
  std::unique_ptr<SDF::Obj> text(new SDF::Str(bytes.data(), UInt32(bytes.size())));
  return GetTextAsUTF8(text.get());
}

// A number read as a flag word: plus 0.5, truncated; 0 for anything else.
Int64 FlagValue(SDF::Obj* o) {
  if (!o || !o->IsNumber()) return 0;
  const double v = o->GetNumber() + 0.5;
  // The range is tested before the cast because converting an out-of-range double to an integer is
  // undefined. A stored 2.6 becomes 3.1 and gives 3; a value of 3000000000 gives 0, the same as no
  // flags.
  if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0) return 0;
  return Int64(std::trunc(v));
}

// The full name of a field dictionary, the text of a string.
std::string FieldNameText(SDF::Obj* o) {
  o = Live(o);
  if (!o) return std::string();
  if (o->IsString()) return GetTextAsUTF8(o);
  if (!o->IsDict()) return std::string();
  // A dictionary that cannot be read as a field, whether invalid or throwing a library exception,
  // gets an empty name, so one bad field does not abort the comparison of a whole list.
  try {
    Field field(o);
    if (!field.IsValid()) return std::string();
    return field.GetName().ConvertToUtf8();
  } catch (const Common::Exception&) {
    return std::string();
  }
}

// An element of a destination array read as a number, when it is one.
void ElementNumber(SDF::Obj* array, int k, double& value) {
  // A missing, null or non-numeric element leaves `value` as it was. GetDestinationView depends on
  // this: the page's own view is put in first and survives wherever the destination is silent.
  if (!array || !array->IsArray() || array->Size() <= k) return;
  SDF::Obj* v = Live(array->GetAt(k));
  if (v && v->IsNumber()) value = v->GetNumber();
}

}  // namespace

// Two strings are compared as decoded text, so different encodings of one text match. The
// line-break pass runs only when the plain comparison fails.
bool CompareText(SDF::Obj* a, SDF::Obj* b) {
  if (a && b && a->IsString() && b->IsString()) {
    const std::string ta = GetTextAsUTF8(a), tb = GetTextAsUTF8(b);
    return ta == tb || NormaliseBreaks(ta) == NormaliseBreaks(tb);
  }
  return DeepEqual(a, b);
}

bool IsEmptyValue(SDF::Obj* o) {
  o = Live(o);
  // A missing object is not "empty" here; callers that treat absent and empty alike test for
  // absence themselves, as PresentOrEmpty does. Numbers, booleans and dictionaries are not empty
  // either, so a 0 counts as a value.
  if (!o) return false;
  if (o->IsString()) return GetTextAsUTF8(o).empty();
  if (o->IsName()) return o->GetName()[0] == '\0';
  if (o->IsArray()) return o->Size() == 0;
  return false;
}

Int32 FindPageNumber(SDF::Obj* page) {
  page = Live(page);
  if (!page || !page->IsDict() || page->IsDummyPage()) return 0;
  SDF::SDFDoc* doc = page->GetDoc();
  if (!doc || !doc->GetImpl()) return 0;
  // The page tree is searched by the page's indirect object, so a direct dictionary is first
  // traced back to the one it belongs to, and without one there is no number.
  SDF::Obj* p = page->IsIndirect() ? page : page->GetIndirect();
  if (!p) return 0;
  Int32 number = 0;
  if (!doc->GetImpl()->GetPageObj(p, number)) return 0;
  return number > 0 ? number : 0;
}

Int32 GetDestinationPageNumber(SDF::Obj* dest) {
  SDF::Obj* array = nullptr;
  try {
    // Resolving can throw on a malformed destination; here that counts as having no page, so two
    // unresolvable destinations both give -1 and agree on the page.
    array = IMPL_KYV_DestinationGetExplicitDestObj(dest);
  } catch (const Common::Exception&) {
    return -1;
  }
  array = Live(array);
  if (!array || !array->IsArray() || array->Size() == 0) return -1;
  SDF::Obj* element = array->GetAt(0);
  SDF::Obj* p = Live(element);
  if (!p) return -1;
  if (p->IsNumber()) {
    const double n = p->GetNumber();
    // Written as a negated range so that NaN fails as well. The upper bound leaves room for the
    // plus 1 below: 0 gives page 1, and the largest accepted number still fits in Int32.
    if (!(n > -2147483648.0 && n < 2147483646.0)) return -1;
    return Int32(n) + 1;
  }
  // The array element itself is tested and passed on, not its resolved form, because the page has
  // to be given by reference. A dictionary that is no page of the document gives 0, which differs
  // from the -1 for no destination.
  if (!element->IsIndirect() || !p->IsDict()) return -1;
  return FindPageNumber(element);
}

bool CompareActions(SDF::Obj* first, SDF::Obj* second, Int32 type) {
  first = Live(first);
  second = Live(second);
  // The switch trusts the caller's `type` and does not read it from the objects, so both actions
  // should already be known to have that type.
  switch (type) {
    case Action::e_GoTo: {
      SDF::Obj* dest = Action(first).GetDest();
      SDF::Obj* explicit_dest = IMPL_KYV_DestinationGetExplicitDestObj(dest);
      // The second side may be a go-to action with D or a bare destination; both are brought to
      // the destination here.
      SDF::Obj* d2 = second && second->IsDict() ? Entry(second, "D") : second;
      if (!d2) return false;
      return CompareDestinations(explicit_dest, d2, dest);
    }
    case Action::e_GoToR:
      if (!first || !second) return !first && !second;
      return CompareRemoteGoTo(first, second);
    case Action::e_GoToE:
      if (!first || !second) return !first && !second;
      // The T chain is walked only when the remote part already matches.
      return CompareRemoteGoTo(first, second) &&
             CompareEmbeddedTarget(Entry(first, "T"), Entry(second, "T"));
    case Action::e_URI:
      return PresentOrEmpty(Entry(first, "URI"), Entry(second, "URI"), CompareText);
    case Action::e_Hide:
      return CompareHideActions(first, second);
    case Action::e_Named:
      return PresentOrEmpty(Entry(first, "N"), Entry(second, "N"), DeepEqual);
    case Action::e_SubmitForm:
      return CompareSubmitFormActions(first, second);
    case Action::e_ResetForm:
      return CompareResetFormActions(first, second);
    case Action::e_JavaScript:
      return CompareJavaScriptActions(first, second);
    default:
      return true;
  }
}

bool CompareRemoteGoTo(SDF::Obj* a1, SDF::Obj* a2) {
  bool eq = true;
  SDF::Obj *d1 = Entry(a1, "D"), *d2 = Entry(a2, "D");
  // A named destination may be a string on the first side and a name on the second: the string
  // "Ch1" and the name Ch1 match by their text, with no lookup in the document.
  if (d1 && d2 && (d1->IsName() || d1->IsString()) && d2->IsName()) {
    eq = PlainText(d1) == d2->GetName();
  } else {
    SDF::Obj* dest = Action(a1).GetDest();
    if (IMPL_KYV_DestinationIsValid(dest)) {
      if (!d2) return false;
      eq = CompareDestinations(IMPL_KYV_DestinationGetExplicitDestObj(dest), d2, dest);
    }
  }
  SDF::Obj *f1 = Entry(a1, "F"), *f2 = Entry(a2, "F");
  SDF::Obj* g2 = f1 ? Entry(f2, "F") : nullptr;
  if (f1 && g2) {
    if (f1->IsDict()) {
      if (SDF::Obj* g1 = Entry(f1, "F")) eq = eq && DeepEqual(g1, g2);
    } else if (f1->IsString()) {
      eq = eq && CompareText(f1, g2);
    }
  }
  if (!eq) return false;
  SDF::Obj *n1 = Entry(a1, "NewWindow"), *n2 = Entry(a2, "NewWindow");
  if (!n1 && !n2) return true;
  // NewWindow present on one side alone is a difference whatever its value, unlike H in a hide
  // action, where absence has a default.
  if (!n1 || !n2) return false;
  return DeepEqual(n1, n2);
}

bool CompareDestinations(SDF::Obj* explicit_dest, SDF::Obj* second_d, SDF::Obj* first_dest) {
  // Page numbers come first because both views below are filled from the first destination's page,
  // which is right only when the two pages agree.
  const Int32 p1 = GetDestinationPageNumber(first_dest);
  const Int32 p2 = GetDestinationPageNumber(Action(second_d).GetDest());
  if (p1 != p2) return false;
  SDF::SDFDoc* doc = explicit_dest ? explicit_dest->GetDoc() : nullptr;
  // Page numbers count from 1: a view is compared on every page of the
  // document, the last included, and only beyond it is there none.
  if (doc && p1 > IMPL_KYV_PDFDocGetPageCount(doc)) return true;
  SDF::Obj* page = Live(IMPL_KYV_DestinationGetPage(first_dest));
  double v1[5] = {0, 0, 0, 0, 0}, v2[5] = {0, 0, 0, 0, 0};
  // A value open in both destinations takes the same page default on both sides and cancels out;
  // one open on a single side matches if the other names that default.
  GetDestinationView(explicit_dest, page, v1[0], v1[1], v1[2], v1[3], v1[4]);
  GetDestinationView(second_d, page, v2[0], v2[1], v2[2], v2[3], v2[4]);
  for (int i = 0; i < 5; ++i)
    if (!(std::fabs(v1[i] - v2[i]) < kTolerance)) return false;
  return true;
}

void GetDestinationView(SDF::Obj* dest, SDF::Obj* page, double& left, double& top, double& right,
                        double& bottom, double& zoom) {
  // Accepts an action, a name or an explicit destination: GetDest resolves the first two, and the
  // explicit array is then taken from the result.
  SDF::Obj* resolved = Action(dest).GetDest();
  SDF::Obj* array = resolved ? Live(IMPL_KYV_DestinationGetExplicitDestObj(resolved)) : nullptr;
  left = top = right = bottom = 0;
  // The page supplies no zoom, so an open zoom stays 0 and matches a stored 0.
  zoom = 0;
  // Without a page the view's corners stay at 0: only what the arrays say
  // is compared.
  if (page && page->IsDict()) Page::ViewToUserSpace(nullptr, Page(page), top, left, right, bottom);
  if (!array || !array->IsArray()) return;
  switch (Destination(array).GetFitType()) {
    case Destination::e_XYZ:
      // With elements [page XYZ null 700 0] left keeps the page's value, top becomes 700 and zoom
      // 0.
      ElementNumber(array, 2, left);
      ElementNumber(array, 3, top);
      ElementNumber(array, 4, zoom);
      break;
    case Destination::e_FitH:
    case Destination::e_FitBH:
      ElementNumber(array, 2, top);
      break;
    case Destination::e_FitV:
    case Destination::e_FitBV:
      ElementNumber(array, 2, left);
      break;
    case Destination::e_FitR:
      // FitR stores left, bottom, right, top, which is not the order of this function's
      // parameters.
      ElementNumber(array, 2, left);
      ElementNumber(array, 3, bottom);
      ElementNumber(array, 4, right);
      ElementNumber(array, 5, top);
      break;
    // Fit types without a case here take nothing from the array and keep the page's view.
    default:
      break;
  }
}

bool CompareEmbeddedTarget(SDF::Obj* t1, SDF::Obj* t2) {
  // Target chains end at a repeat, as a loop of /T would never end.
  std::vector<SDF::Obj*> seen;
  for (;;) {
    t1 = Live(t1);
    t2 = Live(t2);
    // The chains match only if they end at the same depth; one being longer is a difference.
    if (!t1 || !t2) return !t1 && !t2;
    for (SDF::Obj* s : seen)
      if (s == t1->GetDirect(false)) return true;
    // Beyond 1000 levels the rest counts as the same, which also bounds the linear search of
    // `seen`.
    if (seen.size() > 1000) return true;
    seen.push_back(t1->GetDirect(false));
    SDF::Obj *r1 = Entry(t1, "R"), *r2 = Entry(t2, "R");
    if (r1 ? !r2 || !DeepEqual(r1, r2) : r2 != nullptr) return false;
    if (!PresentOrEmpty(Entry(t1, "N"), Entry(t2, "N"), CompareText)) return false;
    for (const char* key : {"P", "A"}) {
      SDF::Obj *a = Entry(t1, key), *b = Entry(t2, key);
      if (!a) {
        if (b) return false;
      } else if (a->IsString()) {
        // An empty string on the first side equals a missing entry on the second.
        if (b ? !CompareText(a, b) : !IsEmptyValue(a)) return false;
      } else if (!b || !DeepEqual(a, b)) {
        return false;
      }
    }
    t1 = Entry(t1, "T");
    t2 = Entry(t2, "T");
  }
}

bool CompareHideActions(SDF::Obj* a1, SDF::Obj* a2) {
  if (!a1) return !a2;
  if (!a2) return false;
  if (!CompareFieldLists(Entry(a1, "T"), Entry(a2, "T"))) return false;
  SDF::Obj *h1 = Entry(a1, "H"), *h2 = Entry(a2, "H");
  if (h1 && h2) return DeepEqual(h1, h2);
  SDF::Obj* one = h1 ? h1 : h2;
  // An absent H means true, so a single H matches only when it is true.
  return !one || (one->IsBool() && one->GetBool());
}

bool CompareJavaScriptActions(SDF::Obj* a1, SDF::Obj* a2) {
  SDF::Obj *j1 = Entry(a1, "JS"), *j2 = Entry(a2, "JS");
  // From here on j2 is present, which the later tests rely on when they use it unchecked.
  if (j1 && !j2) return false;
  if (!j1 && !j2) return true;
  if (j1 && j1->IsString() && j2->IsString()) return CompareText(j1, j2);
  if (j1 && j1->IsStream() && j2->IsString())
    return NormaliseBreaks(StreamText(j1)) == NormaliseBreaks(GetTextAsUTF8(j2));
  // Two streams, a string against a stream, or a script only on the second
  // side.
  if (Entry(a1, "JavaScript")) return true;
  return IsEmptyValue(j2);
}

bool CompareResetFormActions(SDF::Obj* a1, SDF::Obj* a2) {
  if (!a1) return !a2;
  if (!a2) return false;
  // Only the lowest bit counts: flags 3 and 1 match, and so do 2 and 0, but 1 and 0 differ.
  if ((FlagValue(Entry(a1, "Flags")) & 1) != (FlagValue(Entry(a2, "Flags")) & 1)) return false;
  return CompareFieldLists(Entry(a1, "Fields"), Entry(a2, "Fields"));
}

bool CompareSubmitFormActions(SDF::Obj* a1, SDF::Obj* a2) {
  if (!a1) return !a2;
  if (!a2) return false;
  SDF::Obj *f1 = Entry(a1, "F"), *f2 = Entry(a2, "F");
  if (!f2) return false;
  bool files = true;
  if (f1 && f2->IsDict()) {
    if (f1->IsDict()) {
      SDF::Obj *g1 = Entry(f1, "F"), *g2 = Entry(f2, "F");
      files = g1 && g2 && CompareText(g1, g2);
    } else if (f1->IsString()) {
      SDF::Obj* g2 = Entry(f2, "F");
      files = g2 && CompareText(f1, g2);
    }
  } else if (!f1 && f2->IsDict()) {
    SDF::Obj* g2 = Entry(f2, "F");
    files = g2 && IsEmptyValue(g2);
  }
  if (!files) return false;
  SDF::Obj *l1 = Entry(a1, "Flags"), *l2 = Entry(a2, "Flags");
  if (l1 && l2) {
    if (!DeepEqual(l1, l2)) return false;
  } else if (SDF::Obj* one = l1 ? l1 : l2) {
    // Flags on one side alone must truncate to 0, the value that absence stands for.
    if (!one->IsNumber() || std::trunc(one->GetNumber()) != 0) return false;
  }
  return CompareFieldLists(Entry(a1, "Fields"), Entry(a2, "Fields"));
}

bool CompareFieldLists(SDF::Obj* existing, SDF::Obj* incoming) {
  existing = Live(existing);
  incoming = Live(incoming);
  if (!existing) return !incoming;
  // A missing, non-array or zero-length incoming list names no fields, so the existing one has to
  // be empty too.
  if (!incoming || !incoming->IsArray() || incoming->Size() == 0) return IsEmptyValue(existing);
  if (existing->IsArray()) {
    if (existing->Size() != incoming->Size()) return false;
    // Fields are matched position by position, so the same names in another order are a
    // difference.
    for (int i = 0; i < existing->Size(); ++i)
      if (FieldNameText(existing->GetAt(i)) != GetTextAsUTF8(Live(incoming->GetAt(i)))) return false;
    return true;
  }
  // A single existing string is compared with the first incoming element alone.
  if (existing->IsString()) return CompareText(existing, Live(incoming->GetAt(0)));
  if (existing->IsDict()) {
    SDF::Obj* holder = existing;
    SDF::Obj* t = Live(acroforms::FindInheritableAttribute(holder, "T"));
    return CompareText(t, Live(incoming->GetAt(0)));
  }
  return false;
}

}  // namespace PDF
}  // namespace kyv
