#include "settings/NetworkStatusLine.h"

#include <QEvent>
#include <QGridLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPainter>

#include "settings/WrappingLabel.h"
#include "window/BusyIndicator.h"
#include "window/WindowStyle.h"

// The application's bundled pictures live in the GUI library, whichever
// program links it.
static void initApplicationResources() { Q_INIT_RESOURCE(app); }

namespace {
constexpr int kSymbol = 14;
constexpr int kTextIndent = 20;
}  // namespace

QPixmap NetworkStatusLine::symbolPixmap(const QString& name, const QColor& color, qreal devicePixelRatio) {
  if (name.isEmpty()) return {};
  static const bool ready = (initApplicationResources(), true);
  (void)ready;
  // One tinted picture per symbol, colour and scale: every rebuild shows the
  // same few.
  static QHash<QString, QPixmap> made;
  const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') +
                      QString::number(devicePixelRatio);
  if (const auto it = made.constFind(key); it != made.constEnd()) return *it;
  QPixmap picture =
      QIcon(QStringLiteral(":/icons/status/") + name + QStringLiteral(".svg")).pixmap(QSize(kSymbol, kSymbol), devicePixelRatio);
  if (!picture.isNull()) {
    QPainter p(&picture);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(picture.rect(), color);
  }
  made.insert(key, picture);
  return picture;
}

NetworkStatusLine::NetworkStatusLine(const QString& text, const QString& symbol, bool spinning, const QString& hint,
                                     QWidget* parent)
    : QWidget(parent), symbol_(symbol) {
  setObjectName(QStringLiteral("networkStatus"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(2);
  grid->setColumnMinimumWidth(0, kTextIndent);
  if (spinning) {
    spinner_ = new BusyIndicator(this);
    spinner_->setObjectName(QStringLiteral("spinner"));
    spinner_->setFixedSize(kSymbol, kSymbol);
    spinner_->start();
    grid->addWidget(spinner_, 0, 0, Qt::AlignLeft | Qt::AlignTop);
  } else {
    iconView_ = new QLabel(this);
    iconView_->setObjectName(QStringLiteral("iconView"));
    iconView_->setFixedSize(kSymbol, kSymbol);
    paintSymbol();
    grid->addWidget(iconView_, 0, 0, Qt::AlignLeft | Qt::AlignTop);
  }
  text_ = new WrappingLabel(text, WindowStyle::font(11, QFont::Medium), WrappingLabel::Tone::secondary, this);
  text_->setObjectName(QStringLiteral("statusText"));
  grid->addWidget(text_, 0, 1);
  if (!hint.isEmpty()) {
    hint_ = new WrappingLabel(hint, WindowStyle::font(11), WrappingLabel::Tone::tertiary, this);
    hint_->setObjectName(QStringLiteral("statusHint"));
    grid->addWidget(hint_, 1, 1);
  }
  grid->setColumnStretch(1, 1);
}

QString NetworkStatusLine::text() const { return text_->text(); }
QString NetworkStatusLine::hint() const { return hint_ ? hint_->text() : QString(); }

void NetworkStatusLine::paintSymbol() {
  if (!iconView_) return;
  // The secondary text colour of the palette around it.
  QColor color = palette().color(QPalette::WindowText);
  color.setAlphaF(0.5f);
  iconView_->setPixmap(symbolPixmap(symbol_, color, devicePixelRatioF()));
}

void NetworkStatusLine::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) paintSymbol();
  QWidget::changeEvent(event);
}
