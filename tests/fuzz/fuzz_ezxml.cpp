// Feeds arbitrary bytes to the utility library's XML reader, then writes the
// tree and reads the result again. Nothing may read past the given length,
// recurse without bound or grow memory beyond the entity limits; a document
// read without error must be written so that it reads without error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Qestra/global/Ezxml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv::Qestra;
  if (size > 65536) return 0;
  // An exact-size copy, so that any read past the length is caught.
  std::vector<char> text(data, data + size);
  ezxml_t root = ezxml_parse_str(text.data(), text.size());
  if (!root) return 0;
  const bool clean = *ezxml_error(root) == '\0';
  for (ezxml_t child = root->child; child; child = child->ordered) {
    ezxml_attr(child, "id");
    ezxml_child(child, "a");
  }
  char* written = ezxml_toxml_formatEx(root, root->name);
  if (written) {
    std::string again(written);
    ezxml_t reread = ezxml_parse_str(again.data(), again.size());
    if (clean && reread && *ezxml_error(reread) != '\0' && root->name[0] != '\0') std::abort();
    ezxml_free(reread);
    std::free(written);
  }
  std::free(ezxml_toxml(root));
  if (root->child) ezxml_free(ezxml_cut(root->child));
  ezxml_free(root);
  return 0;
}
