#pragma once
// The EMF player: walks the records of one metafile in order, keeps a
// device-context state (mapping, world transform, selected objects, colours,
// clip, current position, saved levels) and writes every drawing record as
// PDF content through the front's writer. One instance per playback.
//
// Records come from files: the walk stops at the first record whose size is
// below 8, not a multiple of 4 or past the buffer; every handler reads its
// fields through a view that refuses reads outside the record, and a record
// that fails is skipped. The content stays balanced however playback ends.
#include <memory>

#include "Common/Types.h"
#include "EMF2PDF/EMF2PDF_Base.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {
class ElementWriterImpl;
namespace EMF {

class EMF_ConvertBase {
public:
  // Saved levels deeper than this are ignored (their SAVEDC does nothing).
  static constexpr Int32 kMaxSavedLevels = 256;

  EMF_ConvertBase(std::shared_ptr<EMF_FontList> fonts, ElementWriterImpl& writer,
                  SDF::SDFDoc& doc, const EMF2PDF_Options& options);
  virtual ~EMF_ConvertBase();
  EMF_ConvertBase(const EMF_ConvertBase&) = delete;
  EMF_ConvertBase& operator=(const EMF_ConvertBase&) = delete;

  // Plays the whole buffer; returns the last handler result. Throws "EMF
  // file is invalid!" for a null buffer and the header's messages.
  Int32 EnumEMF(const UInt8* buf, size_t size);

  // Records dispatched so far, and the bounds of what was drawn in output
  // units (x1 > x2 when nothing was).
  Int32 GetRecordIndex() const;
  Rect GetBounds() const;
  // Open q groups at this moment (0 after a balanced end).
  Int32 GetGroupDepth() const;
  // Counts of ignored records by type (index type - 1), when collected.
  const std::vector<Int32>& GetRecordCounts() const;

  struct Impl;

private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace EMF
}  // namespace PDF
}  // namespace kyv
