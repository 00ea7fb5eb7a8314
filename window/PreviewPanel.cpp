/*
 * Drives the preview window: a single shared panel behind a guarded pointer, a stacked widget with
 * a picture page, a text page and a facts page, and a two-thread pool that reads the current
 * item's file. setCurrentIndex clamps the index and calls load, which bumps a token, shows the
 * facts page at once and hands loadItem to a worker with a box sized to the screen. The worker's
 * result is queued back to the main thread and shown only if the token still matches, and
 * closeEvent also bumps the token. Resizes refit the kept image, and palette changes recolour the
 * captions.
 */
#include "window/PreviewPanel.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/CellText.h"
#include "ui/WindowStyle.h"
#include "window/Icons.h"
#include "window/ImageLoader.h"

namespace {

// Guarded pointer: it turns null if the panel is destroyed with its parent, so shared() then makes
// a new one.
QPointer<PreviewPanel> panel;

// The start of a text file that the preview shows.
constexpr qint64 kTextLimit = 256 * 1024;
// Drawing one PDF page for the preview is given up after this.
constexpr double kPdfSeconds = 5.0;
// Side of the facts page icon in device-independent pixels; the pixmap is asked at this size and
// the screen's pixel ratio.
constexpr int kLargeIcon = 128;

// The panel's own workers: a file on a stalled mount holds one of them, and
// never the window, the thumbnails or the engine. Kept for the life of the
// process, so quitting never waits for such a read.
QThreadPool& workers() {
  // With two threads, one read stuck on a stalled mount still leaves one free for the next item.
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(2);
    p->setObjectName(QStringLiteral("preview"));
    return p;
  }();
  return *pool;
}

// What a worker hands back to the main thread; it carries a QImage rather than a pixmap. content
// starts as facts, so a folder or an untyped non-text file ends on the facts page.
struct Loaded {
  PreviewPanel::Content content = PreviewPanel::Content::facts;
  QImage image;
  QString text;
};

// Runs on a worker thread and decides in order: a folder gives facts without touching the disk; a
// path that is not an openable regular file gives unavailable; a drawable extension gives image or
// unavailable; text by name and first bytes gives text or unavailable; anything else gives facts.
Loaded loadItem(const ResultRow& row, QSize box) {
  Loaded out;
  if (row.isDir) return out;
  // A missing file, a FIFO or a device gets the "unavailable" line rather than being handed to a
  // loader.
  if (!ImageLoader::openRegular(row.path).ok()) {
    out.content = PreviewPanel::Content::unavailable;
    return out;
  }
  // Decided by extension alone: a picture-named file that fails to decode is reported unavailable
  // and is not tried as text.
  if (ImageLoader::kindOf(row.name) != ImageLoader::Kind::none) {
    if (auto image = ImageLoader::load(row.path, box, kPdfSeconds)) {
      out.content = PreviewPanel::Content::image;
      out.image = std::move(*image);
    } else {
      out.content = PreviewPanel::Content::unavailable;
    }
    return out;
  }
  if (ImageLoader::isText(row.path, CellText::display(row.name))) {
    if (auto text = ImageLoader::readText(row.path, kTextLimit)) {
      out.content = PreviewPanel::Content::text;
      out.text = std::move(*text);
    } else {
      out.content = PreviewPanel::Content::unavailable;
    }
  }
  return out;
}

// Plain text format, so a file name that looks like markup is shown literally instead of being
// taken as rich text.
QLabel* plainLabel(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  return l;
}

}  // namespace

// The parent counts only on the first call; later calls return the existing panel whatever is
// passed.
PreviewPanel& PreviewPanel::shared(QWidget* parent) {
  if (!panel) panel = new PreviewPanel(parent);
  return *panel;
}

bool PreviewPanel::isShownNow() { return panel && panel->isVisible(); }

PreviewPanel* PreviewPanel::existing() { return panel.data(); }

