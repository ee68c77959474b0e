/*
 * Runs every test here in one offscreen QApplication, starting in language 2057, which the tests
 * restore.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "i18n/lang_store.h"

int main(int argc, char** argv) {
  // Set before QApplication is built, since the platform is chosen then.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  LangStore().LoadFromRes(4000);
  LangStore().CurrentLCID = 2057;
  return RUN_ALL_TESTS();
}
