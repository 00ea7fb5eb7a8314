/*
 * Stacks a settings row over a status line: the head row spans the full width at the top, and the
 * status line is inset kSide pixels at each side and pulled kStatusOverlap pixels up into the
 * head's bottom margin. heightForWidth and resizeEvent use the same arithmetic, so the height the
 * layout reserves matches where the children are placed.
 */
#include "settings/NetworkVolumeRow.h"

#include <algorithm>

#include "settings/NetworkStatusLine.h"
#include "settings/SettingsRowView.h"

namespace {
constexpr int kSide = 14;
constexpr int kBottom = 10;
// The head row keeps 10 pixels under its texts; the status line starts 6
// under them.
constexpr int kStatusOverlap = 4;
constexpr int kLeast = 56;
}  // namespace

NetworkVolumeRow::NetworkVolumeRow(const QString& title, const QString& scope, NetworkStatusLine* status,
                                   QWidget* control, QWidget* parent)
    : QWidget(parent), status_(status), control_(control) {
  setObjectName(QStringLiteral("networkVolumeRow"));
  head_ = new SettingsRowView(title, scope, control, nullptr, this);
  status_->setParent(this);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QString NetworkVolumeRow::title() const { return head_->title(); }
QString NetworkVolumeRow::scope() const { return head_->detail(); }

int NetworkVolumeRow::heightForWidth(int width) const {
  const int head = head_->heightForWidth(width) - kStatusOverlap;
  // For example, a head of 60 at width 480 gives 56; a status line of 18 at width 452 gives 56 +
  // 18 + 10 = 84, above the kLeast floor of 56.
  return std::max(kLeast, head + status_->heightForWidth(width - 2 * kSide) + kBottom);
}

QSize NetworkVolumeRow::sizeHint() const { return {480, heightForWidth(480)}; }

void NetworkVolumeRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int w = width();
  const int head = head_->heightForWidth(w);
  head_->setGeometry(0, 0, w, head);
  // Clamped to 1 so a row narrower than 28 pixels still gives the status line a positive width.
  const int statusWidth = std::max(1, w - 2 * kSide);
  status_->setGeometry(kSide, head - kStatusOverlap, statusWidth, status_->heightForWidth(statusWidth));
}
