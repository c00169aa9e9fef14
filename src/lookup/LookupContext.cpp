/*
 * Reads a service address from the settings in a form to which paths starting with "/" can be
 * appended.
 */
#include "lookup/LookupContext.h"

#include "data/AppSettings.h"

QString LookupContext::serviceBase(const QString& key) const {
    QString base = settings.value(key).trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}
