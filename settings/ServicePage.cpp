// The Service page: the settings file (export and import) and the switch of
// the anonymous install statistics.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include "platform/Defaults.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsRowView.h"
#include "settings/SettingsTransfer.h"
#include "settings/SettingsWindow.h"
#include "settings/SettingsWindowController.h"

namespace {

QFileDialog* settingsFileDialog(QWidget* window, const QString& title, const char* name) {
  auto* dialog = new QFileDialog(window, title);
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setNameFilter(QStringLiteral("Файлы JSON (*.json)"));
  dialog->setDirectory(QDir::homePath());
  dialog->setWindowModality(Qt::WindowModal);
  QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  return dialog;
}

}  // namespace

void SettingsWindowController::buildService() {
  auto* transfer = new SettingsCard;
  transfer->add(new SettingsRowView(
      QStringLiteral("Сохранить настройки в файл"), QStringLiteral("Все настройки приложения в одном JSON-файле."),
      pageButton(QStringLiteral("Сохранить…"), &SettingsWindowController::exportSettings, QStringLiteral("export"))));
  transfer->add(new SettingsRowView(
      QStringLiteral("Загрузить настройки из файла"), QStringLiteral("Настройки из файла заменят текущие."),
      pageButton(QStringLiteral("Загрузить…"), &SettingsWindowController::importSettings, QStringLiteral("import"))));
  addGroup(QStringLiteral("ПЕРЕНОС НАСТРОЕК"), {transfer});

  auto* stats = new SettingsCard;
  stats->add(new SettingsRowView(
      QStringLiteral("Отправлять анонимную статистику"),
      QStringLiteral("Номер установки, версия приложения и версия системы. Без имён файлов и путей."),
      switchControl("sendInstallStats", defaultsBool("sendInstallStats", true))));
  addGroup(QStringLiteral("СТАТИСТИКА УСТАНОВОК"), {stats});
}

void SettingsWindowController::presentTransferError(const QString& message) {
  if (!window_) return;
  presentSheet(QStringLiteral("Не удалось перенести настройки"), message, {QStringLiteral("Понятно")}, nullptr,
               nullptr, MessageSheet::Style::warning);
}

void SettingsWindowController::exportSettings() {
  if (!window_) return;
  // What is stored now; changes made while the dialog is open stay out.
  const nlohmann::json object = SettingsTransfer::exportObject(platform::Defaults::shared());
  QFileDialog* dialog = settingsFileDialog(window_, QStringLiteral("Сохранить настройки"), "exportSettings");
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setDefaultSuffix(QStringLiteral("json"));
  dialog->selectFile(QString::fromUtf8(SettingsTransfer::fileName));
  connect(dialog, &QFileDialog::fileSelected, this, [this, object](const QString& chosen) {
    if (chosen.isEmpty()) return;
    const auto text = SettingsTransfer::toText(object);
    if (!text) {
      presentTransferError(QString::fromUtf8(SettingsTransfer::exportFailedText));
      return;
    }
    if (const auto why = SettingsTransfer::writeFile(QFile::encodeName(chosen).toStdString(), *text))
      presentTransferError(QString::fromUtf8(SettingsTransfer::writeFailedText) + QString::fromStdString(*why));
  });
  dialog->open();
}

void SettingsWindowController::importSettings() {
  if (!window_) return;
  QFileDialog* dialog = settingsFileDialog(window_, QStringLiteral("Загрузить настройки"), "importSettings");
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& chosen) {
    if (chosen.isEmpty()) return;
    const auto result =
        SettingsTransfer::importFile(QFile::encodeName(chosen).toStdString(), platform::Defaults::shared());
    if (result.error) {
      presentTransferError(QString::fromUtf8(result.error->c_str()));
      return;
    }
    stored();
    SettingsTransfer::followImport();
    emit menuBarIconSettingChanged();
    rebuildContent();
    if (!result.skipped.empty()) presentTransferError(QString::fromStdString(result.skippedText()));
  });
  dialog->open();
}
