/*
 * Builds the filter sidebar from three inputs: the volume list, the facet counts and a
 * FilterState. Each rebuild refills two vectors that match by index: items_, which describes every
 * header and row with its action, and rowViews_, which holds the widgets made from those items.
 * Changes made inside the sidebar go through change(), which remembers the chosen volume's mount,
 * rebuilds every row and reports to onFilterChange. update() takes new data from outside and
 * reports only when the chosen volume had to follow its mount to a new position. Home folders are
 * probed on a worker thread at most once a second and cached in one static shared by all sidebars.
 */
#include "window/SidebarView.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>

#include "actions/FilterSummary.h"
#include "platform/PathProbe.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "ui/CellText.h"
#include "ui/WindowStyle.h"
#include "window/ElidedLabel.h"
#include "window/FlippedView.h"
#include "window/SidebarResetRow.h"
#include "window/SidebarRow.h"

namespace {

// Indexed by the sizeBucket and dateBucket values; rebuild passes the lengths 4 and 6, which must
// match these arrays.
const char* const kSizeTitles[] = {"До 1 МБ", "1–100 МБ", "100 МБ–1 ГБ", "Больше 1 ГБ"};
const char* const kDateTitles[] = {"Сегодня", "Вчера", "На этой неделе", "В этом месяце", "За 3 месяца", "Раньше"};
// Each Russian name before its English twin; "Videos" is where Linux keeps
// films.
const char* const kFolderCandidates[] = {"Рабочий стол", "Desktop",  "Документы", "Documents", "Загрузки",
                                         "Downloads",    "Изображения", "Pictures", "Музыка",   "Music",
                                         "Видео",        "Videos",   "Проекты",   "Projects"};
// No more than this many folder rows are listed under a volume.
constexpr size_t kMaxFolders = 10;
constexpr int kFolderIndent = 14;
// The volumes of our own tools' disk images are never offered.
const char* const kHiddenVolumePrefixes[] = {"Mivol", "Dunar"};

// Only the mount's last path component is tested, for a prefix at its start, so a matching name
// higher up the path hides nothing. A mount without a slash is tested whole.
bool hiddenVolume(const std::string& mount) {
  const auto slash = mount.find_last_of('/');
  const std::string last = slash == std::string::npos ? mount : mount.substr(slash + 1);
  for (const char* prefix : kHiddenVolumePrefixes)
    if (last.rfind(prefix, 0) == 0) return true;
  return false;
}

// A second click on the chosen place clears it; another place replaces the
// choice. A volume and a folder exclude each other.
template <typename Mine, typename Other>
void choosePlace(std::optional<Mine>& mine, const Mine& value, std::optional<Other>& other) {
  // Comparing the optional with a value is false when nothing is chosen, so the first click always
  // chooses.
  if (mine == value) {
    mine.reset();
    return;
  }
  mine = value;
  other.reset();
}

// A key missing from the facet map counts as zero.
int64_t countOf(const std::map<int, int64_t>& m, int key) {
  const auto it = m.find(key);
  return it == m.end() ? 0 : it->second;
}

// VNT_SCROLL as a number; anything else changes nothing.
std::optional<double> scrollOverride() {
  // Unset or empty means no override. The whole value must parse as a number: "120" is used, while
  // "120px", "inf" and "nan" are ignored.
  const char* v = std::getenv("VNT_SCROLL");
  if (!v || !*v) return std::nullopt;
  char* end = nullptr;
  const double x = std::strtod(v, &end);
  if (!end || *end || !std::isfinite(x)) return std::nullopt;
  return x;
}

}  // namespace

