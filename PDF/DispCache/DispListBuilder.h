#pragma once
// Records display lists on a background thread. The job reads its own
// instance of the document, opened again from the same file: no object of
// the renderer's document is ever touched by two threads. The records
// carry numbers, names and standalone copies of operand objects only; the
// renderer resolves every name in its own document when it replays them.
// Content objects are named by object number and generation, which both
// instances share as long as the renderer's document is unchanged in
// memory; where that cannot be promised (a document changed in memory,
// made in memory, or encrypted), the renderer records on its own thread.
#include <string>

#include "PDF/DispCache/Disp.h"
#include "PDF/ElementReaderImpl.h"

namespace kyv {
namespace SDF {
class DocImpl;
}
namespace PDF {

class DispCache;

class DispListBuilder : public ElementReaderImpl {
public:
  explicit DispListBuilder(Disp& disp);

  // Records `page` (of the job's document) into `root`, and into views of
  // their own, depth first, the content a renderer may open on it: forms,
  // tiling patterns, soft masks' groups and Type 3 glyph procedures.
  void Record(SDF::Obj* page, DispView& root);

  // Whether `doc`'s pages may be recorded from a second instance; `path`
  // gets the file to open.
  static bool CanRecordInBackground(SDF::DocImpl& doc, std::string& path);
  // The job recording the page `root` from the file at `path`, whose
  // cross-reference table has `xref_size` entries.
  static Disp::Job MakeJob(DispCache* cache, std::string path, UInt32 xref_size);

private:
  Disp& m_disp;
};

}  // namespace PDF
}  // namespace kyv
