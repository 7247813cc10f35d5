#!/usr/bin/env python3
"""Generates the Office schema binding: element classes, attribute tables,
content models, the factory table and the name, namespace and token tables.

Input (committed under tools/ooxmlgen/data/):
  ooxml-classes.tsv   the 1,563 classes with type id, prefix, name and base
  quoted-ids.tsv      token and element-name ids that must come out exactly
  sdk-schemas/*.json  attributes, particles and enumerations per schema type
  set-changes.tsv     additions to and removals from the collected token and
                      name sets, each with its reason

Output (build tree, never committed), under OUT/OOXML/schema/:
  SchemaIds.h         named constants: TypeId, Name, Tok, Ns
  <ns>.h / <ns>.cpp   the classes of one namespace prefix
  SchemaInternal.h    what the namespace sources export to the tables
  SchemaTables.cpp    names, tokens, namespaces, factories, content models

The generator checks its numbering against the class list and the quoted ids
and exits non-zero on any difference, so a wrong table never builds.

Usage: ooxmlgen.py DATA_DIR OUT_DIR
"""
import collections
import glob
import json
import os
import sys

CLASS_COUNT = 1563
FIRST_ID = 5
LAST_ID = 1567
FACTORY_SLOTS = 1569
MAX_POSITIONS = 255
MAX_NAME = 35
UNION_COUNT = 29

# The counts of the class catalogue, printed beside ours.
CATALOGUE_COUNTS = {"attribute tables": 1009, "ordered classes": 487, "root elements": 549,
               "element names": 2005, "tokens": 2342}

# Namespace table: index, prefix, ignorable, transitional URI, other URIs.
NAMESPACES = [
    (2, "mc", 0, "http://schemas.openxmlformats.org/markup-compatibility/2006", []),
    (3, "a", 0, "http://schemas.openxmlformats.org/drawingml/2006/main",
     ["http://purl.oclc.org/ooxml/drawingml/main"]),
    (4, "a14", 1, "http://schemas.microsoft.com/office/drawing/2010/main", []),
    (5, "adec", 0, "http://schemas.microsoft.com/office/drawing/2017/decorative", []),
    (6, "app", 0, "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties",
     ["http://purl.oclc.org/ooxml/officeDocument/extendedProperties"]),
    (7, "asvg", 1, "http://schemas.microsoft.com/office/drawing/2016/SVG/main", []),
    (8, "c", 0, "http://schemas.openxmlformats.org/drawingml/2006/chart",
     ["http://purl.oclc.org/ooxml/drawingml/chart"]),
    (9, "c14", 1, "http://schemas.microsoft.com/office/drawing/2007/8/2/chart", []),
    (10, "c15", 1, "http://schemas.microsoft.com/office/drawing/2012/chart", []),
    (11, "cdr", 0, "http://schemas.openxmlformats.org/drawingml/2006/chartDrawing",
     ["http://purl.oclc.org/ooxml/drawingml/chartDrawing"]),
    (12, "cp", 0, "http://schemas.openxmlformats.org/package/2006/metadata/core-properties", []),
    (13, "cprop", 0, "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties", []),
    (14, "cr", 0, "http://schemas.microsoft.com/office/comments/2020/reactions", []),
    (15, "cs", 0, "http://schemas.microsoft.com/office/drawing/2012/chartStyle", []),
    (16, "cx", 0, "http://schemas.microsoft.com/office/drawing/2014/chartex", []),
    (17, "dgm", 0, "http://schemas.openxmlformats.org/drawingml/2006/diagram",
     ["http://purl.oclc.org/ooxml/drawingml/diagram"]),
    (18, "ds", 0, "http://schemas.openxmlformats.org/officeDocument/2006/customXml",
     ["http://purl.oclc.org/ooxml/officeDocument/customXml"]),
    (19, "dsp", 1, "http://schemas.microsoft.com/office/drawing/2008/diagram", []),
    (20, "e", 0, "http://schemas.microsoft.com/office/2006/encryption", []),
    (21, "lc", 0, "http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas",
     ["http://purl.oclc.org/ooxml/drawingml/lockedCanvas"]),
    (22, "m", 0, "http://schemas.openxmlformats.org/officeDocument/2006/math",
     ["http://purl.oclc.org/ooxml/officeDocument/math"]),
    (23, "o", 1, "urn:schemas-microsoft-com:office:office", []),
    (24, "p", 0, "http://schemas.openxmlformats.org/presentationml/2006/main",
     ["http://purl.oclc.org/ooxml/presentationml/main"]),
    (25, "pa", 0, "http://schemas.microsoft.com/office/2006/keyEncryptor/password", []),
    (26, "pic", 0, "http://schemas.openxmlformats.org/drawingml/2006/picture",
     ["http://purl.oclc.org/ooxml/drawingml/picture"]),
    (27, "r", 0, "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
     ["http://purl.oclc.org/ooxml/officeDocument/relationships"]),
    (28, "s", 0, "http://schemas.openxmlformats.org/officeDocument/2006/sharedTypes", []),
    (29, "v", 1, "urn:schemas-microsoft-com:vml", []),
    (30, "vt", 0, "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes", []),
    (31, "w", 0, "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
     ["http://purl.oclc.org/ooxml/wordprocessingml/main",
      "http://schemas.microsoft.com/office/word/2003/wordml"]),
    (32, "w10", 1, "urn:schemas-microsoft-com:office:word", []),
    (33, "w14", 1, "http://schemas.microsoft.com/office/word/2010/wordml", []),
    (34, "w15", 0, "http://schemas.microsoft.com/office/word/2012/wordml", []),
    (35, "w16", 0, "http://schemas.microsoft.com/office/word/2018/wordml", []),
    (36, "w16cex", 0, "http://schemas.microsoft.com/office/word/2018/wordml/cex", []),
    (37, "w16cid", 0, "http://schemas.microsoft.com/office/word/2016/wordml/cid", []),
    (38, "w16se", 0, "http://schemas.microsoft.com/office/word/2015/wordml/symex", []),
    (39, "wne", 0, "http://schemas.microsoft.com/office/word/2006/wordml", []),
    (40, "wp", 0, "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing",
     ["http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing"]),
    (41, "wp14", 1, "http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing", []),
    (42, "wpc", 1, "http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas", []),
    (43, "wpg", 1, "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup", []),
    (44, "wps", 1, "http://schemas.microsoft.com/office/word/2010/wordprocessingShape", []),
    (45, "x", 0, "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
     ["http://purl.oclc.org/ooxml/spreadsheetml/main"]),
    (46, "x10", 1, "urn:schemas-microsoft-com:office:excel", []),
    (47, "x14", 1, "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main", []),
    (48, "x14ac", 1, "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac", []),
    (49, "xdr", 0, "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
     ["http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing"]),
    (50, "xfpb", 0, "http://schemas.microsoft.com/office/spreadsheetml/2022/featurepropertybag", []),
    (51, "xm", 0, "http://schemas.microsoft.com/office/excel/2006/main", []),
    (52, "xml", 0, "http://www.w3.org/XML/1998/namespace", []),
]
NS_COUNT = 53
URI_COUNT = 67

# Leaf element content types of the schemas and the leaf class holding them.
LEAF_TYPES = {
    "xsd:string": "SimpleXSDstring", "xsd:integer": "SimpleXSDinteger", "xsd:int": "SimpleXSDint",
    "xsd:base64Binary": "SimpleXSDbase64Binary", "xsd:boolean": "SimpleXSDboolean",
    "xsd:unsignedInt": "SimpleXSDunsignedInt", "xsd:double": "SimpleXSDdouble",
    "c:ST_Xstring": "SimpleXstring", "x:ST_Xstring": "SimpleXstring", "x:CT_Xstring": "SimpleXstring",
    "a:ST_Percentage": "SimplePercentage", "a:ST_PositivePercentage": "SimplePositivePercentage",
    "a:ST_Coordinate": "SimpleCoordinate", "cdr:ST_MarkerCoordinate": "SimpleMarkerCoordinate",
    "xm:ST_Sqref": "SimpleSqref", "x:ST_Formula": "SimpleFormula", "xm:ST_Ref": "SimpleRef",
    "wp:ST_AlignV": "SimpleAlignV", "wp:ST_AlignH": "SimpleAlignH",
    "wp:ST_PositionOffset": "SimplePositionOffset", "x:ST_Guid": "SimpleGuid", "a:ST_Guid": "SimpleGuid",
    "xdr:ST_ColID": "SimpleColID", "xdr:ST_RowID": "SimpleRowID", "o:ST_OLELinkType": "SimpleOLELinkType",
    "o:ST_TrueFalseBlank": "SimpleTrueFalseBlank", "x10:ST_TrueFalseBlank": "SimpleTrueFalseBlank",
    "r:ST_RelationshipId": "SimpleRelationshipId", "s:ST_String": "SimpleString",
    "xsd:unsignedByte": "SimpleXSDunsignedInt", "xsd:nonNegativeInteger": "SimpleXSDinteger",
    "xsd:byte": "SimpleXSDint", "xsd:short": "SimpleXSDint", "xsd:long": "SimpleXSDinteger",
    "xsd:unsignedShort": "SimpleXSDunsignedInt", "xsd:unsignedLong": "SimpleXSDinteger",
    "xsd:float": "SimpleXSDdouble", "xsd:decimal": "SimpleXSDdouble", "xsd:dateTime": "SimpleXSDstring",
}

# Holder and descriptor of each leaf class's value.
LEAF_VALUE = {
    "SimpleXSDstring": ("StringBase", "XML::kStringType"), "SimpleString": ("StringBase", "XML::kStringType"),
    "SimpleGuid": ("StringBase", "XML::kStringType"), "SimpleRef": ("StringBase", "XML::kStringType"),
    "SimpleSqref": ("StringBase", "XML::kStringType"),
    "SimpleRelationshipId": ("StringBase", "XML::kStringType"),
    "SimpleFormula": ("StringBase", "XML::kStringType"),
    "SimpleOLELinkType": ("StringBase", "XML::kStringType"),
    "SimplePositivePercentage": ("StringBase", "XML::kStringType"),
    "SimpleXstring": ("StringBase", "kXstringType"),
    "SimpleXSDboolean": ("BoolBase", "XML::kBoolType"),
    "SimpleXSDunsignedInt": ("NumberBase<UInt32>", "XML::kUInt32Type"),
    "SimpleXSDint": ("NumberBase<Int32>", "XML::kInt32Type"),
    "SimpleXSDinteger": ("NumberBase<Int32>", "XML::kInt32Type"),
    "SimpleColID": ("NumberBase<Int32>", "XML::kInt32Type"),
    "SimpleRowID": ("NumberBase<Int32>", "XML::kInt32Type"),
    "SimplePositionOffset": ("NumberBase<Int32>", "XML::kInt32Type"),
    "SimpleXSDdouble": ("NumberBase<double>", "XML::kDoubleType"),
    "SimpleMarkerCoordinate": ("NumberBase<double>", "XML::kDoubleType"),
    "SimpleAlignH": ("EnumBase", "kEnumType"), "SimpleAlignV": ("EnumBase", "kEnumType"),
    "SimpleTrueFalseBlank": ("EnumBase", "kEnumType"),
    # Unions: a coordinate or percentage may carry a unit or a percent sign.
    "SimpleCoordinate": ("::kyv::OOXML::ST::Coordinate", "::kyv::OOXML::ST::kCoordinateType"),
    "SimplePercentage": ("::kyv::OOXML::ST::Percentage", "::kyv::OOXML::ST::kPercentageType"),
    "SimpleXSDbase64Binary": ("BinaryBase", "XML::kBase64Type"),
}