SidebarView::SidebarView(QWidget* parent) : QWidget(parent) {
  // Safe to call from every sidebar, because the factory is installed only once.
  SidebarRow::installAccessibility();

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("sidebarScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // A click on a row leaves the keyboard where it was (in the search field).
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The document is not stretched to the viewport: layoutDocument sets its size itself.
  scroll_->setWidgetResizable(false);
  scroll_->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  document_ = new FlippedView;
  scroll_->setWidget(document_);
  // The scroll area fills its document by default; the sidebar's own
  // background shows through instead.
  document_->setAutoFillBackground(false);
  // Viewport resizes, such as when the scroll bar appears or goes, are caught in eventFilter to
  // lay the rows out again.
  scroll_->viewport()->installEventFilter(this);
  applyColors();

  resetRow_ = new SidebarResetRow(this);
  resetRow_->setObjectName(QStringLiteral("sidebarResetRow"));
  resetRow_->hide();
  // The QPointer turns a press that arrives after the sidebar is destroyed into nothing.
  resetRow_->onActivate = [self = QPointer(this)] {
    if (self) self->resetFilters();
  };
  // There are no items yet, so this only places the reset row and scroll area and gives the
  // document its minimum height.
  layoutNow();
}

SidebarView::~SidebarView() = default;

void SidebarView::applyColors() {
  // A slim bar without arrows, drawn over the sidebar's background.
  QColor handle = WindowStyle::secondaryText();
  handle.setAlphaF(0.35f);
  // The handle is the secondary text colour at 35% opacity, written as #AARRGGBB for the style
  // sheet.
  scroll_->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px 2px 0; }"
                     "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
          .arg(handle.name(QColor::HexArgb)));
  const QColor headerColor = WindowStyle::secondaryText();
  // The cast relies on rebuild making an ElidedLabel for each header at the same index. The loop
  // stops at the shorter vector.
  for (size_t i = 0; i < items_.size() && i < rowViews_.size(); ++i)
    if (items_[i].isHeader()) static_cast<ElidedLabel*>(rowViews_[i])->setColor(headerColor);
}

void SidebarView::changeEvent(QEvent* event) {
  // A theme switched while the window is open.
  if (event->type() == QEvent::PaletteChange) applyColors();
  QWidget::changeEvent(event);
}

void SidebarView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The background is slightly darker than the window colour, with a one-pixel separator down the
  // right edge.
  p.fillRect(rect(), palette().color(QPalette::Window).darker(104));
  p.setPen(palette().color(QPalette::Mid));
  p.drawLine(width() - 1, 0, width() - 1, height());
}

// ---------------------------------------------------------------- state

void SidebarView::setState(const FilterState& state) {
  // Unlike change, this does not call onFilterChange: the state is set from outside, which already
  // knows it.
  state_ = state;
  noteChosenVolume();
  rebuild();
}

void SidebarView::update(std::vector<Volume> volumes, FacetCounts facets, FilterState state) {
  volumes_ = std::move(volumes);
  facets_ = std::move(facets);
  state_ = std::move(state);
  // This must run before noteChosenVolume, which would otherwise replace the remembered mount with
  // whatever volume now sits at the old index.
  const bool moved = followChosenVolume();
  noteChosenVolume();
  rebuild();
  if (moved && onFilterChange) onFilterChange(state_);
}

void SidebarView::change(const FilterState& next) {
  state_ = next;
  noteChosenVolume();
  rebuild();
  if (onFilterChange) onFilterChange(state_);
}

void SidebarView::noteChosenVolume() {
  const auto& index = state_.volumeIndex;
  // A valid index remembers both the position and the mount found there.
  if (index && *index >= 0 && static_cast<size_t>(*index) < volumes_.size()) {
    chosenPosition_ = index;
    chosenMount_ = volumes_[static_cast<size_t>(*index)].mount;
    return;
  }
  // Without a volume list nothing is known yet: keep what was.
  if (index && volumes_.empty() && index == chosenPosition_) return;
  // Nothing chosen, or a position the list cannot hold: remember the position and forget the
  // mount.
  chosenPosition_ = index;
  chosenMount_.reset();
}

