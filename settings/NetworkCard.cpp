/*
 * Builds the network-volume card of a settings page and carries out what its controls do. build
 * takes the volumes from networkVolumeList, works out each one's phase with networkPhase and turns
 * it into a status line through NetworkStatus. Each row gets the index controls when the volume is
 * mounted, or a mount button when it is not. Every control carries its mount (and its address) as
 * a property, and the action handlers read that property back. The handlers then write the shared
 * defaults, call the index service and emit stored and rebuildRequested so the page is built
 * again. Dialogs and the folder panel hold a QPointer to the card and copies of their values, so
 * an answer that comes after the card is gone skips the card's own steps.
 */
#include "settings/NetworkCard.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "indexing/NetworkScan.h"
#include "indexing/UserRules.h"
#include "platform/Defaults.h"
#include "platform/NetworkAddress.h"
#include "service/IndexController.h"
#include "service/NetworkIndexInfo.h"
#include "settings/ControlBytes.h"
#include "settings/NetworkStatusLine.h"
#include "settings/NetworkVolumeRow.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsPage.h"
#include "settings/SettingsPageBuilder.h"
#include "settings/SettingsRowView.h"
#include "settings/SettingsWindow.h"
#include "settings/WrappingLabel.h"
#include "ui/CellText.h"
#include "ui/WindowStyle.h"

namespace {

// Defaults keys: the stored server address for each mount, the scan time limit in minutes, and the
// global network-indexing switch that build reads and the actions write.
constexpr const char* kSourcesKey = "networkVolumeSources";
constexpr const char* kLimitKey = "networkScanLimitMinutes";
constexpr const char* kNetworkKey = "indexNetworkVolumes";

// Every read and write of settings in this file goes through this one shared store.
platform::Defaults& defaults() { return platform::Defaults::shared(); }

using ControlBytes::carry;

// The name of a volume the mount table does not list. After normalizing, "/mnt/share" gives
// "share"; a path with no slash, or one that still ends in a slash, comes back whole.
std::string lastComponent(const std::string& path) {
  const std::string p = Scanner::normalizedMountPath(path);
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos || slash + 1 == p.size() ? p : p.substr(slash + 1);
}

// The stored server address of each mount; entries that are not text are
// none.
std::map<std::string, std::string> storedSources() {
  // A missing dictionary gives an empty map, and any value that is not text is dropped one by one;
  // the rest are kept.
  std::map<std::string, std::string> out;
  if (const auto dict = defaults().dictionary(kSourcesKey))
    for (const auto& [mount, address] : dict->items())
      if (address.is_string()) out[mount] = address.get<std::string>();
  return out;
}

// Stores the address for the mount; a dictionary that holds anything but
// text starts afresh.
void storeSource(const std::string& mount, const std::string& address) {
  nlohmann::json sources = nlohmann::json::object();
  if (auto dict = defaults().dictionary(kSourcesKey)) {
    const bool allText =
        std::all_of(dict->begin(), dict->end(), [](const nlohmann::json& v) { return v.is_string(); });
    if (allText) sources = std::move(*dict);
  }
  // Any earlier address for the same mount is overwritten.
  sources[mount] = address;
  defaults().set(kSourcesKey, std::move(sources));
}

// A row for a mount known only from stored scan results or folder choices. It is always marked
// unavailable so the row offers mounting; id and mount are both the path, and the name comes from
// lastComponent.
Volume placeholder(const std::string& mount) {
  Volume v;
  v.id = v.mount = mount;
  v.name = lastComponent(mount);
  v.isNetwork = true;
  v.fileSystem = "smbfs";
  v.isAvailable = false;
  return v;
}

}  // namespace

// ---------------------------------------------------------------- the card

NetworkCard::NetworkCard(SettingsContext& context, QObject* parent) : QObject(parent), context_(context) {}

// folderPanel_ is a QPointer, so this turns null once the panel closes, because the panel deletes
// itself on close.
QFileDialog* NetworkCard::folderPanel() const { return folderPanel_; }

