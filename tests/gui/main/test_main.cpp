#include <gtest/gtest.h>

#include <QApplication>

#include "gui_test_support.h"
#include "i18n/lang_store.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Regional settings of English (United States): month first, so that dates sorted as text
  // come out in another order than by their value.
  qputenv("LC_ALL", "C.UTF-8");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  LangStore().LoadFromRes(4000);
  SwitchLanguage(2057);
  return RUN_ALL_TESTS();
}
