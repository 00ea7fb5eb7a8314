#pragma once
// The settings window's views: the section list on the left and, on the
// right, a header (title and subtitle) above a vertically scrolling page.
// The controller fills the list and builds each page; this class only holds
// and lays out the views and swaps the page.
#include <QWidget>

class QLabel;
class QListWidget;
class QScrollArea;
class QVBoxLayout;
class SettingsBackgroundView;
class WrappingLabel;

class SettingsWindow : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsWindow(QWidget* parent = nullptr);
  ~SettingsWindow() override;

  QWidget* sidebar;
  QListWidget* sidebarTable;
  SettingsBackgroundView* background;
  QWidget* content;
  QLabel* headerTitle;
  WrappingLabel* headerSubtitle;
  QScrollArea* scroll;
  QWidget* scrollDocument;

  // The page shown and the vertical layout its groups go into.
  QWidget* page() const { return page_; }
  QVBoxLayout* stack() const { return stack_; }

  // Puts an empty page in place of the current one and returns its layout.
  // The old page is hidden at once and deleted on a later turn of the event
  // loop (the rebuild often starts from one of its own buttons).
  QVBoxLayout* replacePage();
  // Lays the new page out now and brings the scroll position back to the
  // given value (as far as the new page is tall enough).
  void settlePage(int scrollPosition);
  int scrollPosition() const;
  void scrollToTop();

 signals:
  // The user closed the window (it is only hidden).
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QVBoxLayout* documentLayout_;
  QWidget* page_ = nullptr;
  QVBoxLayout* stack_ = nullptr;
  // Never shown: holds replaced pages until they are deleted.
  QWidget* retired_;
};
