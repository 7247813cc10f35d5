#include "PDF/ContentResources.h"

#include <gtest/gtest.h>

#include <memory>

#include "Common/Exception.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace {

// Resource dictionaries built in code: each maps a category to names with
// number values, so that the value found tells which level answered.
class ContentResourcesTest : public ::testing::Test {
protected:
  SDF::Obj* NewResources() {
    m_owned.push_back(std::make_unique<SDF::Dict>());
    return m_owned.back().get();
  }
  static void Define(SDF::Obj* resources, const char* category, const char* name, double value) {
    SDF::Obj* group = resources->FindObj(category);
    if (!group) group = resources->PutDict(category);
    group->PutNumber(name, value);
  }
  static double ValueOf(SDF::Obj* found) { return found ? found->GetNumber() : -1; }

  std::vector<std::unique_ptr<SDF::Obj>> m_owned;
  const SDF::Name m_font{"Font"};
};

TEST_F(ContentResourcesTest, TheInnermostDefinitionWins) {
  SDF::Obj* page = NewResources();
  Define(page, "Font", "F1", 1);
  Define(page, "Font", "F2", 2);
  SDF::Obj* form = NewResources();
  Define(form, "Font", "F1", 10);
  SDF::Obj* inner_form = NewResources();
  Define(inner_form, "XObject", "F2", 99);  // another category does not count

  ContentResources stack;
  stack.Push(page);
  stack.Push(form);
  stack.Push(nullptr);  // a content object without resources
  stack.Push(inner_form);

  Int32 level = 7;
  EXPECT_EQ(ValueOf(stack.Find(m_font, "F1", &level)), 10);
  EXPECT_EQ(level, 1);
  // The form's Font dictionary lacks F2: the page's is found through it.
  EXPECT_EQ(ValueOf(stack.Find(m_font, "F2", &level)), 2);
  EXPECT_EQ(level, 0);
  EXPECT_EQ(ValueOf(stack.Find(SDF::Name("XObject"), "F2", &level)), 99);
  EXPECT_EQ(level, 3);
  EXPECT_EQ(stack.Find(m_font, "F3", &level), nullptr);
  EXPECT_EQ(level, -1);
  EXPECT_EQ(stack.Find(SDF::Name("Pattern"), "F1", &level), nullptr);
  EXPECT_EQ(level, -1);
  EXPECT_EQ(ValueOf(stack.Find(m_font, "F1")), 10);  // no level wanted

  stack.Pop();
  stack.Pop();
  stack.Pop();
  EXPECT_EQ(ValueOf(stack.Find(m_font, "F1", &level)), 1);
  EXPECT_EQ(level, 0);
}

TEST_F(ContentResourcesTest, AnEmptyStackFindsNothing) {
  ContentResources stack;
  Int32 level = 3;
  EXPECT_EQ(stack.Find(m_font, "F1", &level), nullptr);
  EXPECT_EQ(level, -1);
  stack.Push(nullptr);
  EXPECT_EQ(stack.Find(m_font, "F1", &level), nullptr);
  EXPECT_EQ(level, -1);
}

TEST_F(ContentResourcesTest, ACategoryThatIsNotADictionaryFailsWithTheObjectModelsError) {
  SDF::Obj* page = NewResources();
  page->PutNumber("Font", 5);
  ContentResources stack;
  stack.Push(page);
  EXPECT_THROW(stack.Find(m_font, "F1"), Common::Exception);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
