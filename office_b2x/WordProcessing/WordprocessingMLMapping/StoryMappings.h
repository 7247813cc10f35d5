/*
 * Declares one mapping per kind of text story, each a DocumentMapping whose Apply writes that
 * story for a given document. A mapping gets its target when it is constructed, and headers,
 * footers and text boxes also get there which piece of text they stand for. Apply then does the
 * whole job in one call.
 */
#pragma once
#include "office_b2x/WordProcessing/WordprocessingMLMapping/DocumentMapping.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

class MainDocumentMapping : public DocumentMapping {
public:
  MainDocumentMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part);
  void Apply(const DocFileFormat::WordDocument& doc) override;
  bool _backgroundWritten = false;
};

class HeaderMapping : public DocumentMapping {
public:
  HeaderMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part, const DocFileFormat::CharacterRange* range);
  void Apply(const DocFileFormat::WordDocument& doc) override;

private:
  // Not owned and not copied: the range must stay alive until Apply has run.
  const DocFileFormat::CharacterRange* _range;
};

class FooterMapping : public DocumentMapping {
public:
  FooterMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part, const DocFileFormat::CharacterRange* range);
  void Apply(const DocFileFormat::WordDocument& doc) override;

private:
  // Borrowed in the same way as the header's range.
  const DocFileFormat::CharacterRange* _range;
};

class FootnotesMapping : public DocumentMapping {
public:
  FootnotesMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part);
  void Apply(const DocFileFormat::WordDocument& doc) override;
};

class EndnotesMapping : public DocumentMapping {
public:
  EndnotesMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part);
  void Apply(const DocFileFormat::WordDocument& doc) override;
};

// The text of one text box as v:textbox, inside the shape that shows it.
class TextboxMapping : public DocumentMapping {
public:
  // The sides of the inset attribute in the order VML expects: left, top, right, bottom. Zero is a
  // real inset and differs from -1.
  struct Insets {
    Int32 left = -1, top = -1, right = -1, bottom = -1;  // EMU, -1 for none
  };
  TextboxMapping(ConversionContext* ctx, Int32 textboxIndex, OpenXmlLib::OpenXmlPart* targetPart,
                 std::shared_ptr<b2x_XmlWriter> writer, Insets insets, std::string layoutFlow, std::string nextTextbox);
  void Apply(const DocFileFormat::WordDocument& doc) override;

private:
  // Zero-based index into the text box plex of the target part's kind.
  Int32 _textboxIndex;
  Insets _insets;
  // Values for the style attribute; an empty one is left out.
  std::string _layoutFlow, _nextTextbox;
};

// The comments part: one comment per comment reference, with its author,
// initials, date and text.
class CommentsMapping : public DocumentMapping {
public:
  CommentsMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part);
  void Apply(const DocFileFormat::WordDocument& doc) override;
};

class GlossaryMapping : public DocumentMapping {
public:
  GlossaryMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part);
  void Apply(const DocFileFormat::WordDocument& doc) override;

private:
  // The index selects the entry's name; cp and cpEnd bound its text.
  void writeAutoTextDocPart(Int32 cp, Int32 cpEnd, size_t index);
};

// The separator and continuation separator notes of a notes part.
void writeSeparator(b2x_XmlWriter& writer, const char* element, const char* id, const char* type);

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
