#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "duktape.h"

#include "Common/DiagnosticHooks.h"
#include "Common/RecursiveLock.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "JS/FieldScripts.h"
#include "JS/JSEngine.h"
#include "JS/JSUtils.h"
#include "PDF/Field.h"
#include "PDF/FieldRefresh.h"
#include "PDF/FieldScriptHost.h"
#include "PDF/Forms/FormTestKit.h"
#include "PDF/KorvaneResources.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace js {
namespace {

using PDF::formtest::FormFile;
using PDF::formtest::ObjAt;
using PDF::formtest::OpenBytes;

class WarningCollector : public Common::iDiagnosticSink {
public:
  void Report(Int32, const char* message, const char*) override { messages.push_back(message); }
  const char* GetTypeName() const override { return "WarningCollector"; }
  std::vector<std::string> messages;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string StreamText(SDF::Obj* stream) {
  std::unique_ptr<Filters::Filter> data = stream->GetDecodedStream();
  Filters::FilterReader reader(*data);
  std::vector<UInt8> bytes;
  reader.ReadAll(bytes);
  return std::string(bytes.begin(), bytes.end());
}

std::string StandInScript() { return ReadFile(std::string(KYV_TEST_DATA_DIR) + "/js/compiled.js"); }

// Installs a resource document whose compiled.js is `script` (none at all
// when `present` is false), turns the switch on, and collects warnings.
// Everything goes back at the end.
class ScriptContextTest : public ::testing::Test {
protected:
  void TearDown() override {
    PDF::SetJavaScriptEnabled(false);
    Common::SetDiagnosticSink(m_previous);
    Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
    PDF::ResImpl::SetResourcesDocument(nullptr);
  }

  void Install(const std::string& script, bool present = true) {
    SDF::doctest::PdfBuilder builder = SDF::doctest::PagesFile(1);
    builder.Obj(5, "<< /Length " + std::to_string(script.size()) + " >>\nstream\n" + script + "\nendstream");
    if (present) builder.Trailer("/JS << /compiled.js 5 0 R >>");
    m_resources = builder.Build();
    {
      Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
      PDF::ResImpl::SetResourcesDocument(std::make_unique<Filters::ExtBufInputFilter>(
          m_resources.data(), static_cast<UInt32>(m_resources.size())));
    }
    PDF::SetJavaScriptEnabled(true);
    m_sink = RefPtr<WarningCollector>(new WarningCollector);
    m_previous = Common::SetDiagnosticSink(m_sink);
  }

  const std::vector<std::string>& Warnings() const { return m_sink->messages; }

