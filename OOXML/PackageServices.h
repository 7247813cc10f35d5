#pragma once
// Package operations the Office converters share beyond the package classes.
#include <memory>

#include "Common/StringRef.h"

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

// Drops the image, header, footer, font and hyperlink relationships of XML
// parts that nothing in the part refers to any more, then every part that no
// relationship reaches. Any attribute holding the id counts as a reference,
// whatever its element (fallbacks, extension lists, VML's relid, newer
// elements): when in doubt a resource stays. A part that does not parse keeps
// all its relationships. Parts are read, not rewritten.
void RemoveUnreferencedResources(OPC::Package& package);

}  // namespace OOXML
}  // namespace kyv
