#pragma once
// JPEG 2000 images whose code stream carries one channel more than their
// colour space (an alpha channel, SMaskInData): the colour channels and the
// alpha channel as separate sample streams.
#include <memory>

#include "Common/Types.h"
#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

// Keeps `count` of every `total` interleaved 8-bit samples, from `first`.
class ChannelSelectFilter : public Filters::BufFilter {
public:
  ChannelSelectFilter(std::unique_ptr<Filters::Filter> source, UInt32 total, UInt32 first, UInt32 count);
  const char* GetName() const override { return "ChannelSelect"; }
  void Flush() override {}
  UInt32 Process() override;

private:
  Filters::FilterReader m_reader;
  UInt32 m_total, m_first, m_count;
  std::unique_ptr<Byte[]> m_in;
  bool m_end = false;
};

// The code stream's component count when `stream` is a JPX image (not an
// image mask) with exactly `colour_comps` + 1 components, else 0.
Int32 JpxChannelsWithAlpha(SDF::Obj* stream, Int32 colour_comps);

// The decoded samples of such an image, all components decoded and then
// `count` of them kept from `first` (8 bits each).
std::unique_ptr<Filters::Filter> JpxChannels(SDF::Obj* stream, Int32 total, Int32 first, Int32 count);

}  // namespace PDF
}  // namespace kyv
