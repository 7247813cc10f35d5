#pragma once
// A point of a shape path's drawing command, in twips in the shape box,
// y downward.
namespace kyv {
namespace OOXML {

// One evaluated point of a command.
struct CommandPoint {
  double x = 0;
  double y = 0;
};

}  // namespace OOXML
}  // namespace kyv
