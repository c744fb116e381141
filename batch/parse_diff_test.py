#!/usr/bin/python3
"""Differential test of id3sift-batch --parse against the reference reader.

A seeded generator writes tags with python3-mutagen itself (2.3 and 2.4,
every encoding, text, TXXX, COMM, USLT, URL, WXXX and APIC frames of several
sizes, several values, and frames of every other kind the reference keys:
PRIV, UFID, POPM, GEOB, RVA2, CHAP, CTOC, SYLT, USER, COMR, LINK, SIGN,
lists of people, MCDI, PCNT ...; the same key twice by copied frames) and builds 2.2 tags by hand; a seeded mutator damages
most of them (frame and tag sizes, flags, versions, encodings, truncation,
unsynchronisation, extended headers, compression, plain sizes, copied
frames, garbage). Every file is written to one directory and read by one run
of id3sift-batch --parse -f jsonl; each record is compared with what
mutagen.id3.ID3(path, translate=False, load_v1=False) reads, after the
differences documented in id3sift-batch(1) are applied as rules:

  undecodable   a key holding a base64: value, description or URL is one the
                reference drops (whole frames): its values need only hold
                the reference's;
  unread        frames we list as encrypted or unreadable are left out;
                frames of other kinds are compared by their keys;
  unknown IDs   frames whose ID the reference does not know (in 2.2, or as a
                2.2 ID in a later tag, whose 2.2 ID it does not know);
  offers        COMR frames are compared by their count (the reference keys
                them by their bytes as it writes them anew);
  2.2/2.3 GEOB  a GEOB or COMR of ours the reference lacks in a 2.2 or 2.3
  and COMR      tag (it drops trailing terminators first, so the frame);
  2.3 unsync    a 2.3 tag flagged with both unsynchronisation and an
  + extended    extended header, which the reference garbles, is not
                compared;
  pictures      a description the reference gave spaces to, to tell two
                pictures apart, is compared without them;
  time frames   a TDRC, TDOR, TDRL, TDEN or TDTG value that is no timestamp,
                which the reference rewrites, is not compared;
  refused       a tag the reference refuses is not compared, and our record
                of it must carry damage;
  grouping      frames of an ID flagged with a grouping byte, which the
                reference reads as data, are left out on both sides;
  languages     a comment or lyrics whose language is not ASCII, which the
                reference drops, is left out; so is a 2.2 picture whose
                image format is not ASCII;
  timed lyrics  the SYLT frames of a tag holding one in UTF-16 with an entry
                that has no byte order mark (which the reference drops) are
                left out on both sides;
  false sync    a 2.2 or 2.3 tag unsynchronised as a whole whose bytes hold
                a false sync is not compared, nor a 2.4 unsynchronised frame
                that holds one (the reference reads them as they stand);
  ext + past    a tag with an extended header and a frame past its end is
                not compared (the reference reads on past the end).

Unmutated inputs must carry no damage. Exits 1 on any difference, 77 when
mutagen is missing.

Usage: parse_diff_test.py ID3SIFT_BATCH [--seed N] [--count N] [--keep DIR]
"""
import argparse
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

try:
    import mutagen.id3 as id3
except ImportError:
    print("python3-mutagen is not installed: skipped")
    sys.exit(77)

parser = argparse.ArgumentParser()
parser.add_argument("batch")
parser.add_argument("--seed", type=int, default=1)
parser.add_argument("--count", type=int, default=3000)
parser.add_argument("--keep", help="write the inputs here and keep them")
parser.add_argument("--mutations", help="the kinds of damage to apply, by name (default: all)")
parser.add_argument("--allow", type=int, default=0,
                    help="differences to accept before failing (they are printed all the same)")
args = parser.parse_args()

AUDIO = (b"\xff\xfb\x90\x00" + b"\x00" * 413) * 3
TEXTS = ["Café", "日本語", "\U0001F3B5 note", "AC/DC", "plain", "", "x" * 300, "ünï/cödé",
         "line one\nline two", "tab\there", "50 Cent", "(17)", "Ω"]
LATIN = [t for t in TEXTS if all(ord(c) < 256 for c in t)]
TEXT_IDS = ["TIT2", "TPE1", "TALB", "TCON", "TRCK", "TCOM", "TPE2", "TPOS", "TBPM", "TSSE",
            "TENC", "TCOP", "TKEY", "TLAN"]
URL_IDS = ["WOAR", "WCOM", "WOAF", "WPUB", "WCOP"]
LANGS = ["eng", "deu", "fra", "XXX"]


def syncsafe(n):
    return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])


