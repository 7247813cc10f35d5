#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {

// The XOR layer of the library's custom security handler: byte k of the stream
// is XORed with byte k mod 4 (least significant first) of a 32-bit word key.
// The layer is its own inverse, so it serves to encrypt as well.
class TovalisCustomDecryptFilter : public BufFilter {
public:
  // The word key is `key` XOR the scheme's key constant (see SetKeyConstant).
  TovalisCustomDecryptFilter(std::unique_ptr<Filter> source, UInt32 key, UInt32 buffer_size);

  const char* GetName() const override;
  void Flush() override;
  UInt32 Process() override;

  // The scheme's 32-bit constant, mixed into every key. A process-wide setting
  // rather than a constant in the code, so that a deployment can choose its
  // own; it defaults to kDefaultKeyConstant, the value data written so far
  // uses. Filters built before a change keep the value they were built with.
  static constexpr UInt32 kDefaultKeyConstant = 0x6B79765Fu;
  static void SetKeyConstant(UInt32 value);
  static UInt32 GetKeyConstant();

private:
  bool m_eod = false;
  UInt32 m_key;
  UInt32 m_phase = 0;  // stream bytes delivered so far, mod 4
};

}  // namespace Filters
}  // namespace kyv
