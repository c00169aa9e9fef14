#pragma once

#include <QString>
#include <QStringList>

class CheckList;
class QMimeData;
class QWidget;

// The check window's reading of handheld reader files: a progress bar over `parent` while a
// long file is recorded, then one summary.
void ReadCodeFileInto(CheckList& list, QWidget* parent, const QString& fileName);
// Asks for the file first; nothing when the dialog is cancelled.
void ChooseAndReadCodeFile(CheckList& list, QWidget* parent);
// The local files a drop carries, in order; empty when it carries none.
QStringList DroppedFiles(const QMimeData* data);
