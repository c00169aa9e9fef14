#pragma once

#include <QString>

// The book number in a scanned code: only the characters "0" to "9" are kept (full-width
// digits, spaces, hyphens and letters are dropped), and of those the last 9.
QString ScanDigits(const QString& typed);

// True when the code is a book's ISBN barcode rather than the library's label: 13 digits (the
// same characters ScanDigits keeps) that begin with 978 or 979.
bool IsIsbnBarcode(const QString& typed);
