/*
 * Looks up standard fonts by name and hands out their width tables, built on demand. Readers take
 * a lock-free path once a table is published; building and freeing share one mutex. A separate
 * flag decides whether readers may build, so teardown can shut them out first.
 */
#include "PDF/BuiltinFont.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace kyv {
namespace PDF {

// The match is exact and case-sensitive; null gives -1.
Int32 FindBuiltinFont(const char* name) {
  if (name == nullptr) return -1;
  for (Int32 i = 0; i < kBuiltinFontCount; ++i)
    if (std::strcmp(gl_builtin_fonts[i].name, name) == 0) return i;
  return -1;
}

namespace {

std::mutex gl_build_mutex;
std::atomic<bool> gl_tables_allowed{false};

std::atomic_ref<BuiltinFontWidthTable*> TableOf(Int32 index) {
  return std::atomic_ref<BuiltinFontWidthTable*>(gl_builtin_fonts[index].widths);
}

// Returns the existing table if another thread built it while this one waited for the lock.
BuiltinFontWidthTable* BuildTable(Int32 index, bool only_while_allowed) {
  std::lock_guard<std::mutex> hold(gl_build_mutex);
  // Rebuilding would rewrite the chains under lock-free readers and lose the
  // old table.
  if (BuiltinFontWidthTable* built = TableOf(index).load(std::memory_order_acquire)) return built;
  // Asked again under the lock: a reader that raced the library's teardown
  // would otherwise build a table that outlives it.
  if (only_while_allowed && !gl_tables_allowed.load(std::memory_order_acquire)) return nullptr;
  const BuiltinFontWidthArray& array = gl_builtin_font_width_arrays[index];
  auto* table = new BuiltinFontWidthTable(array.entries, array.count);
  // The release store comes after the chains are complete, so a reader's acquire load never sees a
  // half-built table.
  TableOf(index).store(table, std::memory_order_release);
  return table;
}

}  // namespace

void InitBuiltinFontTables() {
  for (Int32 i = 0; i < kBuiltinFontCount; ++i) BuildTable(i, false);
}

void AllowBuiltinFontTables() { gl_tables_allowed.store(true, std::memory_order_release); }

const BuiltinFontWidthTable* BuiltinFontWidths(Int32 index) {
  if (index < 0 || index >= kBuiltinFontCount) return nullptr;
  if (BuiltinFontWidthTable* built = TableOf(index).load(std::memory_order_acquire)) return built;
  if (!gl_tables_allowed.load(std::memory_order_acquire)) return nullptr;
  return BuildTable(index, true);
}

// Permission goes first, so a reader waiting for the mutex finds it withdrawn. Table pointers
// handed out earlier are dead afterwards.
void FreeBuiltinFontTables() {
  gl_tables_allowed.store(false, std::memory_order_release);
  std::lock_guard<std::mutex> hold(gl_build_mutex);
  for (Int32 i = 0; i < kBuiltinFontCount; ++i) {
    delete gl_builtin_fonts[i].widths;
    TableOf(i).store(nullptr, std::memory_order_release);
  }
}

}  // namespace PDF
}  // namespace kyv
