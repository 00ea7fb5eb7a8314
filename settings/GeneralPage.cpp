/*
 * Builds the General page from three cards: window behaviour switches, application switches
 * (taskbar icon, tray icon, start at login) and the global hot key popup. Most values come from
 * stored defaults, each with its own fallback. Starting at login is the exception: it is read from
 * the autostart entry itself. Handlers store the value and then apply it. The taskbar icon is set
 * directly, the tray icon through a signal and the hot key through a posted notification. The
 * login switch instead turns the autostart entry on or off and puts the switch back when that
 * fails.
 */
#include "settings/GeneralPage.h"

#include <QCheckBox>
#include <QComboBox>

#include "prefs/ChangeNotifications.h"
#include "prefs/LaunchAtLogin.h"
#include "prefs/SettingChoices.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsPageBuilder.h"
#include "settings/SettingsRowView.h"
#include "ui/WindowSystem.h"

void GeneralPage::rebuild(SettingsPageBuilder& page) {
  auto* window = new SettingsCard;
  // The defaults differ by switch: recent files and both icons are on when never set, while hiding
  // after opening and hiding on blur are off.
  window->add(page.switchRow(
      QStringLiteral("Показывать недавно открытые при пустом поиске"),
      QStringLiteral("Пока строка поиска пуста, список показывает файлы, которые вы открывали последними."),
      "showRecentFiles", defaultsBool("showRecentFiles", true)));
  window->add(page.switchRow(QStringLiteral("Скрывать окно после открытия файла"), QString(), "hideAfterOpen",
                             defaultsBool("hideAfterOpen", false)));
  window->add(page.switchRow(QStringLiteral("Скрывать окно при переключении в другую программу"), QString(),
                             "hideOnBlur", defaultsBool("hideOnBlur", false)));
  page.addGroup(QStringLiteral("ОКНО"), {window});

  auto* app = new SettingsCard;
  app->add(page.switchRow(QStringLiteral("Показывать значок на панели задач"), QString(), "showDockIcon",
                          defaultsBool("showDockIcon", true), [this](QCheckBox* b) { dockChanged(b); }));
  app->add(page.switchRow(QStringLiteral("Показывать значок в области уведомлений"), QString(), "showMenuBarIcon",
                          defaultsBool("showMenuBarIcon", true), [this](QCheckBox* b) { menuIconChanged(b); }));
  // The "__login" identifier is not a defaults key read here: the switch shows what LaunchAtLogin
  // reports.
  app->add(page.switchRow(QStringLiteral("Открывать при входе в систему"), QString(), "__login",
                          LaunchAtLogin::isEnabled(), [this](QCheckBox* b) { loginChanged(b); }));
  page.addGroup(QStringLiteral("ПРИЛОЖЕНИЕ"), {app});

  auto* hotkey = new SettingsCard;
  hotkey->add(page.row(
      QStringLiteral("Сочетание клавиш"),
      QStringLiteral("Если сочетание занято другой программой, Linux его не назначит — выберите другое."),
      page.popupControl("hotkeyMode",
                        {QStringLiteral("Alt+Space (по умолчанию)"), QStringLiteral("Ctrl+Space"),
                         QStringLiteral("Super+Alt+Space"), QStringLiteral("Super+Shift+Space")},
                        SettingChoices::hotkeyMode(), [this](QComboBox* c) { hotkeyChanged(c); })));
  page.addGroup(QStringLiteral("ГОРЯЧАЯ КЛАВИША"), {hotkey});
}

void GeneralPage::hotkeyChanged(QComboBox* sender) {
  storePopup(sender);
  ChangeNotifications::shared().post(ChangeNotifications::hotkeyChangedName);
}

void GeneralPage::dockChanged(QCheckBox* sender) {
  storeSwitch(sender);
  // The taskbar icon follows the switch at once, right after the value is stored.
  WindowSystem::setShownOnTaskbar(sender->isChecked());
}

void GeneralPage::menuIconChanged(QCheckBox* sender) {
  storeSwitch(sender);
  // The tray icon is owned elsewhere, so the page only signals that the stored value changed.
  emit menuBarIconSettingChanged();
}

void GeneralPage::loginChanged(QCheckBox* sender) {
  // Nothing is stored: the autostart entry itself is the setting.
  if (sender->isChecked()) {
    // If the entry cannot be written, the switch is turned back off so it never claims an
    // autostart that does not exist.
    if (!LaunchAtLogin::enable()) sender->setChecked(false);
  } else if (!LaunchAtLogin::disable()) {
    // If removal fails, the switch takes whatever state the autostart entry really has, rather
    // than simply being checked again.
    sender->setChecked(LaunchAtLogin::isEnabled());
  }
}
