#include "settings/SettingsRowView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "settings/WrappingLabel.h"
#include "window/WindowStyle.h"

SettingsRowView::SettingsRowView(const QString& title, const QString& detail, QWidget* control, QWidget* toggle,
                                 QWidget* parent)
    : QWidget(parent), control_(control ? control : toggle) {
  setObjectName(QStringLiteral("settingsRow"));
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(2);
  titleLabel_ = new WrappingLabel(title, WindowStyle::font(13), WrappingLabel::Tone::primary, this);
  titleLabel_->setObjectName(QStringLiteral("title"));
  texts->addWidget(titleLabel_);
  if (!detail.isEmpty()) {
    detailLabel_ = new WrappingLabel(detail, WindowStyle::font(11), WrappingLabel::Tone::secondary, this);
    detailLabel_->setObjectName(QStringLiteral("detail"));
    texts->addWidget(detailLabel_);
  }

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 10, 14, 10);
  row->setSpacing(12);
  row->addLayout(texts, 1);
  if (control_) {
    control_->setParent(this);
    control_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(control_, 0, Qt::AlignRight | Qt::AlignVCenter);
  }
  setMinimumHeight(detailLabel_ ? 44 : 38);
}
