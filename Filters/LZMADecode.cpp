#include "Filters/LZMADecode.h"

#include <LzmaDec.h>

#include <cstring>
#include <exception>

#include "Common/BasicAllocator.h"
#include "Common/Mallocator.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

namespace {
constexpr const char* kProcessName = "kyv::Filters::LZMADecode::Process";
constexpr unsigned kPropsSize = LZMA_PROPS_SIZE;
}  // namespace

// The allocation callbacks come first, so that the pointer the decoder hands
// back to them is the state itself.
struct LZMADecode::State {
  ISzAlloc alloc;
  BasicAllocator* allocator;
  // A failure inside a callback is kept here and thrown once the decoder has
  // returned: no exception may unwind through the decoder's C frames.
  std::exception_ptr error;
  CLzmaDec decoder;
  Byte props[kPropsSize];
  bool allocated = false;

  static void* Alloc(void* p, size_t size) {
    State* self = static_cast<State*>(p);
    if (size > 0xFFFFFFFFu) return nullptr;
    try {
      return self->allocator->Allocate(static_cast<UInt32>(size));
    } catch (...) {
      if (!self->error) self->error = std::current_exception();
      return nullptr;
    }
  }

  static void Free(void* p, void* address) {
    State* self = static_cast<State*>(p);
    if (!address) return;
    try {
      self->allocator->Free(address);
    } catch (...) {
      if (!self->error) self->error = std::current_exception();
    }
  }

  void ThrowPending() {
    if (error) {
      std::exception_ptr e = error;
      error = nullptr;
      std::rethrow_exception(e);
    }
  }
};

LZMADecode::LZMADecode(std::unique_ptr<Filter> source, UInt32 buffer_size,
                       BasicAllocator* allocator)
    : BufFilter(std::move(source), buffer_size, true),
      m_allocator(allocator ? allocator : &GetDefaultMallocator()) {}

LZMADecode::~LZMADecode() {
  if (m_state && m_state->allocated) LzmaDec_Free(&m_state->decoder, &m_state->alloc);
}

const char* LZMADecode::GetName() const {
  return "LZMADecode";
}

void LZMADecode::Flush() {}

void LZMADecode::CreateState() {
  auto state = std::make_unique<State>();
  state->alloc.Alloc = &State::Alloc;
  state->alloc.Free = &State::Free;
  state->allocator = m_allocator;
  LzmaDec_Construct(&state->decoder);

  // The property bytes normally lie in the first window; a source with smaller
  // windows is read on until five bytes are held.
  unsigned avail = 0;
  while (avail < kPropsSize) {
    UInt32 n = m_attached ? m_attached->Size() : 0;
    if (n == 0) break;
    UInt32 k = n < kPropsSize - avail ? n : kPropsSize - avail;
    std::memcpy(state->props + avail, m_attached->Begin(), k);
    m_attached->Consume(k);
    avail += k;
  }
  if (avail < kPropsSize)
    KYV_FILTER_THROW(kProcessName, "avail >= 5", "Not enough data to get lzma properties");

  // The dictionary size comes from the data: cap it before allocating.
  UInt32 dict = UInt32(state->props[1]) | UInt32(state->props[2]) << 8 |
                UInt32(state->props[3]) << 16 | UInt32(state->props[4]) << 24;
  if (dict > kMaxDictionarySize) {
    dict = kMaxDictionarySize;
    for (int i = 0; i < 4; ++i) state->props[1 + i] = static_cast<Byte>(dict >> (8 * i));
  }

  SRes res = LzmaDec_Allocate(&state->decoder, state->props, kPropsSize, &state->alloc);
  state->ThrowPending();
  if (res != SZ_OK)
    KYV_FILTER_THROW(kProcessName, "res == SZ_OK", "error in lzma decoding process");
  state->allocated = true;
  LzmaDec_Init(&state->decoder);
  m_state = std::move(state);
}

UInt32 LZMADecode::Process() {
  if (m_eod) return 0;
  if (!m_state) CreateState();
  State& st = *m_state;
  SizeT produced = 0;
  // Fill the buffer; a window that the decoder takes without producing output
  // (a few bytes it holds back) must not be mistaken for the end of the data.
  while (produced < m_buf_size) {
    UInt32 n = m_attached ? m_attached->Size() : 0;
    // Never a null source: the decoder copies from it even when it is empty.
    static const Byte kNoInput = 0;
    const Byte* in = n ? m_attached->Begin() : &kNoInput;
    SizeT in_len = n;
    SizeT out_len = m_buf_size - produced;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    SRes res = LzmaDec_DecodeToBuf(&st.decoder, mp_buf_begin + produced, &out_len, in, &in_len,
                                   LZMA_FINISH_ANY, &status);
    if (n) m_attached->Consume(in_len);
    if (res != SZ_OK) {
      m_eod = true;
      KYV_FILTER_THROW(kProcessName, "res == SZ_OK", "error in lzma decoding process");
    }
    produced += out_len;
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
      m_eod = true;
      break;
    }
    if (in_len == 0 && out_len == 0) {
      // No progress: the input is used up (or the decoder can go no further).
      m_eod = true;
      break;
    }
  }
  return static_cast<UInt32>(produced);
}

}  // namespace Filters
}  // namespace kyv
