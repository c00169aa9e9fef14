#pragma once

#include <QString>

struct TBookData;

// Spreads an authors statement over cyosya1 to cyosya4 of `book`, one name per "/": cyosya4
// takes everything after the third "/" (further "/" included). A field the statement does not
// reach keeps its value, so callers clear the record first. Spaces around "/" stay.
void SplitAuthors(const QString& statement, TBookData& book);
