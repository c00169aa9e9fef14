#pragma once

class DbError;

// What a failure of a database server means for trying the same work again.
enum class ServerFailure {
    Lost,         // the server was not reached or went away: try again soon
    MissingTable, // a table the work needs is not there: make it, then try again
    Passing,      // a lock, a deadlock or too many sessions: the next try may well succeed
    Refused,      // the login, a right or the server's mode says no: the same try fails again
};

ServerFailure failureOf(const DbError& error);