  std::string m_resources;
  RefPtr<WarningCollector> m_sink;
  RefPtr<Common::iDiagnosticSink> m_previous;
};

// A form (field objects 5..) whose catalog also names document scripts.
std::unique_ptr<PDF::PDFDoc> ScriptDoc(SDF::doctest::PdfBuilder builder, const std::vector<std::string>& scripts) {
  std::string names;
  char key = 'a';
  for (const std::string& script : scripts) {
    names += std::string("(") + key++ + ") << /S /JavaScript /JS (" + script + ") >> ";
  }
  builder.Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R /Names << /JavaScript << /Names [" + names +
                     "] >> >> >>");
  return OpenBytes(builder.Build());
}

std::string Eval(SDF::SDFDoc& doc, const std::string& code) {
  JSDocumentState& state = GetJSContext(doc);
  std::lock_guard<std::mutex> lock(state.m_mutex);
  return Evaluate(state, code).text;
}

TEST_F(ScriptContextTest, SwitchOffCreatesNoHeap) {
  EXPECT_FALSE(PDF::IsJavaScriptEnabled());
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (t) /FT /Tx /V (5) /AA << /F << /S /JavaScript /JS (event.value = 'x';) >> >> >>");
  auto doc = OpenBytes(builder.Build());
  EXPECT_EQ(PDF::JsFormatFieldValue(PDF::Field(ObjAt(*doc, 5))).ConvertToUtf8(), "5");
  EXPECT_FALSE(IsScriptingOn(*doc->GetSDFDoc()));
  EXPECT_EQ(GetJSDocumentState(*doc->GetSDFDoc()).m_heap, nullptr);
}

TEST_F(ScriptContextTest, GlobalsAndDocumentScriptsInOrder) {
  Install(StandInScript());
  auto doc = ScriptDoc(FormFile(""), {"var order = 'a';", "throw new Error('stop');", "order += 'c';",
                                      "order += typeof print + print(1, 2);"});
  SDF::SDFDoc& sdf = *doc->GetSDFDoc();
  EXPECT_EQ(Eval(sdf, "typeof print + ' ' + typeof p_doc + ' ' + typeof Native_Event + ' ' + typeof jsonpdfinfo"),
            "function pointer function string");
  EXPECT_EQ(Eval(sdf, "order"), "acfunctionundefined");
  EXPECT_EQ(Eval(sdf, "Object.keys(this).indexOf('print')"), "-1");
  EXPECT_TRUE(IsScriptingOn(sdf));
}

TEST_F(ScriptContextTest, ImplementationScriptProblems) {
  struct Case {
    const char* script;
    bool present;
    const char* thrown;
    bool scripting_after;
    const char* warning;
  } cases[] = {
      {"var ok = 1;", true, nullptr, true, nullptr},
      {"", true, nullptr, true, nullptr},
      {"var ok = 1;", false, "JavaScript implementation not in resource file.", true, nullptr},
      {"throw new Error('boom');", true, nullptr, false,
       "Fatal JavaScript error occurred: Error: boom.Shutting down JS engine."},
      {"function (", true, nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    Install(c.script, c.present);
    auto doc = OpenBytes(FormFile("").Build());
    SDF::SDFDoc& sdf = *doc->GetSDFDoc();
    if (c.thrown) {
      try {
        GetJSContext(sdf);
        ADD_FAILURE() << c.script;
      } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), c.thrown);
      }
    } else {
      EXPECT_NO_THROW(GetJSContext(sdf)) << c.script;
    }
    EXPECT_EQ(IsScriptingOn(sdf), c.scripting_after) << c.script;
    if (c.warning) {
      ASSERT_FALSE(Warnings().empty());
      EXPECT_EQ(Warnings().back(), c.warning);
    }
    TearDown();
  }
}

TEST_F(ScriptContextTest, HeapThatCannotBeCreated) {
  Install(StandInScript());
  auto doc = OpenBytes(FormFile("").Build());
  SDF::SDFDoc& sdf = *doc->GetSDFDoc();
  GetJSDocumentState(sdf).m_memory_limit = 64;
  try {
    GetJSContext(sdf);
    ADD_FAILURE() << "a heap in 64 bytes";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Failed to create a Duktape heap");
  }
  EXPECT_EQ(GetJSDocumentState(sdf).m_heap, nullptr);
}

TEST_F(ScriptContextTest, RunawayScriptsStopAndTheNextOneRuns) {
  Install(StandInScript());
  struct Case {
    const char* script;
    UInt64 work_budget;
    UInt64 memory;
  } cases[] = {
      {"while (true) {}", 20, 0},
      {"for (;;) { try { while (true) {} } catch (e) {} }", 20, 0},
      {"var a = []; while (true) a.push('grow' + a.length);", 0, 8u << 20},
      {"var s = 'x'; while (true) s = s + s;", 0, 8u << 20},
      {"function f() { return f() + 1; } f();", 20, 0},
      // Built-ins that run long with little bytecode: their allocations and
      // the matcher's steps count as work.
      {"var a = []; for (;;) a.push(new Array(100000).join('x'));", 4, 0},
      {"var a = []; for (;;) { try { a.push(new Array(100000).join('x')); } catch (e) {} }", 4, 0},
      {"for (;;) { try { /(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac'); } catch (e) {} }", 4, 0},
  };
  for (const Case& c : cases) {
    auto doc = OpenBytes(FormFile("").Build());
    SDF::SDFDoc& sdf = *doc->GetSDFDoc();
    JSDocumentState& fresh = GetJSDocumentState(sdf);
    fresh.m_work_budget = c.work_budget;
    fresh.m_memory_limit = c.memory;
    // The wall clock stays out of the test: far beyond what the budget allows.
    fresh.m_time_limit_seconds = 3600;
    JSDocumentState& state = GetJSContext(sdf);
    std::lock_guard<std::mutex> lock(state.m_mutex);
    EvalResult stopped = Evaluate(state, c.script);
    EXPECT_FALSE(stopped.ok) << c.script;
    EvalResult next = Evaluate(state, "1 + 1");
    EXPECT_TRUE(next.ok) << c.script;
    EXPECT_EQ(next.text, "2");
  }
}

