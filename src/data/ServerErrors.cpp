#include "data/ServerErrors.h"

#include "data/DbError.h"

#include <errmsg.h>
#include <mysqld_error.h>

ServerFailure failureOf(const DbError& error) {
    if (dynamic_cast<const ConnectionLost*>(&error))
        return ServerFailure::Lost;
    // The client's own errors are of the connection (a handshake cut short while the server
    // restarts), except a certificate that does not verify.
    if (error.serverCode >= CR_MIN_ERROR && error.serverCode <= CR_MAX_ERROR)
        return error.serverCode == CR_SSL_CONNECTION_ERROR &&
                       error.message().contains(QStringLiteral("ertificate"), Qt::CaseInsensitive)
                   ? ServerFailure::Refused
                   : ServerFailure::Lost;
    switch (error.serverCode) {
    case ER_NO_SUCH_TABLE:
        return ServerFailure::MissingTable;
    case ER_LOCK_DEADLOCK:
    case ER_LOCK_WAIT_TIMEOUT:
    case ER_DUP_ENTRY: // another session stored the same mark first
    case ER_CON_COUNT_ERROR:
    case ER_TOO_MANY_USER_CONNECTIONS:
    case ER_QUERY_INTERRUPTED:
        return ServerFailure::Passing;
    default:
        // A refused login, a missing right, a read-only server, a changed certificate, a
        // table of another layout: nothing changes by asking again.
        return ServerFailure::Refused;
    }
}
