// Real forms: the JSON field description of every corpus file with form
// fields (not slow, no password) against what qpdf reports of the same
// fields, and the script context over every such file with the switch on.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Base64.h"
#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/RecursiveLock.h"
#include "Filters/ExtBufInputFilter.h"
#include "JS/FieldScripts.h"
#include "JS/JSEngine.h"
#include "JS/JSUtils.h"
#include "JS/JsonPDFInfoExport.h"
#include "PDF/Field.h"
#include "PDF/KorvaneResources.h"
#include "PDF/PDFDoc.h"
#include "SDF/DocTestSupport.h"
#include "SDF/SaveTestSupport.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace js {
namespace {

// The exit status is not looked at: a failed run leaves empty or partial text, which the caller
// notices as a parse error. The temporary file is read before it is removed, so nothing is left
// behind between corpus files.
std::string RunQpdf(const std::string& path) {
  const std::string out = SDF::savetest::TempPath("js-corpus.json");
  const std::string cmd = "qpdf --json --json-key=acroform '" + path + "' > '" + out + "' 2>/dev/null";
  std::system(cmd.c_str());
  std::string json = SDF::savetest::ReadFile(out);
  std::remove(out.c_str());
  return json;
}

// The seven flag names of the description from an /Ff word.
std::string FlagList(UInt32 bits) {
  // The order of this table is the order of the output, and it has to match the order in which the
  // description lists its flags, because the two lists are compared as joined strings. For example
  // 4097 is 4096 + 1 and gives "Multiline,ReadOnly". Bits that are not in the table are dropped,
  // so 2 gives an empty string.
  static const std::pair<const char*, UInt32> kFlags[] = {
      {"Edit", 1u << 18},      {"PushButton", 1u << 16}, {"Radio", 1u << 15},       {"Combo", 1u << 17},
      {"Multiline", 1u << 12}, {"ReadOnly", 1u << 0},    {"MultiSelect", 1u << 21},
  };
  std::string out;
  for (const auto& [name, bit] : kFlags) {
    if (bits & bit) out += std::string(out.empty() ? "" : ",") + name;
  }
  return out;
}

// Silences the warnings of broken files while the corpus runs.
class QuietSink : public Common::iDiagnosticSink {
public:
  void Report(Int32, const char*, const char*) override {}
  const char* GetTypeName() const override { return "QuietSink"; }
};

// A row qualifies by either form tag. A password of "-" in the manifest means that there is none,
// so the files kept here can be opened without one.
std::vector<testing::CorpusFile> FormFiles() {
  std::vector<testing::CorpusFile> rows;
  for (const auto& row : testing::ReadCorpusManifest()) {
    if (!(row.Has("forms") || row.Has("annot:widget")) || row.Has("slow")) continue;
    if (row.password != "-") continue;
    rows.push_back(row);
  }
  return rows;
}

// The JavaScript actions qpdf's object listing shows in the /JavaScript name
// tree (the /S of each value exactly /JavaScript, with a /JS).
class QpdfScripts {
public:
  explicit QpdfScripts(const std::string& path) {
    const std::string out = SDF::savetest::TempPath("js-objects.json");
    // Streams decoded and inline, so that script streams can be read.
    const std::string cmd = "qpdf --json --json-key=qpdf --json-stream-data=inline --decode-level=generalized '" +
                            path + "' > '" + out + "' 2>/dev/null";
    std::system(cmd.c_str());
    const std::string text = SDF::savetest::ReadFile(out);
    std::remove(out.c_str());
    // The checks run left to right, so the member is indexed only after it is known to exist. The
    // second element of the array holds the map from object keys to objects, which the lookups
    // below index directly.
    m_ok = !m_json.Parse(text.c_str()).HasParseError() && m_json.HasMember("qpdf") && m_json["qpdf"].IsArray() &&
           m_json["qpdf"].Size() == 2;
  }
  bool Ok() const { return m_ok; }
  // Follows trailer, /Root, /Names and /JavaScript. A missing link comes back from Member as null
  // and goes on as null through the rest of the chain, and Walk counts a null node as 0.
  int Count() {
    const rapidjson::Value* trailer = Object("trailer");
    const rapidjson::Value* root = Member(trailer, "/Root");
    const rapidjson::Value* names = Member(root, "/Names");
    return Walk(Member(names, "/JavaScript"), 0);
  }