MIXED = {("w", "RunTextMixed"), ("x", "Schema")}

# Schema types the data names apart (restrictions and copies of one complex
# type) and the class that holds them.
ALIASES = {
    "w": {"OnOffOnly": "OnOff", "TblJc": "JcTable", "VerticalTblJc": "VerticalJc",
          "ShortTwipsMeasure": "SignedTwipsMeasure", "HpsKern": "HpsMeasure", "TblWidthShort": "TblWidth",
          "TblWidthDxaNil": "TblWidth", "NonZeroDecimalNumber": "DecimalNumber",
          "NonNegativeDecimalNumber": "DecimalNumber", "NonNegativeDecimalNumber255": "DecimalNumber",
          "UnsignedDecimalNumberMax3": "DecimalNumber", "UnsignedDecimalNumberMax24": "DecimalNumber",
          "UnsignedInt7": "DecimalNumber", "UnsignedInt100": "DecimalNumber", "NonNegativeShort": "DecimalNumber",
          "PositiveShort": "DecimalNumber", "UnsignedShortNumber": "DecimalNumber", "UiPriority": "DecimalNumber",
          "FtnEdnNumStart": "DecimalNumber", "CharacterSet": "Charset", "StyleName": "String",
          "HpsRaise": "SignedHpsMeasure", "LevelJustification": "Jc", "KinsokuAfter": "Kinsoku",
          "KinsokuBefore": "Kinsoku", "RPrBaseStyleable": "RPr", "RPrStyle": "RPr", "RPrList": "RPr",
          "PPrBaseStyleable": "PPrGeneral", "PPrStyle": "PPrGeneral", "PPrExtended": "PPr",
          "TblPrStyle": "TblPr", "TcPrStyle": "TcPr", "TcPrStyleOverride": "TcPr", "TrPrBaseStyleable": "TrPr",
          "TblPrStyleOverride": "TblPrBase", "SdtContentRunRuby": "SdtContentRun",
          "SimpleFieldRuby": "SimpleField", "HyperlinkRuby": "Hyperlink", "SdtRunRuby": "SdtRun",
          "XmlAttr": "Attr", "PictureBulletBase": "Picture", "StylePaneFormatFilter": "StylePaneFilter",
          "StylePaneSortMethods": "StyleSort"},
    "a": {"ChartShapeProperties": "ShapeProperties", "Bool": "Boolean",
          "SpreadSheetNonVisualDrawingProps": "NonVisualDrawingProps"},
    "c": {"Layout": "DmlLayout", "Style": "DmlStyle", "Lvl": "Lvl_chart", "WallThickness": "UnsignedInt"},
    # Extension lists the schema data types per parent: those that carry
    # the modify flag and the plain ones.
    "p": {"RootTimeNode": "TimeNodeList", "TLAnimFloat": "TLAnimVariantFloatVal", "ContentPart": "Rel",
          "SlideMasterExtensionList": "ExtensionListModify", "SlideLayoutExtensionList": "ExtensionListModify",
          "SlideExtensionList": "ExtensionListModify", "NotesMasterExtensionList": "ExtensionListModify",
          "HandoutMasterExtensionList": "ExtensionListModify", "CommentExtensionList": "ExtensionListModify",
          "ShowPropertiesExtensionList": "ExtensionList", "PresentationPropertiesExtensionList": "ExtensionList",
          "PresentationExtensionList": "ExtensionList", "CommonSlideDataExtensionList": "ExtensionList",
          "CommentAuthorExtensionList": "ExtensionList",
          "ApplicationNonVisualDrawingPropsExtensionList": "ExtensionList"},
    "dgm": {"DiagramDefinitionExtensionList": "a:OfficeArtExtensionList"},
    "x": {"FontNameNonEmpty": "FontName", "FontFamilyNum": "IntProperty", "ByteProperty": "IntProperty"},
    "m": {"UnSignedShort": "UnSignedInteger", "FontFace": "String"},
}
EXTENSION_CLASSES = {"a": ("OfficeArtExtensionList", "OfficeArtExtension"), "c": ("ExtensionList", "Extension"),
                     "x": ("ExtensionList", "Extension")}

# Attribute value types of the schema data and the value kinds they take.
KINDS = {
    "StringValue": 3, "DateTimeValue": 3, "ListValue": 3, "BooleanValue": 4, "OnOffValue": 4,
    "EnumValue": 2, "TrueFalseValue": 2, "TrueFalseBlankValue": 2, "UInt32Value": 7, "Int32Value": 11,
    "IntegerValue": 11, "Int64Value": 12, "UInt16Value": 6, "ByteValue": 5, "SByteValue": 9,
    "Int16Value": 10, "DoubleValue": 13, "SingleValue": 13, "DecimalValue": 13, "HexBinaryValue": 18,
    "Base64BinaryValue": 19, "UInt64Value": 8,
}
HOLDER = {2: "EnumBase", 3: "StringBase", 4: "BoolBase", 5: "NumberBase<UInt8>", 6: "NumberBase<UInt16>",
          7: "NumberBase<UInt32>", 8: "NumberBase<UInt64>", 9: "NumberBase<Int8>", 10: "NumberBase<Int16>",
          11: "NumberBase<Int32>", 12: "NumberBase<Int64>", 13: "NumberBase<double>", 14: "NumberBase<UInt8>",
          15: "NumberBase<UInt16>", 16: "NumberBase<UInt32>", 17: "NumberBase<UInt32>", 18: "BinaryBase",
          19: "BinaryBase"}
DESCRIPTOR = {2: "&kEnumType", 3: "&XML::kStringType", 4: "&XML::kBoolType", 5: "&XML::kUInt8Type",
              6: "&XML::kUInt16Type", 7: "&XML::kUInt32Type", 8: "&XML::kUInt64Type", 9: "&XML::kInt8Type",
              10: "&XML::kInt16Type", 11: "&XML::kInt32Type", 12: "&XML::kInt64Type",
              13: "&XML::kDoubleType", 14: "&XML::kHex1Type", 15: "&XML::kHex2Type", 16: "&XML::kHex3Type",
              17: "&XML::kHex4Type", 18: "&XML::kHexBinaryType", 19: "&XML::kBase64Type"}

# Kinds by the names the transcription (attr-kinds.tsv, unions.tsv) uses.
KIND_NAMES = {"token": 2, "enum": 2, "text": 3, "bool": 4, "ubyte": 5, "ushort": 6, "uint": 7, "ulong": 8,
              "byte": 9, "short": 10, "int": 11, "long": 12, "double": 13, "hex1": 14, "hex2": 15, "hex3": 16,
              "hex4": 17, "hexBinary": 18, "bytes": 19, "xtext": "xtext"}

CPP_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t
char16_t char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export extern false
float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr operator or
or_eq private protected public register reinterpret_cast requires return short signed sizeof static
static_assert static_cast struct switch template this thread_local throw true try typedef typeid typename
union unsigned using virtual void volatile wchar_t while xor xor_eq main NULL EOF TRUE FALSE
linux unix errno assert""".split())

# Spelled forms that place four tokens out of plain order.
SPELLED = {"": "Empty", "-+": "MinusPlus", "+-": "PlusMinus", "--": "MinusMinus"}


def fail(msg):
    sys.stderr.write("ooxmlgen: error: %s\n" % msg)
    sys.exit(1)


def token_key(t):
    s = SPELLED.get(t, t)
    return (len(s), s.encode())


def identifier(text, used):
    out = []
    for ch in text:
        if ch.isalnum() or ch == "_":
            out.append(ch)
        else:
            out.append({"-": "_m", "+": "_p", " ": "_", ".": "_d", "/": "_s", "#": "_h",
                        "&": "_a", "*": "_x", "%": "_pc", "'": "_q", ":": "_c", "$": "_D",
                        "(": "_l", ")": "_r", "=": "_e", ",": "_k"}.get(ch, "_%02X" % ord(ch)))
    s = "".join(out)
    if not s:
        s = "Empty"
    if s[0].isdigit():
        s = "_" + s
    if s in CPP_KEYWORDS:
        s += "_"
    base = s
    n = 2
    while s in used:
        s = "%s_%d" % (base, n)
        n += 1
    used.add(s)
    return s


# ------------------------------------------------------------------ input

def read_unions(path):
    """The union descriptors in order: name -> [(kind number or union name, member)]."""
    unions = collections.OrderedDict()
    for name, members, _used in read_tsv(path):
        out = []
        for m in members.split():
            kind, _, member = m.partition(":")
            count = 1
            if "*" in kind:
                kind, _, n = kind.partition("*")
                count = int(n)
            if kind in KIND_NAMES:
                k = KIND_NAMES[kind]
            elif kind in unions:
                k = kind
            else:
                fail("union %s: unknown member kind %s" % (name, kind))
            if count == 1:
                out.append((k, member))
            else:
                out.extend((k, "%s%d" % (member, i + 1)) for i in range(count))
        if name in unions:
            fail("union %s listed twice" % name)
        unions[name] = out
    return unions


def union_by_validators(cls, local, attribute):
    """The union the schema data's member validators describe, or None."""
    types = {v.get("Type", "") for v in attribute.get("Validators", []) if "UnionId" in v}
    if not types:
        return None
    rules = [("dgm:ST_ArrowheadStyle", "ParameterVal"), ("dgm:ST_AnimLvlStr", "FunctionValue"),
             ("dgm:ST_VariableType", "FunctionArgument"), ("dgm:ST_OutputShapeType", "LayoutShapeType"),
             ("a:ST_AnimationDgmOnlyBuildType", "AnimationDgmBuildType"),
             ("a:ST_AnimationChartOnlyBuildType", "AnimationChartBuildType"),
             ("p:ST_TransitionCornerDirectionType", "TransitionEightDirectionType"),
             ("cs:ST_StyleColorEnum", "StyleColorVal"), ("cs:ST_ColorStyleMethodEnum", "ColorStyleMethod"),
             ("a:ST_Coordinate", "AdjCoordinate"), ("a:ST_Angle", "AdjAngle"), ("w:ST_HexColorAuto", "HexColor")]
    for t, name in rules:
        if t in types:
            return name
    if "p:ST_TLTimeIndefinite" in types:
        return "TLTime" if "xsd:unsignedInt" in types else "TLTimeAnimateValueTime"
    if "xsd:double" in types and cls[0] == "cx":
        return {"gapWidth": "GapWidthRatio", "majorUnit": "ValueAxisUnit",
                "minorUnit": "ValueAxisUnit"}.get(local, "DoubleOrAutomatic")
    if "xsd:int" in types and cls[0] == "dgm":
        return "ModelId"
    if "w:ST_UnsignedDecimalNumber" in types:
        return "HpsMeasure" if cls == ("w", "HpsMeasure") else "TwipsMeasure"
    if "xsd:integer" in types:
        return "SignedHpsMeasure" if cls == ("w", "SignedHpsMeasure") else "SignedTwipsMeasure"
    if "w:ST_DecimalNumber" in types:
        return "MeasurementOrPercent"
    return None