def unsynchronised(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] == 0 or data[i + 1] & 0xE0 == 0xE0):
            out.append(0)
    return bytes(out)


# ------------------------------------------------------------ generation
def some_text(rng, encoding):
    pool = LATIN if encoding == 0 else TEXTS
    return rng.choice(pool)


OWNERS = ["owner", "WM/MediaClassPrimaryID", "", "o:x", "ü"]
BLOBS = [b"", b"\x00", b"\x01\x80\xff:", b"data", b"\n\t\x7f", bytes(range(256)), b"\xff" * 300]


def other_frame(rng, enc):
    """A frame of a kind other than text, URL, comment and picture; few
    distinct fields, so that several share a key now and then."""
    owner = rng.choice(OWNERS)
    blob = rng.choice(BLOBS)
    desc = rng.choice(["", "d", some_text(rng, enc)[:10]])
    lang = rng.choice(LANGS)
    kind = rng.choice(["PRIV", "PRIV", "UFID", "POPM", "GEOB", "RVA2", "CHAP", "CTOC", "SYLT",
                       "USER", "OWNE", "COMR", "ENCR", "GRID", "LINK", "AENC", "SIGN", "EQU2",
                       "MCDI", "ETCO", "MLLT", "SYTC", "PCNT", "POSS", "RBUF", "RVRB", "SEEK",
                       "ASPI", "RVAD", "TIPL", "TMCL", "IPLS", "PCST"])
    if kind == "PRIV":
        return id3.PRIV(owner=owner, data=blob)
    if kind == "UFID":
        return id3.UFID(owner=owner, data=blob[:64])
    if kind == "POPM":
        return id3.POPM(email=owner, rating=rng.randint(0, 255), count=rng.choice([0, 7, 1 << 40]))
    if kind == "GEOB":
        return id3.GEOB(encoding=enc, mime=rng.choice(["", "x/y"]), filename=desc, desc=desc,
                        data=blob)
    if kind == "RVA2":
        return id3.RVA2(desc=owner, channels=[(rng.randint(0, 8), 0.5, 0.25)] * rng.randint(1, 3))
    if kind == "CHAP":
        return id3.CHAP(element_id=rng.choice(["ch1", "ch2", "c"]), start_time=0, end_time=10,
                        start_offset=0xFFFFFFFF, end_offset=0xFFFFFFFF,
                        sub_frames=[id3.TIT2(encoding=enc, text=[desc])])
    if kind == "CTOC":
        return id3.CTOC(element_id=rng.choice(["toc", "t2"]), flags=3,
                        child_element_ids=["ch1", "ch2"], sub_frames=[])
    if kind == "SYLT":
        return id3.SYLT(encoding=enc, lang=lang, format=2, type=1, desc=desc,
                        text=[(some_text(rng, enc) or "a", 10 * i) for i in range(rng.randint(1, 3))])
    if kind == "USER":
        return id3.USER(encoding=enc, lang=lang, text=some_text(rng, enc) or "terms")
    if kind == "OWNE":
        return id3.OWNE(encoding=enc, price="USD1", date="20200101", seller=desc or "s")
    if kind == "COMR":
        return id3.COMR(encoding=enc, price="USD1", valid_until="20200101", contact="c", format=0,
                        seller=desc or "s", desc=desc or "d")
    if kind in ("ENCR", "GRID"):
        return getattr(id3, kind)(owner=owner, **{"method" if kind == "ENCR" else "group":
                                                  rng.choice([0x80, 0x81, 0xF0])}, data=blob[:10])
    if kind == "LINK":
        return id3.LINK(frameid=rng.choice(["TIT2", "COMM"]), url="http://u/" + desc.encode().hex(),
                        data=blob[:8])
    if kind == "AENC":
        return id3.AENC(owner=owner, preview_start=0, preview_length=1, data=blob[:8])
    if kind == "SIGN":
        return id3.SIGN(group=rng.choice([0x80, 0x81]), sig=blob or b"s")
    if kind == "EQU2":
        return id3.EQU2(method=0, desc=owner, adjustments=[(100.0, 1.0)])
    if kind == "MCDI":
        return id3.MCDI(data=blob or b"cd")
    if kind == "ETCO":
        return id3.ETCO(format=1, events=[(3, 100)])
    if kind == "MLLT":
        return id3.MLLT(frames=1, bytes=2, milliseconds=3, bits_for_bytes=8,
                        bits_for_milliseconds=8, data=b"\x01\x02")
    if kind == "SYTC":
        return id3.SYTC(format=1, data=b"\x78\0\0\0\0")
    if kind == "PCNT":
        return id3.PCNT(count=rng.choice([0, 5, 1 << 33]))
    if kind == "POSS":
        return id3.POSS(format=2, position=rng.randint(0, 1000))
    if kind == "RBUF":
        return id3.RBUF(size=4096)
    if kind == "RVRB":
        return id3.RVRB(left=1, right=2)
    if kind == "SEEK":
        return id3.SEEK(offset=rng.randint(0, 1 << 20))
    if kind == "ASPI":
        return id3.ASPI(S=0, L=1000, N=2, b=8, Fi=[1, 2])
    if kind == "RVAD":
        return id3.RVAD(adjustments=[1, -1])
    if kind == "PCST":
        return id3.PCST(value=0)
    people = [[some_text(rng, enc) or "p", some_text(rng, enc)] for _ in range(rng.randint(1, 2))]
    return getattr(id3, kind)(encoding=enc, people=people)


