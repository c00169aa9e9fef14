#!/usr/bin/env bash
# Makes the local MARC database that the search server of this platform reads:
#   scripts/make-sample-marc.sh [DATA_FOLDER] [RECORDS.csv]
# It is written to DATA_FOLDER/drive_c/jbox/ksno.mdb (DATA_FOLDER defaults to the current
# folder, the program's data folder when it is started there). Without RECORDS.csv one sample
# record is stored (ISBN 123456789X). RECORDS.csv is UTF-8 CSV whose first line names the
# columns (g010a,g251a,g251f,...; see scripts/marc-schema.sql); its rows are added.
# Needs the sqlite3 command-line program.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
folder="${1:-.}"
records="${2:-}"
db="$folder/drive_c/jbox/ksno.mdb"

command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed" >&2; exit 1; }
mkdir -p "$(dirname "$db")"
sqlite3 "$db" < "$here/marc-schema.sql"

if [[ -z "$records" ]]; then
    sqlite3 "$db" <<'SQL'
INSERT INTO marc (g001, g010a, g251a, g251b, g251d, g251f, g270b, g270d, g275a, g275b,
                  g281a, g360c, g551a, g677a, g751a)
SELECT 'S0000001', '123456789X', 'サンプル図書', '見本の副題', '1', '見本太郎//見本花子',
       '見本出版', '2020.4', '123p', '19cm', '見本叢書', '1200円', 'サンプル トショ',
       '913.6', 'ミホン タロウ'
WHERE NOT EXISTS (SELECT 1 FROM marc WHERE g010a = '123456789X');
SQL
else
    [[ -r "$records" ]] || { echo "cannot read $records" >&2; exit 1; }
    known=" $(sed -n 's/^ *\(g[0-9a-z]*\) *TEXT.*/\1/p' "$here/marc-schema.sql" | tr '\n' ' ') "
    header="$(head -n 1 "$records" | tr -d '\r\357\273\277')"
    IFS=',' read -r -a columns <<< "$header"
    for c in "${columns[@]}"; do
        # Only the known column names reach the SQL text.
        [[ "$known" == *" $c "* ]] || { echo "unknown column: $c" >&2; exit 1; }
    done
    list="$(IFS=','; echo "${columns[*]}")"
    sqlite3 "$db" "DROP TABLE IF EXISTS marc_import"
    # The header line names the columns of the import table, so SELECT * keeps their order.
    sqlite3 -csv "$db" ".import /dev/stdin marc_import" < "$records"
    sqlite3 "$db" "INSERT INTO marc ($list) SELECT * FROM marc_import; DROP TABLE marc_import;"
fi
echo "$db: $(sqlite3 "$db" 'SELECT count(*) FROM marc') records"
