#include "office_b2x/Common/CommonTranslatorLib/AbstractOpenXmlMapping.h"

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace CommonTranslatorLib {

AbstractOpenXmlMapping::AbstractOpenXmlMapping(std::shared_ptr<b2x_XmlWriter> writer)
    : m_writer(std::move(writer)) {
  Prepare();
}

AbstractOpenXmlMapping::AbstractOpenXmlMapping(b2x_XmlWriter* writer) {
  B2X_CHECK_NOT_NULL(writer, "writer");
  m_writer = std::shared_ptr<b2x_XmlWriter>(writer, [](b2x_XmlWriter*) {});
  Prepare();
}

void AbstractOpenXmlMapping::Prepare() {
  if (!m_writer) return;
  if (!m_writer->GetDocument()) m_writer->WriteStartDocument();
  m_generation = m_writer->GetDocument()->m_generation;
  m_writer->WriteStartDocument();
  m_document = m_writer->GetDocument().get();
}

AbstractOpenXmlMapping::~AbstractOpenXmlMapping() {
  if (m_writer) {
    // A writer flushed after its document ended gets a new one; nothing of
    // the old document is left to free.
    if (!m_writer->GetDocument()) {
      m_writer->WriteStartDocument();
    } else if (m_writer->GetDocument().get() == m_document) {
      m_document->DeleteUnattachedAfter(m_generation);
    }
  }
  m_writer.reset();
}

}  // namespace CommonTranslatorLib
}  // namespace b2xtranslator
}  // namespace kyv
