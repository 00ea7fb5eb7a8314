/*
 * Builds the status text from Facts piece by piece. The index size goes through
 * IndexController::fmt with "ru", and the note and each issue go through CellText::display before
 * the pieces are joined.
 */
#include "window/StatusLine.h"

#include <QStringList>

#include "service/IndexController.h"
#include "ui/CellText.h"

namespace StatusLine {

QString compose(const Facts& f) {
  QStringList parts;
  if (!f.statusText.isEmpty()) parts << f.statusText;
  parts << QStringLiteral("записей: ") + QString::fromStdString(IndexController::fmt(f.total, "ru"));
  if (f.rows > 0) parts << QStringLiteral("найдено: ") + QString::number(f.rows);
  // Any positive time is printed, so 0.4 ms rounds to "0 мс", while exactly 0 drops out.
  if (f.milliseconds > 0) parts << QString::asprintf("%.0f мс", f.milliseconds);
  if (f.scanning) parts << QStringLiteral("индексация…");
  if (f.note) parts << CellText::display(*f.note);
  if (!f.issues.empty()) {
    QStringList list;
    for (const auto& issue : f.issues) list << CellText::display(issue);
    parts << QStringLiteral("⚠ ") + list.join(QStringLiteral("; "));
  }
  return parts.join(QStringLiteral(" · "));
}

}  // namespace StatusLine
