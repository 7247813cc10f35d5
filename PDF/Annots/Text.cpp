// Icon appearances of notes, file attachments and sounds: a small fixed
// picture chosen by /Name, tinted with the annotation colour (white without
// one) and outlined in black, at the top-left corner of the rectangle.
#include <cmath>
#include <cstdio>

#include "Common/NumberLexer.h"
#include "PDF/Annots/AnnotsUtil.h"
#include "SDF/CoreTables.h"
#include "SDF/Name.h"
#include "SDF/NameEnumTable.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Annots {

namespace {

// Note icon pictures in a 20 x 20 box.
const char* const kNote =
    "0 G 0 i 0.61 w 4 M 0 j 0 J []0 d 1.5 19.5 m 18.5 19.5 l 18.5 6 l 13 0.5 l 1.5 0.5 l h B "
    "18.5 6 m 13 6 l 13 0.5 l S 4 15.5 m 16 15.5 l 4 12.5 m 16 12.5 l 4 9.5 m 16 9.5 l "
    "4 6.5 m 11 6.5 l S";
// Like most pictures here it sets its own stroke colour but not its first fill, so the tint must
// be in force before it starts. The text bars switch to black afterwards.
const char* const kComment =
    "0 G 0 i 0.60 w 4 M 1 j 0 J []0 d 4 19 m 16 19 l 18.2 19 19.5 17.7 19.5 15.5 c "
    "19.5 8.5 l 19.5 6.3 18.2 5 16 5 c 9 5 l 4 0.5 l 5.5 5 l 4 5 l 1.8 5 0.5 6.3 0.5 8.5 c "
    "0.5 15.5 l 0.5 17.7 1.8 19 4 19 c h B 0 g 4 15 12 1.2 re 4 12 12 1.2 re 4 9 8 1.2 re f";
// The disc takes the tint from outside; the question mark sets white itself.
const char* const kHelp =
    "0 G 0 i 0.59 w 4 M 1 j 0 J []0 d 19.5 10 m 19.5 15.25 15.25 19.5 10 19.5 c "
    "4.75 19.5 0.5 15.25 0.5 10 c 0.5 4.75 4.75 0.5 10 0.5 c 15.25 0.5 19.5 4.75 19.5 10 c h B "
    "1 1 1 rg 6.5 13 m 6.5 16.5 13.5 16.5 13.5 13 c 13.5 10.5 11 10.5 11 8 c 9 8 l "
    "9 11.5 11.5 11.5 11.5 13 c 11.5 14.7 8.5 14.7 8.5 13 c h f 9 3.5 2 2.5 re f";
const char* const kInsert =
    "0 G 0 i 0.59 w 4 M 0 j 0 J []0 d 10.01 0.33 m 0.54 0.33 l 5.27 8.35 l 10.01 16.36 l "
    "14.74 8.35 l 19.47 0.33 l 10.01 0.33 l h B";
// Drawn around a shifted origin: the leading cm moves it by 7.1836, 1.2061, which brings the
// leftmost x of -6.883 to about 0.3, inside the box. The shift is undone by the Q that Place
// writes after the picture.
const char* const kCheck =
    "0 G 0 i 0.59 w 4 M 1 j 0 J []0 d 1 0 0 1 7.1836 1.2061 cm 0 0 m 6.691 11.152 11.31 14.196 "
    "v 10.773 15.201 9.626 16.892 8.155 17.587 c 2.293 10.706 -0.255 4.205 y -4.525 9.177 l "
    "-6.883 5.608 l h b";
// The outline is written twice because a painting operator ends the path: first for the tinted
// fill, then for the black stroke. The small black square is the hole of the key.
const char* const kKey =
    "0 G 0 i 0.59 w 4 M 1 j 0 J []0 d 6 13 m 6 17 9 19.5 12.5 19.5 c 16 19.5 19 17 19 13 c "
    "19 9.5 16 7 13 7 c 11.5 7 l 11.5 4.5 l 9 4.5 l 9 2 l 6.5 2 l 6.5 0.5 l 1 0.5 l 1 5 l 6 10 l "
    "h f 6 13 m 6 17 9 19.5 12.5 19.5 c 16 19.5 19 17 19 13 c 19 9.5 16 7 13 7 c 11.5 7 l "
    "11.5 4.5 l 9 4.5 l 9 2 l 6.5 2 l 6.5 0.5 l 1 0.5 l 1 5 l 6 10 l h S 0 0 1 RG 0 g "
    "14 15 2.5 2.5 re f";
const char* const kParagraph =
    "0 G 0 i 0.59 w 4 M 1 j 0 J []0 d 9 19.5 m 18 19.5 l 18 17 l 16 17 l 16 0.5 l 13.5 0.5 l "
    "13.5 17 l 11.5 17 l 11.5 0.5 l 9 0.5 l 9 9 l 5 9 2 12.3 2 14.3 c 2 17.3 5 19.5 9 19.5 c h B";
// The triangle takes the tint, the bars under it are black.
const char* const kNewParagraph =
    "0 G 0 i 0.58 w 4 M 0 j 0 J []0 d 10 19.5 m 2.5 8 l 17.5 8 l h B 0 0 1 RG 0 g "
    "2 0.5 1.5 6 re 2 5 l 5.5 6.5 1.5 -6 re 10.5 0.5 1.5 6 re 10.5 5 4.5 1.5 re 13.5 3 1.5 3.5 re "
    "10.5 3 4.5 1.2 re f";

// The sound waves, stroked without a fill. They come before the tint and end in a space, so that
// the colour numbers appended next do not run into the S.
const char* const kSpeaker =
    "0 G 0 i 0.59 w 4 M 0 j 1 J []0 d  12.08 9.68 m 14.61 7.90 12.08 5.37 v S 13.77 11.99 m "
    "19.05 8.29 13.77 3.01 v S 15.74 14.56 m 24.10 8.70 15.74 0.35 v S ";
// Continues the graphics state of the waves: stroke colour and line width are still those set
// there, so it cannot be drawn by itself with the same look.
const char* const kSpeakerBody =
    " 1 j 0 J  9.68 14.38 m 5.43 10.05 l 5.43 10.05 l 0.38 10.05 l 0.38 5.01 l 5.43 5.01 l "
    "5.43 5.03 l 9.68 0.70 l 9.68 14.38 l h B 0.2 w 0 j  5.19 10.07 m 5.19 5.09 l S ";
// The stand takes the tint; the head is black, and the ring and cable are stroked in yellow.
const char* const kMic =
    "0 G 0 i 0.59 w 4 M 1 j 0 J []0 d 8 6 m 8 3 l 12 3 l 12 6 l h B 0 g 6.5 6 m 6.5 12 l "
    "13.5 12 l 13.5 6 l h f 1 1 0 RG 5.5 12 9 1 re S 10 3 m 10 1 15 1 18 0.5 c S";

// The pictures for attachments differ in size. The pin fits 14 x 20, the paperclip 7 x 17 and the
// tag 20 x 16, and GenerateFileAttachmentIcon passes the same numbers to Place; a changed outline
// needs its numbers changed there too.
const char* const kPushPin =
    "0 G 0 i 0.59 w 4 M 1 j 0 J []0 d 3 19.5 m 11 19.5 l 11 18 l 9.5 17 l 9.5 11 l 12.5 8.5 l "
    "1.5 8.5 l 4.5 11 l 4.5 17 l 3 18 l h B 7 8.5 m 7 0.5 l S";
const char* const kPaperclip =
    "0 G 0 i 0.8 w 4 M 1 j 1 J []0 d 5.5 4 m 5.5 13.5 l 5.5 15.5 4.6 16.5 3.5 16.5 c "
    "2.4 16.5 1.5 15.5 1.5 13.5 c 1.5 2.5 l 1.5 1.2 2.3 0.5 3.5 0.5 c 4.7 0.5 5.5 1.2 5.5 2.5 c "
    "5.5 3.5 l S 3.5 4 m 3.5 12.5 l S";
const char* const kTag =
    "0 G 0 i 0.59 w 4 M 1 j 0 J []0 d 0.5 15.5 m 12 15.5 l 19.5 8 l 12 0.5 l 0.5 0.5 l h B "
    "1 1 1 rg 14 8 m 14 9.1 13.1 10 12 10 c 10.9 10 10 9.1 10 8 c 10 6.9 10.9 6 12 6 c "
    "13.1 6 14 6.9 14 8 c h b";
// Sets white for the sheet and black for the bars, which would override a tint set earlier. The
// tint therefore goes between this part and kGraphBars.
const char* const kGraphFrame =
    "0 G 0 i 0.59 w 4 M 1 j 0 J []0 d 1 1 1 rg 0.5 0.5 19 19 re B 0 g 3 3 2 12 re 7 3 2 8 re "
    "11 3 2 14 re 15 3 2 6 re f ";
// Each bar lies half a unit inside its black one, for example 3.5 3.5 1 11 within 3 3 2 12, which
// leaves a black edge of 0.5 around the tint.
const char* const kGraphBars = " 3.5 3.5 1 11 re 7.5 3.5 1 7 re 11.5 3.5 1 13 re 15.5 3.5 1 5 re f";

// Gives three numbers and "rg " for the fill colour. The trailing space lets a picture be appended
// directly.
std::string ColorOp(const Annot& annot) {
  double rgb[3] = {1, 1, 1};
  const Annot::Color c = annot.GetColorAsRGB();
  if (c.count > 0)
    for (int i = 0; i < 3; ++i) rgb[i] = c.c[i];
  // The library's number format: "%g" writes a tiny component as "1e-05",
  // which content readers take for an unknown operator.
  std::string op;
  for (const double v : rgb) {
    char buf[64];
    // Without a formatter, or when it returns null, the component is written as 0, so rg still
    // gets its three operands.
    const char* text = Filters::detail::FormatNumberHook ? Filters::detail::FormatNumberHook(v, buf, sizeof buf)
                                                         : nullptr;
    op += text ? text : "0";
    op += ' ';
  }
  return op + "rg ";
}

// The picture placed with its box's top-left corner on the rectangle's.
GeneratedAppearance Place(const Annot& annot, const std::string& picture, double w, double h,
                          bool opacity) {
  const Rect rect = annot.GetRect();
  // The icon keeps its own size whatever the rectangle measures. With x1 = 100, y2 = 740 and a 20
  // x 20 picture, it is placed at 100, 720 and its box reaches to 120, 740.
  const double x = rect.x1, y = rect.y2 - h;
  ContentWriter out;
  if (opacity) out.SetOpacity(annot.GetStrokeOpacity(), annot.GetFillOpacity());
  // The q and Q pair confines the shift and all colours, widths and transforms set by the picture.
  out.Op("q");
  for (double v : {1.0, 0.0, 0.0, 1.0, x, y}) out.Num(v);
  out.Op("cm");
  out.Raw(picture);
  out.Op("Q");
  return GeneratedAppearance{out.Text(), Rect(x, y, x + w, y + h), out.Resources()};
}

}  // namespace

