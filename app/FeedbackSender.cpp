/*
 * Sends one feedback message as a JSON POST and writes a draft for every outcome but success.
 * send() asks Endpoint for the URL; with none it saves a draft and reports notConfigured from a
 * zero-delay timer, so the completion still runs after send() returns. Otherwise it posts with the
 * time-out, and when the reply finishes, outcome() turns it into a Result (saving the draft
 * first), the reply is deleted later and the completion runs. The test overrides gTimeoutMs and
 * gClock are read by send() and now(); zero or an empty function means the defaults.
 */
#include "app/FeedbackSender.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTimer>

#include <cerrno>

#include "app/Endpoint.h"
#include "platform/Paths.h"

namespace {

// 0 means kTimeoutMs is used.
int gTimeoutMs = 0;
// Empty means the system clock; it only names drafts.
std::function<int64_t()> gClock;

constexpr int kTimeoutMs = 25000;

int64_t now() { return gClock ? gClock() : QDateTime::currentSecsSinceEpoch(); }

// write() may take fewer bytes than asked, so it loops; EINTR retries and any other error returns
// false, leaving the caller to remove the partial file.
bool writeAll(int fd, const QByteArray& bytes) {
  qsizetype off = 0;
  while (off < bytes.size()) {
    const ssize_t w = write(fd, bytes.constData() + off, static_cast<size_t>(bytes.size() - off));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += w;
  }
  return true;
}

FeedbackSender::Result failed(const QString& reason, bool draftSaved) {
  return {FeedbackSender::Result::Kind::failed, reason, draftSaved};
}

// What a finished request means for the user; drafts are kept for every
// outcome but success.
FeedbackSender::Result outcome(QNetworkReply& reply, const QString& subject, const QString& body) {
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QNetworkReply::NetworkError error = reply.error();
  // Success needs both a 2xx status and no network error.
  if (status >= 200 && status <= 299 && error == QNetworkReply::NoError) return {FeedbackSender::Result::Kind::success, {}, false};
  // Saved before the outcome is classified, so every other branch keeps the text.
  const bool saved = FeedbackSender::saveDraft(subject, body);
  if (status == 503) return {FeedbackSender::Result::Kind::notConfigured, {}, saved};
  // Any HTTP status reports its code, e.g. 404 gives "сервер ответил кодом 404"; with no error and
  // no status it says code 0.
  if (status > 0 || error == QNetworkReply::NoError)
    return failed(QStringLiteral("сервер ответил кодом ") + QString::number(status), saved);
  // The transfer time-out ends the request as cancelled.
  if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
    return failed(QStringLiteral("сервер не ответил вовремя"), saved);
  // Connectivity is checked only when there was no HTTP answer and no time-out.
  if (Endpoint::isOffline()) return failed(QStringLiteral("нет подключения к интернету"), saved);
  return failed(QStringLiteral("не удалось связаться с сервером"), saved);
}

}  // namespace

namespace FeedbackSender {

std::string draftsFolder() { return platform::dataHome() + "/mivol/feedback"; }

void setTimeoutForTesting(int milliseconds) { gTimeoutMs = milliseconds; }
void setClockForTesting(std::function<int64_t()> clock) { gClock = std::move(clock); }

bool saveDraft(const QString& subject, const QString& body) {
  const std::string folder = draftsFolder();
  if (!platform::makeDirs(folder, 0700)) return false;
  const QByteArray text = (subject + QStringLiteral("\n\n") + body).toUtf8();
  // With the clock at 42 the first name is "feedback-42.txt" and the next ones
  // "feedback-42-2.txt", "feedback-42-3.txt".
  const std::string stem = folder + "/feedback-" + std::to_string(now());
  // When all 1000 names are taken, no draft is written.
  for (int n = 1; n <= 1000; ++n) {
    const std::string path = stem + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".txt";
    // Private from the first byte; a name that is taken is never reused.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // fsync makes "true" mean the bytes reached the disk.
    const bool written = writeAll(fd, text) && fsync(fd) == 0;
    // A failed close also counts, and the file is removed so no partial draft remains.
    if (close(fd) != 0 || !written) {
      unlink(path.c_str());
      return false;
    }
    return true;
  }
  return false;
}

void send(const QString& subject, const QString& body, std::function<void(Result)> completion) {
  const auto endpoint = Endpoint::url(QStringLiteral("/dunar/feedback"));
  if (!endpoint) {
    const bool saved = saveDraft(subject, body);
    // The timer defers the completion to a later pass of the event loop.
    QTimer::singleShot(0, [completion = std::move(completion), saved] {
      completion({Result::Kind::notConfigured, {}, saved});
    });
    return;
  }
  QJsonObject json;
  json[QStringLiteral("kind")] = subject;
  json[QStringLiteral("text")] = body;
  json[QStringLiteral("version")] = Endpoint::version();
  json[QStringLiteral("system")] = Endpoint::systemName();
  // Both go as empty strings; the contact reaches the server only inside the body text.
  json[QStringLiteral("contact")] = QString();
  json[QStringLiteral("website")] = QString();
  QNetworkReply* reply = Endpoint::post(*endpoint, json, gTimeoutMs > 0 ? gTimeoutMs : kTimeoutMs);
  // The reply is the context object, so the connection ends with it; subject and body are captured
  // for a draft.
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, subject, body, completion = std::move(completion)] {
    const Result result = outcome(*reply, subject, body);
    // deleteLater, since the reply is still emitting finished.
    reply->deleteLater();
    completion(result);
  });
}

}  // namespace FeedbackSender
