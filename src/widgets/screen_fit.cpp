#include "screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace {

// Until the window manager has framed a window its frame is unknown: a title bar and a thin
// border of the style's sizes stand in for it.
QMargins Frame(const QWidget* window) {
  if (window->isVisible()) {
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    if (frame != client)
      return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                      frame.right() - client.right(), frame.bottom() - client.bottom());
  }
  const int border = window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
  const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
  return QMargins(border, title + border, border, border);
}

QRect FreeArea(const QWidget* window) {
  const QScreen* screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// Moves the window's frame inside the free area, as far as it fits; the top left corner wins,
// so the title bar is never off screen.
void KeepFrameInside(QWidget* window) {
  const QRect area = FreeArea(window);
  if (area.isEmpty()) return;
  const QRect frame = window->geometry().marginsAdded(Frame(window));
  const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
  const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
  if (x != frame.left() || y != frame.top()) window->move(x, y);
}

// Every showing keeps the frame on screen: once when the window appears and once more when the
// window manager has framed it.
class OnScreenKeeper : public QObject {
 public:
  // Found again by name: without its own meta-object a search by type would match any child.
  static constexpr const char* kName = "krtOnScreenKeeper";
  explicit OnScreenKeeper(QWidget* window) : QObject(window), window_(window) {
    setObjectName(kName);
    window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Show) {
      KeepFrameInside(window_);
      QTimer::singleShot(0, this, [this] { KeepFrameInside(window_); });
    }
    return false;
  }

 private:
  QWidget* window_;
};

}  // namespace

QWidget* ScrollingContent(QWidget* window) {
  auto* area = new QScrollArea(window);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  auto* content = new QWidget();
  area->setWidget(content);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(area);
  return content;
}

void FitToScreen(QWidget* window, const QSize& designed, bool resizable) {
  QSize size = designed;
  const QRect area = FreeArea(window);
  const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  if (!area.isEmpty()) {
    const QMargins frame = Frame(window);
    const QSize room(area.width() - frame.left() - frame.right(),
                     area.height() - frame.top() - frame.bottom());
    // Fixed content that scrolls one way needs the other way's scroll bar beside it; resizable
    // content compacts first.
    if (!resizable && designed.height() > room.height()) size.rwidth() += bar;
    if (!resizable && designed.width() > room.width()) size.rheight() += bar;
    size = size.boundedTo(room);
  }
  if (!resizable && size == designed) {
    window->setFixedSize(designed);
  } else {
    // A fixed window that had to be made smaller may be made larger again up to its design.
    if (!resizable) window->setMaximumSize(designed + QSize(bar, bar));
    window->setMinimumSize(window->minimumSize().boundedTo(size));
    window->resize(size);
  }
  if (!area.isEmpty()) {
    QRect placed(QPoint(0, 0), size.grownBy(Frame(window)));
    placed.moveCenter(area.center());
    window->move(placed.topLeft());
  }
  if (!window->findChild<QObject*>(OnScreenKeeper::kName, Qt::FindDirectChildrenOnly))
    new OnScreenKeeper(window);
}
