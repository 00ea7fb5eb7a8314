#pragma once
// A plain view whose children are placed from the top down: the document
// of the filter sidebar's scroll area and of the settings pages. Qt places
// children from the top already, so it is a QWidget with a name of its own.
#include <QWidget>

class FlippedView final : public QWidget {
 public:
  explicit FlippedView(QWidget* parent = nullptr) : QWidget(parent) {}
};
