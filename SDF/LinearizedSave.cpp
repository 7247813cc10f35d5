// The linearised ("fast web view") save: the document is renumbered so that
// the first page and everything it uses come first, then written with a
// linearisation dictionary, a first-page cross-reference section, a hint
// stream with the page offset, shared object and outline tables, and the main
// section. Every object is first measured by writing it into a counter, so
// the whole layout (and every number patched in other writers) is known
// before the first byte reaches the output, which then takes each object as
// it is written: nothing of the file is held in memory, and the output need
// not seek.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/JsonSerializer.h"
#include "Filters/BitStreamFltWriter.h"
#include "Filters/CountFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/FlateEncode.h"
#include "Filters/MemoryFilter.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/LinearizedLayout.h"
#include "SDF/MarkReferencedVst.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityHandler.h"
#include "SDF/SignatureManager.h"
#include "SDF/WriteIndirectObject.h"

namespace kyv {
namespace SDF {

Int32 LinearizationBits(UInt64 d) {
  if (d == 0) return 0;
  return static_cast<Int32>(std::ceil(std::log10(static_cast<double>(d) + 1.0) / std::log10(2.0)));
}

namespace {

constexpr UInt32 kMaxLinearizedObjects = 8388607;
constexpr UInt64 kTenDigits = 9999999999ULL;
constexpr Int32 kUnreadableObjectCode = 2501;
constexpr size_t kMaxTreeDepth = 256;

bool IsNamed(Obj* value, const char* name) {
  return value && value->IsName() && std::strcmp(value->GetName(), name) == 0;
}

bool IsPageDict(Obj* value) {
  return value && value->IsDict() && IsNamed(value->FindObj("Type"), "Page");
}

// Images and embedded font programs: a page's light objects (fonts,
// descriptors, colour spaces) and its contents come first, so a viewer can
// lay out and draw text before these arrive.
bool IsHeavy(Obj* value) {
  if (!value || !value->IsStream()) return false;
  Obj* subtype = value->FindObj("Subtype");
  if (subtype && subtype->IsName()) {
    for (const char* name : {"Image", "Type1C", "CIDFontType0C", "OpenType"}) {
      if (std::strcmp(subtype->GetName(), name) == 0) return true;
    }
    return false;
  }
  return value->FindObj("Length1") != nullptr;
}


// The upper bound written for a thumbnail's data offset while the layout is
// not known: the first layout is never too short for the final text.
constexpr UInt64 kProvisionalOffset = 9999999999ULL;

// The value of `ind`, loaded; an object that cannot be read becomes null and
// is reported, so that the rest of the document is still saved.
Obj* LoadOrNull(Indirect& ind) {
  try {
    return ind.GetRefObj();
  } catch (const std::exception& e) {
    const std::string msg =
        "Object " + std::to_string(ind.GetObjNum()) + " cannot be read and is written as null";
    const auto* ke = dynamic_cast<const Common::Exception*>(&e);
    Common::ReportToSink(kUnreadableObjectCode, msg.c_str(), ke ? ke->GetMessage() : e.what());
    MarkReferencedVst::SetObjectAsNull(ind);
    return ind.GetRefObj();
  }
}

// Who uses an object, in the classes a viewer of a linearised file needs.
struct Users {
  bool root = false;
  bool outlines = false;
  bool open_doc = false;
  bool first_page = false;
  UInt32 other_pages = 0;
  Int32 other_page = -1;
  UInt32 thumbs = 0;
  UInt32 others = 0;
  UInt32 total = 0;
};

enum class UserKind { kPage, kThumb, kOpenDoc, kOutlines, kOther };

class SharedObjects {
public:
  std::unordered_map<Indirect*, Users> m_users;

  // Every indirect object reachable from `start` without entering another
  // page, in walk order; each is recorded once for this user.
  // With `record` false the walk only collects.
  // With `skip_heavy` images and font programs are neither collected nor
  // entered.
  std::vector<Indirect*> Walk(Obj* start, UserKind kind, Int32 page, Obj** thumb = nullptr,
                              bool record = true, bool skip_heavy = false) {
    std::vector<Indirect*> found;
    std::unordered_set<Indirect*> visited;
    std::vector<std::pair<Obj*, bool>> stack{{start, true}};
    while (!stack.empty()) {
      auto [obj, top] = stack.back();
      stack.pop_back();
      if (!obj) continue;
      Obj* value = obj;
      if (obj->IsIndirect()) {
        Indirect* ind = obj->GetIndirect();
        if (ind->GetObjNum() == 0) continue;
        if (ind->IsFree()) MarkReferencedVst::SetObjectAsNull(*ind);
        value = LoadOrNull(*ind);
        // A null object is no one's: it goes with the leftovers.
        if (!value || value->IsNull()) continue;
        if (!top && IsPageDict(value)) continue;
        if (skip_heavy && IsHeavy(value)) continue;
        if (!visited.insert(ind).second) continue;
        if (record) Record(ind, kind, page);
        found.push_back(ind);
      }
      const bool page_node = IsPageDict(value);
      if (value->IsArray()) {
        for (int i = value->Size() - 1; i >= 0; --i) stack.push_back({value->GetAt(i), false});
      } else if (value->IsDict() || value->IsStream()) {
        std::vector<Obj*> children;
        for (auto it = value->DictBegin(); it != value->DictEnd(); ++it) {
          const char* key = it->first->GetName();
          if (page_node && std::strcmp(key, "Parent") == 0) continue;
          if (page_node && std::strcmp(key, "Thumb") == 0) {
            if (thumb) *thumb = it->second;
            continue;
          }
          children.push_back(it->second);
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false});
      }
    }
    return found;
  }

  // The objects of page `p` in the order a viewer wants them: its
  // annotations, its group, the light objects its resources reach (fonts,
  // descriptors, colour spaces), its contents, then the images and font
  // programs, then whatever else the page reaches; whatever order the page
  // dictionary lists its keys in. Records nothing.
  std::vector<Indirect*> PageOrder(Indirect* page, Int32 p) {
    std::vector<Indirect*> order;
    std::unordered_set<Indirect*> seen;
    auto take = [&](Obj* start, bool skip_heavy) {
      if (!start) return;
      // Another page is never part of this one.
      if (start != page && start->IsIndirect() && IsPageDict(LoadOrNull(*start->GetIndirect()))) return;
      for (Indirect* e : Walk(start, UserKind::kPage, p, nullptr, false, skip_heavy)) {
        if (seen.insert(e).second) order.push_back(e);
      }
    };
    seen.insert(page);
    order.push_back(page);
    Obj* resources = page->FindObj("Resources");
    take(page->FindObj("Annots"), false);
    take(page->FindObj("B"), false);
    take(resources, true);
    take(page->FindObj("Contents"), false);
    take(resources, false);
    take(page, false);
    return order;
  }

