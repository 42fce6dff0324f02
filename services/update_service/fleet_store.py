"""The publisher's record of the fleet (SQLite): the outcomes KT_Update reports after each run and
the rollout share of each release over time, as publish.py set it."""
import sqlite3
import time

RESULTS = ("installed", "failed", "refused", "deferred")
FIELDS = ("soft", "from", "to", "result", "reason", "bucket")
MAX_FIELD_CHARS = 64


def connect(path):
    db = sqlite3.connect(path, timeout=5)
    db.execute("CREATE TABLE IF NOT EXISTS reports (at INTEGER, soft TEXT, from_ver TEXT, to_ver TEXT,"
               " result TEXT, reason TEXT, bucket INTEGER)")
    db.execute("CREATE TABLE IF NOT EXISTS rollouts (at INTEGER, soft TEXT, ver TEXT, percent INTEGER)")
    return db


def parse_report(form):
    """The report of a posted form (field name to its first value), or None when it is not one."""
    if any(len(form.get(name, "")) > MAX_FIELD_CHARS for name in FIELDS):
        return None
    if form.get("result") not in RESULTS:
        return None
    bucket = form.get("bucket", "")
    if bucket and not (bucket.isdigit() and int(bucket) < 100):
        return None
    return {name: form.get(name, "") for name in FIELDS[:-1]} | {"bucket": int(bucket) if bucket else None}


def add_report(path, report, at=None):
    with connect(path) as db:
        db.execute("INSERT INTO reports VALUES (?, ?, ?, ?, ?, ?, ?)",
                   (int(at or time.time()), report["soft"], report["from"], report["to"], report["result"],
                    report["reason"], report["bucket"]))


def add_rollout(path, soft, ver, percent, at=None):
    with connect(path) as db:
        db.execute("INSERT INTO rollouts VALUES (?, ?, ?, ?)", (int(at or time.time()), soft, ver, percent))


def releases(path):
    """Per release (newest first): counts per result and per result and reason class."""
    with connect(path) as db:
        rows = db.execute("SELECT soft, to_ver, result, reason, COUNT(*) FROM reports"
                          " GROUP BY soft, to_ver, result, reason").fetchall()
        published = db.execute("SELECT DISTINCT soft, ver FROM rollouts").fetchall()
    out = {}
    for soft, ver in published:
        out.setdefault((soft, ver), {"results": dict.fromkeys(RESULTS, 0), "reasons": {}})
    for soft, ver, result, reason, count in rows:
        entry = out.setdefault((soft, ver), {"results": dict.fromkeys(RESULTS, 0), "reasons": {}})
        entry["results"][result] += count
        if reason:
            entry["reasons"][(result, reason)] = entry["reasons"].get((result, reason), 0) + count
    return out


def versions_in_use(path):
    """How many runs last left a machine on each version: the offered one when installed, else
    the one it came from."""
    with connect(path) as db:
        return db.execute("SELECT soft, CASE result WHEN 'installed' THEN to_ver ELSE from_ver END AS ver,"
                          " COUNT(*) FROM reports GROUP BY soft, ver ORDER BY soft, ver").fetchall()


def rollout_history(path):
    """Per release: [(time, percent)] in time order."""
    with connect(path) as db:
        rows = db.execute("SELECT soft, ver, at, percent FROM rollouts ORDER BY at, rowid").fetchall()
    history = {}
    for soft, ver, at, percent in rows:
        history.setdefault((soft, ver), []).append((at, percent))
    return history
