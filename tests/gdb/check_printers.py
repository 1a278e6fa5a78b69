# Run by GDB in batch mode on gdb_target (see run_gdb_test.cmake):
#   PROPTREE_GDB_MODE=live: runs the program to proptree_gdb_stop, checks,
#       and writes a core file to PROPTREE_GDB_CORE;
#   PROPTREE_GDB_MODE=core: the same checks on that core file.
# The printers must have been loaded by GDB's auto-load, from the script
# named PROPTREE_GDB_SCRIPT beside the library. Every case's dump, written
# by the program, is compared with what proptree-dump prints and with what
# the printers show, walked the way `print` walks them.
import os
import re
import sys

import gdb

failures = []


def fail(what):
    failures.append(what)
    sys.stdout.write("FAIL: %s\n" % what)


def run(command):
    return gdb.execute(command, to_string=True)


def read_cases(path):
    """(expression, dump text) pairs, in the program's order."""
    data = open(path, "rb").read()
    cases = []
    at = 0
    while at < len(data):
        end = data.index(b"\n", at)
        header = data[at:end].decode()
        assert header.startswith("case "), header
        at = end + 1
        end = data.index(b"\n", at)
        n = int(data[at:end])
        at = end + 1
        cases.append((header[5:], data[at : at + n].decode("utf-8")))
        at += n + 1
    return cases


# ---- From what the printers show to dump's lines ------------------------------

OBJECT_TEXT = re.compile(r"^proptree ((?:record|list|array) \(.*\)) \[refcount -?\d+(?:, being sorted)?\]$")


def render(val, max_depth=None):
    """dump's picture of `val`, from the printers' to_string and children
    alone, as `print` and a front end see the structure: each object drawn
    once, and below `max_depth` counted instead of drawn, as proptree-dump
    does."""
    lines = []
    drawn = {}
    open_stack = []
    work = [(val, 0, None)]
    while work:
        v, depth, label = work.pop()
        while len(open_stack) > depth:
            drawn[open_stack.pop()][1] = False
        prefix = indent(depth)
        if label is not None:
            prefix += label
        printer = gdb.default_visualizer(v)
        if printer is None:
            lines.append(prefix + "<no printer for %s>" % v.type)
            continue
        text = str(printer.to_string())
        m = OBJECT_TEXT.match(text)
        if not m:
            lines.append(prefix + text)
            continue
        # The object the line shows (a private copy's, for a value that
        # holds one), which may be met again.
        handle = printer.obj.handle
        kind = m.group(1).split(" ", 1)[0]
        if handle in drawn:
            line, is_open = drawn[handle]
            lines.append(prefix + ("%s (open at line %d: a cycle, not followed)" if is_open
                                   else "%s (printed at line %d: held again, not repeated)") % (kind, line))
            continue
        lines.append(prefix + m.group(1))
        drawn[handle] = [len(lines), True]
        open_stack.append(handle)
        children = list(printer.children()) if hasattr(printer, "children") else []
        entries = []
        if printer.display_hint() == "map":
            for i in range(0, len(children), 2):
                entries.append(("%d: " % int(children[i][1]), children[i + 1][1]))
        else:
            for i, (_, child) in enumerate(children):
                entries.append(("[%d] " % i, child))
        if max_depth is not None and depth >= max_depth:
            if entries:
                lines.append(indent(depth + 1) + "... (%d %s below the depth limit)"
                             % (len(entries), "entry" if len(entries) == 1 else "entries"))
            continue
        for label, child in reversed(entries):
            work.append((child, depth + 1, label))
    return "".join(l + "\n" for l in lines)


def indent(depth):
    return "  " * min(depth, 16) + ("(depth %d) " % depth if depth > 16 else "")


REFERENCE = re.compile(r"^(record|list|array) \((?:printed|open) at line (\d+): .*\)$")
OBJECT_LINE = re.compile(r"^(?:record|list|array) \(")


