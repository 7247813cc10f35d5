// Rectangles read from a PDF array remember that array.
#include <gtest/gtest.h>

#include "Common/Exception.h"
#include "Common/Rect.h"
#include "Common/RefPtr.h"
#include "PDF/Page.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

SDF::Obj* PutBox(SDF::Obj* page, const char* key, double x1, double y1, double x2, double y2) {
  SDF::Obj* box = page->PutArray(key);
  for (double v : {x1, y1, x2, y2}) box->PushBackNumber(v);
  return box;
}

TEST(RectAttach, PageBoxesRecordTheArrayTheyWereReadFrom) {
  RefPtr<SDF::SDFDoc> doc(new SDF::SDFDoc());
  SDF::Obj* page = doc->CreateIndirectDict();
  page->PutName("Type", "Page");
  SDF::Obj* media = PutBox(page, "MediaBox", 0, 0, 200, 300);
  SDF::Obj* crop = PutBox(page, "CropBox", 10, 10, 100, 100);
  SDF::Obj* bleed = PutBox(page, "BleedBox", 5, 5, 150, 150);

  const Rect m = IMPL_KYV_PageGetMediaBox(page);
  EXPECT_EQ(m.GetAttached(), media);
  EXPECT_EQ(m.x2, 200);
  // The crop box clipped to the media box is still the crop box's.
  const Rect c = IMPL_KYV_PageGetBox(page, kCropBox);
  EXPECT_EQ(c.GetAttached(), crop);
  EXPECT_EQ(c.x1, 10);
  const Rect b = IMPL_KYV_PageGetBox(page, kBleedBox);
  EXPECT_EQ(b.GetAttached(), bleed);
  // Without a crop box the crop box is the media box, array and all.
  page->Erase("CropBox");
  EXPECT_EQ(IMPL_KYV_PageGetBox(page, kCropBox).GetAttached(), media);
  // No MediaBox: the default letter page, attached to nothing.
  page->Erase("MediaBox");
  const Rect letter = IMPL_KYV_PageGetMediaBox(page);
  EXPECT_EQ(letter.GetAttached(), nullptr);
  EXPECT_EQ(letter.x2, 612);
}

TEST(RectAttach, NullsReadAsZeroAndShortArraysFail) {
  RefPtr<SDF::SDFDoc> doc(new SDF::SDFDoc());
  SDF::Obj* holder = doc->CreateIndirectDict();
  SDF::Obj* box = holder->PutArray("Box");
  box->PushBackNumber(1);
  box->PushBackNull();
  box->PushBackNumber(3);
  box->PushBackNumber(4);
  Rect r;
  r.Attach(box);
  EXPECT_EQ(r.GetAttached(), box);
  EXPECT_EQ(r.x1, 1);
  EXPECT_EQ(r.y1, 0);
  EXPECT_EQ(r.y2, 4);
  // No array: zero coordinates, the attachment stays.
  r.Attach(nullptr);
  EXPECT_EQ(r.x1, 0);
  EXPECT_EQ(r.x2, 0);
  EXPECT_EQ(r.GetAttached(), box);
  // Copies carry it; coordinate operations leave it alone.
  Rect copy = r;
  copy.Normalize();
  copy.Inflate(2);
  EXPECT_EQ(copy.GetAttached(), box);

  SDF::Obj* short_box = holder->PutArray("Short");
  short_box->PushBackNumber(1);
  short_box->PushBackNumber(2);
  Rect s;
  EXPECT_THROW(s.Attach(short_box), Common::Exception);
  SDF::Obj* named = holder->PutArray("Named");
  for (int i = 0; i < 3; ++i) named->PushBackNumber(i);
  named->PushBackName("four");
  EXPECT_THROW(s.Attach(named), Common::Exception);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