// Returns true only when it changed state_.volumeIndex. Example: index 2 was /mnt/b, and the new
// list has /mnt/b at 1, so the index becomes 1. If /mnt/b is gone, the choice is cleared. It does
// nothing when no volume is chosen, no mount is known, the caller moved the index, or the list is
// empty.
bool SidebarView::followChosenVolume() {
  if (!state_.volumeIndex || !chosenMount_ || state_.volumeIndex != chosenPosition_ || volumes_.empty())
    return false;
  const int at = *state_.volumeIndex;
  if (at >= 0 && static_cast<size_t>(at) < volumes_.size() && volumes_[static_cast<size_t>(at)].mount == *chosenMount_)
    return false;
  const auto it = std::find_if(volumes_.begin(), volumes_.end(),
                               [&](const Volume& v) { return v.mount == *chosenMount_; });
  if (it == volumes_.end())
    state_.volumeIndex.reset();
  else
    state_.volumeIndex = static_cast<int>(it - volumes_.begin());
  return true;
}

void SidebarView::resetFilters() { change(FilterState{}); }

void SidebarView::setKind(std::optional<FileKind> kind) {
  FilterState next = state_;
  // Choosing the kind that is already chosen clears it; choosing nullopt always leaves nullopt.
  next.kind = next.kind == kind ? std::nullopt : kind;
  change(next);
}

int64_t SidebarView::total() const {
  // facets_.total when it is positive; otherwise the sum of the per-kind counts, which is 0 when
  // there are none.
  if (facets_.total > 0) return facets_.total;
  int64_t sum = 0;
  for (const auto& [kind, n] : facets_.kinds) sum += n;
  return sum;
}

int64_t SidebarView::anyCount(bool chosen, int64_t any) const {
  // With nothing chosen, clearing changes nothing: the rows as they are.
  return chosen ? any : total();
}

