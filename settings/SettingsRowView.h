#pragma once
// One row of a settings card: a title, an optional detail line under it and
// an optional control at the trailing edge. Long texts wrap; the control
// keeps its size.
#include <QWidget>

class WrappingLabel;

class SettingsRowView : public QWidget {
  Q_OBJECT

 public:
  // The row shows `control` when given, else `toggle` (switches come as
  // toggles, pop-ups and buttons as controls), else nothing.
  SettingsRowView(const QString& title, const QString& detail, QWidget* control, QWidget* toggle = nullptr,
                  QWidget* parent = nullptr);

  WrappingLabel* titleLabel() const { return titleLabel_; }
  WrappingLabel* detailLabel() const { return detailLabel_; }  // none without a detail
  QWidget* control() const { return control_; }

 private:
  WrappingLabel* titleLabel_;
  WrappingLabel* detailLabel_ = nullptr;
  QWidget* control_;
};
