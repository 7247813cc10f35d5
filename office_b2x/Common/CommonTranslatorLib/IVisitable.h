#pragma once

namespace kyv {
namespace b2xtranslator {
namespace CommonTranslatorLib {

// Base of every record and document object a mapping can be applied to.
class IVisitable {
public:
  virtual ~IVisitable() = default;
};

class IMappingBase {
public:
  virtual ~IMappingBase() = default;
};

// A mapping that writes the XML of one kind of object.
template <typename T>
class IMapping : public IMappingBase {
public:
  virtual void Apply(T object) = 0;
};

}  // namespace CommonTranslatorLib
}  // namespace b2xtranslator
}  // namespace kyv
