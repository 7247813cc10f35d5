// The WorkerVar form of objects and back, and the typed record form.
#include "SDF/ObjForms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Common/JsonSerializer.h"
#include "Common/StringStream.h"
#include "Common/WorkerVar.h"
#include "Common/WorkerVarJsonWriter.h"
#include "DocTestSupport.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "SaveTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

const char kPlain[3] = {1, 0, 0};
const char kFull[3] = {0, 1, 0};
const char kValues[3] = {0, 0, 1};

std::string Json(const WorkerVar& value) {
  StdStringStream sink;
  const StringRef text = ToJSON(value, sink, false);
  return std::string(text.Data(), text.size());
}

std::string FormJson(const Obj& obj, const char* options = nullptr) {
  WorkerVar form;
  obj.ToWorkerVar(form, options);
  return Json(form);
}

std::string Records(const Obj& obj, SerializeOptions* options = nullptr) {
  JsonSerializer out(false, false, true);
  if (options) {
    obj.Serialize(out, StringRef("k"), *options);
  } else {
    obj.Serialize(out, StringRef("k"));
  }
  const StringRef text = out.Flush();
  return std::string(text.Data(), text.size());
}

WorkerVar Parse(const std::string& json) {
  const char* error = nullptr;
  WorkerVar value = WorkerVar::FromJSON(StringRef(json), &error);
  EXPECT_EQ(error, nullptr) << json;
  return value;
}

// Objects 4 to 7: a dictionary, an array referring to 4, a pair that refer
// to each other; 20 is an object stream holding 10 and 11.
RefPtr<SDFDoc> FormsDoc() {
  return savetest::Open(doctest::PagesFile(1)
                            .Obj(4, "<< /A 1 /B (x) >>")
                            .Obj(5, "[4 0 R 2.5]")
                            .Obj(6, "<< /Next 7 0 R >>")
                            .Obj(7, "<< /Next 6 0 R /N 3 >>")
                            .Obj(20,
                                 "<< /Type /ObjStm /N 2 /First 10 /Length 17 >>\nstream\n"
                                 "10 0 11 3 42 (hi)\nendstream")
                            .Build());
}