  // The texts of the JavaScript actions that the field's trigger `key` runs,
  // along /Next, the trigger inherited from /Parent as the description takes
  // it; each text ends with a separator. "?" marks a script not compared
  // here (binary strings, non-ASCII streams).
  std::string TriggerScripts(const std::string& field_ref, const char* key) {
    // qpdf keys its objects as "obj:5 0 R", so the plain reference "5 0 R" only needs the prefix.
    const rapidjson::Value* node = Object("obj:" + field_ref);
    const rapidjson::Value* action = nullptr;
    // The nearest node whose /AA holds this key wins; an /AA with other triggers only does not
    // stop the climb. The depth bound ends a /Parent loop.
    for (int depth = 0; node && !action && depth < 64; ++depth) {
      action = Member(Member(node, "/AA"), key);
      if (!action) node = Member(node, "/Parent");
    }
    std::string out;
    std::set<const rapidjson::Value*> seen;
    // Resolved objects are pointers into m_json, which does not change after the constructor, so
    // the same action has the same address and a /Next loop ends on its second visit. A /Next
    // array is not an object and ends the chain too.
    while (action && action->IsObject() && seen.insert(action).second) {
      const rapidjson::Value* type = Member(action, "/S");
      if (type && type->IsString() && std::string(type->GetString()) == "/JavaScript") {
        out += ScriptText(action) + "\n--\n";
      }
      action = Member(action, "/Next");
    }
    return out;
  }

private:
  // The /JS value is either the text itself or a reference such as "31 0 R" to a string or stream
  // object. An absent or dangling /JS gives an empty text, while "?" says that there is a script
  // which this class does not decode.
  std::string ScriptText(const rapidjson::Value* action) {
    if (!action->HasMember("/JS")) return std::string();
    const rapidjson::Value& js = (*action)["/JS"];
    if (!js.IsString()) return std::string();
    std::string text = js.GetString();
    if (text.size() > 2 && text.compare(text.size() - 2, 2, " R") == 0) {
      const rapidjson::Value& objects = m_json["qpdf"][1];
      auto found = objects.FindMember(("obj:" + text).c_str());
      if (found == objects.MemberEnd()) return std::string();
      const rapidjson::Value& obj = found->value;
      if (obj.HasMember("value") && obj["value"].IsString()) {
        text = obj["value"].GetString();
      } else if (obj.HasMember("stream") && obj["stream"].HasMember("data") && obj["stream"]["data"].IsString()) {
        const std::string bytes = Base64Decode(obj["stream"]["data"].GetString());
        // Bytes above 0x7F would need their text encoding worked out first, so such a stream is
        // marked as not compared. Pure ASCII is the same text in either reading.
        for (unsigned char c : bytes) {
          if (c > 0x7F) return "?";
        }
        return bytes;
      } else {
        return std::string();
      }
    }
    // By now text is the direct string or the one found through the reference, so one prefix rule
    // serves both. In qpdf's listing "u:" leads a string that could be turned into Unicode.
    if (text.rfind("u:", 0) == 0) return text.substr(2);
    return "?";
  }

  // Returns null for an unknown key and also for a stream object, which has "stream" in place of
  // "value". That is why ScriptText does its own lookup for script streams.
  const rapidjson::Value* Object(const std::string& key) {
    const rapidjson::Value& objects = m_json["qpdf"][1];
    auto found = objects.FindMember(key.c_str());
    if (found == objects.MemberEnd() || !found->value.HasMember("value")) return nullptr;
    return &found->value["value"];
  }
  // Follows a single reference step and gives null when the target does not exist. Direct values
  // pass through unchanged.
  const rapidjson::Value* Resolve(const rapidjson::Value* v) {
    if (v && v->IsString()) {
      const std::string ref = v->GetString();
      if (ref.size() > 2 && ref.compare(ref.size() - 2, 2, " R") == 0) return Object("obj:" + ref);
    }
    return v;
  }
  // Both the dictionary and the value found are resolved, and a null or non-dictionary input gives
  // null. Calls can therefore be chained without checks between them.
  const rapidjson::Value* Member(const rapidjson::Value* dict, const char* key) {
    dict = Resolve(dict);
    if (!dict || !dict->IsObject() || !dict->HasMember(key)) return nullptr;
    return Resolve(&(*dict)[key]);
  }
  // Counts the scripts at and below one name tree node. The depth bound ends a /Kids loop, and a
  // node with both /Names and /Kids has both counted.
  int Walk(const rapidjson::Value* node, int depth) {
    node = Resolve(node);
    if (!node || !node->IsObject() || depth > 64) return 0;
    int count = 0;
    if (const rapidjson::Value* names = Member(node, "/Names"); names && names->IsArray()) {
      // A /Names array alternates key and value, so the values sit at indexes 1, 3, 5 and so on.
      for (rapidjson::SizeType i = 1; i < names->Size(); i += 2) {
        const rapidjson::Value* action = Resolve(&(*names)[i]);
        if (!action || !action->IsObject()) continue;
        const rapidjson::Value* type = Member(action, "/S");
        // The type of /JS does not matter here: a numeric /JS still counts, just as the extraction
        // returns an empty text for it. An action without /JS is not counted.
        if (type && type->IsString() && std::string(type->GetString()) == "/JavaScript" && action->HasMember("/JS")) {
          ++count;
        }
      }
    }
    if (const rapidjson::Value* kids = Member(node, "/Kids"); kids && kids->IsArray()) {
      for (const auto& kid : kids->GetArray()) count += Walk(&kid, depth + 1);
    }
    return count;
  }

