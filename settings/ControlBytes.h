#pragma once
// A value a page control acts on (a mount path, a server address), carried
// as raw bytes in a property of the control: a path need not be UTF-8, and
// the control's object name is only a readable identifier.
#include <QByteArray>
#include <QObject>
#include <QVariant>

#include <string>

namespace ControlBytes {

inline std::string read(const QObject* control, const char* property) {
  return control->property(property).toByteArray().toStdString();
}

inline void carry(QObject* control, const char* property, const std::string& bytes) {
  control->setProperty(property, QByteArray::fromStdString(bytes));
}

}  // namespace ControlBytes
