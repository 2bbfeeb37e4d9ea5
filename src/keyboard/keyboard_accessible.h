// What assistive technology sees of the keyboard control: a group of push buttons, one per key
// shown, named like "C4 (60)" or "C#4 (61)", whose press action plays the note.
#pragma once

class CKeyboardControl;

// Makes the control's accessible interfaces known to Qt (once per program run; the control's
// constructor calls it).
void InstallKeyboardAccessibility();

// Tells assistive technology that the focus key moved or a key went up or down.
void NotifyKeyFocus(CKeyboardControl* control, int note);
void NotifyKeyPressed(CKeyboardControl* control, int note);
