/*
 * Builds a two-button MessageDialog whose title shows the item count. Its accessory holds a rule
 * pop-up above two side-by-side fields. rule() turns the chosen index and the two field texts into
 * a rename mode through actions::renameRule.
 */
#include "window/BatchRenameDialog.h"

#include <QComboBox>
#include <QLineEdit>

#include "actions/RenameRule.h"

BatchRenameDialog::BatchRenameDialog(QWidget* window, int count)
    : MessageDialog(window, QStringLiteral("Переименовать выбранные файлы и папки (%1)").arg(count),
                   QStringLiteral("Файлы могут лежать в разных папках. Расширения не меняются."),
                   {QStringLiteral("Переименовать"), QStringLiteral("Отмена")}) {
  setObjectName(QStringLiteral("batchRenameDialog"));
  auto* accessory = new QWidget;
  // Children are placed by fixed geometry. The pop-up spans y 2 to 28 and the fields y 34 to 58,
  // so the height is 58; the field widths 165 + 175 make 340.
  accessory->setFixedSize(340, 58);
  choice_ = new QComboBox(accessory);
  choice_->setObjectName(QStringLiteral("ruleChoice"));
  choice_->addItems({QStringLiteral("Заменить текст"), QStringLiteral("Добавить текст"), QStringLiteral("Нумерация")});
  choice_->setCurrentIndex(0);
  choice_->setGeometry(0, 2, 340, 26);
  first_ = new QLineEdit(accessory);
  first_->setObjectName(QStringLiteral("firstField"));
  first_->setPlaceholderText(QStringLiteral("Что найти"));
  first_->setGeometry(0, 34, 165, 24);
  second_ = new QLineEdit(accessory);
  second_->setObjectName(QStringLiteral("secondField"));
  second_->setPlaceholderText(QStringLiteral("На что заменить"));
  second_->setGeometry(165, 34, 175, 24);
  setAccessory(accessory);
  // The first field takes focus, so typing starts there.
  first_->setFocus(Qt::OtherFocusReason);
}

actions::FileActions::RenameMode BatchRenameDialog::rule() const {
  // Passes the pop-up's index and the UTF-8 bytes of both fields unchanged.
  return actions::renameRule(choice_->currentIndex(), first_->text().toUtf8().toStdString(),
                             second_->text().toUtf8().toStdString());
}
