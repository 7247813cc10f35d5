/*
 * Builds the decoders that turn a stream's stored bytes into plain data. StreamCreateDecodeChain
 * walks the Filter entry and calls StreamCreateDecodeFilter for each name; a decoder takes
 * ownership of the one before it, so reading the last one pulls data through the chain. Flate and
 * LZW output can also pass through StreamCreatePredictorFilter. Two names work differently: Crypt
 * may start again from the stored bytes, and PNGCompress decodes the whole image while the chain
 * is built. A counter per thread limits builds that start further builds.
 */
#include "SDF/StreamCreateDecodeFilter.h"

#include <png.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ASCII85Decode.h"
#include "Filters/ASCIIHexDecode.h"
#include "Filters/CCITTFaxDecode.h"
#include "Filters/DCTDecode.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/FlateDecode.h"
#include "Filters/JBIG2Decode.h"
#include "Filters/JPXDecode.h"
#include "Filters/LZMADecode.h"
#include "Filters/LZWDecode.h"
#include "Filters/MemoryFilter.h"
#include "Filters/PNGPredictorDecode.h"
#include "Filters/RunLengthDecode.h"
#include "Filters/TIFFPredictorDecode.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityHandler.h"

namespace kyv {
namespace SDF {

namespace {

// Passed to exceptions as the place of failure; the helpers below report the public function they
// work for.
constexpr const char* kCreateDecodeFilter = "kyv::SDF::StreamCreateDecodeFilter";
constexpr const char* kCreatePredictorFilter = "kyv::SDF::StreamCreatePredictorFilter";
constexpr const char* kCreateDecodeChain = "kyv::SDF::StreamCreateDecodeChain";

// A JBIG2Globals stream is decoded through a chain of its own, and a damaged
// file can make it name itself; nested chain builds stop here.
constexpr int kMaxNesting = 8;
// Real files use one to three filters; every decoder holds buffers (Flate a
// whole inflate state), so an endless /Filter array must not build an endless
// chain.
constexpr UInt32 kMaxFiltersInChain = 32;
// The whole PNG file is read into memory before it is decoded.
constexpr UInt64 kMaxPNGFileBytes = UInt64(1) << 28;
// Checked before the pixel buffer is allocated. An RGBA image of 8192 by 8192 needs 268435456
// bytes and just fits.
constexpr UInt64 kMaxPNGImageBytes = UInt64(1) << 28;

// One counter per thread, so builds running side by side do not use up each other's depth.
thread_local int t_nesting = 0;

// Counts one level for as long as it lives. The constructor throws before it increments, which
// keeps the count balanced, since no destructor runs for an object whose constructor threw. Eight
// guards can be alive on a thread; the ninth throws.
class NestingGuard {
public:
  explicit NestingGuard(const char* function) {
    if (t_nesting >= kMaxNesting) {
      throw Common::Exception("nesting < kMaxNesting", __LINE__, __FILE__, function,
                              "Stream filters nested too deeply");
    }
    ++t_nesting;
  }
  // A copy would decrement the counter a second time.
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  ~NestingGuard() { --t_nesting; }
};

// A number parameter truncated toward zero; values beyond the 32-bit range
// are clamped (decoders reject what they cannot handle) and NaN reads as 0.
Int32 ToInt32(double value) {
  // NaN is tested first because it passes both range checks, and converting it or an out-of-range
  // double to an integer is undefined. So 3.9 gives 3, -3.9 gives -3 and 1e12 gives 2147483647.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<Int32>::max();
  if (value <= -2147483648.0) return std::numeric_limits<Int32>::min();
  return static_cast<Int32>(value);
}

UInt32 ToUInt32(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<UInt32>::max();
  return static_cast<UInt32>(value);
}

// Parameter readers: absent entries give the default, entries of the wrong
// kind throw the object's own IllegalFunctionException.
Int32 ReadInt(Obj* params, NameId key, Int32 fallback) {
  Obj* value = params->FindObj(key);
  return value ? ToInt32(value->GetNumber()) : fallback;
}

bool ReadBool(Obj* params, NameId key, bool fallback) {
  Obj* value = params->FindObj(key);
  return value ? value->GetBool() : fallback;
}

// The number under `key` in the stream's dictionary, when there is one.
bool StreamNumber(Obj* stream, NameId key, double& out) {
  // On false, out is left untouched, so callers set their default beforehand: 8 for the bit depth
  // of a JPX image, 0 for the size of a JBIG2 image.
  if (!Obj::IsStream(stream)) return false;
  Obj* value = stream->FindObj(key);
  if (!Obj::IsNumber(value)) return false;
  out = value->GetNumber();
  return true;
}

SecurityHandler* InputSecurityHandler(Obj* stream) {
  // Null covers a missing stream, a stream of no document and a document without an input handler;
  // CreateCryptFilter treats them alike.
  if (!stream) return nullptr;
  SDFDoc* doc = stream->GetDoc();
  if (!doc || !doc->GetImpl()) return nullptr;
  return doc->GetImpl()->GetInputSecurityHandler();
}

bool IsOneOf(const char* name, const char* full, const char* abbreviation) {
  // The comparison is case-sensitive; a null abbreviation means the name has no short form here.
  return std::strcmp(name, full) == 0 || (abbreviation && std::strcmp(name, abbreviation) == 0);
}

// ---- JPEG 2000 image properties ----

// The number of colour components of a colour-space object, as far as the
// object alone tells it; -1 when it cannot (a resource name, a pattern).
Int32 ComponentCountOf(Obj* cs) {
  // A colour space is either a bare name or an array that starts with its family name.
  Obj* family = cs;
  if (Obj::IsArray(cs)) {
    if (cs->Size() == 0) return -1;
    family = cs->GetAt(0);
  }
  if (!Obj::IsName(family)) return -1;
  const char* name = family->GetName();
  // Indexed counts as one component whatever its base space is, because a sample is a single
  // palette index.
  if (IsOneOf(name, "DeviceGray", "G") || IsOneOf(name, "CalGray", nullptr) ||
      IsOneOf(name, "Indexed", "I") || IsOneOf(name, "Separation", nullptr)) {
    return 1;
  }
  if (IsOneOf(name, "DeviceRGB", "RGB") || IsOneOf(name, "CalRGB", nullptr) ||
      IsOneOf(name, "Lab", nullptr)) {
    return 3;
  }
  if (IsOneOf(name, "DeviceCMYK", "CMYK")) return 4;
  // The remaining families describe themselves in the second array element, so a bare name such as
  // Pattern ends here with -1.
  if (!Obj::IsArray(cs) || cs->Size() < 2) return -1;
  if (std::strcmp(name, "ICCBased") == 0) {
    Obj* profile = cs->GetAt(1);
    if (!Obj::IsStream(profile)) return -1;
    Obj* n = profile->FindObj(NameId::N);
    if (!Obj::IsNumber(n)) return -1;
    // The count comes from N in the profile's stream dictionary: 4 gives 4, while 0 or 33 gives
    // -1.
    const Int32 count = ToInt32(n->GetNumber());
    return count >= 1 && count <= 32 ? count : -1;
  }
  if (std::strcmp(name, "DeviceN") == 0) {
    // DeviceN has one component per colorant name, so an array of two names gives 2.
    Obj* names = cs->GetAt(1);
    return Obj::IsArray(names) && names->Size() > 0 ? names->Size() : -1;
  }
  return -1;
}

bool IsIndexedSpace(Obj* cs) {
  Obj* family = Obj::IsArray(cs) && cs->Size() > 0 ? cs->GetAt(0) : cs;
  return Obj::IsName(family) && IsOneOf(family->GetName(), "Indexed", "I");
}

// The defaults are what the decoder gets when there is no stream to ask; -1 stands for an unknown
// component count.
struct JPXArguments {
  Int32 components = -1;
  Int32 bits_per_component = 8;
  bool rescale = false;
};

JPXArguments ReadJPXArguments(Obj* stream) {
  JPXArguments args;
  if (!Obj::IsStream(stream)) return args;
  Obj* cs = stream->FindObj(NameId::ColorSpace);
  // A missing ColorSpace gives 1, which differs from an entry whose count cannot be told, which
  // gives -1.
  args.components = cs ? ComponentCountOf(cs) : 1;
  double bpc = 8;
  if (StreamNumber(stream, NameId::BitsPerComponent, bpc)) {
    args.bits_per_component = ToInt32(bpc);
  }
  // Samples of 8 bits need no rescaling. Indexed samples of another depth are palette positions,
  // and scaling would make them pick other colours, so they are rescaled only with a Decode array.
  // With 4 bits, DeviceGray gives true and Indexed without Decode gives false.
  if (args.bits_per_component != 8) {
    args.rescale = IsIndexedSpace(cs) ? Obj::IsArray(stream->FindObj(NameId::Decode)) : true;
  }
  return args;
}

// ---- PNGCompress ----

// Decodes a complete PNG file into rows of 8-bit samples in the file's own
// channel layout (grey, grey and alpha, RGB or RGBA; palettes expanded). The
// simplified libpng interface keeps its error exits inside libpng, so no
// exception ever crosses its frames.
std::unique_ptr<Filters::Filter> DecodePNGFile(std::unique_ptr<Filters::Filter> input) {
  std::vector<UInt8> file;
  {
    // The inner scope ends the reader before input, which it reads from, is released below.
    Filters::FilterReader reader(input.get());
    UChar chunk[4096];
    for (;;) {
      const UInt32 got = reader.Read(chunk, sizeof(chunk));
      if (got == 0) break;
      // Tested before the insert, so the buffer does not grow past the cap however much the input
      // expands.
      if (file.size() + got > kMaxPNGFileBytes) {
        throw Common::Exception("size <= kMaxPNGFileBytes", __LINE__, __FILE__, kCreateDecodeFilter,
                                "PNGCompress: PNG data too large");
      }
      file.insert(file.end(), chunk, chunk + got);
    }
  }
  // All the data is in memory now, so the decoders upstream and their buffers can go before the
  // image is decoded.
  input.reset();

  png_image image;
  // libpng's simplified interface needs a zeroed structure with the version set before the first
  // call.
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (file.empty() || !png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    throw Common::Exception("png_image_begin_read_from_memory", __LINE__, __FILE__,
                            kCreateDecodeFilter, "PNGCompress: cannot read the PNG data");
  }
  // Dropping the other flags makes libpng convert: without the linear flag 16-bit files come out
  // as 8-bit samples, and without the colormap flag palettes are expanded.
  image.format &= (PNG_FORMAT_FLAG_COLOR | PNG_FORMAT_FLAG_ALPHA);
  // The size depends on the format, so it is taken after the mask: 100 by 50 pixels in RGBA give
  // 20000 bytes.
  const UInt64 size = PNG_IMAGE_SIZE(image);
  if (size == 0 || size > kMaxPNGImageBytes) {
    // The read is still open in libpng at this point, so its state is freed before the throw.
    png_image_free(&image);
    throw Common::Exception("size <= kMaxPNGImageBytes", __LINE__, __FILE__, kCreateDecodeFilter,
                            "PNGCompress: image too large");
  }
  std::vector<UInt8> pixels(static_cast<size_t>(size));
  // A row stride of 0 means tightly packed rows. No background is needed because alpha is kept,
  // and no colormap because that flag was cleared.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    throw Common::Exception("png_image_finish_read", __LINE__, __FILE__, kCreateDecodeFilter,
                            "PNGCompress: cannot decode the PNG data");
  }
  // The memory filter is first filled through a writer, flushed, and only then switched to input
  // for the caller to read.
  auto out = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(size), false);
  {
    Filters::FilterWriter writer(out.get());
    writer.WriteBuffer(pixels.data(), static_cast<UInt32>(pixels.size()));
    writer.Flush();
  }
  out->SetAsInputFilter();
  return out;
}

