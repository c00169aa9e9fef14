#!/usr/bin/env bash
# scripts/setup-server.sh against a throw-away mariadbd in a temporary folder (never the
# machine's own server): the database in utf8mb4, a user that logs in over TLS with the printed
# password and reaches that database only, the option file with TLS and, only when asked, the
# network, the printed fingerprint that of the certificate made, and a second run that gives a
# new password and keeps the data. The password never stands on a command line; a run for other
# hosts leaves no account of the hosts no longer named; values that could change the SQL, the
# certificate or the option file are refused before anything is done.
set -euo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/setup-server.sh"
tmp="$(mktemp -d)"
server_pid=
cleanup() {
    [ -z "$server_pid" ] || { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true; }
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
PATH="$PATH:/usr/sbin:/sbin"

as_root=(); [ "$(id -u)" = 0 ] && as_root=(--user=root)
base=(--no-defaults --datadir="$tmp/data" --tmpdir="$tmp/tmp" "${as_root[@]}")
mkdir -p "$tmp/tmp"
mariadb-install-db "${base[@]}" --auth-root-authentication-method=socket --skip-test-db \
    --innodb-flush-method=nosync >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "install"; }
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# TLS on from the start, with a certificate of the test's own; the script's takes its place at
# the server's next start, which the test makes itself.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 \
    -subj /CN=test -keyout "$tmp/k.pem" -out "$tmp/c.pem" 2>/dev/null
start() {
    mariadbd "${base[@]}" --socket="$tmp/sock" --port="$port" --bind-address=127.0.0.1 \
        --skip-log-bin --log-error="$tmp/error.log" --pid-file="$tmp/pid" "$@" >>"$tmp/server.out" 2>&1 &
    server_pid=$!
    for _ in $(seq 200); do
        mariadb --no-defaults -u root --socket="$tmp/sock" -e 'SELECT 1' >/dev/null 2>&1 && return
        sleep 0.2
    done
    cat "$tmp/error.log"; fail "mariadbd did not start"
}
start --ssl-cert="$tmp/c.pem" --ssl-key="$tmp/k.pem"

# The client the script runs notes its command line, which `ps` shows any local user.
mkdir -p "$tmp/bin"
real_client=$(command -v mariadb)
cat >"$tmp/bin/mariadb" <<SHIM
#!/bin/bash
printf '%s\n' "\$*" >>"$tmp/command-lines"
exec "$real_client" "\$@"
SHIM
chmod +x "$tmp/bin/mariadb"
run() {
    PATH="$tmp/bin:$PATH" bash "$script" --socket "$tmp/sock" --config-dir "$tmp/conf" \
        --tls-dir "$tmp/tls" --no-restart "$@"
}
value() { sed -n "s/^  $1: *//p" <<<"$2"; }