// The engine's own time limit stops both kinds of loop; a work budget far
// beyond the limit only bounds the test should the clock go unread.
TEST_F(ScriptContextTest, TheTimeLimitStopsLoopsOfBuiltIns) {
  Install(StandInScript());
  for (const char* script : {"while (true) {}", "var a = []; for (;;) a.push(new Array(100000).join('x'));"}) {
    auto doc = OpenBytes(FormFile("").Build());
    SDF::SDFDoc& sdf = *doc->GetSDFDoc();
    JSDocumentState& fresh = GetJSDocumentState(sdf);
    fresh.m_time_limit_seconds = 0.2;
    fresh.m_work_budget = 400;
    JSDocumentState& state = GetJSContext(sdf);
    std::lock_guard<std::mutex> lock(state.m_mutex);
    EvalResult stopped = Evaluate(state, script);
    EXPECT_FALSE(stopped.ok) << script;
    // A RangeError, or, where the stop ends a built-in whose error needs
    // memory the stopped script no longer gets, the engine's DoubleError.
    EXPECT_NE(stopped.text.find("Error"), std::string::npos) << stopped.text;
    EXPECT_TRUE(Evaluate(state, "1 + 1").ok) << script;
  }
}

duk_ret_t CallsFatal(duk_context* ctx) {
  duk_fatal(ctx, "test fatal");
  return 0;
}

TEST_F(ScriptContextTest, FatalErrorFromANativeReturnsToTheCaller) {
  Install(StandInScript());
  auto doc = OpenBytes(FormFile("").Build());
  SDF::SDFDoc& sdf = *doc->GetSDFDoc();
  JSDocumentState& state = GetJSContext(sdf);
  std::lock_guard<std::mutex> lock(state.m_mutex);
  duk_context* ctx = state.m_heap.get();
  duk_push_c_function(ctx, CallsFatal, 0);
  duk_put_global_string(ctx, "callsFatal");
  EXPECT_FALSE(Evaluate(state, "callsFatal(); 1").ok);
  EXPECT_FALSE(state.m_scripting);
  EXPECT_FALSE(IsScriptingOn(sdf));
  ASSERT_FALSE(Warnings().empty());
  EXPECT_EQ(Warnings().back(), "Fatal JavaScript error occurred: test fatal.Shutting down JS engine.");
  // The heap is never used again.
  EXPECT_FALSE(Evaluate(state, "1").ok);
}

struct EventLog {
  std::vector<std::string> entries;
};

void RecordEvent(const char* type, const char* data, void* user_data) {
  static_cast<EventLog*>(user_data)->entries.push_back(std::string(type) + "|" + data);
}

TEST_F(ScriptContextTest, NativeEventReachesTheCallback) {
  Install(StandInScript());
  auto doc = OpenBytes(FormFile("").Build());
  SDF::SDFDoc& sdf = *doc->GetSDFDoc();
  EXPECT_EQ(Eval(sdf, "String(Native_Event(p_doc, 'a', 'b'))"), "undefined");
  EventLog log;
  GetJSDocumentState(sdf).SetEventCallback(RecordEvent, &log);
  EXPECT_EQ(Eval(sdf, "Native_Event(p_doc, 'type', 42); 'done'"), "done");
  EXPECT_EQ(log.entries, (std::vector<std::string>{"type|42"}));
  EXPECT_EQ(Eval(sdf, "try { Native_Event('no pointer', 'a', 'b'); 'none' } catch (e) { e.name }"), "TypeError");
}