// ---- Crypt ----

// A Crypt filter replaces the document's default decryption of this stream.
// The identity filter leaves the stored bytes as they are; any other named
// filter decrypts through that filter of the handler's CF dictionary. Without
// a handler, or without such a filter, the stored bytes are ciphertext that
// must not be passed on as decoded data.
std::unique_ptr<Filters::Filter> CreateCryptFilter(Obj* params, std::unique_ptr<Filters::Filter> input,
                                                   Obj* stream) {
  SecurityHandler* handler = InputSecurityHandler(stream);
  // Identity applies when there are no parameters or they have no Name entry.
  const char* crypt_name = "Identity";
  if (Obj::IsDict(params)) {
    Obj* name = params->FindObj(NameId::Name);
    if (name) crypt_name = name->GetName();
  }
  const bool identity = std::strcmp(crypt_name, "Identity") == 0;
  if (!handler) {
    // With no handler there is no default decryption to undo, so the input can be used as it is.
    if (identity) return input;
    throw Common::Exception("handler", __LINE__, __FILE__, kCreateDecodeFilter,
                            "Crypt filter %s needs a security handler", crypt_name);
  }
  // The input may already include the default decryption, so it is dropped and reading starts
  // again from the undecrypted bytes; decrypting on top of it would garble the data. The stream
  // cannot be null here, since the handler was found through it.
  input.reset();
  std::unique_ptr<Filters::Filter> raw = stream->GetRawStream(false);
  if (identity) return raw;
  const Indirect* owner = stream->GetIndirect();
  // The handler takes the numbers of the object that owns the stream; without an owner both are 0.
  const Int32 obj_num = owner ? static_cast<Int32>(owner->GetObjNum()) : 0;
  const UInt16 gen_num = owner ? owner->GetGenNum() : 0;
  // The stream names its own crypt filter, which may differ from the
  // document's default for streams.
  std::unique_ptr<Filters::Filter> plain =
      handler->CreateNamedDecryptFilter(crypt_name, std::move(raw), obj_num, gen_num);
  if (!plain) {
    throw Common::Exception("crypt_filter", __LINE__, __FILE__, kCreateDecodeFilter,
                            "Crypt filter %s is not defined in the document's CF dictionary",
                            crypt_name);
  }
  return plain;
}

}  // namespace

