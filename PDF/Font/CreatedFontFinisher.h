#pragma once
namespace kyv {
namespace SDF {
class SDFDoc;
}
namespace PDF {

// Gives the document the finisher that completes its created fonts when it
// is saved: supplementary ToUnicode entries are merged, and fonts kept whole
// for subsetting lose their private marks and have their program compressed.
void AttachCreatedFontFinisher(SDF::SDFDoc& doc);

}  // namespace PDF
}  // namespace kyv
