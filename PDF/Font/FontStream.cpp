#include "PDF/Font/FontStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateDecode.h"
#include "FontSupport/FontData.h"
#include "SDF/FileStream.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/StreamBytes.h"

namespace kyv {
namespace PDF {

namespace {

// What the dictionary says the decoded data holds, so that the buffer is not
// regrown (and its pages faulted in) several times over; 0 when it does not
// say. A hint far beyond the stored bytes is not trusted that far.
double DecodedSizeHint(SDF::Obj* obj, UInt32 cap) {
  // A Type 1 program gives the lengths of its three parts.
  double hint = FindNumber(obj, "Length1", 0);
  if (hint > 0) hint += std::max(0.0, FindNumber(obj, "Length2", 0)) + std::max(0.0, FindNumber(obj, "Length3", 0));
  if (!(hint > 0)) hint = FindNumber(obj, "DL", 0);
  const double stored = obj->GetRawStreamLength();
  hint = std::min({hint, 256 * stored + 65536.0, double(cap), double(UInt32(1) << 26)});
  return hint > 0 ? std::floor(hint) : 0;
}

}  // namespace

bool ReadFontStream(SDF::Obj* obj, std::vector<UInt8>& out, UInt32 cap) {
  out.clear();
  if (obj == nullptr || !obj->IsStream()) return false;
  std::unique_ptr<Filters::Filter> filter = obj->GetDecodedStream();
  if (!filter) return false;
  const double hint = DecodedSizeHint(obj, cap);
  if (hint > 0) {
    out.reserve(static_cast<size_t>(hint));
    // Flate data of a known size inflates in one step, about twice as fast
    // as a window at a time; a wrong size falls back to the stepwise way.
    Filters::ExpectWholeData(filter.get(), static_cast<UInt64>(hint));
  }
  // Each window is copied once, straight into the result.
  Filters::FilterReader reader(filter.get());
  for (;;) {
    if (reader.BytesInWindow() == 0 && reader.NextWindow() == 0) break;
    const UInt32 n = reader.BytesInWindow();
    if (out.size() + n > cap) {
      out.clear();
      return false;
    }
    const size_t at = out.size();
    out.resize(at + n);
    reader.Read(out.data() + at, n);
  }
  return true;
}

namespace {

// Programs smaller than this decode faster than they are compared.
constexpr UInt32 kSharedFrom = 4096;
// What the kept programs may hold, stored and decoded bytes together, and
// how many programs read once are remembered.
constexpr size_t kKeptBytes = size_t(16) << 20;
constexpr size_t kSeenPrograms = 512;

struct KeptProgram {
  std::string filters;
  std::string stored;
  std::shared_ptr<FontSupport::FontData> program;
};

struct ProgramShelf {
  std::mutex mutex;
  // Digests of programs read once, the oldest first.
  std::deque<size_t> seen;
  std::deque<KeptProgram> kept;
  size_t kept_bytes = 0;
};

ProgramShelf& Shelf() {
  static ProgramShelf shelf;
  return shelf;
}

// The stream's filter names, one a line; false for filters this cannot tell
// apart by name (decode parameters, anything but names).
bool FilterNames(SDF::Obj* obj, std::string& out) {
  if (FindEntry(obj, "DecodeParms") != nullptr || FindEntry(obj, "DP") != nullptr) return false;
  SDF::Obj* filter = FindEntry(obj, "Filter");
  if (filter == nullptr) return true;
  if (filter->IsName()) {
    out = filter->GetName();
    return true;
  }
  if (!filter->IsArray()) return false;
  for (int i = 0; i < filter->Size(); ++i) {
    SDF::Obj* name = filter->GetAt(i);
    if (name == nullptr || !name->IsName()) return false;
    out.append(name->GetName()).append(1, '\n');
  }
  return true;
}

std::shared_ptr<FontSupport::FontData> Decoded(SDF::Obj* obj, UInt32 cap) {
  // A program whose dictionary gives its size (a TrueType program's Length1
  // mostly does) is read straight into its buffer: no second buffer of its
  // size to fault in and copy from.
  if (const double hint = DecodedSizeHint(obj, cap); hint > 0) {
    std::unique_ptr<Filters::Filter> filter = obj->GetDecodedStream();
    if (!filter) return nullptr;
    const UInt32 size = static_cast<UInt32>(hint);
    Filters::ExpectWholeData(filter.get(), size);
    auto program = std::make_shared<FontSupport::FontData>(size);
    Filters::FilterReader reader(filter.get());
    UInt32 got = 0;
    bool longer = false;
    for (;;) {
      if (reader.BytesInWindow() == 0 && reader.NextWindow() == 0) break;
      const UInt32 n = reader.BytesInWindow();
      if (n > size - got) {
        longer = true;
        break;
      }
      reader.Read(program->Data() + got, n);
      got += n;
    }
    if (!longer) {
      if (got == 0) return nullptr;
      if (got == size) return program;
      // Shorter than said: the bytes read are the program.
      auto exact = std::make_shared<FontSupport::FontData>(got);
      std::memcpy(exact->Data(), program->Data(), got);
      return exact;
    }
    // Longer than said: read again, growing as it comes.
  }
  std::vector<UInt8> bytes;
  if (!ReadFontStream(obj, bytes, cap) || bytes.empty()) return nullptr;
  auto program = std::make_shared<FontSupport::FontData>(static_cast<UInt32>(bytes.size()));
  std::memcpy(program->Data(), bytes.data(), bytes.size());
  return program;
}

// A program held by a stream made over it.
class SharedProgramBytes final : public SDF::iStreamBytes {
public:
  explicit SharedProgramBytes(std::shared_ptr<FontSupport::FontData> program) : m_program(std::move(program)) {}
  const UInt8* Data() const noexcept override { return m_program->Data(); }
  UInt32 Size() const noexcept override { return m_program->Capacity(); }
  const std::shared_ptr<FontSupport::FontData>& Program() const noexcept { return m_program; }

private:
  std::shared_ptr<FontSupport::FontData> m_program;
};

// The program a stream holds unfiltered over SharedProgramBytes; null for
// any other stream.
std::shared_ptr<FontSupport::FontData> HeldProgram(SDF::Obj* obj) {
  SDF::Obj* value = obj->GetDirect(true);
  const auto* stream = dynamic_cast<const SDF::FileStream*>(value);
  if (stream == nullptr || !stream->IsInMemory() || FindEntry(obj, "Filter") != nullptr) return nullptr;
  const auto* held = dynamic_cast<const SharedProgramBytes*>(stream->GetSharedData().get());
  return held != nullptr ? held->Program() : nullptr;
}

}  // namespace

std::shared_ptr<const SDF::iStreamBytes> ShareFontProgram(std::shared_ptr<FontSupport::FontData> program) {
  if (!program || program->IsEmpty() || program->Capacity() == 0) return nullptr;
  return std::make_shared<SharedProgramBytes>(std::move(program));
}

std::shared_ptr<FontSupport::FontData> ReadSharedFontProgram(SDF::Obj* obj, UInt32 cap) {
  if (obj == nullptr || !obj->IsStream()) return nullptr;
  // A created font's program, held as it is: read back, it would be a copy
  // of the same megabytes for each document.
  if (std::shared_ptr<FontSupport::FontData> held = HeldProgram(obj); held && held->Capacity() <= cap) return held;
  std::string filters;
  if (obj->GetRawStreamLength() < kSharedFrom || !FilterNames(obj, filters)) return Decoded(obj, cap);
  // An unfiltered program (a created font's, waiting to be subset) is read
  // as fast as it would be compared; kept, its bytes would be held twice
  // past its document.
  if (filters.empty()) return Decoded(obj, cap);
  std::string stored;
  {
    std::unique_ptr<Filters::Filter> raw = obj->GetRawStream(true);
    if (!raw) return Decoded(obj, cap);
    Filters::FilterReader reader(raw.get());
    for (;;) {
      if (reader.BytesInWindow() == 0 && reader.NextWindow() == 0) break;
      const UInt32 n = reader.BytesInWindow();
      if (stored.size() + n > kKeptBytes / 4) return Decoded(obj, cap);
      const size_t at = stored.size();
      stored.resize(at + n);
      reader.Read(reinterpret_cast<UChar*>(stored.data() + at), n);
    }
  }
  ProgramShelf& shelf = Shelf();
  {
    std::lock_guard<std::mutex> hold(shelf.mutex);
    for (const KeptProgram& kept : shelf.kept)
      if (kept.stored == stored && kept.filters == filters && kept.program->Capacity() <= cap) return kept.program;
  }
  // Hashed only when not kept: a kept program is found by its bytes alone.
  const size_t digest = std::hash<std::string_view>()(stored) ^ std::hash<std::string>()(filters);
  std::shared_ptr<FontSupport::FontData> program = Decoded(obj, cap);
  if (!program) return nullptr;
  std::lock_guard<std::mutex> hold(shelf.mutex);
  auto seen = std::find(shelf.seen.begin(), shelf.seen.end(), digest);
  if (seen == shelf.seen.end()) {
    if (shelf.seen.size() >= kSeenPrograms) shelf.seen.pop_front();
    shelf.seen.push_back(digest);
    return program;
  }
  // Read before: kept, the oldest going first to make room.
  const size_t bytes = stored.size() + program->Capacity();
  if (bytes > kKeptBytes) return program;
  while (!shelf.kept.empty() && shelf.kept_bytes + bytes > kKeptBytes) {
    shelf.kept_bytes -= shelf.kept.front().stored.size() + shelf.kept.front().program->Capacity();
    shelf.kept.pop_front();
  }
  for (const KeptProgram& kept : shelf.kept)
    if (kept.stored == stored && kept.filters == filters) return kept.program;  // kept meanwhile
  shelf.kept.push_back({std::move(filters), std::move(stored), program});
  shelf.kept_bytes += bytes;
  return program;
}

SDF::Obj* FindEntry(SDF::Obj* dict, const char* key) {
  if (dict == nullptr || !(dict->IsDict() || dict->IsStream())) return nullptr;
  SDF::Obj* value = dict->FindObj(key);
  if (value == nullptr || value->IsNull()) return nullptr;
  return value;
}

double FindNumber(SDF::Obj* dict, const char* key, double fallback) {
  SDF::Obj* value = FindEntry(dict, key);
  return value != nullptr && value->IsNumber() ? value->GetNumber() : fallback;
}

const char* FindName(SDF::Obj* dict, const char* key) {
  SDF::Obj* value = FindEntry(dict, key);
  return value != nullptr && value->IsName() ? value->GetName() : nullptr;
}

}  // namespace PDF
}  // namespace kyv
