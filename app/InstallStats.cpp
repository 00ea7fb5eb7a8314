#include "app/InstallStats.h"

void InstallStats::pingIfNeeded() {}
