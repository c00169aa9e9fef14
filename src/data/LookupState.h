#pragma once

#include <QString>

// The looked-up bibliographic texts, shared by all catalogue lookups.
struct TBookData {
    QString syomei1, syomei2, syomei3, volume;
    QString cyosya1, cyosya2, cyosya3, cyosya4;
    QString key1, key2;
    QString syuppansya, syuppannen, ookisa, pageSuu, kakaku;
    QString URL, NDC, ISBN, kenmei1;
};

// What the catalogue lookups share, under the names the family's programs use. The data module
// owns it (TDM derives from it, so a host reads DM->BookData, DM->QuietMode ...); each lookup
// service is given a reference instead of the whole module.
struct LookupState {
    int ISBNLen = 0;     // leading characters of BookData.ISBN that are stored (12 once created)
    int QuietMode = 0;   // 1 silences the lookups' messages (-1 once the module is created)
    TBookData BookData;  // what the last lookup found, until the next one changes it
    QString NDLResponse; // the last NDL search answer, until a full record is stored
    QString MarcUserID;  // the account of the MARC web service
    QString MarcPassword;

    // Empties every BookData field but volume and ISBN.
    void ClearBookData();
};
