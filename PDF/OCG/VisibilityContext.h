#pragma once
#include <map>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {
namespace OCG {

// The states of a document's optional-content groups under one
// configuration, and the stack of optional-content sections the content
// reader has opened, from which it learns whether what it reads now is
// drawn. It refers to the document's objects without owning them and must
// not outlive the document.
class VisibilityContext {
public:
  // A section: its optional-content object (null when it has none or it was
  // not recognised) and the visibility in force inside it.
  using Section = std::pair<SDF::Obj*, bool>;

  // From an optional-content configuration dictionary (the D entry of the
  // catalog's OCProperties). Throws what object access throws.
  explicit VisibilityContext(SDF::Obj* config);
  VisibilityContext(const VisibilityContext&) = delete;
  VisibilityContext& operator=(const VisibilityContext&) = delete;
  ~VisibilityContext();

  // Opens a section for `oc` (null for a section without optional content).
  // Content nested in hidden content stays hidden without a lookup.
  void PushOC(SDF::Obj* oc);
  // Closes the innermost section.
  void PopOC();
  // Whether content read now is drawn.
  bool IsVisible() const;
  // Recognises an OCMD (its visibility computed from the group states) or a
  // known, valid group (its state): writes the visibility into `visible` and
  // returns `oc`. Anything else returns null and leaves `visible` alone.
  SDF::Obj* LookupState(SDF::Obj* oc, bool& visible);

  // 0 draws optional content by its state, 1 draws all of it, any other value
  // none of it.
  void SetDrawMode(Int32 mode) { m_draw_mode = mode; }
  Int32 GetDrawMode() const { return m_draw_mode; }
  void SetNonOCVisible(bool visible) { m_non_oc_visible = visible; }
  bool GetNonOCVisible() const { return m_non_oc_visible; }

  // The state of a group, as the configuration set it; false for a group
  // the document does not list.
  bool GetState(SDF::Obj* group) const;
  const std::map<SDF::Obj*, bool>& GetStates() const { return m_states; }
  const std::vector<Section>& GetStack() const { return m_stack; }
  bool IsInOC() const { return m_in_oc; }
  SDF::Obj* GetIntent() const { return m_intent; }
  SDF::Obj* GetUsage() const { return m_usage; }
  SDF::SDFDoc* GetDoc() const { return m_doc; }

private:
  std::map<SDF::Obj*, bool> m_states;
  std::vector<Section> m_stack;
  SDF::Obj* m_intent = nullptr;
  SDF::Obj* m_usage = nullptr;
  SDF::SDFDoc* m_doc = nullptr;
  bool m_visible = true;
  bool m_in_oc = false;
  Int32 m_draw_mode = 0;
  bool m_non_oc_visible = true;
};

}  // namespace OCG
}  // namespace PDF
}  // namespace kyv
