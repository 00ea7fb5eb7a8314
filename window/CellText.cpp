/*
 * Formats the texts of result-list cells. It turns UTF-8 names into QString, guards tooltips
 * against rich-text reading, and gives byte sizes in binary units with a comma decimal. Folders
 * under home are shortened to "~", and dates use local time.
 */
#include "window/CellText.h"

#include <QDateTime>
#include <QTextDocument>

#include <cmath>

namespace CellText {

QString display(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString plainToolTip(const QString& text) {
  // Text that Qt would read as rich is escaped and wrapped in a white-space:pre paragraph, so it
  // shows literally with its spaces kept.
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString humanSize(int64_t bytes) {
  if (bytes < 0) return QStringLiteral("—");
  static const char* const units[] = {"Б", "КБ", "МБ", "ГБ", "ТБ"};
  // Below 1024 the size is shown as whole bytes, e.g. 512 gives "512 Б".
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" ") + QString::fromUtf8(units[0]);
  double value = static_cast<double>(bytes) / 1024.0;
  int step = 1;
  // step is capped at 4, the last unit, so larger values just grow there instead of indexing past
  // the table.
  while (value >= 1024.0 && step < 4) {
    value /= 1024.0;
    ++step;
  }
  // One fractional digit at most, half to even, no trailing zero, a comma
  // as the decimal separator.
  const double tenths = std::nearbyint(value * 10.0);
  // Example: 1 572 864 bytes is 1536 at step 1, then 1.5 at step 2; tenths is 15, whole 1 and
  // fraction 5, giving "1,5 МБ". 1023.96 КБ rounds to 10240 tenths and shows "1024 КБ" without
  // moving up a unit.
  const auto whole = static_cast<int64_t>(tenths / 10.0);
  const auto fraction = static_cast<int>(tenths - static_cast<double>(whole) * 10.0);
  QString text = QString::number(whole);
  if (fraction != 0) text += QLatin1Char(',') + QString::number(fraction);
  return text + QStringLiteral(" ") + QString::fromUtf8(units[step]);
}

QString folder(const std::string& folderPath, const std::string& home) {
  if (!home.empty()) {
    if (folderPath == home) return QStringLiteral("~");
    // The '/' check keeps home "/home/ab" from shortening "/home/abc".
    if (folderPath.size() > home.size() && folderPath.compare(0, home.size(), home) == 0 &&
        folderPath[home.size()] == '/')
      return QStringLiteral("~") + display(std::string_view(folderPath).substr(home.size()));
  }
  return display(folderPath);
}

QString date(std::optional<int64_t> secondsSince1970) {
  if (!secondsSince1970) return QStringLiteral("—");
  // fromSecsSinceEpoch yields local time.
  return QDateTime::fromSecsSinceEpoch(*secondsSince1970).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

}  // namespace CellText
