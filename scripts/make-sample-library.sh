#!/bin/sh
# Makes a main library database to try the program with:
#   scripts/make-sample-library.sh DATA_FOLDER [N]
# creates DATA_FOLDER/Varov/VelNdata.db3 in the family's layout with books 1..N
# (default 1000) titled "サンプル図書 N". An existing file is left alone.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 DATA_FOLDER [N]" >&2
    exit 2
fi
folder=$1
count=${2:-1000}
case $count in
    '' | *[!0-9]*) echo "$0: N must be a whole number: $count" >&2; exit 2 ;;
esac
command -v sqlite3 >/dev/null 2>&1 || { echo "$0: the sqlite3 shell is needed (apt-get install sqlite3)" >&2; exit 1; }

here=$(cd "$(dirname "$0")" && pwd)
db=$folder/Varov/VelNdata.db3
if [ -e "$db" ]; then
    echo "$0: $db exists; not changed" >&2
    exit 1
fi
mkdir -p "$folder/Varov"

{
    cat "$here/library-schema.sql"
    echo "BEGIN;"
    echo "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count)"
    echo "INSERT INTO BOOK(BOOK_ID, syomei2, tourokubi) SELECT i, 'サンプル図書 ' || i, datetime('now', 'localtime') FROM n WHERE $count > 0;"
    echo "COMMIT;"
} | sqlite3 -bail "$db"

echo "$db: $count books"
