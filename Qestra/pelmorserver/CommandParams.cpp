/*
 * Converts between ezxml elements and typed values: numbers, flags, rectangles, colours, matrices
 * and text styles on the way in, child elements and attributes on the way out. The readers come in
 * two manners. Lenient ones return a default for an absent item and take whatever strtol or strtod
 * makes of the rest, while strict ones report through YZV_REPORT and return a nonzero code, or a
 * negative component for colours. The element writers all end in xmlAddTextChild, which places
 * names and texts in the string pool of the ServerState, so the written tree relies on that state.
 */
#include "Qestra/pelmorserver/CommandParams.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/CString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/NumberFormat.h"
#include "Qestra/global/WideString.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/vadrel2/GalleyModel.h"

namespace kyv::Qestra {
namespace {

// Looks at the first character only: "1", "true" and "Txyz" are true, while "yes", an empty text
// and null are false.
bool BoolText(const char* text) { return text && (text[0] == '1' || text[0] == 'T' || text[0] == 't'); }

// Splits at every blank: two blanks in a row give an empty item, read as 0.
std::vector<std::string> SplitBlanks(const char* text) {
  // Null gives no items, but an empty text gives one empty item, so the number arrays built from
  // it hold a single 0. Only the space separates: "1  3" becomes "1", "" and "3", read as 1, 0, 3,
  // and a trailing blank adds one more 0.
  std::vector<std::string> items;
  if (!text) return items;
  std::string cur;
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == '\0') {
      items.push_back(cur);
      cur.clear();
      if (!*p) break;
    } else {
      cur += *p;
    }
  }
  return items;
}

}  // namespace

// The default stands in for an absent child only. A child that is present but empty reads as
// false, even where the default is true.
bool xmlGetBoolChild(ezxml_t element, const char* name, bool default_value) {
  ezxml_t child = ezxml_child(element, name);
  if (!child) return default_value;
  return BoolText(child->txt);
}

// Stricter than the child form: the attribute must spell "true", in either case, so "1" and "T"
// read as false here.
bool xmlGetBoolAttr(ezxml_t element, const char* name, bool default_value) {
  const char* value = ezxml_attr(element, name);
  if (!value) return default_value;
  return yzvStrICmp(value, "true") == 0;
}

// Lenient: strtol stops at the first character it cannot use, so "12abc" gives 12 and "abc" gives
// 0, not the default. xmlReadWholeAttr is the form that refuses such text.
int32_t xmlGetIntAttr(ezxml_t element, const char* name, int32_t default_value) {
  const char* value = ezxml_attr(element, name);
  if (!value) return default_value;
  return int32_t(std::strtol(value, nullptr, 10));
}

// An absent attribute, or a null element, is no error: the default is stored and 0 returned. On a
// refused value the default is stored as well, so the code returned is the only sign of failure.
int32_t xmlReadWholeAttr(ezxml_t element, const char* name, int32_t default_value, int32_t* out) {
  *out = default_value;
  const char* value = element ? ezxml_attr(element, name) : nullptr;
  if (!value) return 0;
  // A whole number, blanks allowed around it: "abc" or "2.5" read as a
  // number would act on characters no one named.
  const char* p = value;
  while (*p == ' ' || *p == '\t') ++p;
  const char* digits = p + (*p == '-' || *p == '+' ? 1 : 0);
  char* end = nullptr;
  // strtoll sets errno on overflow but never resets it, so an older ERANGE would otherwise refuse
  // a good number.
  errno = 0;
  const long long whole = std::strtoll(p, &end, 10);
  // Needed for texts without a number: for "" or " " strtoll leaves end on the terminator, and the
  // test for leftover characters alone would accept them as 0.
  const bool has_digits = *digits >= '0' && *digits <= '9';
  while (end && (*end == ' ' || *end == '\t')) ++end;
  // 2147483648 fits a long long and raises no ERANGE, so the 32-bit bounds are tested separately
  // before the value is narrowed.
  if (!has_digits || !end || *end || errno == ERANGE || whole < INT32_MIN || whole > INT32_MAX) {
    YZV_REPORT(24, "%s='%s' in <%s> is not a whole number", name, value, element->name);
    return 24;
  }
  *out = int32_t(whole);
  return 0;
}

