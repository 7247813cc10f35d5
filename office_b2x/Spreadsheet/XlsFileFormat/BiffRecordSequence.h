#pragma once
#include <memory>
#include <vector>

#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/BiffRecord.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/FilterRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/PageSetupRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/RecordFactory.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/SimpleRecords.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/Records/WindowRecords.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat {

// One occurrence of a rule of records, read from the record at the stream's
// position; the stream then stands at the first record after the rule. A
// place the rule fixes is taken only by a record of its type: another
// record there leaves the member empty and stays for the caller.
class BiffRecordSequence {
public:
  explicit BiffRecordSequence(BiffStream* reader) : Reader(reader) {}
  virtual ~BiffRecordSequence() = default;

  BiffStream* Reader;

protected:
  // The next record when it has the type, else nothing (nothing read).
  template <typename T>
  std::shared_ptr<T> Take(UInt16 type) {
    if (PeekRecordType(*Reader) != type) return nullptr;
    std::shared_ptr<BiffRecord> r = ReadNextRecordObject(*Reader);
    return std::dynamic_pointer_cast<T>(r);
  }
  template <typename T>
  void TakeAll(UInt16 type, std::vector<std::shared_ptr<T>>& list) {
    while (PeekRecordType(*Reader) == type) {
      auto r = Take<T>(type);
      if (!r) break;
      list.push_back(std::move(r));
    }
  }
};

// The page setup of a chart sheet.
class PageSetupSequence : public BiffRecordSequence, public CommonTranslatorLib::IVisitable {
public:
  explicit PageSetupSequence(BiffStream* reader);
  std::shared_ptr<Records::Header> Header;
  std::shared_ptr<Records::Footer> Footer;
  std::shared_ptr<Records::HCenter> HCenter;
  std::shared_ptr<Records::VCenter> VCenter;
  std::shared_ptr<Records::LeftMargin> LeftMargin;
  std::shared_ptr<Records::RightMargin> RightMargin;
  std::shared_ptr<Records::TopMargin> TopMargin;
  std::shared_ptr<Records::BottomMargin> BottomMargin;
  std::shared_ptr<Records::Pls> Pls;
  std::shared_ptr<Records::Setup> Setup;
};

// The background picture and the Continue records that carry the rest of
// its image.
class BackgroundSequence : public BiffRecordSequence {
public:
  explicit BackgroundSequence(BiffStream* reader);
  std::shared_ptr<Records::BkHim> BkHim;
  std::vector<std::shared_ptr<BiffRecord>> Continues;
  // The image bytes of the record and its Continue records, joined.
  std::vector<UInt8> image;
};

class WindowSequence : public BiffRecordSequence, public CommonTranslatorLib::IVisitable {
public:
  explicit WindowSequence(BiffStream* reader);
  std::shared_ptr<Records::Window2> Window2;
  std::shared_ptr<Records::PLV> PLV;
  std::shared_ptr<Records::Scl> Scl;
  std::shared_ptr<Records::Pane> Pane;
  std::vector<std::shared_ptr<Records::Selection>> Selections;
};

class ProtectionSequence : public BiffRecordSequence {
public:
  explicit ProtectionSequence(BiffStream* reader);
  std::shared_ptr<Records::Protect> Protect;
  std::shared_ptr<Records::ScenarioProtect> ScenarioProtect;
  std::shared_ptr<Records::ObjProtect> ObjProtect;
  std::shared_ptr<Records::Password> Password;
};

// The records of one sort: SortData and its ContinueFrt12 records.
class SortData12Sequence : public BiffRecordSequence {
public:
  explicit SortData12Sequence(BiffStream* reader);
  std::shared_ptr<BiffRecord> SortData;
  std::vector<std::shared_ptr<BiffRecord>> ContinueFrt12s;
};

// One filtered column: an AutoFilter record, or an AutoFilter12 with its
// ContinueFrt12 records.
class AutoFilterGroup : public BiffRecordSequence {
public:
  explicit AutoFilterGroup(BiffStream* reader);
  std::shared_ptr<Records::AutoFilter> AutoFilter;
  std::shared_ptr<BiffRecord> AutoFilter12;
  std::vector<std::shared_ptr<BiffRecord>> ContinueFrt12s;
};

class AutoFilterSequence : public BiffRecordSequence {
public:
  explicit AutoFilterSequence(BiffStream* reader);
  std::shared_ptr<Records::AutoFilterInfo> AutoFilterInfo;
  std::vector<std::shared_ptr<AutoFilterGroup>> Groups;
  std::vector<std::shared_ptr<SortData12Sequence>> Sorts;
};

// A custom view of a sheet: every part optional, in the rule's order.
class CustomViewSequence : public BiffRecordSequence {
public:
  explicit CustomViewSequence(BiffStream* reader);
  std::shared_ptr<Records::UserSViewBegin> UserSViewBegin;
  std::vector<std::shared_ptr<Records::Selection>> Selections;
  std::shared_ptr<Records::HorizontalPageBreaks> HorizontalPageBreaks;
  std::shared_ptr<Records::VerticalPageBreaks> VerticalPageBreaks;
  std::shared_ptr<Records::Header> Header;
  std::shared_ptr<Records::Footer> Footer;
  std::shared_ptr<Records::HCenter> HCenter;
  std::shared_ptr<Records::VCenter> VCenter;
  std::shared_ptr<Records::LeftMargin> LeftMargin;
  std::shared_ptr<Records::RightMargin> RightMargin;
  std::shared_ptr<Records::TopMargin> TopMargin;
  std::shared_ptr<Records::BottomMargin> BottomMargin;
  std::shared_ptr<Records::Pls> Pls;
  std::shared_ptr<Records::Setup> Setup;
  std::shared_ptr<Records::PrintSize> PrintSize;
  std::shared_ptr<Records::HeaderFooter> HeaderFooter;
  std::shared_ptr<AutoFilterSequence> AutoFilter;
  std::shared_ptr<Records::UserSViewEnd> UserSViewEnd;
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat
