#include "widgets/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// The frame the window manager last put round one of the program's windows: the best guess for
// a window it has not framed yet. Null until a window has been framed.
QMargins& LastKnownFrame() {
  static QMargins frame;
  return frame;
}

// Once the window manager has framed a shown window, Qt reports a frame geometry larger than
// the client's; before that, and where no window manager frames windows, the two are equal.
bool FrameKnown(const QWidget* window) {
  return window->isVisible() && window->frameGeometry() != window->geometry();
}

// The window's real frame once known; until then the last frame seen, and before any a title bar
// and a thin border of the style's sizes.
QMargins Frame(const QWidget* window) {
  if (FrameKnown(window)) {
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                     frame.right() - client.right(), frame.bottom() - client.bottom());
    // At a fractional scale Qt rounds the frame to whole logical pixels, so a side can be up to
    // one short of the screen pixels it covers.
    const qreal ratio = window->devicePixelRatioF();
    if (ratio != std::floor(ratio)) margins += QMargins(1, 1, 1, 1);
    LastKnownFrame() = margins;
    return margins;
  }
  if (!LastKnownFrame().isNull()) return LastKnownFrame();
  const int border = window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
  const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
  return QMargins(border, title + border, border, border);
}

QRect FreeArea(const QWidget* window) {
  const QScreen* screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// Places the client so that its frame's top left corner lands on corner. The client's own
// geometry is set, never the frame's position: what a move means before the window manager has
// framed the window differs between window managers.
void PlaceFrameAt(QWidget* window, const QPoint& corner, const QMargins& frame) {
  window->setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), window->size()));
}

// Gives the window its designed size where the free area has room for it and its frame, else
// what there is. A fixed window keeps exactly its designed size where it fits.
void SizeToFit(QWidget* window, const QSize& designed, bool resizable, const QMargins& frame,
               const QRect& area) {
  QSize size = designed;
  const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  if (!area.isEmpty()) {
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
}

// Moves the window's frame inside the free area, as far as it fits; the top left corner wins,
// so the title bar is never off screen.
void KeepFrameInside(QWidget* window, const QMargins& frame) {
  const QRect area = FreeArea(window);
  if (area.isEmpty()) return;
  const QRect outer = window->geometry().marginsAdded(frame);
  const int x = std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width()));
  const int y = std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height()));
  if (x != outer.left() || y != outer.top()) PlaceFrameAt(window, QPoint(x, y), frame);
}

// Every showing keeps the frame on screen: at once, with the frame expected, and again when the
// window manager has framed the window, with the frame it really added (a larger one than
// expected can make the window smaller). Qt announces no change of frame, so the keeper looks
// for it for a short while after each showing.
class TOnScreenKeeper : public QObject {
 public:
  // Found again by name: without its own meta-object a search by type would match any child.
  static constexpr const char* kName = "krtOnScreenKeeper";
  static constexpr int kLookEveryMs = 20;
  static constexpr int kLooks = 500;  // ten seconds: a busy window manager frames late

  TOnScreenKeeper(QWidget* window, const QSize& designed, bool resizable)
      : QObject(window), window_(window), designed_(designed), resizable_(resizable) {
    setObjectName(kName);
    window->installEventFilter(this);
    look_.setInterval(kLookEveryMs);
    connect(&look_, &QTimer::timeout, this, [this] { LookForFrame(); });
  }

  // A window fitted again keeps the size it was fitted to when its frame turns out larger.
  void Remember(const QSize& designed, bool resizable) {
    designed_ = designed;
    resizable_ = resizable;
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    if (event->type() == QEvent::Show) {
      KeepFrameInside(window_, Frame(window_));
      looksLeft_ = kLooks;
      look_.start();
    } else if (event->type() == QEvent::Hide) {
      look_.stop();
    }
    return false;
  }

 private:
  void LookForFrame() {
    if (!FrameKnown(window_)) {
      if (--looksLeft_ <= 0) look_.stop();
      return;
    }
    look_.stop();
    const QMargins frame = Frame(window_);
    const QRect area = FreeArea(window_);
    const QSize outer = window_->size().grownBy(frame);
    if (outer.width() > area.width() || outer.height() > area.height())
      SizeToFit(window_, designed_, resizable_, frame, area);
    KeepFrameInside(window_, frame);
  }

  QWidget* window_;
  QSize designed_;
  bool resizable_;
  QTimer look_;
  int looksLeft_ = 0;
};

// The scroll area is named after its window for screen readers, whenever the title changes.
class TAreaNamer : public QObject {
 public:
  TAreaNamer(QWidget* window, QScrollArea* area) : QObject(area), area_(area) {
    window->installEventFilter(this);
    area->setAccessibleName(window->windowTitle());
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowTitleChange)
      area_->setAccessibleName(static_cast<QWidget*>(watched)->windowTitle());
    return false;
  }

 private:
  QScrollArea* area_;
};

}  // namespace

QWidget* ScrollingContent(QWidget* window) {
  auto* area = new QScrollArea(window);
  area->setFrameShape(QFrame::NoFrame);
  // The controls take the focus, never the area round them: Tab would stop on nothing visible.
  // The area still scrolls a control that takes the focus into view.
  area->setFocusPolicy(Qt::NoFocus);
  new TAreaNamer(window, area);
  area->setWidgetResizable(true);
  auto* content = new QWidget();
  area->setWidget(content);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(area);
  return content;
}

void FitToScreen(QWidget* window, const QSize& designed, bool resizable) {
  const QRect area = FreeArea(window);
  const QMargins frame = Frame(window);
  SizeToFit(window, designed, resizable, frame, area);
  if (!area.isEmpty()) {
    QRect placed(QPoint(0, 0), window->size().grownBy(frame));
    placed.moveCenter(area.center());
    PlaceFrameAt(window, placed.topLeft(), frame);
  }
  if (auto* keeper = static_cast<TOnScreenKeeper*>(
          window->findChild<QObject*>(TOnScreenKeeper::kName, Qt::FindDirectChildrenOnly)))
    keeper->Remember(designed, resizable);
  else
    new TOnScreenKeeper(window, designed, resizable);
}
