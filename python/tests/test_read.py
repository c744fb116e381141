"""id3sift.read and id3sift.read_bytes: the records of id3sift-batch --parse
-f jsonl byte for byte, python3-mutagen's values, and read_bytes == read."""

import struct

import pytest

import id3sift
from conftest import FIXTURES, batch_records, module_records


def frame(frame_id, body, flags=b"\x00\x00"):
    """An ID3v2.3 frame: plain 32-bit size."""
    return frame_id + struct.pack(">I", len(body)) + flags + body


def tag(*frames, v1=b""):
    """An ID3v2.3 tag of the frames (syncsafe size), some audio, an ID3v1 tag."""
    body = b"".join(frames) + b"\x00" * 64
    size = len(body)
    syncsafe = bytes([(size >> 21) & 127, (size >> 14) & 127, (size >> 7) & 127, size & 127])
    return b"ID3\x03\x00\x00" + syncsafe + body + b"\xff\xfb\x90\x00" * 100 + v1


def v1(title, track, genre):
    return (b"TAG" + title.ljust(30, b"\x00") + b"Artist".ljust(30, b" ") + b"Album".ljust(30)
            + b"1999" + b"note".ljust(28, b"\x00") + b"\x00" + bytes([track, genre]))


# Every shape a record takes: texts in four encodings (one that does not
# decode, one that looks like jsonl's escape), several values, a URL, a
# picture, an unknown and an encrypted frame, an ID3v1 tag with a track.
ODD_TAGS = {
    "texts": tag(
        frame(b"TIT2", b"\x00Caf\xe9"),
        frame(b"TPE1", b"\x01\xff\xfe\x00\xd8a\x00"),           # a lone UTF-16 surrogate
        frame(b"TALB", b"\x03\xc3(album"),                         # not UTF-8 (2.4 encoding)
        frame(b"TCON", b"\x00base64:not really\x00Rock"),
        frame(b"TXXX", b"\x00mood\x00calm"),
        frame(b"COMM", b"\x00engdesc\x00a comment"),
    ),
    "links and pictures": tag(
        frame(b"WOAR", b"http://example.org/a"),
        frame(b"WXXX", b"\x00home\x00http://example.org/h"),
        frame(b"APIC", b"\x00image/jpeg\x00\x03cover\x00" + b"\xff\xd8" * 50),
        frame(b"PRIV", b"owner\x00" + b"\x01" * 10),
        frame(b"TIT3", b"\x00secret", flags=b"\x00\x40"),
    ),
    "v1 only": b"\xff\xfb\x90\x00" * 100 + v1(b"Old \xe9", 7, 17),
    "both": tag(frame(b"TIT2", b"\x00New"), v1=v1(b"Old", 0, 255)),
    "none": b"\x00" * 1000,
}


def test_fixtures_equal_batch_parse_jsonl():
    expected, status = batch_records("--parse", *map(str, FIXTURES))
    assert status == 0
    assert module_records(id3sift.read(f) for f in FIXTURES) == expected


@pytest.mark.parametrize("name", list(ODD_TAGS))
def test_odd_tags_equal_batch_parse_jsonl(tmp_path, name):
    path = tmp_path / "x.mp3"
    path.write_bytes(ODD_TAGS[name])
    expected, status = batch_records("--parse", str(path))
    assert status == 0
    record = id3sift.read(path)
    assert module_records([record]) == expected
    from_bytes = id3sift.read_bytes(ODD_TAGS[name])
    assert list(from_bytes.items()) == [(k, v) for k, v in record.items() if k != "path"]


def test_undecodable_values_keep_their_bytes():
    frames = id3sift.read_bytes(ODD_TAGS["texts"])["frames"]
    assert frames["TIT2"] == ["Café"]
    assert frames["TPE1"][0].encode("utf-8", "surrogateescape") == b"\xff\xfe\x00\xd8a\x00"
    assert frames["TALB"][0].encode("utf-8", "surrogateescape") == b"\xc3(album"
    assert frames["TCON"] == ["base64:not really", "Rock"]
    assert id3sift.read_bytes(ODD_TAGS["links and pictures"])["frames"]["TIT3"] == {
        "size": 6, "encrypted": True}


def test_fixtures_equal_mutagen():
    # python3-mutagen as the reference reader: the same keys, the same
    # texts, URLs and pictures. It refuses a tag cut short, which read()
    # reads as far as it goes.
    id3 = pytest.importorskip("mutagen.id3", reason="python3-mutagen is not installed")
    compared = 0
    for fixture in FIXTURES:
        ours = id3sift.read(fixture)["frames"]
        try:
            theirs = id3.ID3(fixture, translate=False, load_v1=False)
        except id3.error:
            continue
        compared += 1
        # The keys are the reference's own ("WOAR:http://...").
        assert sorted(ours) == sorted(theirs.keys()), fixture
        for key, frame in theirs.items():
            if hasattr(frame, "url"):
                assert ours[key] == frame.url, (fixture, key)
            elif isinstance(frame, id3.APIC):
                assert ours[key] == {"mime": frame.mime, "type": int(frame.type),
                                     "description": frame.desc, "size": len(frame.data)}
            elif hasattr(frame, "text"):
                assert ours[key] == [str(t) for t in frame.text], (fixture, key)
    assert compared >= len(FIXTURES) - 2


@pytest.mark.parametrize("form", [bytes, bytearray, memoryview])
def test_read_bytes_equals_read(form):
    for fixture in FIXTURES:
        record = id3sift.read(fixture)
        del record["path"]
        assert id3sift.read_bytes(form(fixture.read_bytes())) == record


AUDIO_KEYS = ["version", "layer", "mode", "channels", "sample_rate", "bitrate", "bitrate_mode",
              "length", "encoder_info", "encoder_settings", "track_gain", "track_peak",
              "album_gain", "sketchy", "encoder_delay", "encoder_padding", "frames", "header"]


def test_audio_is_mutagens_info():
    # "audio" holds mutagen.mp3.MP3(path).info under its names, in jsonl's
    # order; a file whose tag runs past its end has no audio, and says so.
    mp3 = pytest.importorskip("mutagen.mp3", reason="python3-mutagen is not installed")
    modes = ["stereo", "joint stereo", "dual channel", "mono"]
    compared = 0
    for fixture in FIXTURES:
        record = id3sift.read(fixture)
        try:
            info = mp3.MP3(fixture).info
        except Exception:  # lame-padded: its tag runs past the end, which mutagen refuses
            assert "audio" not in record, fixture
            assert {"at": 17157, "what": "no-audio"} in record["damage"], fixture
            continue
        audio = record["audio"]
        assert list(audio) == [k for k in AUDIO_KEYS if k in audio], fixture
        assert list(record).index("audio") == list(record).index("frames") + 1 + ("damage" in record)
        compared += 1
        assert (audio["version"], audio["layer"], audio["mode"], audio["channels"],
                audio["sample_rate"], audio["bitrate_mode"], audio["encoder_info"],
                audio["encoder_settings"], audio["sketchy"]) == (
            info.version, info.layer, modes[info.mode], info.channels, info.sample_rate,
            str(info.bitrate_mode).split(".")[-1].replace("UNKNOWN", "unknown"),
            info.encoder_info, info.encoder_settings, info.sketchy), fixture
        assert abs(audio["length"] - info.length) < 0.001, fixture
        assert abs(audio["bitrate"] - info.bitrate) <= 0.005 * info.bitrate, fixture
        for key in ("track_gain", "track_peak", "album_gain"):
            assert audio.get(key) == getattr(info, key), (fixture, key)
    assert compared >= len(FIXTURES) - 1
