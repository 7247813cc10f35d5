#pragma once
#include "Filters/Filter.h"
#include "SDF/CryptHandler.h"

namespace kyv {
namespace SDF {

// The crypt filter "Identity" and crypt filters without a method: data
// passes unchanged and opening needs no password.
class NoneCryptHandler : public CryptHandler {
public:
  NoneCryptHandler() : CryptHandler(2, 0) {}

  bool Authorize(int) override { return true; }
  std::unique_ptr<Filters::Filter> CreateEncryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32, UInt16) override {
    return input;
  }
  std::unique_ptr<Filters::Filter> CreateDecryptFilter(std::unique_ptr<Filters::Filter> input,
                                                       Int32, UInt16) override {
    return input;
  }
  void EncryptString(std::vector<UInt8>&, Int32, UInt16) override {}
  void DecryptString(std::vector<UInt8>&, Int32, UInt16) override {}
  std::unique_ptr<CryptHandler> CloneFor(StdSecurityHandler* parent) const override;
};

}  // namespace SDF
}  // namespace kyv
