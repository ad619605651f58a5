# Shared by the ARM image test scripts: SIM IMAGE [SCENARIO] from the command
# line, a scratch directory removed at exit, and a skip (77) without the image
# (a failure in CI).
sim=$1
image=$2
scn=${3:-}
if [ ! -f "$image" ]; then
    "$(dirname "${BASH_SOURCE[0]}")/../support/missing_tool.sh" "the ARM image $image (arm-none-eabi-gcc)"
    exit $?
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