// Finds the first non-header row with this exact title, so with duplicate titles the first one
// wins. Returns false when no row matches.
bool SidebarView::clickRow(const QString& title) {
  for (const Item& item : items_) {
    if (item.isHeader() || item.title != title) continue;
    // clicking_ stays true for the whole action, so the rebuild it causes only hides the old row
    // widgets and defers their deletion.
    QScopedValueRollback<bool> inClick(clicking_, true);
    const auto action = item.action;  // the rebuild it causes empties items_
    if (action) action();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- home folders

std::vector<SidebarView::Folder> SidebarView::userFolders() {
  std::string home = platform::homeDir();
  while (!home.empty() && home.back() == '/') home.pop_back();
  std::vector<std::string> paths;
  for (const char* name : kFolderCandidates) paths.push_back(home + "/" + name);
  // Where each candidate leads when it is a folder that can be read, else
  // empty. A home folder on a share that does not answer offers none.
  auto real = std::make_shared<std::vector<std::string>>(paths.size());
  // answered has one flag per path. The results slot is shared through a shared_ptr captured by
  // copy, so the probe callback writes into storage that stays valid for as long as any copy of
  // the callback lives.
  const std::vector<bool> answered =
      platform::PathProbe::lookAll(paths, platform::PathProbe::interactiveSeconds, [real, paths](size_t i) {
        // Nothing there, a dangling link and a link loop all fail here.
        char* resolved = realpath(paths[i].c_str(), nullptr);
        if (!resolved) return;
        const std::string target = resolved;
        std::free(resolved);
        struct stat st {};
        // The target must be a directory that can be both listed and entered.
        if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(target.c_str(), R_OK | X_OK) != 0)
          return;
        (*real)[i] = target;
      });
  std::vector<Folder> out;
  std::set<std::string> seen;
  for (size_t i = 0; i < paths.size(); ++i) {
    // Candidates are deduplicated by resolved target, so when "Документы" and "Documents" lead to
    // one folder only the first, the Russian name, is kept. The folder keeps its unresolved path.
    if (!answered[i] || (*real)[i].empty() || !seen.insert((*real)[i]).second) continue;
    out.push_back({kFolderCandidates[i], paths[i]});
  }
  return out;
}

namespace {

// The home folders as last looked at; main thread only. A rebuild follows
// every answer: the folders are looked at again at most once a second.
constexpr auto kFolderRefreshEvery = std::chrono::seconds(1);
struct KnownFolders {
  std::optional<std::string> home;
  std::vector<SidebarView::Folder> folders;
  bool refreshing = false;
  std::chrono::steady_clock::time_point lookedAt;
};
KnownFolders& knownFolders() {
  static KnownFolders k;
  return k;
}

}  // namespace

// When the home folder is first seen or has changed, this probes synchronously and returns the
// result. Otherwise it returns the cache at once and may start a background refresh, whose result
// arrives later through a rebuild.
std::vector<SidebarView::Folder> SidebarView::shownUserFolders() {
  KnownFolders& k = knownFolders();
  const std::string home = platform::homeDir();
  const auto now = std::chrono::steady_clock::now();
  if (k.home != home) {
    k.home = home;
    k.folders = userFolders();
    k.lookedAt = now;
    return k.folders;
  }
  if (!k.refreshing && now - k.lookedAt >= kFolderRefreshEvery) {
    // refreshing stops a second probe from starting while one is in flight; lookedAt is stamped at
    // the start, so refreshes start at most once a second.
    k.refreshing = true;
    k.lookedAt = now;
    QPointer<SidebarView> self(this);
    platform::runOnOwnThread(platform::Priority::utility, [self, home] {
      auto folders = std::make_shared<std::vector<Folder>>(userFolders());
      platform::runOnMain([self, home, folders] {
        KnownFolders& k = knownFolders();
        k.refreshing = false;
        // A result is dropped if the home folder changed meanwhile. An unchanged list triggers no
        // rebuild, so the refreshes do not keep rebuilding an unchanged sidebar.
        if (k.home != home || k.folders == *folders) return;
        k.folders = std::move(*folders);
        if (self) self->rebuild();
      });
    });
  }
  return k.folders;
}

// ---------------------------------------------------------------- rebuilding

void SidebarView::rebuild() {
  for (QWidget* v : rowViews_) {
    // A row's action can rebuild during the row's own mouse event, so deleting that row here would
    // delete the object still handling the event.
    if (clicking_) {
      // The row whose action runs now is among them.
      v->hide();
      v->deleteLater();
    } else {
      delete v;
    }
  }
  rowViews_.clear();
  items_.clear();
  // The reset row shows only while a filter is active; layoutNow moves the scroll area down by 28
  // pixels to match.
  resetRow_->setVisible(state_.isActive());

  auto header = [&](const char* title) {
    Item item;
    item.type = Item::Type::header;
    item.title = QString::fromUtf8(title);
    items_.push_back(std::move(item));
  };
  auto row = [&](QString title, int64_t count, bool selected, int indent, std::function<void()> action) {
    items_.push_back(Item{Item::Type::row, std::move(title), count, selected, indent, std::move(action), {}});
  };

  header("ЛОКАЦИИ");
  bool folderShown = false;
  for (size_t i = 0; i < volumes_.size(); ++i) {
    const Volume& vol = volumes_[i];
    if (hiddenVolume(vol.mount)) continue;
    const int t = static_cast<int>(i);
    QString title = CellText::display(vol.name);
    if (!vol.isAvailable) title += QStringLiteral(" · нет связи");
    if (isNetworkScanRunning && isNetworkScanRunning(vol.mount)) title += QStringLiteral(" · идёт сканирование");
    // t is the position in the full volume list, hidden volumes included, so it matches
    // facets_.volumes and volumeIndex.
    row(title, countOf(facets_.volumes, t), state_.volumeIndex == t, 0, [this, t] {
      FilterState next = state_;
      choosePlace(next.volumeIndex, t, next.pathPrefix);
      change(next);
    });
    // Home folders are listed only under an available volume that is chosen or is the only one in
    // the list.
    if (!vol.isAvailable || !(state_.volumeIndex == t || volumes_.size() == 1)) continue;
    const auto folders = shownUserFolders();
    for (size_t f = 0; f < std::min(kMaxFolders, folders.size()); ++f) {
      const std::string path = folders[f].path;
      const bool chosen = state_.pathPrefix == path;
      // This records whether the chosen folder already has a row, so the extra folder row below is
      // added only when it has none.
      folderShown = folderShown || chosen;
      row(QString::fromStdString(folders[f].name), 0, chosen, kFolderIndent, [this, path] {
        FilterState next = state_;
        choosePlace(next.pathPrefix, path, next.volumeIndex);
        change(next);
      });
    }
  }
  // Any other chosen folder is shown too: a filter the user cannot see
  // would leave every later search short of files without a word why.
  if (state_.pathPrefix && !state_.pathPrefix->empty() && !folderShown) {
    const std::string path = *state_.pathPrefix;
    row(QStringLiteral("Папка «") + CellText::display(FilterSummary::folderTitle(path)) + QStringLiteral("»"), 0, true,
        0, [this] {
          FilterState next = state_;
          next.pathPrefix.reset();
          change(next);
        });
    // The tooltip goes on the row just added and shows the full path, which the title shortens to
    // a folder title.
    items_.back().toolTip = CellText::plainToolTip(CellText::display(path));
  }

  // A row is left out when the answer counted entries but none of this
  // choice, unless it is the chosen one.
  const bool counted = facets_.total > 0;
  header("ТИП");
  row(QStringLiteral("Любой тип"), anyCount(state_.kind.has_value(), facets_.anyKind), false, 0,
      [this] { setKind(std::nullopt); });
  for (FileKind kind : FileKind::allCases()) {
    const auto it = facets_.kinds.find(kind);
    const int64_t n = it == facets_.kinds.end() ? 0 : it->second;
    const bool chosen = state_.kind == kind;
    // For example, when facets_.total is 0 nothing has been counted yet, and every kind is listed.
    if (counted && n == 0 && !chosen) continue;
    row(CellText::display(kind.title()), n, chosen, 0, [this, kind] { setKind(kind); });
  }

  // The pointer to a member lets the size and date sections share this code, each reading and
  // writing its own optional in FilterState.
  auto buckets = [&](const char* title, const char* anyTitle, int64_t any, const char* const* titles, int count,
                     const std::map<int, int64_t>& counts, std::optional<int> FilterState::*field) {
    header(title);
    row(QString::fromUtf8(anyTitle), anyCount((state_.*field).has_value(), any), false, 0, [this, field] {
      FilterState next = state_;
      next.*field = std::nullopt;
      change(next);
    });
    for (int b = 0; b < count; ++b) {
      const int64_t n = countOf(counts, b);
      const bool chosen = state_.*field == b;
      if (counted && n == 0 && !chosen) continue;
      row(QString::fromUtf8(titles[b]), n, chosen, 0, [this, field, b] {
        FilterState next = state_;
        // Clicking the chosen bucket again clears it; any other bucket replaces the choice.
        next.*field = next.*field == b ? std::nullopt : std::optional<int>(b);
        change(next);
      });
    }
  };
  buckets("РАЗМЕР", "Любой размер", facets_.anySize, kSizeTitles, 4, facets_.sizeBuckets, &FilterState::sizeBucket);
  buckets("ДАТА ИЗМЕНЕНИЯ", "Любая дата", facets_.anyDate, kDateTitles, 6, facets_.dateBuckets,
          &FilterState::dateBucket);

  const QFont headerFont = WindowStyle::font(11, QFont::DemiBold);
  const QColor headerColor = WindowStyle::secondaryText();
  rowViews_.reserve(items_.size());
  // One widget per item, in the same order, so an index in items_ names the same entry in
  // rowViews_.
  for (const Item& item : items_) {
    if (item.isHeader()) {
      auto* label = new ElidedLabel(document_);
      label->setFont(headerFont);
      label->setColor(headerColor);
      label->setText(item.title);
      rowViews_.push_back(label);
      continue;
    }
    // The row's action runs from its own press: the rows it throws away must
    // outlive it.
    auto action = [this, a = item.action] {
      // This marks a press made directly on a row, just as clickRow does for a press by title.
      QScopedValueRollback<bool> inClick(clicking_, true);
      a();
    };
    auto* view = new SidebarRow(item.title, item.count, item.selected, item.indent, std::move(action), document_);
    if (!item.toolTip.isEmpty()) view->setToolTip(item.toolTip);
    rowViews_.push_back(view);
  }
  // Laid out before being shown, so the rows never appear at their default place.
  layoutNow();
  for (QWidget* v : rowViews_) v->show();
}

// ---------------------------------------------------------------- layout

int SidebarView::topZone() const {
  // The title bar lies outside the window's content here, so only the
  // small gap stays; a sidebar standing alone keeps the room of one.
  return isWindow() ? 28 : 8;
}

void SidebarView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutNow();
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
  // The event is never consumed; the viewport still handles the resize normally.
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) layoutDocument();
  return QWidget::eventFilter(watched, event);
}

