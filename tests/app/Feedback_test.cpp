// Feedback: what the sender posts and how each answer of the server ends
// (against a local HTTPS server whose test authority the sender trusts
// through its seam), the drafts it keeps, and the form around it.
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <dirent.h>
#include <sys/stat.h>

#include <set>

#include "app/Endpoint.h"
#include "app/FeedbackSender.h"
#include "app/FeedbackWindow.h"
#include "gui/GuiTest.h"
#include "gui/TlsServer.h"
#include "platform/Defaults.h"
#include "support/TempDir.h"
#include "ui/MessageDialog.h"

// Registers FeedbackSender::Result with Qt's meta-type system so that Qt can hold a Result in a
// QVariant.
Q_DECLARE_METATYPE(FeedbackSender::Result)

namespace {

using Kind = FeedbackSender::Result::Kind;

// Returns the names in the sender's drafts folder, skipping any that begin with a dot, which drops
// "." and "..". A folder that cannot be opened, for example one not yet created, gives an empty
// set, so tests can count drafts before any exist.
std::set<std::string> drafts() {
  std::set<std::string> out;
  if (DIR* d = opendir(FeedbackSender::draftsFolder().c_str())) {
    // readdir returns null at the end of the folder, which ends the loop.
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.insert(e->d_name);
    // Runs only when opendir succeeded, because the handle exists only inside the if.
    closedir(d);
  }
  return out;
}

// Returns the permission bits of a path: the mask 07777 keeps the rwx, setuid, setgid and sticky
// bits and drops the file-type bits. A failed stat gives 0, so a missing file never matches an
// expected mode such as 0700u.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sends one message and waits for its one completion.
FeedbackSender::Result sendAndWait(const QString& subject = QStringLiteral("Mivol · Задать вопрос"),
                                   const QString& body = QStringLiteral("Тип: Задать вопрос\n\nтекст")) {
  // Counts completions so the helper can require exactly one, and none before send() returns.
  int calls = 0;
  FeedbackSender::Result got;
  // The completion writes to calls and got by reference; the helper does not return until it has
  // waited for the completion.
  FeedbackSender::send(subject, body, [&](FeedbackSender::Result r) {
    ++calls;
    got = r;
  });
  // A non-zero count here means send() called back synchronously; the tests require the completion
  // to arrive later, from the event loop.
  if (calls != 0) qFatal("the completion ran before send() returned");
  // qWaitFor keeps running the event loop until the predicate holds or 30 s pass.
  if (!QTest::qWaitFor([&] { return calls > 0; }, 30000)) qFatal("no completion within 30 s");
  // Runs the event loop 50 ms longer, so a late second completion is counted before the check
  // below.
  QTest::qWait(50);
  if (calls != 1) qFatal("the completion ran %d times", calls);
  return got;
}

}  // namespace

class FeedbackTest : public QObject {
  Q_OBJECT

 private:
  // A new temporary folder for each test. init() points XDG_DATA_HOME at it, so drafts from one
  // test never show up in the next.
  std::unique_ptr<TempDir> data_;

  // The sender reads its host from the shared settings store, so tests aim it at a server by
  // writing this key, e.g. "example.org:8443".
  void setHost(const QString& host) { platform::Defaults::shared().set("endpointHost", host.toStdString()); }

