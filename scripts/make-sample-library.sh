#!/bin/sh
# Makes a main library database to try the program with:
#   scripts/make-sample-library.sh [--details] DATA_FOLDER [N]
# creates DATA_FOLDER/Varov/VelNdata.db3 in the family's layout with books 1..N
# (default 1000) titled "サンプル図書 N". An existing file is left alone.
# --details also gives the books what a stock-take tells apart: storage places (HKN 1 to 3),
# NDC classes, call numbers and authors, loans (every 40th book by a kashibo row, every 97th by
# kashidashiF), discarded (every 50th, haikiF) and deleted (every 211th, sakujoF) books.
set -eu

details=0
if [ "${1:-}" = "--details" ]; then
    details=1
    shift
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 [--details] DATA_FOLDER [N]" >&2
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
    if [ "$details" = 1 ]; then
        cat <<'SQL'
INSERT INTO HKN(HKN_ID, HKN) VALUES (1, '一般書架'), (2, '参考図書'), (3, '絵本コーナー');
UPDATE BOOK SET cyosya1 = '著者 ' || (BOOK_ID % 97), NDC_ID = (BOOK_ID * 37 % 100) * 10,
    HKN_ID = 1 + BOOK_ID % 3,
    seikyu = printf('%03d-%s', (BOOK_ID * 37 % 100) * 10, char(12450 + BOOK_ID % 80)),
    kashidashiF = CASE WHEN BOOK_ID % 97 = 0 THEN 'True' ELSE 0 END,
    haikiF = CASE WHEN BOOK_ID % 50 = 0 THEN 1 ELSE 0 END,
    sakujoF = CASE WHEN BOOK_ID % 211 = 0 THEN 'TRUE' END;
INSERT INTO kashibo(BOOK_ID, NAME_ID, kashiFlg, kashidashibi)
    SELECT BOOK_ID, 'P' || BOOK_ID, '1', datetime('now', 'localtime') FROM BOOK WHERE BOOK_ID % 40 = 0;
SQL
    fi
    echo "COMMIT;"
} | sqlite3 -bail "$db"

echo "$db: $count books"
