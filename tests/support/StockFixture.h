#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <vector>

// A small library with one book of each kind a stock-take tells apart, and check lists to hold
// against it. Places: 1 一般書架, 2 参考図書.
//
//   book  title           seikyu    NDC_ID place  flags
//   1     走れメロス      913-ダ    913    1      all NULL             scanned twice
//   2     坊っちゃん      913-ナ    910    1      'False' texts        not scanned
//   3     吾輩は猫である  913-ナ-2  910    1      kashibo kashiFlg '1' not scanned
//   4     銀河鉄道の夜    913-ミ    910    1      kashidashiF 'True'   not scanned
//   5     古い百科事典    031-ヒ    30     2      haikiF 1             scanned
//   6     消えた本        913-キ    910    1      sakujoF 'TRUE'       not scanned
//   7     理科図鑑        460-リ    460    2                           scanned
//   8     星の王子さま    953-サ    950    1      kashibo kashiFlg 1   scanned
// Book 2 also has a finished loan (kashiFlg '0').
void createStockLibrary(const QString& file);
// Drops a table of the library (for libraries that lack it).
void dropLibraryTable(const QString& file, const QString& table);

// The fixture's scans, SNo 1 to 8: 1, 5, 9999, 7, 1, 8, NULL, -5.
std::vector<QVariant> stockScans();
// Creates the check list `file` (chkTBL as the check window makes it) with `numbers` as
// Book_ID, SNo counting from 1.
void createCheckList(const QString& file, const std::vector<QVariant>& numbers);
