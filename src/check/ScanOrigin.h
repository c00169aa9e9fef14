#pragma once

#include <QByteArray>
#include <QtGlobal>

class Connection;

// Which PC made each row of the shared list: a table of ours, chkPC(SNo, client), beside
// chkTBL, which stays as the family's programs know it. The client is the id of the sending
// session. Rows without one (imported, or from a program that does not write it) belong to no
// known PC.
namespace ScanOrigin {

// Creates chkPC when missing; false when this login may not (the list works without it).
bool createTable(Connection& c);
// Notes that `client` made row `SNo`, in the transaction the caller holds. Nothing where
// chkPC is missing or this login may not write it; any other failure is thrown, so the row is
// not kept without its note.
void record(Connection& c, qint64 SNo, const QByteArray& client);
// Forgets every row's PC, with the list cleared (numbers start again at 1).
void clear(Connection& c);

} // namespace ScanOrigin
