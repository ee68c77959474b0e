/*
 * Turns the end of a backup or restore job into a message box. FailureCause and LeftTemporaries
 * build the optional second paragraph, and ShowJobOutcome picks an information, warning or failure
 * box to show it.
 */
#include "ui/job_messages.h"

#include "i18n/lang_store.h"
#include "i18n/text_ids.h"
#include "widgets/dialogs.h"

namespace {

QString T(uint32_t id) { return QString::fromStdString(LangStore().Text(id)); }

}  // namespace

QString FailureCause(bool connectionLost, const std::string& detail) {
  if (connectionLost) return T(TextId::ConnectionLost);
  return QString::fromStdString(detail);
}

QString LeftTemporaries(const std::string& detail) {
  if (detail.empty()) return QString();
  return T(TextId::TemporaryFilesLeft) + "\n" + QString::fromStdString(detail);
}

void ShowJobOutcome(QWidget* parent, JobEnding ending, const QString& text, const QString& cause) {
  switch (ending) {
    case JobEnding::Succeeded:
      ShowInformation(parent, text);
      return;
    case JobEnding::SucceededWithWarning:
      // A warning with no cause shows only its text, with no empty paragraph after it.
      ShowWarning(parent, cause.isEmpty() ? text : text + "\n\n" + cause);
      return;
    case JobEnding::Failed:
      ShowFailure(parent, text, cause);
      return;
  }
}