void StreamCreatePredictorFilter(std::unique_ptr<Filters::Filter>& out, Obj* params,
                                 std::unique_ptr<Filters::Filter> input) {
  if (Obj::IsNull(params) || !Obj::IsDict(params)) {
    out = std::move(input);
    return;
  }
  const Int32 predictor = ReadInt(params, NameId::Predictor, 1);
  // Predictor 1, also the default, means no prediction. Lower values are treated the same way, and
  // the input is handed on without a further filter.
  if (predictor < 2) {
    out = std::move(input);
    return;
  }
  // These describe one row of samples, and a wrong value shifts every row after the first. Columns
  // 5, Colors 3 and 8 bits make rows of 15 bytes; PNG prediction puts one more byte in front of
  // each.
  const Int32 columns = ReadInt(params, NameId::Columns, 1);
  const Int32 colors = ReadInt(params, NameId::Colors, 1);
  const Int32 bpc = ReadInt(params, NameId::BitsPerComponent, 8);
  if (predictor == 2) {
    out = std::make_unique<Filters::TIFFPredictorDecode>(std::move(input), columns, colors, bpc);
  } else if (predictor >= 10 && predictor <= 15) {
    // The values 10 to 15 share one decoder because each PNG row names its own filter type in its
    // first byte, so the exact number is not passed on. Values from 3 to 9 are refused below.
    out = std::make_unique<Filters::PNGPredictorDecode>(std::move(input), columns, colors, bpc, 256);
  } else {
    throw Common::Exception("false", __LINE__, __FILE__, kCreatePredictorFilter,
                            "Unknown predictor function.");
  }
}

