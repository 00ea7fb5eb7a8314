/*
 * Hands out one IndexStats per process, created on first use and never freed.
 */
#include "settings/IndexStats.h"

IndexStats& IndexStats::shared() {
  static IndexStats* instance = new IndexStats;
  return *instance;
}
