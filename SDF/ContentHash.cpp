#include "SDF/ContentHash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstring>

#include "Common/NumberLexer.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/Stream.h"

namespace kyv {
namespace SDF {

namespace {
constexpr UInt32 kSeed = 0x0B3F21C0u;
constexpr UInt32 kIndirectType = 8;
}  // namespace

struct HashState::Impl {
  XXH32_state_t state;
  bool started = false;
};

HashState::HashState() : m_impl(std::make_unique<Impl>()) {}
HashState::~HashState() = default;

void HashState::Feed(const void* data, size_t len) {
  if (!m_impl->started) {
    XXH32_reset(&m_impl->state, kSeed);
    m_impl->started = true;
  }
  XXH32_update(&m_impl->state, data, len);
}

void HashState::FeedInt(UInt32 value) {
  UChar b[4] = {static_cast<UChar>(value), static_cast<UChar>(value >> 8),
                static_cast<UChar>(value >> 16), static_cast<UChar>(value >> 24)};
  Feed(b, 4);
}

UInt32 HashState::Digest() const {
  return m_impl->started ? XXH32_digest(&m_impl->state) : 0;
}

void GetBaseHashImpl(const Obj& obj, HashState& state) {
  if (obj.IsIndirect()) {
    state.FeedInt(obj.GetObjNum());
    return;
  }
  switch (obj.GetType()) {
    case kArray:
      state.FeedInt(kArray);
      return;
    case kDict:
      state.FeedInt(kDict);
      return;
    case kStream: {
      state.FeedInt(kStream);
      std::unique_ptr<Filters::Filter> raw = obj.GetRawStream(true);
      if (!raw) return;
      Filters::FilterReader reader(*raw);
      UChar piece[1024];
      while (UInt32 n = reader.Read(piece, sizeof(piece))) state.Feed(piece, n);
      return;
    }
    default:
      GetHashImpl(obj, state);
  }
}

void GetHashImpl(const Obj& obj, HashState& state) {
  if (obj.IsIndirect()) {
    state.FeedInt(obj.GetObjNum());
    return;
  }
  switch (obj.GetType()) {
    case kNull:
      state.FeedInt(kNull);
      break;
    case kBool:
      state.FeedInt(kBool);
      state.FeedInt(obj.GetBool() ? 1 : 0);
      break;
    case kNumber: {
      state.FeedInt(kNumber);
      double value = obj.GetNumber();
      if (value == 0) value = 0;  // -0 hashes as 0
      char buf[64];
      const char* text = Filters::detail::FormatNumberHook
                             ? Filters::detail::FormatNumberHook(value, buf, sizeof buf)
                             : nullptr;
      if (!text) text = "0";
      state.Feed(text, std::strlen(text));
      break;
    }
    case kName: {
      state.FeedInt(kName);
      const char* text = obj.GetName();
      state.Feed(text, std::strlen(text));
      break;
    }
    case kString:
      state.FeedInt(kString);
      if (obj.Size() > 0) state.Feed(obj.GetBuffer(), static_cast<size_t>(obj.Size()));
      break;
    case kArray:
      GetBaseHashImpl(obj, state);
      for (int i = 0, n = obj.Size(); i < n; ++i) {
        if (const Obj* element = obj.GetAt(i)) GetHashImpl(*element, state);
      }
      break;
    case kDict:
      GetBaseHashImpl(obj, state);
      for (auto it = obj.DictBegin(); it != obj.DictEnd(); ++it) {
        GetHashImpl(*it->first, state);
        if (it->second) GetHashImpl(*it->second, state);
      }
      break;
    case kStream: {
      const Dict* dict = static_cast<const Stream&>(obj).GetDict();
      if (dict) GetHashImpl(*dict, state);
      GetBaseHashImpl(obj, state);
      break;
    }
    default:
      break;
  }
}

UInt32 GetHash(const Obj& obj) {
  HashState state;
  if (obj.IsIndirect()) {
    state.FeedInt(kIndirectType);
    if (!obj.IsFree()) {
      if (const Obj* value = obj.GetDirect(true)) GetHashImpl(*value, state);
    }
  } else {
    GetHashImpl(obj, state);
  }
  return state.Digest();
}

UInt32 GetBaseHash(const Obj& obj) {
  HashState state;
  GetBaseHashImpl(obj, state);
  return state.Digest();
}

}  // namespace SDF
}  // namespace kyv
