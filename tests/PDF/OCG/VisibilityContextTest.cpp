/*
 * Checks how an optional content configuration becomes an ON or OFF state for each group, and how
 * those states decide whether content is shown. Tests that change the base state or the lists
 * build a new context afterwards and query that one. Marked content is followed through a stack of
 * sections, pushed and popped in pairs, while membership dictionaries are judged from the group
 * states by a policy or an expression.
 */
#include "PDF/OCG/VisibilityContext.h"

#include <gtest/gtest.h>

#include <vector>

#include "Common/RefPtr.h"
#include "PDF/OCG/Group.h"
#include "PDF/OCG/OCMD.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace OCG {
namespace {

using SDF::Indirect;
using SDF::NameId;
using SDF::Obj;

// A document with optional content: groups A, B and C listed in OCGs, and a
// default configuration D that each test fills.
class OCDoc {
public:
  OCDoc() : m_doc(new SDF::SDFDoc()) {
    Indirect* catalog = m_doc->CreateIndirectDict();
    m_doc->GetTrailer()->Put(NameId::Root, catalog);
    Obj* properties = catalog->PutDict(NameId::OCProperties);
    m_ocgs = properties->PutArray(NameId::OCGs);
    m_config = properties->PutDict(NameId::D);
    for (const char* name : {"A", "B", "C"}) {
      // Groups are indirect objects because states are looked up by the object itself. The same
      // reference goes into OCGs here and into the ON and OFF lists later.
      Indirect* group = m_doc->CreateIndirectDict();
      group->PutName(NameId::Type, NameId::OCG);
      group->PutString(NameId::Name, name);
      m_ocgs->PushBack(group);
      m_groups.push_back(group);
    }
  }

  SDF::SDFDoc* Doc() { return m_doc.Get(); }
  Obj* Config() { return m_config; }
  Obj* OCGs() { return m_ocgs; }
  Indirect* Group(int i) { return m_groups[static_cast<size_t>(i)]; }

  // The ON or OFF array of the configuration, created when absent.
  Obj* List(NameId key) {
    Obj* list = m_config->FindObj(key);
    return list ? list : m_config->PutArray(key);
  }

