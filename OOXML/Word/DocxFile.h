#pragma once
// An opened word-processing document: the Office file with the cache of the
// roots of its six standard parts (font table, numbering, footnotes,
// endnotes, styles, settings), the lookup of related parts, and the factory
// of its Word converter.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "OOXML/OfficeFileBase.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
class ParserRootBase;
}  // namespace XML
namespace Layout {
class ConversionRunInfo;
}
namespace OOXML {

class Word2FlowConverter;

class DocxFile : public OfficeFileBase {
public:
  enum PartKind : int { eFontTable = 0, eNumbering, eFootnotes, eEndnotes, eStyles, eSettings, kPartKinds };
  enum RootMode : int { eFindOnly = 0, eCreate = 1 };

  // The source is read whole; options and run log may be null and outlive
  // the file. Every failure to open is an OOXMLBadOfficeDocException.
  DocxFile(std::unique_ptr<Filters::Filter> source, const OfficeToPDFOptions* options,
           Layout::ConversionRunInfo* run_info = nullptr);
  // The same over the package the caller has already opened from the
  // source; a null package opens the source as above.
  DocxFile(std::unique_ptr<Filters::Filter> source, std::unique_ptr<OPC::Package> opened,
           const OfficeToPDFOptions* options, Layout::ConversionRunInfo* run_info = nullptr);
  // The built-in blank document.
  DocxFile();
  ~DocxFile() override;

  // The root element of a standard part related to the main part; null when
  // the package has none (eFindOnly) or after creating it (eCreate).
  XML::ParserBranchBase* GetPartRoot(int kind, int mode = eFindOnly);
  // The parsed root element of the internal part that `part` names by the
  // officeDocument relationship type ending in `type_name`, or null.
  XML::ParserBranchBase* GetRelatedPartRoot(StringRef type_name, OPC::Part* part);
  // The part's parsed tree (parsed once); null for a missing part. A part
  // that is no XML throws.
  XML::ParserRootBase* ParsePart(OPC::Part* part);
  // The w:document element of the main part; throws "Malformed word
  // document!" when there is none.
  XML::ParserBranchBase* GetDocumentElement();

  // The names of the custom XML parts that hold the data of a store item
  // ID (compared as written), in the order found: the parts the main part
  // relates, then any "/customXml/itemN.xml" whose properties part carries
  // the ID. The core properties' ID names "/docProps/core.xml"; an empty ID
  // takes the first data part.
  std::vector<std::string> DocumentCustomXmlPaths(const std::string& store_item_id);

  // The Word converter over this file; it borrows the file.
  std::unique_ptr<Word2FlowConverter> FlowDocProvider(Layout::ConversionRunInfo* log, Int32 mode = 0);
  // The same converter, kept as the file's converter.
  std::shared_ptr<FlowConverterBase> CreateConverter(Layout::ConversionRunInfo* run_info, Int32 link_back) override;
  bool IsWriteProtected();

  static std::string PartContentType(StringRef base_name);
  static std::string PartRelationshipType(StringRef base_name);
  static const char* PartBaseName(int kind);

  Layout::ConversionRunInfo* GetRunInfo() const { return m_run_info; }

private:
  std::array<XML::ParserBranchBase*, kPartKinds> m_part_roots{};
  Layout::ConversionRunInfo* m_run_info = nullptr;
};

// Whether a font key has the GUID form "{8-4-4-4-12}" of hex digits.
bool IsValidFontKey(StringRef font_key);
// Removes the obfuscation of an embedded font's first 32 bytes with its key;
// false (and nothing changed) for a key that is no GUID or a font of 32
// bytes or fewer.
bool DeobfuscateFont(std::vector<UInt8>& bytes, StringRef font_key);

// A font the font table embeds, its obfuscation removed.
struct EmbeddedFontData {
  std::string family;
  bool bold = false, italic = false;
  std::vector<UInt8> bytes;
};
// Each font `file` embeds goes to `take`; `warn` hears of each one left out
// (no valid key, too large, unreadable).
void ReadEmbeddedFonts(DocxFile& file, const std::function<void(EmbeddedFontData&&)>& take,
                       const std::function<void(const std::string&)>& warn);

// The document element of a parsed main part: the first w:document, else the
// first w:wordDocument; throws OOXMLException "Malformed word document!".
XML::ParserBranchBase* GetDocument(XML::ParserRootBase* root);

// The one process-wide blank document, whose standard parts stand in for
// those a converted document lacks. Every part root is read when it is
// made, so that conversions on several threads only read it.
DocxFile& GetDefaultDocxFile();

}  // namespace OOXML
}  // namespace kyv
