/*
 * Converts between files, byte strings and filters so that tests can feed Office readers and
 * compare their output as plain strings. StreamOf fills a memory filter and then switches it to
 * input, while CompoundFile writes a storage into memory, rewinds it and drains it through
 * ReadAll.
 */
#pragma once
// Inputs for the Office file tests: bytes as streams, compound files built
// by our writer, small packages.
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Common/UString.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Writer/RootDirectoryEntry.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"

namespace kyv {
namespace OOXML {
namespace officetest {

const std::string kEncryptedDir = std::string(KYV_TEST_DATA_DIR) + "/../OOXML/data/encrypted/";
const std::string kOfficeCorpus = std::string(KYV_CORPUS_DIR) + "/../office-corpus/";

// A path that cannot be opened gives an empty string, not an error, so callers must check the
// content or its size.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::unique_ptr<Filters::Filter> StreamOf(const std::string& bytes) {
  // One byte more than the data, so an empty string still asks for a non-empty buffer.
  auto mem = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(bytes.size() + 1), false);
  {
    Filters::FilterWriter w(*mem);
    w.WriteBuffer(bytes.data(), static_cast<UInt32>(bytes.size()));
    // Flushed, and the writer's scope closed, before the filter changes to input.
    w.Flush();
  }
  mem->SetAsInputFilter();
  return mem;
}

inline std::string ReadAll(Filters::Filter* f) {
  // Marker text lets a comparison fail readably instead of dereferencing null.
  if (!f) return "<null>";
  Filters::FilterReader r(*f);
  std::vector<UInt8> out;
  r.ReadAll(out);
  return std::string(out.begin(), out.end());
}

// A compound file with the streams at its root, in the order given.
inline std::string CompoundFile(const std::vector<std::pair<std::u16string, std::string>>& streams) {
  b2xtranslator::StructuredStorage::Writer::StructuredStorageWriter writer;
  for (const auto& s : streams) {
    auto stream = std::make_shared<b2x_streamreader>(std::vector<UInt8>(s.second.begin(), s.second.end()));
    writer.getRootDirectoryEntry()->AddStreamDirectoryEntry(UString(s.first), stream);
  }
  b2x_streamwriter target;
  writer.write(target);
  Filters::Filter* f = target.GetFilterImpl();
  f->Seek(0, Filters::e_begin);
  return ReadAll(f);
}

}  // namespace officetest
}  // namespace OOXML
}  // namespace kyv
