#include "PDF/DispCache/HybridReader.h"

#include <algorithm>

#include "Filters/Filter.h"

namespace kyv {
namespace PDF {

HybridReader::HybridReader(std::shared_ptr<DispCache> cache) : m_cache(std::move(cache)) { Fresh(); }

HybridReader::~HybridReader() = default;

void HybridReader::Fresh() {
  // The abandoned list reader goes first: it lets go of its views.
  m_list.reset();
  m_list = std::make_unique<DispListReader>(m_cache);
  m_list->SetReplayOnlyFinished(m_replay_finished_only);
  mp_active = m_list.get();
  m_history.clear();
  m_replayable = true;
}

void HybridReader::Begin(SDF::Obj* page, OCG::VisibilityContext* oc) {
  if (mp_active != m_list.get()) Fresh();
  m_history.clear();
  Step step{Step::kPage};
  step.obj = page;
  step.oc = oc;
  Push(step);
  m_list->Begin(page, oc);
}

void HybridReader::Begin(SDF::Obj* stream, SDF::Obj* resources, OCG::VisibilityContext* oc,
                         bool ignore_matrix) {
  if (mp_active != m_list.get()) Fresh();
  m_history.clear();
  Step step{Step::kStream};
  step.obj = stream;
  step.resources = resources;
  step.oc = oc;
  step.flag = ignore_matrix;
  Push(step);
  m_list->Begin(stream, resources, oc, ignore_matrix);
}

void HybridReader::BeginContent(std::unique_ptr<Filters::Filter> content, SDF::Obj* resources,
                                SDF::SDFDoc* doc, OCG::VisibilityContext* oc) {
  if (mp_active != m_list.get()) Fresh();
  m_history.clear();
  m_replayable = false;
  m_list->BeginContent(std::move(content), resources, doc, oc);
}

Element* HybridReader::Next() {
  if (!m_history.empty()) ++m_history.back().count;
  if (mp_active == m_list.get()) {
    m_list_count_before = m_list->GetErrorCount();
    m_list_kept_before = m_list->GetErrors().size();
    try {
      return m_list->Next();
    } catch (const CacheException&) {
      if (!m_replayable) throw;
      SwitchToParsing();
    }
  }
  return mp_active->Next();
}

bool HybridReader::End() {
  if (!m_history.empty()) m_history.pop_back();
  return mp_active->End();
}

void HybridReader::FormBegin() {
  Step step{Step::kForm};
  mp_active->FormBegin();
  Push(step);
}

void HybridReader::GroupFormBegin() {
  Step step{Step::kGroup};
  mp_active->GroupFormBegin();
  Push(step);
}

void HybridReader::SoftMaskBegin(bool no_ctm) {
  Step step{Step::kSoftMask};
  step.flag = no_ctm;
  mp_active->SoftMaskBegin(no_ctm);
  Push(step);
}

void HybridReader::PatternBegin(const GState& gs, bool fill, bool reset_ctm) {
  Step step{Step::kPattern};
  step.gs = &gs;
  step.flag = fill;
  step.code = reset_ctm ? 1 : 0;
  mp_active->PatternBegin(gs, fill, reset_ctm);
  Push(step);
}

void HybridReader::Type3FontBegin(UInt32 code, double x, double y, SDF::Obj* resources) {
  Step step{Step::kType3};
  step.code = code;
  step.x = x;
  step.y = y;
  step.resources = resources;
  mp_active->Type3FontBegin(code, x, y, resources);
  Push(step);
}

Int64 HybridReader::GetErrorCount() const noexcept {
  if (!IsParsing()) return mp_active->GetErrorCount();
  return m_list_count_before + (m_parser->GetErrorCount() - m_parser_count_base);
}

const std::vector<std::string>& HybridReader::GetErrors() const noexcept {
  if (!IsParsing()) return mp_active->GetErrors();
  const std::vector<std::string>& parsed = m_parser->GetErrors();
  m_reports.resize(m_list_kept_before);
  for (size_t i = m_parser_kept_base; i < parsed.size() && m_reports.size() < ElementReaderImpl::kMaxKeptReports; ++i)
    m_reports.push_back(parsed[i]);
  return m_reports;
}

void HybridReader::SwitchToParsing() {
  if (!m_parser) m_parser = std::make_unique<ElementReaderImpl>();
  mp_active = m_parser.get();
  // The direct reader reads the same levels again up to the element the
  // caller has; its reports are then those of the whole reading so far.
  // The list reader stays as it is: the caller may still hold its
  // elements and graphics states of outer levels.
  for (size_t i = 0; i < m_history.size(); ++i) {
    const Step& step = m_history[i];
    switch (step.kind) {
      case Step::kPage:
        m_parser->Begin(step.obj, step.oc);
        break;
      case Step::kStream:
        m_parser->Begin(step.obj, step.resources, step.oc, step.flag);
        break;
      case Step::kContent:
        break;
      case Step::kForm:
        m_parser->FormBegin();
        break;
      case Step::kGroup:
        m_parser->GroupFormBegin();
        break;
      case Step::kSoftMask:
        m_parser->SoftMaskBegin(step.flag);
        break;
      case Step::kPattern:
        m_parser->PatternBegin(*step.gs, step.flag, step.code != 0);
        break;
      case Step::kType3:
        m_parser->Type3FontBegin(step.code, step.x, step.y, step.resources);
        break;
    }
    // The newest level's count includes the call that failed.
    const Int64 skip = i + 1 == m_history.size() ? step.count - 1 : step.count;
    for (Int64 k = 0; k < skip; ++k) m_parser->Next();
  }
  // What the direct reader reports from here on follows the list reader's
  // reports of the elements already returned.
  m_parser_count_base = m_parser->GetErrorCount();
  m_parser_kept_base = m_parser->GetErrors().size();
  const std::vector<std::string>& listed = m_list->GetErrors();
  m_reports.assign(listed.begin(), listed.begin() + std::min(m_list_kept_before, listed.size()));
  m_list_kept_before = m_reports.size();
}

}  // namespace PDF
}  // namespace kyv
