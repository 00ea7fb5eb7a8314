// The General and Appearance pages and the actions behind their controls,
// including the two generic ones other pages use for their own keys.
#include <QCheckBox>
#include <QComboBox>

#include "platform/Defaults.h"
#include "prefs/ChangeNotifications.h"
#include "prefs/LaunchAtLogin.h"
#include "prefs/SettingChoices.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsRowView.h"
#include "settings/SettingsWindowController.h"
#include "settings/WrappingLabel.h"
#include "ui/AppTheme.h"
#include "ui/WindowStyle.h"
#include "ui/WindowSystem.h"

namespace {

platform::Defaults& defaults() { return platform::Defaults::shared(); }

// The optional result columns: identifier and title.
constexpr std::pair<const char*, const char*> kColumns[] = {
    {"folder", "Папка"}, {"size", "Размер"}, {"date", "Изменён"}, {"kind", "Тип"}};

std::string keyOf(const QObject* control) { return control->property("key").toByteArray().toStdString(); }

}  // namespace

// ---------------------------------------------------------------- pages

void SettingsWindowController::buildGeneral() {
  auto* window = new SettingsCard;
  window->add(new SettingsRowView(
      QStringLiteral("Показывать недавно открытые при пустом поиске"),
      QStringLiteral("Пока строка поиска пуста, список показывает файлы, которые вы открывали последними."), nullptr,
      switchControl("showRecentFiles", defaultsBool("showRecentFiles", true))));
  window->add(new SettingsRowView(QStringLiteral("Скрывать окно после открытия файла"), QString(), nullptr,
                                  switchControl("hideAfterOpen", defaultsBool("hideAfterOpen", false))));
  window->add(new SettingsRowView(QStringLiteral("Скрывать окно при переключении в другую программу"), QString(),
                                  nullptr, switchControl("hideOnBlur", defaultsBool("hideOnBlur", false))));
  addGroup(QStringLiteral("ОКНО"), {window});

  auto* app = new SettingsCard;
  app->add(new SettingsRowView(
      QStringLiteral("Показывать значок на панели задач"), QString(), nullptr,
      switchControl("showDockIcon", defaultsBool("showDockIcon", true), &SettingsWindowController::dockChanged)));
  app->add(new SettingsRowView(QStringLiteral("Показывать значок в области уведомлений"), QString(), nullptr,
                               switchControl("showMenuBarIcon", defaultsBool("showMenuBarIcon", true),
                                             &SettingsWindowController::menuIconChanged)));
  app->add(new SettingsRowView(
      QStringLiteral("Открывать при входе в систему"), QString(), nullptr,
      switchControl("__login", LaunchAtLogin::isEnabled(), &SettingsWindowController::loginChanged)));
  addGroup(QStringLiteral("ПРИЛОЖЕНИЕ"), {app});

  auto* hotkey = new SettingsCard;
  hotkey->add(new SettingsRowView(
      QStringLiteral("Сочетание клавиш"),
      QStringLiteral("Если сочетание занято другой программой, Linux его не назначит — выберите другое."),
      popupControl("hotkeyMode",
                   {QStringLiteral("Alt+Space (по умолчанию)"), QStringLiteral("Ctrl+Space"),
                    QStringLiteral("Super+Alt+Space"), QStringLiteral("Super+Shift+Space")},
                   SettingChoices::hotkeyMode(), &SettingsWindowController::hotkeyChanged)));
  addGroup(QStringLiteral("ГОРЯЧАЯ КЛАВИША"), {hotkey});
}

