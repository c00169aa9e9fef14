#pragma once

#include <QString>

// A downloaded answer as the lookups read it: UTF-8 text (a byte-order mark skipped, invalid
// bytes as U+FFFD instead of a failure), every line ended by CR LF, the last one included, as
// the family's text lists read a file. Empty when the file cannot be read.
QString ReadAnswerFile(const QString& fileName);
