#pragma once
// What the appearance generators share: the generated appearance (content,
// bounding box, resources), a writer of content-stream operators, the
// elliptical arcs, the line endings and the quadrilaterals of markup
// annotations. Generated appearances serve drawing only: the annotation's
// own dictionary is never changed.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/Point.h"
#include "Common/Rect.h"
#include "PDF/Annot.h"

namespace kyv {
class UString;
namespace SDF {
class Obj;
class SDFDoc;
}
namespace PDF {
class Element;
class ElementBuilder;
class ElementBuilderImpl;
class Font;
class RefreshAppearanceOptions;
namespace Annots {

// One generated form: its content in default user space, its box (also the
// rectangle it is placed on) and the entries of its resource dictionary.
struct GeneratedAppearance {
  std::string content;
  Rect bbox;
  std::string resources;
  // Fonts of the annotation's document the content selects, by resource
  // name (entered into /Font beside those `resources` gives).
  std::vector<std::pair<std::string, SDF::Obj*>> fonts = {};
  // The codes (two bytes each) the content shows in each of those fonts:
  // a created font's saved subset holds only the glyphs recorded for it.
  std::vector<std::pair<SDF::Obj*, std::string>> shown = {};
};

// Where the path helpers below put their segments: appearance text, or a
// path element being built for the element writer.
class PathSink {
public:
  virtual ~PathSink() = default;
  virtual void MoveTo(double x, double y) = 0;
  virtual void LineTo(double x, double y) = 0;
  virtual void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
};

// The path of an element builder as a sink.
class ElementPathSink final : public PathSink {
public:
  explicit ElementPathSink(ElementBuilderImpl& builder) : m_builder(builder) {}
  void MoveTo(double x, double y) override;
  void LineTo(double x, double y) override;
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;

private:
  ElementBuilderImpl& m_builder;
};

// Appearance content written by the element writer: paths, painting,
// q/Q, cm and the colour, width, cap, join and dash operators become
// elements and graphics-state changes; other operators (text, marked
// content, images, names of the caller's resources) and `Raw` text are
// written as they stand, after which the writer writes every attribute an
// element sets again. Tracks the box of the points it was given.
class ContentWriter : public PathSink {
public:
  ContentWriter();
  ~ContentWriter() override;
  ContentWriter(const ContentWriter&) = delete;
  ContentWriter& operator=(const ContentWriter&) = delete;

  // An operand of the next operator.
  void Num(double v);
  // An operator (or several, with their operands, separated by spaces).
  void Op(const char* op);
  // Content text of the caller's own, written as it stands.
  void Raw(const std::string& text);
  void MoveTo(double x, double y) override;
  void LineTo(double x, double y) override;
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
  void Rect(double x, double y, double w, double h);
  void Close() { Op("h"); }
  // The path of `path` (an element the box builders made), added to the
  // path being written; its painting is the caller's.
  void AppendPath(const Element& path);
  // Stroke (RG/G/K) or fill (rg/g/k) colour by component count; nothing
  // for 0 components.
  void SetColor(const Annot::Color& color, bool stroke);
  void SetLineWidth(double w);
  void SetDash(const std::vector<double>& dash);
  // A graphics-state resource for the annotation's opacities and blend
  // mode, when they are not the defaults.
  void SetOpacity(double stroke, double fill, const char* blend = nullptr);

  // Bounding box of every point written, without stroke widths.
  bool HasBox() const { return m_has_box; }
  const kyv::PDF::Rect& Box() const { return m_box; }
  void IncludePoint(double x, double y);

  // The content written so far.
  std::string Text();
  const std::string& Resources() const { return m_resources; }

private:
  struct Impl;
  bool Mapped(const std::vector<std::string>& tokens);
  void FlushRaw();
  void WriteState();
  void WriteCurrent();

