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

  void RefreshAppearanceImpl(RefreshAppearanceOptions& options) override;
  bool HandlesRotation() const override { return true; }

  // The upper-case caption of a stamp name ("NotForPublicRelease" gives
  // "NOT FOR PUBLIC RELEASE").
  static std::string CaptionOf(const std::string& name);
};

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
