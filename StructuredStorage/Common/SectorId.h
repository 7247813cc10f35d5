#pragma once
#include "Common/Types.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Common {

// Special sector numbers of a compound file.
namespace SectorId {
inline constexpr UInt32 MAXREGSECT = 0xFFFFFFFAu;
inline constexpr UInt32 DIFSECT = 0xFFFFFFFCu;
inline constexpr UInt32 FATSECT = 0xFFFFFFFDu;
inline constexpr UInt32 ENDOFCHAIN = 0xFFFFFFFEu;
inline constexpr UInt32 FREESECT = 0xFFFFFFFFu;
}  // namespace SectorId

// "No entry" in a directory entry's sibling and child links.
inline constexpr UInt32 NOSTREAM = 0xFFFFFFFFu;

// Characters that entry names escape as four upper-case hex digits, in this order.
inline constexpr Unicode EntryNameEscapeCharacters[2] = {u'%', u'\\'};

}  // namespace Common
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