 private slots:
  void initTestCase() { GuiTest::initEnvironment(); }
  // Every test starts from reset settings, a fresh data folder, and each sender and endpoint test
  // seam put back: timeout 0, no clock, no extra authorities, online.
  void init() {
    GuiTest::resetSettings();
    data_ = std::make_unique<TempDir>();
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data_->path()));
    FeedbackSender::setTimeoutForTesting(0);
    FeedbackSender::setClockForTesting({});
    Endpoint::setExtraCaCertificatesForTesting({});
    Endpoint::setOfflineForTesting(false);
  }

  // The cases show the accepted forms: a bare name, an IPv4 address or a bracketed IPv6 address,
  // each with an optional port. They also show what is rejected: blanks, schemes, paths, user
  // info, ports 0, 65536 and empty, spaces, a query, a leading hyphen and an unclosed bracket.
  void hostSetting() {
    for (const char* good : {"example.org", "feedback.example.org:8443", "127.0.0.1:1", "[::1]:443", "localhost"})
      QVERIFY2(Endpoint::isHost(QString::fromLatin1(good)), good);
    for (const char* bad : {"", " example.org", "https://example.org", "example.org/path", "user@example.org",
                            "example.org:0", "example.org:65536", "example.org:", "exa mple.org", "example.org?x",
                            "-example.org", "[::1"})
      QVERIFY2(!Endpoint::isHost(QString::fromLatin1(bad)), bad);
    // With no host set, url() returns an empty optional, so there is nothing to connect to.
    QVERIFY(!Endpoint::url(QStringLiteral("/dunar/ping")));
    setHost(QStringLiteral("example.org:8443"));
    QCOMPARE(Endpoint::url(QStringLiteral("/dunar/ping"))->toString(), QStringLiteral("https://example.org:8443/dunar/ping"));
  }

  // What the endpoint gets, and what each of its answers means.
  void answers_data() {
    // Each row gives the status the server answers with (0 means it never answers), the expected
    // Result kind as an int, the reason text, and whether a draft is saved.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("draft");
    QTest::newRow("200") << 200 << int(Kind::success) << QString() << false;
    QTest::newRow("204") << 204 << int(Kind::success) << QString() << false;
    // 503 is reported as notConfigured rather than failed, yet the message is still kept as a
    // draft.
    QTest::newRow("503") << 503 << int(Kind::notConfigured) << QString() << true;
    QTest::newRow("500") << 500 << int(Kind::failed) << QStringLiteral("сервер ответил кодом 500") << true;
    QTest::newRow("404") << 404 << int(Kind::failed) << QStringLiteral("сервер ответил кодом 404") << true;
    QTest::newRow("never answers") << 0 << int(Kind::failed) << QStringLiteral("сервер не ответил вовремя") << true;
  }
  void answers() {
    QFETCH(int, status);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    QFETCH(bool, draft);
    TlsServer server;
    server.status = status;
    Endpoint::setExtraCaCertificatesForTesting({server.authority()});
    setHost(server.hostPort());
    // Sets the sender's timeout so that the status-0 row ends with the "did not answer in time"
    // reason within sendAndWait's 30 s wait.
    FeedbackSender::setTimeoutForTesting(1500);

    const auto r = sendAndWait(QStringLiteral("Mivol · Задать вопрос"), QStringLiteral("Тип: Задать вопрос\nтекст"));
    QCOMPARE(int(r.kind), kind);
    QCOMPARE(r.reason, reason);
    QCOMPARE(r.draftSaved, draft);
    // The data folder is new for each row, so exactly one draft file means this send saved one.
    QCOMPARE(drafts().size(), size_t(draft ? 1 : 0));

    QCOMPARE(server.requests.size(), 1);
    const TlsServer::Request& req = server.requests.front();
    QCOMPARE(req.method, QByteArray("POST"));
    QCOMPARE(req.path, QByteArray("/dunar/feedback"));
    QCOMPARE(req.headers.value("content-type"), QByteArray("application/json"));
    const QJsonObject json = QJsonDocument::fromJson(req.body).object();
    // QJsonObject::keys() returns the keys sorted, so this comparison also proves there are no
    // extra fields.
    QCOMPARE(json.keys(), (QStringList{"contact", "kind", "system", "text", "version", "website"}));
    for (const auto& v : json) QVERIFY(v.isString());
    QCOMPARE(json["kind"].toString(), QStringLiteral("Mivol · Задать вопрос"));
    QCOMPARE(json["text"].toString(), QStringLiteral("Тип: Задать вопрос\nтекст"));
    // The test program sets no application version, so the sender sends "?".
    QCOMPARE(json["version"].toString(), QStringLiteral("?"));  // the test program has no version
    QVERIFY(!json["system"].toString().isEmpty());
    QCOMPARE(json["contact"].toString(), QString());
    QCOMPARE(json["website"].toString(), QString());
  }

  // Certificates are checked: a server no authority vouches for gets no
  // message; and no endpoint means no connection at all.
  void untrustedAndUnsetGetNothing() {
    // init() cleared the extra authorities, so this server's certificate is not accepted. The
    // handshake fails and no request reaches it, yet the draft is still saved.
    TlsServer stranger(true);
    setHost(stranger.hostPort());
    auto r = sendAndWait();
    QCOMPARE(int(r.kind), int(Kind::failed));
    QCOMPARE(r.reason, QStringLiteral("не удалось связаться с сервером"));
    QVERIFY(r.draftSaved);
    QCOMPARE(stranger.requests.size(), 0);

    TlsServer server;
    Endpoint::setExtraCaCertificatesForTesting({server.authority()});
    // Sending with the host removed, and then with an invalid host, gives notConfigured without
    // connecting; server.connections counts any attempt.
    platform::Defaults::shared().remove("endpointHost");
    r = sendAndWait();
    QCOMPARE(int(r.kind), int(Kind::notConfigured));
    QVERIFY(r.draftSaved);
    setHost(QStringLiteral("not a host"));
    QCOMPARE(int(sendAndWait().kind), int(Kind::notConfigured));
    QCOMPARE(server.connections, 0);
    // Three drafts: one from the stranger's failure and one from each of the two notConfigured
    // sends.
    QCOMPARE(drafts().size(), size_t(3));
  }

  // Redirects are followed only to the same place.
  void redirectElsewhereIsNotFollowed() {
    TlsServer first, elsewhere;
    Endpoint::setExtraCaCertificatesForTesting({first.authority(), elsewhere.authority()});
    // The redirect points to another port on the same address. The sender does not follow it and
    // reports the 302 itself as the failure.
    first.redirectTo = "https://127.0.0.1:" + QByteArray::number(elsewhere.serverPort()) + "/dunar/feedback";
    setHost(first.hostPort());
    const auto r = sendAndWait();
    QCOMPARE(int(r.kind), int(Kind::failed));
    QVERIFY(r.draftSaved);
    QCOMPARE(first.requests.size(), 1);
    QCOMPARE(elsewhere.requests.size(), 0);
    QCOMPARE(r.reason, QStringLiteral("сервер ответил кодом 302"));
  }

  // Each test server has an authority of its own; one that gets the port an
  // earlier server had is checked against its own, not the one a kept
  // connection was made with.
  void aNewServerOnAnOldPortIsTrustedAfresh() {
    // Declared outside the block so the port outlives the earlier server and the later one can
    // take it over.
    quint16 port = 0;
    {
      TlsServer earlier;
      Endpoint::setExtraCaCertificatesForTesting({earlier.authority()});
      setHost(earlier.hostPort());
      port = earlier.serverPort();
      QCOMPARE(int(sendAndWait().kind), int(Kind::success));
    }
    TlsServer later;
    // Closes the later server's own listening port so that it can listen on the earlier server's
    // port instead.
    later.close();
    QVERIFY(later.listen(QHostAddress::LocalHost, port));
    later.status = 500;
    Endpoint::setExtraCaCertificatesForTesting({later.authority()});
    // The 500 shows the sender reached the new server and checked it against the new authority,
    // not through the earlier connection.
    QCOMPARE(sendAndWait().reason, QStringLiteral("сервер ответил кодом 500"));
  }

  void offlineSaysSo() {
    TlsServer server;
    setHost(server.hostPort());
    // Nothing accepts connections at the host now. The offline switch makes the reason name the
    // missing internet connection rather than a connection failure.
    server.close();  // nothing listens there any more
    Endpoint::setOfflineForTesting(true);
    const auto r = sendAndWait();
    QCOMPARE(r.reason, QStringLiteral("нет подключения к интернету"));
    QVERIFY(r.draftSaved);
  }

  // Drafts are private from the first byte whatever the umask, and one
  // never replaces another.
  void draftsArePrivateAndNeverReplaced() {
    // A fixed clock gives all three drafts the same stamp, so the second and third get -2 and -3
    // suffixes instead of replacing the first.
    FeedbackSender::setClockForTesting([] { return int64_t(1700000000); });
    // With umask 0 no bits are masked, so the 0700 and 0600 modes checked below come from the
    // sender, not from the process mask. umask returns the old mask, which is restored after the
    // saves.
    const mode_t old = umask(0);
    QVERIFY(FeedbackSender::saveDraft(QStringLiteral("первая"), QStringLiteral("текст 1")));
    QVERIFY(FeedbackSender::saveDraft(QStringLiteral("вторая"), QStringLiteral("текст 2")));
    QVERIFY(FeedbackSender::saveDraft(QStringLiteral("третья"), QStringLiteral("текст 3")));
    umask(old);
    const std::string folder = FeedbackSender::draftsFolder();
    QCOMPARE(drafts(), (std::set<std::string>{"feedback-1700000000.txt", "feedback-1700000000-2.txt",
                                               "feedback-1700000000-3.txt"}));
    QCOMPARE(modeOf(folder), 0700u);
    for (const auto& name : drafts()) QCOMPARE(modeOf(folder + "/" + name), 0600u);
    // A draft holds the subject, an empty line, then the body.
    QCOMPARE(QString::fromStdString(readFile(folder + "/feedback-1700000000.txt")), QStringLiteral("первая\n\nтекст 1"));
    QCOMPARE(QString::fromStdString(readFile(folder + "/feedback-1700000000-2.txt")), QStringLiteral("вторая\n\nтекст 2"));
  }

  // The form: the length rule, the body it builds, each outcome's alert,
  // and a form that works again at once after a failure.
  void form() {
    TlsServer server;
    Endpoint::setExtraCaCertificatesForTesting({server.authority()});
    setHost(server.hostPort());
    FeedbackWindow::show();
    FeedbackWindow* f = FeedbackWindow::controller();
    QVERIFY(f && f->isVisible());
    QSignalSpy alerts(f, &FeedbackWindow::alertShown);
    const auto lastAlert = [&] { return alerts.isEmpty() ? QString() : alerts.last().at(0).toString(); };
    const auto dismiss = [&] {
      if (auto* dialog = f->findChild<MessageDialog*>(QStringLiteral("feedbackAlert"))) dialog->answer(0);
      QTRY_VERIFY(!f->findChild<MessageDialog*>(QStringLiteral("feedbackAlert")));
    };

    // Nine characters and blanks: refused, nothing sent.
    f->text->setPlainText(QStringLiteral("  \n123456789 \n"));
    // Trimmed of blanks the text is nine characters, one short of what the form accepts, so no
    // connection is made.
    f->sendFeedback();
    QCOMPARE(lastAlert(), QStringLiteral("Опишите, пожалуйста, подробнее — хотя бы одно-два предложения."));
    dismiss();
    QCOMPARE(server.connections, 0);

    // Ten are sent; the empty contact still has its line.
    server.status = 500;
    // Index 1 is the kind sent as "Предложить улучшение", as the subject checked below shows.
    f->kind->setCurrentIndex(1);
    f->text->setPlainText(QStringLiteral("  1234567890\n"));
    f->sendFeedback();
    // The send button stays disabled while the message is in flight and comes back when the
    // completion arrives.
    QVERIFY(!f->sendButton->isEnabled());
    QCOMPARE(f->statusLabel->text(), QStringLiteral("Отправляю…"));
    QTRY_VERIFY_WITH_TIMEOUT(f->sendButton->isEnabled(), 30000);
    QCOMPARE(f->statusLabel->text(), QString());
    QCOMPARE(lastAlert(), QStringLiteral("Не удалось отправить: сервер ответил кодом 500"));
    dismiss();
    QCOMPARE(server.requests.size(), 1);
    const QJsonObject json = QJsonDocument::fromJson(server.requests[0].body).object();
    QCOMPARE(json["kind"].toString(), QStringLiteral("Mivol · Предложить улучшение"));
    const QStringList lines = json["text"].toString().split('\n');
    // Six lines: type, version, system, contact, an empty line, then the trimmed text.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[0], QStringLiteral("Тип: Предложить улучшение"));
    QCOMPARE(lines[1], QStringLiteral("Версия: ?"));
    QVERIFY(lines[2].startsWith(QStringLiteral("Linux: ")) && lines[2].size() > 7);
    QCOMPARE(lines[3], QStringLiteral("Контакт: "));
    QCOMPARE(lines[4], QString());
    QCOMPARE(lines[5], QStringLiteral("1234567890"));
    QCOMPARE(json["contact"].toString(), QString());
    QCOMPARE(f->text->toPlainText(), QStringLiteral("  1234567890\n"));  // kept for another try

    // The endpoint does not take feedback yet: the draft is named.
    server.status = 503;
    f->contact->setText(QStringLiteral("me@example.org"));
    f->sendFeedback();
    // The spy counts every alert since it was created: the refusal and the 500 were the first two.
    QTRY_VERIFY_WITH_TIMEOUT(alerts.size() == 3, 30000);
    QCOMPARE(lastAlert(), QStringLiteral("Отправка пока не подключена на этом компьютере. Сообщение сохранено в папку "
                                         "Mivol — напишите автору через любой удобный канал."));
    dismiss();
    QVERIFY(QJsonDocument::fromJson(server.requests[1].body).object()["text"].toString().contains(
        QStringLiteral("\nКонтакт: me@example.org\n")));

    // ... and when the draft cannot be written, the alert says so.
    const std::string mivol = data_->path() + "/mivol";
    // Replaces the mivol folder under the data folder with a plain file, so saving the draft
    // fails.
    QVERIFY(system(("rm -rf '" + mivol + "'").c_str()) == 0);
    data_->write("mivol", "a file where the folder should be");
    f->sendFeedback();
    QTRY_VERIFY_WITH_TIMEOUT(alerts.size() == 4, 30000);
    QCOMPARE(lastAlert(), QStringLiteral("Отправка пока не подключена на этом компьютере. Сохранить сообщение в папку "
                                         "Mivol не удалось — скопируйте текст из формы."));
    dismiss();
    QCOMPARE(f->text->toPlainText(), QStringLiteral("  1234567890\n"));

    // Sent: the text goes, the thanks come, and the form goes after them.
    server.status = 200;
    // On success the text is cleared and the thanks are shown. The form hides only after that
    // alert is dismissed.
    f->sendFeedback();
    QTRY_VERIFY_WITH_TIMEOUT(alerts.size() == 5, 30000);
    QCOMPARE(lastAlert(), QStringLiteral("Спасибо! Сообщение отправлено автору."));
    QCOMPARE(f->text->toPlainText(), QString());
    QVERIFY(f->isVisible());
    dismiss();
    QVERIFY(!f->isVisible());

    // The same form comes back, keeping the contact.
    FeedbackWindow::show();
    // The controller survives being hidden, so show() brings back the same instance with its
    // contact and kind.
    QCOMPARE(FeedbackWindow::controller(), f);
    QCOMPARE(f->contact->text(), QStringLiteral("me@example.org"));
    QCOMPARE(f->kind->currentIndex(), 1);
  }
};

QTEST_MAIN(FeedbackTest)
#include "Feedback_test.moc"
