/*
 * Sits between the file dialog and its QFileSystemModel and rewrites the display text of two
 * columns, leaving the rest to the base class. install() puts it in place and then widens the
 * dialog and its columns to suit the texts.
 */
#include "gui/FileListInJapanese.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QTreeView>
#include <algorithm>

namespace {

// QFileSystemModel's columns.
constexpr int SizeColumn = 1;
constexpr int TypeColumn = 2;
constexpr int DateColumn = 3;

} // namespace

QVariant FileListInJapanese::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (files && role == Qt::DisplayRole &&
        (index.column() == SizeColumn || index.column() == DateColumn)) {
        // Built once, since data() runs for every visible cell at each repaint.
        static const QLocale japanese(QLocale::Japanese, QLocale::Japan);
        const QModelIndex source = mapToSource(index);
        if (index.column() == DateColumn)
            return japanese.toString(files->lastModified(source),
                                     QStringLiteral("yyyy/MM/dd HH:mm"));
        // A folder has no size to format and falls through to the source model's own text.
        if (!files->isDir(source))
            return japanese.formattedDataSize(files->size(source));
    }
    return QIdentityProxyModel::data(index, role);
}

void FileListInJapanese::install(QFileDialog& dialog) {
    // The proxy and the search for the tree view below need Qt's own widget dialog; a native one
    // has neither.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new FileListInJapanese(&dialog));
    // Room for the names, and the size, type and date columns as wide as what they hold.
    dialog.resize(std::max(dialog.width(), 860), std::max(dialog.height(), 500));
    // Found by the object name Qt gives its detail view; if there is none, the widths stay as they
    // are. Each section is measured from a long sample text plus three average characters.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        const QFontMetrics m = details->fontMetrics();
        QHeaderView* header = details->header();
        const int pad = 3 * m.averageCharWidth();
        header->resizeSection(SizeColumn,
                              m.horizontalAdvance(QStringLiteral("999.9 キロバイト")) + pad);
        header->resizeSection(TypeColumn,
                              m.horizontalAdvance(QStringLiteral("スプレッドシート文書")) + pad);
        header->resizeSection(DateColumn,
                              m.horizontalAdvance(QStringLiteral("2026/12/31 23:59")) + pad);
    }
}
