# GDB pretty-printers and the proptree-dump command for proptree.
#
# Everything here reads the objects from the inferior's memory by the
# library's layout, and never calls into the inferior, so it works the same
# on a live process and on a core file, and on a library built without
# debug information (the packaged one is stripped).
#
# Loading:
#   - automatically, for the shared library, from GDB's auto-load folder
#     (share/gdb/auto-load/<libdir>/libproptree.so.<version>-gdb.py), or
#     beside the DLL on Windows (proptree.dll-gdb.py);
#   - by hand: (gdb) source <prefix>/share/proptree/gdb/proptree_printers.py
#
# What it shows:
#   - a PropHandle of any kind, and proptree::Value, Record, List and Array:
#     the kind, the mode and the count, with the entries as children (a
#     record as a map of keys to values, a list or array as its items), so
#     that `print` folds them and front ends expand them;
#   - `proptree-dump EXPR [DEPTH]`: the structure below a handle, drawn as
#     proptree::dump draws it, DEPTH levels deep at most.

import math
import struct
from decimal import Decimal

import gdb
import gdb.printing

# ---- Layout -----------------------------------------------------------------
# Byte offsets of the 64-bit builds (Linux, and MinGW's Windows DLL), both
# with libstdc++. tests/debugger_layout_test.cpp checks every NAME = number
# line of this block against objects the library makes, in every build of
# the suite; keep the block in this form.
# begin layout
HANDLE_OFFSET = 16          # the handle part follows the counter part
COUNTER_COUNT = 8           # int32: the reference count
COUNTER_KIND = 14           # uint8: 1 value, 2 record, 3 list, 4 array
COUNTER_FLAGS = 15          # uint8: bit 0 sorting, bit 1 fixed mode
FLAG_SORTING = 1
FLAG_FIXED = 2
HANDLE_STORED = 8           # in the handle part: the handle itself, while alive
VTABLE_GAP = 48             # second vtable pointer minus the first
VALUE_RECORD = 32           # the 32-byte value record
RECORD_SLOTS = 32           # fixed mode's slot vector
RECORD_MAP = 104            # map mode's ordered map
LIST_SENTINEL = 56          # the ring's sentinel node
LIST_COUNT = 80             # uint64: the item count
LIST_NODE_NEXT = 0
LIST_NODE_ITEM = 16
ARRAY_ITEMS = 32            # the item vector
VECTOR_BEGIN = 0
VECTOR_END = 8
MAP_HEADER = 8              # the tree's header node inside the map
MAP_NODE_COUNT = 40         # uint64: the number of keys
TREE_PARENT = 8             # in a tree node (and the header: the root)
TREE_LEFT = 16              # (the header: the leftmost node)
TREE_RIGHT = 24
TREE_KEY = 32               # uint64 key, then the stored handle
TREE_VALUE = 40
# end layout

KIND_NAMES = {1: "value", 2: "record", 3: "list", 4: "array"}
# The class each kind is, as its type information names it.
KIND_CLASSES = {
    1: "PropertyValueInnerObject",
    2: "PropertyInnerObject",
    3: "PropertyListInnerObject",
    4: "PropertyArrayInnerObject",
}

# Past this many entries a walk stops: memory that is not what it should be
# (a dead object, a torn core) must not send a walk round for ever.
MAX_WALK = 1 << 24

# Past this depth dump's indentation stays and the line names its depth.
DUMP_INDENT_LEVELS = 16

INLINE_IDS = frozenset((1, 2, 3, 4, 5, 6, 9, 15, 16, 18))
HEAP_IDS = frozenset((7, 12, 13, 14))
COPY_IDS = {8: 2, 10: 4, 11: 3}  # id -> kind of the object it holds
SHARED_IDS = frozenset((17, 19, 20))


class Unreadable(Exception):
    """Memory that the inferior (or the core) does not have."""


