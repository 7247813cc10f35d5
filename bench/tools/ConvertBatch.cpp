// Converts many files to PDF in one process through the conversion by file
// type, as a service would, and times each conversion:
//
//   convert_batch <outdir> <input>... | convert_batch <outdir> @<list>
//
// A list file names one input a line (blank lines and lines starting with '#'
// are skipped; relative names are taken from the list's folder). Each output
// is <outdir>/<input's name without its folder>.pdf. Prints one line a file
// (milliseconds, pages, ok or the error) and the batch's total; exits with 1
// when any file failed.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/WorkerVar.h"
#include "Convert/UniversalConversion.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace {

std::vector<std::string> ReadList(const std::string& list) {
  std::vector<std::string> names;
  std::ifstream in(list);
  const std::size_t slash = list.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : list.substr(0, slash + 1);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    names.push_back(line[0] == '/' ? line : folder + line);
  }
  return names;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: convert_batch <outdir> <input>... | convert_batch <outdir> @<list>\n");
    return 2;
  }
  using namespace kyv;
  const std::string outdir = argv[1];
  std::vector<std::string> inputs;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!arg.empty() && arg[0] == '@') {
      for (auto& name : ReadList(arg.substr(1))) inputs.push_back(name);
    } else {
      inputs.push_back(arg);
    }
  }
  Korvane::Initialize(nullptr);
  int failed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& input : inputs) {
    const auto a = std::chrono::steady_clock::now();
    std::string outcome;
    UInt32 pages = 0;
    try {
      PDF::PDFDoc doc;
      RefPtr<PDF::iDocumentConversion> conversion =
          PDF::UniversalConversion::CreateFromPathWithDoc(doc, input, WorkerVar::NewDictionary());
      while (conversion->GetStatus() == PDF::iDocumentConversion::eInProgress) conversion->ConvertNextPage();
      if (conversion->GetStatus() == PDF::iDocumentConversion::eDone) {
        pages = conversion->GetConvertedPageCount();
        const std::string out = outdir + "/" + BaseName(input) + ".pdf";
        doc.GetSDFDoc()->Save(UString(out, TextEncoding::kUTF8), SDF::SDFDoc::e_remove_unreferenced, nullptr,
                              "%PDF-1.7");
        outcome = "ok";
      } else {
        outcome = "error: " + conversion->GetErrorTextUtf8();
      }
    } catch (const Common::Exception& e) {
      outcome = std::string("error: ") + e.GetMessage();
    }
    if (outcome != "ok") ++failed;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
    std::printf("%9.1f ms %4u pages  %s  %s\n", ms, pages, BaseName(input).c_str(), outcome.c_str());
  }
  const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("total %.1f ms, %zu files, %d failed\n", total, inputs.size(), failed);
  Korvane::Terminate(0);
  return failed > 0 ? 1 : 0;
}