void StreamCreateDecodeFilter(std::unique_ptr<Filters::Filter>& out, Obj* name, Obj* params,
                              std::unique_ptr<Filters::Filter> input, Obj* stream) {
  // Held until the function returns, so it also covers the decoding of a JBIG2Globals stream
  // started further down.
  NestingGuard guard(kCreateDecodeFilter);
  // A PDF null object counts as no parameters. Parameters of another kind than a dictionary are
  // ignored through has_dict, and the decoders then use their defaults.
  if (Obj::IsNull(params)) params = nullptr;
  const bool has_dict = params && params->IsDict();
  if (!name) {
    throw Common::Exception("name", __LINE__, __FILE__, kCreateDecodeFilter, "Unknown filter");
  }
  const char* filter = name->GetName();

  if (IsOneOf(filter, "FlateDecode", "Fl")) {
    auto flate = std::make_unique<Filters::FlateDecode>(std::move(input), 4096, false);
    // The predictor undoes a step applied before compression, so it is placed after the Flate
    // decoder.
    if (has_dict) {
      StreamCreatePredictorFilter(out, params, std::move(flate));
    } else {
      out = std::move(flate);
    }
    return;
  }
  if (std::strcmp(filter, "_kyvLZMA") == 0) {
    out = std::make_unique<Filters::LZMADecode>(std::move(input), 16384, nullptr);
    return;
  }
  if (IsOneOf(filter, "ASCII85Decode", "A85")) {
    out = std::make_unique<Filters::ASCII85Decode>(std::move(input), 256);
    return;
  }
  if (IsOneOf(filter, "ASCIIHexDecode", "AHx")) {
    out = std::make_unique<Filters::ASCIIHexDecode>(std::move(input), 256);
    return;
  }
  if (IsOneOf(filter, "RunLengthDecode", "RL")) {
    out = std::make_unique<Filters::RunLengthDecode>(std::move(input), 256);
    return;
  }
  if (IsOneOf(filter, "DCTDecode", "DCT")) {
    // -1 tells the decoder that no ColorTransform was given, as distinct from an explicit 0 or 1.
    const Int32 transform = has_dict ? ReadInt(params, NameId::ColorTransform, -1) : -1;
    out = std::make_unique<Filters::DCTDecode>(std::move(input), transform);
    return;
  }
  if (IsOneOf(filter, "CCITTFaxDecode", "CCF")) {
    // These are the PDF defaults, used both without parameters and for entries missing from them.
    Int32 k = 0;
    bool end_of_line = false;
    bool byte_align = false;
    Int32 columns = 1728;
    Int32 rows = 0;
    bool end_of_block = true;
    bool black_is_1 = false;
    Int32 damaged_rows = 0;
    bool rows_given = false;
    if (has_dict) {
      k = ReadInt(params, NameId::K, 0);
      end_of_line = ReadBool(params, NameId::EndOfLine, false);
      byte_align = ReadBool(params, NameId::EncodedByteAlign, false);
      columns = ReadInt(params, NameId::Columns, 1728);
      // Remembered apart from the value, since an absent Rows and an explicit 0 both read as 0 but
      // are treated differently below.
      rows_given = params->FindObj(NameId::Rows) != nullptr;
      rows = ReadInt(params, NameId::Rows, 0);
      end_of_block = ReadBool(params, NameId::EndOfBlock, true);
      black_is_1 = ReadBool(params, NameId::BlackIs1, false);
      damaged_rows = ReadInt(params, NameId::DamagedRowsBeforeError, 0);
    }
    double width = 0;
    // Only a negative Columns is replaced by the image's Width: -1 with Width 2480 gives 2480. If
    // it is still negative afterwards, the filter is refused.
    if (columns < 0 && StreamNumber(stream, NameId::Width, width) && width > columns) {
      columns = ToInt32(width);
    }
    if (columns < 0) {
      throw Common::Exception("Columns >= 0", __LINE__, __FILE__, kCreateDecodeFilter,
                              "Invalid CCITT Columns");
    }
    double height = 0;
    // A Rows entry smaller than the image is raised to its Height: 100 with Height 120 gives 120.
    // Without a Rows entry the value stays 0 and Height is not consulted.
    if (rows_given && StreamNumber(stream, NameId::Height, height) && height > rows) {
      rows = ToInt32(height);
    }
    out = std::make_unique<Filters::CCITTFaxDecode>(std::move(input), k, end_of_line, byte_align,
                                                    columns, rows, end_of_block, black_is_1,
                                                    damaged_rows);
    return;
  }
  if (IsOneOf(filter, "LZWDecode", "LZW")) {
    // EarlyChange defaults to 1, as in PDF; it shifts the point where the code length grows, so a
    // wrong value garbles the output from there on.
    const Int32 early_change = has_dict ? ReadInt(params, NameId::EarlyChange, 1) : 1;
    auto lzw = std::make_unique<Filters::LZWDecode>(std::move(input), early_change, 256);
    if (has_dict) {
      StreamCreatePredictorFilter(out, params, std::move(lzw));
    } else {
      out = std::move(lzw);
    }
    return;
  }
  if (std::strcmp(filter, "JBIG2Decode") == 0) {
    std::unique_ptr<Filters::Filter> globals;
    if (has_dict) {
      Obj* globals_stream = params->FindObj(NameId::JBIG2Globals);
      // Shared segments come from a separate stream that is decoded by its own chain. If that
      // stream names itself as its globals, the build comes back here and NestingGuard ends it. An
      // entry that is not a stream leaves globals null.
      if (Obj::IsStream(globals_stream)) globals = globals_stream->GetDecodedStream();
    }
    double width = 0;
    double height = 0;
    // The results are not checked: a missing Width or Height leaves 0, and ToUInt32 also turns a
    // negative one into 0.
    StreamNumber(stream, NameId::Width, width);
    StreamNumber(stream, NameId::Height, height);
    out = std::make_unique<Filters::JBIG2Decode>(std::move(input), std::move(globals),
                                                 ToUInt32(width), ToUInt32(height));
    return;
  }
  if (std::strcmp(filter, "JPXDecode") == 0) {
    // The image properties come from the stream's dictionary; the filter's own parameters are not
    // used.
    const JPXArguments args = ReadJPXArguments(stream);
    out = std::make_unique<Filters::JPXDecode>(std::move(input), args.components, false,
                                               args.bits_per_component, args.rescale);
    return;
  }
  if (std::strcmp(filter, "Crypt") == 0) {
    out = CreateCryptFilter(has_dict ? params : nullptr, std::move(input), stream);
    return;
  }
  if (std::strcmp(filter, "PNGCompress") == 0) {
    out = DecodePNGFile(std::move(input));
    return;
  }
  input.reset();
  // An unknown name fails, since passing the input on would present encoded bytes as decoded data.
  throw Common::Exception("false", __LINE__, __FILE__, kCreateDecodeFilter, "Unknown filter");
}

