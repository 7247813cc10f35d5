#include "PDF/RefreshAppearanceOptions.h"

#include <algorithm>

#include "Common/Exception.h"
#include "Common/Options/JSONOptionsBase.h"
#include "Common/Options/KeyValuePair.h"

namespace kyv {
namespace PDF {

RefreshAppearanceOptions::RefreshAppearanceOptions(OptionsBase* options) {
  if (!options) {
    m_owned = std::make_unique<JSONOptionsBase>();
    mp_options = m_owned.get();
    return;
  }
  mp_options = options;
  FlexVector<StringRef> keys = options->GetKeys();
  for (UInt32 i = 0; i < keys.size(); ++i)
    m_keys.emplace_back(keys[static_cast<Int32>(i)].Data(), keys[static_cast<Int32>(i)].Size());
  std::sort(m_keys.begin(), m_keys.end());
  m_keys.erase(std::unique(m_keys.begin(), m_keys.end()), m_keys.end());
  Validate();
}

RefreshAppearanceOptions::~RefreshAppearanceOptions() = default;

void RefreshAppearanceOptions::Validate() {
  // Nothing is reported here: a key of the wrong kind fails when a generator
  // reads it. Reading the keys once proves the set can be read at all.
  static const char* const kKeys[] = {"BackgroundOnly", "RefreshExisting", "StateToRefresh",
                                      "UseNonStandardRotation", "UseRoundedCorners"};
  for (const char* key : kKeys) {
    if (!HasKey(key) || !mp_options) continue;
    KeyValuePair value;
    mp_options->GetValue(StringRef(key), value);
  }
}

void RefreshAppearanceOptions::RegisterKey(const std::string& key) {
  auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
  if (it == m_keys.end() || *it != key) m_keys.insert(it, key);
}

bool RefreshAppearanceOptions::HasKey(const std::string& key) const {
  return std::binary_search(m_keys.begin(), m_keys.end(), key);
}

namespace {
RefreshAppearanceOptions& SetBool(RefreshAppearanceOptions& self, std::map<std::string, bool>& map,
                                  const char* key, bool value) {
  self.RegisterKey(key);
  map[key] = value;
  return self;
}
}  // namespace

RefreshAppearanceOptions& RefreshAppearanceOptions::SetActiveOnly(bool value) {
  return SetBool(*this, m_bools, "ActiveOnly", value);
}
RefreshAppearanceOptions& RefreshAppearanceOptions::SetRefreshExisting(bool value) {
  return SetBool(*this, m_bools, "RefreshExisting", value);
}
RefreshAppearanceOptions& RefreshAppearanceOptions::SetBackgroundOnly(bool value) {
  return SetBool(*this, m_bools, "BackgroundOnly", value);
}
RefreshAppearanceOptions& RefreshAppearanceOptions::SetUseRoundedCorners(bool value) {
  return SetBool(*this, m_bools, "UseRoundedCorners", value);
}
RefreshAppearanceOptions& RefreshAppearanceOptions::SetUseNonStandardRotation(bool value) {
  return SetBool(*this, m_bools, "UseNonStandardRotation", value);
}
RefreshAppearanceOptions& RefreshAppearanceOptions::SetStateToRefresh(const std::string& value) {
  RegisterKey("StateToRefresh");
  m_strings["StateToRefresh"] = value;
  return *this;
}

bool RefreshAppearanceOptions::ReadBool(const char* key, bool fallback) const {
  if (!HasKey(key)) return fallback;
  auto own = m_bools.find(key);
  if (own != m_bools.end()) return own->second;
  if (!mp_options) return fallback;
  KeyValuePair value;
  mp_options->GetValue(StringRef(key), value);
  return value.GetBool();
}

std::optional<bool> RefreshAppearanceOptions::GetRefreshExisting() const {
  if (!HasKey("RefreshExisting")) return std::nullopt;
  return ReadBool("RefreshExisting", true);
}

std::optional<std::string> RefreshAppearanceOptions::GetStateToRefresh() const {
  if (!HasKey("StateToRefresh")) return std::nullopt;
  auto own = m_strings.find("StateToRefresh");
  if (own != m_strings.end()) return own->second;
  if (!mp_options) return std::nullopt;
  KeyValuePair value;
  mp_options->GetValue(StringRef("StateToRefresh"), value);
  const StringRef text = value.GetString();
  return std::string(text.Data(), text.Size());
}

}  // namespace PDF
}  // namespace kyv
