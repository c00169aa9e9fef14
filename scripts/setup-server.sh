#!/usr/bin/env bash
# Makes a MariaDB server ready for a shared check list. Run as root on the machine that has
# Debian's mariadb-server: it makes the database (utf8mb4) and a user with a generated password
# and rights on that database only, turns TLS on with a certificate made here, opens the server
# to the school's network only when asked (--network), restarts the server, and prints the five
# values to type into each PC's 「データの場所」 dialog and the certificate's fingerprint.
# Run again, it keeps the database and its data, gives every account of the user a new password
# and drops the accounts of hosts no longer named. The password never stands on a command line
# (where `ps` would show it to any local user): statements go to the client on its standard
# input.
set -euo pipefail

usage() {
    cat <<'TEXT'
usage: setup-server.sh [options]
  --database NAME     database to make (default: bookcheck)
  --user NAME         user to make (default: bookcheck)
  --network ADDRESS   listen on ADDRESS too (0.0.0.0: every network of the machine); without
                      it the server stays as it is (Debian's: this machine only)
  --clients PATTERNS  where the user may log in from, separated by commas (default: '%'
                      with --network, 'localhost' without; e.g. '192.168.1.%'); a host of
                      the user not named here loses its account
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

# Every value goes into SQL, a certificate's subject or the server's option file: each is
# checked against what it may hold before anything is done.
ipv4='^((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\.){3}(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$'
ipv6='^[0-9A-Fa-f:]*:[0-9A-Fa-f:.]*$'
[[ "$database" =~ ^[A-Za-z0-9_]{1,64}$ ]] || fail "database name: letters, digits and _ only"
[[ "$user" =~ ^[A-Za-z0-9_]{1,32}$ ]] || fail "user name: letters, digits and _ only"
case "${user,,}" in root | mysql | public) fail "user name: $user is the server's own" ;; esac
if [ -n "$network" ] && ! [[ "$network" =~ $ipv4 ]] && ! { [[ "$network" =~ $ipv6 ]] && [ ${#network} -le 45 ]; }; then
    fail "--network takes an address (0.0.0.0, 192.168.1.10, ::)"
fi
[ -n "$clients" ] || clients=$([ -n "$network" ] && echo '%' || echo localhost)
[[ "$clients" =~ ^[A-Za-z0-9_.%:,-]+$ ]] || fail "--clients: host names, addresses or patterns, separated by commas"
declare -a client_hosts=()
IFS=, read -r -a listed <<<"$clients"
for c in "${listed[@]}"; do
    [[ "$c" =~ ^[A-Za-z0-9_.%:-]{1,255}$ ]] || fail "--clients: host names, addresses or patterns, separated by commas"
    [[ " ${client_hosts[*]} " == *" $c "* ]] || client_hosts+=("$c")
done
[ ${#client_hosts[@]} -gt 0 ] || fail "--clients: at least one host"
if [ -n "$host" ] && ! [[ "$host" =~ ^[A-Za-z0-9]([A-Za-z0-9.-]{0,251}[A-Za-z0-9])?$ ]] &&
    ! { [[ "$host" =~ $ipv6 ]] && [ ${#host} -le 45 ]; }; then
    fail "--host: a host name or an address"
fi
[[ "$socket" != *[[:cntrl:]]* ]] || fail "--socket: a path without control characters"
# The folders are written into the server's option file, which knows no quoting: plain
# absolute paths only.
for name in config_dir tls_dir; do
    value=${!name}
    [[ "$value" != *[[:cntrl:]]* ]] && value=$(realpath -m -- "$value") &&
        [[ "$value" =~ ^/[A-Za-z0-9_./+-]*$ ]] ||
        fail "--${name/_/-}: a folder whose path has only letters, digits and / . _ + -"
    printf -v "$name" '%s' "$value"
done
if [ "$config_dir" = /etc/mysql/mariadb.conf.d ] && [ "$(id -u)" != 0 ]; then
    fail "run as root (sudo bash $0)"
fi
command -v mariadb >/dev/null || fail "mariadb-server is not installed (apt-get install mariadb-server)"
command -v openssl >/dev/null || fail "openssl is not installed (apt-get install openssl)"

client=(mariadb --no-defaults -u root)
[ -z "$socket" ] || client+=(--socket="$socket")
# Statements are read from standard input, never given as arguments.
sql() { "${client[@]}" --batch --skip-column-names --raw; }
sql <<<"SELECT 1" >/dev/null || fail "cannot log in to the server as root through its socket"

if [ -z "$host" ]; then
    host=$(hostname -I 2>/dev/null | awk '{print $1}')
    [ -n "$network" ] && [ -n "$host" ] || host=localhost
fi

# The certificate: the server's own, made here; the PCs can check it by its fingerprint.
mkdir -p "$tls_dir"
chmod 755 "$tls_dir"
if [ ! -s "$tls_dir/server-cert.pem" ] || [ ! -s "$tls_dir/server-key.pem" ]; then
    san="DNS:localhost,IP:127.0.0.1"
    if [[ "$host" =~ $ipv4 || "$host" =~ $ipv6 ]]; then san="$san,IP:$host"; elif [ "$host" != localhost ]; then san="$san,DNS:$host"; fi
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
# Every account of the user gets the new password and rights on the database alone; then the
# accounts of hosts no longer named go.
{
    echo "CREATE DATABASE IF NOT EXISTS \`$database\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;"
    for c in "${client_hosts[@]}"; do
        echo "CREATE USER IF NOT EXISTS '$user'@'$c' IDENTIFIED BY '$password' REQUIRE SSL;"
        echo "ALTER USER '$user'@'$c' IDENTIFIED BY '$password' REQUIRE SSL;"
        echo "REVOKE ALL PRIVILEGES, GRANT OPTION FROM '$user'@'$c';"
        echo "GRANT ALL PRIVILEGES ON \`$database\`.* TO '$user'@'$c';"
    done
} | sql || fail "the server refused to make the database or the user"
named=$(printf "'%s'," "${client_hosts[@]}")
sql <<<"SELECT CONCAT('DROP USER ', QUOTE(User), '@', QUOTE(Host), ';') FROM mysql.user
        WHERE User = '$user' AND Host NOT IN (${named%,})" | sql ||
    fail "the server refused to drop the accounts of hosts no longer named"

if [ "$restart" = 1 ]; then
    if command -v systemctl >/dev/null && systemctl is-system-running >/dev/null 2>&1; then
        systemctl restart mariadb
    else
        service mariadb restart
    fi
fi

port=$(sql <<<"SELECT @@port")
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
