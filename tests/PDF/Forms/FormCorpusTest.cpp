// The form walk over every corpus file whose features list forms or widget
// annotations (not slow, no password), compared with what qpdf reports of
// the same fields: every widget once, with its full name, type, inherited
// flags and value, and each name found again by the lookup.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Field.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/PDFDoc.h"
#include "SDF/FieldTree.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SaveTestSupport.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace PDF {
namespace {

// What the walk recorded of one widget, spelled the way qpdf's JSON spells it, so that comparing
// the two sides is plain string equality. A member keeps its default when reading the field threw
// before reaching it.
struct Seen {
  std::string name;
  std::string type;  // "/Tx", "/Btn", ... or "null"
  UInt32 flags = 0;
  std::string value;  // qpdf's text form of /V
  std::string state;  // qpdf's text form of /AS, "" when none
  bool pending = false;
  bool stray_flags = false;  // a nameless widget with its own /Ff
};

// A missing value and a null object both become "null". Names get a leading slash and strings the
// prefix "u:"; any other kind becomes "?", which the comparison skips instead of judging.
std::string QpdfText(SDF::Obj* value) {
  if (!value || SDF::Obj::IsNull(value)) return "null";
  if (value->IsName()) return std::string("/") + value->GetName();
  if (value->IsString()) return "u:" + value->GetAsPDFText();
  return "?";
}

// The exit status is not looked at, since qpdf returns non-zero for mere warnings too. When it
// produces nothing usable, the callers find out from the JSON parse error.
std::string RunQpdf(const std::string& path) {
  const std::string out = SDF::savetest::TempPath("form-corpus.json");
  const std::string cmd = "qpdf --json --json-key=acroform '" + path + "' > '" + out + "' 2>/dev/null";
  std::system(cmd.c_str());
  std::string json = SDF::savetest::ReadFile(out);
  std::remove(out.c_str());
  return json;
}

// strtoul stops at the first character that is not a digit, so "12 0 R" gives 12 and the
// generation number is dropped.
UInt32 ObjNumOf(const char* ref) { return static_cast<UInt32>(std::strtoul(ref, nullptr, 10)); }

TEST(FormCorpus, WalkAgreesWithQpdf) {
  KYV_REQUIRE_CORPUS();
  const bool have_qpdf = SDF::savetest::HaveQpdf();
  int files = 0, widgets = 0, qpdf_fields = 0, agreed = 0, waiting = 0;
  // What differs from qpdf for a known reason, and what differs unexplained.
  std::vector<std::string> explained;
  // Entries here become test failures at the end, while those in the other list are only printed.
  // Collecting them lets one run report the whole corpus instead of stopping at the first bad
  // file.
  std::vector<std::string> disagreements;
  double our_seconds = 0;
  for (const auto& row : testing::ReadCorpusManifest()) {
    if (!(row.Has("forms") || row.Has("annot:widget")) || row.Has("slow")) continue;
    if (row.password != "-") continue;
    ++files;
    // Keyed by the widget's object number, because that is how qpdf's list refers to its
    // annotations.
    std::map<UInt32, Seen> seen;
    const auto start = std::chrono::steady_clock::now();
    try {
      PDFDoc doc(row.Path().c_str());
      doc.InitSecurityHandler();
      std::set<const SDF::Obj*> visited;
      for (FieldIterator it = doc.GetFieldIterator(); !it.AtEnd(); it.Next()) {
        SDF::Obj* leaf = it.GetCurrentNode();
        // The direct object's address identifies the widget, so a second arrival makes insert()
        // return false in its second member.
        EXPECT_TRUE(visited.insert(leaf->GetDirect(true)).second) << row.file << " visits a widget twice";
        ++widgets;
        Field field = it.Current();
        Seen s;
        // The inner try keeps a field that throws from ending the walk over its file; the outer
        // one catches a document that cannot be opened.
        try {
          s.name = field.GetName().ConvertToUtf8();
          SDF::Obj* node = leaf;
          SDF::Obj* ft = acroforms::FindInheritableAttribute(node, "FT");
          s.type = SDF::Obj::IsName(ft) ? std::string("/") + ft->GetName() : "null";
          Field actual = field.GetActualField();
          // The flags are looked up from the field's own node, and from the widget only when the
          // actual field has no object.
          SDF::Obj* holder = actual.GetSDFObj() ? actual.GetSDFObj() : leaf;
          SDF::Obj* ff = acroforms::FindInheritableAttribute(holder, "Ff");
          s.flags = SDF::Obj::IsNumber(ff) ? FlagWord(ff->GetNumber()) : 0;
          s.stray_flags = !acroforms::HasPartialName(leaf) && leaf->FindObj("Ff") != nullptr;
          SDF::Obj* vnode = leaf;
          s.value = QpdfText(acroforms::FindInheritableAttribute(vnode, "V"));
          s.pending = GetPendingValue(field) != nullptr;
          SDF::Obj* as = leaf->FindObj("AS");
          s.state = SDF::Obj::IsName(as) ? std::string("/") + as->GetName() : "";
          // The text is thrown away; the call is here so that an exception while reading a value
          // is reported as a disagreement.
          if (ft) (void)GetFieldValueText(field);
          FieldIterator found = doc.GetFieldIterator(field.GetName());
          EXPECT_FALSE(found.AtEnd()) << row.file << ": " << s.name << " not found by name";
        } catch (const Common::Exception& e) {
          disagreements.push_back(row.file + ": field " + std::to_string(leaf->GetObjNum()) +
                                  " fails: " + e.GetMessage());
        }
        if (s.pending) ++waiting;
        // Stored even after an exception, so the widget still counts as visited and its unread
        // members are compared with their defaults.
        seen[leaf->GetObjNum()] = s;
      }
    } catch (const Common::Exception& e) {
      // Opening belongs to the document layer; qpdf repairs more.
      explained.push_back(row.file + ": cannot open: " + e.GetMessage());
    }
    // The time covers opening, walking and the lookups by name, but not the qpdf run below.
    our_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!have_qpdf) continue;

    rapidjson::Document json;
    const std::string text = RunQpdf(row.Path());
    // The order matters: HasMember may only be asked once parsing has succeeded, because rapidjson
    // asserts when the value is not an object.
    if (json.Parse(text.c_str()).HasParseError() || !json.HasMember("acroform")) {
      explained.push_back(row.file + ": qpdf cannot list the form");
      continue;
    }
    for (const auto& f : json["acroform"]["fields"].GetArray()) {
      ++qpdf_fields;
      const UInt32 widget = ObjNumOf(f["annotation"]["object"].GetString());
      auto ours = seen.find(widget);
      const std::string where = row.file + ": widget " + std::to_string(widget) + " ";
      if (ours == seen.end()) {
        disagreements.push_back(where + "not in our walk (" + f["fullname"].GetString() + ")");
        continue;
      }
      const Seen& s = ours->second;
      bool same = true;
      // Any difference clears `same`, even one with a reason, so `agreed` counts only widgets that
      // match outright. The reason merely decides which list the text goes to.
      auto differ = [&](const std::string& what, const std::string& theirs, const std::string& mine,
                        const char* reason = nullptr) {
        if (theirs == mine) return;
        same = false;
        const std::string text = where + what + ": qpdf " + theirs + ", ours " + mine;
        if (reason) {
          explained.push_back(text + " (" + reason + ")");
        } else {
          disagreements.push_back(text);
        }
      };
      differ("name", f["fullname"].GetString(), s.name);
      differ("type", f["fieldtype"].IsString() ? f["fieldtype"].GetString() : "null", s.type);
      // qpdf reads /Ff from the widget itself; the field's word is on its
      // named node, which a stray /Ff on a nameless widget does not change.
      differ("flags", std::to_string(f["fieldflags"].GetInt64()), std::to_string(s.flags),
             s.stray_flags ? "stray /Ff on a nameless widget" : nullptr);
      const auto& v = f["value"];
      const std::string theirs = v.IsNull() ? "null" : v.IsString() ? v.GetString() : "?";
      // A "?" on either side means the value has no text form here, so there is nothing to
      // compare.
      if (theirs != "?" && s.value != "?") {
        differ("value", theirs, s.value, s.pending ? "XFA datasets value stands in" : nullptr);
      }
      differ("state", f["annotation"]["appearancestate"].GetString(), s.state);
      if (same) ++agreed;
    }
  }
  std::printf("form corpus: %d files, %d widgets walked in %.3f s (%d with an XFA value); qpdf "
              "lists %d, %d agree\n",
              files, widgets, our_seconds, waiting, qpdf_fields, agreed);
  for (const std::string& d : explained) std::printf("  known: %s\n", d.c_str());
  for (const std::string& d : disagreements) ADD_FAILURE() << d;
  // Without this the test would pass when the manifest filter matched no file at all.
  EXPECT_GT(files, 0);
}

