// The deep comparisons of objects.
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/Dict.h"
#include "SDF/FileStream.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/ObjEquality.h"
#include "SDF/Stream.h"

namespace kyv {
namespace SDF {

namespace {

using Pair = std::pair<const Obj*, const Obj*>;

// The state of one comparison, made afresh for each IsEqual call. The members call each other
// recursively and share the pairs already met; the first difference makes every level return
// false.
struct Comparison {
  bool through_references = false;
  double tolerance = 0.006;
  const EqualitySkipSet* skip = nullptr;  // set: the memoising form
  EqualityOptions* options = nullptr;
  // Pairs whose comparison has begun. A pair met again is either still
  // under comparison (a cycle) or was found equal: a pair found unequal
  // ends the whole comparison. Keeping pairs, not single objects, stops
  // [6 0 R 7 0 R] from equalling [5 0 R 5 0 R] when 6 and 7 differ.
  std::set<Pair> pairs;
  // Every object on either side of such a pair, for the dictionary tail rule.
  std::set<const Obj*> sides;
  UInt32 depth = 0;

  bool Equal(const Obj* a, const Obj* b);
  bool EqualStreamData(const Obj* a, const Obj* b);
  bool EqualDicts(const Obj* a, const Obj* b);
  bool EqualArrays(const Obj* a, const Obj* b);
  // False without a skip set, so the plain form can use it in the dictionary tail too.
  bool Skipped(const Obj* o) const { return skip && skip->m_objects.count(o) != 0; }
};

const Obj* Resolve(const Obj* o) {
  return o->IsIndirect() ? o->GetDirect(true) : o;
}

// Decodes both streams side by side, a block at a time, so neither is held whole in memory. Two
// empty streams are equal in the first round. The filters are declared before the readers that use
// their raw pointers, and so outlive them.
bool Comparison::EqualStreamData(const Obj* a, const Obj* b) {
  std::unique_ptr<Filters::Filter> fa = a->GetDecodedStream();
  std::unique_ptr<Filters::Filter> fb = b->GetDecodedStream();
  Filters::FilterReader ra(fa.get());
  Filters::FilterReader rb(fb.get());
  UChar ba[1024];
  UChar bb[1024];
  for (;;) {
    const UInt32 na = ra.Read(ba, sizeof ba);
    const UInt32 nb = rb.Read(bb, sizeof bb);
    if (na != nb) return false;
    if (na == 0) return true;
    if (std::memcmp(ba, bb, na) != 0) return false;
  }
}

bool Comparison::EqualDicts(const Obj* a, const Obj* b) {
  // A stream is compared here by its dictionary, which lets kStream and kDict share this method.
  if (auto sa = dynamic_cast<const Stream*>(a)) a = sa->GetDict();
  if (auto sb = dynamic_cast<const Stream*>(b)) b = sb->GetDict();
  auto ia = a->DictBegin(), ea = a->DictEnd();
  auto ib = b->DictBegin(), eb = b->DictEnd();
  for (;;) {
    if (skip) {
      // Pass over skipped values; with the flag, a skipped reference stops
      // the run and must meet one with the same number on the other side.
      bool stop_a = false, stop_b = false;
      while (ia != ea && Skipped(ia->second)) {
        if (skip->m_stop_at_references && ia->second->IsIndirect()) { stop_a = true; break; }
        ++ia;
      }
      while (ib != eb && Skipped(ib->second)) {
        if (skip->m_stop_at_references && ib->second->IsIndirect()) { stop_b = true; break; }
        ++ib;
      }
      // A reference that stopped only one side has no counterpart on the other.
      if (stop_a != stop_b) return false;
      if (stop_a) {
        if (ia->second->GetObjNum() != ib->second->GetObjNum()) return false;
        ++ia;
        ++ib;
        continue;
      }
    }
    if (ia == ea || ib == eb) break;
    // Both maps run in the same key order, so equal dictionaries meet equal keys at each step.
    // Neither key sorting before the other means they are the same.
    if (NameLess()(ia->first, ib->first) || NameLess()(ib->first, ia->first)) return false;
    if (!Equal(ia->second, ib->second)) return false;
    ++ia;
    ++ib;
  }
  // Extra entries that point back into the comparison (a Parent link) do
  // not make two dictionaries differ.
  auto tail = [&](auto& it, auto end) {
    // Reached with entries left on one side at most. The value is looked up both as stored and
    // resolved, because a Parent may be a reference while the comparison began at the dictionary
    // itself.
    while (it != end && (sides.count(it->second) != 0 || sides.count(Resolve(it->second)) != 0 ||
                         Skipped(it->second)))
      ++it;
  };
  tail(ia, ea);
  tail(ib, eb);
  return ia == ea && ib == eb;
}

bool Comparison::EqualArrays(const Obj* a, const Obj* b) {
  const int na = a->Size(), nb = b->Size();
  // With a skip set the sizes say nothing: [s 1 2] equals [1 2] when s is skipped, although they
  // hold 3 and 2 elements.
  if (!skip) {
    if (na != nb) return false;
    for (int i = 0; i < na; ++i)
      if (!Equal(a->GetAt(i), b->GetAt(i))) return false;
    return true;
  }
  int i = 0, j = 0;
  for (;;) {
    bool stop_a = false, stop_b = false;
    while (i < na && Skipped(a->GetAt(i))) {
      if (skip->m_stop_at_references && a->GetAt(i)->IsIndirect()) { stop_a = true; break; }
      ++i;
    }
    while (j < nb && Skipped(b->GetAt(j))) {
      if (skip->m_stop_at_references && b->GetAt(j)->IsIndirect()) { stop_b = true; break; }
      ++j;
    }
    if (stop_a != stop_b) return false;
    if (stop_a) {
      if (a->GetAt(i)->GetObjNum() != b->GetAt(j)->GetObjNum()) return false;
      ++i;
      ++j;
      continue;
    }
    // Tested after the skipping above, so skipped elements at the end of either array do not
    // count.
    if (i == na || j == nb) return i == na && j == nb;
    if (!Equal(a->GetAt(i), b->GetAt(j))) return false;
    ++i;
    ++j;
  }
}

bool Comparison::Equal(const Obj* a, const Obj* b) {
  // Also settles two null pointers, so the next line sees at most one.
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  const Pair pair(a, b);
  // Proven pairs live in the caller's options and carry over to later calls. They are keyed by
  // address, so a hit is taken without looking at the contents again.
  if (options && skip && options->m_proven.count(pair)) return true;
  if (!pairs.insert(pair).second) return true;
  sides.insert(a);
  sides.insert(b);

  // Settled before anything is resolved: in the skipping form a free reference equals only another
  // free one with the same number.
  if (skip && (a->IsIndirect() || b->IsIndirect())) {
    const bool fa = a->IsIndirect() && a->IsFree();
    const bool fb = b->IsIndirect() && b->IsFree();
    if (fa || fb) return fa && fb && a->GetObjNum() == b->GetObjNum();
  }
  if (!through_references) {
    // Here a reference never equals a direct value, even the very value it refers to.
    if (a->IsIndirect() != b->IsIndirect()) return false;
    if (a->IsIndirect()) return a->GetObjNum() == b->GetObjNum();
  } else {
    const Obj* da = Resolve(a);
    const Obj* db = Resolve(b);
    if (da != a || db != b) {
      // Two references can lead to one value, and a reference can be compared with its own value.
      if (da == db) return true;
      if (da == nullptr || db == nullptr) return false;
      // The resolved pair is entered as well, so a cycle that comes back to the same values
      // through other references still ends.
      if (!pairs.insert(Pair(da, db)).second) return true;
      sides.insert(da);
      sides.insert(db);
      a = da;
      b = db;
    }
  }

  if (++depth > kMaxEqualityDepth) {
    depth = 0;
    KYV_THROW("depth <= kMaxEqualityDepth", "Exceeds maximum nesting level");
  }
  // Steps back on every return, so depth measures the current nesting and not the number of
  // objects compared.
  struct Leave {
    UInt32& d;
    ~Leave() { --d; }
  } leave{depth};

  const int kind = a->GetType();
  if (kind != b->GetType()) return false;
  bool equal = false;
  switch (kind) {
    case kNull: equal = true; break;
    case kName: equal = std::strcmp(a->GetName(), b->GetName()) == 0; break;
    // The difference must be strictly below the tolerance: with 0.006, 1.0 equals 1.005 but not
    // 1.01.
    case kNumber: equal = std::abs(a->GetNumber() - b->GetNumber()) < tolerance; break;
    case kBool: equal = a->GetBool() == b->GetBool(); break;
    // Strings of equal size are judged by their bytes alone; the text is compared only when sizes
    // differ, as when one text is stored in two encodings. An empty string has a null buffer, so
    // size 0 is settled before memcmp.
    case kString:
      if (a->Size() == b->Size())
        equal = a->Size() == 0 || std::memcmp(a->GetBuffer(), b->GetBuffer(), a->Size()) == 0;
      else
        equal = a->GetAsPDFText() == b->GetAsPDFText();
      break;
    case kStream: {
      bool same_bytes = false;
      if (skip && options && options->m_same_offset_streams) {
        auto fa = dynamic_cast<const FileStream*>(a);
        auto fb = dynamic_cast<const FileStream*>(b);
        // File streams whose data starts at the same offset skip the decoding, but their
        // dictionaries are still compared.
        same_bytes = fa && fb && fa->GetDataOffset() == fb->GetDataOffset();
      }
      equal = (same_bytes || EqualStreamData(a, b)) && EqualDicts(a, b);
      break;
    }
    case kDict: equal = EqualDicts(a, b); break;
    case kArray: equal = EqualArrays(a, b); break;
    default: equal = false; break;
  }
  // Stores the pair as passed in, before references were resolved, which is the form the lookup at
  // the top uses.
  if (equal && skip && options) options->m_proven.insert(pair);
  return equal;
}

}  // namespace

// Takes only the tolerance from options; with no skip set, nothing is memoised and stream data is
// always decoded.
bool Obj::IsEqual(const Obj* other, bool through_references,
                  const EqualityOptions* options) const {
  Comparison c;
  c.through_references = through_references;
  if (options) c.tolerance = options->m_tolerance;
  return c.Equal(this, other);
}

bool Obj::IsEqual(const Obj* other, const EqualitySkipSet& skip, bool through_references,
                  EqualityOptions* options) const {
  Comparison c;
  c.through_references = through_references;
  // Set even when the set is empty, so this overload always follows the skipping form's rules,
  // such as the one for free references.
  c.skip = &skip;
  c.options = options;
  if (options) c.tolerance = options->m_tolerance;
  return c.Equal(this, other);
}

}  // namespace SDF
}  // namespace kyv
