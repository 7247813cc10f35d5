#pragma once
// The document operations through which converters and conversions hold a
// flow document. SimpleFlowDocument is the one implementation; elements reach
// the document's shared services through its iResourceProvider part.
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
class KeyValueSerializerBase;

namespace Layout {

class SimpleParagraph;
class SimpleGroup;
class DocumentSection;
class iContentElement;
class iContentNode;
class iParagraphStyle;
class iResourceProvider;
struct EmbeddedFont;

// Told of changes to elements of a document it was registered with.
class iResourceChangeListener {
public:
  virtual ~iResourceChangeListener() = default;
  // Before the element is destroyed.
  virtual void OnElementRemoved(iContentElement* element) = 0;
  // After `copy` was cloned from `source`.
  virtual void OnElementCopied(const iContentElement* source, iContentElement* copy) = 0;
  virtual void OnResourceNotification(Int32 value) { (void)value; }
};

class iFlowDocument {
public:
  // An embedded font's key: its family as registered (bold suffix removed)
  // and its style flags (1 bold, 2 italic).
  struct EmbeddedFontKey {
    std::string family;
    UInt32 style = 0;
    friend bool operator<(const EmbeddedFontKey& a, const EmbeddedFontKey& b) {
      return a.family != b.family ? a.family < b.family : a.style < b.style;
    }
  };
  struct EmbeddedFontEntry {
    EmbeddedFontKey key;
    std::shared_ptr<EmbeddedFont> font;
  };

  virtual ~iFlowDocument() = default;

  virtual SimpleParagraph* NewParagraph() = 0;
  virtual void BeginWordProcessingMode() = 0;
  virtual void EndWordProcessingMode() = 0;
  virtual void BeginPresentationMode() = 0;
  virtual void EndPresentationMode() = 0;
  virtual void BeginSpreadsheetMode() = 0;
  virtual void EndSpreadsheetMode() = 0;
  virtual Int32 GetMode() const = 0;
  // The locale of the default paragraph style (property "Locale").
  virtual void SetDefaultLocale(StringRef locale) = 0;
  virtual StringRef GetDefaultLocale() const = 0;
  virtual Int32 GetSequenceNumber() const = 0;
  // Inches.
  virtual void SetPageMargins(double left, double top, double right, double bottom) = 0;
  virtual void SetPageSize(double width, double height) = 0;
  virtual UInt32 GetChangeCounter() const = 0;
  // Types 0 to 2; another type fails the layout assertion
  // "type >= 0 && type < 3".
  virtual SimpleGroup* SpecialFootnoteContent(Int32 type) = 0;
  virtual SimpleGroup* GetSpecialFootnoteContent(Int32 type) const = 0;
  virtual SimpleGroup* SpecialEndnoteContent(Int32 type) = 0;
  virtual SimpleGroup* GetSpecialEndnoteContent(Int32 type) const = 0;
  virtual SimpleGroup* GetBody() = 0;
  virtual DocumentSection* AddBodySection() = 0;
  virtual DocumentSection* GetTrailingSection() = 0;
  virtual DocumentSection* EnsureTrailingSection() = 0;
  virtual SimpleGroup* GetAuxiliaryGroup() = 0;
  virtual DocumentSection* GetCurrentSection() = 0;
  virtual SimpleParagraph* InsertParagraph(iContentElement* after) = 0;
  virtual iParagraphStyle* GetDefaultParagraphStyle() = 0;

  // Embedded fonts. A registration without bytes is remembered as missing
  // and answers null.
  virtual std::shared_ptr<EmbeddedFont> AddEmbeddedFont(StringRef family, bool bold, bool italic,
                                                        std::vector<UInt8> data) = 0;
  virtual std::shared_ptr<EmbeddedFont> GetEmbeddedFont(StringRef family, bool bold, bool italic) const = 0;
  virtual void GetAllEmbeddedFonts(std::vector<EmbeddedFontEntry>& out) const = 0;
  virtual bool IsMissingFont(StringRef family, bool bold, bool italic) const = 0;

  // The body, then each section's headers and footers (each once), in child
  // order; the second form adds the special note contents that exist.
  virtual void GetContentRoots(std::vector<iContentNode*>& out) = 0;
  virtual void GetAllContentRoots(std::vector<iContentNode*>& out) = 0;

  virtual void AddResourceListener(iResourceChangeListener* listener) = 0;
  virtual void RemoveResourceListener(iResourceChangeListener* listener) = 0;

  virtual void SetNamedValue(StringRef name, StringRef value) = 0;
  virtual bool LookupNamedValue(StringRef name, std::string& value) const = 0;
  virtual void SetDocumentName(StringRef name) = 0;
  virtual StringRef GetDocumentName() const = 0;

  virtual iResourceProvider* GetResourceProvider() = 0;
  virtual const iResourceProvider* GetResourceProvider() const = 0;

  // Throws BadDocumentException "broken flow doc" with the findings.
  virtual void Validate() const = 0;
  virtual void Serialize(KeyValueSerializerBase& writer, UInt32 options) const = 0;
};

}  // namespace Layout
}  // namespace kyv
