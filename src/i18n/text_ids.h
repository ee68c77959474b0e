#pragma once
// The catalogue's text IDs by name, grouped by the window or message that shows them. The
// numbers are fixed: the catalogue and its translations are keyed by them.

#include <cstdint>

namespace TextId {
// Configuration window
// Confirm button of the configuration window and the folder dialog.
inline constexpr uint32_t ConfirmButton = 140532314;
inline constexpr uint32_t InstanceOrFileCaption = 299475396;
inline constexpr uint32_t SqlUserNameCaption = 1343373875;
inline constexpr uint32_t PasswordCaption = 1999286761;
inline constexpr uint32_t UseDefaultSettings = 2080619270;
inline constexpr uint32_t SpecifyServerHeading = 2009079610;  // after "1. "
inline constexpr uint32_t CannotConnect = 1777355307;
// After CannotConnect: followed by " " and the server (or file) tried.
inline constexpr uint32_t ServerTried = 1777355308;
// The line under the fields while the window connects: followed by " ", the server and "...".
inline constexpr uint32_t ConnectingToServer = 1777355309;
// A refused server certificate: the question whether to trust the server from now on, its
// caption, the certificate's details (each label followed by " " and the value) and the cause.
inline constexpr uint32_t CertificateQuestionCaption = 1777355310;
inline constexpr uint32_t CertificateRefused = 1777355311;  // followed by " ", the cause and "."
inline constexpr uint32_t CertificateSubject = 1777355312;
inline constexpr uint32_t CertificateIssuer = 1777355313;
inline constexpr uint32_t CertificateValidity = 1777355314;  // followed by " FROM - UNTIL"
inline constexpr uint32_t CertificateFingerprint = 1777355315;
inline constexpr uint32_t TrustServerQuestion = 1777355316;
inline constexpr uint32_t TrustNotStored = 1777355317;
inline constexpr uint32_t CertificateUntrustedIssuer = 1777355320;
inline constexpr uint32_t CertificateSelfSigned = 1777355321;
inline constexpr uint32_t CertificateOtherHost = 1777355322;
inline constexpr uint32_t CertificateExpired = 1777355323;
inline constexpr uint32_t CertificateNotYetValid = 1777355324;
inline constexpr uint32_t CertificateNotThePinned = 1777355325;
inline constexpr uint32_t CertificateOtherProblem = 1777355326;
// Refused connection, the line after the server tried: the cause in the user's words.
inline constexpr uint32_t ConnectServerNotFound = 1777355330;
inline constexpr uint32_t ConnectServerNotAnswering = 1777355331;
inline constexpr uint32_t ConnectLoginRefused = 1777355332;
inline constexpr uint32_t ConnectDatabaseRefused = 1777355333;
// Main window, after the company and database in use: the server's certificate is not checked.
inline constexpr uint32_t ServerTrustedUnchecked = 1777355318;
inline constexpr uint32_t CannotOpenWorkConnection = 243723655;
inline constexpr uint32_t UsersConnected = 404386358;  // followed by the number of users
inline constexpr uint32_t UsersMustCloseTheProduct = 837971285;
inline constexpr uint32_t BackupSettingsUnreadable = 1191786550;
inline constexpr uint32_t CannotDropConnection = 156387364;
inline constexpr uint32_t CannotOpenChosenCompany = 1524817247;

// Password prompt
inline constexpr uint32_t PasswordPromptCaption = 1310407662;
inline constexpr uint32_t PasswordPromptRequest = 220389453;
inline constexpr uint32_t PasswordPromptHint = 1555683076;  // shown in brackets

// Company catalogue and company dialog
// The main database without a short company name.
inline constexpr uint32_t MainCompanyName = 591310827;
inline constexpr uint32_t ChooseCompany = 1497217098;

// Folder dialog (the archive folder title also in the main window)
inline constexpr uint32_t UseDefaultFolders = 36493561;
inline constexpr uint32_t SpecifyWorkingFolderHeading = 2126312121;  // after "2.1 "
inline constexpr uint32_t SpecifyArchiveFolderHeading = 2067773657;  // after "2.2 "
inline constexpr uint32_t ChooseWorkingFolderTitle = 510416177;
inline constexpr uint32_t ChooseArchiveFolderTitle = 1241591625;
inline constexpr uint32_t WorkingFolderMissing = 341582801;

// Archive list
inline constexpr uint32_t ArchiveColumnNumber = 427912808;
inline constexpr uint32_t ArchiveColumnDate = 1458700075;
inline constexpr uint32_t ArchiveColumnFileName = 61765954;
inline constexpr uint32_t ArchiveColumnBaseVersion = 205323649;
inline constexpr uint32_t ArchiveColumnDatabase = 1560858941;
inline constexpr uint32_t ArchiveColumnCompany = 195246328;

// Wait window
inline constexpr uint32_t WaitOperating = 1903440106;
// The step under way, on the line under the label.
inline constexpr uint32_t WaitStepServerBackup = 1903440130;
inline constexpr uint32_t WaitStepCompress = 1903440131;
inline constexpr uint32_t WaitStepCopyDatabase = 1903440132;
inline constexpr uint32_t WaitStepReadArchive = 1903440133;
inline constexpr uint32_t WaitStepInflate = 1903440134;
inline constexpr uint32_t WaitStepServerRestore = 1903440135;
inline constexpr uint32_t WaitStepVerify = 1903440136;
inline constexpr uint32_t WaitStepStarting = 1903440137;
// After the step: followed by " " and the time left.
inline constexpr uint32_t WaitTimeLeft = 1903440138;
// After the step: the server sends no percent; followed by " " and the time spent.
inline constexpr uint32_t WaitNoServerProgress = 1903440139;
// The stop button, also the caption of its confirmation.
inline constexpr uint32_t WaitStopButton = 1903440140;
inline constexpr uint32_t WaitStopBackupQuestion = 1903440141;
inline constexpr uint32_t WaitStopRestoreQuestion = 1903440142;
// Why the stop button is disabled while the server replaces the database.
inline constexpr uint32_t WaitStopNotAllowed = 1903440143;
inline constexpr uint32_t WaitStopping = 1903440144;

// Main window
inline constexpr uint32_t RestoreChoicesHeading = 1268019744;  // after "3. "
inline constexpr uint32_t MakeBackupNow = 83182972;
inline constexpr uint32_t RestoreFromListHeading = 137034543;   // after "- "
inline constexpr uint32_t RestoreFromFileHeading = 1999877542;  // after "- "
inline constexpr uint32_t RestoreFromFileButton = 988989254;
inline constexpr uint32_t ChangeSettings = 379383006;
inline constexpr uint32_t SettingsPanelCaption = 2058243000;
inline constexpr uint32_t ArchiveListPanelName = 1453440863;
inline constexpr uint32_t FromFilePanelName = 558878071;
inline constexpr uint32_t ArchiveFolderCaption = 2091875445;
inline constexpr uint32_t WorkingFolderCaption = 1645977040;
inline constexpr uint32_t RestoreConfirmCaption = 1661082807;
inline constexpr uint32_t RestoreFromListQuestion = 110201906;  // followed by " ", the date and "?"
inline constexpr uint32_t RestoreFromFileQuestion = 863274394;  // followed by " ", the path and "?"
inline constexpr uint32_t RestoreWarning = 501007077;  // second paragraph of both confirmations
inline constexpr uint32_t NotAnArchiveOfThisKind = 1532301397;  // also the restore's code 26
// The line under the confirmation's question: what the restore will overwrite.
inline constexpr uint32_t RestoreOverwritesDatabase = 1661082811;  // followed by the name
inline constexpr uint32_t RestoreOnServer = 1661082812;            // followed by the server
inline constexpr uint32_t RestoreOverwritesFile = 1661082813;      // followed by the file
// The archive's database is not the one in use: in the confirmation, followed by " " and the
// archive's database, and as the note of such a row of the archive list.
inline constexpr uint32_t OtherCompanyArchive = 1661082814;
// In the confirmation, after the line above: followed by " " and the database in use.
inline constexpr uint32_t DatabaseOpenNow = 1661082815;
inline constexpr uint32_t CompanyInUse = 1453440871;   // followed by the company
inline constexpr uint32_t DatabaseInUse = 1453440872;  // followed by the database
// Accessible names of controls whose caption does not say what they do.
inline constexpr uint32_t RestoreChosenArchiveName = 1453440873;
inline constexpr uint32_t ArchiveListName = 1453440874;
inline constexpr uint32_t ChooseAccessFileName = 2009079611;
inline constexpr uint32_t AccessDatabaseKind = 2009079612;  // the kind's radio button
inline constexpr uint32_t AccessFilesFilter = 2009079613;   // the Access file picker's filter
// The file picker of the restore from a file.
inline constexpr uint32_t ArchiveFilesFilter = 863274395;
inline constexpr uint32_t AllFilesFilter = 863274396;

// Backup outcome: the failure and the text of each step's code
// Followed by " ", the code, ": " and the step's text.
inline constexpr uint32_t BackupFailed = 1903440101;
// The last paragraph of a failed backup or restore: followed by " " and the cause.
inline constexpr uint32_t FailureCause = 1903440102;
inline constexpr uint32_t ConnectionLost = 1903440103;  // the cause for SQLSTATE 08S01/08S02/HYT00
// A paragraph after code 10 of a backup or restore: followed by the files left, one a line.
inline constexpr uint32_t TemporaryFilesLeft = 1903440104;
// Before a job: the lost connection could not be opened again; the cause follows.
inline constexpr uint32_t ServerUnreachableNow = 1903440105;
// Words of a failure's cause: before the server's error number, or before the file a step
// failed on.
inline constexpr uint32_t ServerErrorWord = 1903440107;
inline constexpr uint32_t OpeningWord = 1903440108;
inline constexpr uint32_t CreatingWord = 1903440109;
inline constexpr uint32_t ReadingWord = 1903440110;
inline constexpr uint32_t WritingWord = 1903440124;
// After a job that ended well but left a temporary file: " (", this, " 10)".
inline constexpr uint32_t ErrorCodeWords = 1777355350;
// Other steps of a backup or restore that fail with a reason of the system's, and what a
// reason may add.
inline constexpr uint32_t ArchiveHeaderStep = 1777355340;
inline constexpr uint32_t ArchiveEndsEarly = 1777355341;
inline constexpr uint32_t ArchiveKeyStep = 1777355342;
inline constexpr uint32_t PayloadCopyStep = 1777355343;
inline constexpr uint32_t ArchivePlacingStep = 1777355344;
inline constexpr uint32_t EncryptedDumpIncomplete = 1777355345;
inline constexpr uint32_t BackupServerOrCopyFailed = 1903440111;    // code 1
inline constexpr uint32_t BackupCompressedFileFailed = 1903440112;  // code 2
inline constexpr uint32_t BackupCompressionFailed = 1903440113;     // code 3
inline constexpr uint32_t BackupEncryptedFileFailed = 1903440114;   // code 4
inline constexpr uint32_t BackupKeyDerivationFailed = 1903440115;   // code 5
inline constexpr uint32_t BackupEncryptionFailed = 1903440116;      // code 6
inline constexpr uint32_t BackupArchiveFileFailed = 1903440117;     // code 7
inline constexpr uint32_t BackupArchiveStartFailed = 1903440118;    // code 8
inline constexpr uint32_t BackupArchiveDateFailed = 1903440119;     // code 9
inline constexpr uint32_t BackupTemporaryFileLeft = 1903440120;     // code 10
inline constexpr uint32_t BackupVersionsFailed = 1903440121;        // code 11
inline constexpr uint32_t BackupPasswordOrDataFailed = 1903440122;  // code 12
inline constexpr uint32_t BackupDatabaseNameTooLong = 1903440123;   // code 13

// Restore outcome: success, failure and the text of each step's code
inline constexpr uint32_t RestoreSucceeded = 2097634829;
// Followed by " ", the code, ": " and the code's text.
inline constexpr uint32_t RestoreFailed = 1066367304;
inline constexpr uint32_t RestoreArchiveUnreadable = 1272335661;        // code 21
inline constexpr uint32_t RestoreDecryptionFailed = 150234996;          // code 22
inline constexpr uint32_t RestoreDecompressionFailed = 1594036323;      // code 23
inline constexpr uint32_t RestoreStatementFailed = 589424570;           // code 24
inline constexpr uint32_t RestoreWrongPassword = 1577397198;            // code 25
inline constexpr uint32_t RestoreWrongPasswordFormat2 = 670543075;      // code 251
inline constexpr uint32_t RestoreNoAccessDatabase = 1677833932;         // code 27
inline constexpr uint32_t RestoreAccessArchiveOnSqlServer = 456850415;  // code 271
inline constexpr uint32_t RestoreAccessFileNotReplaced = 736763072;     // code 52
inline constexpr uint32_t RestoreEmptyFileList = 972632122;             // code 280
inline constexpr uint32_t RestoreNoLogicalFile = 368548793;             // code 281
inline constexpr uint32_t RestoreNoMatchingFiles = 1740043040;          // code 282
inline constexpr uint32_t RestoreDatabaseCheckFailed = 254895038;       // code 283
// Paragraphs added to a failure: followed by the statement that opens the database again, and
// by the path of the copy of the Access file that was partly overwritten.
inline constexpr uint32_t RestoreDatabaseLeftRestricted = 1830462117;
inline constexpr uint32_t RestoreAccessFileKept = 1830462118;
// A job stopped on the user's request: what it left as it was, and that its files went.
inline constexpr uint32_t BackupStopped = 1903440145;
inline constexpr uint32_t RestoreStopped = 1903440146;
inline constexpr uint32_t StoppedFilesRemoved = 1903440147;
// The main window's line after a job that ended well: followed by " " and what it made or
// restored (the archive's name, size and date).
inline constexpr uint32_t BackupMadeLine = 1903440148;
inline constexpr uint32_t RestoredLine = 1903440149;
// A job's folder is in use by another backup or restore; followed by a line with the folder and
// a line with the program and process holding it.
inline constexpr uint32_t FolderInUse = 1830462119;
}  // namespace TextId