def _read(addr, size):
    if addr <= 0 or addr + size > (1 << 64):
        raise Unreadable(addr)
    try:
        return bytes(gdb.selected_inferior().read_memory(addr, size))
    except (gdb.MemoryError, gdb.error, OverflowError, ValueError):
        raise Unreadable(addr)


def _u64(addr):
    return struct.unpack("<Q", _read(addr, 8))[0]


def _i64(addr):
    return struct.unpack("<q", _read(addr, 8))[0]


# ---- Objects ------------------------------------------------------------------


class Obj(object):
    """What a handle names: `state` is "ok", "null", "dead", "unknown" (a
    live-looking object of no kind the library has) or "unreadable"."""

    def __init__(self, handle, state, kind=0, refcount=0, flags=0):
        self.handle = handle
        self.state = state
        self.kind = kind
        self.refcount = refcount
        self.flags = flags

    @property
    def kind_name(self):
        return KIND_NAMES.get(self.kind, "object")

    @property
    def fixed(self):
        return bool(self.flags & FLAG_FIXED)

    @property
    def sorting(self):
        return bool(self.flags & FLAG_SORTING)


def _class_name_of(vptr):
    """The class name the type information under a vtable pointer gives,
    or None where there is none to read (a build without it)."""
    try:
        info = _u64(vptr - 8)
        if info == 0:
            return None
        name = _u64(info + 8)
        raw = _read(name, 96)
    except Unreadable:
        return None
    return raw.split(b"\0", 1)[0].decode("ascii", "replace")


def inspect(handle):
    """The object behind a handle, checked as far as memory allows."""
    if handle == 0:
        return Obj(0, "null")
    counter = handle - HANDLE_OFFSET
    try:
        head = _read(counter, HANDLE_OFFSET + 16)
    except Unreadable:
        return Obj(handle, "unreadable")
    vptr1, count, pins, kind, flags, vptr2, stored = struct.unpack("<QiHBBQQ", head)
    # A live object's handle part holds its own address; a dying one's links
    # it into the destruction's work list, and a freed one's is whatever the
    # allocator left there.
    if stored != handle:
        return Obj(handle, "dead")
    # Both vtable pointers of one object lie a fixed distance apart in the
    # same vtable group, whose second part names the way back to the first;
    # the allocator's free lists overwrite the first of them.
    try:
        sound = vptr2 - vptr1 == VTABLE_GAP and _i64(vptr2 - 16) == -HANDLE_OFFSET
        sound = sound and _u64(vptr1 - 8) == _u64(vptr2 - 8)
    except Unreadable:
        sound = False
    if not sound:
        return Obj(handle, "dead")
    if kind not in KIND_NAMES:
        return Obj(handle, "unknown", kind, count, flags)
    name = _class_name_of(vptr1)
    if name is not None and not name.endswith(str(len(KIND_CLASSES[kind])) + KIND_CLASSES[kind] + "E"):
        return Obj(handle, "unknown", kind, count, flags)
    return Obj(handle, "ok", kind, count, flags)


def value_record(obj):
    """(type id, size, 16 data bytes) of a value."""
    raw = _read(obj.handle - HANDLE_OFFSET + VALUE_RECORD, 32)
    type_id, _reserved, size = struct.unpack("<iIQ", raw[:16])
    return type_id, size, raw[16:32]


def _vector(addr):
    begin = _u64(addr + VECTOR_BEGIN)
    end = _u64(addr + VECTOR_END)
    n = (end - begin) // 8 if end >= begin else 0
    return begin, min(n, MAX_WALK)


def entry_count(obj):
    """Slots (fixed mode) or keys (map mode) of a record, items of a list
    or array: the count dump's first line gives."""
    base = obj.handle - HANDLE_OFFSET
    if obj.kind == 2:
        if obj.fixed:
            return _vector(base + RECORD_SLOTS)[1]
        return _u64(base + RECORD_MAP + MAP_NODE_COUNT)
    if obj.kind == 3:
        return _u64(base + LIST_COUNT)
    return _vector(base + ARRAY_ITEMS)[1]


