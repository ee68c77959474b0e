#include "app/startup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/configuration_window.h"
#include "app/theme.h"
#include "common/file_places.h"
#include "common/trace.h"
#include "i18n/lang_store.h"
#include "i18n/locale_services.h"
#include "i18n/time_zones.h"
#include "session/version_text.h"
#include "session/working_state.h"
#include "ui/password_prompt.h"
#include "widgets/dialogs.h"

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

namespace {

constexpr const char* kProgramName = "krt";

// The settings file and the language file, named after the program file.
std::vector<std::string> SettingsFileNames() {
  const std::string language = std::filesystem::path(LangStore().IniFileName()).filename().string();
  return {AppName + ".ini", language.empty() ? std::string(kProgramName) + ".ini" : language};
}

}  // namespace

void UseLanguage(QApplication& app, uint32_t lcid) {
  LangStore().CurrentLCID = lcid;
  LoadQtTranslations(app, lcid);
}

void StartUpLanguageAndTheme(QApplication& app) {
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
  UseLanguage(app, byGroup != 0 ? byGroup : store.AutoChooseLanguage());
  ApplyTheme(app, kThemeName);
  QApplication::setApplicationName(QString::fromStdString(AppTitle));
}

ConfigurationWindow* StartUp(QApplication& app) {
  for (const std::string& line : DescribeFilePlaces(SettingsFileNames())) Trace("files", line);
  StartUpLanguageAndTheme(app);
  auto* window = new ConfigurationWindow();
  startupPasswordPrompt = new PasswordPrompt();
  startupPasswordPrompt->hide();
  return window;
}

int RunProgram(int argc, char** argv) {
  // Answered before the toolkit starts, so it works without a display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << VersionText(kProgramName, SettingsFileNames()) << "Qt " << qVersion() << "\n";
    return std::cout.flush() ? 0 : 1;
  }
  TimeZones();  // the process-wide time-zone service comes first
  // Any other argument is ignored: only the program's own name reaches the toolkit.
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
