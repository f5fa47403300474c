#pragma once
// The window's items as the tests look them up: by walking the item tree, since a Repeater's
// items are children of its parent item, not QObject children of the window or the Repeater.

#include <QQuickItem>
#include <QStringList>

#include <vector>

namespace gaugetest {

/// The items below `root`, itself included, in drawing order.
std::vector<QQuickItem*> allItems(QQuickItem* root);
/// The same without any hidden item or what lies below one.
std::vector<QQuickItem*> shownItems(QQuickItem* root);
/// The texts of the shown items below `root` (labels, buttons), in drawing order.
QStringList shownTexts(QQuickItem* root);

}  // namespace gaugetest
