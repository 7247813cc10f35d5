#pragma once
// Saving an edited document and letting qpdf judge it, for the page-tree
// editing and page import tests.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace editsupport {

inline bool HaveQpdf() { return std::system("qpdf --version >/dev/null 2>&1") == 0; }

inline std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/kyv-edit-" + std::to_string(::getpid()) + "-" +
         name;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs `args` on the file of `bytes`; the exit status, with the output in
// `out`.
inline int RunQpdf(const std::string& bytes, const std::string& args, std::string* out) {
  static int counter = 0;
  const std::string path = TempPath(std::to_string(counter++) + ".pdf");
  const std::string text = path + ".txt";
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::string cmd = "qpdf " + args + " '" + path + "' >'" + text + "' 2>&1";
  const int status = std::system(cmd.c_str());
  if (out) *out = ReadFile(text);
  std::remove(path.c_str());
  std::remove(text.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Save(PDFDoc& doc, UInt32 flags) {
  const char* buffer = nullptr;
  UInt32 size = 0;
  doc.GetSDFDoc()->Save(buffer, size, flags, nullptr, "%PDF-1.7");
  return std::string(buffer, size);
}

// Saves with `flags`; qpdf finds no fault and counts `pages` pages.
inline void ExpectQpdfClean(PDFDoc& doc, UInt32 flags, int pages) {
  const std::string bytes = Save(doc, flags);
  if (!HaveQpdf()) return;
  std::string report;
  EXPECT_EQ(RunQpdf(bytes, "--check", &report), 0) << report;
  EXPECT_EQ(RunQpdf(bytes, "--show-npages", &report), 0) << report;
  EXPECT_EQ(std::atoi(report.c_str()), pages) << report;
}

}  // namespace editsupport
}  // namespace PDF
}  // namespace kyv
