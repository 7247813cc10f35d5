#pragma once
// The VBA project of a binary document, copied into the compound file that
// a macro-enabled package keeps as its VBA project part.
#include <string>

namespace kyv::b2xtranslator {
namespace StructuredStorage::Reader {
class StructuredStorageReader;
}
namespace StructuredStorage::Writer {
class StructuredStorageWriter;
}

// Copies the project storage at `project_path` ("\Macros" in a Word file,
// "\_VBA_PROJECT_CUR" in a workbook) into `out`: its "VBA" storage with
// every stream below it (flat), the streams "PROJECT" and "PROJECTwm" at the
// root, and the project's other storages and streams (form designers,
// PROJECTlk) where they stand, each storage with its class id. False, with
// `out` to be thrown away, when the project lacks PROJECT or PROJECTwm or a
// stream of it cannot be read: the document itself is whole without it.
bool CopyVbaProject(StructuredStorage::Reader::StructuredStorageReader& storage, const std::u16string& project_path,
                    StructuredStorage::Writer::StructuredStorageWriter& out);

// Whether the compound file holds a storage at `project_path`.
bool HasVbaProjectAt(StructuredStorage::Reader::StructuredStorageReader& storage, const std::u16string& project_path);

}  // namespace kyv::b2xtranslator
