/*
 * Keeps an element outside the schema as data. Names and values are copied into the root's string
 * storage, and namespaces become indexes that the same root resolves again on output. Attributes
 * enter through OnAttribute both when they are announced and when they are copied from another
 * element, so repeated names are merged in either case.
 */
#include "XMLParserGen/UnknownXML.h"

#include "XMLParserGen/ParserRootBase.h"

namespace kyv {
namespace XML {

UnknownXML::UnknownXML(ParserRootBase* root, const StringRef& local_name, const StringRef& ns)
    : MixedParserBranch(root), m_local_name(root->CopyString(local_name)),
      m_ns_index(root->NamespaceIndexForURI(ns)) {}

// An attribute given again (xml:space is re-announced before text is handed
// over) replaces the stored one: XML allows one attribute of a name.
void UnknownXML::OnAttribute(StringRef ns, StringRef local_name, StringRef value) {
  const UInt32 ns_index = Root()->NamespaceIndexForURI(ns);
  for (Attribute& a : m_attributes) {
    if (a.ns_index == ns_index && a.local_name == local_name) {
      a.value = Root()->CopyString(value);
      return;
    }
  }
  if (m_attributes.capacity() == 0) m_attributes.reserve(7);
  m_attributes.push_back({Root()->CopyString(local_name), Root()->CopyString(value), ns_index});
}

void UnknownXML::WriteAttributes(Filters::FilterWriter& out) const {
  for (const Attribute& a : m_attributes) Root()->WriteUnknownAttribute(out, a.local_name, a.value, a.ns_index);
}

void UnknownXML::CopyAttributesFrom(const ParserBranchBase& source) {
  if (source.GetTypeID() != kForeignType) return;
  for (const Attribute& a : static_cast<const UnknownXML&>(source).m_attributes) {
    // An ns_index has meaning only within the root that issued it, so the source's index is turned
    // back into its URI and OnAttribute registers that with this element's own root.
    OnAttribute(source.Root()->GetNamespace(a.ns_index).uri, a.local_name, a.value);
  }
}

const UnknownXML::Attribute* UnknownXML::FindAttribute(StringRef local_name) const {
  for (const Attribute& a : m_attributes) {
    if (a.local_name == local_name) return &a;
  }
  return nullptr;
}

const Namespace& UnknownXML::GetNamespace() const { return Root()->GetNamespace(m_ns_index); }

bool AllPrefixesKnown(StringRef prefixes, ParserRootBase* root) {
  UInt32 start = 0;
  while (start < prefixes.Size()) {
    UInt32 end = prefixes.Find(' ', start);
    if (end == StringRef::npos) end = prefixes.Size();
    // The end > start test skips the empty pieces that leading or doubled spaces produce, so an
    // empty list counts as known.
    if (end > start && root->SchemaNamespaceIdForPrefix(prefixes.SubStr(start, end - start)) == kUnknownNamespace) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace XML
}  // namespace kyv
