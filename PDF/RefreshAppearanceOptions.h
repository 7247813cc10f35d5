#pragma once
// The options every appearance regeneration carries: a view over an option
// set (the caller's, or an empty one of its own) with the sorted list of the
// keys it holds, and the appearance stream the generators write into. A key
// counts only when it is in the list; its value is converted when a
// generator reads it, so a value of the wrong kind fails there ("value must
// be a bool", "value must be a string").
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kyv {
class OptionsBase;
class JSONOptionsBase;
namespace SDF {
class Obj;
}
namespace PDF {

class RefreshAppearanceOptions {
public:
  // Without a set, an empty one of its own.
  explicit RefreshAppearanceOptions(OptionsBase* options = nullptr);
  RefreshAppearanceOptions(const RefreshAppearanceOptions&) = delete;
  RefreshAppearanceOptions& operator=(const RefreshAppearanceOptions&) = delete;
  ~RefreshAppearanceOptions();

  // Reads the recognised keys that are present (run at construction).
  void Validate();

  RefreshAppearanceOptions& SetActiveOnly(bool value);
  RefreshAppearanceOptions& SetRefreshExisting(bool value);
  RefreshAppearanceOptions& SetBackgroundOnly(bool value);
  RefreshAppearanceOptions& SetStateToRefresh(const std::string& value);
  RefreshAppearanceOptions& SetUseRoundedCorners(bool value);
  RefreshAppearanceOptions& SetUseNonStandardRotation(bool value);
  // Adds a key to the list (sorted, no duplicates).
  void RegisterKey(const std::string& key);

  bool HasKey(const std::string& key) const;
  const std::vector<std::string>& GetKeys() const noexcept { return m_keys; }

  bool GetActiveOnly() const { return ReadBool("ActiveOnly", false); }
  bool GetBackgroundOnly() const { return ReadBool("BackgroundOnly", false); }
  bool GetUseRoundedCorners() const { return ReadBool("UseRoundedCorners", false); }
  bool GetUseNonStandardRotation() const { return ReadBool("UseNonStandardRotation", false); }
  // Absent: nothing (the caller's default applies).
  std::optional<bool> GetRefreshExisting() const;
  std::optional<std::string> GetStateToRefresh() const;

  // The stream the generators write into; set by the refresh driver.
  SDF::Obj* GetTargetStream() const noexcept { return mp_target; }
  void SetTargetStream(SDF::Obj* stream) noexcept { mp_target = stream; }

private:
  bool ReadBool(const char* key, bool fallback) const;

  std::unique_ptr<JSONOptionsBase> m_owned;
  OptionsBase* mp_options = nullptr;
  std::vector<std::string> m_keys;
  // Values given through the setters; the set of a caller may be read-only.
  std::map<std::string, bool> m_bools;
  std::map<std::string, std::string> m_strings;
  SDF::Obj* mp_target = nullptr;
};

}  // namespace PDF
}  // namespace kyv
