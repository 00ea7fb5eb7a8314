#pragma once
// Sends one feedback message to the makers' endpoint (Endpoint, path
// "/dunar/feedback") as one JSON POST, and keeps it as a draft whenever it
// does not arrive, so nothing typed is lost.
//
// Drafts go to $XDG_DATA_HOME/mivol/feedback (made 0700), one file per
// failed message, "feedback-<seconds since 1970>.txt", or "-2", "-3"... when
// that name is taken: created 0600 from the first byte and never replacing
// a file. They hold the subject, an empty line and the body (with the
// contact), and nothing else of a message is ever written or logged.
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace FeedbackSender {

struct Result {
  enum class Kind { failed, success, notConfigured };
  Kind kind = Kind::failed;
  // failed: a short Russian reason.
  QString reason;
  // Whether the draft of a message that did not arrive was written.
  bool draftSaved = false;
};

// Posts the message (time-out 25 s). Without an endpoint it connects
// nowhere, keeps a draft and answers notConfigured. The completion runs
// exactly once, on the main thread, after send() has returned.
void send(const QString& subject, const QString& body, std::function<void(Result)> completion);

// Writes one draft; true when it is on disk whole.
bool saveDraft(const QString& subject, const QString& body);

// Where drafts go.
std::string draftsFolder();

// Test seams: the transfer time-out, and the clock that names drafts (in
// seconds since 1970). Nothing puts the defaults back but a call with 0 or
// an empty function.
void setTimeoutForTesting(int milliseconds);
void setClockForTesting(std::function<int64_t()> now);

}  // namespace FeedbackSender
