#!/usr/bin/env bash
# Makes a MariaDB server ready for a shared check list. Run as root on the machine that has
# Debian's mariadb-server: it makes the database (utf8mb4) and a user with a generated password
# and rights on that database only, turns TLS on with a certificate made here, opens the server
# to the school's network only when asked (--network), restarts the server, and prints the five
# values to type into each PC's 「データの場所」 dialog and the certificate's fingerprint.
# Run again, it keeps the database and its data, and gives the user a new password.
set -euo pipefail

usage() {
    cat <<'TEXT'
usage: setup-server.sh [options]
  --database NAME     database to make (default: bookcheck)
  --user NAME         user to make (default: bookcheck)
  --network ADDRESS   listen on ADDRESS too (0.0.0.0: every network of the machine); without
                      it the server stays as it is (Debian's: this machine only)
  --clients PATTERN   where the user may log in from (default: '%' with --network,
                      'localhost' without; e.g. '192.168.1.%')
  --host NAME         the server name the PCs are to type (default: the machine's first address)
  --socket PATH       the server's socket for root (default: the server's own)
  --config-dir DIR    where the server's option file goes (default: /etc/mysql/mariadb.conf.d)
  --tls-dir DIR       where the certificate and key go (default: /etc/mysql/bookcheck-tls)
  --no-restart        leave restarting the server to the caller
TEXT
}

database=bookcheck
user=bookcheck
network=
clients=
host=
socket=
config_dir=/etc/mysql/mariadb.conf.d
tls_dir=/etc/mysql/bookcheck-tls
restart=1
while [ $# -gt 0 ]; do
    case "$1" in
    --database) database="$2"; shift 2 ;;
    --user) user="$2"; shift 2 ;;
    --network) network="$2"; shift 2 ;;
    --clients) clients="$2"; shift 2 ;;
    --host) host="$2"; shift 2 ;;
    --socket) socket="$2"; shift 2 ;;
    --config-dir) config_dir="$2"; shift 2 ;;
    --tls-dir) tls_dir="$2"; shift 2 ;;
    --no-restart) restart=0; shift ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
done

fail() { echo "setup-server: $*" >&2; exit 1; }

# Names go into SQL and file texts: only letters, digits and "_" (patterns also "%", "." and "-").
[[ "$database" =~ ^[A-Za-z0-9_]{1,64}$ ]] || fail "database name: letters, digits and _ only"
[[ "$user" =~ ^[A-Za-z0-9_]{1,32}$ ]] || fail "user name: letters, digits and _ only"
[ -z "$network" ] || [[ "$network" =~ ^[0-9A-Fa-f.:]+$ ]] || fail "--network takes an address"
[ -n "$clients" ] || clients=$([ -n "$network" ] && echo '%' || echo localhost)
[[ "$clients" =~ ^[A-Za-z0-9_.%:-]+$ ]] || fail "--clients: a host name, address or pattern"
if [ "$config_dir" = /etc/mysql/mariadb.conf.d ] && [ "$(id -u)" != 0 ]; then
    fail "run as root (sudo bash $0)"
fi
command -v mariadb >/dev/null || fail "mariadb-server is not installed (apt-get install mariadb-server)"
command -v openssl >/dev/null || fail "openssl is not installed (apt-get install openssl)"

client=(mariadb --no-defaults -u root)
[ -z "$socket" ] || client+=(--socket="$socket")
sql() { "${client[@]}" --batch --skip-column-names -e "$1"; }
sql "SELECT 1" >/dev/null || fail "cannot log in to the server as root through its socket"

if [ -z "$host" ]; then
    host=$(hostname -I 2>/dev/null | awk '{print $1}')
    [ -n "$network" ] && [ -n "$host" ] || host=localhost
fi

# The certificate: the server's own, made here; the PCs can check it by its fingerprint.
mkdir -p "$tls_dir"
chmod 755 "$tls_dir"
if [ ! -s "$tls_dir/server-cert.pem" ] || [ ! -s "$tls_dir/server-key.pem" ]; then
    san="DNS:localhost,IP:127.0.0.1"
    if [[ "$host" =~ ^[0-9.]+$ ]]; then san="$san,IP:$host"; elif [ "$host" != localhost ]; then san="$san,DNS:$host"; fi
    (umask 077 && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
        -days 3650 -subj "/CN=$host" -addext "subjectAltName=$san" \
        -keyout "$tls_dir/server-key.pem" -out "$tls_dir/server-cert.pem" 2>/dev/null) ||
        fail "openssl could not make the certificate"
    chmod 644 "$tls_dir/server-cert.pem"
    chmod 600 "$tls_dir/server-key.pem"
    if id mysql >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then chown mysql: "$tls_dir/server-key.pem"; fi
fi

# Later files of the folder win over Debian's 50-server.cnf.
mkdir -p "$config_dir"
{
    echo "# Made by bookcheck's setup-server.sh: TLS, and the network only when asked."
    echo "[mariadbd]"
    echo "ssl_cert = $tls_dir/server-cert.pem"
    echo "ssl_key = $tls_dir/server-key.pem"
    [ -z "$network" ] || echo "bind-address = $network"
} >"$config_dir/60-bookcheck.cnf"
chmod 644 "$config_dir/60-bookcheck.cnf"

password=$(tr -dc 'A-Za-z0-9' </dev/urandom | head -c 24 || true)
[ ${#password} -eq 24 ] || fail "no random password"
sql "CREATE DATABASE IF NOT EXISTS \`$database\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
     CREATE USER IF NOT EXISTS '$user'@'$clients' IDENTIFIED BY '$password';
     ALTER USER '$user'@'$clients' IDENTIFIED BY '$password' REQUIRE SSL;
     GRANT ALL PRIVILEGES ON \`$database\`.* TO '$user'@'$clients';"

if [ "$restart" = 1 ]; then
    if command -v systemctl >/dev/null && systemctl is-system-running >/dev/null 2>&1; then
        systemctl restart mariadb
    else
        service mariadb restart
    fi
fi

port=$(sql "SELECT @@port")
fingerprint=$(openssl x509 -in "$tls_dir/server-cert.pem" -noout -fingerprint -sha256 | sed 's/^.*=//')
cat <<TEXT
各PCの「データの場所」で「サーバー」を選び、次の値を入力してください。
  サーバー名:     $host
  ポートNo:       $port
  ユーザーID:     $user
  パスワード:     $password
  データベース名: $database
サーバーの証明書の指紋 (SHA-256): $fingerprint
TEXT