TEST_F(ScriptContextTest, ReloadCallsLoadDocument) {
  Install(StandInScript());
  auto doc = ScriptDoc(FormFile(""), {"loadDocument = function (j) { reloaded = JSON.parse(j).fields.length; };"});
  SDF::SDFDoc& sdf = *doc->GetSDFDoc();
  EXPECT_EQ(Eval(sdf, "typeof reloaded"), "undefined");
  GetJSDocumentState(sdf).m_reload = true;
  EXPECT_EQ(Eval(sdf, "reloaded"), "0");
  EXPECT_FALSE(GetJSDocumentState(sdf).m_reload);
}

// ---- Field scripts ----

std::string Js(const std::string& script) { return "<< /S /JavaScript /JS (" + script + ") >>"; }

TEST_F(ScriptContextTest, FormatResults) {
  Install(StandInScript());
  struct Case {
    std::string field;
    const char* shown;
  } cases[] = {
      {"<< /T (t) /FT /Tx /V (5) /AA << /F " + Js("event.value = '$' + event.value;") + " >> >>", "$5"},
      {"<< /T (t) /FT /Tx /V (5) >>", "5"},
      {"<< /T (t) /FT /Tx /V (5) /AA << /F << /S /JavaScript >> >> >>", "5"},
      {"<< /T (t) /FT /Tx /V (5) /AA << /F " + Js("event.value = undefined;") + " >> >>", "5"},
      {"<< /T (t) /FT /Tx /V (5) /AA << /F " + Js("event.value = 7;") + " >> >>", ""},
      {"<< /T (t) /FT /Tx /V (5) /AA << /F " + Js("while (true) {}") + " >> >>", "5"},
  };
  for (const Case& c : cases) {
    auto builder = FormFile("5 0 R");
    builder.Obj(5, c.field);
    auto doc = OpenBytes(builder.Build());
    GetJSDocumentState(*doc->GetSDFDoc()).m_work_budget = 20;
    GetJSDocumentState(*doc->GetSDFDoc()).m_time_limit_seconds = 3600;
    EXPECT_EQ(PDF::JsFormatFieldValue(PDF::Field(ObjAt(*doc, 5))).ConvertToUtf8(), c.shown) << c.field;
  }
  // A field the engine does not know shows its value.
  auto builder = FormFile("");
  builder.Obj(5, "<< /T (t) /FT /Tx /V (5) /AA << /F " + Js("event.value = 'x';") + " >> >>");
  auto doc = OpenBytes(builder.Build());
  EXPECT_EQ(PDF::JsFormatFieldValue(PDF::Field(ObjAt(*doc, 5))).ConvertToUtf8(), "5");
}

TEST(KeystrokeResult, ReadFromJson) {
  struct Case {
    const char* json;
    bool rc;
    const char* change;
  } cases[] = {
      {R"j({"rc":false,"change":"x"})j", false, "x"},
      {R"j({"rc":"no","change":3})j", true, ""},
      {R"j({})j", true, ""},
      {R"j([1])j", true, ""},
      {"not json", true, ""},
  };
  for (const Case& c : cases) {
    PDF::KeystrokeResult result = PDF::ReadKeystrokeResult(c.json);
    EXPECT_EQ(result.m_rc, c.rc) << c.json;
    EXPECT_EQ(result.m_change.ConvertToUtf8(), c.change) << c.json;
  }
}

std::string ValueOf(PDF::PDFDoc& doc, UInt32 num) {
  SDF::Obj* v = ObjAt(doc, num)->FindObj("V");
  return v ? ValueToJsonText(v) : "<none>";
}

