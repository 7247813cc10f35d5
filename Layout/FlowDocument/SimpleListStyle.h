#pragma once
#include <string>
// How the items of a list look per nesting level: numbering, label pattern,
// separator, picture bullet, paragraph style and legacy spacing.
#include "Common/FlexVector.h"
#include "Common/StackBackedString.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/StyleRef.h"
#include "Layout/FlowDocument/iSettableProperties.h"

namespace kyv {
class KeyValueSerializerBase;

namespace Layout {

class iListStyle : public iSettableProperties {
public:
  class iLevel : public iSettableProperties {
  public:
    class LegacySpacingInfo : public iSettableProperties {
    public:
      LegacySpacingInfo() = default;
      LegacySpacingInfo(bool isOn, double spacePoints, double indentPoints)
          : on(isOn), space(spacePoints), indent(indentPoints) {}
      LegacySpacingInfo(const LegacySpacingInfo& o) : iSettableProperties(), on(o.on), space(o.space), indent(o.indent) {}
      LegacySpacingInfo& operator=(const LegacySpacingInfo& o) {
        on = o.on, space = o.space, indent = o.indent;
        return *this;
      }
      // `Space` and `Indent` in 1/40 pt, kept in points; neither switches
      // the record on.
      bool SetProperty(UInt16 id, const PropertyValue& value) override;

      bool on = false;
      double space = 0;
      double indent = 0;
    };

    // A literal preceded by the number of `level` (none for -1).
    struct FormatPart {
      StackBackedString<8, char> text;
      Int32 level = -1;
    };

    virtual bool IsOrdered() const = 0;
    virtual void SetOrdered(bool on) = 0;
    virtual void SetNumberFormat(UInt8 format) = 0;
    virtual UInt8 GetNumberFormat() const = 0;
    virtual void SetLegalNumFormat(bool on) = 0;
    virtual bool IsLegalNumFormat() const = 0;
    virtual void SetNumberingStart(Int32 start) = 0;
    virtual Int32 GetNumberingStart() const = 0;
    virtual void SetRestartLevel(Int32 level) = 0;
    virtual Int32 GetRestartLevel() const = 0;
    virtual void AddFormatPart(Int32 level, StringRef text) = 0;
    virtual void ClearFormatParts() = 0;
    virtual const FormatPart* GetFormatParts(UInt32* count) const = 0;
    virtual const void* GetImage() const = 0;
    virtual void SetImage(const void* image) = 0;
    virtual UInt8 GetJustification() const = 0;
    virtual void SetJustification(UInt8 justification) = 0;
    virtual void Serialize(KeyValueSerializerBase& writer, UInt32 flags) const = 0;
    virtual Int32 GetLevelIndex() const = 0;
    virtual const StyleRef<iParagraphStyle>& GetParagraphStyle() const = 0;
    virtual StyleRef<iParagraphStyle>& GetParagraphStyleForEdit() = 0;
    virtual void SetParagraphStyle(const StyleRef<iParagraphStyle>& style) = 0;
    virtual void SetSeparator(StringRef separator) = 0;
    virtual StringRef GetSeparator() const = 0;
    // Appends the parts of a pattern such as "Item {0}.{1})".
    virtual void SetFormat(StringRef pattern) = 0;
    virtual void GetFormat(std::string* out) const = 0;
    virtual void SetLegacySpacing(const LegacySpacingInfo& spacing) = 0;
    virtual LegacySpacingInfo& GetLegacySpacingForEdit() = 0;
    virtual const LegacySpacingInfo& GetLegacySpacing() const = 0;
  };

  bool SetProperty(UInt16, const PropertyValue&) override { return false; }
  virtual UInt32 GetLevelCount() const = 0;
  // Level `index`; an index outside the levels raises the layout assertion.
  virtual iLevel& GetLevel(Int32 index) = 0;
  virtual const iLevel& GetLevel(Int32 index) const = 0;
  // Creates the missing levels up to `index` (a level index beyond 4096
  // raises the layout assertion rather than growing without bound).
  virtual iLevel& GetOrCreateLevel(Int32 index) = 0;
  virtual void CopyFrom(const iListStyle& other) = 0;
  virtual void Serialize(KeyValueSerializerBase& writer, UInt32 flags) const = 0;

