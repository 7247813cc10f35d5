/*
 * Throws the exception for an array that would outgrow its byte limit, naming the failing template
 * instance by its element type and alignment in the function text.
 */
#include "Common/AlignedBufferStorage.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace kyv {
namespace detail {

namespace {

// The element type as the compiler spells it ("unsigned int", "kyv::StringRef").
std::string TypeName(const std::type_info& type) {
  int status = 0;
  // The demangler returns a block from malloc, hence free as the deleter. If it fails, the mangled
  // name is used instead.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

void ThrowStorageCapacity(const std::type_info& item_type, UInt32 align) {
  const std::string function = "kyv::AlignedBufferStorage<" + TypeName(item_type) + "," +
                               std::to_string(align) + ">::GrowHeapArray";
  throw StorageCapacityException("HaveEnoughBytes(new_cap, tItemMover::kItemBytes)", 71,
                                 "Common/AlignedBufferStorage", function.c_str(),
                                 "required buffer exceeds maximum size", 0);
}

}  // namespace detail
}  // namespace kyv