def mutagen_frames(rng, v2):
    """A list of mutagen frames for a tag of 2.`v2`."""
    frames = []
    for _ in range(rng.randint(1, 8)):
        enc = rng.choice([0, 1, 2, 3] if v2 == 4 else [0, 1])
        kind = rng.random()
        texts = [some_text(rng, enc) for _ in range(rng.choice([1, 1, 1, 2, 3]))]
        if kind < 0.35:
            fid = rng.choice(TEXT_IDS + (["TDRC"] if v2 == 4 else ["TYER"]))
            if fid in ("TYER", "TDRC"):
                texts = [rng.choice(["1999", "2001", "1977"])]
            frames.append(getattr(id3, fid)(encoding=enc, text=texts))
        elif kind < 0.45:
            frames.append(id3.TXXX(encoding=enc, desc=some_text(rng, enc)[:20], text=texts))
        elif kind < 0.6:
            frames.append(id3.COMM(encoding=enc, lang=rng.choice(LANGS),
                                   desc=rng.choice(["", some_text(rng, enc)[:12]]), text=texts))
        elif kind < 0.68:
            frames.append(id3.USLT(encoding=enc, lang=rng.choice(LANGS),
                                   desc=rng.choice(["", "d", some_text(rng, enc)[:12]]),
                                   text=texts[0] or "la"))
        elif kind < 0.76:
            url = "http://example.org/" + rng.choice(["a", "b", "long/" * 10, "ü".encode().hex()])
            frames.append(getattr(id3, rng.choice(URL_IDS))(url=url))
        elif kind < 0.82:
            frames.append(id3.WXXX(encoding=enc, desc=some_text(rng, enc)[:10],
                                   url="http://x.example/" + str(rng.randint(0, 9))))
        elif kind < 0.94:
            frames.append(other_frame(rng, enc))
        else:
            size = rng.choice([0, 1, 40, 700, 3000, 9000, 70000])
            frames.append(id3.APIC(encoding=enc, mime=rng.choice(["image/png", "image/jpeg", ""]),
                                   type=rng.randint(0, 20), desc=some_text(rng, enc)[:15],
                                   data=bytes([0x89]) * size))
    return frames


def mutagen_tag(rng, v2, scratch):
    t = id3.ID3()
    for frame in mutagen_frames(rng, v2):
        t.add(frame)
    with open(scratch, "wb") as f:
        f.write(AUDIO)
    t.save(scratch, v2_version=v2, padding=lambda info: rng.choice([0, 0, 16, 1024]))
    with open(scratch, "rb") as f:
        data = f.read()
    return data[:len(data) - len(AUDIO)]


def split_tag(tag):
    """(major, flags, [[id, flags, data]], padding) of a well-formed tag."""
    major, flags = tag[3], tag[5]
    end = 10 + ((tag[6] << 21) | (tag[7] << 14) | (tag[8] << 7) | tag[9])
    frames, at = [], 10
    head = 6 if major == 2 else 10
    while at + head <= end and tag[at] != 0:
        fid = tag[at:at + (3 if major == 2 else 4)]
        if major == 2:
            size = int.from_bytes(tag[at + 3:at + 6], "big")
            fflags = 0
        else:
            raw = tag[at + 4:at + 8]
            size = ((raw[0] << 21) | (raw[1] << 14) | (raw[2] << 7) | raw[3]) if major == 4 \
                else int.from_bytes(raw, "big")
            fflags = int.from_bytes(tag[at + 8:at + 10], "big")
        frames.append([fid, fflags, tag[at + head:at + head + size]])
        at += head + size
    return major, flags, frames, end - at