void SettingsWindowController::buildAppearance() {
  auto* look = new SettingsCard;
  look->add(new SettingsRowView(
      QStringLiteral("Тема"), QString(),
      popupControl("themeMode", {QStringLiteral("Как в системе"), QStringLiteral("Светлая"), QStringLiteral("Тёмная")},
                   SettingChoices::themeMode(), &SettingsWindowController::themeChanged)));
  look->add(new SettingsRowView(
      QStringLiteral("Размер текста в результатах"), QString(),
      popupControl("resultTextSize", {QStringLiteral("Обычный"), QStringLiteral("Мелкий"), QStringLiteral("Крупный")},
                   SettingChoices::resultTextSize(), &SettingsWindowController::textSizeChanged)));
  look->add(new SettingsRowView(
      QStringLiteral("Формат даты"), QString(),
      popupControl("dateFormatMode",
                   {QStringLiteral("Дата и время"), QStringLiteral("Только дата"), QStringLiteral("Относительная")},
                   SettingChoices::dateFormatMode(), &SettingsWindowController::dateChanged)));
  addGroup(QStringLiteral("ОФОРМЛЕНИЕ"), {look});

  auto* columns = new SettingsCard;
  for (const auto& [id, title] : kColumns) {
    const QString name = QString::fromUtf8(title);
    columns->add(new SettingsRowView(
        name, QStringLiteral("Показывать колонку «") + name + QStringLiteral("» в списке результатов."), nullptr,
        switchControl(id, defaultsBool(std::string("col.") + id, true), &SettingsWindowController::columnToggled)));
  }
  columns->addPadded(new WrappingLabel(QStringLiteral("Ширину и порядок колонок можно менять — это сохраняется автоматически."),
                                       WindowStyle::font(11), WrappingLabel::Tone::secondary),
                     12, 12);
  addGroup(QStringLiteral("КОЛОНКИ В СПИСКЕ"), {columns});
}

// ---------------------------------------------------------------- actions

void SettingsWindowController::switchChanged(QCheckBox* sender) {
  const std::string key = keyOf(sender);
  if (key.empty() || key == "__login") return;
  defaults().set(key, sender->isChecked());
  stored();
  // The search window re-applies its columns when updates are paused or
  // resumed.
  if (key == "pauseIndexUpdates") ChangeNotifications::shared().post(ChangeNotifications::columnsChangedName);
}

void SettingsWindowController::popupChanged(QComboBox* sender) {
  const std::string key = keyOf(sender);
  if (key.empty()) return;
  defaults().set(key, sender->currentIndex());
  stored();
}

void SettingsWindowController::themeChanged(QComboBox* sender) {
  defaults().set("themeMode", sender->currentIndex());
  stored();
  AppTheme::apply();
}

void SettingsWindowController::textSizeChanged(QComboBox* sender) {
  defaults().set("resultTextSize", sender->currentIndex());
  stored();
  ChangeNotifications::shared().post(ChangeNotifications::appearanceChangedName);
}

void SettingsWindowController::dateChanged(QComboBox* sender) {
  defaults().set("dateFormatMode", sender->currentIndex());
  stored();
  ChangeNotifications::shared().post(ChangeNotifications::appearanceChangedName);
}

void SettingsWindowController::hotkeyChanged(QComboBox* sender) {
  defaults().set("hotkeyMode", sender->currentIndex());
  stored();
  ChangeNotifications::shared().post(ChangeNotifications::hotkeyChangedName);
}

void SettingsWindowController::dockChanged(QCheckBox* sender) {
  defaults().set("showDockIcon", sender->isChecked());
  stored();
  WindowSystem::setShownOnTaskbar(sender->isChecked());
}

void SettingsWindowController::menuIconChanged(QCheckBox* sender) {
  defaults().set("showMenuBarIcon", sender->isChecked());
  stored();
  emit menuBarIconSettingChanged();
}

void SettingsWindowController::loginChanged(QCheckBox* sender) {
  // Nothing is stored: the autostart entry itself is the setting.
  if (sender->isChecked()) {
    if (!LaunchAtLogin::enable()) sender->setChecked(false);
  } else if (!LaunchAtLogin::disable()) {
    sender->setChecked(LaunchAtLogin::isEnabled());
  }
}

void SettingsWindowController::columnToggled(QCheckBox* sender) {
  const std::string id = keyOf(sender);
  if (id.empty()) return;
  defaults().set("col." + id, sender->isChecked());
  stored();
  ChangeNotifications::shared().post(ChangeNotifications::columnsChangedName);
}
