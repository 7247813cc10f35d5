#pragma once
// One decode of an HD Photo file by jxrlib, in the form it crosses from the
// helper program that runs it (tools/hdphoto-decode) to the library: a
// fixed header, then the frame's rows as jxrlib wrote them, then the file's
// own ICC profile. jxrlib's headers stay out of here.
#include <cstddef>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Img {

enum : Int32 { kHDPhotoDecoded = 0, kHDPhotoAttachFailed = 1, kHDPhotoBadFile = 2, kHDPhotoTooLarge = 3 };

// Most image directories followed along a file's chain; frames past them
// are not looked at.
constexpr UInt32 kMaxHDPhotoFrames = 64;
// Largest profile kept.
constexpr UInt64 kMaxHDPhotoProfile = UInt64(64) << 20;

struct HDPhotoFrameHeader {
  Int32 result = kHDPhotoBadFile;
  Int32 width = 0, height = 0;
  float rx = 0, ry = 0;
  UChar format[16] = {};  // jxrlib's pixel format identifier
  UInt64 stride = 0, raw_size = 0, icc_size = 0;
};

struct HDPhotoFrame {
  HDPhotoFrameHeader header;
  std::vector<UChar> raw;
  std::vector<UChar> icc;
};

// Offsets of the image directories of the file's chain, first to last, as
// far as it can be followed: each lies whole inside the file and names coded
// data that starts inside it, none comes twice, at most kMaxHDPhotoFrames.
// Empty when not even the first can be read. Reads only the container.
std::vector<UInt32> HDPhotoFrameOffsets(const UChar* data, size_t size);

// Decodes the file's last frame in this process. jxrlib is not safe on
// damaged data: only the helper program calls this. `file` comes back as
// it went in.
Int32 DecodeHDPhotoFrame(std::vector<UChar>& file, HDPhotoFrame& frame);

}  // namespace Img
}  // namespace kyv