  void MarkRoot(Indirect* catalog) {
    Users& u = m_users[catalog];
    u.root = true;
    ++u.total;
  }

private:
  void Record(Indirect* ind, UserKind kind, Int32 page) {
    Users& u = m_users[ind];
    ++u.total;
    switch (kind) {
      case UserKind::kPage:
        if (page == 0) {
          u.first_page = true;
        } else {
          ++u.other_pages;
          u.other_page = page;
        }
        break;
      case UserKind::kThumb: ++u.thumbs; break;
      case UserKind::kOpenDoc: u.open_doc = true; break;
      case UserKind::kOutlines: u.outlines = true; break;
      case UserKind::kOther: ++u.others; break;
    }
  }
};

// Gives the thumbnail `thumb` an object tree of its own: every object it
// reaches (page-tree nodes aside) is replaced by a copy, so that no page
// shares an object with a thumbnail. Each object is copied once, which also
// closes cycles.
void PrivatizeThumbnail(SDFDoc& doc, Indirect* thumb) {
  std::unordered_map<Indirect*, Indirect*> copies{{thumb, thumb}};
  std::vector<Obj*> pending{thumb->GetRefObj()};
  // The copy of the object `ref` stands for, or `ref` itself when it stays.
  auto copy_of = [&](Obj* ref) -> Obj* {
    Indirect* ind = ref->GetIndirect();
    if (ind->GetObjNum() == 0 || ind->IsFree()) return ref;
    if (auto it = copies.find(ind); it != copies.end()) return it->second;
    Obj* value = LoadOrNull(*ind);
    if (!value || value->IsNull()) return ref;
    if (value->IsDict() && (IsNamed(value->FindObj("Type"), "Page") ||
                            IsNamed(value->FindObj("Type"), "Pages"))) {
      return ref;
    }
    Indirect* copy = nullptr;
    if (value->IsStream()) {
      std::vector<UInt8> data;
      {
        std::unique_ptr<Filters::Filter> raw = ind->GetRawStream(true);
        Filters::FilterReader reader(*raw);
        reader.ReadAll(data);
      }
      copy = doc.CreateIndirectStream(reinterpret_cast<const char*>(data.data()), data.size());
      for (auto it = value->DictBegin(); it != value->DictEnd(); ++it) {
        if (std::strcmp(it->first->GetName(), "Length") != 0) copy->PutClone(it->first->GetName(), it->second);
      }
    } else if (value->IsDict()) {
      copy = doc.CreateIndirectDict();
      for (auto it = value->DictBegin(); it != value->DictEnd(); ++it) {
        copy->PutClone(it->first->GetName(), it->second);
      }
    } else if (value->IsArray()) {
      copy = doc.CreateIndirectArray();
      for (int i = 0; i < value->Size(); ++i) copy->PushBack(value->GetAt(i)->Clone());
    } else {
      // A number, name or string: a direct copy needs no number.
      return value->Clone();
    }
    copies.emplace(ind, copy);
    pending.push_back(copy->GetRefObj());
    return copy;
  };
  // Rewrites the references of `container` and of the direct containers in
  // it (direct objects cannot form cycles; their depth is still bounded).
  std::vector<std::pair<Obj*, size_t>> direct;
  while (!pending.empty()) {
    direct.push_back({pending.back(), 0});
    pending.pop_back();
    while (!direct.empty()) {
      auto [container, depth] = direct.back();
      direct.pop_back();
      if (container->IsArray()) {
        for (int i = 0; i < container->Size(); ++i) {
          Obj* child = container->GetAt(i);
          if (!child) continue;
          if (child->IsIndirect()) {
            Obj* replacement = copy_of(child);
            if (replacement != child) container->Replace(i, replacement);
          } else if ((child->IsArray() || child->IsDict()) && depth < kMaxTreeDepth) {
            direct.push_back({child, depth + 1});
          }
        }
      } else if (container->IsDict() || container->IsStream()) {
        std::vector<std::pair<std::string, Obj*>> entries;
        for (auto it = container->DictBegin(); it != container->DictEnd(); ++it) {
          entries.emplace_back(it->first->GetName(), it->second);
        }
        for (auto& [key, child] : entries) {
          if (!child) continue;
          if (child->IsIndirect()) {
            Obj* replacement = copy_of(child);
            if (replacement != child) container->Put(key.c_str(), replacement);
          } else if ((child->IsArray() || child->IsDict()) && depth < kMaxTreeDepth) {
            direct.push_back({child, depth + 1});
          }
        }
      }
    }
  }
}

enum class Group {
  kRoot,
  kOutlines,
  kOpenDoc,
  kFirstPagePrivate,
  kFirstPageShared,
  kPagePrivate,
  kShared,
  kOther,
};

Group Classify(const Users& u) {
  if (u.root) return Group::kRoot;
  if (u.outlines) return Group::kOutlines;
  if (u.open_doc) return Group::kOpenDoc;
  if (u.first_page && u.others == 0 && u.other_pages == 0 && u.thumbs == 0) {
    return Group::kFirstPagePrivate;
  }
  if (u.first_page) return Group::kFirstPageShared;
  if (u.other_pages == 1 && u.others == 0 && u.thumbs == 0) return Group::kPagePrivate;
  if (u.other_pages > 1) return Group::kShared;
  return Group::kOther;
}

constexpr size_t kMaxObjectsPerStream = 100;

// Objects that may live in an object stream of the linearised file.
// `alone` lists what must stay stored on its own: everything a reader needs
// before it can decrypt (the Encrypt dictionary and what it refers to) and
// the pending signature.
bool IsPackable(Indirect& e, const std::unordered_set<const Indirect*>& alone) {
  if (alone.count(&e) != 0) return false;
  Obj* value = LoadOrNull(e);
  if (!value || value->IsStream()) return false;
  if (value->IsDict()) {
    if (IsPageDict(value)) return false;
    Obj* subtype = value->FindObj("Subtype");
    Obj* ft = value->FindObj("FT");
    if (subtype && subtype->IsName() && std::strncmp(subtype->GetName(), "Widget", 6) == 0 && ft &&
        ft->IsName() && std::strncmp(ft->GetName(), "Sig", 3) == 0) {
      return false;
    }
    if (value->FindObj("ByteRange") && value->FindObj("Contents")) return false;
  }
  return true;
}

std::string Serialize(Indirect& entry, WrittenStreamData& data) {
  Filters::MemoryFilter memory(4096, false);
  {
    Filters::FilterWriter w(memory);
    data = WriteIndirectObject(w, entry, nullptr);
    w.Flush();
  }
  return std::string(reinterpret_cast<const char*>(memory.GetBuffer()),
                     static_cast<size_t>(memory.Count()));
}

std::string Padded(UInt64 value) {
  if (value > kTenDigits) {
    KYV_THROW("value <= 9999999999", "A number of the linearized file does not fit its ten digits");
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%-10llu", static_cast<unsigned long long>(value));
  return buf;
}

std::string Entry(UInt64 offset) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%010llu 00000 n\r\n", static_cast<unsigned long long>(offset));
  return buf;
}

void CheckHintField(UInt64 value) {
  if (value > 0xFFFFFFFFULL) {
    KYV_THROW("value <= 0xFFFFFFFF",
              "The file is too large for the hint tables of a linearized file (4 GiB or more)");
  }
}

}  // namespace

// ---- Hint tables ----

std::string BuildHintTables(const LinearizedLayout& l, UInt32& shared_pos, UInt32& outline_pos) {
  HintTablePositions positions;
  std::string tables = BuildHintTables(l, positions);
  shared_pos = positions.m_shared;
  outline_pos = positions.m_outlines;
  return tables;
}

std::string BuildHintTables(const LinearizedLayout& l, HintTablePositions& positions) {
  UInt32 shared_pos = 0, outline_pos = 0;
  Filters::MemoryFilter memory(4096, false);
  Filters::BitStreamFltWriter bits(&memory, 32);
  auto pos = [&]() {
    bits.AlignToByte();
    bits.FilterWriter::Flush();
    return static_cast<UInt32>(memory.Count());
  };
  auto put32 = [&](UInt64 v) {
    CheckHintField(v);
    bits.PutBits(static_cast<UInt32>(v), 32);
  };
  const size_t npages = l.m_pages.size();
  UInt64 min_objs = ~0ULL, max_objs = 0, min_len = ~0ULL, max_len = 0, max_shared = 0;
  for (const auto& p : l.m_pages) {
    min_objs = std::min<UInt64>(min_objs, p.m_object_count);
    max_objs = std::max<UInt64>(max_objs, p.m_object_count);
    min_len = std::min(min_len, p.m_length);
    max_len = std::max(max_len, p.m_length);
    max_shared = std::max<UInt64>(max_shared, p.m_shared_ids.size());
  }
  if (npages == 0) min_objs = min_len = 0;
  const UInt64 shared_total = l.m_first_page_lengths.size() + l.m_shared_lengths.size();
  const Int32 w_objs = LinearizationBits(max_objs - min_objs);
  const Int32 w_len = LinearizationBits(max_len - min_len);
  const Int32 w_nshared = LinearizationBits(max_shared);
  const Int32 w_id = LinearizationBits(shared_total);

  // Page offset hint table.
  put32(min_objs);
  put32(l.m_first_page_offset);
  bits.PutBits(static_cast<UInt32>(w_objs), 16);
  put32(min_len);
  bits.PutBits(static_cast<UInt32>(w_len), 16);
  put32(0);
  bits.PutBits(0, 16);
  put32(0);
  bits.PutBits(static_cast<UInt32>(w_len), 16);
  bits.PutBits(static_cast<UInt32>(w_nshared), 16);
  bits.PutBits(static_cast<UInt32>(w_id), 16);
  bits.PutBits(4, 16);
  bits.PutBits(8, 16);
  for (const auto& p : l.m_pages) bits.PutBits(static_cast<UInt32>(p.m_object_count - min_objs), w_objs);
  bits.AlignToByte();
  for (const auto& p : l.m_pages) bits.PutBits(static_cast<UInt32>(p.m_length - min_len), w_len);
  bits.AlignToByte();
  for (const auto& p : l.m_pages) bits.PutBits(static_cast<UInt32>(p.m_shared_ids.size()), w_nshared);
  bits.AlignToByte();
  for (const auto& p : l.m_pages) {
    for (UInt32 id : p.m_shared_ids) bits.PutBits(id, w_id);
  }
  bits.AlignToByte();
  for (const auto& p : l.m_pages) {
    for (size_t i = 0; i < p.m_shared_ids.size(); ++i) bits.PutBits(0, 4);
  }
  bits.AlignToByte();
  for (size_t i = 0; i < npages; ++i) bits.PutBits(0, w_len);

  // Shared object hint table.
  shared_pos = pos();
  UInt64 min_group = ~0ULL, max_group = 0;
  auto scan = [&](const std::vector<UInt64>& lengths) {
    for (UInt64 v : lengths) {
      min_group = std::min(min_group, v);
      max_group = std::max(max_group, v);
    }
  };
  scan(l.m_first_page_lengths);
  scan(l.m_shared_lengths);
  if (shared_total == 0) min_group = 0;
  const Int32 w_group = LinearizationBits(max_group - min_group);
  put32(l.m_shared_lengths.empty() ? 1 : l.m_first_shared_num);
  put32(l.m_shared_lengths.empty() ? 0 : l.m_first_shared_offset);
  put32(l.m_first_page_lengths.size());
  put32(shared_total);
  bits.PutBits(0, 16);
  put32(min_group);
  bits.PutBits(static_cast<UInt32>(w_group), 16);
  for (UInt64 v : l.m_first_page_lengths) bits.PutBits(static_cast<UInt32>(v - min_group), w_group);
  for (UInt64 v : l.m_shared_lengths) bits.PutBits(static_cast<UInt32>(v - min_group), w_group);
  bits.AlignToByte();
  for (UInt64 i = 0; i < shared_total; ++i) bits.PutBits(0, 1);

  // Thumbnail hint table.
  bool any_thumb = false;
  for (const auto& t : l.m_thumbs) any_thumb = any_thumb || t.m_object_count > 0;
  if (any_thumb) {
    positions.m_thumbs = pos();
    UInt64 min_tlen = ~0ULL, max_tlen = 0, min_tobjs = ~0ULL, max_tobjs = 0, longest_gap = 0, gap = 0;
    UInt32 with_thumb = 0;
    for (const auto& t : l.m_thumbs) {
      if (t.m_object_count == 0) {
        longest_gap = std::max(longest_gap, ++gap);
        continue;
      }
      gap = 0;
      ++with_thumb;
      min_tlen = std::min(min_tlen, t.m_length);
      max_tlen = std::max(max_tlen, t.m_length);
      min_tobjs = std::min<UInt64>(min_tobjs, t.m_object_count);
      max_tobjs = std::max<UInt64>(max_tobjs, t.m_object_count);
    }
    const Int32 w_gap = LinearizationBits(longest_gap);
    const Int32 w_tlen = LinearizationBits(max_tlen - min_tlen);
    const Int32 w_tobjs = LinearizationBits(max_tobjs - min_tobjs);
    put32(l.m_thumb_first);
    put32(l.m_thumb_offset);
    put32(with_thumb);
    bits.PutBits(static_cast<UInt32>(w_gap), 16);
    put32(min_tlen);
    bits.PutBits(static_cast<UInt32>(w_tlen), 16);
    put32(min_tobjs);
    bits.PutBits(static_cast<UInt32>(w_tobjs), 16);
    for (int k = 0; k < 4; ++k) put32(0);
    gap = 0;
    for (const auto& t : l.m_thumbs) {
      if (t.m_object_count == 0) {
        ++gap;
        continue;
      }
      bits.PutBits(static_cast<UInt32>(gap), w_gap);
      gap = 0;
    }
    bits.AlignToByte();
    for (const auto& t : l.m_thumbs) {
      if (t.m_object_count) bits.PutBits(static_cast<UInt32>(t.m_object_count - min_tobjs), w_tobjs);
    }
    bits.AlignToByte();
    for (const auto& t : l.m_thumbs) {
      if (t.m_object_count) bits.PutBits(static_cast<UInt32>(t.m_length - min_tlen), w_tlen);
    }
  }

  // Outline hint table.
  if (l.m_outline_count) {
    outline_pos = pos();
    put32(l.m_outline_first);
    put32(l.m_outline_offset);
    put32(l.m_outline_count);
    put32(l.m_outline_length);
  }
  // Named-destination hint table.
  if (l.m_dests_count) {
    positions.m_dests = pos();
    put32(l.m_dests_first);
    put32(l.m_dests_offset);
    put32(l.m_dests_count);
    put32(l.m_dests_length);
  }
  positions.m_shared = shared_pos;
  positions.m_outlines = outline_pos;
  bits.Flush();
  return std::string(reinterpret_cast<const char*>(memory.GetBuffer()),
                     static_cast<size_t>(memory.Count()));
}

// ---- Page sets ----

namespace {
constexpr int kCommitted = 0;
constexpr int kCandidate = 1;
// Per thread: a test or measurement switching it off leaves concurrent saves
// as they are.
thread_local bool t_page_grouping = true;
}  // namespace

LinearizedPageGroupingScope::LinearizedPageGroupingScope(bool on) noexcept
    : m_previous(t_page_grouping) {
  t_page_grouping = on;
}

LinearizedPageGroupingScope::~LinearizedPageGroupingScope() { t_page_grouping = m_previous; }

namespace {

using PageSet = LinearizedPageSets::Set;

PageSet Union(const PageSet& a, const PageSet& b, UInt64& work) {
  work += a.size() + b.size();
  PageSet out;
  out.reserve(a.size() + b.size());
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

PageSet Difference(const PageSet& a, const PageSet& b, UInt64& work) {
  work += a.size() + b.size();
  PageSet out;
  out.reserve(a.size());
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

void SortUnique(PageSet& set) {
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
}

}  // namespace

void LinearizedPageSets::Dissolve(int g, size_t first, UInt32 count) {
  const Set& group = m_groups[static_cast<size_t>(g)];
  for (size_t i = first; i < first + count && i < m_pages.size(); ++i) {
    Record& r = m_pages[i];
    if (r.group != g) continue;
    r.own = Union(r.own, group, m_work);
    r.group = -1;
  }
}

void LinearizedPageSets::Settle() const {
  if (m_taken.empty()) return;
  // From the last page down: a page takes back every batch taken from the
  // group after it joined. The batches are disjoint and each lands in the
  // own sets once per page it belongs to, so the work is what the own sets
  // hold.
  Set back;
  size_t b = m_taken.size();
  const size_t first = m_first[kCandidate];
  for (size_t j = m_count[kCandidate]; j-- > 0;) {
    while (b > 0 && m_taken[b - 1].first > j) {
      back = Union(back, m_taken[b - 1].second, m_work);
      --b;
    }
    if (!back.empty()) m_pages[first + j].own = Union(m_pages[first + j].own, back, m_work);
  }
  m_taken.clear();
}

void LinearizedPageSets::AddPage(Set page_set) {
  SortUnique(page_set);
  const size_t p = m_pages.size();
  m_pages.push_back({std::move(page_set), -1});
  if (!m_grouping) return;
  Set& ps = m_pages[p].own;
  Set& g = m_groups[kCandidate];
  if (m_count[kCandidate] > 0) {
    Set d = Difference(g, ps, m_work);
    // Products in 64 bits: the rule must not flip over on huge sets.
    const UInt64 k = m_count[kCandidate];
    if (k * (g.size() - d.size()) > (k - 1) * g.size()) {
      if (!d.empty()) {
        // The pages already in the group take `d` back when it closes (or
        // is read): merging it into each of them now is quadratic work a
        // page, cubic over a long run.
        g = Difference(g, d, m_work);
        m_taken.emplace_back(static_cast<size_t>(k), std::move(d));
      }
      ps = Difference(ps, g, m_work);
      m_pages[p].group = kCandidate;
      ++m_count[kCandidate];
      return;
    }
    Settle();
    const UInt64 v = (k - 1) * g.size();
    if (UInt64(m_count[kCommitted]) * m_groups[kCommitted].size() < v) {
      Dissolve(kCommitted, m_first[kCommitted], m_count[kCommitted]);
      m_groups[kCommitted] = g;
      m_count[kCommitted] = m_count[kCandidate];
      m_first[kCommitted] = m_first[kCandidate];
      for (size_t i = m_first[kCommitted]; i < m_first[kCommitted] + m_count[kCommitted]; ++i) {
        m_pages[i].group = kCommitted;
      }
    } else {
      Dissolve(kCandidate, m_first[kCandidate], m_count[kCandidate]);
    }
    m_count[kCandidate] = 0;
    g.clear();
  }
  if (ps.size() > kGroupThreshold) {
    m_count[kCandidate] = 1;
    m_first[kCandidate] = p;
    g = std::move(ps);
    ps.clear();
    m_pages[p].group = kCandidate;
  }
}

void LinearizedPageSets::Substitute(const std::function<Indirect*(Indirect*)>& stream_of) {
  auto substitute = [&](Set& set, const Set* group) {
    bool changed = false;
    for (Indirect*& x : set) {
      Indirect* s = stream_of(x);
      if (!s) continue;
      x = s;
      changed = true;
    }
    if (!changed) return;
    SortUnique(set);
    if (group) set = Difference(set, *group, m_work);
  };
  Settle();
  for (Set& g : m_groups) substitute(g, nullptr);
  for (size_t p = 0; p < m_pages.size(); ++p) substitute(m_pages[p].own, GroupOf(p));
}

LinearizedPageSets::Set LinearizedPageSets::FullSet(size_t page) const {
  Settle();
  const Set* g = GroupOf(page);
  return g ? Union(m_pages[page].own, *g, m_work) : m_pages[page].own;
}

// ---- The save ----

void DocImpl::SetLinearizeSupport(const LinearizeSupport& support) noexcept {
  m_page_tree_mender.store(support.mend_page_tree);
  m_prime_pages_writer.store(support.write_prime_pages);
}

// What the object ordering of a linearised save leaves for the layout: the
// pages, the new numbers of the sections and where each group of objects
// starts in the order (counted from object 1 in the main section, from the
// first page's object in the first-page section).
struct LinearizationPlan {
  std::vector<Indirect*> pages;
  std::vector<Indirect*> thumb_streams;
  // Written unencrypted and on their own: what the Encrypt dictionary
  // alone reaches.
  std::unordered_set<const Indirect*> encrypt_objects;
  LinearizedPageSets page_sets;
  Indirect* prime = nullptr;
  std::string prime_pages;
  Indirect* lin_dict = nullptr;
  Indirect* hint = nullptr;
  bool outlines_at_open = false;
  bool has_thumbs = false;
  UInt32 J = 0, first_page_num = 0, hint_num = 0, x1_num = 0, x2_num = 0, total = 0, size = 0;
  size_t first_page_count = 0, shared_at = 0, shared_count = 0, thumbs_at = 0;
  size_t outline_at = 0, outline_entries = 0, dests_at = 0, dests_count = 0;
  std::vector<size_t> page_start, page_count, thumb_start, thumb_count;
};

// The object ordering: the document is prepared (pages made indirect,
// inherited attributes moved onto them, thumbnails given objects of their
// own), who uses what is recorded, and every object is renumbered in file
// order with the first page's section at the top of the numbers, packed
// into object streams with `use_streams`.
void DocImpl::LinearizeObjects(LinearizationPlan& plan, bool use_streams, Indirect* encrypt_entry,
                               Indirect* pending_sig_entry) {
  // Every object is loaded (objects of object streams included) before the
  // old object and cross-reference streams and linearisation dictionaries
  // are dropped: the new file has its own.
  std::vector<Indirect*> stale;
  for (UInt32 i = 1; i < m_xref.Size(); ++i) {
    Indirect* e = m_xref.Find(i);
    if (!e || e->IsFree()) continue;
    Obj* value = LoadOrNull(*e);
    if (value && value->IsStream()) {
      Obj* type = value->FindObj("Type");
      if (IsNamed(type, "ObjStm") || IsNamed(type, "XRef")) stale.push_back(e);
    } else if (value && value->IsDict() && value->FindObj("Linearized")) {
      stale.push_back(e);
    }
  }
  for (Indirect* e : stale) FreeObject(*e);
  m_obj_stream_numbers.clear();

  Obj* trailer = GetTrailer();
  Obj* root = trailer ? trailer->FindObj("Root") : nullptr;
  if (!root || !root->IsIndirect() || !root->IsDict()) {
    KYV_THROW("root", "The document has no catalog");
  }
  Indirect* catalog = root->GetIndirect();

  // Broken Kids entries become blank pages through the document layer's
  // repairing walk; direct page dictionaries become indirect ones below.
  if (LinearizeSupport::PageTreeMender mender = m_page_tree_mender.load()) {
    try {
      mender(*m_owner);
    } catch (const Common::Exception& e) {
      // A tree the walk cannot finish is saved with the pages found below.
      Common::ReportToSink(kUnreadableObjectCode, "The page tree could not be mended", e.GetMessage());
    }
    MergePendingEntries();
  }

  // Pages in order.
  std::vector<Indirect*> pages;
  std::vector<Obj*> nodes;
  {
    Obj* tree = catalog->FindObj("Pages");
    std::unordered_set<Obj*> seen;
    std::vector<std::pair<Obj*, size_t>> stack;
    if (tree && tree->IsDict()) {
      Obj* node = tree->IsIndirect() ? tree->GetIndirect()->GetRefObj() : tree;
      seen.insert(node);
      nodes.push_back(tree);
      stack.push_back({tree, 0});
    }
    while (!stack.empty()) {
      auto& [node, index] = stack.back();
      Obj* kids = node->FindObj("Kids");
      if (!kids || !kids->IsArray() || index >= static_cast<size_t>(kids->Size())) {
        stack.pop_back();
        continue;
      }
      const int i = static_cast<int>(index++);
      Obj* kid = kids->GetAt(i);
      Obj* value = kid;
      if (kid && kid->IsIndirect()) {
        Indirect* ind = kid->GetIndirect();
        value = (ind->IsFree() || ind->GetObjNum() == 0) ? nullptr : LoadOrNull(*ind);
      }
      // Left as it is when no mending walk is installed.
      if (!value || !value->IsDict()) continue;
      if (!kid->IsIndirect()) {
        Indirect* copy = m_owner->CreateIndirectDict();
        for (auto it = value->DictBegin(); it != value->DictEnd(); ++it) {
          copy->PutClone(it->first->GetName(), it->second);
        }
        kids->Replace(i, copy);
        kid = copy;
        value = copy->GetRefObj();
      }
      if (!seen.insert(value).second) continue;
      Obj* sub = value->FindObj("Kids");
      if (sub && sub->IsArray() && !IsNamed(value->FindObj("Type"), "Page")) {
        if (stack.size() >= kMaxTreeDepth) continue;
        nodes.push_back(kid);
        stack.push_back({kid, 0});
      } else {
        pages.push_back(kid->GetIndirect());
      }
    }
  }
  if (pages.empty()) KYV_THROW("itr != end", "The document contains no pages.");

  // Inherited attributes move onto the pages.
  static const char* const kInherited[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
  for (Indirect* page : pages) {
    for (const char* key : kInherited) {
      if (page->FindObj(key)) continue;
      Obj* found = nullptr;
      Obj* node = page->FindObj("Parent");
      for (size_t depth = 0; node && node->IsDict() && depth < kMaxTreeDepth; ++depth) {
        if ((found = node->FindObj(key)) != nullptr) break;
        node = node->FindObj("Parent");
      }
      if (found) {
        page->PutClone(key, found);
      } else if (std::strcmp(key, "Resources") == 0) {
        page->Put("Resources", m_owner->CreateIndirectDict());
      } else if (std::strcmp(key, "MediaBox") == 0) {
        page->PutRect("MediaBox", 0, 0, 612, 792);
      }
    }
  }
  for (Obj* node : nodes) {
    for (const char* key : kInherited) node->Erase(key);
  }

  // Thumbnails share nothing with the pages.
  {
    std::unordered_set<Indirect*> done;
    for (Indirect* page : pages) {
      Obj* thumb = page->FindObj("Thumb");
      if (!thumb || !thumb->IsIndirect()) continue;
      Indirect* ind = thumb->GetIndirect();
      if (ind->IsFree() || ind->GetObjNum() == 0 || !done.insert(ind).second) continue;
      Obj* value = LoadOrNull(*ind);
      if (value && value->IsStream()) PrivatizeThumbnail(*m_owner, ind);
    }
  }
  MergePendingEntries();

  // The viewer's prime data: a stream of the catalog, rebuilt at every
  // linearised save, beginning with the page runs (the document layer writes
  // them, before any number changes).
  Indirect* prime = nullptr;
  std::string prime_pages;
  {
    Obj* old = catalog->FindObj("__kyvPrime");
    if (old && old->IsIndirect() && !old->GetIndirect()->IsFree()) {
      Obj* value = LoadOrNull(*old->GetIndirect());
      if (value && value->IsStream()) prime = old->GetIndirect();
    }
    if (!prime) {
      prime = m_owner->CreateIndirectStream("", 0, nullptr);
      catalog->Put("__kyvPrime", prime);
    }
    JsonSerializer json(false, false, true);
    if (LinearizeSupport::PrimePagesWriter writer = m_prime_pages_writer.load()) {
      writer(*m_owner, json);
    } else {
      json.StartArray(StringRef("pages"));
      json.EndArray();
    }
    const StringRef text = json.Flush();
    // The member without the braces of its object.
    prime_pages.assign(text.Data() + 1, text.size() - 2);
  }

  // Who uses what. A page's objects are listed light ones first.
  SharedObjects shared_objects;
  std::vector<std::vector<Indirect*>> page_objects(pages.size());
  std::vector<Obj*> thumbs(pages.size(), nullptr);
  for (size_t p = 0; p < pages.size(); ++p) {
    const Int32 index = static_cast<Int32>(p);
    const std::vector<Indirect*> all = shared_objects.Walk(pages[p], UserKind::kPage, index, &thumbs[p]);
    page_objects[p] = shared_objects.PageOrder(pages[p], index);
    // Reached only the way the whole walk goes (none, as the last walk of
    // the order is the whole page's).
    if (page_objects[p].size() < all.size()) {
      std::unordered_set<Indirect*> ordered(page_objects[p].begin(), page_objects[p].end());
      for (Indirect* e : all) {
        if (!ordered.count(e)) page_objects[p].push_back(e);
      }
    }
  }
  // Every thumbnail carries its page number for the prime data.
  std::vector<Indirect*> thumb_streams(pages.size(), nullptr);
  for (size_t p = 0; p < pages.size(); ++p) {
    if (!thumbs[p] || !thumbs[p]->IsIndirect()) continue;
    Indirect* ind = thumbs[p]->GetIndirect();
    if (ind->IsFree() || ind->GetObjNum() == 0) continue;
    Obj* value = LoadOrNull(*ind);
    if (!value || !value->IsStream()) continue;
    value->PutNumber("__kyvPrimePg", static_cast<double>(p + 1));
    thumb_streams[p] = ind;
  }
  std::vector<std::vector<Indirect*>> thumb_objects(pages.size());
  for (size_t p = 0; p < pages.size(); ++p) {
    if (thumbs[p]) thumb_objects[p] = shared_objects.Walk(thumbs[p], UserKind::kThumb, static_cast<Int32>(p));
  }
  std::vector<Indirect*> other_found;
  Obj* encrypt_value = nullptr;
  for (auto it = trailer->DictBegin(); it != trailer->DictEnd(); ++it) {
    const char* key = it->first->GetName();
    if (std::strcmp(key, "Root") == 0) continue;
    const bool is_encrypt = std::strcmp(key, "Encrypt") == 0;
    if (is_encrypt) encrypt_value = it->second;
    auto found = shared_objects.Walk(it->second, is_encrypt ? UserKind::kOpenDoc : UserKind::kOther, -1);
    other_found.insert(other_found.end(), found.begin(), found.end());
  }
  static const char* const kOpenDocKeys[] = {"ViewerPreferences", "PageMode", "Threads",
                                             "OpenAction", "AcroForm"};
  std::vector<Indirect*> outline_found;
  for (auto it = catalog->DictBegin(); it != catalog->DictEnd(); ++it) {
    const char* key = it->first->GetName();
    UserKind kind = UserKind::kOther;
    for (const char* k : kOpenDocKeys) {
      if (std::strcmp(key, k) == 0) kind = UserKind::kOpenDoc;
    }
    if (std::strcmp(key, "Outlines") == 0) kind = UserKind::kOutlines;
    auto found = shared_objects.Walk(it->second, kind, -1);
    auto& into = kind == UserKind::kOutlines ? outline_found : other_found;
    into.insert(into.end(), found.begin(), found.end());
  }
  // The named destinations: the catalog's Dests and the Dests name tree.
  std::vector<Indirect*> dest_found;
  {
    std::vector<Obj*> roots;
    if (Obj* dests = catalog->FindObj("Dests")) roots.push_back(dests);
    Obj* names = catalog->FindObj("Names");
    if (names && names->IsDict()) {
      if (Obj* tree = names->FindObj("Dests")) roots.push_back(tree);
    }
    for (Obj* r : roots) {
      auto found = shared_objects.Walk(r, UserKind::kOther, -1, nullptr, false);
      dest_found.insert(dest_found.end(), found.begin(), found.end());
    }
  }
  shared_objects.MarkRoot(catalog);
  // A reader decrypts nothing before it has read the Encrypt dictionary and
  // what it refers to: they stay out of object streams and are written
  // unencrypted. Only what the Encrypt dictionary alone reaches, though: an
  // object the catalog, a page, an outline, a destination, a thumbnail or
  // another trailer entry also reaches is an ordinary, encrypted one, and
  // nothing below it is exempted through it; else an Encrypt dictionary
  // naming the catalog would write the whole document in clear.
  std::unordered_set<const Indirect*> encrypt_objects;
  if (encrypt_entry) encrypt_objects.insert(encrypt_entry);
  {
    const std::unordered_set<const Indirect*> in_dests(dest_found.begin(), dest_found.end());
    // The Encrypt walk recorded each object it reached once.
    auto used_elsewhere = [&](Indirect* e) {
      auto it = shared_objects.m_users.find(e);
      return it == shared_objects.m_users.end() || it->second.root || it->second.total >= 2 ||
             in_dests.count(e) != 0;
    };
    std::unordered_set<const Indirect*> visited;
    std::vector<Obj*> stack{encrypt_value};
    while (!stack.empty()) {
      Obj* value = stack.back();
      stack.pop_back();
      if (!value) continue;
      if (value->IsIndirect()) {
        Indirect* ind = value->GetIndirect();
        if (ind->GetObjNum() == 0 || ind->IsFree()) continue;
        value = LoadOrNull(*ind);
        if (!value || value->IsNull() || IsPageDict(value)) continue;
        if (!visited.insert(ind).second) continue;
        if (ind != encrypt_entry) {
          if (used_elsewhere(ind)) continue;
          encrypt_objects.insert(ind);
        }
      }
      if (value->IsArray()) {
        for (int i = value->Size() - 1; i >= 0; --i) stack.push_back(value->GetAt(i));
      } else if (value->IsDict() || value->IsStream()) {
        for (auto it = value->DictBegin(); it != value->DictEnd(); ++it) stack.push_back(it->second);
      }
    }
  }
  // What each page uses of what other pages use too: the hint tables' shared
  // object references.
  LinearizedPageSets page_sets(t_page_grouping);
  for (size_t p = 0; p < pages.size(); ++p) {
    LinearizedPageSets::Set set;
    for (Indirect* e : page_objects[p]) {
      if (shared_objects.m_users[e].total >= 2) set.push_back(e);
    }
    page_sets.AddPage(std::move(set));
  }
  const bool outlines_at_open = IsNamed(catalog->FindObj("PageMode"), "UseOutlines");

  // The order of the new numbers.
  std::vector<Indirect*> order_main;   // 1 .. J-1
  std::vector<Indirect*> order_first;  // J .. (the hint stream follows)
  std::unordered_set<Indirect*> placed;
  auto place = [&](std::vector<Indirect*>& into, Indirect* e) {
    if (placed.insert(e).second) into.push_back(e);
  };
  auto group_of = [&](Indirect* e) { return Classify(shared_objects.m_users[e]); };
  std::unordered_set<const Indirect*> stored_alone = encrypt_objects;
  if (pending_sig_entry) stored_alone.insert(pending_sig_entry);

  // Object streams of at most 100 objects each and the slots they are built
  // in.
  std::vector<std::vector<Indirect*>> packs;
  std::vector<Indirect*> placeholders;
  auto pack_in_streams = [&](std::vector<Indirect*>& order, const std::vector<Indirect*>& members) {
    for (size_t k = 0; k < members.size(); k += kMaxObjectsPerStream) {
      const size_t end = std::min(members.size(), k + kMaxObjectsPerStream);
      packs.emplace_back(members.begin() + k, members.begin() + end);
      placeholders.push_back(m_owner->CreateIndirectDict());
      place(order, placeholders.back());
    }
  };
  // With cross-reference streams a group's objects that may be packed are
  // placed as object streams of their own, standing where the group does;
  // the members are taken (placed) now and numbered where `members` ends up.
  // The objects of one group only share a stream, so a viewer (and qpdf)
  // sees each stream used by that group alone. `packables_first` puts the
  // streams before the objects stored on their own.
  auto split = [&](Indirect* e, std::vector<Indirect*>& keep, std::vector<Indirect*>& pack) {
    (IsPackable(*e, stored_alone) ? pack : keep).push_back(e);
  };
  // The objects of a section placed in `order` from `at` on: those stored on
  // their own stay, in order; the others go into streams that follow them,
  // their members appended to `members`.
  auto pack_tail = [&](std::vector<Indirect*>& order, size_t at, std::vector<Indirect*>& members) {
    std::vector<Indirect*> keep;
    std::vector<Indirect*> pack;
    for (size_t k = at; k < order.size(); ++k) split(order[k], keep, pack);
    order.resize(at);
    order.insert(order.end(), keep.begin(), keep.end());
    pack_in_streams(order, pack);
    members.insert(members.end(), pack.begin(), pack.end());
  };
  auto place_group = [&](std::vector<Indirect*>& order, const std::vector<Indirect*>& group,
                         std::vector<Indirect*>& members, bool packables_first) {
    if (!use_streams) {
      for (Indirect* e : group) place(order, e);
      return;
    }
    std::vector<Indirect*> keep;
    std::vector<Indirect*> pack;
    // An object the group lists twice is taken once.
    for (Indirect* e : group) {
      if (placed.insert(e).second) split(e, keep, pack);
    }
    if (!packables_first) order.insert(order.end(), keep.begin(), keep.end());
    // A stream holding a single object is larger than the object itself.
    if (pack.size() == 1) {
      order.push_back(pack.front());
      pack.clear();
    }
    pack_in_streams(order, pack);
    members.insert(members.end(), pack.begin(), pack.end());
    if (packables_first) order.insert(order.end(), keep.begin(), keep.end());
  };

  // Document-level objects.
  Indirect* lin_dict = m_owner->CreateIndirectDict();
  place(order_first, lin_dict);
  place(order_first, catalog);
  // Members of the streams of the first-page cross-reference section.
  std::vector<Indirect*> first_section_members;
  {
    std::vector<Indirect*> open_doc;
    for (Indirect* e : other_found) {
      if (group_of(e) == Group::kOpenDoc) open_doc.push_back(e);
    }
    place_group(order_first, open_doc, first_section_members, false);
  }
  // First-page section.
  const size_t first_page_at = order_first.size();
  place(order_first, pages[0]);
  // In the page's own order, what later pages use too among the rest: the
  // light objects stay before the contents.
  for (Indirect* e : page_objects[0]) {
    const Group g = group_of(e);
    if (g == Group::kFirstPagePrivate || g == Group::kFirstPageShared) place(order_first, e);
  }
  // With cross-reference streams the first page's objects that may be packed
  // go into object streams that take their place in the section; the members
  // are numbered after the section's cross-reference streams, because a
  // compressed entry must not precede an uncompressed one there.
  // Unlike a group's, a lone packable object here gets a stream of its own,
  // as files written so far have it.
  if (use_streams) pack_tail(order_first, first_page_at + 1, first_section_members);
  std::vector<Indirect*> outline_objects;
  Indirect* outlines_root = nullptr;
  if (Obj* o = catalog->FindObj("Outlines"); o && o->IsIndirect()) outlines_root = o->GetIndirect();
  if (outlines_root && group_of(outlines_root) == Group::kOutlines) {
    outline_objects.push_back(outlines_root);
    for (Indirect* e : outline_found) {
      if (e != outlines_root && group_of(e) == Group::kOutlines) outline_objects.push_back(e);
    }
  }
  // The outline tree is one contiguous run for its hint table, which starts
  // at the entry holding the outline root: its streams hold outline objects
  // only.
  const bool outline_root_packable =
      use_streams && !outline_objects.empty() &&
      IsPackable(*outline_objects.front(), stored_alone);
  std::vector<Indirect*> outline_members;
  size_t outline_entries = 0;
  if (outlines_at_open) {
    const size_t before = order_first.size();
    place_group(order_first, outline_objects, first_section_members, outline_root_packable);
    outline_entries = order_first.size() - before;
  }
  const size_t first_page_count = order_first.size() - first_page_at;

  // Other pages, each with what it alone uses.
  std::vector<size_t> page_start(pages.size(), 0), page_count(pages.size(), 0);
  std::vector<Indirect*> page_members;
  for (size_t p = 1; p < pages.size(); ++p) {
    page_start[p] = order_main.size();
    place(order_main, pages[p]);
    std::vector<Indirect*> own;
    for (Indirect* e : page_objects[p]) {
      const Users& u = shared_objects.m_users[e];
      if (Classify(u) == Group::kPagePrivate && u.other_page == static_cast<Int32>(p)) {
        own.push_back(e);
      }
    }
    // The page's hint entry counts its streams as its objects.
    place_group(order_main, own, page_members, false);
    page_count[p] = order_main.size() - page_start[p];
  }
  // Objects shared by pages after the first.
  const size_t shared_at = order_main.size();
  for (size_t p = 1; p < pages.size(); ++p) {
    for (Indirect* e : page_objects[p]) {
      if (group_of(e) == Group::kShared) place(order_main, e);
    }
  }
  // With cross-reference streams the shared objects that may be packed go
  // into object streams of at most 100 in place of themselves: the streams
  // are the shared group's entries, their members are numbered last.
  std::vector<Indirect*> shared_members;
  if (use_streams) pack_tail(order_main, shared_at, shared_members);
  const size_t shared_count = order_main.size() - shared_at;
  // Thumbnails, page by page: only the objects no page uses.
  const size_t thumbs_at = order_main.size();
  std::vector<size_t> thumb_start(pages.size(), 0), thumb_count(pages.size(), 0);
  for (size_t p = 0; p < pages.size(); ++p) {
    thumb_start[p] = order_main.size();
    for (Indirect* e : thumb_objects[p]) {
      if (group_of(e) == Group::kOther) place(order_main, e);
    }
    thumb_count[p] = order_main.size() - thumb_start[p];
  }
  const bool has_thumbs = order_main.size() > thumbs_at;
  // Outlines, the named destinations, then everything else.
  size_t outline_at = 0;
  if (!outlines_at_open && !outline_objects.empty()) {
    outline_at = order_main.size();
    place_group(order_main, outline_objects, outline_members, outline_root_packable);
    outline_entries = order_main.size() - outline_at;
  }
  const size_t dests_at = order_main.size();
  for (Indirect* e : dest_found) {
    if (group_of(e) == Group::kOther) place(order_main, e);
  }
  const size_t dests_count = order_main.size() - dests_at;
  const size_t rest_at = order_main.size();
  for (Obj* node : nodes) place(order_main, node->GetIndirect());
  for (auto& objs : page_objects) {
    for (Indirect* e : objs) place(order_main, e);
  }
  for (Indirect* e : other_found) place(order_main, e);
  for (Indirect* e : outline_found) place(order_main, e);
  for (UInt32 i = 1; i < m_xref.Size(); ++i) {
    Indirect* e = m_xref.Find(i);
    if (e && !e->IsFree()) place(order_main, e);
  }
  // With cross-reference streams the leftovers that are not streams, pages
  // or signature fields go into object streams of at most 100, numbered last
  // in the main section (compressed entries follow all others there).
  if (use_streams) {
    std::vector<Indirect*> pack;
    pack_tail(order_main, rest_at, pack);
    order_main.insert(order_main.end(), pack.begin(), pack.end());
    order_main.insert(order_main.end(), shared_members.begin(), shared_members.end());
    order_main.insert(order_main.end(), outline_members.begin(), outline_members.end());
    order_main.insert(order_main.end(), page_members.begin(), page_members.end());
  }
  // The hint stream takes the highest number of the first-page objects
  // stored on their own.
  Indirect* hint = m_owner->CreateIndirectStream("", 0, nullptr);
  place(order_first, hint);
  // The section's cross-reference streams keep their numbers right after the
  // hint stream's through two slots held until the numbering is done. The
  // members of the section's object streams come last: a cross-reference
  // stream lists no uncompressed entry after a compressed one, so the hint
  // stream cannot follow them.
  Indirect* xref_slots[2] = {nullptr, nullptr};
  if (!first_section_members.empty()) {
    for (Indirect*& slot : xref_slots) {
      slot = m_owner->CreateIndirectDict();
      place(order_first, slot);
    }
    order_first.insert(order_first.end(), first_section_members.begin(),
                       first_section_members.end());
  }
  const UInt32 total = static_cast<UInt32>(order_main.size() + order_first.size());
  if (total + 2 > kMaxLinearizedObjects) {
    KYV_THROW("total <= 8388607", "The document has too many objects for a linearized file");
  }

  // Renumber: each object is moved to its new number in turn.
  const UInt32 J = static_cast<UInt32>(order_main.size()) + 1;
  {
    UInt32 n = 1;
    auto move_to = [&](Indirect* e) {
      if (e->GetObjNum() != n) SwapObjNums(n, e->GetObjNum());
      // Loaded already; where it was stored before no longer matters.
      e->SetField1(Indirect::kEntryInUse);
      e->SetGenNum(0);
      ++n;
    };
    for (Indirect* e : order_main) move_to(e);
    for (Indirect* e : order_first) move_to(e);
  }
  if (!packs.empty()) {
    const bool saved_switch = m_encrypt_strings_on_write;
    m_encrypt_strings_on_write = false;
    try {
      for (size_t g = 0; g < packs.size(); ++g) {
        const UInt32 target = placeholders[g]->GetObjNum();
        BuildObjectStream(packs[g].data(), static_cast<UInt32>(packs[g].size()), nullptr, target);
        // The placeholder now holds the slot the stream was made in.
        FreeObject(*placeholders[g]);
        m_obj_stream_numbers.insert(target);
        for (Indirect* member : packs[g]) m_obj_stream_numbers.insert(member->GetObjNum());
      }
    } catch (...) {
      m_encrypt_strings_on_write = saved_switch;
      throw;
    }
    m_encrypt_strings_on_write = saved_switch;
  }
  // Only what was packed just now is stored in a stream; a page shares a
  // packed object through its stream.
  page_sets.Substitute([&](Indirect* e) -> Indirect* {
    return e->GetField1() == Indirect::kEntryCompressed ? m_xref.Find(static_cast<UInt32>(e->GetOffset()))
                                                       : nullptr;
  });
  const UInt32 hint_num = hint->GetObjNum();
  const UInt32 first_page_num = J + static_cast<UInt32>(first_page_at);
  const UInt32 x1_num = xref_slots[0] ? xref_slots[0]->GetObjNum() : total + 1;
  const UInt32 x2_num = xref_slots[1] ? xref_slots[1]->GetObjNum() : total + 2;
  for (Indirect* slot : xref_slots) {
    if (slot) FreeObject(*slot);
  }
  const UInt32 size = !use_streams ? total + 1 : xref_slots[0] ? total + 1 : total + 3;

  plan.pages = std::move(pages);
  plan.thumb_streams = std::move(thumb_streams);
  plan.encrypt_objects = std::move(encrypt_objects);
  plan.page_sets = std::move(page_sets);
  plan.prime = prime;
  plan.prime_pages = std::move(prime_pages);
  plan.lin_dict = lin_dict;
  plan.hint = hint;
  plan.outlines_at_open = outlines_at_open;
  plan.has_thumbs = has_thumbs;
  plan.J = J;
  plan.first_page_num = first_page_num;
  plan.hint_num = hint_num;
  plan.x1_num = x1_num;
  plan.x2_num = x2_num;
  plan.total = total;
  plan.size = size;
  plan.first_page_count = first_page_count;
  plan.shared_at = shared_at;
  plan.shared_count = shared_count;
  plan.thumbs_at = thumbs_at;
  plan.outline_at = outline_at;
  plan.outline_entries = outline_entries;
  plan.dests_at = dests_at;
  plan.dests_count = dests_count;
  plan.page_start = std::move(page_start);
  plan.page_count = std::move(page_count);
  plan.thumb_start = std::move(thumb_start);
  plan.thumb_count = std::move(thumb_count);
}

namespace {

// The writing of a linearised file once its objects are ordered and
// numbered, pass by pass: every object is measured, the prime data and the
// fixed-width parts are made, the file is laid out (again, until the prime
// data settles), and it is written as laid out.
class LinearizedWriter {
public:
  LinearizedWriter(LinearizationPlan& plan, XRefTable& xref, std::unique_ptr<SecurityHandler>& security,
                   SignatureManager* signer, Indirect* metadata_entry, bool use_streams)
      : m_plan(plan),
        m_xref(xref),
        m_security(security),
        m_signer(signer),
        m_metadata_entry(metadata_entry),
        m_use_streams(use_streams),
        m_sizes(plan.total + 1, 0),
        m_stream_data(plan.total + 1) {}

  // Measures every object but the linearisation dictionary and the hint
  // stream by writing it into a counter; it is written for real, the same
  // way, once the layout is known.
  void MeasureObjects();
  // The prime data with provisional offsets, measured.
  void MeasurePrimeData();
  // The header line from `header`; returns the line the document keeps.
  std::string PrepareHeader(std::string header);
  // The trailer entries shared by both sections, and the offset width of
  // cross-reference streams that follows from them.
  void CollectTrailerKeys(Obj* trailer);
  // Lays the file out, again until the prime data made from the layout is
  // the data measured.
  void LayOut();
  // The linearisation dictionary object in the document holds what the
  // file's does.
  void FillLinearizationDict();
  // Out it goes, in file order, each object written as it was measured.
  void Write(Filters::Filter& output);

  UInt64 Position(UInt32 n) const { return m_pos[n]; }
  const WrittenStreamData& StreamData(UInt32 n) const { return m_stream_data[n]; }
  UInt64 FirstSectionOffset() const { return m_p_x1; }

private:
  // Runs `write` without encryption for the Encrypt dictionary, what it
  // refers to, the plain metadata and the prime data (read by viewers
  // straight from the file); as it is for every other object.
  template <typename Body>
  void Unencrypted(Indirect* e, Body&& write);
  void Measure(UInt32 n);
  // The prime data: the page runs, then where each thumbnail's data lies.
  // Until the layout is known its offsets are the largest a linearised file
  // can have.
  std::string PrimeJson(const std::vector<UInt64>* positions) const;
  std::string LinText(UInt64 L, UInt64 h_off, UInt64 h_len, UInt64 E, UInt64 T, UInt64 prime_start,
                      UInt64 prime_size) const;
  void StreamRow(std::string& data, UInt8 type, UInt64 field2, UInt16 field3) const;
  // The first-page section; `offsets` gives the position of objects J and up.
  std::string FirstSection(const std::vector<UInt64>& offsets, UInt64 prev) const;
  // The main section for objects 0 to J-1 at `at`; `t` receives the offset
  // of its first entry (classic) or of the stream object.
  std::string MainSection(const std::vector<UInt64>& offsets, UInt64 at, UInt64 x1, UInt64& t) const;
  UInt64 LengthOf(UInt32 first, size_t count) const;
  // The hint tables' view of the positions laid out with an empty hint
  // stream.
  LinearizedLayout HintLayout() const;
  void WriteRange(Filters::FilterWriter& out, UInt32 from, UInt32 to);

  LinearizationPlan& m_plan;
  XRefTable& m_xref;
  std::unique_ptr<SecurityHandler>& m_security;
  SignatureManager* m_signer;
  Indirect* m_metadata_entry;
  const bool m_use_streams;
  std::vector<UInt64> m_sizes;
  std::vector<WrittenStreamData> m_stream_data;
  std::string m_prime_provisional;
  std::string m_head;
  std::string m_trailer_keys;
  std::string m_id_text;
  int m_w = 4;
  UInt32 m_first_count = 0;
  std::vector<UInt64> m_pos;
  std::string m_hint_bytes, m_main_text, m_x1_text, m_prime_text, m_lin;
  UInt64 m_p_lin = 0, m_lin_len = 0, m_p_x1 = 0, m_x1_len = 0;
  UInt64 m_p_h = 0, m_hint_len = 0, m_p_e = 0, m_p_main = 0, m_p_t = 0, m_file_len = 0;
};

template <typename Body>
void LinearizedWriter::Unencrypted(Indirect* e, Body&& write) {
  if (e != m_metadata_entry && e != m_plan.prime && m_plan.encrypt_objects.count(e) == 0) {
    write();
    return;
  }
  std::unique_ptr<SecurityHandler> held = std::move(m_security);
  try {
    write();
  } catch (...) {
    m_security = std::move(held);
    throw;
  }
  m_security = std::move(held);
}

void LinearizedWriter::Measure(UInt32 n) {
  Indirect* e = m_xref.Find(n);
  Unencrypted(e, [&] {
    Filters::CountFilter counter;
    {
      Filters::FilterWriter w(counter);
      if (!(m_signer && m_signer->WriteSignatureDictionaryWithReservedPadding(w, *e, nullptr))) {
        m_stream_data[n] = WriteIndirectObject(w, *e, nullptr);
      }
      w.Flush();
    }
    m_sizes[n] = counter.Count();
  });
}

void LinearizedWriter::MeasureObjects() {
  const LinearizationPlan& p = m_plan;
  for (UInt32 n = 1; n <= p.total; ++n) {
    if (n == p.J || n == p.hint_num || n == p.x1_num || n == p.x2_num) continue;
    if (m_xref.Find(n)->GetField1() == Indirect::kEntryCompressed) continue;
    Measure(n);
  }
}

std::string LinearizedWriter::PrimeJson(const std::vector<UInt64>* positions) const {
  const std::vector<Indirect*>& pages = m_plan.pages;
  JsonSerializer json(false, false, true);
  for (size_t p = 0; p < pages.size(); ++p) {
    if (!m_plan.thumb_streams[p]) continue;
    const UInt32 n = m_plan.thumb_streams[p]->GetObjNum();
    if (n == 0 || n > m_plan.total || m_stream_data[n].m_length == 0) continue;
    const UInt64 start = positions ? (*positions)[n] + m_stream_data[n].m_start : kProvisionalOffset;
    const std::string key = std::to_string(p + 1);
    json.StartObject(StringRef(key.c_str()));
    json.Put(StringRef("start"), start);
    json.Put(StringRef("size"), m_stream_data[n].m_length);
    json.Put(StringRef("page_objnum"), pages[p]->GetObjNum());
    json.EndObject();
  }
  const StringRef thumbs_text = json.Flush();
  std::string text = "{" + m_plan.prime_pages + ",\"thumbs\":";
  text.append(thumbs_text.Data(), thumbs_text.size());
  text += "}";
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }),
             text.end());
  return text;
}

void LinearizedWriter::MeasurePrimeData() {
  m_prime_provisional = PrimeJson(nullptr);
  m_plan.prime->SetStreamData(m_prime_provisional.data(), static_cast<UInt32>(m_prime_provisional.size()),
                              nullptr);
  Measure(m_plan.prime->GetObjNum());
}

std::string LinearizedWriter::PrepareHeader(std::string head) {
  while (!head.empty() && (head.back() == '\r' || head.back() == '\n')) head.pop_back();
  if (m_use_streams && head.size() >= 8 && head.compare(0, 7, "%PDF-1.") == 0 && head[7] < '5') {
    head[7] = '5';
  }
  const std::string kept = head;
  head.append("\r%\xE2\xE3\xCF\xD3\r\n");
  m_head = std::move(head);
  return kept;
}

std::string LinearizedWriter::LinText(UInt64 L, UInt64 h_off, UInt64 h_len, UInt64 E, UInt64 T,
                                      UInt64 prime_start, UInt64 prime_size) const {
  const Int32 page_index = 0;
  std::string s = std::to_string(m_plan.J) + " 0 obj\r<</Linearized 1/L " + Padded(L) + "/H [" +
                  Padded(h_off) + " " + Padded(h_len) + "]/O " + std::to_string(m_plan.first_page_num) +
                  "/E " + Padded(E) + "/N " + std::to_string(m_plan.pages.size()) + "/T " + Padded(T);
  if (page_index != 0) s += "/P " + std::to_string(page_index);
  s += "/__kyvPrStart " + Padded(prime_start) + "/__kyvPrSize " + Padded(prime_size) +
       "/__kyvPrTotalBytes " + Padded(L);
  s += ">>\rendobj\r\r\r\r\r\r";
  return s;
}

void LinearizedWriter::CollectTrailerKeys(Obj* trailer) {
  {
    std::unique_ptr<SecurityHandler> held = std::move(m_security);
    try {
      for (const char* key : {"Root", "Info", "ID", "Encrypt"}) {
        Obj* value = trailer->FindObj(key);
        if (!value) continue;
        if (std::strcmp(key, "ID") == 0) {
          Obj* id = value->IsIndirect() ? value->GetIndirect()->GetRefObj() : value;
          if (!id || !id->IsArray()) continue;
          Filters::MemoryFilter memory(256, false);
          {
            Filters::FilterWriter w(memory);
            id->Write(w, nullptr);
            w.Flush();
          }
          m_id_text.assign(reinterpret_cast<const char*>(memory.GetBuffer()),
                           static_cast<size_t>(memory.Count()));
          m_trailer_keys += "/ID " + m_id_text;
          continue;
        }
        if (!value->IsIndirect()) continue;
        m_trailer_keys += std::string("/") + key + " " + std::to_string(value->GetObjNum()) + " 0 R";
      }
    } catch (...) {
      m_security = std::move(held);
      throw;
    }
    m_security = std::move(held);
  }

  // Byte width of offsets in cross-reference streams, from a bound on the
  // file's length.
  UInt64 bound = m_head.size() + 4096 + m_trailer_keys.size() * 2 + UInt64(m_plan.size) * 64;
  for (UInt64 b : m_sizes) bound += b;
  m_w = bound < (UInt64(1) << 32) - 65536 ? 4 : 5;
  m_first_count = m_plan.size - m_plan.J;
}

void LinearizedWriter::StreamRow(std::string& data, UInt8 type, UInt64 field2, UInt16 field3) const {
  data.push_back(static_cast<char>(type));
  for (int k = m_w - 1; k >= 0; --k) data.push_back(static_cast<char>((field2 >> (8 * k)) & 0xFF));
  data.push_back(static_cast<char>(field3 >> 8));
  data.push_back(static_cast<char>(field3 & 0xFF));
}

std::string LinearizedWriter::FirstSection(const std::vector<UInt64>& offsets, UInt64 prev) const {
  const UInt32 J = m_plan.J, size = m_plan.size;
  if (!m_use_streams) {
    std::string s = "xref\r" + std::to_string(J) + " " + std::to_string(m_first_count) + "\r";
    for (UInt32 k = 0; k < m_first_count; ++k) s += Entry(offsets[k]);
    s += "trailer\r<</Size " + std::to_string(size) + m_trailer_keys + "/Prev " + Padded(prev) +
         ">>\rstartxref\r0\r%%EOF\r";
    return s;
  }
  std::string data;
  for (UInt32 k = 0; k < m_first_count; ++k) {
    const Indirect* e = m_xref.Find(J + k);
    if (e && e->GetField1() == Indirect::kEntryCompressed) {
      StreamRow(data, 2, e->GetOffset(), e->GetGenField());
    } else {
      StreamRow(data, 1, offsets[k], 0);
    }
  }
  std::string s = std::to_string(m_plan.x1_num) + " 0 obj\r<</Type/XRef/Size " + std::to_string(size) +
                  "/Index [" + std::to_string(J) + " " + std::to_string(m_first_count) +
                  "]/W [1 " + std::to_string(m_w) + " 2]" + m_trailer_keys + "/Prev " +
                  Padded(prev) + "/Length " + std::to_string(data.size()) + ">>stream\r\n";
  s += data;
  s += "\r\nendstream\rendobj\rstartxref\r0\r%%EOF\r";
  return s;
}

std::string LinearizedWriter::MainSection(const std::vector<UInt64>& offsets, UInt64 at, UInt64 x1,
                                          UInt64& t) const {
  const UInt32 J = m_plan.J;
  const std::string id = m_id_text.empty() ? std::string() : "\r/ID " + m_id_text;
  if (!m_use_streams) {
    std::string s = "xref\r0 " + std::to_string(J) + "\r";
    t = at + s.size();
    s += "0000000000 65535 f\r\n";
    for (UInt32 n = 1; n < J; ++n) s += Entry(offsets[n]);
    s += "trailer\r<</Size " + std::to_string(J) + id + ">>\rstartxref\r" + std::to_string(x1) +
         "\r%%EOF\r";
    return s;
  }
  t = at;
  std::string data;
  StreamRow(data, 0, 0, 0xFFFF);
  for (UInt32 n = 1; n < J; ++n) {
    const Indirect* e = m_xref.Find(n);
    if (e->GetField1() == Indirect::kEntryCompressed) {
      StreamRow(data, 2, e->GetOffset(), e->GetGenField());
    } else {
      StreamRow(data, 1, offsets[n], 0);
    }
  }
  std::string s = std::to_string(m_plan.x2_num) + " 0 obj\r<</Type/XRef/Size " + std::to_string(J) +
                  "/Index [0 " + std::to_string(J) + "]/W [1 " + std::to_string(m_w) + " 2]" +
                  (m_id_text.empty() ? std::string() : "/ID " + m_id_text) + "/Length " +
                  std::to_string(data.size()) + ">>stream\r\n";
  s += data;
  s += "\r\nendstream\rendobj\rstartxref\r" + std::to_string(x1) + "\r%%EOF\r";
  return s;
}

UInt64 LinearizedWriter::LengthOf(UInt32 first, size_t count) const {
  UInt64 sum = 0;
  for (size_t k = 0; k < count; ++k) sum += m_sizes[first + k];
  return sum;
}

LinearizedLayout LinearizedWriter::HintLayout() const {
  const LinearizationPlan& plan = m_plan;
  const std::vector<UInt64>& pos = m_pos;
  const UInt32 first_page_num = plan.first_page_num;
  const size_t first_page_count = plan.first_page_count;
  const size_t shared_count = plan.shared_count;
  LinearizedLayout layout;
  layout.m_first_page_offset = pos[first_page_num];
  layout.m_pages.resize(plan.pages.size());
  layout.m_pages[0].m_object_count = static_cast<UInt32>(first_page_count);
  layout.m_pages[0].m_length = LengthOf(first_page_num, first_page_count);
  for (size_t k = 0; k < first_page_count; ++k) {
    layout.m_first_page_lengths.push_back(m_sizes[first_page_num + k]);
  }
  const UInt32 first_shared_num = static_cast<UInt32>(plan.shared_at) + 1;
  for (size_t k = 0; k < shared_count; ++k) {
    layout.m_shared_lengths.push_back(m_sizes[first_shared_num + k]);
  }
  layout.m_first_shared_num = first_shared_num;
  layout.m_first_shared_offset = shared_count ? pos[first_shared_num] : 0;
  for (size_t p = 1; p < plan.pages.size(); ++p) {
    const UInt32 first = static_cast<UInt32>(plan.page_start[p]) + 1;
    auto& entry = layout.m_pages[p];
    entry.m_object_count = static_cast<UInt32>(plan.page_count[p]);
    entry.m_length = LengthOf(first, plan.page_count[p]);
    std::set<UInt32> ids;
    // Packed objects are in the sets as their object streams already.
    for (Indirect* e : plan.page_sets.FullSet(p)) {
      const UInt32 n = e->GetObjNum();
      if (n >= first_page_num && n < first_page_num + first_page_count) {
        ids.insert(n - first_page_num);
      } else if (n >= first_shared_num && n < first_shared_num + shared_count) {
        ids.insert(static_cast<UInt32>(first_page_count + (n - first_shared_num)));
      }
    }
    entry.m_shared_ids.assign(ids.begin(), ids.end());
  }
  if (plan.outline_entries) {
    const UInt32 first = plan.outlines_at_open
                             ? first_page_num + static_cast<UInt32>(first_page_count - plan.outline_entries)
                             : static_cast<UInt32>(plan.outline_at) + 1;
    layout.m_outline_first = first;
    layout.m_outline_count = static_cast<UInt32>(plan.outline_entries);
    layout.m_outline_offset = pos[first];
    layout.m_outline_length = LengthOf(first, plan.outline_entries);
  }

  if (plan.has_thumbs) {
    layout.m_thumb_first = static_cast<UInt32>(plan.thumbs_at) + 1;
    layout.m_thumb_offset = pos[layout.m_thumb_first];
    layout.m_thumbs.resize(plan.pages.size());
    for (size_t p = 0; p < plan.pages.size(); ++p) {
      layout.m_thumbs[p].m_object_count = static_cast<UInt32>(plan.thumb_count[p]);
      layout.m_thumbs[p].m_length = LengthOf(static_cast<UInt32>(plan.thumb_start[p]) + 1, plan.thumb_count[p]);
    }
  }
  if (plan.dests_count) {
    layout.m_dests_first = static_cast<UInt32>(plan.dests_at) + 1;
    layout.m_dests_count = static_cast<UInt32>(plan.dests_count);
    layout.m_dests_offset = pos[layout.m_dests_first];
    layout.m_dests_length = LengthOf(layout.m_dests_first, plan.dests_count);
  }
  return layout;
}

void LinearizedWriter::LayOut() {
  const LinearizationPlan& plan = m_plan;
  const UInt32 J = plan.J, first_page_num = plan.first_page_num, hint_num = plan.hint_num;
  const UInt32 x1_num = plan.x1_num, x2_num = plan.x2_num, total = plan.total;
  Indirect* hint = plan.hint;
  Indirect* prime = plan.prime;
  const UInt32 prime_num = prime->GetObjNum();
  // Layout with an empty hint stream: these are the positions the hint
  // tables give (they leave the hint stream out).
  m_p_lin = m_head.size();
  m_lin_len = LinText(0, 0, 0, 0, 0, 0, 0).size();
  m_p_x1 = m_p_lin + m_lin_len;
  m_x1_len = FirstSection(std::vector<UInt64>(m_first_count, 0), 0).size();
  std::vector<UInt64>& pos = m_pos;
  // The prime data names where the thumbnails' data lies, which only the
  // layout tells: it is laid out with the prime data measured so far until
  // the data made from the layout is the data measured (the thumbnails come
  // before it, so once is the rule). The data is written as it is, with no
  // room left over.
  m_prime_text = m_prime_provisional;
  for (int pass = 0;; ++pass) {
    pos.assign(total + 3, 0);
    UInt64 at = m_p_x1 + m_x1_len;
    for (UInt32 n = J + 1; n < first_page_num; ++n) {
      pos[n] = at;
      at += m_sizes[n];
    }
    m_p_h = at;
    for (UInt32 n = first_page_num; n < hint_num; ++n) {
      pos[n] = at;
      at += m_sizes[n];
    }
    for (UInt32 n = 1; n < J; ++n) {
      pos[n] = at;
      at += m_sizes[n];
    }

    const LinearizedLayout layout = HintLayout();
    HintTablePositions table_pos;
    const std::string tables = BuildHintTables(layout, table_pos);
    hint->SetStreamData(tables.data(), static_cast<UInt32>(tables.size()),
                        std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false));
    hint->PutNumber("S", table_pos.m_shared);
    if (table_pos.m_thumbs) hint->PutNumber("T", table_pos.m_thumbs);
    if (layout.m_outline_count) hint->PutNumber("O", table_pos.m_outlines);
    if (table_pos.m_dests) hint->PutNumber("E", table_pos.m_dests);
    m_hint_bytes = Serialize(*hint, m_stream_data[hint_num]);
    m_sizes[hint_num] = m_hint_bytes.size();

    // The real positions: everything from the hint stream on moves by its
    // length.
    m_hint_len = m_hint_bytes.size();
    for (UInt32 n = 1; n < hint_num; ++n) {
      if (n != J && pos[n] >= m_p_h) pos[n] += m_hint_len;
    }
    pos[hint_num] = m_p_h;
    pos[J] = m_p_lin;
    m_p_e = m_p_h + m_hint_len + LengthOf(first_page_num, plan.first_page_count);
    m_p_main = at + m_hint_len;
    pos[x1_num] = m_p_x1;
    pos[x2_num] = m_p_main;
    m_p_t = 0;
    m_main_text = MainSection(pos, m_p_main, m_p_x1, m_p_t);
    m_file_len = m_p_main + m_main_text.size();
    std::vector<UInt64> first_offsets(pos.begin() + J, pos.begin() + J + m_first_count);
    m_x1_text = FirstSection(first_offsets, m_p_main);
    std::string made = PrimeJson(&pos);
    if (made == m_prime_text) break;
    if (pass >= 3) {
      // Kept from settling (objects the thumbnails share with the prime
      // data): the room measured takes the data, padded.
      if (made.size() > m_prime_text.size()) {
        KYV_THROW("prime_size <= provisional", "The prime data outgrew its room");
      }
      made.append(m_prime_text.size() - made.size(), ' ');
      m_prime_text = std::move(made);
      prime->SetStreamData(m_prime_text.data(), static_cast<UInt32>(m_prime_text.size()), nullptr);
      break;
    }
    m_prime_text = std::move(made);
    prime->SetStreamData(m_prime_text.data(), static_cast<UInt32>(m_prime_text.size()), nullptr);
    Measure(prime_num);
  }
  const UInt64 prime_start = pos[prime_num] + m_stream_data[prime_num].m_start;
  const UInt64 prime_size = m_prime_text.size();
  m_lin = LinText(m_file_len, m_p_h, m_hint_len, m_p_e, m_p_t - 1, prime_start, prime_size);
  if (m_x1_text.size() != m_x1_len || m_lin.size() != m_lin_len) {
    KYV_THROW("pos<=trailer1_offset_end", "XRef Estimate error occurred");
  }
}

void LinearizedWriter::FillLinearizationDict() {
  const UInt32 prime_num = m_plan.prime->GetObjNum();
  const UInt64 prime_start = m_pos[prime_num] + m_stream_data[prime_num].m_start;
  const UInt64 prime_size = m_prime_text.size();
  Indirect* lin_dict = m_plan.lin_dict;
  lin_dict->PutNumber("Linearized", 1);
  lin_dict->PutNumber("L", static_cast<double>(m_file_len));
  Obj* h = lin_dict->PutArray("H");
  h->PushBackNumber(static_cast<double>(m_p_h));
  h->PushBackNumber(static_cast<double>(m_hint_len));
  lin_dict->PutNumber("O", m_plan.first_page_num);
  lin_dict->PutNumber("E", static_cast<double>(m_p_e));
  lin_dict->PutNumber("N", static_cast<double>(m_plan.pages.size()));
  lin_dict->PutNumber("T", static_cast<double>(m_p_t - 1));
  lin_dict->PutNumber("__kyvPrStart", static_cast<double>(prime_start));
  lin_dict->PutNumber("__kyvPrSize", static_cast<double>(prime_size));
  lin_dict->PutNumber("__kyvPrTotalBytes", static_cast<double>(m_file_len));
}

void LinearizedWriter::WriteRange(Filters::FilterWriter& out, UInt32 from, UInt32 to) {
  for (UInt32 n = from; n < to; ++n) {
    if (n == m_plan.J) continue;
    if (n == m_plan.hint_num) {
      out.WriteBuffer(m_hint_bytes.data(), static_cast<UInt32>(m_hint_bytes.size()));
      continue;
    }
    Indirect* e = m_xref.Find(n);
    if (e->GetField1() == Indirect::kEntryCompressed) continue;
    Unencrypted(e, [&] {
      if (!(m_signer && m_signer->WriteSignatureDictionaryWithReservedPadding(out, *e, nullptr))) {
        WriteIndirectObject(out, *e, nullptr);
      }
    });
  }
}

void LinearizedWriter::Write(Filters::Filter& output) {
  const UInt32 J = m_plan.J, first_page_num = m_plan.first_page_num, hint_num = m_plan.hint_num;
  const UInt64 before = output.Count();
  Filters::FilterWriter out(output);
  out.WriteBuffer(m_head.data(), m_head.size());
  out.WriteBuffer(m_lin.data(), m_lin.size());
  out.WriteBuffer(m_x1_text.data(), m_x1_text.size());
  WriteRange(out, J + 1, first_page_num);
  WriteRange(out, hint_num, hint_num + 1);
  WriteRange(out, first_page_num, hint_num);
  WriteRange(out, 1, J);
  out.WriteBuffer(m_main_text.data(), m_main_text.size());
  out.Flush();
  output.Flush();
  // An object written otherwise than it was measured would leave every
  // offset after it wrong.
  if (output.Count() - before != m_file_len) {
    KYV_THROW("written == L", "The linearized file was not written as it was laid out");
  }
}

}  // namespace

