#pragma once

#include <QString>

class Field;

// Writes `text` into `field`; a text field of declared width takes only what fits (CutToWidth),
// as the family's programs expect no longer text in it. Other fields convert the text whole.
void SetFittedText(Field& field, const QString& text);
