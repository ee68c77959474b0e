#!/usr/bin/env python3
"""Writes a real SQLite database shaped like a fleet company's: vehicles, drivers, trips, fuel
and service records with their indexes, grown until the file reaches the size asked for.
    make_fleet_db.py FILE SIZE_MB"""
import os
import random
import sqlite3
import sys

path, size_mb = sys.argv[1], int(sys.argv[2])
if os.path.exists(path):
    os.remove(path)
rng = random.Random(20261216)
db = sqlite3.connect(path)
db.executescript("""
PRAGMA journal_mode = OFF;
PRAGMA synchronous = OFF;
CREATE TABLE vehicles (id INTEGER PRIMARY KEY, vin TEXT UNIQUE, plate TEXT, make TEXT,
  model TEXT, year INTEGER, status TEXT, depot TEXT);
CREATE TABLE drivers (id INTEGER PRIMARY KEY, name TEXT, licence TEXT UNIQUE, phone TEXT,
  hired TEXT, depot TEXT);
CREATE TABLE trips (id INTEGER PRIMARY KEY, vehicle_id INTEGER REFERENCES vehicles,
  driver_id INTEGER REFERENCES drivers, started TEXT, ended TEXT, km REAL, start_lat REAL,
  start_lon REAL, end_lat REAL, end_lon REAL, purpose TEXT, notes TEXT);
CREATE TABLE fuel (id INTEGER PRIMARY KEY, vehicle_id INTEGER REFERENCES vehicles, at TEXT,
  litres REAL, price REAL, station TEXT, card TEXT);
CREATE TABLE service (id INTEGER PRIMARY KEY, vehicle_id INTEGER REFERENCES vehicles, at TEXT,
  odometer INTEGER, kind TEXT, cost REAL, workshop TEXT, description TEXT);
CREATE INDEX trips_vehicle ON trips (vehicle_id, started);
CREATE INDEX trips_driver ON trips (driver_id, started);
CREATE INDEX fuel_vehicle ON fuel (vehicle_id, at);
CREATE INDEX service_vehicle ON service (vehicle_id, at);
""")
makes = [("Ford", "Transit"), ("Mercedes", "Sprinter"), ("Volvo", "FH16"), ("Scania", "R450"),
         ("Iveco", "Daily"), ("Renault", "Master"), ("MAN", "TGX"), ("DAF", "XF")]
depots = ["North", "South", "Harbour", "Airport", "Central", "East Yard"]
purposes = ["delivery", "pickup", "transfer", "service run", "return", "inspection"]
first = ["Anna", "Piotr", "Maria", "Jan", "Ewa", "Tomasz", "Olga", "Marek", "Zofia", "Adam"]
last = ["Nowak", "Kowalski", "Wisniewski", "Lewandowski", "Kaminski", "Zielinski", "Szymanski"]
stations = ["Orlen", "Shell", "BP", "Circle K", "Lotos", "Moya"]
kinds = ["oil change", "tyres", "brakes", "inspection", "clutch", "bodywork", "electrics"]

vehicles = 4000
drivers = 6000
db.executemany("INSERT INTO vehicles VALUES (?,?,?,?,?,?,?,?)", (
    (i, "WF0%014d" % rng.randrange(10**14), "KR %05d" % rng.randrange(100000),
     *rng.choice(makes), rng.randrange(2005, 2027), rng.choice(["active", "active", "repair",
     "sold"]), rng.choice(depots)) for i in range(1, vehicles + 1)))
db.executemany("INSERT INTO drivers VALUES (?,?,?,?,?,?)", (
    (i, rng.choice(first) + " " + rng.choice(last), "DL%09d" % i,
     "+48 %09d" % rng.randrange(10**9), "20%02d-%02d-%02d" % (rng.randrange(0, 27),
     rng.randrange(1, 13), rng.randrange(1, 29)), rng.choice(depots))
    for i in range(1, drivers + 1)))
db.commit()


def stamp(day, minute):
    return "20%02d-%02d-%02d %02d:%02d:00" % (15 + day // 336, day // 28 % 12 + 1, day % 28 + 1,
                                               minute // 60 % 24, minute % 60)


trip_id = fuel_id = service_id = 0
batch = 50000
while os.path.getsize(path) < size_mb * 1024 * 1024:
    trips, fuel, service = [], [], []
    for _ in range(batch):
        trip_id += 1
        day, minute = trip_id // 900, rng.randrange(1440)
        lat, lon = 50.0 + rng.random() * 4, 17.0 + rng.random() * 6
        km = round(rng.expovariate(1 / 80), 1)
        trips.append((trip_id, rng.randrange(1, vehicles + 1), rng.randrange(1, drivers + 1),
                      stamp(day, minute), stamp(day, minute + rng.randrange(20, 600)), km,
                      round(lat, 6), round(lon, 6), round(lat + rng.uniform(-1, 1), 6),
                      round(lon + rng.uniform(-1, 1), 6), rng.choice(purposes),
                      "" if rng.random() < 0.7 else "order %d for %s" % (
                          rng.randrange(10**6), rng.choice(last))))
        if rng.random() < 0.3:
            fuel_id += 1
            fuel.append((fuel_id, rng.randrange(1, vehicles + 1), stamp(day, minute),
                         round(rng.uniform(20, 400), 2), round(rng.uniform(5.5, 7.5), 2),
                         rng.choice(stations), "CARD-%06d" % rng.randrange(5000)))
        if rng.random() < 0.02:
            service_id += 1
            service.append((service_id, rng.randrange(1, vehicles + 1), stamp(day, minute),
                            rng.randrange(10**6), rng.choice(kinds), round(rng.uniform(50, 9000), 2),
                            rng.choice(depots) + " workshop", "replaced " + rng.choice(kinds)))
    db.executemany("INSERT INTO trips VALUES (?,?,?,?,?,?,?,?,?,?,?,?)", trips)
    db.executemany("INSERT INTO fuel VALUES (?,?,?,?,?,?,?)", fuel)
    db.executemany("INSERT INTO service VALUES (?,?,?,?,?,?,?,?)", service)
    db.commit()
db.close()
