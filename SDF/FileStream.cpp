#include "SDF/FileStream.h"

#include <cmath>
#include <exception>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "SDF/DeferredDeflate.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityHandler.h"
#include "SDF/StreamBytes.h"
#include "SDF/StreamCreateDecodeFilter.h"
#include "SDF/StreamDataWriter.h"
#include "SDF/TempFile.h"

namespace kyv {
namespace SDF {

namespace {

inline bool IsPdfWhite(Int32 c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

// Skips PDF white space and comments; a comment runs to a CR, an LF or the
// end of the data.
void SkipWhiteAndComments(Filters::FilterReader& in) {
  for (;;) {
    Int32 c = in.Peek();
    if (IsPdfWhite(c)) {
      in.Get();
    } else if (c == '%') {
      do {
        c = in.Get();
      } while (c >= 0 && c != '\r' && c != '\n');
    } else {
      return;
    }
  }
}

// Matches `word` byte by byte; the first byte that differs is not consumed.
// Counts the consumed bytes into `pos`.
bool MatchWord(Filters::FilterReader& in, const char* word, UInt64& pos) {
  for (const char* w = word; *w; ++w) {
    if (in.Peek() != static_cast<UChar>(*w)) return false;
    in.Get();
    ++pos;
  }
  return true;
}

}  // namespace

FileStream::FileStream(Dict* dict, UInt64 offset, UInt32 obj_num, UInt16 gen_num)
    : Stream(dict), m_offset(offset), m_obj_num(obj_num), m_gen_num(gen_num) {}

FileStream::FileStream(Dict* dict, std::vector<UInt8> data)
    : Stream(dict), m_is_new(true), m_data(std::move(data)), m_in_memory(true) {}

FileStream::FileStream(Dict* dict, std::shared_ptr<const iStreamBytes> bytes)
    : Stream(dict), m_is_new(true), m_shared(std::move(bytes)), m_in_memory(true) {}

FileStream::~FileStream() { DropDeferredDeflate(); }

void FileStream::DeferDeflate(std::shared_ptr<DeferredDeflate> job) noexcept {
  DropDeferredDeflate();
  m_deferred = std::move(job);
  if (m_deferred) m_deferred->owner = this;
}

void FileStream::DropDeferredDeflate() noexcept {
  if (!m_deferred) return;
  m_deferred->owner = nullptr;
  m_deferred->Cancel();
  m_deferred.reset();
}

const UInt8* FileStream::MemoryBytes() const noexcept { return m_shared ? m_shared->Data() : m_data.data(); }

UInt32 FileStream::MemorySize() const noexcept {
  return m_shared ? m_shared->Size() : static_cast<UInt32>(m_data.size());
}

Obj* FileStream::Clone() const { return m_owner; }

void FileStream::SetMemoryData(std::vector<UInt8> data) noexcept {
  DropDeferredDeflate();
  m_data = std::move(data);
  m_shared.reset();
  m_offset = 0;
  m_is_new = true;
  m_in_memory = true;
  m_calc_length = 0;
  m_store_length = 0;
}

void FileStream::SetStoreData(UInt64 offset, UInt32 length) noexcept {
  DropDeferredDeflate();
  std::vector<UInt8>().swap(m_data);
  m_shared.reset();
  m_offset = offset;
  m_is_new = true;
  m_in_memory = false;
  m_calc_length = 0;
  m_store_length = length;
}

void FileStream::SetStreamData(const char* data, UInt32 size,
                               std::unique_ptr<Filters::Filter> encoder) {
  StreamDataWriter::SetStreamData(m_owner, data, size, std::move(encoder));
}

bool FileStream::GetLengthEntry(UInt32& length) const {
  Obj* value = const_cast<Dict*>(m_dict)->FindObj(Name(NameId::Length));
  if (!Obj::IsNumber(value)) return false;
  const double v = value->GetNumber();
  // Lengths outside 32 bits come from damaged files: negative reads as 0,
  // too large as the largest length.
  if (!(v > 0)) {
    length = 0;
  } else if (v >= 4294967295.0) {
    length = 0xFFFFFFFFu;
  } else {
    length = static_cast<UInt32>(v);
  }
  return true;
}

bool FileStream::HasFilters() const {
  Obj* filter = const_cast<Dict*>(m_dict)->FindObj(Name(NameId::Filter));
  if (!filter) return false;
  if (filter->IsName()) return true;
  return filter->IsArray() && filter->Size() > 0;
}

bool FileStream::IsEndstreamAt(Filters::Filter& reader, UInt32 length) const {
  try {
    reader.Seek(static_cast<Int64>(m_offset + length), Filters::e_begin);
  } catch (const std::exception&) {
    // A length that reaches past the end of the file is simply wrong.
    return false;
  }
  Filters::FilterReader in(reader);
  SkipWhiteAndComments(in);
  UInt64 pos = 0;
  return MatchWord(in, "endstream", pos);
}

UInt32 FileStream::CalcStmLength(Filters::Filter& reader, bool tolerate_end) const {
  if (m_calc_length != 0) return m_calc_length;
  Filters::FilterReader in(reader);
  UInt64 pos = 0;
  UInt64 white = 0;
  for (;;) {
    const Int32 c = in.Get();
    if (c < 0) break;
    ++pos;
    if (c != 'e') {
      white = IsPdfWhite(c) ? white + 1 : 0;
      continue;
    }
    const UInt64 white_before = white;
    white = 0;
    if (!MatchWord(in, "ndstream", pos)) continue;
    const UInt64 after_keyword = pos;
    // Whatever is skipped here is counted as read, like every other byte.
    for (;;) {
      const Int32 d = in.Peek();
      if (IsPdfWhite(d)) {
        in.Get();
        ++pos;
      } else if (d == '%') {
        Int32 e;
        do {
          e = in.Get();
          if (e >= 0) ++pos;
        } while (e >= 0 && e != '\r' && e != '\n');
      } else {
        break;
      }
    }
    if (MatchWord(in, "endobj", pos)) {
      const UInt64 length = after_keyword - white_before - 9;
      m_calc_length = length > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<UInt32>(length);
      return m_calc_length;
    }
    // "endstream" inside the data: the candidate is dropped.
  }
  if (tolerate_end) return 0;
  KYV_THROW("byte != EOF", "Unexpected end of stream");
}

std::unique_ptr<Filters::Filter> FileStream::GetRawStream(bool decrypt) const {
  if (m_in_memory) {
    return std::make_unique<Filters::ExtBufInputFilter>(MemoryBytes(), MemorySize());
  }
  SDFDoc* d = GetDoc();
  if (!d) KYV_THROW("d", "Stm -> NULL doc");
  DocImpl* doc = d->GetImpl();
  if (m_is_new) {
    // New data outside memory lies in the temporary store, never encrypted.
    TempFile* store = doc->FindStreamStore();
    if (!store) KYV_THROW("store", "The stream data is not available");
    std::unique_ptr<Filters::Filter> source;
    {
      Common::RecursiveLockGuard guard(doc->GetLock());
      source = store->GetReadFilter();
    }
    source->Seek(static_cast<Int64>(m_offset), Filters::e_begin);
    source->SetStreamLength(m_store_length);
    return source;
  }
  Filters::Filter* input = doc->GetInputFilter();
  if (!input) {
    // New data outside memory lives in the document's temporary store.
    KYV_THROW("input && !m_is_new", "The stream data is not available");
  }

  std::unique_ptr<Filters::Filter> source = input->CreateInputIterator();
  source->Seek(static_cast<Int64>(m_offset), Filters::e_begin);

  UInt32 stated = 0;
  const bool has_number = GetLengthEntry(stated);
  UInt32 len = stated;
  if (len == 0 || HasFilters()) {
    try {
      std::unique_ptr<Filters::Filter> probe = input->CreateInputIterator();
      if (len == 0 || !IsEndstreamAt(*probe, len)) {
        probe->Seek(static_cast<Int64>(m_offset), Filters::e_begin);
        len = CalcStmLength(*probe, has_number && stated == 0);
      }
    } catch (const std::exception&) {
      // A damaged stream is read with the length it states.
      m_calc_length = stated;
      len = stated;
    }
  }
  source->SetStreamLength(len);

  if (decrypt) {
    if (SecurityHandler* handler = doc->GetInputSecurityHandler()) {
      source = handler->CreateDecryptFilter(std::move(source), static_cast<Int32>(m_obj_num),
                                            m_gen_num);
    }
  }
  return source;
}

UInt32 FileStream::GetRawStreamLength() const {
  UInt32 length = 0;
  if (GetLengthEntry(length)) return length;
  if (m_is_new) return m_in_memory ? MemorySize() : m_store_length;
  GetRawStream(false);
  return m_calc_length;
}

void FileStream::GetDecodedStreamHlp(std::unique_ptr<Filters::Filter>& out, bool leave_last) const {
  StreamCreateDecodeChain(out, const_cast<FileStream*>(this), GetRawStream(true), leave_last);
}

void FileStream::Write(Filters::FilterWriter& out, const WriteOptions* options) const {
  // One writer for every stream: /Length corrected and the data encrypted
  // for the document's writing handler. A save points the stream at the
  // written data once the document reads from what it wrote.
  StreamDataWriter::WriteImpl(const_cast<FileStream*>(this), out, true, options);
}

}  // namespace SDF
}  // namespace kyv
