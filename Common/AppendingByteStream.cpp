/*
 * Instantiates the stream for the two byte vectors that the header declares extern.
 */
#include "Common/AppendingByteStream.h"

namespace kyv {

template class AppendingByteStream<FlexVector<UInt8, 128>>;
template class AppendingByteStream<FlexVector<UInt8, 0>>;

}  // namespace kyv