// Qt::Window makes it a top-level window of its own while the parent still owns it.
PreviewPanel::PreviewPanel(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("previewPanel"));
  setWindowTitle(QStringLiteral("Просмотр"));
  setMinimumSize(360, 280);
  resize(760, 560);

  pages_ = new QStackedWidget(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages_);

  picture_ = new QLabel(pages_);
  picture_->setAlignment(Qt::AlignCenter);
  // A 1 x 1 minimum keeps the label's pixmap from holding the window at the picture's size;
  // fitImage scales to whatever size the label gets.
  picture_->setMinimumSize(1, 1);
  pages_->addWidget(picture_);

  text_ = new QPlainTextEdit(pages_);
  text_->setObjectName(QStringLiteral("previewText"));
  text_->setReadOnly(true);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The keys stay with the panel (Space, Escape, Left, Right); the text
  // still scrolls with the wheel.
  text_->setFocusPolicy(Qt::NoFocus);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  pages_->addWidget(text_);

  factsPage_ = new QWidget(pages_);
  auto* facts = new QVBoxLayout(factsPage_);
  facts->setContentsMargins(32, 32, 32, 32);
  facts->addStretch(1);
  factsIcon_ = new QLabel(factsPage_);
  factsIcon_->setAlignment(Qt::AlignCenter);
  facts->addWidget(factsIcon_);
  factsName_ = plainLabel(factsPage_);
  factsName_->setObjectName(QStringLiteral("previewName"));
  factsName_->setAlignment(Qt::AlignCenter);
  factsName_->setWordWrap(true);
  factsName_->setFont(WindowStyle::font(15, QFont::DemiBold));
  facts->addWidget(factsName_);
  // Row i pairs captions_[i] with factsLines_[i]: 0 type, 1 size, 2 modified, 3 folder, the order
  // showFacts fills them in.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  const char* const captions[] = {"Тип", "Размер", "Изменён", "Папка"};
  for (int i = 0; i < 4; ++i) {
    QLabel* caption = plainLabel(factsPage_);
    caption->setText(QString::fromUtf8(captions[i]));
    caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
    captions_[i] = caption;
    factsLines_[i] = plainLabel(factsPage_);
    factsLines_[i]->setWordWrap(true);
    factsLines_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(caption, i, 0);
    grid->addWidget(factsLines_[i], i, 1);
  }
  grid->setColumnStretch(1, 1);
  // Stretches of 1, 4 and 1 give the grid about 4/6, two thirds, of the width, centred.
  auto* gridRow = new QHBoxLayout;
  gridRow->addStretch(1);
  gridRow->addLayout(grid, 4);
  gridRow->addStretch(1);
  facts->addSpacing(12);
  facts->addLayout(gridRow);
  unavailable_ = plainLabel(factsPage_);
  unavailable_->setObjectName(QStringLiteral("previewUnavailable"));
  unavailable_->setText(QStringLiteral("Просмотр недоступен"));
  unavailable_->setAlignment(Qt::AlignCenter);
  // Called only now, once all four captions and unavailable_ exist, since it touches all five
  // labels.
  applyColors();
  facts->addSpacing(12);
  facts->addWidget(unavailable_);
  // Spare height is split 1 above and 2 below, so the facts sit above the middle.
  facts->addStretch(2);
  pages_->addWidget(factsPage_);

  // Centred over the search window's frame, using the 760 x 560 size set above.
  if (parent) {
    const QRect over = parent->window()->frameGeometry();
    move(over.center() - rect().center());
    // The panel belongs to the search window: it goes when the window is
    // hidden.
    parent->window()->installEventFilter(this);
  }
}

bool PreviewPanel::eventFilter(QObject* watched, QEvent* event) {
  // Closes the panel when the search window hides; the filter is installed only when there is a
  // parent.
  if (event->type() == QEvent::Hide && watched == parentWidget()->window() && isVisible()) close();
  return QWidget::eventFilter(watched, event);
}

// owner_ is guarded, so once the owner is destroyed hasDataSource turns false and the functions
// are no longer called.
void PreviewPanel::setDataSource(QObject* owner, DataSource source) {
  owner_ = owner;
  source_ = std::move(source);
}

void PreviewPanel::clearDataSource() {
  owner_ = nullptr;
  source_ = {};
}

bool PreviewPanel::hasDataSource() const { return owner_ && source_.count && source_.item; }

int PreviewPanel::itemCount() const { return hasDataSource() ? source_.count() : 0; }

std::optional<ResultRow> PreviewPanel::currentItem() const {
  if (!hasDataSource()) return std::nullopt;
  // index_ is clamped only in setCurrentIndex; if the count has shrunk since, item is asked with
  // the old index and its answer is passed on.
  return source_.item(index_);
}

void PreviewPanel::setCurrentIndex(int index) {
  // Example: 5 items and index 7 give 4; with no items max(0, -1) is 0, so the index is 0.
  index_ = std::clamp(index, 0, std::max(0, itemCount() - 1));
  load();
}

void PreviewPanel::present() {
  show();
  raise();
  activateWindow();
  setFocus(Qt::OtherFocusReason);
}

// An image, nothing, or a load still running gives an empty string, even though the facts page is
// visible while loading.
QString PreviewPanel::textShown() const {
  switch (content_) {
    case Content::text: return text_->toPlainText();
    case Content::facts:
    case Content::unavailable: return factsName_->text();
    default: return {};
  }
}

