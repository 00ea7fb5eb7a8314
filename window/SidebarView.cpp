#include "window/SidebarView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "service/IndexController.h"
#include "window/CellText.h"
#include "window/WindowStyle.h"

namespace {

const char* const kSizeTitles[] = {"До 1 МБ", "1–100 МБ", "100 МБ–1 ГБ", "Больше 1 ГБ"};
const char* const kDateTitles[] = {"Сегодня", "Вчера", "На этой неделе", "В этом месяце", "За 3 месяца", "Раньше"};

constexpr int kTop = 36, kBottom = 12, kRowHeight = 24, kHeaderHeight = 16, kHeaderGap = 6, kSectionGap = 14;
constexpr int kLeft = 6, kRight = 8, kTextInset = 8;

// The last component of a folder path, for a folder row's title.
QString lastComponent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.find_last_of('/');
  return CellText::display(slash == std::string::npos || p == "/" ? p : p.substr(slash + 1));
}

int64_t countOf(const std::map<int, int64_t>& m, int key) {
  const auto it = m.find(key);
  return it == m.end() ? 0 : it->second;
}

}  // namespace

// The painted list inside the scroll area.
class SidebarView::Document final : public QWidget {
 public:
  explicit Document(SidebarView& owner) : owner_(owner) {
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
  }

  // Top of each item, and the height of the whole list.
  void relayout() {
    tops_.clear();
    int y = kTop;
    bool first = true;
    for (const Item& item : owner_.items_) {
      if (item.header) {
        if (!first) y += kSectionGap;
        tops_.push_back(y);
        y += kHeaderHeight + kHeaderGap;
      } else {
        tops_.push_back(y);
        y += kRowHeight;
      }
      first = false;
    }
    setFixedHeight(y + kBottom);
    QWidget::update();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont header = WindowStyle::font(11, QFont::DemiBold);
    const QFont row = WindowStyle::font(13);
    const QFont chosen = WindowStyle::font(13, QFont::DemiBold);
    const QFont count = WindowStyle::font(11);
    const QColor secondary = WindowStyle::secondaryText();
    const QColor text = palette().color(QPalette::WindowText);
    QColor selection = palette().color(QPalette::Highlight);
    selection.setAlphaF(0.22f);
    const auto& items = owner_.items_;
    for (size_t i = 0; i < items.size(); ++i) {
      const Item& item = items[i];
      const int h = item.header ? kHeaderHeight : kRowHeight;
      const QRect r(kLeft, tops_[i], width() - kLeft - kRight, h);
      if (!r.intersects(e->rect())) continue;
      if (item.header) {
        p.setFont(header);
        p.setPen(secondary);
        p.drawText(r.adjusted(kTextInset - 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, item.title);
        continue;
      }
      if (item.selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(selection);
        p.drawRoundedRect(QRectF(r).adjusted(0, 1, 0, -1), 5, 5);
      }
      QRect textRect = r.adjusted(kTextInset + item.indent, 0, -kTextInset, 0);
      if (item.count) {
        const QString n = QString::fromStdString(IndexController::fmt(*item.count, "ru"));
        p.setFont(count);
        p.setPen(secondary);
        const int w = p.fontMetrics().horizontalAdvance(n);
        p.drawText(textRect, Qt::AlignRight | Qt::AlignVCenter, n);
        textRect.setRight(textRect.right() - w - 6);
      }
      p.setFont(item.selected ? chosen : row);
      p.setPen(text);
      p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                 p.fontMetrics().elidedText(item.title, Qt::ElideRight, textRect.width()));
    }
  }

  void mousePressEvent(QMouseEvent* e) override {
    e->accept();
    if (e->button() != Qt::LeftButton) return;
    const int y = e->position().toPoint().y();
    const auto& items = owner_.items_;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].header || y < tops_[i] || y >= tops_[i] + kRowHeight) continue;
      // The action rebuilds the list: run a copy.
      const auto action = items[i].action;
      if (action) action();
      return;
    }
  }

 private:
  SidebarView& owner_;
  std::vector<int> tops_;
};

SidebarView::SidebarView(QWidget* parent) : QWidget(parent) {
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // A click on a row leaves the keyboard where it was (in the search field).
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  document_ = new Document(*this);
  scroll_->setWidget(document_);
  document_->setAutoFillBackground(false);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(scroll_);
  rebuild();
}

