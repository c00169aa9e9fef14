#include "gui/ScanKeys.h"

#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QWidget>

namespace {

// A line edit answers the input method's question "do you take input?" itself, whatever its
// WA_InputMethodEnabled says; so the answer is changed on its way back.
class InputMethodRefusal : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::InputMethodQuery)
            return false;
        auto* query = static_cast<QInputMethodQueryEvent*>(e);
        if (!(query->queries() & Qt::ImEnabled))
            return false;
        watched->event(e); // the field's own answers to the other queries
        query->setValue(Qt::ImEnabled, false);
        return true;
    }
};

} // namespace

ScanKeys::Meaning ScanKeys::meaning(int key, const QString& text, bool codeTyped) {
    // Enter ends a code even on nothing: an empty scan, as it always made.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || text == QLatin1String("\r"))
        return Meaning::End;
    // The Linefeed key and Ctrl+J.
    if (text == QLatin1String("\n"))
        return codeTyped ? Meaning::End : Meaning::Drop;
    if (key == Qt::Key_Tab || text == QLatin1String("\t"))
        return codeTyped ? Meaning::End : Meaning::Edit;
    return Meaning::Edit;
}

ScanKeys::Meaning ScanKeys::meaning(const QKeyEvent& key, bool codeTyped) {
    return meaning(key.key(), key.text(), codeTyped);
}

void ScanKeys::refuseInputMethod(QWidget* field) {
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    field->installEventFilter(new InputMethodRefusal(field));
}
