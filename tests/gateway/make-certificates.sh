#!/bin/sh
# SPDX-License-Identifier: MIT
# make-certificates.sh DIR: the certificates the secure gateway's tests use, made with openssl
# alone: a CA; the gateway's certificate (localhost, 127.0.0.1); clients with the roles operator and
# viewer, one without a role, one expired, one not valid yet, one revoked (with the CA's CRL); a
# second CA and an operator of its own. EC P-256 keys, made in a moment.
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
umask 077

cat > ca.cnf <<'CONF'
[ ca ]
default_ca = test
[ test ]
dir = .
database = index.txt
new_certs_dir = issued
serial = serial
default_md = sha256
policy = any
unique_subject = no
default_crl_days = 30
[ any ]
commonName = supplied
CONF

newkey() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }

ca() { # ca NAME: a self-signed CA with its own database
  mkdir -p "$1.db/issued"
  : > "$1.db/index.txt"
  echo 1000 > "$1.db/serial"
  newkey "$1"
  openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 3650 -subj "/CN=$1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
}

sign() { # sign CA NAME EXTFILE [openssl ca date options]: NAME.key, NAME.pem
  ca=$1 name=$2 ext=$3
  shift 3
  newkey "$name"
  openssl req -new -key "$name.key" -out "$name.csr" -subj "/CN=$name"
  (cd "$ca.db" && openssl ca -batch -config ../ca.cnf -cert "../$ca.pem" -keyfile "../$ca.key" \
     -in "../$name.csr" -out "../$name.pem" -extfile "../$ext" -notext "$@" 2>/dev/null)
  rm "$name.csr"
}

cat > server.ext <<'EXT'
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
EXT
for role in operator viewer; do
  cat > "$role.ext" <<EXT
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
1.3.6.1.4.1.50316.802.1 = ASN1:UTF8String:$role
EXT
done
cat > norole.ext <<'EXT'
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
EXT

ca ca
ca otherca
sign ca gateway server.ext -days 825
sign ca gateway2 server.ext -days 825 # the renewed one
sign ca operator operator.ext -days 825
sign ca viewer viewer.ext -days 825
sign ca norole norole.ext -days 825
sign ca expired operator.ext -startdate 20200101000000Z -enddate 20210101000000Z
sign ca future operator.ext -startdate 20990101000000Z -enddate 20991231000000Z
sign ca revoked operator.ext -days 825
sign otherca stranger operator.ext -days 825
(cd ca.db && openssl ca -config ../ca.cnf -cert ../ca.pem -keyfile ../ca.key -revoke ../revoked.pem \
   2>/dev/null && openssl ca -config ../ca.cnf -cert ../ca.pem -keyfile ../ca.key -gencrl \
   -out ../crl.pem 2>/dev/null)
# Certificates and CRLs are public; the keys stay 0600.
chmod 644 ./*.pem
