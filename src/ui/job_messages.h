#pragma once
// What the main window tells the user when a backup or a restore has ended: the catalogue's text
// for the code and, for a failure, its cause, under the icon that says how the job ended.

#include <QString>
#include <string>

class QWidget;

enum class JobEnding { Succeeded, SucceededWithWarning, Failed };

// The cause of a failure: the connection to the server lost, else what the job reported (the
// stage with the file and the system's reason, or the server's error and message). Empty when
// the job knows none.
QString FailureCause(bool connectionLost, const std::string& detail);

// What a job that did its work left behind (code 10): the temporaries it could not delete, one
// "path: reason" a line, for the user to delete by hand. Empty when the job named none.
QString LeftTemporaries(const std::string& detail);

// The job's text; a known cause follows a failure, and what a success left follows its
// warning, as a paragraph of its own.
void ShowJobOutcome(QWidget* parent, JobEnding ending, const QString& text, const QString& cause);
