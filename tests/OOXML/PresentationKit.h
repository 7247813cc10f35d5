/*
 * Turns a plain description of a deck into the bytes of a presentation package, and gives tests
 * two ways to look at the PDF made from it. The small builders nest: paragraphs go into a shape,
 * shapes are concatenated into a tree field of a slide, layout or master, and Package wraps those
 * in their root elements, stores them as parts and ties the parts together by relationships. The
 * strings are pasted in unescaped and unchecked, so a test can also hand over malformed content.
 * On the PDF side, pages are either drawn to pixels or read as text through a temporary file.
 */
#pragma once
// Presentations for the presentation converter tests, built in memory: a
// deck of slides over one layout, one master and a theme, each part's XML
// given as its inner content; and the converted PDF read back by page.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "PDF/PDFDoc.h"
#include "PDF/Render/PDFDraw.h"
#include "support/CommandLine.h"
#include "support/PageFixture.h"

namespace kyv {
namespace OOXML {
namespace deck {

// Ends in a slash because the type's last segment is appended to it: kRel plus "slide" is the full
// relationship type.
inline constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Starts with a blank because it is pasted straight after an element's name. Declaring the three
// prefixes on the root lets the inner fragments use a:, r: and p: without declaring them again.
inline constexpr char kNs[] =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// Prefix for the content types of presentation parts; the ending follows the dot, as in
// "slide+xml".
inline constexpr char kCt[] = "application/vnd.openxmlformats-officedocument.presentationml.";

// The accent is six hex digits without a number sign. Headings take the serif major font and other
// text the sans minor one, so the two font slots can be told apart in the output.
inline std::string Theme(const std::string& accent1 = "4472C4") {
  // The first piece is made a std::string because two character arrays can't be joined with a
  // plus.
  return std::string("<a:theme") + kNs + " name=\"Kit\"><a:themeElements><a:clrScheme name=\"Kit\">"
         "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
         "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
         "<a:dk2><a:srgbClr val=\"44546A\"/></a:dk2><a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2>"
         "<a:accent1><a:srgbClr val=\"" + accent1 + "\"/></a:accent1><a:accent2><a:srgbClr val=\"ED7D31\"/></a:accent2>"
         "<a:accent3><a:srgbClr val=\"A5A5A5\"/></a:accent3><a:accent4><a:srgbClr val=\"FFC000\"/></a:accent4>"
         "<a:accent5><a:srgbClr val=\"5B9BD5\"/></a:accent5><a:accent6><a:srgbClr val=\"70AD47\"/></a:accent6>"
         "<a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink><a:folHlink><a:srgbClr val=\"954F72\"/></a:folHlink>"
         "</a:clrScheme><a:fontScheme name=\"Kit\"><a:majorFont><a:latin typeface=\"DejaVu Serif\"/><a:ea typeface=\"\"/>"
         "<a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"DejaVu Sans\"/><a:ea typeface=\"\"/>"
         "<a:cs typeface=\"\"/></a:minorFont></a:fontScheme><a:fmtScheme name=\"Kit\"><a:fillStyleLst>"
         "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
         "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:fillStyleLst><a:lnStyleLst>"
         "<a:ln w=\"6350\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
         "<a:ln w=\"12700\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>"
         "<a:ln w=\"19050\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln></a:lnStyleLst>"
         "<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>"
         "<a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>"
         "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
         "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
}

// A shape: id, name, place and size in EMU, inner XML after the transform
// (fill, line) and the text body's paragraphs (none: no txBody); `ph` is
// the p:ph element or empty.
inline std::string Shape(int id, const std::string& ph, const std::string& xfrm, const std::string& fill,
                         const std::string& paragraphs = "", const std::string& body_pr = "<a:bodyPr/>") {
  // The schema fixes the order inside p:spPr as transform, geometry, fill, line, so xfrm goes
  // before fill. The id also makes the name: 7 gives "Shape 7".
  std::string s = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Shape " + std::to_string(id) +
                  "\"/><p:cNvSpPr/><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr><p:spPr>" + xfrm + fill + "</p:spPr>";
  // Without paragraphs the body properties are dropped too, so a body_pr passed alone has no
  // effect.
  if (!paragraphs.empty()) s += "<p:txBody>" + body_pr + "<a:lstStyle/>" + paragraphs + "</p:txBody>";
  return s + "</p:sp>";
}
// Lengths are EMU, 12700 to the point and 914400 to the inch, so x = 914400 lies 72 points from
// the left edge. The result includes a rectangle geometry; a shape of another geometry needs its
// own transform text.
inline std::string Xfrm(long long x, long long y, long long cx, long long cy) {
  return "<a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" +
         std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>";
}
inline std::string Solid(const std::string& rgb) { return "<a:solidFill><a:srgbClr val=\"" + rgb + "\"/></a:solidFill>"; }
// One paragraph with one run. The text must already be escaped for XML, and r_pr is the whole
// a:rPr element, which has to come before a:t.
inline std::string Para(const std::string& text, const std::string& r_pr = "<a:rPr lang=\"en-US\"/>") {
  return "<a:p><a:r>" + r_pr + "<a:t>" + text + "</a:t></a:r></a:p>";
}
// The group itself takes id 1, so shapes in it should be numbered from 2 to keep ids unique within
// the slide.
inline std::string Tree(const std::string& shapes) {
  return "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
         shapes + "</p:spTree>";
}

// A further part for the package. The id is what the referring XML writes in r:id or r:embed, the
// name is the part's path in the package, and the bytes are stored unchanged, so they may be
// binary.
struct Extra {
  std::string id, name, content_type, bytes, type;  // type: the relationship type's last segment
};

// The part's content is chosen in the order empty_part, raw, then the assembled fields. In the
// first two cases tree, attrs, bg, after and with_csld are ignored, while the layout relationship,
// extra parts, notes and links are still made.
struct Slide {
  std::string tree;       // p:spTree's shapes
  std::string attrs;      // on p:sld (show="0", showMasterSp="0")
  std::string bg;         // p:bg, whole
  std::string after;      // after p:cSld (p:clrMapOvr, p:timing)
  std::string notes;      // a notes slide's spTree shapes; empty: none
  // False leaves out the slide's relationship to the layout; the layout part stays in the package
  // under the master.
  bool with_layout = true;
  // False drops bg and tree together with p:cSld; `after` is still written.
  bool with_csld = true;
  std::string raw;        // replaces the whole part when given
  bool empty_part = false;  // the slide part holds no bytes at all
  std::vector<Extra> parts;  // related to the slide part
  // The owner must match the name of an entry in `parts` exactly, or the lookup in Package throws.
  // A nested part can't own another one, since it isn't entered in that lookup.
  std::vector<std::pair<std::string, Extra>> nested_parts;  // related to the part of `parts` so named
  // The target may be a later slide or the slide itself, but the index has to lie within the
  // deck's slides.
  std::vector<std::pair<std::string, int>> slide_links;  // relationship id, slide index (0-based)
  std::vector<std::pair<std::string, std::string>> url_links;  // relationship id, outside address
};

struct Deck {
  // 10 by 7.5 inches: 9144000 / 914400 and 6858000 / 914400.
  std::string sld_sz = "<p:sldSz cx=\"9144000\" cy=\"6858000\"/>";
  std::string pres_attrs;
  std::string pres_extra;  // after p:notesSz (defaultTextStyle, embeddedFontLst ...)
  // The whole a:theme element; Package puts just the XML declaration before it.
  std::string theme = Theme();
  std::string master_tree;
  // Index 1001 picks the first entry of the theme's background fills, whose phClr becomes bg1. The
  // master's colour map sends bg1 to lt1, so the default page is white.
  std::string master_bg = "<p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg>";
  std::string master_tx_styles;
  bool master_bom = false;  // the master part starts with a UTF-8 byte-order mark
  std::string layout_tree;
  std::string layout_attrs;
  std::string layout_after;  // p:clrMapOvr of the layout
  std::string layout_bg;
  std::vector<Slide> slides;
  std::vector<Extra> main_parts;  // related to the presentation part
};

// The root is named without its prefix, so "sld" gives p:sld. The attributes follow the namespaces
// directly and must therefore begin with a blank, as in ` show="0"`.
inline std::string Part(const char* root, const std::string& inner, const std::string& attrs = "") {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><p:") + root + kNs + attrs + ">" +
         inner + "</p:" + root + ">";
}

// The parts are made from the theme down to the slides, and the presentation part is filled last,
// because its XML lists relationship ids that exist only after the other parts are related to it.
inline std::string Package(const Deck& d) {
  OPC::Package p;
  OPC::Part* main = p.GetRelationships()->CreateRelatedPart(std::string(kRel) + "officeDocument", "ppt/presentation.xml",
                                                            std::string(kCt) + "presentation.main+xml", 1);
  const auto set = [](OPC::Part* part, const std::string& xml) { part->SetBytes(xml.data(), xml.size()); };
  OPC::Part* theme = main->GetRelationships()->CreateRelatedPart(
      std::string(kRel) + "theme", "ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml", 1);
  set(theme, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + d.theme);
  OPC::Part* master = main->GetRelationships()->CreateRelatedPart(std::string(kRel) + "slideMaster",
                                                                  "ppt/slideMasters/slideMaster1.xml",
                                                                  std::string(kCt) + "slideMaster+xml", 1);
  // The theme is one part reached from both the presentation and the master. Relationship ids
  // count per source part, so the rId1 here doesn't clash with the layout's rId1.
  master->GetRelationships()->AddRelationshipTo(*theme, StringRef(std::string(kRel) + "theme"), StringRef("rId1"));
  set(master, std::string(d.master_bom ? "\xEF\xBB\xBF" : "") + Part("sldMaster", "<p:cSld>" + d.master_bg + Tree(d.master_tree) +
                                    "</p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
                                    "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
                                    "accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>" +
                                    (d.master_tx_styles.empty() ? "" : "<p:txStyles>" + d.master_tx_styles + "</p:txStyles>")));
  OPC::Part* layout = master->GetRelationships()->CreateRelatedPart(std::string(kRel) + "slideLayout",
                                                                    "ppt/slideLayouts/slideLayout1.xml",
                                                                    std::string(kCt) + "slideLayout+xml", 1);
  // The link back to the master completes the chain a slide inherits through: slide, layout,
  // master, theme.
  layout->GetRelationships()->AddRelationshipTo(*master, StringRef(std::string(kRel) + "slideMaster"), StringRef("rId1"));
  set(layout, Part("sldLayout", "<p:cSld>" + d.layout_bg + Tree(d.layout_tree) + "</p:cSld>" + d.layout_after, d.layout_attrs));
  std::string ids;
  // Runs parallel to d.slides, so the slide links below can find a target part by its index.
  std::vector<OPC::Part*> slide_parts;
  for (size_t i = 0; i < d.slides.size(); ++i) {
    const Slide& s = d.slides[i];
    const std::string n = std::to_string(i + 1);
    std::string id;
    OPC::Part* slide = main->GetRelationships()->CreateRelatedPart(
        std::string(kRel) + "slide", "ppt/slides/slide" + n + ".xml", std::string(kCt) + "slide+xml", 1, &id);
    // Slide ids start at 256, the lowest value the schema allows, so the third slide gets 258. The
    // order of these entries is the order of the slides in the show.
    ids += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"" + id + "\"/>";
    slide_parts.push_back(slide);
    if (s.with_layout)
      slide->GetRelationships()->AddRelationshipTo(*layout, StringRef(std::string(kRel) + "slideLayout"), StringRef("rIdL"));
    if (s.empty_part) {
      set(slide, std::string());
    } else if (!s.raw.empty()) {
      set(slide, s.raw);
    } else {
      set(slide, Part("sld", (s.with_csld ? "<p:cSld>" + s.bg + Tree(s.tree) + "</p:cSld>" : std::string()) + s.after, s.attrs));
    }
    // Made anew for each slide, so nested parts can name only owners from the same slide.
    std::map<std::string, OPC::Part*> added;
    for (const Extra& e : s.parts) {
      OPC::Part* part = p.AddPart(StringRef(e.name), StringRef(e.content_type), 1);
      set(part, e.bytes);
      added[e.name] = part;
      slide->GetRelationships()->AddRelationshipTo(*part, StringRef(std::string(kRel) + e.type), StringRef(e.id));
    }
    for (const auto& [owner, e] : s.nested_parts) {
      OPC::Part* part = p.AddPart(StringRef(e.name), StringRef(e.content_type), 1);
      set(part, e.bytes);
      added.at(owner)->GetRelationships()->AddRelationshipTo(*part, StringRef(std::string(kRel) + e.type), StringRef(e.id));
    }
    // The notes part takes its slide's number: notes on the third slide alone are notesSlide3.xml.
    if (!s.notes.empty()) {
      OPC::Part* notes = slide->GetRelationships()->CreateRelatedPart(
          std::string(kRel) + "notesSlide", "ppt/notesSlides/notesSlide" + n + ".xml", std::string(kCt) + "notesSlide+xml", 1);
      set(notes, Part("notes", "<p:cSld>" + Tree(s.notes) + "</p:cSld>"));
    }
  }
  // Links need a second pass: a link from the first slide to the third can be made only when the
  // third part exists.
  for (size_t i = 0; i < d.slides.size(); ++i) {
    for (const auto& [id, index] : d.slides[i].slide_links)
      slide_parts[i]->GetRelationships()->AddRelationshipTo(*slide_parts[static_cast<size_t>(index)],
                                                            StringRef(std::string(kRel) + "slide"), StringRef(id));
    for (const auto& [id, url] : d.slides[i].url_links)
      slide_parts[i]->GetRelationships()->AddRelationship(StringRef(url), StringRef(std::string(kRel) + "hyperlink"),
                                                          true, StringRef(id));
  }
  for (const Extra& e : d.main_parts) {
    OPC::Part* part = p.AddPart(StringRef(e.name), StringRef(e.content_type), 1);
    set(part, e.bytes);
    main->GetRelationships()->AddRelationshipTo(*part, StringRef(std::string(kRel) + e.type), StringRef(e.id));
  }
  // The master's id wasn't asked for when the part was created, so it is looked up by relationship
  // type.
  std::string master_id;
  for (const auto& r : main->GetRelationships()->List())
    if (r.type == std::string(kRel) + "slideMaster") master_id = r.id;
  set(main, Part("presentation",
                 "<p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"" + master_id + "\"/></p:sldMasterIdLst>" +
                     (ids.empty() ? "" : "<p:sldIdLst>" + ids + "</p:sldIdLst>") + d.sld_sz +
                     "<p:notesSz cx=\"6858000\" cy=\"9144000\"/>" + d.pres_extra,
                 d.pres_attrs));
  Filters::MemoryFilter sink(4096, false);
  {
    // The inner scope ends the writer's life before the sink's buffer is read.
    Filters::FilterWriter w(sink);
    p.Save(w);
  }
  // The length is passed explicitly, since a zip package contains zero bytes.
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

// A page of a PDF rendered at `dpi`.
inline testing::RenderedPage RenderPage(const std::string& pdf, int page, double dpi = 72) {
  // At the default 72 dpi a pixel is one PDF unit, so positions in points can be used as pixel
  // positions.
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  PDF::PDFDraw draw(dpi);
  return testing::DrawPage(draw, doc.GetPage(page), PDF::PDFDraw::kRGB);
}

// A file that can't be opened gives an empty string, the same as an empty file.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using testing::HasTool;
using testing::RunCommand;

// The PDF in a temporary file, removed with the object.
struct TempPdf {
  // The path is made of the tag and the process id, so objects alive at the same time in one
  // process need different tags; otherwise they write and remove the same file.
  explicit TempPdf(const std::string& pdf, const std::string& tag) {
    path = (std::filesystem::temp_directory_path() / ("deck-" + tag + "-" + std::to_string(::getpid()) + ".pdf")).string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a tool opens it.
    std::ofstream(path, std::ios::binary) << pdf;
  }
  ~TempPdf() { std::filesystem::remove(path); }
  // pdftotext of one page (1-based), or of all when 0.
  std::string Text(int page = 0) const {
    // Page 2 becomes " -f 2 -l 2", the first and last page to read; zero or less reads the whole
    // document.
    const std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
    // The lone dash sends the text to standard output. Error messages are discarded, so a failed
    // run shows up as missing text.
    return RunCommand("pdftotext -layout" + range + " '" + path + "' - 2>/dev/null");
  }
  std::string path;
};

}  // namespace deck
}  // namespace OOXML
}  // namespace kyv
