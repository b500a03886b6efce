#!/usr/bin/env bash
# Fording through the host: a date goes in as an 'ldt ' descriptor (seconds
# since 1904-01-01 00:00:00 UTC) and comes back out as the same date, in any
# time zone.
set -euo pipefail
Q=${QUORLANE:-quorlane}
echo "A list with a date, a file URL and data, forded in:"
in=$("$Q" fordIn: '[{"$date":"2024-05-01T12:00:00Z"},{"$url":"file:///home/ann/a%20b.txt"},{"$data":"aGVsbG8="},"text",42]')
echo "  $in"
echo "...and forded back out:"
echo "  $(echo "$in" | "$Q" fordOut: -)"
echo "The library describes itself as: $("$Q" description)"
