"""Demo company databases: the settings table, Versions and a business table."""

import hashlib
import os
import sqlite3

SETTINGS = "xec0fb39b7ee4f593"
KEY = "xb328303928dee78d"
VALUE = "xfa550e76e8e12ec8"

# name -> (short company name or None, versions or None, password block present)
COMPANIES = [
    ("vindle", "Kervolund Transport Sp. z o.o.", ["3.0.0.0", "3.1.0.0", "3.2.0.5"], True),
    ("vindle_Nord", "Nord Logistyka", ["3.1.0.0", "3.2.0.5"], True),
    ("vindle_Sud", None, ["3.2.0.4"], False),
    ("vindle_Test", "Baza testowa", None, True),
]

VEHICLES = [
    (1, "WA 12345", "Volvo", "FH16", 412000),
    (2, "KR 5T871", "Scania", "R450", 268500),
    (3, "GD 88ZK1", "MAN", "TGX 18.510", 97340),
    (4, "PO 4411C", "DAF", "XF 480", 530120),
]


def _block(name):
    out = b""
    seed = name.encode("utf-8")
    while len(out) < 128:
        seed = hashlib.sha256(seed).digest()
        out += seed
    return out[:128].hex().upper()


def seed_demo(catalog, archive_folder=None, work_folder=None):
    """Creates the demo databases that are missing; existing ones are left as they are."""
    archive = os.path.abspath(archive_folder) if archive_folder else os.path.join(catalog.data_dir, "archives")
    work = os.path.abspath(work_folder) if work_folder else os.path.join(catalog.data_dir, "work")
    for folder in (archive, work):
        os.makedirs(folder, exist_ok=True)
    for name, short, versions, has_pwd in COMPANIES:
        if catalog.find(name) is not None:
            continue
        db = catalog.create(name)
        conn = sqlite3.connect(catalog.sqlite_path(db))
        try:
            conn.execute('CREATE TABLE "%s" ("%s" NVARCHAR(128) COLLATE NOCASE NOT NULL PRIMARY KEY, '
                         '"%s" NVARCHAR(4000) COLLATE NOCASE)' % (SETTINGS, KEY, VALUE))
            rows = [("katalog_archiwum", archive + os.sep), ("folder_roboczy", work + os.sep),
                    ("encrypted_backup_pwd_v2", _block(name) if has_pwd else "")]
            if short is not None:
                rows.append(("skrocona_nazwa_firmy_podm", short))
            conn.executemany('INSERT INTO "%s" VALUES (?, ?)' % SETTINGS, rows)
            if versions is not None:
                conn.execute('CREATE TABLE "Versions" ("ID" INTEGER PRIMARY KEY AUTOINCREMENT, '
                             '"Version" NVARCHAR(50) COLLATE NOCASE NOT NULL)')
                conn.executemany('INSERT INTO "Versions" ("Version") VALUES (?)', [(v,) for v in versions])
            conn.execute('CREATE TABLE "Pojazdy" ("ID" INT NOT NULL PRIMARY KEY, '
                         '"NrRejestracyjny" NVARCHAR(20) COLLATE NOCASE, "Marka" NVARCHAR(50) COLLATE NOCASE, '
                         '"Model" NVARCHAR(50) COLLATE NOCASE, "Przebieg" INT)')
            conn.executemany('INSERT INTO "Pojazdy" VALUES (?, ?, ?, ?, ?)', VEHICLES)
            conn.commit()
        finally:
            conn.close()
