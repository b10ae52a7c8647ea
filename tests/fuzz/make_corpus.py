#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into corpus/<target>/ beside this script.

The seeds are small valid inputs of each kind (the fuzzer mutates from them): reply frames,
a project with images of the four models, station images, trimmed copies of the two language
files, Base64 texts, format texts, a settings file, stored password values. Run it again after
a format changes; it rewrites every seed it makes and leaves other files in corpus/ alone.
"""
import os
import re
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
CORPUS = os.path.join(HERE, "corpus")
GOLDEN = os.path.join(TOP, "tests", "core", "project", "golden")
LANG = os.path.join(TOP, "resources", "lang")


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def rtu(msg):
    c = crc16(msg)
    return bytes(msg) + bytes([c & 0xFF, c >> 8])


def ascii_frame(msg, lower=False):
    lrc = (-sum(msg)) & 0xFF
    text = "".join("%02X" % b for b in list(msg) + [lrc])
    return (":" + (text.lower() if lower else text) + "\r\n").encode()


def golden(name):
    with open(os.path.join(GOLDEN, name), "rb") as f:
        return f.read()


# --- reply frames: normal and exception replies, both framings and Modbus TCP ---
read_words = bytes([0x01, 0x03, 0x06, 0x00, 0x0A, 0x01, 0x02, 0xFF, 0xFE])
read_bits = bytes([0x02, 0x01, 0x02, 0x55, 0x01])
write_reply = bytes([0x01, 0x10, 0x03, 0xE8, 0x00, 0x03])
exception = bytes([0x01, 0x83, 0x02])
for name, msg in [("read_words", read_words), ("read_bits", read_bits),
                  ("write", write_reply), ("exception", exception)]:
    put("reply_frame", "rtu_" + name, rtu(msg))
    put("reply_frame", "ascii_" + name, ascii_frame(msg))
    put("reply_frame", "mbap_" + name, bytes([0x12, 0x34, 0, 0, 0, len(msg)]) + msg)
put("reply_frame", "ascii_lowercase", ascii_frame(read_words, lower=True))
# Found by fuzzing once; kept so that a replay of the corpus catches their return at once.
put("reply_frame", "rtu_exception_code_0", rtu(bytes([0x01, 0x83, 0x00])))
put("reply_frame", "ascii_exception_code_0", ascii_frame(bytes([0x01, 0x83, 0x00])))
put("reply_frame", "ascii_odd_digits", ascii_frame(read_bits)[:-2] + b"0\r\n")

# --- reply scanner: byte 0 framing (bit 0: 1 RTU), echo (bits 1-2: auto, on, off) and function
# (bits 3-4: 1, 3, 15, 16), byte 1 station, byte 2 quantity - 1; then the stream ---
def scan(rtu_mode, echo, fn_index, station, q):
    return bytes([(1 if rtu_mode else 0) | echo << 1 | fn_index << 3, station, q - 1])

read_request_3 = bytes([0x01, 0x03, 0x00, 0x64, 0x00, 0x03])
put("reply_scanner", "rtu_clean", scan(True, 0, 1, 1, 3) + rtu(read_words))
put("reply_scanner", "rtu_echo_noise", scan(True, 0, 1, 1, 3) + rtu(read_request_3) + b"\xff\x00"
    + rtu(read_words))
put("reply_scanner", "rtu_foreign_first", scan(True, 0, 1, 1, 3)
    + rtu(bytes([0x09]) + read_words[1:]) + rtu(read_words))
put("reply_scanner", "rtu_echo_required_missing", scan(True, 1, 1, 1, 3) + rtu(read_words))
put("reply_scanner", "rtu_exception_after_noise", scan(True, 0, 1, 1, 3) + b"\x00" + rtu(exception))
put("reply_scanner", "ascii_echo_noise", scan(False, 0, 1, 1, 3) + ascii_frame(read_request_3)
    + b"\x00" + ascii_frame(read_words))
put("reply_scanner", "ascii_foreign_first", scan(False, 2, 1, 1, 3)
    + ascii_frame(bytes([0x05]) + read_words[1:]) + ascii_frame(read_words))
put("reply_scanner", "rtu_write_reply", scan(True, 0, 3, 1, 3) + rtu(write_reply))

# --- link transaction: byte 0 framing (bit 0: 1 RTU) and call (bits 1-2), byte 1 quantity - 1 ---
def call(rtu_mode, kind, q):
    return bytes([(1 if rtu_mode else 0) | kind << 1, q - 1])

link = {
    "rtu_read_words": call(True, 1, 3) + rtu(read_words),
    "ascii_read_words": call(False, 1, 3) + ascii_frame(read_words),
    "rtu_read_bits": call(True, 0, 10) + rtu(read_bits),
    "ascii_read_bits": call(False, 0, 10) + ascii_frame(read_bits),
    "rtu_write_bits": call(True, 2, 10) + rtu(bytes([0x02, 0x0F, 0x00, 0x00, 0x00, 0x0A])),
    "ascii_write_words": call(False, 3, 3) + ascii_frame(write_reply),
    "rtu_exception": call(True, 1, 3) + rtu(exception),
    "ascii_exception": call(False, 1, 3) + ascii_frame(exception),
    "rtu_exception_code_0": call(True, 1, 3) + rtu(bytes([0x01, 0x83, 0x00])),
    "ascii_exception_code_0": call(False, 1, 3) + ascii_frame(bytes([0x01, 0x83, 0x00])),
}
for name, data in link.items():
    put("link_transaction", name, data)

# --- station images: byte 0 the model's index (KX-DIO32, KX-AI12, KX-AI24, KX-AIO24) ---
images = {"c3": golden("config/c3.config"), "c31": golden("config/c31.config"),
          "c7": golden("config/c7.config"), "c12": golden("config/c12.config")}
for index, (model, name) in enumerate([("dio32", "c3"), ("ai12", "c31"), ("ai24", "c7"),
                                       ("aio24", "c12")]):
    put("station_image", model, bytes([index]) + images[name])

# --- project folders: the project file, then "\n--- image NAME\n" and the image's bytes ---
project = golden("project.kelproj")
container = project
for name, image in images.items():
    container += b"\n--- image " + name.encode() + b"\n" + image
put("project_load", "four_models", container)
one = (b'<?xml version="1.0" encoding="UTF-8"?>\r\n<QorProj>\r\n    <Project>\r\n'
       b'        <Version>1.0</Version>\r\n        <Name>line</Name>\r\n'
       b'        <Descs></Descs>\r\n    </Project>\r\n    <Serial>\r\n'
       b'        <Port>1</Port>\r\n        <BaudRate>19200</BaudRate>\r\n'
       b'        <Parity>1</Parity>\r\n        <StopBit>0</StopBit>\r\n'
       b'        <Mode>1</Mode>\r\n        <ByteSize>8</ByteSize>\r\n    </Serial>\r\n'
       b'    <Station>\r\n        <Site>\r\n            <Num>3</Num>\r\n'
       b'            <Name>Ventile</Name>\r\n            <Type>100</Type>\r\n'
       b'            <ConfigData>c3</ConfigData>\r\n            <MonData>c3m</MonData>\r\n'
       b'        </Site>\r\n    </Station>\r\n</QorProj>\r\n')
put("project_load", "one_station", one + b"\n--- image c3\n" + images["c3"])
# Found by fuzzing once: an analog station whose image names model 203, which no model is.
unknown = (one.replace(b"<Num>3</Num>", b"<Num>31</Num>").replace(b"<Type>100</Type>", b"<Type>200</Type>")
           .replace(b"c3", b"c31"))
put("project_load", "image_of_unknown_model",
    unknown + b"\n--- image c31\n" + bytes([203, 0]) + images["c31"][2:])
# Found by fuzzing once: a carriage return in a name (a reference, as XML reads a raw one as LF)
# came back as LF after a save.
put("project_load", "carriage_return_in_names",
    one.replace(b"<Name>Ventile</Name>", b"<Name>Vent&#13;ile&#13;\r\nB</Name>")
       .replace(b"<Descs></Descs>", b"<Descs>a&#13;b</Descs>")
    + b"\n--- image c3\n" + images["c3"])

# --- language files: trimmed copies (every section, a few items of each) ---
def trim(element, keep=3):
    children = list(element)
    for child in children[keep:]:
        element.remove(child)
    for child in element:
        trim(child, keep)

for name in ("DefLang.xml", "English.xml"):
    tree = ET.parse(os.path.join(LANG, name))
    root = tree.getroot()
    local = root.find("LocalLang")
    for section in local:
        trim(section)
    text = ET.tostring(root, encoding="unicode")
    put("language_file", name, '<?xml version="1.0" encoding="utf-8"?>\n' + text + "\n")

# --- Base64 texts ---
for name, text in [("man", "TWFu"), ("one_pad", "TWE="), ("two_pads", "TQ=="),
                   ("hello", "SGVsbG8sIFdvcmxkIQ=="), ("spaced", "SGVs bG8s\r\nIFdv cmxk"),
                   ("high_bit", bytes([0xD4, 0x57, 0x46, 0xF5])),
                   ("binary", bytes(range(0, 256, 7))),
                   # Found by fuzzing once: three characters with one "=" hold one byte.
                   ("three_with_pad", "TR=")]:
    put("base64", name, text)

# --- format texts: the format, then the values, NUL-separated (odd places are numbers) ---
for name, parts in [("station", ["下载站点%s配置完成"]),
                    ("two_values", ["站点%s: %d%%", "Tank 2", "12"]),
                    ("literal", ["%n %5d %x %", "a", "-1"]),
                    ("run_out", ["%s%d%s%d%s%d", "a", "1", "b", "2"])]:
    put("format_text", name, "\0".join(parts))

# --- the settings file, as the program writes it ---
def escape(s):
    out = ""
    for ch in s:
        c = ord(ch)
        if ch == "\\":
            out += "\\\\"
        elif c < 0x20 or c == 0x7F or ch in "=[];#":
            out += "\\x%02X" % c
        else:
            out += ch
    return out

HASH = "$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHRzb21lc2FsdA$9sTbSlTio3Biev89thdrlKKiCaYsjjYVJxGAL3swxpg"
settings = ("; Kelbridge per-user settings, written by the program.\n\n[Users]\n"
            "UserRole=dword:00000001\n"
            "Administrator=sz:" + escape(HASH) + "\n"
            "Operator=sz:" + escape("c2VjcmV0MQ==") + "\n"
            "Monitor=sz:" + escape(HASH) + "\n\n[Settings]\n"
            "Language=sz:English\n"
            "RecentProjPath=sz:/home/anna/Projekte/Anlage S\u00fcd\n\n[Recent File List]\n"
            "File1=sz:/home/anna/Projekte/line" + escape("[1];#2") + ".kelproj\n\n[Ports]\n"
            "COM3=sz:/dev/ttyUSB0\n")
put("settings_file", "program_written", settings)
put("settings_file", "damaged", "[Users\nUserRole=dword:zz\n[Settings]\nLanguage=sz:a\\q\n"
    "no equals sign\n;comment\r\n[Ports]\r\nCOM1=dword:1\r\n")

# --- stored password values ---
for name, value in [("legacy", "c2VjcmV0MQ=="), ("hash", HASH),
                    ("over_cost", HASH.replace("m=65536", "m=999999999")),
                    ("damaged", "not Base64!"), ("three_with_pad", "TR=")]:
    put("password_value", name, value)
