/*
 * Checks that a Font handle returns the dictionary its implementation reports, also through copies
 * and assignment, and null when it is empty.
 */
#include "PDF/Font.h"

#include <gtest/gtest.h>

#include "Common/RefPtr.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "SDF/SharedResource.h"

namespace kyv {
namespace PDF {
namespace {

class FakeFontImpl : public SDF::SharedResource {
public:
  explicit FakeFontImpl(SDF::Obj* dict) : m_dict(dict) {}
  SDF::Obj* GetSDFObj() const override { return m_dict; }
  SDF::SDFDoc* GetDoc() const override { return m_dict->GetDoc(); }

private:
  // Borrowed: this class never deletes it, so the document holding the dictionary must live
  // longer.
  SDF::Obj* m_dict;
};

TEST(FontTest, GetSDFObjGivesTheFontDictionary) {
  // Handles must not outlive their document.
  RefPtr<SDF::SDFDoc> doc(new SDF::SDFDoc());
  Font empty;
  EXPECT_EQ(empty.GetSDFObj(), nullptr);

  SDF::Indirect* dict = doc->GetImpl()->AddObj(new SDF::Dict());
  dict->PutName("Type", "Font");
  Font font(new FakeFontImpl(dict));
  EXPECT_EQ(font.GetSDFObj(), dict);
  Font copy(font);
  EXPECT_EQ(copy.GetSDFObj(), dict);
  empty = copy;
  // Assignment shares the implementation instead of cloning it, so both handles give the same
  // pointer.
  EXPECT_EQ(empty.GetImpl(), font.GetImpl());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
