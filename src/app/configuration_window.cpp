/*
 * A Qt configuration window where the user picks SQL Server or an Access file, the server or file
 * name and the SQL login, then confirms with OK. Every edit is copied at once into the shared
 * working state, and the database kind and Access file are written to the settings file. OK runs
 * flow_.Begin on the GUI thread and TConfigurationFlow::Connect on a worker thread. The result is
 * posted back to onConnected, which calls flow_.Finish and then connects again, opens the main
 * window or shows this window again. inFlow_ keeps a second OK out while an attempt runs, and the
 * public methods show messages and dialogs on this window's behalf.
 */
#include "app/configuration_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <exception>
#include <memory>

#include "catalog/company_choice_dialog.h"
#include "catalog/folder_choice_dialog.h"
#include "common/platform.h"
#include "common/trace.h"
#include "db/db.h"
#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "session/settings_file.h"
#include "session/working_state.h"
#include "ui/main_window.h"
#include "widgets/dialogs.h"
#include "widgets/form_style.h"
#include "widgets/pictures.h"
#include "widgets/screen_fit.h"

// Set by the constructor. The destructor clears it only if it still points to this window.
ConfigurationWindow* theConfigurationWindow = nullptr;

namespace {

// The content is fixed at this size, and FitToScreen fits the window around it within the screen.
constexpr QSize kDesignedSize(428, 384);

QString ToQString(const std::string& s) { return QString::fromStdString(s); }
std::string ToStdString(const QString& s) { return s.toStdString(); }

// The folder part of a path written with either delimiter, the delimiter kept.
QString FolderPart(const QString& path) {
  // Takes whichever delimiter comes last. For example, "a\b/c.mdb" gives "a\b/", and a path with
  // no delimiter gives an empty string.
  const qsizetype cut = std::max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
  return cut < 0 ? QString() : path.left(cut + 1);
}

}  // namespace

// An empty settingsFile path selects the default TSettingsFile. flow_ works on the same working
// state and settings_ as this window.
ConfigurationWindow::ConfigurationWindow(const std::string& settingsFile)
    : QWidget(nullptr),
      settings_(settingsFile.empty() ? TSettingsFile() : TSettingsFile(settingsFile)),
      flow_(Work(), *this, settings_) {
  theConfigurationWindow = this;
  setObjectName("Form1");
  setWindowTitle("Configuration");
  setFont(FormFont());
  content_ = ScrollingContent(this);
  content_->setFixedSize(kDesignedSize);
  FitToScreen(this, kDesignedSize, false);
  // The controls must exist before the font is applied to them, before they are connected and
  // before they are initialised.
  buildControls();
  UseFormFontThroughout(this);
  // Connected first, so that settings which select Access open the window in its Access state.
  connectControls();
  initialiseFromSettings();
}

ConfigurationWindow::~ConfigurationWindow() {
  // The attempt's end is posted to this window; the join comes first, the posted call then
  // goes with the window.
  if (connector_) connector_->WaitFor();
  // Only clears the global if no later window has replaced it.
  if (theConfigurationWindow == this) theConfigurationWindow = nullptr;
}