  std::unique_ptr<Impl> m;
  std::string m_operands;
  std::string m_raw;
  std::string m_resources;
  kyv::PDF::Rect m_box;
  bool m_has_box = false;
};

// Elliptical arc over the box (centre cx, cy, radii rx, ry) from `start` by
// `sweep` degrees, as at most 90-degree cubic pieces. With `line_to` the
// arc is joined to the current point by a line, else it begins with a move.
void AppendArc(PathSink& w, double cx, double cy, double rx, double ry, double start,
               double sweep, bool line_to);

// The outline of `r` with elliptical corners of radii (rx, ry), from the
// bottom edge, counter-clockwise; the caller closes it.
void AppendRoundedRect(PathSink& w, const Rect& r, double rx, double ry);

// A circular arc of radius `r` from the current point (x0, y0) to (x1, y1),
// with the large-arc and sweep flags of the end-point form (sweep 1 turns
// counter-clockwise); a radius too small to span the chord grows to it.
void AppendEndpointArc(PathSink& w, double x0, double y0, double r, bool large, bool sweep,
                       double x1, double y1);

// Cloudy borders: bumps of about `intensity` x 6.5 along the closed polygon
// `pts` (first point repeated at the end); below intensity 0.2 the plain
// polygon. The caller closes and paints the path.
void DrawCloudyPolygon(PathSink& w, const std::vector<Point>& pts, double intensity);
// Cloudy borders as a rectangle's closed polygon (normalised first,
// counter-clockwise).
void DrawCloudyRect(PathSink& w, Rect r, double intensity);
// The plain polygon: a move to the first point and lines to the others;
// fewer than three points draw nothing. The caller closes and paints it.
void DrawPolygon(PathSink& w, const std::vector<Point>& pts);

// Box paths on an element builder, which the caller paints and writes; each
// returns the builder's current element. MakeBoxPath: the box with the
// style's corner radii (at most half the box) when the options ask for
// rounded corners ("UseRoundedCorners") and both radii are at least 0.1,
// else the plain rectangle as the box gives it. MakeRectPath: the
// rectangle normalised.
Element& MakeBoxPath(const Rect& box, const Annot::BorderStyle& style, ElementBuilder& builder,
                     const RefreshAppearanceOptions& options);
Element& MakeBoxPathXYWH(double x, double y, double width, double height, const Annot::BorderStyle& style,
                         ElementBuilder& builder, const RefreshAppearanceOptions& options);
Element& MakeRectPath(ElementBuilder& builder, const Rect& rect);
// The border effect /BE: 1 when its /S is the name C (cloudy), else 0;
// whether it holds /I, and /I when a number (0 otherwise).
int GetBorderEffect(const Annot& annot);
bool HasBorderEffectIntensity(const Annot& annot);
double GetBorderEffectIntensity(const Annot& annot);
// Cloudy (GetBorderEffect 1), with the intensity the clouds use: /I when
// present (0 when not a number), else 2.
bool IsCloudy(const Annot& annot, double& intensity);

// Line-ending styles by their /LE names.
enum class EndingStyle { kSquare, kCircle, kDiamond, kOpenArrow, kClosedArrow, kButt,
                         kROpenArrow, kRClosedArrow, kSlash, kNone, kUnknown };
EndingStyle EndingFromName(const char* name);
// The annotation's /LE start and end styles; kNone where they are not given.
void ReadLineEndings(const Annot& annot, EndingStyle& start, EndingStyle& end);

// Draws an ending at `to`, pointing from `from` to `to`, with line width
// `width`; closed shapes are filled when `fill`. Returns the box of what it
// drew, widened by half the width. With `segment` the segment itself is
// stroked first.
kyv::PDF::Rect DrawLineEnding(ContentWriter& w, const Point& from, const Point& to, double width,
                              bool segment, EndingStyle style, bool fill);

// Endings drawn over the line's end (square, circle, diamond, the two
// arrows), which pull the line in.
bool IsPulledInEnding(EndingStyle style);
// Moves the ends with such endings towards each other by `distance` along
// the line; lines shorter than twice the distance stay. Modes 0 and 2 pull
// along the full direction; others move nothing.
void ShortenLineForEndings(Point& start, Point& end, double distance, int mode,
                           EndingStyle start_style, EndingStyle end_style);

// A font in `doc` that covers `text`, for text an appearance writes: an
// Identity-H font (codes are UTF-16 units) drawn through the installed face
// the name and the text choose. The name guides the choice alone when it
// has a space or more than one hyphen; otherwise it also names the font.
// `flags` is reserved (0). Throws when no font can be made.
Font CreateFontForText(SDF::SDFDoc& doc, const std::string& font_name, const UString& text, UInt32 flags);

// The Tj operator (with its line end) showing UTF-16 units as the two-byte
// codes of an Identity-H font such as CreateFontForText makes; the codes are
// appended to `shown`, for GeneratedAppearance::shown.
std::string IdentityTextOperator(const std::u16string& units, std::string& shown);
// The Tj operator showing `bytes` as a literal string, escaped.
std::string LiteralTextOperator(const std::string& bytes);

// The box of a text appearance turned by `rotation` degrees (0 or a
// multiple of 90) inside `rect` with a border of `border_width`, for text of
// `size`: its width and height in text space and the matrix from text space
// to appearance space. `add_size` pads the height by the size; `narrow`
// (or a box lower than twice the size) widens it by half the size, shifting
// centred (alignment 2) and right (3) text back.
struct TextBoxLayout {
  double width = 0;
  double height = 0;
  Common::Matrix2D matrix;
};
TextBoxLayout LayoutTextBox(const Rect& rect, double rotation, double border_width, double size, bool add_size,
                            int alignment, bool narrow);

// The quadrilaterals of /QuadPoints in counter-clockwise order (p0, p1 the
// base); the usual upper-left, upper-right, lower-left, lower-right order is
// put right.
std::vector<std::vector<Point>> ReadQuadPoints(const Annot& annot);

// The generated appearance of `annot`, or nothing for types without a
// generator or annotations that lack what their type needs (colour,
// vertices, paths).
std::optional<GeneratedAppearance> GenerateAppearance(const Annot& annot);

// Per-type generators, each in its own file.
std::optional<GeneratedAppearance> GenerateSquare(const Annot& annot);
std::optional<GeneratedAppearance> GenerateCircle(const Annot& annot);
std::optional<GeneratedAppearance> GeneratePolygon(const Annot& annot, bool closed);
std::optional<GeneratedAppearance> GenerateLine(const Annot& annot);
std::optional<GeneratedAppearance> GenerateInk(const Annot& annot);
std::optional<GeneratedAppearance> GenerateLink(const Annot& annot);
std::optional<GeneratedAppearance> GenerateTextMarkup(const Annot& annot);
std::optional<GeneratedAppearance> GenerateFreeText(const Annot& annot);
std::optional<GeneratedAppearance> GenerateTextIcon(const Annot& annot);
std::optional<GeneratedAppearance> GenerateFileAttachmentIcon(const Annot& annot);
std::optional<GeneratedAppearance> GenerateSoundIcon(const Annot& annot);
std::optional<GeneratedAppearance> GenerateCaret(const Annot& annot);

// A dictionary written in PDF syntax (the resources of a generated
// appearance), made into a direct object of `doc`; null when it does not
// read as one.
SDF::Obj* ParseResourceDict(SDF::SDFDoc* doc, const std::string& text);

// The text of lines a client wrapped itself (a JSON array of strings),
// joined by line feeds. Throws "Expected JSON array" or "Expected JSON
// string" for anything else.
std::string CreateContentsFromKyvWrappedTextLines(const std::string& json);

// The advance of a byte of standard Latin text in Helvetica, per unit of
// size (printable ASCII; anything else the width of a digit).
double HelveticaWidth(unsigned char ch);

// The vertices of /Vertices (whole pairs only); at most kMaxPoints.
std::vector<Point> ReadVertices(SDF::Obj* array);

// The colour of a widget's /MK entry `key` (BC, BG); no components when
// it is missing or not an array, non-numbers read as 0.
Annot::Color MKColor(SDF::Obj* widget, const char* key);

// Generated content of a hostile annotation stays bounded.
constexpr size_t kMaxPoints = 1 << 16;

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