def u16(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


def enc22(rng):
    enc = rng.choice([0, 1])
    return enc, (lambda t: t.encode("latin-1")) if enc == 0 else u16, b"\0" if enc == 0 else b"\0\0"


def v22_frames(rng):
    frames = []
    for _ in range(rng.randint(1, 6)):
        enc, code, term = enc22(rng)
        text = some_text(rng, enc)
        kind = rng.random()
        if kind < 0.35:
            fid = rng.choice([b"TT2", b"TP1", b"TAL", b"TCO", b"TRK", b"TYE"])
            values = [code(some_text(rng, enc)) for _ in range(rng.choice([1, 1, 2]))]
            frames.append([fid, 0, bytes([enc]) + term.join(values) + rng.choice([b"", term])])
        elif kind < 0.45:
            frames.append([b"TXX", 0, bytes([enc]) + code(text[:9]) + term + code(some_text(rng, enc))])
        elif kind < 0.65:
            frames.append([rng.choice([b"COM", b"ULT"]), 0, bytes([enc]) + rng.choice(LANGS).encode()
                           + code(rng.choice(["", "d", text[:9]])) + term
                           + code(some_text(rng, enc) or "x") + rng.choice([b"", term])])
        elif kind < 0.75:
            frames.append([b"WAR", 0, b"http://example.org/" + str(rng.randint(0, 99)).encode()])
        elif kind < 0.85:
            frames.append([b"WXX", 0, bytes([enc]) + code(text[:9]) + term + b"http://w.example/"])
        else:
            frames.append([b"PIC", 0, bytes([enc]) + rng.choice([b"PNG", b"JPG"])
                           + bytes([rng.randint(0, 20)]) + code(text[:9]) + term
                           + b"\x89" * rng.choice([0, 5, 500, 5000])])
    seen = set()  # one frame an ID: a clean tag has no duplicates
    return [f for f in frames if not (f[0] in seen or seen.add(f[0]))]


def render(major, flags, frames, padding, plain_sizes=False):
    body = b""
    for fid, fflags, data in frames:
        if major == 2:
            body += fid + len(data).to_bytes(3, "big") + data
        else:
            size = len(data).to_bytes(4, "big") if major == 3 or plain_sizes else syncsafe(len(data))
            body += fid + size + fflags.to_bytes(2, "big") + data
    body += b"\0" * padding
    return b"ID3" + bytes([major, 0, flags]) + syncsafe(len(body)) + body


# -------------------------------------------------------------- mutation
# By the number mutate() draws, then the byte-level ones.
MUTATIONS = ["copy", "encoding", "frame-flags", "compress", "frame-unsync", "tag-unsync",
             "ext-header", "plain-sizes", "data-length", "garbage", "version", "padding", "none",
             "frame-size", "tag-size", "cut"]
allowed = set(MUTATIONS)

def compress(major, frame):
    fid, fflags, data = frame
    z = zlib.compress(data)
    if major == 3:
        return [fid, fflags | 0x0080, len(data).to_bytes(4, "big") + z]
    return [fid, fflags | 0x0009, syncsafe(len(data)) + z]


def mutate(rng, major, flags, frames, padding):
    """Structural damage to the frame model, then bytes; returns the file's tag bytes."""
    plain = False
    ext = None
    tag_unsync = False
    for _ in range(rng.randint(1, 3)):
        m = rng.randrange(13)
        if MUTATIONS[m] not in allowed:
            continue
        if m == 0 and frames:  # a copied frame, maybe with another value
            f = list(rng.choice(frames))
            if rng.random() < 0.5 and len(f[2]) > 1 and f[0][:1] == b"T":
                f[2] = f[2][:1] + rng.choice(LATIN).encode("latin-1")
            frames.insert(rng.randrange(len(frames) + 1), f)
        elif m == 1 and frames:  # another encoding byte
            f = rng.choice(frames)
            if f[2]:
                f[2] = bytes([rng.choice([0, 1, 2, 3, 4, 0xFF])]) + f[2][1:]
        elif m == 2 and frames and major != 2:  # frame flags
            f = rng.choice(frames)
            f[1] ^= rng.choice([0x0080, 0x0040, 0x0020, 0x0008, 0x0004, 0x0002, 0x0001, 0x4000])
        elif m == 3 and frames and major != 2:  # a compressed frame
            i = rng.randrange(len(frames))
            frames[i] = compress(major, frames[i])
        elif m == 4 and major == 4 and frames:  # per-frame unsynchronisation
            f = rng.choice(frames)
            f[1] |= 0x0002
            f[2] = unsynchronised(f[2])
        elif m == 5 and major != 4:  # tag-wide unsynchronisation
            tag_unsync = True
        elif m == 6 and major != 2:  # an extended header, or its flag alone
            ext = rng.choice(["real", "flag"])
        elif m == 7 and major == 4:
            plain = True
        elif m == 8 and frames:  # frame data cut or grown
            f = rng.choice(frames)
            f[2] = f[2][:rng.randrange(len(f[2]) + 1)] if rng.random() < 0.5 \
                else f[2] + b"\0" * rng.randint(1, 5)
        elif m == 9 and frames:  # garbage between frames
            frames.insert(rng.randrange(len(frames) + 1),
                          [rng.choice([b"ti!2", b"\xff\xfe\x01g", b"Tit2", b"\0IT2", b"TIT "]), 0,
                           b"\0junk"])
        elif m == 10:  # another version
            major = rng.choice([2, 3, 4])
            if major == 2:
                frames = [[f[0][:3], 0, f[2]] for f in frames]
        elif m == 11:
            padding = rng.choice([0, 0, 3, 64])
    body = b""
    offsets = []
    for fid, fflags, data in frames:
        offsets.append(len(body))
        if major == 2:
            body += fid[:3].ljust(3, b"\0") + len(data).to_bytes(3, "big") + data
        else:
            size = len(data).to_bytes(4, "big") if major == 3 or plain else syncsafe(len(data))
            body += fid.ljust(4, b"\0") + size + fflags.to_bytes(2, "big") + data
    body += b"\0" * padding
    if ext == "real":
        body = (struct.pack(">I", 6) + b"\0" * 6 if major == 3 else syncsafe(6) + b"\x01\0") + body
    if ext:
        flags |= 0x40
    if tag_unsync:
        body = unsynchronised(body)
        flags |= 0x80
    tag = bytearray(b"ID3" + bytes([major, 0, flags]) + syncsafe(len(body)) + body)
    # Byte-level damage: a frame size, the tag size, a cut.
    r = rng.random()
    if r < 0.2 and offsets and "frame-size" in allowed:
        at = 10 + rng.choice(offsets) + (3 if major == 2 else 4)
        width = 3 if major == 2 else 4
        if at + width <= len(tag):
            value = rng.choice([0, 1, len(tag), 0x7F7F7F, rng.randrange(1 << (7 * width))])
            tag[at:at + width] = value.to_bytes(8, "big")[-width:]
    elif r < 0.3 and "tag-size" in allowed:
        tag[6:10] = syncsafe(max(0, len(tag) - 10 + rng.randint(-40, 4000)))
    elif r < 0.38 and "cut" in allowed:
        del tag[rng.randrange(10, len(tag) + 1):]
    return bytes(tag)


# ------------------------------------------------------------ the inputs
def make_inputs(directory, rng):
    scratch = os.path.join(directory, "scratch.tmp")
    clean = set()
    names = []
    for i in range(args.count):
        kind = rng.random()
        if kind < 0.15:
            major, flags, frames, padding = 2, 0, v22_frames(rng), rng.choice([0, 10])
            tag = render(major, flags, frames, padding)
        else:
            tag = mutagen_tag(rng, 3 if kind < 0.55 else 4, scratch)
            major, flags, frames, padding = split_tag(tag)
        mutated = rng.random() < 0.7
        if mutated:
            tag = mutate(rng, major, flags, [list(f) for f in frames], padding)
        name = "%05d.mp3" % i
        with open(os.path.join(directory, name), "wb") as f:
            f.write(tag + AUDIO)
        names.append(name)
        if not mutated:
            clean.add(name)
    os.remove(scratch)
    return names, clean


# ------------------------------------------------------------ comparison
KNOWN = set(id3.Frames)
# In a 2.2 tag: the later IDs of the 2.2 IDs the reference knows.
KNOWN_22 = {cls.__mro__[1].__name__ for cls in id3.Frames_2_2.values()}
# The 2.2 IDs we read that the reference does not know, by the later IDs we
# give them (in a later tag too, as a 3-character ID and a zero byte).
UNKNOWN_22 = {"EQU": "EQUA", "PCS": "PCST", "TDS": "TDES", "TID": "TGID"}
# Time frames: the reference rewrites a value that is no timestamp.
TIME_IDS = ("TDRC", "TDOR", "TDRL", "TDEN", "TDTG")
TIMESTAMP = re.compile(r"\d{4}(-\d\d(-\d\d(T\d\d(:\d\d(:\d\d)?)?)?)?)?\Z")
COMPARED = ("COMM", "USLT", "APIC")
# A frame of another kind: its key is compared, not its size.
OTHER = "(other)"
# What unsynchronisation leaves no trace of: 0xFF before a byte of 0xE0 or
# more, or at the end.
FALSE_SYNC = re.compile(rb"\xff([\xe0-\xff]|\Z)")


def theirs_of(path):
    t = id3.ID3(path, translate=False, load_v1=False)
    frames = {}
    for key, f in t.items():
        fid = key[:4]
        if fid == "APIC":
            frames[key] = {"mime": f.mime, "type": int(f.type), "description": f.desc,
                           "size": len(f.data)}
        elif fid.startswith("W"):
            frames[key] = f.url
        elif fid == "USLT":
            frames[key] = [f.text]
        elif fid in ("TIPL", "TMCL", "IPLS"):
            frames[key] = [str(v) for pair in f.people for v in pair]
        elif (fid.startswith("T") or fid == "COMM") and hasattr(f, "text"):
            frames[key] = [str(v) for v in f.text]
        else:
            frames[key] = OTHER
    return "2.%d.%d" % t.version[1:], frames


def bomless_lyrics(major, fflags, data):
    """Whether the data of a SYLT frame (with its 2.3 or 2.4 `fflags`) is
    UTF-16 (encoding 1) with an entry that has no byte order mark: the
    reference drops such a frame. Unsynchronisation and compression are
    undone first (2.4 data compressed without its length flag is tried from
    4 bytes in as well); an encrypted frame is neither's."""
    if major == 3:
        if fflags & 0x40:
            return False
        compressed = fflags & 0x80
        data = data[(4 if compressed else 0) + (1 if fflags & 0x20 else 0):]
    elif major == 4:
        if fflags & 0x04:
            return False
        compressed = fflags & 0x08
        data = data[(1 if fflags & 0x40 else 0) + (4 if fflags & 0x01 else 0):]
        if fflags & 0x02:
            data = data.replace(b"\xff\x00", b"\xff")
    else:
        compressed = False
    if compressed:
        for start in ([0, 4] if major == 4 and not fflags & 0x01 else [0]):
            try:
                data = zlib.decompress(data[start:])
                break
            except zlib.error:
                pass
        else:
            return False
    if len(data) < 6 or data[0] != 1:
        return False
    rest = data[6:]

    def terminated(rest):
        for i in range(0, len(rest) - 1, 2):
            if rest[i:i + 2] == b"\0\0":
                return rest[:i], rest[i + 2:]
        return None, b""

    _, rest = terminated(rest)  # the description
    while rest:
        text, rest = terminated(rest)
        if text is None or len(rest) < 4:
            return False  # cut short: the frame is unreadable to both
        if text[:2] not in (b"\xff\xfe", b"\xfe\xff"):
            return True
        rest = rest[4:]
    return False


def skipped_ids(data):
    """The IDs of the frames the reference reads otherwise, by a walk of the
    frame headers (2.4 sizes read both ways): those flagged with a grouping
    byte (2.3 flag 0x20, 2.4 0x40), which it reads as data, 2.4 frames
    unsynchronised with a false sync in their data, which it reads as they
    stand, SYLT when one in UTF-16 has an entry without a byte order mark
    (bomless_lyrics), and a 2.2 ID the reference does not know written in
    the later tag as 3 characters and a zero byte. A 2.2 ID in a later tag
    counts by its later name."""
    major, flags = data[3], data[5]
    end = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
    body = data[10:end]
    if major in (2, 3) and flags & 0x80:
        body = body.replace(b"\xff\x00", b"\xff")
    if major == 2:
        at = 0
        while at + 6 <= len(body) and body[at] != 0:
            size = int.from_bytes(body[at + 3:at + 6], "big")
            if body[at:at + 3] == b"SLT" and bomless_lyrics(2, 0, body[at + 6:at + 6 + size]):
                return {"SYLT"}
            at += 6 + size
        return set()
    if major not in (3, 4):
        return set()
    start = 0
    if flags & 0x40 and not re.match(rb"[A-Z0-9]{3}[A-Z0-9\0]", body[:4]):
        start = 4 + int.from_bytes(body[:4], "big") if major == 3 else \
            (body[0] << 21 | body[1] << 14 | body[2] << 7 | body[3]) if len(body) >= 4 else 0
    found = set()
    for plain in ([True] if major == 3 else [False, True]):
        at = start
        while at + 10 <= len(body) and body[at:at + 4] != b"\0\0\0\0":
            raw = body[at + 4:at + 8]
            size = int.from_bytes(raw, "big") if plain else \
                (raw[0] & 127) << 21 | (raw[1] & 127) << 14 | (raw[2] & 127) << 7 | raw[3] & 127
            fflags = body[at + 9]
            if body[at + 3] == 0 and body[at:at + 3].decode("latin-1") in UNKNOWN_22:
                found.add(UNKNOWN_22[body[at:at + 3].decode("latin-1")])
            if body[at:at + 4] == b"SYLT" and \
                    bomless_lyrics(major, fflags | (0x02 if major == 4 and flags & 0x80 else 0),
                                   body[at + 10:at + 10 + size]):
                found.add("SYLT")
            if fflags & (0x20 if major == 3 else 0x40) or (
                    major == 4 and (fflags & 0x02 or flags & 0x80) and
                    FALSE_SYNC.search(body[at + 10:at + 10 + size])):
                fid = body[at:at + 4].decode("latin-1")
                found.add(fid)
                if fid[3] == "\0" and fid[:3] in id3.Frames_2_2:
                    found.add(id3.Frames_2_2[fid[:3]].__mro__[1].__name__)
            at += 10 + size
    return found


def short(value):
    text = repr(value)
    return text if len(text) <= 160 else text[:150] + "...(%d)" % len(text)


def raw(value):
    return isinstance(value, str) and value.startswith("base64:")


def differences(record, path, clean):
    """What differs between our record and the reference's, the rules applied."""
    name = os.path.basename(path)
    if clean and "damage" in record:
        return ["%s: a clean input has damage %r" % (name, record["damage"])]
    data = open(path, "rb").read(10)
    try:
        version, theirs = theirs_of(path)
    except Exception as e:  # refused
        if record.get("version") and "damage" not in record and data[3] in (2, 3, 4):
            return ["%s: the reference refuses it (%s), we see no damage" % (name, e)]
        return []
    if data[3] == 3 and data[5] & 0xC0 == 0xC0:
        return []  # 2.3 unsync + extended header: the reference garbles it
    if data[3] in (3, 4) and data[5] & 0x40 and any(
            d["what"] == "frame-past-tag" for d in record.get("damage", [])):
        return []  # a frame past the tag's end: the reference reads on by the extended header
    if data[3] in (2, 3) and data[5] & 0x80 and FALSE_SYNC.search(open(path, "rb").read(
            10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]))[10:]):
        return []  # unsynchronised, with a false sync: the reference reads it garbled
    skipped = skipped_ids(open(path, "rb").read())
    ours, loose = {}, set()
    for key, value in record["frames"].items():
        fid = key[:4]
        if fid in skipped:
            continue  # a grouping byte or a false sync: the reference reads it otherwise
        if fid in ("COMM", "USLT") and ":" in key and any(ord(c) > 127 for c in key[-3:]):
            continue  # a language that is not ASCII: the reference drops the frame
        if data[3] == 2 and isinstance(value, dict) and any(ord(c) > 127 for c in
                                                            value.get("mime", "")):
            continue  # a 2.2 image format that is not ASCII: the reference drops it
        if isinstance(value, dict) and "mime" not in value:
            if "encrypted" in value or "unreadable" in value:
                continue  # not read
            value = OTHER  # compared by its key
        if fid not in (KNOWN_22 if data[3] == 2 else KNOWN):
            continue  # an ID the reference does not know
        if raw(key.split(":", 1)[1] if ":" in key else "") or \
                (isinstance(value, list) and any(raw(v) for v in value)) or \
                (isinstance(value, str) and raw(value)) or \
                (isinstance(value, dict) and raw(value["description"])):
            loose.add(key)
        if fid in TIME_IDS and not all(TIMESTAMP.match(v) for v in value):
            continue  # no timestamp, which the reference rewrites
        if isinstance(value, dict):
            value = dict(value, description=value["description"].rstrip(" "))
        ours[key] = value
    # An offer is keyed by its bytes, which the reference writes anew first:
    # compared by how many there are.
    if data[3] in (2, 3):
        # It drops the trailing terminators of an object or offer first, so
        # drops one whose last field is empty (as it writes one itself).
        for key in [k for k in ours if k[:4] == "GEOB" and k not in theirs]:
            del ours[key]
        while sum(k[:4] == "COMR" for k in ours) > sum(k[:4] == "COMR" for k in theirs):
            del ours[max(k for k in ours if k[:4] == "COMR")]
    for frames in (ours, theirs):
        offers = [k for k in frames if k.startswith("COMR:")]
        for i, key in enumerate(sorted(offers)):
            frames["COMR %d" % i] = frames.pop(key)
    for key in [k for k in theirs if k[:4] in skipped]:
        del theirs[key]
    for key in [k for k in theirs if k[:4] in TIME_IDS and k not in ours]:
        del theirs[key]
    for key, value in theirs.items():
        if isinstance(value, dict):
            theirs[key] = dict(value, description=value["description"].rstrip(" "))
    out = []
    if record.get("version") != version:
        out.append("%s: version %s, the reference's %s" % (name, record.get("version"), version))
    for key in sorted(set(ours) | set(theirs)):
        a, b = ours.get(key), theirs.get(key)
        if key in loose:
            if b is not None and not (isinstance(a, list) and all(v in a for v in b)):
                out.append("%s: %s is %s, the reference's %s" % (name, key, short(a), short(b)))
        elif a != b:
            out.append("%s: %s is %s, the reference's %s" % (name, key, short(a), short(b)))
    return out