out=$(run --database school_lib --user librarian --clients 127.0.0.1 --host 127.0.0.1)
password=$(value "パスワード" "$out")
[ ${#password} -eq 24 ] || fail "no password printed: $out"
[ "$(value "ポートNo" "$out")" = "$port" ] || fail "port: $out"
[ "$(value "データベース名" "$out")" = school_lib ] || fail "database: $out"
[ "$(value "ユーザーID" "$out")" = librarian ] || fail "user: $out"
grep -q '^bind-address' "$tmp/conf/60-bookcheck.cnf" && fail "bind address set without --network"
grep -q "^ssl_cert = $tmp/tls/server-cert.pem" "$tmp/conf/60-bookcheck.cnf" || fail "no TLS in the option file"
[ "$(stat -c %a "$tmp/tls/server-key.pem")" = 600 ] || fail "the key is readable by others"

# The server started again with the option file the script wrote, as a restart would.
kill "$server_pid"; wait "$server_pid" || true
start --ssl-cert="$tmp/tls/server-cert.pem" --ssl-key="$tmp/tls/server-key.pem"
fingerprint=$(sed -n 's/^.*(SHA-256): //p' <<<"$out")
served=$(openssl s_client -connect "127.0.0.1:$port" -starttls mysql </dev/null 2>/dev/null |
    openssl x509 -noout -fingerprint -sha256 | sed 's/^.*=//')
[ -n "$fingerprint" ] && [ "$fingerprint" = "$served" ] || fail "fingerprint $fingerprint, served $served"

as_user=(mariadb --no-defaults -h 127.0.0.1 -P "$port" -u librarian -p"$password" --batch --skip-column-names)
[ "$("${as_user[@]}" --ssl -e "SELECT @@character_set_database FROM DUAL" school_lib)" = utf8mb4 ] ||
    fail "the database is not utf8mb4"
"${as_user[@]}" --ssl school_lib -e "CREATE TABLE Book (BOOK_ID INT PRIMARY KEY); INSERT INTO Book VALUES (1)"
"${as_user[@]}" --skip-ssl -e "SELECT 1" >/dev/null 2>&1 && fail "the user logs in without TLS"
"${as_user[@]}" --ssl -e "CREATE DATABASE other" 2>/dev/null && fail "the user may make other databases"
"${as_user[@]}" --ssl -e "SELECT COUNT(*) FROM mysql.user" 2>/dev/null && fail "the user reads mysql"

grep -qF "$password" "$tmp/command-lines" && fail "the password stood on a command line"
[ -s "$tmp/command-lines" ] || fail "the client was not run through the test's shim"

# Again, opened to the network and for other hosts: a new password on every account named,
# no account left of the host no longer named, the data kept.
out2=$(run --database school_lib --user librarian --clients '127.0.0.%,localhost' --network 0.0.0.0 --host 127.0.0.1)
password2=$(value "パスワード" "$out2")
[ -n "$password2" ] && [ "$password2" != "$password" ] || fail "the password was not renewed"
grep -q '^bind-address = 0.0.0.0$' "$tmp/conf/60-bookcheck.cnf" || fail "no bind address with --network"
[ "$(mariadb --no-defaults -h 127.0.0.1 -P "$port" -u librarian -p"$password2" --ssl --batch \
    --skip-column-names -e 'SELECT COUNT(*) FROM Book' school_lib)" = 1 ] || fail "data lost"
"${as_user[@]}" --ssl -e "SELECT 1" >/dev/null 2>&1 && fail "the old password still logs in"
hosts=$(mariadb --no-defaults -u root --socket="$tmp/sock" -N -e \
    "SELECT GROUP_CONCAT(Host ORDER BY Host) FROM mysql.user WHERE User = 'librarian'")
[ "$hosts" = "127.0.0.%,localhost" ] || fail "accounts of the user: $hosts"
for h in '127.0.0.%' localhost; do
    grants=$(mariadb --no-defaults -u root --socket="$tmp/sock" -N -e "SHOW GRANTS FOR 'librarian'@'$h'")
    grep -q 'ON `school_lib`.\*' <<<"$grants" && ! grep -q 'ON \*\.\*.*PRIVILEGES\|GRANT OPTION' <<<"$grants" ||
        fail "rights of librarian@$h: $grants"
done
grep -qF "$password2" "$tmp/command-lines" && fail "the new password stood on a command line"

# Values that could change the SQL, the certificate or the option file are refused before
# anything is done.
cp "$tmp/conf/60-bookcheck.cnf" "$tmp/conf-before"
for bad in "x'; DROP DATABASE school_lib; --" "a b" ""; do
    run --database "$bad" >/dev/null 2>&1 && fail "accepted database name [$bad]"
done
nl=$'\n'
refused=(
    --user root
    --user "a'b"
    --clients "127.0.0.1' IDENTIFIED BY 'x"
    --clients "127.0.0.1${nl}x"
    --clients ","
    --network "0.0.0.0${nl}skip-grant-tables"
    --network "1.2.3"
    --network "256.0.0.1"
    --host "a/OU=x"
    --host "a,DNS:evil"
    --tls-dir "$tmp/tls${nl}skip-grant-tables"
    --tls-dir "$tmp/t#ls"
    --config-dir "$tmp/co nf"
    --socket "$tmp/sock${nl}x"
)
for ((i = 0; i < ${#refused[@]}; i += 2)); do
    run "${refused[i]}" "${refused[i + 1]}" >/dev/null 2>&1 &&
        fail "accepted ${refused[i]} [${refused[i + 1]}]"
done
cmp -s "$tmp/conf/60-bookcheck.cnf" "$tmp/conf-before" || fail "a refused run wrote the option file"
[ ! -e "$tmp/co nf" ] || fail "a refused run made its folder"
[ "$(mariadb --no-defaults -u root --socket="$tmp/sock" -N -e "SHOW DATABASES LIKE 'school_lib'")" = school_lib ] ||
    fail "a refused run changed the server"
echo "setup-server: ok"
