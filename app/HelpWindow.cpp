/*
 * Builds the Help window on the first show() and keeps it in gWindow: a parentless top-level
 * widget holding a read-only QTextEdit filled from kSections, bold titles over plain lines. Later
 * shows only bring the same widget forward, so its scroll position and selection stay as they were
 * left.
 */
#include "app/HelpWindow.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/WindowStyle.h"
#include "ui/WindowSystem.h"

namespace {

// Null until the first show(); nothing resets it.
QWidget* gWindow = nullptr;

// A title and its lines, as UTF-8 literals.
struct Section {
  const char* title;
  std::initializer_list<const char*> lines;
};

// Keys as the menus and the search window bind them on this system.
const Section kSections[] = {
    {"Что ищет", {"Файлы и папки по именам. Содержимое файлов не читается."}},
    {"Запросы",
     {"договор — часть имени (регистр не важен)", "договор поставки — все слова должны встретиться",
      "\"точная фраза\" — фраза целиком", "слово|другое — любое из слов", "!pdf — исключить",
      "ext:pdf — по расширению (можно ext:jpg|png)",
      "kind:image — по типу: image, pdf, document, video, audio, folder, archive, code, app",
      "size:>100mb — по размеру (или size:1mb..1gb)",
      "date:today — по дате изменения (today, week, month, 2024, 2024-05-01)",
      "tag:red — по метке файлового менеджера (tag:*, tag:blue)", "in:/home/имя/Downloads — только в этой папке",
      "/Договоры — фрагмент пути", "/шаблон/ — регулярное выражение (/шаблон/c — с учётом регистра)",
      "договор*2024* — шаблон по имени"}},
    {"Клавиши",
     {"Alt+Space — показать или скрыть окно", "↑ ↓ — выбор результата, ↵ — открыть",
      "Ctrl+↵ — показать в файловом менеджере, Пробел — быстрый просмотр",
      "Ctrl+C — копировать файл, Ctrl+Alt+C — путь", "1–9 — открыть результат по номеру",
      "Ctrl+Z — отменить действие с файлом, Ctrl+Backspace — в корзину",
      "Ctrl+D — дубликаты, Ctrl+E — экспорт в CSV, Ctrl+S — сохранить поиск",
      "Ctrl+Shift+M — компактное окно, Ctrl+, — настройки", "Esc — очистить запрос или скрыть окно"}},
    {"Правый клик по результату",
     {"Открыть, Открыть с помощью, Показать в файловом менеджере, Открыть папку,",
      "Только в этой папке, Только этот тип, Другие файлы с этим именем,",
      "Метка, Копировать, Переименовать, Переместить, Сжать, В корзину, Свойства."}},
};

QWidget* build() {
  // No parent and Qt::Window, so it is a window of its own.
  auto* w = new QWidget(nullptr, Qt::Window);
  w->setObjectName(QStringLiteral("helpWindow"));
  w->setWindowTitle(QStringLiteral("Справка «Mivol»"));
  w->resize(640, 560);

  auto* text = new QTextEdit(w);
  text->setObjectName(QStringLiteral("text"));
  text->setReadOnly(true);
  // Text can be selected and copied but not edited.
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text->setFont(WindowStyle::font(13));
  text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  text->document()->setDocumentMargin(15);

  // Two formats so that titles are DemiBold and lines regular.
  QTextCharFormat title, plain;
  title.setFont(WindowStyle::font(13, QFont::DemiBold));
  plain.setFont(WindowStyle::font(13));
  QTextCursor cursor(text->document());
  bool first = true;
  for (const Section& s : kSections) {
    // Blocks, not line feeds: each line a paragraph, an empty one after
    // each section.
    if (!first) cursor.insertBlock();
    // For two one-line sections this gives: title, line, empty block, next title, line, and a
    // trailing empty block.
    first = false;
    cursor.insertText(QString::fromUtf8(s.title), title);
    for (const char* l : s.lines) {
      cursor.insertBlock();
      cursor.insertText(QString::fromUtf8(l), plain);
    }
    cursor.insertBlock();
  }
  // The window opens scrolled to the top, not at the end where the insertion left the cursor.
  text->moveCursor(QTextCursor::Start);

  auto* layout = new QVBoxLayout(w);
  // No margins: the text fills the window; its own document margin gives the spacing.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text);
  return w;
}

}  // namespace

namespace HelpWindow {

QWidget* window() { return gWindow; }

void show() {
  // Built once; every later call reuses the same widget.
  if (!gWindow) gWindow = build();
  WindowSystem::bringForward(gWindow);
}

}  // namespace HelpWindow
