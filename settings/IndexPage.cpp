/*
 * Builds the Index page and carries out its actions. rebuild shows counts from the index service
 * and this run's search figures, lets the network card add its part, and then lays out the upkeep
 * rows. Rebuilding and compacting both call the service's rebuild; compacting first shows the
 * current file size in a confirmation dialog. Revealing asks the file manager to select the index
 * file and opens its folder if that cannot be done. Deleting asks first, removes the file through
 * the service and rebuilds the page only if the page still exists.
 */
#include "settings/IndexPage.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include "platform/FileUri.h"
#include "platform/qt/FileManager.h"
#include "prefs/ChangeNotifications.h"
#include "prefs/IndexStats.h"
#include "service/IndexController.h"
#include "settings/NetworkCard.h"
#include "settings/NetworkStatus.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsPageBuilder.h"
#include "settings/SettingsRowView.h"

namespace {

// Numbers are formatted the way IndexController formats them, so they match elsewhere.
QString fmt(int64_t n) { return QString::fromStdString(IndexController::fmt(n)); }

// Returns the folder part of a path: "/a/b" gives "/a", "/x" gives "/", and a bare "name" gives
// ".".
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Only a reference to the network card is kept, so the card must outlive the page.
IndexPage::IndexPage(SettingsContext& context, NetworkCard& networkCard, QObject* parent)
    : SettingsPage(context, parent), networkCard_(networkCard) {}

QString IndexPage::byteCountText(int64_t bytes) {
  static const QLocale russian(QLocale::Russian, QLocale::Russia);
  if (bytes < 1000) {
    // A negative size is shown as 0; below 1000 the Russian plural form is picked for the byte
    // count.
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
  // For 1234567 bytes the loop stops at megabytes (1e9 × 0.9995 is not reached), and one decimal
  // gives "1,2".
  QString number = russian.toString(static_cast<double>(bytes) / units[u].size, 'f', units[u].decimals);
  const QString point = russian.decimalPoint();
  // Trailing zeros are trimmed only when there is a decimal separator, so whole numbers such as
  // "10" keep their zeros; a separator left at the end is dropped too.
  if (number.contains(point)) {
    while (number.endsWith(QLatin1Char('0'))) number.chop(1);
    if (number.endsWith(point)) number.chop(point.size());
  }
  return number + QLatin1Char(' ') + QString::fromUtf8(units[u].name);
}

// ---------------------------------------------------------------- page

void IndexPage::rebuild(SettingsPageBuilder& page) {
  IndexController& service = context_.service();
  IndexStats& stats = IndexStats::shared();
  auto* figures = new SettingsCard;
  figures->add(page.valueRow(QStringLiteral("Записей в индексе"), fmt(service.totalCount())));
  figures->add(page.valueRow(QStringLiteral("Папок"), fmt(service.folderCount())));
  figures->add(page.valueRow(QStringLiteral("Локаций"), fmt(static_cast<int64_t>(service.volumes().size()))));
  figures->add(page.valueRow(QStringLiteral("Поисков с момента запуска"), fmt(stats.searches())));
  figures->add(
      page.valueRow(QStringLiteral("Сэкономлено времени (примерно)"), QString::fromStdString(stats.savedTimeText())));
  page.addGroup(QStringLiteral("СТАТИСТИКА"), {figures});

  // The network card builds with the same builder, after the statistics group and before the
  // upkeep group.
  networkCard_.build(page);

  auto* upkeep = new SettingsCard;
  // The search window re-applies its columns when updates are paused or
  // resumed.
  upkeep->add(page.switchRow(QStringLiteral("Пауза обновлений индекса"),
                             QStringLiteral("Поиск продолжит работать по текущему индексу."), "pauseIndexUpdates",
                             defaultsBool("pauseIndexUpdates", false), [this](QCheckBox* b) {
                               storeSwitch(b);
                               ChangeNotifications::shared().post(ChangeNotifications::columnsChangedName);
                             }));
  upkeep->add(page.row(
      QStringLiteral("Перестроить индекс"),
      QStringLiteral("Около минуты; поиск работает по старому индексу, пока новый не готов."),
      page.pageButton(QStringLiteral("Перестроить"), [this] { rebuildIndex(); }, QStringLiteral("rebuildIndex"))));
  upkeep->add(page.row(
      QStringLiteral("Сжать индекс"),
      QStringLiteral("Пересобирает индекс без удалённых записей: файл становится меньше, дубли и «хвосты» исчезают."),
      page.pageButton(QStringLiteral("Сжать…"), [this] { compactIndex(); }, QStringLiteral("compactIndex"))));
  upkeep->add(page.row(
      QStringLiteral("Показать файл индекса"), QStringLiteral("Откроется папка с файлом индекса в файловом менеджере."),
      page.pageButton(QStringLiteral("Показать"), [this] { revealIndex(); }, QStringLiteral("revealIndex"))));
  upkeep->add(page.row(
      QStringLiteral("Удалить индекс"),
      QStringLiteral("Файлы не пострадают — индекс соберётся заново при следующем запуске."),
      page.pageButton(QStringLiteral("Удалить…"), [this] { deleteIndex(); }, QStringLiteral("deleteIndex"))));
  page.addGroup(QStringLiteral("ОБСЛУЖИВАНИЕ"), {upkeep});
}

// ---------------------------------------------------------------- actions

void IndexPage::rebuildIndex() { context_.service().rebuild(); }

void IndexPage::compactIndex() {
  // The index file lies in the application's own data folder, on a local
  // disk.
  struct stat st {};
  // If stat fails, the size is taken as 0 and the dialog says "0 байт".
  const int64_t size = ::stat(context_.service().indexPath().c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  context_.presentDialog(
      QStringLiteral("Сжать индекс?"),
      QStringLiteral("Индекс сейчас ") + byteCountText(size) +
          QStringLiteral(". Пересборка уберёт удалённые записи и уменьшит файл. Займёт около минуты, поиск "
                         "продолжит работать по старому индексу."),
      {QStringLiteral("Сжать"), QStringLiteral("Отмена")}, nullptr, [service = &context_.service()](int answer) {
        // Answer 0 is the first button, "Сжать"; the callback holds only the service, not the
        // page.
        if (answer == 0) service->rebuild();
      });
}

void IndexPage::revealIndex() {
  const std::string path = context_.service().indexPath();
  // The file manager selects the file; without one on the session bus, the
  // folder is opened.
  platform::showItems({path}, [folder = folderOf(path)] {
    QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(platform::fileUri(folder)), QUrl::StrictMode));
  });
}

void IndexPage::deleteIndex() {
  // The dialog answers later, so the page is watched through a QPointer and only rebuilt if it
  // still exists then.
  QPointer<IndexPage> self(this);
  context_.presentDialog(
      QStringLiteral("Удалить индекс?"),
      QStringLiteral("Файлы не пострадают, но при следующем запуске программа пересоберёт индекс заново "
                     "(около минуты)."),
      {QStringLiteral("Удалить"), QStringLiteral("Отмена")}, nullptr,
      [self, service = &context_.service()](int answer) {
        // Any answer other than the first button, "Удалить", leaves the index alone.
        if (answer != 0) return;
        // The service keeps the file from coming back until a full
        // rescan; a failure (no file) changes nothing.
        service->removeIndexFile();
        if (self) emit self->rebuildRequested();
      });
}
