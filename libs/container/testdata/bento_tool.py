#!/usr/bin/env python3
"""An independent reader and writer of Bento 1.0 container files holding an
OLE-style storage tree, for the container tests.

  bento_tool.py read FILE            prints one line per element:
                                     "path<TAB>stream<TAB>hex" or "path<TAB>storage"
  bento_tool.py write FILE LISTING [--big-endian]
                                     writes a container from LISTING, whose lines
                                     have the same form as the read output

Written from the published file format: a 24-byte label at the end of the
file points to a byte-coded table of contents; properties and types are
objects named by global-name values; a directory value holds 204-byte
records and each record's 4-byte reference is a key of the holding object's
reference list.
"""
import struct
import sys

MAGIC = bytes([0xA4, 0x43, 0x4D, 0xA5, 0x48, 0x64, 0x72, 0xD7])
SIZES = {1: 12, 2: 8, 3: 4, 4: 4, 5: 8, 6: 8, 7: 12, 8: 12, 9: 0, 10: 4, 11: 4, 12: 4,
         13: 4, 14: 4, 15: 4, 16: 4, 17: 4, 18: 8, 19: 8, 20: 8, 21: 12, 22: 12, 23: 12,
         24: 0, 25: 16, 26: 16}
PROP_NAME, TYPE_NAME, ASCII7 = 24, 23, 21
REFS, REF_DATA = 31, 32


class Bad(Exception):
    pass