def apply_kind_changes(path, attrs, class_set, unions, ns_of_prefix):
    """The transcribed kinds win over the schema data's; an attribute the
    class lacks is added."""
    changed = 0
    for prefix, name, names, kind, _reason in read_tsv(path):
        cls = ("" if prefix == "-" else prefix, name)
        if cls not in class_set:
            fail("attr-kinds.tsv: no class %s::%s" % cls)
        k = KIND_NAMES.get(kind, kind)
        if k not in KIND_NAMES.values() and k not in unions:
            fail("attr-kinds.tsv: unknown kind %s" % kind)
        for qn in names.split(","):
            add = qn.startswith("+")
            ap, _, an = qn.lstrip("+").rpartition(":")
            rows = attrs[cls]
            for i, row in enumerate(rows):
                if row[1] == an and (row[0] == ap or (not ap and not row[3])):
                    if add:
                        fail("attr-kinds.tsv: %s::%s already has %s" % (cls[0], cls[1], qn))
                    rows[i] = (row[0], row[1], k, row[3])
                    break
            else:
                if not add:
                    fail("attr-kinds.tsv: %s::%s has no attribute %s" % (cls[0], cls[1], qn))
                if ap and ap not in ns_of_prefix:
                    fail("attr-kinds.tsv: unknown prefix in %s" % qn)
                rows.append((ap, an, k, bool(ap)))
            changed += 1
    return changed


KIND_OF_TABLE = {"token": 2, "string": 3, "xstring": "xtext", "boolean": 4, "unsignedByte": 5, "unsignedShort": 6,
                 "unsignedInt": 7, "unsignedLong": 8, "byte": 9, "short": 10, "int": 11, "long": 12, "double": 13,
                 "hex1": 14, "hex2": 15, "hex3": 16, "hex4": 17, "hexBinary": 18, "base64Binary": 19}


# Simple types the class tables name whose union has the same members under
# another name.
TABLE_UNION_ALIASES = {"DecimalNumberOrPercent": "MeasurementOrPercent"}


def split_qname(q):
    p, _, n = q.rpartition(":")
    return p, n


def read_class_tables(folder, ids, unions):
    """The transcribed class tables: per class its attributes in table order
    and its children with their positions (None where the table gives none).
    A kind is a kind name or a union of unions.tsv, written as its simple
    type (ST_TwipsMeasure). A child entry "group G" at position n stands for
    every element of the element group G (a row with type id "EG"), all at
    n; "base C" for every child of class C's own table, each at n plus its
    position there. An optional fifth field names the class's group bases
    in order and the word "ordered" when the table marks it ordered.
    Returns the tables, the group bases and the classes marked ordered."""
    tables = {}
    raw = {}
    group_rows = {}
    bases = {}
    marked = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.tsv"))):
        for row in read_tsv(path):
            if len(row) not in (4, 5):
                fail("%s: a row needs 4 or 5 fields: %s" % (path, row[:1]))
            kids = []
            for item in ([] if row[3] == "-" else row[3].split("|")):
                pos, element, child = item.split(" ")
                pos = None if pos == "-" else int(pos)
                if element in ("group", "base"):
                    kids.append((pos, element, child if element == "group" else split_qname(child)))
                    continue
                child = split_qname(child)
                if child not in ids:
                    fail("%s: %s: no child class %s" % (path, row[0], item))
                kids.append((pos, split_qname(element), child))
            if row[1] == "EG":
                if row[0] in group_rows:
                    fail("%s: group %s given twice" % (path, row[0]))
                group_rows[row[0]] = kids
                continue
            cls = split_qname(row[0])
            if cls not in ids:
                fail("%s: no class %s" % (path, row[0]))
            if ids[cls] != int(row[1]):
                fail("%s: %s is %d, the table says %s" % (path, row[0], ids[cls], row[1]))
            table_attrs = []
            for item in ([] if row[2] == "-" else row[2].split(" ")):
                q, _, kind = item.partition("=")
                if kind.startswith("ST_") and TABLE_UNION_ALIASES.get(kind[3:], kind[3:]) in unions:
                    table_attrs.append(split_qname(q) + (TABLE_UNION_ALIASES.get(kind[3:], kind[3:]),))
                    continue
                if kind not in KIND_OF_TABLE:
                    fail("%s: %s: unknown kind %s" % (path, row[0], kind))
                table_attrs.append(split_qname(q) + (KIND_OF_TABLE[kind],))
            raw[cls] = (table_attrs, kids)
            if len(row) == 5 and ("ordered" in row[4].split(" ")) != (len({k[0] for k in kids}) > 1):
                fail("%s: %s: marked ordered is not what its positions say" % (path, row[0]))
            if len(row) == 5 and row[4] != "-":
                words = row[4].split(" ")
                marked[cls] = "ordered" in words
                groups = [w for w in words if w != "ordered"]
                for g in groups:
                    if "::EG::" not in g and "::AG::" not in g:
                        fail("%s: %s: %s is no group" % (path, row[0], g))
                if groups:
                    bases[cls] = groups
            elif len(row) == 5:
                marked[cls] = False

    def expand(kids, at, trail):
        """Entries of a child list with groups and bases resolved, each
        element once (the first entry for it holds)."""
        out = []
        for pos, element, child in kids:
            pos = at + (pos or 0)
            if element == "group":
                if child not in group_rows:
                    fail("class tables: no element group %s" % child)
                if child in trail:
                    fail("class tables: element group %s includes itself" % child)
                out += expand(group_rows[child], pos, trail + (child,))
            elif element == "base":
                if child not in raw:
                    fail("class tables: no table for base %s:%s" % child)
                out += expand(raw[child][1], pos, trail + (child,))
            else:
                out.append((pos, element, child))
        return out

    for cls, (table_attrs, kids) in raw.items():
        if not any(e in ("group", "base") for _, e, _ in kids):
            tables[cls] = (table_attrs, kids)
            continue
        seen = set()
        flat = []
        for pos, element, child in expand(kids, 0, (cls,)):
            if element not in seen:
                seen.add(element)
                flat.append((pos, element, child))
        tables[cls] = (table_attrs, flat)
    return tables, bases, marked


def read_keeps(path, class_set):
    """Where a generated class keeps what its table lacks, with the reason."""
    keeps = set()
    for prefix, name, what, _reason in read_tsv(path):
        cls = ("" if prefix == "-" else prefix, name)
        if name == "*" and what.startswith("drop:"):
            # Children of the schema data that the tables of this prefix
            # leave out on purpose.
            for q in what[5:].split(","):
                keeps.add(((cls[0], "*"), "drop:" + q))
            continue
        if cls not in class_set:
            fail("class-table-keeps.tsv: no class %s::%s" % cls)
        keeps.add((cls, what))
    return keeps


def apply_table_attributes(tables, attrs, keeps, ns_index, table_groups=None):
    """Attributes a table lists and the schema data lacks are added at their
    table place; the table's xstring kind replaces the data's plain text. The
    data's other kinds and its attributes beyond the table stay, each listed
    in the keeps with its reason."""
    for cls, (table_attrs, _kids) in tables.items():
        rows = attrs[cls]
        # An unqualified attribute the generated class keeps qualified
        # ("qualified:o:href"), as the files write it.
        table_attrs[:] = [(q.partition(":")[0] if not ap and (q := next(
            (w[10:] for c, w in keeps if c == cls and w.startswith("qualified:") and w.endswith(":" + an)),
            None)) else ap, an, kind) for ap, an, kind in table_attrs]

        def find(ap, an):
            for i, r in enumerate(rows):
                if r[1] == an and (r[0] == ap or (not ap and not r[3])):
                    return i
            return None

        previous = -1
        for ap, an, kind in table_attrs:
            if ap and ap not in ns_index:
                fail("class table %s::%s: unknown prefix %s" % (cls[0], cls[1], ap))
            i = find(ap, an)
            if i is None:
                rows.insert(previous + 1, (ap, an, kind, bool(ap)))
                previous += 1
                continue
            previous = i
            have = rows[i][2]
            if kind == "xtext" and have == 3:
                rows[i] = rows[i][:2] + ("xtext",) + rows[i][3:]
            elif have != kind and not (kind == 3 and have == "xtext"):
                if (cls, "kind:" + (ap + ":" if ap else "") + an) not in keeps:
                    fail("class table %s::%s: %s is kind %s, the table says %s; list it in class-table-keeps.tsv"
                         % (cls[0], cls[1], an, have, kind))
        listed = {(ap, an) for ap, an, _ in table_attrs}
        for r in rows:
            if (r[0] if r[3] else "", r[1]) not in listed:
                if (cls, "attribute:" + (r[0] + ":" if r[3] else "") + r[1]) not in keeps:
                    fail("class table %s::%s lacks attribute %s; list it in class-table-keeps.tsv"
                         % (cls[0], cls[1], r[1]))
        # A class built from attribute groups takes the table's order, the
        # groups' attributes first; one kept beyond the table follows the one
        # before it in the schema data.
        if any("::AG::" in g for g in (table_groups or {}).get(cls, [])):
            ordered = [rows[find(ap, an)] for ap, an, _ in table_attrs]
            for i, r in enumerate(rows):
                if r not in ordered:
                    before = rows[i - 1] if i else None
                    ordered.insert(ordered.index(before) + 1 if before in ordered else 0, r)
            rows[:] = ordered


