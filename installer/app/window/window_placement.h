#pragma once
// Where the window goes when its content makes it taller or shorter: the whole frame stays on
// its screen's available area, and the button row at its foot stays where the user saw it.

#include <QRect>

namespace installer {

/// `frame` (the window frame, already resized, its top edge where it was) moved so that its
/// bottom edge stays where it was before it grew by `growth` (negative when it shrank), then
/// moved into `available` as far as it fits; when it is taller or wider than `available`, its
/// top-left corner is kept on it.
QRect placedFrame(QRect frame, int growth, const QRect& available);

}  // namespace installer
