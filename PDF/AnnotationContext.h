#pragma once
// How many properties of an annotation already in a document differ from an
// incoming one (exchanged data such as XFDF), by key rules that know the
// defaults, tolerances and equivalent spellings of each entry. A count of 0
// means the incoming annotation changes nothing.
#include <functional>
#include <map>
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

// True when the two values (either may be null) count as the same.
using AnnotCompareFn = std::function<bool(SDF::Obj*, SDF::Obj*)>;
using AnnotCompareTable = std::map<std::string, AnnotCompareFn>;

class AnnotationContextBase {
public:
  virtual ~AnnotationContextBase() = default;
  // 0 when either side is not a dictionary.
  virtual Int32 GetNumAnnotationDifferences(SDF::Obj* existing, SDF::Obj* incoming) = 0;
  // Makes the font named by the widget's /DA available in the form's /DR.
  virtual void FindOrAddFontInDR(SDF::Obj* widget, SDF::SDFDoc* doc) = 0;
};

class AnnotationContext : public AnnotationContextBase {
public:
  explicit AnnotationContext(Int32 level) : m_level(level) {}
  Int32 GetNumAnnotationDifferences(SDF::Obj* existing, SDF::Obj* incoming) override;
  void FindOrAddFontInDR(SDF::Obj*, SDF::SDFDoc*) override {}

private:
  Int32 m_level;
};

class WidgetContext : public AnnotationContextBase {
public:
  // A failure while comparing counts as 6 differences.
  Int32 GetNumAnnotationDifferences(SDF::Obj* existing, SDF::Obj* incoming) override;
  void FindOrAddFontInDR(SDF::Obj* widget, SDF::SDFDoc* doc) override;
};

// The shared counting step: plain keys by deep equality (numbers within
// 0.006), value rules on the two entries, dictionary rules on the two
// dictionaries; keys in no list never count.
Int32 CountAnnotationDifferences(SDF::Obj* existing, SDF::Obj* incoming,
                                 const char* const* plain_keys, const AnnotCompareTable& values,
                                 const AnnotCompareTable& dicts);

// Font name and size of a /DA text: the operands of its first Tf.
std::string ParseDAFontNameAndSize(SDF::Obj* da, double& size);
// The text of a string object as UTF-8; empty for anything else.
std::string GetTextAsUTF8(SDF::Obj* obj);
// The text rule: equal texts, or equal after CR LF and CR become LF.
bool TextEntriesMatch(SDF::Obj* a, SDF::Obj* b);

// ---- Actions ----
// True for action kinds that exchanged data cannot carry (Launch, Sound,
// Movie, ...), for a go-to to a page below 1 and a URI without /URI.
bool IsUnsupportedActionType(SDF::Obj* action);
// Chains compared action by action, unsupported actions of the first chain
// skipped; `follow_next` walks /Next. Chains that loop end at a repeat.
bool AreActionChainsEquivalent(SDF::Obj* first, SDF::Obj* second, bool follow_next);
bool DestEntriesMatch(SDF::Obj* annotation, SDF::Obj* other);
bool ActionEntriesMatch(SDF::Obj* annotation, SDF::Obj* other);

}  // namespace PDF
}  // namespace kyv
