#pragma once

#include <QString>

// The book number in a scanned code: only the characters "0" to "9" are kept (full-width
// digits, spaces, hyphens and letters are dropped), and of those the last 9.
QString ScanDigits(const QString& typed);