std::optional<GeneratedAppearance> GenerateTextIcon(const Annot& annot) {
  if (!annot.IsValid()) return std::nullopt;
  SDF::Obj* name = annot.GetSDFObj()->FindObj("Name");
  // Without a /Name, or with one that is neither a name nor a string, the note picture is used.
  Int32 icon = 6;
  if (name && name->IsName())
    icon = SDF::CoreTables::TextIcons().GetValue(name->GetName());
  else if (name && name->IsString())
    icon = SDF::CoreTables::TextIcons().GetValue(name->GetAsPDFText());
  // Indexed by the value from the TextIcons table, so the order here must follow that table.
  // Values outside 0 to 8 fall back to the note.
  const char* const pictures[] = {kComment, kKey,  kHelp,  kNewParagraph, kParagraph,
                                  kInsert,  kNote, kCheck, kNote};
  const char* picture = icon >= 0 && icon <= 8 ? pictures[icon] : kNote;
  return Place(annot, ColorOp(annot) + picture, 20, 20, true);
}

std::optional<GeneratedAppearance> GenerateFileAttachmentIcon(const Annot& annot) {
  if (!annot.IsValid()) return std::nullopt;
  SDF::Obj* name = annot.GetSDFObj()->FindObj("Name");
  // A /Name that is missing or not a name object gives the push pin. A string is not looked up
  // here, unlike for notes.
  const Int32 icon = name && name->IsName()
                         ? SDF::CoreTables::FileAttachmentIcons().GetValue(name->GetName())
                         : 1;
  switch (icon) {
    case 0: return Place(annot, kGraphFrame + ColorOp(annot) + kGraphBars, 20, 20, true);
    case 1: return Place(annot, ColorOp(annot) + kPushPin, 14, 20, true);
    case 2: return Place(annot, ColorOp(annot) + kPaperclip, 7, 17, true);
    case 3: return Place(annot, ColorOp(annot) + kTag, 20, 16, true);
    // A value outside the four pictures yields no appearance at all, whereas GenerateTextIcon
    // falls back to a default.
    default: return std::nullopt;
  }
}

std::optional<GeneratedAppearance> GenerateSoundIcon(const Annot& annot) {
  if (!annot.IsValid()) return std::nullopt;
  SDF::Obj* name = annot.GetSDFObj()->FindObj("Name");
  // Every name other than Mic, and a missing one, gives the speaker. Sound icons are placed
  // without the annotation's opacity.
  const bool mic = name && name->IsName() && std::string(name->GetName()) == "Mic";
  if (mic) return Place(annot, ColorOp(annot) + kMic, 20, 20, false);
  return Place(annot, kSpeaker + ColorOp(annot) + kSpeakerBody, 20, 20, false);
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
