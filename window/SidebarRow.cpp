/*
 * Paints one filter-sidebar row and registers the accessibility factory shared with the reset row.
 * The count text is formatted once, in the constructor. Each paint fills a selected row with the
 * highlight colour, draws the count right-aligned and clipped to a fixed right-hand column, then
 * draws the elided title after the indent. A left press calls the action at once, while the row is
 * still handling its own event, so an action that rebuilds the sidebar must not delete this row on
 * the spot.
 */
#include "window/SidebarRow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "ui/WindowStyle.h"
#include "window/SidebarResetRow.h"

namespace {

constexpr int kLabelHeight = SidebarRow::labelHeight;
constexpr int kTitleGap = 6;

// Rows answer as buttons named by their title; a chosen row says so in its
// value.
class SidebarAccessible final : public QAccessibleWidget {
 public:
  explicit SidebarAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
    // The factory sends both row classes here. A SidebarRow reports its title and selection; the
    // reset row reports only its title as its name.
    if (auto* row = qobject_cast<SidebarRow*>(widget())) {
      if (t == QAccessible::Name) return row->title();
      if (t == QAccessible::Value) return row->isSelected() ? QStringLiteral("выбран") : QString();
    } else if (t == QAccessible::Name) {
      return SidebarResetRow::title();
    }
    return QAccessibleWidget::text(t);
  }
};

// Given to QAccessible::installFactory. It returns nullptr for every other object so that Qt's
// other factories can handle them.
QAccessibleInterface* sidebarAccessible(const QString&, QObject* object) {
  if (qobject_cast<SidebarRow*>(object) || qobject_cast<SidebarResetRow*>(object))
    return new SidebarAccessible(static_cast<QWidget*>(object));
  return nullptr;
}

}  // namespace

SidebarRow::SidebarRow(const QString& title, int64_t count, bool selected, int indent, std::function<void()> action,
                       QWidget* parent)
    : QWidget(parent),
      title_(title),
      count_(count),
      countText_(formatCount(count)),
      selected_(selected),
      indent_(indent),
      action_(std::move(action)) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(title_);
}

// 999 gives "999", 1 234 gives "1.2 тыс.", 12 345 gives "12 тыс." and 2 500 000 gives "2.5 млн".
// At the edges, 9 999 rounds to "10.0 тыс." and 999 999 to "1000 тыс.".
QString SidebarRow::formatCount(int64_t n) {
  if (n <= 0) return {};
  if (n < 1000) return QString::number(n);
  if (n < 10'000) return QString::asprintf("%.1f тыс.", static_cast<double>(n) / 1000.0);
  if (n < 1'000'000) return QString::asprintf("%.0f тыс.", static_cast<double>(n) / 1000.0);
  return QString::asprintf("%.1f млн", static_cast<double>(n) / 1'000'000.0);
}

QRect SidebarRow::countRect() const {
  // The count takes the row's rightmost countWidth pixels, at the same vertical centre as the
  // title.
  return {width() - countWidth, (height() - kLabelHeight) / 2, countWidth, kLabelHeight};
}

QRect SidebarRow::titleRect() const {
  const int x = indent_ + rowTextInset;
  // The title starts after the indent and ends kTitleGap before the count column, never narrower
  // than 30. For example, width 200 and indent 14 give x 16 and width 200 − 58 − 6 − 16 = 120.
  return {x, (height() - kLabelHeight) / 2, std::max(30, width() - countWidth - kTitleGap - x), kLabelHeight};
}

void SidebarRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  if (selected_) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.color(QPalette::Highlight));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
  }
  const QColor onSelection = pal.color(QPalette::HighlightedText);
  if (!countText_.isEmpty()) {
    QColor c = selected_ ? onSelection : WindowStyle::secondaryText();
    if (selected_) c.setAlphaF(0.85f);
    p.setFont(WindowStyle::font(11));
    p.setPen(c);
    // The clip stops a count wider than its column from running into the title.
    p.setClipRect(countRect());
    p.drawText(countRect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, countText_);
    p.setClipping(false);
  }
  p.setFont(WindowStyle::font(13, selected_ ? QFont::Medium : QFont::Normal));
  p.setPen(selected_ ? onSelection : pal.color(QPalette::WindowText));
  const QRect t = titleRect();
  p.drawText(t, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             p.fontMetrics().elidedText(title_, Qt::ElideRight, t.width()));
}

void SidebarRow::mousePressEvent(QMouseEvent* event) {
  // Every button's press is accepted so none reaches the sidebar behind the row.
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  if (action_) action_();
}

void SidebarRow::installAccessibility() {
  // A function-local static is initialised only once, so the factory is installed a single time
  // however many sidebars are built.
  static const bool installed = [] {
    QAccessible::installFactory(sidebarAccessible);
    return true;
  }();
  (void)installed;
}
