#pragma once
#include <string>

#include "SDF/NameId.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {

// A PDF name. A name of the predefined vocabulary points at its table slot
// and owns nothing; any other name owns a zero-terminated copy of its text.
// Names convert implicitly from texts and NameIds so that keys can be passed
// as they are: dict->FindObj(NameId::Type), dict->FindObj("Type").
class Name : public Obj {
public:
  Name(const char* text);
  Name(const char* text, UInt32 length);
  Name(StringRef text);
  Name(NameId id) noexcept;
  Name(const Name& other);
  Name(Name&& other) noexcept;
  ~Name() override;

  Name& operator=(const Name&) = delete;

  // Sets the text by the interning rule, releasing an owned copy held before.
  void Intern(const char* text, UInt32 length);

  // Whether the text is a slot of the predefined table.
  bool IsPredefined() const noexcept;
  UInt32 GetLength() const noexcept;
  StringRef GetRef() const noexcept;

  friend bool operator==(const Name& a, const Name& b) noexcept;
  // Byte order of the texts, as dictionaries keep their keys.
  static bool Less(const Name& a, const Name& b) noexcept;
  friend bool operator!=(const Name& a, const Name& b) noexcept { return !(a == b); }

  int GetType() const override { return kName; }
  void Accept(ObjVisitor& visitor) override;
  Obj* Clone() const override;
  void Write(Filters::FilterWriter& out, const WriteOptions* options = nullptr) const override;

  bool IsName() const override { return true; }
  const char* GetName() const override;
  void SetName(const char* text) override;
  std::string GetAsPDFText() const override;
  using Obj::GetAsPDFText;

private:
  void ReleaseText() noexcept;

  // A slot of kNameSlots (const char* const*) or an owned copy (char*),
  // told apart by address.
  const void* m_text = nullptr;
};

}  // namespace SDF
}  // namespace kyv