void SidebarView::layoutNow() {
  const int w = width(), h = height();
  const int zone = topZone();
  resetRow_->setGeometry(leftInset, zone + headerZoneGap, std::max(40, w - 14), rowHeight);
  // With a filter active, the 28 pixels above the rows are left for the reset row.
  const int y = zone + headerZoneGap + (state_.isActive() ? 28 : 0);
  scroll_->setGeometry(0, y, w, std::max(0, h - y));
  layoutDocument();
}

void SidebarView::layoutDocument() {
  // Showing or hiding the scroll bar resizes the viewport, which lays the
  // document out again: do that after this pass, not inside it.
  if (layingOut_) {
    // The outer pass sees this flag and runs its loop once more with the new viewport size.
    layoutAgain_ = true;
    return;
  }
  QScopedValueRollback<bool> guard(layingOut_, true);
  // The loop repeats until a pass ends without a nested request, so the last pass uses the final
  // viewport size.
  do {
    layoutAgain_ = false;
    // A 200-pixel viewport gives 186-pixel rows and 184-pixel headers; the floors of 60 and 40
    // keep a tiny viewport drawable.
    const int cw = std::max(1, scroll_->viewport()->width());
    const int rw = std::max(60, cw - 14);
    const int hw = std::max(40, rw - 2);
    int y = topPadding;
    for (size_t i = 0; i < items_.size() && i < rowViews_.size(); ++i) {
      if (items_[i].isHeader()) {
        // Every header except the first is separated from the section above it by sectionGap.
        if (i > 0) y += sectionGap;
        rowViews_[i]->setGeometry(leftInset + rowTextInset, y, hw, headerHeight);
        y += headerHeight + headerGap;
      } else {
        rowViews_[i]->setGeometry(leftInset, y, rw, rowHeight);
        y += rowHeight;
      }
    }
    // An empty sidebar still gets a 20-pixel document.
    const int content = items_.empty() ? 20 : y + bottomPadding;
    const int visible = scroll_->viewport()->height();
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int before = bar->value();
    // The document is at least as tall as the viewport, so a short list leaves no scroll range.
    const int docH = std::max(content, visible);
    document_->resize(cw, docH);
    const int maxOffset = std::max(0, docH - visible);
    // The previous offset is kept, clamped to the new range: an offset of 300 with a new maximum
    // of 120 becomes 120.
    double wanted = std::clamp(before, 0, maxOffset);
    if (const auto s = scrollOverride()) wanted = std::clamp(*s, 0.0, static_cast<double>(maxOffset));
    bar->setRange(0, maxOffset);
    // The bar is moved only when it is more than half a pixel off, so an unchanged offset fires no
    // scroll change.
    if (std::abs(wanted - bar->value()) > 0.5) bar->setValue(static_cast<int>(std::lround(wanted)));
  } while (layoutAgain_);
}
