// Opens every window of the program through its real start-up (catalogue, language from the
// locale, Qt's own texts, theme, fonts) on whatever screen the platform gives, and reports what
// a user would see: where each window lands against the screen's free area, captions and column
// headers that do not fit, and controls that cannot be reached. The look tests run it as a
// process, once per screen, scale and language.
//
// Output, one fact a line, fields separated by tabs:
//   screen    x y w h                        the free area of the screen, logical pixels
//   window    name x y w h fx fy fw fh       client and frame geometry of a shown window
//   control   window control x y w h         where a control sits, in window coordinates
//   clipped   window control detail          a caption or header wider than its room
//   placeholder window control text          a caption the text lookup left as it was made
//   unreachable window control               a control outside the window with no way to scroll
//   text      window control text                a caption, a label's or a list's visible text
//   message   text                           a message box came up (none is expected)
// With KRT_SURVEY_PICTURES set to a folder, a picture of each window is saved there. Under a
// window manager (any platform but offscreen) each window is reported once it has been framed.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextStream>
#include <QTimer>
#include <fstream>
#include <memory>

#include "app/configuration_window.h"
#include "app/startup.h"
#include "catalog/company_choice_dialog.h"
#include "catalog/folder_choice_dialog.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "i18n/time_zones.h"
#include "jobs/backup.h"
#include "session/working_state.h"
#include "setup/company_catalogue.h"
#include "temp_folder.h"
#include "ui/main_window.h"
#include "ui/password_prompt.h"
#include "ui/wait_window.h"
#include "ui/window_job_progress.h"
#include "widgets/dialogs.h"
#include "widgets/form_style.h"

