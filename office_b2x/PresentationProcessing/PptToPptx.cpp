/*
 * Converts a binary presentation held in memory into package bytes, and wraps that conversion for
 * use from file to file. The bytes go through a storage reader and a document object, the mapping
 * fills a new package from the document, and the package is then serialised. The file version
 * reads the whole input first and starts writing only once the conversion has succeeded.
 */
#include "office_b2x/PresentationProcessing/PptToPptx.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <new>

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/PresentationPartMapping.h"

namespace kyv {
namespace b2xtranslator {

std::vector<UInt8> ConvertPptToPptx(const std::vector<UInt8>& ppt, const UString& password) {
  try {
    // The document is handed a pointer to the reader, and the reader is built on the source.
    // Locals are destroyed in reverse order, so keep these declarations in this sequence.
    b2x_streamreader source(ppt);
    StructuredStorage::Reader::StructuredStorageReader reader(source);
    auto document = std::make_shared<PptFileFormat::PowerpointDocument>(&reader, password);
    auto package = OpenXmlLib::PresentationML::PresentationDocument::Create(0);
    PresentationMLMapping::ConvertPresentation(document, package.get());
    return package->SaveToBytes();
  } catch (const b2x_exception&) {
    throw;
  } catch (const Common::Exception& e) {
    // The "Encrypted Document" failure and the null checks keep their texts.
    throw b2x_exception(e.GetCondition(), e.GetLineNumber(), e.GetFileName(), e.GetFunction(),
                        e.GetMessage(), 2);
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so this handler has to stand before the general one to
    // be reached.
    B2X_THROW("false", "Not enough memory to convert the presentation");
  } catch (const std::exception& e) {
    B2X_THROW("false", e.what());
  }
}

void ConvertPptFileToPptx(const std::string& ppt_path, const std::string& pptx_path, const UString& password) {
  std::ifstream in(ppt_path, std::ios::binary);
  if (!in) {
    const std::string message = "Cannot open the file " + ppt_path;
    B2X_THROW("false", message.c_str());
  }
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration. An empty file gives an empty vector, which goes on to the conversion like any
  // other input.
  const std::vector<UInt8> ppt((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<UInt8> pptx = ConvertPptToPptx(ppt, password);
  // Written beside the target and renamed, so that a failure leaves no file.
  const std::string partial = pptx_path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(pptx.data()), static_cast<std::streamsize>(pptx.size()));
    // Closing flushes what is still buffered, so the test that follows also catches a write that
    // fails only at this point.
    out.close();
    if (!out) {
      std::remove(partial.c_str());
      const std::string message = "Cannot write the file " + pptx_path;
      B2X_THROW("false", message.c_str());
    }
  }
  if (std::rename(partial.c_str(), pptx_path.c_str()) != 0) {
    std::remove(partial.c_str());
    const std::string message = "Cannot write the file " + pptx_path;
    B2X_THROW("false", message.c_str());
  }
}

}  // namespace b2xtranslator
}  // namespace kyv
