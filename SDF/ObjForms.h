#pragma once
// Two more forms of objects besides PDF syntax and XML:
// - the WorkerVar form (Obj::ToWorkerVar, Obj::LoadFromWorkerVar), a JSON-like
//   value that can be kept or exchanged and read back into the same document.
//   Names, strings, streams and references are told apart by "|N|", "|Nh|",
//   "|S|" prefixes and a "__|P" marker member ("X" and "I" references, "F",
//   "Fb" and "Fr" streams);
// - the typed record form (Obj::Serialize) written into a key/value
//   serialiser, for diagnostics and fingerprints.
#include <map>
#include <memory>

#include "Common/Types.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
class WorkerVar;

namespace SDF {

class Indirect;
class SDFDoc;

// The byte offsets of the ToWorkerVar option flags.
enum WorkerVarOption : UInt32 {
  // A name is written as its bare text where that is unambiguous.
  kPlainNames = 0,
  // A reference is written in its full form ("I").
  kFullRefs = 1,
  // A reference also carries its object's value, one level deep ("direct").
  kWithValues = 2,
};

// Where WorkerVar forms are read back: references resolve in m_doc (which
// may be null). m_flags is passed on unchanged.
struct WorkerVarContext {
  SDFDoc* m_doc = nullptr;
  UInt8 m_flags = 0;
};

struct SerializeOptions {
  // Bit 0: references are written as "indirect": true instead of their number.
  UInt8 m_flags = 0;
  // How many levels of references are expanded; 0 expands none.
  UInt32 m_max_depth = 0;
  // The current level.
  UInt32 m_depth = 0;
  // Object numbers being expanded; references expand only with a map.
  std::unique_ptr<std::map<UInt32, UInt32>> m_visited;
};

// Makes the object of a WorkerVar form. A new object goes to `object`; an
// "X" reference form gives the document's Indirect through `reference`
// instead (filled first from its "direct" member). A full "I" reference form,
// an empty value, or a reference without a document gives neither.
void ObjFromWorkerVar(const WorkerVar& in, const WorkerVarContext* context,
                      std::unique_ptr<Obj>& object, Indirect*& reference);

}  // namespace SDF
}  // namespace kyv
