/*
 * Declares the record classes that make up an Office drawing tree, with the parsed fields that
 * shape writers read from them. Containers get their children from the RegularContainer
 * constructor, while the other records keep values or raw bytes from their own body. Every record
 * class takes the same five constructor arguments, so one factory can build any of them from a
 * decoded header. Groups need one more step after construction, Init, because numbering the
 * children requires that they have all been read.
 */
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "office_b2x/Common/OfficeDrawing/Record.h"

namespace kyv {
namespace b2xtranslator {
namespace OfficeDrawing {

namespace Shapetypes {
// A forward declaration is enough for the shared_ptr in Shape; code that dereferences it must
// include ShapeType.h.
class ShapeType;
}

// The parameter order must match the make_shared call in OfficeRecordReader::Create. bodySize and
// the three values after it are all UInt32, so swapped arguments would still compile.
#define KYV_DRAWING_RECORD_CTOR(Class) \
  Class(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version, UInt32 instance)

// The base constructor reads the children, so the body stays empty. While it runs, the object is
// still a RegularContainer: a child's OnParentSet that looks at its parent cannot yet see the
// derived class or its GetClassName.
#define KYV_DRAWING_CONTAINER(Class)                                                  \
  class Class : public RegularContainer {                                             \
  public:                                                                             \
    KYV_DRAWING_RECORD_CTOR(Class)                                                    \
        : RegularContainer(reader, bodySize, typeCode, version, instance) {}          \
    std::string_view GetClassName() const override { return #Class; }                 \
  };
KYV_DRAWING_CONTAINER(DrawingGroup)
KYV_DRAWING_CONTAINER(BlipStoreContainer)
KYV_DRAWING_CONTAINER(DrawingContainer)
KYV_DRAWING_CONTAINER(SolverContainer)
#undef KYV_DRAWING_CONTAINER

// A rectangle as x, y, width, height.
struct Rect32 {
  // Width and Height are sizes, not edges: a left edge of 100 and a right edge of 250 make X 100
  // and Width 150.
  Int32 X = 0;
  Int32 Y = 0;
  Int32 Width = 0;
  Int32 Height = 0;
};

class GroupContainer : public RegularContainer {
public:
  KYV_DRAWING_RECORD_CTOR(GroupContainer);
  std::string_view GetClassName() const override { return "GroupContainer"; }
  // Numbers the group and shape containers among the children.
  void Init();
  // Create sets this to 0 before calling Init. A parent group's Init runs later, once its children
  // are complete, so a number given there is not reset.
  Int32 m_index = 0;
};

class ShapeOptions : public Record {
public:
  // In the file format op is the value itself, or the byte length of the data in opComplex when
  // fComplex is set.
  struct PropertyEntry {
    Int32 pid = 0;
    bool fBid = false;
    bool fComplex = false;
    UInt32 op = 0;
    std::vector<UInt8> opComplex;
  };
  KYV_DRAWING_RECORD_CTOR(ShapeOptions);
  // An empty table, for shapes that carry none.
  ShapeOptions();
  std::string_view GetClassName() const override { return "ShapeOptions"; }

  // The entry of a property id (the last one when it repeats), or null.
  const PropertyEntry* FindOption(Int32 pid) const;

