/*
 * Builds the Rules page from stored string lists and writes the user's changes back. Name and path
 * rules each get a row with a remove button. The add buttons open a dialog whose text is checked
 * by Scanner::checkRule before it is stored. Each disk gets a switch, and a switched-off disk is
 * kept as its mount in the excluded-volumes list. A stored change emits stored(); adding or
 * removing a rule also emits rebuildRequested(), so the rows are built from storage again.
 */
#include "settings/RulesPage.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "indexing/UserRules.h"
#include "platform/Defaults.h"
#include "service/IndexController.h"
#include "settings/ControlBytes.h"
#include "settings/NetworkCard.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsPageBuilder.h"
#include "settings/SettingsRowView.h"
#include "settings/TextButton.h"
#include "settings/WrappingLabel.h"
#include "ui/CellText.h"
#include "ui/WindowStyle.h"

namespace {

// Storage keys of the three string lists this page reads and writes.
constexpr const char* kNamesKey = "userExcludedNames";
constexpr const char* kPathsKey = "userExcludedPaths";
constexpr const char* kVolumesKey = "excludedVolumes";

}  // namespace

// ---------------------------------------------------------------- page

RulesPage::RulesPage(SettingsContext& context, NetworkCard& networkCard, QObject* parent)
    : SettingsPage(context, parent), networkCard_(networkCard) {}

void RulesPage::rebuild(SettingsPageBuilder& page) {
  auto* rules = new SettingsCard;
  rules->add(page.row(QStringLiteral("Правила по имени и пути"),
                      QStringLiteral("После изменений нажмите «Перестроить индекс» в разделе «Индекс».")));
  const auto names = Scanner::storedStringList(kNamesKey);
  const auto paths = Scanner::storedStringList(kPathsKey);
  // Rows follow the stored order, all name rules before all path rules.
  for (const auto& n : names) rules->add(ruleRow(n, "name"));
  for (const auto& p : paths) rules->add(ruleRow(p, "path"));
  // The placeholder appears only when both lists are empty.
  if (names.empty() && paths.empty()) {
    auto* none = new WrappingLabel(QStringLiteral("Своих правил пока нет."), WindowStyle::font(12),
                                   WrappingLabel::Tone::tertiary);
    none->setObjectName(QStringLiteral("noRules"));
    rules->addPadded(none, 12, 12);
  }
  page.addGroup(QStringLiteral("ИСКЛЮЧЕНИЯ"), {rules});

  auto* add = new SettingsCard;
  add->add(page.row(
      QStringLiteral("Правило по имени папки"), QStringLiteral("Точное имя, например node_modules."),
      page.pageButton(QStringLiteral("Добавить…"), [this] { addNameRule(); }, QStringLiteral("addNameRule"))));
  add->add(page.row(
      QStringLiteral("Правило по пути"), QStringLiteral("Полный путь папки, например /home/имя/Проекты/архив."),
      page.pageButton(QStringLiteral("Добавить…"), [this] { addPathRule(); }, QStringLiteral("addPathRule"))));
  page.addGroup(QStringLiteral("ДОБАВИТЬ ПРАВИЛО"), {add});

  auto* disks = new SettingsCard;
  disks->add(page.switchRow(QStringLiteral("Индексировать сетевые папки"), QStringLiteral("Медленно и нагружает сервер."),
                            "indexNetworkVolumes", defaultsBool("indexNetworkVolumes", false),
                            [this](QCheckBox* b) { networkCard_.networkChanged(b); }));
  const auto excluded = Scanner::storedStringList(kVolumesKey);
  for (const Volume& v : diskList()) {
    // A disk's switch is on unless its mount is in the excluded list. The mount is also passed as
    // the switch's key, which volumeToggled reads back through keyOf.
    const bool on = std::find(excluded.begin(), excluded.end(), v.mount) == excluded.end();
    disks->add(page.switchRow(QStringLiteral("Индексировать «") + CellText::display(v.name) + QStringLiteral("»"),
                              CellText::display(v.kindTitle()) + QStringLiteral(" · ") + CellText::display(v.mount),
                              v.mount, on, [this](QCheckBox* b) { volumeToggled(b); }));
  }
  page.addGroup(QStringLiteral("ДИСКИ"), {disks});
}

std::vector<Volume> RulesPage::diskList() const {
  // Every volume of the index, then each switched-off mount the index no
  // longer holds (a rescan leaves it out), so it can be switched on again.
  std::vector<Volume> list = context_.service().volumes();
  std::vector<Volume> mounted;
  // The mount table is read lazily, at most once, and only when an excluded mount is missing from
  // the index.
  bool mountedRead = false;
  for (const std::string& mount : Scanner::storedStringList("excludedVolumes")) {
    // Mounts the index already lists are not added twice.
    if (std::any_of(list.begin(), list.end(), [&](const Volume& v) { return v.mount == mount; })) continue;
    if (!mountedRead) {
      mounted = context_.mountedVolumes();
      mountedRead = true;
    }
    const auto it = std::find_if(mounted.begin(), mounted.end(), [&](const Volume& v) { return v.mount == mount; });
    if (it != mounted.end()) {
      list.push_back(*it);
      continue;
    }
    // Neither indexed nor mounted: a placeholder marked unavailable, with the stored string as
    // both id and mount.
    Volume gone;
    gone.id = gone.mount = mount;
    const size_t slash = mount.find_last_of('/');
    // The name is the last path component: "/mnt/share" gives "share", while a mount with no slash
    // or one ending in "/" keeps the whole string.
    gone.name = slash == std::string::npos || slash + 1 == mount.size() ? mount : mount.substr(slash + 1);
    gone.isAvailable = false;
    list.push_back(gone);
  }
  return list;
}

