#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Qestra/global/Ezxml.h"
#include "Qestra/global/Geometry.h"

// Readers of command parameters and writers of result items, shared by every
// handler so that syntax, defaults, number formats and messages agree.
namespace kyv::Qestra {

struct ServerState;

// Colour read from a command: kind 1 grey, 2 RGB, 3 CMYK, 0 none; the high
// byte of the kind word is the component count.
struct XmlColour {
  uint16_t kind = 0;
  float c[4] = {0, 0, 0, 0};
};

struct XmlMatrix {
  float a, b, c, d, e, f;
};

struct XmlPoint {
  float x, y;
};

bool xmlGetBoolChild(ezxml_t element, const char* name, bool default_value);
bool xmlGetBoolAttr(ezxml_t element, const char* name, bool default_value);
int32_t xmlGetIntAttr(ezxml_t element, const char* name, int32_t default_value);
// The attribute as a whole number, the default when absent: 0, or the
// reported code when its text is not a whole number in range.
int32_t xmlReadWholeAttr(ezxml_t element, const char* name, int32_t default_value, int32_t* out);
double xmlGetRealChild(ezxml_t element, const char* name, double default_value);
// The whole text (blanks around it allowed) as a finite real in decimal
// notation, an exponent allowed: false for any other text.
bool xmlParseReal(const char* text, double* out);
// The child's text as a real from `min` to `max`: 0 with *out set (the
// default when the child is absent), else code 24 naming the tag, its text
// and the range.
int32_t xmlReadRealChild(ezxml_t element, const char* name, double min, double max, double default_value,
                         double* out);
const char* xmlGetChildText(ezxml_t element, const char* name);
std::u16string xmlGetChildTextW(ezxml_t element, const char* name, bool* present = nullptr);
std::u16string utf8ToWide(const char* text);
char alignFromName(const char* name, char default_value);
char xmlGetAlign(ezxml_t element);
char xmlGetValign(ezxml_t element);
void xmlGetRealMinMax(ezxml_t element, const char* name, bool* flag, float* min, float* max);
void xmlGetIntMinMax(ezxml_t element, const char* name, bool* flag, int32_t* min, int32_t* max);
int32_t xmlGetRect(ServerState* state, ezxml_t element, YzvRect* rect, const char* context, bool edges_required);
std::vector<XmlPoint> getXMLPointsArray(ezxml_t element);
// Null result with *ok false after a report; an empty list without "Matrix".
std::vector<XmlMatrix> getMatrices(ServerState* state, ezxml_t element, bool* ok);
std::vector<float> getXMLFloatArray(const char* text);
std::vector<int32_t> getXMLIntArray(const char* text);
int32_t xmlGetColour(ezxml_t element, XmlColour* colour);
float xmlGetColourComponent(ezxml_t element, const char* name);

struct TextStyleParams {
  const char* fontName = nullptr;
  const char* family = nullptr;
  XmlColour fill, stroke;
  bool haveFill = false, noFill = false, haveStroke = false, noStroke = false;
  float size = 0;
  int32_t weight = -1;
};
int32_t readTextStyleParams(ServerState* state, ezxml_t element, TextStyleParams* out);

// Writers. Text is copied into the state's pool.
int32_t xmlAddTextChild(ServerState* state, ezxml_t parent, const char* name, const std::string& text,
                        ezxml_t* out = nullptr);
void xmlSetIntAttr(ServerState* state, ezxml_t element, const char* name, int64_t value);
void xmlSetStringAttr(ServerState* state, ezxml_t element, const char* name, const std::string& value);
int32_t xmlAddBoolChild(ServerState* state, ezxml_t parent, const char* name, bool value);
int32_t xmlAddIntChild(ServerState* state, ezxml_t parent, const char* name, int64_t value);
int32_t xmlAddStringChild(ServerState* state, ezxml_t parent, const char* name, const std::string& text);
int32_t xmlAddWideChild(ServerState* state, ezxml_t parent, const char* name, const std::u16string& text);
int32_t xmlAddRealChild(ServerState* state, ezxml_t parent, const char* name, double value);
void xmlSetJoinedText(ServerState* state, ezxml_t element, const std::vector<std::string>& strings);
int32_t xmlAddRectChildren(const YzvRect& rect, ezxml_t element, ServerState* state);
int32_t xmlAddBBox(ServerState* state, ezxml_t parent, const YzvRect& rect, ezxml_t* out = nullptr);
// Corners bottom-left, top-left, top-right, bottom-right, each x then y.
void xmlAddQuad(const float* quad, ezxml_t parent, ServerState* state);
std::string formatRealList(const std::vector<float>& values);
std::string formatFourDecimals(double value);
// The real-number text of result items.
std::string realText(double value);

}  // namespace kyv::Qestra