void ConfigurationWindow::buildControls() {
  // Every geometry below is in content pixels within kDesignedSize.
  bannerImage = new QLabel(content_);
  bannerImage->setObjectName("Image1");
  bannerImage->setGeometry(0, 0, 428, 69);
  bannerImage->setScaledContents(true);

  serverStepLabel = new QLabel(QString::fromUtf8("1. Określ serwer"), content_);
  serverStepLabel->setObjectName("Label6");
  serverStepLabel->setGeometry(17, 86, 109, 13);
  QFont bold = FormFont();
  bold.setBold(true);
  serverStepLabel->setFont(bold);

  // SQL Server starts checked, so a window without Access settings stays in its SQL state.
  sqlServerRadio = new QRadioButton("Microsoft SQL Server", content_);
  sqlServerRadio->setObjectName("rbMSSQL");
  sqlServerRadio->setGeometry(80, 107, 129, 20);
  sqlServerRadio->setChecked(true);
  accessRadio = new QRadioButton("AccessDB", content_);
  accessRadio->setObjectName("rbAccess");
  accessRadio->setGeometry(256, 107, 73, 20);
  // The group is exclusive, so checking one radio unchecks the other; initialiseFromSettings
  // relaxes this to clear both.
  auto* kinds = new QButtonGroup(content_);
  kinds->addButton(sqlServerRadio);
  kinds->addButton(accessRadio);

  useDefaultSettingsCheck = new QCheckBox(QString::fromUtf8("Użyj ustawień domyślnych"), content_);
  useDefaultSettingsCheck->setObjectName("CheckBox2");
  useDefaultSettingsCheck->setGeometry(33, 135, 264, 17);
  // Starts checked, which matches the disabled fields set below.
  useDefaultSettingsCheck->setChecked(true);

  instanceOrFileLabel = new QLabel("Instance name", content_);
  instanceOrFileLabel->setObjectName("Label1");
  instanceOrFileLabel->setGeometry(33, 161, 86, 13);
  instanceOrFileEdit = new QLineEdit(content_);
  instanceOrFileEdit->setObjectName("Edit1");
  instanceOrFileEdit->setGeometry(152, 155, 137, 21);
  browseAccessFileButton = new QPushButton("...", content_);
  browseAccessFileButton->setObjectName("bAccessDBselect");
  browseAccessFileButton->setGeometry(295, 153, 24, 25);
  // Shown only when Access is selected and the default settings are not in use.
  browseAccessFileButton->setVisible(false);

  userNameLabel = new QLabel("SQL user name", content_);
  userNameLabel->setObjectName("Label2");
  userNameLabel->setGeometry(32, 190, 87, 13);
  userNameEdit = new QLineEdit(content_);
  userNameEdit->setObjectName("Edit2");
  userNameEdit->setGeometry(152, 184, 137, 21);

  passwordLabel = new QLabel("Password", content_);
  passwordLabel->setObjectName("Label3");
  passwordLabel->setGeometry(32, 219, 61, 13);
  passwordEdit = new QLineEdit(content_);
  passwordEdit->setObjectName("Edit3");
  passwordEdit->setGeometry(152, 213, 137, 21);
  passwordEdit->setEchoMode(QLineEdit::Password);
  // The style's own mask is a dot; this field shows an asterisk per character.
  passwordEdit->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");

  // All start disabled because the default-settings box starts checked;
  // onUseDefaultSettingsClicked toggles them.
  for (QWidget* w :
       {static_cast<QWidget*>(instanceOrFileLabel), static_cast<QWidget*>(instanceOrFileEdit),
        static_cast<QWidget*>(userNameLabel), static_cast<QWidget*>(userNameEdit),
        static_cast<QWidget*>(passwordLabel), static_cast<QWidget*>(passwordEdit)})
    w->setEnabled(false);

  okButton = new QPushButton("OK", content_);
  okButton->setObjectName("BitBtn1");
  okButton->setGeometry(187, 289, 75, 25);

  // Hidden, but its state still feeds serverIsLocal, and onConnected sets it back from the working
  // state.
  localServerCheck = new QCheckBox("Baza lokalna", content_);
  localServerCheck->setObjectName("CheckBox1");
  localServerCheck->setGeometry(33, 287, 97, 17);
  localServerCheck->setChecked(true);
  localServerCheck->setVisible(false);

  // Hidden until showConnecting, and hidden again by endConnecting.
  connectingLabel = new QLabel(content_);
  connectingLabel->setObjectName("lConnecting");
  connectingLabel->setGeometry(33, 244, 378, 30);
  connectingLabel->setWordWrap(true);
  connectingLabel->setVisible(false);

  footerImage = new QLabel(content_);
  footerImage->setObjectName("imgStopka");
  footerImage->setGeometry(0, 342, 428, 42);
  footerImage->setPixmap(FooterPicture());
  footerImage->setScaledContents(true);
}