SettingsRowView* RulesPage::ruleRow(const std::string& value, const std::string& kind) {
  auto* remove = new TextButton(QStringLiteral("Удалить"));
  remove->setObjectName(QString::fromStdString(kind) + QLatin1Char('|') + CellText::display(value));
  // The identifier is for display and lookup; the action takes the raw
  // values, so a value holding "|" or bytes that are not UTF-8 still names
  // its own rule.
  ControlBytes::carry(remove, "ruleKind", kind);
  ControlBytes::carry(remove, "ruleValue", value);
  // The button itself is passed so removeRule can read the raw kind and value carried on it.
  connect(remove, &TextButton::clicked, this, [this, remove] { removeRule(remove); });
  return new SettingsRowView(CellText::display(value),
                             kind == "name" ? QStringLiteral("Правило по имени папки")
                                            : QStringLiteral("Правило по полному пути"),
                             remove);
}

// ---------------------------------------------------------------- actions

void RulesPage::addNameRule() {
  askRule(QStringLiteral("Имя папки"), QStringLiteral("Точное имя папки, например node_modules."), false, kNamesKey);
}

void RulesPage::addPathRule() {
  askRule(QStringLiteral("Путь"), QStringLiteral("Полный путь папки, например /home/имя/Проекты/архив."), true,
          kPathsKey);
}

void RulesPage::askRule(const QString& title, const QString& message, bool isPath,
                                       const char* storageKey) {
  // The dialog answers later, so the callback checks this guard before touching a page that may
  // have been deleted meanwhile.
  QPointer<RulesPage> self(this);
  // The key is copied so the callback owns its own string.
  const std::string key = storageKey;
  auto* field = new QLineEdit;
  field->setObjectName(QStringLiteral("ruleField"));
  field->setFixedWidth(420);
  // The field belongs to the dialog, which is deleted only after this runs.
  context_.presentDialog(title, message, {QStringLiteral("Добавить"), QStringLiteral("Отмена")}, field,
                        [self, field, isPath, key](int answer) {
                          // Answer 0 is the first button, «Добавить». Any other answer, cancel
                          // included, stores nothing.
                          if (answer != 0) return;
                          const QByteArray typed = field->text().toUtf8();
                          // The typed text is checked as UTF-8 bytes. The check returns a verdict
                          // and, when it is ok, the value to store.
                          const auto check = Scanner::checkRule(std::string_view(typed.constData(), typed.size()), isPath);
                          using Verdict = Scanner::RuleCheck::Verdict;
                          if (check.verdict != Verdict::ok) {
                            if (!self) return;
                            // notAbsolute and wholeDisk get their own messages; every other
                            // failing verdict gets the folder-name message.
                            self->presentRuleError(
                                check.verdict == Verdict::notAbsolute ? QStringLiteral("Путь должен начинаться с «/».")
                                : check.verdict == Verdict::wholeDisk
                                    ? QStringLiteral("Такое правило исключит все файлы. Чтобы не индексировать диск, "
                                                     "выключите его в группе «Диски».")
                                    : QStringLiteral("Имя папки не должно быть пустым и не может содержать «/»."));
                            return;
                          }
                          // Stored even when the window has gone meanwhile.
                          Scanner::addUserRule(key, check.value);
                          if (!self) return;
                          emit self->stored();
                          // The new rule only shows after the page is rebuilt from storage.
                          emit self->rebuildRequested();
                        });
}

void RulesPage::presentRuleError(const QString& message) {
  context_.presentDialog(QStringLiteral("Правило не добавлено"), message, {QStringLiteral("Понятно")}, nullptr, nullptr);
}

void RulesPage::removeRule(QAbstractButton* sender) {
  const std::string kind = ControlBytes::read(sender, "ruleKind");
  // A button carrying no kind removes nothing.
  if (kind.empty()) return;
  // Any kind other than "name" is removed from the path list.
  Scanner::removeUserRule(kind == "name" ? kNamesKey : kPathsKey, ControlBytes::read(sender, "ruleValue"));
  emit stored();
  emit rebuildRequested();
}

void RulesPage::volumeToggled(QCheckBox* sender) {
  const std::string mount = keyOf(sender);
  if (mount.empty()) return;
  auto list = Scanner::storedStringList(kVolumesKey);
  // Switching on erases every copy of the mount. Switching off appends it only if absent, so
  // repeated toggling never leaves duplicates.
  if (sender->isChecked())
    std::erase(list, mount);
  else if (std::find(list.begin(), list.end(), mount) == list.end())
    list.push_back(mount);
  // The whole list is written back under the same key.
  platform::Defaults::shared().set(kVolumesKey, list);
  // No rebuild is requested, because the switch already shows its new state.
  emit stored();
}