def depth_limited(text, limit):
    """What a dump down to `limit` levels (two spaces each) shows, read from
    the full dump: one line for the entries left out below each object at
    the limit, and lines counted in what is shown. An object is drawn where
    it is first shown, so one first drawn below the limit is drawn in full
    where it is met again above it, and the lines that name an object
    printed before (or open above) name its line in the shown text."""
    lines = text.splitlines()
    # Each line: depth, label, content; a reference line stands for the
    # object drawn on the line it names.
    parsed = []
    for line in lines:
        body = line.lstrip(" ")
        depth = (len(line) - len(body)) // 2
        d = re.match(r"^\(depth (\d+)\) ", body)
        if d:
            depth = int(d.group(1))
            body = body[d.end():]
        label = ""
        if depth > 0:
            lm = re.match(r"^(\[\d+\] |\d+: )", body)
            label = lm.group(1)
            body = body[lm.end():]
        parsed.append((depth, label, body))

    def children(index):
        depth = parsed[index][0]
        i = index + 1
        while i < len(parsed) and parsed[i][0] > depth:
            if parsed[i][0] == depth + 1:
                yield i
            i += 1

    out = []
    drawn = {}  # line of the full dump -> line of the shown text
    open_stack = []  # (depth, full line) of the objects open above
    work = [(0, 0, "")]  # (index of the line, depth, label)
    while work:
        index, depth, label = work.pop()
        while open_stack and open_stack[-1][0] >= depth:
            open_stack.pop()
        prefix = "  " * min(depth, 16) + ("(depth %d) " % depth if depth > 16 else "") + label
        content = parsed[index][2]
        ref = REFERENCE.match(content)
        if ref:
            index = int(ref.group(2)) - 1
            content = parsed[index][2]
            kind = ref.group(1)
            if any(full == index for _, full in open_stack):
                out.append(prefix + "%s (open at line %d: a cycle, not followed)" % (kind, drawn[index]))
                continue
        if not OBJECT_LINE.match(content):
            out.append(prefix + content)
            continue
        if index in drawn:
            out.append(prefix + "%s (printed at line %d: held again, not repeated)"
                       % (content.split(" ", 1)[0], drawn[index]))
            continue
        out.append(prefix + content)
        drawn[index] = len(out)
        entries = list(children(index))
        if depth >= limit:
            if entries:
                out.append("  " * min(depth + 1, 16) + "... (%d %s below the depth limit)"
                           % (len(entries), "entry" if len(entries) == 1 else "entries"))
            continue
        open_stack.append((depth, index))
        for child in reversed(entries):
            work.append((child, depth + 1, parsed[child][1]))
    return "".join(l + "\n" for l in out)


# ---- The checks -----------------------------------------------------------------


def check_auto_load():
    name = os.environ.get("PROPTREE_GDB_SCRIPT", "")
    if not name:
        # A static library: the module was sourced, for every objfile.
        if not re.search(r"^global pretty-printers:\n(  .*\n)*  proptree$", run("info pretty-printer"), re.M):
            fail("the sourced module registered no global printer")
        return
    loaded = run("info auto-load python-scripts")
    if not re.search(r"^Yes\s+\S*" + re.escape(name) + r"\s*$", loaded, re.M):
        fail("%s was not auto-loaded:\n%s" % (name, loaded))


def check_cases(cases):
    for expr, expected in cases:
        dumped = run("proptree-dump " + expr)
        if dumped != expected:
            fail("proptree-dump %s:\n--- dump\n%s--- proptree-dump\n%s" % (expr, expected, dumped))
        shown = render(gdb.parse_and_eval(expr))
        if shown != expected:
            fail("printers of %s:\n--- dump\n%s--- printers\n%s" % (expr, expected, shown))
    # Depth limits: proptree-dump against the printers' children walked to
    # the same depth, and against what the full dump says it must show.
    for expr, expected in cases:
        if expected.count("\n") < 2:
            continue
        for limit in (0, 1, 3):
            got = run("proptree-dump %s %d" % (expr, limit))
            want = render(gdb.parse_and_eval(expr), limit)
            if got != want:
                fail("proptree-dump %s %d:\n--- printers\n%s--- proptree-dump\n%s" % (expr, limit, want, got))
            want = depth_limited(expected, limit)
            if got != want:
                fail("proptree-dump %s %d:\n--- from the full dump\n%s--- proptree-dump\n%s" % (expr, limit, want, got))


