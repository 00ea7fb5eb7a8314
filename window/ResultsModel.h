#pragma once
// The rows on display in the results table: the current answer's
// ResultRows, five columns. Texts are made from the raw values when a cell
// asks; nothing here reads the disk.
#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QIcon>

#include <array>
#include <string>
#include <vector>

#include "service/Records.h"

class ResultsModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { nameColumn, folderColumn, sizeColumn, dateColumn, kindColumn, columnCount_ };

  // The column identifiers, in column order; they are also the sort keys.
  static const std::array<const char*, columnCount_>& columnIds();
  // The column with that identifier, or -1.
  static int columnOf(const QString& id);

  explicit ResultsModel(QObject* parent = nullptr);

  const std::vector<ResultRow>& rows() const { return rows_; }
  // Replaces every row (a model reset).
  void setRows(std::vector<ResultRow> rows);

  // Point size of the folder, size, date and kind texts (the name stays at
  // 13); changing it redraws every row.
  void setSecondaryFontSize(int pixels);
  int secondaryFontSize() const { return secondaryFontSize_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<ResultRow> rows_;
  int secondaryFontSize_ = 13;
  std::string home_;
  // Made once: data() runs for every painted cell.
  QIcon folderIcon_, fileIcon_;
  QFont nameFont_, secondaryFont_;
  QColor secondaryColor_, tertiaryColor_;
};