// listed makes each mount appear once even when several sources know it. The first source wins, so
// a mounted volume keeps its live entry and availability; the order of the four loops below sets
// the order of the rows.
std::vector<Volume> NetworkCard::networkVolumeList() const {
  std::vector<Volume> list;
  auto listed = [&list](const std::string& mount) {
    return std::any_of(list.begin(), list.end(), [&](const Volume& v) { return v.mount == mount; });
  };
  // Read from the mount table only: nothing here touches a mount.
  for (const Volume& v : context_.mountedVolumes())
    if (v.isNetwork) list.push_back(v);
  // Taken by value because its availability is overwritten before it is added.
  for (Volume v : context_.seams().indexVolumes()) {
    if (!v.isNetwork || listed(v.mount)) continue;
    // Not in the mount table, so not mounted, whatever the index last saw.
    v.isAvailable = false;
    list.push_back(std::move(v));
  }
  // Mounts known only from stored scan results, then only from folder choices, get placeholders.
  for (const auto& [mount, info] : NetworkIndexInfo::loadAll())
    if (!listed(mount)) list.push_back(placeholder(mount));
  for (const auto& [mount, folders] : Scanner::networkIndexPathsFromDefaults())
    if (!listed(mount)) list.push_back(placeholder(mount));
  return list;
}

// The checks run in order of precedence. An excluded volume, or the global switch turned off,
// shows disabled even while a scan runs. A scan in progress comes next, then a missing result
// (neverIndexed if mounted, else unavailable), then the stored result. Example: indexed, global
// on, not scanning, no info, not mounted → unavailable.
NetworkVolumePhase NetworkCard::networkPhase(
    const Volume& volume, bool isIndexed, const std::optional<NetworkIndexInfo>& info, bool globalEnabled) const {
  using Case = NetworkVolumePhase::Case;
  NetworkVolumePhase phase;
  if (!isIndexed || !globalEnabled) {
    phase.phase = Case::disabled;
    return phase;
  }
  // A scanning phase keeps the previous result in info, so the line can say "update" rather than
  // "first scan".
  if (const auto state = context_.seams().networkState(volume.mount);
      state && state->state == IndexController::VolumeIndexState::scanning) {
    phase.phase = Case::scanning;
    phase.records = state->records;
    phase.startedAt = state->startedAt;
    phase.info = info;
    return phase;
  }
  if (!info) {
    phase.phase = volume.isAvailable ? Case::neverIndexed : Case::unavailable;
    return phase;
  }
  phase.phase = info->partial ? Case::partial : Case::ready;
  phase.info = info;
  return phase;
}

