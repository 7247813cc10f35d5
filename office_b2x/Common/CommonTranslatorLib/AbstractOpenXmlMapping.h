#pragma once
#include <memory>

#include "Common/Types.h"

namespace kyv {

class b2x_XmlWriter;
class b2x_XmlDocument;

namespace b2xtranslator {
namespace CommonTranslatorLib {

// Base of every mapping that writes XML: holds the writer of the part it
// fills and, when it ends, frees the elements it created and never attached.
class AbstractOpenXmlMapping {
public:
  explicit AbstractOpenXmlMapping(std::shared_ptr<b2x_XmlWriter> writer);
  // The writer belongs to its part and is not deleted with the mapping.
  explicit AbstractOpenXmlMapping(b2x_XmlWriter* writer);
  virtual ~AbstractOpenXmlMapping();
  AbstractOpenXmlMapping(const AbstractOpenXmlMapping&) = delete;
  AbstractOpenXmlMapping& operator=(const AbstractOpenXmlMapping&) = delete;

protected:
  std::shared_ptr<b2x_XmlWriter> m_writer;
  b2x_XmlDocument* m_document = nullptr;

private:
  void Prepare();

  // The document's element generation when the mapping began: the elements
  // created later and still unattached are the mapping's to free.
  UInt64 m_generation = 0;
};

}  // namespace CommonTranslatorLib
}  // namespace b2xtranslator
}  // namespace kyv
