/*
 * Holds the parts of VirtualStreamReader that are not plain forwarding: choosing the base stream
 * and refusing writes. Each constructor fills one of two pointers, and getBaseStream returns
 * whichever is set.
 */
#include "StructuredStorage/Reader/VirtualStreamReader.h"

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_messages.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {

VirtualStreamReader::VirtualStreamReader(std::shared_ptr<b2x_stream> stream)
    : m_stream(std::move(stream)) {}

VirtualStreamReader::VirtualStreamReader(std::shared_ptr<VirtualStream> stream)
    : m_virtualStream(std::move(stream)) {}

// A reader built from a null pointer is only noticed here, at its first use, and then throws.
std::shared_ptr<b2x_stream> VirtualStreamReader::getBaseStream() {
  if (m_stream) return m_stream;
  if (m_virtualStream) return m_virtualStream;
  B2X_THROW("false", b2x_msg::kUnexpected);
}

// The reference outlives the temporary shared pointer because the member still holds the stream.
b2x_stream& VirtualStreamReader::Base() { return *getBaseStream(); }

Int32 VirtualStreamReader::WriteRaw(const UInt8*, Int32) {
  B2X_THROW("false", b2x_msg::kNotImplemented);
}

void VirtualStreamReader::Write(const std::vector<UInt8>&, Int32, Int32) {
  B2X_THROW("false", b2x_msg::kNotImplemented);
}

void VirtualStreamReader::WriteByte(UInt8) { B2X_THROW("false", b2x_msg::kNotImplemented); }

void VirtualStreamReader::Flush() { B2X_THROW("false", b2x_msg::kReadOnlyStream); }

}  // namespace Reader
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
