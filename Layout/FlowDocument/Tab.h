#pragma once
// One tab stop of a paragraph style: a position, an alignment, the text that
// fills the tab's gap and the list-indent flag. A stop keeps its own copy of
// the fill text, so copies stay valid whatever the creator does with its bytes.
#include "Common/StackBackedString.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/iSettableProperties.h"

namespace kyv {
class KeyValueSerializerBase;

namespace Layout {

class Tab : public iSettableProperties {
public:
  Tab(Int32 alignment, Int32 position) : m_alignment(alignment), m_position(position) {}
  Tab(Int32 alignment, Int32 position, StringRef fill) : m_fill(fill), m_alignment(alignment), m_position(position) {}
  Tab(const Tab& other) : iSettableProperties() { CopyFrom(other); }
  Tab(Tab&& other) noexcept : iSettableProperties() { CopyFrom(other); }
  Tab& operator=(const Tab& other) { return CopyFrom(other); }
  ~Tab() override = default;

  // `FillString`, `Position` (1/40 pt), `Alignment`, `IsListIndentTab`.
  bool SetProperty(UInt16 id, const PropertyValue& value) override;

  Tab& CopyFrom(const Tab& other);
  // The default flag takes no part.
  bool IsEqual(const Tab& other) const;
  // Bit 0 of `flags` writes entries at their defaults too.
  void Serialize(KeyValueSerializerBase& writer, UInt32 flags) const;

  StringRef GetFillString() const { return m_fill; }
  Tab& SetFillString(StringRef fill) {
    m_fill = fill;
    return *this;
  }
  Int32 GetPosition() const { return m_position; }
  Tab& SetPosition(Int32 position) {
    m_position = position;
    return *this;
  }
  Int32 GetAlignment() const { return m_alignment; }
  Tab& SetAlignment(Int32 alignment) {
    m_alignment = alignment;
    return *this;
  }
  bool IsListIndentTab() const { return m_listIndent; }
  Tab& SetIsListIndentTab(bool on) {
    m_listIndent = on;
    return *this;
  }
  // Set on stops made from the default interval.
  bool IsDefault() const { return m_default; }
  void SetDefault(bool on) { m_default = on; }

private:
  StackBackedString<16, char> m_fill;
  Int32 m_alignment = 1;
  Int32 m_position = 0;
  bool m_listIndent = false;
  bool m_default = false;
};

}  // namespace Layout
}  // namespace kyv
