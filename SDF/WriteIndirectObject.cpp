#include "SDF/WriteIndirectObject.h"

#include "Filters/Filter.h"
#include "Filters/FilterWriter.h"
#include "SDF/Indirect.h"
#include "SDF/StreamDataWriter.h"

namespace kyv {
namespace SDF {

WrittenStreamData WriteIndirectObject(Filters::FilterWriter& out, Indirect& indirect,
                                      const WriteOptions* context) {
  out.WriteInt(indirect.GetObjNum());
  out.WriteUChar(' ');
  out.WriteInt(static_cast<UInt32>(indirect.GetGenField()));
  out.WriteBuffer(" obj\r", 5);
  WrittenStreamData data;
  Obj* value = indirect.IsFree() ? nullptr : indirect.GetRefObj();
  if (!value) {
    out.WriteBuffer("null", 4);
  } else if (value->IsStream()) {
    StreamDataWriter::WriteImpl(&indirect, out, true, context, &data.m_start);
    out.Commit();
    Filters::Filter* f = out.GetFilter();
    const UInt64 end = static_cast<UInt64>(f->CanSeek() ? f->Tell() : static_cast<Int64>(f->Count()));
    // "\nendstream" follows the data.
    data.m_length = end >= data.m_start + 10 ? end - data.m_start - 10 : 0;
  } else {
    value->Write(out, context);
  }
  out.WriteBuffer("\rendobj\r", 8);
  return data;
}

}  // namespace SDF
}  // namespace kyv
