// Command text over a two-page document: the input is the body of the
// command file's "Commands" element, run against the fixture copied into a
// private folder. Nothing may crash, hang or grow without bound. Inputs
// whose values could name a path outside that folder are passed over, so
// that "SavePDF" and "Output" write only there (run with
// -dict=fuzz_command_server.dict).
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <iterator>
#include <string>
#include <vector>

#include "PDF/Korvane.h"
#include "Qestra/global/Ezxml.h"
#include "Qestra/pelmorserver/CommandServer.h"
#include "support/FuzzFolder.h"

namespace {

using namespace kyv::Qestra;

std::string g_folder;
std::string g_fixture;  // the document's bytes, put back after a run that wrote over it

// A value with a slash after its first character may name a folder; one
// starting with a slash is a PDF name unless a path is read from it.
bool SafeTree(ezxml_t root) {
  std::vector<ezxml_t> pending{root};
  while (!pending.empty()) {
    ezxml_t e = pending.back();
    pending.pop_back();
    const bool path = !std::strcmp(e->name, "File") || !std::strcmp(e->name, "Output") || !std::strcmp(e->name, "Path") ||
                      !std::strcmp(e->name, "TransXML") || !std::strcmp(e->name, "ExportFile");
    const char* slash = std::strchr(e->txt, '/');
    if (slash && (path || slash != e->txt || std::strchr(slash + 1, '/'))) return false;
    if (std::strstr(e->txt, "..")) return false;
    for (char** a = e->attr; a && *a; a += 2) {
      if (std::strchr(a[1], '/') || std::strstr(a[1], "..")) return false;
    }
    for (ezxml_t c = e->child; c; c = c->ordered) pending.push_back(c);
  }
  return true;
}

void RestoreFixture() {
  std::ifstream in("two.pdf", std::ios::binary);
  const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (now != g_fixture) std::ofstream("two.pdf", std::ios::binary) << g_fixture;
}

void ClearFolder() {
  RestoreFixture();
  if (DIR* dir = ::opendir(".")) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && name != "two.pdf" && name != "blue.png") ::unlink(name.c_str());
    }
    ::closedir(dir);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kyv::Korvane::Initialize("");
  g_folder = kyv::fuzz::MakeFuzzFolder("fuzz_command_server");
  const std::string source = std::string(KYV_FUZZ_DIR) + "/../Qestra/pelmorserver/fixtures/two_pages.pdf";
  {
    std::ifstream in(source, std::ios::binary);
    g_fixture.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A fixture that does not read would fuzz commands over no document.
    if (g_fixture.empty()) {
      std::fprintf(stderr, "fixture %s does not read\n", source.c_str());
      std::abort();
    }
    std::ofstream out(g_folder + "/two.pdf", std::ios::binary);
    out << g_fixture;
  }
  // An image for the image commands to place.
  std::ifstream image(source.substr(0, source.rfind('/')) + "/blue.png", std::ios::binary);
  std::ofstream copy(g_folder + "/blue.png", std::ios::binary);
  copy << image.rdbuf();
  copy.close();
  if (::chdir(g_folder.c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string xml = "<PelmorServer><Input><File>two.pdf</File></Input><Commands>" +
                          std::string(reinterpret_cast<const char*>(data), size) + "</Commands></PelmorServer>";
  std::string copy = xml;
  ezxml_t tree = ezxml_parse_str(copy.data(), copy.size());
  const bool safe = tree && (!ezxml_error(tree) || !*ezxml_error(tree)) ? SafeTree(tree) : true;
  ezxml_free(tree);
  if (!safe) return 0;
  ServerSettings settings;
  settings.max_command_bytes = 1 << 20;
  settings.root = g_folder;
  // Half the runs hold a translation stream, which exports write and
  // imports read in place of their files.
  std::stringstream stream;
  if (size % 2) settings.translation_stream = &stream;
  const ServerRun run = RunCommandText(xml, settings);
  // The results are always a document with the root.
  if (run.results.find("<PelmorResults") == std::string::npos) std::abort();
  ClearFolder();
  return 0;
}
