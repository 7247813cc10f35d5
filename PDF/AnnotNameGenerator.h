#pragma once
// Stable names for annotations without /NM, derived from the object number
// and a seed taken from the file identifier, so that exchanged annotation
// data can recognise them again.
#include <string>

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class AnnotNameGenerator {
public:
  // "%08x%08x-%08x%08x" of the seed words plus and minus the object number.
  // `use_doc_id` asks for the document's in-memory identifier, which this
  // library does not keep: the file identifier (or the default words) serve.
  // Throws "Corrupt annotation" without an annotation, document or trailer.
  static std::string GenerateName(SDF::Obj* annot, bool use_doc_id, bool ignore_file_id);
};

}  // namespace PDF
}  // namespace kyv
