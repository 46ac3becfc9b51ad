#!/usr/bin/env python3
"""Cases for the resource compiler: what scripts become, and what it refuses."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import resource_compiler as rc  # noqa: E402


class Script:
    """A script (and side files) in a temporary directory."""

    def __init__(self, text, files=None):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "t.rc")
        with open(self.path, "w", encoding="utf-8") as f:
            f.write(text)
        for name, data in (files or {}).items():
            with open(os.path.join(self.dir.name, name), "wb") as f:
                f.write(data)

    def __del__(self):
        self.dir.cleanup()

    def compile(self):
        return rc.compile_script(self.path)[0]


def only(resources, rtype):
    found = [data for (t, _, _), data in resources.items() if t == rtype]
    assert len(found) == 1, found
    return found[0]


class Compiles(unittest.TestCase):
    def test_strings_fill_blocks_of_sixteen(self):
        r = Script('STRINGTABLE BEGIN 15 "a" 16 "bc" 47 "\\x41" END').compile()
        self.assertEqual(sorted(n for (_, n, _) in r), [1, 2, 3])
        block1 = r[(rc.RT_STRING, 1, 0)]
        self.assertEqual(block1, b"\0\0" * 15 + b"\1\0a\0")
        self.assertEqual(r[(rc.RT_STRING, 2, 0)][:6], b"\2\0b\0c\0")
        self.assertTrue(r[(rc.RT_STRING, 3, 0)].endswith(b"\1\0A\0"))

    def test_string_table_is_code_page_bytes_ended_by_ff(self):
        r = Script('STRTABLE 4 BEGIN "Caf\\xe9" "" "x" END').compile()
        self.assertEqual(only(r, rc.RT_STRTABLE), b"Caf\xe9\0\0x\0\xff")

    def test_string_table_places_strings_at_an_index(self):
        r = Script('STRTABLE 4 BEGIN "a" AT 3 "d" "e" END').compile()
        self.assertEqual(only(r, rc.RT_STRTABLE), b"a\0\0\0d\0e\0\xff")

    def test_bmp_file_becomes_a_packed_dib(self):
        dib = struct.pack("<IiiHHIIiiII", 40, 1, 1, 1, 24, 0, 4, 0, 0, 0, 0) + b"\1\2\3\0"
        bmp = b"BM" + struct.pack("<IHHI", 14 + len(dib), 0, 0, 54) + dib
        r = Script('BITMAP 7 FILE "p.bmp"', {"p.bmp": bmp}).compile()
        self.assertEqual(only(r, rc.RT_BITMAP), dib)

    def test_names_are_upper_case_and_languages_separate(self):
        r = Script('RCDATA blob BEGIN 1 END LANGUAGE 0x407 RCDATA blob BEGIN 2 END').compile()
        self.assertEqual(r[(rc.RT_RCDATA, "BLOB", 0)], b"\1")
        self.assertEqual(r[(rc.RT_RCDATA, "BLOB", 0x407)], b"\2")

    def test_include_reads_another_script_in_place(self):
        s = Script('LANGUAGE 7 INCLUDE "more.rc" RCDATA 2 BEGIN 2 END',
                   {"more.rc": b'RCDATA 1 BEGIN 1 END'})
        r, deps = rc.compile_script(s.path)
        self.assertEqual(r[(rc.RT_RCDATA, 1, 7)], b"\1")
        self.assertEqual(r[(rc.RT_RCDATA, 2, 7)], b"\2")
        self.assertTrue(any(d.endswith("more.rc") for d in deps))

    def test_generated_source_and_depfile(self):
        s = Script('RCDATA 1 FILE "d.bin"', {"d.bin": b"xy"})
        out = os.path.join(s.dir.name, "out.cpp")
        dep = out + ".d"
        self.assertEqual(rc.main([s.path, "-o", out, "--depfile", dep]), 0)
        with open(out) as f:
            text = f.read()
        self.assertIn("PgtResources", text)
        self.assertIn("120,121", text)
        with open(dep) as f:
            self.assertIn("d.bin", f.read())


class Refuses(unittest.TestCase):
    CASES = [
        ("unknown statement", "WIDGET 1 BEGIN END", "expected a resource statement"),
        ("duplicate", "RCDATA 1 BEGIN 1 END\nRCDATA 1 BEGIN 2 END", ":2: resource 1"),
        ("duplicate string", 'STRINGTABLE BEGIN 1 "a" 1 "b" END', "string 1 defined twice"),
        ("id zero", "RCDATA 0 BEGIN END", "out of range"),
        ("unterminated", 'STRINGTABLE BEGIN 1 "a', "unexpected"),
        ("missing end", "MENU 1 BEGIN POPUP \"x\" BEGIN", "end of script"),
        ("empty menu", "MENU 1 BEGIN END", "empty menu"),
        ("byte too big", "RCDATA 1 BEGIN 256 END", "out of range"),
        ("index behind", 'STRTABLE 1 BEGIN "a" "b" AT 1 "c" END', "behind"),
        ("not in code page", 'STRTABLE 1 BEGIN "\u4e00" END', "code page"),
        ("rows differ", 'ICON 1 BEGIN COLOR "a", 0 "aa" "a" END', "rows differ"),
        ("undefined colour", 'BITMAP 1 BEGIN COLOR "a", 0 "ab" END', "not defined"),
        ("transparent bitmap", 'BITMAP 1 BEGIN COLOR "a", TRANSPARENT "a" END', "transparent"),
        ("hot spot outside", 'CURSOR 1 BEGIN COLOR "a", 0 HOTSPOT 3, 0 "aa" END', "outside"),
        ("missing file", 'RCDATA 1 FILE "none.bin"', "cannot read"),
        ("not a bmp", 'BITMAP 1 FILE "t.rc"', "not a BMP"),
        ("bad escape", 'STRINGTABLE BEGIN 1 "\\q" END', "unknown escape"),
        ("bad control", "DIALOG 1, 0, 0, 10, 10 BEGIN SLIDER 1, 0, 0, 1, 1 END", "control"),
        ("coordinate", 'DIALOG 1, 0, 0, 99999, 10 BEGIN END', "coordinate"),
        ("missing include", 'INCLUDE "none.rc"', "cannot read"),
    ]

    def test_errors_name_the_line(self):
        for label, text, message in self.CASES:
            with self.subTest(label):
                with self.assertRaises(rc.ScriptError) as e:
                    Script(text).compile()
                self.assertIn(message, str(e.exception))
                self.assertRegex(str(e.exception), r"t\.rc:\d+")

    def test_a_failed_run_exits_non_zero_and_writes_nothing(self):
        s = Script("RCDATA 0 BEGIN END")
        out = os.path.join(s.dir.name, "out.cpp")
        p = subprocess.run([sys.executable, rc.__file__, s.path, "-o", out],
                           capture_output=True, text=True)
        self.assertEqual(p.returncode, 1)
        self.assertIn("error:", p.stderr)
        self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
