#pragma once
// Roles that Qt cannot tell from a widget's class, for screen readers: a plain widget that is a
// program's window is a frame rather than a filler, a picture stays a picture while it is empty,
// and a label that acts as a link is a link that the reader can press (its clicked() signal).
#include <QAccessible>

class QWidget;

// Every widget of the given widget's class takes the role; call it in the class's constructor,
// before the widget has text, so that no interface was made for it yet.
void use_class_role(QWidget* widget, QAccessible::Role role);
// This one widget takes the role; call it right after creating the widget.
void use_role(QWidget* widget, QAccessible::Role role);
