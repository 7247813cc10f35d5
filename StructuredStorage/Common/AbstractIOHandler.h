#pragma once
#include <memory>

#include "Common/Types.h"
#include "StructuredStorage/Common/BitConverter.h"

namespace kyv {
class b2x_stream;

namespace b2xtranslator {
namespace StructuredStorage {
namespace Common {

class AbstractHeader;

// Base of the reader's input handler and the writer's output handler.
class AbstractIOHandler {
public:
  explicit AbstractIOHandler(b2x_stream* stream) : m_stream(stream) {}
  virtual ~AbstractIOHandler() = default;
  // Size of the underlying stream; the header checks compare sector numbers with it.
  virtual Int64 IOStreamSize() = 0;

  void SetHeader(AbstractHeader* header) { m_header = header; }
  AbstractHeader* GetHeader() const { return m_header; }
  BitConverter* GetBitConverter() const { return m_bitConverter.get(); }
  b2x_stream* GetStream() const { return m_stream; }

protected:
  b2x_stream* m_stream;
  std::shared_ptr<b2x_stream> m_owner;
  AbstractHeader* m_header = nullptr;
  std::unique_ptr<BitConverter> m_bitConverter;
};

}  // namespace Common
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
