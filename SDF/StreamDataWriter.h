#pragma once
// Creating streams, replacing their data and writing them into a PDF file.
// New data is encoded in one pass through the caller's encoder chain while it
// is copied, and /Filter and /Length of the stream dictionary are kept in
// step with the bytes.
#include <memory>

#include "Common/Types.h"

namespace kyv {
namespace Filters {
class Filter;
class FilterReader;
class FilterWriter;
}  // namespace Filters
namespace SDF {

class Dict;
class FileStream;
class iStreamBytes;
class Indirect;
class Obj;
class SDFDoc;
class SecurityHandler;
struct WriteOptions;

class StreamDataWriter {
public:
  // A new stream with an empty dictionary holding `size` bytes of `data`,
  // encoded through `encoder` when one is given: data is written into the
  // head of the chain, each filter writes into its attached filter, and
  // /Filter names the decoders in the order that undoes the chain (the last
  // encoder's first). Every form takes ownership
  // of the encoder chain (and the dictionary) and releases it before it
  // returns.
  static Indirect* CreateIndirect(SDFDoc& doc, const char* data, UInt32 size,
                                  std::unique_ptr<Filters::Filter> encoder);
  // A new stream with an empty dictionary from everything `source` delivers.
  static Indirect* CreateIndirect(SDFDoc& doc, Filters::FilterReader& source,
                                  std::unique_ptr<Filters::Filter> encoder);
  // A new stream with `dict` (may be null) from already encoded data.
  static Indirect* CreateIndirect(SDFDoc& doc, Filters::FilterReader& source, Dict* dict);
  // A new unfiltered stream with an empty dictionary over `bytes`, which it
  // holds instead of copying them: a document that embeds a program the
  // process already has in memory takes no copy of its megabytes.
  static Indirect* CreateIndirect(SDFDoc& doc, std::shared_ptr<const iStreamBytes> bytes);

  // A new stream with an empty dictionary whose `size` bytes of `data` the
  // file gets deflated at `level`, as CreateIndirect with a FlateEncode of
  // that level writes them. Data large enough to be worth it is deflated
  // beside the caller's work (see DeferredDeflate): until the document is
  // saved, or the stream written, the stream holds the bytes as given, with
  // no /Filter and their own /Length, and reads as the same content. Other
  // data is deflated at once.
  static Indirect* CreateIndirectDeflating(SDFDoc& doc, const char* data, UInt32 size, Int32 level);
  // Gives a stream made so its deflated bytes, /Filter and /Length, waiting
  // for them if need be; nothing for any other stream. Throws what the
  // deflate throws, the stream keeping its bytes as given.
  static void SettleDeflate(FileStream& stream);

  // Replaces the data of the indirect stream `stream`. Its dictionary keeps
  // every entry but /Filter (set from the encoders, or erased) and /Length
  // (set to the new length); /DecodeParms is left as it is. The stream
  // object and its dictionary stay the same objects, so pointers to them
  // held elsewhere remain valid.
  // Throws "Wrong object type" when `stream` is no indirect stream.
  static void SetStreamData(Obj* stream, const char* data, UInt32 size,
                            std::unique_ptr<Filters::Filter> encoder);

  // The routine behind all of the above: data from `source`, or `size` bytes
  // of `data` when `data` is given; a new stream with `dict` unless
  // `obj_to_update` names the stream to replace.
  static Indirect* CreateIndirectHelper(SDFDoc& doc, Filters::FilterReader* source,
                                        const char* data, UInt32 size,
                                        std::unique_ptr<Filters::Filter> encoder, Dict* dict,
                                        Obj* obj_to_update);

  // Sets /Length of `stream` to n: a direct /Length takes the number (a
  // direct object of another kind throws "SetNumber"); an absent or indirect
  // one is replaced by a new direct number. Returns the /Length number.
  static Obj* SetLength(Obj* stream, UInt32 n);

  // Writes `stream` (an indirect stream or its value) in PDF syntax:
  // dictionary, CR, "stream", LF, data, LF, "endstream". The data is
  // re-encrypted for the document's writing security handler, and /Length is
  // written for the encryption the data will have; the /Length of the object
  // in memory still describes the stored data afterwards. With `with_data`
  // false the data is replaced by as many zero bytes as the written data
  // would have, so that the size of the object can be measured without
  // reading it. Returns the output position of the first data byte (low 32
  // bits); `data_start`, when given, receives all 64 bits.
  static UInt32 WriteImpl(Obj* stream, Filters::FilterWriter& out, bool with_data,
                          const WriteOptions* options, UInt64* data_start = nullptr);

  // The library-wide choice copied by each new document: whether new stream
  // data of at least `threshold` bytes (before encoding; data from a reader
  // always) goes to the document's temporary store rather than to memory.
  // Off by default.
  static void SetSpoolDefaults(bool spool, UInt32 threshold);
  static bool SpoolByDefault();
  static UInt32 SpoolThreshold();

  // Whether a security handler encrypts with AES: version (/V) 4 or 5 with an
  // AES crypt method. Version 5 always uses AES-256; a version 4 handler says
  // so through its name ("AESV2" crypt filters).
  static bool IsAESEncrypted(const SecurityHandler* handler);
};

}  // namespace SDF
}  // namespace kyv
