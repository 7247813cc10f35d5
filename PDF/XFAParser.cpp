/*
 * Binds the XML values of a form's datasets packet to its fields. LoadXFADatasets finds the
 * packet, WalkXFAData lists the fields that can receive data, and DataWalker turns parser events
 * into indexed paths such as form[0].row[1]. Each value goes with its path to
 * ProcessChildElementAndValue, which looks for the matching field and updates the table. The
 * XFABindState carries the last lookup and earlier bindings from one value to the next, so values
 * must arrive in document order and the candidates must be complete before the first.
 */
#include "PDF/XFAParser.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "Common/Exception.h"
#include "Common/SplitDottedName.h"
#include "Expat/XMLParser.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/Field.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/Str.h"

namespace kyv {
namespace PDF {

namespace {

// Compared with the namespace in front, so an element merely called data does not start the
// binding.
constexpr const char* kDataElement = "http://www.xfa.org/schema/xfa-data/1.0/@data";
// Text gathered for one data element is capped; the rest is dropped.
constexpr size_t kMaxValueBytes = 16u << 20;

UString FromUtf8(const std::string& text) { return UString(StringRef(text)); }

std::string Bracketed(Int32 n) {
  std::string out(1, '[');
  out += std::to_string(n);
  out += ']';
  return out;
}

// Drives the binding from the parser's events. Depth 1 is the datasets
// root, depth 2 its children (one of them the data element), depth 3 and
// below the data.
class DataWalker : public XML::XMLParser {
public:
  DataWalker(Filters::FilterReader* reader, XFABindState& state, SDF::XFAValueTable& table)
      : XMLParser(reader, false), m_state(state), m_table(table) {}

  // Opens one level of the path. The parent's pending text has to be bound before m_text is
  // cleared for the new element.
  void HandleStartElement(const char* name, const char**) override {
    if (m_done) return;
    const Int32 depth = m_depth;
    if (!m_in_data) {
      if (depth == 2 && std::strcmp(name, kDataElement) == 0) {
        m_in_data = true;
        m_data_depth = depth;
      }
      return;
    }
    // A child element: text its parent holds before it is the parent's
    // value (layout blanks between elements are not).
    if (!m_open_has_child.empty()) {
      m_open_has_child.back() = true;
      BindMixedText(m_open_has_child.size());
    }
    m_text.clear();
    // With the data element at depth 2, a child at depth 3 has level 0 and a grandchild level 1.
    // The level is the number of ancestor components to keep; a closed sibling's component, which
    // the end handler leaves on the path, is cut off here.
    const size_t level = static_cast<size_t>(depth - m_data_depth - 1);
    if (m_path.size() > level) m_path.resize(level);
    std::string escaped;
    // Escapes dots within the name, so that they stay distinct from the separators in the joined
    // path: a.b becomes a\.b.
    for (const char* c = name; *c; ++c) {
      if (*c == '.') escaped += '\\';
      escaped += *c;
    }
    PushXFAPathComponent(m_counts, m_path, FromUtf8(escaped));
    m_open_has_child.push_back(false);
  }

  // One text may arrive in several pieces, hence the append. The inner minimum keeps the unsigned
  // subtraction from wrapping.
  void HandleCharacterData(const char* text, Int32 length) override {
    if (m_done || !m_in_data || m_open_has_child.empty()) return;
    const size_t room = kMaxValueBytes - std::min(kMaxValueBytes, m_text.size());
    m_text.append(text, std::min(room, static_cast<size_t>(length)));
  }

  void HandleEndElement(const char*) override {
    if (m_done || !m_in_data) return;
    if (m_open_has_child.empty()) {
      // The data element itself ends the walk.
      m_done = true;
      return;
    }
    const bool had_child = m_open_has_child.back();
    m_open_has_child.pop_back();
    // The closing element's own path length, since its flag has just been popped: an element
    // directly under the data element gives 1.
    const size_t level = m_open_has_child.size() + 1;
    if (m_path.size() > level) m_path.resize(level);
    if (had_child) {
      BindMixedText(level);
    } else {
      // A leaf binds its text even if it is only blanks; the blank test applies to elements with
      // children. Null stands for no content and can remove a table entry.
      if (m_text.empty()) {
        ProcessChildElementAndValue(m_path, nullptr, m_state, m_table);
      } else {
        const UString value = FromUtf8(m_text);
        ProcessChildElementAndValue(m_path, &value, m_state, m_table);
      }
    }
    m_text.clear();
  }

private:
  // Binds the text collected so far to the element whose path is the first
  // `level` components, unless it is only blanks.
  void BindMixedText(size_t level) {
    if (m_text.find_first_not_of(" \t\r\n") == std::string::npos || m_path.size() < level) return;
    const std::vector<UString> path(m_path.begin(), m_path.begin() + static_cast<std::ptrdiff_t>(level));
    const UString value = FromUtf8(m_text);
    ProcessChildElementAndValue(path, &value, m_state, m_table);
  }

