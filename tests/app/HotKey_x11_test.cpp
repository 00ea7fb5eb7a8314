// The global hot key on a private X server, pressed through XTest as any
// keyboard would: the combination with and without the lock keys, a held
// key counted once, other combinations left alone, refusals that leave
// nothing grabbed, a new choice that frees the old key, and the window the
// real start-up wires to it, with the status texts naming the key.
#include <QTest>

#include "app/AppDelegate.h"
#include "app/HotKey.h"
#include "gui/GuiTest.h"
#include "gui/PrivateX.h"
#include "platform/Defaults.h"
#include "prefs/ChangeNotifications.h"
#include "window/SearchField.h"
#include "window/SearchWindow.h"
#include "window/SearchWindowController.h"

namespace {

using namespace bench::x11;

constexpr uint16_t kControl = XCB_MOD_MASK_CONTROL, kAlt = XCB_MOD_MASK_1, kNumLock = XCB_MOD_MASK_2,
                   kSuper = XCB_MOD_MASK_4;

// How long to wait for a key's effect: generous, since a private X server on
// a busy machine delivers late; it bounds a wait, not a delay.
constexpr int kEventWaitMs = 30000;

}  // namespace

class HotKeyTest : public QObject {
  Q_OBJECT

  std::unique_ptr<Client> keys;

  // Lets a moment pass after the keys sent so far: a press in the same
  // millisecond as the last release is how the server repeats a held key,
  // and a person's next press always comes later.
  void pause() {
    keys->sync();
    QTest::qWait(20);
  }
  // Types the keys a moment after the previous ones.
  void type(std::initializer_list<uint32_t> syms) {
    pause();
    keys->tap(syms);
  }

 private slots:
  void initTestCase() {
    GuiTest::initEnvironment();
    AppDelegate::trayAvailableForTesting = false;
    keys = std::make_unique<Client>();
    QVERIFY(keys->ok());
  }
  void cleanupTestCase() { keys.reset(); }
  void init() { GuiTest::resetSettings(); }

  // Every press of the combination reaches the handler once: with NumLock
  // or CapsLock on too, and held for 1.5 s (while the server repeats it).
  // Ctrl+Alt+Space is another combination.
  void pressesReachTheHandler() {
    HotKey key;
    int presses = 0;
    key.setHandler([&] { ++presses; });
    QCOMPARE(key.registerKey(HotKey::forMode(0)), HotKey::Result::registered);

    type({altL, space});
    QTRY_COMPARE_WITH_TIMEOUT(presses, 1, kEventWaitMs);
    for (uint32_t lock : {numLock, capsLock}) {
      type({lock});
      type({altL, space});
      type({lock});
      QTRY_COMPARE_WITH_TIMEOUT(presses, lock == numLock ? 2 : 3, kEventWaitMs);
    }
    // Events arrive in order: once the plain press after it has counted,
    // the other combination has been seen and did nothing.
    type({controlL, altL, space});
    type({altL, space});
    QTRY_COMPARE_WITH_TIMEOUT(presses, 4, kEventWaitMs);

    pause();
    keys->press(altL);
    keys->press(space);
    QTest::qWait(1500);
    keys->release(space);
    keys->release(altL);
    type({altL, space});
    QTRY_COMPARE_WITH_TIMEOUT(presses, 6, kEventWaitMs);
    QCoreApplication::processEvents();
    QCOMPARE(presses, 6);
  }

  // A variant held elsewhere refuses the whole combination and leaves none
  // of its variants grabbed; a new choice gives the old key up at once,
  // and so does the end of the object.
  void refusalsAndChanges() {
    Client other, third;
    QVERIFY(other.grabSpace(kControl | kNumLock));
    {
      HotKey key;
      QCOMPARE(key.registerKey(HotKey::forMode(1)), HotKey::Result::taken);
      QVERIFY(!key.isRegistered());
      QVERIFY(third.grabSpace(kControl));
    }
    {
      HotKey key;
      QCOMPARE(key.registerKey(HotKey::forMode(0)), HotKey::Result::registered);
      QVERIFY(!third.grabSpace(kAlt));
      QCOMPARE(key.registerKey(HotKey::forMode(2)), HotKey::Result::registered);
      QVERIFY(third.grabSpace(kAlt));
      QVERIFY(!other.grabSpace(kSuper | kAlt));
    }
    QVERIFY(other.grabSpace(kSuper | kAlt));
  }

  // The real start-up: the status names the chosen key; the key hides the
  // active window and brings it back active, its query selected; a refused
  // new choice is reported in the status line.
  void startUpWiresTheWindow() {
    platform::Defaults::shared().set("hotkeyMode", 3);
    TestService tree({"a.txt"});
    tree.install();
    AppDelegate d(tree.service());
    d.didFinishLaunching();
    SearchWindowController& c = *d.windowController();
    SearchWindow* w = c.window();
    QCOMPARE(c.statusText(), QStringLiteral("Super+Shift+Space — показать или скрыть окно"));
    QTRY_VERIFY_WITH_TIMEOUT(w->isActiveWindow(), kEventWaitMs);
    w->searchField->setText(QStringLiteral("query"));

    type({superL, shiftL, space});
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), kEventWaitMs);
    type({superL, shiftL, space});
    QTRY_VERIFY_WITH_TIMEOUT(w->isVisible(), kEventWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(w->isActiveWindow(), kEventWaitMs);
    QVERIFY(w->searchField->hasFocus());
    QCOMPARE(w->searchField->selectedText(), QStringLiteral("query"));

    Client other;
    QVERIFY(other.grabSpace(kControl));
    platform::Defaults::shared().set("hotkeyMode", 1);
    ChangeNotifications::shared().post(ChangeNotifications::hotkeyChangedName);
    QCOMPARE(c.statusText(),
             QStringLiteral("Клавиша Ctrl+Space занята другой программой — выберите другое сочетание в настройках"));
    QVERIFY(other.grabSpace(kSuper | XCB_MOD_MASK_SHIFT));
    d.willTerminate();
  }
};

QTEST_MAIN_ON_PRIVATE_X(HotKeyTest)
#include "HotKey_x11_test.moc"
