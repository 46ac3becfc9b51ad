#!/usr/bin/env python3
"""Compiles a resource script into a C++ source for a resource library.

The script is UTF-8 text, one statement per resource:

    INCLUDE "messages.rc"                # another script, read in place
    LANGUAGE 0x0409                      # applies to what follows
    STRINGTABLE BEGIN 44100 "Text" ... END
    STRTABLE 4 BEGIN "string 0" "string 1" AT 9 "string 9" ... END  # type 502
    MENU 4113 BEGIN POPUP "&File" BEGIN MENUITEM "&Open", 101 ... END END
    DIALOG 201, x, y, cx, cy  STYLE ... CAPTION "..." FONT 8, "Face"
        BEGIN LTEXT "Name:", -1, 4, 4, 40, 8 ... END
    BITMAP 96 FILE "picture.bmp"  |  BITMAP 96 BEGIN <pixels> END
    ICON 761 BEGIN <pixels> END   |  CURSOR 14 BEGIN HOTSPOT 3, 1 <pixels> END
    RCDATA 5 FILE "blob.bin"      |  RCDATA 5 BEGIN "text\\0" 0x12 0x34 END

Pixels: COLOR "c" 0xRRGGBB (or TRANSPARENT, icons and cursors only) lines
name the colour of each character, then one string per row, top row first.
Ids are numbers or names (stored upper case). "#" starts a comment.
Each resource is written in the binary layout described in
platform/win32/resources.h. Errors name the file and line and fail the run.
"""

import argparse
import os
import re
import struct
import sys

RT_CURSOR, RT_BITMAP, RT_ICON, RT_MENU, RT_DIALOG, RT_STRING, RT_RCDATA = 1, 2, 3, 4, 5, 6, 10
RT_STRTABLE = 502

