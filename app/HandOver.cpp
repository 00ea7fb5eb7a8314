#include "app/HandOver.h"

#include <sys/stat.h>

#include <QUrl>
#include <QUrlQuery>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/FileUri.h"

namespace {

bool startsWithNoCase(const QByteArray& s, const char* prefix) {
  return s.left(static_cast<qsizetype>(qstrlen(prefix))).toLower() == prefix;
}

// "scheme:" at the start, as a URL has it.
bool looksLikeUrl(const QByteArray& s) {
  if (s.isEmpty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (const char c : s) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// The path without ".", ".." and repeated or trailing slashes, so it names
// the folder as the index does. Lexical: no link is followed.
std::string normalised(const std::string& absolute) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < absolute.size()) {
    size_t j = absolute.find('/', i);
    if (j == std::string::npos) j = absolute.size();
    const std::string part = absolute.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

HandOver::Parsed folderRequest(const std::string& absolute) {
  HandOver::Parsed out;
  std::string path = normalised(absolute);
  if (!isFolder(path)) {
    out.error = QStringLiteral("Выбранный объект — не папка.");
    return out;
  }
  // The index holds real paths: a folder named through a link (~/d ->
  // /usr/share/doc) filters to where the link leads, or it would find
  // nothing.
  if (char* real = realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  out.request.type = HandOver::folderType;
  out.request.payload = QByteArray::fromStdString(path);
  return out;
}

}  // namespace

namespace HandOver {

QString queryFromUrl(const QByteArray& url) {
  const QUrl parsed(QString::fromUtf8(url), QUrl::StrictMode);
  if (!parsed.isValid()) return {};
  const QUrlQuery query(parsed);
  for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
    if (name == QLatin1String("q") || name == QLatin1String("query")) return value;
  return {};
}

QString cleanQuery(QString query) {
  if (query.size() > maxQueryLength) {
    query.truncate(maxQueryLength);
    // Never end on half a surrogate pair.
    if (!query.isEmpty() && query.back().isHighSurrogate()) query.chop(1);
  }
  for (QChar& c : query)
    if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
        c.category() == QChar::Separator_Paragraph)
      c = QLatin1Char(' ');
  return query;
}

Parsed fromArgument(const std::optional<QByteArray>& argument, const std::string& cwd) {
  Parsed out;
  if (!argument || argument->isEmpty() || argument->size() > maxArgumentBytes) return out;
  const QByteArray& arg = *argument;
  // Options are not ours to read (Qt's included): a plain start.
  if (arg.startsWith('-')) return out;
  if (startsWithNoCase(arg, "vantrel:")) {
    out.request.type = queryType;
    out.request.payload = cleanQuery(queryFromUrl(arg)).toUtf8();
    return out;
  }
  if (startsWithNoCase(arg, "file:")) {
    if (const auto path = platform::pathFromFileUri(arg.toStdString())) return folderRequest(*path);
    out.error = QStringLiteral("Выбранный объект — не папка.");
    return out;
  }
  const std::string path = arg.toStdString();
  // A relative folder may hold a ":" and look like a URL of another kind
  // ("a:b"): the folder that exists is what was meant.
  if (looksLikeUrl(arg)) return isFolder(cwd + "/" + path) ? folderRequest(cwd + "/" + path) : out;
  return folderRequest(path.front() == '/' ? path : cwd + "/" + path);
}

std::optional<std::string> folderFromPayload(const QByteArray& payload) {
  if (!payload.startsWith('/') || payload.contains('\0')) return std::nullopt;
  return payload.toStdString();
}

}  // namespace HandOver
