/*
 * ParseXFDF builds a chain of text, filter, reader and parser, runs it to the end and hands it
 * over whole, so the recorded events can be read for as long as the caller holds the result.
 * Numbers and Text then turn the PDF objects found there into plain strings, with a marker for a
 * missing object or one of the wrong type, so that one string comparison checks both presence and
 * value.
 */
#pragma once
// Reads XFDF text with the XFDF reader into a scratch document and gives
// the recorded fields, annotations and delete ids.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Common/Base64.h"
#include "Common/RefPtr.h"
#include "FDF/XFDFParser.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace FDF {
namespace testkit {

// Member order matters: the filter points into xml, the reader at the filter and the parser at the
// reader. Members are destroyed in reverse order, so each user goes before what it uses.
struct Parsed {
  RefPtr<SDF::SDFDoc> doc;
  std::string xml;
  std::unique_ptr<Filters::ExtBufInputFilter> input;
  std::unique_ptr<Filters::FilterReader> reader;
  std::unique_ptr<XFDFParser> parser;

  const std::vector<XFDFEvent>& Events() const { return parser->GetEvents(); }
  // The n-th completed annotation.
  SDF::Obj* Annot(size_t n = 0) const {
    size_t seen = 0;
    for (const XFDFEvent& e : Events())
      if (e.kind == XFDFEvent::kAnnot && seen++ == n) return e.annot;
    return nullptr;
  }
};

inline std::unique_ptr<Parsed> ParseXFDF(const std::string& xml) {
  auto p = std::make_unique<Parsed>();
  p->doc = CreateEmptyFDFDocument();
  // The filter gets a pointer into this copy, because the argument may be a temporary that is gone
  // when the caller looks at the result.
  p->xml = xml;
  p->input = std::make_unique<Filters::ExtBufInputFilter>(p->xml.data(), UInt32(p->xml.size()));
  p->reader = std::make_unique<Filters::FilterReader>(p->input.get());
  p->parser = std::make_unique<XFDFParser>(p->reader.get(), p->doc);
  p->parser->ParseAll();
  return p;
}

// One annotation element inside xfdf/annots.
inline std::string InAnnots(const std::string& body) {
  return "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>" + body +
         "</annots></xfdf>";
}

inline std::string Base64Of(const std::string& text) {
  return Base64Encode(reinterpret_cast<const UInt8*>(text.data()), UInt32(text.size()));
}

// Numbers of an array as a text "a b c".
inline std::string Numbers(SDF::Obj* array) {
  // The marker differs from the empty string, which stands for an array that exists but has no
  // elements.
  if (!array || !array->IsArray()) return "<none>";
  std::string out;
  for (int i = 0; i < array->Size(); ++i) {
    SDF::Obj* v = array->GetAt(i);
    char buf[64];
    // %g keeps six significant digits, so 128/255 comes out as 0.501961.
    if (v->IsNumber()) std::snprintf(buf, sizeof buf, "%g", v->GetNumber());
    else if (v->IsName()) std::snprintf(buf, sizeof buf, "/%s", v->GetName());
    else std::snprintf(buf, sizeof buf, "?");
    if (!out.empty()) out += " ";
    out += buf;
  }
  return out;
}

inline std::string StreamBytes(SDF::Obj* stream, bool decoded = true) {
  std::unique_ptr<Filters::Filter> f = decoded ? stream->GetDecodedStream() : stream->GetRawStream(false);
  Filters::FilterReader r(f.get());
  std::vector<UInt8> bytes;
  r.ReadAll(bytes);
  return std::string(bytes.begin(), bytes.end());
}

inline std::string Text(SDF::Obj* obj) {
  if (!obj || !obj->IsString()) return "<none>";
  return obj->GetAsPDFText();
}

}  // namespace testkit
}  // namespace FDF
}  // namespace kyv
