#pragma once

#include <QHash>
#include <QTranslator>

// Japanese for the few texts of Qt's own dialogs that Debian's qtbase_ja catalogue lacks: the
// file dialog's 「Folder」 and the print dialog's 「Pages」 and its warnings. Asked before the
// catalogue; every other text it leaves to the catalogue.
class QtTextsFallback : public QTranslator {
    Q_OBJECT
public:
    explicit QtTextsFallback(QObject* parent = nullptr);

    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;

private:
    QHash<QByteArray, QString> texts_;      // "context\nsource" -> Japanese
    QHash<QByteArray, QString> anyContext_; // source -> Japanese, for the print dialogs
};
