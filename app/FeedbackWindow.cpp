/*
 * Implements the feedback form kept as one process-wide instance in gController. sendFeedback
 * checks the message length, builds a subject and a body (type, version, system, contact, then the
 * message) and hands them to FeedbackSender::send; the completion re-enables the button and maps
 * the Result to one alert. alert() opens a MessageDialog on the form and, for success, hides the
 * form once it is answered. Label colours come from WindowStyle and are applied again whenever the
 * palette changes.
 */
#include "app/FeedbackWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "app/Endpoint.h"
#include "app/FeedbackSender.h"
#include "ui/MessageDialog.h"
#include "ui/WindowStyle.h"
#include "ui/WindowSystem.h"

namespace {

// Made with no parent on the first show() and never reset.
FeedbackWindow* gController = nullptr;

const QString kTitle = QStringLiteral("Обратная связь");

// User-perceived characters, as the length rule counts them.
int characterCount(const QString& s) {
  // Counts the grapheme boundaries after position 0: "abc" gives 3, an "e" with a combining accent
  // gives 1, and an empty string gives 0 because toNextBoundary() returns -1 at once.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
  int n = 0;
  while (finder.toNextBoundary() >= 0) ++n;
  return n;
}

QLabel* smallLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Plain text, so label texts are never read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(WindowStyle::font(11));
  return label;
}

// Writes the colour into the label's own palette; changeEvent re-applies it.
void setTextColor(QLabel* label, const QColor& color) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
}

}  // namespace

FeedbackWindow* FeedbackWindow::controller() { return gController; }

void FeedbackWindow::show() {
  if (!gController) gController = new FeedbackWindow;
  WindowSystem::bringForward(gController);
}

FeedbackWindow::FeedbackWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("feedbackWindow"));
  setWindowTitle(kTitle);
  // Only a title and a close button; no minimise or maximise.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(520, 430);

  kind = new QComboBox(this);
  kind->setObjectName(QStringLiteral("kind"));
  kind->addItems({QStringLiteral("Сообщить об ошибке"), QStringLiteral("Предложить улучшение"),
                  QStringLiteral("Задать вопрос")});
  kind->setFont(WindowStyle::font(13));

  text = new QPlainTextEdit(this);
  text->setObjectName(QStringLiteral("text"));
  text->setFont(WindowStyle::font(13));
  text->setFixedSize(480, 190);
  text->document()->setDocumentMargin(8);
  // Tab moves the focus on instead of typing a tab into the message.
  text->setTabChangesFocus(true);

  contactLabel_ = smallLabel(QStringLiteral("Контакт для ответа (необязательно)"), this);
  contact = new QLineEdit(this);
  contact->setObjectName(QStringLiteral("contact"));
  contact->setPlaceholderText(QStringLiteral("почта или телефон"));
  contact->setFont(WindowStyle::font(13));
  contact->setFixedWidth(320);

  sendButton = new QPushButton(QStringLiteral("Отправить"), this);
  sendButton->setObjectName(QStringLiteral("send"));
  // Return in the contact field sends; in the message it starts a new line.
  sendButton->setDefault(true);
  cancelButton = new QPushButton(QStringLiteral("Отмена"), this);
  cancelButton->setObjectName(QStringLiteral("cancel"));
  // Focusing Cancel does not make it the button Return presses.
  cancelButton->setAutoDefault(false);
  connect(sendButton, &QPushButton::clicked, this, &FeedbackWindow::sendFeedback);
  // Hides rather than closes, so what was typed stays for the next show().
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::hide);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addWidget(sendButton);
  buttons->addWidget(cancelButton);
  buttons->addStretch(1);

  statusLabel = smallLabel(QString(), this);
  statusLabel->setObjectName(QStringLiteral("status"));
  statusLabel->setFixedWidth(480);
  note_ = smallLabel(QStringLiteral("Сообщение уходит напрямую автору. Почтовый адрес в приложении не хранится."), this);
  note_->setWordWrap(true);
  note_->setFixedWidth(480);
  // The fixed width needs a height from heightForWidth, or the wrapped note could lose lines.
  note_->setMinimumHeight(note_->heightForWidth(480));
  applyColors();

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(18, 16, 18, 16);
  stack->setSpacing(10);
  stack->addWidget(kind, 0, Qt::AlignLeft);
  stack->addWidget(text, 0, Qt::AlignLeft);
  stack->addWidget(contactLabel_, 0, Qt::AlignLeft);
  stack->addWidget(contact, 0, Qt::AlignLeft);
  stack->addLayout(buttons);
  stack->addWidget(statusLabel, 0, Qt::AlignLeft);
  stack->addWidget(note_, 0, Qt::AlignLeft);
  stack->addStretch(1);
}

