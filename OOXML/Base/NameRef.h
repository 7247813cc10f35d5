#pragma once
// An interned schema name: the 16-bit token of its text in the DrawingML
// token table, 0 for none. Copying copies the token.
#include <string_view>

#include "Common/Types.h"

namespace kyv {
namespace XML {

class NameRef {
public:
  NameRef() noexcept = default;
  // The token of text; 0 when the table does not hold it. Allocates nothing.
  NameRef(const char* text, UInt32 length) noexcept;
  explicit NameRef(std::string_view text) noexcept
      : NameRef(text.data(), static_cast<UInt32>(text.size())) {}

  UInt16 GetToken() const noexcept { return m_token; }
  // The text of the token, empty for none.
  std::string_view GetText() const noexcept;

  bool operator==(const NameRef& other) const noexcept { return m_token == other.m_token; }

private:
  UInt16 m_token = 0;
};

}  // namespace XML
}  // namespace kyv
