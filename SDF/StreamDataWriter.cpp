#include "SDF/StreamDataWriter.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/RecursiveLock.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/FlateEncode.h"
#include "Filters/MemoryFilter.h"
#include "SDF/Array.h"
#include "SDF/DeferredDeflate.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityHandler.h"
#include "SDF/StreamBytes.h"
#include "SDF/TempFile.h"

namespace kyv {
namespace SDF {

namespace {

constexpr const char* kHelperName = "kyv::SDF::FileStream::CreateIndirectHelper";

[[noreturn]] void ThrowWrongType(const char* condition, int line) {
  throw Common::Exception(condition, line, __FILE__, kHelperName, "Wrong object type");
}

// Where the next byte goes (or has gone) in an output filter.
UInt64 OutputPosition(Filters::Filter& f) {
  return f.CanSeek() ? static_cast<UInt64>(f.Tell()) : f.Count();
}

DocImpl* DocOf(const Obj* obj) {
  SDFDoc* doc = obj ? obj->GetDoc() : nullptr;
  return doc ? doc->GetImpl() : nullptr;
}

// Sets /Filter from the names of the encoders: one name, or an array from
// the head of the chain to its end; no encoders erase it.
void SetFilterEntry(Dict& dict, const std::vector<std::string>& names) {
  if (names.empty()) {
    dict.Erase(Name(NameId::Filter));
  } else if (names.size() == 1) {
    dict.Put(Name(NameId::Filter), new Name(names.front().c_str()));
  } else {
    auto* array = new Array(static_cast<UInt32>(names.size()));
    try {
      for (const std::string& name : names) array->PushBack(new Name(name.c_str()));
    } catch (...) {
      delete array;
      throw;
    }
    dict.Put(Name(NameId::Filter), array);
  }
}

// A /Length entry that Find sees and that is a direct number takes the new
// value; anything else is replaced by a new direct number.
void SetLengthEntry(Dict& dict, UInt32 length) {
  DictIterator it = dict.Find(Name(NameId::Length));
  if (it != dict.DictEnd() && !it->second->IsIndirect() && it->second->IsNumber()) {
    it->second->SetNumber(length);
    return;
  }
  dict.Put(Name(NameId::Length), new Number(length));
}

const Stream* StreamValue(Obj* stream) {
  Obj* value = stream ? stream->GetDirect(true) : nullptr;
  return value && value->GetType() == kStream ? dynamic_cast<const Stream*>(value) : nullptr;
}

}  // namespace

Indirect* StreamDataWriter::CreateIndirect(SDFDoc& doc, const char* data, UInt32 size,
                                           std::unique_ptr<Filters::Filter> encoder) {
  return CreateIndirectHelper(doc, nullptr, data ? data : "", size, std::move(encoder), nullptr,
                              nullptr);
}

Indirect* StreamDataWriter::CreateIndirect(SDFDoc& doc, Filters::FilterReader& source,
                                           std::unique_ptr<Filters::Filter> encoder) {
  return CreateIndirectHelper(doc, &source, nullptr, 0, std::move(encoder), nullptr, nullptr);
}

Indirect* StreamDataWriter::CreateIndirect(SDFDoc& doc, Filters::FilterReader& source, Dict* dict) {
  return CreateIndirectHelper(doc, &source, nullptr, 0, nullptr, dict, nullptr);
}

Indirect* StreamDataWriter::CreateIndirect(SDFDoc& doc, std::shared_ptr<const iStreamBytes> bytes) {
  if (!bytes) ThrowWrongType("bytes", __LINE__);
  auto dict = std::make_unique<Dict>();
  SetLengthEntry(*dict, bytes->Size());
  auto* stream = new FileStream(dict.get(), std::move(bytes));
  dict.release();
  try {
    return doc.GetImpl()->AddObj(stream);
  } catch (...) {
    delete stream;
    throw;
  }
}

Indirect* StreamDataWriter::CreateIndirectDeflating(SDFDoc& doc, const char* data, UInt32 size,
                                                    Int32 level) {
  DocImpl* impl = doc.GetImpl();
  const bool spool = impl->m_spool_stream_data && size >= SpoolThreshold();
  if (!data || spool || size < DeferredDeflate::kSmallest || !Filters::FlateCompressesWhole(size, level)) {
    return CreateIndirectHelper(doc, nullptr, data ? data : "", size,
                                std::make_unique<Filters::FlateEncode>(nullptr, level, 4096, false, false),
                                nullptr, nullptr);
  }
  auto dict = std::make_unique<Dict>();
  SetLengthEntry(*dict, size);
  const auto* bytes = reinterpret_cast<const UInt8*>(data);
  auto stream = std::make_unique<FileStream>(dict.get(), std::vector<UInt8>(bytes, bytes + size));
  dict.release();
  // The helper gets a copy of its own: the stream's bytes stay the
  // document's to read meanwhile.
  stream->DeferDeflate(DeferredDeflate::Start(std::vector<UInt8>(bytes, bytes + size), Filters::FlateLevel(level)));
  std::shared_ptr<DeferredDeflate> job = stream->GetDeferredDeflate();
  Indirect* made = impl->AddObj(stream.get());
  stream.release();
  // Unlisted, the stream is still settled when it is written.
  try {
    impl->NoteDeferredDeflate(std::move(job));
  } catch (const std::bad_alloc&) {
  }
  return made;
}

void StreamDataWriter::SettleDeflate(FileStream& stream) {
  const std::shared_ptr<DeferredDeflate> job = stream.GetDeferredDeflate();
  if (!job) return;
  std::vector<UInt8> bytes = job->Take();
  Dict& dict = *stream.GetDict();
  try {
    SetFilterEntry(dict, {"FlateDecode"});
    SetLengthEntry(dict, Filters::Filter::VerifyMemSized(bytes.size()));
  } catch (...) {
    // The bytes as given stay, described as they are.
    dict.Erase(Name(NameId::Filter));
    stream.DeferDeflate(nullptr);
    throw;
  }
  stream.SetMemoryData(std::move(bytes));
}

void StreamDataWriter::SetStreamData(Obj* stream, const char* data, UInt32 size,
                                     std::unique_ptr<Filters::Filter> encoder) {
  if (!stream) ThrowWrongType("obj_to_update->IsStream() && obj_to_update->IsIndirect ()", __LINE__);
  SDFDoc* doc = stream->GetDoc();
  if (!doc) ThrowWrongType("obj_to_update->IsStream() && obj_to_update->IsIndirect ()", __LINE__);
  CreateIndirectHelper(*doc, nullptr, data ? data : "", size, std::move(encoder), nullptr, stream);
}

Indirect* StreamDataWriter::CreateIndirectHelper(SDFDoc& doc, Filters::FilterReader* source,
                                                 const char* data, UInt32 size,
                                                 std::unique_ptr<Filters::Filter> encoder,
                                                 Dict* dict, Obj* obj_to_update) {
  std::unique_ptr<Dict> owned_dict(dict);

  // The stream to update is checked before anything is encoded, so that a
  // wrong target leaves the document untouched.
  Indirect* target = nullptr;
  FileStream* old_stream = nullptr;
  if (obj_to_update) {
    if (!(obj_to_update->IsStream() && obj_to_update->IsIndirect())) {
      ThrowWrongType("obj_to_update->IsStream() && obj_to_update->IsIndirect ()", __LINE__);
    }
    target = obj_to_update->GetIndirect();
    old_stream = dynamic_cast<FileStream*>(target->GetRefObj());
    if (!old_stream) ThrowWrongType("fstm_obj && stm_obj", __LINE__);
  }

  // Large new data goes to the document's temporary store when the document
  // asks for it; data from a reader has no size known beforehand.
  DocImpl* impl = doc.GetImpl();
  const bool spool = impl->m_spool_stream_data && (data ? size >= SpoolThreshold() : true);
  // Bytes kept in memory as they are given are copied once, not written
  // through a zeroed memory block and copied out of it again: a created
  // font's program waiting for its subset is most of a megabyte.
  const bool as_given = !spool && data && !encoder;
  // The store is appended to under the document lock, so that two streams
  // never interleave there.
  std::unique_ptr<Common::RecursiveLockGuard> store_guard;
  Filters::Filter* output = nullptr;
  Filters::MemoryFilter* memory = nullptr;
  if (spool) {
    store_guard = std::make_unique<Common::RecursiveLockGuard>(impl->GetLock());
    std::unique_ptr<Filters::Filter> file = impl->GetStreamStore().GetWriteFilter();
    file->Seek(0, Filters::e_end);
    Filters::FilterWriter framing(file.get());
    framing.WriteBuffer("stream\r", 7);
    framing.Flush();
    output = file.release();
  } else if (!as_given) {
    // New data is encoded straight into a memory block sized for the input.
    memory = new Filters::MemoryFilter(size, false);
    output = memory;
  }
  std::unique_ptr<Filters::Filter> chain;
  std::vector<std::string> names;
  const bool encoded_here = encoder != nullptr;
  if (as_given) {
    // No chain: the bytes go straight to the stream below.
  } else if (encoder) {
    // Data passes the chain from its head to its end, so it is decoded from
    // the end back to the head: that is the order of /Filter.
    for (Filters::Filter* f = encoder.get(); f; f = f->GetAttachedFilter()) {
      names.emplace(names.begin(), f->GetDecodeName());
    }
    encoder->GetSourceFilter()->AttachFilter(output);
    chain = std::move(encoder);
  } else {
    chain.reset(output);
  }

  UInt64 start = 0, end = size;
  if (!as_given) {
    start = OutputPosition(*output);
    Filters::FilterWriter writer(chain.get());
    if (data) {
      writer.WriteBuffer(data, size);
    } else if (source) {
      writer.WriteFilter(*source);
    }
    // Each encoder's Flush ends its data and flushes its own sink.
    writer.Flush();
    end = OutputPosition(*output);
  }
  const UInt32 length = Filters::Filter::VerifyMemSized(end - start);
  std::vector<UInt8> bytes;
  if (as_given) {
    bytes.assign(reinterpret_cast<const UInt8*>(data), reinterpret_cast<const UInt8*>(data) + length);
  } else if (memory) {
    bytes.assign(memory->GetBuffer() + start, memory->GetBuffer() + start + length);
  } else {
    Filters::FilterWriter framing(output);
    framing.WriteBuffer("\rendstream\r", 11);
    framing.Flush();
  }
  chain.reset();

  if (old_stream) {
    // In place: whoever holds the stream or its dictionary keeps a valid
    // object. The dictionary keeps every entry but /Filter and /Length.
    Dict& own = *old_stream->GetDict();
    SetFilterEntry(own, names);
    SetLengthEntry(own, length);
    if (memory || as_given) {
      old_stream->SetMemoryData(std::move(bytes));
    } else {
      old_stream->SetStoreData(start, length);
    }
    target->SetDirty(true);
    return target;
  }

  std::unique_ptr<Dict> new_dict = owned_dict ? std::move(owned_dict) : std::make_unique<Dict>();
  // Data written without an encoder is stored as given; already encoded data
  // that comes with the caller's own dictionary keeps the /Filter that
  // describes it.
  if (encoded_here || !dict) SetFilterEntry(*new_dict, names);
  SetLengthEntry(*new_dict, length);

  auto* stream = new FileStream(new_dict.get(), std::move(bytes));
  new_dict.release();
  if (!memory && !as_given) stream->SetStoreData(start, length);
  try {
    return impl->AddObj(stream);
  } catch (...) {
    delete stream;
    throw;
  }
}

namespace {

std::atomic<bool> g_spool_by_default{false};
std::atomic<UInt32> g_spool_threshold{1u << 20};

}  // namespace

void StreamDataWriter::SetSpoolDefaults(bool spool, UInt32 threshold) {
  g_spool_by_default = spool;
  g_spool_threshold = threshold;
}

bool StreamDataWriter::SpoolByDefault() { return g_spool_by_default; }

UInt32 StreamDataWriter::SpoolThreshold() { return g_spool_threshold; }

Obj* StreamDataWriter::SetLength(Obj* stream, UInt32 n) {
  DictIterator it = stream->Find(Name(NameId::Length));
  if (it != stream->DictEnd() && !it->second->IsIndirect()) {
    it->second->SetNumber(n);
    return it->second;
  }
  return stream->Put(Name(NameId::Length), new Number(n))->second;
}

bool StreamDataWriter::IsAESEncrypted(const SecurityHandler* handler) {
  // Version 5 is AES-256 unless its stream filter is Identity, which leaves
  // data as it is. A version 4 handler may use RC4 or AES-128 for streams;
  // one encrypted sample tells which, since AES adds an initialisation
  // vector and pads to a block.
  if (!handler) return false;
  const Int32 version = handler->AlgorithmVersion();
  if (version != 4 && version != 5) return false;
  try {
    static const UChar kSample[16] = {'k', 'y', 'v', '-', 's', 't', 'r', 'e',
                                      'a', 'm', '-', 'c', 'h', 'e', 'c', 'k'};
    auto* mutable_handler = const_cast<SecurityHandler*>(handler);
    std::unique_ptr<Filters::Filter> enc = mutable_handler->CreateEncryptFilter(
        std::make_unique<Filters::ExtBufInputFilter>(kSample, sizeof(kSample)), 1, 0);
    Filters::FilterReader reader(*enc);
    UChar out[128];
    UInt32 total = 0;
    while (UInt32 got = reader.Read(out + total, static_cast<UInt32>(sizeof(out)) - total)) {
      total += got;
      if (total == sizeof(out)) break;
    }
    const bool unchanged = total == sizeof(kSample) && std::memcmp(out, kSample, sizeof(kSample)) == 0;
    if (version == 5) return !unchanged;
    return total > sizeof(kSample);
  } catch (const std::exception&) {
    return version == 5;
  }
}

UInt32 StreamDataWriter::WriteImpl(Obj* stream, Filters::FilterWriter& out, bool with_data,
                                   const WriteOptions* options, UInt64* data_start) {
  const Stream* value = StreamValue(stream);
  if (!value) Obj::IllegalFunctionException("Write");
  Obj* target = const_cast<Stream*>(value);
  // Bytes still being deflated beside are written deflated.
  if (auto* file_stream = dynamic_cast<FileStream*>(target); file_stream && file_stream->GetDeferredDeflate()) {
    SettleDeflate(*file_stream);
  }
  DocImpl* doc = DocOf(value);
  const Indirect* indirect = value->GetIndirect();

  SecurityHandler* in_handler = doc ? doc->GetInputSecurityHandler() : nullptr;
  SecurityHandler* out_handler = doc ? doc->GetSecurityHandler() : nullptr;
  const bool in_aes = !value->IsNewStream() && IsAESEncrypted(in_handler);
  const bool out_aes = IsAESEncrypted(out_handler);

  // A stream in the file may state a wrong /Length; opening its data runs
  // the length search, so that the /Length written matches the data written.
  if (!value->IsNewStream()) value->GetRawStream(false);

  bool length_changed = false;
  bool old_known = false;
  UInt32 old_length = 0;
  UInt32 new_length = 0;
  if (in_aes == out_aes) {
    const auto* file_stream = dynamic_cast<const FileStream*>(value);
    if (file_stream && file_stream->GetCalcLength() != 0) {
      SetLength(target, file_stream->GetCalcLength());
    }
  } else {
    // AES adds a 16-byte initialisation vector and pads to whole blocks; RC4
    // and plain data keep the length of the decrypted bytes.
    old_length = value->GetRawStreamLength();
    old_known = true;
    if (out_aes) {
      new_length = old_length - old_length % 16 + 32;
    } else {
      std::unique_ptr<Filters::Filter> plain = value->GetRawStream(true);
      Filters::FilterReader reader(*plain);
      UChar chunk[4096];
      UInt64 total = 0;
      while (UInt32 got = reader.Read(chunk, sizeof(chunk))) total += got;
      new_length = Filters::Filter::VerifyMemSized(total);
    }
    SetLength(target, new_length);
    length_changed = true;
  }

  try {
    value->GetDict()->Write(out, options);
  } catch (...) {
    if (length_changed) SetLength(target, old_length);
    throw;
  }
  out.WriteUChar('\r');
  // The object in memory still describes the stored data.
  if (length_changed) SetLength(target, old_length);
  out.WriteBuffer("stream\n", 7);
  out.Commit();
  const UInt64 start = OutputPosition(*out.GetFilter());
  if (data_start) *data_start = start;

  if (with_data) {
    std::unique_ptr<Filters::Filter> raw = value->GetRawStream(true);
    if (out_handler && indirect) {
      raw = out_handler->CreateEncryptFilter(std::move(raw), static_cast<Int32>(indirect->GetObjNum()),
                                             indirect->GetGenNum());
    }
    Filters::FilterReader reader(*raw);
    out.WriteFilter(reader);
  } else {
    // As many bytes as the real write produces, so that the measure agrees
    // with the file also when the encryption changes the length.
    if (!old_known) old_length = value->GetRawStreamLength();
    const UInt32 placeholder = length_changed ? new_length : old_length;
    static const char kZeros[1024] = {};
    for (UInt32 left = placeholder; left > 0;) {
      const UInt32 piece = left < sizeof(kZeros) ? left : static_cast<UInt32>(sizeof(kZeros));
      out.WriteBuffer(kZeros, piece);
      left -= piece;
    }
  }
  out.WriteBuffer("\nendstream", 10);
  return static_cast<UInt32>(start);
}

}  // namespace SDF
}  // namespace kyv
