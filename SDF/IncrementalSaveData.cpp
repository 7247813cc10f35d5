#include <algorithm>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/SnapshotList.h"

namespace kyv {
namespace SDF {

std::unique_ptr<IncrementalSaveData> IncrementalSaveData::Read(Filters::Filter& reader, UInt64 position,
                                                               UInt32 size, UInt64 available) {
  const UInt32 num_bytes_to_read = size;
  const UInt32 readable = static_cast<UInt32>(std::min<UInt64>(size, available));
  // Known to fall short: no room is made for bytes that are not there.
  if (readable != num_bytes_to_read) {
    KYV_THROW("actually_read == num_bytes_to_read", "Unable to read sufficient data from filter");
  }
  auto data = std::make_unique<IncrementalSaveData>();
  data->buffer = RefCountedLargeBuffer::Create(size);
  data->position = position;
  Filters::FilterReader in(reader);
  UInt32 actually_read = 0;
  while (actually_read < readable) {
    const UInt32 n = in.Read(data->buffer->GetData() + actually_read, readable - actually_read);
    if (n == 0) break;
    actually_read += n;
  }
  if (actually_read != num_bytes_to_read) {
    KYV_THROW("actually_read == num_bytes_to_read", "Unable to read sufficient data from filter");
  }
  return data;
}

}  // namespace SDF
}  // namespace kyv