def audio_differences(record, path):
    """What differs between our "audio" and mutagen.mp3.MP3(path).info: the
    length within 1 ms, the bitrate within 0.5 %, the rest exactly; a file
    it finds no audio in has none and the no-audio code. A file whose tag it
    refuses is not compared."""
    import mutagen.mp3
    name = os.path.basename(path)
    ours = record.get("audio")
    no_audio = any(d["what"] == "no-audio" for d in record.get("damage", []))
    try:
        info = mutagen.mp3.MP3(path).info
    except mutagen.mp3.HeaderNotFoundError:
        if ours is not None or not no_audio:
            return ["%s: audio %s, the reference finds none" % (name, short(ours))]
        return []
    except Exception:
        return []
    if ours is None or no_audio:
        return ["%s: no audio, the reference finds %s" % (name, info.pprint())]
    modes = ["stereo", "joint stereo", "dual channel", "mono"]
    theirs = {"version": info.version, "layer": info.layer, "mode": modes[info.mode],
              "channels": info.channels, "sample_rate": info.sample_rate,
              "bitrate_mode": ["unknown", "CBR", "VBR", "ABR"][int(info.bitrate_mode)],
              "encoder_info": info.encoder_info, "encoder_settings": info.encoder_settings,
              "track_gain": info.track_gain, "track_peak": info.track_peak,
              "album_gain": info.album_gain, "sketchy": info.sketchy}
    out = ["%s: audio %s is %r, the reference's %r" % (name, key, ours.get(key), value)
           for key, value in theirs.items() if ours.get(key) != value]
    if abs(ours["length"] - info.length) > 0.001:
        out.append("%s: audio length %r, the reference's %r" % (name, ours["length"], info.length))
    if abs(ours["bitrate"] - info.bitrate) > 0.005 * max(info.bitrate, 1):
        out.append("%s: audio bitrate %r, the reference's %r" % (name, ours["bitrate"], info.bitrate))
    return out


