#pragma once
// The index service the windows talk to: the process-wide one, or the one a
// test or benchmark brought (an instance over its own small index).
class IndexController;

IndexController& indexService();
// nullptr returns to the process-wide service.
void setIndexServiceForTesting(IndexController* service);
