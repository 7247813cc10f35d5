// HD Photo (JPEG XR) files through jxrlib. Every pixel format the decoder
// delivers is brought into the common sample layout: packed formats are
// unpacked to 8 bits, fixed-point, half, float and RGBE samples are scaled
// to 8 bits and limited to 0..255, padding samples are dropped and
// premultiplied alpha undone. N-channel images with a profile become RGB
// through Little CMS. The decoding itself runs in a helper program.
//
// jxrlib's headers define macros freely (min, max, TRUE, Bool): they are
// included in this file only, after everything else.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <lcms2.h>

#include "Common/Exception.h"
#include "Image/HDPhotoFrame.h"
#include "Image/Image.h"
#include "Image/ImageImportUtils.h"

#include <JXRGlue.h>
#undef min
#undef max

namespace kyv {
namespace Img {

namespace {

constexpr const char* kHelperName = "kyv-hdphoto-decode";
// A helper silent this long is given up on.
constexpr int kHelperStallMs = 120000;

class HDPhotoImage : public Image {
public:
  Int32 GetType() const override { return kHDPhoto; }
  friend std::unique_ptr<Image> Img::DecodeHDPhoto(std::vector<UChar> file, std::vector<UChar> icc);
};

[[noreturn]] void Fail(const char* condition, const char* function, const char* message) {
  throw Common::Exception(condition, __LINE__, __FILE__, function, message, 0);
}

UInt32 Le16(const UChar* p) { return UInt32(p[0]) | (UInt32(p[1]) << 8); }
UInt32 Le32(const UChar* p) { return Le16(p) | (Le16(p + 2) << 16); }

// A value meant to lie in 0..1 as a byte; anything outside is limited.
UChar UnitToByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<UChar>(v * 255);
}

double HalfValue(UInt32 h) {
  const int e = (h >> 10) & 0x1F;
  const UInt32 m = h & 0x3FF;
  if (h & 0x8000) return 0;  // negative
  if (e == 0) return std::ldexp(double(m), -24);
  if (e == 31) return m ? 0 : 1e30;
  return std::ldexp(double(1024 + m), e - 25);
}

double FloatValue(UInt32 bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return std::isnan(f) ? 0 : f;
}

// RGB or RGBA 8-bit samples through the profile to sRGB; alpha, the last
// channel when present, is kept.
void ConvByProf(std::vector<UChar>& samples, const std::vector<UChar>& profile, UInt32 height, UInt32 width,
                UInt32 channels, UInt32 bits, bool has_alpha) {
  const UInt64 pixels = UInt64(width) * height;
  const UInt32 bytes = bits / 8;
  const UInt32 colours = has_alpha ? channels - 1 : channels;
  cmsSetLogErrorHandler(nullptr);
  cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  if (!in) Fail("hInProfile != 0", "kyv::Img::ConvByProf", "Import HDPhoto: Cannot open input color profile");
  cmsHPROFILE out = cmsCreate_sRGBProfile();
  if (!out) {
    cmsCloseProfile(in);
    Fail("hOutProfile != 0", "kyv::Img::ConvByProf", "Import HDPhoto: Cannot open output color profile");
  }
  const cmsUInt32Number in_format = CHANNELS_SH(colours) | BYTES_SH(bytes) | EXTRA_SH(has_alpha ? 1 : 0);
  cmsHTRANSFORM transform =
      cmsCreateTransform(in, in_format, out, has_alpha ? TYPE_RGBA_8 : TYPE_RGB_8, INTENT_PERCEPTUAL,
                         cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  if (!transform) {
    Fail("hTransform != 0", "kyv::Img::ConvByProf", "Import HDPhoto: Cannot create transformation");
  }
  std::vector<UChar> rgb(static_cast<size_t>(pixels * (has_alpha ? 4 : 3)));
  cmsDoTransform(transform, samples.data(), rgb.data(), static_cast<cmsUInt32Number>(pixels));
  cmsDeleteTransform(transform);
  // Copy the alpha by hand: the transform's copy needs equal depths.
  if (has_alpha) {
    for (UInt64 i = 0; i < pixels; ++i) {
      rgb[static_cast<size_t>(4 * i + 3)] = samples[static_cast<size_t>((i * channels + colours) * bytes)];
    }
  }
  samples.swap(rgb);
}

}  // namespace

namespace {

// The helper program: beside the running program, else where the build
// made it.
std::string HelperPath() {
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length > 0 && static_cast<size_t>(length) < buffer.size()) {
    buffer.resize(static_cast<size_t>(length));
    const size_t slash = buffer.rfind('/');
    if (slash != std::string::npos) {
      const std::string beside = buffer.substr(0, slash + 1) + kHelperName;
      if (::access(beside.c_str(), X_OK) == 0) return beside;
    }
  }
#ifdef KYV_HDPHOTO_HELPER_PATH
  return KYV_HDPHOTO_HELPER_PATH;
#else
  return std::string();
#endif
}

// Waits until `fd` is ready for `events`; false when the helper stops
// making progress or the wait fails.
bool Ready(int fd, short events) {
  for (;;) {
    pollfd pfd{fd, events, 0};
    const int ready = ::poll(&pfd, 1, kHelperStallMs);
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    return false;
  }
}

// jxrlib is not safe on damaged data, so the decoding runs in the helper
// program, started with posix_spawn (no fork of this threaded process) over
// a close-on-exec socket pair that becomes its standard input and output.
// Its failure, crash or stall is a failed decode.
Int32 DecodeIsolated(const std::vector<UChar>& file, HDPhotoFrame& frame) {
  const std::string helper = HelperPath();
  if (helper.empty()) return kHDPhotoBadFile;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return kHDPhotoBadFile;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies the helper keeps.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  char* const argv[] = {const_cast<char*>(helper.c_str()), nullptr};
  pid_t child = -1;
  // The program's own environment: the helper may need its library paths.
  const int spawned = ::posix_spawn(&child, helper.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  const int fd = fds[0];
  if (spawned != 0) {
    ::close(fd);
    return kHDPhotoBadFile;
  }
  Int32 result = kHDPhotoBadFile;
  // The file, then the end of input; MSG_NOSIGNAL keeps a helper that died
  // from raising SIGPIPE here.
  bool ok = true;
  for (size_t at = 0; ok && at < file.size();) {
    if (!Ready(fd, POLLOUT)) {
      ok = false;
      break;
    }
    const ssize_t n = ::send(fd, file.data() + at, file.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else at += static_cast<size_t>(n);
  }
  if (ok) ::shutdown(fd, SHUT_WR);
  auto read_all = [&](void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
      if (!Ready(fd, POLLIN)) return false;
      const ssize_t n = ::read(fd, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  };
  HDPhotoFrameHeader& h = frame.header;
  if (ok && read_all(&h, sizeof h)) {
    result = h.result;
    if (result == kHDPhotoDecoded) {
      if (h.raw_size > kMaxDecodedBytes || h.icc_size > kMaxHDPhotoProfile) {
        result = kHDPhotoBadFile;
      } else {
        frame.raw.resize(static_cast<size_t>(h.raw_size));
        frame.icc.resize(static_cast<size_t>(h.icc_size));
        if (!read_all(frame.raw.data(), frame.raw.size()) || !read_all(frame.icc.data(), frame.icc.size())) {
          result = kHDPhotoBadFile;
        }
      }
    }
  }
  ::close(fd);
  int status = 0;
  if (result != kHDPhotoDecoded) ::kill(child, SIGKILL);
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (result == kHDPhotoDecoded && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) result = kHDPhotoBadFile;
  return result;
}

}  // namespace

std::unique_ptr<Image> DecodeHDPhoto(std::vector<UChar> file, std::vector<UChar> icc) {
  auto image = std::make_unique<HDPhotoImage>();
  HDPhotoFrame frame;
  switch (DecodeIsolated(file, frame)) {
    case kHDPhotoDecoded: break;
    case kHDPhotoAttachFailed:
      Fail("err == WMP_errSuccess", "kyv::Img::HDPhotoImage::HDPhotoImage", "Failed to attach stream to decoder\n");
    case kHDPhotoTooLarge:
      Fail("size <= kMaxDecodedBytes", "kyv::Img::HDPhotoImage::DecodeOneImage", "Image is too large");
    default:
      Fail("Copy", "kyv::Img::HDPhotoImage::DecodeOneImage", "Failed to embed HDPhoto image\n");
  }
  const I32 width = frame.header.width, height = frame.header.height;
  const Float rx = frame.header.rx, ry = frame.header.ry;
  PKPixelFormatGUID format;
  std::memcpy(&format, frame.header.format, sizeof format);
  PKPixelInfo info;
  info.pGUIDPixFmt = &format;
  if (PixelFormatLookup(&info, LOOKUP_FORWARD) != WMP_errSuccess || info.cbitUnit == 0) {
    Fail("PixelFormatLookup", "kyv::Img::HDPhotoImage::DecodeOneImage", "Failed to embed HDPhoto image\n");
  }
  const bool has_alpha = (info.grBit & PK_pixfmtHasAlpha) != 0;
  const UInt32 channels = static_cast<UInt32>(info.cChannel);
  if (channels == 0 || channels > 16) {
    Fail("cChannel", "kyv::Img::HDPhotoImage::DecodeOneImage", "Failed to embed HDPhoto image\n");
  }
  Image::CheckedDecodedSize(width, height, 1, info.cbitUnit, "kyv::Img::HDPhotoImage::DecodeOneImage");
  const UInt64 stride = frame.header.stride;
  const UInt64 padded_h = (UInt64(height) + 15) / 16 * 16;
  // The rows the decoder wrote must hold the whole frame.
  if (stride < (UInt64(width) * info.cbitUnit + 7) / 8 || frame.raw.size() < stride * padded_h) {
    Fail("Copy", "kyv::Img::HDPhotoImage::DecodeOneImage", "Failed to embed HDPhoto image\n");
  }
  std::vector<UChar>& raw = frame.raw;

  // Into rows of `out_spp` samples of `bits` bits, most significant byte first.
  const UInt64 w = UInt64(width), h = UInt64(height);
  UInt32 bits = 8;
  UInt32 out_spp = channels;
  std::vector<UChar> samples;
  const UInt32 depth = info.bdBitDepth;
  // The shared-exponent format is the only one of its colour format.
  if (info.cfColorFormat == CF_RGBE) {
    out_spp = 3;
    samples.resize(static_cast<size_t>(w * h * 3));
    for (UInt64 y = 0; y < h; ++y) {
      const UChar* in = raw.data() + y * stride;
      for (UInt64 x = 0; x < w; ++x, in += 4) {
        for (int c = 0; c < 3; ++c) {
          samples[static_cast<size_t>((y * w + x) * 3 + c)] = UnitToByte(std::ldexp(double(in[c]), int(in[3]) - 136));
        }
      }
    }
  } else if (depth == BD_565 || depth == BD_5 || depth == BD_10) {
    out_spp = 3;
    samples.resize(static_cast<size_t>(w * h * 3));
    for (UInt64 y = 0; y < h; ++y) {
      const UChar* in = raw.data() + y * stride;
      for (UInt64 x = 0; x < w; ++x) {
        UChar* o = &samples[static_cast<size_t>((y * w + x) * 3)];
        if (depth == BD_10) {
          const UInt32 v = Le32(in + 4 * x);
          o[0] = UChar((v >> 22) & 0xFF);
          o[1] = UChar((v >> 12) & 0xFF);
          o[2] = UChar((v >> 2) & 0xFF);
        } else if (depth == BD_565) {
          const UInt32 v = Le16(in + 2 * x);
          o[0] = UChar(((v >> 11) & 0x1F) << 3);
          o[1] = UChar(((v >> 5) & 0x3F) << 2);
          o[2] = UChar((v & 0x1F) << 3);
        } else {
          const UInt32 v = Le16(in + 2 * x);
          o[0] = UChar(((v >> 10) & 0x1F) << 3);
          o[1] = UChar(((v >> 5) & 0x1F) << 3);
          o[2] = UChar((v & 0x1F) << 3);
        }
      }
    }
  } else {
    UInt32 sample_bits = 8;
    switch (depth) {
      case BD_1: sample_bits = 1; break;
      case BD_8: sample_bits = 8; break;
      case BD_16: case BD_16S: case BD_16F: sample_bits = 16; break;
      case BD_32: case BD_32S: case BD_32F: sample_bits = 32; break;
      default:
        Fail("bdBitDepth", "kyv::Img::HDPhotoImage::DecodeOneImage", "Failed to embed HDPhoto image\n");
    }
    // Formats with a padding sample carry more samples than channels.
    const UInt32 stored = sample_bits == 1 ? 1 : info.cbitUnit / sample_bits;
    if (stored < channels) {
      Fail("cbitUnit", "kyv::Img::HDPhotoImage::DecodeOneImage", "Failed to embed HDPhoto image\n");
    }
    if (sample_bits == 1) {
      bits = 1;
      const UInt64 row = (w + 7) / 8;
      samples.resize(static_cast<size_t>(row * h));
      for (UInt64 y = 0; y < h; ++y) std::memcpy(&samples[static_cast<size_t>(y * row)], raw.data() + y * stride, static_cast<size_t>(row));
    } else {
      bits = depth == BD_16 ? 16 : 8;
      const UInt32 out_bytes = bits / 8;
      samples.resize(static_cast<size_t>(w * h * channels * out_bytes));
      size_t o = 0;
      for (UInt64 y = 0; y < h; ++y) {
        const UChar* in = raw.data() + y * stride;
        for (UInt64 x = 0; x < w; ++x) {
          for (UInt32 c = 0; c < stored; ++c, in += sample_bits / 8) {
            if (c >= channels) continue;
            switch (depth) {
              case BD_8: samples[o++] = *in; break;
              case BD_16:
                samples[o++] = in[1];
                samples[o++] = in[0];
                break;
              case BD_32: samples[o++] = in[3]; break;
              case BD_16S: samples[o++] = UnitToByte(static_cast<Int16>(Le16(in)) / 8192.0); break;
              case BD_32S: samples[o++] = UnitToByte(static_cast<Int32>(Le32(in)) / 16777216.0); break;
              case BD_16F: samples[o++] = UnitToByte(HalfValue(Le16(in))); break;
              default: samples[o++] = UnitToByte(FloatValue(Le32(in))); break;
            }
          }
        }
      }
    }
  }

  // Premultiplied colour divided by its alpha (the last sample).
  if ((info.grBit & PK_pixfmtPreMul) && has_alpha && bits >= 8) {
    UnpremultiplyAlpha(samples.data(), samples.size(), static_cast<UInt32>(w), static_cast<UInt32>(h), bits,
                       out_spp, false);
  }

  // The profile: the caller's, else the file's own.
  if (icc.empty()) icc = std::move(frame.icc);
  const bool profiled = !icc.empty();

  Int32 kind = kUnknownColor;
  switch (info.cfColorFormat) {
    case Y_ONLY: kind = kGray; break;
    case CMYK: kind = kCMYK; break;
    case CF_RGB:
    case CF_RGBE: kind = kRGB; break;
    case NCOMPONENT: {
      const UInt32 colours = has_alpha ? channels - 1 : channels;
      kind = profiled || colours == 3 ? kRGB : kCMYK;
      break;
    }
    default:
      Fail("cfColorFormat", "kyv::Img::HDPhotoImage::DecodeOneImage", "Failed to embed HDPhoto image\n");
  }
  if (info.cfColorFormat == NCOMPONENT) {
    const UInt32 colours = has_alpha ? channels - 1 : channels;
    if (profiled) {
      if (bits == 16) {
        for (size_t i = 0; i < samples.size() / 2; ++i) samples[i] = samples[2 * i];
        samples.resize(samples.size() / 2);
        bits = 8;
      }
      ConvByProf(samples, icc, static_cast<UInt32>(h), static_cast<UInt32>(w), channels, bits, has_alpha);
      out_spp = has_alpha ? 4 : 3;
      icc.clear();
    } else if (colours < 3) {
      Fail("false", "kyv::Img::HDPhotoImage::DecodeOneImage",
           "Invalid number of components for n-channel image.  Must have 3 or more components.");
    } else if (colours > 4) {
      // The first four channels and the alpha; the rest are dropped.
      const UInt32 bytes = bits / 8;
      const UInt32 keep = 4 + (has_alpha ? 1 : 0);
      std::vector<UChar> kept(static_cast<size_t>(w * h * keep * bytes));
      for (UInt64 p = 0; p < w * h; ++p) {
        const UChar* in = samples.data() + p * channels * bytes;
        UChar* o = kept.data() + p * keep * bytes;
        std::memcpy(o, in, 4 * bytes);
        if (has_alpha) std::memcpy(o + 4 * bytes, in + (channels - 1) * bytes, bytes);
      }
      samples.swap(kept);
      out_spp = keep;
    }
  } else if (profiled) {
    kind = kICCBased;
  }

  image->m_icc = std::move(icc);
  image->m_has_alpha = has_alpha;
  image->m_bpc = static_cast<UInt16>(bits);
  image->m_num_comps = static_cast<UInt16>(out_spp);
  image->m_color_space = kind;
  image->m_dpi_x = rx > 0 && rx < 1e6 ? rx : 96;
  image->m_dpi_y = ry > 0 && ry < 1e6 ? ry : 96;
  image->m_samples = std::move(samples);
  image->m_file_data = std::move(file);
  image->m_height = height;
  image->m_width = width;
  return image;
}

}  // namespace Img
}  // namespace kyv