// The switch, "choose folders" and "whole disk" controls of a mounted volume. The object names use
// the display form only for lookup; the actions use the raw mount bytes carried on each control.
QWidget* NetworkCard::networkVolumeControls(SettingsPageBuilder& page, const Volume& volume, bool isIndexed) {
  const QString shown = CellText::display(volume.mount);
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("networkControls"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  QCheckBox* enabled =
      page.switchControl("networkEnabled|" + volume.mount, isIndexed, [this](QCheckBox* b) { toggleNetworkVolume(b); });
  enabled->setObjectName(QStringLiteral("networkEnabled|") + shown);
  carry(enabled, "mount", volume.mount);
  QPushButton* choose = page.actionButton(QStringLiteral("Выбрать папки…"), [this](QAbstractButton* b) { chooseNetworkFolders(b); },
                                     QStringLiteral("networkChoose|") + shown);
  carry(choose, "mount", volume.mount);
  QPushButton* whole = page.actionButton(QStringLiteral("Весь диск"), [this](QAbstractButton* b) { useWholeNetworkVolume(b); },
                                    QStringLiteral("networkWhole|") + shown);
  carry(whole, "mount", volume.mount);
  for (QWidget* w : {static_cast<QWidget*>(enabled), static_cast<QWidget*>(choose), static_cast<QWidget*>(whole)})
    row->addWidget(w, 0, Qt::AlignVCenter);
  return box;
}

void NetworkCard::build(SettingsPageBuilder& page) {
  const std::vector<Volume> list = networkVolumeList();
  auto* card = new SettingsCard;
  card->setObjectName(QStringLiteral("networkCard"));
  // The global switch counts as off when it was never stored.
  const bool global = SettingsPage::defaultsBool(kNetworkKey, false);

  // With no volumes, the card holds only a note: no rows and no limit menu.
  if (list.empty()) {
    auto* none =
        page.note(QStringLiteral("Сейчас нет подключённых сетевых папок. Когда подключите, здесь появится выбор."));
    none->setObjectName(QStringLiteral("noNetworkVolumes"));
    card->addPadded(none, 14, 14);
    page.addGroup(QStringLiteral("СЕТЕВЫЕ ПАПКИ — ЧТО ИНДЕКСИРОВАТЬ"), {card});
    return;
  }

  // A volume is indexed unless its mount is in this excluded list.
  const auto excludedList = Scanner::storedStringList("excludedVolumes");
  const std::set<std::string> excluded(excludedList.begin(), excludedList.end());
  const auto selection = Scanner::networkIndexPathsFromDefaults();
  const auto results = NetworkIndexInfo::loadAll();
  const auto sources = storedSources();
  // One "now" serves every row, so all dates and elapsed times agree.
  const auto at = context_.now();
  for (const Volume& v : list) {
    // Folder choices are keyed by the normalized mount path. Three chosen folders give "Выбранные
    // папки: 3"; no entry, or an empty list, means the whole disk.
    const auto chosen = selection.find(Scanner::normalizedMountPath(v.mount));
    const QString scope = chosen != selection.end() && !chosen->second.empty()
                              ? QStringLiteral("Выбранные папки: ") + QString::number(chosen->second.size())
                              : QStringLiteral("Весь диск");
    const bool isIndexed = !excluded.count(v.mount);
    std::optional<NetworkIndexInfo> info;
    if (const auto it = results.find(v.mount); it != results.end()) info = it->second;
    const NetworkVolumePhase phase = networkPhase(v, isIndexed, info, global);

    QWidget* control;
    // A mounted volume gets the index controls; an unmounted one gets only a mount button.
    if (v.isAvailable) {
      control = networkVolumeControls(page, v, isIndexed);
    } else {
      // An address is offered only in the form the mounter takes; any other
      // stored text (a mount table's source of another kind) asks for one.
      std::string address;
      if (const auto it = sources.find(v.mount); it != sources.end() && platform::NetworkAddress::mountableSmb(it->second))
        address = platform::NetworkAddress::withoutPassword(it->second);
      // The ellipsis label marks the case where the handler will still ask for the address.
      QPushButton* mount =
          page.actionButton(address.empty() ? QStringLiteral("Смонтировать…") : QStringLiteral("Смонтировать"),
                            [this](QAbstractButton* b) { connectNetworkVolume(b); },
                       QStringLiteral("networkConnect|") + CellText::display(v.mount) + QLatin1Char('|') +
                           CellText::display(address));
      carry(mount, "mount", v.mount);
      // An empty carried address makes connectNetworkVolume open the address dialog.
      carry(mount, "address", address);
      control = new QWidget;
      control->setObjectName(QStringLiteral("networkControls"));
      auto* row = new QHBoxLayout(control);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(8);
      row->addWidget(mount);
    }
    const NetworkStatus::Line line = NetworkStatus::line(phase, at);
    auto* status = new NetworkStatusLine(line.text, line.symbol, line.spinning, line.hint);
    auto* row = new NetworkVolumeRow(CellText::display(v.name), scope, status, control);
    carry(row, "mount", v.mount);
    card->add(row);
  }

  // The limit counts as 2 minutes when it was never stored.
  const int64_t stored = defaults().integer(kLimitKey).value_or(2);
  const auto items = NetworkStatus::limitItems(stored);
  auto* limit = new QComboBox;
  limit->setObjectName(QString::fromUtf8(kLimitKey));
  limit->setFont(WindowStyle::font(13));
  limit->setFixedWidth(210);
  limit->setFocusPolicy(Qt::TabFocus);
  for (const auto& item : items) limit->addItem(item.title, QVariant::fromValue<qlonglong>(item.minutes));
  // limitItems always includes an item for the stored value, so that item is the one selected.
  limit->setCurrentIndex(NetworkStatus::limitIndex(items, stored));
  // activated fires only on a user's choice, so setting the index above stores nothing.
  connect(limit, &QComboBox::activated, this, [this, limit] { networkScanLimitChanged(limit); });
  card->add(new SettingsRowView(
      QStringLiteral("Сколько времени сканировать сетевой диск"),
      QStringLiteral("Полное сканирование большого диска занимает много времени: выберите «Без ограничения» и "
                     "нажмите «Весь диск»."),
      limit));
  // With the global switch off, the rows are still shown (as disabled) and this note says where to
  // turn it on.
  if (!global) {
    auto* note = page.note(
        QStringLiteral("Сетевые папки не индексируются — включите «Индексировать сетевые папки» в разделе «Правила»."));
    note->setObjectName(QStringLiteral("networkOffNote"));
    card->addPadded(note, 10, 10);
  }
  page.addGroup(QStringLiteral("СЕТЕВЫЕ ПАПКИ — ЧТО ИНДЕКСИРОВАТЬ"), {card});
}

// ---------------------------------------------------------------- actions

void NetworkCard::networkChanged(QCheckBox* sender) {
  // The switch is stored first, so turning it off only saves and returns.
  const bool on = sender->isChecked();
  defaults().set(kNetworkKey, on);
  emit stored();
  if (!on) return;
  std::vector<Volume> network;
  for (const Volume& v : context_.mountedVolumes())
    if (v.isNetwork) network.push_back(v);
  // The question is asked only when some network volume is mounted now.
  if (network.empty()) return;
  // A choice made before stands: no question.
  for (const Volume& v : network)
    if (Scanner::selectedPaths(v.mount)) return;
  // The answer can arrive after the card is gone; the QPointer turns null and the panel is
  // skipped.
  QPointer<NetworkCard> self(this);
  // Only the first mounted network volume is asked about.
  const std::string mount = network.front().mount;
  const QString name = CellText::display(network.front().name);
  context_.presentDialog(
      QStringLiteral("Индексировать весь диск или только выбранные папки?"),
      QStringLiteral("Весь диск — дольше и нагружает сервер. Если выбрать папки, остальное на этом диске в "
                     "индекс не попадёт."),
      {QStringLiteral("Весь диск"), QStringLiteral("Выбрать папки…")}, nullptr, [self, mount, name](int answer) {
        // Answer 0 ("Весь диск") needs nothing more, since the switch is already stored and no
        // folder choice means the whole disk.
        if (answer == 1 && self) self->presentNetworkFolderPanel(mount, name);
      });
}

void NetworkCard::presentNetworkFolderPanel(const std::string& mount, const QString& volumeName) {
  const auto chosen = Scanner::selectedPaths(mount);
  // The panel opens at the first chosen folder if there is one, otherwise at the mount itself.
  const std::string start = chosen && !chosen->empty() ? chosen->front() : mount;
  auto* panel = new QFileDialog(context_.window());
  panel->setObjectName(QStringLiteral("networkFolderPanel"));
  // The widget-based dialog is required so that its folder views can be found below by their
  // object names.
  panel->setOption(QFileDialog::DontUseNativeDialog);
  panel->setOption(QFileDialog::ShowDirsOnly);
  panel->setFileMode(QFileDialog::Directory);
  panel->setAcceptMode(QFileDialog::AcceptOpen);
  panel->setWindowTitle(QStringLiteral("Отметьте на «") + volumeName +
                        QStringLiteral("» папки, которые нужно индексировать."));
  panel->setLabelText(QFileDialog::Accept, QStringLiteral("Индексировать"));
  panel->setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
  panel->setDirectory(QFile::decodeName(QByteArray::fromStdString(start)));
  // Several folders at once: the folder views take a multiple selection.
  for (auto* view : panel->findChildren<QAbstractItemView*>(QStringLiteral("listView")))
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (auto* view : panel->findChildren<QAbstractItemView*>(QStringLiteral("treeView")))
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Window-modal and opened with open(), so nothing blocks; the result comes through finished.
  panel->setWindowModality(Qt::WindowModal);
  panel->setAttribute(Qt::WA_DeleteOnClose);

  QPointer<NetworkCard> self(this);
  // filesSelected fills the shared list and finished reads it; the two handlers share it because
  // finished carries only the result code.
  auto picked = std::make_shared<QStringList>();
  connect(panel, &QFileDialog::filesSelected, panel, [picked](const QStringList& files) { *picked = files; });
  connect(panel, &QDialog::finished, panel, [self, mount, picked](int result) {
    // Cancelling, or accepting with nothing picked, stores nothing.
    if (result != QDialog::Accepted || picked->isEmpty()) return;
    std::vector<std::string> paths;
    // Paths are turned back into local file-name bytes, the reverse of decodeName used for the
    // start directory.
    for (const QString& f : *picked) paths.push_back(QFile::encodeName(f).toStdString());
    // Stored whatever happened to the window meanwhile.
    Scanner::setSelectedPaths(paths, mount);
    if (self) self->networkSelectionChanged();
  });
  // Kept so that folderPanel() can hand the open panel back.
  folderPanel_ = panel;
  panel->open();
}

void NetworkCard::networkSelectionChanged() {
  // Choosing folders also turns network indexing on.
  defaults().set(kNetworkKey, true);
  emit stored();
  context_.service().startNetworkScanIfNeeded();
  emit rebuildRequested();
  context_.presentDialog(
      QStringLiteral("Перестроить сейчас?"),
      QStringLiteral("Выбор сохранён. Чтобы он заработал, индекс нужно перестроить — это около минуты."),
      {QStringLiteral("Перестроить"), QStringLiteral("Позже")}, nullptr, [service = &context_.service()](int answer) {
        if (answer == 0)
          service->rebuild();
        else
          service->startNetworkScanIfNeeded();
      });
}

void NetworkCard::chooseNetworkFolders(QAbstractButton* sender) {
  const std::string mount = ControlBytes::read(sender, "mount");
  if (mount.empty()) return;
  // The name comes from the mount table, and the last path component is used when the volume is
  // not mounted.
  std::string name = lastComponent(mount);
  for (const Volume& v : context_.mountedVolumes())
    if (v.mount == mount) {
      name = v.name;
      break;
    }
  presentNetworkFolderPanel(mount, CellText::display(name));
}

void NetworkCard::useWholeNetworkVolume(QAbstractButton* sender) {
  const std::string mount = ControlBytes::read(sender, "mount");
  if (mount.empty()) return;
  // In this order: the volume must be switched on before its scan merges.
  Scanner::setSelectedPaths({}, mount);
  defaults().set(kNetworkKey, true);
  emit stored();
  // The volume is marked indexed before its scan starts.
  context_.service().setVolumeIndexed(mount, true);
  context_.service().scanNetworkVolume(mount);
  emit rebuildRequested();
}

void NetworkCard::toggleNetworkVolume(QCheckBox* sender) {
  const std::string mount = ControlBytes::read(sender, "mount");
  if (mount.empty()) return;
  // The switch's new state maps straight to whether the mount is indexed.
  context_.service().setVolumeIndexed(mount, sender->isChecked());
  emit stored();
  emit rebuildRequested();
}

void NetworkCard::connectNetworkVolume(QAbstractButton* sender) {
  const std::string mount = ControlBytes::read(sender, "mount");
  // An empty carried mount becomes nullopt, so a typed address is then not stored for any mount.
  mountNetworkVolume(ControlBytes::read(sender, "address"),
                     mount.empty() ? std::nullopt : std::optional<std::string>(mount));
}

void NetworkCard::mountNetworkVolume(const std::string& source, const std::optional<std::string>& mount) {
  using namespace platform::NetworkAddress;
  // A given address is mounted only if it passes mountableSmb; otherwise nothing happens, and
  // nothing is stored either way.
  if (!source.empty()) {
    if (const auto address = mountableSmb(source)) context_.seams().mount(*address);
    return;
  }
  auto* field = new QLineEdit(QStringLiteral("smb://"));
  field->setObjectName(QStringLiteral("addressField"));
  field->setFixedWidth(380);
  QPointer<NetworkCard> self(this);
  // The mount function is copied so the callback can mount without the card.
  const auto mounter = context_.seams().mount;
  context_.presentDialog(QStringLiteral("Подключить сетевой диск"),
                        QStringLiteral("Введите адрес сервера и папки — например, smb://server/Share"),
                        {QStringLiteral("Подключить"), QStringLiteral("Отмена")}, field,
                        [self, field, mount, mounter](int answer) {
                          if (answer != 0) return;
                          std::string typed = field->text().trimmed().toStdString();
                          if (typed.rfind("smb://", 0) != 0 && typed.rfind("//", 0) != 0) return;
                          if (typed.rfind("//", 0) == 0) typed = "smb:" + typed;
                          // The mount asks for the password itself; it is never kept.
                          const std::string address = withoutPassword(typed);
                          // The address is stored for the mount before the check, so it is kept
                          // even when mountableSmb then rejects it.
                          if (mount) storeSource(*mount, address);
                          if (const auto checked = mountableSmb(address)) mounter(*checked);
                          // The signals need the card; the mount itself has already been asked for
                          // by now.
                          if (!self) return;
                          emit self->stored();
                          emit self->rebuildRequested();
                        });
}

void NetworkCard::networkScanLimitChanged(QComboBox* sender) {
  bool ok = false;
  const qlonglong minutes = sender->currentData().toLongLong(&ok);
  // Unreadable item data, or no current item, stores the default of 2 minutes.
  defaults().set(kLimitKey, ok && sender->currentIndex() >= 0 ? static_cast<int64_t>(minutes) : int64_t{2});
  emit stored();
}
