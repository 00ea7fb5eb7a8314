/*
 * A table model over the current answer's ResultRows with five columns. setRows resets the model
 * and sizes three per-row caches to match: thumbnail-asked flags, thumbnails and name marks.
 * data() builds the texts on demand through CellText and serves fonts and colours held in members,
 * which are rebuilt only by the two setters. Marks are computed lazily from a Marker built for the
 * current queryText. thumbnailFor requests a thumbnail once per row and handles answers that
 * arrive during the call or later. Dragging rows produces a URI list, one entry per distinct row.
 */
#include "window/ResultsModel.h"

#include <QMimeData>
#include <QPointer>

#include <algorithm>
#include <set>

#include "actions/ClipboardPayload.h"
#include "platform/Paths.h"
#include "ui/CellText.h"
#include "ui/WindowStyle.h"
#include "window/Icons.h"
#include "window/ThumbnailCache.h"

namespace {
// The titles follow the Column enum order; headerData indexes them by section.
const char* const kTitles[] = {"Имя", "Папка", "Размер", "Изменён", "Тип"};
// Thumbnails replace the 16-pixel icon of the name column.
constexpr int kThumbnailSize = 16;
// The names' own size, which a smaller text size leaves alone.
constexpr int kNamePixels = 13;
}  // namespace

const std::array<const char*, ResultsModel::columnCount_>& ResultsModel::columnIds() {
  static const std::array<const char*, columnCount_> ids{"name", "folder", "size", "date", "kind"};
  return ids;
}

int ResultsModel::columnOf(const QString& id) {
  // A linear search over the five identifiers; an unknown identifier gives -1.
  for (int c = 0; c < columnCount_; ++c)
    if (id == QLatin1String(columnIds()[static_cast<size_t>(c)])) return c;
  return -1;
}

ResultsModel::ResultsModel(QObject* parent)
    : QAbstractTableModel(parent),
      home_(platform::homeDir()),
      nameFont_(WindowStyle::font(kNamePixels)),
      secondaryFont_(WindowStyle::font(secondaryFontSize_)),
      secondaryColor_(WindowStyle::secondaryText()),
      tertiaryColor_(WindowStyle::tertiaryText()),
      thumbnails_(&ThumbnailCache::shared()) {}

ResultsModel::~ResultsModel() = default;

void ResultsModel::setRows(std::vector<ResultRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  // The three per-row vectors always match rows_ in length, so data() and thumbnailFor can index
  // them by row; old thumbnails and marks belonged to the previous names.
  thumbnailAsked_.assign(rows_.size(), 0);
  thumbnail_.assign(rows_.size(), QImage());
  marks_.assign(rows_.size(), std::nullopt);
  // Each answer picks up a changed time zone or locale.
  CellText::refreshDateFormats();
  endResetModel();
}

void ResultsModel::setSecondaryFontSize(int pixels) {
  if (pixels == secondaryFontSize_) return;
  secondaryFontSize_ = pixels;
  secondaryFont_ = WindowStyle::font(pixels);
  // A larger text size is for reading: the names grow with the rest. A
  // smaller one keeps the names at their own size.
  nameFont_ = WindowStyle::font(std::max(kNamePixels, pixels));
  // Names grow with a larger size but never shrink below 13: pixels 11 keeps names at 13, and 15
  // makes them 15. No roles are listed, so every role of every cell refreshes, fonts included.
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
}

void ResultsModel::setTextPalette(const QPalette& palette) {
  const QColor secondary = WindowStyle::secondaryText(palette), tertiary = WindowStyle::tertiaryText(palette);
  // Unchanged colours emit nothing; otherwise only ForegroundRole is reported changed.
  if (secondary == secondaryColor_ && tertiary == tertiaryColor_) return;
  secondaryColor_ = secondary;
  tertiaryColor_ = tertiary;
  if (!rows_.empty())
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1), {Qt::ForegroundRole});
}

QImage ResultsModel::thumbnailFor(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  const auto r = static_cast<size_t>(row);
  // Once a row has been asked, the stored image is returned, which stays null if no answer came or
  // none applies.
  if (thumbnailAsked_[r]) return thumbnail_[r];
  thumbnailAsked_[r] = 1;
  const ResultRow& asked = rows_[r];
  // Folders and rows that are neither image nor PDF are marked as asked but never requested.
  if (asked.isDir || !(asked.kind == FileKind::image || asked.kind == FileKind::pdf)) return {};
  // The answer may come at once (a cached picture) or later on the main
  // thread, when the rows may have changed.
  auto answering = std::make_shared<bool>(true);
  // The method is const, but the guarded pointer needs a non-const model; the state it changes is
  // mutable.
  QPointer<ResultsModel> self(const_cast<ResultsModel*>(this));
  thumbnails_->thumbnail(asked, kThumbnailSize, [self, r, asked, answering](std::optional<QImage> image) {
    if (!self || !image) return;
    if (*answering) {
      self->thumbnail_[r] = std::move(*image);
      return;
    }
    self->thumbnailArrived(asked, *image);
  });
  *answering = false;
  return thumbnail_[r];
}

