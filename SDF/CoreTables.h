#pragma once
// Program-wide constants that other parts of the library look up by value:
// the tables between enumerations of the public interface and their PDF
// names, the names and texts of the display-list cache and the OCR
// connector, the rich-text body template, the safe-file-name pattern and a
// few numeric constants. Each is built once, on first use, and never changes.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/Types.h"

namespace kyv {
namespace SDF {

class Name;
class NameEnumTable;

class CoreTables {
public:
  // The S entry of action dictionaries; unknown names give 20.
  static const NameEnumTable& ActionTypes();
  // Annotation subtypes; unknown names give 28.
  static const NameEnumTable& AnnotTypes();
  // Rubber-stamp icons; unknown names give 14.
  static const NameEnumTable& StampIcons();
  // Text-annotation icons; unknown names give 8.
  static const NameEnumTable& TextIcons();
  // File-attachment icons; unknown names give 4.
  static const NameEnumTable& FileAttachmentIcons();
  // Line-ending styles; unknown names give 10.
  static const NameEnumTable& LineEndings();
  // Form-field types; unknown names give 6.
  static const NameEnumTable& FieldTypes();
  // Viewer tool modes (no Unknown value: unknown names give -1).
  static const NameEnumTable& ToolModes();

  // Conformance error codes of the document's error set to the negative
  // numbering of the other reporting scheme.
  static const std::map<Int32, Int32>& ConformanceCodeMap();

  // ---- Display-list cache ----
  static constexpr const char* kCacheFolderName = "recently_used_cache";
  static constexpr const char* kCacheRecordFileName = "record.kyv";
  static constexpr const char* kCacheLockFileSuffix = ".lock.kyv";
  static constexpr const char* kCacheRecordTag = "DT_50";
  // The PDF name RecentlyUsed.
  static const Name& RecentlyUsedName();

  // ---- OCR connector ----
  static constexpr const char16_t* kOCRModule = u"OCRModule.exe";
  static constexpr const char16_t* kOCRModuleIRIS = u"OCRModuleIRIS.exe";
  static constexpr const char16_t* kOCRModuleLEAD = u"OCRModuleLEAD.exe";
  static constexpr const char16_t* kOCRLanguageDataSuffix = u".traineddata";
  static constexpr const char16_t* kOCRModuleNotFound = u"Failed to find OCR module";
  static constexpr const char16_t* kOCRLanguageNotFound = u"Requested language data file not found";
  static constexpr const char16_t* kOCRBadJSON = u"JSON could not be parsed";
  static constexpr const char16_t* kOCRBadXML = u"XML could not be parsed";
  static constexpr const char16_t* kOCRMoreInformation =
      u"For more information please see https://rastavo.invalid/help/ocr";
  static constexpr const char16_t* kOCREmpty = u"";
  // "eng", "deu", "fra", "ita", "rus", "spa", in that order.
  static const std::vector<const char16_t*>& OCRLanguages();
  // "eng", "deu", "fra", "ita", "spa".
  static const std::set<std::u16string>& OCRDefaultLanguages();

  // ---- Rich text ----
  // The XML declaration and the start tag of an XHTML body, left open for the
  // caller's own attributes and content.
  static constexpr const char* kRichTextBodyStart =
      "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
      "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" "
      "xfa:APIVersion=\"Acrobat:10.1.3\" xfa:spec=\"2.0.2\"";

  // A run of the characters that may not stand in a safe file name:
  // ? % * : | " < > . space \ /
  static constexpr const char* kUnsafeFileNamePattern = "[?%*:|\"<>. \\\\/]+";

  // ---- Numbers ----
  static constexpr Common::Matrix2D kIdentityMatrix = Common::Matrix2D(1, 0, 0, 1, 0, 0);
  static constexpr double kMetafileColorA[4] = {1, 0, 0, 0};
  static constexpr double kMetafileColorB[4] = {0, 0.6, 0.8, 0};
  struct Range {
    double first;
    double second;
  };
  static constexpr Range kRange255To0 = {255, 0};
  static constexpr Range kRange0To255 = {0, 255};
  static constexpr Range kRange0To1 = {0, 1};
  static constexpr Range kRange1To0 = {1, 0};
};

}  // namespace SDF
}  // namespace kyv
