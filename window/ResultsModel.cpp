#include "window/ResultsModel.h"

#include <QApplication>
#include <QStyle>

#include "platform/Paths.h"
#include "window/CellText.h"
#include "window/WindowStyle.h"

namespace {
const char* const kTitles[] = {"Имя", "Папка", "Размер", "Изменён", "Тип"};

// A 16-pixel icon drawn once, so painting never scales one.
QIcon fixedIcon(QStyle::StandardPixmap which) {
  return QIcon(QApplication::style()->standardIcon(which).pixmap(16, 16));
}
}  // namespace

const std::array<const char*, ResultsModel::columnCount_>& ResultsModel::columnIds() {
  static const std::array<const char*, columnCount_> ids{"name", "folder", "size", "date", "kind"};
  return ids;
}

int ResultsModel::columnOf(const QString& id) {
  for (int c = 0; c < columnCount_; ++c)
    if (id == QLatin1String(columnIds()[static_cast<size_t>(c)])) return c;
  return -1;
}

ResultsModel::ResultsModel(QObject* parent)
    : QAbstractTableModel(parent),
      home_(platform::homeDir()),
      folderIcon_(fixedIcon(QStyle::SP_DirIcon)),
      fileIcon_(fixedIcon(QStyle::SP_FileIcon)),
      nameFont_(WindowStyle::font(13)),
      secondaryFont_(WindowStyle::font(secondaryFontSize_)),
      secondaryColor_(WindowStyle::secondaryText()),
      tertiaryColor_(WindowStyle::tertiaryText()) {}

void ResultsModel::setRows(std::vector<ResultRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void ResultsModel::setSecondaryFontSize(int pixels) {
  if (pixels == secondaryFontSize_) return;
  secondaryFontSize_ = pixels;
  secondaryFont_ = WindowStyle::font(pixels);
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rows_.size()) return {};
  const ResultRow& r = rows_[static_cast<size_t>(index.row())];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case nameColumn: return CellText::display(r.name);
        case folderColumn: {
          QString text = CellText::folder(r.folder(), home_);
          if (r.isOffline) text += QStringLiteral("  ·  нет связи");
          return text;
        }
        case sizeColumn: return r.isDir ? QStringLiteral("—") : CellText::humanSize(r.size);
        case dateColumn: return CellText::date(r.modified);
        case kindColumn: return CellText::display(r.kind.title());
        default: return {};
      }
    case Qt::ToolTipRole:
      if (column != nameColumn) return {};
      if (r.isOffline) return QStringLiteral("Диск не подключён — имя сохранено в индексе");
      return CellText::plainToolTip(CellText::display(r.path));
    case Qt::DecorationRole:
      if (column != nameColumn) return {};
      return r.isDir ? folderIcon_ : fileIcon_;
    case Qt::FontRole:
      return column == nameColumn ? nameFont_ : secondaryFont_;
    case Qt::ForegroundRole:
      if (r.isOffline) return tertiaryColor_;
      return column == nameColumn ? QVariant() : QVariant(secondaryColor_);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
      return {};
  }
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount_) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(kTitles[section]);
  return {};
}