// Values of every kind set on real forms, saved, and read back by qpdf with
// the widgets' appearance states following.
TEST(FormCorpus, SetValuesAreReadBackByQpdf) {
  KYV_REQUIRE_CORPUS();
  if (!SDF::savetest::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  const char* files[] = {"qpdf-form-filled-by-acrobat.pdf", "pikepdf-form.pdf", "pdfbox-acroform.pdf",
                         "pypdf-FormTestFromOo.pdf", "pdfminer-AcroForm_TEST_compiled.pdf"};
  for (const char* file : files) {
    PDFDoc doc(testing::CorpusPath(file).c_str());
    ASSERT_TRUE(doc.InitSecurityHandler()) << file;
    std::map<std::string, std::string> expected;  // full name -> qpdf's form of /V
    std::set<std::string> buttons;
    for (FieldIterator it = doc.GetFieldIterator(); !it.AtEnd(); it.Next()) {
      Field field = it.Current();
      const std::string name = field.GetName().ConvertToUtf8();
      // The walk yields widgets, so a field with several comes up again. Only its first widget
      // sets the value; for a radio group that means the first button's on state is chosen.
      if (expected.count(name)) continue;
      std::string text;
      switch (field.GetType()) {
        case Field::e_text:
          // The running count makes each text different, "kyv 0", "kyv 1" and so on, so a value
          // written to the wrong field shows up.
          text = "kyv " + std::to_string(expected.size());
          field.SetValue(UString(StringRef(text)));
          expected[name] = "u:" + text;
          break;
        case Field::e_check:
        case Field::e_radio:
          text = acroforms::GetOnState(it.GetCurrentNode());
          field.SetValue(UString(StringRef(text)));
          expected[name] = "/" + text;
          buttons.insert(name);
          break;
        case Field::e_choice: {
          SDF::Obj* opt = field.GetOpt();
          SDF::Obj* first = opt && opt->Size() > 0 ? opt->GetAt(0) : nullptr;
          // An option may be a pair of export value and display text; the export value comes first
          // and is the one set.
          if (SDF::Obj::IsArray(first) && first->Size() > 0) first = first->GetAt(0);
          // This leaves only the switch: a choice field without a usable option is not set and is
          // not expected later.
          if (!SDF::Obj::IsString(first)) break;
          text = first->GetAsPDFText();
          field.SetValue(UString(StringRef(text)));
          expected[name] = "u:" + text;
          break;
        }
        default:
          break;
      }
    }
    ASSERT_FALSE(expected.empty()) << file;
    const std::string path = SDF::savetest::TempPath("form-set.pdf");
    SDF::savetest::WriteFile(path, SDF::savetest::SaveToString(*doc.GetSDFDoc(), 0));
    rapidjson::Document json;
    const std::string text = RunQpdf(path);
    // Removed before the assertion, which would otherwise return from the test and leave the file
    // behind.
    std::remove(path.c_str());
    ASSERT_FALSE(json.Parse(text.c_str()).HasParseError()) << file;
    std::map<std::string, int> shown;  // button field -> widgets showing its value
    std::set<std::string> checked;
    for (const auto& f : json["acroform"]["fields"].GetArray()) {
      const std::string name = f["fullname"].GetString();
      auto want = expected.find(name);
      if (want == expected.end()) continue;
      checked.insert(name);
      const auto& v = f["value"];
      EXPECT_EQ(v.IsString() ? v.GetString() : "?", want->second) << file << ": " << name;
      if (buttons.count(name)) {
        const std::string state = f["annotation"]["appearancestate"].GetString();
        if (state == want->second) ++shown[name];
        // A widget shows either its field's value or Off. In a group of three radio buttons, one
        // may match and the other two are Off.
        EXPECT_TRUE(state == want->second || state == "/Off") << file << ": " << name << " " << state;
      }
    }
    // Indexing the map creates a zero for a button that no widget showed, so the check fails for
    // it. Without it, a group left entirely Off would pass the test above.
    for (const std::string& name : buttons) EXPECT_GT(shown[name], 0) << file << ": " << name;
    // Names are counted once however many widgets they have, so a smaller count means that qpdf
    // did not list a field that was set.
    EXPECT_EQ(checked.size(), expected.size()) << file;
    std::printf("%s: %zu values set and read back\n", file, checked.size());
  }
}

// The unsigned cases include a file whose form fields are filled in by the test above, so having a
// form must not be taken for having a signature.
TEST(FormCorpus, SignatureQuery) {
  KYV_REQUIRE_CORPUS();
  struct Case {
    const char* file;
    bool signed_;
  } cases[] = {{"pdfcpu-sample01.pdf", true},
               {"qpdf-minimal-signed-restricted.pdf", true},
               {"pdfbox-acroform.pdf", false},
               {"pikepdf-form_dd0293.pdf", false}};
  for (const Case& c : cases) {
    PDFDoc doc(testing::CorpusPath(c.file).c_str());
    ASSERT_TRUE(doc.InitSecurityHandler()) << c.file;
    EXPECT_EQ(doc.HasCryptographicSignatures(), c.signed_) << c.file;
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
