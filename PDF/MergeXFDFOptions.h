#pragma once
// The options of an XFDF merge: "Force" (accept annotations without a name
// and repeated names) and "UseNonStandardRotation" (handed to the
// appearance regeneration of new annotations). Both are JSON booleans.
#include <string>
#include <vector>

namespace kyv {
class OptionsBase;
namespace PDF {

class MergeXFDFOptions {
public:
  // A view over `options`, which must outlive it. Throws "Wrong Force Type!"
  // or "Wrong UseNonStandardRotation Type!" for a value that is no boolean.
  explicit MergeXFDFOptions(OptionsBase& options);

  bool GetForce() const;
  bool GetUseNonStandardRotation() const;
  // True when the set holds the key.
  bool HasKey(const std::string& key) const;

  void Validate();

private:
  bool GetBool(const char* key) const;

  OptionsBase* m_options;
  std::vector<std::string> m_keys;  // sorted
};

}  // namespace PDF
}  // namespace kyv
