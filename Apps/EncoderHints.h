#pragma once
#include <map>
#include <string>

namespace rastavo {

// The hints that go with every page export: a small dictionary of PDF names
// to numbers, names and booleans ("Quality", "ColorSpace", "BPC", "Dither").
// It stands in for a free-standing PDF dictionary and keeps the same keys and
// values, so that the export can take them over one by one.
class EncoderHints {
public:
  struct Value {
    enum Kind { kNumber, kName, kBool };
    Kind kind = kNumber;
    double number = 0;
    bool boolean = false;
    std::string name;

    bool operator==(const Value& other) const;
  };

  // Each replaces an entry of the same key.
  void PutNumber(const std::string& key, double value);
  void PutName(const std::string& key, const std::string& name);
  void PutBool(const std::string& key, bool value);

  // Null when the key is absent.
  const Value* Find(const std::string& key) const;
  size_t Size() const { return m_entries.size(); }
  const std::map<std::string, Value>& GetEntries() const { return m_entries; }

  // The entries in PDF syntax, keys in byte order: <</BPC 1/Dither false>>.
  std::string ToString() const;

private:
  std::map<std::string, Value> m_entries;
};

}  // namespace rastavo
