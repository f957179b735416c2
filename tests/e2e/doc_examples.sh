#!/usr/bin/env bash
# Every shell example of README.md, docs/*.md and the manual pages' EXAMPLES runs as
# written against fixtures, its shown output compared (tests/e2e/doc_examples.py says how
# the examples are marked that need a device, a network peer or minutes).
set -u
exec python3 "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/doc_examples.py" "${ORBIPLOT_SOURCE_DIR:?}" "${ORBIPLOT_BIN_DIR:?}"
