#include <gtest/gtest.h>

#include <QApplication>
#include <iostream>

#include "app/startup.h"
#include "gui_test_support.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Regional settings of English (United States): month first, so that dates sorted as text
  // come out in another order than by their value.
  qputenv("LC_ALL", "C.UTF-8");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // The windows are built as the program builds them: its catalogue, Qt's texts and the theme.
  // Each test starts in English and switches to the languages it checks.
  StartUpLanguageAndTheme(app);
  // The look tests would otherwise pass on the standard look.
  if (app.styleSheet().isEmpty()) {
    std::cerr << "the window theme was not applied\n";
    return 1;
  }
  SwitchLanguage(2057);
  return RUN_ALL_TESTS();
}
