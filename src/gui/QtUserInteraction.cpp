#include "gui/QtUserInteraction.h"

#include "gui/FileListInJapanese.h"

#include "gui/TSetPathName.h"
#include "gui/Tserver.h"
#include "gui/TypeAhead.h"
#include "gui/TypeAheadBox.h"
#include "platform/Sound.h"

#include <QApplication>
#include <QFileDialog>
#include <QFont>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

QMessageBox::Icon toQt(UserInteraction::Icon icon) {
    switch (icon) {
    case UserInteraction::Icon::Information:
        return QMessageBox::Information;
    case UserInteraction::Icon::Warning:
        return QMessageBox::Warning;
    case UserInteraction::Icon::Error:
        return QMessageBox::Critical;
    case UserInteraction::Icon::Question:
        return QMessageBox::Question;
    case UserInteraction::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// The captions the family's message dialogs carry for each kind of box.
QString captionFor(UserInteraction::Icon icon) {
    switch (icon) {
    case UserInteraction::Icon::Information:
        return QStringLiteral("情報");
    case UserInteraction::Icon::Warning:
        return QStringLiteral("警告");
    case UserInteraction::Icon::Error:
        return QStringLiteral("エラー");
    case UserInteraction::Icon::Question:
        return QStringLiteral("確認");
    case UserInteraction::Icon::None:
        break;
    }
    return QtUserInteraction::applicationTitle();
}

// A box or a file dialog of the program's own, which no other box is to belong to.
bool isBox(const QWidget* w) {
    return qobject_cast<const QMessageBox*>(w) || qobject_cast<const QFileDialog*>(w) ||
           qobject_cast<const TypeAheadBox*>(w);
}

bool ownedBy(const QWidget* window, const QWidget* owner) {
    for (const QWidget* w = window; w; w = w->parentWidget())
        if (w == owner)
            return true;
    return false;
}

// The window the user works in: the active one, or the last one while the window manager
// has not yet given the focus back after a box.
QPointer<QWidget> g_lastWindow;

QWidget* parentWindow() {
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* active = QApplication::activeWindow();
    if (!active || !active->isVisible())
        active = g_lastWindow && g_lastWindow->isVisible() ? g_lastWindow.data() : nullptr;
    // A window that the modal check window opened beside it (the results, the provisional
    // list) takes input all the same: its boxes stand over it, and it stays in front after
    // them, rather than the check window coming up with them.
    if (active && (!modal || ownedBy(active, modal)))
        return active;
    return modal;
}

// "CSVファイル|*.CSV" -> "CSVファイル (*.CSV *.csv)": Linux file names are case-sensitive.
QString qtFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(u';')) {
            patterns << p;
            if (p.toLower() != p)
                patterns << p.toLower();
        }
        out << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return out.join(QStringLiteral(";;"));
}

} // namespace

QtUserInteraction::QtUserInteraction() : typeAhead_(std::make_unique<TypeAhead>()) {
    focusFollower_ =
        QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
            if (now && !isBox(now->window()))
                g_lastWindow = now->window();
        });
}

QtUserInteraction::~QtUserInteraction() {
    QObject::disconnect(focusFollower_);
}

QString QtUserInteraction::applicationTitle() {
    // Not Qt's application display name: Qt would append that to every window caption.
    return QStringLiteral("図書点検");
}

UserInteraction::Answer QtUserInteraction::ask(const QString& text, Icon icon, Buttons buttons) {
    return question(text, icon, buttons, false);
}

UserInteraction::Answer QtUserInteraction::askDestructive(const QString& text, Buttons buttons) {
    return question(text, Icon::Warning, buttons, true);
}

