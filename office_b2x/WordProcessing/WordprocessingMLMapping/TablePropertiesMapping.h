#pragma once
#include <memory>
#include <optional>

#include "office_b2x/WordProcessing/DocFileFormat/PropertyExceptions.h"
#include "office_b2x/WordProcessing/DocFileFormat/PropertyOperands.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/DocumentMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/PropertiesMapping.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {
class StyleSheet;
class WordDocument;
}  // namespace DocFileFormat
namespace WordprocessingMLMapping {

using BorderSlot = std::shared_ptr<DocFileFormat::BorderCode>;

// A table's properties (w:tblPr) from the table modifiers of its first row.
class TablePropertiesMapping : public PropertiesMapping {
public:
  TablePropertiesMapping(std::shared_ptr<b2x_XmlWriter> writer, const DocFileFormat::WordDocument* doc,
                         bool isWord97, bool inHeader);
  void Apply(const DocFileFormat::TablePropertyExceptions& tapx);
  // Whether the table's w:tblBorders received a border.
  bool HasBorders() const { return _hasBorders; }

  // Fills the six border slots from a table-borders modifier; others do nothing.
  static void ReadSprmTblBorders(const DocFileFormat::SinglePropertyModifier& sprm, BorderSlot& left, BorderSlot& top,
                                 BorderSlot& bottom, BorderSlot& right, BorderSlot& insideH, BorderSlot& insideV);

private:
  const DocFileFormat::WordDocument* _doc;
  bool _isWord97;
  bool _inHeader;
  bool _hasBorders = false;
  ElementPtr tblPr;
  ElementPtr tblBorders;
  BorderSlot brcLeft, brcTop, brcBottom, brcRight, brcHorz, brcVert;
};

// A row's exceptions to the table (w:tblPrEx) and its properties (w:trPr).
class TableRowPropertiesMapping : public PropertiesMapping {
public:
  TableRowPropertiesMapping(std::shared_ptr<b2x_XmlWriter> writer,
                            std::optional<DocFileFormat::CharacterPropertyExceptions> rowEndChpx,
                            const TableRowContext& context, UInt32 nFib);
  void Apply(const DocFileFormat::TablePropertyExceptions& tapx);
  Int32 gridBefore = 0;
  Int32 gridAfter = 0;

private:
  std::optional<DocFileFormat::CharacterPropertyExceptions> _rowEndChpx;
  TableRowContext _context;
  bool isWord97, isWord97Or2000, isWord2002OrLater;
  ElementPtr trPr, tblPrEx, tblBorders;
  BorderSlot brcLeft, brcTop, brcBottom, brcRight, brcHorz, brcVert;
};

// A cell's properties (w:tcPr): width, span, merge, borders, shading, margins.
class TableCellPropertiesMapping : public PropertiesMapping {
public:
  TableCellPropertiesMapping(std::shared_ptr<b2x_XmlWriter> writer, const TableGrid* grid, Int32 gridIndex,
                             Int32 cellIndex, bool isWord97);
  void Apply(const DocFileFormat::TablePropertyExceptions& tapx);
  // The grid columns the cell covers, at least 1 after Apply.
  Int32 gridSpan = 1;
  // The width of the cells merged into this one, added to its own.
  Int16 mergedWidth = 0;

private:
  void apppendCellShading(const DocFileFormat::Bytes& operand, Int32 index);
  void appendCellShd(const DocFileFormat::ShadingDescriptor& shd);

  const TableGrid* _grid;
  Int32 _gridIndex, _cellIndex;
  bool _isWord97;
  ElementPtr tcPr, tcMar, tcBorders;
  DocFileFormat::TableCellDescriptor tc;
  Int16 width = 0;
  Int32 widthType = 0;
  BorderSlot brcTop, brcLeft, brcRight, brcBottom;
};

// The width type (w:type) names of a table width.
std::string widthTypeName(Int32 type);

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
