#include "Filters/JBIG2Decode.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <vector>

extern "C" {
#include <jbig2.h>
}

#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

namespace {

constexpr const char* kProcess = "kyv::Filters::JBIG2Decode::Process";
constexpr UInt32 kReadStep = 2000;

UInt64 RowBytes(UInt32 width) { return (static_cast<UInt64>(width) + 7) / 8; }
UInt64 Stride(UInt32 width) { return (RowBytes(width) + 7) & ~UInt64(7); }

BitmapDescription Describe(UInt32 width, UInt32 height) {
  // A stride that does not fit 32 bits is refused on the first read.
  const UInt64 stride = Stride(width);
  return BitmapDescription(nullptr, height, width, 1, 1,
                           stride > 0xFFFFFFFFu ? 0 : static_cast<UInt32>(stride));
}

// Appends the rest of `f` in reads of kReadStep bytes until one comes back short.
void ReadAllInto(Filter& f, std::vector<UChar>& out) {
  FilterReader r(f);
  for (;;) {
    const size_t at = out.size();
    out.resize(at + kReadStep);
    const UInt32 got = r.Read(out.data() + at, kReadStep);
    out.resize(at + got);
    if (got < kReadStep) break;
  }
}

UInt32 ReadBE32(const UChar* p) {
  return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
}

// The symbols a symbol dictionary exports, from its data; -1 when the data
// is too short to say or its counts contradict each other.
Int64 ExportedSymbols(const UChar* d, UInt32 length) {
  if (length < 2) return -1;
  const UInt32 flags = (UInt32(d[0]) << 8) | d[1];
  const bool huffman = flags & 1;
  const bool refine_aggregate = flags & 2;
  const UInt32 template_id = (flags >> 10) & 3;
  const bool refine_template = flags & 0x1000;
  UInt32 at = 2;
  if (!huffman) at += template_id == 0 ? 8 : 2;
  if (refine_aggregate && !refine_template) at += 4;
  if (length < at + 8) return -1;
  return ReadBE32(d + at);
}

// The instances a text region places and the size of its region, from its
// data; false when the data is too short to say.
bool TextRegionCounts(const UChar* d, UInt32 length, UInt64& instances, UInt64& area) {
  if (length < 19) return false;
  area = UInt64(ReadBE32(d)) * ReadBE32(d + 4);
  const UInt32 flags = (UInt32(d[17]) << 8) | d[18];
  UInt32 at = 19;
  if (flags & 1) at += 2;                     // Huffman table selection
  if ((flags & 2) && !(flags & 0x8000)) at += 4;  // refinement AT pixels
  if (length < at + 4) return false;
  instances = ReadBE32(d + at);
  return true;
}

// Whether the segments can be handed to the decoder library: every segment
// that a segment refers to came before it, and the counts that drive its
// loops fit. The library passes over a missing symbol dictionary and draws an
// empty page, and it spends minutes on a text region that claims billions of
// instances of symbols that do not exist; neither page is decodable.
bool ReferencesResolve(const UChar* p, size_t n) {
  constexpr UChar kSymbolDictionary = 0;
  constexpr UChar kTextRegions[] = {4, 6, 7};
  std::unordered_set<UInt32> seen;
  // Symbols exported by each symbol dictionary seen so far.
  std::unordered_map<UInt32, UInt64> exported;
  std::vector<UInt32> refs;
  size_t at = 0;
  while (n - at >= 11) {
    const UInt32 number = ReadBE32(p + at);
    const UChar flags = p[at + 4];
    at += 5;
    UInt32 count = p[at] >> 5;
    if (count == 7) {
      count = ReadBE32(p + at) & 0x1FFFFFFF;
      // The long form: a 4-byte count, then one retention bit per segment and
      // one for this one.
      const UInt64 skip = 4 + (UInt64(count) + 8) / 8;
      if (skip > n - at) return true;
      at += static_cast<size_t>(skip);
    } else {
      at += 1;
    }
    const size_t ref_size = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
    if (UInt64(count) * ref_size > n - at) return true;
    refs.clear();
    for (UInt32 i = 0; i < count; ++i) {
      const UChar* r = p + at + i * ref_size;
      const UInt32 ref = ref_size == 1 ? r[0] : ref_size == 2 ? (UInt32(r[0]) << 8) | r[1] : ReadBE32(r);
      if (!seen.count(ref)) return false;
      refs.push_back(ref);
    }
    at += count * ref_size;
    at += (flags & 0x40) ? 4 : 1;
    if (at > n || n - at < 4) return true;
    const UInt32 length = ReadBE32(p + at);
    at += 4;
    // A region of unknown length ends the checking.
    if (length == 0xFFFFFFFFu || length > n - at) return true;

    const UChar type = flags & 0x3F;
    if (type == kSymbolDictionary) {
      const Int64 symbols = ExportedSymbols(p + at, length);
      if (symbols >= 0) exported[number] = static_cast<UInt64>(symbols);
    } else if (std::find(std::begin(kTextRegions), std::end(kTextRegions), type) !=
               std::end(kTextRegions)) {
      UInt64 instances = 0, area = 0;
      if (TextRegionCounts(p + at, length, instances, area) && instances > 0) {
        UInt64 symbols = 0;
        for (UInt32 ref : refs) {
          auto it = exported.find(ref);
          if (it != exported.end()) symbols += it->second;
        }
        // Instances of no symbol at all, or more instances than the region
        // has pixels, describe no page.
        if (symbols == 0 || instances > std::max<UInt64>(area, 1)) return false;
      }
    }
    seen.insert(number);
    at += length;
  }
  return true;
}

// The decoder's memory interface.
class CJBig2_Module {
public:
  virtual ~CJBig2_Module() = default;
  virtual void* JBig2_Malloc(size_t size) = 0;
  virtual void* JBig2_Malloc2(UInt32 num, UInt32 size) = 0;
  virtual void* JBig2_Malloc3(UInt32 num, UInt32 size1, UInt32 size2) = 0;
  virtual void* JBig2_Realloc(void* p, size_t size) = 0;
  virtual void JBig2_Free(void* p) = 0;
  virtual void JBig2_Assert(Int32) {}
  virtual void JBig2_Error(const char*, ...) {}
  virtual void JBig2_Warn(const char*, ...) {}
  virtual void JBig2_Log(const char*, ...) {}
};

// Zero-filled C heap blocks within a budget: a hostile stream can claim pages
// and symbols of any size, and a refused block is reported to the decoder as
// a null pointer, which it turns into an error.
class CPDF_Jbig2Interface : public CJBig2_Module {
public:
  explicit CPDF_Jbig2Interface(UInt64 budget) : m_budget(budget) {}