TEST_F(ScriptContextTest, SetValueThroughKeystrokeAndValidate) {
  Install(StandInScript());
  struct Case {
    std::string actions;
    const char* stored;
    bool listed;
  } cases[] = {
      {"", "new", true},
      {"/K " + Js("event.rc = false;") + " /V " + Js("event.value = 'validated';"), "old", false},
      {"/K " + Js("event.rc = true;") + " /V " + Js("event.value = event.value + '!';"), "new!", true},
      {"/V " + Js("event.rc = false;"), "old", false},
  };
  // The wrapper called directly, and the field's own setter, which takes the
  // same way while scripting is on.
  for (bool through_setter : {false, true}) {
    for (const Case& c : cases) {
      auto builder = FormFile("5 0 R");
      builder.Obj(5, "<< /T (t) /FT /Tx /V (old) " + (c.actions.empty() ? "" : "/AA << " + c.actions + " >>") + " >>");
      builder.Obj(6, "(new)");
      auto doc = OpenBytes(builder.Build());
      PDF::Field field(ObjAt(*doc, 5));
      SDF::Obj* value = ObjAt(*doc, 6);
      PDF::ValueChangeRecord record = through_setter ? field.SetValue(value) : PDF::JsSetFieldValue(field, value);
      EXPECT_EQ(ValueOf(*doc, 5), c.stored) << c.actions << " setter " << through_setter;
      EXPECT_EQ(record.HasFields(), c.listed) << c.actions << " setter " << through_setter;
    }
  }
}

// A validate script that changes another field: the update is written once,
// through the direct path, and does not run the other field's scripts.
TEST_F(ScriptContextTest, ScriptUpdatesDoNotRunScriptsAgain) {
  Install(StandInScript());
  auto builder = FormFile("5 0 R 7 0 R");
  builder.Obj(5, "<< /T (a) /FT /Tx /V (old) /AA << /V " +
                     Js("annotationManager.fieldManager.getField('b').setValue('from a');") + " >> >>");
  builder.Obj(7, "<< /T (b) /FT /Tx /V (b0) /AA << /K " + Js("event.rc = false;") + " >> >>");
  builder.Obj(6, "(new)");
  auto doc = OpenBytes(builder.Build());
  PDF::Field field(ObjAt(*doc, 5));
  PDF::ValueChangeRecord record = field.SetValue(ObjAt(*doc, 6));
  EXPECT_EQ(ValueOf(*doc, 5), "new");
  // b's keystroke script would refuse every value; a script's update is not a keystroke.
  EXPECT_EQ(ValueOf(*doc, 7), "from a");
  EXPECT_EQ(record.GetFields().size(), 2u);
}

// The appearance shows what the Format script makes of the value while
// scripting is on, and the plain value otherwise.
TEST_F(ScriptContextTest, AppearanceShowsTheFormattedValue) {
  for (bool on : {false, true}) {
    if (on) Install(StandInScript());
    auto builder = FormFile("5 0 R");
    builder.Obj(5, "<< /T (t) /FT /Tx /V (5) /Subtype /Widget /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /AA << /F " +
                       Js("event.value = 'EUR ' + event.value;") + " >> >>");
    auto doc = OpenBytes(builder.Build());
    PDF::RefreshFieldAppearance(PDF::Field(ObjAt(*doc, 5)));
    SDF::Obj* normal = ObjAt(*doc, 5)->FindObj("AP")->FindObj("N");
    const std::string content = StreamText(normal);
    EXPECT_NE(content.find(on ? "(EUR 5)" : "(5)"), std::string::npos) << content;
  }
}

// Wraps the installed host and counts what the fields ask of it.
class CountingHost : public PDF::FieldScriptHost {
public:
  explicit CountingHost(PDF::FieldScriptHost& inner) : m_inner(inner) {}
  bool IsScriptingOn(SDF::SDFDoc& doc) override { return m_inner.IsScriptingOn(doc); }
  PDF::ValueChangeRecord SetValue(PDF::Field& field, SDF::Obj* value) override {
    ++m_set;
    return m_inner.SetValue(field, value);
  }
  UString FormatValue(const PDF::Field& field) override {
    ++m_format;
    return m_inner.FormatValue(field);
  }
  PDF::KeystrokeResult Keystroke(SDF::Obj* action, const PDF::KeystrokeEvent& event, bool will_commit) override {
    return m_inner.Keystroke(action, event, will_commit);
  }
  PDF::FieldScriptHost& m_inner;
  int m_set = 0;
  int m_format = 0;
};