TEST(ObjFormsTest, ScalarsNamesAndStringsTakeTheirMarkedForms) {
  struct Case {
    const char* what;
    std::unique_ptr<Obj> obj;
    const char* options;
    const char* json;
  };
  Case cases[] = {
      {"null", std::make_unique<Null>(), nullptr, "null"},
      {"number", std::make_unique<Number>(2.5), nullptr, "2.5"},
      {"name plain", std::make_unique<Name>("Type"), kPlain, "\"Type\""},
      {"name", std::make_unique<Name>("Type"), nullptr, "\"|N|Type\""},
      {"name with a bar", std::make_unique<Name>("|x"), kPlain, "\"|Nh|7c78\""},
      {"empty name", std::make_unique<Name>(""), kPlain, "\"|Nh|\""},
      {"name not UTF-8", std::make_unique<Name>("a\xE9"), nullptr, "\"|Nh|61e9\""},
      {"string", std::make_unique<Str>("abc"), nullptr, "\"abc\""},
      {"string with a bar", std::make_unique<Str>("|abc"), nullptr, "\"|S||abc\""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormJson(*c.obj, c.options), c.json) << c.what;

  // Read back: the tags go, hexadecimal names decode.
  struct Back {
    const char* json;
    int type;
    std::string bytes;
  } backs[] = {
      {"[\"|S||abc\"]", kString, "|abc"},
      {"[\"|N|C\"]", kName, "C"},
      {"[\"|Nh|7c78\"]", kName, "|x"},
      {"[\"|Nh|4A4b\"]", kName, "JK"},
      // Odd or non-hexadecimal digits end the name there.
      {"[\"|Nh|414\"]", kName, "A"},
      {"[\"|Nh|41zz42\"]", kName, "A"},
      {"[\"plain\"]", kString, "plain"},
      {"[\"|no second bar\"]", kString, "|no second bar"},
  };
  for (const Back& b : backs) {
    Array array(Parse(b.json), nullptr);
    ASSERT_EQ(array.Size(), 1) << b.json;
    Obj* element = array.GetAt(0);
    ASSERT_EQ(element->GetType(), b.type) << b.json;
    if (b.type == kName) {
      EXPECT_EQ(std::string(element->GetName()), b.bytes) << b.json;
    } else {
      EXPECT_EQ(element->GetAsPDFText(), b.bytes) << b.json;
    }
  }
}

TEST(ObjFormsTest, DictionariesAndArraysRoundTripThroughJsonText) {
  Dict dict;
  dict.PutNumber("A", 1);
  dict.PutString("B", "x");
  dict.PutName("C", "N");
  dict.PutBool("D", true);
  dict.PutNull("E");
  Obj* array = dict.PutArray("F");
  array->PushBackNumber(-0.5);
  array->PushBackString("\xFE\xFF\x00\x41\x00\xE9", 6);
  EXPECT_EQ(FormJson(dict),
            "{\"A\":1,\"B\":\"x\",\"C\":\"|N|N\",\"D\":true,\"E\":null,"
            "\"F\":[-0.5,\"A\xC3\xA9\"]}");

  // Back from the text: member names become keys, |N| values names, and
  // the whole compares deep-equal to the original.
  Dict back;
  back.LoadFromWorkerVar(Parse(FormJson(dict)), nullptr);
  EXPECT_TRUE(back.IsEqual(&dict, false, nullptr));
  EXPECT_TRUE(back.FindObj("C")->IsName());
  EXPECT_EQ(back.FindObj("F")->GetAt(1)->GetAsPDFText(), "A\xC3\xA9");

  // Loading replaces what was there.
  back.LoadFromWorkerVar(Parse("{\"Z\":\"|N|Y\"}"), nullptr);
  EXPECT_EQ(back.Size(), 1);
  EXPECT_STREQ(back.FindObj("Z")->GetName(), "Y");
}

TEST(ObjFormsTest, ReferencesGiveXAndIFormsAndReadBackIntoTheSameDocument) {
  RefPtr<SDFDoc> doc = FormsDoc();
  Obj* five = doc->GetObj(5)->GetDirect(true);
  EXPECT_EQ(FormJson(*five), "[{\"__|P\":\"X\",\"obj\":4},2.5]");

  WorkerVarContext context{doc.Get(), 0};
  Array back(Parse(FormJson(*five)), &context);
  ASSERT_EQ(back.Size(), 2);
  EXPECT_EQ(back.GetAt(0), doc->GetObj(4));

  // Without a document a reference form gives nothing, and the insert says so.
  try {
    Array orphan(Parse(FormJson(*five)), nullptr);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Obj can't be NULL (0)");
  }

  // The full form: kind, offset, generation and number.
  WorkerVar full;
  doc->GetObj(4)->ToWorkerVar(full, kFull);
  EXPECT_EQ(full.GetMember("__|P").AsString(), "I");
  EXPECT_EQ(full.GetMember("type").AsInt(), 1);
  EXPECT_EQ(full.GetMember("obj").AsInt(), 4);
  EXPECT_EQ(full.GetMember("gen_num").AsInt(), 0);
  EXPECT_EQ(static_cast<UInt64>(full.GetMember("offset").AsDouble()), doc->GetObj(4)->GetOffset());
  // Inside an array the full form reads back as nothing.
  try {
    WorkerVar list = WorkerVar::NewArray();
    list.Append(full);
    Array refused(list, &context);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Obj can't be NULL (0)");
  }

  // With values a reference carries its object one level deep.
  EXPECT_EQ(FormJson(*five, kValues),
            "[{\"__|P\":\"X\",\"direct\":{\"A\":1,\"B\":\"x\"},\"obj\":4},2.5]");
  // A "direct" member replaces the referenced object's value.
  Array replaced(Parse("[{\"__|P\":\"X\",\"obj\":4,\"direct\":{\"A\":9}}]"), &context);
  EXPECT_EQ(doc->GetObj(4)->FindObj("A")->GetNumber(), 9);
  EXPECT_EQ(doc->GetObj(4)->FindObj("B"), nullptr);
}

TEST(ObjFormsTest, HostileReferenceFormsChangeNothingTheyCannotHold) {
  RefPtr<SDFDoc> doc = FormsDoc();
  WorkerVarContext context{doc.Get(), 0};
  Indirect* four = doc->GetObj(4);
  const UInt64 offset = four->GetOffset();
  // An object number outside 32 bits, or past the table, gives no object.
  for (const char* json : {"[{\"__|P\":\"X\",\"obj\":4294967296}]", "[{\"__|P\":\"X\",\"obj\":-1}]",
                           "[{\"__|P\":\"X\",\"obj\":100000}]"}) {
    EXPECT_THROW(Array(Parse(json), &context), Common::Exception) << json;
  }
  // A kind other than 0 to 2 leaves the entry's kind alone.
  four->LoadFromWorkerVar(Parse("{\"__|P\":\"I\",\"type\":7,\"obj\":4,\"offset\":" +
                                std::to_string(offset) + "}"),
                          &context);
  EXPECT_EQ(four->GetField1(), Indirect::kEntryInUse);
  EXPECT_EQ(four->GetOffset(), offset);

  // A reference form may not replace the value it is being read into.
  Obj* six = doc->GetObj(6)->GetDirect(true);
  try {
    six->LoadFromWorkerVar(Parse("{\"Next\":{\"__|P\":\"X\",\"obj\":6,\"direct\":{\"A\":1}}}"),
                           &context);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "A reference form would replace the value it is read into");
  }

  // Forms nested deeper than 1,000 levels fail cleanly.
  std::string deep(1500, '[');
  deep += std::string(1500, ']');
  WorkerVar nested = WorkerVar::FromJSON(StringRef(deep));
  ASSERT_EQ(nested.GetType(), WorkerVar::kArray);
  try {
    Array too_deep(nested, nullptr);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Exceeds maximum nesting level");
  }
}

