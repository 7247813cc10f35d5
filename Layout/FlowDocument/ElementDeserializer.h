#pragma once
// Rebuilds elements from the records that SimpleFlowDocument::Serialize
// writes: a writer whose events ("Type", the class's properties, "Children")
// create the elements inside a given node. Style references are left to the
// node's defaults; "Styles" and "Resources" are skipped.
#include <map>
#include <string>
#include <vector>

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/FlowModel.h"

namespace kyv {
namespace Layout {

class ElementDeserializer : public KeyValueSerializerBase {
public:
  explicit ElementDeserializer(iContentNode& target);
  ~ElementDeserializer() override;

  using KeyValueSerializerBase::Put;
  using KeyValueSerializerBase::PutNull;
  using KeyValueSerializerBase::StartArray;
  using KeyValueSerializerBase::StartObject;

  KeyValueSerializerBase& Put(StringRef key, double value) override;
  KeyValueSerializerBase& Put(StringRef key, bool value) override;
  KeyValueSerializerBase& PutNull(StringRef key) override;
  KeyValueSerializerBase& Put(StringRef key, StringRef value) override;
  KeyValueSerializerBase& StartArray(StringRef key) override;
  KeyValueSerializerBase& EndArray() override;
  KeyValueSerializerBase& StartObject(StringRef key) override;
  KeyValueSerializerBase& EndObject() override;

  // Elements created so far.
  size_t GetCreatedCount() const { return m_created; }

private:
  enum class Kind { kIgnore, kRoot, kElement, kChildren, kListInfo, kNumbers };
  struct Frame {
    Kind kind = Kind::kIgnore;
    iContentNode* node = nullptr;  // where children of this frame go
    bool built = false;
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> texts;
    std::vector<double> list;  // numbers of an array value
    std::string key;
  };
  void Build(Frame& frame);

  iContentNode& m_target;
  std::vector<Frame> m_frames;
  size_t m_created = 0;
};

}  // namespace Layout
}  // namespace kyv
