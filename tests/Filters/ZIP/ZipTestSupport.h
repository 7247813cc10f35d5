/*
 * Moves archive bytes between vectors, the filter classes and shell tools, so that a test can
 * write a ZIP, read it back and have another program check it. WriteArchive passes an encoder to
 * the caller's function, which adds entries through AddBytes or directly, and returns the finished
 * bytes. OpenZip wraps such bytes for reading, and ReadEntry pulls one entry out as text.
 */
#pragma once
// Archives made by our writer, python's zipfile and Info-ZIP, and the external
// checkers the ZIP tests compare against.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "Filters/StdFile.h"
#include "ZIP/ZIPEncode.h"
#include "ZIP/FileEntry.h"
#include "ZIP/ZipFile.h"
#include "Filters/StreamTestSupport.h"

namespace kyv {
namespace Filters {
namespace ziptest {

using streamtest::Bytes;

inline std::unique_ptr<MemoryFilter> MemoryOf(const Bytes& data) {
  auto mem = std::make_unique<MemoryFilter>(static_cast<UInt32>(data.size()), false);
  {
    // The writer is flushed and destroyed before the filter turns into an input, so no byte can
    // still sit in its buffer when reading starts.
    FilterWriter w(*mem);
    w.WriteBuffer(data.data(), static_cast<UInt32>(data.size()));
    w.Flush();
  }
  mem->SetAsInputFilter();
  return mem;
}

inline std::unique_ptr<zip::ZipFile> OpenZip(const Bytes& data) {
  return std::make_unique<zip::ZipFile>(MemoryOf(data));
}

inline std::string ReadAllOf(Filter& f) {
  FilterReader r(f);
  std::vector<UInt8> out;
  r.ReadAll(out);
  return std::string(out.begin(), out.end());
}

inline std::string ReadEntry(zip::ZipFile& zf, const char* name) {
  std::unique_ptr<Filter> f = zf.OpenEntry(name);
  // A marker rather than an empty string, so a missing entry can be told from an empty one.
  if (!f) return "<missing>";
  return ReadAllOf(*f);
}

// Runs a shell command; its exit status and its standard output.
inline int RunCommand(const std::string& cmd, std::string* out = nullptr) {
  // The redirection lands at the end of the text, so in a pipeline or command list it covers only
  // the last command.
  std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) text.append(buf, n);
  int rc = ::pclose(p);
  if (out) *out = text;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline bool HaveTool(const char* tool) {
  return RunCommand(std::string("command -v ") + tool + " >/dev/null") == 0;
}

// The archive bytes of a writer run: `fill` adds the entries.
template <typename Fill>
Bytes WriteArchive(Fill fill) {
  auto mem = std::make_unique<MemoryFilter>(1024, false);
  MemoryFilter* sink = mem.get();
  zipencode::ZIPEncode zip;
  // `mem` keeps ownership and, being declared before `zip`, is destroyed after it.
  zip.AttachNonOwnedFilter(sink);
  fill(zip);
  EXPECT_EQ(zip.Finish(), 0);
  Bytes out(sink->GetBuffer(), sink->GetBuffer() + sink->GetWrittenSize());
  return out;
}

inline zipencode::ZipLocalEntry EntryNamed(const std::string& name) {
  zipencode::ZipLocalEntry e;
  e.setFileName(name);
  e.setDateTimeToNow();
  return e;
}

inline void AddBytes(zipencode::ZIPEncode& zip, const std::string& name, const std::string& data) {
  zip.AddEntry(EntryNamed(name));
  FilterWriter w(zip);
  w.WriteBuffer(data.data(), static_cast<UInt32>(data.size()));
  w.Flush();
}

inline UInt32 U32At(const Bytes& b, size_t at) {
  // The top byte is cast before its shift, as 0x80 << 24 would not fit a signed int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<UInt32>(b[at + 3]) << 24);
}
inline UInt32 U16At(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }

}  // namespace ziptest
}  // namespace Filters
}  // namespace kyv