def main():
    global allowed
    if args.mutations:
        allowed = set(args.mutations.split(","))
    rng = random.Random(args.seed)
    directory = args.keep or tempfile.mkdtemp(prefix="id3sift-parse-diff-")
    os.makedirs(directory, exist_ok=True)
    try:
        started = time.monotonic()
        names, clean = make_inputs(directory, rng)
        made = time.monotonic()
        run = subprocess.run([args.batch, "--parse", "-f", "jsonl", "-j4", directory],
                             capture_output=True)
        if run.returncode not in (0, 1) or run.stderr:
            print("id3sift-batch: exit %d, %r" % (run.returncode, run.stderr[:500]))
            return 1
        records = {}
        for line in run.stdout.decode("utf-8").split("\n")[:-1]:
            record = json.loads(line)
            records[os.path.basename(record["path"])] = record
        found = []
        for name in names:
            if name not in records:
                found.append(name + ": no record")
                continue
            found += differences(records[name], os.path.join(directory, name), name in clean)
            found += audio_differences(records[name], os.path.join(directory, name))
        for line in found[:200]:
            print("DIFF: " + line, file=sys.stderr)
        damaged = sum(1 for r in records.values() if "damage" in r)
        print("seed %d: %d inputs (%d clean, %d with damage), %d differences; "
              "made in %.1f s, compared in %.1f s"
              % (args.seed, len(names), len(clean), damaged, len(found), made - started,
                 time.monotonic() - made))
        return 1 if len(found) > args.allow else 0
    finally:
        if not args.keep:
            shutil.rmtree(directory)


sys.exit(main())
