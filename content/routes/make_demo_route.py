#!/usr/bin/env python3
"""Writes demo_race.gpx: a walk through every zone of the demo race's world in content.json.

Run from this folder: python3 make_demo_route.py. The walk goes from zone to zone in the order the
route passes them (nearest next), through each zone's start, centre and end (the centre alone when
a zone has neither), at walking pace with a point every few metres, and stands still for a while
at each centre so the zone can be opened in the camera view. Only the standard library is used;
the output is committed. Replay it with: orvel --location replay:content/routes/demo_race.gpx@20
"""
import datetime
import json
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
WALK_METRES_PER_SECOND = 1.4
STEP_METRES = 4.0
STAND_SECONDS = 30
START = datetime.datetime(2026, 6, 14, 10, 0, 0, tzinfo=datetime.timezone.utc)


def metres(a, b):
    """Great-circle distance between two (lat, lon) points, metres."""
    r = 6371000.0
    la1, lo1, la2, lo2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    h = math.sin((la2 - la1) / 2) ** 2 + math.cos(la1) * math.cos(la2) * math.sin((lo2 - lo1) / 2) ** 2
    return 2 * r * math.asin(math.sqrt(h))


def place(record):
    return (record["lat"], record["lon"])


def main():
    with open(os.path.join(HERE, "..", "content.json"), encoding="utf-8") as f:
        content = json.load(f)
    race = next(r for r in content["races"] if "world" in r and not r.get("under_construction"))
    world = next(w for w in content["worlds"] if w["id"] == race["world"])
    zones = list(world["zones"])
    # The order of the walk: the checkpoints by number, the other zones slotted in where they lie
    # nearest the walk.
    walk = sorted((z for z in zones if z.get("checkpoint")), key=lambda z: z["number"])
    for extra in (z for z in zones if not z.get("checkpoint")):
        best = min(range(1, len(walk) + 1),
                   key=lambda i: metres(place(walk[i - 1]["center"]), place(extra["center"]))
                   + (metres(place(extra["center"]), place(walk[i]["center"])) if i < len(walk) else 0)
                   - (metres(place(walk[i - 1]["center"]), place(walk[i]["center"])) if i < len(walk) else 0))
        walk.insert(best, extra)

    # (lat, lon, stand) stops
    stops = []
    for zone in walk:
        if "start" in zone:
            stops.append((place(zone["start"]), 0))
        stops.append((place(zone["center"]), STAND_SECONDS))
        if "end" in zone:
            stops.append((place(zone["end"]), 0))

    points = []
    t = 0.0
    here = stops[0][0]
    points.append((here, t))
    for target, stand in stops:
        d = metres(here, target)
        steps = max(1, int(math.ceil(d / STEP_METRES))) if d > 0 else 0
        for i in range(1, steps + 1):
            f = i / steps
            p = (here[0] + (target[0] - here[0]) * f, here[1] + (target[1] - here[1]) * f)
            t += d / steps / WALK_METRES_PER_SECOND
            points.append((p, t))
        here = target
        if stand:
            t += stand
            points.append((here, t))

    names = ", ".join(z["name"] or "zone %d" % z["zone_id"] for z in walk)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<gpx version="1.1" creator="make_demo_route.py" xmlns="http://www.topografix.com/GPX/1/1">',
             "  <trk>",
             "    <name>%s</name>" % race["title"],
             "    <desc>Через все зоны: %s</desc>" % names,
             "    <trkseg>"]
    for (lat, lon), seconds in points:
        stamp = (START + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
        lines.append('      <trkpt lat="%.7f" lon="%.7f"><time>%s</time></trkpt>' % (lat, lon, stamp))
    lines += ["    </trkseg>", "  </trk>", "</gpx>", ""]
    with open(os.path.join(HERE, "demo_race.gpx"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    print("demo_race.gpx: %d points, %.0f s, zones %s" % (len(points), t, names))


if __name__ == "__main__":
    main()
