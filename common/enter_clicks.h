#pragma once
// Enter and Return press a button that has the keyboard focus, also where the button is not a
// dialog's default (in a plain window, or where Enter in a field must not press it).
class QAbstractButton;

void click_on_enter(QAbstractButton* button);
