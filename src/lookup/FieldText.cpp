/*
 * Stores text in a field and cuts it first only when the field is a String with a declared size.
 */
#include "lookup/FieldText.h"

#include "data/Field.h"
#include "util/TextRoutines.h"

void SetFittedText(Field& field, const QString& text) {
    const bool fixedWidth = field.dataType() == FieldType::String && field.size() > 0;
    field.setAsString(fixedWidth ? CutToWidth(text, field.size()) : text);
}
