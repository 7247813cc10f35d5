#include "PDF/LentContent.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateDecode.h"

namespace kyv::PDF {
namespace {

// Lent bytes as an input filter that keeps them alive, as its iterators do.
class LentBytesFilter : public Filters::ExtBufInputFilter {
public:
  LentBytesFilter(std::shared_ptr<const std::string> bytes, size_t length)
      : ExtBufInputFilter(bytes->data(), static_cast<UInt32>(length)), m_bytes(std::move(bytes)) {}
  LentBytesFilter(const LentBytesFilter& other) : ExtBufInputFilter(other), m_bytes(other.m_bytes) {}

  std::unique_ptr<Filters::Filter> CreateInputIterator() override {
    auto it = std::make_unique<LentBytesFilter>(*this);
    PositionIterator(*it);
    return it;
  }

  const std::shared_ptr<const std::string>& Bytes() const noexcept { return m_bytes; }

private:
  std::shared_ptr<const std::string> m_bytes;
};

// A lent stream, known by its loaded object (the same whether it is
// reached through its reference or not), its document, and the length of
// its data and its changed mark, which new data would change.
struct Identity {
  const SDF::Obj* direct = nullptr;
  const SDF::SDFDoc* doc = nullptr;
  UInt32 raw_length = 0;
  bool dirty = false;
  bool operator==(const Identity&) const = default;
};

struct Loan {
  Identity id;
  std::shared_ptr<const std::string> bytes;
  size_t length = 0;
};

thread_local std::vector<Loan> t_loans;

Identity IdentityOf(SDF::Obj* stream) {
  SDF::Obj* direct = stream->GetDirect(false);
  if (!direct) return {};
  return {direct, direct->GetDoc(), direct->GetRawStreamLength(), direct->IsDirty()};
}

}  // namespace

void LendDecodedStream(SDF::Obj* stream, std::shared_ptr<const std::string> bytes, size_t length) {
  if (!stream || !bytes || length > bytes->size() || length > 0xFFFFFFFFu || !stream->IsStream()) return;
  const Identity id = IdentityOf(stream);
  if (!id.direct) return;
  t_loans.push_back({id, std::move(bytes), length});
}

void EndDecodedStreamLoans() { t_loans.clear(); }

std::unique_ptr<Filters::Filter> OpenDecodedStream(SDF::Obj* stream) {
  if (!t_loans.empty() && stream && stream->IsStream()) {
    const Identity id = IdentityOf(stream);
    for (const Loan& loan : t_loans) {
      if (id.direct && loan.id == id) {
        return std::make_unique<LentBytesFilter>(loan.bytes, loan.length);
      }
    }
  }
  return stream->GetDecodedStream();
}

std::shared_ptr<const std::string> LentBytesOf(const Filters::Filter* filter) {
  const auto* lent = dynamic_cast<const LentBytesFilter*>(filter);
  return lent ? lent->Bytes() : nullptr;
}

bool ReadDecodedStream(SDF::Obj* stream, std::string* out, size_t limit) {
  if (!stream || !out || !stream->IsStream()) return false;
  std::unique_ptr<Filters::Filter> decoded = stream->GetDecodedStream();
  if (!decoded) return false;
  // Read whole, the data may be inflated in one step rather than window
  // by window. The room asked for is only address space until written;
  // content inflating to more than it is inflated window by window.
  const UInt64 raw = stream->GetRawStreamLength();
  const UInt64 room = std::clamp<UInt64>(raw * 16, UInt64(64) << 10, Filters::FlateDecode::kMaxWholeBytes);
  Filters::ExpectWholeData(decoded.get(), std::min<UInt64>(room, UInt64(limit) + 1));
  Filters::FilterReader reader(decoded.get());
  const size_t start = out->size();
  char piece[16384];
  for (;;) {
    const UInt32 got = reader.Read(piece, sizeof piece);
    out->append(piece, got);
    if (out->size() - start > limit) return false;
    if (got < sizeof piece) return true;
  }
}

}  // namespace kyv::PDF
