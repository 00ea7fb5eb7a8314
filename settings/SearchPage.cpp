/*
 * Builds the Search page from three cards. The first is a result-limit popup. The second holds a
 * selectable monospaced cheat sheet of query examples, with a button that emits helpRequested().
 * The third has one row per history with a Clear button. Each clear method removes its stored data
 * and emits stored(); nothing on the page depends on it afterwards.
 */
#include "settings/SearchPage.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>

#include "platform/Defaults.h"
#include "prefs/SettingChoices.h"
#include "service/Frecency.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsPageBuilder.h"
#include "settings/SettingsRowView.h"
#include "settings/WrappingLabel.h"

QString SearchPage::cheatSheet() {
  // Each pair becomes one line, example then meaning: {"ext:pdf", "по расширению"} gives "ext:pdf
  // — по расширению". Lines are joined by newlines, with none after the last.
  static const char* const lines[][2] = {
      {"ext:pdf", "по расширению"},
      {"ext:jpg|png", "несколько расширений"},
      {"kind:image / kind:folder", "по типу"},
      {"size:>100mb, size:1mb..1gb", "по размеру"},
      {"date:today, date:2024", "по дате изменения"},
      {"tag:red, tag:*", "по меткам файлового менеджера"},
      {"in:/home/имя/Downloads", "только в папке"},
      {"/Договоры", "фрагмент пути"},
      {"!pdf", "исключить"},
      {"\"договор поставки\"", "точная фраза"},
      {"/шаблон/", "регулярное выражение"},
      {"договор*2024*", "шаблон по имени"},
      {"слово|другое", "любое из"},
  };
  QStringList out;
  // Both halves are UTF-8 literals, so they are decoded explicitly.
  for (const auto& [example, meaning] : lines)
    out << QString::fromUtf8(example) + QStringLiteral(" — ") + QString::fromUtf8(meaning);
  return out.join(QLatin1Char('\n'));
}

void SearchPage::rebuild(SettingsPageBuilder& page) {
  auto* results = new SettingsCard;
  results->add(page.row(
      QStringLiteral("Сколько результатов показывать"),
      QStringLiteral("Больше результатов — длиннее список и чуть медленнее прокрутка."),
      page.popupControl("resultLimit", {QStringLiteral("До 200"), QStringLiteral("До 500"), QStringLiteral("До 1 000")},
                        SettingChoices::resultLimitItem())));
  page.addGroup(QStringLiteral("РЕЗУЛЬТАТЫ"), {results});

  auto* hints = new SettingsCard;
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // A fixed pixel size keeps the sheet at 11 pixels whatever the system monospace size is.
  mono.setPixelSize(11);
  auto* sheet = new WrappingLabel(cheatSheet(), mono, WrappingLabel::Tone::secondary);
  sheet->setObjectName(QStringLiteral("cheatSheet"));
  // Examples can be selected and copied, never edited.
  sheet->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  hints->addPadded(sheet, 14, 10);
  hints->add(page.row(QStringLiteral("Полный список запросов и клавиш"), QStringLiteral("Откроется отдельным окном."),
                      page.pageButton(QStringLiteral("Справка по клавишам и запросам"), [this] { emit helpRequested(); },
                                      QStringLiteral("help"))));
  page.addGroup(QStringLiteral("ПОДСКАЗКИ ПО ЗАПРОСАМ"), {hints});

  auto* history = new SettingsCard;
  using Clear = void (SearchPage::*)();
  // Each entry holds a title, a detail, the member that clears that history and the button's
  // object name. Adding a history takes one entry and one method.
  const std::tuple<const char*, const char*, Clear, const char*> rows[] = {
      {"Недавние запросы", "Список последних поисков в строке поиска.", &SearchPage::clearRecentQueries,
       "clearRecentQueries"},
      {"Сохранённые поиски", "Поиски, сохранённые через меню «Поиск».", &SearchPage::clearSavedQueries,
       "clearSavedQueries"},
      {"История открытых файлов", "Влияет на порядок результатов.", &SearchPage::clearFrecency, "clearFrecency"},
  };
  for (const auto& [title, detail, clear, id] : rows)
    history->add(page.row(QString::fromUtf8(title), QString::fromUtf8(detail),
                          page.pageButton(QStringLiteral("Очистить"), [this, clear] { (this->*clear)(); },
                                          QString::fromUtf8(id))));
  page.addGroup(QStringLiteral("ИСТОРИЯ"), {history});
}

void SearchPage::clearRecentQueries() {
  // Removing the key drops the whole list; it is read again from storage when next needed.
  platform::Defaults::shared().remove("recentQueries");
  emit stored();
}

void SearchPage::clearSavedQueries() {
  platform::Defaults::shared().remove("savedSearches");
  emit stored();
}

void SearchPage::clearFrecency() {
  // Frecency keeps its own storage, so it is cleared through its own call rather than by a key.
  Frecency::clear();
  emit stored();
}
