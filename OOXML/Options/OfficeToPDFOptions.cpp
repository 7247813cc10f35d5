/*
 * Reads conversion options through typed getters that fall back to a default. The constructor
 * takes a sorted copy of the key names and then runs Validate, which throws on the first known key
 * whose value has the wrong kind. The getters look a key up in that copy and then fetch its value
 * from the borrowed option set on each call. Key presence is therefore fixed at construction,
 * while values are not copied into the view.
 */
#include "OOXML/Options/OfficeToPDFOptions.h"

#include <algorithm>
#include <cmath>

#include "Common/Options/KeyValuePair.h"
#include "Common/Options/OptionsBase.h"
#include "OOXML/Base/OOXMLException.h"

namespace kyv {
namespace OOXML {

namespace {

constexpr char kSourceFile[] = "OOXML/Options/OfficeToPDFOptions";

enum Kind { kNumber, kBool, kString };

// One known option: its exact key, the value kind it must hold and the text of the exception when
// it does not. Key comparison is case-sensitive.
struct KeyRule {
  const char* key;
  Kind kind;
  const char* message;
};

// In the order of validation; the first key of a wrong kind is reported.
constexpr KeyRule kRules[] = {
    {"AnimationMode", kNumber, "Wrong AnimationHandling Type!"},
    {"ApplyPageBreaksToSheet", kBool, "Wrong ApplyPageBreaksToSheet Type!"},
    {"DisableExcelHeadersFooters", kBool, "Wrong DisableExcelHeadersFooters Type!"},
    {"DisableExcelMargins", kBool, "Wrong DisableExcelMargins Type!"},
    {"DisableSheetHeightLimit", kBool, "Wrong DisableSheetHeightLimit Type!"},
    {"DisplayChangeTracking", kBool, "Wrong DisplayChangeTracking Type!"},
    {"DisplayComments", kNumber, "Wrong DisplayComments Type!"},
    {"DisplayHiddenCells", kBool, "Wrong DisplayHiddenCells Type!"},
    {"DisplayHiddenText", kBool, "Wrong DisplayHiddenText Type!"},
    {"DisplaySpeakerNotes", kNumber, "Wrong DisplaySpeakerNotes Type!"},
    {"ExcelDefaultCellBorderWidth", kNumber, "Wrong ExcelDefaultCellBorderWidth Type!"},
    {"ExcelMaxAllowedCellCount", kNumber, "Wrong ExcelMaxAllowedCellCount Type!"},
    {"HideTotalNumberOfPages", kBool, "Wrong HideTotalNumberOfPages Type!"},
    {"IncludeBookmarks", kBool, "Wrong IncludeBookmarks Type!"},
    {"IncrementalSave", kBool, "Wrong IncrementalSave Type!"},
    {"LayoutResourcesPluginPath", kString, "Wrong LayoutResourcesPluginPath Type!"},
    {"Locale", kString, "Wrong Locale Type!"},
    {"Password", kString, "Wrong Password Type!"},
    {"ResourceDocPath", kString, "Wrong ResourceDocPath Type!"},
    {"ShowExcelGridlines", kBool, "Wrong ShowExcelGridlines Type!"},
    {"SmartSubstitutionPluginPath", kString, "Wrong SmartSubstitutionPluginPath Type!"},
    {"structure_tag_level", kNumber, "Wrong StructureTagLevel Type!"},
    {"TemplateLeftDelimiter", kString, "Wrong TemplateLeftDelimiter Type!"},
    {"TemplateParamsJson", kString, "Wrong TemplateParamsJson Type!"},
    {"TemplateRightDelimiter", kString, "Wrong TemplateRightDelimiter Type!"},
    {"TemplateStrictMode", kBool, "Wrong TemplateStrictMode Type!"},
    {"UpdateDynamicFields", kNumber, "Wrong UpdateDynamicFields Type!"},
    {"UpdateTableOfContents", kBool, "Wrong UpdateTableOfContents Type!"},
};
// Keeps the table's length deliberate: adding or removing a rule fails to compile until this count
// is changed too.
static_assert(sizeof kRules / sizeof kRules[0] == 28, "the option table has 28 keys");

}  // namespace

OfficeToPDFOptions::OfficeToPDFOptions(OptionsBase& options) : m_options(options) {
  // The copy has to be sorted before Validate runs, because both Validate and HasKey use a binary
  // search on it.
  for (StringRef key : m_options.GetKeys()) m_keys.push_back(key.ToStdString());
  std::sort(m_keys.begin(), m_keys.end());
  Validate();
}

void OfficeToPDFOptions::Validate() {
  for (const KeyRule& rule : kRules) {
    // An absent key is no error; its getter answers with the default. Keys outside the table are
    // not checked at all.
    if (!std::binary_search(m_keys.begin(), m_keys.end(), std::string(rule.key))) continue;
    KeyValuePair value;
    m_options.GetValue(rule.key, value);
    const bool ok = rule.kind == kNumber ? value.IsNumber() : rule.kind == kBool ? value.IsBool() : value.IsString();
    if (ok) continue;
    const char* condition = rule.kind == kNumber ? "type.m_val_type == kJsonNumber"
                            : rule.kind == kBool ? "type.m_val_type == kJsonBool"
                                                 : "type.m_val_type == kJsonString";
    // The condition text names the expected kind and the message names the option, so a number
    // under "Locale" gives "Wrong Locale Type!".
    throw OOXMLException(condition, __LINE__, kSourceFile, "kyv::OOXML::OfficeToPDFOptions::Validate",
                         rule.message, 0);
  }
}

bool OfficeToPDFOptions::HasKey(StringRef key) const {
  return std::binary_search(m_keys.begin(), m_keys.end(), key.ToStdString());
}

bool OfficeToPDFOptions::GetBool(StringRef key, bool fallback) const {
  if (!HasKey(key)) return fallback;
  KeyValuePair value;
  m_options.GetValue(key, value);
  // For a key in the rule table the kind was checked at construction. The test here matters for
  // other keys, which may hold a value of any kind.
  return value.IsBool() ? value.GetBool() : fallback;
}

double OfficeToPDFOptions::GetNumber(StringRef key, double fallback) const {
  if (!HasKey(key)) return fallback;
  KeyValuePair value;
  m_options.GetValue(key, value);
  return value.IsNumber() ? value.GetDouble() : fallback;
}

StringRef OfficeToPDFOptions::GetString(StringRef key, StringRef fallback) const {
  if (!HasKey(key)) return fallback;
  KeyValuePair value;
  m_options.GetValue(key, value);
  return value.IsString() ? value.GetString() : fallback;
}

// Turns the JSON number, a double, into a 32-bit count by cutting off the fraction: 2.9 gives 2,
// 0.5 gives 0 and 5000000000 gives 4294967295.
UInt32 OfficeToPDFOptions::GetExcelMaxAllowedCellCount() const {
  const double v = GetNumber("ExcelMaxAllowedCellCount", 0);
  // Written as a negated comparison so that NaN, for which v >= 1 is false, also ends up as 0.
  if (!(v >= 1)) return 0;
  // Must come before the cast, since converting a double that is out of range for UInt32 is
  // undefined behaviour.
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<UInt32>(v);
}

}  // namespace OOXML
}  // namespace kyv
