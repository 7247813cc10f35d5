/*
 * Allocates tagged blocks, copies strings and sorts arrays of raw elements. Both public sorts wrap
 * their comparison in a lambda and share ShellSortWith, which moves elements with memcpy and
 * therefore suits only types that may be copied as bytes.
 */
#include "Qestra/global/Allocation.h"

#include <cstdlib>
#include <cstring>

#include "Qestra/global/ErrorRecord.h"

namespace kyv::Qestra {

void* yzvMalloc(size_t size, const char* tag) {
  // Null for size 0 comes without a report, so null alone does not prove a failure.
  if (size == 0) return nullptr;
  void* block = std::malloc(size);
  if (!block) YZV_REPORT(4, "%s", tag ? tag : "");
  return block;
}

char* yzvStrdup(const char* text) {
  if (!text) return nullptr;
  const size_t length = std::strlen(text);
  char* copy = static_cast<char*>(yzvMalloc(length + 1, "yzvStrdup"));
  if (!copy) {
    YZV_REPORT(4, "No memory for string dup");
    return nullptr;
  }
  std::memcpy(copy, text, length + 1);
  return copy;
}

namespace {

template <typename Less>
void ShellSortWith(unsigned char* base, size_t count, size_t size, Less greater) {
  if (count < 2 || size == 0) return;
  unsigned char stack_scratch[128] = {};
  unsigned char* scratch = stack_scratch;
  if (size > sizeof(stack_scratch)) {
    scratch = static_cast<unsigned char*>(yzvMalloc(size, "shell_sort"));
    // Without the scratch element the array keeps its order; yzvMalloc's report is the only sign.
    if (!scratch) return;
  }
  size_t gap = count;
  while (gap > 1) {
    // For 20 elements the gaps are 9, 4 and 1. The last pass must use gap 1 to finish the order.
    gap = gap < 5 ? 1 : (5 * gap - 1) / 11;
    if (gap >= count) continue;
    for (size_t i = gap; i < count; ++i) {
      std::memcpy(scratch, base + i * size, size);
      size_t j = i;
      // Testing j first keeps the unsigned j - gap from wrapping. The second argument is the
      // scratch copy, so a comparison must not depend on element addresses.
      while (j >= gap && greater(base + (j - gap) * size, scratch)) {
        std::memcpy(base + j * size, base + (j - gap) * size, size);
        j -= gap;
      }
      std::memcpy(base + j * size, scratch, size);
    }
  }
  if (scratch != stack_scratch) std::free(scratch);
}

}  // namespace

void shell_sort(void* base, size_t count, size_t element_size, yzvCompare compare) {
  if (!base || !compare) return;
  ShellSortWith(static_cast<unsigned char*>(base), count, element_size,
                [compare](const void* a, const void* b) { return compare(a, b) > 0; });
}

void yzvShellSortCtx(void* base, size_t count, size_t element_size, yzvCompareCtx compare,
                     void* context) {
  if (!base || !compare) return;
  ShellSortWith(static_cast<unsigned char*>(base), count, element_size,
                [compare, context](const void* a, const void* b) { return compare(a, b, context) > 0; });
}

}  // namespace kyv::Qestra