void PreviewPanel::load() {
  // The new token makes any result still in flight for an earlier item be dropped.
  const uint64_t token = ++token_;
  // Cleared so imageShown and a resize never show the previous item's picture.
  image_ = QImage();
  const std::optional<ResultRow> row = currentItem();
  // No item: an empty picture page, and contentShown at once since nothing loads.
  if (!row) {
    setWindowTitle(QStringLiteral("Просмотр"));
    picture_->clear();
    pages_->setCurrentWidget(picture_);
    content_ = Content::none;
    emit contentShown();
    return;
  }
  setWindowTitle(CellText::display(row->name));
  // The facts stand while the content loads, so a slow file shows at once
  // what it is.
  showFacts(*row, false);
  unavailable_->hide();
  // While loading, resizeEvent does not refit, and a queued result replaces the facts page.
  content_ = Content::loading;

  // Pictures are read to fit the screen, so the panel can grow without
  // reading them again; showing them fits them to the panel.
  const qreal ratio = devicePixelRatioF();
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QSize area = screen ? screen->availableSize() : QSize(1600, 1200);
  // Example: 1920 x 1080 available at ratio 2 gives 3840 x 2160; 1280 x 800 at ratio 4 gives 5120
  // x 3200, bounded per side to 4096 x 3200.
  const QSize box = (QSizeF(area) * ratio).toSize().boundedTo(QSize(4096, 4096)).expandedTo(QSize(256, 256));
  QPointer<PreviewPanel> self(this);
  // The row is copied into the task, because the worker outlives this call.
  workers().start([self, token, row = *row, box, ratio] {
    Loaded loaded = loadItem(row, box);
    loaded.image.setDevicePixelRatio(ratio);
    // Queued to qApp, so the lambda runs on the main thread where widgets may be touched; qApp
    // stays as the context even if the panel is gone, hence the check on self.
    QMetaObject::invokeMethod(
        qApp,
        [self, token, row, loaded = std::move(loaded)] {
          // A result for an item that is no longer on display is dropped.
          if (!self || token != self->token_) return;
          switch (loaded.content) {
            case Content::image: self->showImage(loaded.image); break;
            case Content::text: self->showText(loaded.text); break;
            // Covers facts and unavailable: the facts page is redrawn with the "unavailable" line
            // set or not.
            default: self->showFacts(row, loaded.content == Content::unavailable); break;
          }
          emit self->contentShown();
        },
        Qt::QueuedConnection);
  });
}

// For a non-picture item this runs twice: at once with unavailable false, then again with the
// worker's verdict.
void PreviewPanel::showFacts(const ResultRow& row, bool unavailable) {
  const qreal ratio = devicePixelRatioF();
  factsIcon_->setPixmap(Icons::largeIcon(row).pixmap(QSize(kLargeIcon, kLargeIcon), ratio));
  factsName_->setText(CellText::display(row.name));
  factsLines_[0]->setText(CellText::display(row.kind.title()));
  factsLines_[1]->setText(row.isDir ? QStringLiteral("—") : CellText::humanSize(row.size));
  factsLines_[2]->setText(CellText::date(row.modified, 0));
  factsLines_[3]->setText(CellText::display(row.folder()));
  unavailable_->setVisible(unavailable);
  pages_->setCurrentWidget(factsPage_);
  content_ = unavailable ? Content::unavailable : Content::facts;
}

// The full-size image is kept; fitImage derives the pixmap from it on each resize, so a growing
// window needs no new read.
void PreviewPanel::showImage(const QImage& image) {
  image_ = image;
  pages_->setCurrentWidget(picture_);
  content_ = Content::image;
  fitImage();
}

void PreviewPanel::showText(const QString& text) {
  text_->setPlainText(text);
  pages_->setCurrentWidget(text_);
  content_ = Content::text;
}

// Example: a 3000 x 2000 image in a 600 x 400 label at ratio 2 gives room 1200 x 800, so it is
// scaled to 1200 x 800 pixels and shown at 600 x 400 logical.
void PreviewPanel::fitImage() {
  if (image_.isNull()) return;
  const qreal ratio = devicePixelRatioF();
  const QSize room = (QSizeF(picture_->size()) * ratio).toSize();
  QImage shown = image_;
  // Fitted to the window, never enlarged.
  if (shown.width() > room.width() || shown.height() > room.height())
    shown = shown.scaled(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPixmap pm = QPixmap::fromImage(shown);
  pm.setDevicePixelRatio(ratio);
  picture_->setPixmap(pm);
}

// The keys reach the panel because the text page never takes focus; at the first or last item Left
// or Right does nothing.
void PreviewPanel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Escape:
      close();
      return;
    case Qt::Key_Left:
      if (index_ > 0) setCurrentIndex(index_ - 1);
      return;
    case Qt::Key_Right:
      if (index_ + 1 < itemCount()) setCurrentIndex(index_ + 1);
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void PreviewPanel::closeEvent(QCloseEvent* event) {
  // Only hidden: the panel is made once and kept.
  event->accept();
  // A result still in flight is dropped, so a hidden panel never switches pages.
  ++token_;
  hide();
  if (onClosed) onClosed();
}

void PreviewPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (content_ == Content::image) fitImage();
}

void PreviewPanel::applyColors() {
  // The four captions plus the "unavailable" line.
  for (QLabel* label : {captions_[0], captions_[1], captions_[2], captions_[3], unavailable_}) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, WindowStyle::secondaryText());
    label->setPalette(pal);
  }
}

void PreviewPanel::changeEvent(QEvent* event) {
  // A theme switched while the panel is open.
  if (event->type() == QEvent::PaletteChange) applyColors();
  QWidget::changeEvent(event);
}