  // Keeps repeated ids in file order. m_optionsById stores positions in this vector, so inserting,
  // removing or reordering entries here means rebuilding the index. If an id occurs at positions 2
  // and 7, FindOption answers with the entry at 7.
  std::vector<PropertyEntry> m_options;
  // Index into m_options by property id, sorted by id: one allocation per
  // table instead of a tree node and a copy per entry.
  std::vector<std::pair<Int32, UInt32>> m_optionsById;
};

class ShapeContainer : public RegularContainer {
public:
  KYV_DRAWING_RECORD_CTOR(ShapeContainer);
  std::string_view GetClassName() const override { return "ShapeContainer"; }
  // Every entry of the shape's property tables, in table and entry order.
  std::vector<ShapeOptions::PropertyEntry> ExtractOptions() const;
  // Place among the parent group's group and shape containers; it stays 0 when no group numbers
  // it.
  Int32 m_index = 0;
};

class DrawingGroupRecord : public Record {
public:
  struct FileIdCluster {
    UInt32 m_dgid = 0;
    UInt32 m_cspidCur = 0;
  };
  KYV_DRAWING_RECORD_CTOR(DrawingGroupRecord);
  std::string_view GetClassName() const override { return "DrawingGroupRecord"; }
  std::string ToString(UInt32 depth) const override;
  using Record::ToString;
  UInt32 m_spidMax = 0;
  Int32 m_cidcl = 0;
  UInt32 m_cspSaved = 0;
  UInt32 m_cdgSaved = 0;
  std::vector<std::shared_ptr<FileIdCluster>> m_rgidcl;
};

class DrawingRecord : public Record {
public:
  KYV_DRAWING_RECORD_CTOR(DrawingRecord);
  std::string_view GetClassName() const override { return "DrawingRecord"; }
  std::string ToString(UInt32 depth) const override;
  using Record::ToString;
  UInt32 m_csp = 0;
  Int32 m_spidCur = 0;
};

class GroupShapeRecord : public Record {
public:
  KYV_DRAWING_RECORD_CTOR(GroupShapeRecord);
  std::string_view GetClassName() const override { return "GroupShapeRecord"; }
  Rect32 m_rcgBounds;
};

class Shape : public Record {
public:
  KYV_DRAWING_RECORD_CTOR(Shape);
  std::string_view GetClassName() const override { return "Shape"; }
  std::string ToString(UInt32 depth) const override;
  using Record::ToString;
  Int32 m_spid = 0;
  bool m_fGroup = false, m_fChild = false, m_fPatriarch = false, m_fDeleted = false;
  bool m_fOleShape = false, m_fHaveMaster = false, m_fFlipH = false, m_fFlipV = false;
  bool m_fConnector = false, m_fHaveAnchor = false, m_fBackground = false, m_fHaveSpt = false;
  // May be null, since CreateShapeType returns nothing for a code without a preset; test it before
  // use.
  std::shared_ptr<Shapetypes::ShapeType> m_shapeType;
};

class ChildAnchor : public Record {
public:
  KYV_DRAWING_RECORD_CTOR(ChildAnchor);
  std::string_view GetClassName() const override { return "ChildAnchor"; }
  Rect32 m_rcgBounds;
  Int32 m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
};

// Records whose body belongs to the host format.
class BytesRecord : public Record {
public:
  // GetClassName stays pure virtual here, so only the derived classes can be created.
  KYV_DRAWING_RECORD_CTOR(BytesRecord);
  std::vector<UInt8> m_bytes;
};

class ClientAnchor : public BytesRecord {
public:
  using BytesRecord::BytesRecord;
  std::string_view GetClassName() const override { return "ClientAnchor"; }
  // The edges are methods because the class stores no fields of its own; the inherited m_bytes is
  // its only data.
  Int32 Top() const;
  Int32 Left() const;
  Int32 Right() const;
  Int32 Bottom() const;
};

class ClientData : public BytesRecord {
public:
  using BytesRecord::BytesRecord;
  std::string_view GetClassName() const override { return "ClientData"; }
};

class ClientTextbox : public BytesRecord {
public:
  using BytesRecord::BytesRecord;
  // The text has a capital B, unlike the class name, so string comparisons must use this spelling.
  std::string_view GetClassName() const override { return "ClientTextBox"; }
};

class FConnectorRule : public Record {
public:
  KYV_DRAWING_RECORD_CTOR(FConnectorRule);
  std::string_view GetClassName() const override { return "FConnectorRule"; }
  UInt32 m_ruid = 0, m_spidA = 0, m_spidB = 0, m_spidC = 0, m_cptiA = 0, m_cptiB = 0;
};

class FArcRule : public Record {
public:
  KYV_DRAWING_RECORD_CTOR(FArcRule);
  std::string_view GetClassName() const override { return "FArcRule"; }
  UInt32 m_ruid = 0, m_spid = 0;
};

class FCalloutRule : public Record {
public:
  KYV_DRAWING_RECORD_CTOR(FCalloutRule);
  std::string_view GetClassName() const override { return "FCalloutRule"; }
  UInt32 m_ruid = 0, m_spid = 0;
};

class BlipStoreEntry : public Record {
public:
  KYV_DRAWING_RECORD_CTOR(BlipStoreEntry);
  std::string_view GetClassName() const override { return "BlipStoreEntry"; }
  UInt32 m_btWin32 = 0;
  UInt32 m_btMacOS = 0;
  std::vector<UInt8> m_rgbUid;
  UInt16 m_tag = 0;
  UInt32 m_cRef = 0;
  UInt32 m_foDelay = 0;
  UInt32 m_usage = 0;
  UInt8 m_cbName = 0;
  UInt8 m_reserved2 = 0;
  UInt8 m_reserved3 = 0;
  // Typed as the base class because the picture may be a metafile or a bitmap; check the concrete
  // type before casting, and check for null first.
  std::shared_ptr<Record> m_blip;
};

class MetafilePictBlip : public Record {
public:
  // Inflated metafiles stop here whatever their header claims.
  static constexpr UInt64 kMaxInflated = UInt64(256) << 20;

