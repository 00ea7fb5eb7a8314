#pragma once
// The rows on display in the results table: the current answer's
// ResultRows, five columns. Texts are made from the raw values when a cell
// asks; nothing here reads the disk. Besides the texts it keeps, per answer,
// the marks of the query words in each name and the thumbnails that have
// arrived for image and PDF rows.
#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/Records.h"
#include "window/Highlighting.h"

class ThumbnailCache;

class ResultsModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { nameColumn, folderColumn, sizeColumn, dateColumn, kindColumn, columnCount_ };
  enum Role {
    // std::vector<Highlighting::Range>: the marks of the query in the name.
    MarksRole = Qt::UserRole + 1,
    // QImage: the row's thumbnail once it has arrived (never asks for one).
    ThumbnailRole,
  };

  // The column identifiers, in column order; they are also the sort keys.
  static const std::array<const char*, columnCount_>& columnIds();
  // The column with that identifier, or -1.
  static int columnOf(const QString& id);

  explicit ResultsModel(QObject* parent = nullptr);
  ~ResultsModel() override;

  const std::vector<ResultRow>& rows() const { return rows_; }
  // Replaces every row (a model reset).
  void setRows(std::vector<ResultRow> rows);

  // Size of the folder, size, date and kind texts; the names take it too
  // when it is larger than their own 13, never smaller. Changing it redraws
  // every row.
  void setSecondaryFontSize(int pixels);
  int secondaryFontSize() const { return secondaryFontSize_; }
  int nameFontSize() const { return nameFont_.pixelSize(); }

  // The secondary and tertiary text colours, from the palette of the view
  // (which tells the model whenever its palette changes: a theme switched
  // while the window is open); changing them redraws every row.
  void setTextPalette(const QPalette& palette);

  // The text whose words are marked in the names: the search field's
  // current text, read when a name is drawn.
  std::function<QString()> queryText;

  // Where thumbnails come from (the shared cache unless a test sets one).
  void setThumbnailCache(ThumbnailCache* cache) { thumbnails_ = cache; }
  // The row's thumbnail, asked for at most once per answer (only image and
  // PDF files); a null image until it has arrived. Called by the name
  // column's painting, never by data(), which column fitting reads for
  // every row.
  QImage thumbnailFor(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Dragging rows out carries their files, one URI per row, as a copy.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;

 private:
  void thumbnailArrived(const ResultRow& asked, const QImage& image);
  const std::vector<Highlighting::Range>& marks(size_t row) const;

  std::vector<ResultRow> rows_;
  int secondaryFontSize_ = 13;
  std::string home_;
  // Made when they change, not per cell: data() runs for every painted cell.
  QFont nameFont_, secondaryFont_;
  QColor secondaryColor_, tertiaryColor_;

  ThumbnailCache* thumbnails_;
  // Per row of the current answer.
  mutable std::vector<uint8_t> thumbnailAsked_;
  mutable std::vector<QImage> thumbnail_;
  mutable std::vector<std::optional<std::vector<Highlighting::Range>>> marks_;
  // The query the marks were made for.
  mutable std::unique_ptr<Highlighting::Marker> marker_;
};

Q_DECLARE_METATYPE(std::vector<Highlighting::Range>)
