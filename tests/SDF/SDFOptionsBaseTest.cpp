#include "SDF/SDFOptionsBase.h"

#include <gtest/gtest.h>

#include <string>

#include "Common/Exception.h"
#include "Common/Rect.h"
#include "SDF/Dict.h"
#include "SDF/Number.h"

namespace kyv {
namespace SDF {
namespace {

std::string Text(const KeyValuePair& pair) {
  StringRef s = pair.GetString();
  return std::string(s.Data(), s.Size());
}

TEST(SDFOptionsBaseTest, OptionsReadBackWithTheirTypesThroughNestedSets) {
  SDFOptionsBase options;
  options.PutNumber("Dpi", 150).PutString("Name", "h\xC3\xB4tel").PutBool("Gray", true);
  options.PutRect("Box", PDF::Rect(1, 2, 3, 4));
  options.StartSubArray("List").PutNumber("ignored", 7).StartSubOptions("ignored too");
  options.PutNumber("Inner", 8).EndSubOptions().EndSubArray();
  options.EndSubOptions();  // nothing open: stays at the root
  options.GetRoot()->PutName("Kind", "Fast");

  EXPECT_EQ(options.FindValue("Dpi").GetDouble(), 150);
  EXPECT_EQ(Text(options.FindValue("Name")), "h\xC3\xB4tel");
  EXPECT_TRUE(options.FindValue("Gray").GetBool());
  EXPECT_TRUE(options.FindValue("Missing").IsNull());
  KeyValuePair kind;
  kind.SetNumber(42);
  options.GetValue("Kind", kind);
  EXPECT_EQ(kind.GetDouble(), 42);  // a name leaves the pair as it was

  KeyValuePair list = options.FindValue("List");
  ASSERT_TRUE(list.IsArray());
  TaggedOwnerPtr<OptionsBase> items = options.OpenSubOptions(list);
  EXPECT_EQ(items->GetSize(), 2u);
  EXPECT_EQ(items->GetValueAt(0).GetDouble(), 7);
  KeyValuePair inner = items->GetValueAt(1);
  ASSERT_TRUE(inner.IsObject());
  EXPECT_EQ(items->OpenSubOptions(inner)->FindValue("Inner").GetDouble(), 8);
  EXPECT_TRUE(items->GetValueAt(5).IsNull());
  EXPECT_EQ(items->FindValue("1").IsObject(), true);

  EXPECT_EQ(options.GetKeys().Size(), 6u);
  TaggedOwnerPtr<OptionsBase> copy = SDFOptionsBase::Create(options.GetRoot());
  EXPECT_EQ(copy->FindValue("Dpi").GetDouble(), 150);
  EXPECT_EQ(Text(copy->FindValue("Name")), "h\xC3\xB4tel");
}

TEST(SDFOptionsBaseTest, OnlyDictionariesHoldOptions) {
  Number number(1);
  try {
    SDFOptionsBase options(&number);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Options base must be an SDF::Dict");
  }
  Dict dict;
  SDFOptionsBase over(&dict);
  over.PutNumber("A", 1);
  EXPECT_EQ(dict.FindObj("A")->GetNumber(), 1);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
