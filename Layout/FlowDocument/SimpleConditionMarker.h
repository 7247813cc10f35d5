#pragma once
// Markers that show or hide the content between them by a condition (the IF
// fields of word-processing input), and the conditions they ask.
#include <map>
#include <memory>
#include <string>

#include "Layout/FlowDocument/FlowModel.h"

namespace kyv {
namespace Layout {

// What a condition may ask of the page being laid out; counts are 0 while
// unknown, and `reference_pages` (may be null) gives each reference
// target's page.
struct ConditionPage {
  Int32 page_number = 0;
  Int32 total_pages = 0;
  Int32 section_pages = 0;
  const std::map<Int32, Int32>* reference_pages = nullptr;
};

class iConditionCallback {
public:
  virtual ~iConditionCallback() = default;
  virtual bool Evaluate() const = 0;
  // The condition on a page; one that does not depend on the page answers
  // as Evaluate does.
  virtual bool EvaluateOnPage(const ConditionPage&) const { return Evaluate(); }
  // The condition as text ("True", "False", ...).
  virtual std::string Describe() const = 0;
};

// A condition fixed at build time.
class SimpleConditionCallback : public iConditionCallback {
public:
  explicit SimpleConditionCallback(bool value) : m_value(value) {}
  bool Evaluate() const override { return m_value; }
  std::string Describe() const override { return m_value ? "True" : "False"; }

private:
  bool m_value;
};

class SimpleConditionMarker : public iContentElement {
public:
  SimpleConditionMarker(iContentNode* parent, Int32 marker_type, std::shared_ptr<iConditionCallback> condition)
      : iContentElement(parent), m_type(marker_type), m_condition(std::move(condition)) {}

  UInt64 ElementType() const override { return ElementKind::kConditionMarker; }
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  // "MarkerType"; for type 0 also "Condition": the condition's description,
  // "False" without one.
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;

  Int32 GetMarkerType() const { return m_type; }
  void SetMarkerType(Int32 type) { m_type = type; }
  std::shared_ptr<iConditionCallback> GetCondition() const { return m_condition; }
  void SetCondition(std::shared_ptr<iConditionCallback> condition) { m_condition = std::move(condition); }
  // The condition's answer; false without one.
  bool Evaluate() const { return m_condition != nullptr && m_condition->Evaluate(); }
  bool EvaluateOnPage(const ConditionPage& page) const {
    return m_condition != nullptr && m_condition->EvaluateOnPage(page);
  }
  void CopyFrom(const SimpleConditionMarker& other);

private:
  Int32 m_type;
  std::shared_ptr<iConditionCallback> m_condition;
};

}  // namespace Layout
}  // namespace kyv