def read_container(path):
    data = open(path, 'rb').read()
    if len(data) < 24 or data[-24:-16] != MAGIC:
        raise Bad('no label')
    label = data[-24:]
    major_le = struct.unpack('<H', label[12:14])[0]
    if major_le == 2:
        e = '<'
    elif major_le == 0x200:
        e = '>'
    else:
        raise Bad('version')
    flags, bufsize, major, minor, toc_off, toc_len = struct.unpack(e + 'HHHHII', label[8:24])
    if toc_off + toc_len > len(data) - 24:
        raise Bad('toc range')
    toc = data[toc_off:toc_off + toc_len]
    block = bufsize * 1024
    values = {}  # (object, property, type) -> list of values, each a bytearray
    obj = prop = typ = None
    cont = None
    pos = 0
    while pos < len(toc):
        code = toc[pos]
        if code == 0xFF:
            pos += 1
            continue
        if code == 24:
            pos = (pos // block + 1) * block
            continue
        n = SIZES[code]
        body = toc[pos + 1:pos + 1 + n]
        pos += 1 + n
        if code == 1:
            obj, prop, typ = struct.unpack(e + 'III', body)
            cont = None
        elif code == 2:
            prop, typ = struct.unpack(e + 'II', body)
            cont = None
        elif code == 3:
            (typ,) = struct.unpack(e + 'I', body)
            cont = None
        elif code in (4, 15) or 16 <= code <= 23:
            pass
        else:
            if cont is None:
                cont = bytearray()
                values.setdefault((obj, prop, typ), []).append(cont)
            if 9 <= code <= 13:
                cont += body[:code - 9]
                cont = None
            elif code in (5, 6):
                off, ln = struct.unpack(e + 'II', body)
                cont += data[off:off + ln]
                cont = cont if code == 6 else None
            elif code in (7, 8):
                off, ln = struct.unpack(e + 'QI', body)
                cont += data[off:off + ln]
                cont = cont if code == 8 else None
            elif code in (25, 26):
                off, ln = struct.unpack(e + 'QQ', body)
                cont += data[off:off + ln]
                cont = cont if code == 26 else None
            else:
                raise Bad('code %d' % code)
    names = {}
    for (o, p, t), vs in values.items():
        if p in (PROP_NAME, TYPE_NAME):
            names[bytes(vs[0]).rstrip(b'\0').decode('latin-1')] = o
    return e, values, names


def dir_records(raw):
    out = []
    for i in range(0, len(raw) - len(raw) % 204, 204):
        r = raw[i:i + 204]
        name = r[:136].decode('utf-16-le').split('\0')[0]
        etype, = struct.unpack('<I', r[180:184])
        out.append((name, etype, bytes(r[184:188])))
    return out


def list_tree(path):
    e, values, names = read_container(path)
    p_root, p_stg, p_stm = names['OleRootStorage'], names.get('OleStorage'), names['OleStream']
    t_dir, t_data = names['Ole2DirectoryStruct'], names['StreamData']

    def value(o, p, t):
        v = values.get((o, p, t))
        return bytes(v[0]) if v else None

    def follow(holder, ref):
        refs = value(holder, REFS, REF_DATA) or b''
        key, = struct.unpack(e + 'I', ref)
        for i in range(0, len(refs) - 7, 8):
            k, target = struct.unpack(e + 'II', refs[i:i + 8])
            if k == key:
                return target
        raise Bad('dangling reference')

    roots = sorted(o for (o, p, t) in values if p == p_root and t == t_dir)
    if not roots:
        raise Bad('no root')
    lines = []

    def walk(o, directory, prefix, skip_first):
        recs = dir_records(directory)
        for i, (name, etype, ref) in enumerate(recs):
            if (skip_first and i == 0) or etype == 0:
                continue
            full = prefix + name
            target = follow(o, ref)
            if etype == 2:
                lines.append('%s\tstream\t%s' % (full, (value(target, p_stm, t_data) or b'').hex()))
            elif etype == 1:
                lines.append('%s\tstorage' % full)
                walk(target, value(target, p_stg, t_dir) or b'', full + '/', False)

    walk(roots[0], value(roots[0], p_root, t_dir), '', True)
    return lines


class Writer:
    """Lays a container out in its own way: name objects first, data before
    the table, values split into continued segments, small values immediate,
    and filler entries in the table."""

    def __init__(self, big_endian):
        self.e = '>' if big_endian else '<'
        self.data = bytearray(b'written by the test tool\0')
        self.objects = {}  # id -> list of (property, type, bytes)
        self.next_id = 300
        self.names = {}

    def new_id(self):
        self.next_id += 7
        return self.next_id

    def name(self, text, is_type):
        if text not in self.names:
            i = self.new_id()
            self.objects[i] = [(TYPE_NAME if is_type else PROP_NAME, ASCII7, text.encode() + b'\0')]
            self.names[text] = i
        return self.names[text]

    def put(self, obj, prop, typ, raw):
        self.objects.setdefault(obj, []).append((prop, typ, raw))

    def record(self, name, etype, key, root=False):
        r = bytearray(204)
        w = name.encode('utf-16-le')[:134]
        r[:len(w)] = w
        struct.pack_into('<II', r, 176, 0, etype)
        r[184:188] = struct.pack(self.e + 'I', key)
        if root:
            struct.pack_into('<II', r, 188, 0x10000, 0xD0005)
        return bytes(r)

    def build(self, path, lines_):
        p_root = self.name('OleRootStorage', False)
        p_stg = self.name('OleStorage', False)
        t_dir = self.name('Ole2DirectoryStruct', True)
        p_stm = self.name('OleStream', False)
        t_data = self.name('StreamData', True)
        tree = {'': []}
        for line in lines_:
            parts = line.split('\t')
            full = parts[0]
            parent = full.rsplit('/', 1)[0] if '/' in full else ''
            tree.setdefault(parent, []).append(parts)
            if parts[1] == 'storage':
                tree.setdefault(full, [])

        def make(prefix, obj, prop, own_name):
            recs = [self.record(own_name, 1, 0, True)] if own_name is not None else []
            refs = b''
            key = 40
            for parts in tree.get(prefix, []):
                full = parts[0]
                child = self.new_id()
                key += 3
                refs += struct.pack(self.e + 'II', key, child)
                if parts[1] == 'stream':
                    self.put(child, p_stm, t_data, bytes.fromhex(parts[2]) if len(parts) > 2 else b'')
                    recs.append(self.record(full.split('/')[-1], 2, key))
                else:
                    make(full, child, p_stg, None)
                    recs.append(self.record(full.split('/')[-1], 1, key))
            self.put(obj, prop, t_dir, b''.join(recs))
            if refs:
                self.put(obj, REFS, REF_DATA, refs)

        make('', self.new_id(), p_root, path.replace('\\', '/').split('/')[-1])
        self.write(path)

    def segments(self, raw):
        # Data in pieces of at most 100 bytes, every other piece placed
        # after some unrelated filler.
        segs = []
        for i in range(0, len(raw), 100):
            if (i // 100) % 2:
                self.data += b'\xEE' * 3
            segs.append((len(self.data), len(raw[i:i + 100])))
            self.data += raw[i:i + 100]
        return segs

    def write(self, path):
        e = self.e
        entries = []

        def emit(code, body=b''):
            entries.append(bytes([code]) + body)

        for obj in sorted(self.objects):
            first = True
            last_prop = None
            for prop, typ, raw in self.objects[obj]:
                if first:
                    emit(1, struct.pack(e + 'III', obj, prop, typ))
                elif prop != last_prop:
                    emit(2, struct.pack(e + 'II', prop, typ))
                else:
                    emit(3, struct.pack(e + 'I', typ))
                first, last_prop = False, prop
                if len(raw) <= 4 and prop not in (PROP_NAME, TYPE_NAME):
                    emit(9 + len(raw), b'' if not raw else raw.ljust(4, b'\0'))
                else:
                    segs = self.segments(raw)
                    for i, (off, ln) in enumerate(segs):
                        more = i + 1 < len(segs)
                        if i % 3 == 1:
                            emit(8 if more else 7, struct.pack(e + 'QI', off, ln))
                        else:
                            emit(6 if more else 5, struct.pack(e + 'II', off, ln))
                emit(0xFF)
        toc_off = len(self.data)
        head = [bytes([1]) + struct.pack(e + 'III', 1, 2, 19) + bytes([13]) +
                struct.pack(e + 'I', self.next_id + 1),
                bytes([2]) + struct.pack(e + 'II', 4, 19) + bytes([5]),
                bytes([2]) + struct.pack(e + 'II', 5, 19) + bytes([5])]
        block = 512 * 4  # buffer size 2 (kilobytes), entries kept within blocks
        out = bytearray()

        def place(chunk):
            if len(out) % block + len(chunk) > block:
                out.append(24)
                out.extend(b'\0' * (block - len(out) % block))
            out.extend(chunk)

        fixups = []
        for i, h in enumerate(head):
            place(h)
            if i:
                fixups.append(len(out))
                out.extend(b'\0' * 8)
        for ent in entries:
            place(ent)
        toc_len = len(out)
        struct.pack_into(e + 'II', out, fixups[0], toc_off, toc_len)
        struct.pack_into(e + 'II', out, fixups[1], 0, toc_off + toc_len + 24)
        label = MAGIC + struct.pack(e + 'HHHHII', 0x0101, 2, 2, 0, toc_off, toc_len)
        with open(path, 'wb') as f:
            f.write(bytes(self.data) + bytes(out) + label)


def main(argv):
    if len(argv) >= 3 and argv[1] == 'read':
        try:
            for line in list_tree(argv[2]):
                print(line)
        except (Bad, KeyError, struct.error, UnicodeDecodeError) as err:
            print('error: %s' % err)
            return 2
        return 0
    if len(argv) >= 4 and argv[1] == 'write':
        lines_ = [l.rstrip('\n') for l in open(argv[3]) if l.strip()]
        Writer('--big-endian' in argv).build(argv[2], lines_)
        return 0
    print(__doc__)
    return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
