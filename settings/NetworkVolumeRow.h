#pragma once
// One row of the network-volume card: the volume's name and what is indexed
// on it at the leading edge, its controls at the trailing edge (centred on
// the second line), and its status line across the row below them.
#include <QWidget>

class NetworkStatusLine;
class WrappingLabel;

class NetworkVolumeRow final : public QWidget {
  Q_OBJECT

 public:
  NetworkVolumeRow(const QString& title, const QString& scope, NetworkStatusLine* status, QWidget* control,
                   QWidget* parent = nullptr);

  QString title() const;
  QString scope() const;
  NetworkStatusLine* status() const { return status_; }
  QWidget* control() const { return control_; }

 private:
  WrappingLabel* title_;
  WrappingLabel* scope_;
  NetworkStatusLine* status_;
  QWidget* control_;
};
