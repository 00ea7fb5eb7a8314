#include "settings/SettingsWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "settings/SettingsBackgroundView.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsSidebarCell.h"
#include "settings/WrappingLabel.h"
#include "ui/WindowStyle.h"

namespace {

// A plain area in the palette's window colour, or a 1-pixel line in the
// card border colour.
class Plain final : public QWidget {
 public:
  enum class Kind { area, line };
  Plain(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    if (kind == Kind::line) setFixedWidth(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), kind_ == Kind::line ? SettingsCard::borderColor(palette()) : palette().color(QPalette::Window));
  }

 private:
  Kind kind_;
};

}  // namespace

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window), retired_(new QWidget) {
  setObjectName(QStringLiteral("settingsWindow"));
  setWindowTitle(QStringLiteral("Настройки «Mivol»"));
  setMinimumSize(760, 560);
  resize(880, 660);

  // The window manager draws the title bar, so the sidebar and the header
  // need only their own margins at the top.
  sidebar = new Plain(Plain::Kind::area, this);
  sidebar->setObjectName(QStringLiteral("sidebar"));
  sidebar->setFixedWidth(200);
  sidebarTable = new QListWidget(sidebar);
  sidebarTable->setObjectName(QStringLiteral("sidebarTable"));
  sidebarTable->setItemDelegate(new SettingsSidebarCell(sidebarTable));
  sidebarTable->setFrameShape(QFrame::NoFrame);
  sidebarTable->setSpacing(1);
  sidebarTable->setFocusPolicy(Qt::NoFocus);
  sidebarTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sidebarTable->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  sidebarTable->setSelectionMode(QAbstractItemView::SingleSelection);
  sidebarTable->viewport()->setAutoFillBackground(false);
  sidebarTable->setAutoFillBackground(false);
  auto* sidebarLayout = new QVBoxLayout(sidebar);
  sidebarLayout->setContentsMargins(0, 10, 0, 10);
  sidebarLayout->addWidget(sidebarTable);

  auto* separator = new Plain(Plain::Kind::line, this);

  background = new SettingsBackgroundView(this);
  content = new QWidget(background);
  content->setObjectName(QStringLiteral("content"));
  headerTitle = new QLabel(content);
  headerTitle->setObjectName(QStringLiteral("headerTitle"));
  headerTitle->setTextFormat(Qt::PlainText);
  headerTitle->setFont(WindowStyle::font(22, QFont::DemiBold));
  headerSubtitle = new WrappingLabel(QString(), WindowStyle::font(13), WrappingLabel::Tone::secondary, content);
  headerSubtitle->setObjectName(QStringLiteral("headerSubtitle"));

  scroll = new QScrollArea(content);
  scroll->setObjectName(QStringLiteral("scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->viewport()->setAutoFillBackground(false);
  scrollDocument = new QWidget;
  scrollDocument->setObjectName(QStringLiteral("scrollDocument"));
  documentLayout_ = new QVBoxLayout(scrollDocument);
  documentLayout_->setContentsMargins(20, 0, 20, 20);
  documentLayout_->setSpacing(0);
  documentLayout_->addStretch(1);
  scroll->setWidget(scrollDocument);
  // The scroll area fills its document by default: the page shows the
  // background behind it instead.
  scrollDocument->setAutoFillBackground(false);

  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 20, 0, 0);
  contentLayout->setSpacing(0);
  auto* titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(20, 0, 20, 0);
  titleRow->addWidget(headerTitle);
  contentLayout->addLayout(titleRow);
  contentLayout->addSpacing(4);
  auto* subtitleRow = new QHBoxLayout;
  subtitleRow->setContentsMargins(20, 0, 20, 0);
  subtitleRow->addWidget(headerSubtitle);
  contentLayout->addLayout(subtitleRow);
  contentLayout->addSpacing(16);
  contentLayout->addWidget(scroll, 1);
  auto* backgroundLayout = new QVBoxLayout(background);
  backgroundLayout->setContentsMargins(0, 0, 0, 0);
  backgroundLayout->addWidget(content);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(sidebar);
  outer->addWidget(separator);
  outer->addWidget(background, 1);

  // One section is always chosen: a Ctrl-click on its row would otherwise
  // clear the highlight while the page stays.
  connect(sidebarTable, &QListWidget::itemSelectionChanged, sidebarTable, [table = sidebarTable] {
    if (table->selectedItems().isEmpty() && table->currentItem()) table->currentItem()->setSelected(true);
  });

  replacePage();
}

SettingsWindow::~SettingsWindow() { delete retired_; }

QVBoxLayout* SettingsWindow::replacePage() {
  QWidget* old = page_;
  page_ = new QWidget(scrollDocument);
  page_->setObjectName(QStringLiteral("page"));
  stack_ = new QVBoxLayout(page_);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->setSpacing(0);
  documentLayout_->insertWidget(0, page_);
  if (old) {
    documentLayout_->removeWidget(old);
    old->hide();
    // Moved out of the shown window first: deleting hundreds of widgets
    // inside it costs each of them a walk over the window's pending paints.
    old->setParent(retired_);
    old->deleteLater();
  }
  return stack_;
}

void SettingsWindow::settlePage(int scrollPosition) {
  // A new child of a visible window waits to be shown and takes no space
  // until then; the scroll area learns the new height from posted layout
  // requests. Both now, so the old position fits before the next paint.
  // Laying the page out while it is still hidden costs no repaint
  // bookkeeping per row; shown at the same size, nothing moves again.
  const QMargins margins = documentLayout_->contentsMargins();
  const int width = std::max(0, scroll->viewport()->width() - margins.left() - margins.right());
  page_->setGeometry(margins.left(), margins.top(), width, page_->heightForWidth(width));
  stack_->activate();
  page_->show();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  scroll->verticalScrollBar()->setValue(scrollPosition);
}

int SettingsWindow::scrollPosition() const { return scroll->verticalScrollBar()->value(); }

void SettingsWindow::scrollToTop() { scroll->verticalScrollBar()->setValue(0); }

void SettingsWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted()) emit closed();
}

