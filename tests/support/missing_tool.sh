#!/bin/sh
# Stands for a test whose tools are not installed: it says which it lacks and
# is skipped (exit 77, the tests' SKIP_RETURN_CODE), except in CI (CI=true),
# where every test must run and a missing tool is a failure.
#   missing_tool.sh WHAT...
echo "needs $*: not found (tools/setup-debian.sh installs it)"
case "${CI:-}" in
true | 1)
    echo "CI runs every test: failing"
    exit 1
    ;;
esac
exit 77
