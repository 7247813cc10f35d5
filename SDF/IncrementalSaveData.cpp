#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/SnapshotList.h"

namespace kyv {
namespace SDF {

std::unique_ptr<IncrementalSaveData> IncrementalSaveData::Read(Filters::Filter& reader, UInt64 position,
                                                               UInt32 size, UInt64 available) {
  // Known to fall short: no room is made for bytes that are not there.
  if (size > available) {
    KYV_THROW("actually_read == num_bytes_to_read", "Unable to read sufficient data from filter");
  }
  auto data = std::make_unique<IncrementalSaveData>();
  data->buffer = RefCountedLargeBuffer::Create(size);
  data->position = position;
  // The reader stops short only at the end of its input.
  Filters::FilterReader in(reader);
  if (in.Read(data->buffer->GetData(), size) != size) {
    KYV_THROW("actually_read == num_bytes_to_read", "Unable to read sufficient data from filter");
  }
  return data;
}

}  // namespace SDF
}  // namespace kyv
