/*
 * Turns the bytes of a binary Word document into the bytes of a WordprocessingML package, in
 * memory or from one file to another. ConvertDocFileToDocx reads its input and calls TranslateDoc,
 * which runs Convert and turns standard exceptions into the library's own; ConvertDocToDocx keeps
 * just the package of that result. Convert opens the compound file, checks the version in the
 * WordDocument stream, builds the document model and maps it onto a new package. The one piece of
 * shared state is an atomic counter that keeps temporary file names apart.
 */
#include "office_b2x/WordProcessing/DocToDocx.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

#include <unistd.h>

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/Converter.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/MacroBinaryMapping.h"

namespace kyv {
namespace b2xtranslator {

namespace {

using StructuredStorage::Reader::StructuredStorageReader;

[[noreturn]] void RefuseNotWord(const std::string& detail) {
  // The reason the compound-file layer gave goes in the condition text.
  throw b2x_exception(detail.c_str(), __LINE__, __FILE__, KYV_FUNCTION, kNotAWordDocument, 2);
}

DocConversionResult Convert(const std::vector<UInt8>& bytes, const DocConversionOptions& options) {
  // Declared before the reader built on it, so it is destroyed after the reader.
  b2x_streamreader source{std::vector<UInt8>(bytes)};
  std::unique_ptr<StructuredStorageReader> reader;
  try {
    reader = std::make_unique<StructuredStorageReader>(source);
  } catch (const Common::Exception& e) {
    RefuseNotWord(e.GetMessage());
  }
  std::shared_ptr<StructuredStorage::Reader::VirtualStream> word;
  try {
    word = reader->GetStream(UString(u"WordDocument"));
  } catch (const Common::Exception& e) {
    RefuseNotWord(e.GetMessage());
  }
  if (!word) RefuseNotWord("no WordDocument stream");
  word->Seek(0, 0);
  const std::vector<UInt8> head = word->ReadBytes(4);
  if (head.size() < 4) RefuseNotWord("the WordDocument stream is too short");
  // The version is little-endian in bytes 2 and 3: C1 00 gives 0x00C1, which passes, while 64 00
  // gives 0x0064 and is refused. A zero is let through to the parser.
  const UInt16 nFib = static_cast<UInt16>(head[2] | (head[3] << 8));
  if (nFib != 0 && nFib < 0x65) {
    const std::string message = "Unsupported Word version: nFib " + std::to_string(nFib) +
                                " (Word 6 and later documents are converted).";
    B2X_THROW("nFib >= 0x65", message.c_str());
  }
  word->Seek(0, 0);

  DocFileFormat::WordDocument doc(reader.get(), options.password);
  doc.BuildHeaderAndFooterTable();
  // Settled before the package is created, because it selects the kind of package.
  const bool macros = options.keep_macros && WordprocessingMLMapping::HasMacroStorage(*reader);
  auto docx = OpenXmlLib::WordprocessingML::WordprocessingDocument::Create(macros ? 1 : 0);
  WordprocessingMLMapping::Converter::Convert(doc, docx.get());
  DocConversionResult result;
  result.package = docx->SaveToBytes();
  result.macro_enabled = macros;
  return result;
}

std::atomic<unsigned> g_tempCounter{0};

}  // namespace

std::vector<UInt8> ConvertDocToDocx(const std::vector<UInt8>& doc, const DocConversionOptions& options) {
  return TranslateDoc(doc, options).package;
}

DocConversionResult TranslateDoc(const std::vector<UInt8>& doc, const DocConversionOptions& options) {
  // Whatever went wrong below leaves as one of the library's exceptions; a
  // package half written is dropped with the stack.
  try {
    return Convert(doc, options);
  } catch (const Common::Exception&) {
    // Rethrown unchanged, so the condition text and code set further down reach the caller.
    throw;
  } catch (const std::bad_alloc&) {
    // The three specific handlers must stay above the one for std::exception, their base class,
    // which would otherwise catch them first.
    B2X_THROW("false", "Out of memory while converting the document.");
  } catch (const std::out_of_range&) {
    B2X_THROW("false", "invalid vector subscript");
  } catch (const std::length_error&) {
    B2X_THROW("false", b2x_msg::kNegativeGrow);
  } catch (const std::exception& e) {
    B2X_THROW("false", e.what());
  }
}

bool ConvertDocFileToDocx(const std::string& doc_path, const std::string& docx_path,
                          const DocConversionOptions& options) {
  std::ifstream in(doc_path, std::ios::binary);
  if (!in) B2X_THROW("false", ("Cannot open " + doc_path + " for reading.").c_str());
  std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) B2X_THROW("false", ("Cannot read " + doc_path + ".").c_str());
  const DocConversionResult result = TranslateDoc(bytes, options);
  const std::vector<UInt8>& docx = result.package;
  // The process id and the counter keep parallel conversions from sharing a temporary file, as in
  // out.docx.part-1234-0. Staying beside the target keeps the rename within one directory.
  const std::string temp = docx_path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(g_tempCounter++);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(docx.data()), static_cast<std::streamsize>(docx.size()));
    // Flushing before the test brings errors from buffered data into the stream state.
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      B2X_THROW("false", ("Cannot write " + docx_path + ".").c_str());
    }
  }
  // The target name is touched only here, after a complete write; POSIX rename replaces an
  // existing file in one step.
  if (std::rename(temp.c_str(), docx_path.c_str()) != 0) {
    std::remove(temp.c_str());
    B2X_THROW("false", ("Cannot write " + docx_path + ".").c_str());
  }
  return result.macro_enabled;
}

}  // namespace b2xtranslator
}  // namespace kyv