def record_entries(obj):
    """(key, value handle) pairs in ascending key order: every slot in fixed
    mode, every key in map mode."""
    base = obj.handle - HANDLE_OFFSET
    if obj.fixed:
        begin, n = _vector(base + RECORD_SLOTS)
        for i in range(n):
            yield i, _u64(begin + 8 * i)
        return
    tree = base + RECORD_MAP
    header = tree + MAP_HEADER
    count = min(_u64(tree + MAP_NODE_COUNT), MAX_WALK)
    node = _u64(header + TREE_LEFT)
    for _ in range(count):
        if node == header or node == 0:
            return
        yield _u64(node + TREE_KEY), _u64(node + TREE_VALUE)
        # The in-order successor.
        right = _u64(node + TREE_RIGHT)
        if right:
            node = right
            while True:
                left = _u64(node + TREE_LEFT)
                if not left:
                    break
                node = left
        else:
            parent = _u64(node + TREE_PARENT)
            while node == _u64(parent + TREE_RIGHT):
                node = parent
                parent = _u64(node + TREE_PARENT)
            # The root's parent is the header, whose right is the rightmost
            # node: stepping past the last node lands on the header.
            if _u64(node + TREE_RIGHT) != parent:
                node = parent


def sequence_items(obj):
    """The item handles of a list or array, first to last."""
    base = obj.handle - HANDLE_OFFSET
    if obj.kind == 4:
        begin, n = _vector(base + ARRAY_ITEMS)
        for i in range(n):
            yield _u64(begin + 8 * i)
        return
    sentinel = base + LIST_SENTINEL
    count = min(_u64(base + LIST_COUNT), MAX_WALK)
    node = _u64(sentinel + LIST_NODE_NEXT)
    for _ in range(count):
        if node == sentinel or node == 0:
            return
        yield _u64(node + LIST_NODE_ITEM)
        node = _u64(node + LIST_NODE_NEXT)


def children_of(obj):
    """(label, handle) of each entry: keys for records, positions otherwise."""
    if obj.kind == 2:
        return record_entries(obj)
    return enumerate(sequence_items(obj))


# ---- Content as the C++ layer reads it ---------------------------------------


def real_text(d):
    """A double as std::to_chars writes it: the shortest text that reads
    back the same, fixed or scientific, whichever is shorter (fixed on a
    tie), integers in fixed notation digit for digit."""
    if d != d:
        return "-nan" if math.copysign(1.0, d) < 0 else "nan"
    if math.isinf(d):
        return "-inf" if d < 0 else "inf"
    sign = "-" if math.copysign(1.0, d) < 0 else ""
    a = abs(d)
    if a == 0:
        return sign + "0"
    t = Decimal(repr(a)).as_tuple()
    digits = "".join(map(str, t.digits)).rstrip("0") or "0"
    exp = t.exponent + (len(t.digits) - len(digits))
    point = len(digits) + exp
    sci_exp = point - 1
    sci = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    sci += "e" + ("-" if sci_exp < 0 else "+") + "%02d" % abs(sci_exp)
    if exp >= 0:
        fixed = str(int(a))
    elif point > 0:
        fixed = digits[:point] + "." + digits[point:]
    else:
        fixed = "0." + "0" * (-point) + digits
    return sign + (fixed if len(fixed) <= len(sci) else sci)


def number_of(type_id, size, data):
    """The number the C++ layer reads under its number ids (1, 3, 4, 5, 6
    and 9 at their widths), as a Python int or float; None otherwise."""
    shapes = {1: (1, "<B"), 3: (4, "<i"), 4: (4, "<I"), 5: (8, "<q"), 6: (8, "<Q"), 9: (8, "<d")}
    shape = shapes.get(type_id)
    if shape is None or size != shape[0]:
        return None
    return struct.unpack(shape[1], data[: shape[0]])[0]


