/*
 * Carries the state that the mappings of a conversion pass to one another: the source document,
 * the target package, the revision ids met so far and the image parts already made. Both document
 * pointers are borrowed and stay as set at construction, so the documents must outlive the
 * context.
 */
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {
class ImagePart;
namespace WordprocessingML {
class WordprocessingDocument;
}
}  // namespace OpenXmlLib
namespace DocFileFormat {
class WordDocument;
}

namespace WordprocessingMLMapping {

inline constexpr const char kWordNs[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char kVmlNs[] = "urn:schemas-microsoft-com:vml";
inline constexpr const char kOfficeNs[] = "urn:schemas-microsoft-com:office:office";
inline constexpr const char kWord10Ns[] = "urn:schemas-microsoft-com:office:word";

// What the mappings of one conversion share.
class ConversionContext {
public:
  // A blip already copied into an image part, for the part it was made for.
  struct ImageTracker {
    Int32 targetPartId = 0;
    std::shared_ptr<OpenXmlLib::ImagePart> imagePart;
  };

  ConversionContext(OpenXmlLib::WordprocessingML::WordprocessingDocument* docx, DocFileFormat::WordDocument* doc)
      : m_docx(docx), m_doc(doc) {}
  OpenXmlLib::WordprocessingML::WordprocessingDocument* getDocx() const { return m_docx; }
  DocFileFormat::WordDocument* getDoc() const { return m_doc; }
  // The set drops repeats, so a caller may add the same id for run after run.
  void AddRsid(const std::string& rsid) { AllRsids.insert(rsid); }

  std::set<std::string> AllRsids;
  // The trackers share ownership of their image parts, which keeps each of those parts alive at
  // least as long as its entry.
  std::map<Int32, std::shared_ptr<ImageTracker>> ImageTrackers;

private:
  OpenXmlLib::WordprocessingML::WordprocessingDocument* m_docx;
  DocFileFormat::WordDocument* m_doc;
};

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
