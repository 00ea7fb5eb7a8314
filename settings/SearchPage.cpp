// The Search page: how many results a search shows, the query examples with
// the way to the help window, and clearing the three histories.
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>

#include "platform/Defaults.h"
#include "prefs/SettingChoices.h"
#include "service/Frecency.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsRowView.h"
#include "settings/SettingsWindowController.h"
#include "settings/WrappingLabel.h"

QString SettingsWindowController::cheatSheet() {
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
  for (const auto& [example, meaning] : lines)
    out << QString::fromUtf8(example) + QStringLiteral(" — ") + QString::fromUtf8(meaning);
  return out.join(QLatin1Char('\n'));
}

void SettingsWindowController::buildSearch() {
  auto* results = new SettingsCard;
  results->add(new SettingsRowView(
      QStringLiteral("Сколько результатов показывать"),
      QStringLiteral("Больше результатов — длиннее список и чуть медленнее прокрутка."),
      popupControl("resultLimit", {QStringLiteral("До 200"), QStringLiteral("До 500"), QStringLiteral("До 1 000")},
                   SettingChoices::resultLimitItem())));
  addGroup(QStringLiteral("РЕЗУЛЬТАТЫ"), {results});

  auto* hints = new SettingsCard;
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(11);
  auto* sheet = new WrappingLabel(cheatSheet(), mono, WrappingLabel::Tone::secondary);
  sheet->setObjectName(QStringLiteral("cheatSheet"));
  // Examples can be selected and copied, never edited.
  sheet->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  hints->addPadded(sheet, 14, 10);
  hints->add(new SettingsRowView(
      QStringLiteral("Полный список запросов и клавиш"), QStringLiteral("Откроется отдельным окном."),
      pageButton(QStringLiteral("Справка по клавишам и запросам"), &SettingsWindowController::showHelp,
                 QStringLiteral("help"))));
  addGroup(QStringLiteral("ПОДСКАЗКИ ПО ЗАПРОСАМ"), {hints});

  auto* history = new SettingsCard;
  const std::tuple<const char*, const char*, ButtonAction, const char*> rows[] = {
      {"Недавние запросы", "Список последних поисков в строке поиска.", &SettingsWindowController::clearRecentQueries,
       "clearRecentQueries"},
      {"Сохранённые поиски", "Поиски, сохранённые через меню «Поиск».", &SettingsWindowController::clearSavedQueries,
       "clearSavedQueries"},
      {"История открытых файлов", "Влияет на порядок результатов.", &SettingsWindowController::clearFrecency,
       "clearFrecency"},
  };
  for (const auto& [title, detail, action, id] : rows)
    history->add(new SettingsRowView(QString::fromUtf8(title), QString::fromUtf8(detail),
                                     pageButton(QStringLiteral("Очистить"), action, QString::fromUtf8(id))));
  addGroup(QStringLiteral("ИСТОРИЯ"), {history});
}

void SettingsWindowController::showHelp() { emit helpRequested(); }

// The histories are read again when next needed; nothing is shown here.
void SettingsWindowController::clearRecentQueries() { platform::Defaults::shared().remove("recentQueries"); stored(); }

void SettingsWindowController::clearSavedQueries() { platform::Defaults::shared().remove("savedSearches"); stored(); }

void SettingsWindowController::clearFrecency() { Frecency::clear(); stored(); }