void ConfigurationWindow::connectControls() {
  TWorkingState& w = Work();
  // Other windows and the jobs read the working state, so every edit goes there at once.
  connect(instanceOrFileEdit, &QLineEdit::textChanged, this,
          [&w](const QString& t) { w.serverOrFile = ToStdString(t); });
  connect(userNameEdit, &QLineEdit::textChanged, this,
          [&w](const QString& t) { w.sqlLogin = ToStdString(t); });
  connect(passwordEdit, &QLineEdit::textChanged, this,
          [&w](const QString& t) { w.sqlPassword = ToStdString(t); });
  connect(localServerCheck, &QCheckBox::toggled, this, [&w](bool on) { w.serverIsLocal = on; });
  // toggled also fires on programmatic changes, keeping the working state in step. The enabling of
  // fields below follows only user clicks.
  connect(useDefaultSettingsCheck, &QCheckBox::toggled, this,
          [&w](bool on) { w.useBuiltInConnectionStrings = on; });
  connect(useDefaultSettingsCheck, &QCheckBox::clicked, this,
          [this] { onUseDefaultSettingsClicked(); });
  // Only the radio turning on reacts, so a switch between kinds runs onDatabaseKindChanged once.
  connect(sqlServerRadio, &QRadioButton::toggled, this, [this](bool on) {
    if (on) onDatabaseKindChanged();
  });
  connect(accessRadio, &QRadioButton::toggled, this, [this](bool on) {
    if (on) onDatabaseKindChanged();
  });
  connect(browseAccessFileButton, &QPushButton::clicked, this,
          [this] { onBrowseAccessFileClicked(); });
  // The field handles its own Enter; the window does not see it again.
  passwordEdit->installEventFilter(this);
  // OK is guarded by inFlow_ in onOkClicked, so repeated clicks during an attempt do nothing.
  connect(okButton, &QPushButton::clicked, this, [this] { onOkClicked(); });
}

// Sets the translated captions, then moves the fields to fit the widest label.
void ConfigurationWindow::applyTexts() {
  for (QWidget* w :
       {static_cast<QWidget*>(okButton), static_cast<QWidget*>(instanceOrFileLabel),
        static_cast<QWidget*>(userNameLabel), static_cast<QWidget*>(passwordLabel),
        static_cast<QWidget*>(useDefaultSettingsCheck), static_cast<QWidget*>(serverStepLabel)})
    SetCharset(w);
  okButton->setText(ToQString(LangStore().Text(TextId::ConfirmButton)));
  instanceOrFileLabel->setText(ToQString(LangStore().Text(TextId::InstanceOrFileCaption)));
  userNameLabel->setText(ToQString(LangStore().Text(TextId::SqlUserNameCaption)));
  passwordLabel->setText(ToQString(LangStore().Text(TextId::PasswordCaption)));
  useDefaultSettingsCheck->setText(ToQString(LangStore().Text(TextId::UseDefaultSettings)));
  serverStepLabel->setText("1. " + ToQString(LangStore().Text(TextId::SpecifyServerHeading)));
  // Translations may be longer than the designed labels: the fields (and the browse button
  // beside the first) move right to make room, as far as the window allows; never left.
  int widest = 0;
  // widest is the largest right edge of the three labels at their preferred widths.
  for (QLabel* l : {instanceOrFileLabel, userNameLabel, passwordLabel})
    widest = std::max(widest, l->x() + l->sizeHint().width());
  // The span from the first edit's left edge to the browse button's right edge. With the designed
  // geometry this is 295 + 24 - 152 = 167.
  const int fieldsWidth =
      browseAccessFileButton->x() + browseAccessFileButton->width() - instanceOrFileEdit->x();
  // The farthest x keeping the browse button 8 pixels inside the content. For 428 pixels that is
  // 428 - 167 - 8 = 253, but it never drops below the current x.
  const int farthest = std::max(instanceOrFileEdit->x(), content_->width() - fieldsWidth - 8);
  // Example: a widest label edge of 200 gives fieldX 204 and a shift of 52. A widest edge of 119
  // gives 152 and no shift. The fields never move past 253.
  const int fieldX = std::clamp(widest + 4, instanceOrFileEdit->x(), farthest);
  const int shift = fieldX - instanceOrFileEdit->x();
  for (QWidget* field :
       {static_cast<QWidget*>(instanceOrFileEdit), static_cast<QWidget*>(userNameEdit),
        static_cast<QWidget*>(passwordEdit), static_cast<QWidget*>(browseAccessFileButton)})
    field->move(field->x() + shift, field->y());
  // Each label then ends 4 pixels before the fields.
  for (QLabel* l : {instanceOrFileLabel, userNameLabel, passwordLabel})
    l->resize(instanceOrFileEdit->x() - l->x() - 4, l->height());
  serverStepLabel->adjustSize();
  // Buddies let a label's mnemonic move focus to its field.
  instanceOrFileLabel->setBuddy(instanceOrFileEdit);
  userNameLabel->setBuddy(userNameEdit);
  passwordLabel->setBuddy(passwordEdit);
  browseAccessFileButton->setAccessibleName(
      ToQString(LangStore().Text(TextId::ChooseAccessFileName)));
  accessRadio->setText(ToQString(LangStore().Text(TextId::AccessDatabaseKind)));
  FitCaption(useDefaultSettingsCheck);
  FitCaption(okButton);
  FitCaption(accessRadio);
}

