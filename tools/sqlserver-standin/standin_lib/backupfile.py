"""Backup files: "TAPE", a JSON header with the file list, the database image and a checksum.

Layout: b"TAPE", u32 LE header length, header (UTF-8 JSON), u64 LE image length, image bytes,
SHA-256 of the image (32 bytes), b"EPAT".
"""

import hashlib
import json
import os
import sqlite3
import struct
import tempfile

MAGIC = b"TAPE"
TRAILER = b"EPAT"
FORMAT = "krt-standin-backup"
PAGE = 8192
LOG_SIZE = 8 * PAGE
CHUNK = 1 << 20


class BadBackup(Exception):
    pass


def snapshot_file(tmp_dir):
    """A new empty file for a snapshot; the caller removes it however the backup ends."""
    fd, tmp = tempfile.mkstemp(prefix=".snap-", suffix=".sqlite", dir=tmp_dir)
    os.close(fd)
    return tmp


def snapshot(sqlite_path, tmp):
    """A consistent copy of a live SQLite database into the file tmp."""
    src = sqlite3.connect(sqlite_path)
    dst = sqlite3.connect(tmp)
    try:
        src.backup(dst)
    finally:
        dst.close()
        src.close()


def write_backup(path, header, image_path):
    """Writes the whole backup file and syncs it to disk. Returns the image size."""
    size = os.path.getsize(image_path)
    head = json.dumps(dict(header, format=FORMAT, version=1), ensure_ascii=False).encode("utf-8")
    digest = hashlib.sha256()
    with open(path, "wb") as out, open(image_path, "rb") as src:
        out.write(MAGIC + struct.pack("<I", len(head)) + head + struct.pack("<Q", size))
        while True:
            chunk = src.read(CHUNK)
            if not chunk:
                break
            digest.update(chunk)
            out.write(chunk)
        out.write(digest.digest() + TRAILER)
        out.flush()
        os.fsync(out.fileno())
    return size


def read_header(path):
    """Returns (header, image offset, image size); raises BadBackup for anything else."""
    with open(path, "rb") as f:
        start = f.read(8)
        if len(start) < 8 or start[:4] != MAGIC:
            raise BadBackup("no media header")
        (hlen,) = struct.unpack("<I", start[4:])
        if hlen > 1 << 24:
            raise BadBackup("header too large")
        raw = f.read(hlen)
        if len(raw) != hlen:
            raise BadBackup("truncated header")
        try:
            header = json.loads(raw.decode("utf-8"))
        except ValueError as e:
            raise BadBackup("damaged header") from e
        if not isinstance(header, dict) or header.get("format") != FORMAT or not header.get("files"):
            raise BadBackup("unknown format")
        sz = f.read(8)
        if len(sz) != 8:
            raise BadBackup("truncated")
        (size,) = struct.unpack("<Q", sz)
        offset = 8 + hlen + 8
        total = os.fstat(f.fileno()).st_size
        if total != offset + size + 36:
            raise BadBackup("truncated or extended")
        f.seek(offset + size + 32)
        if f.read(4) != TRAILER:
            raise BadBackup("no trailer")
    return header, offset, size


def extract_image(path, dest):
    """Copies the database image out of a backup file, checking its checksum."""
    header, offset, size = read_header(path)
    digest = hashlib.sha256()
    with open(path, "rb") as f, open(dest, "wb") as out:
        f.seek(offset)
        left = size
        while left:
            chunk = f.read(min(CHUNK, left))
            if not chunk:
                raise BadBackup("truncated image")
            digest.update(chunk)
            out.write(chunk)
            left -= len(chunk)
        if f.read(32) != digest.digest():
            raise BadBackup("checksum mismatch")
        out.flush()
        os.fsync(out.fileno())
    conn = sqlite3.connect(dest)
    try:
        if conn.execute("PRAGMA quick_check").fetchone()[0] != "ok":
            raise BadBackup("image fails its check")
    except sqlite3.DatabaseError as e:
        raise BadBackup(str(e)) from e
    finally:
        conn.close()
    return header
