#pragma once

#include <QByteArray>
#include <QtGlobal>

class Connection;

// Who made each row of the shared list, and when: a table of ours, chkScan(SNo, client, at),
// beside chkTBL, which stays as the family's programs know it. The client is the id of the
// walker that scanned it (the PC's 16 hex digits, then 16 of its session or device); at is the
// scan's time in milliseconds since 1970, UTC. Rows without one (imported, or from a program
// that does not write it) belong to no known walker. Programs before this table kept the client
// alone in chkPC(SNo, client); readers take either.
namespace ScanOrigin {

// Creates chkScan when missing; false when this login may not (the list works without it).
bool createTable(Connection& c);
// Notes who made row `SNo` and when (0: unknown), in the transaction the caller holds. Nothing
// where chkScan is missing or this login may not write it; any other failure is thrown, so the
// row is not kept without its note.
void record(Connection& c, qint64 SNo, const QByteArray& client, qint64 at);
// Forgets every row's walker and time, with the list cleared (numbers start again at 1).
void clear(Connection& c);

} // namespace ScanOrigin
