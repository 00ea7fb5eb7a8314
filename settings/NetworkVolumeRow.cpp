#include "settings/NetworkVolumeRow.h"

#include <QGridLayout>

#include "settings/NetworkStatusLine.h"
#include "settings/WrappingLabel.h"
#include "window/WindowStyle.h"

NetworkVolumeRow::NetworkVolumeRow(const QString& title, const QString& scope, NetworkStatusLine* status,
                                   QWidget* control, QWidget* parent)
    : QWidget(parent), status_(status), control_(control) {
  setObjectName(QStringLiteral("networkVolumeRow"));
  setMinimumHeight(56);
  title_ = new WrappingLabel(title, WindowStyle::font(13), WrappingLabel::Tone::primary, this);
  title_->setObjectName(QStringLiteral("volumeTitle"));
  scope_ = new WrappingLabel(scope, WindowStyle::font(11), WrappingLabel::Tone::secondary, this);
  scope_->setObjectName(QStringLiteral("volumeScope"));

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(14, 10, 14, 10);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(0);
  grid->addWidget(title_, 0, 0);
  grid->addWidget(scope_, 1, 0);
  // The controls keep their size and sit level with the second line.
  control_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  grid->addWidget(control_, 0, 1, 2, 1, Qt::AlignRight | Qt::AlignBottom);
  grid->setRowMinimumHeight(0, 0);
  grid->addItem(new QSpacerItem(0, 6, QSizePolicy::Minimum, QSizePolicy::Fixed), 2, 0);
  grid->addWidget(status_, 3, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  scope_->setContentsMargins(0, 2, 0, 0);
}

QString NetworkVolumeRow::title() const { return title_->text(); }
QString NetworkVolumeRow::scope() const { return scope_->text(); }
