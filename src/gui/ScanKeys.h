#pragma once

#include <QString>

class QKeyEvent;
class QWidget;

// The keys that end a code typed by a barcode reader. A keyboard-wedge reader ends every code
// with the suffix it is set to: Enter, keypad Enter, a line feed alone, CR LF or Tab; one that
// sends control characters as Ctrl+letter types Ctrl+M, Ctrl+J and Ctrl+I for them. The scan
// field and the type-ahead of the alert boxes both ask here, so a code ends alike in both.
class ScanKeys {
public:
    enum class Meaning {
        Edit, // any other key: it edits the code, or (Tab on no code) moves the focus
        End,  // the code typed so far is complete
        Drop, // a line feed with no code before it, as the LF of CR LF: never an empty scan
    };

    // `codeTyped`: something has been typed since the last end.
    static Meaning meaning(int key, const QString& text, bool codeTyped);
    static Meaning meaning(const QKeyEvent& key, bool codeTyped);

    // Keeps input methods away from `field`: with a Japanese input method switched on, digits
    // would go into its composition as full-width characters and the reader's Enter would
    // commit the composition instead of ending the code. Other fields keep theirs.
    static void refuseInputMethod(QWidget* field);
};
