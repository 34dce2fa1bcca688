#!/usr/bin/env bash
# Tests of the bash completion of tvlokeytool: CompletionTest.sh <completion file>
# Each case is a command line with the cursor at its end and the words the
# completion must offer.
set -uo pipefail
completion="$1"
. /usr/share/bash-completion/bash_completion
. "$completion"
# Options of the completion's reply are bash's business outside a completion.
compopt() { :; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch s1.example.com.pem s1.example.org.pem s2.example.net.pem notakey.pem
mkdir certs
touch certs/mail.pem

# Offers for LINE, one line, sorted: the words split as bash splits them,
# white space first, then COMP_WORDBREAKS characters as words of their own.
offers() {
    local line="$1" word
    COMP_WORDS=()
    for word in $line; do
        while [[ $word =~ ^([^=:]*)([=:]+)(.*)$ ]]; do
            [[ -n ${BASH_REMATCH[1]} ]] && COMP_WORDS+=("${BASH_REMATCH[1]}")
            COMP_WORDS+=("${BASH_REMATCH[2]}")
            word=${BASH_REMATCH[3]}
        done
        [[ -n $word ]] && COMP_WORDS+=("$word")
    done
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$line"
    COMP_POINT=${#line}
    COMPREPLY=()
    _tvlokeytool tvlokeytool "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failed=0
check() {
    local line="$1" expected="$2" actual
    actual="$(offers "$line")"
    if [ "$actual" != "$expected" ]; then
        echo "FAILED: \"$line\" offers \"$actual\", expected \"$expected\"" >&2
        failed=1
    fi
}

# Commands: prefixes in any case; ambiguous or unknown ones get nothing more.
check "tvlokeytool " "--help checkdk checktlsa newcert newdk record tlsa"
check "tvlokeytool R" "record"
check "tvlokeytool new" "newcert newdk"
check "tvlokeytool NEWC" "newcert"
check "tvlokeytool --h" "--help"
check "tvlokeytool new -" ""
check "tvlokeytool xyz -" ""
# Flags of newcert: offered until given, in any abbreviation, with values.
check "tvlokeytool newc -" "--bits= --subject="
check "tvlokeytool NEWC --sub=/CN=x -" "--bits="
check "tvlokeytool newcert -B=2048 --" "--subject="
check "tvlokeytool newcert --bits=" "1024 2048 3072 4096"
check "tvlokeytool newcert --b=2" "2048"
check "tvlokeytool newcert --subject=" "/CN="
check "tvlokeytool newcert --subject=/O" ""
# newdk: three positional words, the last the key size.
check "tvlokeytool newdk " ""
check "tvlokeytool newdk s1 example.com " "1024 2048 3072 4096"
check "tvlokeytool Newd s1 example.com 4" "4096"
check "tvlokeytool newdk -" "--owner="
# newdk --owner: users, then after a colon the groups.
check "tvlokeytool newdk --owner=daem" "daemon"
check "tvlokeytool newdk --ow=daemon:nogr" "nogroup"
check "tvlokeytool newdk --owner=daemon -" ""
check "tvlokeytool newdk --owner=daemon s1 example.com " "1024 2048 3072 4096"
# checkdk: selector and domain from the key files, the flags anywhere, each
# once; files for --key and --trust-anchor; with --batch the list file
# instead, and job counts.
check "tvlokeytool checkdk -" "--batch= --jobs= --json --key= --resolver= --server= --trust-anchor="
check "tvlokeytool checkdk " "s1 s2"
check "tvlokeytool checkd s" "s1 s2"
check "tvlokeytool ch s" ""
check "tvlokeytool checkdk s1 " "example.com example.org"
check "tvlokeytool checkd --server=127.0.0.1:5353 s1 example.c" "example.com"
check "tvlokeytool checkdk --server=127.0.0.1 s2 " "example.net"
check "tvlokeytool checkdk s1 --" "--json --key= --resolver= --server= --trust-anchor="
check "tvlokeytool checkdk --ser=::1 s1 -" "--json --key= --resolver= --trust-anchor="
check "tvlokeytool checkdk --ser=::1 --k=x.pem --res=::1 --trust=a --js s1 -" ""
check "tvlokeytool checkdk --j" "--jobs= --json"
check "tvlokeytool checkdk --js" "--json"
check "tvlokeytool checkdk --tr" "--trust-anchor="
check "tvlokeytool checkdk --key=s1.example.c" "s1.example.com.pem"
check "tvlokeytool checkdk --trust-anchor=n" "notakey.pem"
check "tvlokeytool checkdk --batch=certs/m" "certs/mail.pem"
check "tvlokeytool checkdk --b=s2" "s2.example.net.pem"
check "tvlokeytool checkdk --jobs=" "16 32 4 64 8"
check "tvlokeytool checkdk --batch=list --jo" "--jobs="
check "tvlokeytool checkdk --batch=list --json --" "--jobs= --key= --resolver= --server= --trust-anchor="
check "tvlokeytool checkdk --batch=list " ""
check "tvlokeytool checkdk --BAT=list --server=::1 s" ""
# record: its flags and forms, the key files for --key, selector and domain
# from the key files as for checkdk.
check "tvlokeytool record -" "--format= --key= --ttl="
check "tvlokeytool rec --format=" "json nsupdate strings value zone"
check "tvlokeytool record --f=NS" "nsupdate"
check "tvlokeytool record --format=json -" "--key= --ttl="
check "tvlokeytool record --ttl=" "300 3600 86400"
check "tvlokeytool record --key=s1" "s1.example.com.pem s1.example.org.pem"
check "tvlokeytool record " "s1 s2"
check "tvlokeytool record --ttl=600 s1 " "example.com example.org"
check "tvlokeytool record s1 example.com " ""
# tlsa and checktlsa: their flags, ports, forms and certificate files;
# --connect may stand alone.
check "tvlokeytool t -" "--cert= --format= --port="
check "tvlokeytool tlsa --format=" "json nsupdate value zone"
check "tvlokeytool tlsa --f=J" "json"
check "tvlokeytool tlsa --port=4" "465"
check "tvlokeytool tlsa --cert=certs/m" "certs/mail.pem"
check "tvlokeytool tlsa --port=25 --form=zone -" "--cert="
check "tvlokeytool checkt -" "--cert= --connect --port= --resolver= --trust-anchor="
check "tvlokeytool checktlsa --connect --c" "--cert="
check "tvlokeytool checktlsa --conn=192.0.2.1 --" "--cert= --port= --resolver= --trust-anchor="
check "tvlokeytool checktlsa --trust=s2.e" "s2.example.net.pem"
check "tvlokeytool checktlsa mail.example.com " ""
exit "$failed"
