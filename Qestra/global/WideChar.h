#pragma once

namespace kyv::Qestra {
// A 16-bit code unit of the C code's wide strings (UTF-16).
using ichar = char16_t;
}  // namespace kyv::Qestra
