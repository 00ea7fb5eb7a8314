#pragma once
// The Index page: figures about the index and this run, the network-volume
// card, and the upkeep of the index (pausing updates, rebuilding,
// compacting, showing and deleting the index file).
#include <QString>

#include <cstdint>

#include "settings/SettingsPage.h"

class NetworkCard;

class IndexPage final : public SettingsPage {
  Q_OBJECT

 public:
  IndexPage(SettingsContext& context, NetworkCard& networkCard, QObject* parent = nullptr);
  void rebuild(SettingsPageBuilder& page) override;

  void rebuildIndex();
  void compactIndex();
  void revealIndex();
  void deleteIndex();

  // A file size in decimal units with Russian unit names ("0 байт", "532 КБ",
  // "1,5 МБ").
  static QString byteCountText(int64_t bytes);

 private:
  NetworkCard& networkCard_;
};
