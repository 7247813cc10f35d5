#pragma once
#include <memory>
#include <string>

#include "Filters/Filter.h"

namespace kyv {
namespace Filters {
class AbstractPackage;
}
namespace opc {

// Presents the interleaved pieces P/[0].piece, P/[1].piece, ...,
// P/[n].last.piece of a package part as one input stream. The package must
// outlive the filter. Callers ask Size before Begin, as the cursors do.
class PartsMergerFilter : public Filters::Filter {
public:
  // The creator attaches the stream of piece 0.
  PartsMergerFilter(const std::string& part_name, Filters::AbstractPackage& package);

  // The merged stream of `part_name` with its first piece attached; null when
  // the package has no piece 0 of it.
  static std::unique_ptr<PartsMergerFilter> Open(const std::string& part_name,
                                                 Filters::AbstractPackage& package);

  const char* GetName() const override { return "PartsMergerFilter"; }
  UChar* Begin() override;
  UInt32 Size() override;
  void Consume(UInt64 num_bytes) override;
  UInt64 Count() const override;
  UInt64 SetCount(UInt64 new_count) override;
  void Flush() override;
  bool IsInputFilter() const override { return true; }
  UInt32 Process() override { return 0; }

private:
  // Attaches the next piece; false after the last one.
  bool NextPiece();

  std::string m_part_name;
  Int32 m_piece = 0;
  Filters::AbstractPackage* mp_package;
  bool m_last_piece = false;
  UInt64 m_piece_size = 0;
};

}  // namespace opc
}  // namespace kyv
