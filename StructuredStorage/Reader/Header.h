#pragma once
#include "StructuredStorage/Common/AbstractHeader.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {

class InputHandler;

// The header of a compound file, read and checked from the source.
class Header : public Common::AbstractHeader {
public:
  explicit Header(Common::AbstractIOHandler* io);
  void ReadHeader();
};

}  // namespace Reader
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv
