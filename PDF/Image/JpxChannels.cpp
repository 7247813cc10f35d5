/*
 * Splits a JPX image that has one channel beyond its colours into streams of chosen channels.
 * JpxChannelsWithAlpha decides whether an image qualifies, and its non-zero result serves as the
 * total for JpxChannels. That function opens a new decoder on every call and reads it through a
 * ChannelSelectFilter, so colour and alpha are two calls that each decode all channels, for
 * example with total, first, count of 4, 0, 3 and 4, 3, 1.
 */
#include "PDF/Image/JpxChannels.h"

#include <algorithm>

#include "Common/Exception.h"
#include "Filters/JPXDecode.h"
#include "PDF/Image/Image.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {
constexpr UInt32 kPixelsPerRefill = 4096;
}

ChannelSelectFilter::ChannelSelectFilter(std::unique_ptr<Filters::Filter> source, UInt32 total, UInt32 first,
                                         UInt32 count)
    : Filters::BufFilter(std::move(source), 0, true), m_total(total), m_first(first), m_count(count) {
  // Checked here because Process divides by m_total and indexes inside one pixel.
  if (total == 0 || count == 0 || first + count > total) KYV_THROW("first + count <= total", "Bad params");
  AllocateBuffer(kPixelsPerRefill * count);
  m_reader.AttachFilter(GetAttachedFilter());
  m_in.reset(new Byte[size_t(kPixelsPerRefill) * total]);
}

UInt32 ChannelSelectFilter::Process() {
  if (m_end) return 0;
  const UInt32 got = m_reader.Read(m_in.get(), kPixelsPerRefill * m_total);
  // A short read is taken as the end of the source, so the next call returns 0 without reading.
  if (got < kPixelsPerRefill * m_total) m_end = true;
  // A pixel cut short keeps the samples it has.
  const UInt32 pixels = (got + m_total - 1) / m_total;
  UInt32 out = 0;
  for (UInt32 p = 0; p < pixels; ++p) {
    for (UInt32 c = 0; c < m_count; ++c) {
      const UInt32 at = p * m_total + m_first + c;
      // With total 4, first 0, count 3 and 10 bytes read, pixels is 3 and the last pixel gives
      // only bytes 8 and 9, so 8 bytes come out.
      if (at >= got) break;
      mp_buf_begin[out++] = m_in[at];
    }
  }
  return out;
}

Int32 JpxChannelsWithAlpha(SDF::Obj* stream, Int32 colour_comps) {
  if (!stream || !stream->IsStream()) return 0;
  Image image(stream);
  if (image.GetCompressionKind() != kCompressionJPX || image.IsImageMask() || colour_comps < 1) return 0;
  try {
    std::unique_ptr<Filters::Filter> raw;
    stream->GetDecodedStreamHlp(raw, true);
    if (!raw) return 0;
    Filters::JPXImageProperties props;
    if (!Filters::JPXDecode::GetImagePropertiesWithOffset(std::move(raw), 0, props)) return 0;
    if (props.num_components != colour_comps + 1 || props.classification == 0) return 0;
    if (props.width != image.GetImageWidth() || props.height != image.GetImageHeight()) return 0;
    return props.num_components;
  } catch (const Common::Exception&) {
    return 0;
  }
}

std::unique_ptr<Filters::Filter> JpxChannels(SDF::Obj* stream, Int32 total, Int32 first, Int32 count) {
  std::unique_ptr<Filters::Filter> raw;
  stream->GetDecodedStreamHlp(raw, true);
  if (!raw) KYV_THROW("raw", "Image has no data");
  auto all = std::make_unique<Filters::JPXDecode>(std::move(raw), total, false, 8, false);
  return std::make_unique<ChannelSelectFilter>(std::move(all), UInt32(total), UInt32(first), UInt32(count));
}

}  // namespace PDF
}  // namespace kyv