namespace {

QTextStream& Out() {
  static QTextStream out(stdout);
  return out;
}

void Line(const QStringList& fields) { Out() << fields.join('\t') << '\n'; }

QString Rect(const QRect& r) {
  return QStringLiteral("%1\t%2\t%3\t%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The controls the windows are made of; Qt's own inner widgets carry "qt_" names or none.
bool IsDesignedControl(const QWidget* w) {
  const QString name = w->objectName();
  return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// The nearest scroll area whose content holds w, or null.
const QScrollArea* ScrollingAncestor(const QWidget* w, const QWidget* window) {
  for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
    if (const auto* area = qobject_cast<const QScrollArea*>(p)) return area;
  return nullptr;
}

void ReportClippedCaptions(const QString& name, QWidget* window, QWidget* control) {
  auto* label = qobject_cast<QLabel*>(control);
  if (!label && !qobject_cast<QAbstractButton*>(control)) return;
  if (label && label->wordWrap()) return;
  const int width = CaptionWidth(control);
  if (width > 0 && width > CaptionRoom(control))
    Line({"clipped", name, control->objectName(),
          QStringLiteral("%1 > %2").arg(width).arg(CaptionRoom(control))});
  (void)window;
}

// Captions are made with a placeholder that the text lookup replaces: one still showing was
// never looked up.
void ReportPlaceholder(const QString& name, QWidget* control) {
  QString text;
  if (const auto* label = qobject_cast<QLabel*>(control)) text = label->text();
  if (const auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
  if (text.startsWith(QLatin1String("zzz")))
    Line({"placeholder", name, control->objectName(), text});
}

// What a user reads on a control, to be checked for the language.
void ReportText(const QString& name, QWidget* control) {
  QString text;
  if (const auto* label = qobject_cast<QLabel*>(control)) text = label->text();
  if (const auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
  if (const auto* combo = qobject_cast<QComboBox*>(control)) text = combo->currentText();
  text = text.simplified();
  if (!text.isEmpty()) Line({"text", name, control->objectName(), text});
}

void ReportClippedHeaders(const QString& name, QTableWidget* table) {
  QHeaderView* header = table->horizontalHeader();
  // The size a section asks for counts the sort indicator in every section; only the sorted
  // one draws it.
  const int sorted = header->isSortIndicatorShown() ? header->sortIndicatorSection() : -1;
  for (int i = 0; i < header->count(); ++i) {
    if (header->isSectionHidden(i)) continue;
    header->setSortIndicatorShown(i == sorted);
    const int needed = header->sectionSizeHint(i);
    header->setSortIndicatorShown(sorted >= 0);
    if (needed > header->sectionSize(i))
      Line({"clipped", name, table->objectName() + "/" + table->horizontalHeaderItem(i)->text(),
            QStringLiteral("%1 > %2").arg(needed).arg(header->sectionSize(i))});
  }
}

// A control is reachable when it lies inside the window, or inside the content of a scroll area
// that scrolls in each direction its content overflows.
void ReportUnreachable(const QString& name, QWidget* window, QWidget* control) {
  if (const QScrollArea* area = ScrollingAncestor(control, window)) {
    const QWidget* content = area->widget();
    if (control == content) return;
    const QRect inContent(control->mapTo(content, QPoint(0, 0)), control->size());
    const bool inside = content->rect().contains(inContent);
    const bool wide = content->width() > area->viewport()->width();
    const bool tall = content->height() > area->viewport()->height();
    const bool scrolls = (!wide || area->horizontalScrollBar()->isVisible()) &&
                         (!tall || area->verticalScrollBar()->isVisible());
    if (!inside || !scrolls) Line({"unreachable", name, control->objectName()});
    return;
  }
  const QRect inWindow(control->mapTo(window, QPoint(0, 0)), control->size());
  if (!window->rect().contains(inWindow)) Line({"unreachable", name, control->objectName()});
}

void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Under a window manager a window is framed a moment after it is shown, and the program puts it
// right once it sees the frame: the survey reports where it settles, or where it is after a few
// seconds without a frame.
void WaitForWindowManager(QWidget* window) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
  QElapsedTimer waited;
  waited.start();
  while (window->frameGeometry() == window->geometry() && waited.elapsed() < 12000) Pause(20);
  QRect last;
  while (window->frameGeometry() != last && waited.elapsed() < 14000) {
    last = window->frameGeometry();
    Pause(100);
  }
}

// Everything a user sees of one shown window.
void Survey(const QString& name, QWidget* window) {
  QApplication::processEvents();
  WaitForWindowManager(window);
  // For a person looking into a failure: KRT_SURVEY_PICTURES=folder keeps a picture of each.
  const QString pictures = qEnvironmentVariable("KRT_SURVEY_PICTURES");
  if (!pictures.isEmpty()) window->grab().save(pictures + "/" + name + ".png");
  Line({"window", name, Rect(window->geometry()), Rect(window->frameGeometry())});
  for (QWidget* control : window->findChildren<QWidget*>()) {
    if (!IsDesignedControl(control) || !control->isVisibleTo(window)) continue;
    Line({"control", name, control->objectName(),
          Rect(QRect(control->mapTo(window, QPoint(0, 0)), control->size()))});
    ReportClippedCaptions(name, window, control);
    ReportPlaceholder(name, control);
    ReportText(name, control);
    ReportUnreachable(name, window, control);
    if (auto* table = qobject_cast<QTableWidget*>(control)) ReportClippedHeaders(name, table);
  }
}

}  // namespace

int main(int argc, char** argv) {
  TimeZones();
  QApplication app(argc, argv);
  DialogHooks().message = [](const QString& text, QMessageBox::Icon) {
    Line({"message", text.simplified()});
  };
  DialogHooks().endProcess = [](int) {};
  TTempDir scratch("krt-survey");
  const std::string dir = scratch.Path() + "/";

  std::unique_ptr<ConfigurationWindow> first(StartUp(app));
  if (const QScreen* screen = first->screen()) Line({"screen", Rect(screen->availableGeometry())});
  first->show();
  Survey("configuration", first.get());
  // The same window in its Access state, with the user's own login (the browse button shown).
  {
    std::ofstream(dir + "kervolund.ini") << "[Main]\nDataBaseType=2\n";
    ConfigurationWindow access(dir + "kervolund.ini");
    access.useDefaultSettingsCheck->click();
    access.show();
    Survey("configuration-access", &access);
  }
  theConfigurationWindow = first.get();

  TWorkingState& w = Work();
  w.backupEngine = std::make_unique<TBackupEngine>();
  w.backupEngine->backupSettings.archiveFolder = dir;
  w.backupEngine->backupSettings.workingFolder = dir;
  {
    FolderChoiceDialog folders(nullptr);
    folders.show();
    Survey("folders", &folders);
    folders.closingEndsProgram = false;
  }
  {
    CompanyChoiceDialog companies(nullptr);
    companies.show();
    Survey("company", &companies);
    companies.closingEndsProgram = false;
  }
  {
    PasswordPrompt prompt;
    prompt.show();
    Survey("password", &prompt);
  }
  {
    WaitWindow wait;
    wait.SetLabelText(wait.LabelText() + "\r\n" + dir);
    wait.show();
    Survey("wait", &wait);
    wait.Close();
  }
  // A backup's wait window midway: the server's step done, the pass over the dump under way.
  {
    WaitWindow wait;
    WindowJobProgress progress(TJobPlan::SqlServerBackup);
    wait.TrackJob(&progress);
    wait.SetLabelText(wait.LabelText() + "\r\n" + dir);
    wait.show();
    progress.StageStarted(TJobStage::ServerBackup, 0);
    Pause(100);
    progress.ServerPercent(100);
    progress.StageStarted(TJobStage::Compress, 100 << 20);
    Pause(100);
    progress.BytesDone(40 << 20);
    QApplication::processEvents();
    Survey("wait-backup", &wait);
    wait.Close();
  }
  // A restore's, once the server replaces the database: Stop is disabled, and the window says why.
  {
    WaitWindow wait;
    WindowJobProgress progress(TJobPlan::SqlServerRestore);
    wait.TrackJob(&progress);
    wait.show();
    progress.StageStarted(TJobStage::Inflate, 100);
    progress.BytesDone(100);
    progress.StageStarted(TJobStage::ServerRestore, 0);
    progress.StopAllowed(false);
    QApplication::processEvents();
    Survey("wait-restore", &wait);
    wait.Close();
  }
  // Qt's own pickers as the windows open them: the Access file's, and the folder browser.
  {
    std::unique_ptr<QFileDialog> picker(MakeOpenFileDialog(
        nullptr, QString::fromStdString(dir),
        QString::fromStdString(LangStore().Text(TextId::AccessFilesFilter)) + " (*.mdb)"));
    picker->show();
    Survey("file-picker", picker.get());
  }
  {
    std::unique_ptr<QFileDialog> picker(MakeFolderDialog(
        nullptr, QString::fromStdString(LangStore().Text(TextId::ChooseArchiveFolderTitle)),
        QString::fromStdString(dir)));
    picker->show();
    Survey("folder-picker", picker.get());
  }
  {
    auto* main = new MainWindow(first.get());
    main->show();
    Survey("main", main);
    main->changeSettingsButton->click();
    Survey("main-settings", main);
    delete main;
  }
  Out().flush();
  delete startupPasswordPrompt;
  startupPasswordPrompt = nullptr;
  first.reset();
  return 0;
}