  XFABindState& m_state;
  SDF::XFAValueTable& m_table;
  // Keyed by the parent's indexed path plus the bare name, and kept for the whole walk.
  std::map<std::string, Int32> m_counts;
  std::vector<UString> m_path;
  // One flag per open element below the data element, so its size is also the current nesting
  // level.
  std::vector<bool> m_open_has_child;
  std::string m_text;
  bool m_in_data = false;
  // Set when the data element closes; later events are then ignored.
  bool m_done = false;
  Int32 m_data_depth = 0;
};

std::unique_ptr<SDF::Obj> MakeText(const UString& text) {
  return std::make_unique<SDF::Str>(text);
}

void LoadXFADatasetsInto(SDF::DocImpl& doc, SDF::XFAValueTable& table) {
  SDF::LoadXFADatasets(doc, table);
}

}  // namespace

void InstallXFADataLoader() { SDF::DocImpl::SetXFADataLoader(&LoadXFADatasetsInto); }

std::string OccurrenceSuffix(std::map<std::string, Int32>& counts, const std::string& name) {
  auto [pos, added] = counts.emplace(name, 0);
  if (!added) ++pos->second;
  return Bracketed(pos->second);
}

UString JoinXFAPath(const std::vector<UString>& path) {
  UString out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out.PushBack(u'.');
    out.Append(path[i]);
  }
  return out;
}

// Counts under the parent's indexed path, so numbering restarts in each parent: rows under form[0]
// become row[0] and row[1], and the first row under form[1] is row[0] again. The key is built
// before the new component joins the path.
void PushXFAPathComponent(std::map<std::string, Int32>& counts, std::vector<UString>& path,
                          const UString& name) {
  std::vector<UString> keyed = path;
  keyed.push_back(name);
  const std::string suffix = OccurrenceSuffix(counts, JoinXFAPath(keyed).ConvertToUtf8());
  UString component = name;
  component.Append(FromUtf8(suffix));
  path.push_back(component);
}

// Without a bracket the index is empty; "row[3]" splits into "row" and "[3]".
void SplitXFAIndex(const UString& text, UString& base, UString& index) {
  const size_t bracket = text.GetRep().find(u'[');
  if (bracket == std::u16string::npos) {
    base = text;
    index = UString();
    return;
  }
  base = text.SubStr(0, static_cast<UInt32>(bracket));
  index = text.SubStr(static_cast<UInt32>(bracket));
}

UString WithXFAIndex(const UString& component, Int32 i) {
  UString base, index;
  SplitXFAIndex(component, base, index);
  const UString wanted = FromUtf8(Bracketed(i));
  // Comparing length before text orders plain decimal indexes by number: "[10]" beats "[9]"
  // because it is longer. So row[2] stays row[2] for i = 1 and becomes row[3] for i = 3.
  const bool keep = !index.Empty() &&
                    (index.GetLength() > wanted.GetLength() ||
                     (index.GetLength() == wanted.GetLength() && index.GetRep() >= wanted.GetRep()));
  base.Append(keep ? index : wanted);
  return base;
}

namespace {

// The text before the first "[", without copying.
std::u16string_view BaseOf(const UString& component) {
  std::u16string_view text(component.GetRep());
  return text.substr(0, text.find(u'['));
}

}  // namespace

// The first components must be equal, and the data's middle ones must occur in the candidate in
// the same order, indexes included. The candidate may have extra levels between them:
// form[0].page[0].row[0].name[0] answers 2 for the data path form[0].row[0].name[0] with i = 0.
int MatchXFAField(const std::vector<UString>& candidate, const std::vector<UString>& data,
                  Int32 i) {
  const size_t c = candidate.size();
  const size_t d = data.size();
  if (c < d || d == 0) return 0;
  if (candidate[0] != data[0]) return 0;
  // Different names never match whatever the index; checked first because
  // most candidates fail here.
  if (BaseOf(candidate[c - 1]) != BaseOf(data[d - 1])) return 0;
  const int result = WithXFAIndex(candidate[c - 1], i) == data[d - 1] ? 2 : 1;
  if (d > 2) {
    size_t from = 1;
    for (size_t j = 1; j + 1 < d; ++j) {
      size_t k = from;
      while (k + 1 < c && candidate[k] != data[j]) ++k;
      // The candidate's last component is reserved for the final name, so a middle one found only
      // there does not count.
      if (k + 1 >= c) return 0;
      from = k + 1;
    }
  }
  return result;
}

void ProcessChildElementAndValue(const std::vector<UString>& path, const UString* value,
                                 XFABindState& state, SDF::XFAValueTable& table) {
  const UString p = JoinXFAPath(path);
  // Repeated calls for one path reuse the lookup, including an empty result.
  if (p != state.m_last_path) {
    state.m_last_path = p;
    state.m_last_match = UString();
    if (path.size() >= 2) {
      // Built on the first lookup and holding positions in m_candidates, so candidates added or
      // reordered later would not be found correctly.
      if (state.m_by_last_name.empty()) {
        for (size_t n = 0; n < state.m_candidates.size(); ++n) {
          const auto& components = state.m_candidates[n].m_components;
          if (components.empty()) continue;
          state.m_by_last_name[std::u16string(BaseOf(components.back()))].push_back(n);
        }
      }
      // Candidates of another last name answer 0 and leave the counter.
      auto same_name = state.m_by_last_name.find(std::u16string(BaseOf(path.back())));
      const std::vector<size_t> none;
      const std::vector<size_t>& listed =
          same_name == state.m_by_last_name.end() ? none : same_name->second;
      // Counts the same-named fields passed over so far, which numbers fields spread over several
      // parents. For data form[0].x[1], the field form[0].a[0].x[0] answers 1 and raises i to 1;
      // form[0].b[0].x[0] is then read as x[1] and matches.
      Int32 i = 0;
      for (size_t n : listed) {
        const XFACandidate& candidate = state.m_candidates[n];
        const int answer = MatchXFAField(candidate.m_components, path, i);
        if (answer == 1) ++i;
        if (answer == 2) {
          state.m_last_match = candidate.m_name;
          break;
        }
      }
    }
  }
  const UString match = state.m_last_match;
  // Data that matches no field is dropped.
  if (match.Empty()) return;

  if (p != state.m_previous_path) {
    auto bound = state.m_bound_from.find(match);
    // Specific means a longer joined path, in characters. On equal length the earlier binding
    // stays as well.
    if (bound != state.m_bound_from.end() && bound->second.GetLength() >= p.GetLength()) {
      // The earlier, more specific binding stays.
      state.m_previous_path = UString();
      return;
    }
    auto entry = table.find(match);
    // An element without content clears what a shorter path had bound, and is still recorded as
    // the field's source.
    if (value) {
      table[match] = MakeText(*value);
    } else if (entry != table.end()) {
      table.erase(entry);
    }
    state.m_bound_from[match] = p;
    state.m_previous_path = p;
    return;
  }
  // The same path bound last time, so this is a further piece of its text and is appended: "ab"
  // and then "cd" leave "abcd".
  if (!value) return;
  auto entry = table.find(match);
  UString text;
  if (entry != table.end()) entry->second->GetAsPDFText(text);
  text.Append(*value);
  table[match] = MakeText(text);
}

void WalkXFAData(SDF::Obj* fields, Filters::FilterReader& xml, SDF::XFAValueTable& table) {
  XFABindState state;
  for (FieldIterator it(fields); !it.AtEnd(); it.Next()) {
    XFACandidate candidate;
    try {
      candidate.m_name = it.Current().GetName();
    } catch (const Common::Exception&) {
      // A field whose name cannot be read receives no data.
      continue;
    }
    candidate.m_components = SplitDottedName(candidate.m_name);
    // Data paths of fewer than two components are never looked up, and a candidate must be at
    // least as long as the path, so shorter names could not match.
    if (candidate.m_components.size() >= 2) state.m_candidates.push_back(std::move(candidate));
  }
  DataWalker walker(&xml, state, table);
  walker.ParseToEnd();
}

}  // namespace PDF

namespace SDF {

void LoadXFADatasets(DocImpl& doc, XFAValueTable& table) {
  Obj* root = doc.GetRoot();
  Obj* form = root ? root->FindObj("AcroForm") : nullptr;
  if (!Obj::IsDict(form)) return;
  Obj* xfa = form->FindObj("XFA");
  if (!Obj::IsArray(xfa) || xfa->Size() <= 0) return;
  // Steps by one entry, so the label is found at any position. The first "datasets" label followed
  // by a stream is used and the rest is ignored.
  for (int i = 0; i + 1 < xfa->Size(); ++i) {
    Obj* label = xfa->GetAt(i);
    if (!Obj::IsString(label) || label->GetAsPDFText() != "datasets") continue;
    Obj* packet = xfa->GetAt(i + 1);
    if (!Obj::IsStream(packet)) continue;
    std::unique_ptr<Filters::Filter> data = packet->GetDecodedStream();
    // The reader works through a raw pointer, so data has to outlive it.
    Filters::FilterReader reader(data.get());
    PDF::WalkXFAData(form->FindObj("Fields"), reader, table);
    return;
  }
}

}  // namespace SDF
}  // namespace kyv
