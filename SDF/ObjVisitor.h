#pragma once

namespace kyv {
namespace SDF {

class Obj;
class Bool;
class Number;
class Null;
class Str;
class Name;
class Array;
class Dict;
class PackedDict;
class Stream;
class Indirect;

// Double dispatch over object kinds: Obj::Accept calls the entry of the
// receiver's kind. Every kind entry falls back on VisitObj; VisitIndirect
// looks through the reference to the value.
class ObjVisitor {
public:
  virtual ~ObjVisitor();

  virtual void VisitObj(Obj& obj);
  virtual void VisitBool(Bool& obj);
  virtual void VisitNumber(Number& obj);
  virtual void VisitNull(Null& obj);
  virtual void VisitStr(Str& obj);
  virtual void VisitName(Name& obj);
  virtual void VisitArray(Array& obj);
  virtual void VisitDict(Dict& obj);
  virtual void VisitStream(Stream& obj);
  // A dictionary still in its compact form: expanded, then visited as a
  // dictionary. Walkers that only follow references take the references.
  virtual void VisitPackedDict(PackedDict& obj);
  // Loads the value and lets it accept this visitor.
  virtual void VisitIndirect(Indirect& obj);
};

}  // namespace SDF
}  // namespace kyv