  void* JBig2_Malloc(size_t size) override {
    if (size > m_budget - m_used) return nullptr;
    auto* block = static_cast<UInt64*>(std::calloc(1, size + kHeader));
    if (!block) return nullptr;
    block[0] = size;
    m_used += size;
    return reinterpret_cast<UChar*>(block) + kHeader;
  }
  void* JBig2_Malloc2(UInt32 num, UInt32 size) override {
    const UInt64 total = UInt64(num) * size;
    return total > 0xFFFFFFFFu ? nullptr : JBig2_Malloc(static_cast<size_t>(total));
  }
  void* JBig2_Malloc3(UInt32 num, UInt32 size1, UInt32 size2) override {
    const UInt64 total = UInt64(num) * size1;
    if (total > 0xFFFFFFFFu) return nullptr;
    return JBig2_Malloc2(static_cast<UInt32>(total), size2);
  }
  void* JBig2_Realloc(void* p, size_t size) override {
    if (!p) return JBig2_Malloc(size);
    UInt64* block = Header(p);
    const UInt64 old = block[0];
    if (size > old && size - old > m_budget - m_used) return nullptr;
    auto* grown = static_cast<UInt64*>(std::realloc(block, size + kHeader));
    if (!grown) return nullptr;
    grown[0] = size;
    m_used = m_used - old + size;
    return reinterpret_cast<UChar*>(grown) + kHeader;
  }
  void JBig2_Free(void* p) override {
    if (!p) return;
    UInt64* block = Header(p);
    m_used -= block[0];
    std::free(block);
  }

