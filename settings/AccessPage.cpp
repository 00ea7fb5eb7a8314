/*
 * Builds the Access settings page from the volume probe's last result, local checks of the
 * account's standard folders and the index's list of volumes, and runs the "Проверить" check.
 * rebuild fills two groups. One is a card of folder rows. The other holds a card of mounted,
 * missing and external volumes and a card with a how-to note. While the rows are built, each
 * unreadable folder or volume is gathered so that one outcome line at the top can name them all.
 * requestPrompts marks a check as running, asks for a probe and rebuilds; checkAnswered clears
 * that mark and records the time that the next rebuild shows. Buttons on missing SMB volumes carry
 * their address as bytes, and connectVolume reads it back to mount it.
 */
#include "settings/AccessPage.h"

#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>

#include <chrono>
#include <cstdlib>
#include <set>

#include "platform/NetworkAddress.h"
#include "platform/Paths.h"
#include "service/IndexController.h"
#include "settings/ControlBytes.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsPageBuilder.h"
#include "settings/SettingsRowView.h"
#include "settings/WrappingLabel.h"
#include "ui/CellText.h"
#include "ui/PermissionColor.h"
#include "ui/WindowStyle.h"

namespace {

// The user's folder of that kind as the folder settings name it
// ("Рабочий стол" on a Russian desktop), else the English name in the home
// folder.
std::string userFolder(QStandardPaths::StandardLocation where, const char* fallback) {
  const std::string home = platform::homeDir();
  // Encoded as file names are on this system, so the result can go to byte-based path calls even
  // when the name is not UTF-8.
  std::string path = QFile::encodeName(QStandardPaths::writableLocation(where)).toStdString();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string bareHome = home;
  while (bareHome.size() > 1 && bareHome.back() == '/') bareHome.pop_back();
  // An empty answer, or one that is the home folder itself, falls back to the English name: with
  // home "/home/u" and fallback "Desktop" the result is "/home/u/Desktop".
  if (path.empty() || path == bareHome) return bareHome + "/" + fallback;
  return path;
}

// "Подключено: a, b (нет доступа)" and whether every one could be read.
std::pair<QString, Permissions::State> mountedText(const std::vector<Permissions::MountedVolume>& volumes) {
  QStringList names;
  // One unreadable volume is enough to make the whole row denied. Callers pass only non-empty
  // lists; an empty list would give granted with the bare prefix.
  bool all = true;
  for (const auto& v : volumes) {
    QString name = CellText::display(v.name);
    if (!v.accessible) {
      name += QStringLiteral(" (нет доступа)");
      all = false;
    }
    names << name;
  }
  return {QStringLiteral("Подключено: ") + names.join(QStringLiteral(", ")),
          all ? Permissions::State::granted : Permissions::State::denied};
}

}  // namespace

// Puts the coloured state word and any buttons side by side in one box, which becomes the row's
// control next to the title and detail.
SettingsRowView* AccessPage::accessRow(const QString& title, const QString& detail,
                                                     Permissions::State state, const QList<QWidget*>& buttons) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* label = new QLabel(Permissions::label(state));
  label->setObjectName(QStringLiteral("accessState"));
  // Plain text, so the state label is never read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(WindowStyle::font(11, QFont::Medium));
  QPalette palette = label->palette();
  // The state's colour is set on the label's own palette, so it shows in that colour whatever the
  // surrounding style is.
  palette.setColor(QPalette::WindowText, Permissions::color(state));
  label->setPalette(palette);
  row->addWidget(label, 0, Qt::AlignVCenter);
  for (QWidget* button : buttons) row->addWidget(button, 0, Qt::AlignVCenter);
  return new SettingsRowView(title, detail, box);
}

