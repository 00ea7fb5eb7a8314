#pragma once
// One row of the network-volume card: the volume's name and what is indexed
// on it at the leading edge, its controls at the trailing edge, and its
// status line across the row below them. The upper part is an ordinary
// settings row (it paints its texts itself); the row only stacks the two.
#include <QWidget>

class NetworkStatusLine;
class SettingsRowView;

class NetworkVolumeRow final : public QWidget {
  Q_OBJECT

 public:
  NetworkVolumeRow(const QString& title, const QString& scope, NetworkStatusLine* status, QWidget* control,
                   QWidget* parent = nullptr);

  QString title() const;
  QString scope() const;
  NetworkStatusLine* status() const { return status_; }
  QWidget* control() const { return control_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  SettingsRowView* head_;
  NetworkStatusLine* status_;
  QWidget* control_;
};