def apply_table_models(tables, models, keeps):
    """A table that numbers its children replaces the schema data's model; a
    child the data has beyond it keeps its place after its predecessor. A
    table without positions adds the children the data lacks."""
    for cls, (_attrs, kids) in tables.items():
        have = models.get(cls, [])
        if not kids:
            # A table without children still leaves out the dropped ones.
            if any(((cls[0], "*"), "drop:%s:%s" % r[:2]) in keeps for r in have):
                models[cls] = [r for r in have if ((cls[0], "*"), "drop:%s:%s" % r[:2]) not in keeps]
            continue
        if any(pos is None for pos, _, _ in kids):
            known = {(r[0], r[1]) for r in have}
            top = max([r[3] for r in have] + [-1])
            for _, (ep, en), child in kids:
                if (ep, en) not in known:
                    top += 1
                    have.append((ep, en, child, top))
            models[cls] = have
            continue
        data_class = {(r[0], r[1]): r[2] for r in have}
        # Elements that keep the schema data's place (after their predecessor
        # there) instead of the table's position.
        own_place = {(ep, en): child for _, (ep, en), child in kids if (cls, "place:%s:%s" % (ep, en)) in keeps}
        for q in own_place:
            if q not in data_class:
                fail("class table %s::%s: %s:%s keeps a place the schema data does not give" % (cls + q))
        placed = {(ep, en): float(pos) for pos, (ep, en), _ in kids if (ep, en) not in own_place}
        # Where the generated class keeps the data's class for an element.
        rules = [(ep, en, data_class[(ep, en)] if (cls, "class:%s:%s" % (ep, en)) in keeps else child, float(pos))
                 for pos, (ep, en), child in kids if (ep, en) not in own_place]
        last = -0.5
        for ep, en, child, _pos in have:
            if (ep, en) in placed:
                last = placed[(ep, en)]
                continue
            if (ep, en) in own_place:
                last += 0.001
                rules.append((ep, en, own_place[(ep, en)], last))
                continue
            if ((cls[0], "*"), "drop:%s:%s" % (ep, en)) in keeps:
                continue
            if (cls, "child:%s:%s" % (ep, en)) not in keeps:
                fail("class table %s::%s lacks child %s:%s; list it in class-table-keeps.tsv" % (cls[0], cls[1], ep, en))
            last += 0.001
            rules.append((ep, en, child, last))
        # Elements that share the position of another one ("at:E=F": E at F's).
        for what in [w for c, w in keeps if c == cls and w.startswith("at:")]:
            moved, _, beside = what[3:].partition("=")
            to = [r[3] for r in rules if "%s:%s" % (r[0], r[1]) == beside]
            if not to or not any("%s:%s" % (r[0], r[1]) == moved for r in rules):
                fail("class-table-keeps.tsv: %s::%s: %s names no children of its table" % (cls + (what,)))
            rules = [r[:3] + (to[0],) if "%s:%s" % (r[0], r[1]) == moved else r for r in rules]
        dense = {p: i for i, p in enumerate(sorted({r[3] for r in rules}))}
        models[cls] = [(ep, en, child, dense[pos]) for ep, en, child, pos in rules]