CONSTANTS = {
    # window styles
    "WS_OVERLAPPED": 0x00000000, "WS_POPUP": 0x80000000, "WS_CHILD": 0x40000000,
    "WS_MINIMIZE": 0x20000000, "WS_VISIBLE": 0x10000000, "WS_DISABLED": 0x08000000,
    "WS_CLIPSIBLINGS": 0x04000000, "WS_CLIPCHILDREN": 0x02000000, "WS_MAXIMIZE": 0x01000000,
    "WS_CAPTION": 0x00C00000, "WS_BORDER": 0x00800000, "WS_DLGFRAME": 0x00400000,
    "WS_VSCROLL": 0x00200000, "WS_HSCROLL": 0x00100000, "WS_SYSMENU": 0x00080000,
    "WS_THICKFRAME": 0x00040000, "WS_GROUP": 0x00020000, "WS_TABSTOP": 0x00010000,
    "WS_MINIMIZEBOX": 0x00020000, "WS_MAXIMIZEBOX": 0x00010000,
    "WS_EX_DLGMODALFRAME": 0x00000001, "WS_EX_TOPMOST": 0x00000008,
    "WS_EX_TRANSPARENT": 0x00000020, "WS_EX_CLIENTEDGE": 0x00000200,
    "WS_EX_STATICEDGE": 0x00020000, "WS_EX_CONTEXTHELP": 0x00000400,
    # dialog styles
    "DS_ABSALIGN": 0x01, "DS_SYSMODAL": 0x02, "DS_LOCALEDIT": 0x20, "DS_SETFONT": 0x40,
    "DS_MODALFRAME": 0x80, "DS_NOIDLEMSG": 0x100, "DS_SETFOREGROUND": 0x200,
    "DS_3DLOOK": 0x0004, "DS_FIXEDSYS": 0x0008, "DS_NOFAILCREATE": 0x0010,
    "DS_CONTROL": 0x0400, "DS_CENTER": 0x0800, "DS_CENTERMOUSE": 0x1000,
    "DS_CONTEXTHELP": 0x2000,
    # static
    "SS_LEFT": 0x0, "SS_CENTER": 0x1, "SS_RIGHT": 0x2, "SS_ICON": 0x3, "SS_BLACKRECT": 0x4,
    "SS_GRAYRECT": 0x5, "SS_WHITERECT": 0x6, "SS_BLACKFRAME": 0x7, "SS_GRAYFRAME": 0x8,
    "SS_WHITEFRAME": 0x9, "SS_SIMPLE": 0xB, "SS_LEFTNOWORDWRAP": 0xC, "SS_BITMAP": 0xE,
    "SS_ETCHEDHORZ": 0x10, "SS_ETCHEDVERT": 0x11, "SS_ETCHEDFRAME": 0x12,
    "SS_NOPREFIX": 0x80, "SS_NOTIFY": 0x100, "SS_CENTERIMAGE": 0x200, "SS_SUNKEN": 0x1000,
    # buttons
    "BS_PUSHBUTTON": 0x0, "BS_DEFPUSHBUTTON": 0x1, "BS_CHECKBOX": 0x2, "BS_AUTOCHECKBOX": 0x3,
    "BS_RADIOBUTTON": 0x4, "BS_3STATE": 0x5, "BS_AUTO3STATE": 0x6, "BS_GROUPBOX": 0x7,
    "BS_USERBUTTON": 0x8, "BS_AUTORADIOBUTTON": 0x9, "BS_OWNERDRAW": 0xB,
    "BS_LEFTTEXT": 0x20, "BS_ICON": 0x40, "BS_BITMAP": 0x80, "BS_MULTILINE": 0x2000,
    "BS_NOTIFY": 0x4000, "BS_FLAT": 0x8000,
    # edit
    "ES_LEFT": 0x0, "ES_CENTER": 0x1, "ES_RIGHT": 0x2, "ES_MULTILINE": 0x4,
    "ES_UPPERCASE": 0x8, "ES_LOWERCASE": 0x10, "ES_PASSWORD": 0x20, "ES_AUTOVSCROLL": 0x40,
    "ES_AUTOHSCROLL": 0x80, "ES_NOHIDESEL": 0x100, "ES_READONLY": 0x800,
    "ES_WANTRETURN": 0x1000, "ES_NUMBER": 0x2000,
    # list box
    "LBS_NOTIFY": 0x1, "LBS_SORT": 0x2, "LBS_NOREDRAW": 0x4, "LBS_MULTIPLESEL": 0x8,
    "LBS_OWNERDRAWFIXED": 0x10, "LBS_OWNERDRAWVARIABLE": 0x20, "LBS_HASSTRINGS": 0x40,
    "LBS_USETABSTOPS": 0x80, "LBS_NOINTEGRALHEIGHT": 0x100, "LBS_MULTICOLUMN": 0x200,
    "LBS_WANTKEYBOARDINPUT": 0x400, "LBS_EXTENDEDSEL": 0x800, "LBS_DISABLENOSCROLL": 0x1000,
    "LBS_STANDARD": 0x00A00003,
    # combo box
    "CBS_SIMPLE": 0x1, "CBS_DROPDOWN": 0x2, "CBS_DROPDOWNLIST": 0x3, "CBS_OWNERDRAWFIXED": 0x10,
    "CBS_AUTOHSCROLL": 0x40, "CBS_SORT": 0x100, "CBS_HASSTRINGS": 0x200,
    "CBS_DISABLENOSCROLL": 0x800,
    # scroll bar
    "SBS_HORZ": 0x0, "SBS_VERT": 0x1,
}

CONTROL_CLASSES = {"BUTTON": 0x80, "EDIT": 0x81, "STATIC": 0x82, "LISTBOX": 0x83,
                   "SCROLLBAR": 0x84, "COMBOBOX": 0x85}

