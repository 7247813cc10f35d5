#include "ZIP/PartsMergerFilter.h"

#include <cstdio>

#include "Filters/detail/Throw.h"
#include "ZIP/AbstractPackage.h"
#include "ZIP/FileEntry.h"

namespace kyv {
namespace opc {

namespace {
// Piece names follow the case of their part's name only loosely, as part
// names do.
Filters::zip::FileEntry* FindPiece(Filters::AbstractPackage& package, const std::string& name) {
  Filters::zip::FileEntry* entry = package.FindEntry(name.c_str());
  return entry ? entry : package.FindEntryIgnoringCase(name.c_str());
}

std::string PieceName(const std::string& part, Int32 n, bool last) {
  char suffix[48];
  std::snprintf(suffix, sizeof(suffix), last ? "/[%d].last.piece" : "/[%d].piece", n);
  return part + suffix;
}
}  // namespace

PartsMergerFilter::PartsMergerFilter(const std::string& part_name,
                                     Filters::AbstractPackage& package)
    : m_part_name(part_name), mp_package(&package) {}

std::unique_ptr<PartsMergerFilter> PartsMergerFilter::Open(const std::string& part_name,
                                                           Filters::AbstractPackage& package) {
  auto merger = std::make_unique<PartsMergerFilter>(part_name, package);
  bool last = false;
  Filters::zip::FileEntry* first = FindPiece(package, PieceName(part_name, 0, false));
  if (!first) {
    // A part small enough for one piece.
    first = FindPiece(package, PieceName(part_name, 0, true));
    last = true;
  }
  if (!first) return nullptr;
  merger->AttachFilter(package.GetEntryStream(*first));
  merger->m_last_piece = last;
  return merger;
}

bool PartsMergerFilter::NextPiece() {
  m_piece_size = 0;
  if (m_last_piece) return false;
  ++m_piece;
  // Every piece is an entry of its own: more pieces than entries means the
  // look-ups are answered by something else, and reading would never end.
  KYV_FILTER_ASSERT(static_cast<size_t>(m_piece) < mp_package->GetEntries().size(),
                    "kyv::opc::PartsMergerFilter::Size", "Package file is corrupted");
  Filters::zip::FileEntry* entry = FindPiece(*mp_package, PieceName(m_part_name, m_piece, false));
  if (!entry) {
    entry = FindPiece(*mp_package, PieceName(m_part_name, m_piece, true));
    KYV_FILTER_ASSERT(entry != nullptr, "kyv::opc::PartsMergerFilter::Size",
                      "Package file is corrupted");
    m_last_piece = true;
  }
  m_piece_size += entry->getUncompressedSize();
  AttachFilter(mp_package->GetEntryStream(*entry));
  return true;
}

UInt32 PartsMergerFilter::Size() {
  // A loop, not a call per piece: a run of empty pieces must not deepen the stack.
  while (true) {
    if (m_attached) {
      UInt32 size = m_attached->Size();
      if (size != 0) return size;
    }
    if (!NextPiece()) return 0;
  }
}

UChar* PartsMergerFilter::Begin() { return m_attached ? m_attached->Begin() : nullptr; }

void PartsMergerFilter::Consume(UInt64 num_bytes) {
  if (m_attached) m_attached->Consume(num_bytes);
}

UInt64 PartsMergerFilter::Count() const { return m_attached ? m_attached->Count() : 0; }

UInt64 PartsMergerFilter::SetCount(UInt64 new_count) {
  return m_attached ? m_attached->SetCount(new_count) : 0;
}

void PartsMergerFilter::Flush() {
  if (m_attached) m_attached->Flush();
}

}  // namespace opc
}  // namespace kyv
