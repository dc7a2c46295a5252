#!/usr/bin/env python3
"""Draws the demo race's small pictures (cover, route map, zone cards) as PNG files.

Run from this folder: python3 make_pictures.py. Only the standard library is used; the output
is committed, so the server never runs this.
"""
import math
import struct
import zlib


def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def cover(x, y):
    # Night sky over a park: a gradient, a moon, a row of trees.
    c = mix((20, 24, 60), (180, 60, 120), y / 180)
    if (x - 250) ** 2 + (y - 45) ** 2 < 400:
        c = (240, 235, 200)
    tree = 130 + 18 * math.sin(x / 9.0)
    if y > tree:
        c = (16, 70, 40) if (x // 24) % 2 else (22, 90, 50)
    return c


ROUTE = [(40, 210), (90, 170), (120, 120), (170, 95), (215, 50)]
ZONES = [(215, 50), (120, 120), (40, 210)]


def near_route(x, y):
    for (ax, ay), (bx, by) in zip(ROUTE, ROUTE[1:]):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / float(dx * dx + dy * dy)))
        if (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 < 9:
            return True
    return False


def route_map(x, y):
    c = (90, 160, 90)
    if x + y * 0.35 > 230 and x + y * 0.35 < 262:
        c = (70, 120, 200)  # the river
    if near_route(x, y):
        c = (230, 200, 60)
    for zx, zy in ZONES:
        if (x - zx) ** 2 + (y - zy) ** 2 < 64:
            c = (220, 40, 40)
    return c


def zone(colour):
    def pixel(x, y):
        ring = abs(math.hypot(x - 80, y - 45) - 30) < 4
        return (250, 250, 250) if ring else mix(colour, (10, 10, 10), y / 90)
    return pixel


png("cover.png", 320, 180, cover)
png("map.png", 256, 256, route_map)
png("zone_entrance.png", 160, 90, zone((40, 160, 90)))
png("zone_embankment.png", 160, 90, zone((200, 120, 30)))
png("zone_garden.png", 160, 90, zone((140, 40, 160)))
