#pragma once
#include "Common/Types.h"
#include "Common/UString.h"
#include "StructuredStorage/Common/b2x_uuid.h"
#include "StructuredStorage/Common/SectorId.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Common {

// One 128-byte directory entry of a compound file.
class AbstractDirectoryEntry {
public:
  AbstractDirectoryEntry() = default;
  explicit AbstractDirectoryEntry(UInt32 sid) : m_sid(sid) {}
  virtual ~AbstractDirectoryEntry() = default;

  UInt32 getSid() const { return m_sid; }
  void setSid(UInt32 sid) { m_sid = sid; }
  const UString& getPath() const { return m_path; }
  void setPath(const UString& path) { m_path = path; }
  const UString& getName() const { return m_name; }
  void setName(const UString& name) { m_name = name; }
  UInt8 getType() const { return m_type; }
  // 0 to 5; anything else is refused.
  void setType(UInt8 type);
  UInt8 getColor() const { return m_color; }
  // 0 (red) or 1 (black).
  void setColor(UInt8 color);
  UInt32 getLeftSibling() const { return m_leftSibling; }
  void setLeftSibling(UInt32 v) { m_leftSibling = v; }
  UInt32 getRightSibling() const { return m_rightSibling; }
  void setRightSibling(UInt32 v) { m_rightSibling = v; }
  UInt32 getChildSibling() const { return m_child; }
  void setChildSibling(UInt32 v) { m_child = v; }
  const b2x_uuid& getClsid() const { return m_clsid; }
  void setClsid(const b2x_uuid& id) { m_clsid = id; }
  UInt32 getStateBits() const { return m_stateBits; }
  void setStateBits(UInt32 v) { m_stateBits = v; }
  UInt32 getStartSector() const { return m_startSector; }
  void setStartSector(UInt32 v) { m_startSector = v; }
  UInt64 getSizeOfStream() const { return m_streamSize; }
  void setSizeOfStream(UInt64 v) { m_streamSize = v; }

  // The name with every "%" written as "0025" and every "\" as "005C".
  UString GetEscapedName() const;
  // The storages above the entry, then its escaped name.
  UString GetFullName() const;

protected:
  UInt32 m_sid = 0;
  UString m_path;
  UString m_name;
  UInt8 m_type = 0;
  UInt8 m_color = 0;
  UInt32 m_leftSibling = NOSTREAM;
  UInt32 m_rightSibling = NOSTREAM;
  UInt32 m_child = NOSTREAM;
  b2x_uuid m_clsid;
  UInt32 m_stateBits = 0;
  UInt32 m_startSector = 0;
  UInt64 m_streamSize = 0;
};

}  // namespace Common
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