def check_prints():
    sanitized = int(gdb.parse_and_eval("g_sanitized")) != 0
    expect = [
        # The C++ layer's types show their object as a handle of it does.
        ("g_small_record", r'proptree record \(map, 2 keys\) \[refcount 2\] = \{\[1\] = "Ada", \[2\] = 1815 \(id 3\)\}'),
        ("g_small_record.h_", r'proptree record \(map, 2 keys\) \[refcount 2\] = \{\[1\] = "Ada", \[2\] = 1815 \(id 3\)\}'),
        ("g_fixed_record", r"proptree record \(fixed, 3 slots\) \[refcount 3\] = \{\[0\] = 1\.5 \(id 9\), \[1\] = null, \[2\] = true \(id 1\)\}"),
        ("g_list", r"proptree list \(3 items\) \[refcount 1\] = \{proptree record \(map, 2 keys\) \[refcount 2\] = \{.*\}, proptree record \(fixed, 3 slots\) \[refcount 3\] = \{.*\}, null\}"),
        ("g_array", r"proptree array \(1 item\) \[refcount 1\] = \{proptree record \(fixed, 3 slots\) .*\}"),
        ("g_number", r"-42 \(id 3\)"),
        ("g_text", re.escape('u"Zo\u00eb"')),
        ("g_copy", r'proptree record \(map, 2 keys\) \[refcount 1\] = \{\[1\] = "Ada", \[2\] = 1815 \(id 3\)\}'),
        # A handle declared in C.
        ("g_from_c", r'proptree record \(map, 3 keys\) \[refcount 1\] = \{\[1\] = "from C", \[2\] = -5 \(id 5\), \[3\] = 0\.25 \(id 9\)\}'),
        ("g_sorting", r"proptree list \(3 items\) \[refcount 1\] = \{proptree record .*\}"),
        ("g_moved_from", r"null"),
        ("g_null", r"null"),
        ("g_stranger", r"<proptree handle 0x[0-9a-f]+ of no known kind \(0\)>"),
        ("g_not_an_object", r"<dead proptree handle 0x[0-9a-f]+>"),
        ("g_unreadable", r"<unreadable proptree handle 0x10>"),
        ("g_handles[1]", r"proptree record \(map, 1 key\) \[refcount 2\] = \{\[7\] = proptree list \(1 item\) \[refcount 1\] = \{proptree record \(map, 1 key\) \[refcount 2\] = \{\[7\] = proptree list.*"),
    ]
    # A freed block is known by what the C library's allocator writes into
    # its first words; AddressSanitizer keeps freed blocks as they were.
    if not sanitized:
        expect.append(("g_dead", r"<dead proptree handle 0x[0-9a-f]+>"))
    for expr, pattern in expect:
        out = run("print " + expr)
        m = re.match(r"^\$\d+ = (.*)\n$", out, re.S)
        if not m or not re.match(pattern + "$", m.group(1), re.S):
            fail("print %s:\n  expected %s\n  got      %s" % (expr, pattern, out.rstrip("\n")))
    # Nothing GDB prints for the whole suite of handles is an error trace.
    everything = run("print g_handles") + run("print g_dead") + run("print g_stranger")
    if "Python Exception" in everything or "Traceback" in everything:
        fail("an error trace in print:\n" + everything)
    # A cycle is bounded by GDB's own depth limit, not followed for ever.
    cyc = run("print g_handles[1]")
    if "{...}" not in cyc:
        fail("print of a cycle does not stop at GDB's max-depth:\n" + cyc)