void ConfigurationWindow::initialiseFromSettings() {
  bannerImage->setPixmap(BannerPicture());
  TWorkingState& w = Work();
  w.productDatabaseName = kCompanyDatabase;
  setWindowTitle(VersionCaption());
  applyTexts();
  // The working state follows the controls from here on.
  w.serverOrFile = ToStdString(instanceOrFileEdit->text());
  w.sqlLogin = ToStdString(userNameEdit->text());
  w.sqlPassword = ToStdString(passwordEdit->text());
  w.serverIsLocal = localServerCheck->isChecked();
  w.useBuiltInConnectionStrings = useDefaultSettingsCheck->isChecked();

  // Restricted-user mode is on unless the setting is exactly 1.
  w.setRestrictedUser = settings_.DataBaseUpdateNoRestrictedUser() != 1;
  // The restore dump is kept only when the setting is exactly 1.
  w.keepRestoreDump = settings_.BakSave() == 1;
  w.dbType = settings_.DataBaseType();
  if (w.dbType == TDbKind::Access) {
    // Because the controls are already connected, this also writes the kind to the settings and
    // fills the edit with the Access file.
    accessRadio->setChecked(true);  // runs onDatabaseKindChanged
  } else if (w.dbType != TDbKind::SqlServer) {
    // A kind the window does not know: neither button.
    sqlServerRadio->group()->setExclusive(false);
    sqlServerRadio->setChecked(false);
    accessRadio->setChecked(false);
    sqlServerRadio->group()->setExclusive(true);
  }
  // For a kind other than the two known ones, server stays empty.
  std::string server;
  if (w.dbType == TDbKind::SqlServer) server = settings_.DataBaseServer();
  if (w.dbType == TDbKind::Access) server = settings_.DataBaseServerAccess();
  instanceOrFileEdit->setText(ToQString(CompleteServerText(server)));
}

void ConfigurationWindow::onDatabaseKindChanged() {
  TWorkingState& w = Work();
  // Any state other than SQL Server checked counts as Access.
  w.dbType = sqlServerRadio->isChecked() ? TDbKind::SqlServer : TDbKind::Access;
  browseAccessFileButton->setVisible(w.dbType == TDbKind::Access &&
                                     !useDefaultSettingsCheck->isChecked());
  // The kind is saved at once, before any connection is tried.
  settings_.WriteDataBaseType(w.dbType);
  // Loading the kind's stored server or file fires textChanged, so the working state follows.
  instanceOrFileEdit->setText(ToQString(w.dbType == TDbKind::SqlServer
                                            ? settings_.DataBaseServer()
                                            : settings_.DataBaseServerAccess()));
  const bool sql = w.dbType == TDbKind::SqlServer;
  // The SQL login fields have no use for an Access file, so they are hidden.
  userNameEdit->setVisible(sql);
  passwordEdit->setVisible(sql);
  userNameLabel->setVisible(sql);
  passwordLabel->setVisible(sql);
}

void ConfigurationWindow::onUseDefaultSettingsClicked() {
  // own is true when the user enters their own connection details.
  const bool own = !useDefaultSettingsCheck->isChecked();
  for (QWidget* c :
       {static_cast<QWidget*>(instanceOrFileLabel), static_cast<QWidget*>(instanceOrFileEdit),
        static_cast<QWidget*>(userNameLabel), static_cast<QWidget*>(userNameEdit),
        static_cast<QWidget*>(passwordLabel), static_cast<QWidget*>(passwordEdit)})
    c->setEnabled(own);
  // The browse button is only meaningful for Access with the user's own settings.
  browseAccessFileButton->setVisible(own && accessRadio->isChecked());
}

