#pragma once
// The handle of a rubber stamp: the fifteen standard stamps drawn as a
// rounded box with the name in capitals, custom stamps only turned.
#include <string>

#include "PDF/Annot.h"

namespace kyv {
namespace PDF {
namespace Annots {

class RubberStamp : public Annot {
public:
  enum Icon : Int32 {
    e_Approved = 0,
    e_Experimental,
    e_NotApproved,
    e_AsIs,
    e_Expired,
    e_NotForPublicRelease,
    e_Confidential,
    e_Final,
    e_Sold,
    e_Departmental,
    e_ForComment,
    e_TopSecret,
    e_ForPublicRelease,
    e_Draft,
    e_Unknown
  };

  explicit RubberStamp(SDF::Obj* dict) : Annot(dict) {}

  // Draft when /Name is missing.
  Icon GetIcon() const;
  std::string GetIconName() const;
  // Sets /Name to the icon's name.
  void SetIcon(Icon icon);

  // /CA and /ca := `opacity`, with the appearance redrawn at it: a new
  // normal appearance draws the old one (or, when that already only drew a
  // form at the old opacity, its elements) at the new opacity. An image's
  // 8-bit soft mask that carries the old opacity gets it taken out first.
  // Nothing changes without an appearance or when /CA is within 0.01.
  void SetOpacity(double opacity) override;

  void RefreshAppearanceImpl(RefreshAppearanceOptions& options) override;
  bool HandlesRotation() const override { return true; }

  // The upper-case caption of a stamp name ("NotForPublicRelease" gives
  // "NOT FOR PUBLIC RELEASE").
  static std::string CaptionOf(const std::string& name);
};

// Gives a rebuilt stamp appearance `stream` the form keys with a copy of
// `bbox` (an array), and the same keys to the form it embeds (the first
// form of its /Resources /XObject), which keeps a /BBox of its own. Throws
// "Why is it not there???" when the stream has no such dictionary.
void FixNewAppstream(SDF::Obj* stream, SDF::Obj* bbox);

// A new Draft stamp on `rect` of `doc` whose normal appearance is the
// notice shown for a document that only wraps an XFA form; its dictionary.
SDF::Obj* CreateXFANoticeStamp(SDF::SDFDoc& doc, const Rect& rect);

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
