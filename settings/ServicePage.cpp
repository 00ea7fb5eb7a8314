/*
 * Builds the Service page and runs the settings file transfer. Export snapshots the stored
 * settings as JSON when the button is pressed, then writes them to the file chosen in a
 * window-modal save dialog. Import reads the chosen file into the shared defaults, then makes the
 * application follow the new values. Both dialogs delete themselves when finished, and each
 * failure is shown in the same warning dialog.
 */
#include "settings/ServicePage.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include "platform/Defaults.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsPageBuilder.h"
#include "settings/SettingsRowView.h"
#include "settings/SettingsTransfer.h"
#include "settings/SettingsWindow.h"

namespace {

// Opened with open() rather than run modally, so control returns at once; deleteLater on finished
// frees the dialog whether it was accepted or cancelled.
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

void ServicePage::rebuild(SettingsPageBuilder& page) {
  auto* transfer = new SettingsCard;
  transfer->add(page.row(
      QStringLiteral("Сохранить настройки в файл"), QStringLiteral("Все настройки приложения в одном JSON-файле."),
      page.pageButton(QStringLiteral("Сохранить…"), [this] { exportSettings(); }, QStringLiteral("export"))));
  transfer->add(page.row(
      QStringLiteral("Загрузить настройки из файла"), QStringLiteral("Настройки из файла заменят текущие."),
      page.pageButton(QStringLiteral("Загрузить…"), [this] { importSettings(); }, QStringLiteral("import"))));
  page.addGroup(QStringLiteral("ПЕРЕНОС НАСТРОЕК"), {transfer});

  auto* stats = new SettingsCard;
  stats->add(page.row(
      QStringLiteral("Отправлять анонимную статистику"),
      QStringLiteral("Номер установки, версия приложения и версия системы. Без имён файлов и путей."),
      page.switchControl("sendInstallStats", defaultsBool("sendInstallStats", true))));
  page.addGroup(QStringLiteral("СТАТИСТИКА УСТАНОВОК"), {stats});
}

void ServicePage::presentTransferError(const QString& message) {
  // Without a window there is nothing to attach the dialog to, so the error is dropped.
  if (!context_.window()) return;
  context_.presentDialog(QStringLiteral("Не удалось перенести настройки"), message, {QStringLiteral("Понятно")}, nullptr,
                        nullptr, MessageDialog::Style::warning);
}

void ServicePage::exportSettings() {
  QWidget* window = context_.window();
  if (!window) return;
  // What is stored now; changes made while the dialog is open stay out.
  const nlohmann::json object = SettingsTransfer::exportObject(platform::Defaults::shared());
  QFileDialog* dialog = settingsFileDialog(window, QStringLiteral("Сохранить настройки"), "exportSettings");
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setDefaultSuffix(QStringLiteral("json"));
  dialog->selectFile(QString::fromUtf8(SettingsTransfer::fileName));
  // The snapshot is captured by value, so the file holds the settings as they were when the dialog
  // opened.
  connect(dialog, &QFileDialog::fileSelected, this, [this, object](const QString& chosen) {
    // An empty selection writes nothing.
    if (chosen.isEmpty()) return;
    const auto text = SettingsTransfer::toText(object);
    // Serialising can fail on its own, before any file is touched.
    if (!text) {
      presentTransferError(QString::fromUtf8(SettingsTransfer::exportFailedText));
      return;
    }
    // The path goes through the file-system encoding. On failure writeFile returns a reason, which
    // is appended to the error text.
    if (const auto why = SettingsTransfer::writeFile(QFile::encodeName(chosen).toStdString(), *text))
      presentTransferError(QString::fromUtf8(SettingsTransfer::writeFailedText) + QString::fromStdString(*why));
  });
  dialog->open();
}

void ServicePage::importSettings() {
  QWidget* window = context_.window();
  if (!window) return;
  QFileDialog* dialog = settingsFileDialog(window, QStringLiteral("Загрузить настройки"), "importSettings");
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& chosen) {
    if (chosen.isEmpty()) return;
    const auto result =
        SettingsTransfer::importFile(QFile::encodeName(chosen).toStdString(), platform::Defaults::shared());
    // A failed import stops here, before any signal, so the application keeps following the old
    // values.
    if (result.error) {
      presentTransferError(QString::fromUtf8(result.error->c_str()));
      return;
    }
    // Order matters: listeners learn of the store, the application follows the import, the tray
    // follows its icon setting and the page is rebuilt. Only then are skipped keys reported.
    emit stored();
    SettingsTransfer::followImport();
    emit menuBarIconSettingChanged();
    emit rebuildRequested();
    if (!result.skipped.empty()) presentTransferError(QString::fromStdString(result.skippedText()));
  });
  dialog->open();
}