void ResultsModel::thumbnailArrived(const ResultRow& asked, const QImage& image) {
  // Lands on every row that still shows that file, wherever the answer in
  // the meantime put it; a row that shows another file keeps its icon.
  for (size_t r = 0; r < rows_.size(); ++r) {
    // A row matches only on both path and modification time, so a picture of an older version of
    // the file is not put on a changed one.
    if (rows_[r].path != asked.path || rows_[r].modified != asked.modified) continue;
    thumbnail_[r] = image;
    thumbnailAsked_[r] = 1;
    const QModelIndex at = index(static_cast<int>(r), nameColumn);
    emit dataChanged(at, at, {ThumbnailRole});
  }
}

const std::vector<Highlighting::Range>& ResultsModel::marks(size_t row) const {
  // Without a queryText callback, the query is empty.
  const QString query = queryText ? queryText() : QString();
  // A new query rebuilds the Marker and drops every cached mark. Marks are computed on the display
  // form of the name, the same text DisplayRole shows.
  if (!marker_ || marker_->query() != query) {
    marker_ = std::make_unique<Highlighting::Marker>(query);
    marks_.assign(rows_.size(), std::nullopt);
  }
  auto& slot = marks_[row];
  if (!slot) slot = marker_->ranges(CellText::display(rows_[row].name));
  // The reference points into marks_ and stays valid until a new query or setRows reassigns it.
  // data() copies it into a QVariant at once.
  return *slot;
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
  const Qt::ItemFlags base = QAbstractTableModel::flags(index);
  // Only valid indexes can be dragged; empty space cannot.
  return index.isValid() ? base | Qt::ItemIsDragEnabled : base;
}

QStringList ResultsModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* ResultsModel::mimeData(const QModelIndexList& indexes) const {
  // One index per cell: each row once, in list order.
  std::set<int> picked;
  for (const QModelIndex& i : indexes)
    if (i.isValid() && static_cast<size_t>(i.row()) < rows_.size()) picked.insert(i.row());
  // Returning nullptr means no drag happens.
  if (picked.empty()) return nullptr;
  std::vector<std::string> paths;
  for (const int r : picked) paths.push_back(rows_[static_cast<size_t>(r)].path);
  auto* data = new QMimeData;
  data->setData(QStringLiteral("text/uri-list"), QByteArray::fromStdString(ClipboardPayload::uriList(paths)));
  return data;
}

Qt::DropActions ResultsModel::supportedDragActions() const { return Qt::CopyAction; }

int ResultsModel::rowCount(const QModelIndex& parent) const {
  // The table is flat, so any valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rows_.size()) return {};
  const auto row = static_cast<size_t>(index.row());
  const ResultRow& r = rows_[row];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case nameColumn: return CellText::display(r.name);
        case folderColumn: {
          // Linux has no cloud placeholders, so only the offline mark is
          // ever added.
          QString text = CellText::folder(r.folder(), home_);
          if (r.isOffline) text += QStringLiteral("  ·  нет связи");
          return text;
        }
        // Folders show a dash instead of a size.
        case sizeColumn: return r.isDir ? QStringLiteral("—") : CellText::humanSize(r.size);
        case dateColumn: return CellText::date(r.modified, CellText::dateMode());
        case kindColumn: return CellText::display(r.kind.title());
        default: return {};
      }
    case Qt::ToolTipRole:
      if (column != nameColumn) return {};
      if (r.isOffline) return QStringLiteral("Диск не подключён — имя сохранено в индексе");
      return CellText::plainToolTip(CellText::display(r.path));
    case Qt::DecorationRole:
      if (column != nameColumn) return {};
      return Icons::icon(r);
    case Qt::FontRole:
      return column == nameColumn ? nameFont_ : secondaryFont_;
    case Qt::ForegroundRole:
      // An online name returns no colour, so the delegate uses the palette's text colour; an
      // offline name is tertiary.
      if (column == nameColumn) return r.isOffline ? QVariant(tertiaryColor_) : QVariant();
      return secondaryColor_;
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case MarksRole:
      if (column != nameColumn) return {};
      return QVariant::fromValue(marks(row));
    case ThumbnailRole:
      // This role only reports a thumbnail that has arrived; it never starts a request.
      if (column != nameColumn || !thumbnailAsked_[row] || thumbnail_[row].isNull()) return {};
      return thumbnail_[row];
    default:
      return {};
  }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The vertical header and sections outside the five columns get nothing.
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount_) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(kTitles[section]);
  return {};
}