void AccessPage::rebuild(SettingsPageBuilder& page) {
  using Permissions::State;
  const std::string home = platform::homeDir();
  // Every "Проверить" button runs the same requestPrompts; only the identifier passed to
  // pageButton differs from row to row.
  auto check = [this, &page](const QString& identifier) {
    return page.pageButton(QStringLiteral("Проверить"), [this] { requestPrompts(); }, identifier);
  };
  const VolumeProbe::Result& probed = context_.probed();
  // What could not be read, for the outcome of a check.
  QStringList closed;

  auto* grants = new SettingsCard;
  grants->setObjectName(QStringLiteral("accessCard"));
  WrappingLabel* outcome = nullptr;
  // The outcome label is placed first on the card, but its text is set only at the end, because
  // `closed` is complete only after every row has been built.
  if (checkRunning_ || lastCheckAt_) {
    outcome = new WrappingLabel({}, WindowStyle::font(12, QFont::Medium), WrappingLabel::Tone::primary);
    outcome->setObjectName(QStringLiteral("checkOutcome"));
    grants->addPadded(outcome, 14, 4);
  }
  if (onboarding_) {
    auto* intro = page.note(QStringLiteral(
        "Linux не спрашивает разрешений: программа находит всё, что может прочитать ваша учётная запись. Здесь "
        "видно, какие папки ей недоступны и как это исправить."));
    intro->setObjectName(QStringLiteral("onboardingIntro"));
    grants->addPadded(intro, 14, 12);
  }
  // Linux keeps no privacy list in front of the user's files: the rows tell
  // what the permissions of the user's account allow.
  const char* user = std::getenv("USER");
  // The account name is added only when USER is set and not empty; otherwise %1 becomes an empty
  // string and the sentence reads without it.
  const QString account = user && *user ? QStringLiteral(" («%1»)").arg(QString::fromLocal8Bit(user)) : QString();
  grants->add(accessRow(QStringLiteral("Доступ к файлам"),
                        QStringLiteral("Отдельных разрешений Linux не требует: программа читает всё, что доступно "
                                       "вашей учётной записи%1, как и файловый менеджер. Папки, закрытые правами "
                                       "доступа, в поиск не попадают.")
                            .arg(account),
                        Permissions::fullDiskAccess(), {}));
  const struct {
    const char* title;
    QStandardPaths::StandardLocation where;
    const char* fallback;
  } folders[] = {
      {"Рабочий стол", QStandardPaths::DesktopLocation, "Desktop"},
      {"Документы", QStandardPaths::DocumentsLocation, "Documents"},
      {"Загрузки", QStandardPaths::DownloadLocation, "Downloads"},
  };
  for (const auto& f : folders) {
    const std::string path = userFolder(f.where, f.fallback);
    const QString shown = CellText::folder(path, home);
    // A folder that does not exist gets notAsked and does not count as closed; only denied adds
    // the row's title to `closed`.
    const State state = Permissions::folderAccess(path);
    QString detail;
    switch (state) {
      case State::granted: detail = QStringLiteral("Папка «%1» читается.").arg(shown); break;
      case State::denied:
        detail = QStringLiteral("Папка «%1» не читается: у вашей учётной записи нет прав на неё.").arg(shown);
        closed << QString::fromUtf8(f.title);
        break;
      case State::notAsked: detail = QStringLiteral("Папки «%1» нет.").arg(shown); break;
    }
    grants->add(accessRow(QString::fromUtf8(f.title), detail, state, {check(QStringLiteral("requestPrompts"))}));
  }
  {
    QString detail;
    State state = State::notAsked;
    // Until the first probe has come back, the row says it is checking and keeps the neutral
    // notAsked state.
    if (!context_.hasProbed()) {
      detail = QStringLiteral("Проверяю папки в домашней папке…");
    } else if (probed.closedFolders.empty()) {
      detail = QStringLiteral("Все папки в домашней папке читаются.");
      state = State::granted;
    } else {
      // At most six names fit in the detail: with 9 closed folders the first 6 are listed,
      // followed by " и ещё 3".
      constexpr qsizetype kNamed = 6;
      QStringList names;
      for (const std::string& path : probed.closedFolders) names << CellText::folder(path, home);
      // All closed folders go into the outcome, not just the six that are shown.
      closed << names;
      QString list = names.mid(0, kNamed).join(QStringLiteral(", "));
      if (names.size() > kNamed) list += QStringLiteral(" и ещё %1").arg(names.size() - kNamed);
      detail = QStringLiteral("Не читаются: %1. Их файлов нет в поиске.").arg(list);
      state = State::denied;
    }
    auto* row = accessRow(QStringLiteral("Закрытые папки"), detail, state, {check(QStringLiteral("checkFolders"))});
    row->setObjectName(QStringLiteral("closedFolders"));
    grants->add(row);
  }

  auto* volumes = new SettingsCard;
  volumes->setObjectName(QStringLiteral("volumesCard"));
  // Only volumes the probe marks as not accessible are added to the outcome, by their display
  // name.
  auto unreadable = [&closed](const std::vector<Permissions::MountedVolume>& list) {
    for (const auto& v : list)
      if (!v.accessible) closed << CellText::display(v.name);
  };
  unreadable(probed.network);
  unreadable(probed.external);
  // With no network mount, the row is neutral rather than denied.
  if (probed.network.empty()) {
    volumes->add(accessRow(QStringLiteral("Сетевые папки"),
                           QStringLiteral("Сейчас не подключено ни одной сетевой папки."), State::notAsked,
                           {check(QStringLiteral("checkAccess"))}));
  } else {
    const auto [text, state] = mountedText(probed.network);
    volumes->add(accessRow(QStringLiteral("Сетевые папки"), text, state, {check(QStringLiteral("checkAccess"))}));
  }
  // Gone from the mount table counts too: the index learns of an unmount
  // only at its next look.
  std::set<std::string> mounted;
  // The mount points that are mounted now, used to find network volumes the index still lists but
  // the system no longer has.
  for (const Volume& v : context_.mountedVolumes()) mounted.insert(v.mount);
  for (const Volume& v : context_.seams().indexVolumes()) {
    // Local volumes are skipped, and so are network volumes that are both available and still in
    // the mount table. A network volume gets an "не подключена" row when it is unavailable or
    // missing from that set.
    if (!v.isNetwork || (v.isAvailable && mounted.count(v.mount))) continue;
    // The address is shown and acted on without a password; only an SMB
    // address can be mounted from here.
    const std::string source = platform::NetworkAddress::withoutPassword(v.source);
    QWidget* control = nullptr;
    // Only a source that passes mountableSmb gets a "Подключить" button; other offline volumes get
    // a row with no control.
    if (platform::NetworkAddress::mountableSmb(source)) {
      QPushButton* connectButton = page.actionButton(
          QStringLiteral("Подключить"), [this](QAbstractButton* b) { connectVolume(b); }, CellText::display(source));
      // The address is kept as raw bytes on the button, because connectVolume has only the button
      // to go by.
      ControlBytes::carry(connectButton, "source", source);
      control = connectButton;
    }
    auto* row = page.row(QStringLiteral("«") + CellText::display(v.name) + QStringLiteral("» — не подключена"),
                         CellText::display(source), control);
    row->setObjectName(QStringLiteral("offlineVolume"));
    volumes->add(row);
  }
  if (probed.external.empty()) {
    volumes->add(accessRow(QStringLiteral("Внешние диски"), QStringLiteral("Внешние диски и флешки не подключены."),
                           State::notAsked, {check(QStringLiteral("checkAccess"))}));
  } else {
    const auto [text, state] = mountedText(probed.external);
    volumes->add(accessRow(QStringLiteral("Внешние диски"), text, state, {check(QStringLiteral("checkAccess"))}));
  }

  auto* how = new SettingsCard;
  auto* manual = page.note(QStringLiteral(
      "Если папка не читается, у вашей учётной записи нет прав на неё. Свою папку откройте в её свойствах в "
      "файловом менеджере (вкладка «Права») или командой chmod u+rx в терминале; папку другого пользователя или "
      "системы может открыть только её владелец или администратор. Сетевую папку без доступа подключите заново "
      "под нужным именем пользователя. Затем нажмите «Проверить», а чтобы файлы открытой папки появились в "
      "поиске, перестройте индекс (Ctrl+R)."));
  manual->setObjectName(QStringLiteral("accessNote"));
  how->addPadded(manual, 14, 14);

  if (outcome) {
    if (checkRunning_) {
      outcome->setText(QStringLiteral("Проверяю, что программа может прочитать…"));
    } else {
      // lastCheckAt_ is set here: the outcome label exists only when a check is running or has
      // answered, and the running case was handled above.
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(lastCheckAt_->time_since_epoch()).count();
      // The moment is shown in local time to the second, e.g. "14:05:09".
      const QString at = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
      outcome->setText(closed.isEmpty() ? QStringLiteral("Проверено в %1: всё перечисленное здесь читается.").arg(at)
                                        : QStringLiteral("Проверено в %1: не читаются — %2.")
                                              .arg(at, closed.join(QStringLiteral(", "))));
    }
  }

  page.addGroup(QStringLiteral("ДОСТУП К ФАЙЛАМ"), {grants});
  page.addGroup(QStringLiteral("СЕТЕВЫЕ И ВНЕШНИЕ ДИСКИ"), {volumes, how});
}

