#pragma once
#include "office_b2x/PresentationProcessing/PresentationMLMapping/DrawingEnvironment.h"

namespace kyv {
class b2x_XmlWriter;
namespace b2xtranslator {
namespace PresentationMLMapping {

// One DrawingML fill ("solidFill", "pattFill", "blipFill" or "gradFill")
// from the fill properties of an OfficeArt property table, written into the
// element the writer has open.
class FillMapping {
public:
  FillMapping(b2x_XmlWriter& writer, const DrawingEnvironment& environment)
      : m_writer(writer), m_environment(environment) {}
  // Writes nothing for fill types past 7 and for picture fills without a blip.
  void Apply(const OfficeDrawing::ShapeOptions& options);
  // Whether Apply writes an element for the table: places that need a fill
  // write none rather than an empty one.
  bool Writes(const OfficeDrawing::ShapeOptions& options) const;

  // The blip a fill property names: its complex bytes hold the record, or
  // its value is a 1-based blip store index. Null when there is none.
  static std::shared_ptr<OfficeDrawing::Record> FindBlip(const OfficeDrawing::ShapeOptions::PropertyEntry& entry,
                                                         const DrawingEnvironment& environment);
  // The bytes and image type a blip is written as; empty bytes when the
  // record is no picture.
  static std::vector<UInt8> BlipBytes(const OfficeDrawing::Record& blip, Int32& imageType);

private:
  void WriteSolid(const OfficeDrawing::ShapeOptions& options);
  void WritePattern(const OfficeDrawing::ShapeOptions& options);
  void WritePicture(const OfficeDrawing::ShapeOptions& options, bool tile);
  void WritePathGradient(const OfficeDrawing::ShapeOptions& options);
  void WriteLinearGradient(const OfficeDrawing::ShapeOptions& options);

  b2x_XmlWriter& m_writer;
  const DrawingEnvironment& m_environment;
  UInt32 m_opacity = 0x10000;
  UInt32 m_backOpacity = 0x10000;
  UInt32 m_shadeType = 0x10000;
};

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
