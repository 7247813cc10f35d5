#include "Common/StackBackedString.h"

namespace kyv {

// The sizes the library uses most; instantiated here once.
template class StackBackedString<0, char>;
template class StackBackedString<16, char>;
template class StackBackedString<128, char>;
template class StackBackedString<256, char>;

}  // namespace kyv
