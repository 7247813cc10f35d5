#pragma once
// The bytes of a package part in one of five forms: nothing, a parsed XML
// tree, a byte buffer, an input stream, or the package's own archive item
// read on demand. Contents are shared between parts by reference counting.
#include <memory>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Filters {
class Filter;
class FilterWriter;
}  // namespace Filters
namespace XML {
class ParserRootBase;
}
namespace OPC {

class Part;

class PartContent {
public:
  // A new stream from the start of the content, or null when it has none.
  virtual std::unique_ptr<Filters::Filter> GetStream() = 0;
  // Writes every byte at the writer's position and flushes it.
  virtual void WriteTo(Filters::FilterWriter& out);
  virtual XML::ParserRootBase* GetXMLRoot() { return nullptr; }
  // The byte buffer of a byte-array content; "Not supported." for the others.
  virtual std::vector<UInt8>& GetBuffer();
  virtual bool IsPackageContent() const { return false; }
  virtual ~PartContent();
};

class EmptyPartContent final : public PartContent {
public:
  std::unique_ptr<Filters::Filter> GetStream() override { return nullptr; }
  static const std::shared_ptr<PartContent>& Shared();
};

class XMLPartContent final : public PartContent {
public:
  explicit XMLPartContent(std::unique_ptr<XML::ParserRootBase> root);
  ~XMLPartContent() override;
  std::unique_ptr<Filters::Filter> GetStream() override;
  void WriteTo(Filters::FilterWriter& out) override;
  XML::ParserRootBase* GetXMLRoot() override { return m_root.get(); }

private:
  std::unique_ptr<XML::ParserRootBase> m_root;
};

class ByteArrayPartContent final : public PartContent {
public:
  ByteArrayPartContent() = default;
  ByteArrayPartContent(const void* data, UInt64 size);
  std::unique_ptr<Filters::Filter> GetStream() override;
  std::vector<UInt8>& GetBuffer() override { return m_bytes; }

private:
  std::vector<UInt8> m_bytes;
};

class FilterPartContent final : public PartContent {
public:
  explicit FilterPartContent(std::unique_ptr<Filters::Filter> stream);
  ~FilterPartContent() override;
  std::unique_ptr<Filters::Filter> GetStream() override;

private:
  std::unique_ptr<Filters::Filter> m_stream;
};

class BasePackagePartContent final : public PartContent {
public:
  explicit BasePackagePartContent(const Part* part) : m_part(part) {}
  std::unique_ptr<Filters::Filter> GetStream() override;
  bool IsPackageContent() const override { return true; }

private:
  const Part* m_part;
};

// A memory copy of the content's bytes, readable from its start.
std::unique_ptr<Filters::Filter> SerializeToMemory(PartContent& content);

// An input stream that owns a copy of the bytes.
std::unique_ptr<Filters::Filter> OwnedBytesStream(const UInt8* data, UInt64 size);

}  // namespace OPC
}  // namespace kyv
