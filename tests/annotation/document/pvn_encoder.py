#!/usr/bin/env python3
"""Builds PVN documents from a JSON description, written from the format's description alone.

    pvn_encoder.py description.json out.pvn

The description (every key optional):
  magic, version, identifier, saveTime, title          strings (text is stored as CP932)
  imageInfo     [type, orientation, width, height, xdpi, ydpi, channels, bits]  (version >= 1.1)
  jpeg          path of the main image's JPEG file (none: length 0)
  count         the record count written before the tree (default: the number of contents)
  contents      list of records: level, kind, shape, rect [l, t, r, b], text, user, time,
                payloadHex or payloadFile or payloadJpegFile (a JPEG record: int32 length + file),
                font {height, width, escapement, orientation, weight, italic, underline,
                strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily, faceHex},
                color, points [[x, y], ...],
                thumbnail {type, orientation, width, height, xdpi, ydpi, quality, bytesPerPixel,
                rowsFile (stored rows) or fill [bytes of one pixel]}
  profileLength (default: length of profileHex), profileHex
  cameraModel, sourceKind, readOnly, originState
  nibbleMap     16 values: each byte b of the stream becomes map[b >> 4] * 16 + map[b & 15]
  truncate      cut the file to this many bytes
"""

import json
import struct
import sys


def version_number(text):
    # atof: the longest leading decimal number
    digits = ""
    for ch in text.strip():
        if ch.isdigit() or (ch == "." and "." not in digits) or (ch in "+-" and not digits):
            digits += ch
        else:
            break
    try:
        return float(digits)
    except ValueError:
        return 0.0


class Stream:
    def __init__(self):
        self.out = bytearray()

    def i32(self, v):
        self.out += struct.pack("<i", v)

    def u32(self, v):
        self.out += struct.pack("<I", v)

    def u16(self, v):
        self.out += struct.pack("<H", v)

    def f32(self, v):
        self.out += struct.pack("<f", v)

    def raw(self, b):
        self.out += b

    def string(self, text):
        b = text.encode("cp932")
        n = len(b)
        if n < 255:
            self.out.append(n)
        elif n < 0xFFFE:
            self.out.append(0xFF)
            self.u16(n)
        else:
            self.out.append(0xFF)
            self.u16(0xFFFF)
            self.u32(n)
        self.out += b

    def count(self, n):
        if n < 0xFFFF:
            self.u16(n)
        else:
            self.u16(0xFFFF)
            self.u32(n)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def payload_of(record):
    if "payloadHex" in record:
        return bytes.fromhex(record["payloadHex"])
    if "payloadFile" in record:
        return read_file(record["payloadFile"])
    if "payloadJpegFile" in record:
        jpeg = read_file(record["payloadJpegFile"])
        return struct.pack("<i", len(jpeg)) + jpeg
    return b""


def font_bytes(font):
    face = bytes.fromhex(font.get("faceHex", "826c827220826f835383568362834e"))
    face = (face + b"\0" * 32)[:32]
    head = struct.pack(
        "<5i8B",
        font.get("height", -13), font.get("width", 0), font.get("escapement", 0),
        font.get("orientation", 0), font.get("weight", 0),
        font.get("italic", 0), font.get("underline", 0), font.get("strikeOut", 0),
        font.get("charSet", 1), font.get("outPrecision", 0), font.get("clipPrecision", 0),
        font.get("quality", 0), font.get("pitchAndFamily", 0))
    return head + face


def thumbnail_stream(t):
    """The deep-image stream: 32-byte signature, version, type, orientation, dpi, size, quality,
    palette block, pixel block of 4-byte aligned rows."""
    width, height = t["width"], t["height"]
    bpp = t.get("bytesPerPixel", 3)
    stride = (width * bpp * 8 + 31) // 32 * 4
    if "rowsFile" in t:
        rows = read_file(t["rowsFile"])
    else:
        row = bytes(t.get("fill", [0, 0, 0])) * width
        rows = (row + b"\0" * (stride - len(row))) * height
    s = Stream()
    s.raw(b"Halcyonworks RawImage".ljust(32, b"\0"))
    s.i32(1)
    s.i32(t.get("type", 11))
    s.i32(t.get("orientation", 1))
    s.f32(t.get("xdpi", 96.0))
    s.f32(t.get("ydpi", 96.0))
    s.i32(width)
    s.i32(height)
    s.i32(t.get("quality", 100))
    s.i32(0)  # no palette
    s.i32(len(rows))
    s.raw(rows)
    return bytes(s.out)


def write_record(s, record, v):
    if v > 1.01:
        s.i32(record.get("kind", 1))
        s.i32(record.get("shape", 1))
    for x in record.get("rect", [0, 0, 0, 0]):
        s.i32(x)
    s.string(record.get("text", ""))
    if v > 1.0:
        s.string(record.get("user", ""))
    s.string(record.get("time", "2004/05/06 07:08:09"))
    if v > 1.2:
        payload = payload_of(record)
        s.i32(len(payload))
        s.raw(payload)
    if v > 1.3:
        s.raw(font_bytes(record.get("font", {})))
        s.u32(record.get("color", 0))
    if v > 1.4:
        points = record.get("points", [])
        s.count(len(points))
        for x, y in points:
            s.i32(x)
            s.i32(y)
    if v > 1.2:
        if "thumbnail" in record:
            stream = thumbnail_stream(record["thumbnail"])
            s.i32(len(stream))
            s.raw(stream)
        else:
            s.i32(0)


def encode(d):
    version = d.get("version", "1.51")
    v = version_number(version)
    s = Stream()
    s.string(d.get("magic", "#7321"))
    s.string(version)
    s.string(d.get("identifier", ""))
    s.string(d.get("saveTime", "2024/01/02/03/04/05"))

    jpeg = read_file(d["jpeg"]) if d.get("jpeg") else b""
    if v >= 1.1:
        info = d.get("imageInfo", [11, 1, 0, 0, 96.0, 96.0, 3, 8])
        for i, x in enumerate(info):
            if i in (4, 5):
                s.f32(x)
            else:
                s.i32(x)
    s.string(d.get("title", ""))
    s.i32(len(jpeg))
    s.raw(jpeg)

    contents = d.get("contents", [])
    s.i32(d.get("count", len(contents)))
    level = 0
    for record in contents:
        target = record.get("level", 0)
        if target > level:
            s.i32(1)  # one token however far the level rises
        while target < level and level > 0:
            s.i32(2)
            level -= 1
        level = target
        s.i32(3)
        write_record(s, record, v)

    profile = bytes.fromhex(d.get("profileHex", ""))
    s.i32(d.get("profileLength", len(profile)))
    s.raw(profile)
    if v > 1.5:
        s.string(d.get("cameraModel", ""))
        s.i32(d.get("sourceKind", 0))
    s.i32(d.get("readOnly", 0))
    if v >= 1.2:
        s.i32(d.get("originState", 0))

    out = bytes(s.out)
    if "nibbleMap" in d:
        p = d["nibbleMap"]
        table = bytes(p[b >> 4] * 16 + p[b & 15] for b in range(256))
        out = out.translate(table)
    if "truncate" in d:
        out = out[: d["truncate"]]
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        description = json.load(f)
    with open(sys.argv[2], "wb") as f:
        f.write(encode(description))


if __name__ == "__main__":
    main()
