/*
 * Supplies a part's bytes from different sources, namely a parsed tree, a byte array, a stream or
 * an archive item, through the same two calls. GetStream gives input to read, and WriteTo by
 * default pumps that stream into a writer. The helpers at the end turn content or raw bytes into a
 * stream that owns its memory.
 */
#include "OPC/PartContent.h"

#include <cstring>

#include "Common/Exception.h"
#include "Common/RefCountedBuffer.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/ExtSharedBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "XMLParserGen/ParserRootBase.h"

namespace kyv {
namespace OPC {

namespace {
constexpr char kSourceFile[] = "OPC/PartContent";
}

PartContent::~PartContent() = default;

void PartContent::WriteTo(Filters::FilterWriter& out) {
  std::unique_ptr<Filters::Filter> s = GetStream();
  // Content may have no stream, for example when the archive lacks the item; nothing is written
  // then.
  if (!s) return;
  Filters::FilterReader reader(*s);
  out.WriteFilter(reader);
  out.Flush();
}

std::vector<UInt8>& PartContent::GetBuffer() {
  throw Common::Exception("false", __LINE__, kSourceFile, "kyv::OPC::PartContent::GetBuffer", "%s",
                          "Not supported.");
}

const std::shared_ptr<PartContent>& EmptyPartContent::Shared() {
  // Created once on first use and kept to the end of the program, so the raw pointer from
  // Part::GetContent stays valid.
  static const std::shared_ptr<PartContent> empty = std::make_shared<EmptyPartContent>();
  return empty;
}

XMLPartContent::XMLPartContent(std::unique_ptr<XML::ParserRootBase> root) : m_root(std::move(root)) {}
XMLPartContent::~XMLPartContent() = default;

std::unique_ptr<Filters::Filter> XMLPartContent::GetStream() {
  Filters::MemoryFilter memory(4096, false);
  {
    // The inner scope finishes the writer before the buffer is read.
    Filters::FilterWriter writer(memory);
    m_root->WriteDocument(writer);
    writer.Flush();
  }
  return OwnedBytesStream(memory.GetBuffer(), memory.GetWrittenSize());
}

// Writes the tree straight to the output, without the copy in memory that GetStream makes.
void XMLPartContent::WriteTo(Filters::FilterWriter& out) {
  m_root->WriteDocument(out);
  out.Flush();
}

ByteArrayPartContent::ByteArrayPartContent(const void* data, UInt64 size)
    : m_bytes(static_cast<const UInt8*>(data), static_cast<const UInt8*>(data) + size) {}

std::unique_ptr<Filters::Filter> ByteArrayPartContent::GetStream() {
  return std::make_unique<Filters::ExtBufInputFilter>(m_bytes.data(), static_cast<UInt32>(m_bytes.size()));
}

FilterPartContent::FilterPartContent(std::unique_ptr<Filters::Filter> stream) : m_stream(std::move(stream)) {}
FilterPartContent::~FilterPartContent() = default;

// Each call asks for a new iterator and keeps m_stream, which must not be null; Part::SetStream
// drops the content instead of passing a null stream.
std::unique_ptr<Filters::Filter> FilterPartContent::GetStream() { return m_stream->CreateInputIterator(); }

std::unique_ptr<Filters::Filter> BasePackagePartContent::GetStream() {
  // Opens the archive item anew on each call, so the size limits apply to every read.
  return m_part->GetPackage()->OpenStream(m_part->GetName());
}

std::unique_ptr<Filters::Filter> SerializeToMemory(PartContent& content) {
  Filters::MemoryFilter memory(4096, false);
  {
    Filters::FilterWriter writer(memory);
    content.WriteTo(writer);
    writer.Flush();
  }
  return OwnedBytesStream(memory.GetBuffer(), memory.GetWrittenSize());
}

std::unique_ptr<Filters::Filter> OwnedBytesStream(const UInt8* data, UInt64 size) {
  if (size > 0xFFFFFFF0u) {
    throw Common::Exception("size <= 0xFFFFFFF0", __LINE__, kSourceFile, "kyv::OPC::OwnedBytesStream",
                            "%s", "Part is too large.");
  }
  RefPtr<RefCountedLargeBuffer> buffer = RefCountedLargeBuffer::Create(static_cast<UInt32>(size));
  // An empty source may come with a null pointer, as from an empty vector, and memcpy must not be
  // given one even for 0 bytes.
  if (size) std::memcpy(buffer->GetData(), data, size);
  return std::make_unique<Filters::ExtSharedBufInputFilter>(RefPtr<RefCountedByteBlock>(buffer),
                                                            static_cast<UInt32>(size));
}

}  // namespace OPC
}  // namespace kyv
