/*
 * Builds the Appearance page: a card of three popups for theme, result text size and date format,
 * and a card of switches, one for each optional result column. Each change is first stored. A
 * theme change is applied to the window style at once. A text size or date format change posts the
 * appearance notification. A column switch writes its own "col."-prefixed default, emits stored
 * and posts the columns notification.
 */
#include "settings/AppearancePage.h"

#include <QCheckBox>
#include <QComboBox>

#include "platform/Defaults.h"
#include "prefs/ChangeNotifications.h"
#include "prefs/SettingChoices.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsPageBuilder.h"
#include "settings/SettingsRowView.h"
#include "settings/WrappingLabel.h"
#include "ui/AppTheme.h"

namespace {

// The optional result columns: identifier and title.
constexpr std::pair<const char*, const char*> kColumns[] = {
    {"folder", "Папка"}, {"size", "Размер"}, {"date", "Изменён"}, {"kind", "Тип"}};

}  // namespace

void AppearancePage::rebuild(SettingsPageBuilder& page) {
  auto* look = new SettingsCard;
  look->add(page.row(
      QStringLiteral("Тема"), QString(),
      page.popupControl("themeMode",
                        {QStringLiteral("Как в системе"), QStringLiteral("Светлая"), QStringLiteral("Тёмная")},
                        SettingChoices::themeMode(), [this](QComboBox* c) { themeChanged(c); })));
  look->add(page.row(
      QStringLiteral("Размер текста в результатах"), QString(),
      page.popupControl("resultTextSize",
                        {QStringLiteral("Обычный"), QStringLiteral("Мелкий"), QStringLiteral("Крупный")},
                        SettingChoices::resultTextSize(), [this](QComboBox* c) { resultLookChanged(c); })));
  look->add(page.row(
      QStringLiteral("Формат даты"), QString(),
      page.popupControl("dateFormatMode",
                        {QStringLiteral("Дата и время"), QStringLiteral("Только дата"), QStringLiteral("Относительная")},
                        SettingChoices::dateFormatMode(), [this](QComboBox* c) { resultLookChanged(c); })));
  page.addGroup(QStringLiteral("ОФОРМЛЕНИЕ"), {look});

  auto* columns = new SettingsCard;
  // The column's identifier names the switch, and its default lives under "col." plus that
  // identifier: "size" reads "col.size", which is shown when it has never been set.
  for (const auto& [id, title] : kColumns) {
    const QString name = QString::fromUtf8(title);
    columns->add(page.switchRow(name, QStringLiteral("Показывать колонку «") + name + QStringLiteral("» в списке результатов."),
                                id, defaultsBool(std::string("col.") + id, true),
                                [this](QCheckBox* b) { columnToggled(b); }));
  }
  columns->addPadded(
      page.note(QStringLiteral("Ширину и порядок колонок можно менять — это сохраняется автоматически.")), 12, 12);
  page.addGroup(QStringLiteral("КОЛОНКИ В СПИСКЕ"), {columns});
}

void AppearancePage::themeChanged(QComboBox* sender) {
  storePopup(sender);
  AppTheme::apply();
}

void AppearancePage::resultLookChanged(QComboBox* sender) {
  storePopup(sender);
  ChangeNotifications::shared().post(ChangeNotifications::appearanceChangedName);
}

void AppearancePage::columnToggled(QCheckBox* sender) {
  // The switch is keyed by the bare identifier, while the stored key carries the "col." prefix;
  // that is why this writes to Defaults directly instead of calling storeSwitch.
  const std::string id = keyOf(sender);
  // A switch without an identifier stores nothing and notifies no one.
  if (id.empty()) return;
  platform::Defaults::shared().set("col." + id, sender->isChecked());
  emit stored();
  ChangeNotifications::shared().post(ChangeNotifications::columnsChangedName);
}
