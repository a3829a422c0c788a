#!/usr/bin/python3
# What a screen reader reads of one running program over the accessibility bus, as JSON lines
# on stdout. Run by ScreenReader_test.cpp; the bus is the one the session's launcher names.
#
#   atspi_reader.py tree PID     every object of the program's windows, depth first
#   atspi_reader.py listen PID SECONDS STOP
#       prints "listening" once its listeners are registered, then every showing change and
#       name change of the program's objects, until a name holds STOP or SECONDS have passed
import json
import sys

import pyatspi
from gi.repository import GLib


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def describe(obj, depth):
    states = obj.getState()
    return {
        "depth": depth,
        "role": obj.getRoleName(),
        "name": obj.name or "",
        "description": obj.description or "",
        "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
        "showing": states.contains(pyatspi.STATE_SHOWING),
    }


def tree(pid):
    app = application(pid)
    if app is None:
        print(json.dumps({"error": "no application of pid %d on the bus" % pid}), flush=True)
        return 1
    pending = [(app, 0)]
    while pending:
        obj, depth = pending.pop()
        print(json.dumps(describe(obj, depth), ensure_ascii=False), flush=True)
        children = [obj.getChildAtIndex(i) for i in range(obj.childCount)]
        pending.extend((child, depth + 1) for child in reversed(children) if child is not None)
    return 0


def listen(pid, seconds, stop):
    def heard(event):
        try:
            source = event.source
            if source.get_process_id() != pid:
                return
            line = describe(source, 0)
        except Exception:  # an object gone meanwhile says nothing
            return
        line["event"] = str(event.type)
        line["detail1"] = event.detail1
        print(json.dumps(line, ensure_ascii=False), flush=True)
        if stop in line["name"]:
            pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(
        heard, "object:state-changed:showing", "object:property-change:accessible-name")
    GLib.timeout_add_seconds(seconds, lambda: pyatspi.Registry.stop())
    print("listening", flush=True)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "tree":
        sys.exit(tree(int(sys.argv[2])))
    if len(sys.argv) >= 5 and sys.argv[1] == "listen":
        sys.exit(listen(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]))
    print(__doc__ or "usage: atspi_reader.py tree PID | listen PID SECONDS STOP", file=sys.stderr)
    sys.exit(2)
