/*
 * Checks that SDFOptionsBase, which keeps options in an SDF dictionary, reads back the same as
 * JSONOptionsBase. Fill writes one set of values through the shared OptionsBase interface, and
 * Show turns each record into text so that the two results can be compared. The other tests cover
 * a dictionary supplied by the caller and a base object of the wrong type.
 */
#include "SDF/SDFOptionsBase.h"

#include <gtest/gtest.h>

#include <string>

#include "Common/Options/JSONOptionsBase.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "ObjTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

void Fill(OptionsBase& o) {
  o.PutNumber("Quality", 85);
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the "e"
  // would become part of \x9F.
  o.PutString("Title", "Gr\xC3\xBC\xC3\x9F" "e");
  o.PutBool("Progressive", true);
  o.PutRect("Box", PDF::Rect(1, 2, 30, 40));
  o.StartSubArray("Sizes");
  // Array elements drop their names, so this list reads back as 1, 2, 3.
  o.PutNumber("ignored", 1).PutNumber("a", 2).PutNumber("b", 3);
  o.EndSubArray();
  o.StartSubOptions("Inner");
  o.PutString("Mode", "fast");
  o.EndSubOptions();
  o.EndSubOptions();  // nothing is open: changes nothing
  o.PutNumber("After", -2.5);
}

// A text form of a record that both implementations must agree on.
std::string Show(OptionsBase& o, const KeyValuePair& v, int depth = 0) {
  switch (v.m_val_type) {
    case kJsonNull:
      return "null";
    case kJsonBool:
      return v.GetBool() ? "true" : "false";
    case kJsonNumber:
      // Six decimals are written, so 85 gives "85.000000" and smaller differences do not show.
      return std::to_string(v.GetDouble());
    case kJsonString:
    {
      std::string s(1, '\'');
      s.append(v.GetString().Data(), v.GetString().Size());
      s.push_back('\'');
      return s;
    }
    default: {
      TaggedOwnerPtr<OptionsBase> sub = o.OpenSubOptions(v);
      std::string s = v.IsArray() ? "[" : "{";
      if (v.IsArray()) {
        for (UInt32 i = 0; i < sub->GetSize(); ++i) {
          s.append(Show(*sub, sub->GetValueAt(i), depth + 1));
          s.push_back(',');
        }
      } else {
        // Keys appear in the order GetKeys returns them, so nested options match only if both
        // sides list them alike.
        FlexVector<StringRef> keys = sub->GetKeys();
        for (UInt32 i = 0; i < keys.Size(); ++i) {
          s.append(keys[i].Data(), keys[i].Size());
          s.push_back(':');
          s.append(Show(*sub, sub->FindValue(keys[i]), depth + 1));
          s.push_back(',');
        }
      }
      s.push_back(v.IsArray() ? ']' : '}');
      return s;
    }
  }
}

TEST(SDFOptionsBaseTest, ReadsBackWhatJsonOptionsGive) {
  JSONOptionsBase json;
  SDFOptionsBase sdf;
  Fill(json);
  Fill(sdf);
  for (const char* key : {"Quality", "Title", "Progressive", "Box", "Sizes", "Inner", "After",
                          "Missing"}) {
    // "Missing" was never written; both sides must give a null record for it.
    KeyValuePair a = json.FindValue(key), b = sdf.FindValue(key);
    EXPECT_EQ(a.m_val_type, b.m_val_type) << key;
    EXPECT_EQ(Show(json, a), Show(sdf, b)) << key;
  }
  // Seven top-level keys: "After" is counted here because the surplus EndSubOptions left the top
  // level current.
  EXPECT_EQ(sdf.GetSize(), 7u);
  EXPECT_EQ(Show(sdf, sdf.FindValue("Sizes")), "[1.000000,2.000000,3.000000,]");
}

TEST(SDFOptionsBaseTest, WritesIntoAGivenDictionary) {
  Dict dict;
  {
    // The scope ends the options object before the dictionary is read, with "List" never closed by
    // EndSubArray; the values must be in the dictionary regardless.
    SDFOptionsBase sdf(&dict);
    sdf.PutNumber("Quality", 60);
    sdf.StartSubArray("List");
    sdf.PutString("x", "one");
  }
  EXPECT_EQ(dict.FindObj("Quality")->GetNumber(), 60);
  ASSERT_TRUE(dict.FindObj("List")->IsArray());
  EXPECT_EQ(dict.FindObj("List")->GetAt(0)->GetAsPDFText(), "one");

  // Names and streams are no option values: they read as absent.
  dict.PutName("Kind", "Fast");
  SDFOptionsBase again(&dict);
  EXPECT_TRUE(again.FindValue("Kind").IsNull());
  EXPECT_EQ(again.FindValue("Quality").GetDouble(), 60);
  TaggedOwnerPtr<OptionsBase> sub = again.CreateSubOptions(nullptr);
  sub->PutBool("B", false);
  EXPECT_TRUE(sub->FindValue("B").IsBool());
}

TEST(SDFOptionsBaseTest, RefusesABaseThatIsNoDictionary) {
  Array array;
  EXPECT_EQ(objtest::MessageOf([&] { SDFOptionsBase bad(&array); }),
            "Options base must be an SDF::Dict");
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