void SidebarView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window).darker(104));
  p.setPen(palette().color(QPalette::Mid));
  p.drawLine(width() - 1, 0, width() - 1, height());
}

void SidebarView::setState(const FilterState& state) {
  state_ = state;
  rebuild();
}

void SidebarView::update(std::vector<Volume> volumes, FacetCounts facets, FilterState state) {
  volumes_ = std::move(volumes);
  facets_ = std::move(facets);
  state_ = std::move(state);
  rebuild();
}

void SidebarView::change(const FilterState& next) {
  state_ = next;
  rebuild();
  if (onFilterChange) onFilterChange(state_);
}

void SidebarView::resetFilters() { change(FilterState{}); }

void SidebarView::setKind(std::optional<FileKind> kind) {
  FilterState next = state_;
  next.kind = next.kind == kind ? std::nullopt : kind;
  change(next);
}

int64_t SidebarView::total() const {
  if (facets_.total > 0) return facets_.total;
  int64_t sum = 0;
  for (const auto& [kind, n] : facets_.kinds) sum += n;
  return sum;
}

bool SidebarView::clickRow(const QString& title) {
  for (const Item& item : items_) {
    if (item.header || item.title != title) continue;
    const auto action = item.action;
    if (action) action();
    return true;
  }
  return false;
}

void SidebarView::rebuild() {
  items_.clear();
  auto header = [&](const char* title) { items_.push_back(Item{true, QString::fromUtf8(title), {}, false, 0, {}}); };
  auto row = [&](QString title, std::optional<int64_t> count, bool selected, int indent, std::function<void()> action) {
    items_.push_back(Item{false, std::move(title), count, selected, indent, std::move(action)});
  };

  if (state_.isActive()) row(QStringLiteral("↺ Сбросить фильтры"), std::nullopt, false, 0, [this] { resetFilters(); });

  header("ЛОКАЦИИ");
  for (size_t i = 0; i < volumes_.size(); ++i) {
    const Volume& vol = volumes_[i];
    const int index = static_cast<int>(i);
    QString title = CellText::display(vol.name);
    if (!vol.isAvailable) title += QStringLiteral(" · нет связи");
    const bool chosen = state_.volumeIndex == index && !state_.pathPrefix;
    row(title, countOf(facets_.volumes, index), chosen, 0, [this, index, chosen] {
      FilterState next = state_;
      next.pathPrefix.reset();
      next.volumeIndex = chosen ? std::nullopt : std::optional<int>(index);
      change(next);
    });
  }
  if (state_.pathPrefix)
    row(lastComponent(*state_.pathPrefix), std::nullopt, true, 14, [this] {
      FilterState next = state_;
      next.pathPrefix.reset();
      change(next);
    });

  header("ТИП");
  row(QStringLiteral("Любой тип"), std::nullopt, !state_.kind, 0, [this] { setKind(std::nullopt); });
  for (FileKind kind : FileKind::allCases()) {
    const auto it = facets_.kinds.find(kind);
    const int64_t n = it == facets_.kinds.end() ? 0 : it->second;
    const bool chosen = state_.kind == kind;
    if (n == 0 && !chosen) continue;
    row(CellText::display(kind.title()), n, chosen, 0, [this, kind] { setKind(kind); });
  }

  auto buckets = [&](const char* title, const char* anyTitle, const char* const* titles, int count,
                     const std::map<int, int64_t>& counts, std::optional<int> FilterState::*field) {
    header(title);
    row(QString::fromUtf8(anyTitle), std::nullopt, !(state_.*field), 0, [this, field] {
      FilterState next = state_;
      next.*field = std::nullopt;
      change(next);
    });
    for (int b = 0; b < count; ++b) {
      const int64_t n = countOf(counts, b);
      const bool chosen = state_.*field == b;
      if (n == 0 && !chosen) continue;
      row(QString::fromUtf8(titles[b]), n, chosen, 0, [this, field, b, chosen] {
        FilterState next = state_;
        next.*field = chosen ? std::nullopt : std::optional<int>(b);
        change(next);
      });
    }
  };
  buckets("РАЗМЕР", "Любой размер", kSizeTitles, 4, facets_.sizeBuckets, &FilterState::sizeBucket);
  buckets("ДАТА ИЗМЕНЕНИЯ", "Любая дата", kDateTitles, 6, facets_.dateBuckets, &FilterState::dateBucket);
  document_->relayout();
}