TEST(ObjFormsTest, StreamsInMemoryCarryTheirBytes) {
  RefPtr<SDFDoc> doc(new SDFDoc());
  std::unique_ptr<FileStream> stream(
      new FileStream(new Dict(), std::vector<UInt8>{'a', 'b', 0x00, 0xFF}));
  stream->PutNumber("Length", 4);
  WorkerVar form;
  stream->ToWorkerVar(form, nullptr);
  EXPECT_EQ(Json(form),
            "{\"__|P\":\"Fb\",\"data\":\"616200ff\",\"dict\":{\"Length\":4},\"gen_num\":0,"
            "\"obj\":0,\"offset\":0}");

  std::unique_ptr<Obj> made;
  Indirect* reference = nullptr;
  ObjFromWorkerVar(Parse(Json(form)), nullptr, made, reference);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(reference, nullptr);
  ASSERT_TRUE(made->IsStream());
  EXPECT_TRUE(made->IsNewStream());
  // Its raw bytes are the ones written: the form of the copy is the same.
  WorkerVar copy_form;
  made->ToWorkerVar(copy_form, nullptr);
  EXPECT_EQ(Json(copy_form), Json(form));
  EXPECT_EQ(made->FindObj("Length")->GetNumber(), 4);

  // A stream in the file keeps its place; its offset's high half survives.
  WorkerVar file_form = Parse(
      "{\"__|P\":\"F\",\"dict\":{},\"offset_h\":1,\"offset\":16,\"gen_num\":70000,\"obj\":12}");
  ObjFromWorkerVar(file_form, nullptr, made, reference);
  FileStream* in_file = dynamic_cast<FileStream*>(made.get());
  ASSERT_NE(in_file, nullptr);
  EXPECT_FALSE(in_file->IsNewStream());
  EXPECT_EQ(in_file->GetDataOffset(), (UInt64(1) << 32) + 16);
  WorkerVar again;
  in_file->ToWorkerVar(again, nullptr);
  EXPECT_EQ(again.GetMember("offset_h").AsInt(), 1);
  EXPECT_EQ(again.GetMember("gen_num").AsInt(), 70000 & 0xFFFF);
}

TEST(ObjFormsTest, TypedRecordsWriteIntegersRealsAndReferences) {
  EXPECT_EQ(Records(Number(3.0)), "{\"k\":3}");
  EXPECT_EQ(Records(Number(2.5)), "{\"k\":2.5}");
  EXPECT_EQ(Records(Null()), "{\"k\":{\"type\":0,\"status\":\"unhandled\"}}");
  EXPECT_EQ(Records(Name("Type")), "{\"k\":\"Type\"}");

  RefPtr<SDFDoc> doc = FormsDoc();
  Obj* five = doc->GetObj(5)->GetDirect(true);
  EXPECT_EQ(Records(*five), "{\"k\":[{\"indirect\":4},2.5]}");
  SerializeOptions flagged;
  flagged.m_flags = 1;
  EXPECT_EQ(Records(*five, &flagged), "{\"k\":[{\"indirect\":true},2.5]}");

  // Two levels through 6 -> 7 -> 6: the cycle stops at the repetition.
  SerializeOptions two;
  two.m_max_depth = 2;
  two.m_visited = std::make_unique<std::map<UInt32, UInt32>>();
  EXPECT_EQ(Records(*doc->GetObj(6), &two),
            "{\"k\":{\"indirect\":6,\"value\":{\"Next\":{\"indirect\":7,\"value\":"
            "{\"N\":3,\"Next\":{\"indirect\":6}}}}}}");
  EXPECT_EQ(two.m_depth, 0u);
  EXPECT_EQ((*two.m_visited)[6], 0u);
  // Without a visited map nothing expands.
  SerializeOptions no_map;
  no_map.m_max_depth = 5;
  EXPECT_EQ(Records(*doc->GetObj(6), &no_map), "{\"k\":{\"indirect\":6}}");

  // An object stream lists the objects it holds.
  EXPECT_EQ(Records(*doc->GetObj(20)->GetDirect(true)),
            "{\"k\":{\"stream_dict\":{\"First\":10,\"Length\":17,\"N\":2,\"Type\":\"ObjStm\"},"
            "\"objects\":{\"obj_10\":42,\"obj_11\":\"hi\"}}}");

  // A large max_depth over a long chain ends at the nesting cap.
  RefPtr<SDFDoc> chain(new SDFDoc());
  Indirect* first = chain->CreateIndirectDict();
  Obj* node = first;
  for (int i = 0; i < 2000; ++i) {
    Indirect* next = chain->CreateIndirectDict();
    node->Put("Next", next);
    node = next;
  }
  SerializeOptions deep;
  deep.m_max_depth = 100000;
  deep.m_visited = std::make_unique<std::map<UInt32, UInt32>>();
  try {
    Records(*first, &deep);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Exceeds maximum nesting level");
  }
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
