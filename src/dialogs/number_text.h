// Reading numbers typed into dialogs.
#pragma once

#include <QString>

// The whole text as a signed integer: leading and trailing blanks, an optional sign, then at
// least one digit and nothing else. False for anything else or beyond the int range.
bool ParseSignedInt(const QString& text, int* value);

// The decimal value of a text: skips leading blanks, takes an optional sign, then digits up
// to the first other character; 0 when there are none. Saturates at the int range.
int DecimalValue(const QString& text);
