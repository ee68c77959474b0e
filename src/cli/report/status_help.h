#pragma once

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
    "archive or its newest is older than --max-age, 19 an interrupted restore left a database\n"
    "in restricted-user access (product users are locked out), 2 usage error.\n";
