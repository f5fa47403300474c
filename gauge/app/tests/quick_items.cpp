#include "gauge/app/tests/quick_items.h"

namespace gaugetest {
namespace {

void collect(QQuickItem* item, bool shownOnly, std::vector<QQuickItem*>& found) {
  if (shownOnly && !item->isVisible()) return;
  found.push_back(item);
  for (QQuickItem* child : item->childItems()) collect(child, shownOnly, found);
}

}  // namespace

std::vector<QQuickItem*> allItems(QQuickItem* root) {
  std::vector<QQuickItem*> found;
  collect(root, false, found);
  return found;
}

std::vector<QQuickItem*> shownItems(QQuickItem* root) {
  std::vector<QQuickItem*> found;
  collect(root, true, found);
  return found;
}

QStringList shownTexts(QQuickItem* root) {
  QStringList texts;
  for (QQuickItem* item : shownItems(root)) {
    if (const QString text = item->property("text").toString(); !text.isEmpty()) texts << text;
  }
  return texts;
}

}  // namespace gaugetest
