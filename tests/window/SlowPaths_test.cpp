// Paths the window looks at while the user types may lie on a share whose
// server is gone: a typed path, the recently opened files on an empty
// query, the home folders of the sidebar. Each look goes through the bounded
// probe; a share that never answers costs one bounded wait, after which
// looks at it answer at once, and what lies elsewhere still shows.
#include <QTest>

#include <atomic>
#include <future>

#include "gui/GuiTest.h"
#include "gui/WindowFixture.h"
#include "platform/PathProbe.h"
#include "service/Frecency.h"
#include "window/SidebarView.h"

namespace {

bool onShare(const std::string& path) { return path.rfind("/hung/", 0) == 0; }

// Everything below /hung/ lies on one network mount whose server never
// answers until released.
struct HungShare {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::shared_ptr<std::atomic<int>> looks = std::make_shared<std::atomic<int>>(0);
  HungShare() {
    platform::PathProbe::Seams seams;
    seams.networkMountOf = [](const std::string& path) -> std::optional<std::string> {
      return onShare(path) ? std::optional<std::string>("/hung") : std::nullopt;
    };
    seams.beforeLook = [looks = looks, released = released](const std::string& path) {
      if (!onShare(path)) return;
      ++*looks;
      released.wait_for(std::chrono::seconds(60));
    };
    platform::PathProbe::setSeamsForTesting(std::move(seams));
  }
  ~HungShare() {
    release.set_value();
    platform::PathProbe::setSeamsForTesting({});
  }
};

}  // namespace

class SlowPathsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }
  void init() {
    GuiTest::resetSettings();
    Frecency::clear();
  }

  void hungShareNeverHoldsTheWindow() {
    WindowFixture f({"here/kept.txt"}, "kept");
    HungShare share;
    SearchWindow& w = *f.c.window();

    // A typed path on the share: one bounded look, then it stays a query.
    w.searchField->setText(QStringLiteral("/hung/share/Клиенты"));
    f.search();
    QCOMPARE(share.looks->load(), 1);
    QVERIFY(!w.sidebar->state().isActive());
    QCOMPARE(w.searchField->text(), QStringLiteral("/hung/share/Клиенты"));
    // The next keystroke does not wait again for the same share.
    w.searchField->setText(QStringLiteral("/hung/share/Клиенты2"));
    f.search();
    QCOMPARE(share.looks->load(), 1);

    // Recently opened files: the one on the share is left out, the other
    // shows.
    Frecency::registerOpens({"/hung/share/a.txt", f.path("here/kept.txt")});
    w.searchField->setText(QString());
    f.search();
    QCOMPARE(f.c.rows().size(), size_t(1));
    QCOMPARE(f.c.rows()[0].path, f.path("here/kept.txt"));

    // A home folder on the share offers no folders, without a wait.
    ScopedEnv home("HOME", "/hung/home");
    QVERIFY(SidebarView::userFolders().empty());
    QCOMPARE(share.looks->load(), 1);
  }
};

QTEST_MAIN(SlowPathsTest)
#include "SlowPaths_test.moc"
