#pragma once
// The main of a Qt test that runs on an X server of its own: started before
// the application connects, stopped after the tests. Tests that grab or
// type global keys, or resize windows from outside, use it so that nothing
// else on a shared display holds or sees what they do.
#include <QApplication>
#include <QTest>

#include <cstdio>

#include "bench/gui/XKeys.h"

#define QTEST_MAIN_ON_PRIVATE_X(TestObject)              \
  int main(int argc, char** argv) {                      \
    bench::x11::PrivateServer server;                    \
    if (!server.ok()) {                                  \
      std::fprintf(stderr, "Xvfb did not start\n");      \
      return 1;                                          \
    }                                                    \
    QApplication app(argc, argv);                        \
    TestObject test;                                     \
    return QTest::qExec(&test, argc, argv);              \
  }
