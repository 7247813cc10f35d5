#include "office_b2x/TovalisGlue/b2x_zip.h"

#include <algorithm>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "ZIP/FileEntry.h"
#include "ZIP/ZIPEncode.h"
#include "ZIP/ZipFile.h"
#include "ZIP/ZipLocalEntry.h"

namespace kyv {

b2x_ZipWriter::b2x_ZipWriter()
    : m_buffer(std::make_unique<Filters::MemoryFilter>(0, false)),
      m_encoder(std::make_unique<Filters::zipencode::ZIPEncode>()) {
  m_encoder->SetMethod(0);
  m_encoder->AttachNonOwnedFilter(m_buffer.get());
  m_write_cursor = std::make_shared<Filters::FilterWriter>();
}

b2x_ZipWriter::~b2x_ZipWriter() {
  m_write_cursor.reset();
  m_encoder.reset();
  m_buffer.reset();
}

Int32 b2x_ZipWriter::getLength() { B2X_THROW("false", b2x_msg::kWrongUsage); }
Int32 b2x_ZipWriter::getPosition() { B2X_THROW("false", b2x_msg::kWrongUsage); }
void b2x_ZipWriter::setPosition(Int32) { B2X_THROW("false", b2x_msg::kWrongUsage); }
Int64 b2x_ZipWriter::Seek(Int64, Int32) { return 0; }
Filters::Filter* b2x_ZipWriter::GetFilterImpl() { return m_encoder.get(); }

void b2x_ZipWriter::Write(const std::vector<UInt8>& buffer, Int32 index, Int32 count) {
  B2X_CHECK(index >= 0 && index < static_cast<Int64>(buffer.size()), "index < (int)buffer.size()",
            b2x_msg::kIndexOutOfRangePlain);
  B2X_CHECK(count >= 0 && static_cast<Int64>(index) + count <= static_cast<Int64>(buffer.size()),
            "index + count <= (int)buffer.size()", b2x_msg::kIndexOutOfRangePlain);
  if (count > 0) WriteRaw(buffer.data() + index, count);
}

Int32 b2x_ZipWriter::Read(std::vector<UInt8>&, Int32, Int32) { B2X_THROW("false", b2x_msg::kWrong); }

void b2x_ZipWriter::AddEntry(const std::string& name) {
  if (m_write_cursor->GetFilter()) m_write_cursor->Commit();
  Filters::zipencode::ZipLocalEntry entry;
  std::string fixed = name;
  std::replace(fixed.begin(), fixed.end(), '\\', '/');
  entry.setFileName(fixed);
  entry.setVersionNeeded(20);
  entry.setDateTimeToNow();
  m_encoder->AddEntry(entry);
  m_write_cursor->AttachFilter(m_encoder.get());
}

void b2x_ZipWriter::Finish() {
  if (m_write_cursor->GetFilter()) m_write_cursor->Commit();
  const Int64 end = m_encoder->Finish();
  if (end != 0) m_buffer->Truncate(end);
}

std::unique_ptr<Filters::Filter> b2x_ZipWriter::CreateInputIterator() {
  if (!m_buffer->IsInputFilter()) m_buffer->SetAsInputFilter();
  return m_buffer->CreateInputIterator();
}

b2x_ZipReader::b2x_ZipReader(b2x_stream* stream) {
  auto* reader = dynamic_cast<b2x_streamreader*>(stream);
  B2X_CHECK(reader, "reader", b2x_msg::kUnexpectedPlain);
  m_zip = std::make_unique<Filters::zip::ZipFile>(reader->GetStandAloneBuFilter()->CreateInputIterator());
}

b2x_ZipReader::~b2x_ZipReader() = default;

std::shared_ptr<b2x_streamreader> b2x_ZipReader::OpenEntry(const std::string& name, UInt64 maxBytes) {
  // The packages held in binary files are Office packages, whose part names
  // ignore case; an exact match comes first.
  Filters::zip::FileEntry* found = m_zip->FindEntry(name.c_str());
  if (!found) found = m_zip->FindEntryIgnoringCase(name.c_str());
  if (!found) return nullptr;
  const UInt64 limit =
      std::min<UInt64>(maxBytes, found->getCompressedSize() * kMaxInflateRatio + 65536);
  std::unique_ptr<Filters::Filter> entry = m_zip->GetEntryStream(*found);
  if (!entry) return nullptr;
  Filters::FilterReader reader(entry.get());
  std::vector<UInt8> bytes;
  UInt8 chunk[4096];
  for (;;) {
    const UInt32 got = reader.Read(chunk, sizeof chunk);
    if (got == 0) break;
    if (bytes.size() + got > limit) B2X_THROW("size <= limit", b2x_msg::kEntryTooLarge);
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return std::make_shared<b2x_streamreader>(std::move(bytes));
}

}  // namespace kyv
