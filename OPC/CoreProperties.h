#pragma once
// A read-only view of the package's core properties (title, creator,
// subject, keywords, description), read without changing the part.
#include <string>
#include <vector>

#include "Common/StringRef.h"

namespace kyv {
namespace OPC {

struct XmlElement;

class CoreProperties {
public:
  static constexpr const char* kNamespace =
      "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
  static constexpr const char* kDublinCore = "http://purl.org/dc/elements/1.1/";
  static constexpr const char* kRelationshipType =
      "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";

  // The coreProperties element; null gives an empty view.
  explicit CoreProperties(const XmlElement* core);

  StringRef GetTitle() const { return m_title; }
  StringRef GetCreator() const { return m_creator; }
  StringRef GetSubject() const { return m_subject; }
  StringRef GetDescription() const { return m_description; }
  // The value children of keywords; a keywords element with plain text only
  // (as word processors write it) gives that text as one keyword.
  std::vector<StringRef> GetKeywords() const;

private:
  std::string m_title;
  std::string m_creator;
  std::string m_subject;
  std::string m_description;
  std::vector<std::string> m_keywords;
};

}  // namespace OPC
}  // namespace kyv
