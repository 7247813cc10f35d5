#include "PDF/Render/PageSetup.h"

#include <algorithm>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Page.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace Render {

namespace {

// A PDF/X document names its conformance in the Info dictionary.
bool IsPdfX(const Page& page) {
  try {
    SDF::Obj* obj = page.GetSDFObj();
    SDF::SDFDoc* doc = obj ? obj->GetDoc() : nullptr;
    SDF::Obj* trailer = doc ? doc->GetTrailer() : nullptr;
    SDF::Obj* info = trailer ? trailer->FindObj("Info") : nullptr;
    if (!info || !info->IsDict()) return false;
    for (const char* key : {"GTS_PDFXConformance", "GTS_PDFXVersion"}) {
      SDF::Obj* value = info->FindObj(key);
      if (value && value->IsString() && value->Size() > 0) return true;
    }
  } catch (const Common::Exception&) {
  }
  return false;
}

bool IsTrue(SDF::Obj* obj) { return SDF::Obj::IsBool(obj) && obj->GetBool(); }

// Whether content under `resources` may overprint: a graphics state with
// /OP or /op true, in its own resources or in those of the forms, patterns
// and Type 3 fonts it uses. Unknown or too deep counts as yes.
bool MayOverprint(SDF::Obj* resources, int depth, std::vector<SDF::Obj*>& seen) {
  if (!resources) return false;
  if (!SDF::Obj::IsDict(resources) || depth <= 0) return true;
  if (std::find(seen.begin(), seen.end(), resources) != seen.end()) return false;
  seen.push_back(resources);
  if (seen.size() > 256) return true;
  SDF::Obj* states = resources->FindObj("ExtGState");
  if (SDF::Obj::IsDict(states)) {
    for (auto it = states->DictBegin(); it != states->DictEnd(); ++it) {
      SDF::Obj* gs = states->FindObj(it->first->GetName());
      if (SDF::Obj::IsDict(gs) && (IsTrue(gs->FindObj("OP")) || IsTrue(gs->FindObj("op")))) return true;
    }
  }
  for (const char* category : {"XObject", "Pattern", "Font"}) {
    SDF::Obj* dict = resources->FindObj(category);
    if (!SDF::Obj::IsDict(dict)) continue;
    for (auto it = dict->DictBegin(); it != dict->DictEnd(); ++it) {
      SDF::Obj* item = dict->FindObj(it->first->GetName());
      if (!SDF::Obj::IsDict(item) && !SDF::Obj::IsStream(item)) continue;
      if (SDF::Obj* gs = item->FindObj("ExtGState");
          SDF::Obj::IsDict(gs) && (IsTrue(gs->FindObj("OP")) || IsTrue(gs->FindObj("op"))))
        return true;  // a shading pattern's own state
      if (MayOverprint(item->FindObj("Resources"), depth - 1, seen)) return true;
    }
  }
  return false;
}

}  // namespace

bool PageMayOverprint(const Page& page) {
  try {
    std::vector<SDF::Obj*> seen;
    return MayOverprint(page.GetResourceDict(), 16, seen);
  } catch (const Common::Exception&) {
    return false;  // no resources: no graphics states
  }
}

bool RastBegin(const Page& page, Int32 page_box, const kyv::PDF::Rect* clip, Int32 overprint_mode,
               bool demultiply, PageSetup& setup) {
  Rect area = page.GetBox(page_box);
  area.Normalize();
  if (clip) {
    Rect c = *clip;
    c.Normalize();
    const Rect cut(std::max(area.x1, c.x1), std::max(area.y1, c.y1), std::min(area.x2, c.x2),
                   std::min(area.y2, c.y2));
    if (cut.x1 >= cut.x2 || cut.y1 >= cut.y2) return false;
    area = cut;
  }
  setup.page_area = area;
  setup.overprint = overprint_mode == 1 || (overprint_mode == 2 && IsPdfX(page));
  setup.mode = (setup.overprint || demultiply) ? 2 : 0;
  return true;
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
