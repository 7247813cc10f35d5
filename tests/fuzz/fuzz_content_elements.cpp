// Walks arbitrary unit arrays as recorded content: stepping, flattening
// through nested pool buffers, replay into a recorder, a bounding-box
// finder, the element transforms and the outline finder. Every refusal must
// be a layout assertion; nothing may read past the array or loop.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/impl/ContentStream/BBoxFindingStream.h"
#include "Layout/FlowDocument/impl/ContentStream/BoundingPolyFinder.h"
#include "Layout/FlowDocument/impl/ContentStream/ElementTransform.h"
#include "Layout/FlowDocument/impl/ContentStream/FloatRaster.h"
#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

// Pointers inside elements refer to memory the recording does not own;
// arbitrary input cannot supply them, so they are cleared.
void MaskPointers(std::vector<uStreamContent>& units) {
  const UInt32 count = static_cast<UInt32>(units.size());
  UInt32 index = 0;
  while (index < count) {
    uStreamContent* el = &units[index];
    const Int64 size = ElementSize(el);
    if (size <= 0 || size > count - index) return;
    switch (el->m_op_and_int.m_element_type) {
      case eFontFace:
        if (size > 3) el[3].m_ptr = nullptr;
        break;
      case eGlyphArray:
        if (size > 1) el[1].m_ptr = nullptr;
        if (size == 3) el[2].m_u32[0] = 0;
        break;
      case eImage:
        if (size > 2 && !(el[2].m_u32[1] & ImageFill::kDataCopied)) {
          el[1].m_ptr = nullptr;
          el[2].m_u32[0] = 0;
        }
        break;
      case eObstructingElements:
        if (size > 1) el[1].m_ptr = nullptr;
        break;
      default:
        break;
    }
    index += static_cast<UInt32>(size);
  }
}

template <typename F>
void Guard(F&& f) {
  try {
    f();
  } catch (const LayoutAssertException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > (1u << 16)) return 0;
  std::vector<uStreamContent> units(size / 8);
  std::memcpy(units.data(), data, units.size() * 8);
  MaskPointers(units);
  const UInt32 count = static_cast<UInt32>(units.size());

  Guard([&] {
    UInt32 index = 0;
    while (index < count) index += CheckedElementSize(&units[index], count - index);
  });
  Guard([&] {
    ContentBufferSink recorder;
    recorder.AddElements(units.data(), count);  // copied as they are
    ContentBufferSink replayed;
    Guard([&] { replayed.iContentHandler::AddElements(units.data(), count); });
    // What was recorded from a replay replays again.
    if (replayed.GetElementCount() != 0) {
      ContentBufferSink again;
      again.iContentHandler::AddElements(replayed.ElementAt(0), replayed.GetElementCount());
    }
  });
  Guard([&] {
    BBoxFindingStream finder(true);
    finder.AddElements(units.data(), count);
  });
  Guard([&] {
    // Four pool buffers share the input, so nested elements find real
    // handles, cycles included.
    PromiseStream store(nullptr, nullptr);
    ContentHandle handles[4];
    for (int i = 0; i < 4; ++i) handles[i] = store.GetNewBuffer();
    const UInt32 quarter = count / 4;
    for (UInt32 i = 0; i < 4; ++i) {
      const UInt32 start = i * quarter;
      const UInt32 n = i == 3 ? count - start : quarter;
      if (n != 0) store.GetBuffer(handles[i])->AddElements(&units[start], n);
    }
    ContentBufferSink out;
    Guard([&] { store.ReplayBuffers(handles, 4, out); });
    ElementVector flat;
    Guard([&] { store.FlattenBuffers(handles, 4, flat); });
  });
  for (int kind = 0; kind < 7; ++kind) {
    std::vector<uStreamContent> copy = units;
    Guard([&] {
      ElementTransformSpec spec;
      spec.kind = static_cast<ElementTransformSpec::Kind>(kind);
      spec.sx = 0.5;
      spec.sy = -3;
      spec.matrix = Common::Matrix2D(0.6, 0.8, -0.8, 0.6, 0, 0);
      TransformElement(copy.data(), count, spec);
    });
  }
  Guard([&] {
    BoundingPolyFinder poly(units.data(), count);
    FloatRaster raster(64, 64);
    poly.RasterizeInto(raster, 0, 0, 0.1, 0.1);
  });
  return 0;
}
