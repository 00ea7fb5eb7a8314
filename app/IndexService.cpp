/*
 * Returns the test override when one is set, otherwise the process-wide controller; the override
 * is not owned here.
 */
#include "app/IndexService.h"

#include "service/IndexController.h"

namespace {
IndexController* gOverride = nullptr;
}

IndexController& indexService() { return gOverride ? *gOverride : IndexController::shared(); }

void setIndexServiceForTesting(IndexController* service) { gOverride = service; }
