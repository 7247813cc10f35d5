#pragma once
// What the linearised save needs of the document layer, which this layer
// cannot call: the mending of broken page-tree Kids entries (the walk every
// other reader of pages in that layer uses), and the "pages" member of the
// viewer's prime data. That layer gives them for each of its documents
// (DocImpl::SetLinearizeSupport); without them the tree is taken as it is
// and the prime data has no page runs.
namespace kyv {
class KeyValueSerializerBase;
namespace SDF {
class SDFDoc;

struct LinearizeSupport {
  using PageTreeMender = void (*)(SDFDoc& doc);
  using PrimePagesWriter = void (*)(SDFDoc& doc, KeyValueSerializerBase& out);

  PageTreeMender mend_page_tree = nullptr;
  PrimePagesWriter write_prime_pages = nullptr;
};

}  // namespace SDF
}  // namespace kyv
