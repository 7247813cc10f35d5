#pragma once
// Helpers of the save tests: open bytes as a document, save to memory, and
// let qpdf judge a file.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Common/UString.h"
#include "DocTestSupport.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/WriteIndirectObject.h"

namespace kyv {
namespace SDF {
namespace savetest {

inline RefPtr<SDFDoc> Open(const std::string& bytes) {
  return RefPtr<SDFDoc>(new SDFDoc(bytes.data(), static_cast<UInt32>(bytes.size())));
}

// One page with a content stream (5) and a string (4 /S): what encryption
// must hide.
inline std::string PlainFile() {
  return doctest::PagesFile(1)
      .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R >>")
      .Obj(4, "<< /S (secret text) >>")
      .Obj(5, "<< /Length 11 >>\nstream\nhello world\nendstream")
      .Build();
}

// The bytes of a string object.
inline std::string StringOf(Obj* obj) {
  const UChar* bytes = obj->GetBuffer();
  return bytes ? std::string(reinterpret_cast<const char*>(bytes), obj->Size()) : std::string();
}

// The decoded data of a stream.
inline std::string Decoded(Obj* stream) {
  std::unique_ptr<Filters::Filter> data = stream->GetDecodedStream();
  Filters::FilterReader reader(*data);
  std::string out;
  char buf[512];
  while (UInt32 got = reader.Read(reinterpret_cast<UChar*>(buf), sizeof buf)) out.append(buf, got);
  return out;
}

inline std::string SaveToString(SDFDoc& doc, UInt32 flags, const char* header = "%PDF-1.7") {
  const char* buffer = nullptr;
  UInt32 size = 0;
  doc.Save(buffer, size, flags, nullptr, header);
  return std::string(buffer, size);
}

inline std::string WriteToString(Indirect& obj) {
  Filters::MemoryFilter out(64, false);
  {
    Filters::FilterWriter w(out);
    WriteIndirectObject(w, obj, nullptr);
    w.Flush();
  }
  return std::string(reinterpret_cast<const char*>(out.GetBuffer()), out.GetWrittenSize());
}

inline std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/kyv-save-" + std::to_string(::getpid()) +
         "-" + name;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The document of `bytes` opened with `password` where one is needed; null
// when it does not open readable.
inline RefPtr<SDFDoc> OpenReadable(const std::string& bytes, const std::string& password) {
  RefPtr<SDFDoc> doc;
  try {
    doc = new SDFDoc(bytes.data(), static_cast<UInt32>(bytes.size()));
    if (!doc->GetImpl()->IsSecurityInitialised() &&
        !doc->GetImpl()->InitStdSecurityHandler(UString(password.c_str()))) {
      return RefPtr<SDFDoc>();
    }
    if (!doc->GetImpl()->IsSecurityInitialised()) return RefPtr<SDFDoc>();
  } catch (const Common::Exception&) {
    return RefPtr<SDFDoc>();
  }
  return doc;
}

// True when qpdf is installed.
inline bool HaveQpdf() { return std::system("qpdf --version >/dev/null 2>&1") == 0; }

// qpdf's verdict on `bytes`: 0 clean, 3 warnings only, 2 errors; the output
// lands in `report`. With a password the file is decrypted first.
inline int QpdfCheck(const std::string& bytes, std::string* report = nullptr,
                     const std::string& password = std::string()) {
  static int counter = 0;
  const std::string path = TempPath("check-" + std::to_string(counter++) + ".pdf");
  const std::string out = path + ".txt";
  WriteFile(path, bytes);
  std::string cmd = "qpdf";
  if (!password.empty()) cmd += " --password=" + password;
  cmd += " --check '" + path + "' >'" + out + "' 2>&1";
  const int status = std::system(cmd.c_str());
  if (report) *report = ReadFile(out);
  std::remove(path.c_str());
  std::remove(out.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace savetest
}  // namespace SDF
}  // namespace kyv