  // A null policy leaves P out altogether, so tests can tell an absent policy from an unknown one.
  Indirect* MakeOCMD(const char* policy, std::vector<Obj*> groups) {
    Indirect* ocmd = m_doc->CreateIndirectDict();
    ocmd->PutName(NameId::Type, NameId::OCMD);
    if (policy) ocmd->PutName(NameId::P, policy);
    Obj* list = ocmd->PutArray(NameId::OCGs);
    for (Obj* group : groups) list->PushBack(group);
    return ocmd;
  }

private:
  RefPtr<SDF::SDFDoc> m_doc;
  Obj* m_ocgs = nullptr;
  Obj* m_config = nullptr;
  std::vector<Indirect*> m_groups;
};

// Gives the states in the order A, B, C, so {true, false, true} means that only B is off.
std::vector<bool> States(const VisibilityContext& context, OCDoc& doc) {
  return {context.GetState(doc.Group(0)), context.GetState(doc.Group(1)),
          context.GetState(doc.Group(2))};
}

TEST(VisibilityContextTest, BaseStateOffTurnsOnOnlyTheListedGroups) {
  OCDoc doc;
  doc.Config()->PutName(NameId::BaseState, "OFF");
  EXPECT_EQ(States(VisibilityContext(doc.Config()), doc), (std::vector<bool>{false, false, false}));
  doc.List(NameId::ON)->PushBack(doc.Group(0));
  EXPECT_EQ(States(VisibilityContext(doc.Config()), doc), (std::vector<bool>{true, false, false}));
}

TEST(VisibilityContextTest, OtherBaseStatesTurnOffOnlyTheListedGroups) {
  for (const char* base : {"", "Unchanged", "Whatever", "ON"}) {
    OCDoc doc;
    // The empty string stands for a configuration without BaseState. Of the names tried here, only
    // OFF changes the starting state; unknown ones act like ON.
    if (*base) doc.Config()->PutName(NameId::BaseState, base);
    doc.List(NameId::OFF)->PushBack(doc.Group(1));
    EXPECT_EQ(States(VisibilityContext(doc.Config()), doc), (std::vector<bool>{true, false, true}))
        << base;
  }
  // A BaseState string is not a name, so it counts as absent.
  OCDoc doc;
  doc.Config()->PutString(NameId::BaseState, "OFF");
  EXPECT_EQ(States(VisibilityContext(doc.Config()), doc), (std::vector<bool>{true, true, true}));
}

TEST(VisibilityContextTest, GroupInBothListsFollowsTheBaseState) {
  OCDoc doc;
  doc.List(NameId::ON)->PushBack(doc.Group(2));
  doc.List(NameId::OFF)->PushBack(doc.Group(2));
  // Only the list that can change the base state counts. Starting from ON, the OFF list hides the
  // group; starting from OFF, the ON list shows it.
  EXPECT_FALSE(VisibilityContext(doc.Config()).GetState(doc.Group(2)));
  doc.Config()->PutName(NameId::BaseState, "OFF");
  EXPECT_TRUE(VisibilityContext(doc.Config()).GetState(doc.Group(2)));
}

TEST(VisibilityContextTest, DirectCopiesOfGroupsNeverMatch) {
  OCDoc doc;
  // The clone has the same contents as group A but is another object, so listing it under OFF
  // leaves A on: matching goes by identity, not by Type or Name.
  doc.List(NameId::OFF)->PushBack(doc.Group(0)->GetDirect(true)->Clone());
  EXPECT_TRUE(VisibilityContext(doc.Config()).GetState(doc.Group(0)));
}

TEST(VisibilityContextTest, UnusableOCGsEntriesAreLeftOut) {
  OCDoc doc;
  // The table has to reach 40 before that slot can be filled with a free entry.
  doc.Doc()->GetImpl()->m_xref.GrowToInclude(40);
  doc.Doc()->GetImpl()->m_xref[40] =
      new Indirect(doc.Doc()->GetImpl(), nullptr, 0, 40, 0, Indirect::kEntryFree, false);
  Indirect* free_ref = doc.Doc()->GetObj(40);
  doc.OCGs()->PushBack(free_ref);
  doc.OCGs()->PushBackNumber(7);
  VisibilityContext context(doc.Config());
  // The three states are those of A, B and C. Neither the free object nor the number 7 gets one.
  EXPECT_EQ(context.GetStates().size(), 3u);
  EXPECT_EQ(context.GetStates().count(free_ref), 0u);
  bool visible = true;
  EXPECT_EQ(context.LookupState(free_ref, visible), nullptr);
  EXPECT_TRUE(visible);
}

TEST(VisibilityContextTest, ConfigurationEntriesAreKeptForItsUsers) {
  OCDoc doc;
  Obj* intent = doc.Config()->PutName(NameId::Intent, "View");
  VisibilityContext context(doc.Config());
  EXPECT_EQ(context.GetIntent(), intent);
  EXPECT_EQ(context.GetUsage(), nullptr);
  EXPECT_EQ(context.GetDoc(), doc.Doc());
}

TEST(VisibilityContextTest, PushingNullKeepsTheSectionState) {
  OCDoc doc;
  VisibilityContext context(doc.Config());
  // A null push still adds an entry, so each PushOC can be matched by one PopOC. The entry takes
  // over the current state without counting as optional content.
  context.PushOC(nullptr);
  ASSERT_EQ(context.GetStack().size(), 1u);
  EXPECT_EQ(context.GetStack().back(), VisibilityContext::Section(nullptr, true));
  EXPECT_FALSE(context.IsInOC());
  EXPECT_TRUE(context.IsVisible());
  context.PopOC();
  EXPECT_TRUE(context.GetStack().empty());
}

TEST(VisibilityContextTest, HiddenGroupHidesNestedContentByDrawMode) {
  OCDoc doc;
  doc.List(NameId::OFF)->PushBack(doc.Group(0));
  VisibilityContext context(doc.Config());
  context.PushOC(doc.Group(0));
  EXPECT_TRUE(context.IsInOC());
  EXPECT_FALSE(context.IsVisible());
  context.SetDrawMode(1);
  // Draw mode 1 shows the content although its group is off, while modes 0 and 2 hide it.
  EXPECT_TRUE(context.IsVisible());
  context.SetDrawMode(2);
  EXPECT_FALSE(context.IsVisible());
  context.SetDrawMode(0);

  // An ON group inside hidden content is not looked up and stays hidden.
  context.PushOC(doc.Group(1));
  // Group B is on by itself, yet its entry records false, because the hidden section around it
  // decides.
  EXPECT_EQ(context.GetStack().back(), VisibilityContext::Section(doc.Group(1), false));
  EXPECT_FALSE(context.IsVisible());
  context.PopOC();
  // Popping B uncovers the entry of A, which still hides the content. Only the second pop leads
  // back outside.
  EXPECT_FALSE(context.IsVisible());
  context.PopOC();
  EXPECT_FALSE(context.IsInOC());
  EXPECT_TRUE(context.IsVisible());
}

TEST(VisibilityContextTest, UnrecognisedObjectsCountAsOutsideOptionalContent) {
  OCDoc doc;
  VisibilityContext context(doc.Config());
  // Turning off content outside optional content makes the fallback visible in the result: the
  // stranger has no Type, so its section follows this setting and is hidden.
  context.SetNonOCVisible(false);
  Indirect* stranger = doc.Doc()->CreateIndirectDict();
  context.PushOC(stranger);
  EXPECT_FALSE(context.IsInOC());
  EXPECT_EQ(context.GetStack().back().first, nullptr);
  EXPECT_FALSE(context.IsVisible());
}

TEST(VisibilityContextTest, MembershipDictionariesFollowTheirPolicy) {
  OCDoc doc;
  doc.List(NameId::OFF)->PushBack(doc.Group(1));
  VisibilityContext context(doc.Config());
  // No policy and an unknown one both act as AnyOn, which A satisfies. AnyOff holds because of B,
  // AllOn fails because of B, and AllOff fails because of A.
  struct Case {
    const char* policy;
    bool expected;
  };
  // Group A is ON, group B is OFF.
  for (const Case& c : {Case{nullptr, true}, Case{"AnyOn", true}, Case{"AnyOff", true},
                        Case{"AllOn", false}, Case{"AllOff", false}, Case{"Bogus", true}}) {
    Indirect* ocmd = doc.MakeOCMD(c.policy, {doc.Group(0), doc.Group(1)});
    // Starting from the opposite value makes the check fail if the call leaves the output
    // untouched.
    bool visible = !c.expected;
    EXPECT_EQ(context.LookupState(ocmd, visible), ocmd);
    EXPECT_EQ(visible, c.expected) << (c.policy ? c.policy : "(none)");
  }
  // Only B counts: AllOff holds.
  Indirect* only_b = doc.MakeOCMD("AllOff", {doc.Group(1), doc.Doc()->CreateIndirectDict()});
  bool visible = false;
  context.LookupState(only_b, visible);
  EXPECT_TRUE(visible);
}

TEST(VisibilityContextTest, PolicyCodesOfMembershipDictionaries) {
  OCDoc doc;
  struct Case {
    const char* policy;
    OCMD::VisibilityPolicyType expected;
  };
  for (const Case& c : {Case{"AllOn", OCMD::e_AllOn}, Case{"AnyOn", OCMD::e_AnyOn},
                        Case{"AnyOff", OCMD::e_AnyOff}, Case{"AllOff", OCMD::e_AllOff},
                        Case{nullptr, OCMD::e_AnyOn}, Case{"Bogus", OCMD::e_AnyOn}}) {
    EXPECT_EQ(OCMD::GetVisibilityPolicy(doc.MakeOCMD(c.policy, {doc.Group(0)})), c.expected)
        << (c.policy ? c.policy : "(none)");
  }
  EXPECT_EQ(OCMD::GetVisibilityPolicy(nullptr), OCMD::e_AnyOn);
}

TEST(VisibilityContextTest, VisibilityExpressionsDecideAndStayBounded) {
  OCDoc doc;
  doc.List(NameId::OFF)->PushBack(doc.Group(1));
  VisibilityContext context(doc.Config());

  Indirect* ocmd = doc.MakeOCMD("AllOff", {doc.Group(0)});
  Obj* ve = ocmd->PutArray(NameId::VE);
  // The expression reads Or(Not(A), B). With A on and B off, both operands are false, so the
  // result is false.
  ve->PushBackName("Or");
  Obj* negation = ve->PushBackArray();
  negation->PushBackName("Not");
  negation->PushBack(doc.Group(0));
  ve->PushBack(doc.Group(1));
  EXPECT_FALSE(OCMD::IsCurrentlyVisible(ocmd, context.GetStates()));
  // Index 1 is the operand after the "Not" name. Not(B) is now true and so is the Or, although
  // AllOff over group A would say false: the expression goes before the policy.
  negation->Replace(1, doc.Group(1));
  EXPECT_TRUE(OCMD::IsCurrentlyVisible(ocmd, context.GetStates()));

  // An expression that contains itself through a reference ends at the cap,
  // and the policy decides: group A is ON, so AllOff is false.
  Indirect* loop = doc.Doc()->CreateIndirectArray();
  loop->PushBackName("And");
  loop->PushBack(loop);
  ocmd->Put(NameId::VE, loop);
  EXPECT_FALSE(OCMD::IsCurrentlyVisible(ocmd, context.GetStates()));
}

// With no OCProperties there are no states, and a membership dictionary that lists no groups
// counts as visible. The output starts as false to show that the call sets it.
TEST(VisibilityContextTest, DocumentWithoutOCGsHasNoStates) {
  RefPtr<SDF::SDFDoc> doc(new SDF::SDFDoc());
  Indirect* config = doc->CreateIndirectDict();
  VisibilityContext context(config);
  EXPECT_TRUE(context.GetStates().empty());
  EXPECT_FALSE(Group::IsValid(config));
  Indirect* ocmd = doc->CreateIndirectDict();
  ocmd->PutName(NameId::Type, NameId::OCMD);
  bool visible = false;
  EXPECT_EQ(context.LookupState(ocmd, visible), ocmd);
  EXPECT_TRUE(visible);
}

}  // namespace
}  // namespace OCG
}  // namespace PDF
}  // namespace kyv