void DocImpl::LinearizedSaveImpl(Filters::Filter& output, UInt32 flags, ProgressMonitor* progress,
                                 const char* header) {
  const bool use_streams = (flags & SDFDoc::e_classic_xref) == 0;
  MergePendingEntries();
  m_saved_stream_data.clear();
  // A pending signature: the form says so before anything is laid out, and
  // its dictionary is written with room for the signature.
  SignatureManager* signer = m_signature_manager.get();
  if (signer) {
    signer->BeginSave();
    if (signer->HasPendingSignature()) UpdateAcroFormForSigs();
  }
  Obj* pending_sig = signer ? signer->GetPendingSignatureDict() : nullptr;
  Indirect* pending_sig_entry = pending_sig ? pending_sig->GetIndirect() : nullptr;

  Obj* encrypt_dict = PrepareForSave(progress);
  Obj* metadata = PrepareUnencryptedMetadata();
  Indirect* encrypt_entry = encrypt_dict ? encrypt_dict->GetIndirect() : nullptr;
  Indirect* metadata_entry = metadata ? metadata->GetIndirect() : nullptr;
  MergePendingEntries();

  LinearizationPlan plan;
  LinearizeObjects(plan, use_streams, encrypt_entry, pending_sig_entry);
  LinearizedWriter writer(plan, m_xref, m_security_handler, signer, metadata_entry, use_streams);
  writer.MeasureObjects();
  writer.MeasurePrimeData();
  m_header = writer.PrepareHeader(header && *header ? header : (m_header.empty() ? "%PDF-1.7" : m_header));
  writer.CollectTrailerKeys(GetTrailer());
  writer.LayOut();
  writer.FillLinearizationDict();
  writer.Write(output);
  m_owner->FinishPendingSignature(output);

  // The document now describes the new bytes.
  for (UInt32 n = 1; n <= plan.total; ++n) {
    Indirect* e = m_xref.Find(n);
    if (!e || n == plan.x1_num || n == plan.x2_num || e->GetField1() == Indirect::kEntryCompressed) continue;
    e->SetOffset(writer.Position(n));
    e->SetField1(Indirect::kEntryInUse);
    const WrittenStreamData& data = writer.StreamData(n);
    if (n != plan.J && data.m_start) {
      m_saved_stream_data.push_back({e, writer.Position(n) + data.m_start, data.m_length});
    }
  }
  m_xref.ClearChanges();
  m_xref.m_last_startxref = writer.FirstSectionOffset();
  m_xref.m_header_offset = 0;
  m_xref_streams = use_streams;
  if (m_security_handler) {
    m_input_security_handler = m_security_handler->Clone();
    m_security_handler->SetDirty(false);
    if (m_input_security_handler) m_input_security_handler->SetDirty(false);
  } else {
    m_input_security_handler.reset();
  }
}

}  // namespace SDF
}  // namespace kyv
