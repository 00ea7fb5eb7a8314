// The Index page: figures about the index and this run, the network-volume
// card, and the upkeep of the index (pausing updates, rebuilding,
// compacting, showing and deleting the index file).
#include <sys/stat.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QLocale>
#include <QPushButton>
#include <QUrl>

#include "platform/FileUri.h"
#include "platform/qt/FileManager.h"
#include "prefs/IndexStats.h"
#include "service/IndexController.h"
#include "settings/NetworkStatus.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsRowView.h"
#include "settings/SettingsWindowController.h"

namespace {

QString fmt(int64_t n) { return QString::fromStdString(IndexController::fmt(n)); }

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

QString SettingsWindowController::byteCountText(int64_t bytes) {
  static const QLocale russian(QLocale::Russian, QLocale::Russia);
  if (bytes < 1000) {
    const int64_t n = bytes < 0 ? 0 : bytes;
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(NetworkStatus::pluralForm(n, "байт", "байта", "байт"));
  }
  // Decimal units, with fewer decimals for the smaller ones; a fraction of
  // zeros is left out.
  struct Unit {
    double size;
    const char* name;
    int decimals;
  };
  static constexpr Unit units[] = {{1e3, "КБ", 0}, {1e6, "МБ", 1}, {1e9, "ГБ", 2}, {1e12, "ТБ", 2}};
  size_t u = 0;
  while (u + 1 < std::size(units) && static_cast<double>(bytes) >= units[u + 1].size * 0.9995) ++u;
  QString number = russian.toString(static_cast<double>(bytes) / units[u].size, 'f', units[u].decimals);
  const QString point = russian.decimalPoint();
  if (number.contains(point)) {
    while (number.endsWith(QLatin1Char('0'))) number.chop(1);
    if (number.endsWith(point)) number.chop(point.size());
  }
  return number + QLatin1Char(' ') + QString::fromUtf8(units[u].name);
}

// ---------------------------------------------------------------- page

void SettingsWindowController::buildIndex() {
  IndexController& service = service_;
  IndexStats& stats = IndexStats::shared();
  auto* figures = new SettingsCard;
  figures->add(valueRow(QStringLiteral("Записей в индексе"), fmt(service.totalCount())));
  figures->add(valueRow(QStringLiteral("Папок"), fmt(service.folderCount())));
  figures->add(valueRow(QStringLiteral("Локаций"), fmt(static_cast<int64_t>(service.volumes().size()))));
  figures->add(valueRow(QStringLiteral("Поисков с момента запуска"), fmt(stats.searches())));
  figures->add(
      valueRow(QStringLiteral("Сэкономлено времени (примерно)"), QString::fromStdString(stats.savedTimeText())));
  addGroup(QStringLiteral("СТАТИСТИКА"), {figures});

  buildNetworkFolders();

  auto* upkeep = new SettingsCard;
  upkeep->add(new SettingsRowView(QStringLiteral("Пауза обновлений индекса"),
                                  QStringLiteral("Поиск продолжит работать по текущему индексу."), nullptr,
                                  switchControl("pauseIndexUpdates", defaultsBool("pauseIndexUpdates", false))));
  upkeep->add(new SettingsRowView(
      QStringLiteral("Перестроить индекс"),
      QStringLiteral("Около минуты; поиск работает по старому индексу, пока новый не готов."),
      pageButton(QStringLiteral("Перестроить"), &SettingsWindowController::rebuildIndex, QStringLiteral("rebuildIndex"))));
  upkeep->add(new SettingsRowView(
      QStringLiteral("Сжать индекс"),
      QStringLiteral("Пересобирает индекс без удалённых записей: файл становится меньше, дубли и «хвосты» исчезают."),
      pageButton(QStringLiteral("Сжать…"), &SettingsWindowController::compactIndex, QStringLiteral("compactIndex"))));
  upkeep->add(new SettingsRowView(
      QStringLiteral("Показать файл индекса"), QStringLiteral("Откроется папка с файлом индекса в файловом менеджере."),
      pageButton(QStringLiteral("Показать"), &SettingsWindowController::revealIndex, QStringLiteral("revealIndex"))));
  upkeep->add(new SettingsRowView(
      QStringLiteral("Удалить индекс"),
      QStringLiteral("Файлы не пострадают — индекс соберётся заново при следующем запуске."),
      pageButton(QStringLiteral("Удалить…"), &SettingsWindowController::deleteIndex, QStringLiteral("deleteIndex"))));
  addGroup(QStringLiteral("ОБСЛУЖИВАНИЕ"), {upkeep});
}

// ---------------------------------------------------------------- actions

void SettingsWindowController::rebuildIndex() { service_.rebuild(); }

void SettingsWindowController::compactIndex() {
  // The index file lies in the application's own data folder, on a local
  // disk.
  struct stat st {};
  const int64_t size = ::stat(service_.indexPath().c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  presentSheet(QStringLiteral("Сжать индекс?"),
               QStringLiteral("Индекс сейчас ") + byteCountText(size) +
                   QStringLiteral(". Пересборка уберёт удалённые записи и уменьшит файл. Займёт около минуты, поиск "
                                  "продолжит работать по старому индексу."),
               {QStringLiteral("Сжать"), QStringLiteral("Отмена")}, nullptr, [service = &service_](int answer) {
                 if (answer == 0) service->rebuild();
               });
}

void SettingsWindowController::revealIndex() {
  const std::string path = service_.indexPath();
  // The file manager selects the file; without one on the session bus, the
  // folder is opened.
  platform::showItems({path}, [folder = folderOf(path)] {
    QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(platform::fileUri(folder)), QUrl::StrictMode));
  });
}

void SettingsWindowController::deleteIndex() {
  QPointer<SettingsWindowController> self(this);
  presentSheet(QStringLiteral("Удалить индекс?"),
               QStringLiteral("Файлы не пострадают, но при следующем запуске программа пересоберёт индекс заново "
                              "(около минуты)."),
               {QStringLiteral("Удалить"), QStringLiteral("Отмена")}, nullptr, [self, service = &service_](int answer) {
                 if (answer != 0) return;
                 // The service keeps the file from coming back until a full
                 // rescan; a failure (no file) changes nothing.
                 service->removeIndexFile();
                 if (self) self->rebuildContent();
               });
}
