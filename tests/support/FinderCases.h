#pragma once

#include "data/TDM.h"

#include <vector>

// One table of finder cases for every engine the main database can live on.

// The rows the cases expect, as statements both engines take.
extern const char* const FinderRows;

struct FinderCase {
    const char* what;
    bool (TDM::*finder)(const QString&);
    const char* argument;
    bool found;
};
const std::vector<FinderCase>& finderCases();
