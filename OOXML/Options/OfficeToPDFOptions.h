#pragma once
// The validated view of an Office conversion's options: one flat JSON object
// whose members are the options. The value kinds of the known keys are
// checked once, at construction; absent keys read as their defaults.
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
class OptionsBase;
namespace OOXML {

class OfficeToPDFOptions {
public:
  // The option set is borrowed and must outlive the view. Throws
  // OOXMLException naming the first key, in table order, of a wrong kind.
  explicit OfficeToPDFOptions(OptionsBase& options);

  void Validate();
  bool HasKey(StringRef key) const;

  // A present key's value, or the fallback when it is absent.
  bool GetBool(StringRef key, bool fallback) const;
  double GetNumber(StringRef key, double fallback) const;
  StringRef GetString(StringRef key, StringRef fallback) const;

  StringRef GetPassword() const { return GetString("Password", ""); }
  // The greatest number of cells accepted; 0 is no limit, and so is any
  // value below 1. Values beyond 32 bits are held at the largest one.
  UInt32 GetExcelMaxAllowedCellCount() const;
  bool GetHideTotalNumberOfPages() const { return GetBool("HideTotalNumberOfPages", false); }
  StringRef GetLayoutResourcesPluginPath() const { return GetString("LayoutResourcesPluginPath", ""); }
  StringRef GetResourceDocPath() const { return GetString("ResourceDocPath", ""); }
  StringRef GetSmartSubstitutionPluginPath() const { return GetString("SmartSubstitutionPluginPath", ""); }
  StringRef GetTemplateLeftDelimiter() const { return GetString("TemplateLeftDelimiter", "{{"); }
  StringRef GetTemplateParamsJson() const { return GetString("TemplateParamsJson", ""); }
  StringRef GetTemplateRightDelimiter() const { return GetString("TemplateRightDelimiter", "}}"); }
  bool GetTemplateStrictMode() const { return GetBool("TemplateStrictMode", false); }
  bool GetDisplayChangeTracking() const { return GetBool("DisplayChangeTracking", true); }
  // The number options that switch something on do so at exactly 1.
  bool GetDisplayComments() const { return GetNumber("DisplayComments", 0) == 1; }
  bool GetDisplaySpeakerNotes() const { return GetNumber("DisplaySpeakerNotes", 0) == 1; }
  bool GetAnimationMode() const { return GetNumber("AnimationMode", 0) == 1; }
  StringRef GetLocale() const { return GetString("Locale", ""); }

  const std::vector<std::string>& GetKeys() const { return m_keys; }

private:
  OptionsBase& m_options;
  std::vector<std::string> m_keys;  // sorted by byte
};

}  // namespace OOXML
}  // namespace kyv
