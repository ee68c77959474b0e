#include "startup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <exception>
#include <memory>

#include "configuration_window.h"
#include "dialogs.h"
#include "lang_store.h"
#include "locale_services.h"
#include "password_prompt.h"
#include "theme.h"
#include "time_zones.h"
#include "working_state.h"

bool LoadQtTranslations(QApplication& app, uint32_t lcid) {
  static QTranslator* translator = nullptr;
  if (translator) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
    translator = nullptr;
  }
  const QString locale = QString::fromStdString(LocaleNameOfLCID(lcid));
  if (locale.isEmpty()) return false;
  auto loaded = std::make_unique<QTranslator>(&app);
  // English needs none; a language Qt has no translation for keeps Qt's English.
  if (!loaded->load(QLocale(locale), "qtbase", "_",
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  translator = loaded.release();
  QCoreApplication::installTranslator(translator);
  return true;
}

ConfigurationWindow* StartUp(QApplication& app) {
  TLangStore& store = LangStore();
  try {
    store.LoadFromRes(4000);
  } catch (const std::exception& e) {
    // Whatever was read stays usable; missing texts show their numbers.
    ShowErrorMessage(nullptr, QString::fromStdString(e.what()));
  }
  // The languages the program may use are exactly those the catalogue has texts in.
  store.AllowedLCIDs.clear();
  store.AddAllToAllowedLanguages();
  store.GenerateLangList();
  const uint32_t byGroup = store.AutoChooseLanguageByGroup();
  store.CurrentLCID = byGroup != 0 ? byGroup : store.AutoChooseLanguage();

  LoadQtTranslations(app, store.CurrentLCID);
  ApplyTheme(app, kThemeName);
  QApplication::setApplicationName(QString::fromStdString(AppTitle));

  auto* window = new ConfigurationWindow();
  startupPasswordPrompt = new PasswordPrompt();
  startupPasswordPrompt->hide();
  return window;
}

int RunProgram(int argc, char** argv) {
  TimeZones();  // the process-wide time-zone service comes first
  // The program takes no arguments: only its own name reaches the toolkit.
  int qtArgc = argc > 0 ? 1 : 0;
  char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  QApplication app(qtArgc, qtArgv);
  std::unique_ptr<ConfigurationWindow> window(StartUp(app));
  window->show();
  QApplication::exec();
  delete startupPasswordPrompt;
  startupPasswordPrompt = nullptr;
  window.reset();
  return 0;
}