// The stand-in resources have no fonts: the standard font an appearance
// uses is loaded from the built-in resources first, as a plain field's
// refresh does.
void LoadAppearanceFont() {
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (t) /FT /Tx /V (5) /Subtype /Widget /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) >>");
  auto doc = OpenBytes(builder.Build());
  PDF::RefreshFieldAppearance(PDF::Field(ObjAt(*doc, 5)));
}

// The fields reach the Format and Keystroke scripts only through the
// installed host.
TEST_F(ScriptContextTest, FieldScriptsRunThroughTheHost) {
  LoadAppearanceFont();
  Install(StandInScript());
  PDF::FieldScriptHost* engine = PDF::GetFieldScriptHost();
  ASSERT_NE(engine, nullptr);
  CountingHost counting(*engine);
  PDF::SetFieldScriptHost(&counting);
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (t) /FT /Tx /V (5) /Subtype /Widget /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /AA << /F " +
                     Js("event.value = 'EUR ' + event.value;") + " /K " + Js("event.rc = false;") + " >> >>");
  builder.Obj(6, "(7)");
  auto doc = OpenBytes(builder.Build());
  PDF::RefreshFieldAppearance(PDF::Field(ObjAt(*doc, 5)));
  const std::string content = StreamText(ObjAt(*doc, 5)->FindObj("AP")->FindObj("N"));
  PDF::Field field(ObjAt(*doc, 5));
  field.SetValue(ObjAt(*doc, 6));
  PDF::SetFieldScriptHost(engine);
  EXPECT_NE(content.find("(EUR 5)"), std::string::npos) << content;
  EXPECT_EQ(counting.m_format, 1);
  EXPECT_EQ(counting.m_set, 1);
  // The keystroke script refused the change.
  EXPECT_EQ(ValueOf(*doc, 5), "5");
}

// With scripting on but no host installed, fields refresh and take values
// without their scripts.
TEST_F(ScriptContextTest, NoHostMeansNoScripts) {
  LoadAppearanceFont();
  Install(StandInScript());
  PDF::FieldScriptHost* engine = PDF::GetFieldScriptHost();
  PDF::SetFieldScriptHost(nullptr);
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (t) /FT /Tx /V (5) /Subtype /Widget /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /AA << /F " +
                     Js("event.value = 'EUR ' + event.value;") + " /K " + Js("event.rc = false;") + " >> >>");
  builder.Obj(6, "(7)");
  auto doc = OpenBytes(builder.Build());
  PDF::RefreshFieldAppearance(PDF::Field(ObjAt(*doc, 5)));
  const std::string content = StreamText(ObjAt(*doc, 5)->FindObj("AP")->FindObj("N"));
  PDF::Field field(ObjAt(*doc, 5));
  const bool changed = field.SetValue(ObjAt(*doc, 6)).HasFields();
  PDF::SetFieldScriptHost(engine);
  EXPECT_NE(content.find("(5)"), std::string::npos) << content;
  EXPECT_EQ(content.find("EUR"), std::string::npos) << content;
  EXPECT_TRUE(changed);
  EXPECT_EQ(ValueOf(*doc, 5), "7");
  EXPECT_EQ(GetJSDocumentState(*doc->GetSDFDoc()).m_heap, nullptr);
}

TEST(FieldScriptsOff, SetterTakesTheDirectPathWithoutAHeap) {
  ASSERT_FALSE(PDF::IsJavaScriptEnabled());
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (t) /FT /Tx /V (old) /AA << /K << /S /JavaScript /JS (event.rc = false;) >> >> >>");
  builder.Obj(6, "(new)");
  auto doc = OpenBytes(builder.Build());
  PDF::Field field(ObjAt(*doc, 5));
  EXPECT_TRUE(field.SetValue(ObjAt(*doc, 6)).HasFields());
  EXPECT_EQ(ValueOf(*doc, 5), "new");
  EXPECT_EQ(GetJSDocumentState(*doc->GetSDFDoc()).m_heap, nullptr);
}

