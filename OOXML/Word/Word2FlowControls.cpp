// The Word converter's content controls: their settings, values bound
// from custom XML parts, dates, checkboxes and dropdown lists, at block
// and run level.
#include <string>

#include "Common/Exception.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/Word/Word2FlowConverter.h"
#include "OOXML/Word/Word2FlowFields.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "XMLParserGen/ParserRootBase.h"

namespace kyv {
namespace OOXML {

namespace {

using WordAccess::Element;
using WordAccess::FirstChild;

// The cover-page publish date is a binding Word never fills from its part.
constexpr char kCoverPagePrefixes[] = "xmlns:ns0='http://schemas.microsoft.com/office/2006/coverPageProps'";
constexpr char kCoverPagePublishDate[] = "/CoverPageProperties[1]/PublishDate[1]";

}  // namespace

// Tries the custom XML parts for the store item ID in order and returns the text from the first
// one where the path matches; a missing or unreadable part only passes the turn to the next.
std::optional<SdtReplacement> Word2FlowConverter::ResolveDataBinding(const FlowStructuredDocumentTag& tag, Int32& count,
                                                                     std::string* xpath_out) {
  count = 0;
  if (!tag.common || !tag.common->xpath) return std::nullopt;
  OPC::Package* package = m_file.GetPackage();
  if (package == nullptr) return std::nullopt;
  for (const std::string& name : m_file.DocumentCustomXmlPaths(tag.common->store_item_id.value_or(""))) {
    OPC::Part* part = package->GetPart(StringRef(name));
    if (part == nullptr) continue;
    std::string xpath = NormaliseBindingXPath(*tag.common->xpath);
    // A copied row of a repeating section reads its own item: each rewrite
    // replaces its text wherever it stands, taken literally.
    for (const auto& [from, to] : m_word.xpath_rules) {
      // An empty search text is found at every position, so the loop below would insert until the
      // length cap.
      if (from.empty()) continue;
      // The search resumes behind the inserted text, so a replacement that contains its own
      // pattern is not rewritten again: with "a" to "ab", "a/a" becomes "ab/a", then "ab/ab", and
      // stops. The length is tested before each replacement, so the path can pass the cap by one
      // replacement at most.
      for (size_t at = xpath.find(from); at != std::string::npos && xpath.size() < 65536; at = xpath.find(from, at + to.size())) {
        xpath.replace(at, from.size(), to);
      }
    }
    // Handed out before evaluation, so a caller gets the path even when nothing matches; it stays
    // untouched when no part is found.
    if (xpath_out != nullptr) *xpath_out = xpath;
    if (tag.common->prefix_mappings == std::string(kCoverPagePrefixes) && xpath == kCoverPagePublishDate)
      return std::nullopt;
    XML::ParserRootBase* parsed = nullptr;
    try {
      parsed = m_file.ParsePart(part);
    } catch (const Common::Exception& e) {
      Warn("The custom XML part " + name + " could not be read: " + e.GetMessage());
      continue;
    }
    const XML::ParserBranchBase* root = parsed != nullptr ? parsed->GetDocumentElement() : nullptr;
    std::string text;
    count = EvaluateBindingXPath(xpath, root, text);
    if (count > 0) {
      SdtReplacement r;
      r.kind = tag.kind;
      r.text = std::move(text);
      return r;
    }
  }
  return std::nullopt;
}

// Keeps just the count and the rewritten path and throws the value away. Its own tag and the
// direct call to ResolveDataBinding leave the converter's date state alone, which
// PrepareContentControl would change.
Int32 Word2FlowConverter::BindingCount(const XML::ParserBranchBase& sdt, std::string& xpath) {
  xpath.clear();
  FlowStructuredDocumentTag tag;
  tag.element = &sdt;
  Int32 count = 0;
  try {
    if (const Element* sdt_pr = FirstChild(&sdt, Name::sdtPr)) tag.CollectSdtPr(sdt_pr);
    ResolveDataBinding(tag, count, &xpath);
  } catch (const Common::Exception& e) {
    Warn(std::string("A content control's binding could not be read: ") + e.GetMessage());
    count = 0;
  }
  return count;
}

// A bound value comes first, reshaped for dates, then a checkbox's state; an empty result leaves
// the cached content. The date format is a member and outlives the control, so a date control
// without a format uses the last one set.
std::optional<SdtReplacement> Word2FlowConverter::PrepareContentControl(XML::ParserBranchBase& sdt,
                                                                        FlowStructuredDocumentTag& tag, bool block) {
  // Cleared for each control, or a plain one after a date control would have its bound text
  // treated as a date.
  m_shared_ctx.m_sdt_is_date = false;
  tag.element = &sdt;
  const Element* sdt_pr = FirstChild(&sdt, Name::sdtPr);
  if (sdt_pr != nullptr) tag.CollectSdtPr(sdt_pr);
  if (tag.date_format && !tag.date_format->empty()) m_date_format = *tag.date_format;
  if (tag.full_date) {
    m_shared_ctx.m_sdt_is_date = true;
    if (auto formatted = FormatFieldDate(m_date_format.empty() ? std::string("M/d/yyyy") : m_date_format, *tag.full_date);
        formatted && !tag.full_date->empty())
      m_formatted_full_date = *formatted;
  }
  Int32 count = 0;
  std::optional<SdtReplacement> replacement = ResolveDataBinding(tag, count);
  // A picture's bound value is image data, never text: the control keeps
  // its picture.
  if (replacement && replacement->kind == 2) replacement.reset();
  if (replacement) replacement = AdjustReplacement(tag, std::move(*replacement));
  if (replacement && m_shared_ctx.m_sdt_is_date) {
    // Only a block control formats its bound text. At run level, or when that text is empty or
    // does not format, the formatted full date stands in for it.
    if (auto formatted = FormatFieldDate(m_date_format.empty() ? std::string("M/d/yyyy") : m_date_format, replacement->text);
        block && formatted && !replacement->text.empty()) {
      replacement->text = *formatted;
    } else if (m_formatted_full_date) {
      replacement->text = *m_formatted_full_date;
    } else {
      // One bad value costs its control only: the cached content stays.
      Warn("Date is not formatted correctly");
      replacement.reset();
    }
  }
  // A checkbox shows its state even where its cached glyph disagrees.
  if (!replacement && tag.common && tag.common->checkbox && tag.common->checkbox->checked) {
    const SdtCheckbox& box = *tag.common->checkbox;
    const bool checked = *box.checked;
    const std::optional<SdtCheckboxSymbol>& symbol = checked ? box.checked_symbol : box.unchecked_symbol;
    // A missing symbol or code 0 falls back to U+2612, a box with an X, when checked and to
    // U+2610, an empty box, when not.
    const UInt32 code = symbol && symbol->code != 0 ? symbol->code : checked ? 0x2612 : 0x2610;
    SdtReplacement r;
    Layout::Utf8Append(r.text, code);
    replacement = std::move(r);
  }
  return replacement;
}

std::optional<SdtReplacement> Word2FlowConverter::TryPrepareContentControl(XML::ParserBranchBase& sdt,
                                                                           FlowStructuredDocumentTag& tag, bool block) {
  try {
    return PrepareContentControl(sdt, tag, block);
  } catch (const Common::Exception& e) {
    Warn(std::string("A content control's settings could not be read: ") + e.GetMessage());
  }
  return std::nullopt;
}

void Word2FlowConverter::BuildBoundCell(XML::ParserBranchBase& sdt, void (*build)(void*), void* context) {
  FlowStructuredDocumentTag tag;
  std::optional<SdtReplacement> replacement = TryPrepareContentControl(sdt, tag, true);
  // The cell's runs show the value as a block control's would; what was
  // shown before comes back however the build ends.
  struct Restore {
    FlowElementSharedContext& ctx;
    std::optional<SdtReplacement> saved;
    bool shown;
    ~Restore() {
      ctx.m_sdt_replacement = std::move(saved);
      ctx.m_sdt_replacement_shown = shown;
    }
  } restore{m_shared_ctx, std::move(m_shared_ctx.m_sdt_replacement), m_shared_ctx.m_sdt_replacement_shown};
  // Assigned even when empty: a moved-from optional still counts as engaged, and a cell without a
  // value of its own does not show that of a control around it.
  m_shared_ctx.m_sdt_replacement = std::move(replacement);
  m_shared_ctx.m_sdt_replacement_shown = false;
  build(context);
}

void Word2FlowConverter::BuildSDTRun(XML::ParserBranchBase& sdt, Layout::SimpleParagraph& para,
                                     const FlowRunProperties& base, Int32 depth) {
  FlowStructuredDocumentTag tag;
  std::optional<SdtReplacement> replacement = TryPrepareContentControl(sdt, tag, false);
  Element* content = FirstChild(&sdt, Name::sdtContent);
  // The settings are read before this exit, so a control without content can still change the date
  // format kept for later ones.
  if (content == nullptr) return;
  // Without a value of its own the control shows that of a control around it.
  const std::optional<SdtReplacement> saved = m_shared_ctx.m_sdt_replacement;
  const bool saved_shown = m_shared_ctx.m_sdt_replacement_shown;
  // A new value starts as not shown, so that the first run of this content takes it.
  if (replacement) {
    m_shared_ctx.m_sdt_replacement = std::move(replacement);
    m_shared_ctx.m_sdt_replacement_shown = false;
  }
  const auto shell = FlowDocToWord::Linkback::InlineShell::kContentControl;
  LinkInlineGroup({&sdt}, para, shell, [&] { BuildRunContent(*content, para, base, depth); });
  m_shared_ctx.m_sdt_replacement = saved;
  m_shared_ctx.m_sdt_replacement_shown = saved_shown;
}

}  // namespace OOXML
}  // namespace kyv