// Strict reader of one real: the whole text must be the number, with blanks, tabs or line ends
// allowed around it. " 2e1 " gives 20 and ".5" gives 0.5, while "12abc" and "." are refused. The
// output is written only on success.
bool xmlParseReal(const char* text, double* out) {
  if (!text) return false;
  // Decimal digits, with a point and an exponent as a real is written:
  // read only up to its first letter, "2e1" was 2 and "12abc" 12.
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  const char* first = p + (*p == '-' || *p == '+' ? 1 : 0);
  // Asking for a digit, or a point with a digit behind it, also keeps out "inf" and "nan", which
  // strtod would accept.
  if (!((*first >= '0' && *first <= '9') || (*first == '.' && first[1] >= '0' && first[1] <= '9'))) return false;
  // Nor a hexadecimal form the reader also takes ("0x14").
  for (const char* q = first; *q; ++q) {
    if (*q == 'x' || *q == 'X' || *q == 'p' || *q == 'P') return false;
  }
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  if (!end || end == p) return false;
  while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
  // An overflow such as "1e999" comes back from strtod as infinity and is refused here, so callers
  // can compare the result with plain bounds.
  if (*end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Both bounds are allowed values. An absent child yields the default with code 0, but an empty one
// is refused, since it holds no number; the default remains in the output then too.
int32_t xmlReadRealChild(ezxml_t element, const char* name, double min, double max, double default_value,
                         double* out) {
  *out = default_value;
  ezxml_t child = element ? ezxml_child(element, name) : nullptr;
  if (!child) return 0;
  const char* text = child->txt ? child->txt : "";
  double v = 0;
  if (!xmlParseReal(text, &v) || v < min || v > max) {
    YZV_REPORT(24, "%s '%s' is not a number from %g to %g", name, text, min, max);
    return 24;
  }
  *out = v;
  return 0;
}

// The default covers an absent child only; text that is no number reads as 0, and trailing
// characters are ignored.
double xmlGetRealChild(ezxml_t element, const char* name, double default_value) {
  ezxml_t child = ezxml_child(element, name);
  if (!child) return default_value;
  return std::strtod(child->txt, nullptr);
}

const char* xmlGetChildText(ezxml_t element, const char* name) {
  if (!element) return nullptr;
  ezxml_t child = ezxml_child(element, name);
  return child ? child->txt : nullptr;
}

// Through `present` a caller can tell an absent child from an empty one, as both return an empty
// string.
std::u16string xmlGetChildTextW(ezxml_t element, const char* name, bool* present) {
  const char* text = xmlGetChildText(element, name);
  if (present) *present = text != nullptr;
  return utf8ToWide(text);
}

std::u16string utf8ToWide(const char* text) {
  std::u16string out;
  if (!text) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (int32_t c; (c = yzvUtf8DecodeNext(&p)) >= 0;) {
    // A code point above U+FFFF becomes a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
    // upper bits, 0x3D, give 0xD83D and its low ten bits, 0x200, give 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

// "None" returns 0, which is a result of its own and differs from an unknown name, which returns
// the default.
char alignFromName(const char* name, char default_value) {
  if (!name) return default_value;
  if (!yzvStrICmp(name, "Left")) return 'L';
  if (!yzvStrICmp(name, "Full")) return 'F';
  if (!yzvStrICmp(name, "Center") || !yzvStrICmp(name, "Centre")) return 'C';
  if (!yzvStrICmp(name, "Right")) return 'R';
  if (!yzvStrICmp(name, "None")) return 0;
  return default_value;
}

char xmlGetAlign(ezxml_t element) {
  const char* text = xmlGetChildText(element, "Align");
  if (!text || !*text) return 'L';
  return alignFromName(text, 'L');
}

// Top is the fallback for an absent, empty or unknown value, so a misspelt name is not reported.
char xmlGetValign(ezxml_t element) {
  const char* text = xmlGetChildText(element, "Valign");
  if (!text || !*text) return 'T';
  if (!yzvStrICmp(text, "Bottom")) return 'B';
  if (!yzvStrICmp(text, "Center") || !yzvStrICmp(text, "Centre") || !yzvStrICmp(text, "Middle")) return 'C';
  if (!yzvStrICmp(text, "Justify") || !yzvStrICmp(text, "Full")) return 'J';
  return 'T';
}

// An absent child leaves flag and limits as the caller set them, so they must be initialised
// beforehand. A Min of zero or less is ignored and the earlier minimum stays, while Max is taken
// as it reads. The flag comes from the element's own text.
void xmlGetRealMinMax(ezxml_t element, const char* name, bool* flag, float* min, float* max) {
  ezxml_t child = ezxml_child(element, name);
  if (!child) return;
  if (const char* v = ezxml_attr(child, "Min")) {
    const float m = std::strtof(v, nullptr);
    if (m > 0) *min = m;
  }
  if (const char* v = ezxml_attr(child, "Max")) *max = std::strtof(v, nullptr);
  if (flag) *flag = BoolText(child->txt);
}

// Unlike the real form, this one takes any Min, zero and negative values included.
void xmlGetIntMinMax(ezxml_t element, const char* name, bool* flag, int32_t* min, int32_t* max) {
  ezxml_t child = ezxml_child(element, name);
  if (!child) return;
  if (const char* v = ezxml_attr(child, "Min")) *min = int32_t(std::strtol(v, nullptr, 10));
  if (const char* v = ezxml_attr(child, "Max")) *max = int32_t(std::strtol(v, nullptr, 10));
  if (flag) *flag = BoolText(child->txt);
}

// Reads a rectangle in one of two forms: a <BottomLeft> child, which sets it in the lower left
// corner of the document's first page, or separate edges. Vertical values grow upwards, so Top 200
// with Height 20 gives a bottom of 180, and Left 10 with Width 50 a right of 60. On failure the
// rectangle stays zeroed.
int32_t xmlGetRect(ServerState* state, ezxml_t element, YzvRect* rect, const char* context, bool edges_required) {
  *rect = {};
  if (ezxml_child(element, "BottomLeft")) {
    YZVPage* page = state && state->doc ? yzvDocGetPage(state->doc, 0) : nullptr;
    // The box is copied out before the page is released. Without a document or page the corner is
    // 0, 0.
    const YzvRect box = page ? page->box : YzvRect{};
    yzvPageRelease(page);
    const double width = xmlGetRealChild(element, "Width", 10);
    const double height = xmlGetRealChild(element, "Height", 10);
    rect->left = box.left;
    rect->bottom = box.bottom;
    rect->right = float(box.left + width);
    rect->top = float(box.bottom + height);
    return yzvErrorClear();
  }
  // Reads one value: 1 found, 0 absent, -1 reported.
  auto read = [&](const char* name, float* out) -> int {
    ezxml_t child = ezxml_child(element, name);
    if (!child) return 0;
    if (!yzvIsNumberText(child->txt)) {
      YZV_REPORT(24, "<%s> holds '%s', which is not a number", name, child->txt);
      return -1;
    }
    *out = std::strtof(child->txt, nullptr);
    return 1;
  };
  float left = 0, top = 0, right = 0, bottom = 0, width = 0, height = 0;
  // X and Y are tried only when Left or Top is absent; a malformed Left gives -1 and is not
  // covered up by a valid X.
  int got_left = read("Left", &left);
  if (got_left == 0) got_left = read("X", &left);
  int got_top = read("Top", &top);
  if (got_top == 0) got_top = read("Y", &top);
  int got_right = read("Right", &right);
  // Left and Top must have been read by now, as the far edges are computed from them. With neither
  // Right nor Width the width stays 0, so the right edge falls on the left one.
  if (got_right == 0) {
    got_right = read("Width", &width);
    right = left + width;
  }
  int got_bottom = read("Bottom", &bottom);
  if (got_bottom == 0) {
    got_bottom = read("Height", &height);
    bottom = top - height;
  }
  // Comes before the test for missing edges, because -1 counts as true there and would pass for a
  // found value.
  if (got_left < 0 || got_top < 0 || got_right < 0 || got_bottom < 0) return yzvErrorGet();
  if (edges_required) {
    const char* ctx = context ? context : "";
    if (!got_left) {
      YZV_REPORT(11, "Unable to read xml file, <%s> tag missing for <%s>", "Left", ctx);
      return 11;
    }
    if (!got_top) {
      YZV_REPORT(11, "Unable to read xml file, <%s> tag missing for <%s>", "Top", ctx);
      return 11;
    }
    if (!got_right) {
      YZV_REPORT(11, "Unable to read xml file, <%s/%s> tag missing for <%s>", "Right", "Width", ctx);
      return 11;
    }
    if (!got_bottom) {
      YZV_REPORT(11, "Unable to read xml file, <%s/%s>tag missing for <%s>", "Bottom", "Height", ctx);
      return 11;
    }
  }
  *rect = {top, left, bottom, right};
  return yzvErrorClear();
}

std::vector<XmlPoint> getXMLPointsArray(ezxml_t element) {
  std::vector<XmlPoint> points;
  for (ezxml_t p = ezxml_child(element, "Point"); p; p = p->next) {
    points.push_back({float(xmlGetRealChild(p, "X", 0)), float(xmlGetRealChild(p, "Y", 0))});
  }
  return points;
}

std::vector<XmlMatrix> getMatrices(ServerState*, ezxml_t element, bool* ok) {
  *ok = true;
  std::vector<XmlMatrix> out;
  ezxml_t m = ezxml_child(element, "Matrix");
  // An empty first <Matrix> means no matrices and is no error. An empty or short one further on is
  // reported, and the matrices already read are dropped with it.
  if (!m || !*m->txt) return out;
  for (; m; m = m->next) {
    XmlMatrix x{};
    if (std::sscanf(m->txt, "%f %f %f %f %f %f", &x.a, &x.b, &x.c, &x.d, &x.e, &x.f) < 6) {
      YZV_REPORT(10, "Matrix required 6 numbers: %s", m->txt);
      *ok = false;
      return {};
    }
    out.push_back(x);
  }
  return out;
}

std::vector<float> getXMLFloatArray(const char* text) {
  std::vector<float> out;
  for (const std::string& s : SplitBlanks(text)) out.push_back(std::strtof(s.c_str(), nullptr));
  return out;
}

std::vector<int32_t> getXMLIntArray(const char* text) {
  std::vector<int32_t> out;
  for (const std::string& s : SplitBlanks(text)) out.push_back(int32_t(std::strtol(s.c_str(), nullptr, 10)));
  return out;
}

// Maps 0 to 255 onto 0 to 1, so "51" gives 0.2. Since -1 marks a failure, callers test for a
// negative result.
float xmlGetColourComponent(ezxml_t element, const char* name) {
  const char* value = ezxml_attr(element, name);
  if (!value) {
    YZV_REPORT(11, "Unable to read xml file, <%s> tag missing for <%s>", name, element->name);
    return -1;
  }
  if (!yzvIsNumberText(value)) {
    YZV_REPORT(24, "%s='%s' in <%s> is not a number", name, value, element->name);
    return -1;
  }
  const long whole = std::strtol(value, nullptr, 10);
  return whole == 0 ? 0.0f : float(whole) / 255.0f;
}

// The attributes present decide the kind: col1 alone gives 0x0101, col1 to col3 give 0x0302 and
// all four give 0x0403. Once col2 is there col3 is required, and its absence is reported. The kind
// is set last, so it is still zero after a failure.
int32_t xmlGetColour(ezxml_t element, XmlColour* colour) {
  *colour = {};
  const float c1 = xmlGetColourComponent(element, "col1");
  if (c1 < 0) return yzvErrorGet();
  colour->c[0] = c1;
  if (!ezxml_attr(element, "col2")) {
    colour->kind = 0x0101;
    return yzvErrorClear();
  }
  colour->c[1] = xmlGetColourComponent(element, "col2");
  if (colour->c[1] < 0) return yzvErrorGet();
  colour->c[2] = xmlGetColourComponent(element, "col3");
  if (colour->c[2] < 0) return yzvErrorGet();
  if (!ezxml_attr(element, "col4")) {
    colour->kind = 0x0302;
    colour->c[3] = 0;
    return yzvErrorClear();
  }
  colour->c[3] = xmlGetColourComponent(element, "col4");
  if (colour->c[3] < 0) return yzvErrorGet();
  colour->kind = 0x0403;
  return yzvErrorClear();
}

int32_t readTextStyleParams(ServerState*, ezxml_t element, TextStyleParams* out) {
  *out = {};
  out->fontName = xmlGetChildText(element, "FontName");
  out->family = xmlGetChildText(element, "FontFamily");
  if (const char* w = xmlGetChildText(element, "FontWeight")) {
    if (!yzvStrICmp(w, "italic")) out->weight = 2;
    else if (!yzvStrICmp(w, "bold")) out->weight = 1;
    else if (!yzvStrICmp(w, "bolditalic")) out->weight = 3;
    else out->weight = 0;
  }
  // `have` is set before the colour is read, so an explicit None counts as given. The mere
  // presence of the None attribute decides, whatever its value, and the colour attributes are then
  // not read.
  auto colour = [&](const char* name, XmlColour* c, bool* have, bool* none) -> int32_t {
    ezxml_t e = ezxml_child(element, name);
    if (!e) return 0;
    *have = true;
    if (ezxml_attr(e, "None")) {
      *none = true;
      c->kind = 0;
      return 0;
    }
    return xmlGetColour(e, c);
  };
  if (int32_t rc = colour("FillColour", &out->fill, &out->haveFill, &out->noFill)) return rc;
  if (int32_t rc = colour("StrokeColour", &out->stroke, &out->haveStroke, &out->noStroke)) return rc;
  if (ezxml_t size = ezxml_child(element, "FontSize")) {
    if (!yzvIsNumberText(size->txt)) {
      YZV_REPORT(24, "<%s> holds '%s', which is not a number", "FontSize", size->txt);
      return 24;
    }
    out->size = std::strtof(size->txt, nullptr);
  }
  return yzvErrorClear();
}

int32_t xmlAddTextChild(ServerState* state, ezxml_t parent, const char* name, const std::string& text,
                        ezxml_t* out) {
  // ezxml keeps the pointers it is handed instead of copying, so name and text come from the pool
  // and not from a caller's temporary string. The offset, the length of the parent's text, places
  // the child behind that text.
  ezxml_t child = parent ? ezxml_add_child(parent, serverPoolString(state, name), std::strlen(parent->txt))
                         : nullptr;
  if (!child) {
    YZV_REPORT(22, "Unable to write xml file, error writing <%s> tag", name);
    return 22;
  }
  ezxml_set_txt(child, serverPoolString(state, text));
  if (out) *out = child;
  return 0;
}

void xmlSetIntAttr(ServerState* state, ezxml_t element, const char* name, int64_t value) {
  xmlSetStringAttr(state, element, name, std::to_string(value));
}

void xmlSetStringAttr(ServerState* state, ezxml_t element, const char* name, const std::string& value) {
  if (!element) return;
  ezxml_set_attr(element, serverPoolString(state, name), serverPoolString(state, value));
}

int32_t xmlAddBoolChild(ServerState* state, ezxml_t parent, const char* name, bool value) {
  return xmlAddTextChild(state, parent, name, value ? "true" : "false");
}

int32_t xmlAddIntChild(ServerState* state, ezxml_t parent, const char* name, int64_t value) {
  return xmlAddTextChild(state, parent, name, std::to_string(value));
}

int32_t xmlAddStringChild(ServerState* state, ezxml_t parent, const char* name, const std::string& text) {
  return xmlAddTextChild(state, parent, name, text);
}

int32_t xmlAddWideChild(ServerState* state, ezxml_t parent, const char* name, const std::u16string& text) {
  char* utf8 = istrtoUTF8Alloc(text.c_str());
  const int32_t rc = xmlAddTextChild(state, parent, name, utf8 ? utf8 : "");
  // Can be freed at once, because xmlAddTextChild received a std::string copy.
  std::free(utf8);
  return rc;
}

std::string realText(double value) { return yzvRealText(value); }

int32_t xmlAddRealChild(ServerState* state, ezxml_t parent, const char* name, double value) {
  return xmlAddTextChild(state, parent, name, realText(value));
}

void xmlSetJoinedText(ServerState* state, ezxml_t element, const std::vector<std::string>& strings) {
  std::string text;
  for (const std::string& s : strings) {
    const size_t sep = text.empty() ? 0 : 2;
    // Keeps the joined text to 251 bytes at most: after 248 bytes a one-byte string still fits
    // with its separator, a two-byte one does not. The loop ends at the first string that does not
    // fit, so the result holds an unbroken run from the front of the list.
    if (text.size() + sep + s.size() >= 252) break;
    if (sep) text += ", ";
    text += s;
  }
  ezxml_set_txt(element, serverPoolString(state, text));
}

std::string formatFourDecimals(double value) {
  // Values this close to zero are written as plain zero, which also avoids "-0.0000" for a tiny
  // negative one.
  if (std::fabs(value) < 0.001) return "0.0000";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", value);
  return buf;
}

// Stops at the first edge that cannot be added; the edges before it stay in the element.
int32_t xmlAddRectChildren(const YzvRect& rect, ezxml_t element, ServerState* state) {
  const std::pair<const char*, float> edges[] = {
      {"Top", rect.top}, {"Left", rect.left}, {"Bottom", rect.bottom}, {"Right", rect.right}};
  for (const auto& [name, value] : edges) {
    if (int32_t rc = xmlAddTextChild(state, element, name, formatFourDecimals(value))) return rc;
  }
  return 0;
}

int32_t xmlAddBBox(ServerState* state, ezxml_t parent, const YzvRect& rect, ezxml_t* out) {
  ezxml_t box = nullptr;
  if (int32_t rc = xmlAddTextChild(state, parent, "BBox", "", &box)) return rc;
  // Handed over before the edges are written, so the caller has the element even if one of them
  // fails.
  if (out) *out = box;
  return xmlAddRectChildren(rect, box, state);
}

// `quad` holds eight floats, x before y, with the corners stored from bottom-left through top-left
// and top-right to bottom-right. The index picks the pair: TR is 2, hence quad[4] and quad[5].
// Null writes nothing.
void xmlAddQuad(const float* quad, ezxml_t parent, ServerState* state) {
  if (!quad) return;
  ezxml_t q = nullptr;
  if (xmlAddTextChild(state, parent, "Quad", "", &q)) return;
  // Written top-left, top-right, bottom-right, bottom-left.
  const std::pair<const char*, int> corners[] = {{"TL", 1}, {"TR", 2}, {"BR", 3}, {"BL", 0}};
  for (const auto& [name, index] : corners) {
    ezxml_t p = nullptr;
    if (xmlAddTextChild(state, q, "Point", "", &p)) return;
    xmlSetStringAttr(state, p, "Name", name);
    xmlSetStringAttr(state, p, "X", realText(quad[index * 2]));
    xmlSetStringAttr(state, p, "Y", realText(quad[index * 2 + 1]));
  }
}

// Exactly one blank goes between values and none at the ends, because getXMLFloatArray would read
// an extra blank as another 0.
std::string formatRealList(const std::vector<float>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ' ';
    out += realText(values[i]);
  }
  return out;
}

}  // namespace kyv::Qestra
