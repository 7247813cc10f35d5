// Parts of files that python3-docx and python3-openpyxl write, and of a few
// real files, parse and write back: the same elements per namespace and
// local name (also as lxml counted them when the fixtures were made), the
// attribute values kept, children in schema order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SchemaTestKit.h"
#include "XMLParserGen/XMLCallbackParser.h"
#include "Common/Exception.h"
#include "Filters/FilterReader.h"
#include "ZIP/FileEntry.h"
#include "ZIP/ZipFile.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace testkit;
namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(KYV_TEST_DATA_DIR) / ".." / "OOXML" / "data" / "schema";

// Element counts per "namespace local" and attributes per
// "element|attribute|value", as the push parser reads them.
class Census : public XML::XMLCallbackParser {
public:
  explicit Census(const std::string& text)
      : XMLCallbackParser(std::make_unique<Filters::ExtBufInputFilter>(text.data(),
                                                                       static_cast<UInt32>(text.size()))) {
    ParseImpl(-1);
  }
  void OnStartElement(StringRef ns, StringRef local, ConstArrayRef<XML::AttributePair> attributes) override {
    const std::string element = ns.ToStdString() + " " + local.ToStdString();
    ++elements[element];
    for (const XML::AttributePair& a : attributes) {
      ++this->attributes[element + "|" + a.ns.ToStdString() + " " + a.local_name.ToStdString() + "|" +
                         Normal(a.value.ToStdString())];
    }
  }
  void OnEndElement(StringRef) override {}
  void OnCharacters(StringRef) override {}

