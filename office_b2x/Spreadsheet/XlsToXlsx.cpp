/*
 * Turns the bytes of a binary workbook into the bytes of an Open XML package, with file-to-file
 * forms around the same conversion. The password and cell-limit forms build an
 * XlsConversionOptions and pass it on, so the whole work runs through Convert and the error
 * mapping of the options form. The file form converts completely in memory before it opens an
 * output, then writes a temporary file and renames it to the target. Warnings about form controls
 * are gathered after the mapping, from the parsed document and not from the package.
 */
#include "office_b2x/Spreadsheet/XlsToXlsx.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <new>

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/Converter.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/DrawingMapping.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/MacroBinaryMapping.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkBookData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/WorkSheetData.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/ObjectsSequence.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsDocument.h"

namespace kyv::b2xtranslator {

namespace {
constexpr const char kFile[] = "office_b2x/Spreadsheet/XlsToXlsx";

// The line reported is the one inside this function, the same for each caller, so the function
// name and the message must tell where the failure arose.
[[noreturn]] void Fail(const char* function, const std::string& message) {
  throw b2x_exception("false", __LINE__, kFile, function, message.c_str(), 2);
}

// The kind of a form control by its object type; null for other objects.
const char* FormControlKind(UInt16 ot) {
  // The returned words serve as map keys and as wording of the warnings, which add an article or a
  // plural s to the phrase that holds them.
  switch (ot) {
    case 0x07: return "button";
    case 0x0B: return "check box";
    case 0x0C: return "option button";
    case 0x0D: return "edit box";
    case 0x0E: return "label";
    case 0x0F: return "dialog frame";
    case 0x10: return "spinner";
    case 0x11: return "scroll bar";
    case 0x12: return "list box";
    case 0x13: return "group box";
    case 0x14: return "drop-down list";
    default: return nullptr;
  }
}

// The package carries form controls only as plain frames: each sheet's
// that are not drawn, and the printed lists whose entries come from no
// cells, are named once, by kind and count, so that the loss is not silent.
void NoteFormControls(const Spreadsheet::XlsFileFormat::XlsDocument& document, std::vector<std::string>& warnings) {
  const auto* book = document.workBookData();
  if (book == nullptr) return;
  for (const auto& sheet : book->sheets) {
    if (sheet == nullptr || sheet->objectsSequence == nullptr) continue;
    // Counts start afresh for each sheet. The ordered maps give the warnings of a sheet in
    // alphabetical order of kind, whatever the order of the objects.
    std::map<std::string, int> lost, bare;
    for (const auto* obj : sheet->objectsSequence->Objects()) {
      if (obj == nullptr) continue;
      const char* kind = FormControlKind(obj->ot);
      if (kind == nullptr) continue;
      // A control is counted in one map at most: in lost when it gets no frame, otherwise in bare
      // when it is a printed list box or drop-down list without a list of its own.
      if (!SpreadsheetMLMapping::IsFramedControlType(obj->ot)) ++lost[kind];
      else if (obj->printed && (obj->ot == 0x12 || obj->ot == 0x14) && !obj->hasList) ++bare[kind];
    }
    // Builds the whole sentence. One option button on sheet Data gives: An option button form
    // control of sheet "Data" is not drawn. Three check boxes give: 3 check box form controls of
    // sheet "Data" are not drawn.
    const auto note = [&](const std::string& kind, int n, const char* what) {
      const std::string one = std::string(kind.find_first_of("aeiou") == 0 ? "An " : "A ") + kind + " form control";
      warnings.push_back((n == 1 ? one : std::to_string(n) + " " + kind + " form controls") +
                         " of sheet \"" + sheet->name + "\" " + (n == 1 ? "is" : "are") + what);
    };
    for (const auto& [kind, n] : lost) note(kind, n, " not drawn");
    for (const auto& [kind, n] : bare) note(kind, n, n == 1 ? " drawn without its entries" : " drawn without their entries");
  }
}

std::vector<UInt8> Convert(const std::vector<UInt8>& xls, const XlsConversionOptions& options) {
  // The reader works on this stream and the document on the reader, so they are declared in this
  // order and destroyed in reverse.
  b2x_streamreader source(xls);
  StructuredStorage::Reader::StructuredStorageReader storage(source);
  const Int64 max_cells = options.max_cells;
  // Zero and negative limits both become 0, which means no limit; the test also keeps a negative
  // number from turning into a huge unsigned one.
  Spreadsheet::XlsFileFormat::XlsDocument document(&storage, max_cells > 0 ? static_cast<UInt64>(max_cells) : 0,
                                                   options.password);
  // Both the caller's wish and a project in the source are needed for the macro-enabled package
  // type. It is settled here because Create takes the type before anything is mapped.
  const bool macros = options.keep_macros && SpreadsheetMLMapping::HasVbaProjectStorage(storage);
  auto package = OpenXmlLib::SpreadsheetML::SpreadsheetDocument::Create(macros ? 1 : 0);
  SpreadsheetMLMapping::Converter::Convert(&document, package.get());
  // Lines are added to the caller's vector without clearing it, and none are added when the
  // mapping throws.
  if (options.warnings != nullptr) NoteFormControls(document, *options.warnings);
  return package->SaveToBytes();
}
// The password and cell-limit forms keep their plain packages.
XlsConversionOptions WithoutMacros(const UString& password, Int64 max_cells) {
  // The warnings pointer stays null, so the forms that come through here report no lost controls.
  XlsConversionOptions options;
  options.password = password;
  options.max_cells = max_cells;
  options.keep_macros = false;
  return options;
}
}  // namespace

std::vector<UInt8> ConvertXlsToXlsx(const std::vector<UInt8>& xls, const UString& password, Int64 max_cells) {
  return ConvertXlsToXlsx(xls, WithoutMacros(password, max_cells));
}

std::vector<UInt8> ConvertXlsToXlsx(const std::vector<UInt8>& xls, const XlsConversionOptions& options) {
  constexpr const char kFunction[] = "kyv::b2xtranslator::ConvertXlsToXlsx";
  try {
    return Convert(xls, options);
  } catch (const b2x_exception&) {
    // Passes on unchanged, keeping its own condition, place and code.
    throw;
  } catch (const Common::Exception& e) {
    // Keeps the place and text of the first failure and changes only the type and the code.
    throw b2x_exception(e.GetCondition(), e.GetLineNumber(), e.GetFileName(), e.GetFunction(), e.GetMessage(), 2);
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is itself a std::exception, so this handler has to stand before the general
    // one to give the clearer message.
    Fail(kFunction, "The workbook is too large to convert.");
  } catch (const std::exception& e) {
    Fail(kFunction, e.what());
  }
}

void ConvertXlsFileToXlsx(const std::string& xls_path, const std::string& xlsx_path, const UString& password,
                          Int64 max_cells) {
  ConvertXlsFileToXlsx(xls_path, xlsx_path, WithoutMacros(password, max_cells));
}

void ConvertXlsFileToXlsx(const std::string& xls_path, const std::string& xlsx_path,
                          const XlsConversionOptions& options) {
  constexpr const char kFunction[] = "kyv::b2xtranslator::ConvertXlsFileToXlsx";
  std::ifstream in(xls_path, std::ios::binary);
  if (!in) Fail(kFunction, "The file could not be opened: " + xls_path);
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Runs before any output is opened, so a failed conversion leaves an existing target as it was.
  const std::vector<UInt8> out = ConvertXlsToXlsx(bytes, options);
  // The temporary name lies beside the target, which keeps the rename within one directory.
  const std::string temp = xlsx_path + ".part";
  {
    std::ofstream o(temp, std::ios::binary | std::ios::trunc);
    if (!o) Fail(kFunction, "The file could not be written: " + xlsx_path);
    o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // Closed before the test because buffered bytes may fail only when they are flushed. The
    // stream keeps an earlier write error too, so one test covers both.
    o.close();
    if (!o) {
      std::remove(temp.c_str());
      Fail(kFunction, "The file could not be written: " + xlsx_path);
    }
  }
  // Until this succeeds the target holds its former content; on failure the temporary file is
  // removed.
  if (std::rename(temp.c_str(), xlsx_path.c_str()) != 0) {
    std::remove(temp.c_str());
    Fail(kFunction, "The file could not be written: " + xlsx_path);
  }
}

}  // namespace kyv::b2xtranslator
