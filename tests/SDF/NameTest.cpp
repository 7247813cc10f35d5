/*
 * Checks how a name object holds its text: as a pointer into the shared table kNameSlots when the
 * text belongs to the vocabulary, or as a copy of its own when it does not. The first tests pin
 * the table's layout, and the later ones build names by text and by id and run them through
 * comparison, SetName, text conversion, writing and Clone. Comparing GetName() pointers tells the
 * two forms apart, whereas operator== and NameCompare must treat a slot name and a copy with the
 * same text as equal.
 */
#include "SDF/Name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SDF/NameTable.h"
#include "ObjTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using objtest::LazyDoc;
using objtest::WriteToString;

TEST(NameTest, PredefinedTextsSitAtTheirFixedIndexes) {
  const std::vector<std::pair<const char*, UInt32>> spots = {
      {"Type", 234},  {"BaseFont", 788}, {"Length", 806}, {"Subtype", 847},
      {"Encoding", 858}, {"Kids", 559}, {"Limits", 596},  {"AS", 152},
      {"D", 816},     {"1.4", 3},       {"XFA", 1808},
  };
  for (const auto& spot : spots) {
    EXPECT_STREQ(kNameSlots[spot.second], spot.first);
    const char* const* slot = FindPredefinedName(spot.first, static_cast<UInt32>(std::strlen(spot.first)));
    ASSERT_NE(slot, nullptr) << spot.first;
    // The lookup returns the address of a slot, so subtracting the table's start gives the index:
    // 234 for "Type".
    EXPECT_EQ(slot - kNameSlots.data(), static_cast<std::ptrdiff_t>(spot.second));
  }
  EXPECT_EQ(static_cast<UInt32>(NameId::Type), 234u);
  EXPECT_EQ(static_cast<UInt32>(NameId::Length), 806u);
  EXPECT_STREQ(kNameSlots[static_cast<UInt32>(NameId::Page_Element)], "Page Element");
  EXPECT_STREQ(kNameSlots[static_cast<UInt32>(NameId::notdef)], ".notdef");
  EXPECT_STREQ(kNameSlots[static_cast<UInt32>(NameId::x_korvane_default_AP)],
               "_korvane_default_AP");
}

TEST(NameTest, TheTableHoldsSixHundredThirtyNames) {
  int used = 0;
  // Unused slots hold an empty string and not null, because text[0] is read without a check.
  for (const char* text : kNameSlots) used += text[0] != '\0';
  EXPECT_EQ(used, 630);
}

TEST(NameTest, NamesOfTheVocabularyPointAtTheirSlot) {
  Name by_text("Type");
  Name by_id(NameId::Type);
  EXPECT_TRUE(by_text.IsPredefined());
  // On const char* values EXPECT_EQ compares addresses, so this proves that no copy was made.
  EXPECT_EQ(by_text.GetName(), kNameSlots[234]);
  EXPECT_EQ(by_id.GetName(), kNameSlots[234]);
  EXPECT_TRUE(by_text == by_id);
  Name copy(by_text);
  EXPECT_TRUE(copy.IsPredefined());
  EXPECT_EQ(copy.GetName(), by_text.GetName());
}

TEST(NameTest, FixedSlotNamesAreReachedByIndexOnly) {
  for (NameId id : {NameId::IRT, NameId::KYV, NameId::Kyv3dK9, NameId::x_korvane_default_AP,
                    NameId::TOVALIS, NameId::TovalisDummy}) {
    Name by_id(id);
    // Lookup by text does not reach these slots, so the same text gives an owned copy. Equality
    // therefore can't rest on the pointers alone.
    Name by_text(by_id.GetName());
    EXPECT_TRUE(by_id.IsPredefined());
    EXPECT_FALSE(by_text.IsPredefined()) << by_id.GetName();
    EXPECT_TRUE(by_text == by_id);
  }
  EXPECT_EQ(static_cast<UInt32>(NameId::IRT), 1807u);
  EXPECT_EQ(static_cast<UInt32>(NameId::KYV), 318u);
}

TEST(NameTest, TextsOutsideTheVocabularyAreOwnedCopies) {
  const std::string long_text(26, 'A');
  // "Typ" is cut short and "Type1X" runs past "Type", so a lookup that matched only a prefix would
  // fail here.
  const std::vector<std::string> texts = {long_text, "", "Caf\xE9", "NotAName", "Typ", "Type1X"};
  for (const std::string& text : texts) {
    Name name(text.c_str(), static_cast<UInt32>(text.size()));
    EXPECT_FALSE(name.IsPredefined()) << text;
    EXPECT_EQ(std::string(name.GetName()), text);
    EXPECT_NE(name.GetName(), text.c_str());
  }
}

TEST(NameTest, NamesSortByUnsignedBytes) {
  const std::vector<std::pair<const char*, const char*>> ordered = {
      {"Type", "Type0"}, {"A", "a"}, {"Z", "a"}, {"a", "\xE9"}, {"", "A"}};
  // The pair "a" and 0xE9 needs unsigned bytes: 233 sorts after 97, but as a signed char it would
  // be -23 and sort first.
  for (const auto& pair : ordered) {
    EXPECT_TRUE(Obj::NameCompare(Name(pair.first), Name(pair.second))) << pair.first;
    EXPECT_FALSE(Obj::NameCompare(Name(pair.second), Name(pair.first))) << pair.second;
  }
  EXPECT_FALSE(Obj::NameCompare(Name("IRT"), Name(NameId::IRT)));
  EXPECT_FALSE(Obj::NameCompare(Name(NameId::IRT), Name("IRT")));
}

TEST(NameTest, SetNameSwitchesBetweenSlotAndCopyAndMarksTheOwner) {
  LazyDoc doc;
  Indirect* dict = doc.Doc()->CreateIndirectDict();
  Obj* name = dict->PutName("S", "Type");
  // Clears whatever PutName left behind, so a dirty mark seen later can only come from SetName.
  dict->ClearDirty();
  name->SetName("Custom");
  EXPECT_STREQ(name->GetName(), "Custom");
  EXPECT_FALSE(static_cast<Name*>(name)->IsPredefined());
  EXPECT_TRUE(dict->IsDirty());
  name->SetName("Type");
  EXPECT_TRUE(static_cast<Name*>(name)->IsPredefined());
}

TEST(NameTest, PDFTextOfNonASCIIBytesIsDecodedAsLatin1) {
  EXPECT_EQ(Name("Plain").GetAsPDFText(), "Plain");
  EXPECT_EQ(Name("Caf\xE9").GetAsPDFText(), "Caf\xC3\xA9");
}

TEST(NameTest, WritesDelimitersAndHighBytesEscaped) {
  // Space, # and / become their hex codes 20, 23 and 2F. An unescaped # would be read back as the
  // start of an escape.
  EXPECT_EQ(WriteToString(Name("A B#C/D")), "/A#20B#23C#2FD");
  EXPECT_EQ(WriteToString(Name("\xE9")), "/#E9");
  EXPECT_EQ(WriteToString(Name(NameId::Type)), "/Type");
}

TEST(NameTest, CloneInternsAgain) {
  Name owned("Custom");
  std::unique_ptr<Obj> copy(owned.Clone());
  EXPECT_STREQ(copy->GetName(), "Custom");
  EXPECT_NE(copy->GetName(), owned.GetName());
  // The temporary Name is gone after this statement, so the clone has to stand on its own.
  std::unique_ptr<Obj> predefined(Name(NameId::Kids).Clone());
  EXPECT_TRUE(static_cast<Name*>(predefined.get())->IsPredefined());
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
