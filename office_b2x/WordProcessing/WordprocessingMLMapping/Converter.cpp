/*
 * Runs a whole conversion by handing each table or story of the parsed document to its own
 * mapping, in a fixed order. One context links them, so revision ids gathered while the stories
 * are written are there when the main settings are written. The settings also need a flag that the
 * main story sets, which is why they come after it. The glossary, if there is one, is then
 * converted as a document of its own with the same context.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/Converter.h"

#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/CommandTableMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/FontTableMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/MacroBinaryMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/NumberingMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/SettingsMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/StoryMappings.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/StyleSheetMapping.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

// Each table is checked just before use, so a document lacking one fails midway, after earlier
// parts have been written.
void Converter::Convert(DocFileFormat::WordDocument& doc, OpenXmlLib::WordprocessingML::WordprocessingDocument* docx) {
  B2X_CHECK_NOT_NULL(docx, "docx");
  ConversionContext context(docx, &doc);
  B2X_CHECK_NOT_NULL(doc.mCommandTable, "doc->mCommandTable");
  B2X_CHECK_NOT_NULL(doc.mListTable, "doc->mListTable");
  auto main = docx->GetMainDocumentPart();
  B2X_CHECK_NOT_NULL(main, "docx->getMainDocumentPart()");
  CommandTableMapping(main->GetKeyMapCustomizationsPart().get()).Apply(*doc.mCommandTable);
  {
    NumberingMapping numbering(&context, &doc, main->GetNumberingDefinitionsPart().get());
    // The list table is applied just for isWord97 documents; for the others the numbering is
    // worked out from the document itself. The check above wants a list table in both cases.
    if (doc.FIB->isWord97) numbering.Apply(*doc.mListTable);
    else numbering.ApplyAutoNumberedLists(doc);
  }
  B2X_CHECK_NOT_NULL(doc.mStyles, "doc->mStyles");
  StyleSheetMapping(&context, &doc, main->GetStyleDefinitionsPart().get()).Apply(*doc.mStyles);
  B2X_CHECK_NOT_NULL(doc.FontTable, "doc->FontTable");
  FontTableMapping(&context, main->GetFontTablePart().get()).Apply(*doc.FontTable);

  bool backgroundWritten = false;
  {
    MainDocumentMapping mapping(&context, main.get());
    mapping.Apply(doc);
    // The flag has its final value only after Apply, and it must be copied before the mapping goes
    // out of scope.
    backgroundWritten = mapping._backgroundWritten;
  }
  FootnotesMapping(&context, main->GetFootnotesPart().get()).Apply(doc);
  EndnotesMapping(&context, main->GetEndnotesPart().get()).Apply(doc);
  CommentsMapping(&context, main->GetCommentsPart().get()).Apply(doc);
  B2X_CHECK_NOT_NULL(doc.mDocumentProperties, "doc->mDocumentProperties");
  SettingsMapping(&context, main->GetSettingsPart().get(), backgroundWritten).Apply(*doc.mDocumentProperties);

  // A macro-enabled package carries the document's VBA project.
  const Int32 type = docx->GetDocumentType();
  if (type == 1 || type == 2) {
    // Without a project the VBA data part is not even requested, and the macro commands are left
    // out.
    if (auto project = MacroBinaryMapping(main.get()).Apply(doc))
      MacroDataMapping(project->GetVbaDataPart().get()).Apply(*doc.mCommandTable);
  }

  if (doc.Glossary) {
    DocFileFormat::WordDocument& g = *doc.Glossary;
    auto glossary = main->GetGlossaryPart();
    B2X_CHECK_NOT_NULL(glossary, "context.getDocx()->getMainDocumentPart()->getGlossaryPart().get()");
    GlossaryMapping(&context, glossary.get()).Apply(g);
    B2X_CHECK_NOT_NULL(g.FontTable, "doc->Glossary->FontTable");
    FontTableMapping(&context, glossary->GetFontTablePart().get()).Apply(*g.FontTable);
    B2X_CHECK_NOT_NULL(g.mStyles, "doc->Glossary->mStyles");
    // The context still points at the main document, so the glossary's styles must be given &g
    // explicitly.
    StyleSheetMapping(&context, &g, glossary->GetStyleDefinitionsPart().get()).Apply(*g.mStyles);
    B2X_CHECK_NOT_NULL(g.mDocumentProperties, "doc->Glossary->mDocumentProperties");
    SettingsMapping(&context, glossary->GetSettingsPart().get(), false).Apply(*g.mDocumentProperties);
  }
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