  // The label of an item at `level` from the counter values of levels 0 up
  // to it (`count` of them): the level's format parts in order, each number
  // of a level not above `level` in that level's number format (decimal for
  // legal numbering, unless the format is decimal with a leading zero), then
  // the part's literal. With `ordered_only` the numbers of levels not marked
  // ordered are left out (the list style's own rule); the document's list
  // numbering numbers every level. `locale` chooses the words of the word
  // formats. A level the style lacks has no label.
  std::string ComposeLabel(Int32 level, const Int32* counters, UInt32 count, StringRef locale,
                           bool ordered_only = true) const;
};

class SimpleListStyleLevel : public iListStyle::iLevel {
public:
  explicit SimpleListStyleLevel(Int32 levelIndex) : m_levelIndex(levelIndex), m_restartLevel(levelIndex - 1) {}
  SimpleListStyleLevel(const SimpleListStyleLevel& other) = default;
  SimpleListStyleLevel& operator=(const SimpleListStyleLevel& other) = default;
  ~SimpleListStyleLevel() override = default;

  bool SetProperty(UInt16 id, const PropertyValue& value) override;
  iSettableProperties* GetPropertyObject(UInt16 id, Int32 index) override;

  bool IsOrdered() const override { return m_ordered; }
  void SetOrdered(bool on) override { m_ordered = on; }
  void SetNumberFormat(UInt8 format) override { m_numberFormat = format; }
  UInt8 GetNumberFormat() const override { return m_numberFormat; }
  void SetLegalNumFormat(bool on) override { m_legal = on; }
  bool IsLegalNumFormat() const override { return m_legal; }
  void SetNumberingStart(Int32 start) override { m_numberingStart = start; }
  Int32 GetNumberingStart() const override { return m_numberingStart; }
  void SetRestartLevel(Int32 level) override { m_restartLevel = level; }
  Int32 GetRestartLevel() const override { return m_restartLevel; }
  void AddFormatPart(Int32 level, StringRef text) override;
  void ClearFormatParts() override { m_parts.Clear(); }
  const FormatPart* GetFormatParts(UInt32* count) const override;
  const void* GetImage() const override { return m_image; }
  void SetImage(const void* image) override { m_image = image; }
  UInt8 GetJustification() const override { return m_justification; }
  void SetJustification(UInt8 justification) override { m_justification = justification; }
  void Serialize(KeyValueSerializerBase& writer, UInt32 flags) const override;
  Int32 GetLevelIndex() const override { return m_levelIndex; }
  const StyleRef<iParagraphStyle>& GetParagraphStyle() const override { return m_paragraphStyle; }
  StyleRef<iParagraphStyle>& GetParagraphStyleForEdit() override { return m_paragraphStyle; }
  void SetParagraphStyle(const StyleRef<iParagraphStyle>& style) override;
  void SetSeparator(StringRef separator) override { m_separator = separator; }
  StringRef GetSeparator() const override { return m_separator; }
  void SetFormat(StringRef pattern) override;
  void GetFormat(std::string* out) const override;
  void SetLegacySpacing(const LegacySpacingInfo& spacing) override { m_legacy = spacing; }
  LegacySpacingInfo& GetLegacySpacingForEdit() override { return m_legacy; }
  const LegacySpacingInfo& GetLegacySpacing() const override { return m_legacy; }

private:
  FlexVector<FormatPart, 1> m_parts;
  StackBackedString<8, char> m_separator{"\t"};
  const void* m_image = nullptr;
  StyleRef<iParagraphStyle> m_paragraphStyle;
  LegacySpacingInfo m_legacy;
  Int32 m_levelIndex;
  Int32 m_numberingStart = 1;
  Int32 m_restartLevel;
  UInt8 m_numberFormat = 1;
  UInt8 m_justification = 1;
  bool m_ordered = false;
  bool m_legal = false;
};

class SimpleListStyle : public iListStyle {
public:
  SimpleListStyle() = default;
  explicit SimpleListStyle(const iListStyle& source) { CopyFrom(source); }
  ~SimpleListStyle() override = default;

  iSettableProperties* GetPropertyObject(UInt16 id, Int32 index) override;
  UInt32 GetLevelCount() const override { return m_levels.Size(); }
  SimpleListStyleLevel& GetLevel(Int32 index) override;
  const SimpleListStyleLevel& GetLevel(Int32 index) const override;
  SimpleListStyleLevel& GetOrCreateLevel(Int32 index) override;
  void CopyFrom(const iListStyle& other) override;
  void Serialize(KeyValueSerializerBase& writer, UInt32 flags) const override;

  // The most levels a list style creates on request.
  static constexpr Int32 kMaxLevels = 4096;

private:
  FlexVector<SimpleListStyleLevel, 0> m_levels;
};

}  // namespace Layout
}  // namespace kyv
