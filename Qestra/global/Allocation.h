#pragma once
#include <cstddef>

// Every allocation of the C code names its purpose (the tag), which becomes
// the message of the "Out of memory" report. Blocks are released with free().
namespace kyv::Qestra {

void* yzvMalloc(size_t size, const char* tag);
char* yzvStrdup(const char* text);

using yzvCompare = int (*)(const void* a, const void* b);
using yzvCompareCtx = int (*)(const void* a, const void* b, void* context);

// Shell sorts with the gap sequence g -> (5g - 1) / 11; equal elements may
// change order. Elements larger than 128 bytes use a heap scratch element.
void shell_sort(void* base, size_t count, size_t element_size, yzvCompare compare);
void yzvShellSortCtx(void* base, size_t count, size_t element_size, yzvCompareCtx compare,
                     void* context);

}  // namespace kyv::Qestra
