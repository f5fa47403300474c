#include "installer/app/window/window_placement.h"

#include <algorithm>

namespace installer {

QRect placedFrame(QRect frame, int growth, const QRect& available) {
  frame.translate(0, -growth);
  // Right and bottom first, so that a frame too large for the area keeps its top-left on it.
  frame.moveLeft(std::min(frame.left(), available.right() - frame.width() + 1));
  frame.moveTop(std::min(frame.top(), available.bottom() - frame.height() + 1));
  frame.moveLeft(std::max(frame.left(), available.left()));
  frame.moveTop(std::max(frame.top(), available.top()));
  return frame;
}

}  // namespace installer