TEST_F(ScriptContextTest, OptionExportValueIsSent) {
  Install(StandInScript());
  auto builder = FormFile("5 0 R");
  builder.Obj(5, "<< /T (c) /FT /Ch /V (e0) /Opt [[(e0) (Zero)] [(e1) (One)]] /AA << /K " +
                     Js("sent = event.value;") + " >> >>");
  builder.Obj(6, "(One)");
  auto doc = OpenBytes(builder.Build());
  PDF::Field field(ObjAt(*doc, 5));
  SDF::Obj* value = ObjAt(*doc, 6);
  PDF::JsSetFieldValue(field, value);
  EXPECT_EQ(Eval(*doc->GetSDFDoc(), "sent"), "e1");
}

TEST_F(ScriptContextTest, AppliedUpdatesValuesAndDisplayFlags) {
  Install(StandInScript());
  struct Case {
    const char* update;
    const char* value;
    int flags;
  } cases[] = {
      {"{value: 0.1 + 0.2}", "0.3", 6},
      {"{value: 'text'}", "text", 6},
      {"{value: true}", "Yes", 6},
      {"{display: 0}", "old", 4},
      {"{display: 1}", "old", 32},
      {"{display: 2}", "old", 0},
      {"{display: 3}", "old", 36},
      {"{display: 4}", "old", 6},
      {"{display: -1}", "old", 6},
      {"{display: NaN}", "old", 6},
      {"{display: 1e300}", "old", 6},
  };
  for (const Case& c : cases) {
    auto builder = FormFile("5 0 R");
    builder.Obj(5, "<< /T (t) /FT /Tx /V (old) /Subtype /Widget /Rect [0 0 9 9] /F 6 >>");
    auto doc = OpenBytes(builder.Build());
    SDF::SDFDoc& sdf = *doc->GetSDFDoc();
    JSDocumentState& state = GetJSContext(sdf);
    std::lock_guard<std::mutex> lock(state.m_mutex);
    Evaluate(state, std::string("updatedFields['t'] = ") + c.update + ";");
    PDF::ValueChangeRecord record;
    PDF::ApplyScriptFieldUpdates(state, sdf, record, nullptr);
    EXPECT_EQ(ValueOf(*doc, 5), c.value) << c.update;
    EXPECT_EQ(ObjAt(*doc, 5)->FindObj("F")->GetNumber(), c.flags) << c.update;
    EXPECT_EQ(record.GetFields().size(), 1u) << c.update;
    EXPECT_EQ(Evaluate(state, "JSON.stringify(updatedFields)").text, "{}");
  }
}

TEST_F(ScriptContextTest, PageRequests) {
  Install(StandInScript());
  struct Case {
    const char* page;
    Int32 asked;
  } cases[] = {{"3", 3}, {"-1", -1}, {"NaN", -1}, {"-5", -1}, {"1e300", -1}, {"'7abc'", 7}, {"'x'", -1}};
  auto doc = OpenBytes(FormFile("").Build());
  SDF::SDFDoc& sdf = *doc->GetSDFDoc();
  JSDocumentState& state = GetJSContext(sdf);
  std::lock_guard<std::mutex> lock(state.m_mutex);
  for (const Case& c : cases) {
    Evaluate(state, std::string("docViewer._pageNum = ") + c.page);
    PDF::ValueChangeRecord record;
    PDF::JsTakePageRequest(state, record);
    EXPECT_EQ(record.GetPageRequest(), c.asked) << c.page;
    EXPECT_EQ(Evaluate(state, "docViewer._pageNum").text, "-1") << c.page;
  }
}

}  // namespace
}  // namespace js
}  // namespace kyv
