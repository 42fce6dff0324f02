#pragma once
// A panel laid over part of its window: while it shows, the controls it covers leave the focus
// chain, so that neither Tab nor Enter reaches what the user cannot see. The focus goes into the
// panel when it opens and back to where it was when it closes.
class QWidget;

void keep_focus_in_panel(QWidget* panel);
