#!/bin/bash
# The inner products of the screened sweep computed in vain (a zero
# coefficient that stays zero), by |z| as a share of its sparsity level:
# builds a copy of this checkout with counters in the screened sweep into
# build/vain_counts/ and runs one cv.quorvex(x, y, num_models = 10) on one
# thread at 100 x p (default 2000) with them. The counters are not part of
# the package: they are spliced into the copy at the lines they follow.
#   bench/vain_counts.sh [p]
set -e
p=${1:-2000}
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build/vain_counts
rm -rf "$dir" && mkdir -p "$dir/source" "$dir/lib"
(cd "$root" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$dir/source"
python3 - "$dir/source/src/solver/screening.cpp" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
counters = '''#include <cstdio>
namespace {
// products: exact inner products; vain: of a zero that stayed zero, by
// |z| / sparsity level in [0, 0.25), [0.25, 0.5), [0.5, 0.75), [0.75, 1), >= 1.
struct Vain_Counts {
  unsigned long long products = 0, vain = 0, by_share[5] = {0, 0, 0, 0, 0};
  ~Vain_Counts() {
    std::fprintf(stderr, "products %llu in_vain %llu by_share_of_level", products, vain);
    for (const unsigned long long c : by_share) std::fprintf(stderr, " %llu", c);
    std::fprintf(stderr, "\\n");
  }
} vain_counts;
}  // namespace
'''
anchor_top = '#include "coordinate.h"'
anchor_visit = '      if (updated == old) {'
assert anchor_top in text and anchor_visit in text, "screening.cpp changed: update the anchors"
text = text.replace(anchor_top, counters + anchor_top, 1)
text = text.replace(anchor_visit, '''      ++vain_counts.products;
      if (old == 0 && updated == 0) {
        ++vain_counts.vain;
        const double share = std::abs(inner) * to_level / own_sparsity;
        ++vain_counts.by_share[!(share < 1) ? 4 : static_cast<int>(share * 4)];
      }
''' + anchor_visit, 1)
open(path, 'w').write(text)
PY
(cd "$dir/source" && MAKEFLAGS=-j8 R CMD INSTALL --library="$dir/lib" . >"$dir/install.log" 2>&1) \
  || { tail -30 "$dir/install.log"; exit 1; }
cd "$root"
echo "seconds,visits,skipped_visits,candidate_visits,refreshes"
Rscript bench/screened_rate.R one "$dir/lib" "$p"
