#include "Image/HDPhotoFrame.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Image/Image.h"

// jxrlib's headers define macros freely (min, max, TRUE, Bool): included
// last, in this file only.
#include <JXRGlue.h>
#undef min
#undef max

namespace kyv {
namespace Img {

namespace {

UInt32 Le16(const UChar* p) { return UInt32(p[0]) | (UInt32(p[1]) << 8); }
UInt32 Le32(const UChar* p) { return Le16(p) | (Le16(p + 2) << 16); }

// The directory at `at` when it lies whole inside the file and names coded
// image data starting inside it; its link to the next in `next`. A link
// into the middle of other data seldom passes for a directory that also
// names its image.
bool ReadDirectory(const UChar* data, size_t size, UInt64 at, UInt64& next) {
  if (at < 8 || at + 2 > size) return false;
  const UInt64 count = Le16(data + at);
  const UInt64 end = at + 2 + 12 * count;
  if (count == 0 || end + 4 > size) return false;
  bool names_image = false;
  for (UInt64 e = at + 2; e < end; e += 12) {
    if (Le16(data + e) != WMP_tagImageOffset || Le32(data + e + 4) != 1) continue;
    const UInt32 type = Le16(data + e + 2);
    const UInt64 offset = type == WMP_typLONG ? Le32(data + e + 8) : type == WMP_typSHORT ? Le16(data + e + 8) : 0;
    names_image = offset >= 8 && offset < size;
  }
  next = Le32(data + end);
  return names_image;
}

// Points the header of `file` at another directory for the length of one
// decode; the file's bytes come back as they were.
class HeaderRedirect {
public:
  HeaderRedirect(std::vector<UChar>& file, UInt32 directory) : m_file(file) {
    std::memcpy(m_saved, file.data() + 4, 4);
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<UChar>(directory >> (8 * i));
  }
  ~HeaderRedirect() { std::memcpy(m_file.data() + 4, m_saved, 4); }
  HeaderRedirect(const HeaderRedirect&) = delete;
  HeaderRedirect& operator=(const HeaderRedirect&) = delete;

private:
  std::vector<UChar>& m_file;
  UChar m_saved[4];
};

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

std::vector<UInt32> HDPhotoFrameOffsets(const UChar* data, size_t size) {
  std::vector<UInt32> frames;
  if (data == nullptr || size < 8) return frames;
  UInt64 at = Le32(data + 4), next = 0;
  // A link back to a directory already read, out of the file or to what is
  // no directory ends the chain with the frames before it.
  while (frames.size() < kMaxHDPhotoFrames && ReadDirectory(data, size, at, next)) {
    frames.push_back(static_cast<UInt32>(at));
    if (next == 0 || std::find(frames.begin(), frames.end(), next) != frames.end()) break;
    at = next;
  }
  return frames;
}

namespace {

// Decodes the frame whose directory the header points at, or the one at
// `directory` when it is not 0.
Int32 DecodeDirectory(std::vector<UChar>& file, UInt32 directory, HDPhotoFrame& frame) {
  std::unique_ptr<HeaderRedirect> redirect;
  if (directory != 0) redirect = std::make_unique<HeaderRedirect>(file, directory);
  Codec codec;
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
    return kHDPhotoAttachFailed;
  }
  PKImageDecode* dec = codec.decoder;
  dec->fStreamOwner = TRUE;
  return DecodeCurrent(dec, frame);
}

}  // namespace

Int32 DecodeHDPhotoFrame(std::vector<UChar>& file, HDPhotoFrame& frame) {
  // jxrlib reads only the directory the header points at: it counts one
  // frame whatever the chain holds, and its frame selection changes nothing
  // though it reports success. The last frame is reached by pointing the
  // header at its directory; every offset in a directory counts from the
  // start of the file, so nothing else has to move. The redirect outlives
  // the codec: the header is put back once jxrlib has let go of the file.
  // A frame that does not decode (a trailing frame cut short) gives way to
  // the one before it, down to the first, which the header names itself;
  // the chain's cap bounds the tries.
  const std::vector<UInt32> frames = HDPhotoFrameOffsets(file.data(), file.size());
  Int32 result = kHDPhotoAttachFailed;
  for (size_t k = frames.size(); k-- > 1;) {
    frame.header = HDPhotoFrameHeader();
    result = DecodeDirectory(file, frames[k], frame);
    if (result == kHDPhotoDecoded) break;
  }
  if (result != kHDPhotoDecoded) {
    frame.header = HDPhotoFrameHeader();
    result = DecodeDirectory(file, 0, frame);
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