def read_tsv(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            rows.append(line.rstrip("\n").split("\t"))
    return rows


def numbering(classes):
    """The id rule: sort by (name, prefix), bases first."""
    base_of = {(p, c): b for p, c, b in classes}
    pairs = sorted(((c, p) for p, c, _ in classes), key=lambda x: (x[0].encode(), x[1].encode()))
    ids = {}
    counter = FIRST_ID

    def number(key):
        nonlocal counter
        if key in ids:
            return
        b = base_of[key]
        if b != "-":
            bp, bc = b.split("::CT::") if "::CT::" in b else ("", b.replace("CT::", ""))
            number((bp, bc))
        ids[key] = counter
        counter += 1

    for c, p in pairs:
        number((p, c))
    return ids


# Classes per source file: the large namespaces are split so that a build on
# a few cores compiles them side by side.
CHUNK = 100


def source_names(prefix, count):
    n = max(1, (count + CHUNK - 1) // CHUNK)
    return [file_stem(prefix) + ("" if i == 0 else "_%d" % (i + 1)) + ".cpp" for i in range(n)]


def list_outputs(data, out):
    counts = collections.Counter(("" if r[1] == "-" else r[1]) for r in read_tsv(os.path.join(data, "ooxml-classes.tsv")))
    prefixes = sorted(counts)
    outdir = os.path.join(out, "OOXML", "schema")
    files = [os.path.join(outdir, file_stem(p) + ".h") for p in prefixes]
    files += [os.path.join(outdir, f) for p in prefixes for f in source_names(p, counts[p])]
    files += [os.path.join(outdir, f) for f in ("SchemaTables.cpp", "SchemaIds.h", "SchemaInternal.h",
                                                  "SchemaUnions.h", "SchemaUnions.cpp", "SchemaGroups.h")]
    files.append(os.path.join(outdir, "SchemaTokens.cpp"))
    print(";".join(files))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--list":
        list_outputs(sys.argv[2], sys.argv[3])
        return
    if len(sys.argv) != 3:
        fail("usage: ooxmlgen.py DATA_DIR OUT_DIR")
    data, out = sys.argv[1], sys.argv[2]
    outdir = os.path.join(out, "OOXML", "schema")
    os.makedirs(outdir, exist_ok=True)

    # ---- classes and their numbering
    rows = read_tsv(os.path.join(data, "ooxml-classes.tsv"))
    classes = []
    listed_id = {}
    for tid, prefix, name, base in rows:
        prefix = "" if prefix == "-" else prefix
        classes.append((prefix, name, base))
        listed_id[(prefix, name)] = int(tid)
    if len(classes) != CLASS_COUNT:
        fail("%d classes, expected %d" % (len(classes), CLASS_COUNT))
    ids = numbering(classes)
    for key, tid in listed_id.items():
        if ids[key] != tid:
            fail("class %s::%s numbers %d, the list says %d" % (key[0], key[1], ids[key], tid))
    if ids[("", "tSchemaRoot")] != LAST_ID:
        fail("tSchemaRoot is not the last id")
    by_id = {tid: key for key, tid in ids.items()}
    base_key = {}
    for prefix, name, base in classes:
        if base != "-":
            if "::CT::" in base:
                bp, bc = base.split("::CT::")
            else:
                bp, bc = "", base.replace("CT::", "")
            base_key[(prefix, name)] = (bp, bc)

    # ---- namespaces
    ns_index = {p: i for i, p, _, _, _ in NAMESPACES}
    uri_to_ns = {}
    for i, p, ign, uri, more in NAMESPACES:
        for u in [uri] + more:
            uri_to_ns[u] = i
    if len(uri_to_ns) != URI_COUNT:
        fail("%d namespace URIs, expected %d" % (len(uri_to_ns), URI_COUNT))
    for u in uri_to_ns:
        if not 29 <= len(u) <= 73:
            fail("URI length out of range: " + u)

    sdk_prefix_to_ours = {}
    for entry in json.load(open(os.path.join(data, "sdk-schemas", "namespaces.json"))):
        if entry["Uri"] in uri_to_ns:
            ours = NAMESPACES[uri_to_ns[entry["Uri"]] - 2][1]
            sdk_prefix_to_ours[entry["Prefix"]] = ours
    sdk_prefix_to_ours.update({"xsd": "xsd", "": ""})

    def our_qname(q):
        p, _, n = q.partition(":")
        return sdk_prefix_to_ours.get(p, None), n

    # ---- schema data
    types = collections.defaultdict(list)   # type name -> entries
    element_type = {}                       # "type/elem" -> entry
    enums = {}
    for path in sorted(glob.glob(os.path.join(data, "sdk-schemas", "*.json"))):
        if path.endswith("namespaces.json"):
            continue
        d = json.load(open(path, encoding="utf-8"))
        for e in d.get("Enums", []):
            enums[e["Name"]] = e
        for t in d.get("Types", []):
            tname, _, _ = t["Name"].partition("/")
            p, n = our_qname(tname)
            types[(p, n)].append(t)
            element_type[t["Name"]] = t

    class_set = set(ids)

    def class_for_type(p, n):
        """Our class for a schema type, or None."""
        if p is None:
            return None
        key = "%s:%s" % (p, n)
        if key in LEAF_TYPES:
            return ("", LEAF_TYPES[key])
        if not n.startswith("CT_"):
            return None
        name = n[3:]
        if (p, name) in class_set:
            return (p, name)
        return alias_for(p, name)

    def alias_for(p, name):
        target = ALIASES.get(p, {}).get(name)
        if target is None and name.rstrip("0123456789") != name:
            target = name.rstrip("0123456789")
        if target is None and p in EXTENSION_CLASSES:
            if name.endswith("ExtensionList"):
                target = EXTENSION_CLASSES[p][0]
            elif name.endswith("Extension"):
                target = EXTENSION_CLASSES[p][1]
        if target and ":" in target:
            tp, _, target = target.partition(":")
            return (tp, target) if (tp, target) in class_set else None
        return (p, target) if target and (p, target) in class_set else None

    def exact_first(item):
        (p, n), _ = item
        return 0 if p is not None and n.startswith("CT_") and (p, n[3:]) in class_set else 1

    # ---- attributes per class
    attrs = collections.defaultdict(list)   # class -> [(ns_prefix or None, local, kind, qualified)]
    enum_types_used = set()
    for (p, n), entries in sorted(types.items(), key=exact_first):
        cls = class_for_type(p, n)
        if not cls:
            continue
        seen = {(a[0], a[1]) for a in attrs[cls]}
        for t in entries:
            for a in t.get("Attributes", []):
                ap, an = our_qname(a["QName"])
                if ap is None:
                    continue
                typ = a["Type"]
                kind = KINDS.get(typ.split("<")[0])
                if kind is None:
                    fail("unknown attribute type " + typ)
                if typ.startswith("EnumValue<"):
                    enum_types_used.add(typ[10:-1].split(".")[-1])
                u = union_by_validators(cls, an, a)
                if u:
                    kind = u
                if kind == 18:
                    for v in a.get("Validators", []):
                        for arg in v.get("Arguments", []):
                            if arg.get("Name") == "Length" and arg.get("Value") in ("1", "2", "3", "4"):
                                kind = 13 + int(arg["Value"])
                if (ap, an) in seen:
                    continue
                seen.add((ap, an))
                attrs[cls].append((ap, an, kind, ap != ""))
    unions = read_unions(os.path.join(data, "unions.tsv"))
    if len(unions) != UNION_COUNT:
        fail("%d unions, expected %d" % (len(unions), UNION_COUNT))
    apply_kind_changes(os.path.join(data, "attr-kinds.tsv"), attrs, class_set, unions, ns_index)
    tables, table_groups, table_ordered = read_class_tables(os.path.join(data, "class-tables"), ids, unions)
    keeps = read_keeps(os.path.join(data, "class-table-keeps.tsv"), class_set)
    apply_table_attributes(tables, attrs, keeps, ns_index, table_groups)
    with open(os.path.join(outdir, "attribute-kinds.json"), "w") as f:
        json.dump({"%s:%s" % c: [[a[0], a[1], a[2]] for a in rows] for c, rows in sorted(attrs.items()) if rows}, f)
    # Derived classes hold their base's attributes through the base.
    for cls, b in base_key.items():
        own = attrs.get(cls, [])
        inherited = {(a[0], a[1]) for a in all_attrs(b, attrs, base_key)}
        attrs[cls] = [a for a in own if (a[0], a[1]) not in inherited]

    # ---- content models
    models = {}       # class -> list of (elem_prefix, elem_name, child_class, position)
    referenced = set()

    def collect(part):
        if "Name" in part and part.get("Kind") is None:
            referenced.add(our_qname(part["Name"].partition("/")[2]))
        for it in part.get("Items", []):
            collect(it)

    for t in element_type.values():
        if t.get("Particle"):
            collect(t["Particle"])
    for (p, n), entries in sorted(types.items(), key=exact_first):
        cls = class_for_type(p, n)
        if not cls or cls in models:
            continue
        particle = None
        for t in entries:
            if t.get("Particle"):
                particle = t["Particle"]
                break
        if particle is None:
            continue
        rules = []
        state = {"pos": 0}

        def walk(part, shared):
            kind = part.get("Kind")
            if kind is None:
                tname, _, ename = part["Name"].partition("/")
                tp, tn = our_qname(tname)
                ep, en = our_qname(ename)
                child = class_for_type(tp, tn)
                if not child and tp is not None and os.environ.get("OOXMLGEN_REPORT_UNMAPPED") == "1":
                    sys.stderr.write("unmapped %s:%s %s:%s in %s\n" % (tp, tn, ep, en, cls))
                referenced.add((ep, en))
                if child and ep is not None and ep in ns_index and not synthetic(en):
                    rules.append((ep, en, child, state["pos"]))
                if not shared:
                    state["pos"] += 1
                return
            if kind == "Any":
                if not shared:
                    state["pos"] += 1
                return
            items = part.get("Items", [])
            if kind in ("Choice", "All") and not shared:
                for it in items:
                    walk(it, True)
                state["pos"] += 1
                return
            for it in items:
                walk(it, shared)

        top_kind = particle.get("Kind")
        if top_kind in ("Choice", "All"):
            for it in particle.get("Items", []):
                walk(it, True)
        else:
            walk(particle, False)
        models[cls] = rules

    apply_table_models(tables, models, keeps)
    # A workbook of Office 2013 and later keeps the path it was saved at in
    # alternate content (x15ac:absPath) after the workbook properties: a
    # position of its own there, so that it is read and written back in place.
    wb = models[("x", "Workbook")]
    after = [r[3] for r in wb if r[1] == "workbookPr"][0] + 1
    models[("x", "Workbook")] = [(p, n, c, pos + 1 if pos >= after else pos) for p, n, c, pos in wb] + [
        ("mc", "AlternateContent", ("mc", "AlternateContent"), after)]

    # The w14 checkbox content control inside w:sdtPr.
    sdtpr = models.setdefault(("w", "SdtPr"), [])
    sdt_pos = max([r[3] for r in sdtpr] + [0])
    if not any(r[:2] == ("w14", "checkbox") for r in sdtpr):
        sdtpr.append(("w14", "checkbox", ("w14", "SdtCheckbox"), sdt_pos))

    # Markup compatibility, where the files put it (a class table may
    # already place it).
    def has_alternate(cls):
        return any(r[:2] == ("mc", "AlternateContent") for r in models.get(cls, []))

    # In the pictures of presentations and locked canvases it has a position
    # of its own between the non-visual properties and the fill.
    for cls in (("p", "Picture"), ("a", "GvmlPicture")):
        models[cls] = [(p, n, c, pos + 1 if pos >= 1 else pos) for p, n, c, pos in models[cls]]
    for cls, pos in ((("p", "Picture"), 1), (("pic", "Picture"), 3), (("a", "GvmlPicture"), 1),
                     (("w", "RPr"), 45)):
        if not has_alternate(cls):
            models.setdefault(cls, []).append(("mc", "AlternateContent", ("mc", "AlternateContent"), pos))
    # Runs, math runs, legacy pictures and numbering levels take it too: a
    # shape of Office 2010 comes as a wps choice with a VML fallback inside
    # the run, and a level wraps a newer number format in it. In runs it
    # stands among the run content, with the other entries of that content
    # the schema data lacks.
    for cls in (("w", "R"), ("m", "R")):
        if cls in tables:
            continue
        at = [r[3] for r in models[cls] if r[1] == "drawing"][0]
        models[cls] += [("mc", "AlternateContent", ("mc", "AlternateContent"), at), ("w", "r", ("w", "R"), at),
                        ("w", "commentRangeStart", ("w", "MarkupRange"), at),
                        ("w", "commentRangeEnd", ("w", "MarkupRange"), at),
                        ("w", "contentPart", ("w", "Rel"), at), ("w16se", "symEx", ("w16se", "SymEx"), at)]
    if ("w", "Picture") not in tables:
        models[("w", "Picture")].append(("mc", "AlternateContent", ("mc", "AlternateContent"), 0))
    if not has_alternate(("w", "Lvl")):
        models[("w", "Lvl")].append(("mc", "AlternateContent", ("mc", "AlternateContent"),
                                     max(r[3] for r in models[("w", "Lvl")]) + 1))
    # The paragraph mark's run properties and the tracked copies of both, at
    # the place of their change record (after everything when they have none).
    for cls in (("w", "ParaRPr"), ("w", "ParaRPrOriginal"), ("w", "RPrOriginal")):
        if has_alternate(cls):
            continue
        change = [r[3] for r in models[cls] if r[1] == "rPrChange"]
        at = change[0] if change else max(r[3] for r in models[cls]) + 1
        models[cls].append(("mc", "AlternateContent", ("mc", "AlternateContent"), at))
    models[("mc", "AlternateContent")] = [("mc", "Choice", ("mc", "Choice"), 0),
                                         ("mc", "Fallback", ("mc", "Fallback"), 0)]
    # graphicData accepts exactly the graphic objects.
    gd = [("a", "tbl", ("a", "Table")), ("p", "oleObj", ("p", "OleObject")), ("pic", "pic", ("pic", "Picture")),
          ("lc", "lockedCanvas", ("a", "GvmlGroupShape")), ("wpg", "wgp", ("wpg", "WordprocessingGroup")),
          ("wp", "wsp", ("wps", "WordprocessingShape")), ("wps", "wsp", ("wps", "WordprocessingShape")),
          ("wpc", "wpc", ("wpc", "WordprocessingCanvas")), ("c", "chart", ("c", "RelId")),
          ("cx", "chart", ("cx", "RelId")), ("mc", "AlternateContent", ("mc", "AlternateContent")),
          ("dgm", "relIds", ("dgm", "RelIds")), ("w14", "contentPart", ("w14", "WordContentPart"))]
    models[("a", "GraphicalObjectData")] = [(p, n, c, i) for i, (p, n, c) in enumerate(gd)]
    # A paragraph inside a paragraph, as some writers nest them.
    if ("w", "P") not in tables:
        models.setdefault(("w", "P"), []).append(("w", "p", ("w", "P"), 1))
    apply_drawing_model_changes(models)

    # Root: the document elements (those no model lists) and the few global
    # elements converters parse on their own. The markup-compatibility
    # branches accept any element a schema types with a class of its own.
    root_rules = []
    choice_rules = []
    seen_root = set()
    seen_choice = set()
    candidates = []
    for tfull, t in element_type.items():
        tname, _, ename = tfull.partition("/")
        if not ename:
            continue
        tp, tn = our_qname(tname)
        ep, en = our_qname(ename)
        cls = class_for_type(tp, tn)
        if not cls or ep is None or ep not in ns_index or synthetic(en):
            continue
        candidates.append(((ep, en) in referenced, ep, en, cls))
    # Document elements (those no model lists) come first, so that a name
    # some model also uses for another type is read as the document's own.
    for is_ref, ep, en, cls in sorted(candidates, key=lambda c: (c[0], c[1], c[2])):
        if cls[0] and (ep, en) not in seen_choice:
            seen_choice.add((ep, en))
            choice_rules.append((ep, en, cls, 0))
        if (ep, en) in seen_root or not cls[0]:
            continue
        seen_root.add((ep, en))
        root_rules.append((ep, en, cls, 0))
    root_rules.append(("mc", "AlternateContent", ("mc", "AlternateContent"), 0))
    # Comment reactions and the encryption descriptor, which the schema data lacks.
    root_rules.append(("cr", "reactions", ("cr", "CommentReactions"), 0))
    root_rules.append(("e", "encryption", ("e", "Encryption"), 0))
    # The root of a Word 2003 style document, which the schema data lacks.
    if ("w", "wordDocument") not in seen_root:
        root_rules.append(("w", "wordDocument", ("w", "Document2003"), 0))

    # ---- element names
    quoted = read_tsv(os.path.join(data, "quoted-ids.tsv"))
    quoted_tokens = {json.loads(k): int(i) for kind, k, i in quoted if kind == "token"}
    quoted_names = {json.loads(k): int(i) for kind, k, i in quoted if kind == "name"}
    changes = read_tsv(os.path.join(data, "set-changes.tsv")) if os.path.exists(
        os.path.join(data, "set-changes.tsv")) else []

    names = set()
    for rules in list(models.values()) + [root_rules, choice_rules]:
        for ep, en, _, _ in rules:
            names.add(en)
    modelled = collections.defaultdict(set)
    for rules in list(models.values()) + [root_rules]:
        for r in rules:
            modelled[r[1]].add(r[0])
    with open(os.path.join(outdir, "name-sources.json"), "w") as f:
        json.dump({k: sorted(v) for k, v in sorted(modelled.items())}, f)
    # The checkbox slot keeps its place; the lookup finds "checkbox" there.
    names.discard("checkbox")
    names.add("checkbox ")
    # A name the dictionary leaves out but files write (v:imageData) may
    # follow its last id (op ">"), so that it parses and writes back as
    # written while every quoted id keeps its number.
    late = []
    for op, kind, text, _reason in changes:
        if kind != "name":
            continue
        text = json.loads(text)
        if op == "+":
            names.add(text)
        elif op == "-":
            names.discard(text)
        elif op == ">":
            late.append(text)
    name_list = ["", ""] + sorted(names, key=lambda s: s.encode())
    for n in late:
        if n in name_list:
            fail("set-changes.tsv: %r follows the dictionary but is also in it" % n)
        name_list.append(n)
    name_id = {n: i for i, n in enumerate(name_list) if i >= 2}
    problems = []
    for n, i in quoted_names.items():
        if name_id.get(n) != i:
            problems.append("name %r is %s, quoted %d" % (n, name_id.get(n), i))
    for n in name_list[2:]:
        if len(n) > MAX_NAME:
            fail("name longer than %d: %s" % (MAX_NAME, n))

    # ---- tokens
    tokens = set()
    for cls, alist in attrs.items():
        pass
    for en in enum_types_used:
        e = enums.get(en)
        if e:
            for f in e["Facets"]:
                tokens.add(f["Value"])
    tokens |= {"t", "f", "true", "false", ""}
    for leafenum in ("wp:ST_AlignH", "wp:ST_AlignV"):
        pass
    # Words of the schema's enumerations that the catalogue's numbering
    # leaves out are still words files use ("expression", "uniqueValues"):
    # they follow the catalogue's ids instead of being dropped, so that they
    # parse and write back while every quoted id keeps its number.
    beyond = set()
    for op, kind, text, _reason in changes:
        if kind != "token":
            continue
        text = json.loads(text)
        if op == "+":
            tokens.add(text)
        elif op == "-":
            if text in tokens:
                beyond.add(text)
            tokens.discard(text)
    token_list = [""] + sorted(tokens, key=token_key) + sorted(beyond - tokens, key=token_key)
    token_id = {t: i for i, t in enumerate(token_list) if i >= 1}
    for t, i in quoted_tokens.items():
        if token_id.get(t) != i:
            problems.append("token %r is %s, quoted %d" % (t, token_id.get(t), i))
    if problems and os.environ.get("OOXMLGEN_REPORT_ONLY") != "1":
        fail("%d quoted ids differ:\n  %s" % (len(problems), "\n  ".join(problems[:40])))
    for p in problems:
        sys.stderr.write("ooxmlgen: " + p + "\n")

    # ---- checks on models
    for cls, rules in models.items():
        if cls in tables and len({(r[0], r[1]) for r in rules}) != len(rules):
            fail("%s::%s binds an element twice: %s" % (cls + (sorted({(r[0], r[1]) for r in rules if sum(1 for x in rules if (x[0], x[1]) == (r[0], r[1])) > 1}),)))
    ordered = {}
    all_models = dict(models)
    for cls in class_set:
        rules = all_models.get(cls, [])
        for r in rules:
            if r[3] > MAX_POSITIONS:
                fail("%s::%s has a child at position %d (above %d)" % (cls[0], cls[1], r[3], MAX_POSITIONS))
        ordered[cls] = len({r[3] for r in rules}) > 1
    # A table marks a class ordered when its own list has more than one
    # position. One whose groups bring positions of their own (run
    # properties) stays ordered as well, so that children added out of
    # place are still written in schema order.
    for cls, says in sorted(table_ordered.items()):
        if says and not ordered[cls] and not any(c == cls and w.startswith("at:") for c, w in keeps):
            fail("class table %s::%s is marked ordered, its children have one position" % cls)

    counts = {"attribute tables": sum(1 for c in class_set if all_attrs(c, attrs, base_key)),
              "ordered classes": sum(1 for v in ordered.values() if v),
              "root elements": len(root_rules), "element names": len(name_list) - 2,
              "tokens": len(token_list) - 1}
    for k, v in counts.items():
        print("ooxmlgen: %-17s %5d (catalogue: %d)" % (k, v, CATALOGUE_COUNTS[k]))

    with open(os.path.join(outdir, "content-models.json"), "w") as f:
        json.dump({"%s:%s" % c: [[r[0], r[1], "%s:%s" % r[2], r[3]] for r in rules]
                   for c, rules in sorted(all_models.items()) if rules}, f)
    # Elements whose names the dictionary leaves out become foreign elements.
    for k in list(all_models):
        all_models[k] = [r for r in all_models[k] if r[1] in name_id or r[1] == "checkbox"]
    root_rules = [r for r in root_rules if r[1] in name_id]
    choice_rules = [r for r in choice_rules if r[1] in name_id]
    emit_unions(outdir, unions)
    groups = {(("" if r[0] == "-" else r[0]), r[1]): r[2].split(",")
              for r in read_tsv(os.path.join(data, "group-bases.tsv"))}
    for cls, bases in table_groups.items():
        if groups.get(cls, bases) != bases:
            fail("%s::%s: group-bases.tsv and its class table name different groups" % cls)
        groups[cls] = bases
    # A group a CT base already has is reached through that base.
    for cls in list(groups):
        inherited = set()
        b = base_key.get(cls)
        while b:
            inherited.update(groups.get(b, []))
            b = base_key.get(b)
        groups[cls] = [g for g in groups[cls] if g not in inherited]
    group_attrs = {r[0]: r[1].split(",") for r in read_tsv(os.path.join(data, "attribute-groups.tsv"))}
    emit(outdir, classes, ids, by_id, base_key, attrs, all_models, root_rules, choice_rules, ordered, name_list,
         name_id, token_list, ns_index, groups, group_attrs, set(tables))


def apply_drawing_model_changes(models):
    """Where the drawing, presentation and chart models depart from the
    published schemas, as the files written in practice need."""
    def shift(cls, at):
        models[cls] = [(p, n, c, pos + 1 if pos >= at else pos) for p, n, c, pos in models[cls]]

    alternate = ("mc", "AlternateContent", ("mc", "AlternateContent"))
    # The shape tree: alternate content at a position of its own before the
    # shapes; content parts among the shapes; an extension list may stand
    # among the shapes.
    shift(("p", "GroupShape"), 2)
    models[("p", "GroupShape")] = [(p, n, c, 3 if n == "extLst" else pos)
                                   for p, n, c, pos in models[("p", "GroupShape")]]
    models[("p", "GroupShape")].append(alternate + (2,))
    # The floating anchor: alternate content between the positions and the extent.
    if not any(r[:2] == ("mc", "AlternateContent") for r in models[("wp", "Anchor")]):
        shift(("wp", "Anchor"), 3)
        models[("wp", "Anchor")].append(alternate + (3,))
    # Slides, layouts and masters: newer transitions come wrapped in
    # alternate content at the transition's place.
    for cls in (("p", "Slide"), ("p", "SlideLayout"), ("p", "SlideMaster")):
        at = [r[3] for r in models[cls] if r[1] == "transition"][0]
        models[cls].append(alternate + (at,))
    # Math in a DrawingML paragraph after the runs, before the end mark.
    models[("a", "TextParagraph")] = [
        (p, n, c, 2 if n == "m" else 3 if n == "endParaRPr" else pos)
        for p, n, c, pos in models[("a", "TextParagraph")]]
    # Graphic-frame properties as some writers give them.
    models[("a", "NonVisualGraphicFrameProperties")] += [
        ("a", "cNvPr", ("a", "NonVisualDrawingProps"), 2), ("a", "cNvSpPr", ("a", "NonVisualDrawingShapeProps"), 3)]
    # A gradient stop may wrap its colour in a:color.
    models[("a", "GradientStop")].append(("a", "color", ("a", "Color"), 1))
    # An embedded object's embed, link and picture share one position.
    models[("p", "OleObject")] = [(p, n, c, 0) for p, n, c, _ in models[("p", "OleObject")]]
    # Chart space: alternate content (c14:style) after the extension list.
    cs = models[("c", "ChartSpace")]
    cs.append(alternate + (max(r[3] for r in cs) + 1,))
    # The plot area keeps its charts, axes and the rest in document order.
    models[("c", "PlotArea")] = [(p, n, c, 0 if n == "layout" else 1) for p, n, c, _ in models[("c", "PlotArea")]]
    models[("c", "DispUnits")] = [(p, n, c, 0) for p, n, c, _ in models[("c", "DispUnits")]]
    # Comment reactions, which the schema data lacks.
    models[("cr", "CommentReactions")] = [("cr", "reaction", ("cr", "CommentReaction"), 0)]
    models[("cr", "CommentReaction")] = [("cr", "reactionInfo", ("cr", "CommentReactionInfo"), 0)]
    models[("cr", "CommentReactionInfo")] = [("cr", "user", ("cr", "User"), 0)]
    # Extensions: exactly the children converters read; the rest stays foreign.
    models[("c", "Extension")] = [("c15", "showDataLabelsRange", ("c", "Boolean"), 0),
                                  ("c15", "datalabelsRange", ("c15", "SeriesDataLabelsRange"), 1),
                                  ("c15", "layout", ("c", "DmlLayout"), 2)]
    models[("a", "OfficeArtExtension")] = [("dsp", "dataModelExt", ("dsp", "DataModelExtBlock"), 0),
                                           ("asvg", "svgBlip", ("asvg", "SVGBlip"), 1),
                                           ("adec", "decorative", ("adec", "Decorative"), 2)]


def synthetic(name):
    # The schema data names some anonymous wrappers; no document uses them.
    return name.startswith("openxmlsdk_")


def all_attrs(cls, attrs, base_key):
    chain = []
    c = cls
    while c:
        chain.append(c)
        c = base_key.get(c)
    out = []
    for c in reversed(chain):
        out.extend(attrs.get(c, []))
    return out


# ------------------------------------------------------------------ output

def holder_of(kind):
    if kind == "xtext":
        return "XML::ST::StringBase"
    return ("ST::%s" % kind) if isinstance(kind, str) else ("XML::ST::%s" % HOLDER[kind])


def descriptor_of(kind):
    if kind == "xtext":
        return "&kXstringType"
    return ("&ST::k%sType" % kind) if isinstance(kind, str) else DESCRIPTOR[kind]


# The not-set routines converters and constructors call by name, per union.
INIT_NAMES = {"DoubleOrAutomatic": "InitUnionDoubleCase", "GapWidthRatio": "InitUnionDoubleEnum",
              "ValueAxisUnit": "InitUnionDoubleEnum", "FunctionArgument": "InitUnionEnumCase",
              "FunctionValue": "InitWhenValue", "ParameterVal": "InitParameterValue",
              "StyleColorVal": "InitUnionIntEnumText", "TLTime": "InitUnionIntEnum",
              "TLTimeAnimateValueTime": "InitUnionTextEnum"}


def emit_unions(outdir, unions):
    H = ["// Generated by tools/ooxmlgen; do not edit.", "#pragma once",
         "// Union values: a selector (255: none, else the member that took the value)",
         "// and one slot per member, each in its own not-set state.",
         "#include <type_traits>", "", '#include "XMLParserGen/SimpleTypes.h"', "",
         "namespace kyv {", "namespace OOXML {", "namespace ST {", ""]
    for name, members in unions.items():
        H.append("struct %s {" % name)
        H.append("  bool IsSet() const { return m_selector != 255; }")
        H.append("  UInt8 m_selector = 255;")
        for kind, member in members:
            H.append("  %s %s;" % (holder_of(kind) if isinstance(kind, str) else "XML::ST::" + HOLDER[kind], member))
        H.append("};")
        H.append("static_assert(std::is_standard_layout_v<%s>);" % name)
        H.append("extern const XML::UnionTypeInfo k%sType;" % name)
        H.append("")
    H.append("}  // namespace ST")
    H.append("")
    H.append("// Not-set states: selector 255 and every member not set.")
    for name in unions:
        H.append("inline void InitUnion(ST::%s& v) { v = ST::%s(); }" % (name, name))
    for name, routine in INIT_NAMES.items():
        H.append("inline void %s(ST::%s& v) { InitUnion(v); }" % (routine, name))
    # Values the converters set: a measure from a number or a text, a colour
    # read from its text without a root (the text member views the text).
    if unions.get("MeasurementOrPercent") == [(11, "m_int"), (3, "m_text")] and "HexColor" in unions:
        H += ["",
              "inline ST::MeasurementOrPercent UnionIntTextFromText(StringRef text) {",
              "  ST::MeasurementOrPercent v;",
              "  v.m_selector = 1;",
              "  v.m_text.m_value = text;",
              "  return v;",
              "}",
              "inline ST::HexColor ParseHexColor(StringRef text) {",
              "  ST::HexColor v;",
              "  XML::Parse(&ST::kHexColorType, &v, text, nullptr);",
              "  return v;",
              "}",
              "}  // namespace OOXML",
              "",
              "namespace XML {",
              "// An integer measure as a union {int, text}: selector 0 and the integer as",
              "// given, set or not; no text.",
              "struct AttrValue : OOXML::ST::MeasurementOrPercent {",
              "  explicit AttrValue(ST::NumberBase<Int32> value) {",
              "    m_selector = 0;",
              "    m_int = value;",
              "  }",
              "};",
              "}  // namespace XML",
              "",
              "namespace OOXML {"]
    H += ["", "}  // namespace OOXML", "}  // namespace kyv", ""]
    write_if_changed(os.path.join(outdir, "SchemaUnions.h"), "\n".join(H))

    S = ["// Generated by tools/ooxmlgen; do not edit.", "#include <cstddef>", "",
         '#include "OOXML/schema/ParserRoot.h"', '#include "OOXML/schema/SchemaUnions.h"', "",
         "namespace kyv {", "namespace OOXML {", "namespace ST {", ""]
    for name, members in unions.items():
        rows = []
        for kind, member in members:
            rows.append("{%s, offsetof(%s, %s)}" % (descriptor_of(kind).replace("&ST::", "&"), name, member))
        S.append("const XML::UnionMember k%sMembers[%d] = {%s};" % (name, len(rows), ", ".join(rows)))
        S.append("const XML::UnionTypeInfo k%sType{{XML::kKindUnion}, k%sMembers, %d};" % (name, name, len(rows)))
    S += ["", "}  // namespace ST", "}  // namespace OOXML", "}  // namespace kyv", ""]
    write_if_changed(os.path.join(outdir, "SchemaUnions.cpp"), "\n".join(S))


def cpp_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def ns_cpp(prefix):
    return prefix if prefix else ""


def qualified(cls):
    p, n = cls
    return ("%s::CT::%s" % (p, n)) if p else ("CT::%s" % n)


def file_stem(prefix):
    return "Schema_" + (prefix if prefix else "base")


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# Element groups whose short name another namespace's group shares.
SHARED_GROUP_NAMES = set()


def group_member(group):
    """The back-pointer member of an element group: m_colorChoiceGroup; with
    the prefix where a group of another namespace shares the name of a
    DrawingML group, which keeps the plain one (m_wRPrGroup)."""
    name = group.rpartition("::")[2]
    if name in SHARED_GROUP_NAMES and not group.startswith("a::"):
        return "m_" + group.split("::")[0] + name + "Group"
    return "m_" + name[0].lower() + name[1:] + "Group"


def emit_groups(outdir, groups, group_attrs, members, class_set):
    """The element-group bases (a pointer back to the element, through which
    the group's children are reached) and the attribute-group bases (the
    group's attribute members), moving those members out of their classes.
    Returns each class's group-held rows: cls -> [(group, row)]."""
    held = {}
    defs = {}
    included = {}

    def take(cls, g, trail):
        # A group that includes other groups holds theirs first, as bases.
        if g not in group_attrs:
            fail("attribute-groups.tsv: no group %s" % g)
        if g in trail:
            fail("attribute-groups.tsv: %s includes itself" % g)
        rows = []
        subs = []
        for qn in group_attrs[g]:
            if "::AG::" in qn:
                take(cls, qn, trail + (g,))
                subs.append(qn)
                continue
            ap, _, an = qn.rpartition(":")
            found = [r for r in members[cls] if r[1] == an and (r[0] == ap if ap else not r[3])]
            if not found:
                fail("%s::%s lacks %s of %s" % (cls[0], cls[1], qn, g))
            members[cls].remove(found[0])
            rows.append(found[0])
        if g in defs and [(r[2], r[4]) for r in defs[g]] != [(r[2], r[4]) for r in rows]:
            fail("%s differs between its classes" % g)
        defs.setdefault(g, rows)
        included[g] = subs
        held.setdefault(cls, []).extend((g, r) for r in rows)

    for cls, bases in groups.items():
        if cls not in class_set:
            fail("group-bases.tsv: no class %s::%s" % cls)
        for g in bases:
            if "::AG::" not in g:
                continue
            take(cls, g, ())
    all_groups = []

    def order(g):
        # Included groups before the groups that include them.
        if g in all_groups:
            return
        for sub in included.get(g, []):
            order(sub)
        all_groups.append(g)

    for g in sorted({g for bases in groups.values() for g in bases}):
        order(g)
    # Only a name a DrawingML group has is taken with the prefix elsewhere.
    drawing = {g.rpartition("::")[2] for g in all_groups if g.startswith("a::EG::")}
    SHARED_GROUP_NAMES.update(g.rpartition("::")[2] for g in all_groups
                              if "::EG::" in g and not g.startswith("a::") and g.rpartition("::")[2] in drawing)
    H = ["// Generated by tools/ooxmlgen; do not edit.", "#pragma once",
         "// Group bases of the schema classes: an element group holds a pointer",
         "// back to the element, through which the group's children are reached;",
         "// an attribute group holds the group's attributes.",
         '#include "OOXML/schema/SchemaUnions.h"', '#include "XMLParserGen/ParserBranchBase.h"', "",
         "namespace kyv {", "namespace OOXML {", ""]
    for g in all_groups:
        prefix, kind, name = g.split("::")
        H.append("namespace %s {" % prefix)
        H.append("namespace %s {" % kind)
        subs = included.get(g, [])
        H.append("struct %s%s {" % (name, " : " + ", ".join("public ::kyv::OOXML::" + x for x in subs)
                                    if subs else ""))
        if kind == "EG":
            H.append("  XML::ParserBranchBase* %s = nullptr;" % group_member(g))
        else:
            for ap, an, k, q, mname in defs[g]:
                H.append("  %s %s;" % (holder_of(k), mname))
        H.append("};")
        H.append("}  // namespace %s" % kind)
        H.append("}  // namespace %s" % prefix)
    H += ["", "}  // namespace OOXML", "}  // namespace kyv", ""]
    write_if_changed(os.path.join(outdir, "SchemaGroups.h"), "\n".join(H))
    return held


def emit(outdir, classes, ids, by_id, base_key, attrs, models, root_rules, choice_rules, ordered, name_list, name_id,
         token_list, ns_index, groups=None, group_attrs=None, in_place=None):
    """in_place: classes whose attribute tables keep the table's order with
    the attribute groups' rows among their own (elsewhere they come first)."""
    prefixes = sorted({p for p, _, _ in classes})
    members = {}
    for prefix, name, _ in classes:
        cls = (prefix, name)
        used = {"kTypeId"}
        rows = []
        for ap, an, kind, q in attrs.get(cls, []):
            mname = identifier("m_" + (ap + "_" if q and ap and any(
                x[1] == an and x[0] != ap for x in attrs.get(cls, [])) else "") + an, used)
            rows.append((ap, an, kind, q, mname))
        members[cls] = rows
    groups = groups or {}
    table_order = {c: list(members[c]) for c in (in_place or ())}
    held = emit_groups(outdir, groups, group_attrs or {}, members, set(ids))

    # ---- SchemaIds.h
    L = ["// Generated by tools/ooxmlgen; do not edit.", "#pragma once", '#include "Common/Types.h"', "",
         "namespace kyv {", "namespace OOXML {", "", "// Namespace table indexes.", "namespace Ns {",
         "enum : UInt8 {"]
    for i, p, _, _, _ in NAMESPACES:
        L.append("  %s = %d," % (identifier(p, set()), i))
    L += ["};", "constexpr UInt32 kCount = %d;" % NS_COUNT, "}  // namespace Ns", "",
          "// Type identifiers of the generated classes.", "namespace TypeId {", "enum : UInt16 {"]
    for tid in sorted(by_id):
        p, n = by_id[tid]
        L.append("  %s_%s = %d," % (p if p else "CT", n, tid))
    L += ["};", "constexpr UInt32 kFactorySlots = %d;" % FACTORY_SLOTS, "}  // namespace TypeId", "",
          "// Element-name identifiers (the dictionary's positions).", "namespace Name {", "enum : UInt16 {"]
    used = set()
    for i, n in enumerate(name_list):
        if i < 2:
            continue
        L.append("  %s = %d," % (identifier(n.strip(), used), i))
    L += ["};", "constexpr UInt32 kCount = %d;" % len(name_list), "}  // namespace Name", "",
          "// Enumeration tokens: one index per word, shared by every enumeration.", "namespace Tok {",
          "enum : UInt16 {"]
    used = set()
    for i, t in enumerate(token_list):
        if i == 0:
            continue
        L.append("  %s = %d," % (identifier(SPELLED.get(t, t), used), i))
    L += ["};", "constexpr UInt32 kCount = %d;" % len(token_list), "}  // namespace Tok", "",
          "}  // namespace OOXML", "}  // namespace kyv", ""]
    write_if_changed(os.path.join(outdir, "SchemaIds.h"), "\n".join(L))

    # ---- SchemaInternal.h: the namespace sources' exports
    L = ["// Generated by tools/ooxmlgen; do not edit.", "#pragma once",
         '#include "XMLParserGen/SchemaTables.h"', "", "namespace kyv {", "namespace OOXML {",
         "namespace Generated {", ""]
    L.append("XML::ParserBranchBase* CreateInnerText(XML::ParserRootBase* root);")
    for tid in sorted(by_id):
        L.append("XML::ParserBranchBase* Create%d(XML::ParserRootBase* root);" % tid)
    for tid in sorted(by_id):
        if all_attrs(by_id[tid], attrs, base_key):
            L.append("extern const XML::AttributeInfo kAttributes%d[];" % tid)
    L += ["", "}  // namespace Generated", "}  // namespace OOXML", "}  // namespace kyv", ""]
    write_if_changed(os.path.join(outdir, "SchemaInternal.h"), "\n".join(L))

    # ---- per-namespace headers and sources
    for prefix in prefixes:
        mine = sorted((c for c in ids if c[0] == prefix), key=lambda c: ids[c])
        # Bases before the classes that derive from them.
        order = []
        placed = set()

        def place(c):
            if c in placed:
                return
            b = base_key.get(c)
            if b and b[0] == prefix:
                place(b)
            placed.add(c)
            order.append(c)

        for c in mine:
            place(c)
        includes = set()
        for c in mine:
            b = base_key.get(c)
            if b and b[0] != prefix:
                includes.add(b[0])
        stem = file_stem(prefix)
        H = ["// Generated by tools/ooxmlgen; do not edit.", "#pragma once",
             '#include "OOXML/schema/SchemaClass.h"', '#include "OOXML/schema/SchemaGroups.h"']
        for inc in sorted(includes):
            H.append('#include "OOXML/schema/%s.h"' % file_stem(inc))
        H += ["", "namespace kyv {", "namespace OOXML {"]
        if prefix:
            H.append("namespace %s {" % prefix)
        H.append("namespace CT {")
        H.append("")
        for c in order:
            name = c[1]
            b = base_key.get(c)
            if b:
                bq = qualified(b)
                base = "::kyv::OOXML::" + bq
                using = "using %s::%s;" % (base, b[1])
            elif c in MIXED:
                base = "ParserBranchFuncs<XML::MixedParserBranch>"
                using = "using ParserBranchFuncs::ParserBranchFuncs;"
            elif name in LEAF_VALUE and not prefix:
                holder, desc = LEAF_VALUE[name]
                if not holder.startswith("::"):
                    holder = "XML::ST::" + holder
                base = "ParserBranchFuncs<XML::LeafParserBranch<%s, &%s>>" % (holder, desc)
                using = "using ParserBranchFuncs::ParserBranchFuncs;"
            else:
                base = "ParserBranchFuncs<XML::ParserBranchBase>"
                using = "using ParserBranchFuncs::ParserBranchFuncs;"
            bases = groups.get(c, [])
            H.append("class %s : public %s {" % (name, ", public ".join([base] + ["::kyv::OOXML::" + g for g in bases])))
            H.append("public:")
            H.append("  static constexpr UInt16 kTypeId = %d;" % ids[c])
            pointers = [g for g in bases if "::EG::" in g]
            if pointers:
                init = (b[1] if b else "ParserBranchFuncs")
                H.append("  explicit %s(XML::ParserRootBase* root) : %s(root) {" % (name, init))
                for g in pointers:
                    H.append("    %s = this;" % group_member(g))
                H.append("  }")
            else:
                H.append("  %s" % using)
            H.append("  UInt16 GetTypeID() const override { return kTypeId; }")
            # Whether the destructor has nothing to do, checked by the compiler
            # over the base, the group bases and the members: such elements
            # are left to their root's memory without a destructor call.
            plain = ["%s::kPlainMembers" % (("::kyv::OOXML::" + qualified(b)) if b else base)]
            plain += ["std::is_trivially_destructible_v<::kyv::OOXML::%s>" % g for g in bases]
            member_types = sorted({holder_of(kind) for ap, an, kind, q, mname in members[c]})
            if member_types:
                plain.append("XML::TriviallyDestructible<%s>" % ", ".join(member_types))
            H.append("  static constexpr bool kPlainMembers = %s;" % " && ".join(plain))
            H.append("  using PlainMembersOf = %s;" % name)
            for ap, an, kind, q, mname in members[c]:
                H.append("  %s %s;" % (holder_of(kind), mname))
            H.append("};")
            H.append("")
        H.append("}  // namespace CT")
        if prefix:
            H.append("}  // namespace %s" % prefix)
        H += ["}  // namespace OOXML", "}  // namespace kyv", ""]
        write_if_changed(os.path.join(outdir, stem + ".h"), "\n".join(H))

        # The factories and tables are declared for SchemaTables.cpp only.
        names = source_names(prefix, len(mine))
        for part, source in enumerate(names):
            S = ["// Generated by tools/ooxmlgen; do not edit.", '#include "OOXML/schema/%s.h"' % stem,
                 "", "namespace kyv {", "namespace OOXML {", "namespace Generated {", ""]
            for c in mine[part * CHUNK:(part + 1) * CHUNK]:
                q = "::kyv::OOXML::" + qualified(c)
                tid = ids[c]
                S.append("XML::ParserBranchBase* Create%d(XML::ParserRootBase* root) {"
                         " return XML::CreateElementOf<%s>(root); }" % (tid, q))
                rows = []
                chain = []
                x = c
                while x:
                    chain.append(x)
                    x = base_key.get(x)
                for owner in reversed(chain):
                    own = [("::kyv::OOXML::" + g, r) for g, r in held.get(owner, [])]
                    own += [("::kyv::OOXML::" + qualified(owner), r) for r in members[owner]]
                    if owner in table_order:
                        place = {r: i for i, r in enumerate(table_order[owner])}
                        own.sort(key=lambda item: place[item[1]])
                    for holder_class, (ap, an, kind, qual, mname) in own:
                        nsi = ns_index.get(ap, ns_index.get(c[0], 0)) if ap else ns_index.get(c[0], 0)
                        rows.append('    {%s, %s, &XML::MemberOf<%s, &%s::%s>, %d, %d}' % (
                            cpp_string(an), descriptor_of(kind), q, holder_class, mname,
                            nsi, 1 if qual else 0))
                if rows:
                    S.append("extern const XML::AttributeInfo kAttributes%d[] = {" % tid)
                    S.append(",\n".join(rows))
                    S.append("};")
            S += ["", "}  // namespace Generated", "}  // namespace OOXML", "}  // namespace kyv", ""]
            write_if_changed(os.path.join(outdir, source), "\n".join(S))

    # ---- SchemaTokens.cpp: the one token table, also for the Office layer
    K = ["// Generated by tools/ooxmlgen; do not edit.", '#include "Common/Types.h"', "", "namespace kyv {",
         "namespace OOXML {", "namespace Generated {", ""]
    K.append("extern const char* const kTokens[%d] = {" % len(token_list))
    K.append(",\n".join("    " + cpp_string(t) for t in token_list))
    K.append("};")
    tok_sorted = sorted(range(1, len(token_list)), key=lambda i: token_list[i].encode())
    K.append("extern const UInt16 kTokensByText[%d] = {" % len(tok_sorted))
    K.append(",".join(str(i) for i in tok_sorted))
    K.append("};")
    K += ["", "}  // namespace Generated", "}  // namespace OOXML", "}  // namespace kyv", ""]
    write_if_changed(os.path.join(outdir, "SchemaTokens.cpp"), "\n".join(K))

    # ---- SchemaTables.cpp
    T = ["// Generated by tools/ooxmlgen; do not edit.", '#include "OOXML/schema/SchemaData.h"',
         '#include "OOXML/schema/SchemaInternal.h"', "", "namespace kyv {", "namespace OOXML {",
         "namespace Generated {", ""]
    T.append("const char* const kElementNames[%d] = {" % len(name_list))
    # Slot 342 is written and matched without the blank the list gives it.
    T.append(",\n".join("    " + cpp_string(n.strip()) for n in name_list))
    T.append("};")
    by_text = sorted(range(2, len(name_list)), key=lambda i: name_list[i].encode())
    T.append("const XML::Namespace kNamespaceTable[%d] = {" % NS_COUNT)
    T.append('    {"", "", 0}, {"", "", 0},')
    T.append(",\n".join('    {%s, %s, %d}' % (cpp_string(p), cpp_string(u), ign) for _, p, ign, u, _ in NAMESPACES))
    T.append("};")
    uris = []
    for i, p, _, u, more in NAMESPACES:
        for x in [u] + more:
            uris.append((x, i))
    uris.sort(key=lambda x: x[0].encode())
    T.append("const UriEntry kUris[%d] = {" % len(uris))
    T.append(",\n".join("    {%s, %d}" % (cpp_string(u), i) for u, i in uris))
    T.append("};")
    # factories
    T.append("const XML::ElementFactory kFactories[%d] = {" % FACTORY_SLOTS)
    slots = []
    for tid in range(FACTORY_SLOTS):
        if tid == 2:
            slots.append("&CreateInnerText")
        elif tid == 4:
            slots.append("&Create%d" % LAST_ID)
        elif tid in by_id:
            slots.append("&Create%d" % tid)
        else:
            slots.append("nullptr")
    T.append(",\n".join("    " + s for s in slots))
    T.append("};")
    # attribute tables
    T.append("const AttributeTableRef kAttributeTables[%d] = {" % FACTORY_SLOTS)
    refs = []
    for tid in range(FACTORY_SLOTS):
        c = by_id.get(tid)
        n = len(all_attrs(c, attrs, base_key)) if c else 0
        refs.append("{kAttributes%d, %d}" % (tid, n) if n else "{nullptr, 0}")
    T.append(",\n".join("    " + r for r in refs))
    T.append("};")
    # ordered flags
    T.append("const UInt8 kOrdered[%d] = {" % FACTORY_SLOTS)
    T.append(",".join("1" if by_id.get(t) and ordered.get(by_id[t]) else "0" for t in range(FACTORY_SLOTS)))
    T.append("};")
    # content models
    T.append("const XML::ContentModel kEmptyModel{nullptr, 0, nullptr, 0};")

    def rule(r):
        ep, en, child, pos = r
        nid = name_id.get(en)
        if en == "checkbox":
            nid = name_id["checkbox "]
        return "{%d, %d, %d, %d}" % (nid, ids[child], ns_index[ep], pos)

    T.append("const XML::ChildRule kRootRules[] = {")
    T.append(",\n".join("    " + rule(r) for r in root_rules))
    T.append("};")
    T.append("const XML::ContentModel kRootModel{kRootRules, %d, nullptr, 0};" % len(root_rules))
    T.append("const XML::ChildRule kChoiceRules[] = {")
    T.append(",\n".join("    " + rule(r) for r in choice_rules))
    T.append("};")
    T.append("const XML::ContentModel kChoiceModel{kChoiceRules, %d, nullptr, 0};" % len(choice_rules))
    T.append("const XML::ContentModelLink kAnyGlobal[] = {{&kChoiceModel, 0}};")
    model_ref = {}
    for tid in sorted(by_id):
        c = by_id[tid]
        if tid == LAST_ID:
            model_ref[tid] = "&kRootModel"
            continue
        rules = models.get(c, [])
        link = c in (("mc", "Choice"), ("mc", "Fallback"))
        if not rules and not link:
            model_ref[tid] = "&kEmptyModel"
            continue
        if rules:
            T.append("const XML::ChildRule kRules%d[] = {%s};" % (tid, ", ".join(rule(r) for r in rules)))
        T.append("const XML::ContentModel kModel%d{%s, %d, %s, %d};" % (
            tid, ("kRules%d" % tid) if rules else "nullptr", len(rules), "kAnyGlobal" if link else "nullptr",
            1 if link else 0))
        model_ref[tid] = "&kModel%d" % tid
    T.append("const XML::ContentModel* const kContentModels[%d] = {" % FACTORY_SLOTS)
    refs = []
    for tid in range(FACTORY_SLOTS):
        if tid == 4:
            refs.append("&kRootModel")
        elif tid in model_ref:
            refs.append(model_ref[tid])
        elif tid < 4:
            refs.append("&kEmptyModel")
        else:
            refs.append("nullptr")
    T.append(",\n".join("    " + r for r in refs))
    T.append("};")
    T.append("const ClassNameEntry kClassNames[%d] = {" % len(by_id))
    T.append(",\n".join("    {%s, %s, %d}" % (cpp_string(by_id[t][0]), cpp_string(by_id[t][1]), t)
                        for t in sorted(by_id, key=lambda t: (by_id[t][0].encode(), by_id[t][1].encode()))))
    T.append("};")
    T += ["", "}  // namespace Generated", "}  // namespace OOXML", "}  // namespace kyv", ""]
    write_if_changed(os.path.join(outdir, "SchemaTables.cpp"), "\n".join(T))

    # the list of generated sources, for the build
    srcs = [os.path.join(outdir, file_stem(p) + ".cpp") for p in prefixes] + [os.path.join(outdir, "SchemaTables.cpp")]
    write_if_changed(os.path.join(outdir, "sources.txt"), "\n".join(srcs) + "\n")


if __name__ == "__main__":
    main()
