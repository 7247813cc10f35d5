#pragma once
#include "Common/Types.h"

namespace kyv {
namespace Filters {
class FilterWriter;
}
namespace SDF {

class Indirect;
struct WriteOptions;

// Writes one indirect object of a save: "<num> <gen> obj" CR, the value
// (loaded when needed; "null" without one) CR "endobj" CR. Streams are
// written with their data re-encrypted for the document's writing handler.
// For a stream, tells where its data went.
struct WrittenStreamData {
  UInt64 m_start = 0;   // output position of the first data byte; 0: no stream
  UInt64 m_length = 0;  // bytes of data written
};
WrittenStreamData WriteIndirectObject(Filters::FilterWriter& out, Indirect& indirect,
                                      const WriteOptions* context);

}  // namespace SDF
}  // namespace kyv
