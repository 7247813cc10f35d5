#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Qestra/global/Ezxml.h"
#include "Qestra/pelmorserver/CommandServer.h"
#include "Qestra/xqd/XqdFixture.h"

namespace kyv::Qestra::test {

// The committed fixtures of the command server's tests.
inline std::string ServerData(const std::string& name) {
  return std::string(KYV_TEST_DATA_DIR) + "/../Qestra/pelmorserver/fixtures/" + name;
}

struct XmlDeleter {
  void operator()(ezxml* e) const { ezxml_free(e); }
};
using XmlTree = std::unique_ptr<ezxml, XmlDeleter>;

inline XmlTree ParseResults(const std::string& text) {
  std::string copy = text;
  return XmlTree(ezxml_parse_str(copy.data(), copy.size()));
}

// The command file around the commands' XML.
inline std::string Commands(const std::string& body, const std::string& input = "") {
  std::string xml = "<PelmorServer>";
  if (!input.empty()) xml += "<Input><File>" + input + "</File></Input>";
  return xml + "<Commands>" + body + "</Commands></PelmorServer>";
}

// The Result elements in order.
inline std::vector<ezxml_t> Results(ezxml_t root) {
  std::vector<ezxml_t> out;
  for (ezxml_t r = root ? ezxml_child(root, "Result") : nullptr; r; r = r->next) out.push_back(r);
  return out;
}

// "OK", "Warning:8", "Error:26": each status with the code of its detail.
inline std::vector<std::string> Statuses(ezxml_t result) {
  std::vector<std::string> out;
  for (ezxml_t c = result ? result->child : nullptr; c; c = c->ordered) {
    if (std::string(c->name) == "Status") {
      out.push_back(c->txt);
    } else if (std::string(c->name) == "Detail" && !out.empty()) {
      const char* code = ezxml_attr(c, "Code");
      out.back() += std::string(":") + (code ? code : "");
    }
  }
  return out;
}

inline std::string ChildText(ezxml_t e, const char* name) {
  ezxml_t c = e ? ezxml_child(e, name) : nullptr;
  return c ? c->txt : "";
}

class ServerTest : public XqdTest {
protected:
  // The fixtures and the scratch folder lie apart, so the root holds both;
  // the tests of confinement set their own.
  void SetUp() override {
    XqdTest::SetUp();
    settings.root.assign(1, '/');
  }
  ServerRun Run(const std::string& xml) { return RunCommandText(xml, settings); }
  ServerSettings settings;
};

}  // namespace kyv::Qestra::test
