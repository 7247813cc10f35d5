/*
 * Follows relationships from a source part to a stream or a link text, and prunes those that their
 * part no longer uses. The two lookups end in null or an empty string when a step finds nothing.
 * Pruning works part by part and removes unreachable parts once at the end, after relationships
 * that kept them reachable may have gone.
 */
#include "OOXML/Base/PackageServices.h"

#include <set>
#include <string>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "OPC/XmlTree.h"

namespace kyv {
namespace OOXML {

std::unique_ptr<Filters::Filter> OpenRelatedPartStream(OPC::Package& package, StringRef source_part, StringRef id) {
  OPC::Part* source = package.GetPart(source_part);
  OPC::Relationships* rels = source ? source->GetRelationshipsIfAny() : nullptr;
  OPC::Part* target = rels ? rels->GetTargetPartById(id) : nullptr;
  return target ? target->GetContent()->GetStream() : nullptr;
}

std::string ResolveRelationshipLink(OPC::Package* package, StringRef source_part, StringRef id,
                                    const std::function<UInt32(StringRef)>& id_for_name) {
  OPC::Part* source = package ? package->GetPart(source_part) : nullptr;
  OPC::Relationships* rels = source ? source->GetRelationshipsIfAny() : nullptr;
  if (!rels) return {};
  const OPC::Relationships::Rel rel = rels->FindFirst(OPC::Relationships::Query::ById(id));
  // External targets are returned before the part lookup, because they name no part in the
  // package.
  if (rel.IsExternal()) return rel.GetTarget().ToStdString();
  OPC::Part* target = rels->GetTargetPart(rel);
  // Calling an empty std::function would throw, so a missing callback gives an empty link.
  if (!target || !id_for_name) return {};
  std::string link(1, '@');
  link += std::to_string(id_for_name(target->GetName()));
  return link;
}

void RemoveUnreferencedResources(OPC::Package& package) {
  for (OPC::Part* part : package.GetParts()) {
    OPC::Relationships* rels = part->GetRelationshipsIfAny();
    if (!rels || !part->GetContentType().EndsWith(StringRef("xml"))) continue;
    std::set<std::string> candidates;
    for (const OPC::RelationshipInfo& r : rels->List()) {
      // Only the end of the type is compared, so the same kind matches under different namespace
      // prefixes.
      const StringRef type(r.type);
      if (type.EndsWith(StringRef("image")) || type.EndsWith(StringRef("header")) ||
          type.EndsWith(StringRef("footer")) || type.EndsWith(StringRef("font")) ||
          type.EndsWith(StringRef("hyperlink"))) {
        candidates.insert(r.id);
      }
    }
    if (candidates.empty()) continue;
    std::unique_ptr<Filters::Filter> stream = part->GetContent()->GetStream();
    if (!stream) continue;
    try {
      OPC::ForEachAttribute(*stream, [&candidates](StringRef, StringRef, StringRef value) {
        // An id counts as used only when an attribute's whole value equals it. What is left in
        // candidates after the pass is unreferenced.
        if (!candidates.empty()) candidates.erase(value.ToStdString());
      });
    } catch (const Common::Exception&) {
      // After a parse error the unread rest may still use the remaining candidates, so none of
      // them is removed.
      continue;
    }
    for (const std::string& id : candidates) rels->Remove(rels->FindFirst(OPC::Relationships::Query::ById(id)));
  }
  package.RemoveUnreachableParts();
}

}  // namespace OOXML
}  // namespace kyv
