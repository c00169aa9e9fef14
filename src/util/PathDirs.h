#pragma once

#include <QString>

// Creates each directory along `path`: at every separator ("\" as the family writes paths,
// "/" as well for Linux paths) the text up to and including it is created when missing.
// The text after the last separator is not created. Failures are ignored. Windows spellings
// resolve through winpath; a drive root is made on demand (a drive always exists on the
// family's machines) and a UNC server or share is never made: neither counts as created.
// Returns true when at least one directory was created.
bool CreatePathDirectories(const QString& path);
