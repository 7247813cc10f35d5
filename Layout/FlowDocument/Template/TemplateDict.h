#pragma once
// The data a template is filled from: one JSON object, the strict-mode
// choice, and the caps that bound one fill.
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Common/WorkerVar.h"

namespace kyv {

class TemplateDict {
public:
  static constexpr UInt64 kDefaultMaxFillElements = 1000000;

  TemplateDict() = default;

  // Parses the text; it must be one JSON object. Errors are
  // TemplateExceptions, a JSON error with an excerpt at the offending byte.
  void ReadFromJsonString(StringRef text);
  // Missing (undefined or null) values fail the fill in strict mode.
  bool StrictMode() const { return m_strict; }
  void SetStrictMode(bool on) { m_strict = on; }
  // The elements one fill may create; past it the fill fails.
  UInt64 MaxFillElements() const { return m_max_elements; }
  void SetMaxFillElements(UInt64 count) { m_max_elements = count; }

  const WorkerVar& GetDict() const { return m_dict; }
  void SetDict(const WorkerVar& dict) { m_dict = dict; }
  // The member, undefined when missing.
  WorkerVar GetMember(StringRef name) const;

private:
  WorkerVar m_dict;
  bool m_strict = false;
  UInt64 m_max_elements = kDefaultMaxFillElements;
};

}  // namespace kyv
