#include "PDF/Linearization/ObjLength.h"

#include <exception>

#include "Filters/CountFilter.h"
#include "Filters/FilterWriter.h"
#include "SDF/Indirect.h"
#include "SDF/StreamDataWriter.h"

namespace kyv {
namespace SDF {

namespace {

void WriteHeader(Filters::FilterWriter& out, const Indirect& obj) {
  out.WriteInt(obj.GetObjNum());
  out.WriteUChar(' ');
  out.WriteInt(obj.GetGenNum());
  out.WriteBuffer(" obj\r", 5);
}

}  // namespace

UInt32 GetObjLength(Indirect* obj, bool /*flag*/, Filters::Filter* sink) {
  if (!obj || !sink) return 0;
  try {
    const UInt64 before = sink->Count();
    Filters::FilterWriter out(sink);
    WriteHeader(out, *obj);
    Obj* value = obj->GetRefObj();
    if (value && value->IsStream()) {
      StreamDataWriter::WriteImpl(obj, out, false, nullptr);
    } else if (value) {
      value->Write(out, nullptr);
    } else {
      out.WriteBuffer("null", 4);
    }
    out.WriteBuffer("\rendobj\r", 8);
    out.Flush();
    return static_cast<UInt32>(sink->Count() - before);
  } catch (const std::exception&) {
    return 0;
  }
}

UInt32 GetObjLength(Indirect* obj, bool flag) {
  Filters::CountFilter counter;
  return GetObjLength(obj, flag, &counter);
}

}  // namespace SDF
}  // namespace kyv
