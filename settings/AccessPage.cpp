// The Access page: which of the user's folders and volumes the application
// can read, and a way to mount again the network volumes the index knows
// but that are gone. Linux grants nothing through a privacy database, so
// the page only probes and tells; the probes of the volumes run on the
// volume probe's thread (a dead server never holds the window), and the
// page shows what the last probe found.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <QFile>

#include <set>

#include "app/IndexService.h"
#include "platform/NetworkAddress.h"
#include "platform/Paths.h"
#include "service/IndexController.h"
#include "settings/ControlBytes.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsRowView.h"
#include "settings/SettingsWindowController.h"
#include "settings/WrappingLabel.h"
#include "window/CellText.h"
#include "window/WindowStyle.h"

namespace {

// The user's folder of that kind as the folder settings name it
// ("Рабочий стол" on a Russian desktop), else the English name in the home
// folder.
std::string userFolder(QStandardPaths::StandardLocation where, const char* fallback) {
  const std::string home = platform::homeDir();
  std::string path = QFile::encodeName(QStandardPaths::writableLocation(where)).toStdString();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string bareHome = home;
  while (bareHome.size() > 1 && bareHome.back() == '/') bareHome.pop_back();
  if (path.empty() || path == bareHome) return bareHome + "/" + fallback;
  return path;
}

// "Подключено: a, b (нет доступа)" and whether every one could be read.
std::pair<QString, Permissions::State> mountedText(const std::vector<Permissions::MountedVolume>& volumes) {
  QStringList names;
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

SettingsRowView* SettingsWindowController::accessRow(const QString& title, const QString& detail,
                                                     Permissions::State state, const QList<QWidget*>& buttons) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* label = new QLabel(Permissions::label(state));
  label->setObjectName(QStringLiteral("accessState"));
  label->setTextFormat(Qt::PlainText);
  label->setFont(WindowStyle::font(11, QFont::Medium));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Permissions::color(state));
  label->setPalette(palette);
  row->addWidget(label, 0, Qt::AlignVCenter);
  for (QWidget* button : buttons) row->addWidget(button, 0, Qt::AlignVCenter);
  return new SettingsRowView(title, detail, box);
}

void SettingsWindowController::buildAccess() {
  using Permissions::State;
  auto request = [this] {
    return pageButton(QStringLiteral("Запросить доступ"), &SettingsWindowController::requestPrompts,
                      QStringLiteral("requestPrompts"));
  };
  auto check = [this] {
    return pageButton(QStringLiteral("Проверить"), &SettingsWindowController::requestPrompts,
                      QStringLiteral("checkAccess"));
  };
  auto note = [](const QString& text) {
    return new WrappingLabel(text, WindowStyle::font(11), WrappingLabel::Tone::secondary);
  };

  auto* grants = new SettingsCard;
  grants->setObjectName(QStringLiteral("accessCard"));
  if (onboarding_) {
    auto* intro = note(QStringLiteral(
        "Чтобы находить все файлы, программе нужны разрешения Linux. Выдайте их по порядку — статус обновится сам."));
    intro->setObjectName(QStringLiteral("onboardingIntro"));
    grants->addPadded(intro, 14, 12);
  }
  // Linux has no settings pane to grant full access in: the row only tells.
  grants->add(accessRow(QStringLiteral("Полный доступ к диску"),
                        QStringLiteral("Главное разрешение: без него Linux скрывает Документы, Рабочий стол, "
                                       "Загрузки, почту и сетевые диски."),
                        Permissions::fullDiskAccess(), {}));
  const struct {
    const char* title;
    const char* detail;
    QStandardPaths::StandardLocation where;
    const char* fallback;
  } folders[] = {
      {"Рабочий стол", "Доступ к папке «Рабочий стол».", QStandardPaths::DesktopLocation, "Desktop"},
      {"Документы", "Доступ к папке «Документы».", QStandardPaths::DocumentsLocation, "Documents"},
      {"Загрузки", "Доступ к папке «Загрузки».", QStandardPaths::DownloadLocation, "Downloads"},
  };
  for (const auto& f : folders)
    grants->add(accessRow(QString::fromUtf8(f.title), QString::fromUtf8(f.detail),
                          Permissions::folderAccess(userFolder(f.where, f.fallback)), {request()}));

  auto* volumes = new SettingsCard;
  volumes->setObjectName(QStringLiteral("volumesCard"));
  if (cachedNetwork_.empty()) {
    volumes->add(accessRow(QStringLiteral("Сетевые папки"),
                           QStringLiteral("Сейчас не подключено ни одной сетевой папки."), State::notAsked, {check()}));
  } else {
    const auto [text, state] = mountedText(cachedNetwork_);
    volumes->add(accessRow(QStringLiteral("Сетевые папки"), text, state, {check()}));
  }
  // Gone from the mount table counts too: the index learns of an unmount
  // only at its next look.
  std::set<std::string> mounted;
  for (const Volume& v : mountedVolumes()) mounted.insert(v.mount);
  for (const Volume& v : seams_.indexVolumes()) {
    if (!v.isNetwork || (v.isAvailable && mounted.count(v.mount))) continue;
    // The address is shown and acted on without a password; only an SMB
    // address can be mounted from here.
    const std::string source = platform::NetworkAddress::withoutPassword(v.source);
    QWidget* control = nullptr;
    if (platform::NetworkAddress::mountableSmb(source)) {
      QPushButton* connectButton = actionButton(QStringLiteral("Подключить"), &SettingsWindowController::connectVolume,
                                                CellText::display(source));
      ControlBytes::carry(connectButton, "source", source);
      control = connectButton;
    }
    auto* row = new SettingsRowView(QStringLiteral("«") + CellText::display(v.name) + QStringLiteral("» — не подключена"),
                                    CellText::display(source), control);
    row->setObjectName(QStringLiteral("offlineVolume"));
    volumes->add(row);
  }
  if (cachedExternal_.empty()) {
    volumes->add(accessRow(QStringLiteral("Внешние диски"), QStringLiteral("Внешние диски и флешки не подключены."),
                           State::notAsked, {check()}));
  } else {
    const auto [text, state] = mountedText(cachedExternal_);
    volumes->add(accessRow(QStringLiteral("Внешние диски"), text, state, {check()}));
  }

  auto* how = new SettingsCard;
  auto* manual = note(QStringLiteral(
      "Разрешения нельзя выдать из приложения — только вручную, в свойствах папки в файловом менеджере. После "
      "выдачи вернитесь сюда: статус обновится сам. Если нет — перезапустите приложение."));
  manual->setObjectName(QStringLiteral("accessNote"));
  how->addPadded(manual, 14, 14);

  addGroup(QStringLiteral("РАЗРЕШЕНИЯ Linux"), {grants});
  addGroup(QStringLiteral("СЕТЕВЫЕ И ВНЕШНИЕ ДИСКИ"), {volumes, how});
}

void SettingsWindowController::requestPrompts() {
  // The folders and volumes are touched on the probe's thread, each within
  // its bound; the page shows the outcome when the probe comes back, and
  // once more a second later in any case.
  probe_->requestWithPrompts();
  QTimer::singleShot(1000, this, [this] { requestRebuild(); });
}
