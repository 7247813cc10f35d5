#pragma once
// Fixtures for the object-model tests: writing an object to text, and a
// document whose entries load lazily through a scripted object parser.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/iObjLoader.h"

namespace kyv {
namespace SDF {
namespace objtest {

inline std::string WriteToString(const Obj& obj) {
  Filters::MemoryFilter sink(64, false);
  {
    Filters::FilterWriter writer(sink);
    obj.Write(writer);
    writer.Flush();
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

// The message of the common exception thrown by fn, or "" when none is.
inline std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "";
}

// An object parser that builds each object's value with a scripted maker and
// counts how often it was asked.
class ScriptedLoader : public iObjLoader {
public:
  using Maker = std::function<Obj*(Indirect&)>;

  void GetObj(Indirect& entry) override {
    ++m_loads[entry.GetObjNum()];
    auto found = m_makers.find(entry.GetObjNum());
    if (found == m_makers.end()) KYV_THROW("false", "Object header not found");
    entry.SetRefObj(found->second(entry), true);
  }

  std::map<UInt32, Maker> m_makers;
  std::map<UInt32, int> m_loads;
};

// A new document attached to a scripted loader.
class LazyDoc {
public:
  LazyDoc() : m_doc(new SDFDoc()) {
    auto loader = std::make_unique<ScriptedLoader>();
    m_loader = loader.get();
    Impl()->SetObjParser(std::move(loader));
  }

  SDFDoc* Doc() { return m_doc.Get(); }
  DocImpl* Impl() { return m_doc->GetImpl(); }
  ScriptedLoader& Loader() { return *m_loader; }

  // An in-use entry that lies "in the file": not loaded, value made on first
  // use by `maker`.
  Indirect* AddFileObject(UInt32 num, ScriptedLoader::Maker maker) {
    Impl()->m_xref.GrowToInclude(num);
    Indirect*& slot = Impl()->m_xref[num];
    delete slot;
    slot = new Indirect(Impl(), nullptr, 100 + num, num, 0, Indirect::kEntryInUse, false);
    m_loader->m_makers[num] = std::move(maker);
    return slot;
  }

  // A free entry.
  Indirect* AddFreeObject(UInt32 num) {
    Impl()->m_xref.GrowToInclude(num);
    Indirect*& slot = Impl()->m_xref[num];
    delete slot;
    slot = new Indirect(Impl(), nullptr, 0, num, 1, Indirect::kEntryFree, false);
    return slot;
  }

private:
  RefPtr<SDFDoc> m_doc;
  ScriptedLoader* m_loader = nullptr;
};

}  // namespace objtest
}  // namespace SDF
}  // namespace kyv
