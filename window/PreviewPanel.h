#pragma once
// The preview of the selected results, opened with Space: a window of its
// own, made on first use and kept. It shows pictures fitted to the window,
// the first page of a PDF, the start of a text file (read-only plain text),
// and for anything else the type's large icon with the name, kind, size,
// date and folder. The window controller is its data source: the panel asks
// it for the number of items and for each item it shows. Files are read on
// worker threads, regular files only; a late result for an item no longer
// on display is dropped. Space and Escape close it, Left and Right step
// through the items.
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "service/Records.h"

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

class PreviewPanel final : public QWidget {
  Q_OBJECT

 public:
  struct DataSource {
    std::function<int()> count;
    std::function<std::optional<ResultRow>(int)> item;
  };
  enum class Content { none, loading, image, text, facts, unavailable };

  // The panel, made on first use as a window above `parent`.
  static PreviewPanel& shared(QWidget* parent);
  // Whether the panel exists and is on screen; never makes it.
  static bool isShownNow();
  static PreviewPanel* existing();

  // The source is asked only while its owner lives.
  void setDataSource(QObject* owner, DataSource source);
  void clearDataSource();
  bool hasDataSource() const;

  int itemCount() const;
  int currentIndex() const { return index_; }
  // Shows the item at the index (clamped to the items).
  void setCurrentIndex(int index);
  std::optional<ResultRow> currentItem() const;

  // Makes the panel the active window in front.
  void present();

  // What is on display, for tests and the benchmark.
  Content content() const { return content_; }
  QString textShown() const;
  QImage imageShown() const { return image_; }

  // Called after the panel closed (the window hands the focus back to the
  // list).
  std::function<void()> onClosed;

 signals:
  // The content of the current item is on display (after loading).
  void contentShown();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  explicit PreviewPanel(QWidget* parent);
  void load();
  void showFacts(const ResultRow& row, bool unavailable);
  void showImage(const QImage& image);
  void showText(const QString& text);
  void fitImage();
  // The captions and the "unavailable" line in the palette's secondary text.
  void applyColors();

  QPointer<QObject> owner_;
  DataSource source_;
  int index_ = 0;
  uint64_t token_ = 0;
  Content content_ = Content::none;
  QImage image_;

  QStackedWidget* pages_;
  QLabel* picture_;
  QPlainTextEdit* text_;
  QWidget* factsPage_;
  QLabel* factsIcon_;
  QLabel* factsName_;
  QLabel* factsLines_[4];
  QLabel* captions_[4];
  QLabel* unavailable_;
};