  // The allocator handed to the decoder library; it calls back into this.
  struct Adapter {
    Jbig2Allocator base;
    CPDF_Jbig2Interface* owner;
  };
  Jbig2Allocator* Allocator() {
    m_adapter.base.alloc = [](Jbig2Allocator* a, size_t size) {
      return reinterpret_cast<Adapter*>(a)->owner->JBig2_Malloc(size);
    };
    m_adapter.base.free = [](Jbig2Allocator* a, void* p) {
      reinterpret_cast<Adapter*>(a)->owner->JBig2_Free(p);
    };
    m_adapter.base.realloc = [](Jbig2Allocator* a, void* p, size_t size) {
      return reinterpret_cast<Adapter*>(a)->owner->JBig2_Realloc(p, size);
    };
    m_adapter.owner = this;
    return &m_adapter.base;
  }

private:
  static constexpr size_t kHeader = 16;
  static UInt64* Header(void* p) {
    return reinterpret_cast<UInt64*>(static_cast<UChar*>(p) - kHeader);
  }

  UInt64 m_budget;
  UInt64 m_used = 0;
  Adapter m_adapter{};
};

class ICodec_Jbig2Module {
public:
  virtual ~ICodec_Jbig2Module() = default;
  // 1 on success, 0 on failure. The destination is cleared first; on success
  // its rows hold the page with black as 0 bits.
  virtual Int32 Decode(UInt32 width, UInt32 height, const UChar* src, UInt32 src_size,
                       const UChar* global_data, UInt32 global_size, UChar* dest,
                       UInt32 dest_pitch) = 0;
};

class CCodec_Jbig2Module : public ICodec_Jbig2Module {
public:
  explicit CCodec_Jbig2Module(CPDF_Jbig2Interface& memory) : m_memory(memory) {}

  Int32 Decode(UInt32 width, UInt32 height, const UChar* src, UInt32 src_size,
               const UChar* global_data, UInt32 global_size, UChar* dest,
               UInt32 dest_pitch) override;

private:
  // The library reports through this callback; nothing may be thrown from it,
  // so errors are only counted.
  static void OnMessage(void* data, const char*, Jbig2Severity severity, uint32_t) {
    if (severity == JBIG2_SEVERITY_FATAL) ++static_cast<CCodec_Jbig2Module*>(data)->m_fatal;
  }

  CPDF_Jbig2Interface& m_memory;
  int m_fatal = 0;
};

Int32 CCodec_Jbig2Module::Decode(UInt32 width, UInt32 height, const UChar* src, UInt32 src_size,
                                 const UChar* global_data, UInt32 global_size, UChar* dest,
                                 UInt32 dest_pitch) {
  std::memset(dest, 0, static_cast<size_t>(dest_pitch) * height);
  Jbig2Allocator* allocator = m_memory.Allocator();
  Jbig2GlobalCtx* globals = nullptr;
  if (global_size > 0) {
    Jbig2Ctx* g = jbig2_ctx_new(allocator, JBIG2_OPTIONS_EMBEDDED, nullptr, &OnMessage, this);
    if (!g) return 0;
    jbig2_data_in(g, global_data, global_size);
    globals = jbig2_make_global_ctx(g);
  }
  Jbig2Ctx* ctx = jbig2_ctx_new(allocator, JBIG2_OPTIONS_EMBEDDED, globals, &OnMessage, this);
  if (!ctx) {
    if (globals) jbig2_global_ctx_free(globals);
    return 0;
  }
  Int32 result = 0;
  if (ReferencesResolve(src, src_size) && jbig2_data_in(ctx, src, src_size) >= 0 && m_fatal == 0) {
    // Embedded streams often end without an end-of-page segment.
    jbig2_complete_page(ctx);
    if (Jbig2Image* page = jbig2_page_out(ctx)) {
      const UInt64 row = RowBytes(width);
      const UInt64 page_row = RowBytes(page->width);
      const UInt32 rows = page->height < height ? page->height : height;
      const size_t copy = static_cast<size_t>(row < page_row ? row : page_row);
      // Bits of the last page byte beyond the page width are not page pixels.
      const UChar tail = page->width < width && (page->width & 7)
                             ? static_cast<UChar>(0xFF << (8 - (page->width & 7)))
                             : 0xFF;
      for (UInt32 y = 0; y < rows && copy > 0; ++y) {
        UChar* out = dest + static_cast<size_t>(y) * dest_pitch;
        std::memcpy(out, page->data + static_cast<size_t>(y) * page->stride, copy);
        if (page_row <= row) out[copy - 1] &= tail;
      }
      jbig2_release_page(ctx, page);
      result = m_fatal == 0 ? 1 : 0;
    }
  }
  jbig2_ctx_free(ctx);
  if (globals) jbig2_global_ctx_free(globals);
  if (result != 1) return 0;
  // The decoder gives 1 for black; PDF's 1-bit gray wants 0 for black.
  const size_t row = static_cast<size_t>(RowBytes(width));
  for (UInt32 y = 0; y < height; ++y) {
    UChar* out = dest + static_cast<size_t>(y) * dest_pitch;
    for (size_t i = 0; i < row; ++i) out[i] = static_cast<UChar>(~out[i]);
  }
  return 1;
}

}  // namespace