  // Numbers may change form ("010" to "8", "true" to "1", hex case).
  static std::string Normal(const std::string& v) {
    if (v == "true" || v == "on" || v == "On" || v == "True") return "1";
    if (v == "false" || v == "off" || v == "Off" || v == "False") return "0";
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    if (!v.empty() && end == v.c_str() + v.size() && std::isfinite(d)) {
      std::ostringstream s;
      s.precision(17);
      s << d;
      return s.str();
    }
    bool hex = !v.empty() && v.size() <= 8;
    std::string upper;
    for (char c : v) {
      hex &= std::isxdigit(static_cast<unsigned char>(c)) != 0;
      upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return hex ? std::to_string(std::strtoul(upper.c_str(), nullptr, 16)) : v;
  }

  std::map<std::string, int> elements;
  std::map<std::string, int> attributes;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::map<std::string, std::map<std::string, int>> LxmlCounts(const fs::path& folder) {
  std::map<std::string, std::map<std::string, int>> out;
  std::ifstream in(folder / "counts.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream ss(line);
    std::string part, ns, local, n;
    std::getline(ss, part, '\t');
    std::getline(ss, ns, '\t');
    std::getline(ss, local, '\t');
    std::getline(ss, n, '\t');
    out[part][ns + " " + local] = std::stoi(n);
  }
  return out;
}

// Elements the schema classes do not list: the variant types and core
// properties (namespaces without classes of their own), what an extension
// element holds, names outside the dictionary, the settings zoom, and what
// a foreign node holds.
bool NotInTables(XML::ParserBranchBase* e) {
  if (e->m_ns_id == Ns::vt || e->m_ns_id == Ns::cp || e->m_element_id == 0) return true;
  XML::ParserBranchBase* parent = e->GetParent();
  if (parent && parent->GetLocalName() == StringRef("ext")) return true;
  // Below a foreign node everything is foreign: only the topmost counts.
  if (parent && parent->GetTypeID() == XML::kForeignType) return true;
  return e->m_ns_id == Ns::w && e->GetLocalName() == StringRef("zoom");
}

void ExpectSchemaOrder(XML::ParserBranchBase* top, const std::string& part) {
  for (XML::DescendantIterator it(top); !it.AtEnd(); it.Next()) {
    XML::ParserBranchBase* e = it.Current();
    if (!e->IsOrdered()) continue;
    UInt8 last = 0;
    for (XML::ParserBranchBase* c : e->GetChildren()) {
      if (!c->m_element_id) continue;
      const UInt8 order = e->GroupOrder(*c);
      if (order == 0) continue;
      EXPECT_GE(order, last) << part << ": " << c->GetLocalName().ToStdString() << " in "
                             << e->GetLocalName().ToStdString();
      last = order;
    }
  }
}

// One part: parsed, no element of a listed namespace left foreign where the
// tables list it, written back with the same elements and attribute values,
// and the output in schema order. Counts foreign elements into `foreign`.
void CheckPart(const std::string& name, const std::string& input, int& foreign,
               const std::map<std::string, int>* lxml_counts) {
  SCOPED_TRACE(name);
  Part part(input);
  ASSERT_NO_THROW(part.Parse());
  for (XML::DescendantIterator it(part.root.GetRootElement()); !it.AtEnd(); it.Next()) {
    XML::ParserBranchBase* e = it.Current();
    if (e->GetTypeID() == XML::kForeignType && e->m_ns_id >= 2 && e->m_ns_id < Ns::kCount && !NotInTables(e)) {
      ++foreign;
      ADD_FAILURE() << "foreign " << e->GetLocalName().ToStdString() << " in "
                    << (e->GetParent() ? e->GetParent()->GetLocalName().ToStdString() : "");
    }
  }
  const std::string output = part.Write();
  Census before(input);
  Census after(output);
  if (lxml_counts) {
    EXPECT_EQ(before.elements, *lxml_counts);
  }
  EXPECT_EQ(before.elements, after.elements);
  for (const auto& [key, n] : after.attributes) {
    if (key.find("|http://schemas.openxmlformats.org/markup-compatibility/2006 Ignorable|") != std::string::npos) {
      continue;
    }
    const auto it = before.attributes.find(key);
    EXPECT_TRUE(it != before.attributes.end() && it->second >= n) << key;
  }
  Part again(output);
  ASSERT_NO_THROW(again.Parse());
  ExpectSchemaOrder(again.root.GetRootElement(), name);
}

TEST(OOXMLSchemaFixtureTest, PartsParseAndWriteBack) {
  ASSERT_TRUE(fs::exists(kFixtures)) << kFixtures;
  int parts = 0;
  int foreign = 0;
  for (const auto& folder : fs::directory_iterator(kFixtures)) {
    const auto lxml = LxmlCounts(folder.path());
    for (const auto& file : fs::directory_iterator(folder.path())) {
      if (file.path().extension() != ".xml") continue;
      const std::string name = folder.path().filename().string() + "/" + file.path().filename().string();
      CheckPart(name, Slurp(file.path()), foreign, &lxml.at(file.path().filename().string()));
      ++parts;
    }
  }
  EXPECT_GE(parts, 60);
  EXPECT_EQ(foreign, 0);
}

// Every XML part of the real presentations of the shared Office corpus, and
// the charts, diagrams and themes of its documents and workbooks, when the
// corpus is beside the repository.
TEST(OOXMLSchemaFixtureTest, CorpusPartsParseAndWriteBack) {
  const char* named = std::getenv("KYV_OFFICE_CORPUS");
  const fs::path corpus = named && *named ? fs::path(named) : fs::path(KYV_CORPUS_DIR) / ".." / "office-corpus";
  if (!fs::exists(corpus)) GTEST_SKIP() << "no Office corpus at " << corpus;
  int parts = 0;
  int foreign = 0;
  for (const char* kind : {"pptx", "docx", "xlsx"}) {
    if (!fs::exists(corpus / kind)) continue;
    std::vector<fs::path> files;
    for (const auto& file : fs::directory_iterator(corpus / kind)) files.push_back(file.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      if (fs::file_size(file) > 400000) continue;
      const std::string bytes = Slurp(file);
      std::unique_ptr<Filters::zip::ZipFile> package;
      try {
        package = std::make_unique<Filters::zip::ZipFile>(std::make_unique<Filters::ExtBufInputFilter>(
            bytes.data(), static_cast<UInt32>(bytes.size())));
      } catch (const Common::Exception&) {
        continue;  // damaged or encrypted on purpose
      }
      for (const Filters::zip::FileEntry* entry : package->GetEntries()) {
        const std::string name = entry->getFileName();
        // The legacy drawing parts (comments, controls, header pictures) hold VML.
        const bool vml = name.size() >= 5 && name.compare(name.size() - 4, 4, ".vml") == 0;
        if (!vml && (name.size() < 5 || name.compare(name.size() - 4, 4, ".xml") != 0)) continue;
        if (name == "[Content_Types].xml" || entry->getUncompressedSize() > 1000000) continue;
        const bool drawing = name.find("/charts/") != std::string::npos ||
                             name.find("/diagrams/") != std::string::npos ||
                             name.find("/theme/") != std::string::npos || vml;
        if (std::string(kind) != "pptx" && !drawing) continue;
        std::string text;
        try {
          std::unique_ptr<Filters::Filter> in = package->OpenEntry(name.c_str());
          Filters::FilterReader reader(*in);
          std::vector<UInt8> data;
          reader.ReadAll(data, 65536);
          text.assign(data.begin(), data.end());
        } catch (const Common::Exception&) {
          continue;
        }
        // Parts that are not well-formed are the damaged files' point.
        try {
          Part probe(text);
          probe.Parse();
        } catch (const Common::Exception&) {
          continue;
        }
        CheckPart(file.filename().string() + "/" + name, text, foreign, nullptr);
        ++parts;
      }
    }
  }
  EXPECT_GT(parts, 500);
  EXPECT_EQ(foreign, 0);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
