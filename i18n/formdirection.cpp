#include "i18n/formdirection.h"

#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

namespace {

constexpr const char* DesignLeft = "sonvarixDesignLeft";

// Width: the width Container has, or will have once its layout places it.
void PlaceChildren(QWidget* Container, bool RightToLeft, int Width) {
  for (QWidget* child : Container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Qt's own parts of a composite control (a spin box's edit, a list's viewport) are
    // placed by the control itself.
    if (child->isWindow() || child->objectName().startsWith(QLatin1String("qt_"))) continue;
    QVariant left = child->property(DesignLeft);
    if (!left.isValid()) {
      left = child->x();
      child->setProperty(DesignLeft, left);
    }
    const int x = RightToLeft ? Width - left.toInt() - child->width() : left.toInt();
    child->move(x, child->y());
    // Group boxes and panels hold controls of the form; other controls lay out their own.
    const char* kind = child->metaObject()->className();
    if (qobject_cast<QGroupBox*>(child) || qstrcmp(kind, "QWidget") == 0 || qstrcmp(kind, "QFrame") == 0) {
      PlaceChildren(child, RightToLeft, child->width());
    } else if (auto* pages = qobject_cast<QTabWidget*>(child)) {
      for (int i = 0; i < pages->count(); ++i) PlaceChildren(pages->widget(i), RightToLeft, pages->widget(i)->width());
    } else if (auto* stack = qobject_cast<QStackedWidget*>(child)) {
      // Its pages fill it, also before its layout has given them their size.
      for (int i = 0; i < stack->count(); ++i) {
        PlaceChildren(stack->widget(i), RightToLeft, stack->contentsRect().width());
      }
    }
  }
}

}  // namespace

void ApplyFormDirection(QWidget* Form) {
  if (Form->layout()) return;  // a layout mirrors itself
  PlaceChildren(Form, Form->layoutDirection() == Qt::RightToLeft, Form->width());
}

void ApplyFormFont(QWidget* Form) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  Form->setFont(font);
}
