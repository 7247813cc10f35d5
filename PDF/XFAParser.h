#pragma once
// XFA form data: the values of the "datasets" packet bound to the AcroForm
// fields by name. A document reads them once when it is opened; they wait
// in the document's table until the first value change writes them into
// the fields.
#include <map>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"
#include "SDF/DocImpl.h"

namespace kyv {
namespace Filters {
class FilterReader;
}
namespace SDF {
class Obj;

// Finds the "datasets" packet in the form's /XFA array and binds its data
// to the fields of the form, filling `table`.
void LoadXFADatasets(DocImpl& doc, XFAValueTable& table);

}  // namespace SDF

namespace PDF {

// Installs LoadXFADatasets as the documents' XFA-data loader.
void InstallXFADataLoader();

// A field that may receive data: its fully qualified name and the pieces of
// that name.
struct XFACandidate {
  UString m_name;
  std::vector<UString> m_components;
};

// The state of one binding walk.
struct XFABindState {
  std::vector<XFACandidate> m_candidates;
  UString m_last_path;   // the last data path looked up
  UString m_last_match;  // the field name it matched
  UString m_previous_path;
  std::map<UString, UString> m_bound_from;  // field name -> data path
  // Candidates by the name of their last component (without index), in
  // list order: only those can match a path ending in that name.
  std::map<std::u16string, std::vector<size_t>> m_by_last_name;
};

// Walks the XML of a datasets packet read from `xml` and binds its values to
// the fields under `fields` (the form's /Fields array).
void WalkXFAData(SDF::Obj* fields, Filters::FilterReader& xml, SDF::XFAValueTable& table);

// Binds one data value (`value` null: an element without content) at the
// data path `path`.
void ProcessChildElementAndValue(const std::vector<UString>& path, const UString* value,
                                 XFABindState& state, SDF::XFAValueTable& table);

// Per name, "[0]" for its first occurrence, then "[1]", "[2]", ...
std::string OccurrenceSuffix(std::map<std::string, Int32>& counts, const std::string& name);

// Appends `name` with its occurrence index under the current path.
void PushXFAPathComponent(std::map<std::string, Int32>& counts, std::vector<UString>& path,
                          const UString& name);
// The components joined by ".".
UString JoinXFAPath(const std::vector<UString>& path);
// The text before the first "[" and the rest from it.
void SplitXFAIndex(const UString& text, UString& base, UString& index);
// The component with its index part set to "[i]" unless its own is not
// smaller.
UString WithXFAIndex(const UString& component, Int32 i);
// 0 no match, 1 same name with another index, 2 a match.
int MatchXFAField(const std::vector<UString>& candidate, const std::vector<UString>& data,
                  Int32 i);

}  // namespace PDF
}  // namespace kyv