WS_CHILD_VISIBLE = 0x50000000
# statement -> (class ordinal, default style, has text)
CONTROLS = {
    "LTEXT": (0x82, WS_CHILD_VISIBLE | 0x00020000 | 0x0, True),
    "CTEXT": (0x82, WS_CHILD_VISIBLE | 0x00020000 | 0x1, True),
    "RTEXT": (0x82, WS_CHILD_VISIBLE | 0x00020000 | 0x2, True),
    "PUSHBUTTON": (0x80, WS_CHILD_VISIBLE | 0x00010000 | 0x0, True),
    "DEFPUSHBUTTON": (0x80, WS_CHILD_VISIBLE | 0x00010000 | 0x1, True),
    "CHECKBOX": (0x80, WS_CHILD_VISIBLE | 0x00010000 | 0x2, True),
    "AUTOCHECKBOX": (0x80, WS_CHILD_VISIBLE | 0x00010000 | 0x3, True),
    "RADIOBUTTON": (0x80, WS_CHILD_VISIBLE | 0x4, True),
    "AUTORADIOBUTTON": (0x80, WS_CHILD_VISIBLE | 0x9, True),
    "GROUPBOX": (0x80, WS_CHILD_VISIBLE | 0x7, True),
    "EDITTEXT": (0x81, WS_CHILD_VISIBLE | 0x00010000 | 0x00800000 | 0x80, False),
    "LISTBOX": (0x83, WS_CHILD_VISIBLE | 0x00010000 | 0x00800000 | 0x1, False),
    "COMBOBOX": (0x85, WS_CHILD_VISIBLE | 0x00010000 | 0x0, False),
    "SCROLLBAR": (0x84, WS_CHILD_VISIBLE | 0x0, False),
    "ICON": (0x82, WS_CHILD_VISIBLE | 0x3, True),
}

MENU_OPTIONS = {"GRAYED": 0x1, "INACTIVE": 0x2, "CHECKED": 0x8, "MENUBARBREAK": 0x20,
                "MENUBREAK": 0x40, "HELP": 0x4000}
MF_POPUP, MF_END = 0x10, 0x80


class ScriptError(Exception):
    pass


# ---------------------------------------------------------------------------
# Tokens

TOKEN = re.compile(r'''
    (?P<space>[ \t\r]+) |
    (?P<newline>\n) |
    (?P<comment>\#[^\n]*|//[^\n]*) |
    (?P<string>"(?:[^"\\\n]|\\.|"")*") |
    (?P<number>-?(?:0[xX][0-9A-Fa-f]+|[0-9]+)[lLuU]*) |
    (?P<name>[A-Za-z_][A-Za-z0-9_]*) |
    (?P<punct>[,|{}]) |
    (?P<bad>.)
''', re.VERBOSE)

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "a": "\a", "0": "\0", "\\": "\\", '"': '"'}


def unquote(text, where):
    body = text[1:-1]
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == '"':  # "" inside a string is one quote
            out.append('"')
            i += 2
        elif c == "\\":
            if i + 1 >= len(body):
                raise ScriptError(f"{where}: string ends in a backslash")
            e = body[i + 1]
            if e in ESCAPES:
                out.append(ESCAPES[e])
                i += 2
            elif e == "x" and re.match(r"[0-9A-Fa-f]{2}", body[i + 2:i + 4]):
                out.append(chr(int(body[i + 2:i + 4], 16)))
                i += 4
            else:
                raise ScriptError(f"{where}: unknown escape \\{e}")
        else:
            out.append(c)
            i += 1
    return "".join(out)


class Token:
    def __init__(self, kind, value, line):
        self.kind, self.value, self.line = kind, value, line