def check_debug_info_layout():
    """Where the library carries debug information (the suite's builds),
    the offsets its own types give are the printers' constants."""
    try:
        # The library's own classes: the test program, which includes the
        # bases' header, names the bases even beside a stripped library.
        for name in ("PropertyValueInnerObject", "PropertyInnerObject", "PropertyListInnerObject",
                     "PropertyArrayInnerObject"):
            gdb.lookup_type("orvane::variant::" + name)
    except gdb.error:
        sys.stdout.write("layout: no debug information for the library's classes, not compared\n")
        return  # a stripped library: the suite's layout test covers it
    text = open(os.environ["PROPTREE_GDB_MODULE"]).read()
    block = text.split("# begin layout\n", 1)[1].split("# end layout\n", 1)[0]
    layout = {m.group(1): int(m.group(2)) for m in re.finditer(r"^([A-Z_]+) = (-?\d+)", block, re.M)}

    def offset(type_name, field):
        t = gdb.lookup_type(type_name)
        for f in t.fields():
            if f.name == field:
                return f.bitpos // 8
        raise KeyError("%s has no field %s" % (type_name, field))

    v = "orvane::variant::"
    checks = [
        ("HANDLE_OFFSET", gdb.lookup_type("orvane::ReferenceCounter").sizeof),
        ("COUNTER_COUNT", offset("orvane::ReferenceCounter", "count_")),
        ("COUNTER_KIND", offset("orvane::ReferenceCounter", "kind_")),
        ("COUNTER_FLAGS", offset("orvane::ReferenceCounter", "flags_")),
        ("HANDLE_STORED", offset("orvane::PointerHandleObject", "handle_")),
        ("VALUE_RECORD", offset(v + "PropertyValueInnerObject", "record_")),
        ("RECORD_SLOTS", offset(v + "PropertyInnerObject", "slots_")),
        ("RECORD_MAP", offset(v + "PropertyInnerObject", "map_")),
        ("LIST_SENTINEL", offset(v + "PropertyListInnerObject", "sentinel_")),
        ("LIST_COUNT", offset(v + "PropertyListInnerObject", "count_")),
        ("LIST_NODE_NEXT", offset(v + "PropertyListInnerObject::Node", "next")),
        ("LIST_NODE_ITEM", offset(v + "PropertyListInnerObject::Node", "item")),
        ("ARRAY_ITEMS", offset(v + "PropertyArrayInnerObject", "items_")),
    ]
    for name, real in checks:
        if layout.get(name) != real:
            fail("layout: %s is %s in the printers, %d in the library's debug information" % (name, layout.get(name), real))


def check_machine_interface():
    """What a front end sees through GDB/MI: a record's keys and values, a
    value's text itself, and a private copy that expands in its place."""
    mi = lambda command: run('interpreter-exec mi "%s"' % command.replace('"', '\\"'))
    mi("-enable-pretty-printing")
    created = mi("-var-create pt_r * g_small_record")
    kids = mi("-var-list-children --all-values pt_r")
    for want in ('displayhint="map"', 'value="1"', 'value="\\"Ada\\""', 'value="2"', 'value="1815 (id 3)"'):
        if want not in created + kids:
            fail("MI: %s not in\n%s%s" % (want, created, kids))
    created = mi("-var-create pt_c * g_copy")
    kids = mi("-var-list-children --all-values pt_c")
    if 'displayhint="map"' not in created or 'value="1815 (id 3)"' not in kids:
        fail("MI: a value's private copy does not expand in its place:\n%s%s" % (created, kids))
    created = mi("-var-create pt_n * g_number")
    if 'value="-42 (id 3)"' not in created or "has_more=\"1\"" in created:
        fail("MI: a number's value is not its text:\n" + created)
    for name in ("pt_r", "pt_c", "pt_n"):
        mi("-var-delete " + name)


def main():
    mode = os.environ["PROPTREE_GDB_MODE"]
    run("set pagination off")
    run("set print pretty off")
    if mode == "live":
        run("break proptree_gdb_sorting")
        run("break proptree_gdb_stop")
        run("run")
        # Inside the sort's ordering function first.
        out = run("print g_sorting")
        if not re.match(r"^\$\d+ = proptree list \(3 items\) \[refcount \d+, being sorted\] = \{", out):
            fail("print of a list being sorted:\n" + out)
        run("continue")
        run("up")
    check_auto_load()
    cases = read_cases(os.environ["PROPTREE_GDB_EXPECTED"])
    if len(cases) < 30:
        fail("only %d cases were written" % len(cases))
    check_cases(cases)
    check_prints()
    check_machine_interface()
    check_debug_info_layout()
    core = os.environ.get("PROPTREE_GDB_CORE", "")
    if mode == "live" and core:
        if int(gdb.parse_and_eval("g_sanitized")):
            fail("no core file of a sanitized program: it would hold the whole shadow memory")
        else:
            run("generate-core-file " + core)
    sys.stdout.write("%s: %d cases, %d failures\n" % (mode, len(cases), len(failures)))
    sys.stdout.flush()
    if mode == "live":
        gdb.execute("kill")
    os._exit(1 if failures else 0)


try:
    main()
except Exception as e:  # the test fails, with the trace
    import traceback

    traceback.print_exc()
    sys.stdout.flush()
    os._exit(1)
