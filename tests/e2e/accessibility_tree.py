#!/usr/bin/python3
"""What a screen reader reads of one application over the accessibility bus of
$DBUS_SESSION_BUS_ADDRESS: one JSON line per object that shows on screen, with its role, name,
states and actions.

  accessibility_tree.py <application name> [press <object name>]

With "press", performs the object's first action instead (a screen reader's "activate")."""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth=0):
    states = node.get_state_set()
    if depth > 0 and not states.contains(Atspi.StateType.SHOWING):
        return
    yield node, states
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child, depth + 1)


def application(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            return app
    return None


def actions(node):
    action = node.get_action_iface()
    return [action.get_action_name(i) for i in range(action.get_n_actions())] if action else []


def main():
    app = application(sys.argv[1])
    if app is None:
        sys.exit(3)
    if len(sys.argv) == 4 and sys.argv[2] == "press":
        for node, _ in walk(app):
            names = actions(node)
            if node.get_name() == sys.argv[3] and names:
                node.get_action_iface().do_action(names.index("Press") if "Press" in names else 0)
                return
        sys.exit(4)
    for node, states in walk(app):
        if node is app:
            continue
        print(json.dumps({
            "role": node.get_role_name(),
            "name": node.get_name(),
            "focusable": states.contains(Atspi.StateType.FOCUSABLE),
            "focused": states.contains(Atspi.StateType.FOCUSED),
            "enabled": states.contains(Atspi.StateType.ENABLED),
            "actions": actions(node),
            "labelled_by": [r.get_target(0).get_name() for r in node.get_relation_set()
                            if r.get_relation_type() == Atspi.RelationType.LABELLED_BY and r.get_n_targets()],
        }, ensure_ascii=False), flush=True)


if __name__ == "__main__":
    main()