def inline_text(type_id, size, data):
    """An inline value as dump draws it: `-1 (id 3)`, `true (id 1)`,
    `0xab0201 (id 18)`."""
    n = number_of(type_id, size, data)
    if n is None:
        text = "0x" + "".join("%02x" % data[i] for i in reversed(range(min(size, 16))))
    elif type_id == 1 and n <= 1:
        text = "true" if n else "false"
    elif type_id == 9:
        text = real_text(n)
    else:
        text = str(n)
    return text + " (id %d)" % type_id


def text_units(type_id, size, data):
    """The code units of a string value (bytes for id 12, 16-bit units for
    id 13), without the one terminator a string set with size 0 carries."""
    width = 1 if type_id == 12 else 2
    n = size // width
    ptr = struct.unpack("<Q", data[:8])[0]
    if ptr == 0 or n == 0:
        return []
    n = min(n, MAX_WALK)
    raw = _read(ptr, n * width)
    units = list(raw) if width == 1 else list(struct.unpack("<%dH" % n, raw))
    if units[-1] == 0:
        units.pop()
    return units


def _ascii_unit(out, c, wide):
    """The quote, the backslash, newline and tab as C writes them; other
    ASCII control characters escaped in the string's own units."""
    if c in (0x22, 0x5C):
        out.append(b"\\" + bytes((c,)))
    elif c == 0x0A:
        out.append(b"\\n")
    elif c == 0x09:
        out.append(b"\\t")
    elif 0x20 <= c < 0x7F:
        out.append(bytes((c,)))
    elif wide:
        out.append(b"\\u%04x" % c)
    else:
        out.append(b"\\x%02x" % c)


def _utf8_sequence(s, i):
    """(length, code point) of the well-formed UTF-8 sequence at s[i] (a
    byte of at least 0x80), or (0, 0): no overlong form, no surrogate,
    nothing above U+10FFFF."""
    c = s[i]
    lo, hi = 0x80, 0xBF
    if 0xC2 <= c <= 0xDF:
        n = 2
    elif 0xE0 <= c <= 0xEF:
        n = 3
        if c == 0xE0:
            lo = 0xA0
        elif c == 0xED:
            hi = 0x9F
    elif 0xF0 <= c <= 0xF4:
        n = 4
        if c == 0xF0:
            lo = 0x90
        elif c == 0xF4:
            hi = 0x8F
    else:
        return 0, 0
    if len(s) - i < n or not lo <= s[i + 1] <= hi:
        return 0, 0
    cp = c & (0x7F >> n)
    for k in range(1, n):
        if k > 1 and s[i + k] & 0xC0 != 0x80:
            return 0, 0
        cp = cp << 6 | s[i + k] & 0x3F
    return n, cp


def quoted(units, wide):
    """A string as dump quotes it, as UTF-8 text: well-formed UTF-8 (and
    16-bit text, converted) as it is; control characters (C0, DEL, C1),
    bytes that begin no well-formed sequence and lone surrogates escaped in
    the string's own units, \\xHH for bytes and \\uHHHH for 16-bit units."""
    out = [b'u"' if wide else b'"']
    i = 0
    n = len(units)
    while i < n:
        c = units[i]
        if c < 0x80:
            _ascii_unit(out, c, wide)
            i += 1
        elif wide:
            if 0xD800 <= c <= 0xDBFF and i + 1 < n and 0xDC00 <= units[i + 1] <= 0xDFFF:
                out.append(chr(0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00)).encode("utf-8"))
                i += 2
                continue
            if c <= 0x9F or 0xD800 <= c <= 0xDFFF:
                out.append(b"\\u%04x" % c)
            else:
                out.append(chr(c).encode("utf-8"))
            i += 1
        else:
            length, cp = _utf8_sequence(units, i)
            if length == 0 or cp <= 0x9F:
                step = max(length, 1)
                out.extend(b"\\x%02x" % units[i + k] for k in range(step))
                i += step
            else:
                out.append(bytes(units[i : i + length]))
                i += length
    out.append(b'"')
    return b"".join(out).decode("utf-8")


