#pragma once
// Package operations the Office converters share beyond the package classes.
#include <functional>
#include <memory>
#include <string>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace OPC {
class Package;
}
namespace OOXML {

// The content of the part that relationship `id` of the source part points
// to; null when the part, the relationship or its target is missing, or the
// relationship is external.
std::unique_ptr<Filters::Filter> OpenRelatedPartStream(OPC::Package& package, StringRef source_part, StringRef id);

// The link a flow document keeps for relationship `id` of the source part:
// an external relationship's target as written; for an internal one whose
// part exists, "@" and the identifier the converter gives that part's name
// (the same for every link to the part); otherwise empty. A converter passes
// its GetIdForName (FlowConverterBase::ResolveRelationshipLink).
std::string ResolveRelationshipLink(OPC::Package* package, StringRef source_part, StringRef id,
                                    const std::function<UInt32(StringRef)>& id_for_name);

// Drops the image, header, footer, font and hyperlink relationships of XML
// parts that nothing in the part refers to any more, then every part that no
// relationship reaches. Any attribute holding the id counts as a reference,
// whatever its element (fallbacks, extension lists, VML's relid, newer
// elements): when in doubt a resource stays. A part that does not parse keeps
// all its relationships. Parts are read, not rewritten.
void RemoveUnreferencedResources(OPC::Package& package);

}  // namespace OOXML
}  // namespace kyv
