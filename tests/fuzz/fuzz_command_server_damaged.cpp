// Command files over a damaged document. The input's first line says how
// to damage the two-page fixture (a truncation point and byte flips, as
// decimal numbers); the rest is the body of the "Commands" element. Every
// command that reads a page meets the damage: nothing may crash, hang or
// grow without bound, and the results document is always written. Paths
// stay in the private folder because the server's root confines them.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "PDF/Korvane.h"
#include "Qestra/pelmorserver/CommandServer.h"
#include "support/FuzzFolder.h"

namespace {

using namespace kyv::Qestra;

std::string g_folder;
std::string g_fixture;

// "T F1 F2 ..." : keep T bytes (0: all), then flip the byte at each Fi
// (taken modulo the size) with the low bits of the position's count.
std::string Damaged(const std::string& spec) {
  std::string bytes = g_fixture;
  std::istringstream in(spec);
  unsigned long keep = 0;
  in >> keep;
  if (keep > 0 && keep < bytes.size()) bytes.resize(keep);
  unsigned long at = 0;
  int count = 0;
  while (in >> at && count < 64 && !bytes.empty()) {
    bytes[at % bytes.size()] ^= char(1 + (at >> 20) % 255);
    ++count;
  }
  return bytes;
}

void ClearFolder() {
  if (DIR* dir = ::opendir(".")) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") ::unlink(name.c_str());
    }
    ::closedir(dir);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kyv::Korvane::Initialize("");
  g_folder = kyv::fuzz::MakeFuzzFolder("fuzz_command_server_damaged");
  const std::string source = std::string(KYV_FUZZ_DIR) + "/../Qestra/pelmorserver/fixtures/two_pages.pdf";
  std::ifstream in(source, std::ios::binary);
  g_fixture.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (g_fixture.empty()) {
    std::fprintf(stderr, "fixture %s does not read\n", source.c_str());
    std::abort();
  }
  if (::chdir(g_folder.c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  const std::string spec = eol == std::string::npos ? input : input.substr(0, eol);
  const std::string body = eol == std::string::npos ? "" : input.substr(eol + 1);
  { std::ofstream("in.pdf", std::ios::binary) << Damaged(spec); }
  const std::string xml = "<PelmorServer><Input><File>in.pdf</File></Input><Commands>" + body +
                          "</Commands></PelmorServer>";
  ServerSettings settings;
  settings.max_command_bytes = 1 << 20;
  settings.root = g_folder;
  const ServerRun run = RunCommandText(xml, settings);
  if (run.results.find("<PelmorResults") == std::string::npos) std::abort();
  ClearFolder();
  return 0;
}