def heap_text(type_id, size, data):
    if type_id in (12, 13):
        return quoted(text_units(type_id, size, data), type_id == 13)
    ptr = struct.unpack("<Q", data[:8])[0]
    text = "bytes (%d, id %d)" % (size, type_id)
    shown = min(size, 16)
    if ptr and shown:
        text += "".join(" %02x" % b for b in _read(ptr, shown))
    if shown < size:
        text += " ..."
    return text


def value_text(type_id, size, data):
    """A value that holds no object, as dump draws it."""
    if type_id == 0:
        return "empty"
    if type_id in INLINE_IDS:
        return inline_text(type_id, size, data)
    if type_id in HEAP_IDS:
        return heap_text(type_id, size, data)
    if type_id in SHARED_IDS:
        return "shared (id %d)" % type_id
    return "id %d" % type_id


def held_handle(data):
    return struct.unpack("<Q", data[:8])[0]


def plural(n, one, many):
    return "%d %s" % (n, one if n == 1 else many)


def object_words(obj):
    """`record (map, 2 keys)`, `list (3 items)`: dump's line for an object."""
    n = entry_count(obj)
    if obj.kind == 2:
        if obj.fixed:
            return "record (fixed, %s)" % plural(n, "slot", "slots")
        return "record (map, %s)" % plural(n, "key", "keys")
    return "%s (%s)" % (obj.kind_name, plural(n, "item", "items"))


def state_words(obj):
    """How a handle that names no live object of a known kind prints."""
    if obj.state == "null":
        return "null"
    if obj.state == "dead":
        return "<dead proptree handle 0x%x>" % obj.handle
    if obj.state == "unreadable":
        return "<unreadable proptree handle 0x%x>" % obj.handle
    return "<proptree handle 0x%x of no known kind (%d)>" % (obj.handle, obj.kind)


# ---- The dump -----------------------------------------------------------------


def _indent(depth):
    text = "  " * min(depth, DUMP_INDENT_LEVELS)
    if depth > DUMP_INDENT_LEVELS:
        text += "(depth %d) " % depth
    return text


def dump_text(handle, max_depth=None):
    """What proptree::dump returns for the object behind `handle` (as its
    own kind), with lines below `max_depth` left out: an object at the
    limit that holds entries gets one line that counts them instead.

    Each record, list and array is drawn once, on the line where it is first
    met; met again it takes one line naming that line, as an open one (a
    cycle) or one printed before."""
    out = []
    # (handle, depth, label) with label None, ("key", k) or ("pos", i).
    work = [(handle, 0, None)]
    drawn = {}  # handle -> [line, open]
    open_stack = []  # the drawn objects above the line, one per depth
    line = 0
    while work:
        h, depth, label = work.pop()
        line += 1
        while len(open_stack) > depth:
            drawn[open_stack.pop()][1] = False
        text = _indent(depth)
        if label is not None:
            text += "%d: " % label[1] if label[0] == "key" else "[%d] " % label[1]
        obj = inspect(h)
        if obj.state == "null":
            out.append(text + "null")
            continue
        if obj.state != "ok":
            out.append(text + state_words(obj))
            continue
        try:
            if obj.kind == 1:
                type_id, size, data = value_record(obj)
                if type_id not in COPY_IDS:
                    out.append(text + value_text(type_id, size, data))
                    continue
                held = inspect(held_handle(data))
                if held.state == "null":
                    out.append(text + "null")
                    continue
                if held.state != "ok":
                    out.append(text + state_words(held))
                    continue
                obj = held
                if obj.kind == 1:
                    out.append(text + "<a value held where an object belongs>")
                    continue
            before = drawn.get(obj.handle)
            if before is not None:
                if before[1]:
                    out.append(text + "%s (open at line %d: a cycle, not followed)" % (obj.kind_name, before[0]))
                else:
                    out.append(text + "%s (printed at line %d: held again, not repeated)" % (obj.kind_name, before[0]))
                continue
            out.append(text + object_words(obj))
            drawn[obj.handle] = [line, True]
            open_stack.append(obj.handle)
            entries = list(children_of(obj))
            if max_depth is not None and depth >= max_depth:
                if entries:
                    out.append(_indent(depth + 1) + "... (%s below the depth limit)"
                               % plural(len(entries), "entry", "entries"))
                    line += 1
                continue
            kind = "key" if obj.kind == 2 else "pos"
            for n, child in reversed(entries):
                work.append((child, depth + 1, (kind, n)))
        except Unreadable as e:
            out.append(text + "<unreadable memory at 0x%x>" % e.args[0])
    return "".join(l + "\n" for l in out)