void ConfigurationWindow::onBrowseAccessFileClicked() {
  if (Work().dbType != TDbKind::Access) return;
  const QString current = instanceOrFileEdit->text();
  // Starts from the current text if it is not blank, otherwise from the folder of the default
  // Access file.
  const QString initialDir =
      !current.trimmed().isEmpty() ? current : FolderPart(ToQString(kDefaultAccessFile));
  const QString file = ChooseOpenFile(
      this, initialDir,
      QString::fromStdString(LangStore().Text(TextId::AccessFilesFilter)) + " (*.mdb)");
  // A cancelled dialog returns an empty name and leaves both the field and the settings unchanged.
  if (file.isEmpty()) return;
  instanceOrFileEdit->setText(file);
  // The chosen file is saved at once, as the edit holds it.
  settings_.WriteDataBaseServerAccess(ToStdString(instanceOrFileEdit->text()));
}

void ConfigurationWindow::keyPressEvent(QKeyEvent* event) {
  // Enter activates OK (or the focused button), as in a dialog.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Only Enter with no modifier is taken over; other keys go to the default handling.
  if (enter && event->modifiers() == Qt::NoModifier) {
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    QPushButton* button = focused ? focused : okButton;
    // A disabled OK, as during an attempt, ignores Enter.
    if (button->isEnabled()) button->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool ConfigurationWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == passwordEdit && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Returning true consumes the key, so the window's keyPressEvent does not click OK a second
    // time.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && onPasswordKeyPress(13)) return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool ConfigurationWindow::onPasswordKeyPress(int key) {
  // Any value other than the one the filter passes for Return or Enter is left unhandled.
  if (key != 13) return false;
  onOkClicked();
  return true;
}

QString ConfigurationWindow::chooseFolder(const QString& caption) {
  // Opens with no initial folder.
  return ::ChooseFolder(this, caption, QString());
}

void ConfigurationWindow::onOkClicked() {
  // inFlow_ is cleared when the attempt cannot start, or in onConnected once it has ended.
  if (inFlow_) return;
  inFlow_ = true;
  if (!startAttempt()) inFlow_ = false;
}

bool ConfigurationWindow::startAttempt() {
  // Returns true only when a worker thread has been started, which later leads to onConnected.
  TWorkingState& w = Work();
  auto attempt = std::make_shared<TConnectAttempt>();
  try {
    // The Access file is saved before Begin, so the flow sees the file currently in the edit.
    if (w.dbType == TDbKind::Access)
      settings_.WriteDataBaseServerAccess(ToStdString(instanceOrFileEdit->text()));
    *attempt = flow_.Begin();
  } catch (const std::exception& e) {
    // If saving or Begin throws, the error is traced and shown, and no thread starts.
    Trace("configuration", "confirming failed: " + ErrorTraceText(e));
    ShowErrorMessage(this, ToQString(e.what()));
    return false;
  }
  showConnecting(attempt->server);
  // The shared pointers keep the attempt and its result alive for both the worker and the posted
  // call.
  auto connected = std::make_shared<TServerConnection>();
  connector_ = std::make_unique<TWorkerThread>([this, attempt, connected] {
    *connected = TConfigurationFlow::Connect(*attempt);
    // Queued, so onConnected runs on the GUI thread through this window's event loop.
    QMetaObject::invokeMethod(
        this, [this, attempt, connected] { onConnected(attempt->server, std::move(*connected)); },
        Qt::QueuedConnection);
  });
  connector_->Start();
  return true;
}

// Locks the inputs and remembers the focus, so endConnecting can restore it.
void ConfigurationWindow::showConnecting(const std::string& server) {
  SetCharset(connectingLabel);
  connectingLabel->setText(ToQString(LangStore().Text(TextId::ConnectingToServer)) + " " +
                           ToQString(server) + "...");
  connectingLabel->setVisible(true);
  // Kept so that endConnecting can give focus back to the same widget.
  focusBeforeConnecting_ = focusWidget();
  okButton->setEnabled(false);
  // The attempt uses the inputs as they were at OK; the window keeps them so.
  for (QWidget* c :
       {static_cast<QWidget*>(sqlServerRadio), static_cast<QWidget*>(accessRadio),
        static_cast<QWidget*>(useDefaultSettingsCheck), static_cast<QWidget*>(instanceOrFileEdit),
        static_cast<QWidget*>(browseAccessFileButton), static_cast<QWidget*>(userNameEdit),
        static_cast<QWidget*>(passwordEdit)})
    c->setEnabled(false);
}

void ConfigurationWindow::endConnecting() {
  connectingLabel->setVisible(false);
  okButton->setEnabled(true);
  // The text edits are left to onUseDefaultSettingsClicked, which enables them only for the user's
  // own settings.
  for (QWidget* c : {static_cast<QWidget*>(sqlServerRadio), static_cast<QWidget*>(accessRadio),
                     static_cast<QWidget*>(useDefaultSettingsCheck),
                     static_cast<QWidget*>(browseAccessFileButton)})
    c->setEnabled(true);
  // Also hides the browse button again unless Access is selected with the user's own settings.
  onUseDefaultSettingsClicked();
  if (focusBeforeConnecting_ && focusBeforeConnecting_->isEnabled())
    focusBeforeConnecting_->setFocus(Qt::OtherFocusReason);
}

void ConfigurationWindow::onConnected(const std::string& server, TServerConnection connected) {
  // The worker has already posted this call, so the join ends its thread before connector_ is
  // released.
  connector_->WaitFor();
  connector_.reset();
  endConnecting();
  // If Finish throws, end stays Stopped, so the window comes back without opening the main window.
  TFlowEnd end = TFlowEnd::Stopped;
  try {
    end = flow_.Finish(server, std::move(connected));
    // The user trusts the server now: the same inputs once more, on the connecting thread.
    if (end == TFlowEnd::ConnectAgain && startAttempt()) return;
  } catch (const std::exception& e) {
    // Nothing may escape into the event loop; this is the general error report.
    Trace("configuration", "confirming failed: " + ErrorTraceText(e));
    ShowErrorMessage(this, ToQString(e.what()));
  }
  // Finish may have changed serverIsLocal; the hidden box is set to match it.
  localServerCheck->setChecked(Work().serverIsLocal);
  const bool mainWindow = end == TFlowEnd::MainWindow;
  if (mainWindow) {
    // The main window is parented to this window.
    mainWindow_ = new MainWindow(this);
    mainWindow_->show();
  }
  // Cleared before comeBackIfHidden, so OK works again once the window is shown.
  inFlow_ = false;
  if (!mainWindow) comeBackIfHidden();
}

// Shows, raises and activates the window only when it is hidden.
void ConfigurationWindow::comeBackIfHidden() {
  if (isVisible()) return;
  show();
  raise();
  activateWindow();
}

void ConfigurationWindow::ShowFailure(const std::string& text, const std::string& cause) {
  // A message after the folder dialog has hidden this window still has a window under it.
  comeBackIfHidden();
  ::ShowFailure(this, ToQString(text), ToQString(cause));
}

void ConfigurationWindow::ShowWarning(const std::string& text) {
  ::ShowWarning(this, ToQString(text));
}

void ConfigurationWindow::ChooseFolders() {
  FolderChoiceDialog dialog(this);
  dialog.exec();
}

// Modal; the dialog is deleted after exec returns. The callback traces and shows any exception
// itself instead of letting it escape.
void ConfigurationWindow::ChooseCompany(const std::vector<CompanyLine>& lines) {
  auto* dialog = new CompanyChoiceDialog(this);
  dialog->setLines(lines);
  dialog->onCompanyChosen = [this] {
    try {
      flow_.OpenChosenCompany();
    } catch (const std::exception& e) {
      Trace("configuration", "opening the chosen company failed: " + ErrorTraceText(e));
      ShowErrorMessage(this, ToQString(e.what()));
    }
  };
  dialog->exec();
  delete dialog;
}

void ConfigurationWindow::EndProcess(int code) { ::EndProcess(code); }

// The window is shown first, so the question has a parent on screen; the answer is the user's yes
// or no.
bool ConfigurationWindow::AskToTrustServer(const std::string& question) {
  comeBackIfHidden();
  return AskYesNoWarning(this, ToQString(LangStore().Text(TextId::CertificateQuestionCaption)),
                         ToQString(question));
}

// Override cursors stack, so each call with true needs a matching call with false.
void ConfigurationWindow::WaitingForServer(bool waiting) {
  if (waiting)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}
