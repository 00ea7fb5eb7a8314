#pragma once
// One clickable row of the filter sidebar: a title on the left and the
// row's count on the right, painted by the row itself. A press anywhere in
// the row runs its action at once (no highlight phase, no drag). Selected
// rows are filled with the accent colour.
#include <QWidget>

#include <cstdint>
#include <functional>

class SidebarRow final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int rowTextInset = 2;
  static constexpr int countWidth = 58;
  // Height of the title and count lines, centred in the row.
  static constexpr int labelHeight = 17;

  SidebarRow(const QString& title, int64_t count, bool selected, int indent, std::function<void()> action,
             QWidget* parent = nullptr);

  const QString& title() const { return title_; }
  int64_t count() const { return count_; }
  bool isSelected() const { return selected_; }
  int indent() const { return indent_; }
  // The count as shown: empty for 0 and below, plain digits below 1,000,
  // then "1.2 тыс.", "12 тыс.", "2.5 млн".
  const QString& countText() const { return countText_; }
  static QString formatCount(int64_t n);

  // Where the title and the count are drawn.
  QRect titleRect() const;
  QRect countRect() const;

  // The accessibility of the sidebar's rows: role button, the title as name,
  // "выбран" as value while selected.
  static void installAccessibility();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QString title_;
  int64_t count_;
  QString countText_;
  bool selected_;
  int indent_;
  std::function<void()> action_;
};