  KYV_DRAWING_RECORD_CTOR(MetafilePictBlip);
  std::string_view GetClassName() const override { return "MetafilePictBlip"; }
  // The metafile's bytes, inflated when stored compressed.
  std::vector<UInt8> Decrompress() const;

  std::vector<UInt8> m_rgbUid;
  std::vector<UInt8> m_rgbUidPrimary;
  // The uncompressed size as the file claims it, while m_cbSave is the stored size. Decrompress is
  // bounded by kMaxInflated, so do not size a buffer from this value alone.
  Int32 m_cb = 0;
  Int32 m_rcBounds[4] = {0, 0, 0, 0};
  Int32 m_ptSize[2] = {0, 0};
  Int32 m_cbSave = 0;
  UInt32 m_fCompression = 0;
  bool m_fFilter = false;
  std::vector<UInt8> m_pvBits;
};

// Unlike MetafilePictBlip this has no inflating step: m_pvBits is the picture data as stored.
class BitmapBlip : public Record {
public:
  KYV_DRAWING_RECORD_CTOR(BitmapBlip);
  std::string_view GetClassName() const override { return "BitmapBlip"; }
  std::vector<UInt8> m_rgbUid;
  std::vector<UInt8> m_rgbUidPrimary;
  UInt8 m_bTag = 0;
  std::vector<UInt8> m_pvBits;
};

// One segment of a shape path (types: 0 line-to, 1 curve-to, 2 move-to,
// 3 close, 4 end, 5 escape, 6 client escape).
struct PathSegment {
  Int32 m_type = 0;
  Int32 m_count = 0;
  Int32 m_escapeCode = 0;
  Int32 m_vertexCount = 0;
};

// The vertices (property 0x0145) and segments (0x0146) of a shape path.
// Bytes that run out end the arrays instead of failing.
class PathParser {
public:
  struct Point {
    Int32 x = 0;
    Int32 y = 0;
  };
  // The segments (0x0146) come first and the vertices (0x0145) second, the reverse of their
  // property numbers. Both parameters have the same type, so the compiler does not notice a swap.
  PathParser(const std::vector<UInt8>& segmentBytes, const std::vector<UInt8>& vertexBytes);
  std::vector<Point> m_values;
  std::vector<std::shared_ptr<PathSegment>> m_segments;
  UInt16 m_elementSize = 0;
};

// These take a reference, so a pointer such as the result of FirstChildWithType must be checked
// for null before it is dereferenced for the call.
bool IsGroupContainer(const Record& r);
bool IsShapeContainer(const Record& r);
bool IsGroupShapeRecord(const Record& r);
bool IsShape(const Record& r);

#undef KYV_DRAWING_RECORD_CTOR

}  // namespace OfficeDrawing
}  // namespace b2xtranslator
}  // namespace kyv