# ---- Printers -----------------------------------------------------------------

_handle_type = [None]


def _as_handle_value(addr):
    """A child GDB prints with these printers again: the address as a
    PropHandle of the program's own, or as a number where it has none."""
    for _ in range(2):
        t = _handle_type[0]
        if t is None:
            try:
                t = _handle_type[0] = gdb.lookup_type("PropHandle")
            except gdb.error:
                return addr
        try:
            return gdb.Value(addr).cast(t)
        except (gdb.error, RuntimeError):
            _handle_type[0] = None  # a type of a program no longer loaded
    return addr


class HandlePrinter(object):
    """A PropHandle, or the handle a proptree::Value, Record, List or Array owns."""

    def __init__(self, handle):
        self.obj = inspect(handle)
        self.hint = None
        self.text = None
        self.entries = None
        try:
            self._prepare()
        except Unreadable as e:
            self.text = "<unreadable memory at 0x%x>" % e.args[0]
            self.entries = None
            self.hint = None

    def _prepare(self):
        obj = self.obj
        if obj.state != "ok":
            self.text = state_words(obj)
            return
        if obj.kind == 1:
            type_id, size, data = value_record(obj)
            if type_id in COPY_IDS:
                # A copy shows the object it holds in its place, as dump
                # does, with that object's entries as its own children, so
                # that a front end expands it there.
                held = inspect(held_handle(data))
                if held.state == "ok" and held.kind == 1:
                    self.text = "<a value held where an object belongs>"
                    return
                self.obj = held
                self._prepare()
                return
            if type_id in SHARED_IDS:
                # Says so, with the object as a child: shares may form
                # cycles, which GDB's max-depth ends.
                self.text = "shared (id %d)" % type_id
                held = held_handle(data)
                if held:
                    self.entries = [("object", held)]
                return
            self.text = value_text(type_id, size, data)
            return
        words = object_words(obj)
        extra = ["refcount %d" % obj.refcount]
        if obj.sorting:
            extra.append("being sorted")
        self.text = "proptree %s [%s]" % (words, ", ".join(extra))
        self.hint = "map" if obj.kind == 2 else "array"
        self.entries = children_of(obj)

    def to_string(self):
        return self.text

    def display_hint(self):
        return self.hint

    def children(self):
        if self.entries is None:
            return
        # Memory that ends, or a program that changed under a front end,
        # ends the children: never an error trace in the middle of `print`.
        try:
            if self.hint == "map":
                i = 0
                for key, h in self.entries:
                    yield "[%d]" % i, key
                    yield "[%d]" % (i + 1), _as_handle_value(h)
                    i += 2
            else:
                for label, h in self.entries:
                    yield "[%s]" % label, _as_handle_value(h)
        except (Unreadable, gdb.error):
            return


class ScalarPrinter(object):
    """A value without children: GDB's machine interface shows a printer
    with a children method as `{...}`, whatever its text, so the text of a
    number or a string must come from one without."""

    def __init__(self, printer):
        self.printer = printer
        self.obj = printer.obj

    def to_string(self):
        return self.printer.to_string()


def _printer_for(printer):
    return printer if printer.entries is not None else ScalarPrinter(printer)


def _handle_of_wrapper(val):
    """The handle a proptree::Value, Record, List or Array owns: its one word."""
    addr = val.address
    if addr is not None:
        return _u64(int(addr))
    return int(val["h_"])