void FeedbackWindow::applyColors() {
  setTextColor(contactLabel_, WindowStyle::secondaryText());
  setTextColor(statusLabel, WindowStyle::secondaryText());
  setTextColor(note_, WindowStyle::tertiaryText());
}

void FeedbackWindow::changeEvent(QEvent* event) {
  // A palette change (such as a theme switch) would otherwise keep the old colours, since they are
  // stored in each label's palette; the base class still handles the event.
  if (event->type() == QEvent::PaletteChange) applyColors();
  QDialog::changeEvent(event);
}

void FeedbackWindow::alert(const QString& informative, bool thenHide) {
  // open() shows the dialog without blocking, so the caller returns at once.
  auto* dialog = new MessageDialog(this, kTitle, informative, {QStringLiteral("ОК")});
  dialog->setObjectName(QStringLiteral("feedbackAlert"));
  // Hides only after the user answers, so the thanks are read before the form goes.
  if (thenHide) connect(dialog, &MessageDialog::answered, this, [this] { hide(); });
  dialog->open();
  emit alertShown(informative);
}

void FeedbackWindow::sendFeedback() {
  // Trimmed, so surrounding blanks do not count: "   ok   " is 2 characters and is refused.
  const QString message = text->toPlainText().trimmed();
  // "Не работает" is 11 characters and passes; 9 or fewer get the alert.
  if (characterCount(message) < 10) {
    alert(QStringLiteral("Опишите, пожалуйста, подробнее — хотя бы одно-два предложения."));
    return;
  }
  // Disabled until the completion runs, so a second send cannot start over the first.
  sendButton->setEnabled(false);
  statusLabel->setText(QStringLiteral("Отправляю…"));

  const QString kindTitle = kind->currentText();
  // E.g. "Mivol · Задать вопрос".
  const QString subject = QStringLiteral("Mivol · ") + kindTitle;
  // The contact goes in as typed, empty included; the message follows after an empty line.
  const QString body = QStringLiteral("Тип: ") + kindTitle + QStringLiteral("\nВерсия: ") + Endpoint::version() +
                       QStringLiteral("\nLinux: ") + Endpoint::systemName() + QStringLiteral("\nКонтакт: ") +
                       contact->text() + QStringLiteral("\n\n") + message;
  // The completion runs later; if the form is gone by then, it does nothing.
  FeedbackSender::send(subject, body, [self = QPointer<FeedbackWindow>(this)](FeedbackSender::Result result) {
    if (!self) return;
    self->sendButton->setEnabled(true);
    self->statusLabel->clear();
    switch (result.kind) {
      case FeedbackSender::Result::Kind::success:
        // Only success clears the message; the contact is never cleared, and on failure the text
        // stays in the form.
        self->text->clear();
        // The form goes once the thanks have been read.
        self->alert(QStringLiteral("Спасибо! Сообщение отправлено автору."), true);
        break;
      case FeedbackSender::Result::Kind::notConfigured:
        self->alert(QStringLiteral("Отправка пока не подключена на этом компьютере. ") +
                    (result.draftSaved ? QStringLiteral("Сообщение сохранено в папку Mivol — напишите автору через "
                                                        "любой удобный канал.")
                                       : QStringLiteral("Сохранить сообщение в папку Mivol не удалось — скопируйте "
                                                        "текст из формы.")));
        break;
      case FeedbackSender::Result::Kind::failed:
        // The reason is the short Russian phrase outcome() chose.
        self->alert(QStringLiteral("Не удалось отправить: ") + result.reason);
        break;
    }
  });
}
