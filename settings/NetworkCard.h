#pragma once
// The network-volume card of the Index page: every network volume the
// system knows of, with what is indexed on it and how its last scan went,
// and the actions behind its controls; also the folder question of the
// Rules page's network switch and the mount of a share by its address.
//
// Every control carries what it acts on as raw bytes in properties of its
// own ("mount", "address"); its object name is only a readable identifier.
// A rebuild can come from the control's own click or from the refresh tick
// at any time, so a dialog or panel works with the values taken when it
// opened, never with the control that opened it.
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "index/FileIndex.h"
#include "settings/NetworkStatus.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QWidget;
class SettingsContext;
class SettingsPageBuilder;

class NetworkCard final : public QObject {
  Q_OBJECT

 public:
  explicit NetworkCard(SettingsContext& context, QObject* parent = nullptr);

  // Appends the card in its group to the page being built.
  void build(SettingsPageBuilder& page);

  // The state of a network volume's row.
  NetworkVolumePhase networkPhase(const Volume& volume, bool isIndexed, const std::optional<NetworkIndexInfo>& info,
                                  bool globalEnabled) const;
  // The volumes the card lists, in its order: the mounted network volumes,
  // then those the index keeps, then those known only from stored scan
  // results, then from folder choices.
  std::vector<Volume> networkVolumeList() const;

  void toggleNetworkVolume(QCheckBox* sender);
  void chooseNetworkFolders(QAbstractButton* sender);
  void useWholeNetworkVolume(QAbstractButton* sender);
  void connectNetworkVolume(QAbstractButton* sender);
  void networkScanLimitChanged(QComboBox* sender);
  // The Rules page's "indexNetworkVolumes" switch: stores it and, switched
  // on with network volumes mounted and no folders chosen on any, asks
  // whether to index them whole.
  void networkChanged(QCheckBox* sender);
  void presentNetworkFolderPanel(const std::string& mount, const QString& volumeName);
  void networkSelectionChanged();
  // Mounts the share at the address (an empty one asks for it, and stores
  // it for the mount when one is given).
  void mountNetworkVolume(const std::string& source, const std::optional<std::string>& mount);

  // The network folder panel, while it is open.
  QFileDialog* folderPanel() const;

 signals:
  void stored();
  void rebuildRequested();

 private:
  QWidget* networkVolumeControls(SettingsPageBuilder& page, const Volume& volume, bool isIndexed);

  SettingsContext& context_;
  QPointer<QFileDialog> folderPanel_;
};