JBIG2Decode::JBIG2Decode(std::unique_ptr<Filter> source, std::unique_ptr<Filter> globals,
                         UInt32 width, UInt32 height)
    : StridedExtBufFilter(Describe(width, height)),
      m_globals(std::move(globals)),
      m_stride64(Stride(width)),
      m_width(width),
      m_height(height) {
  m_attached = source.release();
}

JBIG2Decode::~JBIG2Decode() = default;

const char* JBIG2Decode::GetName() const { return "JBIG2Decode"; }

UInt32 JBIG2Decode::Size() {
  // The first read decodes, also for an empty bitmap, which then fails.
  if (!m_dec_ok) return Process();
  return StridedExtBufFilter::Size();
}

void JBIG2Decode::Decode() {
  // The global segments come first, then the page's own.
  std::vector<UChar> data;
  if (m_globals) {
    ReadAllInto(*m_globals, data);
    FlushAll(*m_globals);
    m_globals.reset();
  }
  if (m_attached) ReadAllInto(*m_attached, data);

  const UInt64 bytes = m_stride64 * m_height;
  if (m_stride64 == 0 || m_height == 0 || bytes > kMaxBitmapBytes || data.size() > 0xFFFFFFFFu) {
    KYV_FILTER_THROW(kProcess, "m_dec_ok", "An error occurred while decoding JBIG2 stream");
  }
  if (m_bitmap.size() != bytes) {
    m_bitmap.clear();
    m_bitmap.shrink_to_fit();
    m_bitmap.resize(static_cast<size_t>(bytes));
  }
  mp_first_row = m_bitmap.data();
  ResetWindow();

  // The decoder may use the page's size twice over, plus room for symbols.
  CPDF_Jbig2Interface memory(2 * bytes + (UInt64(64) << 20));
  CCodec_Jbig2Module module(memory);
  const Int32 result = module.Decode(m_width, m_height, data.data(), static_cast<UInt32>(data.size()),
                                     nullptr, 0, m_bitmap.data(), static_cast<UInt32>(m_stride64));
  m_dec_ok = result == 1;
  if (!m_dec_ok) KYV_FILTER_THROW(kProcess, "m_dec_ok", "An error occurred while decoding JBIG2 stream");
}

UInt32 JBIG2Decode::Process() {
  if (!m_dec_ok) Decode();
  if (m_row < m_num_rows && m_offset < m_row_len) return m_row_len - m_offset;
  ++m_row;
  m_offset = 0;
  if (m_row < m_num_rows) return m_row_len;
  m_row = m_num_rows;
  return 0;
}

}  // namespace Filters
}  // namespace kyv