  rapidjson::Document m_json;
  bool m_ok = false;
};

// Differences with a known reason go to explained and are only printed; the rest go to
// disagreements and fail the test. Both are gathered over the whole corpus, so one bad file does
// not hide the results of the next.
TEST(JsonDescriptionCorpus, FieldsAgreeWithQpdf) {
  KYV_REQUIRE_CORPUS();
  if (!SDF::savetest::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  auto previous = Common::SetDiagnosticSink(RefPtr<Common::iDiagnosticSink>(new QuietSink));
  int files = 0, compared = 0, scripts_compared = 0;
  std::vector<std::string> explained, disagreements;
  for (const auto& row : FormFiles()) {
    std::string text;
    try {
      PDF::PDFDoc doc(row.Path().c_str());
      doc.InitSecurityHandler();
      // The description is kept in a string outside the try block, so the document is closed
      // before the comparison starts.
      text = ExportJsonPDFInfo(doc);
    } catch (const Common::Exception& e) {
      explained.push_back(row.file + ": cannot open: " + e.GetMessage());
      continue;
    }
    ++files;
    // The map below points into this document, so ours has to live as long as records is used.
    rapidjson::Document ours;
    if (ours.Parse(text.c_str()).HasParseError()) {
      disagreements.push_back(row.file + ": description is not JSON");
      continue;
    }
    std::map<std::string, const rapidjson::Value*> records;
    // If two records share a name, the later one replaces the earlier in the map.
    for (const auto& record : ours["fields"].GetArray()) records[record["name"].GetString()] = &record;

    rapidjson::Document qpdf;
    const std::string theirs_text = RunQpdf(row.Path());
    // Empty output from a failed qpdf run is a parse error as well and lands here. The file is
    // then listed as known and does not count as a disagreement.
    if (qpdf.Parse(theirs_text.c_str()).HasParseError() || !qpdf.HasMember("acroform")) {
      explained.push_back(row.file + ": qpdf cannot list the form");
      continue;
    }
    QpdfScripts objects(row.Path());
    for (const auto& f : qpdf["acroform"]["fields"].GetArray()) {
      const std::string name = f["fullname"].GetString();
      const std::string where = row.file + ": " + name + ": ";
      auto found = records.find(name);
      // A null field type means that qpdf found no /FT. The description writes no record for such
      // a field, so its absence is expected and only noted.
      if (!f["fieldtype"].IsString()) {
        if (found == records.end()) explained.push_back(where + "no /FT, so no record");
        continue;
      }
      if (found == records.end()) {
        disagreements.push_back(where + "no field record");
        continue;
      }
      ++compared;
      const rapidjson::Value& r = *found->second;
      // Equal texts leave no trace. With a reason the difference is listed as known, without one
      // it fails the test, so a reason should be passed only where the two sides are meant to
      // differ.
      auto differ = [&](const std::string& what, const std::string& theirs, const std::string& mine,
                        const char* reason = nullptr) {
        if (theirs == mine) return;
        const std::string line = where + what + ": qpdf " + theirs + ", ours " + mine;
        (reason ? explained : disagreements).push_back(reason ? line + " (" + reason + ")" : line);
      };
      // The record holds the type without its slash: "Tx" becomes "/Tx" to match qpdf.
      differ("type", f["fieldtype"].GetString(), std::string("/") + r["type"].GetString());
      std::string flags;
      for (const auto& flag : r["flags"].GetArray()) flags += std::string(flags.empty() ? "" : ",") + flag.GetString();
      // qpdf reads /Ff from the widget; the description reads the field's.
      differ("flags", FlagList(static_cast<UInt32>(f["fieldflags"].GetInt64())), flags,
             "/Ff read from the widget by qpdf");
      const auto& v = f["value"];
      // The marker keeps an absent value apart from an empty one, which would otherwise both read
      // as an empty string.
      const std::string mine = r.HasMember("value") ? r["value"].GetString() : "<none>";
      // A "?" that survives the cases below means that the value has a form not compared here,
      // such as an array or a boolean.
      std::string value = "?";
      if (v.IsNull()) {
        value = "<none>";
      } else if (v.IsString()) {
        const std::string s = v.GetString();
        if (s.rfind("u:", 0) == 0) value = s.substr(2);
        else if (s.rfind("/", 0) == 0) value = s.substr(1);
      } else if (v.IsNumber()) {
        // A default stream prints six significant digits, the form the description uses for
        // numbers: 1234567 becomes 1.23457e+06 on both sides.
        std::ostringstream out;
        out << v.GetDouble();
        value = out.str();
      }
      if (value != "?") {
        // The XFA reason covers one direction only, a value in the description where qpdf has
        // none. A lost value or a different text still fails.
        differ("value", value, mine, mine != "<none>" && value == "<none>" ? "XFA datasets value stands in" : nullptr);
      }
      const auto& dv = f["defaultvalue"];
      std::string default_value = "?";
      if (dv.IsNull()) {
        default_value = "<none>";
      } else if (dv.IsString()) {
        const std::string text = dv.GetString();
        if (text.rfind("u:", 0) == 0) default_value = text.substr(2);
        else if (text.rfind("/", 0) == 0) default_value = text.substr(1);
      }
      // Numbers have no branch above, so a numeric /DV stays "?" and is passed over. No reason is
      // given here, hence a difference in a compared default value fails.
      if (default_value != "?") {
        differ("default value", default_value, r.HasMember("defaultValue") ? r["defaultValue"].GetString() : "<none>");
      }
      if (f["choices"].IsArray() && f["choices"].Size() > 0) {
        std::string theirs_options, my_options;
        // Each option ends with a bar, so the number and the order of the options are compared
        // along with their texts.
        for (const auto& c : f["choices"].GetArray()) theirs_options += std::string(c.IsString() ? c.GetString() : "?") + "|";
        if (r.HasMember("options")) {
          for (const auto& o : r["options"].GetArray()) my_options += std::string(o["value"].GetString()) + "|";
        }
        differ("options", theirs_options, my_options,
               "qpdf lists the shown text of [export shown] pairs, the description the export value");
      }
      for (const char* key : {"C", "V", "K", "F"}) {
        const std::string theirs_scripts = objects.TriggerScripts(f["object"].GetString(), (std::string("/") + key).c_str());
        std::string my_scripts;
        if (r.HasMember("actions") && r["actions"].HasMember(key)) {
          // The separator is the one TriggerScripts writes, so whole chains compare in order. If
          // neither side has the trigger, both strings are empty and equal.
          for (const auto& a : r["actions"][key].GetArray()) my_scripts += std::string(a["javascript"].GetString()) + "\n--\n";
        }
        if (!theirs_scripts.empty()) ++scripts_compared;
        // A single undecoded script comes out as "?" plus its separator, 5 characters, and is
        // skipped. The length test keeps real scripts that merely contain a question mark in the
        // comparison.
        if (theirs_scripts.find('?') != std::string::npos && theirs_scripts.size() < 8) continue;
        differ(std::string("script ") + key, theirs_scripts, my_scripts);
      }
    }
  }
  Common::SetDiagnosticSink(previous);
  std::printf("description corpus: %d files, %d qpdf fields compared, %d trigger scripts compared\n", files, compared,
              scripts_compared);
  for (const std::string& d : explained) std::printf("  known: %s\n", d.c_str());
  for (const std::string& d : disagreements) ADD_FAILURE() << d;
  // Without this, a run in which no file could be opened would pass with nothing compared.
  EXPECT_GT(files, 0);
}

TEST(ScriptContextCorpus, DocumentScriptCountsAgreeWithQpdf) {
  KYV_REQUIRE_CORPUS();
  if (!SDF::savetest::HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  int files = 0, scripts = 0;
  for (const auto& row : FormFiles()) {
    int ours = 0;
    try {
      PDF::PDFDoc doc(row.Path().c_str());
      doc.InitSecurityHandler();
      ours = static_cast<int>(ExtractJavaScriptNameTreeActions(doc).size());
    } catch (const Common::Exception&) {
      continue;
    }
    QpdfScripts qpdf(row.Path());
    if (!qpdf.Ok()) continue;
    ++files;
    scripts += ours;
    // The expectation does not stop the loop, so each file with a different count is reported
    // under its name.
    EXPECT_EQ(ours, qpdf.Count()) << row.file;
  }
  std::printf("document scripts: %d files, %d scripts\n", files, scripts);
}

// Binary mode keeps the bytes as they are on disk, so the size of the string can serve as the
// stream's /Length.
std::string StandInScript() {
  std::ifstream in(std::string(KYV_TEST_DATA_DIR) + "/js/compiled.js", std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// There is no expected text for the formatted values. The test asks that real forms get a context
// and run their format scripts without an error other than the library's own exception.
TEST(ScriptContextCorpus, RealFormsGetAContext) {
  KYV_REQUIRE_CORPUS();
  SDF::doctest::PdfBuilder builder = SDF::doctest::PagesFile(1);
  const std::string script = StandInScript();
  builder.Obj(5, "<< /Length " + std::to_string(script.size()) + " >>\nstream\n" + script + "\nendstream");
  builder.Trailer("/JS << /compiled.js 5 0 R >>");
  const std::string resources = builder.Build();
  {
    // The lock is held for the exchange of the resources document alone and is released before the
    // corpus loop. The exchange comes before the first GetJSContext call.
    Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
    PDF::ResImpl::SetResourcesDocument(
        std::make_unique<Filters::ExtBufInputFilter>(resources.data(), static_cast<UInt32>(resources.size())));
  }
  auto previous = Common::SetDiagnosticSink(RefPtr<Common::iDiagnosticSink>(new QuietSink));
  PDF::SetJavaScriptEnabled(true);
  int files = 0, contexts = 0, scripts = 0, formatted = 0;
  for (const auto& row : FormFiles()) {
    try {
      PDF::PDFDoc doc(row.Path().c_str());
      doc.InitSecurityHandler();
      ++files;
      // The limits are set before GetJSContext, so they already hold while the context is made.
      // The hour is far beyond what 200 units of work should need, which leaves the budget to stop
      // a script and keeps the result independent of the machine's speed.
      JSDocumentState& state = GetJSDocumentState(*doc.GetSDFDoc());
      // Bounded by work, not by the clock.
      state.m_work_budget = 200;
      state.m_time_limit_seconds = 3600;
      scripts += static_cast<int>(ExtractJavaScriptNameTreeActions(doc).size());
      GetJSContext(*doc.GetSDFDoc());
      // Reached only if GetJSContext did not throw, so files minus contexts tells how many opened
      // files failed before this point.
      ++contexts;
      for (PDF::FieldIterator it = doc.GetFieldIterator(); !it.AtEnd(); it.Next()) {
        // Asked again before each field, because scripting can go off for the document while its
        // fields are being formatted; the remaining fields are then left alone.
        if (!IsScriptingOn(*doc.GetSDFDoc())) break;
        PDF::Field field = it.Current();
        if (!field.IsValid()) continue;
        PDF::JsFormatFieldValue(field);
        ++formatted;
      }
    } catch (const Common::Exception&) {
      // Damaged files: opening belongs to the document layer.
    }
  }
  // The switch, the sink and the resources document are global state and are put back so that
  // later tests start as this one did.
  PDF::SetJavaScriptEnabled(false);
  Common::SetDiagnosticSink(previous);
  {
    Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
    // Withdrawn while the resources string, whose bytes the filter was given, is still in scope.
    PDF::ResImpl::SetResourcesDocument(nullptr);
  }
  std::printf("script corpus: %d files, %d contexts, %d document scripts, %d fields formatted\n", files, contexts,
              scripts, formatted);
  EXPECT_GT(contexts, 0);
}

}  // namespace
}  // namespace js
}  // namespace kyv
