/*
 * Builds the widgets of a settings page into a vertical layout: group headers with spaced views,
 * switches and pop-ups that carry their settings key, push buttons, and rows that wrap them. Each
 * control's handler is connected with the page as its context object, so the connection ends when
 * the page is destroyed. A switch or pop-up without an action of its own falls back to the page's
 * storeSwitch or storePopup. addGroup remembers whether a group came before, so only the groups
 * after the first get a 16-pixel gap.
 */
#include "settings/SettingsPageBuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "settings/ControlBytes.h"
#include "settings/SettingsPage.h"
#include "settings/SettingsRowView.h"
#include "settings/SettingsSwitch.h"
#include "settings/WrappingLabel.h"
#include "ui/WindowStyle.h"

SettingsPageBuilder::SettingsPageBuilder(SettingsPage& page, QVBoxLayout* stack) : page_(page), stack_(stack) {}

void SettingsPageBuilder::addGroup(const QString& title, const QList<QWidget*>& views) {
  // The first group gets no leading gap; each later one is separated from the one before by 16
  // pixels.
  if (groupAdded_) stack_->addSpacing(16);
  groupAdded_ = true;
  auto* header =
      new WrappingLabel(title.toUpper(), WindowStyle::font(11, QFont::DemiBold), WrappingLabel::Tone::secondary);
  header->setObjectName(QStringLiteral("groupHeader"));
  stack_->addWidget(header);
  stack_->addSpacing(8);
  for (qsizetype i = 0; i < views.size(); ++i) {
    stack_->addWidget(views[i]);
    // Spacing goes only between views, never after the last: three views get two 8-pixel gaps.
    if (i + 1 < views.size()) stack_->addSpacing(8);
  }
}

QCheckBox* SettingsPageBuilder::switchControl(const std::string& key, bool isOn, SwitchAction action) {
  auto* box = new SettingsSwitch;
  box->setObjectName(QString::fromStdString(key));
  box->setChecked(isOn);
  box->setFocusPolicy(Qt::TabFocus);
  // The key as raw bytes: an identifier can name a mount path.
  ControlBytes::carry(box, "key", key);
  SettingsPage* page = &page_;
  // The default action writes the switch's checked state under its key through the page.
  if (!action) action = [page](QCheckBox* sender) { page->storeSwitch(sender); };
  // A click only: a switch set back by its own action is no new choice.
  QObject::connect(box, &QCheckBox::clicked, page, [box, action = std::move(action)] { action(box); });
  return box;
}

QComboBox* SettingsPageBuilder::popupControl(const std::string& key, const QStringList& titles, int item,
                                             PopupAction action) {
  auto* combo = new QComboBox;
  combo->setObjectName(QString::fromStdString(key));
  ControlBytes::carry(combo, "key", key);
  combo->addItems(titles);
  // The item is clamped into the list's range: with three titles, 5 becomes 2 and -1 becomes 0.
  combo->setCurrentIndex(std::clamp(item, 0, static_cast<int>(titles.size()) - 1));
  combo->setFont(WindowStyle::font(13));
  combo->setFixedWidth(236);
  combo->setFocusPolicy(Qt::TabFocus);
  SettingsPage* page = &page_;
  if (!action) action = [page](QComboBox* sender) { page->storePopup(sender); };
  // activated fires only on a user's choice, not on the setCurrentIndex above, so building the
  // pop-up stores nothing.
  QObject::connect(combo, &QComboBox::activated, page, [combo, action = std::move(action)] { action(combo); });
  return combo;
}

namespace {

QPushButton* plainButton(const QString& title, const QString& identifier) {
  auto* button = new QPushButton(title);
  button->setObjectName(identifier);
  button->setFont(WindowStyle::font(13));
  // Auto-default is off, so focusing the button inside a dialog does not make it the button that
  // Return presses.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

QPushButton* SettingsPageBuilder::pageButton(const QString& title, ButtonAction action, const QString& identifier) {
  QPushButton* button = plainButton(title, identifier);
  // The style fits the frame tightly around a small font: leave the title
  // some air at both ends.
  button->setFixedWidth(button->sizeHint().width() + 16);
  QObject::connect(button, &QPushButton::clicked, &page_, [action = std::move(action)] { action(); });
  return button;
}

QPushButton* SettingsPageBuilder::actionButton(const QString& title, SenderAction action, const QString& identifier) {
  QPushButton* button = plainButton(title, identifier);
  button->setFocusPolicy(Qt::TabFocus);
  // The button hands itself to the action, so one action can serve many buttons and read what each
  // carries.
  QObject::connect(button, &QPushButton::clicked, &page_, [button, action = std::move(action)] { action(button); });
  return button;
}

SettingsRowView* SettingsPageBuilder::row(const QString& title, const QString& detail, QWidget* control) {
  return new SettingsRowView(title, detail, control);
}

SettingsRowView* SettingsPageBuilder::switchRow(const QString& title, const QString& detail, const std::string& key,
                                                bool isOn, SwitchAction action) {
  // The switch goes in as the toggle argument with a null control, so the row shows the switch.
  return new SettingsRowView(title, detail, nullptr, switchControl(key, isOn, std::move(action)));
}

SettingsRowView* SettingsPageBuilder::valueRow(const QString& title, const QString& value) {
  auto* label = new WrappingLabel(value, WindowStyle::font(13), WrappingLabel::Tone::secondary);
  label->setObjectName(QStringLiteral("value"));
  label->setWordWrap(false);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return new SettingsRowView(title, QString(), label);
}

WrappingLabel* SettingsPageBuilder::note(const QString& text) {
  return new WrappingLabel(text, WindowStyle::font(11), WrappingLabel::Tone::secondary);
}
