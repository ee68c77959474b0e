/*
 * Holds the usage text for the status command as one compile-time string: the command line, what
 * each database line reports, each option, and the exit code for each kind of problem.
 */
#pragma once

/* Declaring it inline constexpr lets every source file that includes this header share one
   definition. The text ends in a newline so it can be written out as it stands, and the second
   usage line is indented to sit under the first option. */
inline constexpr const char* kStatusHelp =
    "Usage: krt-archive status [--archive-folder DIR] [--database NAME] [--max-age HOURS]\n"
    "                          [--state-folder DIR] [--json] [--html FILE]\n"
    "\n"
    "For each database with archives in the folder (by their headers): the newest archive, its\n"
    "date, age and size, whether it was verified, and the last run's outcome from the run\n"
    "record; for each place of the second copy, what it holds and lacks. Without\n"
    "--archive-folder, the folders the recorded backups wrote into.\n"
    "\n"
    "  --database NAME       only this database\n"
    "  --max-age HOURS       a newest archive older than this is a problem\n"
    "  --state-folder DIR    where the run record is (default as for backup)\n"
    "  --json                one JSON object on stdout (field names: see the README)\n"
    "  --html FILE           also write FILE: one page (no script, nothing loaded from\n"
    "                        elsewhere) with these lines and a chart of the last four weeks'\n"
    "                        nights of each database at each copy\n"
    "\n"
    "Exit codes: 0 all is well, 19 an interrupted restore left a database in restricted-user\n"
    "access (product users are locked out), 21 the run record cannot be read, 17 the last run of\n"
    "a database failed, 18 a database has no archive or its newest is older than --max-age,\n"
    "24 a place of the second copy lacks archives or is too old, 1 the --html file cannot be\n"
    "written, 2 usage error.\n";
