#!/bin/sh
# Runs the discovery test of the IPv6 multicast group in a network namespace of its own, where a
# veth pair is the only network: the group's datagrams cannot leave this machine. Exit 77 (a
# skip) where this user may not make a namespace or `ip` is missing.
#   multicast_netns.sh ALPACA_TESTS
tests=$1
command -v ip >/dev/null 2>&1 || { echo "skipped: iproute2's ip is not installed"; exit 77; }
command -v unshare >/dev/null 2>&1 || { echo "skipped: unshare is not installed"; exit 77; }
unshare -rn true 2>/dev/null || { echo "skipped: this user may not make a network namespace"; exit 77; }
output=$(unshare -rn sh -ec '
ip link set lo up
ip link add zv0 type veth peer name zv1
ip link set zv0 up
ip link set zv1 up
ip -6 addr add fd5a::1/64 dev zv0 nodad
ip -6 addr add fd5a::2/64 dev zv1 nodad
ZORVI_MULTICAST_IF=zv0 "$0" --gtest_filter=Discovery.AnswersTheIpv6MulticastGroup
' "$tests" 2>&1)
status=$?
echo "$output"
[ "$status" -eq 0 ] || exit "$status"
# A filter that matched nothing, or a test that skipped itself, is no pass.
echo "$output" | grep -q '^\[  PASSED  \] 1 test\.$' && ! echo "$output" | grep -q '^\[  SKIPPED \]'
