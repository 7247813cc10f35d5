#pragma once
// What the linearised save needs of the document layer, which this layer
// cannot call: the mending of broken page-tree Kids entries (the walk every
// other reader of pages in that layer uses), and the "pages" member of the
// viewer's prime data. Without them the tree is taken as it is and the prime
// data has no page runs.
namespace kyv {
class KeyValueSerializerBase;
namespace SDF {
class SDFDoc;

using PageTreeMender = void (*)(SDFDoc& doc);
using PrimePagesWriter = void (*)(SDFDoc& doc, KeyValueSerializerBase& out);

void SetLinearizeHooks(PageTreeMender mender, PrimePagesWriter pages) noexcept;

}  // namespace SDF
}  // namespace kyv
