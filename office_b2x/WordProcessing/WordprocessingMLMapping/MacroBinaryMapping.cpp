/*
 * Copies the VBA project of a Word document into a compound file built in memory and stores that
 * as the main part's VBA project part. HasMacroStorage probes the same storage path, so a caller
 * can ask first. A failed copy is reported as a warning, not thrown.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/MacroBinaryMapping.h"

#include "Common/DiagnosticHooks.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Common/Tools/VbaProjectCopy.h"
#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

namespace {
constexpr char16_t kProjectPath[] = u"\\Macros";
}  // namespace

bool HasMacroStorage(StructuredStorage::Reader::StructuredStorageReader& storage) {
  return HasVbaProjectAt(storage, kProjectPath);
}

std::shared_ptr<OpenXmlLib::VbaProjectPart> MacroBinaryMapping::Apply(const DocFileFormat::WordDocument& doc) {
  B2X_CHECK_NOT_NULL(doc.Storage, "doc.Storage");
  StructuredStorage::Writer::StructuredStorageWriter writer;
  if (!CopyVbaProject(*doc.Storage, kProjectPath, writer)) {
    Common::ReportToSink(2, "The VBA project lacks its PROJECT or PROJECTwm stream or cannot be read; the document is "
                            "written without it.");
    return nullptr;
  }
  // The part is requested only after the copy has succeeded, so the failure path above leaves the
  // main part untouched.
  auto part = _main->GetVbaProjectPart();
  writer.write(*part->GetStream());
  return part;
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
