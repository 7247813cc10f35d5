// Which shared libraries a run maps: libraries only rare paths need are
// opened on first use, so a plain render must not pull them in. The dynamic
// loader's own trace (LD_DEBUG) lists every file it maps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/CliRunner.h"
#include "cli/RenderPdfKit.h"
#include "support/Corpus.h"

namespace {

using cli::TempFolder;

// Runs rastavo in `folder` with the loader tracing the files it maps, and
// returns that trace.
std::string LoaderTrace(const TempFolder& folder, const std::vector<std::string>& args, int* status) {
  const std::string prefix = folder / "loader";
  setenv("LD_DEBUG", "files", 1);
  setenv("LD_DEBUG_OUTPUT", prefix.c_str(), 1);
  const cli::Result result = cli::RunRastavoIn(folder.Path(), args);
  unsetenv("LD_DEBUG");
  unsetenv("LD_DEBUG_OUTPUT");
  *status = result.status;
  // The loader writes to <prefix>.<pid>.
  std::string trace;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    if (entry.path().filename().string().rfind("loader.", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    trace.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return trace;
}

struct Case {
  const char* name;
  const char* corpus_file;  // null: a page made here
  const char* password;     // null: none
};

TEST(LibraryLoadCli, ARenderOpensNeitherTheSigningLibraryNorOtherRareOnes) {
  const Case cases[] = {
      {"text and a fill", nullptr, nullptr},
      {"a signed document", "pdfcpu-sample01.pdf", nullptr},
      {"AES-128 with a password", "pdfium-encrypted.pdf", "1234"},
      {"RC4 40-bit with a password", "pdfbox-PasswordSample-40bit.pdf", "user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::string input = "doc.pdf";
    if (c.corpus_file) {
      if (!kyv::testing::HaveCorpus()) continue;
      input = kyv::testing::CorpusPath(c.corpus_file);
    } else {
      cli::PdfPage page;
      page.resources = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
      page.content = "0 0 1 rg 72 72 200 100 re f BT /F1 24 Tf 72 500 Td (Hello) Tj ET";
      folder.Write("doc.pdf", cli::MakePdf({page}));
    }
    std::vector<std::string> args{"-o", "out", "--dpi", "20", "--pages", "1"};
    if (c.password) {
      args.push_back("--pass");
      args.push_back(c.password);
    }
    args.push_back(input);
    int status = -1;
    const std::string trace = LoaderTrace(folder, args, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "out"));
    // The trace is real: it shows a library every run maps (the C++
    // runtime; FreeType may be linked into the program).
    ASSERT_NE(trace.find("libstdc++"), std::string::npos) << trace.substr(0, 2000);
    // Signing, then the libraries of palette output, 1-bit reduction, JPEG
    // 2000 and JBIG2 images, text shaping, bidirectional text, TIFF,
    // installed fonts, XML and HD Photo images.
    for (const char* rare : {"libcrypto", "libssl", "liblept", "libimagequant", "libopenjp2", "libjbig2dec",
                             "libharfbuzz", "libicuuc", "libtiff", "libfontconfig", "libexpat", "libjxrglue",
                             "libjpegxr"}) {
      EXPECT_EQ(trace.find(rare), std::string::npos) << rare;
    }
    // Device colours on a page of device colours convert nothing through
    // ICC profiles.
    if (!c.corpus_file) {
      EXPECT_EQ(trace.find("liblcms2"), std::string::npos);
    }
  }
}

}  // namespace
