/*
 * Turns lists of item names and bodies into zip bytes in memory and opens them as packages, so
 * that no test needs a file on disk. ZipOf packs the items, StreamOf makes bytes readable as a
 * filter, and Open joins the two. Saved and ReadAll go the other way, from a package or a stream
 * back to a string that can be compared. The XML heads and Rel supply the pieces from which
 * WordPackage and the tests put together their content types and relationships.
 */
#pragma once
// Packages built in memory for the package tests.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OPC/Package.h"
#include "ZIP/ZIPEncode.h"
#include "ZIP/ZipLocalEntry.h"

namespace kyv {
namespace OPC {
namespace opctest {

using Items = std::vector<std::pair<std::string, std::string>>;

// Items are packed in list order and their names are not checked here, so a test can pass
// duplicate, badly formed or piece names on purpose.
inline std::string ZipOf(const Items& items) {
  Filters::MemoryFilter sink(1024, false);
  {
    // The encoder does not own the sink, so the sink is declared outside this scope and outlives
    // it. The buffer is read only after the encoder is gone.
    Filters::zipencode::ZIPEncode zip;
    zip.AttachNonOwnedFilter(&sink);
    for (const auto& item : items) {
      Filters::zipencode::ZipLocalEntry e;
      e.setFileName(item.first);
      e.setDateTimeToNow();
      zip.AddEntry(e);
      Filters::FilterWriter w(zip);
      w.WriteBuffer(item.second.data(), static_cast<UInt32>(item.second.size()));
      // The flush has to come before the next AddEntry, so that no buffered bytes of this item are
      // left over when the following entry begins.
      w.Flush();
    }
    zip.Finish();
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

inline std::unique_ptr<Filters::Filter> StreamOf(const std::string& bytes) {
  // The extra byte keeps the requested size above zero when the string is empty.
  auto mem = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(bytes.size() + 1), false);
  {
    Filters::FilterWriter w(*mem);
    w.WriteBuffer(bytes.data(), static_cast<UInt32>(bytes.size()));
    w.Flush();
  }
  // The filter is switched to reading only after the writer has flushed and gone out of scope.
  mem->SetAsInputFilter();
  return mem;
}

// An exception from opening passes straight through, which the tests of refused packages rely on.
inline std::unique_ptr<Package> Open(const Items& items) {
  return std::make_unique<Package>(StreamOf(ZipOf(items)), nullptr);
}

inline std::string ReadAll(Filters::Filter* f) {
  // The marker keeps a missing stream apart from one that is merely empty.
  if (!f) return "<null>";
  Filters::FilterReader r(*f);
  std::vector<UInt8> out;
  r.ReadAll(out);
  return std::string(out.begin(), out.end());
}

inline std::string Saved(Package& p) {
  Filters::MemoryFilter sink(4096, false);
  {
    Filters::FilterWriter w(sink);
    p.Save(w);
    w.Flush();
  }
  // The length is passed explicitly because zip bytes contain zeros, at which a plain C string
  // would end.
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

// Both heads leave their root element open; the caller adds the children and the closing tag, or
// omits the latter to get malformed XML.
constexpr const char* kTypesHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
constexpr const char* kRelsHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
constexpr const char* kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* kImage = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// The arguments go into the XML unescaped, so they must already be valid attribute text. An empty
// mode leaves TargetMode out, which means an internal target.
inline std::string Rel(const std::string& id, const std::string& type, const std::string& target,
                       const std::string& mode = "") {
  return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"" +
         (mode.empty() ? "" : " TargetMode=\"" + mode + "\"") + "/>";
}

// A small word-processing package: document, two images, styles, core properties.
inline Items WordPackage() {
  // The details matter to the tests: the Default says PNG while the items end in png, image10 and
  // rId10 come before image2 and rId2, styles.xml has no Override, and its target climbs out of
  // the folder and back. The image bodies are 11 bytes: an 8-byte signature and three letters that
  // tell them apart.
  return {
      {"[Content_Types].xml",
       std::string(kTypesHead) + "<Default Extension=\"PNG\" ContentType=\"image/png\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/word/document.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
           "<Override PartName=\"/docProps/core.xml\" "
           "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/></Types>"},
      {"_rels/.rels",
       std::string(kRelsHead) + Rel("rId1", kOfficeDocument, "word/document.xml") +
           Rel("rId2",
               "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
               "docProps/core.xml") +
           "</Relationships>"},
      {"word/document.xml", "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>"},
      {"word/_rels/document.xml.rels",
       std::string(kRelsHead) + Rel("rId10", kImage, "media/image10.png") + Rel("rId2", kImage, "media/image2.png") +
           Rel("rId3", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink",
               "http://example.com/", "External") +
           Rel("rId4", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles",
               "../word/styles.xml") +
           "</Relationships>"},
      {"word/media/image10.png", std::string("\x89PNG\r\n\x1a\nten", 11)},
      {"word/media/image2.png", std::string("\x89PNG\r\n\x1a\ntwo", 11)},
      {"word/styles.xml", "<styles/>"},
      {"docProps/core.xml",
       "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>A &amp; B</dc:title>"
       "<dc:creator>Ann</dc:creator><dc:subject>Tests</dc:subject>"
       "<cp:keywords>one, two</cp:keywords></cp:coreProperties>"},
  };
}

}  // namespace opctest
}  // namespace OPC
}  // namespace kyv
