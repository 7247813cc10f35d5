#pragma once
// A presentation to PDF in one call: every visible slide (or every click
// step of it) becomes a page of the slide's size. The library must be
// initialised.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Layout {
class ConversionRunInfo;
}
namespace OOXML {

struct PresentationToPDFOptions {
  bool speaker_notes = false;     // "DisplaySpeakerNotes": notes become text annotations by "Presenter"
  bool animation_steps = false;   // "AnimationMode": one page per click step
  std::function<std::shared_ptr<std::vector<UInt8>>(const std::string& typeface, bool bold, bool italic)> font_source;
  Layout::ConversionRunInfo* run_info = nullptr;  // warnings and per-slide errors
};

// Returns the bytes of the PDF. Throws OOXMLBadOfficeDocException / OOXMLException with the
// messages "Not a valid pptx file", "Malformed pptx file!" or "What is the size of this
// pptx file!?" when the package cannot be converted at all.
std::string ConvertPresentationToPDF(const std::string& pptx_path, const PresentationToPDFOptions& options = {});
std::string ConvertPresentationToPDF(const void* data, size_t size, const PresentationToPDFOptions& options = {});

}  // namespace OOXML
}  // namespace kyv