void AccessPage::requestPrompts() {
  // The folders and volumes are touched on the probe's thread, each within
  // its bound. The page says at once that the check runs, shows what it
  // found when the probe comes back, and is built once more a second later
  // in any case.
  checkRunning_ = true;
  // A new probe is asked for first, then the page is rebuilt at once so that it shows the
  // "Проверяю…" line.
  emit checkRequested();
  emit rebuildRequested();
  // A second later refreshRequested is emitted whether or not the probe has answered, so the page
  // is redrawn even if checkAnswered has not come yet.
  recheck_ = context_.clock().schedule(std::chrono::seconds(1), [this] { emit refreshRequested(); });
}

void AccessPage::checkAnswered(std::chrono::system_clock::time_point at) {
  // This only updates the state; it triggers no rebuild, so the new outcome appears at the next
  // rebuild.
  checkRunning_ = false;
  lastCheckAt_ = at;
}

void AccessPage::connectVolume(QAbstractButton* sender) {
  const std::string source = ControlBytes::read(sender, "source");
  // A button that carries no source does nothing.
  if (source.empty()) return;
  // The address is run through mountableSmb again, and only its parsed result is handed to the
  // mount seam.
  if (const auto address = platform::NetworkAddress::mountableSmb(source)) context_.seams().mount(*address);
}
