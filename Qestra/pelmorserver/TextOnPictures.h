#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Qestra/xqd/xqgeometry.h"

// Text set on a picture, or on a filled rectangle, that it cannot be read
// on: for the checks after an edit that moves text, grows it, or moves or
// shows what lies under it.
namespace kyv::Qestra {

struct ServerState;
struct XQGalley;
struct XQPage;
struct XQTextLine;
struct XQTextVisual;
struct XQVisual;
class XQPictureColours;

// A list of the page's pictures (opaque images) and opaque filled
// rectangles, each read where it stands when offered (its place before the
// edit) and where it stands when asked again, and the glyphs of a box set
// on one of them too little unlike it. A glyph is lost on a picture as on
// a dark fill: the picture dark there, the two of about one lightness and
// hue, at seven of nine places across the glyph's middle band that the
// clips about the picture let show; it is faint on it where seven of the
// nine are lost or faint (the ratio of their luminances under 4.5). A
// glyph lost on a rectangle of its own colour is the check of marks' to
// name; only one faint on it is told here. A hidden object shows nothing.
class XQTextOnPictures {
 public:
  explicit XQTextOnPictures(XQPage* page);
  ~XQTextOnPictures();
  XQTextOnPictures(const XQTextOnPictures&) = delete;
  XQTextOnPictures& operator=(const XQTextOnPictures&) = delete;

  // Takes `v` (named by the object `top` that holds it, or it) when it is
  // an opaque image or an opaque filled rectangle and the list has room;
  // true when taken.
  bool Offer(const XQVisual* v, const XQVisual* top);
  bool Empty() const { return m_pictures.empty(); }
  bool Full() const;
  // Reads the page's painting order, once the pictures are offered: a
  // point of a picture that a later painting may cover (a panel over a
  // photograph, under the text set on the panel) is not the text's ground
  // and is not asked. Without it every point of a picture is asked.
  void ReadPaintingOrder();

  // The pictures (their places in the list) some glyph of the box's shown
  // lines is lost or faint on, where they stood when offered (`before`) or
  // stand now: sorted, each once.
  std::vector<size_t> Met(XQGalley* g, bool before);

  // The lines of the box with a glyph now lost on one of the pictures, and
  // apart from those the lines with a glyph now faint on one, of pictures
  // none of its text was lost or faint on before (`before`, as Met gave
  // it): a picture some of the box's text stood on so before is passed
  // over, as a mark its text met before is. Of each kind, the first such
  // line and those pictures.
  struct Fresh {
    struct Kind {
      int lines = 0;
      const XQTextLine* first = nullptr;
      std::vector<size_t> pictures;
    };
    Kind lost, faint;
  };
  Fresh FreshLines(XQGalley* g, const std::vector<size_t>& before);

  // "Hidden" for the lines lost on the pictures, and for those only faint
  // on them, naming the pictures and the first such line's words. `where`:
  // " of the text box … on page …"; `moved_under`, when the pictures moved:
  // ", moved under " (followed by "it" or "them"). True when it warned.
  bool Warn(ServerState* state, const Fresh& fresh, const std::string& where, const char* moved_under) const;

 private:
  struct Picture;
  struct OnPicture {
    const XQTextVisual* c;
    size_t picture;
    bool lost;
  };
  std::vector<OnPicture> On(XQGalley* g, bool before);
  std::string Named(const std::vector<size_t>& pictures) const;

  XQPage* m_page;
  std::vector<std::unique_ptr<Picture>> m_pictures;
  // The fills and images of the page, each with its place in the painting
  // order, where ReadPaintingOrder read them.
  std::vector<std::pair<const XQVisual*, size_t>> m_paints;
  bool m_ordered = false;
  int m_read = 0;  // pictures whose samples were read
};

}  // namespace kyv::Qestra
