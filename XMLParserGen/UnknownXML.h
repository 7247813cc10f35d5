#pragma once
#include <vector>

#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace XML {

// An element the schema does not allow where it stands, kept verbatim:
// name, namespace, every attribute and its content, so that a document can
// be read, edited and written back without losing it.
class UnknownXML : public MixedParserBranch {
public:
  struct Attribute {
    StringRef local_name;
    StringRef value;
    UInt32 ns_index;
  };

  UnknownXML(ParserRootBase* root, const StringRef& local_name, const StringRef& ns);

  UInt16 GetTypeID() const override { return kForeignType; }
  void OnAttribute(StringRef ns, StringRef local_name, StringRef value) override;
  void WriteAttributes(Filters::FilterWriter& out) const override;
  void CopyAttributesFrom(const ParserBranchBase& source) override;
  StringRef GetLocalName() const override { return m_local_name; }

  const Attribute* FindAttribute(StringRef local_name) const;
  const Namespace& GetNamespace() const;
  const std::vector<Attribute>& GetAttributes() const { return m_attributes; }

  StringRef m_local_name;
  UInt32 m_ns_index;
  std::vector<Attribute> m_attributes;
};

// False as soon as one space-separated prefix is not a schema namespace's.
bool AllPrefixesKnown(StringRef prefixes, ParserRootBase* root);

}  // namespace XML
}  // namespace kyv