class Tokens:
    def __init__(self, text, path):
        self.path = path
        self.items = []
        line = 1
        for m in TOKEN.finditer(text):
            kind = m.lastgroup
            value = m.group()
            if kind == "newline":
                line += 1
            elif kind in ("space", "comment"):
                pass
            elif kind == "bad":
                raise ScriptError(f"{path}:{line}: unexpected character {value!r}")
            elif kind == "string":
                self.items.append(Token("string", unquote(value, f"{path}:{line}"), line))
            elif kind == "number":
                self.items.append(Token("number", int(value.rstrip("lLuU"), 0), line))
            elif kind == "name":
                self.items.append(Token("name", value, line))
            else:
                self.items.append(Token("punct", value, line))
        self.pos = 0

    def where(self):
        t = self.peek()
        line = t.line if t else (self.items[-1].line if self.items else 1)
        return f"{self.path}:{line}"

    def peek(self):
        return self.items[self.pos] if self.pos < len(self.items) else None

    def next(self):
        t = self.peek()
        if t is None:
            raise ScriptError(f"{self.where()}: unexpected end of script")
        self.pos += 1
        return t

    def at(self, kind, value=None):
        t = self.peek()
        if t is None or t.kind != kind:
            return False
        if value is None:
            return True
        return t.value.upper() == value if kind == "name" else t.value == value

    def keyword(self, *words):
        t = self.peek()
        if t is None and "END" in words:
            raise ScriptError(f"{self.where()}: unexpected end of script, END missing")
        if t and t.kind == "name" and t.value.upper() in words:
            self.pos += 1
            return t.value.upper()
        if t and t.kind == "punct" and t.value in ("{", "}"):
            mapped = "BEGIN" if t.value == "{" else "END"
            if mapped in words:
                self.pos += 1
                return mapped
        return None

    def expect_keyword(self, word):
        if not self.keyword(word):
            raise ScriptError(f"{self.where()}: expected {word}")

    def comma(self):
        if self.at("punct", ","):
            self.pos += 1
            return True
        return False

    def string(self):
        t = self.next()
        if t.kind != "string":
            raise ScriptError(f"{self.path}:{t.line}: expected a string")
        return t.value

    def integer(self, lo=None, hi=None):
        """A number, a constant name, or an expression joined by |, with NOT."""
        value = self.term()
        while self.at("punct", "|"):
            self.pos += 1
            value |= self.term()
        if (lo is not None and value < lo) or (hi is not None and value > hi):
            raise ScriptError(f"{self.where()}: value {value} out of range {lo}..{hi}")
        return value

    def style(self, default=0):
        """Style bits: terms joined by |; NOT term clears a bit of the default."""
        add, remove = 0, 0
        while True:
            if self.keyword("NOT"):
                remove |= self.term()
            else:
                add |= self.term()
            if not self.at("punct", "|"):
                break
            self.pos += 1
        return ((default | add) & ~remove) & 0xFFFFFFFF

    def term(self):
        t = self.next()
        if t.kind == "number":
            return t.value
        if t.kind == "name" and t.value in CONSTANTS:
            return CONSTANTS[t.value]
        raise ScriptError(f"{self.path}:{t.line}: expected a number, got {t.value!r}")

    def ident(self):
        """A resource id: 1..65535, or a name stored upper case."""
        t = self.next()
        if t.kind == "number":
            if not 1 <= t.value <= 0xFFFF:
                raise ScriptError(f"{self.path}:{t.line}: id {t.value} out of range 1..65535")
            return t.value
        if t.kind in ("name", "string") and t.value:
            return t.value.upper()
        raise ScriptError(f"{self.path}:{t.line}: expected an id")


# ---------------------------------------------------------------------------
# Binary layouts

def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def s16(v, where):
    if not -32768 <= v <= 32767:
        raise ScriptError(f"{where}: coordinate {v} out of range")
    return struct.pack("<h", v)


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def sz_or_ord(value):
    if value is None or value == "":
        return b"\0\0"
    if isinstance(value, int):
        return b"\xff\xff" + u16(value)
    return utf16z(value)


def pad4(buf):
    while len(buf) % 4:
        buf += b"\0"
    return buf


