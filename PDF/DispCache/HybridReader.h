#pragma once
// The content reader of a renderer with the display-list cache on. It
// reads through a display-list reader, which replays what the cache holds
// (recorded by a background job, or on this thread while read) and
// parses the rest. When a list fails half-way (the cache filled up, the
// job could not read the content), the hybrid reader goes on with a direct
// reader from the same element: it begins that reader on the same content,
// opens the same nested levels and skips the elements already returned.
// Elements and reports are the same either way.
#include <memory>
#include <string>
#include <vector>

#include "PDF/DispCache/DispCache.h"
#include "PDF/ElementReaderImpl.h"

namespace kyv {
namespace PDF {

// The display-list side of the hybrid reader: a content reader whose levels
// replay display lists. It throws CacheException from Next when a list
// cannot serve.
class DispListReader : public ElementReaderImpl {
public:
  explicit DispListReader(std::shared_ptr<DispCache> cache) { SetDispCache(std::move(cache)); }
  using ElementReaderImpl::GetDispCache;
  using ElementReaderImpl::SetReplayOnlyFinished;
};

class HybridReader : public IPDFElementReader {
public:
  explicit HybridReader(std::shared_ptr<DispCache> cache);
  ~HybridReader() override;

  void Begin(SDF::Obj* page, OCG::VisibilityContext* oc = nullptr) override;
  void Begin(SDF::Obj* stream, SDF::Obj* resources, OCG::VisibilityContext* oc,
             bool ignore_matrix = false) override;
  void BeginContent(std::unique_ptr<Filters::Filter> content, SDF::Obj* resources, SDF::SDFDoc* doc,
                    OCG::VisibilityContext* oc = nullptr) override;

  Element* Next() override;
  Element* Current() override { return mp_active->Current(); }
  bool End() override;

  void FormBegin() override;
  void GroupFormBegin() override;
  void SoftMaskBegin(bool no_ctm) override;
  void PatternBegin(const GState& gs, bool fill, bool reset_ctm) override;
  void Type3FontBegin(UInt32 code, double x, double y, SDF::Obj* resources) override;
  bool IsFormEmpty() override { return mp_active->IsFormEmpty(); }

  Common::Matrix2D GetPatternBaseMatrix(const GState& gs, bool fill) const override {
    return mp_active->GetPatternBaseMatrix(gs, fill);
  }
  SDF::Obj* GetCurrentResources() const override { return mp_active->GetCurrentResources(); }
  Int32 GetDepth() const noexcept override { return mp_active->GetDepth(); }
  Int64 GetErrorCount() const noexcept override;
  const std::vector<std::string>& GetErrors() const noexcept override;

  DispCache* GetDispCache() const noexcept { return m_cache.get(); }
  // See ElementReaderImpl::SetReplayOnlyFinished.
  void SetReplayOnlyFinished(bool on) noexcept {
    m_replay_finished_only = on;
    m_list->SetReplayOnlyFinished(on);
  }
  // Whether the reader went on parsing directly within the page.
  bool IsParsing() const noexcept { return mp_active == m_parser.get(); }

private:
  // One open level: how it was begun and how many times Next was asked.
  struct Step {
    enum Kind { kPage, kStream, kContent, kForm, kGroup, kSoftMask, kPattern, kType3 } kind;
    SDF::Obj* obj = nullptr;
    SDF::Obj* resources = nullptr;
    OCG::VisibilityContext* oc = nullptr;
    bool flag = false;
    const GState* gs = nullptr;
    UInt32 code = 0;
    double x = 0, y = 0;
    Int64 count = 0;
  };
  void Push(Step step) { m_history.push_back(step); }
  // Goes on with the direct reader from where the display-list reader
  // stopped.
  void SwitchToParsing();
  void Fresh();

  std::shared_ptr<DispCache> m_cache;
  std::unique_ptr<DispListReader> m_list;
  std::unique_ptr<ElementReaderImpl> m_parser;
  IPDFElementReader* mp_active = nullptr;
  std::vector<Step> m_history;
  // Content given as a filter cannot be begun again.
  bool m_replayable = true;
  bool m_replay_finished_only = false;
  // The reports: those of the list reader up to the call that failed, then
  // the direct reader's from where it took over. The direct reader does
  // not reopen levels that were closed before, so its own reports of the
  // reading so far can lack theirs.
  Int64 m_list_count_before = 0;
  size_t m_list_kept_before = 0;
  Int64 m_parser_count_base = 0;
  size_t m_parser_kept_base = 0;
  mutable std::vector<std::string> m_reports;
};

}  // namespace PDF
}  // namespace kyv
