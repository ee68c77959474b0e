/*
 * Help texts of the commands that reach a database, printed for --help and after a usage error.
 * HelpText in the server commands replaces the %COMMON% mark in the backup, restore and
 * test-restore texts with kCommonRunHelp followed by kLoginHelp, so those two read as part of each
 * command's own text. The status text has no mark and is printed as written.
 */
#pragma once
// The --help texts of the commands that talk to a database.

inline constexpr const char* kLoginHelp =
    "Login: without --login, the login of the installation's built-in connection strings is\n"
    "used against INSTANCE (the default one, then the alternate one). With --login USER the\n"
    "password comes from --password-file FILE (readable by its owner only; its first line) or\n"
    "from the environment variable KRT_DB_PASSWORD; never from the command line.\n"
    "INSTANCE: (local)\\NAME, host\\NAME or host,port.\n";

// Spliced where %COMMON% stands, with a newline between it and kLoginHelp; the columns are aligned
// with spaces, so a new option must keep the description at the same indent. The --lock-wait
// default of 0 here matches what LockWait returns when the option is absent.
inline constexpr const char* kCommonRunHelp =
    "  --lock-wait S         wait up to S seconds for another run on the same archive folder\n"
    "                        (default 0: refuse at once, exit code 10)\n"
    "  --no-space-check      skip the free-space estimate made before writing\n"
    "  --quiet               no progress line (it is only shown when stderr is a terminal)\n"
    "  --json                one JSON object on stdout instead of the summary line, also\n"
    "                        when the run fails (field names: see the README)\n"
    "  --metrics-file FILE   write the outcome in the Prometheus text format to FILE\n"
    "                        (replaced whole; for the node exporter's textfile collector)\n"
    "  --state-folder DIR    where the run record runs.jsonl is kept (default:\n"
    "                        $STATE_DIRECTORY, else $XDG_STATE_HOME/krt, else\n"
    "                        ~/.local/state/krt)\n";

// The --database default named here must match kDefaultDatabase in the server commands. The
// %COMMON% mark is followed by a blank line, so the common options and the login text stand
// between the retention paragraph and the closing notes about stop signals and the summary line.
inline constexpr const char* kBackupHelp =
    "Usage: krt-archive backup (--server INSTANCE | --access FILE) [--database NAME]\n"
    "                          [--login USER [--password-file FILE]] [--work-folder DIR]\n"
    "                          [--archive-folder DIR] [--verify] [--keep N] [--keep-days D]\n"
    "                          [--quiet] [--lock-wait S] [--no-space-check] [--json]\n"
    "                          [--metrics-file FILE] [--state-folder DIR]\n"
    "\n"
    "Backs up one company database into a new archive bck<yyyy-mm-dd_hh_nn_ss>.kbk of the\n"
    "archive folder, as the backup button of the program does.\n"
    "\n"
    "  --database NAME       the company database on the server (default vindle)\n"
    "  --work-folder DIR     where the server writes its dump; the same path must reach it\n"
    "                        here (default: the database's folder_roboczy setting)\n"
    "  --archive-folder DIR  where the archive goes (default: the database's\n"
    "                        katalog_archiwum setting for this computer, else the general one)\n"
    "  --verify              read the new archive back end to end before reporting success\n"
    "  --keep N              then keep only the N newest archives of this database\n"
    "  --keep-days D         then keep only archives of this database dated within D days\n"
    "                        (with both, an archive is kept when either rule keeps it)\n"
    "Retention goes by the date in each archive's header, considers only archives of the same\n"
    "database and kind, never removes the new archive, and runs only after a backup that\n"
    "succeeded (and was verified, with --verify). Other files are never touched.\n"
    "\n"
    "%COMMON%"
    "\n"
    "A run stopped by SIGTERM, SIGINT or SIGHUP leaves no archive and no temporary file.\n"
    "On success one line goes to stdout: the archive, its size, the time, the rate, whether it\n"
    "was verified and what retention removed.\n";

// Everything after the %COMMON% mark follows the spliced common and login texts: the lines on
// restricted-user access and on how stop signals are honoured come last.
inline constexpr const char* kRestoreHelp =
    "Usage: krt-archive restore ARCHIVE (--server INSTANCE | --access FILE)\n"
    "                           [--login USER [--password-file FILE]] [--as NAME [--replace]]\n"
    "                           [--work-folder DIR] [--quiet] [--lock-wait S] [--no-space-check]\n"
    "                           [--json] [--metrics-file FILE] [--state-folder DIR]\n"
    "\n"
    "Restores an archive into the database named in its header (SQL Server), or over the\n"
    "Access file, as the program does. Refused while users of the product are connected.\n"
    "\n"
    "  --as NAME             restore into the database NAME instead; its files go beside the\n"
    "                        server's data files under names of their own, never over the files\n"
    "                        of another database; refused when NAME exists\n"
    "  --replace             with --as: replace the database NAME when it exists\n"
    "  --work-folder DIR     where the dump is written for the server (default: the database's\n"
    "                        folder_roboczy setting)\n"
    "\n"
    "%COMMON%"
    "\n"
    "The database is switched to restricted-user access for the restore and always back to\n"
    "multi-user access. A stop by SIGTERM, SIGINT or SIGHUP is honoured before the server\n"
    "step; once the server restores, the restore is finished first.\n";

// The %COMMON% mark ends the text, so the spliced common options and login text are the last thing
// printed.
inline constexpr const char* kTestRestoreHelp =
    "Usage: krt-archive test-restore ARCHIVE --server INSTANCE [--login USER\n"
    "                                [--password-file FILE]] [--work-folder DIR] [--quiet]\n"
    "                                [--lock-wait S] [--no-space-check] [--json]\n"
    "                                [--metrics-file FILE] [--state-folder DIR]\n"
    "\n"
    "Proves that an archive restores: restores it into a new scratch database with a unique\n"
    "name, checks that it opens and that the product's settings table and Versions read, and\n"
    "drops it again, also when a step fails or the run is stopped.\n"
    "\n"
    "  --work-folder DIR     where the dump is written for the server (default: the\n"
    "                        folder_roboczy setting of the archive's database, if it exists)\n"
    "\n"
    "%COMMON%";

// Has no %COMMON% mark, so HelpText would leave it unchanged; its exit codes are written out here
// by number and must stay in step with the codes the status command returns.
inline constexpr const char* kStatusHelp =
    "Usage: krt-archive status [--archive-folder DIR] [--database NAME] [--max-age HOURS]\n"
    "                          [--state-folder DIR] [--json]\n"
    "\n"
    "For each database with archives in the folder (by their headers): the newest archive, its\n"
    "date, age and size, whether it was verified, and the last run's outcome from the run\n"
    "record. Without --archive-folder, the folders the recorded backups wrote into.\n"
    "\n"
    "  --database NAME       only this database\n"
    "  --max-age HOURS       a newest archive older than this is a problem\n"
    "  --state-folder DIR    where the run record is (default as for backup)\n"
    "  --json                one JSON object on stdout (field names: see the README)\n"
    "\n"
    "Exit codes: 0 all is well, 17 the last run of a database failed, 18 a database has no\n"
    "archive or its newest is older than --max-age, 2 usage error.\n";