def string_blocks(strings):
    """RT_STRING blocks: 16 counted UTF-16 strings each, id -> block id."""
    blocks = {}
    for sid, text in strings.items():
        blocks.setdefault(sid // 16 + 1, [""] * 16)[sid % 16] = text
    out = {}
    for bid, texts in blocks.items():
        data = b""
        for t in texts:
            units = t.encode("utf-16-le")
            if len(units) // 2 > 0xFFFF:
                raise ScriptError("a string is longer than 65535 units")
            data += u16(len(units) // 2) + units
        out[bid] = data
    return out


def dib(width, height, bits, palette):
    """A packed DIB: header, colour table, bottom-up rows padded to 4 bytes."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 2835, 2835,
                         len(palette), 0)
    table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    return header + table


def pixel_image(tokens, kind):
    """COLOR, HOTSPOT and row statements up to END; returns the resource bytes."""
    colours = {}
    rows = []
    hotspot = (0, 0)
    while not tokens.keyword("END"):
        word = tokens.keyword("COLOR", "HOTSPOT")
        if word == "COLOR":
            char = tokens.string()
            if len(char) != 1:
                raise ScriptError(f"{tokens.where()}: a colour is named by one character")
            tokens.comma()
            if tokens.keyword("TRANSPARENT"):
                if kind == RT_BITMAP:
                    raise ScriptError(f"{tokens.where()}: bitmaps have no transparent colour")
                colours[char] = None
            else:
                colours[char] = tokens.integer(0, 0xFFFFFF)
        elif word == "HOTSPOT":
            if kind != RT_CURSOR:
                raise ScriptError(f"{tokens.where()}: only cursors have a hot spot")
            x = tokens.integer(0, 0xFFFF)
            tokens.comma()
            hotspot = (x, tokens.integer(0, 0xFFFF))
        else:
            rows.append((tokens.where(), tokens.string()))
    if not rows:
        raise ScriptError(f"{tokens.where()}: an image needs at least one row")
    width = len(rows[0][1])
    for where, row in rows:
        if len(row) != width:
            raise ScriptError(f"{where}: rows differ in width")
        for c in row:
            if c not in colours:
                raise ScriptError(f"{where}: colour {c!r} is not defined")
    if width == 0:
        raise ScriptError(f"{tokens.where()}: an image needs at least one column")
    height = len(rows)
    if hotspot[0] >= width or hotspot[1] >= height:
        raise ScriptError(f"{tokens.where()}: the hot spot lies outside the image")
    if kind == RT_BITMAP:
        keys = sorted(colours)
        palette = [((colours[k] >> 16) & 255, (colours[k] >> 8) & 255, colours[k] & 255)
                   for k in keys]
        index = {k: i for i, k in enumerate(keys)}
        data = dib(width, height, 8, palette)
        for _, row in reversed(rows):
            data += pad4(bytes(index[c] for c in row))
        return data
    data = dib(width, height, 32, [])
    for _, row in reversed(rows):
        for c in row:
            v = colours[c]
            data += b"\0\0\0\0" if v is None else bytes((v & 255, (v >> 8) & 255, v >> 16, 255))
    return u16(hotspot[0]) + u16(hotspot[1]) + data


def read_file(tokens, base, deps):
    name = tokens.string()
    path = os.path.normpath(os.path.join(base, name))
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise ScriptError(f"{tokens.where()}: cannot read {name}: {e.strerror}")
    deps.append(path)
    return data


def bmp_file(data, where):
    """A .bmp file less its 14-byte file header is a packed DIB."""
    if len(data) < 14 + 40 or data[:2] != b"BM":
        raise ScriptError(f"{where}: not a BMP file")
    header_size = struct.unpack_from("<I", data, 14)[0]
    if header_size < 40 or 14 + header_size > len(data):
        raise ScriptError(f"{where}: BMP file with a damaged header")
    return data[14:]


def menu_items(tokens, depth=0):
    """Items up to END, the last flagged MF_END."""
    items = []
    while not tokens.keyword("END"):
        word = tokens.keyword("POPUP", "MENUITEM")
        if not word:
            raise ScriptError(f"{tokens.where()}: expected POPUP, MENUITEM or END")
        if word == "MENUITEM" and tokens.keyword("SEPARATOR"):
            items.append([0, 0, "", None])
            continue
        text = tokens.string()
        ident = 0
        if word == "MENUITEM":
            tokens.comma()
            ident = tokens.integer(0, 0xFFFF)
        flags = 0
        while tokens.comma():
            option = tokens.keyword(*MENU_OPTIONS)
            if not option:
                raise ScriptError(f"{tokens.where()}: unknown menu option")
            flags |= MENU_OPTIONS[option]
        children = None
        if word == "POPUP":
            if depth > 8:
                raise ScriptError(f"{tokens.where()}: menus nest too deep")
            flags |= MF_POPUP
            tokens.expect_keyword("BEGIN")
            children = menu_items(tokens, depth + 1)
        items.append([flags, ident, text, children])
    if not items:
        raise ScriptError(f"{tokens.where()}: an empty menu")
    items[-1][0] |= MF_END
    out = b""
    for flags, ident, text, children in items:
        out += u16(flags)
        if not flags & MF_POPUP:
            out += u16(ident)
        out += utf16z(text)
        if children is not None:
            out += children
    return out


def dialog(tokens):
    where = tokens.where()
    tokens.comma()
    box = []
    for i in range(4):
        if i:
            tokens.comma()
        box.append(tokens.integer())
    style, exstyle = 0x80000000 | 0x00C00000 | 0x00080000 | 0x80, 0  # popup caption sysmenu
    caption, font, menu, cls = None, None, None, None
    while True:
        word = tokens.keyword("STYLE", "EXSTYLE", "CAPTION", "FONT", "MENU", "CLASS")
        if not word:
            break
        if word == "STYLE":
            style = tokens.style()
        elif word == "EXSTYLE":
            exstyle = tokens.style()
        elif word == "CAPTION":
            caption = tokens.string()
        elif word == "FONT":
            size = tokens.integer(1, 0xFFFF)
            tokens.comma()
            font = (size, tokens.string())
        elif word == "MENU":
            menu = tokens.ident()
        elif word == "CLASS":
            cls = tokens.string()
    if font:
        style |= 0x40  # DS_SETFONT
    tokens.expect_keyword("BEGIN")
    items = []
    while not tokens.keyword("END"):
        items.append(dialog_item(tokens))
    if len(items) > 0xFFFF:
        raise ScriptError(f"{where}: too many controls")
    out = u32(style) + u32(exstyle) + u16(len(items))
    for v in box:
        out += s16(v, where)
    out += sz_or_ord(menu) + sz_or_ord(cls) + utf16z(caption or "")
    if font:
        out += u16(font[0]) + utf16z(font[1])
    for item in items:
        out = pad4(out) + item
    return out


def dialog_item(tokens):
    where = tokens.where()
    word = tokens.keyword("CONTROL", *CONTROLS)
    if not word:
        raise ScriptError(f"{where}: expected a control statement or END")
    if word == "CONTROL":
        text = tokens.string() if tokens.at("string") else ""
        tokens.comma()
        ident = tokens.integer(-32768, 0xFFFF)
        tokens.comma()
        if tokens.at("string"):
            name = tokens.string()
            cls = CONTROL_CLASSES.get(name.upper(), name)
        else:
            t = tokens.next()
            if t.kind != "name" or t.value.upper() not in CONTROL_CLASSES:
                raise ScriptError(f"{tokens.path}:{t.line}: unknown control class")
            cls = CONTROL_CLASSES[t.value.upper()]
        tokens.comma()
        style = tokens.style(WS_CHILD_VISIBLE)
        box = []
        for i in range(4):
            tokens.comma()
            box.append(tokens.integer())
        exstyle = 0
        if tokens.comma():
            exstyle = tokens.style()
        title = text
    else:
        cls, style, has_text = CONTROLS[word]
        title = ""
        if has_text:
            if word == "ICON":
                title = tokens.ident()
            else:
                title = tokens.string()
            tokens.comma()
        ident = tokens.integer(-32768, 0xFFFF)
        box = []
        count = 2 if word == "ICON" else 4
        for i in range(count):
            tokens.comma()
            box.append(tokens.integer())
        if word == "ICON":
            box += [0, 0]
            if tokens.comma():
                box[2] = tokens.integer()
                tokens.comma()
                box[3] = tokens.integer()
        exstyle = 0
        if tokens.comma():
            style = tokens.style(style)
            if tokens.comma():
                exstyle = tokens.style()
    out = u32(style) + u32(exstyle)
    for v in box:
        out += s16(v, where)
    out += u16(ident & 0xFFFF)
    out += sz_or_ord(cls) + sz_or_ord(title) + u16(0)
    return out


def rcdata(tokens):
    out = b""
    while not tokens.keyword("END"):
        if tokens.at("string"):
            out += tokens.string().encode("utf-8")
        else:
            out += bytes((tokens.integer(0, 255),))
        tokens.comma()
    return out


# ---------------------------------------------------------------------------
# Script

def compile_script(path, code_page="cp1252"):
    """Returns ({(type, name, language): bytes}, dependencies)."""
    deps = []
    resources = {}
    strings = {}
    state = {"language": 0}

    def add(rtype, name, data, where):
        key = (rtype, name, state["language"])
        if key in resources:
            raise ScriptError(f"{where}: resource {name} of type {rtype} defined twice")
        resources[key] = data

    def run(script, depth, included_at=None):
        try:
            with open(script, encoding="utf-8") as f:
                tokens = Tokens(f.read(), script)
        except OSError as e:
            raise ScriptError(f"{included_at or script}: cannot read {script}: {e.strerror}")
        base = os.path.dirname(os.path.abspath(script))
        while tokens.peek() is not None:
            where = tokens.where()
            word = tokens.keyword("INCLUDE", "LANGUAGE", "STRINGTABLE", "STRTABLE", "MENU",
                                  "DIALOG", "BITMAP", "ICON", "CURSOR", "RCDATA")
            if not word:
                raise ScriptError(f"{where}: expected a resource statement")
            if word == "INCLUDE":
                name = tokens.string()
                if depth >= 8:
                    raise ScriptError(f"{where}: INCLUDE nests too deep")
                included = os.path.normpath(os.path.join(base, name))
                deps.append(included)
                run(included, depth + 1, where)
            else:
                statement(word, tokens, base, where)

    def statement(word, tokens, base, where):
        language = state["language"]
        if word == "LANGUAGE":
            state["language"] = tokens.integer(0, 0xFFFF)
        elif word == "STRINGTABLE":
            tokens.expect_keyword("BEGIN")
            while not tokens.keyword("END"):
                at = tokens.where()
                sid = tokens.integer(0, 0xFFFF)
                tokens.comma()
                text = tokens.string()
                if (sid, language) in strings:
                    raise ScriptError(f"{at}: string {sid} defined twice")
                strings[(sid, language)] = text
        elif word == "STRTABLE":
            name = tokens.ident()
            tokens.expect_keyword("BEGIN")
            data = b""
            count = 0
            while not tokens.keyword("END"):
                at = tokens.where()
                if tokens.keyword("AT"):
                    # A sparse table: the next string goes to this index and
                    # the ones skipped are empty.
                    index = tokens.integer(0, 0xFFFF)
                    if index < count:
                        raise ScriptError(f"{at}: index {index} is behind the table's {count} strings")
                    data += b"\0" * (index - count)
                    count = index
                    continue
                text = tokens.string()
                try:
                    encoded = text.encode(code_page)
                except UnicodeEncodeError:
                    raise ScriptError(f"{at}: text cannot be written in code page {code_page}")
                if b"\0" in encoded or b"\xff" in encoded:
                    raise ScriptError(f"{at}: a table string may not hold bytes 0 or 0xFF")
                data += encoded + b"\0"
                count += 1
                tokens.comma()
            add(RT_STRTABLE, name, data + b"\xff", where)
        elif word == "MENU":
            name = tokens.ident()
            tokens.expect_keyword("BEGIN")
            add(RT_MENU, name, u16(0) + u16(0) + menu_items(tokens), where)
        elif word == "DIALOG":
            name = tokens.ident()
            add(RT_DIALOG, name, dialog(tokens), where)
        elif word in ("BITMAP", "ICON", "CURSOR"):
            kind = {"BITMAP": RT_BITMAP, "ICON": RT_ICON, "CURSOR": RT_CURSOR}[word]
            name = tokens.ident()
            if tokens.keyword("FILE"):
                if kind != RT_BITMAP:
                    raise ScriptError(f"{where}: icons and cursors are written as pixels")
                data = bmp_file(read_file(tokens, base, deps), where)
            else:
                tokens.expect_keyword("BEGIN")
                data = pixel_image(tokens, kind)
            add(kind, name, data, where)
        elif word == "RCDATA":
            name = tokens.ident()
            if tokens.keyword("FILE"):
                data = read_file(tokens, base, deps)
            else:
                tokens.expect_keyword("BEGIN")
                data = rcdata(tokens)
            add(RT_RCDATA, name, data, where)

    run(path, 0)
    by_language = {}
    for (sid, lang), text in strings.items():
        by_language.setdefault(lang, {})[sid] = text
    for lang, table in by_language.items():
        for bid, data in string_blocks(table).items():
            resources[(RT_STRING, bid, lang)] = data
    return resources, deps


def sort_key(item):
    (rtype, name, lang), _ = item
    def k(v):
        return (0, v, "") if isinstance(v, int) else (1, 0, v)
    return (k(rtype), k(name), lang)


def cxx_key(v):
    if isinstance(v, int):
        return "{%d, nullptr}" % v
    return "{0, \"%s\"}" % v.replace("\\", "\\\\").replace('"', '\\"')


def emit(resources, script):
    lines = [f"// Generated from {os.path.basename(script)} by resource_compiler.py; "
             "do not edit.",
             '#include "platform/win32/resources.h"', "", "namespace {", ""]
    entries = []
    for n, ((rtype, name, lang), data) in enumerate(sorted(resources.items(), key=sort_key)):
        values = [str(b) for b in data] or ["0"]
        chunks = [",".join(values[i:i + 24]) + "," for i in range(0, len(values), 24)]
        lines.append(f"alignas(8) const uint8_t r{n}[] = {{")
        lines += ["    " + c for c in chunks]
        lines.append("};")
        entries.append(f"    {{{cxx_key(rtype)}, {cxx_key(name)}, {lang}, {len(data)}, r{n}}},")
    lines += ["", "const PgtResourceEntry kEntries[] = {"] + (entries or ["    {}"]) + ["};", "",
              "} // namespace", "",
              'extern "C" __attribute__((visibility("default"))) const PgtResourceDirectory',
              "    PgtResources = {PGT_RESOURCE_MAGIC, PGT_RESOURCE_VERSION, "
              f"{len(entries)}, kEntries}};", ""]
    return "\n".join(lines)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("script")
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("--depfile")
    parser.add_argument("--code-page", default="cp1252",
                        help="code page of the type-502 string tables")
    args = parser.parse_args(argv)
    try:
        resources, deps = compile_script(args.script, args.code_page)
    except ScriptError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    except (OSError, UnicodeDecodeError) as e:
        print(f"error: {args.script}: {e}", file=sys.stderr)
        return 1
    text = emit(resources, args.script)
    tmp = args.output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, args.output)
    if args.depfile:
        with open(args.depfile, "w", encoding="utf-8") as f:
            quoted = " ".join(d.replace(" ", "\\ ") for d in [args.script] + deps)
            f.write(f"{args.output}: {quoted}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
