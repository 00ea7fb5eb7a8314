#pragma once
// A small folder tree in the index and the search window over it, showing
// the rows of a query: what the tests of the window's commands start from.
#include <QItemSelection>
#include <QSignalSpy>
#include <QTest>

#include <set>
#include <string>
#include <vector>

#include "gui/GuiTest.h"
#include "window/ElidedLabel.h"
#include "window/ResultsModel.h"
#include "window/ResultsTable.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

struct WindowFixture {
  TestService tree;
  SearchWindowController c;

  // Files are relative paths of the tree ("dir/" makes a folder).
  WindowFixture(const std::vector<std::string>& files, const QString& query) : tree(files), c(tree.service()) {
    tree.install();
    c.window()->show();
    c.window()->searchField->setText(query);
    search();
  }
  void search() {
    QSignalSpy applied(&c, &SearchWindowController::answerApplied);
    c.runSearch(true);
    QVERIFY(applied.count() > 0 || applied.wait(10000));
  }
  std::string path(const std::string& rel) const { return tree.path(rel); }
  // The row of an item of the tree, or -1.
  int rowOf(const std::string& rel) const {
    for (size_t i = 0; i < c.rows().size(); ++i)
      if (c.rows()[i].path == path(rel)) return static_cast<int>(i);
    return -1;
  }
  // Selects the rows of these items, as the user would.
  void select(const std::set<std::string>& items) {
    QItemSelection selection;
    for (const auto& i : items) {
      const int r = rowOf(i);
      if (r >= 0) selection.select(c.model()->index(r, 0), c.model()->index(r, ResultsModel::columnCount_ - 1));
    }
    c.window()->table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    QCOMPARE(c.selectedRows().size(), items.size());
  }
  // The hint as it is on screen: its text, unless the line is too narrow
  // to show it whole.
  QString hint() const {
    const ElidedLabel* label = c.window()->hintLabel;
    const QString text = label->text();
    return label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()) == text ? text : QString();
  }
  template <class T>
  T* dialog() {
    return qobject_cast<T*>(c.currentDialog());
  }
  // Runs a command and waits for its outcome to be on screen.
  template <class F>
  void waitForEnd(F&& command) {
    QSignalSpy finished(&c, &SearchWindowController::fileActionFinished);
    command();
    QVERIFY(finished.count() > 0 || finished.wait(30000));
  }
};