void StreamCreateDecodeChain(std::unique_ptr<Filters::Filter>& out, Obj* stream,
                             std::unique_ptr<Filters::Filter> raw, bool leave_last) {
  Obj* filters = stream->FindObj(NameId::Filter);
  if (!filters) {
    out = std::move(raw);
    return;
  }
  Obj* parms = stream->FindObj(NameId::DecodeParms);
  if (filters->IsArray()) {
    UInt32 n = static_cast<UInt32>(filters->Size());
    // Leaving out the last filter gives the caller data still in that encoding: [ASCII85Decode
    // DCTDecode] yields the JPEG data. The test for 0 keeps the unsigned count of an empty array
    // from wrapping around.
    if (leave_last && n > 0) --n;
    if (n > kMaxFiltersInChain) {
      throw Common::Exception("n <= kMaxFiltersInChain", __LINE__, __FILE__, kCreateDecodeChain,
                              "Too many stream filters");
    }
    std::unique_ptr<Filters::Filter> current = std::move(raw);
    // Filters are applied in array order, and each new decoder takes over the chain built so far.
    // If one throws, the partial chain is released and out keeps its former value. With no filters
    // to apply, the raw data passes through.
    for (UInt32 i = 0; i < n; ++i) {
      Obj* params = nullptr;
      if (parms) {
        // A DecodeParms that is not an array, or shorter than Filter, gives
        // the remaining decoders no parameters.
        try {
          params = parms->GetAt(static_cast<int>(i));
        } catch (const Common::Exception&) {
          params = nullptr;
        }
      }
      std::unique_ptr<Filters::Filter> next;
      StreamCreateDecodeFilter(next, filters->GetAt(static_cast<int>(i)), params,
                               std::move(current), stream);
      current = std::move(next);
    }
    out = std::move(current);
    return;
  }
  // A single name takes DecodeParms itself as its parameters, not an element of an array.
  if (filters->IsName() && !leave_last) {
    StreamCreateDecodeFilter(out, filters, parms, std::move(raw), stream);
    return;
  }
  // With leave_last a single filter is itself the last one, so the data stays encoded. A Filter
  // entry that is neither array nor name also ends here.
  out = std::move(raw);
}

}  // namespace SDF
}  // namespace kyv
