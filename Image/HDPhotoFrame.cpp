#include "Image/HDPhotoFrame.h"

#include <algorithm>
#include <cstring>

#include "Image/Image.h"

// jxrlib's headers define macros freely (min, max, TRUE, Bool): included
// last, in this file only.
#include <JXRGlue.h>
#undef min
#undef max

namespace kyv {
namespace Img {

namespace {

// The jxrlib objects of one decode, released in reverse order.
struct Codec {
  PKFactory* factory = nullptr;
  PKCodecFactory* codecs = nullptr;
  PKImageDecode* decoder = nullptr;
  struct WMPStream* stream = nullptr;
  ~Codec() {
    if (decoder) {
      decoder->Release(&decoder);
    } else if (stream) {
      stream->Close(&stream);
    }
    if (codecs) codecs->Release(&codecs);
    if (factory) factory->Release(&factory);
  }
};

// The decoder's current frame.
Int32 DecodeCurrent(PKImageDecode* dec, HDPhotoFrame& frame) {
  HDPhotoFrameHeader& h = frame.header;
  I32 width = 0, height = 0;
  Float rx = 0, ry = 0;
  PKPixelFormatGUID format{};
  dec->GetSize(dec, &width, &height);
  dec->GetResolution(dec, &rx, &ry);
  dec->GetPixelFormat(dec, &format);
  h.width = width;
  h.height = height;
  h.rx = rx;
  h.ry = ry;
  static_assert(sizeof format == sizeof h.format, "pixel format identifiers are 16 bytes");
  std::memcpy(h.format, &format, sizeof h.format);
  PKPixelInfo info;
  info.pGUIDPixFmt = &format;
  if (PixelFormatLookup(&info, LOOKUP_FORWARD) != WMP_errSuccess || info.cbitUnit == 0) return kHDPhotoBadFile;
  if (info.grBit & PK_pixfmtBGR) dec->WMP.wmiI.bRGB = TRUE;
  if (info.grBit & PK_pixfmtHasAlpha) dec->WMP.wmiSCP.uAlphaMode = 2;
  if (width <= 0 || height <= 0) return kHDPhotoBadFile;
  // The decoder writes whole macroblocks of 16 × 16 pixels: room for them.
  const UInt64 padded_w = (UInt64(width) + 15) / 16 * 16, padded_h = (UInt64(height) + 15) / 16 * 16;
  h.stride = (padded_w * info.cbitUnit + 7) / 8;
  if (h.stride * padded_h > kMaxDecodedBytes || h.stride > 0xFFFFFFFFull) return kHDPhotoTooLarge;
  frame.raw.assign(static_cast<size_t>(h.stride * padded_h), 0);
  PKRect rect = {0, 0, width, height};
  if (dec->Copy(dec, &rect, frame.raw.data(), static_cast<U32>(h.stride)) != WMP_errSuccess) {
    return kHDPhotoBadFile;
  }
  frame.icc.clear();
  U32 size = 0;
  if (dec->GetColorContext(dec, nullptr, &size) == WMP_errSuccess && size > 0 && size < kMaxHDPhotoProfile) {
    frame.icc.resize(size);
    if (dec->GetColorContext(dec, frame.icc.data(), &size) != WMP_errSuccess) frame.icc.clear();
  }
  return kHDPhotoDecoded;
}

}  // namespace

Int32 DecodeHDPhotoFrame(std::vector<UChar>& file, HDPhotoFrame& frame) {
  Codec codec;
  frame.header = HDPhotoFrameHeader();
  // The decoder's interface id is asked by file extension, a call rather
  // than the library's data, so that the library can be opened on demand.
  const PKIID* decode_iid = nullptr;
  if (GetImageDecodeIID(".wdp", &decode_iid) != WMP_errSuccess || decode_iid == nullptr ||
      PKCreateFactory(&codec.factory, PK_SDK_VERSION) != WMP_errSuccess ||
      PKCreateCodecFactory(&codec.codecs, WMP_SDK_VERSION) != WMP_errSuccess ||
      codec.factory->CreateStreamFromMemory(&codec.stream, file.data(), file.size()) != WMP_errSuccess ||
      codec.codecs->CreateCodec(decode_iid, reinterpret_cast<void**>(&codec.decoder)) !=
          WMP_errSuccess ||
      codec.decoder->Initialize(codec.decoder, codec.stream) != WMP_errSuccess) {
    frame.header.result = kHDPhotoAttachFailed;
    return kHDPhotoAttachFailed;
  }
  PKImageDecode* dec = codec.decoder;
  dec->fStreamOwner = TRUE;
  U32 count = 1;
  if (!dec->GetFrameCount || dec->GetFrameCount(dec, &count) != WMP_errSuccess || count == 0) count = 1;
  count = std::min<U32>(count, kMaxHDPhotoFrames);
  // Every frame in turn, each replacing the one before: the last is kept.
  // A frame that cannot be selected ends the walk with what was decoded.
  Int32 result = kHDPhotoBadFile;
  for (U32 i = 0; i < count; ++i) {
    if (i > 0 && (!dec->SelectFrame || dec->SelectFrame(dec, i) != WMP_errSuccess)) break;
    result = DecodeCurrent(dec, frame);
    if (result != kHDPhotoDecoded) break;
  }
  if (result != kHDPhotoDecoded) {
    frame.raw.clear();
    frame.icc.clear();
  }
  frame.header.result = result;
  frame.header.raw_size = frame.raw.size();
  frame.header.icc_size = frame.icc.size();
  return result;
}

}  // namespace Img
}  // namespace kyv