UserInteraction::Answer QtUserInteraction::question(const QString& text, Icon icon, Buttons buttons,
                                                    bool destructive) {
    QMessageBox box(toQt(icon), captionFor(icon), text, QMessageBox::NoButton, parentWindow());
    box.addButton(QMessageBox::Yes);
    QPushButton* no = box.addButton(QMessageBox::No);
    if (buttons == Buttons::YesNoCancel)
        box.addButton(QMessageBox::Cancel);
    if (destructive) {
        // Enter (also a reader's suffix that slipped through) and Escape keep everything.
        box.setDefaultButton(no);
        box.setEscapeButton(no);
    } else {
        box.setDefaultButton(buttons == Buttons::YesNoDefaultNo ? QMessageBox::No
                                                                : QMessageBox::Yes);
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    default:
        return Answer::No;
    }
}

void QtUserInteraction::inform(const QString& text, Icon icon, const QString& caption) {
    QMessageBox box(toQt(icon), caption.isEmpty() ? captionFor(icon) : caption, text,
                    QMessageBox::Ok, parentWindow());
    box.exec();
}

void QtUserInteraction::showError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok,
                    parentWindow());
    box.exec();
}

QString QtUserInteraction::alertCapturingTypeAhead(const QString& text) {
    sound().play(SoundEvent::Warning);
    TypeAheadBox box(applicationTitle(), text, parentWindow());
    return typeAhead_->run(box);
}

QString QtUserInteraction::alertCapturingTypeAhead(const QString& text, AlertChoice& choice) {
    sound().play(SoundEvent::Warning);
    TypeAheadBox box(applicationTitle(), text, parentWindow());
    box.addChoice(choice.label);
    const QString code = typeAhead_->run(box);
    choice.chosen = box.choiceChosen();
    return code;
}

QString QtUserInteraction::chooseOpenFile(const FileDialog& dialog) {
    QFileDialog fd(parentWindow());
    FileListInJapanese::install(fd);
    fd.setAcceptMode(QFileDialog::AcceptOpen);
    fd.setFileMode(QFileDialog::AnyFile); // a name of a file that does not exist is accepted
    fd.setNameFilter(qtFilter(dialog.filter));
    fd.setDefaultSuffix(dialog.defaultExt);
    fd.selectFile(dialog.initialName);
    if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty())
        return QString();
    return fd.selectedFiles().constFirst();
}

QString QtUserInteraction::chooseSaveFile(const FileDialog& dialog) {
    QFileDialog fd(parentWindow());
    FileListInJapanese::install(fd);
    fd.setAcceptMode(QFileDialog::AcceptSave);
    fd.setOption(QFileDialog::DontConfirmOverwrite); // the export asks itself
    fd.setNameFilter(qtFilter(dialog.filter));
    fd.setDefaultSuffix(dialog.defaultExt);
    fd.selectFile(dialog.initialName);
    if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty())
        return QString();
    return fd.selectedFiles().constFirst();
}

UserInteraction::PathDialogResult QtUserInteraction::editDataPath(QString& folder) {
    TSetPathName dialog(parentWindow());
    return dialog.run(folder);
}

UserInteraction::ServerDialogResult QtUserInteraction::editServerSettings(ServerSettings& settings,
                                                                          const QString& reason) {
    Tserver dialog(parentWindow());
    return dialog.run(settings, reason);
}

void installFontSubstitutions() {
    // IPA fonts are metric-compatible stand-ins for the MS Japanese fonts.
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                               {QStringLiteral("IPAPGothic"), QStringLiteral("IPAexGothic"),
                                QStringLiteral("Noto Sans CJK JP")});
    QFont::insertSubstitutions(
        QStringLiteral("ＭＳ ゴシック"),
        {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")});
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐ明朝"),
                               {QStringLiteral("IPAPMincho"), QStringLiteral("IPAexMincho"),
                                QStringLiteral("Noto Serif CJK JP")});
    QFont::insertSubstitutions(QStringLiteral("ＭＳ 明朝"),
                               {QStringLiteral("IPAMincho"), QStringLiteral("Noto Serif CJK JP")});
}