class WrapperPrinter(HandlePrinter):
    def __init__(self, val):
        try:
            handle = _handle_of_wrapper(val)
        except (Unreadable, gdb.error):
            handle = None
        if handle is None:
            self.obj = Obj(0, "unreadable")
            self.hint = None
            self.entries = None
            self.text = "<unreadable proptree handle>"
            return
        HandlePrinter.__init__(self, handle)


WRAPPERS = ("proptree::Value", "proptree::Record", "proptree::List", "proptree::Array")


def _is_handle_type(t):
    if t.name == "PropHandle":
        return True
    s = t.strip_typedefs()
    return s.code == gdb.TYPE_CODE_PTR and s.target().strip_typedefs().tag == "PropObject"


def _remember_handle_type(t):
    # The type of the handle being printed, kept fresh: a program loaded
    # later brings types of its own.
    _handle_type[0] = t


def lookup(val):
    t = val.type
    try:
        if _is_handle_type(t):
            _remember_handle_type(t)
            return _printer_for(HandlePrinter(int(val)))
        s = t.strip_typedefs().unqualified()
        if s.code == gdb.TYPE_CODE_STRUCT and s.tag in WRAPPERS:
            try:
                _remember_handle_type(val["h_"].type)
            except gdb.error:
                pass
            return _printer_for(WrapperPrinter(val))
    except gdb.error:
        return None
    return None


# ---- The command --------------------------------------------------------------


def handle_of_expression(expr):
    val = gdb.parse_and_eval(expr)
    s = val.type.strip_typedefs().unqualified()
    if s.code == gdb.TYPE_CODE_REF or s.code == gdb.TYPE_CODE_RVALUE_REF:
        val = val.referenced_value()
        s = val.type.strip_typedefs().unqualified()
    if s.code == gdb.TYPE_CODE_STRUCT:
        if s.tag in WRAPPERS:
            return _handle_of_wrapper(val)
        raise gdb.GdbError("proptree-dump: %s is a %s, not a handle" % (expr, s))
    return int(val) & ((1 << 64) - 1)


class DumpCommand(gdb.Command):
    """Draw the structure below a proptree handle as proptree::dump draws it.

Usage: proptree-dump EXPR [DEPTH]

EXPR is a PropHandle (or any pointer or address) or a proptree::Value,
Record, List or Array. DEPTH, when given, is how many levels below the
object are drawn; the entries of an object at that level are counted on
one line instead. Everything is read from memory: nothing in the program
runs, so this works on a core file too."""

    def __init__(self):
        super(DumpCommand, self).__init__("proptree-dump", gdb.COMMAND_DATA, gdb.COMPLETE_EXPRESSION)

    def invoke(self, arg, from_tty):
        arg = arg.strip()
        if not arg:
            raise gdb.GdbError("usage: proptree-dump EXPR [DEPTH]")
        depth = None
        parts = arg.rsplit(None, 1)
        if len(parts) == 2 and parts[1].isdigit():
            arg, depth = parts[0], int(parts[1])
        try:
            handle = handle_of_expression(arg)
        except Unreadable as e:
            raise gdb.GdbError("proptree-dump: unreadable memory at 0x%x" % e.args[0])
        gdb.write(dump_text(handle, depth))


def register(objfile=None):
    """Registers the printers for `objfile` (every objfile when None) and
    the command, once per GDB session."""
    gdb.printing.register_pretty_printer(objfile, _Printer(), replace=True)
    if not getattr(gdb, "_proptree_dump_command", False):
        DumpCommand()
        gdb._proptree_dump_command = True


class _Printer(object):
    """One entry in GDB's printer list, named so `info pretty-printer` and
    `disable pretty-printer` find it."""

    def __init__(self):
        self.name = "proptree"
        self.enabled = True
        self.subprinters = None

    def __call__(self, val):
        return lookup(val)


register(gdb.current_objfile())
