#include <gtest/gtest.h>

#include "i18n/lang_store.h"

// The jobs' causes are worded by the text lookup, in English here as in krt-archive.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  LangStore().LoadFromRes(4000);
  LangStore().CurrentLCID = 2057;
  return RUN_ALL_TESTS();
}
